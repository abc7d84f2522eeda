#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>

// Small pieces the window's views share: symbols, texts that fit, formatters, colours for
// states and the object names tests and accessibility tools find widgets by.
namespace tamsel::kit {

// Object names of the window's parts.
namespace names {
inline constexpr const char* mainWindow = "mainWindow";
inline constexpr const char* sidebar = "sidebar";
inline constexpr const char* detail = "detail";
inline constexpr const char* inspector = "inspector";
inline constexpr const char* splitter = "splitter";
inline constexpr const char* musicView = "musicView";
inline constexpr const char* documentFront = "documentFront";
inline constexpr const char* browser = "browser";
inline constexpr const char* welcome = "welcome";
inline constexpr const char* toolbar = "toolbar";
inline constexpr const char* openAction = "openImageAction";
inline constexpr const char* convertAction = "convertAction";
inline constexpr const char* extractAction = "extractAction";
inline constexpr const char* previewAction = "previewAction";
inline constexpr const char* searchField = "searchField";
inline constexpr const char* bottomBar = "bottomBar";
inline constexpr const char* jobBar = "jobBar";
inline constexpr const char* openingBar = "openingBar";
inline constexpr const char* barText = "barText";
inline constexpr const char* barProgress = "barProgress";
inline constexpr const char* barCancel = "barCancel";
inline constexpr const char* openImageButton = "openImageButton";
inline constexpr const char* sampleButton = "sampleButton";
inline constexpr const char* musicButton = "musicButton";
inline constexpr const char* dropZone = "dropZone";
inline constexpr const char* chooseDocumentButton = "chooseDocumentButton";
inline constexpr const char* formatGrid = "formatGrid";
inline constexpr const char* alert = "alert";
} // namespace names

// Our own symbols, drawn from SVG in the colour given (the palette's text colour when
// none), sharp at every size and device pixel ratio. Unknown names give an empty icon.
// Names: "open", "convert", "extract", "sidebar", "archivebox", "disk", "ipod",
// "document", "music", "folder"; for the preview "eye", "square.stack",
// "exclamationmark.triangle", "info.circle", "play.circle.fill", "stop.circle.fill",
// "speaker.slash", "square.and.arrow.down", "folder.fill", "photo", "waveform", "tablecells";
// for volumes "externaldrive", "internaldrive", "opticaldisc",
// "doc.on.doc"; for files the names FileKinds::symbol gives ("doc", "photo", …); and
// "xmark.circle.fill", "plus", "music.note", "tray", "magnifyingglass"; for the music window
// "music", "film", "book", "lock.fill", "lock.shield", "music.note.list".
QIcon icon(const QString& name, std::optional<QColor> tint = std::nullopt);
bool hasIcon(const QString& name);

// How wide a window must be for a window manager's title bar to show `title` whole: the
// title in the title bar's font, made bold as window managers draw it, and the bar's
// decorations: the window's icon and three buttons, with room at both ends.
int titleBarWidth(const QString& title);
// Keeps a message box at least that wide for its window title; call it once the box has
// its icon, texts and buttons (each of those lays the box out anew).
void fitTitle(QMessageBox* box);

// States a view can colour.
enum class Status { done, failed, waiting, warning };
// Readable on the palette's window colour: lighter tones on a dark palette.
QColor statusColor(Status status, const QPalette& palette);
bool isDark(const QPalette& palette);

// Formatters in the user's locale.
QString byteCount(std::int64_t bytes, const QLocale& locale = QLocale());
QString number(std::int64_t value, const QLocale& locale = QLocale());
// "1 file" for one, else plain digits and the plural: "0 files", "1204 files".
QString counted(std::int64_t count, const QString& one, const QString& many);
// A date in the locale's abbreviated style ("Jan 5, 1987"), in the local time zone; with
// its hour and minute when asked.
QString dateText(std::chrono::sys_seconds date, bool withTime, const QLocale& locale = QLocale());
// The colour of secondary texts and symbols.
QColor secondaryColor(const QPalette& palette);

// A one-line label that elides its text in the middle instead of growing the window; the
// full text stays its tooltip and accessible name.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refit();
    QString full_;
    Qt::TextElideMode mode_;
};

// A wrapping text with a symbol beside its first line, both in the colour given (the
// palette's text colour when none); the symbol is as tall as a line of the text and follows
// its font.
class SymbolLine : public QWidget {
    Q_OBJECT
  public:
    SymbolLine(const QString& symbol, const QString& text,
               std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);
    const QString& symbol() const { return symbol_; }
    QLabel* symbolLabel() const { return image_; }
    QLabel* textLabel() const { return text_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void draw();
    QString symbol_;
    std::optional<QColor> colour_;
    QLabel* image_;
    QLabel* text_;
};

// A centred symbol, title and line of explanation for a pane with nothing to show.
class EmptyState : public QWidget {
    Q_OBJECT
  public:
    EmptyState(const QString& symbol, const QString& title, const QString& detail = QString(),
               QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    QString title() const;
    QString detail() const;

  private:
    QLabel* title_;
    QLabel* detail_;
};

} // namespace tamsel::kit

#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <QString>
#include <QTableView>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWidget>

#include <memory>
#include <vector>

// The pieces the content preview is made of.
namespace tamsel::previewview {

// Object names tests and accessibility tools find the preview's parts by.
namespace names {
inline constexpr const char* pane = "previewPane";
inline constexpr const char* picture = "previewPicture";
inline constexpr const char* page = "previewPage";
inline constexpr const char* document = "previewDocument";
inline constexpr const char* text = "previewText";
inline constexpr const char* table = "previewTable";
inline constexpr const char* caption = "previewCaption";
inline constexpr const char* note = "previewNote";
inline constexpr const char* nothing = "previewNothing";
inline constexpr const char* convertButton = "previewConvert";
inline constexpr const char* extractButton = "previewExtract";
inline constexpr const char* actions = "previewActions";
inline constexpr const char* details = "previewDetails";
inline constexpr const char* resources = "previewResources";
inline constexpr const char* header = "previewHeader";
inline constexpr const char* sounds = "previewSounds";
inline constexpr const char* saveAll = "previewSaveAll";
inline constexpr const char* audioRow = "previewAudio";
} // namespace names

// Text shown whole up to this many characters (grapheme clusters).
inline constexpr int maxTextCharacters = 200000;
// The first `limit` characters of `text` followed by "\n…" when it has more; else `text`.
QString cutText(const QString& text, int limit = maxTextCharacters);

// A tooltip that shows `text` as it is, whatever markup it seems to hold.
QString plainToolTip(const QString& text);

// The caption under a table: "CSV table · 1 row · converts to CSV" and its kin.
QString tableCaption(const QString& format, int rows, bool more, int sheets);

// An image fitted into the column with its proportions, on white inside a 1 px frame: at
// most `maxWidth` wide (none: the column's width) and `maxHeight` high. Without smoothing
// each picture pixel becomes a block of screen pixels with hard edges. The image is drawn
// at device pixel ratio 1, so one picture pixel is one point.
class PictureView : public QWidget {
    Q_OBJECT
  public:
    PictureView(QImage image, int maxWidth, int maxHeight, bool smooth, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {1, 1}; }
    // The frame for a column `width` wide.
    QSize fitted(int width) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    int maxWidth_;
    int maxHeight_;
    bool smooth_;
};

// A document whose only resources are images given inline as data: URLs: it reads no file
// and asks no server for anything the HTML names.
class SafeDocument : public QTextDocument {
    Q_OBJECT
  public:
    using QTextDocument::QTextDocument;
    // Every address the layout asked for, in order (tests check what was asked).
    const QList<QUrl>& requested() const { return requested_; }

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    QList<QUrl> requested_;
};

// The read-only document view: white, a 14-point margin, selectable, links never followed.
// setDocument copies the text only when it differs from what is shown, so the reader's
// selection and scroll position survive a redraw with the same document.
class DocumentView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit DocumentView(QWidget* parent = nullptr);
    // False when the text was equal and nothing was touched.
    bool show(const std::shared_ptr<const QTextDocument>& text);
    SafeDocument* safeDocument() const { return document_; }

    QVariant loadResource(int type, const QUrl& name) override;

  private:
    SafeDocument* document_;
    std::shared_ptr<const QTextDocument> shown_;
    QString shownHtml_;
};

// The rows of a table as a grid of text: as many columns as the longest row (at most 40),
// short rows padded with empty cells, odd rows tinted, empty cells named "Empty cell".
class TableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int maxColumns = 40;
    explicit TableModel(std::vector<std::vector<QString>> rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const QString& cell(int row, int column) const;

  private:
    std::vector<std::vector<QString>> rows_;
    int columns_ = 0;
};

// The spreadsheet grid: no headers, columns 60 to 220 wide, Ctrl+C copies the selected
// cells as tab-separated lines.
class TablePreview : public QTableView {
    Q_OBJECT
  public:
    explicit TablePreview(std::vector<std::vector<QString>> rows, QWidget* parent = nullptr);
    // The selected cells as lines of tab-separated text, in grid order.
    QString selectedText() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tamsel::previewview

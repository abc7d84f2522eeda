/*
 * Draws the interface's outline icons and holds the small helpers shared around them: message box
 * width, status colours, the wording of sizes, counts and dates, and three widgets. An icon
 * request passes through icon(), which wraps a symbol name in a SymbolEngine; the SVG text is only
 * built, rendered at the wanted size and recoloured once a painter or pixmap asks for it.
 * SymbolLine and EmptyState get their pictures that way, while ElidedLabel only measures and cuts
 * text. What stays between calls is the symbol table, the compiled patterns and a per-thread cache
 * of date formats.
 */
#include "windows/Kit.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace tamsel::kit {

namespace {

// 24 × 24 outlines drawn with the stroke colour "black", tinted when painted.
const QHash<QString, QByteArray>& symbols() {
    // Filled on the first call and only read afterwards. The values are bare SVG fragments;
    // documentFor() adds the enclosing element. Since painting replaces the colour and keeps the
    // alpha, a new symbol must leave its gaps unpainted: a white shape would come out in the tint
    // like a black one.
    static const QHash<QString, QByteArray> table = {
        {"open", R"(<path d="M3 6h6l2 2h10v11H3z" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/><path d="M12 11v6M9 14h6" stroke="black" stroke-width="1.6" stroke-linecap="round"/>)"},
        // The browser's and the sidebar's symbols: volumes, files and their controls.
        {"externaldrive", R"(<rect x="3" y="7.5" width="18" height="9" rx="2.5" fill="none" stroke="black" stroke-width="1.6"/><circle cx="17" cy="12" r="1.2" fill="black"/>)"},
        {"internaldrive", R"(<rect x="3" y="5.5" width="18" height="13" rx="2" fill="none" stroke="black" stroke-width="1.6"/><path d="M3 13h18" stroke="black" stroke-width="1.4"/><circle cx="17.5" cy="15.8" r="1" fill="black"/>)"},
        {"opticaldisc", R"(<circle cx="12" cy="12" r="9" fill="none" stroke="black" stroke-width="1.6"/><circle cx="12" cy="12" r="2.5" fill="none" stroke="black" stroke-width="1.4"/>)"},
        {"doc.on.doc", R"(<path d="M9 6V3h7l3 3v11h-3" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><path d="M5 7h7l3 3v11H5z" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/>)"},
        {"xmark.circle.fill", R"(<path fill-rule="evenodd" fill="black" d="M12 3a9 9 0 110 18a9 9 0 110-18zM8.6 9.7l2.3 2.3-2.3 2.3 1.1 1.1 2.3-2.3 2.3 2.3 1.1-1.1-2.3-2.3 2.3-2.3-1.1-1.1-2.3 2.3-2.3-2.3z"/>)"},
        {"plus", R"(<path d="M12 5v14M5 12h14" stroke="black" stroke-width="1.8" stroke-linecap="round"/>)"},
        {"music.note", R"(<path d="M10.5 17.5V4l8 2.5" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/><circle cx="7.5" cy="17.5" r="3" fill="black"/>)"},
        {"tray", R"(<path d="M3 13l3-8h12l3 8v6H3z" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><path d="M3 13h5l1 2h6l1-2h5" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/>)"},
        {"magnifyingglass", R"(<circle cx="10.5" cy="10.5" r="6" fill="none" stroke="black" stroke-width="1.8"/><path d="M15 15l5.5 5.5" stroke="black" stroke-width="1.8" stroke-linecap="round"/>)"},
        {"doc", R"(<path d="M6 2.5h8l4 4v15H6z" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><path d="M14 2.5v4h4" fill="none" stroke="black" stroke-width="1.3"/>)"},
        {"doc.plaintext", R"(<path d="M6 2.5h8l4 4v15H6z" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><path d="M9 10h6M9 13h6M9 16h6M9 19h3" stroke="black" stroke-width="1.2"/>)"},
        {"doc.richtext", R"(<path d="M6 2.5h8l4 4v15H6z" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><rect x="8.5" y="9" width="4" height="4" fill="black"/><path d="M13.5 10h2M13.5 12.5h2M8.5 16h7M8.5 18.5h5" stroke="black" stroke-width="1.2"/>)"},
        {"photo", R"(<rect x="3" y="5" width="18" height="14" rx="2" fill="none" stroke="black" stroke-width="1.5"/><path d="M3.5 17l5-5 4 4 3-3 5 5" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><circle cx="16" cy="9" r="1.6" fill="black"/>)"},
        {"app", R"(<rect x="4" y="4" width="16" height="16" rx="4" fill="none" stroke="black" stroke-width="1.6"/><path d="M8.5 16l3.5-8 3.5 8M10 13h4" fill="none" stroke="black" stroke-width="1.4" stroke-linecap="round"/>)"},
        {"textformat", R"(<path d="M3 18l5-12 5 12M5 14h6" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><path d="M15 12.5a2.5 2.5 0 015 0V18M20 15h-2.5a2 2 0 000 3H20" fill="none" stroke="black" stroke-width="1.4"/>)"},
        {"gearshape", R"(<circle cx="12" cy="12" r="6" fill="none" stroke="black" stroke-width="1.6"/><circle cx="12" cy="12" r="2" fill="none" stroke="black" stroke-width="1.4"/><path d="M12 3v3M12 18v3M3 12h3M18 12h3M5.6 5.6l2.1 2.1M16.3 16.3l2.1 2.1M5.6 18.4l2.1-2.1M16.3 7.7l2.1-2.1" stroke="black" stroke-width="1.6"/>)"},
        {"waveform", R"(<path d="M3 11v2M6.5 8v8M10 4v16M13.5 7v10M17 9.5v5M20.5 11v2" stroke="black" stroke-width="1.6" stroke-linecap="round"/>)"},
        {"film", R"(<rect x="4" y="3" width="16" height="18" rx="1.5" fill="none" stroke="black" stroke-width="1.5"/><path d="M8 3v18M16 3v18M4 8h4M4 12h4M4 16h4M16 8h4M16 12h4M16 16h4" stroke="black" stroke-width="1.2"/>)"},
        {"rectangle.stack", R"(<rect x="3" y="9" width="18" height="11" rx="2" fill="none" stroke="black" stroke-width="1.5"/><path d="M5 6h14M7 3h10" stroke="black" stroke-width="1.5" stroke-linecap="round"/>)"},
        {"tablecells", R"(<rect x="3" y="4" width="18" height="16" rx="1.5" fill="none" stroke="black" stroke-width="1.5"/><path d="M3 9.5h18M3 14.8h18M9 4v16M15 4v16" stroke="black" stroke-width="1.2"/>)"},
        {"list.bullet.rectangle", R"(<rect x="3" y="4" width="18" height="16" rx="2" fill="none" stroke="black" stroke-width="1.5"/><circle cx="7.5" cy="9" r="1" fill="black"/><circle cx="7.5" cy="12" r="1" fill="black"/><circle cx="7.5" cy="15" r="1" fill="black"/><path d="M10 9h7M10 12h7M10 15h7" stroke="black" stroke-width="1.3"/>)"},
        {"convert", R"(<path d="M4 20L15 9" stroke="black" stroke-width="1.8" stroke-linecap="round"/><path d="M17 3l.8 2.2L20 6l-2.2.8L17 9l-.8-2.2L14 6l2.2-.8zM8 4l.5 1.5L10 6l-1.5.5L8 8l-.5-1.5L6 6l1.5-.5zM20 12l.5 1.5L22 14l-1.5.5L20 16l-.5-1.5L18 14l1.5-.5z" fill="black"/>)"},
        {"extract", R"(<path d="M3 14v6h18v-6h-5l-1 2H9l-1-2z" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/><path d="M12 3v9M8.5 8.5L12 12l3.5-3.5" fill="none" stroke="black" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {"sidebar", R"(<rect x="3" y="5" width="18" height="14" rx="2" fill="none" stroke="black" stroke-width="1.6"/><path d="M15 5v14" stroke="black" stroke-width="1.6"/>)"},
        {"archivebox", R"(<rect x="3" y="4" width="18" height="5" rx="1" fill="none" stroke="black" stroke-width="1.5"/><path d="M4.5 9v10h15V9" fill="none" stroke="black" stroke-width="1.5"/><path d="M10 13h4" stroke="black" stroke-width="1.5" stroke-linecap="round"/>)"},
        {"disk", R"(<rect x="4" y="3" width="16" height="18" rx="1.5" fill="none" stroke="black" stroke-width="1.6"/><rect x="8" y="3" width="8" height="6" fill="none" stroke="black" stroke-width="1.4"/><rect x="7" y="13" width="10" height="8" fill="none" stroke="black" stroke-width="1.4"/>)"},
        {"ipod", R"(<rect x="6" y="2" width="12" height="20" rx="2.5" fill="none" stroke="black" stroke-width="1.6"/><rect x="8.5" y="4.5" width="7" height="6" fill="none" stroke="black" stroke-width="1.2"/><circle cx="12" cy="16" r="3" fill="none" stroke="black" stroke-width="1.4"/>)"},
        {"document", R"(<path d="M6 2h8l4 4v16H6z" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/><path d="M12 19v-7M9 15l3-3 3 3" fill="none" stroke="black" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>)"},
        // The preview pane's.
        {"eye", R"(<path d="M2 12s3.6-6 10-6 10 6 10 6-3.6 6-10 6S2 12 2 12z" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/><circle cx="12" cy="12" r="3" fill="black"/>)"},
        {"square.stack", R"(<rect x="4" y="8" width="14" height="12" rx="1.5" fill="none" stroke="black" stroke-width="1.6"/><path d="M7 5h12.5A1.5 1.5 0 0 1 21 6.5V17" fill="none" stroke="black" stroke-width="1.6"/>)"},
        {"exclamationmark.triangle", R"(<path d="M12 3L2 20h20z" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/><path d="M12 9v6" stroke="black" stroke-width="1.8" stroke-linecap="round"/><circle cx="12" cy="17.5" r="1.1" fill="black"/>)"},
        {"info.circle", R"(<circle cx="12" cy="12" r="9" fill="none" stroke="black" stroke-width="1.6"/><path d="M12 11v6" stroke="black" stroke-width="1.8" stroke-linecap="round"/><circle cx="12" cy="7.5" r="1.1" fill="black"/>)"},
        {"play.circle.fill", R"(<path fill-rule="evenodd" d="M2 12a10 10 0 1 0 20 0a10 10 0 1 0-20 0zM10 7.5v9l7-4.5z" fill="black"/>)"},
        {"stop.circle.fill", R"(<path fill-rule="evenodd" d="M2 12a10 10 0 1 0 20 0a10 10 0 1 0-20 0zM8.5 8.5h7v7h-7z" fill="black"/>)"},
        {"speaker.slash", R"(<path d="M4 9h3l5-4v14l-5-4H4z" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/><path d="M3 3l18 18" stroke="black" stroke-width="1.6" stroke-linecap="round"/>)"},
        {"square.and.arrow.down", R"(<path d="M8 9H5v12h14V9h-3" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/><path d="M12 2v12M8.5 10.5L12 14l3.5-3.5" fill="none" stroke="black" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>)"},
        {"folder.fill", R"(<path d="M3 6h6l2 2h10v11H3z" fill="black" stroke="black" stroke-width="1.6" stroke-linejoin="round"/>)"},
        {"music", R"(<path d="M9 18V5l11-2v13" fill="none" stroke="black" stroke-width="1.6"/><circle cx="6.5" cy="18" r="2.5" fill="black"/><circle cx="17.5" cy="16" r="2.5" fill="black"/>)"},
        {"folder", R"(<path d="M3 6h6l2 2h10v11H3z" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/>)"},
        // The music window's.
        {"book", R"(<path d="M12 6.5C10 5 7 4.5 3 5v13c4-.5 7 0 9 1.5 2-1.5 5-2 9-1.5V5c-4-.5-7 0-9 1.5z" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><path d="M12 6.5v13" stroke="black" stroke-width="1.4"/>)"},
        {"lock.fill", R"(<path d="M8 11V8a4 4 0 018 0v3" fill="none" stroke="black" stroke-width="1.8"/><rect x="5" y="10.5" width="14" height="10.5" rx="2" fill="black"/>)"},
        {"music.note.list", R"(<path d="M3 5.5h12M3 10h12M3 14.5h7" stroke="black" stroke-width="1.6" stroke-linecap="round"/><path d="M18.5 18V8.5l3 1" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><circle cx="16" cy="18" r="2.5" fill="black"/>)"},
        {"lock.shield", R"(<path d="M12 2.5l8 3v6c0 5-3.5 8.5-8 10-4.5-1.5-8-5-8-10v-6z" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><path d="M9.8 11V9.5a2.2 2.2 0 014.4 0V11" fill="none" stroke="black" stroke-width="1.3"/><rect x="8.5" y="10.8" width="7" height="5.5" rx="1" fill="black"/>)"},
    };
    return table;
}

// Wraps the fragment in a 24 by 24 view box, which lets the renderer scale it to whatever
// rectangle it is given. An unknown name yields a document with no shapes, not an error; icon()
// rejects such names beforehand.
QByteArray documentFor(const QString& name) {
    return QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") +
           symbols().value(name) + QByteArrayLiteral("</svg>");
}

// Renders the symbol afresh for every size and ratio asked, so it is never scaled up.
class SymbolEngine final : public QIconEngine {
  public:
    // The tint stays optional instead of being resolved here, so that an untinted icon looks up
    // the palette each time it is drawn and follows a theme change.
    SymbolEngine(QString name, std::optional<QColor> tint) : name_(std::move(name)), tint_(tint) {}

    // Draws through an off-screen layer, because the recolouring below must see only the symbol's
    // own pixels and not what the painter's device already holds.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QSvgRenderer renderer(documentFor(name_));
        // The layer has device pixels but logical coordinates: a 16 by 16 rectangle at ratio 2
        // gets a 32 by 32 image, and with the ratio set on it the drawing below still works in 16
        // by 16 units.
        QImage layer(rect.size() * painter->device()->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(painter->device()->devicePixelRatioF());
        // A new QImage has undefined contents, and leftover alpha would be coloured along with the
        // symbol.
        layer.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the layer is drawn onto the target.
            QPainter p(&layer);
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(rect.size())));
            // SourceIn keeps the alpha already in the layer and takes the colour from the fill, so
            // the black strokes turn into the wanted colour with their smooth edges intact, and
            // empty areas stay empty.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRectF(QPointF(0, 0), QSizeF(rect.size())), colour(mode));
        }
        painter->drawImage(rect, layer);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // With a ratio of 1.0 the size counts as plain pixels, and both pixmap calls share one
        // rendering path.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // Unlike paint(), this works in pixels throughout: the image carries no ratio while it is
        // drawn, so the symbol fills the full `size`.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QSvgRenderer renderer(documentFor(name_));
            QPainter p(&image);
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), colour(mode));
        }
        QPixmap pixmap = QPixmap::fromImage(image);
        // Set only after drawing, so it changes how large the pixmap appears and not how it was
        // rendered: 32 by 32 pixels at scale 2 take up 16 by 16 logical units.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    // QIcon needs its own engine when a shared icon is detached. Name and tint are the whole
    // state, so nothing rendered has to be copied.
    QIconEngine* clone() const override { return new SymbolEngine(name_, tint_); }
    // Names the kind of engine, not the symbol: two different symbols return the same key, so it
    // can't serve to tell icons apart.
    QString key() const override { return QStringLiteral("morvane-symbol"); }

  private:
    // Reads the application's palette, since an engine doesn't know which widget it is drawn in. A
    // widget with a palette of its own has to pass its colour as the tint, as SymbolLine::draw()
    // does.
    QColor colour(QIcon::Mode mode) const {
        const QPalette palette = QApplication::palette();
        QColor c = tint_.value_or(palette.color(QPalette::WindowText));
        // Comes after the tint so that it overrides it: a disabled icon is greyed even if it was
        // given a colour. The other modes all look like the normal one.
        if (mode == QIcon::Disabled) c = palette.color(QPalette::Disabled, QPalette::WindowText);
        return c;
    }

    QString name_;
    std::optional<QColor> tint_;
};

} // namespace

bool hasIcon(const QString& name) { return symbols().contains(name); }

// An unknown name gives a null icon, which callers can detect with isNull(). Otherwise the
// returned QIcon owns the engine.
QIcon icon(const QString& name, std::optional<QColor> tint) {
    if (!hasIcon(name)) return QIcon();
    return QIcon(new SymbolEngine(name, tint));
}

// Estimates the width a title bar needs to show `title` uncut, measured in the bold form of the
// font Qt uses for MDI title bars.
int titleBarWidth(const QString& title) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // A bar a little taller than its text; the icon and each button take a square of it.
    const int bar = metrics.height() + 10;
    // Room for the text, four squares and 24 pixels more. With a text height of 17 the bar is 27,
    // so a title 200 wide needs 200 + 108 + 24 = 332.
    return metrics.horizontalAdvance(title) + 4 * bar + 2 * 12;
}

// Widens a message box until its title fits. The title must be set before the call, as the width
// is worked out once and doesn't follow later changes. A box whose layout isn't a grid is left as
// it is.
void fitTitle(QMessageBox* box) {
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid) return;
    // The box sizes itself to its layout's least width, so the title's room is a spacer
    // across the layout's whole width, under everything else.
    const QMargins margins = grid->contentsMargins();
    // The layout adds its margins to the spacer's width, so they are taken off here: 332 wanted
    // with margins of 9 on both sides leaves a spacer of 314.
    const int width = titleBarWidth(box->windowTitle()) - margins.left() - margins.right();
    // rowCount() is the index of the first row past the existing ones, so nothing is displaced.
    // The width is kept from going negative when the margins exceed the need, and the span is at
    // least one column. The layout takes ownership of the spacer.
    grid->addItem(new QSpacerItem(std::max(0, width), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
}

// Lightness runs from 0 to 255, so a window background of 127 counts as dark and 128 as light.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// Picks a brighter shade on dark backgrounds and a deeper one on light ones, so that the text
// stays readable on both.
QColor statusColor(Status status, const QPalette& palette) {
    const bool dark = isDark(palette);
    switch (status) {
    case Status::done: return dark ? QColor(0x4c, 0xd9, 0x64) : QColor(0x1e, 0x7e, 0x34);
    case Status::failed: return dark ? QColor(0xff, 0x6b, 0x60) : QColor(0xc0, 0x1c, 0x28);
    case Status::warning: return dark ? QColor(0xff, 0xc8, 0x3d) : QColor(0x9c, 0x64, 0x00);
    // Waiting has no hue of its own; it borrows the palette's disabled text and therefore needs no
    // dark variant.
    case Status::waiting: return palette.color(QPalette::Disabled, QPalette::WindowText);
    }
    // Reached by a status without a case above, which is shown as ordinary text.
    return palette.color(QPalette::WindowText);
}

QString byteCount(std::int64_t bytes, const QLocale& locale) {
    // Qt's formatter says "1 bytes".
    if (bytes == 1 || bytes == -1) return locale.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" byte");
    // SI units step by 1000, not 1024, with one decimal: 1,500,000 bytes read "1.5 MB" in an
    // English locale.
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString number(std::int64_t value, const QLocale& locale) { return locale.toString(static_cast<qlonglong>(value)); }

// Only exactly 1 takes the singular; 0 and negative counts take `many`. The digits are not grouped
// as number() groups them: 1234 gives "1234 files", not "1,234 files".
QString counted(std::int64_t count, const QString& one, const QString& many) {
    return count == 1 ? QStringLiteral("1 ") + one : QString::number(count) + QLatin1Char(' ') + many;
}

QColor secondaryColor(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

namespace {

// The locale's long date without its weekday and with short month names: "Jan 5, 1987".
QString abbreviatedDateFormat(const QLocale& locale) {
    // For US English, "dddd, MMMM d, yyyy" loses "dddd, " and then has its month shortened, which
    // leaves "MMM d, yyyy".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Four d's are the weekday's full name; the single or double d of the day number doesn't
    // match. The punctuation and spaces after it go too, or the date would begin with a comma.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Where a locale puts the weekday last, removing it leaves a space at the end.
    return format.trimmed();
}

// The locale's short time with hours and minutes only.
QString shortTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Takes the separator along with the seconds, so "h:mm:ss AP" becomes "h:mm AP" with no stray
    // colon.
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    format.remove(seconds);
    return format.trimmed();
}

} // namespace

// Formats a UTC time stamp in the system's time zone, with the time after the date if `withTime`
// is set. The cache of formats belongs to the calling thread, so it needs no lock.
QString dateText(std::chrono::sys_seconds date, bool withTime, const QLocale& locale) {
    // Tables format a date per cell they paint; the formats are worked out once per locale.
    struct Formats {
        QString date, time;
    };
    // Keyed by the locale's own formats: locales can share a tag and differ in them (C, en-US).
    static thread_local QHash<QString, Formats> formats;
    // The line break keeps the date and time formats apart in the key, so two different pairs
    // don't run together into the same string.
    const QString key = locale.dateFormat(QLocale::LongFormat) + QLatin1Char('\n') + locale.timeFormat(QLocale::ShortFormat);
    auto it = formats.find(key);
    if (it == formats.end()) it = formats.insert(key, Formats{abbreviatedDateFormat(locale), shortTimeFormat(locale)});
    // The conversion can change the day as well as the hour: second 0 is 1 January 1970 in UTC but
    // falls on 31 December 1969 in New York.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(date.time_since_epoch().count()).toLocalTime();
    QString text = locale.toString(local.date(), it->date);
    if (withTime) text += QLatin1Char(' ') + locale.toString(local.time(), it->time);
    return text;
}

// --- ElidedLabel ----------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as such, no longer matching the width measured for its plain characters.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Keeps the whole text in `full_`, the tooltip and the accessible name, while text() holds only
// what fits. The new size hint is announced first; refit() then cuts for the present width, and
// resizeEvent() cuts again if the layout grants another.
void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    refit();
}

// Lets a layout squeeze the label down to the width of three ellipses. QLabel's own minimum would
// be the width of the text currently shown, and the label could not shrink below it.
QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

// Measures the full text, not the shown one; otherwise a label once cut would never ask for its
// room back. Two pixels are added to spare.
QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

// Always cuts from `full_`, so widening the label restores text that an earlier cut dropped. Text
// that fits is shown unchanged. Calling it while resizing doesn't set off a cycle, because the
// width hints don't depend on the shown text.
void ElidedLabel::refit() { setText(fontMetrics().elidedText(full_, mode_, width())); }

// --- SymbolLine -----------------------------------------------------------------------------

SymbolLine::SymbolLine(const QString& symbol, const QString& text, std::optional<QColor> colour,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour), image_(new QLabel),
      text_(new QLabel(text)) {
    // Both labels were created without a parent; adding them to this row makes them children of
    // the widget, which then deletes them.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    image_->setObjectName(QStringLiteral("lineSymbol"));
    image_->setProperty("symbol", symbol);
    image_->setAlignment(Qt::AlignCenter);
    text_->setObjectName(QStringLiteral("lineText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    // Colours the text by way of the widget's palette, which the labels inherit. Setting it can
    // deliver a PaletteChange at once and so run draw() before the constructor ends, which works
    // because the initializer list has already created both labels.
    if (colour_) {
        QPalette tinted = palette();
        tinted.setColor(QPalette::WindowText, *colour_);
        setPalette(tinted);
    }
    // Pinned to the top so that the symbol stays beside the first line when the text wraps.
    row->addWidget(image_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    setAccessibleName(text);
    draw();
}

// The symbol is a finished pixmap and doesn't follow the widget by itself: a new font changes its
// size, a new palette its colour. draw() alters only the image label, so it doesn't trigger this
// again.
void SymbolLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) draw();
}

// Makes the symbol a square as high as one line of text. The colour is always passed explicitly,
// because an untinted icon would use the application's palette instead of this widget's.
void SymbolLine::draw() {
    const int side = text_->fontMetrics().height();
    image_->setFixedSize(side, side);
    image_->setPixmap(
        icon(symbol_, colour_.value_or(palette().color(QPalette::WindowText))).pixmap(side, side));
}

// --- EmptyState -----------------------------------------------------------------------------

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), detail_(new QLabel(detail)) {
    auto* layout = new QVBoxLayout(this);
    // This stretch and the one at the end share the spare height, which keeps the content centred
    // vertically.
    layout->addStretch();
    auto* image = new QLabel;
    image->setPixmap(icon(symbol).pixmap(QSize(48, 48)));
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    QFont font = title_->font();
    // Scales the label's inherited size, so a 10 point font gives a 13 point title.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    for (QLabel* label : {title_, detail_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // A palette role rather than a fixed colour, so the detail stays dimmer than the title when
    // the theme changes.
    detail_->setForegroundRole(QPalette::PlaceholderText);
    // An empty detail is hidden so that it takes no room or spacing in the layout. This has to
    // come after addWidget(): showing a label that has no parent yet would open it as a window.
    detail_->setVisible(!detail.isEmpty());
    layout->addStretch();
}

void EmptyState::setTitle(const QString& title) { title_->setText(title); }
void EmptyState::setDetail(const QString& detail) {
    detail_->setText(detail);
    // Repeats the constructor's rule, so a detail can appear or vanish later as its text is set or
    // cleared.
    detail_->setVisible(!detail.isEmpty());
}
QString EmptyState::title() const { return title_->text(); }
QString EmptyState::detail() const { return detail_->text(); }

} // namespace tamsel::kit

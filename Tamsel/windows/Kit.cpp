#include "windows/Kit.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace tamsel::kit {

namespace {

// 24 × 24 outlines drawn with the stroke colour "black", tinted when painted.
const QHash<QString, QByteArray>& symbols() {
    static const QHash<QString, QByteArray> table = {
        {"open", R"(<path d="M3 6h6l2 2h10v11H3z" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/><path d="M12 11v6M9 14h6" stroke="black" stroke-width="1.6" stroke-linecap="round"/>)"},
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
        {"photo", R"(<rect x="3" y="5" width="18" height="14" rx="1.5" fill="none" stroke="black" stroke-width="1.6"/><path d="M3 17l6-6 4 4 3-3 5 5" fill="none" stroke="black" stroke-width="1.5" stroke-linejoin="round"/><circle cx="16" cy="9" r="1.5" fill="black"/>)"},
        {"waveform", R"(<path d="M3 12h2M7 8v8M11 4v16M15 7v10M19 10v4" stroke="black" stroke-width="1.8" stroke-linecap="round"/>)"},
        {"tablecells", R"(<rect x="3" y="4" width="18" height="16" rx="1.5" fill="none" stroke="black" stroke-width="1.6"/><path d="M3 9.5h18M3 14.5h18M9 4v16M15 4v16" stroke="black" stroke-width="1.2"/>)"},
        {"music", R"(<path d="M9 18V5l11-2v13" fill="none" stroke="black" stroke-width="1.6"/><circle cx="6.5" cy="18" r="2.5" fill="black"/><circle cx="17.5" cy="16" r="2.5" fill="black"/>)"},
        {"folder", R"(<path d="M3 6h6l2 2h10v11H3z" fill="none" stroke="black" stroke-width="1.6" stroke-linejoin="round"/>)"},
    };
    return table;
}

QByteArray documentFor(const QString& name) {
    return QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") +
           symbols().value(name) + QByteArrayLiteral("</svg>");
}

// Renders the symbol afresh for every size and ratio asked, so it is never scaled up.
class SymbolEngine final : public QIconEngine {
  public:
    SymbolEngine(QString name, std::optional<QColor> tint) : name_(std::move(name)), tint_(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QSvgRenderer renderer(documentFor(name_));
        QImage layer(rect.size() * painter->device()->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(painter->device()->devicePixelRatioF());
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(rect.size())));
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(QRectF(QPointF(0, 0), QSizeF(rect.size())), colour(mode));
        }
        painter->drawImage(rect, layer);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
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
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QIconEngine* clone() const override { return new SymbolEngine(name_, tint_); }
    QString key() const override { return QStringLiteral("morvane-symbol"); }

  private:
    QColor colour(QIcon::Mode mode) const {
        const QPalette palette = QApplication::palette();
        QColor c = tint_.value_or(palette.color(QPalette::WindowText));
        if (mode == QIcon::Disabled) c = palette.color(QPalette::Disabled, QPalette::WindowText);
        return c;
    }

    QString name_;
    std::optional<QColor> tint_;
};

} // namespace

bool hasIcon(const QString& name) { return symbols().contains(name); }

QIcon icon(const QString& name, std::optional<QColor> tint) {
    if (!hasIcon(name)) return QIcon();
    return QIcon(new SymbolEngine(name, tint));
}

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor statusColor(Status status, const QPalette& palette) {
    const bool dark = isDark(palette);
    switch (status) {
    case Status::done: return dark ? QColor(0x4c, 0xd9, 0x64) : QColor(0x1e, 0x7e, 0x34);
    case Status::failed: return dark ? QColor(0xff, 0x6b, 0x60) : QColor(0xc0, 0x1c, 0x28);
    case Status::warning: return dark ? QColor(0xff, 0xc8, 0x3d) : QColor(0x9c, 0x64, 0x00);
    case Status::waiting: return palette.color(QPalette::Disabled, QPalette::WindowText);
    }
    return palette.color(QPalette::WindowText);
}

QString byteCount(std::int64_t bytes, const QLocale& locale) {
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString number(std::int64_t value, const QLocale& locale) { return locale.toString(static_cast<qlonglong>(value)); }

// --- ElidedLabel ----------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    refit();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::refit() { setText(fontMetrics().elidedText(full_, mode_, width())); }

// --- EmptyState -----------------------------------------------------------------------------

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), detail_(new QLabel(detail)) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* image = new QLabel;
    image->setPixmap(icon(symbol).pixmap(QSize(48, 48)));
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    for (QLabel* label : {title_, detail_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    detail_->setForegroundRole(QPalette::PlaceholderText);
    detail_->setVisible(!detail.isEmpty());
    layout->addStretch();
}

void EmptyState::setTitle(const QString& title) { title_->setText(title); }
void EmptyState::setDetail(const QString& detail) {
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
}
QString EmptyState::title() const { return title_->text(); }
QString EmptyState::detail() const { return detail_->text(); }

} // namespace tamsel::kit

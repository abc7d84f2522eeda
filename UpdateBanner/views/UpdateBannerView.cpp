/*
 * Builds a row of icon, message and buttons from the banner's current offer, and discards and
 * rebuilds the whole row each time the banner signals offerChanged. Clicks, shortcuts and the
 * popover's install button all end in choose(), which only tells the banner; the view empties
 * itself when the banner then reports that no offer is left. The message labels sit outside any
 * layout and are placed by fitMessage(), which an event filter runs again whenever the message
 * area changes size. Addresses leave through open(), which checks them once more before the opener
 * sees them.
 */
#include "UpdateBannerView.h"

#include "UpdateBannerTexts.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace tamsel {

namespace {

QString text(const char* english, const UpdateBanner& banner) {
    return UpdateBannerTexts::text(english, banner.language);
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont scaled(QFont font, qreal factor) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    return font;
}

// Fading the text colour instead of naming a grey keeps the contrast right on both light and dark
// palettes.
QColor secondary(const QPalette& palette) {
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.62);
    return text;
}

// The download symbol: a circle with an arrow pointing down.
QPixmap downloadSymbol(const QColor& colour, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, side / 11.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // The inset equals the pen width. The stroke is centred on the outline, so without it the
    // circle would be cut at the pixmap's edge: at side 16 the inset is about 1.45 and the circle
    // spans 1.45 to 14.55.
    const qreal m = side / 11.0;
    painter.drawEllipse(QRectF(m, m, side - 2 * m, side - 2 * m));
    const qreal c = side / 2.0;
    painter.drawLine(QPointF(c, side * 0.28), QPointF(c, side * 0.70));
    painter.drawPolyline(QPolygonF{QPointF(side * 0.33, side * 0.53), QPointF(c, side * 0.70),
                                   QPointF(side * 0.67, side * 0.53)});
    return pixmap;
}

}  // namespace

// --- Popover ---

UpdateBannerNotesPopover::UpdateBannerNotesPopover(const UpdateBanner::Offer& offer, std::optional<QUrl> openable,
                                                   QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("UpdateBannerNotes"));
    // Closing also deletes the popover, which resets the view's popover_ pointer, a QPointer, to
    // null.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    title_ = plainLabel(this);
    QFont headline = font();
    headline.setBold(true);
    title_->setFont(headline);
    title_->setWordWrap(true);
    layout->addWidget(title_);

    area_ = new QScrollArea(this);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the text width constant, which the height calculation at
    // the end relies on.
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Created without a parent because setWidget() below takes ownership.
    notes_ = plainLabel(nullptr);
    notes_->setText(offer.notes);
    notes_->setFont(scaled(font(), 0.92));
    notes_->setWordWrap(true);
    notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area_->setWidget(notes_);
    layout->addWidget(area_);

    auto* row = new QHBoxLayout;
    // Without an address link_ stays null, so callers of releaseNotesButton() must check it.
    if (openable) {
        link_ = new QPushButton(this);
        link_->setFlat(true);
        link_->setCursor(Qt::PointingHandCursor);
        connect(link_, &QPushButton::clicked, this, &UpdateBannerNotesPopover::releaseNotesChosen);
        row->addWidget(link_);
    }
    row->addStretch(1);
    close_ = new QPushButton(this);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(close_);
    install_ = new QPushButton(this);
    install_->setDefault(true);
    // close() only schedules the deletion, so the signal can still be sent from this object.
    // Closing first means the popup is gone before the choice makes the banner change.
    connect(install_, &QPushButton::clicked, this, [this] {
        close();
        emit installChosen();
    });
    row->addWidget(install_);
    layout->addLayout(row);

    // The notes area is as tall as the notes, up to 320 px; longer notes scroll.
    const int inner = 380 - 28 - area_->verticalScrollBar()->sizeHint().width();
    // The wrap width is the fixed 380 px less two 14 px margins and the scroll bar: a 15 px bar
    // leaves 337 px. Notes 200 px tall at that width get 200 px, and notes 500 px tall get 320.
    area_->setFixedHeight(std::min(320, notes_->heightForWidth(inner)));
}

// Return goes through the button's click(), so it follows the same close-then-signal path as the
// mouse.
void UpdateBannerNotesPopover::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: install_->click(); return;
    default: QFrame::keyPressEvent(event);
    }
}

// --- Bar ---

UpdateBannerView::UpdateBannerView(UpdateBanner& banner, UpdateBannerOpener opener, QWidget* parent)
    : QWidget(parent), banner_(banner), opener_(std::move(opener)) {
    if (!opener_) opener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("UpdateBanner"));
    setAccessibleName(text("Update available", banner_));
    setFont(scaled(font(), 0.92));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The signal covers later changes; the direct call after it shows an offer that was already
    // there when the view was made.
    connect(&banner_, &UpdateBanner::offerChanged, this, &UpdateBannerView::rebuild);
    rebuild();
}

// Gives the address back unchanged or nothing at all. An http address, a relative path and an
// https address without a host all give nullopt, while the case of the scheme does not matter.
std::optional<QUrl> UpdateBannerView::openableAddress(const std::optional<QUrl>& address) {
    if (!address || !address->isValid() || address->isRelative()) return std::nullopt;
    if (address->scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (address->host().isEmpty()) return std::nullopt;
    return address;
}

void UpdateBannerView::rebuild() {
    // The old row may hold the button whose press ended the offer: let it finish first.
    if (content_) {
        // Hidden at once because the deletion waits for the event loop, and the old row must not
        // show beside the new one until then.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // These pointers lead into the row that is being deleted. They are cleared before the early
    // return below, so that button() and fitMessage() find nothing when there is no offer.
    buttons_.clear();
    message_ = nullptr;
    title_ = detail_ = nullptr;
    // An open popover shows the notes of the previous offer, and its install button would answer
    // for the new one.
    if (popover_) popover_->close();
    const std::optional<UpdateBanner::Offer>& offer = banner_.offer();
    if (!offer) return;

    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);

    auto* icon = new QLabel(content_);
    icon->setPixmap(downloadSymbol(secondary(palette()), 16));
    icon->setAccessibleName(QString());
    row->addWidget(icon);

    titleText_ = text("%1 %2 is available", banner_).arg(offer->appName, offer->version);
    detailText_ = text("You have version %1.", banner_).arg(offer->currentVersion);
    shortText_ = text("Version %1", banner_).arg(offer->version);
    message_ = new QWidget(content_);
    // Ignoring the width hint lets the message shrink below its text; otherwise long names would
    // push the window wider and fitMessage() could never choose a shorter form.
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_ = plainLabel(message_);
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    title_->setFont(medium);
    detail_ = plainLabel(message_);
    QPalette dim = detail_->palette();
    dim.setColor(QPalette::WindowText, secondary(dim));
    detail_->setPalette(dim);
    detail_->setText(detailText_);
    // The labels are not in a layout, so the message has no height of its own. The taller of the
    // two fonts sets it.
    message_->setMinimumHeight(std::max(QFontMetrics(medium).height(), QFontMetrics(font()).height()));
    // The message is a plain QWidget, so the view watches its resize events from outside to refit
    // the labels.
    message_->installEventFilter(this);
    row->addWidget(message_, 1);
    row->addSpacing(6);

    for (UpdateBannerAction action : offer->actions()) {
        auto* button = new QPushButton(UpdateBannerLogic::title(action, offer->stage, banner_.language), content_);
        button->setToolTip(UpdateBannerLogic::help(action));
        button->setAccessibleDescription(
            UpdateBannerLogic::accessibilityHint(action, offer->version, offer->appName, banner_.language));
        switch (UpdateBannerLogic::buttonStyle(action)) {
        case UpdateBannerButtonStyle::link: {
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            // A copy of the button's own palette is changed, so the link colour stays with this
            // button and follows the theme it was built under.
            QPalette link = button->palette();
            link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
            button->setPalette(link);
            break;
        }
        case UpdateBannerButtonStyle::borderedProminent: button->setDefault(true); break;
        case UpdateBannerButtonStyle::standard: break;
        }
        // The action is captured by value because the loop variable ends with each pass.
        connect(button, &QPushButton::clicked, this, [this, action] {
            switch (action) {
            case UpdateBannerAction::whatsNew: showWhatsNew(); break;
            case UpdateBannerAction::skip: choose(UpdateBannerChoice::skip); break;
            case UpdateBannerAction::later: choose(UpdateBannerChoice::later); break;
            case UpdateBannerAction::install: choose(UpdateBannerChoice::install); break;
            }
        });
        // Window-wide: pressed wherever the focus is in the bar's window.
        auto* shortcut = new QShortcut(UpdateBannerLogic::shortcut(action), content_);
        shortcut->setContext(Qt::WindowShortcut);
        // The shortcut presses the button instead of calling choose() itself, so both take one
        // path. It belongs to content_ and disappears with the row.
        connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
        row->addWidget(button);
        buttons_[action] = button;
    }
    // The new row may not have been laid out yet, so this pass can work with a provisional width;
    // the resize that comes with layout refits the labels.
    fitMessage();
    // The size hints depend on content_, so the surrounding layout has to ask for them again.
    updateGeometry();
}

// The order comes from the offer's action list, since the map is sorted by the enum's values. The
// result is empty when there is no offer.
QList<QPushButton*> UpdateBannerView::buttons() const {
    QList<QPushButton*> ordered;
    if (const auto& offer = banner_.offer())
        for (UpdateBannerAction action : offer->actions())
            if (QPushButton* b = button(action)) ordered << b;
    return ordered;
}

QPushButton* UpdateBannerView::button(UpdateBannerAction action) const {
    const auto found = buttons_.find(action);
    return found == buttons_.end() ? nullptr : found->second;
}

QString UpdateBannerView::installTitle() const {
    const auto& offer = banner_.offer();
    return UpdateBannerLogic::title(UpdateBannerAction::install,
                                    offer ? offer->stage : UpdateBannerStage::notDownloaded, banner_.language);
}

// The first of title and detail, title alone, or the short message that fits the width.
void UpdateBannerView::fitMessage() {
    if (!message_) return;
    const int width = message_->width();
    const int titleWidth = QFontMetrics(title_->font()).horizontalAdvance(titleText_);
    const int detailWidth = QFontMetrics(detail_->font()).horizontalAdvance(detailText_);
    const int height = message_->height();
    // With a title of 180 px and a detail of 140, both need 324 px including the 4 px gap. From
    // 324 px up both show, from 180 to 323 the title alone, and below 180 the short text, which is
    // given the full width and may still be clipped.
    if (titleWidth + 4 + detailWidth <= width) {
        form_ = MessageForm::titleAndDetail;
        title_->setText(titleText_);
        title_->setGeometry(0, 0, titleWidth, height);
        detail_->setGeometry(titleWidth + 4, 0, detailWidth, height);
        detail_->show();
    } else if (titleWidth <= width) {
        form_ = MessageForm::title;
        title_->setText(titleText_);
        title_->setGeometry(0, 0, titleWidth, height);
        detail_->hide();
    } else {
        form_ = MessageForm::shortMessage;
        title_->setText(shortText_);
        title_->setGeometry(0, 0, width, height);
        detail_->hide();
    }
}

bool UpdateBannerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == message_ && event->type() == QEvent::Resize) fitMessage();
    // The event is passed on, so the message still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void UpdateBannerView::showWhatsNew() {
    const std::optional<UpdateBanner::Offer>& offer = banner_.offer();
    if (!offer) return;
    const std::optional<QUrl> address = openableAddress(offer->notesURL);
    // The browser is opened directly only when there are no notes and the address is acceptable.
    // Empty notes without such an address still open the popover, with the title and buttons
    // alone.
    if (offer->notes.isEmpty() && address) {
        open(*address);
        return;
    }
    if (popover_) popover_->close();
    auto* popover = new UpdateBannerNotesPopover(*offer, address, this);
    popover->titleLabel()->setText(text("What’s New in %1 %2", banner_).arg(offer->appName, offer->version));
    if (popover->releaseNotesButton()) popover->releaseNotesButton()->setText(text("Open Release Notes", banner_));
    popover->closeButton()->setText(text("Close", banner_));
    popover->installButton()->setText(installTitle());
    // The address is captured by value, so the link keeps to the offer the popover was opened for.
    connect(popover, &UpdateBannerNotesPopover::releaseNotesChosen, this, [this, address] {
        if (address) open(*address);
    });
    connect(popover, &UpdateBannerNotesPopover::installChosen, this, [this] { choose(UpdateBannerChoice::install); });
    popover_ = popover;
    QWidget* anchor = button(UpdateBannerAction::whatsNew);
    // The popover's top left corner goes to the bottom left of the What's New button, or of the
    // whole bar if that button is missing. A popup is a window of its own, hence global
    // coordinates.
    const QPoint below = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : mapToGlobal(QPoint(0, height()));
    popover->adjustSize();
    popover->move(below);
    popover->show();
}

void UpdateBannerView::choose(UpdateBannerChoice choice) { banner_.finish(choice); }

void UpdateBannerView::open(const QUrl& url) {
    // The one way out to the browser: nothing but https with a host gets through.
    if (const std::optional<QUrl> safe = openableAddress(url)) opener_(*safe);
}

QSize UpdateBannerView::sizeHint() const {
    return content_ ? content_->sizeHint() : QSize(0, 0);
}

QSize UpdateBannerView::minimumSizeHint() const {
    // The minimum width is 0 so that the bar never stops the window from being narrowed; the
    // height is kept so that the buttons are not squashed.
    return content_ ? QSize(0, content_->minimumSizeHint().height()) : QSize(0, 0);
}

void UpdateBannerView::paintEvent(QPaintEvent*) {
    if (!content_) return;
    QPainter painter(this);
    const QColor window = palette().color(QPalette::Window);
    // Shades the bar slightly off the window colour in whichever direction shows: a light grey of
    // 240 darkens to about 231, and a dark one of 40 lightens to 46.
    painter.fillRect(rect(), window.lightness() > 128 ? window.darker(104) : window.lighter(115));
    painter.setPen(palette().color(QPalette::Mid));
    // The separator takes the last pixel row inside the widget; at height() it would fall outside
    // and not be drawn.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace tamsel

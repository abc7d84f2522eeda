/*
 * Draws a scrolling panel of apps as link rows and passes the address of a pressed row to an
 * opener function. The view reads entries and settings from a MoreAppsList; a change signal from
 * that list makes it delete its rows and build them again, and being shown asks the list to
 * refresh. A row is drawn content wrapped in a button, which handles hover, focus, clicks and
 * accessibility. Row clicks go through the view, so one replaceable opener serves them. The free
 * functions at the top supply fonts, colours, icons and the address of the last row.
 */
#include "views/MoreAppsListView.h"

#include "views/MoreAppsTexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleOptionFocusRect>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <mutex>

namespace hestlow {

namespace {

// Joins the name in unchecked. isKnownSymbol is the place that refuses slashes and names with no
// resource.
QString symbolPath(const QString& name) { return QStringLiteral(":/hestlow/symbols/") + name + QStringLiteral(".svg"); }

// Scales in whichever unit the font was set with, as pointSizeF() is -1 for a font sized in
// pixels. A 13 px font at 0.85 gives 11.05, rounded to 11; the floor of 1 keeps the pixel size
// valid.
QFont scaledFont(const QFont& base, qreal factor, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    font.setWeight(weight);
    return font;
}

// Mixes three parts text colour with two parts window colour, so the result follows light and dark
// palettes. Black on white gives 0.4 in each channel, a dark grey.
QColor secondaryColor(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    return QColor::fromRgbF((text.redF() * 3 + window.redF() * 2) / 5, (text.greenF() * 3 + window.greenF() * 2) / 5,
                            (text.blueF() * 3 + window.blueF() * 2) / 5);
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    // With the default automatic format, a text that looks like markup would be rendered as rich
    // text; this shows it character for character.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

// Call this once per label, after it has its parent and so its inherited palette. The mix starts
// from the label's current text colour, so a second call would fade it again: black on white goes
// from 0.4 to 0.64.
void makeSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    label->setPalette(palette);
}

// The outward arrow, drawn in the accent colour.
QPixmap arrowPixmap(const QColor& accent, int side, qreal dpr) {
    // The ratio is set on the image only after painting, so the drawing here works in real pixels:
    // side 18 at ratio 2 fills 36 by 36.
    QImage image(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(symbolPath(QStringLiteral("arrow.up.forward.app"))).render(&painter);
        // SourceIn keeps the alpha already drawn and replaces the colour, so the fill tints the
        // arrow's shape and leaves the rest transparent. It must follow the SVG rendering.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), accent);
    }
    image.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(image);
}

QLabel* tileLabel(const QString& symbol, const QColor& tint, QWidget* parent) {
    auto* icon = new QLabel(parent);
    // The ratio falls back to 1 when there is no application object. At ratio 2 the tile holds 72
    // by 72 pixels but still takes 36 by 36 in the layout.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    icon->setPixmap(QPixmap::fromImage(symbolTile(symbol, tint, 36, dpr)));
    icon->setFixedSize(36, 36);
    return icon;
}

QLabel* arrowLabel(QWidget* parent) {
    auto* arrow = new QLabel(parent);
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // The accent is read from the parent's palette once, when the label is made, and is baked into
    // the pixmap.
    arrow->setPixmap(arrowPixmap(parent->palette().color(QPalette::Highlight), 18, dpr));
    arrow->setFixedSize(18, 18);
    return arrow;
}

// Icon, texts, flexible space, arrow: 12 px apart, 2 px above and below.
QHBoxLayout* rowLayout(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    // The side margins are zero because MoreAppsLinkButton adds 12 px around its content.
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    return layout;
}

// The row as one element: a link that is pressed, with the row's texts as its name and
// description and none of its labels exposed on their own.
class LinkRowAccessible : public QAccessibleWidget {
public:
    explicit LinkRowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) {}
    // These four overrides have to agree: with a count of zero, neither an index, a search nor a
    // screen position may lead to a label.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override {
        // The press action is put in front of what the base class offers, such as taking the
        // focus, and doAction passes those other names back to the base.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // click() emits the same signal as a mouse press, so assistive tools reach the opener by
        // the ordinary path.
        if (name == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt offers the class names of an object from the most derived upwards, so a subclass such as
// SeeAllMacAppsRow is matched through its base. The exact name test is also what makes the cast to
// QAbstractButton in doAction valid. Returning null lets Qt try other factories.
QAccessibleInterface* linkRowFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("hestlow::MoreAppsLinkButton") && object && object->isWidgetType())
        return new LinkRowAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// The grouped section: a rounded panel in the base colour.
class SectionFrame : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset centres the one-pixel outline on whole pixels; on the bare
        // rectangle its outer half would be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, palette().color(QPalette::Base));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawPath(path);
    }
};

QWidget* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain line frame is drawn in the WindowText colour, so that role is replaced to make the
    // line faint.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Midlight));
    line->setPalette(palette);
    // The line starts under the texts, past the icon: 12 px button margin, 36 px tile and 12 px
    // spacing make 60. Change it together with those values.
    line->setContentsMargins(60, 0, 0, 0);
    return line;
}

}  // namespace

// Also the fallback whenever a view is given an empty opener, at construction or through
// setOpener.
MoreAppsOpener defaultMoreAppsOpener() {
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QUrl seeAllURL(const QString& utmSource) {
    // The tag is joined into the query text as it is, so a value that fails the slug check is
    // replaced by "mac-app" and not passed on.
    const QString tag = MoreAppsValidator::isSlug(utmSource) ? utmSource : QStringLiteral("mac-app");
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(makerHost));
    url.setPath(QStringLiteral("/mac"));
    url.setQuery(QStringLiteral("utm_source=") + tag +
                 QStringLiteral("&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all"));
    return url;
}

// Names match exactly and with case, so "Red", an empty string and any name outside the table give
// the blue at the end. The values need no alpha part, since QColor ignores it here and makes an
// opaque colour.
QColor tintColor(const QString& tint) {
    static const std::pair<const char*, QRgb> table[] = {
        {"red", 0xE5484D},    {"orange", 0xF2841B}, {"yellow", 0xE3AE12}, {"green", 0x3DA35D},
        {"mint", 0x2FBFA0},   {"teal", 0x2A9DAE},   {"cyan", 0x2BB3E6},   {"indigo", 0x5A5BD6},
        {"purple", 0x9B51C9}, {"pink", 0xE8508A},   {"brown", 0x9A7652},  {"gray", 0x8A8D93},
    };
    for (const auto& [name, rgb] : table)
        if (tint == QLatin1String(name)) return QColor(rgb);
    return QColor(0x2F7CF6);
}

bool isKnownSymbol(const QString& name) {
    // Refusing a slash keeps the lookup to files directly in the symbols folder. An empty name is
    // refused before the resource lookup.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(symbolPath(name));
}

QImage symbolTile(const QString& symbol, const QColor& tint, int side, qreal devicePixelRatio) {
    // Checked here as well as in MoreAppsRow, because tileLabel and other callers may pass a name
    // that has no resource.
    const QString shown = isKnownSymbol(symbol) ? symbol : QStringLiteral("app.fill");
    const int pixels = std::max(1, qRound(side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // From here on the painter works in logical units, so the same numbers hold at any ratio.
        // The image gets its own ratio only after painting; set earlier, it would scale the
        // drawing twice.
        painter.scale(devicePixelRatio, devicePixelRatio);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0, 0, side, side), side * 8.0 / 36.0, side * 8.0 / 36.0);
        QLinearGradient gradient(0, 0, 0, side);
        gradient.setColorAt(0, tint.lighter(135));
        gradient.setColorAt(1, tint);
        painter.fillPath(tile, gradient);
        // The proportions come from a 36-unit tile: corner radius 8, glyph 22 and inset (36 - 22)
        // / 2 = 7. A side of 72 doubles all three.
        const qreal glyph = side * 22.0 / 36.0;
        const qreal inset = (side - glyph) / 2;
        QSvgRenderer(symbolPath(shown)).render(&painter, QRectF(inset, inset, glyph, glyph));
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

// --- MoreAppsRow ---

MoreAppsRow::MoreAppsRow(const MoreAppsEntry& app, const QString& language, QWidget* parent)
    : QWidget(parent), app_(app), shownSymbol_(isKnownSymbol(app.symbol) ? app.symbol : QStringLiteral("app.fill")) {
    auto* layout = rowLayout(this);
    // shownSymbol_ was settled in the initialiser list, so it names the symbol that is really
    // drawn, even when the entry's own one is unknown.
    icon_ = tileLabel(shownSymbol_, tintColor(app.tint), this);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = plainLabel(app.localizedName(language), scaledFont(font(), 1.0, QFont::DemiBold), this);
    detail_ = plainLabel(app.localizedDetail(language), scaledFont(font(), 0.92), this);
    name_->setWordWrap(true);
    detail_->setWordWrap(true);
    makeSecondary(detail_);
    texts->addWidget(name_);
    texts->addWidget(detail_);
    // The stretch of 1 gives spare width to the texts and holds the arrow at the right edge.
    layout->addLayout(texts, 1);
    layout->addWidget(arrowLabel(this), 0, Qt::AlignVCenter);
}

// --- MoreAppsLinkButton ---

MoreAppsLinkButton::MoreAppsLinkButton(QWidget* content, QUrl url, MoreAppsOpener opener, QWidget* parent)
    : QAbstractButton(parent), content_(content), url_(std::move(url)), opener_(std::move(opener)) {
    static std::once_flag once;
    // The factory list is global to the process, so one registration serves all buttons. It
    // happens in the constructor, before a button can be asked for its accessible interface.
    std::call_once(once, [] { QAccessible::installFactory(linkRowFactory); });
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    // The button takes ownership of the content here, so callers pass a fresh widget without a
    // parent.
    content_->setParent(this);
    // The labels take no clicks: the whole rectangle is the button's.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(content_);
    // Mouse, keyboard and accessible presses all end in this signal. An empty opener makes the
    // press do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (opener_) opener_(url_);
    });
}

// Needs the layout set in the constructor. The 36 px tile, 2 px row margins and 4 px button
// margins make a row at least 36 + 4 + 8 = 48 high.
QSize MoreAppsLinkButton::sizeHint() const { return layout()->sizeHint(); }

void MoreAppsLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The shade lies behind the labels, since child widgets paint after their parent. Pressed
    // takes precedence over hovered and is the stronger of the two.
    if (isDown() || hovered_) {
        QColor shade = palette().color(QPalette::Highlight);
        shade.setAlphaF(isDown() ? 0.18 : 0.08);
        painter.fillRect(rect().adjusted(1, 0, -1, 0), shade);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // Must come after initFrom, which sets the rectangle to the whole widget.
        option.rect = rect().adjusted(2, 1, -2, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void MoreAppsLinkButton::enterEvent(QEnterEvent* event) {
    // paintEvent reads this flag, and update() schedules the repaint that makes the change
    // visible; leaveEvent mirrors it.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MoreAppsLinkButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- SeeAllMacAppsRow ---

SeeAllMacAppsRow::SeeAllMacAppsRow(const QString& utmSource, MoreAppsOpener opener, const QString& language,
                                   QWidget* parent)
    : MoreAppsLinkButton(new QWidget, seeAllURL(utmSource), std::move(opener), parent) {
    // The base constructor has already adopted the bare widget made above, so content() is valid
    // and is filled in afterwards.
    QWidget* row = content();
    auto* layout = rowLayout(row);
    layout->addWidget(tileLabel(QStringLiteral("square.grid.2x2.fill"), tintColor(QStringLiteral("gray")), row), 0,
                      Qt::AlignVCenter);
    title_ = plainLabel(moreAppsText(QStringLiteral("See all Mac apps on ") + makerSiteHost(), language),
                        scaledFont(font(), 1.0, QFont::DemiBold), row);
    title_->setWordWrap(true);
    layout->addWidget(title_, 1);
    layout->addWidget(arrowLabel(row), 0, Qt::AlignVCenter);
    // The title label is hidden from assistive tools, so its text has to be repeated on the button
    // itself.
    setAccessibleName(title_->text());
}

// --- MoreAppsListView ---

MoreAppsListView::MoreAppsListView(const MoreAppsConfig& config, MoreAppsOpener opener, QString language,
                                   QWidget* parent)
    : QWidget(parent), opener_(std::move(opener)), language_(std::move(language)) {
    // This list is a child of the view and is deleted with it. It must exist before build(), which
    // connects to it and reads its apps.
    list_ = new MoreAppsList(config, MoreAppsLoader{}, true, this);
    build();
}

// Shows a list made elsewhere and does not become its parent. A null list is accepted and gives an
// empty section.
MoreAppsListView::MoreAppsListView(MoreAppsList* list, MoreAppsOpener opener, QString language, QWidget* parent)
    : QWidget(parent), list_(list), opener_(std::move(opener)), language_(std::move(language)) {
    build();
}

void MoreAppsListView::build() {
    // The defaults are filled in first, because the rows made at the end of build() use the
    // language.
    if (!opener_) opener_ = defaultMoreAppsOpener();
    if (language_.isEmpty()) language_ = libraryLanguage();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the width of the viewport, so with the horizontal bar off long texts wrap
    // instead of running out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(20, 20, 20, 16);
    pageLayout->setSpacing(6);
    auto* section = new SectionFrame(page);
    section_ = new QVBoxLayout(section);
    section_->setContentsMargins(0, 4, 0, 4);
    section_->setSpacing(0);
    pageLayout->addWidget(section);

    footer_ = plainLabel(QString(), scaledFont(font(), 0.85), page);
    footer_->setWordWrap(true);
    footer_->setContentsMargins(12, 0, 12, 0);
    makeSecondary(footer_);
    pageLayout->addWidget(footer_);
    // Takes up spare height, so a short list stays at the top.
    pageLayout->addStretch(1);
    scroll->setWidget(page);

    if (list_) connect(list_, &MoreAppsList::appsChanged, this, &MoreAppsListView::rebuildRows);
    // Fills the view at once with what the list already holds; later changes come through the
    // signal. The section layout and the footer must exist by now.
    rebuildRows();
}

void MoreAppsListView::rebuildRows() {
    // Deleting a widget also takes it out of its layout at once, so section_->count() is back to 0
    // before new rows are added. The pointers are cleared before the null check, so an early
    // return leaves none dangling.
    for (QWidget* widget : appRows_) delete widget;
    for (QWidget* widget : separators_) delete widget;
    delete seeAll_;
    appRows_.clear();
    separators_.clear();
    seeAll_ = nullptr;
    if (!list_) return;

    QWidget* section = section_->parentWidget();
    const MoreAppsConfig& config = list_->config();
    // Rows call back into open() instead of holding a copy of the opener, so setOpener also
    // affects rows already on screen. Capturing this is valid because the rows are descendants of
    // the view.
    auto openHere = [this](const QUrl& url) { open(url); };
    auto addSeparatorIfNeeded = [&] {
        // A line goes before each row except the first. Three apps and the last row give four rows
        // and three lines.
        if (section_->count() == 0) return;
        QWidget* line = separator(section);
        separators_.append(line);
        section_->addWidget(line);
    };
    for (const MoreAppsEntry& app : list_->apps()) {
        const std::optional<QUrl> url = app.taggedURL(config.utmSource);
        // An entry without a usable address is skipped before its separator is added, so no stray
        // line is left behind.
        if (!url) continue;
        addSeparatorIfNeeded();
        auto* button = new MoreAppsLinkButton(new MoreAppsRow(app, language_), *url, openHere, section);
        // The name says where the link leads and the description carries the detail text, as the
        // labels inside are not exposed.
        button->setAccessibleName(accessibilityLabel(app, language_));
        button->setAccessibleDescription(app.localizedDetail(language_));
        section_->addWidget(button);
        appRows_.append(button);
    }
    if (config.isDirect) {
        addSeparatorIfNeeded();
        seeAll_ = new SeeAllMacAppsRow(config.utmSource, openHere, language_, section);
        section_->addWidget(seeAll_);
    }
    // Tab follows the rows from the top.
    QWidget* previous = nullptr;
    // seeAll_ is null when the configuration is not direct, and the loop passes over it. Each
    // remaining row is chained to the one before it.
    for (QWidget* row : appRows_ + QList<MoreAppsLinkButton*>{seeAll_}) {
        if (!row) continue;
        if (previous) setTabOrder(previous, row);
        previous = row;
    }
    footer_->setText(footerText(config.isDirect, language_));
}

// An empty opener restores the default one, so passing null does not switch the links off.
void MoreAppsListView::setOpener(MoreAppsOpener opener) { opener_ = opener ? std::move(opener) : defaultMoreAppsOpener(); }

void MoreAppsListView::open(const QUrl& url) {
    if (opener_) opener_(url);
}

void MoreAppsListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs each time the view is shown, not just the first. If the list then reports a change,
    // rebuildRows replaces the rows.
    if (list_) list_->refresh();
}

QString MoreAppsListView::windowTitle() { return windowTitle(libraryLanguage()); }
QString MoreAppsListView::windowTitle(const QString& language) {
    return moreAppsText(QStringLiteral("More Mac Apps"), language);
}

QString MoreAppsListView::menuTitle() { return menuTitle(libraryLanguage()); }
QString MoreAppsListView::menuTitle(const QString& language) {
    return moreAppsText(QStringLiteral("More Mac Apps…"), language);
}

QString MoreAppsListView::makerCaption(const QString& appName) { return makerCaption(appName, libraryLanguage()); }
QString MoreAppsListView::makerCaption(const QString& appName, const QString& language) {
    // The app name is passed apart from the sentence, which keeps %1 in its place, so word order
    // can differ between languages.
    return moreAppsText(QStringLiteral("%1 is made by Pellowin, who also make other small Mac apps."), appName,
                        language);
}

QString MoreAppsListView::accessibilityLabel(const MoreAppsEntry& app, const QString& language) {
    const QString name = app.localizedName(language);
    // The tests run from the most specific destination to the general one, and the first match
    // decides. An entry that is neither kind of link gets the browser wording.
    if (app.isAppStoreLink())
        return moreAppsText(QStringLiteral("Opens %1 on the App Store’s website"), name, language);
    if (app.isMakerSiteLink()) return moreAppsText(QStringLiteral("Opens %1 on ") + makerSiteHost(), name, language);
    return moreAppsText(QStringLiteral("Opens %1 in your browser"), name, language);
}

QString MoreAppsListView::footerText(bool isDirect, const QString& language) {
    // Goes by the same flag that adds the last row in rebuildRows, so the maker's site is
    // mentioned just when that row is present.
    if (isDirect)
        return moreAppsText(QStringLiteral("App Store apps open on the App Store’s website; the others open on ") +
                                makerSiteHost() + QStringLiteral("."),
                            language);
    return moreAppsText(QStringLiteral("Each one opens on the App Store’s website."), language);
}

}  // namespace hestlow

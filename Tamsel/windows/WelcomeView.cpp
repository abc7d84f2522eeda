/*
 * Builds the start panel with its buttons, drop area and format list, and passes what the user
 * picks on to the model, a drop handler or a signal. The buttons do no work themselves: they call
 * the model or emit musicRequested, while dropped local files go to the handler given at
 * construction. Layout rests on height-for-width: a scroll area sets the content's width,
 * CentredColumn turns spare width into side margins, and wrapped labels and FormatRow then work
 * out their heights. The panel follows the model's list of opening images, which switches two of
 * the buttons on and off.
 */
#include "windows/WelcomeView.h"

#include "model/AppModel.h"
#include "windows/Kit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>

namespace tamsel {

namespace {

// Keeps the order of the URLs and drops those that aren't local files, such as web links. Null
// data or data without URLs gives an empty list, so callers need only test for emptiness.
std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
    }
    return paths;
}

QLabel* wrapped(const QString& text) {
    auto* label = new QLabel(text);
    // Plain text keeps Qt from guessing at rich text, so characters such as < are shown as
    // written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A column at most `widest` points wide, centred in whatever width it is given, with at
// least `margin` on each side: its children fill the column, so wrapped texts get their
// height for the width they really have.
class CentredColumn : public QWidget {
  public:
    CentredColumn(int widest, int margin) : widest_(widest), margin_(margin) {}

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A resize can arrive before a layout has been set, and then there are no margins to
        // adjust.
        if (!layout()) return;
        // With widest 620 and margin 40, a width of 800 gives (800 - 620) / 2 = 90 on each side. A
        // width of 660 would give 20, so the margin of 40 wins and the column shrinks to 580.
        const int side = std::max(margin_, (width() - widest_) / 2);
        QMargins margins = layout()->contentsMargins();
        // Setting margins invalidates the layout, so it's done only on a real change. Testing the
        // left side is enough because both sides are set to the same value.
        if (margins.left() != side) {
            margins.setLeft(side);
            margins.setRight(side);
            layout()->setContentsMargins(margins);
        }
    }

  private:
    int widest_;
    int margin_;
};

// Wraps a text in a column at most `widest` wide.
QWidget* narrow(QWidget* child, int widest) {
    // With a margin of 0, a parent narrower than `widest` leaves the child the full width. The
    // column owns the child once it's in the layout.
    auto* column = new CentredColumn(widest, 0);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return column;
}

} // namespace

// --- DropDocumentZone -------------------------------------------------------------------------

DropDocumentZone::DropDocumentZone(AppModel& model, DropHandler drop, QWidget* parent)
    : QFrame(parent), model_(model), drop_(std::move(drop)) {
    setObjectName(kit::names::dropZone);
    setAcceptDrops(true);
    setAccessibleName(QStringLiteral("Drop an old document here, or choose one"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    auto* symbol = new QLabel;
    symbol->setPixmap(kit::icon(QStringLiteral("document"), palette().color(QPalette::Highlight)).pixmap(34, 34));
    row->addWidget(symbol);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Drop an Old Document"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    auto* detail = new QLabel(QStringLiteral(
        "No disk image needed. WordPerfect (DOS, Windows and Mac), MacWrite, ClarisWorks and AppleWorks, "
        "Word for Mac, WriteNow and about 40 more become Word, RTF, PDF or plain text."));
    detail->setWordWrap(true);
    detail->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(title);
    column->addWidget(detail);
    // The stretch of 1 gives spare width to the texts, so the symbol and the button keep their own
    // sizes.
    row->addLayout(column, 1);
    row->addSpacing(8);
    auto* choose = new QPushButton(QStringLiteral("Choose Document\u2026"));
    choose->setObjectName(kit::names::chooseDocumentButton);
    choose->setToolTip(QStringLiteral("Choose an old document to see what it is and convert it"));
    connect(choose, &QPushButton::clicked, this, [this] { model_.setShowImporter(true); });
    row->addWidget(choose);
}

// Repaints only when the state flips, since paintEvent is what turns the flag into a highlight.
void DropDocumentZone::setTargeted(bool targeted) {
    if (targeted_ == targeted) return;
    targeted_ = targeted;
    update();
}

void DropDocumentZone::dragEnterEvent(QDragEnterEvent* event) {
    // One local file among the URLs is enough. A drag that isn't accepted here brings this widget
    // no leave or drop event, so the highlight is switched on only together with the acceptance.
    if (!localFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
        setTargeted(true);
    }
}

void DropDocumentZone::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void DropDocumentZone::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight would stay on if it weren't cleared
    // here, before the early return.
    setTargeted(false);
    if (!event->mimeData() || !event->mimeData()->hasUrls()) return;
    std::vector<std::filesystem::path> files = localFiles(event->mimeData());
    // The handler's answer decides whether the drop is accepted. The first test matters because
    // calling an empty std::function throws.
    if (drop_ && drop_(files)) event->acceptProposedAction();
}

void DropDocumentZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.75 is half the pen's width of 1.5, which keeps the outer half of the stroke
    // inside the widget instead of being clipped.
    const QRectF shape = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(shape, 12, 12);
    const QColor accent = palette().color(QPalette::Highlight);
    if (targeted_) {
        QColor fill = accent;
        fill.setAlphaF(0.12);
        painter.fillPath(path, fill);
    }
    QColor edge = targeted_ ? accent : palette().color(QPalette::PlaceholderText);
    if (!targeted_) edge.setAlphaF(0.5);
    QPen pen(edge, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dashes in pen widths, so dividing by 1.5 gives dashes of 6 and gaps of 4 in
    // painter units.
    pen.setDashPattern({6 / 1.5, 4 / 1.5});
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);
}

// --- FormatRow --------------------------------------------------------------------------------

FormatRow::FormatRow(QString label, QString detail, int labelWidth, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), detail_(std::move(detail)), labelWidth_(labelWidth) {
    setAccessibleName(label_ + QStringLiteral(": ") + detail_);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the size policy says so; without this flag a
    // wrapped detail could be cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measuring and painting both use this rectangle, so the text wraps at the same places in both.
// For a label width of 60 and a row width of 560, the detail starts at 78 and is 482 wide. The
// floor of 40 leaves room to wrap in a very narrow row, and the huge height means that only the
// width limits the text.
QRect FormatRow::detailRect(int width) const {
    const int left = labelWidth_ + 18;
    return QRect(left, 0, std::max(width - left, 40), 100000);
}

int FormatRow::heightForWidth(int width) const {
    const QRect bounds =
        fontMetrics().boundingRect(detailRect(width), Qt::TextWordWrap | Qt::AlignLeft, detail_);
    // A detail that is empty still leaves one line of height for the label.
    return std::max(bounds.height(), fontMetrics().height());
}

// The preferred height depends on the width, so it's worked out for an assumed width of 560; the
// layout asks again with the real one.
QSize FormatRow::sizeHint() const { return {560, heightForWidth(560)}; }
QSize FormatRow::minimumSizeHint() const { return {labelWidth_ + 120, fontMetrics().height()}; }

void FormatRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::WindowText));
    // Right-aligned within the shared label width, so labels of different lengths end at the same
    // edge.
    painter.drawText(QRect(0, 0, labelWidth_, height()), Qt::AlignRight | Qt::AlignTop, label_);
    // Back to the plain font that heightForWidth measured with. Painting the detail in bold could
    // need more lines than the row has.
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(detailRect(width()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, detail_);
}

// --- WelcomeView ------------------------------------------------------------------------------

WelcomeView::WelcomeView(AppModel& model, DropDocumentZone::DropHandler drop, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(kit::names::welcome);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // The content follows the viewport's width, which is what makes CentredColumn recompute its
    // margins. Without this it would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new CentredColumn(620, 40);
    scroll->setWidget(content);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(40, 40, 40, 40);
    stack->setSpacing(22);
    // This stretch and the one at the end share spare height, so the panel sits in the middle of a
    // tall window and scrolls in a low one.
    stack->addStretch();

    auto* symbol = new QLabel;
    symbol->setPixmap(kit::icon(QStringLiteral("archivebox"), palette().color(QPalette::Highlight)).pixmap(64, 64));
    symbol->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    auto* title = new QLabel(welcometext::heading);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2.0);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    heading->addWidget(title);
    QLabel* sentence = wrapped(welcometext::sentence);
    sentence->setForegroundRole(QPalette::PlaceholderText);
    heading->addWidget(narrow(sentence, 520));
    stack->addLayout(heading);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    auto* open = new QPushButton(kit::icon(QStringLiteral("open")), QStringLiteral("Open Image\u2026"));
    open->setObjectName(kit::names::openImageButton);
    open->setToolTip(QStringLiteral("Choose a disk image or a classic Mac file"));
    open->setDefault(true);
    samples_ = new QPushButton(kit::icon(QStringLiteral("disk")), QStringLiteral("Try a Sample Disk"));
    samples_->setObjectName(kit::names::sampleButton);
    samples_->setToolTip(QStringLiteral("Open a made-up 1990s floppy that comes with Morvane"));
    music_ = new QPushButton(kit::icon(QStringLiteral("ipod")), QStringLiteral("Rescue an iPod\u2019s Music\u2026"));
    music_->setObjectName(kit::names::musicButton);
    music_->setToolTip(
        QStringLiteral("Copy every song off an old iPod or MP3 player, with its real name and the playlists"));
    // Strong focus makes the buttons reachable with Tab as well as by clicking.
    for (QPushButton* button : {open, samples_, music_}) {
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAutoDefault(false);
        button->setMinimumHeight(32);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    stack->addLayout(buttons);
    connect(open, &QPushButton::clicked, this, [this] { model_.setShowImporter(true); });
    connect(samples_, &QPushButton::clicked, this, [this] { model_.openSamples(false); });
    // Only a signal leaves here; the choice of a folder is left to whoever is connected to it.
    connect(music_, &QPushButton::clicked, this, &WelcomeView::musicRequested);

    QLabel* hint = wrapped(welcometext::hint);
    hint->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(narrow(hint, 520));

    stack->addWidget(new DropDocumentZone(model_, std::move(drop)));

    static const std::array<std::pair<const char*, const char*>, 4> rows = {{
        {"Images", "DiskCopy 4.2, Disk Copy 6 (NDIF), .dsk, .img, .ima, .vfd, .hda, .toast, .iso, .dmg, "
                   "MacBinary, AppleSingle, BinHex (.hqx)"},
        {"Disks", "HFS (Mac OS Standard), MFS (1984 floppies), DOS and Windows floppies (FAT12, FAT16), ISO "
                  "9660 CDs"},
        {"Converts", "MacPaint and PICT to PNG; WordPerfect, MacWrite, ClarisWorks, Word for Mac and "
                     "SimpleText to Word, RTF and PDF; ClarisWorks and Works spreadsheets and databases to CSV"},
        {"Music", "iPods (classic, mini, nano, shuffle) and MP3 players: every song with its name, artist and "
                  "album, and the playlists"},
    }};
    auto* grid = new QFrame;
    grid->setObjectName(kit::names::formatGrid);
    grid->setAutoFillBackground(true);
    grid->setBackgroundRole(QPalette::AlternateBase);
    auto* gridLayout = new QVBoxLayout(grid);
    gridLayout->setContentsMargins(16, 16, 16, 16);
    gridLayout->setSpacing(8);
    // The copy comes from the title's font, which is doubled in size, so the size is set back to
    // this widget's own. The weight stays, and the labels are measured in the weight FormatRow
    // paints them in.
    QFont bold = font;
    bold.setPointSizeF(this->font().pointSizeF());
    int labelWidth = 0;
    // The widest label has to be known before any row is built, because each row takes the shared
    // width in its constructor. The extra 4 is slack beyond the measured advance.
    for (const auto& [label, detail] : rows)
        labelWidth = std::max(labelWidth, QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(label)) + 4);
    for (const auto& [label, detail] : rows)
        gridLayout->addWidget(new FormatRow(QString::fromUtf8(label), QString::fromUtf8(detail), labelWidth));
    stack->addWidget(grid);
    stack->addStretch();

    connect(&model_, &AppModel::openingImagesChanged, this, &WelcomeView::refresh);
    // The signal reports later changes only, so the first state is read here.
    refresh();
}

// Disables the sample and music buttons while at least one image is being opened. The open button
// and the drop zone aren't touched.
void WelcomeView::refresh() {
    const bool idle = model_.openingImages().empty();
    samples_->setEnabled(idle);
    music_->setEnabled(idle);
}

} // namespace tamsel

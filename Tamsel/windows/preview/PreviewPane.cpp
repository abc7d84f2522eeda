/*
 * Draws the pane for whatever the model's preview state holds: nothing, several items, a folder,
 * or a file that is loading, failed or ready. redraw() runs at construction and when the preview
 * or its sounds change. It replaces the widget in the layout or, when the same ready file comes
 * again, only the column inside the scroll area, carrying the ContentBox over. The free functions
 * build the parts and the make methods stack them. A job change only switches the action rows on
 * or off. ActionRow places its two buttons by hand and passes their clicks to the model.
 */
#include "windows/preview/PreviewPane.h"

#include "model/AppModel.h"
#include "volumes/FileKinds.h"
#include "windows/Kit.h"
#include "windows/preview/ContentBox.h"
#include "windows/preview/PreviewWidgets.h"
#include "windows/preview/SoundViews.h"

#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tamsel {

using namespace previewview;

namespace {

// fromStdString() reads the bytes as UTF-8, so strings from the model must be in that encoding.
QString text(const std::string& s) { return QString::fromStdString(s); }

QLabel* label(const QString& content, double scale = 1.0, bool secondary = false, bool selectable = false) {
    auto* l = new QLabel(content);
    // File names end up in these labels, and a name with angle brackets must show as it is and not
    // turn into rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (scale != 1.0) {
        QFont font = l->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        l->setFont(font);
    }
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    if (selectable) l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return l;
}

QLabel* heading(const QString& content) {
    QLabel* l = label(content);
    QFont font = l->font();
    font.setWeight(QFont::DemiBold);
    l->setFont(font);
    return l;
}

QLabel* symbolLabel(const QString& name, int size, std::optional<QColor> tint) {
    auto* l = new QLabel;
    l->setPixmap(kit::icon(name, tint).pixmap(QSize(size, size)));
    l->setAccessibleName(QString());
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

// Our symbol for the kind FileKinds names.
QString kindSymbol(const DiskNode& node) {
    // A folder gets "folder" whatever this name is, and a name the kit has no icon for falls back
    // to "document".
    const std::string name = FileKinds::symbol(node);
    if (node.isFolder) return QStringLiteral("folder");
    const QString symbol = text(name);
    return kit::hasIcon(symbol) ? symbol : QStringLiteral("document");
}

// The file table's style, so a file's date reads the same in both places.
QString dateText(const std::optional<Date>& date) {
    if (!date) return QStringLiteral("\u2014");
    return kit::dateText(*date, true);
}

QString countText(std::int64_t count, const QString& one, const QString& many) {
    // Only a count of exactly 1 takes the singular: "1 file", but "0 files" and "2 files".
    return count == 1 ? QStringLiteral("1 ") + one : QString::number(count) + QLatin1Char(' ') + many;
}

QWidget* header(const DiskNode& node) {
    auto* box = new QWidget;
    box->setObjectName(names::header);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // The colour comes from the application's palette, as a free function has no widget of its own
    // to ask.
    line->addWidget(symbolLabel(kindSymbol(node), 28, QApplication::palette().color(QPalette::Highlight)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = label(text(node.name), 1.25, false, true);
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    texts->addWidget(name);
    const QString kind = node.isFolder ? QStringLiteral("Folder")
                                       : text(FileKinds::describe(node.name, node.type(), node.creator()));
    texts->addWidget(label(kind, 1.0, true));
    line->addLayout(texts, 1);
    // Gives a screen reader the name and the kind in one phrase, for example "Read Me, Folder" for
    // a folder of that name.
    box->setAccessibleName(text(node.name) + QStringLiteral(", ") + kind);
    return box;
}

QWidget* details(const DiskNode& node, const QString& path) {
    auto* box = new QWidget;
    box->setObjectName(names::details);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // The value column takes all spare width, so long values such as the path wrap as late as
    // possible while the keys stay narrow.
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Adds one row and moves `row` on. Going through this counter keeps the rows without a gap
    // when the optional one below is left out.
    auto add = [&](const QString& name, const QString& value) {
        QLabel* key = label(name, 0.95, true);
        key->setWordWrap(false);
        // The key sits at the top, level with the first line of a value that wraps.
        key->setAlignment(Qt::AlignRight | Qt::AlignTop);
        QLabel* shown = label(value, 0.95, false, true);
        shown->setAccessibleName(name + QStringLiteral(": ") + value);
        grid->addWidget(key, row, 0);
        grid->addWidget(shown, row, 1);
        ++row;
    };
    add(QStringLiteral("Data fork"), kit::byteCount(node.dataSize));
    add(QStringLiteral("Resource fork"),
        node.resourceSize > 0 ? kit::byteCount(node.resourceSize) : QStringLiteral("None"));
    // Left out when there is no Finder information or both codes are zero. One code that is set is
    // enough to show the row, with the other beside it.
    if (node.finder && (node.finder->type != FourCC{} || node.finder->creator != FourCC{}))
        add(QStringLiteral("Type / creator"),
            text(node.finder->type.description()) + QStringLiteral(" / ") + text(node.finder->creator.description()));
    add(QStringLiteral("Created"), dateText(node.created));
    add(QStringLiteral("Modified"), dateText(node.modified));
    add(QStringLiteral("Where"), path);
    return box;
}

QWidget* resources(const std::vector<ResourceSummary>& items) {
    auto* box = new QWidget;
    box->setObjectName(names::resources);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(heading(QStringLiteral("Resources")));
    // Two entries read "ICON × 2   snd  × 1" on one line that wraps: the type, a multiplication
    // sign and the count, with three spaces between entries.
    QStringList parts;
    for (const ResourceSummary& item : items)
        parts << text(item.type) + QStringLiteral(" \u00D7 ") + QString::number(item.count);
    QLabel* line = label(parts.join(QStringLiteral("   ")), 1.0, true, true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size is taken from the label's current font, because the system's fixed font brings a
    // size of its own that need not match the text around it.
    mono.setPointSizeF(line->font().pointSizeF() * 0.95);
    line->setFont(mono);
    column->addWidget(line);
    box->setAccessibleName(QStringLiteral("Resources: ") + line->text());
    return box;
}

} // namespace

// --- ActionRow ------------------------------------------------------------------------------

ActionRow::ActionRow(AppModel& model, bool convertible, QWidget* parent)
    : QWidget(parent), convert_(new QPushButton(kit::icon(QStringLiteral("convert")), QStringLiteral("Convert\u2026"), this)),
      extract_(new QPushButton(kit::icon(QStringLiteral("extract")), QStringLiteral("Extract\u2026"), this)) {
    setObjectName(names::actions);
    convert_->setObjectName(names::convertButton);
    extract_->setObjectName(names::extractButton);
    // The model is the context object of the connection, so Qt drops it when either the button or
    // the model is destroyed, and the captured reference is not used after that.
    connect(convert_, &QPushButton::clicked, &model, [&model] { model.convert(); });
    // Kept apart from the state of the whole row. Qt leaves a button that was disabled by itself
    // disabled when its parent is enabled again, so refreshActions() cannot switch Convert back on
    // for a file that does not allow it.
    convert_->setEnabled(convertible);
    connect(extract_, &QPushButton::clicked, &model, [&model] { model.extract(); });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Layouts ask heightForWidth() only when the size policy says so; without this flag the row
    // would not get the extra height when the buttons stack.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The row may be built while a job is running, when no jobChanged signal is due to switch it
    // off.
    setEnabled(!model.job());
    // No layout manages the buttons, so they need positions even before the first resize.
    place();
}

namespace {
constexpr int actionSpacing = 8;
}

// The one test that both heightForWidth() and place() use, so the height asked for and the
// arrangement agree. Buttons 90 and 84 wide need 90 + 8 + 84 = 182: they fit at 182 and stack at
// 181.
bool ActionRow::fitsSideBySide(int width) const {
    return width >= convert_->sizeHint().width() + actionSpacing + extract_->sizeHint().width();
}

// The preferred size is that of the two buttons side by side, with the taller one setting the
// height.
QSize ActionRow::sizeHint() const {
    const QSize a = convert_->sizeHint(), b = extract_->sizeHint();
    return {a.width() + actionSpacing + b.width(), std::max(a.height(), b.height())};
}

// The smallest size is that of the stacked form: buttons of 90 by 30 and 84 by 30 need 90 by 68.
QSize ActionRow::minimumSizeHint() const {
    const QSize a = convert_->sizeHint(), b = extract_->sizeHint();
    return {std::max(a.width(), b.width()), a.height() + actionSpacing + b.height()};
}

int ActionRow::heightForWidth(int width) const {
    const QSize a = convert_->sizeHint(), b = extract_->sizeHint();
    // For two buttons 30 high this gives 30 side by side and 30 + 8 + 30 = 68 when stacked.
    return fitsSideBySide(width) ? std::max(a.height(), b.height()) : a.height() + actionSpacing + b.height();
}

void ActionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ActionRow::place() {
    const QSize a = convert_->sizeHint(), b = extract_->sizeHint();
    stacked_ = !fitsSideBySide(width());
    // Convert stays in the top left corner in both forms; only Extract moves, below it or to its
    // right. Both keep their preferred size, so spare width is left empty on the right.
    convert_->setGeometry(QRect(QPoint(0, 0), a));
    extract_->setGeometry(stacked_ ? QRect(QPoint(0, a.height() + actionSpacing), b)
                                   : QRect(QPoint(a.width() + actionSpacing, 0), b));
}

// --- PreviewPane ----------------------------------------------------------------------------

PreviewPane::PreviewPane(AppModel& model, QWidget* parent) : QWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
    setObjectName(names::pane);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&model_, &AppModel::previewChanged, this, &PreviewPane::redraw);
    connect(&model_, &AppModel::previewSoundsChanged, this, &PreviewPane::redraw);
    // A job goes only to refreshActions(), so starting or ending one does not rebuild the pane or
    // move the reader's place in it.
    connect(&model_, &AppModel::jobChanged, this, &PreviewPane::refreshActions);
    // The signals report changes only, so the state the model already has is drawn here.
    redraw();
}

void PreviewPane::refreshActions() {
    // Searches all levels of children, so it finds the row inside the scroll area as well as one
    // directly in a folder's page.
    for (ActionRow* row : findChildren<ActionRow*>()) row->setEnabled(!model_.job());
}

void PreviewPane::redraw() {
    const PreviewState& state = model_.preview();
    if (const auto* ready = std::get_if<previewstate::Ready>(&state)) {
        // True only when the scroll area is what the pane shows now and the file's id is the one
        // it was built for. A new file takes the long way and starts at the top.
        const bool same = scroll_ && current_ == scroll_ && content_ && ready->node && ready->node->id == readyId_;
        if (same) {
            // The same file again: keep the scroll position and the content's views.
            const int position = scroll_->verticalScrollBar()->value();
            // Taken out of the old column first; as its child it would be deleted with it on the
            // next line. makeReady() then finds content_ set and puts it into the new column.
            content_->setParent(nullptr);
            // takeWidget() passes ownership to the caller, so the old column has to be deleted
            // here.
            delete scroll_->takeWidget();
            scroll_->setWidget(makeReady(*ready));
            // Comes after setWidget(), which puts the scroll bars back to 0.
            scroll_->verticalScrollBar()->setValue(position);
            return;
        }
    }
    if (current_) {
        layout_->removeWidget(current_);
        delete current_;
    }
    delete content_;
    // Only the branch for a ready file sets the id again, so after any other state the next file
    // counts as new, even if it is the same one.
    readyId_.clear();
    QWidget* next = std::visit(
        [this](const auto& s) -> QWidget* {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, previewstate::Empty>) {
                return new kit::EmptyState(QStringLiteral("eye"), QStringLiteral("No Selection"),
                                           QStringLiteral("Select a file to preview it."));
            } else if constexpr (std::is_same_v<T, previewstate::Several>) {
                return makeSeveral(s.count);
            } else if constexpr (std::is_same_v<T, previewstate::Folder>) {
                return makeFolder(s);
            } else if constexpr (std::is_same_v<T, previewstate::Loading>) {
                return makeLoading(*s.node);
            } else if constexpr (std::is_same_v<T, previewstate::Failed>) {
                return new kit::EmptyState(QStringLiteral("exclamationmark.triangle"),
                                           QStringLiteral("Can\u2019t Read \u201C") + text(s.node->name) +
                                               QStringLiteral("\u201D"),
                                           s.message);
            } else {
                // Takes every state not named above. A new kind of state without its own branch
                // would land here and would have to offer what makeReady() reads.
                auto* scroll = new QScrollArea;
                scroll->setWidgetResizable(true);
                scroll->setFrameShape(QFrame::NoFrame);
                // With the column resized to the view and no sideways scrolling, long labels wrap
                // to the width of the pane.
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                readyId_ = s.node->id;
                scroll->setWidget(makeReady(s));
                scroll_ = scroll;
                return scroll;
            }
        },
        state);
    current_ = next;
    layout_->addWidget(next);
}

QWidget* PreviewPane::makeReady(const previewstate::Ready& ready) {
    const DiskNode& node = *ready.node;
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(16);
    stack->addWidget(header(node));
    // A ContentBox carried over by redraw() is used again, which lets setContent() keep a
    // document's view. Otherwise a new one is made.
    if (!content_) content_ = new ContentBox(model_);
    stack->addWidget(content_);
    content_->setContent(ready.content, text(node.name));
    // A locked file can still be extracted; only Convert is off.
    stack->addWidget(new ActionRow(model_, !ready.locked));
    // The model holds these sounds apart from the ready state and announces them with
    // previewSoundsChanged, so the section can appear on a later redraw of the same file.
    if (!model_.previewSounds().empty()) {
        auto* section = new QWidget;
        auto* sounds = new QVBoxLayout(section);
        sounds->setContentsMargins(0, 0, 0, 0);
        sounds->setSpacing(6);
        sounds->addWidget(heading(QStringLiteral("Sounds")));
        sounds->addWidget(new SoundList(model_, model_.previewSounds(), text(node.name)));
        stack->addWidget(section);
    }
    stack->addWidget(details(node, model_.path(node)));
    if (!ready.resources.empty()) stack->addWidget(resources(ready.resources));
    // Takes up the height left over when the column is shorter than the view, so the parts stay
    // together at the top.
    stack->addStretch(1);
    return column;
}

QWidget* PreviewPane::makeFolder(const previewstate::Folder& folder) {
    const DiskNode& node = *folder.node;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // This stretch and its equal at the end share the spare height, which centres the page from
    // top to bottom.
    column->addStretch(1);
    column->addWidget(symbolLabel(QStringLiteral("folder.fill"), 64, palette().color(QPalette::Highlight)), 0,
                      Qt::AlignHCenter);
    QLabel* name = label(text(node.name), 1.25);
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    const DiskNode::Totals totals = node.totals();
    // One file of a folder with two subfolders reads "1 file, 2 folders", followed by a dot and
    // the size.
    QLabel* line = label(countText(totals.files, QStringLiteral("file"), QStringLiteral("files")) +
                             QStringLiteral(", ") +
                             countText(totals.folders, QStringLiteral("folder"), QStringLiteral("folders")) +
                             QStringLiteral(" \u00B7 ") + kit::byteCount(totals.bytes),
                         1.0, true);
    line->setObjectName(names::caption);
    QLabel* path = label(model_.path(node), 0.85, true);
    // Centres the text inside each label. The labels are added without an alignment of their own,
    // so they keep the full width and wrap only when it runs out.
    for (QLabel* l : {name, line, path}) {
        l->setAlignment(Qt::AlignHCenter);
        column->addWidget(l);
    }
    column->addWidget(new ActionRow(model_), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QWidget* PreviewPane::makeSeveral(int count) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 0, 16, 24);
    column->setSpacing(16);
    // The stretch of 1 gives the message all spare height, so the buttons rest at the bottom, 24
    // pixels above the edge.
    column->addWidget(new kit::EmptyState(QStringLiteral("square.stack"),
                                          QString::number(count) + QStringLiteral(" Items Selected"),
                                          QStringLiteral("Extract or convert them all at once.")),
                      1);
    column->addWidget(new ActionRow(model_), 0, Qt::AlignHCenter);
    return box;
}

QWidget* PreviewPane::makeLoading(const DiskNode& node) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setSpacing(12);
    column->addStretch(1);
    auto* progress = new QProgressBar;
    // An equal minimum and maximum of 0 make Qt show a busy bar with no percentage, as nothing
    // here reports how far the reading has come.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    QLabel* reading = label(QStringLiteral("Reading \u201C") + text(node.name) + QStringLiteral("\u201D\u2026"), 1.0, true);
    reading->setObjectName(names::caption);
    reading->setAlignment(Qt::AlignHCenter);
    column->addWidget(reading);
    column->addStretch(1);
    return box;
}

} // namespace tamsel

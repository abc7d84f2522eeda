// The preview pane over states set directly on the model: its placeholders, the action
// row, details and resources, and each kind of content.
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "support/ModelFixtures.h"
#include "windows/Kit.h"
#include "windows/MainWindow.h"
#include "windows/preview/ContentBox.h"
#include "windows/preview/PreviewPane.h"
#include "windows/preview/PreviewWidgets.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <tuple>

namespace tamsel {
namespace {

using namespace previewview;
using testing::FakeServices;

// Previews hold their file as a shared pointer to const, so a test builds and edits a DiskNode by
// value first and freezes it here. Later changes to the test's own copy don't reach a node already
// handed out.
NodeRef node(DiskNode n) { return std::make_shared<const DiskNode>(std::move(n)); }

// The id comes from the name, so two calls with the same name describe the same file to the pane,
// and two names describe two files. The document tests below use both cases.
NodeRef plainFile(const std::string& name) { return node(testing::file("id-" + name, name, 1200)); }

// The member order matters: the model is built from the fakes and the pane from the model, and
// destruction runs in reverse, so the pane goes before the model it was built on.
struct Pane {
    FakeServices fakes;
    AppModel model{fakes.services()};
    PreviewPane pane{model};

    // The pane is shown and settled at once because the tests measure real positions and sizes,
    // which need a layout that has run. At the default width of 380, a picture has 348 to itself.
    explicit Pane(int width = 380) {
        pane.resize(width, 900);
        pane.show();
        settle();
    }
    // Posted events, such as layout requests, are delivered first, then whatever else is pending.
    // Geometry read straight after a change, without this, could still be the old one.
    void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // States go in through the model, not the pane, so each test also covers the pane's reaction
    // to a model change.
    void set(PreviewState state) {
        model.setPreview(std::move(state));
        settle();
    }
    // With the default file, repeated calls are about one and the same file, as when the model
    // sends a fresh preview of an unchanged selection. The last field of Ready is left at its
    // default here; the test of a locked document sets it itself.
    void ready(PreviewContent content, NodeRef file = plainFile("File"), std::vector<ResourceSummary> resources = {}) {
        set(previewstate::Ready{std::move(file), std::move(content), std::move(resources)});
    }
    // The texts of every visible label, in creation order.
    QStringList labels() const {
        QStringList texts;
        for (QLabel* label : pane.findChildren<QLabel*>())
            if (label->isVisibleTo(&pane) && !label->text().isEmpty()) texts << label->text();
        return texts;
    }
    // The value shown beside a Details label, or nothing when the row is absent.
    std::optional<QString> detail(const QString& name) const {
        auto* grid = pane.findChild<QWidget*>(names::details);
        if (!grid) return std::nullopt;
        // A value is found by its accessible name, which has the form "Data fork: …", while the
        // label's text holds the value alone. The colon and space in the prefix keep one row's
        // name from matching a longer one that starts the same way.
        for (QLabel* label : grid->findChildren<QLabel*>())
            if (label->accessibleName().startsWith(name + QStringLiteral(": ")))
                return label->text();
        return std::nullopt;
    }
    // Gives null when no child has both this name and this type, so tests use it to check that a
    // part is absent as well as present.
    template <typename T = QLabel> T* named(const char* name) const { return pane.findChild<T*>(name); }
    kit::EmptyState* placeholder() const { return pane.findChild<kit::EmptyState*>(); }
};

// --- States -----------------------------------------------------------------------------------

TEST(PreviewPane, NothingSelected) {
    // No state is set: this is what the pane shows for a model that has just been made.
    Pane t;
    ASSERT_TRUE(t.placeholder());
    EXPECT_EQ(t.placeholder()->title(), QStringLiteral("No Selection"));
    EXPECT_EQ(t.placeholder()->detail(), QStringLiteral("Select a file to preview it."));
    EXPECT_FALSE(t.named<QPushButton>(names::convertButton));
}

TEST(PreviewPane, SeveralItemsStackTheirActionsWhenNarrow) {
    Pane t;
    t.set(previewstate::Several{2});
    ASSERT_TRUE(t.placeholder());
    EXPECT_EQ(t.placeholder()->title(), QStringLiteral("2 Items Selected"));
    EXPECT_EQ(t.placeholder()->detail(), QStringLiteral("Extract or convert them all at once."));
    auto* convert = t.named<QPushButton>(names::convertButton);
    auto* extract = t.named<QPushButton>(names::extractButton);
    ASSERT_TRUE(convert && extract);
    EXPECT_EQ(convert->text(), QStringLiteral("Convert\u2026"));
    EXPECT_EQ(extract->text(), QStringLiteral("Extract\u2026"));
    // Positions are mapped to the pane, so they compare correctly even if the buttons don't share
    // a parent.
    EXPECT_EQ(convert->mapTo(&t.pane, QPoint()).y(), extract->mapTo(&t.pane, QPoint()).y());
    EXPECT_LT(convert->mapTo(&t.pane, QPoint()).x(), extract->mapTo(&t.pane, QPoint()).x());

    // Narrower than both buttons side by side: one above the other, left edges aligned,
    // neither cut.
    const int narrow = std::max(convert->sizeHint().width(), extract->sizeHint().width()) + 40;
    // The two button pointers are used again after the resize, so the pane has to rearrange the
    // buttons it has rather than build new ones.
    t.pane.resize(narrow, 900);
    t.settle();
    // The last pixel row of Convert must lie above the first row of Extract, so the two can't
    // overlap by even one pixel.
    EXPECT_LT(convert->mapTo(&t.pane, QPoint()).y() + convert->height() - 1, extract->mapTo(&t.pane, QPoint()).y());
    EXPECT_EQ(convert->mapTo(&t.pane, QPoint()).x(), extract->mapTo(&t.pane, QPoint()).x());
    EXPECT_GE(extract->width(), extract->sizeHint().width());
    // The right edge of Extract, in the pane's coordinates, must not pass the pane's width.
    EXPECT_LE(extract->mapTo(&t.pane, QPoint(extract->width(), 0)).x(), t.pane.width());
}

TEST(PreviewPane, FolderTotals) {
    struct Case {
        std::vector<DiskNode> children;
        QString line;
    };
    // Totals go down through subfolders and leave out the selected folder itself. In the last
    // case, One (10 bytes) and Two (20 bytes, inside Inner) give 2 files, 1 folder and 30 bytes;
    // an empty folder gives zeros rather than no line.
    const std::vector<Case> cases{
        {{}, QStringLiteral("0 files, 0 folders \u00B7 ") + kit::byteCount(0)},
        {{testing::file("f1", "Read Me", 3000), testing::folder("d1", "Inner", {})},
         QStringLiteral("1 file, 1 folder \u00B7 ") + kit::byteCount(3000)},
        {{testing::file("f1", "One", 10), testing::folder("d1", "Inner", {testing::file("f2", "Two", 20)})},
         QStringLiteral("2 files, 1 folder \u00B7 ") + kit::byteCount(30)},
    };
    for (const Case& c : cases) {
        Pane t;
        t.set(previewstate::Folder{node(testing::folder("top", "Stuff", c.children))});
        EXPECT_TRUE(t.labels().contains(c.line)) << t.labels().join(" | ").toStdString();
        EXPECT_TRUE(t.labels().contains(QStringLiteral("Stuff")));
        // The action is offered for each of these folders, the empty one included.
        EXPECT_TRUE(t.named<QPushButton>(names::convertButton));
    }
}

TEST(PreviewPane, ReadingAndFailing) {
    Pane t;
    t.set(previewstate::Loading{plainFile("Letter <b>")});
    EXPECT_TRUE(t.labels().contains(QStringLiteral("Reading \u201CLetter <b>\u201D\u2026")));
    // The name in this line comes from the disk and may look like markup, so the label has to be
    // fixed to plain text instead of letting Qt guess.
    EXPECT_EQ(t.named(names::caption)->textFormat(), Qt::PlainText);

    // The same pane goes straight from reading to failed, so the reading line has to give way to
    // the placeholder.
    t.set(previewstate::Failed{plainFile("Letter"), QStringLiteral("The data fork ends early.")});
    ASSERT_TRUE(t.placeholder());
    EXPECT_EQ(t.placeholder()->title(), QStringLiteral("Can\u2019t Read \u201CLetter\u201D"));
    EXPECT_EQ(t.placeholder()->detail(), QStringLiteral("The data fork ends early."));
    EXPECT_FALSE(t.named<QPushButton>(names::convertButton));
}

TEST(PreviewPane, ActionsWaitForTheJob) {
    // One example of each state that has an action row: several items, a folder and a file that
    // was read.
    const std::vector<PreviewState> states{
        previewstate::Several{3}, previewstate::Folder{node(testing::folder("d", "Docs", {}))},
        previewstate::Ready{plainFile("A"), preview::Nothing{QStringLiteral("Nothing to show.")}, {}}};
    for (const PreviewState& state : states) {
        Pane t;
        // The job starts before the state is set, so the row is built while a job is already
        // running and must start out disabled.
        t.model.setJob(Job{QStringLiteral("Extracting"), 0, 4});
        t.set(state);
        auto* convert = t.named<QPushButton>(names::convertButton);
        ASSERT_TRUE(convert);
        EXPECT_FALSE(convert->isEnabled());
        EXPECT_FALSE(t.named<QPushButton>(names::extractButton)->isEnabled());
        // From here the preview stays as it is and only the job changes. The existing button has
        // to follow it both ways, with no new state to rebuild the row.
        t.model.setJob(std::nullopt);
        EXPECT_TRUE(convert->isEnabled());
        t.model.setJob(Job{QStringLiteral("Converting"), 1, 4});
        EXPECT_FALSE(convert->isEnabled());
    }
}

// A document behind a password offers nothing to convert: its Convert… stays disabled, also
// once a job ends, while Extract… follows the job as everywhere.
TEST(PreviewPane, ALockedDocumentHasNothingToConvert) {
    Pane t;
    t.set(previewstate::Ready{plainFile("Locked.wp5"),
                              preview::Nothing{QStringLiteral("This WordPerfect document has a password, which "
                                                              "Morvane can\u2019t open yet.")},
                              {},
                              true});
    auto* convert = t.named<QPushButton>(names::convertButton);
    auto* extract = t.named<QPushButton>(names::extractButton);
    ASSERT_TRUE(convert && extract);
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_TRUE(extract->isEnabled());
    // A job starts and ends. Code that simply enabled both buttons at the end of a job would
    // wrongly wake Convert here.
    t.model.setJob(Job{QStringLiteral("Extracting"), 0, 4});
    t.model.setJob(std::nullopt);
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_TRUE(extract->isEnabled());
    // A click on a disabled button must do nothing, so the model is never asked to show the
    // convert dialog.
    QTest::mouseClick(convert, Qt::LeftButton);
    EXPECT_FALSE(t.model.showConvert());
}

TEST(PreviewPane, IsTheWindowsInspector) {
    FakeServices fakes;
    AppModel model{fakes.services()};
    MainWindow window{model, [](const std::vector<std::filesystem::path>&) { return false; }};
    auto* inspector = window.findChild<QStackedWidget*>(kit::names::inspector);
    ASSERT_TRUE(inspector);
    auto* pane = qobject_cast<PreviewPane*>(inspector->currentWidget());
    ASSERT_TRUE(pane);
    // The window is not shown and no events are processed, so the text has to be in the labels by
    // the time setPreview returns. The labels are read without asking whether they are visible.
    model.setPreview(previewstate::Loading{plainFile("Sampler")});
    QStringList texts;
    for (QLabel* label : pane->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Reading \u201CSampler\u201D\u2026")));
}

// --- Details and resources --------------------------------------------------------------------

TEST(PreviewPane, Details) {
    // An empty optional in typeCreator means the row must be absent. An empty string only means
    // that the row must be there, since the loop compares presence and not the text.
    struct Case {
        const char* what;
        DiskNode file;
        std::optional<QString> typeCreator;
    };
    DiskNode both = testing::file("a", "Paint", 1000, FinderInfo::make(FourCC("PNTG"), FourCC("MPNT")));
    DiskNode creatorOnly = testing::file("b", "Creator", 10, FinderInfo::make(FourCC(), FourCC("ttxt")));
    DiskNode zeros = testing::file("c", "Zeros", 10, FinderInfo::make(FourCC(), FourCC()));
    DiskNode none = testing::file("d", "Plain", 0);
    const std::vector<Case> cases{
        {"both codes", both, QStringLiteral("PNTG / MPNT")},
        {"creator only", creatorOnly, QString()},
        {"both zero", zeros, std::nullopt},
        {"no Finder information", none, std::nullopt},
    };
    // Each case gets its own pane, so a row left over from the case before can't make a check
    // pass.
    for (const Case& c : cases) {
        Pane t;
        t.ready(preview::Nothing{QStringLiteral("-")}, node(c.file));
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.detail(QStringLiteral("Data fork")), kit::byteCount(c.file.dataSize));
        EXPECT_EQ(t.detail(QStringLiteral("Resource fork")), QStringLiteral("None"));
        EXPECT_EQ(t.detail(QStringLiteral("Type / creator")).has_value(), c.typeCreator.has_value());
        // A date the file doesn't have is shown as a dash; its row stays.
        EXPECT_EQ(t.detail(QStringLiteral("Created")), QStringLiteral("\u2014"));
        EXPECT_EQ(t.detail(QStringLiteral("Modified")), QStringLiteral("\u2014"));
        // Not in any volume: the path is the file's own name.
        EXPECT_EQ(t.detail(QStringLiteral("Where")), QString::fromStdString(c.file.name));
        EXPECT_FALSE(t.named<QWidget>(names::resources));
    }
    // The loop checked only that the row exists, so its exact wording is checked here for the file
    // with both codes.
    Pane t;
    t.ready(preview::Nothing{QStringLiteral("-")}, node(both));
    EXPECT_EQ(t.detail(QStringLiteral("Type / creator")), QStringLiteral("PNTG / MPNT"));
}

TEST(PreviewPane, ResourceForkDatesAndResources) {
    // The fixture's last argument is the modification date; the creation date stays unset and must
    // show as a dash until it is set further down.
    DiskNode file = testing::file("s", "System", 400, std::nullopt, Date(std::chrono::seconds(1000000000)));
    file.resourceSize = 2048;
    Pane t;
    t.ready(preview::Nothing{QStringLiteral("-")}, node(file), {{"snd ", 3}, {"ICN#", 2}});
    EXPECT_EQ(t.detail(QStringLiteral("Resource fork")), kit::byteCount(2048));
    EXPECT_EQ(t.detail(QStringLiteral("Created")), QStringLiteral("\u2014"));
    const std::optional<QString> modified = t.detail(QStringLiteral("Modified"));
    ASSERT_TRUE(modified);
    EXPECT_TRUE(modified->contains(QStringLiteral("01"))) << modified->toStdString(); // 2001-09-09 (TZ=UTC)
    // The file table's date style, so one file never shows two forms of its date.
    EXPECT_EQ(*modified, kit::dateText(std::chrono::sys_seconds(std::chrono::seconds(1000000000)), true));
    auto* block = t.named<QWidget>(names::resources);
    ASSERT_TRUE(block);
    QStringList texts;
    for (QLabel* label : block->findChildren<QLabel*>()) texts << label->text();
    // The type codes keep all four characters. "snd " ends in a space, which is why two spaces
    // stand before its multiplication sign and only one after "ICN#".
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Resources"), QStringLiteral("snd  \u00D7 3   ICN# \u00D7 2")}));
    // This changes the test's copy, not the node already shown. The new preview has the same file
    // id, so the pane must refresh the details even when the file seems to be the same one.
    file.created = Date(std::chrono::seconds(999000000));
    t.ready(preview::Nothing{QStringLiteral("-")}, node(file));
    EXPECT_EQ(t.detail(QStringLiteral("Created")),
              kit::dateText(std::chrono::sys_seconds(std::chrono::seconds(999000000)), true));
}

TEST(PreviewPane, NamesAreShownAsPlainText) {
    Pane t;
    t.ready(preview::Nothing{QStringLiteral("<i>not italic</i>")}, plainFile("<b>Bold</b>"));
    // Every label with a "<" is checked, wherever it sits in the pane. The two checks after the
    // loop make sure that such labels were really there, so the loop can't pass by finding none.
    for (QLabel* label : t.pane.findChildren<QLabel*>()) {
        if (label->text().contains('<')) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_TRUE(t.labels().contains(QStringLiteral("<b>Bold</b>")));
    EXPECT_TRUE(t.labels().contains(QStringLiteral("<i>not italic</i>")));
}

// --- Pictures ---------------------------------------------------------------------------------

QImage checker() {
    // Black runs from top left to bottom right and white fills the other two corners, so every
    // edge inside the picture is one of full contrast.
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(1, 0, qRgb(255, 255, 255));
    image.setPixel(0, 1, qRgb(255, 255, 255));
    image.setPixel(1, 1, qRgb(0, 0, 0));
    return image;
}

TEST(PreviewPicture, EnlargedPixelsKeepHardEdges) {
    Pane t;
    t.ready(preview::Picture{checker(), QSizeF(2, 2), std::nullopt});
    auto* picture = t.named<PictureView>(names::picture);
    ASSERT_TRUE(picture);
    // Two pixels spread over 320 give 160 for each, so the colour must change between x = 159 and
    // x = 160. The samples below sit right at that edge, where smooth scaling would leave greys.
    ASSERT_EQ(picture->fitted(picture->width()), QSize(320, 320));
    ASSERT_EQ(picture->height(), 320);
    const QImage shot = picture->grab().toImage();
    ASSERT_GE(shot.width(), 320);
    // Either side of the middle: the full colour of each picture pixel, no blend.
    for (int x : {100, 158, 159}) EXPECT_EQ(shot.pixel(x, 80), qRgb(0, 0, 0)) << x;
    for (int x : {160, 161, 220}) EXPECT_EQ(shot.pixel(x, 80), qRgb(255, 255, 255)) << x;
    // The same edge from top to bottom, in the right half: y = 158 is still the white upper pixel
    // and y = 161 is already the black lower one.
    EXPECT_EQ(shot.pixel(200, 161), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(200, 158), qRgb(255, 255, 255));
}

TEST(PreviewPicture, KeepsItsProportionsInTheColumn) {
    struct Case {
        QSize pixels;
        int paneWidth;
        QSize shown;
    };
    // Three limits compete, and the tightest one sets the scale: 320 × 80 / 100 = 256 for the
    // small picture, 348 × 500 / 2000 = 87 for the wide one and 520 × 300 / 1200 = 130 for the
    // tall one.
    const std::vector<Case> cases{
        {{100, 80}, 380, {320, 256}},   // enlarged to 320 points, 5 : 4
        {{2000, 500}, 380, {348, 87}},  // limited by the column (380 less 2 × 16), 4 : 1
        {{300, 1200}, 380, {130, 520}}, // limited by the height of 520
    };
    for (const Case& c : cases) {
        Pane t(c.paneWidth);
        QImage image(c.pixels, QImage::Format_RGB32);
        image.fill(Qt::gray);
        t.ready(preview::Picture{image, QSizeF(c.pixels), std::nullopt});
        auto* picture = t.named<PictureView>(names::picture);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->fitted(picture->width()), c.shown) << c.pixels.width() << "x" << c.pixels.height();
        // The widget is exactly as tall as the picture it draws, so the caption follows without a
        // gap.
        EXPECT_EQ(picture->height(), c.shown.height());
    }
}

TEST(PreviewPicture, CaptionNoteAndAccessibleName) {
    Pane t;
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::black);
    t.ready(preview::Picture{image, QSizeF(100, 80), QStringLiteral("Only the first page is shown.")});
    auto* picture = t.named<PictureView>(names::picture);
    ASSERT_TRUE(picture);
    // The accessible name says "by" where the caption shows a multiplication sign, as it is meant
    // to be read aloud.
    EXPECT_EQ(picture->accessibleName(), QStringLiteral("Picture, 100 by 80 pixels"));
    auto* caption = t.named(names::caption);
    auto* note = t.named(names::note);
    ASSERT_TRUE(caption && note);
    EXPECT_EQ(caption->text(), QStringLiteral("100 \u00D7 80 pixels"));
    EXPECT_EQ(note->text(), QStringLiteral("Only the first page is shown."));
    EXPECT_GT(note->mapTo(&t.pane, QPoint()).y(), caption->mapTo(&t.pane, QPoint()).y());

    // The same picture without a note: the old note must be gone, not just empty.
    t.ready(preview::Picture{image, QSizeF(100, 80), std::nullopt});
    EXPECT_FALSE(t.named(names::note));

    // One pixel is a pixel; a line of them is pixels.
    for (const auto& [size, text, spoken] :
         {std::tuple{QSize(1, 1), "1 \u00D7 1 pixel", "Picture, 1 by 1 pixel"},
          std::tuple{QSize(1, 2), "1 \u00D7 2 pixels", "Picture, 1 by 2 pixels"}}) {
        QImage small(size, QImage::Format_RGB32);
        small.fill(Qt::black);
        t.ready(preview::Picture{small, QSizeF(size), std::nullopt});
        ASSERT_TRUE(t.named(names::caption) && t.named<PictureView>(names::picture));
        EXPECT_EQ(t.named(names::caption)->text(), QString::fromUtf8(text));
        EXPECT_EQ(t.named<PictureView>(names::picture)->accessibleName(), QString::fromUtf8(spoken));
    }
}

// --- Text and tables --------------------------------------------------------------------------

TEST(PreviewText, CutAfterTwoHundredThousandCharacters) {
    // "é" written as e and a combining acute: two UTF-16 units, one character. Lines of
    // 100 characters (the line break is one), 2,000 of them: 200,000 characters.
    const QString line = QStringLiteral("e\u0301").repeated(99) + QLatin1Char('\n');
    // Each line is 199 UTF-16 units but 100 characters, so the text has 398,000 units. A limit
    // that counted units would cut it near the middle; this text must come through whole, and one
    // more character must bring the ellipsis.
    const QString full = line.repeated(2000);
    struct Case {
        QString text;
        QString shown;
    };
    const std::vector<Case> cases{
        {full, full},
        {full + QStringLiteral("e\u0301"), full + QStringLiteral("\n\u2026")},
    };
    for (const Case& c : cases) {
        Pane t;
        t.ready(preview::Text{c.text});
        auto* view = t.named<QPlainTextEdit>(names::text);
        ASSERT_TRUE(view);
        // Compared inside EXPECT_TRUE so that a failure prints the length and not hundreds of
        // thousands of characters.
        EXPECT_TRUE(view->toPlainText() == c.shown) << view->toPlainText().size();
    }
}

TEST(PreviewTable, FortyColumnsAtMost) {
    std::vector<std::vector<QString>> rows{
        std::vector<QString>(3, QStringLiteral("a")),
        std::vector<QString>(5, QStringLiteral("b")),
        std::vector<QString>(60, QStringLiteral("c")),
    };
    Pane t;
    // The widest row decides the number of columns: 60, cut to 40. The rows of 3 and 5 cells are
    // filled up with empty ones.
    t.ready(preview::Table{rows, QStringLiteral("CSV"), 1, false});
    auto* table = t.named<TablePreview>(names::table);
    ASSERT_TRUE(table);
    const QAbstractItemModel* grid = table->model();
    EXPECT_EQ(grid->columnCount(), 40);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->index(0, 2).data().toString(), QStringLiteral("a"));
    // The first cell past the end of the short row: its text is empty, but a screen reader still
    // gets something to say.
    EXPECT_EQ(grid->index(0, 3).data().toString(), QString());
    EXPECT_EQ(grid->index(0, 3).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Empty cell"));
    // The last column that is kept, counted from 0, in the row that had 60 cells.
    EXPECT_EQ(grid->index(2, 39).data(Qt::AccessibleTextRole).toString(), QStringLiteral("c"));
    // Odd rows tinted, even rows clear.
    EXPECT_FALSE(grid->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(grid->index(1, 0).data(Qt::BackgroundRole).isValid());
    for (int column = 0; column < 40; ++column) {
        EXPECT_GE(table->columnWidth(column), 60);
        EXPECT_LE(table->columnWidth(column), 220);
    }
    EXPECT_EQ(table->accessibleName(), QStringLiteral("Spreadsheet preview, 3 rows"));
}

TEST(PreviewTable, WideCellsAreCappedAndCopied) {
    Pane t;
    t.ready(preview::Table{{{QString(300, 'w'), QStringLiteral("x")}, {QStringLiteral("1"), QStringLiteral("2")}},
                           QStringLiteral("CSV"), 1, false});
    auto* table = t.named<TablePreview>(names::table);
    ASSERT_TRUE(table);
    // The 300 letters would need far more than 220, and the single characters far less than 60, so
    // the two columns land on the upper and lower limits.
    EXPECT_EQ(table->columnWidth(0), 220);
    EXPECT_EQ(table->columnWidth(1), 60);
    table->selectAll();
    table->setFocus();
    QTest::keySequence(table, QKeySequence::Copy);
    // The copy holds the whole cell, not the part that fits the column. Cells are joined by tabs
    // and rows by line breaks, with no break after the last row.
    EXPECT_EQ(QApplication::clipboard()->text(), QString(300, 'w') + QStringLiteral("\tx\n1\t2"));
}

TEST(PreviewTable, CellTooltipsShowTheTextAsItIs) {
    Pane t;
    // A tag, an entity and an image in one cell. The entity matters too: "&amp;" must come back as
    // these five characters and not as a single ampersand.
    const QString cell = QStringLiteral("<b>Total</b> &amp; <img src=\"file:///etc/hostname\">");
    t.ready(preview::Table{{{cell}}, QStringLiteral("CSV"), 1, false});
    auto* table = t.named<TablePreview>(names::table);
    ASSERT_TRUE(table);
    const QString tip = table->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    // Read the way QToolTip reads it.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip)) shown.setHtml(tip);
    else shown.setPlainText(tip);
    EXPECT_EQ(shown.toPlainText(), cell);
}

TEST(PreviewTable, Captions) {
    struct Case {
        int rows;
        bool more;
        int sheets;
        QString caption;
    };
    // The word "first" appears only when there are more rows than shown, and a single row then
    // loses its number: "first row". Sheets are mentioned only when there is more than one, so 0
    // and 1 read alike.
    const std::vector<Case> cases{
        {1, false, 1, QStringLiteral("Excel table \u00B7 1 row \u00B7 converts to CSV")},
        {0, false, 0, QStringLiteral("Excel table \u00B7 0 rows \u00B7 converts to CSV")},
        {2, false, 1, QStringLiteral("Excel table \u00B7 2 rows \u00B7 converts to CSV")},
        {500, true, 3,
         QStringLiteral("Excel table \u00B7 first 500 rows \u00B7 first of 3 sheets \u00B7 converts to CSV")},
        {1, true, 1, QStringLiteral("Excel table \u00B7 first row \u00B7 converts to CSV")},
    };
    for (const Case& c : cases) {
        Pane t;
        t.ready(preview::Table{std::vector<std::vector<QString>>(std::size_t(c.rows), {QStringLiteral("v")}),
                               QStringLiteral("Excel"), c.sheets, c.more});
        ASSERT_TRUE(t.named(names::caption));
        EXPECT_EQ(t.named(names::caption)->text(), c.caption);
        // The table is there even with no rows at all, and its accessible name then says "0 rows".
        ASSERT_TRUE(t.named<TablePreview>(names::table));
        EXPECT_EQ(t.named<TablePreview>(names::table)->accessibleName(),
                  QStringLiteral("Spreadsheet preview, ") + QString::number(c.rows) +
                      (c.rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")));
    }
}

TEST(PreviewNothing, ShowsTheMessage) {
    Pane t;
    t.ready(preview::Nothing{QStringLiteral("This drawing couldn\u2019t be drawn on this computer.")});
    ASSERT_TRUE(t.named<QWidget>(names::nothing));
    EXPECT_TRUE(t.labels().contains(QStringLiteral("This drawing couldn\u2019t be drawn on this computer.")));
}

// --- Documents and drawings -------------------------------------------------------------------

std::shared_ptr<const QTextDocument> html(const QString& body) {
    // Each call makes a new document, so two calls with the same body give documents that are
    // equal in content but are different objects.
    auto document = std::make_shared<QTextDocument>();
    document->setHtml(body);
    return document;
}

TEST(PreviewDocument, AnEqualDocumentKeepsTheSelection) {
    Pane t;
    const QString body = QStringLiteral("<p>Dear <b>reader</b>, this is a letter \U0001F600.</p><p>Second line.</p>");
    t.ready(preview::Document{html(body), QStringLiteral("MacWrite")});
    DocumentView* view = t.pane.contentBox()->documentView();
    ASSERT_TRUE(view);
    // The count is the length of the plain text in UTF-16 units, 46 here: the emoji counts as two
    // and the break between the paragraphs as one.
    EXPECT_EQ(t.named(names::caption)->text(),
              QStringLiteral("MacWrite document \u00B7 ") + QString::number(QStringLiteral("Dear reader, this is a letter \U0001F600.\nSecond line.").size()) +
                  QStringLiteral(" characters"));
    QTextCursor cursor(view->document());
    // "Dear " takes positions 0 to 4, so 5 to 11 is exactly "reader".
    cursor.setPosition(5);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    ASSERT_EQ(view->textCursor().selectedText(), QStringLiteral("reader"));

    // The model sends a new preview of the same file with an equal document.
    t.ready(preview::Document{html(body), QStringLiteral("MacWrite")});
    // The second document is a new object with the same content, so the pane must compare content
    // and not pointers. Setting it again would drop the reader's selection and place in the text.
    EXPECT_EQ(t.pane.contentBox()->documentView(), view);
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("reader"));

    // Still the same file, but with different content: now the text has to be replaced, and the
    // old selection goes with it.
    t.ready(preview::Document{html(QStringLiteral("<p>Another letter.</p>")), QStringLiteral("MacWrite")});
    EXPECT_EQ(view->toPlainText(), QStringLiteral("Another letter."));
    EXPECT_EQ(view->textCursor().selectedText(), QString());

    // One character is a character.
    t.ready(preview::Document{html(QStringLiteral("<p>A</p>")), QStringLiteral("MacWrite")});
    EXPECT_EQ(t.named(names::caption)->text(), QStringLiteral("MacWrite document \u00B7 1 character"));
}

// A document opens at its top: a new one is shown from its first line, not scrolled to its
// end, whether it replaces another document or comes after something else.
TEST(PreviewDocument, OpensAtItsTop) {
    // Long enough to need scrolling, which the check on the scroll bar's maximum confirms; without
    // that, a position of 0 would prove nothing.
    QString body;
    for (int i = 1; i <= 400; ++i) body += QStringLiteral("<p>Line %1 of a long letter.</p>").arg(i);
    for (bool afterDocument : {false, true}) {
        SCOPED_TRACE(afterDocument);
        Pane t;
        if (afterDocument) t.ready(preview::Document{html(QStringLiteral("<p>Short.</p>")), QStringLiteral("MacWrite")},
                                   plainFile("Short"));
        t.ready(preview::Document{html(body), QStringLiteral("MacWrite")}, plainFile("Long"));
        DocumentView* view = t.pane.contentBox()->documentView();
        ASSERT_TRUE(view);
        // Extra rounds of events, so that a scroll queued by the layout has happened before the
        // positions are read.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        t.settle();
        ASSERT_GT(view->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(view->verticalScrollBar()->value(), 0);
        EXPECT_EQ(view->textCursor().position(), 0);
        // There are two places to scroll, the document view itself and the column around it, and
        // both have to be at the top. The view is not a QScrollArea, so this finds the column.
        auto* column = t.pane.findChild<QScrollArea*>();
        ASSERT_TRUE(column);
        EXPECT_EQ(column->verticalScrollBar()->value(), 0);
    }
}

TEST(PreviewPane, SoundsFollowTheActionsBesideAnyContent) {
    Pane t;
    NamedSound beep{1, "Beep", std::nullopt, std::string("Not decoded.")};
    // Sounds reach the model apart from the preview state, and here before it. The sound carries a
    // message in place of decoded data and still has to be listed.
    t.model.setPreviewSounds({beep});
    t.ready(preview::Document{html(QStringLiteral("<p>Text</p>")), QStringLiteral("MacWrite")});
    ASSERT_TRUE(t.pane.contentBox()->documentView());
    auto* sounds = t.named<QWidget>(names::sounds);
    auto* actions = t.named<QWidget>(names::actions);
    ASSERT_TRUE(sounds && actions);
    EXPECT_TRUE(t.labels().contains(QStringLiteral("Sounds")));
    EXPECT_GT(sounds->mapTo(&t.pane, QPoint()).y(), actions->mapTo(&t.pane, QPoint()).y());

    // No events are processed after this, so the block must have left the pane by the time the
    // call returns; a deletion put off until later would still be found.
    t.model.setPreviewSounds({});
    EXPECT_FALSE(t.named<QWidget>(names::sounds));
    EXPECT_FALSE(t.labels().contains(QStringLiteral("Sounds")));
}

TEST(PreviewDocument, LoadsOnlyInlineImages) {
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("secret.png"));
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The file really exists and is a valid picture, so if the document doesn't load it, that is a
    // refusal and not a missing file.
    ASSERT_TRUE(red.save(local));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QUrl fileUrl = QUrl::fromLocalFile(local);
    const QUrl webUrl(QStringLiteral("http://127.0.0.1:9/tracker.png"));
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // The first address is used twice, as a picture and as the target of the link that is clicked
    // below.
    const QString body = QStringLiteral("<p><img src=\"%1\"><img src=\"%2\"><img src=\"%3\"> <a href=\"%1\">link</a></p>")
                             .arg(fileUrl.toString(), webUrl.toString(), data);
    Pane t;
    t.ready(preview::Document{html(body), QStringLiteral("HTML")});
    DocumentView* view = t.pane.contentBox()->documentView();
    ASSERT_TRUE(view);
    view->grab(); // lays out and paints, which asks for every image
    SafeDocument* document = view->safeDocument();
    EXPECT_EQ(view->document(), document);
    // Shows that the view did ask for the file's picture, so the empty resource on the next line
    // means that the request was turned down.
    EXPECT_TRUE(document->requested().contains(fileUrl));
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, fileUrl).isValid());
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, webUrl).isValid());
    EXPECT_TRUE(document->resource(QTextDocument::ImageResource, QUrl(data)).isValid());
    // A link is never followed.
    emit view->anchorClicked(fileUrl);
    // The signal is sent by hand in place of a click. The view must stay on its document, with no
    // source set and its text unchanged.
    EXPECT_TRUE(view->source().isEmpty());
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("link")));
}

TEST(PreviewDrawing, PagesAreNamedByPosition) {
    QImage page(60, 80, QImage::Format_RGB32);
    page.fill(Qt::white);
    Pane t;
    t.ready(preview::Drawing{{page, page}, QStringLiteral("ClarisDraw")});
    QStringList names;
    // All page views share one object name and are told apart by their accessible names, numbered
    // from 1. The local list called names doesn't get in the way, as a name before "::" is looked
    // up only among namespaces and types.
    for (auto* view : t.pane.findChildren<PictureView*>(names::page)) names << view->accessibleName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("ClarisDraw drawing, page 1"), QStringLiteral("ClarisDraw drawing, page 2")}));
    // There is one caption for the whole drawing, however many pages it has.
    EXPECT_EQ(t.named(names::caption)->text(), QStringLiteral("ClarisDraw drawing (drawn on a best-effort basis)"));
}

} // namespace
} // namespace tamsel

// The job sheets over the real model: the extract sheet and its option rows, the convert
// sheet's list and footer, and real conversions of built documents read back by Debian's
// tools.
#include "bytes/ByteSource.h"
#include "model/AppModel.h"
#include "samples/HFSBuilder.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"
#include "support/ModelFixtures.h"
#include "windows/MainWindow.h"
#include "windows/sheets/ArchiveSheet.h"
#include "windows/sheets/ConvertSheet.h"
#include "windows/sheets/ExtractSheet.h"
#include "windows/sheets/LooseDocumentView.h"
#include "volumes/FileKinds.h"
#include "wrappers/MacBinary.h"
#include "windows/sheets/OptionRow.h"
#include "windows/browser/SidebarView.h"
#include "windows/preview/PreviewPane.h"
#include "windows/preview/PreviewWidgets.h"
#include "windows/Kit.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace tamsel {
namespace {

using namespace testing;

// The TEXT/ttxt pair marks a SimpleText document, which the convert scan lists as convertible with
// plain text as its first choice. Tests use it wherever a file has to appear in the convert sheet.
DiskNode txt(std::string id, std::string name, std::int64_t size) {
    return file(std::move(id), std::move(name), size, FinderInfo::make(FourCC("TEXT"), FourCC("ttxt")));
}

// A model over one volume, and a window to hang sheets on.
struct Fixture {
    // Declared before the model because the model is built from fakes.services(). Members are
    // destroyed in reverse order, so the fakes also outlive the model.
    FakeServices fakes;
    AppModel model{fakes.services()};
    QWidget window;
    TempFolder out;

    // Without a volume the model stays empty. With one, the image takes the volume's name and is
    // added as if it had been opened, with no path and no detected document.
    explicit Fixture(VolumePtr volume = nullptr) {
        if (volume) model.add(imageOf(volume->name(), {volume}), std::nullopt, false, std::nullopt);
        window.resize(900, 700);
        window.show();
    }
    // Runs the event loop until the job leaves a summary. On a timeout it records a failure and
    // returns an empty string, so the test carries on and its own comparison fails as well.
    QString waitForSummary() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.jobSummary().has_value(); }, jobWaitMs)) << "no summary";
        return model.jobSummary().value_or(QString());
    }
};

// A tree whose file counts the summary tests rely on: Apps has 3 files and 2 more in Deep, Fonts
// 5, One a single file inside Inner, Empty none, and two files lie at the top. That makes 5 + 5 +
// 1 + 0 + 2 = 13 files; a change here changes the expected texts.
std::vector<DiskNode> installDisk() {
    std::vector<DiskNode> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(file("t" + std::to_string(i), "T" + std::to_string(i), 1));
    return {folder("a", "Apps", {ten[0], ten[1], ten[2], folder("deep", "Deep", {ten[3], ten[4]})}),
            folder("b", "Fonts", {ten[5], ten[6], ten[7], ten[8], ten[9]}),
            folder("one", "One", {folder("in", "Inner", {file("x", "X", 1)})}),
            folder("e", "Empty", {}),
            file("r", "Read Me", 1),
            file("s", "Second", 1)};
}

// --- Extract sheet ------------------------------------------------------------------------

TEST(ExtractSheet, SummaryLine) {
    // Adds 1200 files to the 13 of installDisk(), so the whole disk counts 1213. Neither number
    // gets a thousands separator in the expected lines.
    std::vector<DiskNode> many;
    for (int i = 0; i < 1200; ++i)
        many.push_back(file("m" + std::to_string(i), "M", 1));
    auto tree = installDisk();
    tree.push_back(folder("big", "Big", many));
    Fixture f(std::make_shared<FakeVolume>("Install Disk", tree));
    struct Case {
        std::set<std::string> selection;
        QString line;
    };
    // Files are counted through subfolders, while items are just the selected entries: Read Me and
    // Fonts are 2 items with 1 + 5 = 6 files, and Read Me, Second and Apps are 3 items with 1 + 1
    // + 5 = 7. A single selected file shows its name without a count, and an empty selection means
    // the whole disk.
    const Case cases[] = {
        {{}, "Everything on \u201CInstall Disk\u201D: 1213 files"},
        {{"r"}, "\u201CRead Me\u201D"},
        {{"one"}, "\u201COne\u201D: 1 file"},
        {{"e"}, "\u201CEmpty\u201D: 0 files"},
        {{"r", "b"}, "2 items: 6 files"},
        {{"r", "s", "a"}, "3 items: 7 files"},
        {{"big"}, "\u201CBig\u201D: 1200 files"},
    };
    // Built once, before the selections change, so its label has to follow the model and not just
    // be right at construction.
    ExtractSheet sheet(f.model, &f.window);
    for (const Case& c : cases) {
        f.model.setSelection(c.selection);
        EXPECT_EQ(sheet.summaryLabel()->text().toStdString(), c.line.toStdString());
    }
    // A model without an image has no volume name to show, so the line falls back to "this disk".
    AppModel none(f.fakes.services());
    EXPECT_EQ(ExtractSheet::summary(none), "Everything on \u201Cthis disk\u201D: 0 files");
}

TEST(ExtractSheet, RowsFollowTheModel) {
    Fixture f(std::make_shared<FakeVolume>("V", installDisk()));
    ExtractSheet sheet(f.model, &f.window);
    sheet.open();
    ASSERT_EQ(sheet.rows().size(), 4u);
    EXPECT_EQ(sheet.rows()[1]->title(), "MacBinary (.bin)");
    // Counts changes to the format in the model. The first row is selected from the start, so
    // clicking it must not emit a change, while the click on the third row does reach the model.
    QSignalSpy changes(&f.model, &AppModel::forkFormatChanged);
    QTest::mouseClick(sheet.rows()[0], Qt::LeftButton);
    EXPECT_EQ(changes.count(), 0) << "the selected row writes nothing";
    QTest::mouseClick(sheet.rows()[2], Qt::LeftButton);
    EXPECT_EQ(f.model.forkFormat(), ForkFormat::appleDouble);
    EXPECT_TRUE(sheet.rows()[2]->isSelected());
    EXPECT_FALSE(sheet.rows()[0]->isSelected());
    // Keys: Down clicks the next row, Space the focused one.
    sheet.rows()[2]->setFocus();
    // Down on the third row picks the fourth, dataOnly, and Up from there comes back to
    // appleDouble. An arrow key changes the choice in the model at once, not just the focus.
    QTest::keyClick(sheet.rows()[2], Qt::Key_Down);
    EXPECT_EQ(f.model.forkFormat(), ForkFormat::dataOnly);
    QTest::keyClick(sheet.rows()[3], Qt::Key_Up);
    EXPECT_EQ(f.model.forkFormat(), ForkFormat::appleDouble);
    // The model moves the highlight too.
    f.model.setForkFormat(ForkFormat::macBinary);
    // No row was clicked for this one: setForkFormat alone has to move the highlight, so a row's
    // selected state is taken from the model.
    EXPECT_TRUE(sheet.rows()[1]->isSelected());
}

// Cancel and Escape close without a panel and keep the choices; Return closes the sheet and
// then asks for the folder; a panel that is cancelled starts nothing.
TEST(ExtractSheet, ButtonsAndKeys) {
    for (const char* how : {"Cancel", "Escape"}) {
        SCOPED_TRACE(how);
        Fixture f(std::make_shared<FakeVolume>("V", installDisk()));
        // Raises the showExtract flag, so that the check further down can see it fall again when
        // the sheet closes.
        f.model.extract();
        ExtractSheet sheet(f.model, &f.window);
        // There is no MainWindow in this fixture, so the test itself links the end of the dialog
        // to the flag.
        QObject::connect(&sheet, &QDialog::finished, &f.model, [&] { f.model.setShowExtract(false); });
        sheet.open();
        QTest::mouseClick(sheet.rows()[3], Qt::LeftButton);
        // The box starts checked, so one click turns it off, as the second sheet is then expected
        // to show.
        sheet.keepFoldersBox()->click();
        if (std::string(how) == "Cancel") sheet.cancelButton()->click();
        else QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(f.model.showExtract());
        EXPECT_TRUE(f.fakes.folders->asked.empty());
        // A second sheet over the same model. It shows the fourth row and the unchecked box, which
        // proves that the choices live in the model and survive a cancelled sheet.
        ExtractSheet again(f.model, &f.window);
        EXPECT_TRUE(again.rows()[3]->isSelected());
        EXPECT_FALSE(again.keepFoldersBox()->isChecked());
    }
    Fixture f(std::make_shared<FakeVolume>("V", installDisk()));
    ExtractSheet sheet(f.model, &f.window);
    sheet.open();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    // Exactly one panel was asked for, and the sheet had closed by then. The fake just records the
    // request until a test calls answer().
    ASSERT_EQ(f.fakes.folders->asked.size(), 1u);
    EXPECT_EQ(f.fakes.folders->asked[0].request.prompt, "Extract Here");
    // The panel was cancelled: it never answers.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.model.job());
    EXPECT_FALSE(f.model.jobSummary());
}

// Docs/Letter/Old through the sheet, with folders kept and not; an existing "Docs" stays.
TEST(ExtractSheet, ExtractRuns) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        Fixture f(std::make_shared<FakeVolume>(
            "V", std::vector<DiskNode>{folder("d", "Docs", {file("l", "Letter", 3), folder("o", "Old", {})})}));
        fs::create_directory(f.out.path() / "Docs");
        // The temporary stream closes at the end of this statement, so "mine" is on disk before
        // the snapshot is taken.
        std::ofstream(f.out.path() / "Docs" / "Mine") << "mine";
        // Maps each path to a sum of its contents. Comparing these entries after the run shows
        // that the user's own Docs folder and its file were not overwritten or changed.
        const auto before = snapshot(f.out.path());
        f.model.setKeepFolders(keep);
        ExtractSheet sheet(f.model, &f.window);
        sheet.open();
        sheet.chooseButton()->click();
        // Plays the user's choice in the folder panel; the extraction starts from this answer and
        // not from the button.
        f.fakes.folders->answer(f.out.path());
        EXPECT_EQ(f.waitForSummary(), "1 file extracted.");
        auto after = snapshot(f.out.path());
        for (const auto& [path, sum] : before)
            EXPECT_EQ(after[path], sum);
        if (keep) {
            // Docs already exists in the output folder, so the kept folder is written beside it as
            // "Docs 2". The fake volume fills a file with the first letter of its name, so Letter
            // with size 3 reads "LLL".
            EXPECT_EQ(readAll(f.out.path() / "Docs 2" / "Letter"), "LLL");
            EXPECT_TRUE(fs::is_directory(f.out.path() / "Docs 2" / "Old"));
        } else {
            // Without folders the letter lands directly in the output, and the empty folder Old
            // leaves nothing behind: the snapshot grows by one entry.
            EXPECT_EQ(readAll(f.out.path() / "Letter"), "LLL");
            EXPECT_EQ(after.size(), before.size() + 1);
        }
        EXPECT_TRUE(allInside(f.out.path()));
    }
}

// A file that cannot be read gets its line; the rest is written.
TEST(ExtractSheet, UnreadableFileGetsItsLine) {
    Fixture f(std::make_shared<FailingVolume>(
        "Damaged", std::vector<DiskNode>{file("b", "Bad", 2), file("g", "Good", 4)}, std::set<std::string>{"Bad"}));
    ExtractSheet sheet(f.model, &f.window);
    sheet.open();
    QTest::keyClick(&sheet, Qt::Key_Return);
    f.fakes.folders->answer(f.out.path());
    const QStringList lines = f.waitForSummary().split('\n');
    // An ASSERT, because lines[3] below would be out of range in a shorter summary. The first line
    // counts the successes and the fourth names the failed file.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "1 file extracted.");
    EXPECT_TRUE(lines[3].startsWith("Bad: ")) << lines[3].toStdString();
    EXPECT_EQ(readAll(f.out.path() / "Good"), "GGGG");
    // Good is the one entry in the folder, so the failed read left no empty or partial Bad behind.
    EXPECT_EQ(snapshot(f.out.path()).size(), 1u);
}

// Reads that wait for a timer on the GUI thread: the job still ends, so nothing waits on
// the window.
TEST(ExtractSheet, GatedRunNeverBlocks) {
    auto volume = std::make_shared<SteppedVolume>(
        "Held", std::vector<DiskNode>{file("a", "A", 1), file("b", "B", 1), file("c", "C", 1)});
    // The volume holds its reads until pass() lets a number of them through, and this test keeps
    // its own pointer so that it can do so after the model has taken the volume.
    Fixture f(volume);
    ExtractSheet sheet(f.model, &f.window);
    sheet.open();
    sheet.chooseButton()->click();
    f.fakes.folders->answer(f.out.path());
    // The timer can fire only once the event loop runs inside waitForSummary(). If the extraction
    // were waiting on the GUI thread, pass(3) would never be called and the test would hang. Three
    // files need three reads.
    QTimer::singleShot(0, [volume] { volume->pass(3); });
    EXPECT_EQ(f.waitForSummary(), "3 files extracted.");
}

TEST(ConvertSheet, GatedRunNeverBlocks) {
    std::vector<DiskNode> tree{txt("a", "A", 1), txt("b", "B", 1)};
    auto volume = std::make_shared<SteppedVolume>("Held", tree);
    Fixture f(volume);
    f.model.convert();
    ConvertSheet sheet(f.model, &f.window);
    sheet.open();
    // Lets the scan through: it reads both files once to find their formats. The conversion reads
    // them again, which is why a second pass(2) follows below.
    QTimer::singleShot(0, [volume] { volume->pass(2); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model.scanningForConvert(); }, jobWaitMs));
    sheet.convertButton()->click();
    f.fakes.folders->answer(f.out.path());
    QTimer::singleShot(0, [volume] { volume->pass(2); });
    EXPECT_EQ(f.waitForSummary(), "2 files converted.");
    // The finished sheet shows the model's summary as its footer, word for word.
    EXPECT_EQ(sheet.statusText(), "2 files converted.");
}

// --- Option rows --------------------------------------------------------------------------

TEST(OptionRow, WrapsClicksAnywhereAndIsARadioButton) {
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    // Four copies of the sentence, so that the text has to wrap at the fixed width of 300 set
    // below.
    const QString longDetail = QString("A detail long enough to need several lines in a narrow row. ").repeated(4);
    auto* row = new OptionRow("Title", longDetail);
    layout->addWidget(row);
    parent.setFixedWidth(300);
    parent.show();
    // Lets the layout and the show event take effect first; the heights measured next would
    // otherwise be those of a row that was not laid out yet.
    QCoreApplication::processEvents();
    const int line = row->fontMetrics().height();
    EXPECT_GT(row->height(), 4 * line) << "the detail wraps onto several lines";
    EXPECT_LT(row->indicatorRect().top(), line) << "the indicator sits at the top";

    QSignalSpy clicks(row, &OptionRow::clicked);
    // Three pixels from the left and bottom edges lies outside the text and the indicator, so the
    // whole row has to react to a click.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(3, row->height() - 3)); // the padding
    EXPECT_EQ(clicks.count(), 1);

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::RadioButton);
    EXPECT_EQ(a->text(QAccessible::Name), "Title");
    EXPECT_EQ(a->text(QAccessible::Description), longDetail);
    EXPECT_TRUE(a->state().checkable);
    // Still unchecked although the row was just clicked: a click only emits the signal, and
    // whoever owns the rows decides which one is selected.
    EXPECT_FALSE(a->state().checked);
    // The accessible interface was fetched before this call and has to report the new state all
    // the same.
    row->setSelected(true);
    EXPECT_TRUE(a->state().checked);
}

// --- Convert sheet ------------------------------------------------------------------------

struct ConvertFixture : Fixture {
    using Fixture::Fixture;
    // Made by open() and null until then. The window is its parent, and closing deletes it, so a
    // test must not use this pointer once the sheet has closed and events have run.
    ConvertSheet* sheet = nullptr;
    void open() {
        // Starts the scan before the sheet exists, so the sheet has to pick up a scan that is
        // already running.
        model.convert();
        sheet = new ConvertSheet(model, &window);
        // Does the window's part here: when the dialog ends, the model's flag is cleared, which
        // the tests read through showConvert().
        QObject::connect(sheet, &QDialog::finished, &model, [this] { model.setShowConvert(false); });
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    }
    // Waits until the scan has ended. A timeout fails the test but returns only from this method,
    // so the steps after it still run on an unfinished list.
    void scanned() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.scanningForConvert(); }, jobWaitMs));
    }
};

// Ten text files with the ids f1 to f10 and the names "File 1" to "File 10". The names reach the
// expected row texts, and the count of ten reaches the footers and the number of reads to let
// through.
std::vector<DiskNode> tenTexts() {
    std::vector<DiskNode> tree;
    for (int i = 1; i <= 10; ++i)
        tree.push_back(txt("f" + std::to_string(i), "File " + std::to_string(i), 3));
    return tree;
}

TEST(ConvertSheet, FooterWhileScanningAndReady) {
    // The held reads freeze the scan at its start, so that the footer can be checked at 0 of 10;
    // with a plain FakeVolume the scan could be over before the first check.
    auto volume = std::make_shared<SteppedVolume>("Held", tenTexts());
    ConvertFixture f(volume);
    f.open();
    EXPECT_EQ(f.sheet->statusText(), "Checking 0 of 10 files\u2026");
    EXPECT_FALSE(f.sheet->convertButton()->isEnabled());
    EXPECT_TRUE(f.sheet->cancelButton()->isEnabled());
    EXPECT_FALSE(f.sheet->emptyState()->isVisible()) << "no empty state while the scan runs";
    // Stops holding reads altogether, so the scan can run to its end without counting them.
    volume->openWide();
    f.scanned();
    EXPECT_EQ(f.sheet->statusText(), "10 files");
    EXPECT_EQ(f.sheet->list()->model()->rowCount(), 10);
    EXPECT_TRUE(f.sheet->convertButton()->isEnabled());
    // As the default button it answers Return, which other tests use to start the conversion.
    EXPECT_TRUE(f.sheet->convertButton()->isDefault());

    // The count line's other forms, with the list set directly.
    std::vector<ConvertItem> one(f.model.convertItems().begin(), f.model.convertItems().begin() + 1);
    f.model.setConvertItems(one);
    EXPECT_EQ(f.sheet->statusText(), "1 file");
    // A truncated scan adds its notice to the count, whatever the count is; here it stands beside
    // a single file.
    f.model.setConvertTruncated(true);
    EXPECT_EQ(f.sheet->statusText(), "1 file (from the first 2000; select a folder to convert the rest)");
}

// One file to check is one file, not "1 files".
TEST(ConvertSheet, CheckingOneFile) {
    auto volume = std::make_shared<SteppedVolume>("Held", std::vector<DiskNode>{txt("f1", "File 1", 3)});
    ConvertFixture f(volume);
    f.open();
    EXPECT_EQ(f.sheet->statusText(), "Checking 0 of 1 file\u2026");
    volume->openWide();
    f.scanned();
    EXPECT_EQ(f.sheet->statusText(), "1 file");
}

// Each row shows its file kind's symbol, in the secondary colour.
TEST(ConvertSheet, RowsShowTheKindsSymbol) {
    // The empty volume gives an empty scan, so the rows come only from the items that the test
    // sets below.
    ConvertFixture f(std::make_shared<FakeVolume>("V", std::vector<DiskNode>{}));
    f.open();
    f.scanned();
    struct Case {
        DiskNode node;
        const char* symbol;
    };
    const std::vector<Case> cases{
        {txt("t", "Notes", 3), "doc.plaintext"},
        {file("p", "Teapot", 3, FinderInfo::make(FourCC("PNTG"), FourCC("MPNT"))), "photo"},
        {file("w", "Letter", 3, FinderInfo::make(FourCC("MWII"), FourCC("MWII"))), "doc.richtext"},
        {file("s", "Budget", 3, FinderInfo::make(FourCC("CWSS"), FourCC("BOBO"))), "tablecells"},
    };
    std::vector<ConvertItem> items;
    // Builds the items by hand, without a scan. A single PDF format is enough, because this test
    // looks at the icon column and not at the picker.
    for (const Case& c : cases) {
        ConvertItem item;
        item.node = std::make_shared<const DiskNode>(c.node);
        item.path = QString::fromStdString(c.node.name);
        item.formats = {OutputFormat::pdf};
        item.format = OutputFormat::pdf;
        items.push_back(item);
    }
    f.model.setConvertItems(items);
    ConvertListModel* list = f.sheet->listModel();
    ASSERT_EQ(list->rowCount(), static_cast<int>(cases.size()));
    // Two QIcon objects cannot be compared for equal looks, so both are drawn at 16 by 16 and
    // their images compared.
    auto pixels = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].symbol);
        // Checks the symbol's name first; if the picture below then differs, the fault lies in the
        // model's drawing and not in the choice of symbol.
        EXPECT_EQ(FileKinds::symbol(cases[i].node), cases[i].symbol);
        const QIcon shown = list->index(static_cast<int>(i), ConvertListModel::fileColumn)
                                .data(Qt::DecorationRole)
                                .value<QIcon>();
        EXPECT_EQ(pixels(shown), pixels(kit::icon(cases[i].symbol, kit::secondaryColor(QPalette()))));
    }
}

// Where the ink of a painted row lies: the kind's symbol in the first 26 pixels of the file
// column, the name and the line under it to its right.
struct RowInk {
    QRect symbol, text;
};

RowInk inkOf(const QImage& image, const QRect& cell) {
    // The row's own background, from the far right of the file column, where nothing is drawn.
    const QRgb background = image.pixel(cell.right() - 2, cell.center().y());
    // Returns the smallest box around the pixels more than 40 grey levels darker than the
    // background, or an empty rectangle if there are none. The threshold skips faint antialiasing.
    // It looks for dark ink on a lighter row, so it depends on a light palette.
    auto ink = [&](int fromX, int toX) {
        QRect box;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = fromX; x <= toX; ++x)
                if (qGray(image.pixel(x, y)) < qGray(background) - 40) box |= QRect(x, y, 1, 1);
        return box;
    };
    // The pixels between 26 and 30 belong to neither box, which keeps the symbol's edge from
    // counting as text. The last four pixels are left out too, away from the column's border.
    return RowInk{ink(cell.left(), cell.left() + 26), ink(cell.left() + 30, cell.right() - 4)};
}

// The kind's symbol has its frame's size and stands beside the name and the line under it,
// all centred in the row, so the name keeps clear of the row's top edge.
TEST(ConvertSheet, RowsCentreTheSymbolAndTheirTwoLines) {
    ConvertFixture f(std::make_shared<FakeVolume>("V", std::vector<DiskNode>{}));
    f.open();
    f.scanned();
    // A fixed size fixes the column width, and with it how the long reason in the third row wraps.
    f.sheet->resize(680, 520);
    std::vector<ConvertItem> items;
    for (const DiskNode& node :
         {txt("a", "Letter", 3), txt("b", "Notes", 3), txt("c", "Damaged", 3)}) {
        ConvertItem item;
        item.node = std::make_shared<const DiskNode>(node);
        item.path = QStringLiteral("Disk \u25B8 Documents");
        item.formats = {OutputFormat::pdf};
        item.format = OutputFormat::pdf;
        items.push_back(item);
    }
    // A reason of two lines fills the row's height; it is centred all the same.
    items[2].status = ConvertItem::Failed{
        QStringLiteral("This document couldn\u2019t be read: its text ends early, as if the file "
                       "had been cut short when it "
                       "was copied, and nothing after that point can be shown.")};
    f.model.setConvertItems(items);
    // Drawing is checked on pixels, so the sheet has to be on screen before the grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.sheet));
    QTreeView* list = f.sheet->list();
    // A selected or current row would be painted with a highlight or a focus frame, which would
    // upset both the background sample and the search for ink.
    list->clearSelection();
    list->setCurrentIndex(QModelIndex());
    QCoreApplication::processEvents();
    const QImage image = list->viewport()->grab().toImage();
    // Optional: with MORVANE_TEST_SHOTS set to a folder, the sheet is also saved there as a
    // picture for a person to look at. The checks do not depend on it.
    if (const QByteArray shots = qgetenv("MORVANE_TEST_SHOTS"); !shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        f.sheet->grab().save(
            QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("convert-sheet-rows.png")));
    }
    const int line = list->fontMetrics().height();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QRect cell =
            list->visualRect(f.sheet->listModel()->index(row, ConvertListModel::fileColumn));
        const RowInk ink = inkOf(image, cell);
        // Empty boxes would make the position checks below meaningless, so the test ends here if
        // nothing was drawn.
        ASSERT_FALSE(ink.symbol.isEmpty());
        ASSERT_FALSE(ink.text.isEmpty());
        // The plain-text document's symbol is drawn about a line high, no wider than its frame.
        EXPECT_GE(ink.symbol.height(), line * 3 / 4) << ink.symbol.height() << " of " << line;
        EXPECT_LE(ink.symbol.width(), 20);
        // Beside the two lines, at their middle, and the two lines at the row's middle.
        EXPECT_LE(ink.symbol.right() + 8, ink.text.left());
        EXPECT_LE(std::abs(ink.symbol.center().y() - ink.text.center().y()), 2);
        // The free space above and below the two lines. At least 5 pixels must remain above, and
        // the two may differ by 4, which leaves room for letters with and without descenders.
        const int above = ink.text.top() - cell.top();
        const int below = cell.bottom() - ink.text.bottom();
        EXPECT_GE(above, 5);
        EXPECT_LE(std::abs(above - below), 4) << above << " above, " << below << " below";
    }
}

TEST(ConvertSheet, NothingToConvert) {
    // A file of no bytes offers nothing to convert, so the scan ends with an empty list even
    // though the volume holds a file.
    ConvertFixture f(std::make_shared<FakeVolume>("V", std::vector<DiskNode>{file("e", "Empty", 0)}));
    f.open();
    f.scanned();
    EXPECT_TRUE(f.sheet->emptyState()->isVisible());
    EXPECT_EQ(f.sheet->emptyState()->title(), "Nothing to Convert");
    EXPECT_EQ(f.sheet->statusText(), "0 files");
    EXPECT_FALSE(f.sheet->convertButton()->isEnabled());
}

// The job's progress as the footer shows it, with `job` set directly.
TEST(ConvertSheet, FooterDuringAJob) {
    ConvertFixture f(std::make_shared<FakeVolume>("V", tenTexts()));
    f.open();
    f.scanned();
    // `done` counts the finished files, while the text names the one being worked on, so 0 reads
    // as 1 of 10 and 9 as 10 of 10. With all 10 done it stays at 10 and does not go on to 11. The
    // bar shows the plain count.
    for (auto [done, text] : {std::pair{0, "Converting 1 of 10\u2026"}, {9, "Converting 10 of 10\u2026"},
                              {10, "Converting 10 of 10\u2026"}}) {
        f.model.setJob(Job{"Converting", done, 10});
        EXPECT_EQ(f.sheet->statusText(), text);
        EXPECT_EQ(f.sheet->progressBar()->value(), done);
    }
    EXPECT_TRUE(f.sheet->stopButton()->isVisible());
    EXPECT_FALSE(f.sheet->convertButton()->isVisible());
    EXPECT_FALSE(f.sheet->cancelButton()->isVisible());
    // Every picker is closed while a job runs.
    const QModelIndex format = f.sheet->listModel()->index(0, ConvertListModel::formatColumn);
    // The view opens a picker only for an editable cell, so taking this flag away is what closes
    // it. Clearing the job further down has to bring it back.
    EXPECT_FALSE(f.sheet->listModel()->flags(format) & Qt::ItemIsEditable);
    // Neither key answers.
    QTest::keyClick(f.sheet, Qt::Key_Escape);
    QTest::keyClick(f.sheet, Qt::Key_Return);
    EXPECT_TRUE(f.sheet->isVisible());
    EXPECT_TRUE(f.model.showConvert());
    // Return did not reach Convert…, as no folder panel was requested.
    EXPECT_TRUE(f.fakes.folders->asked.empty());
    f.model.setJob(std::nullopt);
    EXPECT_TRUE(f.sheet->listModel()->flags(format) & Qt::ItemIsEditable);
}

// Stop while the first of ten is converted: nine wait, and the next run takes only them.
TEST(ConvertSheet, StopThenConvertTheRest) {
    auto volume = std::make_shared<SteppedVolume>("Held", tenTexts());
    ConvertFixture f(volume);
    f.open();
    // The scan reads each of the ten files once. Letting exactly ten through leaves the next read,
    // the first one of the conversion, held.
    volume->pass(10);
    f.scanned();
    QTest::keyClick(f.sheet, Qt::Key_Return);
    ASSERT_EQ(f.fakes.folders->asked.size(), 1u);
    EXPECT_EQ(f.fakes.folders->asked[0].request.prompt, "Convert Here");
    f.fakes.folders->answer(f.out.path());
    // Makes sure that the first file is really being converted before Stop is clicked. Without
    // this wait the stop could come before any work and leave ten files waiting.
    ASSERT_TRUE(volume->waitForHeldRead());
    EXPECT_TRUE(f.sheet->stopButton()->isVisible());
    f.sheet->stopButton()->click();
    // Lets the held read finish. Stop does not drop the file in hand: it is still converted and
    // counted, and the job ends before the second.
    volume->pass(1);
    EXPECT_EQ(f.waitForSummary(), "1 file converted.");
    int waiting = 0;
    for (const ConvertItem& item : f.model.convertItems())
        waiting += std::holds_alternative<ConvertItem::Waiting>(item.status);
    EXPECT_EQ(waiting, 9);
    EXPECT_EQ(f.sheet->cancelButton()->text(), "Done");
    // The nine waiting items keep Convert… available after a stopped run.
    EXPECT_TRUE(f.sheet->convertButton()->isEnabled());
    volume->openWide();
    f.sheet->convertButton()->click();
    f.fakes.folders->answer(f.out.path());
    // Waits for the job to go and not for a summary, because the first run has already set one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model.job(); }, jobWaitMs));
    EXPECT_EQ(f.model.jobSummary().value_or(QString()), "9 files converted.");
    // One file from the first run and nine from the second, in the same folder: none was converted
    // twice or left out.
    EXPECT_EQ(snapshot(f.out.path()).size(), 10u);
    // No item is waiting any more, so there is nothing left to convert.
    EXPECT_FALSE(f.sheet->convertButton()->isEnabled());
    // Done clears the summary and closes the sheet.
    f.sheet->cancelButton()->click();
    EXPECT_FALSE(f.model.jobSummary());
    EXPECT_FALSE(f.model.showConvert());
}

// The finished footer: green with a check when all converted, orange with a warning when
// any failed; the row of a failure says why and its picker is closed.
TEST(ConvertSheet, SummaryColoursAndRowStatuses) {
    ConvertFixture f(std::make_shared<FakeVolume>("V", tenTexts()));
    f.open();
    f.scanned();
    // Takes three scanned items, which already carry real nodes, paths and formats, and then sets
    // their statuses by hand so that no conversion has to run.
    std::vector<ConvertItem> items(f.model.convertItems().begin(), f.model.convertItems().begin() + 3);
    items[0].status = ConvertItem::Done{"File 1.txt"};
    items[1].status = ConvertItem::Done{"File 2.txt"};
    items[2].status = ConvertItem::Done{"File 3.txt"};
    f.model.setConvertItems(items);
    f.model.setJobSummary(QString("3 files converted."));
    // Found by its object name, since the test needs the label's palette and statusText() gives
    // just the words.
    auto* status = f.sheet->findChild<QLabel*>("convertStatus");
    ASSERT_TRUE(status);
    const QPalette& palette = f.sheet->palette();
    EXPECT_EQ(status->palette().color(QPalette::WindowText), kit::statusColor(kit::Status::done, palette));
    EXPECT_EQ(f.sheet->summarySymbol()->accessibleName(), "Converted");
    ConvertListModel* list = f.sheet->listModel();
    EXPECT_EQ(list->index(0, ConvertListModel::statusColumn).data(Qt::ToolTipRole), "Saved as File 1.txt");
    EXPECT_EQ(list->index(0, ConvertListModel::statusColumn).data(Qt::AccessibleTextRole), "Converted");

    // One failure among three is enough to turn the whole footer to the warning colour, although
    // two files were converted.
    items[2].status = ConvertItem::Failed{"This file can\u2019t be saved as WAV sound."};
    f.model.setConvertItems(items);
    f.model.setJobSummary(QString("2 files converted. 1 couldn\u2019t be; each says why."));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), kit::statusColor(kit::Status::warning, palette));
    EXPECT_EQ(f.sheet->cancelButton()->text(), "Done");
    // Done and failed items both count as finished, so a failure alone does not make Convert…
    // available again.
    EXPECT_FALSE(f.sheet->convertButton()->isEnabled());
    const QModelIndex failed = list->index(2, ConvertListModel::fileColumn);
    // The reason takes the place of the usual second line, which for a file that did not fail is
    // its kind and path, as the last check shows for the first row.
    EXPECT_EQ(failed.data(ConvertListModel::subtitleRole), "This file can\u2019t be saved as WAV sound.");
    EXPECT_TRUE(failed.data(ConvertListModel::failedRole).toBool());
    EXPECT_EQ(list->index(2, ConvertListModel::statusColumn).data(Qt::AccessibleTextRole),
              "Failed: This file can\u2019t be saved as WAV sound.");
    EXPECT_FALSE(list->flags(list->index(2, ConvertListModel::formatColumn)) & Qt::ItemIsEditable);
    EXPECT_EQ(list->index(0, ConvertListModel::fileColumn).data(ConvertListModel::subtitleRole).toString().toStdString(),
              "SimpleText document \u00B7 File 1");
}

// The picker offers the item's formats and writes the choice into the model.
TEST(ConvertSheet, PickerWritesTheFormat) {
    ConvertFixture f(std::make_shared<FakeVolume>("V", tenTexts()));
    f.open();
    f.scanned();
    ConvertListModel* list = f.sheet->listModel();
    const QModelIndex format = list->index(0, ConvertListModel::formatColumn);
    EXPECT_EQ(format.data(Qt::DisplayRole), "Plain text");
    EXPECT_EQ(format.data(Qt::AccessibleTextRole), "Format for File 1");
    // The picker passes the format as the integer value of the enum. setData writes it through to
    // the model's item, which the next line reads back.
    EXPECT_TRUE(list->setData(format, static_cast<int>(OutputFormat::pdf), Qt::EditRole));
    EXPECT_EQ(f.model.convertItems()[0].format, OutputFormat::pdf);
    // A plain text document is not offered as PNG. The call returns false and the earlier choice
    // stays, so the cell still reads "PDF".
    EXPECT_FALSE(list->setData(format, static_cast<int>(OutputFormat::png), Qt::EditRole)) << "not offered";
    EXPECT_EQ(format.data(Qt::DisplayRole), "PDF");
}

// Built MacWrite and WordPerfect documents converted to PDF and text, read back by
// poppler-utils.
TEST(ConvertSheet, RealDocumentsToEveryDocumentFormat) {
    // Makes a file for the disk image. With a null type no Finder type or creator is set, so such
    // a file has to be recognised without them, as letter.wp5 must be here.
    auto typed = [](std::string name, Bytes data, const char* type, const char* creator) {
        MacFile f;
        f.name = std::move(name);
        f.data = std::move(data);
        if (type) f.finder = FinderInfo::make(FourCC(type), FourCC(creator));
        return SampleItem::file(f);
    };
    std::vector<SampleItem> items = {
        typed("Harbour", MacWriteBuilder::build("Harbour", {"The boats came in at dawn.", "Gulls followed."}),
              "WORD", "MACA"),
        typed("letter.wp5",
              WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Letter", {"Dear Ida, thanks."}), nullptr,
              nullptr),
    };
    // A real HFS volume of 819200 bytes, which is 800 times 1024, built in memory. The test thus
    // covers the whole path from disk image to finished document.
    Bytes disk = HFSBuilder::build("Docs", items, 819200);
    FakeServices fakes;
    AppModel model(fakes.services());
    model.add(DiskImage::open(std::make_shared<DataSource>(std::move(disk)), "Docs.img", std::nullopt), std::nullopt,
              false, std::nullopt);
    model.convert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.scanningForConvert(); }, jobWaitMs));
    ASSERT_EQ(model.convertItems().size(), 2u);
    // The stems of the expected output files. The .wp5 ending is replaced by the new one, so
    // letter.wp5 becomes letter.pdf and not letter.wp5.pdf.
    const std::pair<const char*, const char*> expected[] = {{"Harbour", "The boats came in at dawn."},
                                                            {"letter", "Dear Ida, thanks."}};
    for (OutputFormat format : {OutputFormat::pdf, OutputFormat::txt, OutputFormat::docx, OutputFormat::rtf}) {
        SCOPED_TRACE(std::string(id(format)));
        std::vector<ConvertItem> list = model.convertItems();
        for (ConvertItem& item : list) {
            item.format = format;
            // The previous format left the items finished, and a run takes only waiting ones, so
            // they are put back in line.
            item.status = ConvertItem::Waiting{};
        }
        model.setConvertItems(list);
        // A new folder for each format, so no file of an earlier round can satisfy the checks.
        TempFolder out;
        model.startConvert(out.path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.jobSummary().has_value(); }, jobWaitMs));
        EXPECT_EQ(*model.jobSummary(), "2 files converted.");
        for (const auto& [stem, words] : expected) {
            const fs::path path = out.path() / (std::string(stem) + "." + std::string(fileExtension(format)));
            ASSERT_TRUE(fs::exists(path)) << path;
            std::string text = readAll(path);
            if (format == OutputFormat::pdf) {
                ToolRun info = runTool({"pdfinfo", path.string()}, out.path());
                ASSERT_TRUE(info.ok) << info.err;
                // Both documents are short, so each must fit on exactly one page; the spaces copy
                // pdfinfo's column layout.
                EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
                ToolRun extracted = runTool({"pdftotext", path.string(), "-"}, out.path());
                ASSERT_TRUE(extracted.ok) << extracted.err;
                text = extracted.out;
            } else if (format == OutputFormat::docx || format == OutputFormat::rtf) {
                if (format == OutputFormat::docx) {
                    // A .docx file is a ZIP archive, and unzip -t checks each entry against its
                    // checksum before pandoc gets to read it.
                    ToolRun zip = runTool({"unzip", "-t", path.string()}, out.path());
                    ASSERT_TRUE(zip.ok) << zip.out << zip.err;
                }
                // The format's id doubles as the name of pandoc's reader, which works for both
                // "docx" and "rtf". Plain text takes neither branch and is compared as it was
                // read.
                ToolRun read = runTool({"pandoc", "-f", std::string(id(format)), "-t", "plain", path.string()},
                                       out.path());
                ASSERT_TRUE(read.ok) << read.err;
                text = read.out;
            }
            // Looks for the words as one unbroken piece, so the sample sentences have to stay
            // short enough not to be wrapped by pdftotext or pandoc.
            EXPECT_NE(text.find(words), std::string::npos) << text;
        }
    }
}

// --- Texts --------------------------------------------------------------------------------

TEST(Sheets, NoTextNamesTheOtherPlatform) {
    Fixture f(std::make_shared<FakeVolume>("V", tenTexts()));
    QStringList texts;
    ExtractSheet extract(f.model, &f.window);
    ConvertSheet convert(f.model, &f.window);
    for (QWidget* sheet : {static_cast<QWidget*>(&extract), static_cast<QWidget*>(&convert)}) {
        // Collects the texts from the live widgets, so a label added to either sheet later is
        // checked without a change here. Option rows are asked for their title and detail
        // separately.
        for (QLabel* label : sheet->findChildren<QLabel*>()) texts << label->text();
        for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) texts << button->text();
        for (OptionRow* row : sheet->findChildren<OptionRow*>()) texts << row->title() << row->detail();
        texts << convert.emptyState()->detail();
    }
    // Adds the wording of all output formats, since this volume of text files does not bring each
    // of them into the sheets.
    for (OutputFormat format : allOutputFormats) texts << formatTitle(format) << formatDetail(format);
    EXPECT_EQ(formatDetail(OutputFormat::docx), "Opens in LibreOffice, Word and Google Docs, and stays editable.");
    EXPECT_EQ(formatDetail(OutputFormat::wav), "A sound that plays in VLC, your music player and every audio app.");
    // The comparison is case-sensitive, so an ordinary "pages" or "numbers" in a sentence passes
    // while the application names do not.
    for (const QString& text : texts)
        for (const char* word : {"macOS", "Finder", "TextEdit", "QuickTime", "this Mac", "Numbers", "Pages"})
            EXPECT_FALSE(text.contains(QLatin1String(word))) << text.toStdString();
}

// The window opens each sheet while its flag is set, and the toolbar's Convert reaches the model.
TEST(Sheets, WindowShowsThemFromTheFlags) {
    FakeServices fakes;
    AppModel model(fakes.services());
    model.add(imageOf("V", {std::make_shared<FakeVolume>("V", tenTexts())}), std::nullopt, false, std::nullopt);
    MainWindow window(model);
    window.show();
    // Only the model is told. The window has to react to the flag and create the sheet before this
    // call returns, as the next line uses it at once.
    model.extract();
    ASSERT_TRUE(window.extractSheet());
    EXPECT_TRUE(window.extractSheet()->isVisible());
    // Here the window itself links the closing sheet back to the flag, which the other fixtures do
    // by hand.
    QTest::keyClick(window.extractSheet(), Qt::Key_Escape);
    EXPECT_FALSE(model.showExtract());
    emit window.convertRequested();
    EXPECT_TRUE(model.showConvert());
    ASSERT_TRUE(window.convertSheet());
    EXPECT_TRUE(window.convertSheet()->isVisible());
    // Lets the scan end first, so that closing the sheet is tested without a scan still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.scanningForConvert(); }, jobWaitMs));
    model.setShowConvert(false);
    QCoreApplication::processEvents();
    // The sheet may be deleted or merely hidden after it closes, and either is accepted.
    EXPECT_TRUE(!window.convertSheet() || !window.convertSheet()->isVisible());
}

} // namespace
} // namespace tamsel

namespace tamsel {
namespace {

// --- Batch sheet --------------------------------------------------------------------------

struct ArchiveFixture {
    FakeServices fakes;
    AppModel model{fakes.services()};
    QWidget window;
    // Collects what Open Index hands over, so that the test can check the path without starting a
    // browser.
    std::vector<fs::path> opened;
    ArchiveSheet* sheet;

    ArchiveFixture() {
        window.show();
        // Set before the sheet is built, as if the window had opened it, so that the tests can see
        // the flag fall when the sheet closes.
        model.setShowArchive(true);
        sheet = new ArchiveSheet(model, &window, [this](const fs::path& file) { opened.push_back(file); });
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    }
    // The buttons shown, left to right.
    QStringList buttons() const {
        // Visible buttons alone are listed, with " (off)" added to a disabled one. A single
        // comparison then covers presence, order, wording and state.
        QStringList shown;
        for (QPushButton* b : {sheet->openIndexButton(), sheet->stopButton(), sheet->cancelButton(),
                               sheet->convertButton()})
            if (b->isVisible()) shown << b->text() + (b->isEnabled() ? "" : " (off)");
        return shown;
    }
};

// Makes a report from outcomes alone; the entries have no names. `images` is set independently of
// the number of entries, and the index path need not exist, because the tests just compare it.
ArchiveReport report(std::vector<ArchiveEntry::Outcome> outcomes, int images, bool withIndex) {
    ArchiveReport r;
    for (auto outcome : outcomes) {
        ArchiveEntry e;
        e.outcome = outcome;
        r.entries.push_back(e);
    }
    r.images = images;
    if (withIndex) r.indexHTML = "/tmp/out/index.html";
    return r;
}

TEST(ArchiveSheet, States) {
    ArchiveFixture f;
    EXPECT_EQ(f.sheet->source()->fullText(), "No folder chosen");
    EXPECT_EQ(f.sheet->source()->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_EQ(f.buttons(), (QStringList{"Cancel", "Convert\u2026 (off)"}));
    EXPECT_FALSE(f.sheet->progressBar()->isVisible());
    EXPECT_FALSE(f.sheet->summary()->isVisible());

    f.model.setArchiveSource(fs::path("/media/Floppies"));
    f.model.setArchiveImages({"/media/Floppies/a.dsk"});
    // An image is already in the list, but while the search runs the sheet shows "looking…"
    // instead of a count and keeps Convert… off.
    f.model.setArchiveScanning(true);
    EXPECT_EQ(f.sheet->source()->fullText(), "Floppies: looking\u2026");
    EXPECT_EQ(f.buttons(), (QStringList{"Cancel", "Convert\u2026 (off)"}));
    EXPECT_TRUE(f.sheet->options()->isEnabled());
    EXPECT_TRUE(f.sheet->chooseButton()->isEnabled());

    f.model.setArchiveScanning(false);
    EXPECT_EQ(f.sheet->source()->fullText(), "Floppies: 1 file to try");
    EXPECT_EQ(f.buttons(), (QStringList{"Cancel", "Convert\u2026"}));
    // The same path twelve times: the line depends on the number of files and not on their names.
    f.model.setArchiveImages(std::vector<fs::path>(12, "/media/Floppies/a.dsk"));
    EXPECT_EQ(f.sheet->source()->fullText(), "Floppies: 12 files to try");

    // Running: only Stop; options, Choose Folder…, Escape and closing refused.
    auto task = std::make_shared<Task>();
    // The progress is set before the task because the task is what puts the sheet into its running
    // state. From then on the sheet already has numbers to show, here the "Starting…" of disk 0.
    f.model.setArchiveProgress(ArchiveProgress{0, 5, "", 0, 0});
    f.model.setArchiveTask(task);
    EXPECT_EQ(f.sheet->progressText()->text(), "Starting\u2026");
    EXPECT_EQ(f.sheet->progressBar()->value(), 0);
    EXPECT_EQ(f.buttons(), (QStringList{"Stop"}));
    EXPECT_FALSE(f.sheet->options()->isEnabled());
    EXPECT_FALSE(f.sheet->chooseButton()->isEnabled());
    QTest::keyClick(f.sheet, Qt::Key_Escape);
    QTest::keyClick(f.sheet, Qt::Key_Return);
    // close() returns false when the widget refuses, so closing by the window frame is covered as
    // well as the two keys.
    EXPECT_FALSE(f.sheet->close());
    EXPECT_TRUE(f.sheet->isVisible());
    EXPECT_TRUE(f.model.showArchive());
    EXPECT_TRUE(f.fakes.folders->asked.empty());

    f.model.setArchiveProgress(ArchiveProgress{2, 5, "Games.dsk", 14, 40});
    EXPECT_EQ(f.sheet->progressText()->text(), "Disk 2 of 5: Games.dsk, file 14 of 40");
    // A disk with 0 files drops the "file x of y" part, which would otherwise read "file 0 of 0".
    f.model.setArchiveProgress(ArchiveProgress{3, 4, "Empty.dsk", 0, 0});
    EXPECT_EQ(f.sheet->progressText()->text(), "Disk 3 of 4: Empty.dsk");
    // Disk 3 is the one in hand, so two are complete. With no files there is no fraction to add,
    // and no division by zero either.
    EXPECT_EQ(ArchiveSheet::progressValue(f.model), (std::pair<double, double>{2, 4}));
    f.model.setArchiveProgress(ArchiveProgress{3, 4, "Games.dsk", 10, 40});
    // Two complete disks and 10 of 40 files in the third give 2 + 10 / 40 = 2.25 of 4.
    EXPECT_EQ(ArchiveSheet::progressValue(f.model), (std::pair<double, double>{2.25, 4}));
    // Multiplied crosswise to compare value / maximum with 2.25 / 4 without dividing. It must hold
    // exactly, so the bar's maximum has to be fine enough to show 9/16 as a whole number.
    EXPECT_EQ(f.sheet->progressBar()->value() * 4, f.sheet->progressBar()->maximum() * 2.25);
    // Stop only asks the task to cancel. The sheet stays in its running state until the model lets
    // go of the task, which the test does next.
    f.sheet->stopButton()->click();
    EXPECT_TRUE(task->isCancelled());

    // Finished, green; Open Index calls the desktop.
    f.model.setArchiveTask(nullptr);
    f.model.setArchiveProgress(std::nullopt);
    // A report without a task is the finished state: Cancel turns into Done, and Convert… is
    // offered again for another run.
    f.model.setArchiveReport(report({ArchiveEntry::Outcome::converted}, 1, true));
    EXPECT_EQ(f.buttons(), (QStringList{"Open Index", "Done", "Convert\u2026"}));
    EXPECT_EQ(f.sheet->summary()->text(), "1 of 1 image opened, 1 converted, 0 copied.");
    const QPalette& palette = f.sheet->palette();
    EXPECT_EQ(f.sheet->summary()->palette().color(QPalette::WindowText), kit::statusColor(kit::Status::done, palette));
    f.sheet->openIndexButton()->click();
    EXPECT_EQ(f.opened, std::vector<fs::path>{"/tmp/out/index.html"});

    // An image that did not open, or a run of no image at all, is the warning form.
    for (const ArchiveReport& r : {report({ArchiveEntry::Outcome::converted, ArchiveEntry::Outcome::notOpened}, 2, false),
                                   report({}, 0, true)}) {
        f.model.setArchiveReport(r);
        EXPECT_EQ(f.sheet->summary()->palette().color(QPalette::WindowText),
                  kit::statusColor(kit::Status::warning, palette));
        // The button depends on the report having an index, not on the colour: the first of these
        // reports has none, while the second is a warning too and still shows it.
        EXPECT_EQ(f.sheet->openIndexButton()->isVisible(), r.indexHTML.has_value());
    }
    // Done closes the sheet and keeps the report.
    f.sheet->cancelButton()->click();
    EXPECT_FALSE(f.model.showArchive());
    // Unlike Done in the convert sheet, which clears the job summary, closing here leaves the
    // report in the model.
    EXPECT_TRUE(f.model.archiveReport());
}

// Choosing the source folder, or a folder around it, as the output: the sheet, still open,
// says why at once, also in place of the last run's report; no alert waits behind it for the
// sheet to close.
TEST(ArchiveSheet, ARefusedOutputFolderIsExplainedInTheOpenSheet) {
    FakeServices fakes;
    AppModel model{fakes.services()};
    // The second argument stands in for opening files on the desktop and always claims success.
    MainWindow window{model, [](const std::vector<fs::path>&) { return true; }};
    window.show();
    TempFolder dir;
    const fs::path source = dir.path() / "Floppies";
    fs::create_directories(source);
    model.convertFolder();
    QCoreApplication::processEvents();
    // The window hands out the sheet under a more general type, so the cast also proves that the
    // right kind of dialog was opened.
    auto* sheet = qobject_cast<ArchiveSheet*>(window.archiveSheet());
    ASSERT_TRUE(sheet);
    // Source and images are set directly, without a search. The image a.dsk does not exist on
    // disk, which does not matter because the refusal comes before anything is read.
    model.setArchiveSource(source);
    model.setArchiveImages({source / "a.dsk"});
    const QString why = QStringLiteral(
        "The converted files can\u2019t go into the folder of disk images or a folder around it. "
        "Choose another folder.");
    struct Case {
        const char* before;
        std::optional<ArchiveReport> lastRun;
        fs::path output;
    };
    const std::vector<Case> cases = {
        {"fresh sheet, the source", std::nullopt, source},
        {"fresh sheet, a folder around it", std::nullopt, dir.path()},
        {"after a finished run, the source", report({ArchiveEntry::Outcome::converted}, 1, true),
         source},
        {"after a run with failures, a folder around it",
         report({ArchiveEntry::Outcome::failed}, 1, false), dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // Puts the sheet back to the state named in the case, either fresh or showing an earlier
        // report, before the next refused folder.
        model.setArchiveReport(c.lastRun);
        sheet->convertButton()->click();
        ASSERT_FALSE(fakes.folders->asked.empty());
        fakes.folders->answer(c.output);
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->summary()->isVisible());
        EXPECT_TRUE(sheet->summarySymbol()->isVisible());
        EXPECT_EQ(sheet->summary()->text(), why);
        EXPECT_EQ(sheet->summary()->palette().color(QPalette::WindowText),
                  kit::statusColor(kit::Status::warning, sheet->palette()));
        // Holds for the third case as well, whose earlier report had an index: the refusal
        // replaces that report and its button.
        EXPECT_FALSE(sheet->openIndexButton()->isVisible());
        // Cancel and not Done, since no run was finished with this choice, and Convert… stays on
        // so that another folder can be picked straight away.
        EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(sheet->convertButton()->text(), QStringLiteral("Convert\u2026"));
        EXPECT_TRUE(sheet->convertButton()->isEnabled());
        EXPECT_FALSE(model.archiveTask());
    }
    // Nothing is queued for an alert once the sheet closes.
    EXPECT_TRUE(model.problems().empty());
    sheet->cancelButton()->click();
    QCoreApplication::processEvents();
    // Looked for after the sheet has closed and events have run, because that is when a queued
    // alert would appear.
    EXPECT_EQ(window.findChild<QWidget*>(kit::names::alert), nullptr);

    // Opening the sheet again starts without the old refusal.
    model.convertFolder();
    QCoreApplication::processEvents();
    sheet = qobject_cast<ArchiveSheet*>(window.archiveSheet());
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->summary()->isVisible());
}

TEST(ArchiveSheet, OptionsAreWrittenAndTheForkPickerFollowsTheToggle) {
    ArchiveFixture f;
    // The entry is found by its format value and not by position, so the test does not depend on
    // the order of the list.
    f.sheet->documentsPicker()->setCurrentIndex(f.sheet->documentsPicker()->findData(int(OutputFormat::pdf)));
    EXPECT_EQ(f.model.archiveOptions().documents, OutputFormat::pdf);
    EXPECT_EQ(f.sheet->picturesPicker()->count(), 2);
    f.sheet->forkPicker()->setCurrentIndex(f.sheet->forkPicker()->findData(int(ForkFormat::macBinary)));
    EXPECT_EQ(f.model.archiveOptions().forkFormat, ForkFormat::macBinary);
    // Copying starts switched on. Switching it off disables the fork picker but keeps its choice
    // in both the model and the widget, so switching it on again restores the earlier setting.
    f.sheet->copyOthersBox()->click();
    EXPECT_FALSE(f.model.archiveOptions().copyOthers);
    EXPECT_FALSE(f.sheet->forkPicker()->isEnabled());
    EXPECT_EQ(f.model.archiveOptions().forkFormat, ForkFormat::macBinary);
    EXPECT_EQ(f.sheet->forkPicker()->currentText(), "MacBinary (.bin)");
    f.sheet->copyOthersBox()->click();
    EXPECT_TRUE(f.sheet->forkPicker()->isEnabled());
}

} // namespace
} // namespace tamsel

namespace tamsel {
namespace {

// --- The single-document front ------------------------------------------------------------

// Reads a file the way opening does and adds it to the model.
void openFile(AppModel& model, const fs::path& folder, const std::string& name, const Bytes& bytes) {
    const fs::path path = folder / name;
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // readImage opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    AppModel::ReadResult read = AppModel::readImage(path);
    // Returns from this helper only; the calling test goes on with nothing added to the model.
    ASSERT_TRUE(read.image);
    model.add(std::move(*read.image), path, false, read.document);
}

// Two documents opened on their own, one after the other; clicking the first in the sidebar
// brings back its front with its preview beside it, as when it was opened.
TEST(LooseDocumentView, ComingBackThroughTheSidebarShowsItsPreview) {
    FakeServices fakes;
    AppModel model(fakes.services());
    TempFolder in;
    openFile(
        model, in.path(), "A.wp",
        WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "A", {"The first letter."}));
    // Taken now because back() will be the second document once that is added. The id finds the
    // right sidebar row later.
    const QUuid first = model.images().back().id;
    openFile(
        model, in.path(), "B.wp",
        WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "B", {"The second letter."}));
    MainWindow window(model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* front = window.findChild<LooseDocumentView*>();
    auto* pane = window.findChild<PreviewPane*>();
    auto* sidebar = window.findChild<SidebarView*>();
    ASSERT_TRUE(front && pane && sidebar);
    auto readyWith = [&](const char* text) {
        return QTest::qWaitFor(
            [&] {
                // Asked for anew on each poll, since the pane may not have its box yet or may swap
                // it when the selection changes. The text has to be in a visible box, so a preview
                // that is loaded but hidden does not count.
                const ContentBox* box = pane->contentBox();
                return box && box->isVisible() && box->documentView() &&
                       box->documentView()->toPlainText().contains(QString::fromUtf8(text));
            },
            jobWaitMs);
    };
    EXPECT_TRUE(readyWith("The second letter."));

    QModelIndex row;
    const SidebarModel* items = sidebar->items();
    // The sidebar is a tree of two levels, sections with rows below them; only the rows are
    // compared with the id.
    for (int s = 0; s < items->rowCount(); ++s)
        for (int r = 0; r < items->rowCount(items->index(s, 0)); ++r) {
            const QModelIndex at = items->index(r, 0, items->index(s, 0));
            if (items->entry(at)->item.volume.image == first) row = at;
        }
    ASSERT_TRUE(row.isValid());
    // A real click in the list, not a call to the model, because the path from the sidebar to the
    // preview is what is tested.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {},
                      sidebar->list()->visualRect(row).center());
    EXPECT_EQ(front->nameLabel()->text(), "A.wp");
    EXPECT_TRUE(front->note()->text().startsWith("The preview on the right"));
    EXPECT_TRUE(readyWith("The first letter."));
    // Beside the right text, no visible "No Selection" notice may be left over from the switch.
    for (const kit::EmptyState* empty : pane->findChildren<kit::EmptyState*>())
        EXPECT_FALSE(empty->isVisible() && empty->title() == "No Selection");
}

TEST(LooseDocumentView, WordPerfectWithAPasswordSaysSo) {
    FakeServices fakes;
    AppModel model(fakes.services());
    TempFolder in;
    Bytes doc = WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Secret", {"Nobody may read this."});
    // The builder writes an unprotected document, and its text stays as it was. The two header
    // bytes alone, 0x1234 with the low byte first, have to be enough for the password to be
    // noticed.
    doc[12] = 0x34; // the header's encryption key
    doc[13] = 0x12;
    openFile(model, in.path(), "Locked.wp5", doc);
    // The document is still recognised as WordPerfect; it is its contents that cannot be offered,
    // so the front appears without format rows and explains why.
    ASSERT_TRUE(model.currentImage() && model.currentImage()->detected);

    MainWindow window(model);
    window.show();
    auto* front = window.findChild<LooseDocumentView*>();
    ASSERT_TRUE(front);
    EXPECT_TRUE(front->isVisible());
    EXPECT_TRUE(front->rows().empty());
    EXPECT_TRUE(front->problemLabel()->isVisible());
    EXPECT_EQ(front->problemLabel()->text(),
              "This WordPerfect document has a password, which Morvane can\u2019t open yet.");
    EXPECT_FALSE(front->convertButton()->isEnabled());
}

TEST(LooseDocumentView, WordPerfectInMacBinary) {
    FakeServices fakes;
    AppModel model(fakes.services());
    TempFolder in;
    MacFile letter;
    letter.name = "Letter";
    letter.data = WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Letter", {"Dear Ida, thanks."});
    letter.modified = MacDate::date(0xB0000000u);
    // The file on disk is Letter.bin, while the name inside the wrapper is "Letter". The front has
    // to show the inner name, date and kind.
    openFile(model, in.path(), "Letter.bin", MacBinary::encode(letter));
    ASSERT_TRUE(model.currentImage() && model.currentImage()->detected);

    MainWindow window(model);
    window.show();
    auto* front = window.findChild<LooseDocumentView*>();
    ASSERT_TRUE(front);
    EXPECT_TRUE(front->isVisible()) << "the window shows the document's front";
    EXPECT_EQ(front->nameLabel()->text(), "Letter");
    EXPECT_TRUE(front->detectedLabel()->text().contains("WordPerfect")) << front->detectedLabel()->text().toStdString();
    EXPECT_TRUE(front->sizeLine()->text().contains(" \u00B7 ")) << front->sizeLine()->text().toStdString();
    // An em dash at the end would mean that no date was found; the second document at the end of
    // this test shows that form.
    EXPECT_FALSE(front->sizeLine()->text().endsWith("\u2014"));
    // The modified date as the file table writes it; the kind's own symbol.
    EXPECT_TRUE(front->sizeLine()->text().endsWith(" \u00B7 " + kit::dateText(*letter.modified, true)))
        << front->sizeLine()->text().toStdString();
    auto* symbol = front->findChild<QLabel*>("documentSymbol");
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->property("symbol").toString(),
              QString::fromStdString(FileKinds::symbol(*model.currentImage()->detected->node)));
    EXPECT_FALSE(symbol->pixmap().isNull());
    EXPECT_FALSE(front->problemLabel()->isVisible());

    // Rows in the document's order, the first chosen.
    const std::vector<OutputFormat> formats = model.currentImage()->detected->formats;
    ASSERT_EQ(front->rows().size(), formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(front->rows()[i]->title(), formatTitle(formats[i]));
        EXPECT_EQ(front->rows()[i]->isSelected(), i == 0);
    }
    // The test goes on to use the third row, so it ends here if there are fewer.
    ASSERT_GE(formats.size(), 3u);
    // Picking a row changes the choice and the tooltip, and converts nothing.
    QTest::mouseClick(front->rows()[2], Qt::LeftButton);
    EXPECT_TRUE(front->rows()[2]->isSelected());
    EXPECT_EQ(front->convertButton()->toolTip(), "Choose a folder for the " + formatTitle(formats[2]) + " file");
    EXPECT_TRUE(fakes.folders->asked.empty());

    // The note follows the preview's visibility.
    EXPECT_TRUE(front->note()->text().startsWith("The preview on the right"));
    // Hides the preview pane, and the note must then stop pointing to the right and say how to
    // bring it back.
    model.setShowInspector(false);
    EXPECT_EQ(front->note()->text(),
              "Show the preview (View > Show Preview) to read it first. The original is only read, never changed.");

    // Convert: one file, in the picked format (PDF here).
    ASSERT_EQ(formats[2], OutputFormat::pdf);
    front->convertButton()->click();
    ASSERT_EQ(fakes.folders->asked.size(), 1u);
    EXPECT_EQ(fakes.folders->asked[0].request.prompt, "Convert Here");
    TempFolder out;
    fakes.folders->answer(out.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.jobSummary().has_value(); }, jobWaitMs));
    EXPECT_EQ(*model.jobSummary(), "1 file converted.");
    // Just the one chosen format was written, with no files for the other rows.
    ASSERT_EQ(snapshot(out.path()).size(), 1u);
    ToolRun text = runTool({"pdftotext", (out.path() / "Letter.pdf").string(), "-"}, out.path());
    ASSERT_TRUE(text.ok) << text.err;
    EXPECT_NE(text.out.find("Dear Ida, thanks."), std::string::npos) << text.out;

    // While a job runs Convert… is off and Return does nothing; Open Another… stays.
    model.setJob(Job{"Extracting", 0, 3});
    EXPECT_FALSE(front->convertButton()->isEnabled());
    QTest::keyClick(front, Qt::Key_Return);
    // Still the one panel from the conversion above, so Return asked for nothing.
    EXPECT_EQ(fakes.folders->asked.size(), 1u);
    EXPECT_TRUE(front->openAnotherButton()->isEnabled());
    front->openAnotherButton()->click();
    EXPECT_TRUE(model.showImporter());
    model.setJob(std::nullopt);

    // Another document starts again at its first format.
    MacFile other = letter;
    other.name = "Other";
    // Without a date the size line has to end in an em dash.
    other.modified.reset();
    openFile(model, in.path(), "Other.bin", MacBinary::encode(other));
    // The front created with the window is reused for the new document, so the row picked for the
    // first one must not carry over.
    EXPECT_EQ(front->nameLabel()->text(), "Other");
    EXPECT_TRUE(front->rows()[0]->isSelected());
    EXPECT_TRUE(front->sizeLine()->text().endsWith(" \u00B7 \u2014")) << front->sizeLine()->text().toStdString();
}

} // namespace
} // namespace tamsel

// The convert job: the list and its scan, the run, and the rules that keep a run on the
// list and volume it started from.
#include "bytes/ByteSource.h"
#include "model/AppModel.h"
#include "model/VolumeIndex.h"
#include "samples/HFSBuilder.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"
#include "support/ModelFixtures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace fs = std::filesystem;

namespace tamsel {
namespace {

using namespace testing;

QString statusText(const ConvertItem::Status& status) {
    if (auto done = std::get_if<ConvertItem::Done>(&status)) return "done " + done->fileName;
    if (auto failed = std::get_if<ConvertItem::Failed>(&status)) return "failed " + failed->reason;
    return "waiting";
}

std::vector<QString> statuses(const AppModel& m) {
    std::vector<QString> out;
    for (const ConvertItem& item : m.convertItems())
        out.push_back(statusText(item.status));
    return out;
}

std::vector<QString> paths(const AppModel& m) {
    std::vector<QString> out;
    for (const ConvertItem& item : m.convertItems())
        out.push_back(item.path);
    return out;
}

// Turns the event loop until `done` holds, waking for each event rather than polling, so a
// scan of many round trips is not slowed down; false when jobWaitMs passed first.
template <typename Done> bool waitUntil(Done done) {
    bool late = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] { late = true; });
    bound.start(jobWaitMs);
    while (!done() && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// A text file: TEXT/ttxt, its bytes the first letter of its name.
DiskNode txt(std::string id, std::string name, std::int64_t size) {
    return file(std::move(id), std::move(name), size, FinderInfo::make(FourCC("TEXT"), FourCC("ttxt")));
}

// A model with images open, the first one's volume selected.
struct Harness {
    FakeServices fakes;
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(fakes.services());
    TempFolder out;

    explicit Harness(VolumePtr volume) { add(std::move(volume)); }
    explicit Harness(DiskImage image) { model->add(std::move(image), std::nullopt, false, std::nullopt); }
    void add(VolumePtr volume) {
        model->add(imageOf(volume->name(), {volume}), std::nullopt, false, std::nullopt);
    }
    AppModel& m() { return *model; }
    fs::path dest() const { return out.path(); }

    // Opens the list and waits for its scan to end.
    void scan() {
        model->convert();
        EXPECT_TRUE(model->showConvert());
        EXPECT_TRUE(waitUntil([&] { return !model->scanningForConvert(); }))
            << "the scan did not end";
    }
    QString run() {
        model->startConvert(dest());
        return waitForSummary();
    }
    QString waitForSummary() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->jobSummary().has_value(); }, jobWaitMs))
            << "no summary";
        return model->jobSummary().value_or(QString());
    }
};

// Text files: each offers txt first. An empty one offers nothing.
std::vector<DiskNode> letters() {
    return {folder("d", "Docs", {txt("l", "Letter", 5), folder("o", "Old", {txt("n", "Note", 3)}),
                                 file("e", "Empty", 0)}),
            txt("r", "Read Me", 4)};
}

TEST(ConvertScan, ListsFilesThatOfferFormats) {
    struct Case {
        const char* what;
        std::set<std::string> selection;
        std::vector<QString> paths;
    };
    const Case cases[] = {
        {"nothing selected: the whole volume", {},
         {"Docs \u25B8 Letter", "Docs \u25B8 Old \u25B8 Note", "Read Me"}},
        {"a folder deep down", {"o"}, {"Docs \u25B8 Old \u25B8 Note"}},
        {"a folder and a file inside it: the file once", {"d", "n"},
         {"Docs \u25B8 Letter", "Docs \u25B8 Old \u25B8 Note"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(std::make_shared<FakeVolume>("V", letters()));
        h.m().setSelection(c.selection);
        h.scan();
        EXPECT_EQ(paths(h.m()), c.paths);
        for (const ConvertItem& item : h.m().convertItems()) {
            ASSERT_FALSE(item.formats.empty());
            EXPECT_EQ(item.format, item.formats.front());
            EXPECT_EQ(statusText(item.status), "waiting");
        }
        EXPECT_FALSE(h.m().convertTruncated());
    }
}

// Files over 64 MiB are never read; 2000 files are kept whole, more are cut.
TEST(ConvertScan, LimitsOfTheList) {
    {
        // Were it read, its bytes would offer txt like the small one's.
        Harness h(std::make_shared<FakeVolume>(
            "V", std::vector<DiskNode>{txt("big", "Big", AppModel::convertSizeLimit + 1), txt("s", "Small", 2)}));
        h.scan();
        EXPECT_EQ(paths(h.m()), std::vector<QString>{"Small"});
        EXPECT_EQ(h.m().scanProgress().done, 2);
    }
    for (int count : {2000, 2001}) {
        SCOPED_TRACE(count);
        std::vector<DiskNode> tree;
        for (int i = 0; i < count; ++i)
            tree.push_back(i == count - 1 ? txt("last", "Last", 1) : file("f" + std::to_string(i), "F", 0));
        Harness h(std::make_shared<FakeVolume>("V", tree));
        h.scan();
        EXPECT_EQ(h.m().convertTruncated(), count > 2000);
        EXPECT_EQ(h.m().scanProgress().total, 2000);
        EXPECT_EQ(h.m().scanProgress().done, 2000);
        // Only the last file has bytes; it is in the list only when it was kept.
        EXPECT_EQ(h.m().convertItems().size(), count == 2000 ? 1u : 0u);
    }
}

// Closing the sheet stops the scan at its next check.
TEST(ConvertScan, ClosingTheSheetStopsTheScan) {
    auto volume = std::make_shared<SteppedVolume>("V", letters());
    Harness h(volume);
    h.m().convert();
    ASSERT_TRUE(volume->waitForHeldRead());
    h.m().setShowConvert(false);
    volume->openWide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.m().scanningForConvert(); }, jobWaitMs));
    EXPECT_TRUE(h.m().convertItems().empty());
    EXPECT_EQ(h.m().scanProgress().done, 1);
}

// A scan that a newer one replaced adds nothing to the newer list and does not end it.
TEST(ConvertScan, OlderScanLeavesTheNewerListAlone) {
    auto first = std::make_shared<SteppedVolume>("First", std::vector<DiskNode>{txt("a", "Apple", 3)});
    auto second = std::make_shared<SteppedVolume>("Second", std::vector<DiskNode>{txt("b", "Banana", 3)});
    Harness h(first);
    h.add(second); // selected
    const long before = first.use_count();
    h.m().setVolumeSelection(VolumeRef{h.m().images()[0].id, 0});
    h.m().convert();
    ASSERT_TRUE(first->waitForHeldRead());
    h.m().setVolumeSelection(VolumeRef{h.m().images()[1].id, 0});
    h.m().convert();
    ASSERT_TRUE(second->waitForHeldRead());
    first->openWide();
    // The first scan's step is over once it lets go of its volume (its result either ran
    // here or was dropped).
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.use_count() == before; }, jobWaitMs));
    EXPECT_TRUE(h.m().convertItems().empty());
    EXPECT_TRUE(h.m().scanningForConvert());
    second->openWide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.m().scanningForConvert(); }, jobWaitMs));
    EXPECT_EQ(paths(h.m()), std::vector<QString>{"Banana"});
}

const QString lockedText = QStringLiteral("This WordPerfect document has a password, which Morvane can\u2019t open yet.");

MacFile typedFile(std::string name, Bytes data, const char* type, const char* creator) {
    MacFile f;
    f.name = std::move(name);
    f.data = std::move(data);
    f.finder = FinderInfo::make(FourCC(type), FourCC(creator));
    return f;
}

// A MacWrite letter long enough (some 3,000 characters) that Qt lays it out a piece at a
// time, the rest on a timer of the thread that lays it out.
std::vector<std::string> longLetter() {
    std::vector<std::string> paragraphs;
    for (int i = 1; i <= 60; ++i)
        paragraphs.push_back("Paragraph " + std::to_string(i) + " of a long letter, written long ago.");
    return paragraphs;
}

// A floppy of an empty text file, a MacWrite letter and a WordPerfect 5 document whose
// header carries an encryption key, as WordPerfect writes it when a password is given.
DiskImage documentsFloppy() {
    Bytes locked = WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Secret", {"Nobody may read this."});
    locked[12] = 0x34;
    locked[13] = 0x12;
    MacFile lockedFile;
    lockedFile.name = "Locked.wp5";
    lockedFile.data = std::move(locked);
    std::vector<SampleItem> items = {
        SampleItem::file(typedFile("Empty", {}, "TEXT", "ttxt")),
        SampleItem::file(typedFile("Letter", MacWriteBuilder::build("Letter", longLetter()), "WORD", "MACA")),
        SampleItem::file(lockedFile),
    };
    Bytes disk = HFSBuilder::build("Documents", items, 819200);
    return DiskImage::open(std::make_shared<DataSource>(std::move(disk)), "Documents.img", std::nullopt);
}

TEST(ConvertRun, WritesEachItemAndSaysHowItWent) {
    Harness h(std::make_shared<FakeVolume>(
        "V", std::vector<DiskNode>{txt("l", "Letter.wp", 5), txt("b", "Beta", 2), txt("r", "Read Me", 4)}));
    h.scan();
    ASSERT_EQ(h.m().convertItems().size(), 3u);
    // An existing output name is left alone; the new file takes the next name.
    std::ofstream(h.dest() / "Letter.txt") << "mine";
    const auto before = snapshot(h.dest());

    EXPECT_EQ(h.run(), "3 files converted.");
    EXPECT_FALSE(h.m().job());
    EXPECT_EQ(statuses(h.m()), (std::vector<QString>{"done Letter 2.txt", "done Beta.txt", "done Read Me.txt"}));
    EXPECT_EQ(readAll(h.dest() / "Letter 2.txt"), "LLLLL");
    EXPECT_EQ(readAll(h.dest() / "Letter.txt"), "mine");
    struct stat info {};
    ASSERT_EQ(::stat((h.dest() / "Read Me.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(h.fakes.revealer->revealed, std::vector<fs::path>{h.dest()});
    for (const auto& [path, sum] : before)
        EXPECT_EQ(snapshot(h.dest())[path], sum);
    EXPECT_TRUE(allInside(h.dest()));

    // Everything is done: a second run converts nothing and reveals again.
    EXPECT_EQ(h.run(), "0 files converted.");
    EXPECT_EQ(snapshot(h.dest()).size(), 4u);
}

// A file that cannot be read or exported fails with the reason; the run goes on, and a
// later run leaves failed items as they are while the summary still counts them.
TEST(ConvertRun, FailuresAreItemStatuses) {
    std::vector<DiskNode> tree{txt("a", "Alpha", 3), txt("b", "Beta", 2), txt("c", "Gamma", 4)};
    Harness h(std::make_shared<FakeVolume>("V", tree));
    h.scan();
    ASSERT_EQ(h.m().convertItems().size(), 3u);
    std::vector<ConvertItem> items = h.m().convertItems();
    items[1].format = OutputFormat::wav; // not offered: the export refuses it
    h.m().setConvertItems(items);
    EXPECT_EQ(h.run(), "2 files converted. 1 couldn\u2019t be; each says why.");
    auto s = statuses(h.m());
    EXPECT_EQ(s[0], "done Alpha.txt");
    EXPECT_TRUE(s[1].startsWith("failed ")) << s[1].toStdString();
    EXPECT_GT(s[1].size(), 10);
    EXPECT_EQ(s[2], "done Gamma.txt");
    EXPECT_FALSE(fs::exists(h.dest() / "Beta.wav"));
    EXPECT_EQ(h.run(), "0 files converted. 1 couldn\u2019t be; each says why.");
}

// Each item's status says what is true of its file: an empty text file converts to every
// format it offers, and a document behind a password says so in any format.
TEST(ConvertRun, SaysWhatIsTrueOfEachFile) {
    Harness h(documentsFloppy());
    h.scan();
    std::vector<QString> listed = paths(h.m());
    EXPECT_EQ(listed, (std::vector<QString>{"Empty", "Letter"})); // the locked one offers nothing
    const VolumePtr volume = h.m().images().front().image->volumes().front();
    const auto index = VolumeIndex::build(volume);
    auto item = [&](const std::string& name, OutputFormat format) {
        ConvertItem made;
        for (const DiskNode& child : *volume->root().children)
            if (child.name == name) made.node = index->find(child.id);
        made.path = QString::fromStdString(name);
        made.formats = {format};
        made.format = format;
        return made;
    };
    struct Case {
        OutputFormat format;
        QString written;
    };
    const Case cases[] = {{OutputFormat::txt, "Empty.txt"},
                          {OutputFormat::rtf, "Empty.rtf"},
                          {OutputFormat::docx, "Empty.docx"},
                          {OutputFormat::pdf, "Empty.pdf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        h.m().setConvertItems({item("Empty", c.format), item("Locked.wp5", c.format)});
        EXPECT_EQ(h.run(), "1 file converted. 1 couldn\u2019t be; each says why.");
        EXPECT_EQ(statuses(h.m()), (std::vector<QString>{"done " + c.written, "failed " + lockedText}));
        EXPECT_TRUE(fs::is_regular_file(h.dest() / c.written.toStdString()));
    }
    EXPECT_EQ(readAll(h.dest() / "Empty.txt"), "");
    EXPECT_TRUE(readAll(h.dest() / "Empty.pdf").starts_with("%PDF"));
}

// Documents are laid out and painted on threads that Qt started, where its timers work:
// converting them to PDF makes Qt say nothing about threads.
TEST(ConvertRun, PDFsOnThreadsQtStarted) {
    Harness h(documentsFloppy());
    h.scan();
    std::vector<ConvertItem> items = h.m().convertItems();
    ASSERT_EQ(items.size(), 2u);
    for (ConvertItem& item : items)
        item.format = OutputFormat::pdf;
    h.m().setConvertItems(items);
    QtMessages messages;
    EXPECT_EQ(h.run(), "2 files converted.");
    EXPECT_TRUE(readAll(h.dest() / "Letter.pdf").starts_with("%PDF"));
    for (const std::string& text : messages.texts()) {
        EXPECT_EQ(text.find("QBasicTimer"), std::string::npos) << text;
        EXPECT_EQ(text.find("QThread"), std::string::npos) << text;
    }
}

// Names a file system would not take as they are still land inside the chosen folder.
TEST(ConvertRun, OddNamesStayInside) {
    std::string longName;
    while (longName.size() < 300)
        longName += "\u00E9t\u00E9 ";
    Harness h(std::make_shared<FakeVolume>(
        "V", std::vector<DiskNode>{txt("a", "../up", 2), txt("b", "", 2), txt("c", "..", 2),
                                   txt("d", longName, 2)}));
    h.scan();
    ASSERT_EQ(h.m().convertItems().size(), 4u);
    EXPECT_EQ(h.run(), "4 files converted.");
    EXPECT_TRUE(allInside(h.dest()));
    auto made = snapshot(h.dest());
    EXPECT_EQ(made.size(), 4u);
    for (const auto& [path, sum] : made) {
        EXPECT_EQ(path.find('/'), std::string::npos) << path;
        EXPECT_LE(path.size(), 255u);
    }
}

// Five files whose reads are held: the run is cancelled while it reads the third.
TEST(ConvertRun, CancelAtTheThirdOfFiveLeavesTheRestWaiting) {
    std::vector<DiskNode> tree;
    for (int i = 1; i <= 5; ++i)
        tree.push_back(txt("f" + std::to_string(i), "File " + std::to_string(i), 3));
    auto volume = std::make_shared<SteppedVolume>("Held", tree);
    Harness h(volume);
    h.m().convert();
    volume->pass(5); // the scan's reads
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.m().scanningForConvert(); }, jobWaitMs));
    ASSERT_EQ(h.m().convertItems().size(), 5u);

    h.m().startConvert(h.dest());
    ASSERT_TRUE(h.m().job());
    EXPECT_EQ(h.m().job()->title, "Converting");
    EXPECT_EQ(h.m().job()->total, 5);
    volume->pass(2);
    for (int held = 1; held <= 3; ++held)
        ASSERT_TRUE(volume->waitForHeldRead());
    h.m().jobTask()->cancel();
    volume->pass(1);
    EXPECT_EQ(h.waitForSummary(), "3 files converted.");
    EXPECT_FALSE(h.m().job());
    EXPECT_EQ(statuses(h.m()), (std::vector<QString>{"done File 1.txt", "done File 2.txt", "done File 3.txt",
                                                     "waiting", "waiting"}));
    // A second run takes only the two that wait.
    volume->openWide();
    EXPECT_EQ(h.run(), "2 files converted.");
    EXPECT_EQ(snapshot(h.dest()).size(), 5u);
}

// Reads that wait for the GUI thread do not hold up the window: only a timer on the GUI
// thread lets them through, and both the scan and the run still end.
TEST(ConvertRun, NeverBlocksTheWindow) {
    auto volume = std::make_shared<SteppedVolume>(
        "Gated", std::vector<DiskNode>{txt("a", "Alpha", 3), txt("b", "Beta", 2)});
    Harness h(volume);
    QTimer::singleShot(0, [volume] { volume->pass(2); });
    h.scan();
    EXPECT_EQ(h.m().convertItems().size(), 2u);
    QTimer::singleShot(0, [volume] { volume->pass(2); });
    EXPECT_EQ(h.run(), "2 files converted.");
}

// A run while another job runs is refused, also when the destination panel answers late.
TEST(ConvertMends, SecondJobIsRefused) {
    std::vector<DiskNode> tree{txt("a", "Alpha", 3), txt("b", "Beta", 3)};
    auto volume = std::make_shared<SteppedVolume>("Held", tree);
    Harness h(volume);
    h.m().convert();
    volume->pass(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.m().scanningForConvert(); }, jobWaitMs));
    h.m().startExtract(h.dest()); // held at its first read
    ASSERT_TRUE(volume->waitForHeldRead());
    const TaskHandle extracting = h.m().jobTask();

    TempFolder other;
    h.m().startConvert(other.path());
    h.m().convert();
    EXPECT_EQ(h.m().jobTask(), extracting);
    EXPECT_EQ(h.m().job()->title, "Extracting");
    EXPECT_EQ(h.m().convertItems().size(), 2u);

    volume->openWide();
    EXPECT_EQ(h.waitForSummary(), "2 files extracted.");
    EXPECT_TRUE(fs::is_empty(other.path()));
    EXPECT_EQ(statuses(h.m()), (std::vector<QString>{"waiting", "waiting"}));
}

// Two images with the same tree: the list made from the first is converted from the first,
// whichever volume is selected when the run starts; once that image closes, nothing runs.
TEST(ConvertMends, RunStaysOnTheListsVolume) {
    auto image = [](const char* text) {
        MacFile f;
        f.name = "Note";
        f.data.assign(text, text + std::strlen(text));
        f.finder = FinderInfo::make(FourCC("TEXT"), FourCC("ttxt"));
        Bytes disk = HFSBuilder::build("Disk", {SampleItem::file(f)}, 819200);
        return DiskImage::open(std::make_shared<DataSource>(std::move(disk)), "Disk.img", std::nullopt);
    };
    Harness h(image("alpha words"));
    h.m().add(image("OTHER WORDS"), std::nullopt, false, std::nullopt);
    h.m().setVolumeSelection(VolumeRef{h.m().images()[0].id, 0});
    h.scan();
    ASSERT_EQ(h.m().convertItems().size(), 1u);
    std::vector<ConvertItem> items = h.m().convertItems();
    items[0].format = OutputFormat::txt;
    h.m().setConvertItems(items);

    h.m().setVolumeSelection(VolumeRef{h.m().images()[1].id, 0});
    EXPECT_EQ(h.run(), "1 file converted.");
    EXPECT_EQ(readAll(h.dest() / "Note.txt").substr(0, 11), "alpha words");

    // Closed: the list's image is gone, so the run is refused.
    items[0].status = ConvertItem::Waiting{};
    h.m().setConvertItems(items);
    h.m().close(h.m().images()[0].id);
    TempFolder other;
    h.m().startConvert(other.path());
    EXPECT_FALSE(h.m().job());
    EXPECT_TRUE(fs::is_empty(other.path()));
}

// A file chosen twice is one item: one run converts it once and leaves nothing waiting.
TEST(ConvertMends, FileChosenTwiceIsOneItem) {
    Harness h(std::make_shared<FakeVolume>("V", letters()));
    h.m().setSelection({"l", "d"});
    h.scan();
    EXPECT_EQ(h.m().convertItems().size(), 2u);
    EXPECT_EQ(h.run(), "2 files converted.");
    for (const QString& s : statuses(h.m()))
        EXPECT_TRUE(s.startsWith("done ")) << s.toStdString();
    EXPECT_EQ(h.run(), "0 files converted.");
    EXPECT_EQ(snapshot(h.dest()).size(), 2u);
}

TEST(ConvertDocument, ConvertsTheLooseDocumentIntoTheChosenFolder) {
    auto volume = std::make_shared<FakeVolume>("V", std::vector<DiskNode>{txt("l", "Letter", 5)});
    FakeServices fakes;
    AppModel m(fakes.services());
    LooseDocument document;
    auto index = VolumeIndex::build(volume);
    document.node = index->find("l");
    document.format = "Text";
    document.formats = {OutputFormat::txt, OutputFormat::pdf};
    m.add(imageOf("Letter", {volume}), std::nullopt, false, document);
    m.convertDocument(OutputFormat::pdf);
    ASSERT_EQ(fakes.folders->asked.size(), 1u);
    EXPECT_EQ(fakes.folders->asked[0].request.prompt, "Convert Here");
    EXPECT_FALSE(m.showConvert());
    TempFolder out;
    fakes.folders->answer(out.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.jobSummary().has_value(); }, jobWaitMs));
    EXPECT_EQ(*m.jobSummary(), "1 file converted.");
    EXPECT_TRUE(readAll(out.path() / "Letter.pdf").starts_with("%PDF"));
}

} // namespace
} // namespace tamsel

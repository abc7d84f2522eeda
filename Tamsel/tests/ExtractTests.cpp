// The extract job: its plan, its loop on the pool, the summary, cancelling, and the rule
// that only one job runs at a time.
#include "bytes/ByteSource.h"
#include "model/AppModel.h"
#include "samples/HFSBuilder.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"
#include "support/ModelFixtures.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <fstream>

namespace fs = std::filesystem;

namespace tamsel {
namespace {

using namespace testing;

NodeRef ref(DiskNode node) {
    return std::make_shared<const DiskNode>(std::move(node));
}

// What a plan says, one text per step: "Docs/Old | Letter", "Docs/Old | -".
std::vector<std::string> describe(const std::vector<AppModel::ExtractStep>& steps) {
    std::vector<std::string> out;
    for (const auto& step : steps) {
        std::string line;
        for (const DiskNode& f : step.folders) {
            EXPECT_TRUE(f.children && f.children->empty()) << "a plan holds no subtrees";
            line += (line.empty() ? "" : "/") + f.name;
        }
        line += " | " + (step.file ? step.file->name : std::string("-"));
        out.push_back(line);
    }
    return out;
}

TEST(ExtractPlan, StepsInPreOrder) {
    const DiskNode docs = folder("docs", "Docs", {file("letter", "Letter"), folder("old", "Old", {}),
                                                  folder("deep", "Deep", {file("note", "Note")})});
    const DiskNode loose = file("loose", "Loose");
    const DiskNode letter = file("letter", "Letter");
    struct Case {
        const char* what;
        std::vector<NodeRef> nodes;
        bool keepFolders;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"folders kept", {ref(docs), ref(loose)}, true,
         {"Docs | Letter", "Docs/Old | -", "Docs/Deep | Note", " | Loose"}},
        {"folders dropped: empty ones vanish", {ref(docs), ref(loose)}, false,
         {" | Letter", " | Note", " | Loose"}},
        {"a folder and a file inside it", {ref(docs), ref(letter)}, true,
         {"Docs | Letter", "Docs/Old | -", "Docs/Deep | Note", " | Letter"}},
        {"an empty folder alone", {ref(folder("e", "Empty", {}))}, true, {"Empty | -"}},
        {"an empty folder alone, folders dropped", {ref(folder("e", "Empty", {}))}, false, {}},
        {"nothing", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(AppModel::extractPlan(c.nodes, c.keepFolders)), c.steps);
    }
}

// A model with one image open and its volume selected.
struct Harness {
    FakeServices fakes;
    std::unique_ptr<AppModel> model;
    TempFolder out;

    explicit Harness(VolumePtr volume, std::shared_ptr<const ExtendedAttributes> attributes = {}) {
        Services services = fakes.services();
        services.attributes = std::move(attributes);
        model = std::make_unique<AppModel>(services);
        model->add(imageOf(volume->name(), {volume}), std::nullopt, false, std::nullopt);
    }
    explicit Harness(DiskImage image, std::shared_ptr<const ExtendedAttributes> attributes = {}) {
        Services services = fakes.services();
        services.attributes = std::move(attributes);
        model = std::make_unique<AppModel>(services);
        model->add(std::move(image), std::nullopt, false, std::nullopt);
    }

    AppModel& m() { return *model; }
    fs::path dest() const { return out.path(); }

    // Starts the job into the destination and waits for its summary.
    QString extract() {
        model->startExtract(dest());
        EXPECT_TRUE(model->job());
        return waitForSummary();
    }
    QString waitForSummary() {
        bool done = QTest::qWaitFor([&] { return model->jobSummary().has_value(); }, jobWaitMs);
        EXPECT_TRUE(done) << "no summary";
        return model->jobSummary().value_or(QString());
    }
};

std::vector<SampleItem> sampleTree() {
    auto mac = [](std::string name, std::string data, std::string resource = {},
                  const char* type = nullptr) {
        MacFile f;
        f.name = std::move(name);
        f.data.assign(data.begin(), data.end());
        f.resource.assign(resource.begin(), resource.end());
        if (type) f.finder = FinderInfo::make(FourCC(type), FourCC("ttxt"));
        return f;
    };
    std::string big(6000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7) % 251);
    return {
        SampleItem::file(mac("Read Me", "Hello there", "RSRC one", "TEXT")),
        SampleItem::folder("Letters", {SampleItem::file(mac("Letter 1", "first letter")),
                                       SampleItem::file(mac("Letter 2", big, "", nullptr), true),
                                       SampleItem::folder("Empty", {})}),
        SampleItem::folder("Pictures", {SampleItem::file(mac("Picture", "PNTG", "RSRC two", "PNTG")),
                                        SampleItem::file(mac("Sound", "", "RSRC three"))}),
    };
}

DiskImage sampleImage(Bytes* keep = nullptr) {
    Bytes disk = HFSBuilder::build("Sample", sampleTree(), 819200);
    if (keep) *keep = disk;
    return DiskImage::open(std::make_shared<DataSource>(std::move(disk)), "Sample.img", std::nullopt);
}

// The whole volume, folders kept, in the native form: the data forks are what hfsutils copies
// out of the same image, the resource forks sit in the attributes, empty folders are made.
TEST(Extract, WholeVolumeMatchesHfsutils) {
    Bytes disk;
    Harness h(sampleImage(&disk));
    EXPECT_EQ(h.extract(), "5 files extracted.");
    EXPECT_FALSE(h.m().job());
    EXPECT_EQ(h.fakes.revealer->revealed, std::vector<fs::path>{h.dest()});
    EXPECT_TRUE(allInside(h.dest()));

    TempFolder home;
    {
        std::ofstream(home.path() / "disk.hfs", std::ios::binary)
            .write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));
    }
    const std::map<std::string, std::string> env{{"HOME", home.path().string()}};
    ASSERT_TRUE(runTool({"hmount", "disk.hfs"}, home.path(), env).ok);
    const std::pair<const char*, const char*> files[] = {
        {":Read Me", "Read Me"},
        {":Letters:Letter 1", "Letters/Letter 1"},
        {":Letters:Letter 2", "Letters/Letter 2"},
        {":Pictures:Picture", "Pictures/Picture"},
        {":Pictures:Sound", "Pictures/Sound"},
    };
    int n = 0;
    for (const auto& [hfsPath, ours] : files) {
        SCOPED_TRACE(ours);
        fs::path copy = home.path() / ("copy" + std::to_string(n++));
        ASSERT_TRUE(runTool({"hcopy", "-r", hfsPath, copy.string()}, home.path(), env).ok);
        ASSERT_TRUE(fs::exists(h.dest() / ours));
        EXPECT_EQ(readAll(h.dest() / ours), readAll(copy));
    }
    runTool({"humount"}, home.path(), env);

    EXPECT_TRUE(fs::is_directory(h.dest() / "Letters" / "Empty"));
    EXPECT_TRUE(fs::is_empty(h.dest() / "Letters" / "Empty"));
    // The resource fork as getfattr (attr) reads it back.
    ToolRun fork = runTool({"getfattr", "--only-values", "-n", "user.com.apple.ResourceFork",
                            (h.dest() / "Pictures" / "Picture").string()},
                           h.dest());
    ASSERT_TRUE(fork.ok) << fork.err;
    EXPECT_EQ(fork.out, "RSRC two");
}

// The job's counts, names and failures, on hand-made volumes whose names a file system
// would not take as they are.
TEST(Extract, NamesStayInsideTheDestination) {
    const std::string longName = [] {
        std::string s;
        while (s.size() < 300)
            s += "\u00E9t\u00E9 "; // 2-byte letters, so a cut could split one
        return s;
    }();
    struct Case {
        const char* what;
        std::vector<DiskNode> tree;
        bool keepFolders;
        QString summary;
        std::set<std::string> made; // relative paths of what is new in the destination
    };
    const Case cases[] = {
        {"slash, dot-dot and empty names",
         {folder("a", "..", {file("b", "a/b", 3), file("c", "..", 2)}), folder("d", "", {file("e", "", 1)}),
          folder("f", "x/../..", {})},
         true, "3 files extracted.",
         {"Untitled", "Untitled/a:b", "Untitled/Untitled", "Untitled 2", "Untitled 2/Untitled",
          "x:..:.."}},
        {"same names with folders dropped",
         {folder("a", "One", {file("b", "Same", 1)}), folder("c", "Two", {file("d", "Same", 2)})}, false,
         "2 files extracted.", {"Same", "Same 2"}},
        {"names of 300 bytes", {folder("a", longName, {file("b", longName, 4)})}, true,
         "1 file extracted.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(std::make_shared<FakeVolume>("Odd", c.tree));
        h.m().setKeepFolders(c.keepFolders);
        EXPECT_EQ(h.extract(), c.summary);
        EXPECT_TRUE(allInside(h.dest()));
        auto after = snapshot(h.dest());
        if (!c.made.empty()) {
            std::set<std::string> names;
            for (const auto& [path, sum] : after)
                names.insert(path);
            EXPECT_EQ(names, c.made);
        }
        for (const auto& [path, sum] : after)
            for (const auto& part : fs::path(path))
                EXPECT_LE(part.string().size(), 255u) << path;
    }
}

// A destination that already holds a folder and a file of the chosen names gains new ones
// beside them and changes nothing that was there.
TEST(Extract, NothingThereBeforeChanges) {
    Harness h(std::make_shared<FakeVolume>(
        "V", std::vector<DiskNode>{folder("d", "Docs", {file("l", "Letter", 5)}), file("r", "Read Me", 3)}));
    fs::create_directory(h.dest() / "Docs");
    std::ofstream(h.dest() / "Docs" / "Letter") << "old letter";
    std::ofstream(h.dest() / "Read Me") << "old read me";
    const auto before = snapshot(h.dest());

    EXPECT_EQ(h.extract(), "2 files extracted.");
    auto after = snapshot(h.dest());
    for (const auto& [path, sum] : before)
        EXPECT_EQ(after[path], sum) << path;
    EXPECT_EQ(readAll(h.dest() / "Docs 2" / "Letter"), "LLLLL");
    EXPECT_EQ(readAll(h.dest() / "Read Me 2"), "RRR");
    EXPECT_EQ(after.size(), before.size() + 3);
}

// A folder and a file inside it, both selected: the file is written twice, once inside the
// folder's copy and once on its own (the plan follows the selection; nothing is merged).
TEST(Extract, FolderAndAFileInsideItSelected) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        Harness h(std::make_shared<FakeVolume>(
            "V", std::vector<DiskNode>{folder("d", "Docs", {file("l", "Letter", 2)}), file("o", "Other", 1)}));
        h.m().setSelection({"d", "l"});
        h.m().setKeepFolders(keep);
        EXPECT_EQ(h.extract(), "2 files extracted.");
        std::set<std::string> names;
        for (const auto& [path, sum] : snapshot(h.dest()))
            names.insert(path);
        const std::set<std::string> letters = keep ? std::set<std::string>{"Docs/Letter", "Letter"}
                                                   : std::set<std::string>{"Letter", "Letter 2"};
        std::set<std::string> expected = letters;
        if (keep) expected.insert("Docs");
        EXPECT_EQ(names, expected);
        for (const std::string& path : letters)
            EXPECT_EQ(readAll(h.dest() / path), "LL") << path;
    }
}

// A drive that refuses the attributes: each file with a fork or Finder information gets a
// "._" companion, and the summary counts them.
TEST(Extract, RefusedAttributesAreCounted) {
    Harness h(sampleImage(), std::make_shared<RefusingAttributes>());
    EXPECT_EQ(h.extract(), "5 files extracted. That drive can\u2019t hold resource forks, so 3 were "
                           "saved as ._ files beside their files.");
    EXPECT_TRUE(fs::exists(h.dest() / "._Read Me"));
    EXPECT_TRUE(fs::exists(h.dest() / "Pictures" / "._Picture"));
    EXPECT_TRUE(fs::exists(h.dest() / "Pictures" / "._Sound"));
    EXPECT_FALSE(fs::exists(h.dest() / "Letters" / "._Letter 1"));
}

// Extended attributes a drive keeps whatever they are (the host's size limit stands apart).
class KeepingAttributes final : public ExtendedAttributes {
  public:
    bool set(int, const std::string&, ByteSpan) const override { return true; }
};

// What the summary says about "._" companions: counted with their own noun in the singular
// and the plural, and forks only too large for an extended attribute named as such (with the
// limit), not blamed on the drive.
TEST(Extract, CompanionsAreCountedAndExplained) {
    auto typed = [](std::string name, std::size_t forkBytes) {
        MacFile f;
        f.name = std::move(name);
        f.data = {'x'};
        f.resource.assign(forkBytes, 0x5A);
        f.finder = FinderInfo::make(FourCC("TEXT"), FourCC("ttxt"));
        return SampleItem::file(f);
    };
    const std::size_t small = 100, large = ForkWriter::maxAttributeFork + 1;
    const QString tooLarge = QStringLiteral("the 64 KiB an extended attribute can hold");
    struct Case {
        const char* what;
        std::vector<std::size_t> forks;
        bool refusing;
        QString summary;
    };
    const std::vector<Case> cases{
        {"one fork refused", {small}, true,
         "1 file extracted. That drive can\u2019t hold resource forks, so 1 was saved as a ._ file beside its file."},
        {"two forks refused", {small, small}, true,
         "2 files extracted. That drive can\u2019t hold resource forks, so 2 were saved as ._ files beside their "
         "files."},
        {"one fork too large", {large, small}, false,
         "2 files extracted. 1 resource fork is larger than " + tooLarge +
             ", so it was saved as a ._ file beside its file."},
        {"two forks too large", {large, large}, false,
         "2 files extracted. 2 resource forks are larger than " + tooLarge +
             ", so they were saved as ._ files beside their files."},
        {"a drive that refuses even a large fork's Finder information", {large, small}, true,
         "2 files extracted. That drive can\u2019t hold resource forks, so 2 were saved as ._ files beside their "
         "files."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SampleItem> items;
        for (std::size_t i = 0; i < c.forks.size(); ++i)
            items.push_back(typed("File " + std::to_string(i + 1), c.forks[i]));
        Bytes disk = HFSBuilder::build("Forks", items, 819200);
        std::shared_ptr<const ExtendedAttributes> attributes;
        if (c.refusing) attributes = std::make_shared<RefusingAttributes>();
        else attributes = std::make_shared<KeepingAttributes>();
        Harness h(DiskImage::open(std::make_shared<DataSource>(std::move(disk)), "Forks.img", std::nullopt),
                  attributes);
        EXPECT_EQ(h.extract(), c.summary);
    }
}

TEST(Extract, FailuresBecomeLinesAndTheJobGoesOn) {
    std::vector<DiskNode> tree;
    std::set<std::string> failing;
    for (int i = 1; i <= 12; ++i) {
        tree.push_back(file("bad" + std::to_string(i), "Bad " + std::to_string(i), 2));
        failing.insert("Bad " + std::to_string(i));
    }
    tree.push_back(file("good", "Good", 4));
    Harness h(std::make_shared<FailingVolume>("Damaged", tree, failing));
    QString summary = h.extract();
    QStringList lines = summary.split('\n');
    ASSERT_EQ(lines.size(), 13); // count, blank, heading, ten lines
    EXPECT_EQ(lines[0], "1 file extracted.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "These couldn\u2019t be copied:");
    EXPECT_EQ(lines[3], "Bad 1: The file\u2019s data ends early. The image may be incomplete.");
    EXPECT_TRUE(lines[12].startsWith("Bad 10: "));
    EXPECT_EQ(readAll(h.dest() / "Good"), "GGGG");
}

// A folder that cannot be made is not remembered: every file below it reports itself.
TEST(Extract, FolderThatCannotBeMadeFailsEachFileBelow) {
    Harness h(std::make_shared<FakeVolume>(
        "V", std::vector<DiskNode>{folder("d", "Docs", {file("a", "A", 1), file("b", "B", 1)}),
                                   folder("e", "Empty", {})}));
    fs::path gone = h.dest() / "gone";
    h.m().startExtract(gone); // a destination that vanished after it was chosen
    QString summary = h.waitForSummary();
    QStringList lines = summary.split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "0 files extracted.");
    EXPECT_TRUE(lines[3].startsWith("A: The folder \u201CDocs\u201D couldn\u2019t be made")) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith("B: ")) << lines[4].toStdString();
    EXPECT_TRUE(lines[5].startsWith("Empty: ")) << lines[5].toStdString();
    EXPECT_FALSE(fs::exists(gone));
}

TEST(Extract, NeedsAVolume) {
    FakeServices fakes;
    AppModel m(fakes.services());
    m.extract();
    EXPECT_FALSE(m.showExtract());
    m.startExtract("/nonexistent");
    EXPECT_FALSE(m.job());
    EXPECT_FALSE(m.jobTask());

    Harness h(std::make_shared<FakeVolume>("V", std::vector<DiskNode>{}));
    h.m().extract();
    EXPECT_TRUE(h.m().showExtract());
    EXPECT_EQ(h.extract(), "0 files extracted.");
}

// Five files, each read held until the test lets it through.
struct HeldJob {
    std::shared_ptr<SteppedVolume> volume;
    Harness h;
    static std::vector<DiskNode> files() {
        std::vector<DiskNode> tree;
        for (int i = 1; i <= 5; ++i)
            tree.push_back(file("f" + std::to_string(i), "File " + std::to_string(i), 3));
        return tree;
    }
    HeldJob() : volume(std::make_shared<SteppedVolume>("Held", files())), h(volume) {}
    ~HeldJob() { volume->openWide(); }

    int written() const {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(h.dest()))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    }
};

TEST(Extract, WindowTurnsWhileAStepIsHeld) {
    HeldJob j;
    j.h.m().startExtract(j.h.dest());
    ASSERT_TRUE(j.volume->waitForHeldRead());
    j.volume->pass(1);
    ASSERT_TRUE(j.volume->waitForHeldRead()); // step 2 is held
    // The first step's progress and a timer both reach the GUI thread meanwhile.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired && j.h.m().job() && j.h.m().job()->done == 1; },
                                jobWaitMs));
    EXPECT_EQ(j.h.m().job()->total, 5);
    EXPECT_FALSE(j.h.m().jobSummary());
    j.volume->openWide();
    EXPECT_EQ(j.h.waitForSummary(), "5 files extracted.");
}

// Cancelling while step k is under way: that step finishes, no later one starts, and the
// job still ends with its summary and the reveal.
TEST(Extract, CancelDuringAStepKeepsWhatIsDone) {
    for (int k = 1; k <= 5; k += 2) {
        SCOPED_TRACE(k);
        HeldJob j;
        j.h.m().startExtract(j.h.dest());
        j.volume->pass(k - 1);
        for (int held = 1; held <= k; ++held)
            ASSERT_TRUE(j.volume->waitForHeldRead());
        ASSERT_TRUE(QTest::qWaitFor([&] { return j.h.m().job()->done == k - 1; }, jobWaitMs));
        j.h.m().jobTask()->cancel();
        j.volume->pass(1);
        EXPECT_EQ(j.h.waitForSummary(),
                  k == 1 ? QString("1 file extracted.") : QString("%1 files extracted.").arg(k));
        EXPECT_FALSE(j.h.m().job());
        EXPECT_EQ(j.written(), k);
        EXPECT_EQ(j.h.fakes.revealer->revealed, std::vector<fs::path>{j.h.dest()});
    }
}

// A second start while a job runs is refused: the first keeps its task (so Cancel still
// reaches it) and its own end is what clears `job`.
TEST(Extract, SecondStartWhileAJobRunsIsRefused) {
    HeldJob j;
    j.h.m().startExtract(j.h.dest());
    ASSERT_TRUE(j.volume->waitForHeldRead());
    const TaskHandle first = j.h.m().jobTask();
    TempFolder other;
    j.h.m().setKeepFolders(false);
    j.h.m().startExtract(other.path()); // as when a second destination panel answers
    EXPECT_EQ(j.h.m().jobTask(), first);
    EXPECT_EQ(j.h.m().job()->total, 5);
    first->cancel();
    j.volume->openWide();
    EXPECT_EQ(j.h.waitForSummary(), "1 file extracted.");
    EXPECT_FALSE(j.h.m().job());
    EXPECT_TRUE(fs::is_empty(other.path()));
}

// The model going away in the middle: the loop stops at its next check and nothing of the
// job reaches anything afterwards.
TEST(Extract, ModelGoneMidJob) {
    auto volume = std::make_shared<SteppedVolume>("Held", HeldJob::files());
    Harness h(volume);
    h.m().startExtract(h.dest());
    ASSERT_TRUE(volume->waitForHeldRead());
    auto revealer = h.fakes.revealer;
    h.model.reset();
    volume->openWide();
    // The worker lets go of the volume when its loop has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return volume.use_count() == 1; }, jobWaitMs));
    QCoreApplication::processEvents(); // deliver what the workers posted; nothing more may come
    // The held step finished; its file is the only one, and nothing was revealed.
    EXPECT_EQ(snapshot(h.dest()).size(), 1u);
    EXPECT_TRUE(fs::exists(h.dest() / "File 1"));
    EXPECT_TRUE(revealer->revealed.empty());
}

} // namespace
} // namespace tamsel

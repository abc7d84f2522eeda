// The preview: what a selection shows at once, the background read and render of one file
// with its resources and sounds, stale results thrown away, and renditions made ready to
// display (the rows, pages and texts a pane gets).
#include "bytes/DiskError.h"
#include "images/DiskCopy42.h"
#include "media/MacPaint.h"
#include "media/ResourceFork.h"
#include "model/AppModel.h"
#include "samples/HFSBuilder.h"
#include "samples/MFSBuilder.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "samples/SoundBuilder.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"
#include "wrappers/AppleDouble.h"
#include "wrappers/BinHex.h"
#include "wrappers/MacBinary.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::FakeServices;
using testing::jobWaitMs;

// Both texts are compared character for character with what the pane gets, including the curly
// apostrophe.
const QString drawingFailed = QStringLiteral("This drawing couldn\u2019t be drawn on this computer.");
const QString tooBig = QStringLiteral("This file is too big to preview. You can still extract it.");

struct Model {
    FakeServices fakes;
    AppModel m{fakes.services()};

    // Puts a volume straight into the model, without a file or a background read, so the test
    // decides what each read does. The new image is the last in images(), which is where its id is
    // taken from.
    QUuid add(std::shared_ptr<const Volume> volume) {
        m.add(testing::imageOf("Disk", {std::move(volume)}), std::nullopt, false, std::nullopt);
        return m.images().back().id;
    }
    // Waits (turning the event loop, bounded) until the preview is no longer loading.
    bool settled() {
        // Anything but Loading counts as settled, a failure included, so callers still have to
        // check which state they got. If nothing is loading, this returns at once.
        return QTest::qWaitFor([&] { return !std::holds_alternative<previewstate::Loading>(m.preview()); },
                               jobWaitMs);
    }
    // Null in any state but Ready. The pointer leads into the model's own preview, so fetch it
    // again after each change of selection.
    const previewstate::Ready* ready() const { return std::get_if<previewstate::Ready>(&m.preview()); }
};

// A volume that counts its reads; data reads of the files named in `held` wait until the
// test releases them (bounded, so a broken test fails instead of hanging).
class HeldVolume final : public testing::FakeVolume {
  public:
    HeldVolume(std::vector<DiskNode> topLevel, std::set<std::string> held)
        : FakeVolume("Held", std::move(topLevel)), held_(std::move(held)) {}

    // Each call is counted, whichever fork it asks for. A held one then raises waiting_, which
    // tells the test that a worker has arrived, and sleeps until release(). The bytes themselves
    // come from FakeVolume after the lock is gone, so reads of other files don't queue behind this
    // one.
    Bytes read(const DiskNode& node, Fork fork) const override {
        {
            std::unique_lock lock(mutex_);
            ++reads_;
            if (fork == Fork::data && held_.contains(node.name)) {
                ++waiting_;
                changed_.notify_all();
                // wait_for gives up the mutex while it sleeps; without that, release() and
                // waiting() could never get in from the test's thread. The condition guards
                // against waking for no reason, and lets a read that starts after release() pass
                // straight through.
                const bool released = changed_.wait_for(lock, std::chrono::milliseconds(jobWaitMs),
                                                         [this] { return released_; });
                // Lowered before the throw below, so a read that ran out of time no longer counts
                // as waiting.
                --waiting_;
                if (!released) throw DiskError::io("The test never released this read.");
            }
        }
        return FakeVolume::read(node, fork);
    }
    // The flag is set under the mutex, so a reader can't check it, miss the notification and then
    // sleep on. It never goes back: one call frees the present and all later reads.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  private:
    std::set<std::string> held_;
    // Volume reads are const, yet they have to count and wait, so the mutex, the condition and
    // both counters are mutable. released_ is not, since only release() writes it.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int reads_ = 0;
    mutable int waiting_ = 0;
    bool released_ = false;
};

// The sizes are what the node declares, which is enough for the size limit: that is decided before
// any byte is read.
DiskNode sized(std::string id, std::string name, std::int64_t data, std::int64_t resource) {
    DiskNode node = testing::file(std::move(id), std::move(name), data);
    node.resourceSize = resource;
    return node;
}

// --- What a selection shows at once -------------------------------------------------------

TEST(UpdatePreview, SelectionStatesAndTheSizeLimit) {
    const std::int64_t limit = AppModel::previewSizeLimit;
    // 48 × 1024 × 1024 bytes. The number is spelled out so that a change of the limit is noticed
    // here and not merely followed.
    ASSERT_EQ(limit, 50'331'648);
    auto volume = std::make_shared<HeldVolume>(
        std::vector<DiskNode>{testing::file("a", "Alpha", 3), testing::file("b", "Beta", 3),
                              testing::folder("f", "Folder", {testing::file("c", "Child", 1)}),
                              // FakeVolume reads no resource fork, so the edge costs no memory.
                              sized("edge", "Edge", 1, limit - 1), sized("over", "Over", 1, limit),
                              sized("huge", "Huge", limit, limit)},
        std::set<std::string>{"Edge"});
    Model t;
    t.add(volume);

    t.m.setSelection({"a", "b"});
    ASSERT_TRUE(std::holds_alternative<previewstate::Several>(t.m.preview()));
    EXPECT_EQ(std::get<previewstate::Several>(t.m.preview()).count, 2);
    // Each setSelection in this test stops the sound once, whatever state follows; the seven calls
    // add up to the 7 checked at the end.
    EXPECT_EQ(t.fakes.sounds->stops, 1) << "a playing sound stops";

    t.m.setSelection({"f"});
    ASSERT_TRUE(std::holds_alternative<previewstate::Folder>(t.m.preview()));
    EXPECT_EQ(std::get<previewstate::Folder>(t.m.preview()).node->name, "Folder");

    // Exactly at the limit (both forks together) the file is read.
    t.m.setSelection({"edge"});
    ASSERT_TRUE(std::holds_alternative<previewstate::Loading>(t.m.preview()));
    ASSERT_TRUE(t.m.previewTask());
    ASSERT_TRUE(QTest::qWaitFor([&] { return volume->waiting() == 1; }, jobWaitMs));
    // Taken while Edge's read is parked on its data fork, so that file can't raise the count any
    // further. A rise could only come from the two files below.
    const int readsBefore = volume->reads();

    for (const char* id : {"over", "huge"}) {
        SCOPED_TRACE(id);
        t.m.setSelection({id});
        // There is no wait here: a file over the limit is Ready as soon as setSelection returns,
        // with the message in place of content.
        const auto* ready = t.ready();
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->node->id, id);
        ASSERT_TRUE(std::holds_alternative<preview::Nothing>(ready->content));
        EXPECT_EQ(std::get<preview::Nothing>(ready->content).message, tooBig);
        EXPECT_TRUE(ready->resources.empty());
    }
    EXPECT_EQ(volume->reads(), readsBefore) << "a file over the limit is never read";

    // An id that is not on the volume counts for nothing.
    t.m.setSelection({"a", "gone"});
    ASSERT_TRUE(std::holds_alternative<previewstate::Loading>(t.m.preview()));
    t.m.setSelection({});
    EXPECT_TRUE(std::holds_alternative<previewstate::Empty>(t.m.preview()));
    EXPECT_TRUE(t.m.previewSounds().empty());
    EXPECT_EQ(t.fakes.sounds->stops, 7);
    // Edge's reader is still asleep, although its preview was given up long ago; without this it
    // would sit out its full time limit.
    volume->release();
}

TEST(UpdatePreview, OnlyTheLastSelectionIsShownWhileReadsAreHeld) {
    auto volume = std::make_shared<HeldVolume>(
        std::vector<DiskNode>{testing::file("a", "A file", 8), testing::file("b", "B file", 8)},
        std::set<std::string>{"A file"});
    Model t;
    t.add(volume);
    t.m.setSelection({"a"});
    // setSelection came back while A's read waits, and the event loop still turns.
    ASSERT_TRUE(std::holds_alternative<previewstate::Loading>(t.m.preview()));
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired && volume->waiting() == 1; }, jobWaitMs));
    // A weak pointer watches the task without keeping it alive. A shared one would stop it from
    // ever expiring, and the wait further down depends on that.
    std::weak_ptr<Task> first = t.m.previewTask();

    t.m.setSelection({"b"});
    // Cancelling only marks the task: its worker is still inside the held read and can't be
    // stopped there.
    EXPECT_TRUE(first.lock() && first.lock()->isCancelled());
    // B settles while A's read is still held, so one stuck file must not block the next preview.
    ASSERT_TRUE(t.settled());
    const auto* ready = t.ready();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->node->id, "b");
    ASSERT_TRUE(std::holds_alternative<preview::Text>(ready->content));
    // The eight bytes of "B file" read as eight B's, so the text itself tells whose result
    // arrived.
    EXPECT_EQ(std::get<preview::Text>(ready->content).text, QStringLiteral("BBBBBBBB"));

    // A's read ends after B's preview: its result is dropped unseen.
    QSignalSpy preview(&t.m, &AppModel::previewChanged);
    QSignalSpy sounds(&t.m, &AppModel::previewSoundsChanged);
    volume->release();
    // The task is let go only once its completion has come back and been skipped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.expired(); }, jobWaitMs));
    // Signals still in the queue are delivered here, before the counts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.count(), 0);
    EXPECT_EQ(sounds.count(), 0);
    ASSERT_TRUE(t.ready());
    EXPECT_EQ(t.ready()->node->id, "b");
}

TEST(UpdatePreview, AFailedReadShowsItsMessage) {
    auto volume = std::make_shared<testing::FailingVolume>(
        "Damaged", std::vector<DiskNode>{testing::file("x", "Broken", 10)}, std::set<std::string>{"Broken"});
    Model t;
    t.add(volume);
    t.m.setSelection({"x"});
    ASSERT_TRUE(t.settled());
    const auto* failed = std::get_if<previewstate::Failed>(&t.m.preview());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->node->id, "x");
    // The pane gets the error's own description, unchanged; nothing is put in front of it or after
    // it.
    EXPECT_EQ(failed->message,
              QString::fromStdString(DiskError::truncated("file\u2019s data").errorDescription()));
    EXPECT_TRUE(t.m.previewSounds().empty());
}

// --- Real files, read and rendered -------------------------------------------------------

struct Folder {
    testing::TempFolder dir;
    fs::path write(const std::string& name, const Bytes& bytes) const {
        const fs::path p = dir.path() / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
};

Bytes contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `type` and `creator` must be four characters each, as in "ttxt". They are stored as Finder info,
// which a preview can use to recognise the file. Leaving out `resource` means an empty resource
// fork, hence no sounds.
MacFile macFile(std::string name, Bytes data, const char* type, const char* creator, Bytes resource = {}) {
    MacFile f;
    f.name = std::move(name);
    f.data = std::move(data);
    f.resource = std::move(resource);
    f.finder = FinderInfo::make(FourCC(type), FourCC(creator));
    return f;
}

// Builds a resource fork in the order given, and the tests expect the sounds in that same order.
// Each one is 64 samples of 0x80, the middle of unsigned 8-bit sound and so silence, lasting about
// 6 ms at 11,025 samples a second.
Bytes soundsFork(std::vector<std::pair<std::int16_t, std::string>> sounds, bool withString) {
    std::vector<ResourceFork::Resource> entries;
    for (auto& [id, name] : sounds)
        entries.push_back({FourCC("snd "), id, name, SoundBuilder::build(Bytes(64, 0x80), 11025)});
    // A string resource starts with its length, here 3, followed by the letters; nullopt leaves it
    // without a name. It gives the fork a second type, so the summary has more than sounds to
    // count.
    if (withString) entries.push_back({FourCC("STR "), 1, std::nullopt, {3, 'a', 'b', 'c'}});
    return ResourceFork::build(entries);
}

// A MacPaint picture, black in its top left corner, with two sounds and a string.
MacFile sketch() {
    Bytes bits(MacPaint::pictureBytes, 0);
    // One bit stands for one pixel, so 0xFF blackens the first eight pixels of the top row.
    // isSketch therefore looks for black at x = 0 and white at x = 8.
    bits[0] = 0xFF;
    return macFile("Sketch", MacPaint::encode(bits), "PNTG", "MPNT",
                   soundsFork({{128, "Hello"}, {129, "Goodbye"}}, true));
}

// No resource fork is given, which is why isLetter can demand an empty sound list.
MacFile letter() {
    return macFile("Letter", MacWriteBuilder::build("Letter", {"Dear Ida,", "Thanks for the sweater."}), "WORD",
                   "MACA");
}

std::vector<std::string> soundNames(const std::vector<NamedSound>& sounds) {
    std::vector<std::string> names;
    for (const NamedSound& s : sounds) names.push_back(s.name);
    return names;
}

using Check = std::function<void(const previewstate::Ready&, const std::vector<NamedSound>&)>;

// A failed ASSERT returns from this function alone, and GoogleTest allows it only where the return
// type is void. The calling loop goes on to its next case, so the checks share the signature named
// Check.
void isSketch(const previewstate::Ready& ready, const std::vector<NamedSound>& sounds) {
    const auto* picture = std::get_if<preview::Picture>(&ready.content);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelSize, QSizeF(576, 720));
    EXPECT_EQ(picture->image.size(), QSize(576, 720));
    EXPECT_EQ(picture->image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(picture->image.pixelColor(8, 0), QColor(Qt::white));
    // Resources are summed up by type: two sounds and one string make two entries, not three.
    EXPECT_EQ(ready.resources, (std::vector<ResourceSummary>{{"snd ", 2}, {"STR ", 1}}));
    EXPECT_EQ(soundNames(sounds), (std::vector<std::string>{"Hello", "Goodbye"}));
}

void isLetter(const previewstate::Ready& ready, const std::vector<NamedSound>& sounds) {
    const auto* document = std::get_if<preview::Document>(&ready.content);
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->format.isEmpty());
    ASSERT_TRUE(document->text);
    EXPECT_TRUE(document->text->toPlainText().contains(QStringLiteral("Thanks for the sweater.")));
    // Made on a worker, handed to the window's thread.
    EXPECT_EQ(document->text->thread(), QThread::currentThread());
    EXPECT_TRUE(sounds.empty());
}

// Also used for a file whose resource fork is unreadable: the fork is then treated as having no
// resources and no sounds, and the text is shown all the same.
void isText(const QString& text, const previewstate::Ready& ready, const std::vector<NamedSound>& sounds) {
    const auto* shown = std::get_if<preview::Text>(&ready.content);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, text);
    EXPECT_TRUE(ready.resources.empty());
    EXPECT_TRUE(sounds.empty());
}

// Selects the top-level file named `name` of the current volume and waits for its preview.
const previewstate::Ready* previewOf(Model& t, const std::string& name) {
    // If no row has the name, the earlier selection stays and its preview is still there. The
    // comparison of names at the end turns that into null, so a case can't pass on the file before
    // it.
    for (const Row& row : t.m.rows()) {
        if (row.node->name == name) t.m.setSelection({row.node->id});
    }
    if (!t.settled()) return nullptr;
    const auto* ready = t.ready();
    if (!ready || ready->node->name != name) return nullptr;
    return ready;
}

TEST(PreviewFiles, FilesOfFloppiesPreviewAndTheImagesStayUnchanged) {
    Folder folder;
    // The data fork is empty and the sounds are in the resource fork, so a reader that stopped at
    // the empty data would have nothing to show.
    const MacFile chimes = macFile("Chimes", {}, "sfil", "movr", soundsFork({{1, "Ding"}, {2, "Dong"}}, false));
    // Forty bytes of 0xFF are no valid resource fork. The damage must cost the file its resources
    // and not its text.
    const MacFile damaged = macFile("Damaged", {'H', 'e', 'l', 'l', 'o'}, "TEXT", "ttxt", Bytes(40, 0xFF));
    const Bytes hfs = HFSBuilder::build(
        "Previews", {SampleItem::file(sketch()), SampleItem::file(chimes), SampleItem::file(damaged), SampleItem::file(letter())},
        819'200);
    // The two images differ in wrapping as well as in file system: this one is HFS inside a Disk
    // Copy file, the other a bare MFS volume.
    const fs::path hfsImage = folder.write("Previews.image", DiskCopy42::wrap(hfs, "Previews", {}));
    const fs::path mfsImage =
        folder.write("Old.dsk", MFSBuilder::build("Old", {macFile("Notes", {'n', 'o', 't', 'e', 's'}, "TEXT", "EDIT")}));
    const std::vector<fs::path> images = {hfsImage, mfsImage};
    std::vector<Bytes> before;
    std::vector<fs::file_time_type> stamps;
    for (const fs::path& p : images) {
        // Taken before the model exists, and compared after all previews are done, so a write
        // during opening, reading or rendering would show.
        before.push_back(contents(p));
        stamps.push_back(fs::last_write_time(p));
    }

    Model t;
    struct Case {
        fs::path image;
        std::string file;
        Check check;
    };
    const std::vector<Case> cases = {
        {hfsImage, "Sketch", isSketch},
        // A sound file shows its sounds as its content, and the pane's sound list stays empty.
        {hfsImage, "Chimes",
         [](const previewstate::Ready& ready, const std::vector<NamedSound>& sounds) {
             const auto* shown = std::get_if<preview::Sounds>(&ready.content);
             ASSERT_TRUE(shown);
             EXPECT_EQ(soundNames(shown->sounds), (std::vector<std::string>{"Ding", "Dong"}));
             EXPECT_EQ(ready.resources, (std::vector<ResourceSummary>{{"snd ", 2}}));
             EXPECT_TRUE(sounds.empty());
         }},
        {hfsImage, "Damaged",
         [](const previewstate::Ready& r, const std::vector<NamedSound>& s) { isText("Hello", r, s); }},
        {hfsImage, "Letter", isLetter},
        {mfsImage, "Notes",
         [](const previewstate::Ready& r, const std::vector<NamedSound>& s) { isText("notes", r, s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Four of the five cases name the same image. Opening it again only makes it current, so
        // the total at the end is 2 images and not 5. It also brings the right volume's rows into
        // view for previewOf.
        t.m.open({c.image});
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.m.openingImages().empty(); }, jobWaitMs));
        ASSERT_TRUE(t.m.problems().empty());
        const auto* ready = previewOf(t, c.file);
        ASSERT_TRUE(ready);
        // `ready` points into the model, so it is checked before the next turn of the loop selects
        // another file.
        c.check(*ready, t.m.previewSounds());
    }
    EXPECT_EQ(t.m.images().size(), 2u);
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(contents(images[i]), before[i]) << images[i];
        EXPECT_EQ(fs::last_write_time(images[i]), stamps[i]) << images[i];
    }
}

// A document behind a password says so and offers nothing to convert; an empty text file,
// which converts to empty text, shows that it is empty.
TEST(PreviewFiles, LockedDocumentsAndEmptyFilesSayWhy) {
    Bytes secret = WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Secret", {"Nobody may read this."});
    // With the next line this stores 0x1234, low byte first. The rest of the file stays as built,
    // so the key alone makes the document locked.
    secret[12] = 0x34; // the encryption key WordPerfect writes when a password is given
    secret[13] = 0x12;
    MacFile locked;
    // No type or creator is set, so the document has to be recognised by its name or its bytes.
    locked.name = "Locked.wp5";
    locked.data = std::move(secret);
    Folder folder;
    const fs::path image = folder.write(
        "Kept.dsk", HFSBuilder::build("Kept",
                                      {SampleItem::file(locked), SampleItem::file(macFile("Empty", {}, "TEXT", "ttxt")),
                                       SampleItem::file(letter())},
                                      819'200));
    Model t;
    t.m.open({image});
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.m.openingImages().empty(); }, jobWaitMs));
    struct Case {
        std::string file;
        std::optional<QString> says; // none: a document
        bool locked;
    };
    const Case cases[] = {
        {"Locked.wp5", QStringLiteral("This WordPerfect document has a password, which Morvane can\u2019t open yet."), true},
        {"Empty", QStringLiteral("This file is empty."), false},
        {"Letter", std::nullopt, false},
    };
    // One model serves the three cases, with the locked file first: the two after it must come out
    // unlocked, so the flag may not linger from one preview to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto* ready = previewOf(t, c.file);
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->locked, c.locked);
        if (c.says) {
            const auto* nothing = std::get_if<preview::Nothing>(&ready->content);
            ASSERT_TRUE(nothing);
            // An empty file and a locked one both end as Nothing; the message is what tells the
            // user the difference.
            EXPECT_EQ(nothing->message, *c.says);
        } else {
            isLetter(*ready, t.m.previewSounds());
        }
    }
}

TEST(PreviewFiles, LooseDocumentsPreviewAsTheyOpen) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, Bytes>> files;
        Check check;
    };
    const MacFile paint = sketch();
    const std::vector<Case> cases = {
        {"MacBinary MacWrite", {{"Letter.bin", MacBinary::encode(letter())}}, isLetter},
        {"BinHex MacWrite", {{"Letter.hqx", BinHex::encode(letter())}}, isLetter},
        // The picture's type and sounds are in its "._" companion.
        {"MacPaint with its companion",
         {{"._Sketch", AppleDouble::encode(paint, false)}, {"Sketch", paint.data}},
         isSketch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder and a model for each case, since the test expects exactly one image to be open.
        Folder folder;
        std::vector<fs::path> paths;
        // `paths` keeps the order of c.files, which the comparison by index at the end relies on.
        for (const auto& [name, bytes] : c.files) paths.push_back(folder.write(name, bytes));
        std::vector<fs::file_time_type> stamps;
        for (const fs::path& p : paths) stamps.push_back(fs::last_write_time(p));
        Model t;
        t.m.open(paths);
        ASSERT_TRUE(QTest::qWaitFor([&] { return t.m.openingImages().empty(); }, jobWaitMs));
        // The MacPaint case passes two paths, yet only one image may result: the companion adds to
        // the picture and is not opened itself.
        ASSERT_EQ(t.m.images().size(), 1u);
        ASSERT_TRUE(t.m.images().front().detected);
        // The test selects nothing. Opening a single document selects it, and that alone has to
        // start the preview.
        ASSERT_TRUE(t.settled());
        const auto* ready = t.ready();
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->node->id, t.m.images().front().detected->node->id);
        c.check(*ready, t.m.previewSounds());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(contents(paths[i]), c.files[i].second) << paths[i];
            EXPECT_EQ(fs::last_write_time(paths[i]), stamps[i]) << paths[i];
        }
    }
}

// --- Renditions made ready to display ----------------------------------------------------

std::string svgPage(double width, double height, const std::string& body = "<rect width=\"5\" height=\"5\"/>") {
    // std::to_string writes six decimals, so 100 becomes "100.000000pt". Sizes are in points, and
    // the tests below expect one pixel for each. The default rectangle names no colour, which in
    // SVG means black.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "pt\" height=\"" +
           std::to_string(height) + "pt\">" + body + "</svg>";
}

std::string csvRows(int count) {
    std::string text;
    // The comma inside the quotes must not split the cell, so each row has two cells: "row 1" and
    // "x, y". Every row ends with a line break, the last one too; counting an empty row after it
    // would make 500 rows look like 501.
    for (int i = 1; i <= count; ++i) text += "row " + std::to_string(i) + ",\"x, y\"\n";
    return text;
}

// At 500 rows nothing is cut off and `more` stays false; the 501st row turns it on. With three
// sheets, the 3 rows come from the first: the 700 rows of the second neither show nor set `more`,
// but the sheet is counted.
TEST(PreviewContent, TablesKeepFiveHundredRowsOfTheFirstSheet) {
    struct Case {
        std::string what;
        std::vector<std::string> sheets;
        std::size_t rows;
        bool more;
        int sheetCount;
    };
    const std::vector<Case> cases = {
        {"exactly 500 rows", {csvRows(500)}, 500, false, 1},
        {"501 rows", {csvRows(501)}, 500, true, 1},
        {"many more rows", {csvRows(2000)}, 500, true, 1},
        {"no sheets", {}, 0, false, 0},
        {"three sheets", {csvRows(3), csvRows(700), "z\n"}, 3, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewContent content = AppModel::previewContent(rendered::Table{c.sheets, "ClarisWorks"});
        const auto* table = std::get_if<preview::Table>(&content);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->rows.size(), c.rows);
        EXPECT_EQ(table->more, c.more);
        EXPECT_EQ(table->sheets, c.sheetCount);
        EXPECT_EQ(table->format, QStringLiteral("ClarisWorks"));
        // Without sheets there are no rows, and front() on an empty vector is undefined.
        if (c.rows > 0) {
            EXPECT_EQ(table->rows.front(), (std::vector<QString>{"row 1", "x, y"}));
            // The last row kept is number 500, so the cut falls at the end and no row on the way
            // was skipped.
            EXPECT_EQ(table->rows.back().front(), QStringLiteral("row ") + QString::number(c.rows));
        }
    }
}

TEST(PreviewContent, DrawingsShowTheirFirstTwentyDrawablePagesInOrder) {
    struct Case {
        std::string what;
        std::vector<std::string> pages;
        std::vector<int> widths; // of the pages shown; none for the failure text
    };
    std::vector<std::string> many;
    std::vector<int> firstTwenty;
    for (int i = 0; i < 25; ++i) {
        // Each page gets its own width, 10 to 34, so a width tells which page was drawn. The
        // expected twenty are 10 to 29; a wrong order or a wrong page would show in the list.
        many.push_back(svgPage(10 + i, 8));
        if (i < 20) firstTwenty.push_back(10 + i);
    }
    const std::vector<Case> cases = {
        {"25 pages", many, firstTwenty},
        {"a malformed third page", {svgPage(11, 8), svgPage(12, 8), "<svg", svgPage(14, 8)}, {11, 12, 14}},
        {"no pages", {}, {}},
        {"no page draws", {"<svg", svgPage(0, 5)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewContent content = AppModel::previewContent(rendered::Drawing{c.pages, "ClarisWorks"});
        // An empty list stands for the message: a drawing of which no page can be drawn becomes
        // Nothing and not a Drawing with zero pages. The malformed page in the case with four is
        // dropped without failing its neighbours.
        if (c.widths.empty()) {
            ASSERT_TRUE(std::holds_alternative<preview::Nothing>(content));
            EXPECT_EQ(std::get<preview::Nothing>(content).message, drawingFailed);
            continue;
        }
        const auto* drawing = std::get_if<preview::Drawing>(&content);
        ASSERT_TRUE(drawing);
        EXPECT_EQ(drawing->format, QStringLiteral("ClarisWorks"));
        std::vector<int> widths;
        for (const QImage& page : drawing->pages) widths.push_back(page.width());
        EXPECT_EQ(widths, c.widths);
    }
}

// A drawing may declare pages of any size; each is drawn within the page pixels (lowered
// here to 20,000; the full-size case is in tests/slow).
TEST(PreviewContent, HugeDrawingPagesAreScaledDownAndSmallOnesAreNot) {
    const std::int64_t limit = 20'000;
    // Unscaled, each page would take 99,990,000 pixels. The limit holds for each page by itself,
    // since all twenty are expected at full size for it.
    const std::vector<std::string> huge(20, svgPage(10'000, 9'999, "<rect width=\"5000\" height=\"5000\"/>"));
    PreviewContent content = AppModel::previewContent(rendered::Drawing{huge, "Drawing"}, nullptr, limit);
    const auto* drawing = std::get_if<preview::Drawing>(&content);
    ASSERT_TRUE(drawing);
    ASSERT_EQ(drawing->pages.size(), 20u);
    for (const QImage& page : drawing->pages) {
        // The scale is the square root of 20,000 / 99,990,000, about 0.01414. That gives 141.4 by
        // 141.4, rounded down to 141 each, or 19,881 pixels; 142 by 141 would be 20,022 and over
        // the limit.
        EXPECT_EQ(page.size(), QSize(141, 141)) << "scaled no further than needed";
        // The rectangle covers the top left quarter, in black.
        EXPECT_EQ(page.pixelColor(page.width() / 4, page.height() / 4), QColor(Qt::black));
        // On a side of 141 pixels the rectangle reaches to about 70, so the point at 35 lies
        // inside it and the one at 105 outside.
        EXPECT_EQ(page.pixelColor(page.width() * 3 / 4, page.height() * 3 / 4), QColor(Qt::white));
    }

    struct Case {
        double width, height;
        QSize size;
    };
    // 100 × 200 is exactly 20,000 and stays as it is, and 200 × 50 is below. 400 × 100 is twice
    // the limit, so both sides shrink by 0.707: 282.8 and 70.7, cut to 282 and 70. For 100,000 × 1
    // the factor is 0.447, which leaves less than one pixel of height.
    for (const Case& c : {Case{100, 200, {100, 200}}, Case{200, 50, {200, 50}}, Case{400, 100, {282, 70}},
                          Case{1e6, 1e6, {141, 141}}, Case{1e5, 1, {}}}) {
        PreviewContent one =
            AppModel::previewContent(rendered::Drawing{{svgPage(c.width, c.height)}, "Drawing"}, nullptr, limit);
        const auto* shown = std::get_if<preview::Drawing>(&one);
        // A QSize made without values is −1 by −1 and counts as empty; here it marks the case that
        // must draw nothing.
        if (c.size.isEmpty()) {
            // Scaled to fit, a page this thin is under one pixel wide.
            EXPECT_FALSE(shown) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_TRUE(shown) << c.width << "x" << c.height;
        ASSERT_EQ(shown->pages.size(), 1u);
        EXPECT_EQ(shown->pages.front().size(), c.size) << c.width << "x" << c.height;
    }
}

TEST(PreviewContent, EachRenditionBecomesWhatThePaneShows) {
    // Two pixels, filled with 255 and so white, of which the second is then made red. Two
    // different colours show that neither the pixel order nor the colour channels are swapped.
    Bitmap two(2, 1, std::uint8_t{255});
    two.set(1, 0, 255, 0, 0, 255);
    {
        PreviewContent content = AppModel::previewContent(rendered::Picture{two, "Only the first frame is shown."});
        const auto* picture = std::get_if<preview::Picture>(&content);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixelSize, QSizeF(2, 1));
        EXPECT_EQ(picture->note, QStringLiteral("Only the first frame is shown."));
        EXPECT_EQ(picture->image.pixelColor(0, 0), QColor(Qt::white));
        EXPECT_EQ(picture->image.pixelColor(1, 0), QColor(Qt::red));
    }
    struct Case {
        std::string what;
        Rendered rendition;
        QString nothing; // the message of `nothing`, or empty when something shows
    };
    const std::vector<Case> failures = {
        {"a picture 0 pixels wide", rendered::Picture{Bitmap(0, 5, std::uint8_t{255}), std::nullopt},
         QStringLiteral("This picture couldn\u2019t be drawn.")},
        {"a picture whose pixels are missing", rendered::Picture{Bitmap(4, 4, Bytes(3)), std::nullopt},
         QStringLiteral("This picture couldn\u2019t be drawn.")},
        {"a blank document", rendered::Document{" \n ", "MacWrite"},
         QStringLiteral("This document couldn\u2019t be read.")},
        {"unsupported", rendered::Unsupported{"Morvane can\u2019t show this kind of file."},
         QStringLiteral("Morvane can\u2019t show this kind of file.")},
    };
    // Renditions that exist but can't be shown must end in a message and not in an empty pane:
    // zero width, 3 bytes where 16 pixels are declared, and a document of nothing but white space.
    for (const Case& c : failures) {
        PreviewContent content = AppModel::previewContent(c.rendition);
        ASSERT_TRUE(std::holds_alternative<preview::Nothing>(content)) << c.what;
        EXPECT_EQ(std::get<preview::Nothing>(content).message, c.nothing) << c.what;
    }

    // The accented letter takes two bytes in UTF-8 but one unit in a QString, so the texts match
    // only if the bytes are decoded as UTF-8.
    PreviewContent text = AppModel::previewContent(rendered::Text{"caf\u00E9\nline"});
    ASSERT_TRUE(std::holds_alternative<preview::Text>(text));
    EXPECT_EQ(std::get<preview::Text>(text).text, QStringLiteral("caf\u00E9\nline"));

    PreviewContent document = AppModel::previewContent(rendered::Document{"<p>Hi <b>there</b></p>", "WriteNow"});
    ASSERT_TRUE(std::holds_alternative<preview::Document>(document));
    EXPECT_EQ(std::get<preview::Document>(document).format, QStringLiteral("WriteNow"));
    // The markup is turned into formatting: the tags are gone from the plain text, and the space
    // before the bold word is kept.
    EXPECT_EQ(std::get<preview::Document>(document).text->toPlainText(), QStringLiteral("Hi there"));

    NamedSound sound;
    sound.id = 5;
    sound.name = "Beep";
    PreviewContent sounds = AppModel::previewContent(rendered::Sounds{{sound}});
    ASSERT_TRUE(std::holds_alternative<preview::Sounds>(sounds));
    EXPECT_EQ(soundNames(std::get<preview::Sounds>(sounds).sounds), std::vector<std::string>{"Beep"});

    // Four bytes are no complete sound file, yet they come through unchanged: this step hands
    // audio on without decoding it.
    PreviewContent audio = AppModel::previewContent(rendered::Audio{Bytes{'F', 'O', 'R', 'M'}});
    ASSERT_TRUE(std::holds_alternative<preview::Audio>(audio));
    EXPECT_EQ(std::get<preview::Audio>(audio).bytes, (Bytes{'F', 'O', 'R', 'M'}));
}

} // namespace
} // namespace tamsel

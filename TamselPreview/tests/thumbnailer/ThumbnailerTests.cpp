// The thumbnailer as file managers run it: installed into a prefix, started through the Exec
// line of its entry with no display, session bus or home, and inside a bubblewrap sandbox.

#include "ModuleLoader.h"
#include "Thumbnail.h"

#include "media/MacPaint.h"
#include "media/PICT.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/PictureFixtures.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QTextFrame>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

// --- Sizes --------------------------------------------------------------------------

TEST(ThumbnailSize, FitsKeepingTheShapeAndNeverEnlarges) {
    // Each row is a picture size, the longest side allowed and the expected result. The longer
    // side shrinks to the limit and the other follows in proportion: 576 * 256 / 720 = 204.8 gives
    // 205. For 10000x1 at 128 the short side would come to 0.0128, so it is held at 1. A size with
    // an empty side has no shape to keep and gives a default QSize, which is invalid.
    struct Case {
        QSize in;
        int limit;
        QSize out;
    } cases[] = {
        {{576, 720}, 256, {205, 256}},  // 204.8 rounds up
        {{576, 720}, 1024, {576, 720}}, // never enlarged
        {{800, 1000}, 256, {205, 256}},
        {{2000, 100}, 256, {256, 13}},  // 12.8 rounds up
        {{10000, 1}, 128, {128, 1}},    // at least one pixel
        {{1, 10000}, 128, {1, 128}},
        {{256, 256}, 256, {256, 256}},
        {{0, 5}, 256, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Thumbnail::fitted(c.in, c.limit), c.out) << c.in.width() << "x" << c.in.height();
}

TEST(ThumbnailSize, AcceptsOnlyPositiveDecimalSizes) {
    EXPECT_EQ(Thumbnail::parseSize("256"), 256);
    EXPECT_EQ(Thumbnail::parseSize("1"), 1);
    // A more lenient parser would let some of these through: strtol skips the leading space of "
    // 12", takes the sign of "+5" and stops quietly at the x of "12x". The last string is past
    // 2147483647, the largest 32-bit int, and must be refused, not wrapped.
    for (const char* bad : {"0", "-1", "abc", "", "+5", "12x", " 12", "99999999999"})
        EXPECT_FALSE(Thumbnail::parseSize(bad)) << bad;
}

// --- A document's first page ---------------------------------------------------------

// Documents are drawn by Qt, which wants an application (offscreen in the tests).
void needApplication() {
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static and not locals of the first call. The name is a writable array because argv holds
    // pointers to non-const char.
    static int argc = 1;
    static char name[] = "ThumbnailerTests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object in a process. The static makes it on the first call, and
    // later calls from other tests find it already there. It is never deleted.
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}

// Fills in by hand the reply a provider would give for a document, with the page size thumbnails
// use, so that a test can feed the drawing code HTML of its own.
PreviewReply htmlReply(const std::string& html) {
    PreviewReply reply;
    reply.contentType = PreviewReply::ContentType::html;
    reply.width = Thumbnail::documentWidth;
    reply.height = Thumbnail::documentHeight;
    reply.body = Bytes(html.begin(), html.end());
    return reply;
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A long document: only its beginning, far more than a page but far less than the whole,
// is imported.
TEST(ThumbnailDocument, ImportsOnlyTheBeginningAPageShows) {
    needApplication();
    std::string html = "<html><body>";
    // The number in each paragraph shows which part of the text was imported: the first two must
    // open the plain text, and the last must be absent.
    for (int i = 1; i <= 50000; ++i) html += "<p>Paragraph " + std::to_string(i) + "</p>";
    html += "</body></html>";
    const AttributedText text = Thumbnail::pageText(htmlReply(html));
    // The bounds are wide on purpose: at least 100 blocks is more than a page holds, and at most
    // 4000 is under a tenth of the 50000 given. The exact cut may move between them without
    // failing the test.
    EXPECT_GE(text.document().blockCount(), 100);
    EXPECT_LE(text.document().blockCount(), 4000);
    const std::string plain = text.plainText();
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // without scanning the whole text.
    EXPECT_EQ(plain.rfind("Paragraph 1\nParagraph 2\n", 0), 0u) << plain.substr(0, 40);
    EXPECT_EQ(plain.find("Paragraph 50000"), std::string::npos);
}

// HTML past the import limits is drawn as its text alone: no tables, no styles.
TEST(ThumbnailDocument, HostileHTMLShowsItsTextOnly) {
    needApplication();
    // The first case nests 16 tables. The second opens 200 rounds of five inline elements, 1000 in
    // all, and closes none of them.
    const std::string cases[] = {
        repeated("<table><tr><td>", 16) + "Hello there" + repeated("</td></tr></table>", 16),
        repeated("<b><i><u><s><font>", 200) + "Hello there",
    };
    for (const std::string& html : cases) {
        SCOPED_TRACE(html.substr(0, 30));
        const AttributedText text = Thumbnail::pageText(htmlReply(html));
        EXPECT_EQ(QString::fromStdString(text.plainText()).trimmed(), QStringLiteral("Hello there"));
        EXPECT_TRUE(text.document().rootFrame()->childFrames().isEmpty()); // no table
        for (const TextParagraph& p : text.paragraphs())
            for (const TextRun& run : p.runs) EXPECT_FALSE(run.format.fontWeight() > QFont::Normal);
        const QImage picture = Thumbnail::picture(htmlReply(html));
        ASSERT_FALSE(picture.isNull());
        // The text must also reach the picture, not only the imported document. Counting pixels
        // darker than mid grey in the top left 400 by 100 pixels tells drawn letters from a blank
        // page, which would count 0.
        int dark = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x) dark += qGray(picture.pixel(x, y)) < 128;
        EXPECT_GT(dark, 20);
    }
}

// --- The installed program -------------------------------------------------------------

// A picture as netpbm's pngtopam reads it: grey levels of each pixel.
struct Grey {
    int width = 0, height = 0;
    std::vector<int> level; // 0 black … 255 white, the mean of the channels
    // There is no bounds check, and readWithNetpbm can return a picture with its size set but no
    // levels. Callers compare level.size() with width * height before they read a pixel. The index
    // is computed as size_t so that a large picture does not overflow int.
    int at(int x, int y) const { return level[std::size_t(y) * width + x]; }
    // Darkest and lightest pixel of a rectangle.
    std::pair<int, int> range(int x0, int y0, int x1, int y1) const {
        // The limits start crossed so that the first pixel replaces both. The right and bottom
        // edges are not included, and an empty rectangle returns {255, 0}, darkest above lightest.
        int lo = 255, hi = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) lo = std::min(lo, at(x, y)), hi = std::max(hi, at(x, y));
        return {lo, hi};
    }
};

// Decodes the PNG with a tool independent of the code under test and turns each of the three raw
// netpbm formats into one grey level a pixel. When the format is another one or the data are too
// short, the size is returned with an empty level list.
Grey readWithNetpbm(const fs::path& png) {
    RunResult result = testing::run({"pngtopam", png.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string bytes = result.outText();
    std::istringstream header(bytes);
    std::string magic;
    // A P4 header has no maxval field, so the value stays 1 there and is read only for the other
    // formats.
    int width = 0, height = 0, maxval = 1;
    header >> magic >> width >> height;
    if (magic != "P4") header >> maxval;
    // One whitespace byte parts the header from the pixels. For "P6\n205 256\n255\n" the stream
    // stands at 14 after reading 255, so the pixels start at 15. Skipping whitespace freely would
    // be wrong, as a pixel byte can have the value of a space.
    const std::size_t start = std::size_t(header.tellg()) + 1;
    Grey grey{width, height, {}};
    if (magic == "P4") { // black and white: a bit a pixel, 1 black, rows whole bytes
        // Rows are padded to a whole byte: a width of 205 takes (205 + 7) / 8 = 26 bytes, the last
        // one only partly used.
        const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
        if (bytes.size() < start + rowBytes * height) return grey;
        // The leftmost pixel is the highest bit of its byte. Pixel 10 of a row is in byte 1 under
        // the mask 0x80 >> 2 = 0x20.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                grey.level.push_back(bytes[start + y * rowBytes + x / 8] & (0x80 >> (x % 8)) ? 0
                                                                                             : 255);
        return grey;
    }
    // Any other magic gives 0 channels, which fails the expectation and also stops before the
    // division by channels further down.
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    EXPECT_TRUE(channels && maxval == 255) << magic << " " << maxval;
    if (!channels || bytes.size() < start + std::size_t(width) * height * channels) return grey;
    for (int i = 0; i < width * height; ++i) {
        int sum = 0;
        // Plain char may be signed, and without the cast a level of 255 would be added as -1.
        for (int c = 0; c < channels; ++c) sum += static_cast<unsigned char>(bytes[start + i * channels + c]);
        grey.level.push_back(sum / channels);
    }
    return grey;
}

// Asks ImageMagick for the size in the form "205x256". The format has no line end, so the tests
// can compare the text as it is.
std::string identifySize(const fs::path& png) {
    RunResult result = testing::run({"identify", "-format", "%wx%h", png.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.outText();
}

// The program is installed once for a whole suite, while each test works in a folder of its own.
// Tests drive the installed copy through the words of its entry, so a mistake in the install rules
// or in the entry fails them as surely as one in the program. A suite derived from this class runs
// the same set-up and tear-down again for itself.
class Thumbnailer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        // Installs the thumbnailer component alone from the build folder, which must have been
        // built before. A file left out of that component is then missing for the tests too.
        RunResult installed = testing::run({MORVANE_CMAKE, "--install", MORVANE_BUILD_DIR, "--prefix",
                                            prefix_->path().string(), "--component", "thumbnailer"});
        ASSERT_EQ(installed.status, 0) << installed.err;
        // The entries exist only once the install has succeeded. If it fails, the assertion above
        // returns first and the Exec lines are not read.
        exec_ = entryLine("morvane.thumbnailer", "Exec=");
        documentsExec_ = entryLine("morvane-documents.thumbnailer", "Exec=");
    }

    // The text after `key` on its line of the installed entry `name`.
    static std::string entryLine(const std::string& name, const std::string& key) {
        // The key must stand at the start of a line, so "Exec=" does not match "TryExec=". The
        // first match wins, and a missing file or key gives an empty string.
        std::ifstream entry(prefix_->path() / "share/thumbnailers" / name);
        std::string line;
        while (std::getline(entry, line))
            if (line.rfind(key, 0) == 0) return line.substr(key.size());
        return {};
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }

    // The Exec line with %s, %i and %o put in, split at spaces as the entry's paths have none:
    // the pictures' entry, or the documents' one.
    static std::vector<std::string> command(int size, const fs::path& in, const fs::path& out,
                                            bool documents = false) {
        // Splitting comes before the paths are put in, so a name with a space such as "Left
        // Half.pntg" stays one argument. From "-s %s %i %o" after the program, a size of 256 gives
        // five words: the program, -s, 256, the input and the output.
        std::vector<std::string> words;
        std::istringstream split(documents ? documentsExec_ : exec_);
        for (std::string word; split >> word;) {
            if (word == "%s") word = std::to_string(size);
            else if (word == "%i") word = in.string();
            else if (word == "%o") word = out.string();
            words.push_back(word);
        }
        return words;
    }

    // Only what the sanitizers of a test build read; no DISPLAY, WAYLAND_DISPLAY, HOME or
    // session bus.
    static std::vector<std::string> bareEnvironment() {
        // Each item has the form NAME=value, which env takes as it is and the sandbox test splits
        // again. Variables that are not set are left out, not passed as empty.
        std::vector<std::string> env;
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        return env;
    }

    static RunResult runBare(int size, const fs::path& in, const fs::path& out, bool documents = false) {
        // The order matters: env reads NAME=value words until the first word without an equals
        // sign, which it runs as the program. The Exec line gives the program by its full path, so
        // the cleared PATH does not matter.
        std::vector<std::string> argv{"env", "-i"};
        for (const std::string& v : bareEnvironment()) argv.push_back(v);
        for (const std::string& w : command(size, in, out, documents)) argv.push_back(w);
        return testing::run(argv);
    }

    // Static because the suite's set-up and tear-down are static and all its tests share one
    // install. It is a pointer so that the folder is made when a suite starts, not when the test
    // program loads.
    static inline TempDir* prefix_ = nullptr;
    static inline std::string exec_;
    static inline std::string documentsExec_;
    // GoogleTest makes a new fixture object for each test, so files of one test cannot be seen by
    // the next.
    TempDir dir_;
};

// In MacPaint a set bit is black. Filling the first half of each row's bytes, 36 of 72 for 576
// pixels, gives a sharp vertical edge in the middle that a scaled thumbnail must still show.
Bytes leftHalfBlackMacPaint() {
    Bytes bits(MacPaint::pictureBytes, 0);
    for (int row = 0; row < MacPaint::height; ++row)
        std::fill_n(bits.begin() + row * MacPaint::rowBytes, MacPaint::rowBytes / 2, 0xFF);
    return MacPaint::encode(bits);
}

// The text has to stay short: the document check expects the lower half of the page to be entirely
// white.
const std::vector<std::string> letter = {
    "Dear friend, this letter was typed long ago on a classic computer and still reads well.",
    "The second paragraph says the same again so that there is a little more text to see."};

TEST_F(Thumbnailer, EntriesNameTheInstalledPrograms) {
    // The whole line is compared, so the entry must hold the real path under the prefix, and the
    // size, input and output must come in the order the program reads them.
    EXPECT_EQ(exec_, (prefix_->path() / "bin/morvane-thumbnailer").string() + " -s %s %i %o");
    EXPECT_EQ(documentsExec_,
              (prefix_->path() / "libexec/morvane/morvane-thumbnailer-documents").string() + " -s %s %i %o");
    EXPECT_EQ(entryLine("morvane-documents.thumbnailer", "TryExec="),
              (prefix_->path() / "libexec/morvane/morvane-thumbnailer-documents").string());
}

TEST_F(Thumbnailer, DrawsPicturesAndDocumentsWithoutADisplay) {
    struct Case {
        std::string name;
        Bytes bytes;
        int size;
        std::string expected;
        enum { leftDark, document, none } check;
    };
    // 250 bytes of 8 pixels make the width of 2000, and 100 such rows make the height. The value
    // 0x0F gives stripes of four white and four black pixels.
    Bytes wideBits(std::size_t(250) * 100, 0x0F);
    // At 16384 both expected sizes stay within 4096 * 4096 = 16777216 pixels: the square reaches
    // exactly that, and 8388 * 1999 = 16767612 keeps the long shape just under it. At 256 the long
    // one is 3906 * 256 / 16384 = 61.03, so 61 high.
    const Bytes hugeFrame = testing::readFile(testing::fixture("pictures/pict-8000x8000-one.pict"));
    const Bytes stretched =
        testing::readFile(testing::fixture("pictures/pict-16384x3906-stretch.pict"));
    const Case cases[] = {
        {"Left Half.pntg", leftHalfBlackMacPaint(), 256, "205x256", Case::leftDark},
        {"Left Half.pntg", leftHalfBlackMacPaint(), 1024, "576x720", Case::leftDark},
        {"Wide.pict", PICT::encodeBits(2000, 100, wideBits, 250), 256, "256x13", Case::none},
        // Frames of 64 million pixels are drawn no larger than the thumbnail needs, and no
        // larger than a preview is drawn however large the thumbnail asked for.
        {"Huge frame.pict", hugeFrame, 256, "256x256", Case::none},
        {"Huge frame.pict", hugeFrame, 16384, "4096x4096", Case::none},
        {"Stretched.pict", stretched, 256, "256x61", Case::none},
        {"Stretched.pict", stretched, 16384, "8388x1999", Case::none},
        // A whole MacPaint picture whose packed rows read as a PICT opening.
        {"Lookalike.pnt",
         testing::readFile(testing::fixture("pictures/macpaint-pict-lookalike.pnt")), 256,
         "205x256", Case::none},
        {"Letter.wp5",
         WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Letter", letter), 256,
         "205x256", Case::document},
        {"Letter.mw", MacWriteBuilder::build("Letter", letter), 256, "205x256", Case::document},
    };
    // A document is drawn through its own entry and, handed on, through the pictures' one.
    for (const Case& c : cases) {
        for (bool documents : {false, true}) {
            if (documents && c.check != Case::document) continue;
            SCOPED_TRACE(c.name + " at " + std::to_string(c.size) + (documents ? " through its entry" : ""));
            const fs::path in = dir_ / c.name;
            const fs::path out = dir_ / "out.png";
            testing::writeFile(in, c.bytes);
            RunResult result = runBare(c.size, in, out, documents);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(identifySize(out), c.expected);
            const Grey grey = readWithNetpbm(out);
            // Has to be fatal: Grey::at would read past the end of an empty level list in the
            // checks below.
            ASSERT_EQ(std::size_t(grey.width) * grey.height, grey.level.size());
            const int w = grey.width, h = grey.height;
            if (c.check == Case::leftDark) {
                // Two columns on each side of the middle are left out because scaling may blend
                // the edge. At a width of 205 this looks at columns 0 to 99 and from 104 on. The
                // lightest pixel on the left and the darkest on the right are compared, so one
                // wrong pixel is enough to fail.
                EXPECT_LT(grey.range(0, 0, w / 2 - 2, h).second, 40);  // left half dark
                EXPECT_GT(grey.range(w / 2 + 2, 0, w, h).first, 215); // right half light
            } else if (c.check == Case::document) {
                // At this scale thin letters blend with the white around them and need not come
                // near black, so a darkest pixel under 160 counts as text.
                EXPECT_LT(grey.range(0, 0, w, h / 5).first, 160);     // text at the top
                EXPECT_EQ(grey.range(0, h / 2, w, h).first, 255);     // white page below it
            }
            // Removed so that a later run that writes nothing cannot pass on the picture of an
            // earlier one.
            fs::remove(out);
        }
    }
}

// A WordPerfect document of many paragraphs draws its first page like a short one.
TEST_F(Thumbnailer, LongDocumentDrawsItsFirstPage) {
    std::vector<std::string> paragraphs;
    // Every other paragraph is empty, which makes 10000 lines of text. The page may be filled to
    // its end, so only its top is checked here, not a white lower half.
    for (int i = 0; i < 20000; ++i) paragraphs.push_back(i % 2 ? "" : "A line of the long letter.");
    const fs::path in = dir_ / "Long.wp5";
    const fs::path out = dir_ / "out.png";
    testing::writeFile(in, WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Long", paragraphs));
    RunResult result = runBare(256, in, out);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(identifySize(out), "205x256");
    const Grey grey = readWithNetpbm(out);
    ASSERT_EQ(std::size_t(grey.width) * grey.height, grey.level.size());
    EXPECT_LT(grey.range(0, 0, grey.width, grey.height / 5).first, 160); // text at the top
}

TEST_F(Thumbnailer, FilesWithoutAPreviewFailAndWriteNothing) {
    // The output has a folder to itself, so a partly written or temporary file left beside out.png
    // is noticed as well.
    const fs::path outFolder = dir_ / "out";
    fs::create_directory(outFolder);
    testing::writeFile(dir_ / "notes.txt", std::string("Just some words.\n"));
    testing::writeFile(dir_ / "noise.pntg", testing::randomBytes(4000, 7));
    testing::writeFile(dir_ / "empty.mw", std::string());
    testing::writeFile(dir_ / "Blank",
                       Bytes(104192, 0)); // zeros unpack as a white MacPaint picture
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
    // A program that opened it without checking the kind of file would hang, and so would the file
    // manager waiting for it.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.pntg").c_str(), 0600), 0);
    for (const char* name :
         {"notes.txt", "noise.pntg", "empty.mw", "Blank", "pipe.pntg", "missing.pntg"}) {
        RunResult result = runBare(256, dir_ / name, outFolder / "out.png");
        EXPECT_NE(result.status, 0) << name;
        EXPECT_TRUE(fs::is_empty(outFolder)) << name;
    }
}

// Without a session's runtime folder the document thumbnailer still writes nothing but its
// thumbnail, in the temporary folder or anywhere else, and says nothing.
TEST_F(Thumbnailer, WithoutARuntimeFolderWritesOnlyItsOutput) {
    const fs::path temporary = dir_ / "tmp";
    fs::create_directory(temporary);
    const fs::path in = dir_ / "Letter.wp5";
    testing::writeFile(in, WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Letter", letter));
    const fs::path out = dir_ / "out.png";
    for (bool documents : {false, true}) {
        SCOPED_TRACE(documents ? "through its entry" : "handed on");
        // Built here and not through runBare because TMPDIR must point to a watched folder. Since
        // env -i drops everything else, XDG_RUNTIME_DIR is not set either.
        std::vector<std::string> argv{"env", "-i", "TMPDIR=" + temporary.string()};
        for (const std::string& v : bareEnvironment()) argv.push_back(v);
        for (const std::string& w : command(256, in, out, documents)) argv.push_back(w);
        RunResult result = testing::run(argv);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(fs::is_empty(temporary));
        EXPECT_EQ(identifySize(out), "205x256");
        fs::remove(out);
    }
}

TEST_F(Thumbnailer, WrongArgumentsExitTwo) {
    const fs::path in = dir_ / "p.pntg";
    testing::writeFile(in, leftHalfBlackMacPaint());
    // Only the program's path is wanted from the Exec line, so the size and paths given here do
    // not matter.
    const std::string program = command(1, in, in).front();
    const std::string out = (dir_ / "o.png").string();
    const std::vector<std::vector<std::string>> cases = {
        {program, "-s", "0", in.string(), out},
        {program, "-s", "-1", in.string(), out},
        {program, "-s", "abc", in.string(), out},
        {program, "-s", "256", in.string()},
        {program, "-s", "256", in.string(), out, "extra"},
        {program, "256", in.string(), out},
        {program, "-s", "256", in.string(), in.string()}, // would overwrite what it reads
    };
    for (const auto& argv : cases) {
        // The status is exactly 2, so a caller can tell a wrong call from a file that has no
        // thumbnail.
        EXPECT_EQ(testing::run(argv).status, 2) << argv.size() << " " << argv[2];
        EXPECT_FALSE(fs::exists(out));
    }
    // The last case names the input as the output, which the check for o.png cannot notice, so the
    // input itself is compared with what was written at first.
    EXPECT_EQ(testing::readFile(in), leftHalfBlackMacPaint());
}

TEST_F(Thumbnailer, RunsInAReadOnlySandboxWritingOnlyItsOutput) {
    if (!testing::haveTool("bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
    const fs::path inFolder = dir_ / "in";
    const fs::path outFolder = dir_ / "out";
    fs::create_directories(inFolder);
    fs::create_directories(outFolder);
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
             {"Left Half.pntg", leftHalfBlackMacPaint()},
             {"Letter.wp5", WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Letter", letter)}}) {
        SCOPED_TRACE(name);
        testing::writeFile(inFolder / name, bytes);
        const fs::path out = outFolder / "thumbnail.png";
        // bubblewrap applies these in order, and a later mount covers an earlier one. The whole
        // root comes first, read-only, then empty folders hide /tmp, /root and /home. The prefix
        // and the test's folders are bound after that, as they may lie under a hidden one. The
        // output folder is the only part of the real file system left writable.
        std::vector<std::string> argv{"bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                                      "--tmpfs", "/tmp", "--tmpfs", "/root", "--tmpfs", "/home",
                                      "--ro-bind", prefix_->path().string(), prefix_->path().string(),
                                      "--ro-bind", inFolder.string(), inFolder.string(),
                                      "--bind", outFolder.string(), outFolder.string(),
                                      "--unshare-all", "--die-with-parent", "--clearenv"};
        for (const std::string& v : bareEnvironment()) {
            // --setenv takes the name and the value as two words. The split is at the first equals
            // sign because a value can hold more of them: "ASAN_OPTIONS=detect_leaks=0" gives
            // "ASAN_OPTIONS" and "detect_leaks=0". These come after --clearenv, which would
            // otherwise wipe them.
            const auto equals = v.find('=');
            argv.insert(argv.end(), {"--setenv", v.substr(0, equals), v.substr(equals + 1)});
        }
        for (const std::string& w : command(256, inFolder / name, out, name.ends_with(".wp5"))) argv.push_back(w);
        RunResult result = testing::run(argv);
        ASSERT_EQ(result.status, 0) << result.err;
        // The listing must be exactly the thumbnail, so a stray file beside it fails the test.
        // Removing the thumbnail at the end lets the next file start from an empty folder.
        std::vector<fs::path> written;
        for (const auto& entry : fs::directory_iterator(outFolder)) written.push_back(entry.path());
        EXPECT_EQ(written, std::vector<fs::path>{out});
        EXPECT_EQ(identifySize(out), "205x256");
        fs::remove(out);
    }
}

// Thumbnails are scaled without Qt; they are what Qt's smooth scaling of the whole picture
// gives, within one level a channel, at the size fitted from the real one: pictures of
// other tools, and documents, whose page Qt draws.
TEST_F(Thumbnailer, ThumbnailsMatchQtsScaling) {
    struct Case {
        std::string label;
        std::string name;
        Bytes bytes;
        // The picture's real size, or the page's for a document. The expected thumbnail size is
        // worked out from it and not from the preview, which may have been drawn smaller.
        QSize full;
        bool document = false; // drawn through the documents' entry
    };
    std::vector<Case> cases;
    for (const testing::PictureFixture& fixture : testing::pictureFixtures(dir_))
        cases.push_back({fixture.label, fixture.name, fixture.bytes, {int(fixture.expected.width), int(fixture.expected.height)}});
    // A picture whose type the file manager took for a document's.
    cases.push_back({cases.front().label + " through the documents' entry", cases.front().name,
                     cases.front().bytes, cases.front().full, true});
    const QSize page(Thumbnail::documentWidth, Thumbnail::documentHeight);
    cases.push_back({"WordPerfect 5 letter", "Letter.wp5",
                     WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Letter", letter), page, true});
    cases.push_back({"MacWrite letter", "Letter.mw", MacWriteBuilder::build("Letter", letter), page, true});
    cases.push_back({"styled WordPerfect 6", "styled.wpd", testing::readFile(testing::fixture("documents/styled.wpd")), page, true});
    // This process draws the documents itself for the comparison, so the application must exist
    // before the loop.
    needApplication();
    for (const Case& c : cases) {
        const fs::path in = dir_ / c.name;
        testing::writeFile(in, c.bytes);
        // The reference comes from the same file, drawn whole in this process. The installed
        // program reads it separately below.
        const PreviewReply reply = PreviewProvider::providePreview(in);
        // In 32-bit ARGB whatever kind of PNG the reply is (grey, one bit, RGB): Qt scales
        // those with other means.
        const QImage whole = Thumbnail::picture(reply).convertToFormat(QImage::Format_ARGB32);
        for (int size : {256, 64}) {
            SCOPED_TRACE(c.label + " at " + std::to_string(size));
            const fs::path out = dir_ / "out.png";
            RunResult result = runBare(size, in, out, c.document);
            ASSERT_EQ(result.status, 0) << result.err;
            const testing::Raster ours = testing::rasterOfPNG(out);
            const QSize fitted = Thumbnail::fitted(c.full, size);
            // The fitted size is already rounded to whole pixels, so Qt is told to use it as it
            // stands. Keeping the aspect ratio could make it round a side again.
            const QImage qt = whole.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB888);
            // These sizes must agree before the pixels are compared, as the index into ours.rgb is
            // computed from Qt's width.
            ASSERT_EQ(ours.width, fitted.width());
            ASSERT_EQ(ours.height, fitted.height());
            ASSERT_EQ(qt.size(), fitted);
            int worst = 0;
            for (int y = 0; y < qt.height(); ++y) {
                // Qt pads each row to a multiple of four bytes, so 205 pixels of three bytes take
                // 616 and not 615. Rows are therefore fetched one by one, while our pixels follow
                // each other without gaps.
                const uchar* row = qt.constScanLine(y);
                for (int i = 0; i < qt.width() * 3; ++i)
                    worst = std::max(worst, std::abs(int(row[i]) - int(ours.rgb[std::size_t(y) * qt.width() * 3 + i])));
            }
            EXPECT_LE(worst, 1);
            fs::remove(out);
        }
    }
}

// The program file managers run for every file maps neither Qt nor a document library; the
// one it hands documents to does.
TEST_F(Thumbnailer, PicturesNeedNeitherQtNorDocumentLibraries) {
    // ldd also lists the libraries that other libraries need, so an indirect dependency is found
    // too. A module opened while the program runs does not appear, which is why the writers'
    // module is looked for as a file.
    auto libraries = [](const fs::path& program) {
        RunResult result = testing::run({"ldd", program.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.outText();
    };
    const std::string front = libraries(command(1, "in", "out").front());
    for (const char* name : {"libQt6", "libwpd", "libmwaw", "librevenge"})
        EXPECT_EQ(front.find(name), std::string::npos) << name << " in\n" << front;
    const std::string documents = libraries(prefix_->path() / "libexec/morvane/morvane-thumbnailer-documents");
    for (const char* name : {"libQt6Gui", "libwpd", "libmwaw"})
        EXPECT_NE(documents.find(name), std::string::npos) << name;
    // A document's drawings and pictures are drawn by the writers' module, opened only for
    // them and installed with the thumbnailer.
    for (const char* name : {"librsvg", "libcairo", "libzip"})
        EXPECT_EQ(documents.find(name), std::string::npos) << name << " in\n" << documents;
    EXPECT_TRUE(fs::exists(prefix_->path() / "lib/morvane/morvane-writers.so"));
    // One program is two folders below the prefix and the other only one, yet both must find the
    // same module folder.
    EXPECT_EQ(morvane::moduleFolderOf(prefix_->path() / "libexec/morvane/morvane-thumbnailer-documents"),
              (prefix_->path() / "lib/morvane").string());
    EXPECT_EQ(morvane::moduleFolderOf(prefix_->path() / "bin/morvane-thumbnailer"), (prefix_->path() / "lib/morvane").string());
}

// --- The MIME package ------------------------------------------------------------------

class MimePackage : public Thumbnailer {
  protected:
    // The content type gio gives a file of that name, with our database first or without it.
    std::string contentType(const std::string& name, bool ours) {
        // The content is plain text whatever the name is, so a classic type in the answer can only
        // come from the name. The file is kept for a second call with the same name.
        const fs::path file = dir_ / name;
        if (!fs::exists(file)) testing::writeFile(file, std::string("Some words of plain text.\n"));
        testing::RunOptions options;
        // A data home of the test's own keeps types registered by the user who runs it out of the
        // answer.
        const fs::path home = dir_ / "data-home";
        fs::create_directories(home);
        options.env["XDG_DATA_HOME"] = home.string();
        // Folders named earlier take precedence, so our database is asked before the system's.
        // Without it the answer is what the system alone would say.
        options.env["XDG_DATA_DIRS"] = ours ? (prefix_->path() / "share").string() + ":/usr/share" : "/usr/share";
        RunResult result = testing::run({"gio", "info", "-a", "standard::content-type", file.string()}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        std::smatch match;
        const std::string text = result.outText();
        // The type runs up to the next whitespace. If gio names none, the result is an empty
        // string.
        return std::regex_search(text, match, std::regex("standard::content-type: (\\S+)")) ? match[1].str() : "";
    }
};

TEST_F(MimePackage, IsValidAndBuildsWithoutComplaint) {
    const fs::path package = prefix_->path() / "share/mime/packages/morvane.xml";
    RunResult lint = testing::run({"xmllint", "--noout", package.string()});
    EXPECT_EQ(lint.status, 0) << lint.err;
    // update-mime-database writes its results into the folder it is given and expects the packages
    // in a "packages" folder there. Working on a copy leaves the installed prefix as it was for
    // the other tests.
    const fs::path copy = dir_ / "mime";
    fs::create_directories(copy / "packages");
    fs::copy_file(package, copy / "packages/morvane.xml");
    RunResult update = testing::run({"update-mime-database", "-V", copy.string()});
    EXPECT_EQ(update.status, 0);
    // Leaving out the first letter finds the words with a capital or a small one. The exit status
    // alone is not enough, because a complaint need not change it.
    EXPECT_EQ(update.err.find("rror"), std::string::npos) << update.err;
    EXPECT_EQ(update.err.find("arning"), std::string::npos) << update.err;
}

TEST_F(MimePackage, NamesClassicFilesAndLeavesOthersAlone) {
    if (!testing::haveTool("gio")) GTEST_SKIP() << "gio is not installed";
    const std::pair<const char*, const char*> ours[] = {
        {"Letter.mw", "application/x-macwrite"}, {"Letter.mcw", "application/x-macwrite"},
        {"Letter.wn", "application/x-writenow"}, {"Picture.pnt", "image/x-macpaint"},
        {"Picture.mac", "image/x-macpaint"},     {"Picture.pntg", "image/x-macpaint"},
        {"Drawing.pic", "image/x-pict"},         {"Letter.wp51", "application/vnd.wordperfect"},
        {"Report.cws", "application/x-appleworks-document"},
    };
    for (const auto& [name, type] : ours) EXPECT_EQ(contentType(name, true), type) << name;
    // These are compared with the system's own answer and not with a fixed type, so the test holds
    // whichever database version is installed.
    for (const char* name : {"Letter.doc", "Sheet.wks", "Report.cwk", "Drawing.pict", "notes.txt"})
        EXPECT_EQ(contentType(name, true), contentType(name, false)) << name;
}

// Each type goes to one entry: the pictures to morvane-thumbnailer, the documents to the
// program that draws them; every one of them is a type the MIME database knows.
TEST_F(MimePackage, EveryTypeTheEntriesClaimExists) {
    auto typesOf = [](const char* name) {
        std::vector<std::string> types;
        // An empty piece between two semicolons is dropped, and an entry without the key gives an
        // empty list, which the expectations below would notice.
        std::istringstream split(entryLine(name, "MimeType="));
        for (std::string type; std::getline(split, type, ';');)
            if (!type.empty()) types.push_back(type);
        return types;
    };
    const std::vector<std::string> pictures = typesOf("morvane.thumbnailer");
    const std::vector<std::string> documents = typesOf("morvane-documents.thumbnailer");
    EXPECT_EQ(pictures, (std::vector<std::string>{"image/x-macpaint", "image/x-pict"}));
    EXPECT_EQ(documents.size(), 4u);
    for (const std::string& type : documents) {
        EXPECT_EQ(std::count(pictures.begin(), pictures.end(), type), 0) << type;
        EXPECT_NE(type, "application/msword");
    }
    std::vector<std::string> all = pictures;
    all.insert(all.end(), documents.begin(), documents.end());
    // The compiled database keeps one file for each type, in a folder named after its first half:
    // image/x-pict is looked for as share/mime/image/x-pict.xml, under our prefix or the system's.
    for (const std::string& type : all)
        EXPECT_TRUE(fs::exists(prefix_->path() / "share/mime" / (type + ".xml")) ||
                    fs::exists(fs::path("/usr/share/mime") / (type + ".xml")))
            << type;
    // The application opens what the thumbnailer draws.
    std::ifstream desktop(fs::path(MORVANE_SOURCE_DIR) / "Tamsel/app/data/com.pellow4213.tamsel.desktop");
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string desktopText((std::istreambuf_iterator<char>(desktop)), std::istreambuf_iterator<char>());
    // The semicolon is part of the search so that a longer type beginning with the same letters
    // does not count.
    for (const char* type : {"application/x-macwrite;", "application/x-writenow;"})
        EXPECT_NE(desktopText.find(type), std::string::npos) << type;
}

} // namespace
} // namespace tamsel

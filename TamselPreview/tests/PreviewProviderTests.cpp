/*
 * Calls PreviewProvider in this process and checks the kind, size, body and error text it gives
 * for built, sparse and stored sample files. A reply or a DiskError's text is folded into one
 * comparable Outcome, so success and failure go through the same equality check. The table from
 * coreCases feeds both the check of single replies and the check that threads get the same ones.
 * Where possible the judge is an independent tool run on the same bytes, so the provider isn't
 * measured only against itself.
 */
#include "PreviewProvider.h"

#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "bytes/Unicode.h"
#include "core/ClassicDocuments.h"
#include "core/WordPerfect.h"
#include "media/MacPaint.h"
#include "media/PICT.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"
#include "support/CountingSource.h"
#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>
#include <variant>

namespace tamsel {
namespace {

using namespace tamsel::testing;
using Type = PreviewReply::ContentType;

// What a request gave: a reply or the error's text.
using Outcome = std::variant<PreviewReply, std::string>;

// Runs the request at once, so callers may capture locals by reference. Exceptions other than
// DiskError pass through and fail the test.
Outcome outcome(const std::function<PreviewReply()>& request) {
    try {
        return request();
    } catch (const DiskError& error) {
        return error.errorDescription();
    }
}

Outcome preview(const MacFile& file) {
    return outcome([&] { return PreviewProvider::providePreview(file); });
}

// What the document step alone gives for the file.
Outcome documentStep(const MacFile& file) {
    // Skips the picture tests and goes straight to the converters, WordPerfect first and
    // ClassicDocuments for the rest. The reply's other fields are filled in by hand because
    // CoreTable compares whole replies; a change to the provider's page size, title or encoding
    // has to be repeated here. A converter's DiskError becomes the expected text.
    return outcome([&] {
        std::string html = WordPerfect::identify(file) ? WordPerfect::html(file)
                                                       : ClassicDocuments::html(file);
        PreviewReply reply;
        reply.contentType = Type::html;
        reply.width = 800;
        reply.height = 1000;
        reply.body = Bytes(html.begin(), html.end());
        reply.title = file.name;
        reply.encoding = "utf-8";
        return reply;
    });
}

// Without a type the Finder information stays at its default, and the kind has to come from the
// name or the bytes.
MacFile makeFile(std::string name, Bytes data, const char* type = nullptr) {
    MacFile file;
    file.name = std::move(name);
    file.data = std::move(data);
    if (type) file.finder.type = FourCC(type);
    return file;
}

// Makes neighbouring pixels differ, so the picture isn't one flat colour. Values wrap at 256: in a
// picture 40 wide the last column's first byte is 39 * 7 = 273, stored as 17. The fourth byte of
// each pixel keeps the value the constructor gave it.
Bitmap gradient(int width, int height) {
    Bitmap bitmap(width, height, 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &bitmap.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 7);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = static_cast<std::uint8_t>(x ^ y);
        }
    return bitmap;
}

// One bit a pixel, the leftmost pixel in the highest bit, in cells 3 pixels wide and 2 high. In
// row 0 the pixels 3, 4 and 5 are the first ones set, so its first byte is 0x1C. `rowBytes` must
// be at least the width divided by 8, rounded up; bytes beyond that stay zero.
Bytes checkerBits(int width, int height, int rowBytes) {
    Bytes bits(static_cast<std::size_t>(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x / 3 + y / 2) % 2) bits[y * rowBytes + x / 8] |= 0x80 >> (x % 8);
    return bits;
}

// Each is one line of ASCII without characters that HTML escapes, so CoreTable can search for a
// tool's line in the raw HTML. Keep ampersands, angle brackets and quotes out of them.
const std::vector<std::string> paragraphs{
    "Dear Zoe, the harbour was quiet this morning.",
    "We counted forty boats before the tide turned.",
    "Write soon, and bring the blue umbrella."};

// Repair changes bytes that aren't valid UTF-8, so text that comes back unchanged was valid.
bool validUTF8(const Bytes& bytes) {
    auto repaired = unicode::repairUtf8(bytes);
    return repaired == std::string(bytes.begin(), bytes.end());
}

// One row of the table. The file is built when `make` is called, so each user of the table gets
// its own.
struct Case {
    std::string label;
    std::function<MacFile()> make;
    // A picture of this size, or (0, 0) for an HTML reply; or nothing when the reply is
    // whatever the document step alone gives.
    std::optional<std::pair<int, int>> picture;
    std::string tool; // an independent reader whose paragraphs the HTML must hold
};

// Clears the sample's own Finder information first; otherwise its type could decide the kind in
// the rows meant to test the name or the bytes.
MacFile paintOfType(std::string name, const char* type) {
    MacFile file = macPaintFile();
    file.name = std::move(name);
    file.finder = {};
    if (type) file.finder.type = FourCC(type);
    return file;
}

std::vector<Case> coreCases() {
    // 37 pixels need 5 bytes, padded to 6 because QuickDraw rows have an even length. The lambdas
    // below capture these bits by value, as they are called after this function has returned.
    const Bytes bits = checkerBits(37, 23, 6);
    return {
        {"MacPaint by type", [] { return paintOfType("Bars", "PNTG"); }, std::pair{576, 720}, ""},
        {"MacPaint by .mac", [] { return paintOfType("bars.mac", nullptr); }, std::pair{576, 720}, ""},
        {"MacPaint by .pntg", [] { return paintOfType("bars.PNTG", nullptr); }, std::pair{576, 720}, ""},
        {"MacPaint by .pnt", [] { return paintOfType("bars.pnt", nullptr); }, std::pair{576, 720}, ""},
        {"MacPaint by bytes", [] { return paintOfType("x", nullptr); }, std::pair{576, 720}, ""},
        {"PICT with header", [] { return makeFile("x", PICT::encodeDirect(gradient(40, 30))); },
         std::pair{40, 30}, ""},
        {"PICT without header",
         [bits] { return makeFile("x", PICT::encodeBits(37, 23, bits, 6)); }, std::pair{37, 23}, ""},
        {"PICT by type", [] { return makeFile("x", PICT::encodeDirect(gradient(9, 4)), "PICT"); },
         std::pair{9, 4}, ""},
        {"PICT of lines", [] { return makeFile("lines.pict", linesPICT()); }, std::nullopt, ""},
        // MacPaint decoding fails on a short body; the PICT test still finds the picture.
        {"PNTG holding a PICT",
         [bits] { return makeFile("x", PICT::encodeBits(37, 23, bits, 6), "PNTG"); },
         std::pair{37, 23}, ""},
        {"PNTG that unpacks short",
         [] {
             // 512 bytes of header, then packed data. In PackBits a count byte of 0x02 means that
             // the next 3 bytes are copied as they are, so 3 bytes come out of the 72 * 720 =
             // 51,840 a MacPaint picture needs.
             Bytes data(512, 0);
             data.push_back(0x02); // three bytes of a picture, then nothing
             data.insert(data.end(), {0, 0, 0});
             return makeFile("Short", data, "PNTG");
         },
         std::nullopt, ""},
        {"WordPerfect 5",
         [] {
             return makeFile("Lettre à Zoë.wp5",
                             WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Lettre",
                                                       paragraphs));
         },
         std::pair{0, 0}, "wpd2text"},
        {"WordPerfect 6",
         [] {
             return makeFile("Lettre à Zoë.wpd",
                             WordPerfectBuilder::build(WordPerfectBuilder::Version::wp6, "Lettre",
                                                       paragraphs));
         },
         std::pair{0, 0}, "wpd2text"},
        {"MacWrite",
         [] {
             MacFile file = makeFile("Lettre à Zoë", MacWriteBuilder::build("Lettre", paragraphs),
                                     "WORD");
             // The name has no extension, so the kind has to come from the type, this creator or
             // the bytes.
             file.finder.creator = FourCC("MACA");
             return file;
         },
         std::pair{0, 0}, "mwaw2text"},
    };
}

// Drops blank lines and the spaces and carriage returns at line ends, so a tool's layout doesn't
// count as text. Leading spaces are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

TEST(PreviewProvider, CoreTable) {
    TempDir dir;
    const std::vector<Case> cases = coreCases();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.label);
        const MacFile file = c.make();
        const Outcome got = preview(file);
        if (!c.picture) {
            // Not answered as a picture: exactly what the document step gives.
            const Outcome expected = documentStep(file);
            // Compares the whole outcome: either the same reply in each field or the same error
            // text.
            EXPECT_EQ(got, expected);
            if (auto* text = std::get_if<std::string>(&got)) {
                // A failed attempt to decode a picture must not be what the user is told once the
                // document step has had its turn.
                EXPECT_NE(*text, "The picture is damaged.");
            }
            continue;
        }
        // The message after the assertion is evaluated only when it fails. Evaluated on success,
        // std::get would throw, because the outcome then holds a reply.
        ASSERT_TRUE(std::holds_alternative<PreviewReply>(got)) << std::get<std::string>(got);
        const auto& reply = std::get<PreviewReply>(got);
        // A width of 0 marks an HTML row, which goes on to the checks after this block.
        if (c.picture->first > 0) {
            EXPECT_EQ(reply.contentType, Type::png);
            EXPECT_EQ(reply.width, c.picture->first);
            EXPECT_EQ(reply.height, c.picture->second);
            // A PNG opens with an 8-byte signature whose second byte is the letter P.
            ASSERT_GE(reply.body.size(), 8u);
            EXPECT_EQ(reply.body[1], 'P');
            EXPECT_FALSE(reply.title);
            EXPECT_FALSE(reply.encoding);
            continue;
        }
        EXPECT_EQ(reply.contentType, Type::html);
        EXPECT_EQ(reply.width, 800);
        EXPECT_EQ(reply.height, 1000);
        EXPECT_EQ(reply.title, file.name);
        EXPECT_EQ(reply.encoding, "utf-8");
        EXPECT_TRUE(validUTF8(reply.body));
        const std::string html(reply.body.begin(), reply.body.end());
        // Named by index and without an extension, so the tool has only the bytes to recognise the
        // document by.
        const auto path = dir / ("doc-" + std::to_string(index));
        writeFile(path, file.data);
        const auto found = lines(runOk({c.tool, path.string()}).outText());
        // Without this a tool that printed nothing would pass, as the loop below would have no
        // line to look for. More lines than paragraphs are allowed, but each of them must be in
        // the HTML.
        EXPECT_GE(found.size(), paragraphs.size());
        for (const std::string& line : found) EXPECT_NE(html.find(line), std::string::npos) << line;
    }
}

TEST(PreviewProvider, TitleIsTheFileNameExactly) {
    MacFile file = makeFile("Lettre à Zoë.wp5",
                            WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "L", paragraphs));
    PreviewReply reply = PreviewProvider::providePreview(file);
    // Spelled as bytes to pin the composed UTF-8 form: the accented letters must not be
    // decomposed, escaped or replaced, and the extension stays.
    EXPECT_EQ(reply.title, "Lettre \xC3\xA0 Zo\xC3\xAB.wp5");
}

// A document's HTML holds no more of it than the budget: the preview's holds all of a long
// real document, a thumbnail's only its beginning; the libraries stop there.
TEST(PreviewProvider, DocumentHTMLStaysWithinTheBudget) {
    std::vector<std::string> numbered;
    // The word after the number keeps the searches exact: "Paragraph 1 ends" isn't found in
    // paragraph 10 or 1000.
    for (int i = 1; i <= 3000; ++i) numbered.push_back("Paragraph " + std::to_string(i) + " ends here.");
    const MacFile wp = makeFile("long.wp5", WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "T", numbered));
    const MacFile mw = makeFile("long.mw", MacWriteBuilder::build("T", numbered));
    for (const MacFile& file : {wp, mw}) {
        SCOPED_TRACE(file.name);
        // The content type is checked for each budget, so a short one can't turn the reply into
        // something else.
        auto html = [&](const DocumentLimits::TextBudget& budget) {
            const PreviewReply reply = PreviewProvider::providePreview(file, budget);
            EXPECT_EQ(reply.contentType, Type::html);
            return std::string(reply.body.begin(), reply.body.end());
        };
        const std::string whole = html(DocumentLimits::preview);
        EXPECT_NE(whole.find("Paragraph 3000 ends"), std::string::npos);
        const std::string page = html(DocumentLimits::firstPage);
        EXPECT_NE(page.find("Paragraph 1 ends"), std::string::npos);
        EXPECT_EQ(page.find("Paragraph 3000 ends"), std::string::npos);
        EXPECT_LT(page.size(), 200'000u);
        // A budget far below the document's length: paragraph 1 is still there and paragraph 40
        // isn't. The closing body tag must be present all the same, because the budget cuts the
        // text and not the markup around it.
        const std::string few = html(DocumentLimits::TextBudget{40, 1'000'000, 64});
        EXPECT_NE(few.find("Paragraph 1 ends"), std::string::npos);
        EXPECT_EQ(few.find("Paragraph 40 ends"), std::string::npos);
        EXPECT_NE(few.find("</body>"), std::string::npos);
    }
}

TEST(PreviewProvider, NoKindEndsWithTheConvertersText) {
    const std::vector<MacFile> files{
        makeFile("notes.txt", [] {
            std::string text = "Just some plain words on a line.\nAnd another.\n";
            return Bytes(text.begin(), text.end());
        }()),
        makeFile("noise", randomBytes(4096, 7)),
    };
    for (const MacFile& file : files) {
        SCOPED_TRACE(file.name);
        const Outcome got = preview(file);
        ASSERT_TRUE(std::holds_alternative<std::string>(got));
        const std::string& text = std::get<std::string>(got);
        // Either text will do, since the converters may reject such bytes as unknown or as
        // unreadable. A reply or a third text fails.
        EXPECT_TRUE(text == "Morvane doesn\u2019t recognize this kind of document." ||
                    text == "The document (it couldn\u2019t be read) is damaged.")
            << text;
    }
}

// An empty file reads as empty, not as a damaged document, whatever its name promises.
TEST(PreviewProvider, AnEmptyFileSaysSo) {
    // Three of the names carry extensions of known kinds, so the check for emptiness has to win
    // over recognition by name.
    for (const char* name : {"empty", "Letter.wpd", "notes.txt", "Teapot.pnt", "Letter.mw"}) {
        SCOPED_TRACE(name);
        const Outcome got = preview(makeFile(name, {}));
        ASSERT_TRUE(std::holds_alternative<std::string>(got));
        EXPECT_EQ(std::get<std::string>(got), "This file is empty.");
    }
}

TEST(PreviewProvider, MacPaintPixelsMatchMacptopbm) {
    TempDir dir;
    const MacFile file = macPaintFile();
    writeFile(dir / "bars.mac", file.data);
    const PreviewReply reply = PreviewProvider::providePreview(dir / "bars.mac");
    writeFile(dir / "bars.png", reply.body);
    // Both as plain grey maps: 0 black, the maximum white.
    auto plain = [](const std::string& text) {
        // Reads both plain forms into one scale, 0 for black and 1 for white, so a bitmap and a
        // grey map can be compared directly.
        std::istringstream in(text);
        std::string magic;
        int width = 0, height = 0, max = 1;
        in >> magic >> width >> height;
        // A P1 header has no maximum; reading one there would swallow pixels.
        if (magic != "P1") in >> max;
        std::vector<int> values;
        if (magic == "P1") { // one digit a pixel, spaces optional; 1 is black
            for (char c; in >> c;) values.push_back(c == '1' ? 0 : 1);
        } else {
            // With a maximum of 255, 255 gives 1, 0 gives 0 and a grey such as 128 gives -1. A
            // bitmap never yields -1, so a stray grey in the provider's picture shows as a
            // mismatch.
            for (int v; in >> v;) values.push_back(v == max ? 1 : v ? -1 : 0);
        }
        return std::tuple{width, height, values};
    };
    // The path is put between single quotes for the shell, so the temporary folder's name must not
    // contain one.
    const auto ours = plain(runOk({"sh", "-c", "pngtopam '" + (dir / "bars.png").string() +
                                                   "' | ppmtopgm | pnmtoplainpnm"}).outText());
    const auto theirs = plain(runOk({"sh", "-c", "macptopbm '" + (dir / "bars.mac").string() +
                                                     "' | pnmtoplainpnm"}).outText());
    EXPECT_EQ(std::get<0>(ours), 576);
    EXPECT_EQ(std::get<1>(ours), 720);
    EXPECT_EQ(ours, theirs);
    const auto& values = std::get<2>(ours);
    // Two blank pictures would also be equal; this makes sure that something was painted.
    EXPECT_GT(std::count(values.begin(), values.end(), 0), 1000); // the bars are there
}

// A sparse file of the given size; its bytes are zero.
void sparseFile(const std::filesystem::path& path, std::int64_t size) {
    // Extending the file without writing to it takes hardly any disk space. A failed assertion in
    // here ends only this helper, and the calling test goes on.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(PreviewProvider, SizeLimit) {
    TempDir dir;
    // The two files differ by one byte and sit on either side of the boundary: the limit itself is
    // already too big.
    sparseFile(dir / "under.pnt", PreviewProvider::sizeLimit - 1);
    sparseFile(dir / "at", PreviewProvider::sizeLimit);
    // Just under: read and processed; zero bytes named as MacPaint are a white picture.
    const PreviewReply under = PreviewProvider::providePreview(dir / "under.pnt");
    EXPECT_EQ(under.contentType, Type::png);
    EXPECT_EQ(under.width, 576);
    EXPECT_EQ(under.height, 720);
    EXPECT_EQ(outcome([&] { return PreviewProvider::providePreview(dir / "at"); }),
              Outcome(std::string("Too big to preview.")));
}

// Frames of 64 million pixels in files of a few bytes are drawn within the budget, keeping
// their shape: the preview's by default (and so its reply and morvane-preview's PNG), or the
// one asked for.
TEST(PreviewProvider, PicturesAreDrawnWithinTheBudget) {
    TempDir dir;
    // Hides the table's Case inside this test. The expected sides are rounded down so that the
    // product stays within the budget: for 40,000 pixels, 16384 by 3906 scales by about 0.025 to
    // 409 by 97, which is 39,673 pixels, while 410 by 98 would be 40,180.
    struct Case {
        const char* file;
        std::int64_t budget;
        int width, height;
    };
    for (const Case& c :
         {Case{"pictures/pict-8000x8000-one.pict", PreviewProvider::pictureBudget, 4096, 4096},
          Case{"pictures/pict-16384x3906-stretch.pict", PreviewProvider::pictureBudget, 8388, 1999},
          Case{"pictures/pict-16384x3906-stretch.pict", 40'000, 409, 97}}) {
        SCOPED_TRACE(std::string(c.file) + " within " + std::to_string(c.budget));
        const MacFile file = makeFile("Huge.pict", readFile(fixture(c.file)));
        const std::optional<Bitmap> picture = PreviewProvider::picture(file, c.budget);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        // The reply and the program draw with the default budget, so the row with its own budget
        // ends here.
        if (c.budget != PreviewProvider::pictureBudget) continue;
        const PreviewReply reply = PreviewProvider::providePreview(file);
        EXPECT_EQ(reply.width, c.width);
        EXPECT_EQ(reply.height, c.height);
        const auto in = dir / "Huge.pict";
        writeFile(in, file.data);
        const RunResult result =
            run({MORVANE_PREVIEW_PROGRAM, in.string(), (dir / "out.png").string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.outText(),
                  "{\"contentType\":\"image/png\",\"width\":" + std::to_string(c.width) +
                      ",\"height\":" + std::to_string(c.height) + "}\n");
        // Reads the size from the PNG itself, so the JSON line and the file can't disagree
        // unnoticed.
        EXPECT_EQ(runOk({"identify", "-format", "%wx%h", (dir / "out.png").string()}).outText(),
                  std::to_string(c.width) + "x" + std::to_string(c.height));
    }
}

TEST(PreviewProvider, HugeFileIsRefusedUnread) {
    TempDir dir;
    // 8 GiB; the shift is done in 64 bits because the result doesn't fit an int.
    sparseFile(dir / "huge", std::int64_t{8} << 30);
    CountingSource counting(FileSource::open(dir / "huge"));
    try {
        PreviewProvider::readFile(counting, dir / "huge");
        FAIL() << "read";
    } catch (const DiskError& error) {
        EXPECT_EQ(error, DiskError::unsupported("Too big to preview."));
    }
    // No reads at all: the size has to be checked before the first byte is fetched, or a huge file
    // would be loaded just to be refused.
    EXPECT_EQ(counting.reads, 0);
    EXPECT_EQ(outcome([&] { return PreviewProvider::providePreview(dir / "huge"); }),
              Outcome(std::string("Too big to preview.")));
}

TEST(PreviewProvider, ReadsTypeAndForkFromAttributes) {
    TempDir dir;
    const MacFile paint = macPaintFile();
    writeFile(dir / "unrelated.bin", paint.data);
    FinderInfo finder;
    finder.type = FourCC("PNTG");
    const int fd = ::open((dir / "unrelated.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The result is kept and asserted after the close, so a failure doesn't leak the descriptor.
    // The temporary folder's file system has to support extended attributes, or the test fails
    // here.
    const bool set = ExtendedAttributes::host().set(fd, AttributeNames::finderInfo, finder.bytes());
    ::close(fd);
    ASSERT_TRUE(set);
    CountingSource source(FileSource::open(dir / "unrelated.bin"));
    const MacFile file = PreviewProvider::readFile(source, dir / "unrelated.bin");
    EXPECT_EQ(file.name, "unrelated.bin");
    EXPECT_EQ(file.data, paint.data);
    EXPECT_EQ(file.type(), FourCC("PNTG"));
}

TEST(PreviewProvider, ThreadsGiveTheOneAtATimeReplies) {
    std::vector<MacFile> files;
    for (const Case& c : coreCases()) files.push_back(c.make());
    std::vector<Outcome> expected;
    // Answered one at a time before any thread starts, as the reference for the threads' replies.
    for (const MacFile& file : files) expected.push_back(preview(file));
    constexpr int threads = 8;
    // Sized in advance, so the outer vector never moves and each thread appends to its own row
    // without a lock.
    std::vector<std::vector<Outcome>> got(threads);
    std::vector<std::thread> workers;
    // Thread `t` starts at file `t` and wraps round, so different kinds are converted at the same
    // moment. With the table's 14 files, thread 3 at step 12 takes file 15 % 14 = 1. `t` is
    // captured by value because the loop goes on changing it.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = 0; i < files.size(); ++i)
                got[t].push_back(preview(files[(i + t) % files.size()]));
        });
    for (auto& worker : workers) worker.join();
    // Compared after the joins, with the same rotation as above to find the reply that belongs to
    // each step.
    for (int t = 0; t < threads; ++t)
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(got[t][i], expected[(i + t) % files.size()]) << files[(i + t) % files.size()].name;
}

} // namespace
} // namespace tamsel

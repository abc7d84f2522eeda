#include "Converter.h"
#include "OfficeTools.h"
#include "PDFTools.h"
#include "Samples.h"

#include "bytes/DiskError.h"
#include "media/MacPaint.h"
#include "media/PICT.h"
#include "volumes/FileKinds.h"
#include "support/SampleDocuments.h"
#include "support/StandInBridge.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;
using namespace tamsel::testing;
using F = OutputFormat;

namespace {

const std::string cantConvert = "Morvane can’t convert this kind of file. You can still copy it out as it is.";
const std::string linesNote = "This picture is made of lines and text, which Morvane couldn’t draw here.";

// An AIFF file made by sox.
Bytes soxAIFF() {
    TempDir dir;
    // 0.05 seconds at 8000 samples a second gives 400 mono samples of 16 bits. The sox program
    // must be installed where the tests run.
    runOk({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", (dir / "tone.aiff").string(), "synth", "0.05",
           "sine", "440"});
    return readFile(dir / "tone.aiff");
}

// One file with what is expected of it. The offered formats and the rendition are separate
// expectations and may disagree: a MacPaint file that can't be decoded is still offered as PNG and
// PDF, yet renders as unsupported.
struct Case {
    std::string what;
    MacFile file;
    std::optional<StandIn> stand; // the stand-in bridge with these answers; none: the libraries
    std::vector<F> formats;
    std::string summary; // of the rendition
    std::size_t index;   // of the rendition's case in Rendered
};

// These must follow the order of the alternatives in Rendered, since they are compared with its
// index(); reordering that variant means renumbering them.
constexpr std::size_t picture = 0, document = 1, drawing = 2, text = 3, table = 4, sounds = 5,
                      audio = 6, unsupported = 7;

// In these tests status 2 is the answer of a failed conversion, while 0 comes with pages that can
// be used.
StandIn failingSVG() {
    StandIn s;
    s.status = 2;
    return s;
}

// Answers as if libmwaw had recognized the file. By default the conversion that follows fails, so
// a case can identify a file and still have nothing to show; passing status 0 and filling in pages
// makes it succeed. Confidence 3 lets the file go on to conversion, while the cases with 2 or 1
// are reported as having a password.
StandIn identity(std::int32_t kind, std::int32_t type, std::int32_t confidence, std::int32_t status = 2) {
    StandIn s;
    s.identity = {kind, type, confidence};
    s.status = status;
    return s;
}

// Confidence 2 is treated as a password and the file is offered no formats; 3 goes on to the HTML
// conversion, which can then be made to fail by status.
StandIn wpdConfidence(std::int32_t confidence) {
    StandIn s;
    s.wpdConfidence = confidence;
    return s;
}

std::vector<Case> cases() {
    const Bytes aiff = soxAIFF();
    MacFile linesWithBitmap = typed("lines and bits", bitmapAndLinePICT(), "PICT");
    const Bytes headed = linesPICT();
    // Drops the 512-byte file header, leaving a picture that starts directly with its own data.
    const Bytes bare(headed.begin() + 512, headed.end());
    // Neighbouring rows often differ in one respect, which shows the rule. A PICT of lines becomes
    // a drawing, but falls back to a bitmap picture when the retry fails. MacWrite answers whose
    // HTML fails give the general refusal, while the same answers for untyped data that looks like
    // text give Text. Text is offered formats if its type or name says so; data merely recognized
    // by its bytes renders as Text with none offered. A type such as "pref" rules that recognition
    // out. Sounds that all fail are still counted, but nothing is offered for them.
    return {
        {"AIFF", typed("tone.aiff", aiff, "AIFF"), {}, {F::aiff}, "AIFF sound", audio},
        {"AIFF with an empty data fork", typed("empty", {}, "AIFF"), {}, {}, "AIFF sound", audio},
        {"sound file", soundFile(1, 0), {}, {F::wav}, "Sound", sounds},
        {"sound file whose sounds all fail", soundFile(0, 3), {}, {}, "3 sounds", sounds},
        {"sound file with no sound", soundFile(0, 0), {}, {}, cantConvert, unsupported},
        {"MacPaint", macPaintFile(), {}, {F::png, F::pdf}, "576 × 720 picture", picture},
        {"MacPaint that can't be decoded", typed("Bad", Bytes(100, 0), "PNTG"), {}, {F::png, F::pdf},
         cantConvert, unsupported},
        {"PICT that can't be decoded", typed("Bad", Bytes(40, 0xEE), "PICT"), {}, {F::png, F::pdf},
         cantConvert, unsupported},
        {"PICT of lines that libmwaw reads", typed("lines", linesPICT(), "PICT"), {}, {F::png, F::pdf},
         "PICT drawing", drawing},
        {"PICT of lines that libmwaw reads, without its file header",
         typed("lines", bare, "PICT"), {}, {F::png, F::pdf},
         "PICT drawing", drawing},
        {"PICT of lines whose retry fails", typed("lines", linesPICT(), "PICT"), failingSVG(),
         {F::png, F::pdf}, "200 × 200 picture", picture},
        {"PICT of lines and a bitmap whose retry fails", linesWithBitmap, failingSVG(), {F::png, F::pdf},
         "16 × 8 picture", picture},
        {"PICT of a bitmap only", typed("bits", PICT::encodeBits(8, 2, Bytes{0xF0, 0x0F}, 1), "PICT"), {},
         {F::png, F::pdf}, "8 × 2 picture", picture},
        {"WordPerfect 5", wordPerfect5(), {}, {F::docx, F::rtf, F::pdf, F::txt}, "WordPerfect 5 document",
         document},
        {"WordPerfect 5 at confidence 2", wordPerfect5(), wpdConfidence(2), {},
         "This WordPerfect document has a password, which Morvane can’t open yet.", unsupported},
        {"WordPerfect 5 whose HTML fails", wordPerfect5(), [] { auto s = wpdConfidence(3); s.status = 2; return s; }(),
         {F::docx, F::rtf, F::pdf, F::txt}, "This WordPerfect 5 document couldn’t be read. It may be damaged.",
         unsupported},
        {"MacWrite", macWrite(3), {}, {F::docx, F::rtf, F::pdf, F::txt}, "MacWrite document", document},
        {"MacWrite whose HTML fails", macWrite(3), identity(1, 34, 3), {F::docx, F::rtf, F::pdf, F::txt},
         cantConvert, unsupported},
        {"MacWrite whose HTML fails, untyped and text-like", dataFile("Harbour", Bytes(20, 'a')),
         identity(1, 34, 3), {F::docx, F::rtf, F::pdf, F::txt}, "Text", text},
        {"MacWrite behind a password", macWrite(3), identity(1, 34, 2), {},
         "This document has a password, which Morvane can’t open yet.", unsupported},
        {"ClarisWorks spreadsheet that can't be read", typed("Sums", Bytes(20, 1), "CWSS"),
         identity(5, 5, 3), {F::csv}, "This ClarisWorks spreadsheet couldn’t be read. It may be damaged.",
         unsupported},
        {"ClarisWorks database that can't be read", typed("Cards", Bytes(20, 1), "CWDB"),
         identity(6, 5, 3), {F::csv}, "This ClarisWorks database couldn’t be read. It may be damaged.",
         unsupported},
        {"ClarisWorks spreadsheet", typed("Sums", Bytes(20, 1), "CWSS"),
         [] { auto s = identity(5, 5, 3, 0); s.pages = {{"a,b\n", "c\n"}}; return s; }(), {F::csv},
         "ClarisWorks tables, 2 sheets", table},
        {"ClarisWorks drawing", typed("Plan", Bytes(20, 1), "CWGR"),
         [] { auto s = identity(2, 5, 3, 0); s.pages = {{"<svg/>"}}; return s; }(), {F::png, F::pdf},
         "ClarisWorks drawing", drawing},
        {"classic drawing that can't be read", typed("Plan", Bytes(20, 1), "CWGR"), identity(4, 5, 3),
         {F::png, F::pdf}, cantConvert, unsupported},
        {"classic document of unknown kind", dataFile("Odd", Bytes(20, 'a')), identity(0, 5, 3), {}, "Text", text},
        {"typed text", typed("Read Me", Bytes{'a', '\r', 'b'}, "TEXT"), {}, {F::txt, F::rtf, F::docx, F::pdf},
         "Text", text},
        {"text by its name", dataFile("notes.txt", Bytes{1, 2, 3}), {}, {F::txt, F::rtf, F::docx, F::pdf},
         "Text", text},
        {"untyped text", dataFile("notes", Bytes{'H', 'i', '\r', 'y', 'o', 'u'}), {}, {}, "Text", text},
        {"untyped binary", dataFile("blob", Bytes(10, 0)), {}, {}, cantConvert, unsupported},
        {"typed text-like data", typed("prefs", Bytes(10, 'a'), "pref"), {}, {}, cantConvert, unsupported},
    };
}

} // namespace

TEST(Converter, OfferedFormatsAgainstRendering) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        DocumentBridgeFunctions bridge = DocumentBridgeFunctions::library();
        auto prepare = [&] {
            if (!c.stand) return;
            bridge = standInBridge();
            standIn() = *c.stand;
        };
        prepare();
        // Vectors compare in order, so the order in which formats are offered is checked as well.
        EXPECT_EQ(Converter::formats(c.file, bridge), c.formats);
        prepare();
        const Rendered r = Converter::render(c.file, bridge);
        EXPECT_EQ(r.index(), c.index);
        EXPECT_EQ(summary(r), c.summary);
    }
}

// An empty file reads as empty, whatever its name or type promised, and converting it says so;
// only a text file has something to be, text with no characters (below).
TEST(Converter, AnEmptyFileIsEmpty) {
    // The promise comes from the type, from the name's extension or, in the last file, from
    // nothing at all.
    const std::vector<MacFile> files{
        typed("Letter", {}, "MWII"),  dataFile("Letter.wpd", {}), dataFile("Letter.wp5", {}),
        typed("Teapot", {}, "PNTG"),  typed("Picture", {}, "PICT"), dataFile("empty", {}),
    };
    for (const MacFile& file : files) {
        SCOPED_TRACE(file.name);
        const Rendered r = Converter::render(file);
        ASSERT_EQ(r.index(), unsupported);
        EXPECT_EQ(summary(r), "This file is empty.");
        // Text, document and picture formats are all tried, since the refusal must not depend on
        // the format asked for.
        for (F format : {F::txt, F::docx, F::pdf, F::png}) {
            try {
                Converter::exportAs(r, format);
                // Reached only if the export didn't throw; without it a silent success would pass
                // the test.
                ADD_FAILURE() << "exported";
            } catch (const DiskError& error) {
                EXPECT_EQ(error.errorDescription(), "This file is empty.");
            }
        }
    }
}

// A text file with no bytes, by type or by name, is empty text: it converts to an empty TXT,
// a PDF of one blank page and Word and Rich Text documents with no text.
TEST(Converter, AnEmptyTextFileConvertsToEmptyText) {
    // No bytes at all don't pass looksLikeText(), so here the name or the type alone makes the
    // file text.
    for (const MacFile& file : {dataFile("notes.txt", {}), typed("Read Me", {}, "TEXT")}) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(Converter::formats(file), (std::vector<F>{F::txt, F::rtf, F::docx, F::pdf}));
        const Rendered r = Converter::render(file);
        // Stops the test before std::get, which would throw on any other alternative.
        ASSERT_EQ(r.index(), text);
        EXPECT_EQ(std::get<rendered::Text>(r).text, "");

        // Not even a byte order mark or a final line end may be added.
        EXPECT_TRUE(Converter::exportAs(r, F::txt).bytes.empty());
        const Bytes pdf = Converter::exportAs(r, F::pdf).bytes;
        EXPECT_EQ(pdfInfo(pdf).at("Pages"), "1");
        EXPECT_EQ(squeezed(pdfText(pdf)), "");
        const Bytes docx = Converter::exportAs(r, F::docx).bytes;
        EXPECT_EQ(docxProblems(docx), "");
        EXPECT_EQ(squeezed(pandoc(docx, "docx", "plain")), "");
        EXPECT_EQ(squeezed(pandoc(Converter::exportAs(r, F::rtf).bytes, "rtf", "plain")), "");
    }
}

TEST(Converter, RenditionPayloads) {
    const Bytes aiff = soxAIFF();
    // The sound is handed over byte for byte, not decoded and written again.
    EXPECT_EQ(std::get<rendered::Audio>(Converter::render(typed("tone.aiff", aiff, "AIFF"))).bytes, aiff);

    const MacFile paint = macPaintFile();
    const auto p = std::get<rendered::Picture>(Converter::render(paint));
    EXPECT_EQ(p.bitmap, MacPaint::decode(paint.data));
    EXPECT_EQ(p.note, std::nullopt);

    const auto failing = standInBridge();
    standIn() = failingSVG();
    // With the retry failing, the picture is the converter's own drawing, and the note tells the
    // user that lines and text are missing from it.
    const auto lines = std::get<rendered::Picture>(Converter::render(typed("lines", linesPICT(), "PICT"), failing));
    EXPECT_EQ(lines.note, linesNote);

    // The bitmap-and-line picture really holds both, so the missing note is the bitmap's doing.
    const auto decoded = PICT::decode(bitmapAndLinePICT());
    EXPECT_EQ(decoded.bitmapsDrawn, 1);
    EXPECT_GE(decoded.drawingOps, 1);
    standIn() = failingSVG();
    EXPECT_EQ(std::get<rendered::Picture>(Converter::render(typed("b", bitmapAndLinePICT(), "PICT"), failing)).note,
              std::nullopt);

    // The lone CR becomes LF, CR LF becomes a single LF, and byte 0xA5 becomes the bullet it
    // stands for in Mac Roman. The file has no type, so it must first pass as text by its bytes.
    const auto t = std::get<rendered::Text>(Converter::render(dataFile("notes", Bytes{'a', '\r', 0xA5, '\r', '\n'})));
    EXPECT_EQ(t.text, "a\n•\n");

    const auto doc = std::get<rendered::Document>(Converter::render(macWrite(2)));
    EXPECT_NE(doc.html.find(sampleTitle), std::string::npos);
    const auto wp = std::get<rendered::Document>(Converter::render(wordPerfect5()));
    EXPECT_NE(wp.html.find("Boats came in before noon."), std::string::npos);

    const auto s = std::get<rendered::Sounds>(Converter::render(soundFile(1, 2)));
    // Sounds that fail keep their places in the list with an empty `sound`: one good and two bad
    // make three entries. The size is asserted first because the lines below index into the list.
    ASSERT_EQ(s.sounds.size(), 3u);
    EXPECT_TRUE(s.sounds[0].sound);
    EXPECT_FALSE(s.sounds[1].sound);
}

// The PICT handed to libmwaw always carries the 512-byte file header: 512 zeros are put in
// front of a bare picture, and a headed one goes as it is.
TEST(Converter, PICTRetryGetsTheFileHeader) {
    // Static because the lambda below captures nothing and could not reach an ordinary local.
    static Bytes seen;
    DocumentBridgeFunctions bridge = standInBridge();
    bridge.mwawSVGPages = [](const uint8_t* bytes, size_t size, int32_t* count, int32_t* status) -> char** {
        // Copied during the call, so the check doesn't rely on the caller's buffer lasting after
        // it.
        seen.assign(bytes, bytes + size);
        *count = 0;
        *status = 2;
        // Reports failure with no pages; only the bytes passed in matter to this test.
        return nullptr;
    };
    const Bytes headed = linesPICT();
    // The bare picture is expected to come back equal to `headed`, which holds only because the
    // sample's own header is 512 zeros.
    const Bytes bare(headed.begin() + 512, headed.end());
    Converter::render(typed("lines", bare, "PICT"), bridge);
    EXPECT_EQ(seen, headed);
    // Otherwise the second check could pass on bytes left over from the first call.
    seen.clear();
    Converter::render(typed("lines", headed, "PICT"), bridge);
    EXPECT_EQ(seen, headed);
}

TEST(Converter, UntypedTextTest) {
    // Fills with the letter a and sets `controls` bytes to 1, beginning at `from`; from + controls
    // must not exceed size.
    auto withControls = [](std::size_t size, std::size_t controls, std::size_t from = 0) {
        Bytes b(size, 'a');
        for (std::size_t i = 0; i < controls; ++i) b[from + i] = 1;
        return b;
    };
    struct Row {
        std::string what;
        Bytes data;
        bool passes;
    };
    // Together the rows fix the limit at less than 2 percent control bytes within the first 4,096.
    // 81 of 4,096 is 1.98 percent and passes, 82 is 2.002 and fails; 1 of 51 is 1.96 and passes,
    // while 1 of 50 is exactly 2 and fails. In the 8,192-byte row, 82 controls would be only 1
    // percent of the whole file, so its failure shows that the share is taken of the sample.
    const std::vector<Row> rows{
        {"empty", {}, false},
        {"81 control bytes in 4,096", withControls(4096, 81), true},
        {"82 control bytes in 4,096", withControls(4096, 82), false},
        {"controls after the first 4,096 bytes", withControls(8192, 1000, 4096), true},
        {"82 controls in the first 4,096 of more", withControls(8192, 82), false},
        {"10 bytes with one control byte", withControls(10, 1), false},
        {"tab, LF and CR are text", Bytes{'\t', '\n', '\r', 'a'}, true},
        {"bytes of 127 and above are text", Bytes{127, 128, 200, 255}, true},
        {"51 bytes, one control", withControls(51, 1), true},
        {"50 bytes, one control", withControls(50, 1), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Converter::looksLikeText(row.data), row.passes) << row.what;
        // The same verdict must show in a full rendering. The file has no type and no telling
        // extension, so nothing but its bytes can make it text.
        const Rendered r = Converter::render(dataFile("untitled", row.data));
        EXPECT_EQ(std::holds_alternative<rendered::Text>(r), row.passes) << row.what;
    }
}

TEST(Converter, DetectedFormat) {
    DocumentBridgeFunctions bridge = standInBridge();
    // The bridge returned is the same each time; what changes is the shared answers, so each
    // result must be used before the next call to this helper.
    auto with = [&](StandIn s) {
        standIn() = s;
        return bridge;
    };
    EXPECT_EQ(Converter::detectedFormat(wordPerfect5()), "WordPerfect 5");
    EXPECT_EQ(Converter::detectedFormat(wordPerfect5(), with(wpdConfidence(2))),
              "WordPerfect 5 (password-protected)");
    const MacFile paint = macPaintFile();
    // For MacPaint the wording is that of FileKinds, taken from name, type and creator, not a name
    // from libmwaw.
    EXPECT_EQ(Converter::detectedFormat(paint), FileKinds::describe(paint.name, paint.type(), paint.creator()));
    EXPECT_EQ(Converter::detectedFormat(dataFile("photo.jpg", Bytes(10, 0))),
              FileKinds::describe("photo.jpg", FourCC(), FourCC()));
    EXPECT_EQ(Converter::detectedFormat(macWrite(1)), "MacWrite document");
    EXPECT_EQ(Converter::detectedFormat(dataFile("blob", Bytes(10, 0))),
              FileKinds::describe("blob", FourCC(), FourCC()));
    // Paint read through libmwaw, outside the picture classes: a drawing.
    EXPECT_EQ(Converter::detectedFormat(dataFile("Bars", macPaintFile().data)), "MacPaint drawing");

    // Kinds 2 and 3 share one wording. The loop holds type at 5 and confidence at 3, so the kind
    // alone selects the text.
    const std::vector<std::pair<std::int32_t, std::string>> words{
        {1, "ClarisWorks document"},    {2, "ClarisWorks drawing"},
        {3, "ClarisWorks drawing"},     {4, "ClarisWorks presentation"}, {5, "ClarisWorks spreadsheet"},
        {6, "ClarisWorks database"},
    };
    // libmwaw's kind 0 is no document at all: the file's kind text.
    EXPECT_EQ(Converter::detectedFormat(dataFile("x", Bytes(4, 1)), with(identity(0, 5, 3))),
              FileKinds::describe("x", FourCC(), FourCC()));
    for (const auto& [kind, expected] : words) {
        StandIn s = identity(kind, 5, 3);
        EXPECT_EQ(Converter::detectedFormat(dataFile("x", Bytes(4, 1)), with(s)), expected);
    }
    // Low confidence keeps the kind's name and adds the password remark after it.
    EXPECT_EQ(Converter::detectedFormat(dataFile("x", Bytes(4, 1)), with(identity(5, 5, 1))),
              "ClarisWorks spreadsheet (password-protected)");
}

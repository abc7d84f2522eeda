// The value types the model stores from conversion, batch runs and song copies.
#include "Archive.h"
#include "Rendered.h"
#include "model/ModelTypes.h"
#include "music/MusicExport.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// Ids match whole and by case, so "PNG" finds nothing although png is a format, and an unknown id
// gives nullopt, not a default. The last two checks fix which formats stand at the ends of the
// list.
TEST(OutputFormats, ExactIdsOnly) {
    EXPECT_EQ(outputFormat("aiff"), OutputFormat::aiff);
    EXPECT_EQ(outputFormat("PNG"), std::nullopt);
    EXPECT_EQ(outputFormat("jpg"), std::nullopt);
    EXPECT_EQ(title(OutputFormat::docx), "Word (.docx)");
    EXPECT_EQ(fileExtension(OutputFormat::rtf), "rtf");
    EXPECT_EQ(allOutputFormats.front(), OutputFormat::png);
    EXPECT_EQ(allOutputFormats.back(), OutputFormat::aiff);
}

// Sets exactly one of the two fields: a decoded sound has `sound` and no problem text, an
// undecodable one has only the text.
NamedSound sound(bool decoded) {
    NamedSound s;
    if (decoded) s.sound = ClassicSound{};
    else s.problem = "This sound uses a compression Morvane can’t decode.";
    return s;
}

// One row of the table below. `formats` is compared as a vector, so the order of the offered
// formats counts as well as their presence.
struct RenditionCase {
    Rendered rendition;
    std::vector<OutputFormat> formats;
    const char* summary;
};

class Renditions : public ::testing::TestWithParam<RenditionCase> {};

TEST_P(Renditions, OfferFormatsAndSummarise) {
    EXPECT_EQ(formats(GetParam().rendition), GetParam().formats);
    EXPECT_EQ(summary(GetParam().rendition), GetParam().summary);
}

using F = OutputFormat;
// A document and a plain text offer the same four formats but lead with different ones, docx and
// txt. Pages and sheets are counted in the summary only from two up: one drawing page gives
// "MacDraw drawing", two add ", 2 pages". Three undecodable sounds still count as "3 sounds" yet
// offer no format, and an unsupported rendition shows its own message as the summary.
INSTANTIATE_TEST_SUITE_P(
    Table, Renditions,
    ::testing::Values(
        RenditionCase{rendered::Picture{Bitmap(576, 720, 255), std::nullopt}, {F::png, F::pdf}, "576 × 720 picture"},
        RenditionCase{rendered::Document{"<p/>", "MacWrite"}, {F::docx, F::rtf, F::pdf, F::txt}, "MacWrite document"},
        RenditionCase{rendered::Drawing{{"<svg/>"}, "MacDraw"}, {F::png, F::pdf}, "MacDraw drawing"},
        RenditionCase{rendered::Drawing{{"<svg/>", "<svg/>"}, "MacDraw"}, {F::png, F::pdf}, "MacDraw drawing, 2 pages"},
        RenditionCase{rendered::Text{"hi"}, {F::txt, F::rtf, F::docx, F::pdf}, "Text"},
        RenditionCase{rendered::Table{{"a"}, "ClarisWorks"}, {F::csv}, "ClarisWorks table"},
        RenditionCase{rendered::Table{{"a", "b"}, "ClarisWorks"}, {F::csv}, "ClarisWorks tables, 2 sheets"},
        RenditionCase{rendered::Sounds{{sound(true)}}, {F::wav}, "Sound"},
        RenditionCase{rendered::Sounds{{sound(false), sound(false), sound(false)}}, {}, "3 sounds"},
        RenditionCase{rendered::Audio{{1, 2}}, {F::aiff}, "AIFF sound"},
        RenditionCase{rendered::Unsupported{"Nothing to see."}, {}, "Nothing to see."}));

TEST(ArchiveRecords, FormatChoice) {
    // The first field is the choice for documents, the second for pictures. {png, pdf} offers both
    // choices and still gives png, so the kind of rendition decides, not the first match. Where
    // neither choice is offered, as with csv or wav, the single format on offer is taken, and an
    // empty list gives nullopt.
    ArchiveOptions pdfDocs{F::pdf, F::png, true, ForkFormat::native};
    EXPECT_EQ(pdfDocs.format({F::docx, F::rtf, F::pdf, F::txt}), F::pdf);
    EXPECT_EQ(pdfDocs.format({F::png, F::pdf}), F::png);
    EXPECT_EQ(pdfDocs.format({F::csv}), F::csv);
    EXPECT_EQ(pdfDocs.format({F::wav}), F::wav);
    EXPECT_EQ(pdfDocs.format({}), std::nullopt);
    // With pdf now the picture choice, the same {png, pdf} list gives pdf.
    ArchiveOptions pdfPictures{F::docx, F::pdf, true, ForkFormat::native};
    EXPECT_EQ(pdfPictures.format({F::png, F::pdf}), F::pdf);
    EXPECT_EQ(pdfPictures.format({F::aiff}), F::aiff);
}

TEST(ArchiveRecords, Summaries) {
    using O = ArchiveEntry::Outcome;
    auto entry = [](O o) { return ArchiveEntry{"Disk.img", "f", o, "", ""}; };
    // The skipped entry is left out of the text, and a count of one image takes the singular.
    ArchiveReport one;
    one.images = 1;
    for (O o : {O::converted, O::converted, O::converted, O::copied, O::copied, O::skipped})
        one.entries.push_back(entry(o));
    EXPECT_EQ(one.summary(), "1 of 1 image opened, 3 converted, 2 copied.");
    ArchiveReport stopped;
    // Opened images are the total less the notOpened entries, 4 - 1 = 3. The failed entry adds its
    // own clause, which is absent from the other summaries here because they have no failures.
    stopped.images = 4;
    stopped.cancelled = true;
    stopped.entries = {entry(O::notOpened), entry(O::failed)};
    EXPECT_EQ(stopped.summary(),
              "3 of 4 images opened, 0 converted, 0 copied, 1 couldn’t be converted. Stopped before the end.");
    EXPECT_EQ(ArchiveReport{}.summary(), "0 of 0 images opened, 0 converted, 0 copied.");
    EXPECT_EQ(archiveOutcome("Image not opened"), O::notOpened);
    EXPECT_EQ(archiveOutcome("converted"), std::nullopt);
    EXPECT_TRUE(isProblem(O::failed));
    EXPECT_FALSE(isProblem(O::skipped));
}

// Two copied entries share one path and one duplicate is listed, so two entries make one file.
TEST(MusicReport, FilesCopiedLeaveOutDuplicates) {
    MusicExport::Report report;
    report.copied = {{0, "A/B/01 Song.mp3"}, {1, "A/B/01 Song.mp3"}};
    report.duplicates = {"Song — A"};
    EXPECT_EQ(report.filesCopied(), 1);
}

// Equality takes in both the alternative and its text: Done and Failed differ even when both hold
// "x.png".
TEST(ModelValues, ConvertStatusComparesText) {
    ConvertItem::Status a = ConvertItem::Failed{"One"}, b = ConvertItem::Failed{"Two"};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, ConvertItem::Status(ConvertItem::Failed{"One"}));
    EXPECT_NE(ConvertItem::Status(ConvertItem::Done{"x.png"}), ConvertItem::Status(ConvertItem::Failed{"x.png"}));
}

TEST(ModelValues, VolumeRefsDifferByIndex) {
    QUuid id = QUuid::createUuid();
    EXPECT_NE((VolumeRef{id, 0}), (VolumeRef{id, 1}));
    EXPECT_EQ((VolumeRef{id, 1}), (VolumeRef{id, 1}));
}

} // namespace
} // namespace tamsel

/*
 * Pins the list of output formats and, for each kind of rendition, the formats it offers and its
 * one-line summary. The renditions are put together by hand, so nothing is read or converted. The
 * expected values are literal rows, and a new format or a changed wording has to be entered here
 * too.
 */
#include "Rendered.h"

#include <gtest/gtest.h>

using namespace tamsel;
using F = OutputFormat;

namespace {

// `sound` stays unset, which is how a sound that could not be decoded appears in the list.
NamedSound failedSound(std::int16_t id) {
    NamedSound s;
    s.id = id;
    s.name = "Beep";
    return s;
}

// An empty ClassicSound is enough, since these rows depend on whether a sound is there and not on
// its samples.
NamedSound decodedSound(std::int16_t id) {
    NamedSound s = failedSound(id);
    s.sound = ClassicSound{};
    return s;
}

} // namespace

TEST(OutputFormat, TableOfCases) {
    struct Row {
        F format;
        std::string_view id, title;
    };
    const std::vector<Row> rows{
        {F::png, "png", "PNG picture"},   {F::pdf, "pdf", "PDF"},
        {F::docx, "docx", "Word (.docx)"}, {F::rtf, "rtf", "Rich Text (.rtf)"},
        {F::txt, "txt", "Plain text"},    {F::csv, "csv", "CSV (.csv)"},
        {F::wav, "wav", "WAV sound"},     {F::aiff, "aiff", "AIFF sound (as it is)"},
    };
    // The loop indexes both lists by the same number, so a difference in length has to end the
    // test here. The order is checked as well.
    ASSERT_EQ(allOutputFormats.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(allOutputFormats[i], rows[i].format);
        EXPECT_EQ(id(rows[i].format), rows[i].id);
        EXPECT_EQ(fileExtension(rows[i].format), rows[i].id);
        EXPECT_EQ(title(rows[i].format), rows[i].title);
        // The id leads back to its format, so the two lookups must stay inverse to each other.
        EXPECT_EQ(outputFormat(rows[i].id), rows[i].format);
    }
}

// Case counts, a trailing space is not trimmed, and unknown or empty text gives no format.
TEST(OutputFormat, OnlyTheExactRawTextBuildsOne) {
    EXPECT_EQ(outputFormat("PNG"), std::nullopt);
    EXPECT_EQ(outputFormat("jpg"), std::nullopt);
    EXPECT_EQ(outputFormat(""), std::nullopt);
    EXPECT_EQ(outputFormat("aiff "), std::nullopt);
    EXPECT_EQ(outputFormat("aiff"), F::aiff);
}

TEST(Rendered, FormatsAndSummaryPerCase) {
    struct Row {
        Rendered rendition;
        std::vector<F> formats;
        std::string summary;
    };
    // One decoded sound among several is enough to offer WAV, and with none the list is empty.
    // Page and sheet counts appear in the summary only from two upwards.
    const std::vector<Row> rows{
        {rendered::Picture{Bitmap(576, 720, 255), std::nullopt}, {F::png, F::pdf}, "576 \u00D7 720 picture"},
        {rendered::Picture{Bitmap(1, 2, 255), "A note."}, {F::png, F::pdf}, "1 × 2 picture"},
        {rendered::Document{"<html/>", "MacWrite"}, {F::docx, F::rtf, F::pdf, F::txt}, "MacWrite document"},
        {rendered::Drawing{{"<svg/>"}, "MacDraw"}, {F::png, F::pdf}, "MacDraw drawing"},
        {rendered::Drawing{{"<svg/>", "<svg/>", "<svg/>"}, "PICT"}, {F::png, F::pdf}, "PICT drawing, 3 pages"},
        {rendered::Text{"hello"}, {F::txt, F::rtf, F::docx, F::pdf}, "Text"},
        {rendered::Table{{"a,b\n"}, "ClarisWorks"}, {F::csv}, "ClarisWorks table"},
        {rendered::Table{{"a\n", "b\n"}, "ClarisWorks"}, {F::csv}, "ClarisWorks tables, 2 sheets"},
        {rendered::Sounds{{decodedSound(1)}}, {F::wav}, "Sound"},
        {rendered::Sounds{{failedSound(1), decodedSound(2)}}, {F::wav}, "2 sounds"},
        {rendered::Sounds{{failedSound(1), failedSound(2), failedSound(3)}}, {}, "3 sounds"},
        {rendered::Audio{Bytes{1, 2, 3}}, {F::aiff}, "AIFF sound"},
        {rendered::Audio{}, {F::aiff}, "AIFF sound"},
        {rendered::Unsupported{"Nothing to see."}, {}, "Nothing to see."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(formats(row.rendition), row.formats) << row.summary;
        EXPECT_EQ(summary(row.rendition), row.summary);
    }
}

/*
 * Checks CSV::parse in two ways: against a table of small texts with the rows they must give, and
 * against text that Python's csv module has just written. The table fixes the rules for quotes,
 * line breaks and the row limit, while the Python run shows that fields needing quotes survive a
 * round trip. That second test needs python3 to be found when it runs.
 */
#include "core/CSV.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;
using Rows = std::vector<CSV::Row>;

namespace {

struct Case {
    std::string what;
    std::string text;
    std::size_t maxRows;
    Rows rows;
};

// The largest std::size_t, so in these cases the text ends before the row limit is reached.
constexpr std::size_t all = static_cast<std::size_t>(-1);

} // namespace

TEST(CSV, ReadsFieldsQuotesAndLineBreaks) {
    const std::vector<Case> cases{
        {"a quote in mid-field toggles quoting", "a\"b\"c,d", all, {{"abc", "d"}}},
        {"two quotes inside quotes give one", "\"x\"\"y\"", all, {{"x\"y"}}},
        {"CR LF ends one row", "a,b\r\nc", all, {{"a", "b"}, {"c"}}},
        {"a lone CR ends a row", "a\rb", all, {{"a"}, {"b"}}},
        {"a final LF adds no empty row", "a,b\n", all, {{"a", "b"}}},
        {"a final CR LF adds no empty row", "a\r\n", all, {{"a"}}},
        {"a final comma adds an empty field", "a,", all, {{"a", ""}}},
        {"an empty line inside is one empty field", "a\n\nb", all, {{"a"}, {""}, {"b"}}},
        {"line breaks and commas inside quotes stay", "\"1,\n2\r\n3\",x", all, {{"1,\n2\r\n3", "x"}}},
        {"a quote that is the last character ends the part", "\"abc\"", all, {{"abc"}}},
        {"an unclosed quote runs to the end", "\"ab\ncd", all, {{"ab\ncd"}}},
        {"other characters pass whole", "caf\xC3\xA9,\xE2\x80\x9Cq\xE2\x80\x9D", all,
         {{"caf\xC3\xA9", "\xE2\x80\x9Cq\xE2\x80\x9D"}}},
        {"empty text has no rows", "", all, {}},
        {"reading stops at maxRows", "1\n2\n3\n4", 2, {{"1"}, {"2"}}},
        {"maxRows of the last row", "1\n2", 2, {{"1"}, {"2"}}},
        {"no rows for maxRows 0", "1\n2", 0, {}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the description tells which case failed.
    for (const auto& c : cases) EXPECT_EQ(CSV::parse(c.text, c.maxRows), c.rows) << c.what;
}

// Python's csv module writes awkward fields; reading them back gives what it was given.
TEST(CSV, ReadsWhatPythonsCSVWriterWrites) {
    const char* script = R"(
import csv, sys
rows = [["plain", "with, comma", 'with "quotes"', "two\nlines", ""],
        ["caf\u00e9", "\u201cq\u201d", "   spaced  ", "cr\r\nlf", "x"],
        ["", "", "last"]]
w = csv.writer(sys.stdout, lineterminator="\r\n")
for r in rows: w.writerow(r)
)";
    const RunResult result = runOk({"python3", "-c", script});
    // The blanks around "spaced" and the CR LF inside a field must come back unchanged.
    const Rows expected{{"plain", "with, comma", "with \"quotes\"", "two\nlines", ""},
                        {"caf\xC3\xA9", "\xE2\x80\x9Cq\xE2\x80\x9D", "   spaced  ", "cr\r\nlf", "x"},
                        {"", "", "last"}};
    EXPECT_EQ(CSV::parse(result.outText()), expected);
}

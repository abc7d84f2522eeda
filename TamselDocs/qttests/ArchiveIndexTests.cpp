// The batch records, and the HTML and CSV indexes written from them.
#include "ArchiveBatch.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace tamsel;
using namespace tamsel::testing;
using O = ArchiveEntry::Outcome;
using F = OutputFormat;

TEST(ArchiveRecords, FormatChoice) {
    struct Case {
        ArchiveOptions options;
        std::vector<F> offered;
        std::optional<F> expected;
    };
    // The first format is the wish for documents and the second the wish for pictures, so the pair
    // is looked up by what kind of file is on offer.
    const ArchiveOptions pdfPng{F::pdf, F::png, true, ForkFormat::native};
    const ArchiveOptions docxPdf{F::docx, F::pdf, true, ForkFormat::native};
    // With the pdf and png wishes, an offer of png and pdf is a picture and gives png, while an
    // offer that starts with docx is a document and gives pdf. If the offer holds one other
    // format, such as csv or wav, that one is taken. An empty offer gives no format at all.
    const Case cases[] = {
        {pdfPng, {F::docx, F::rtf, F::pdf, F::txt}, F::pdf},
        {pdfPng, {F::png, F::pdf}, F::png},
        {pdfPng, {F::csv}, F::csv},
        {pdfPng, {F::wav}, F::wav},
        {pdfPng, {}, std::nullopt},
        {docxPdf, {F::png, F::pdf}, F::pdf},
        {docxPdf, {F::aiff}, F::aiff},
        // A text file offers txt first: still a document.
        {docxPdf, {F::txt, F::rtf, F::docx, F::pdf}, F::docx},
    };
    // The number of offered formats is printed to help tell which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.options.format(c.offered), c.expected) << c.offered.size();
    // Pins the default options, so changing a default must be a deliberate change here too.
    EXPECT_EQ(ArchiveOptions{}, (ArchiveOptions{F::docx, F::png, true, ForkFormat::native}));
}

TEST(ArchiveRecords, SummaryAndOutcomes) {
    ArchiveReport one;
    one.images = 1;
    // The skipped file appears nowhere in the summary: six entries give 3 converted and 2 copied.
    // A single image also takes the singular, "1 image".
    for (O o : {O::converted, O::converted, O::converted, O::copied, O::copied, O::skipped})
        one.entries.push_back({"Disk.img", "f", o, "", ""});
    EXPECT_EQ(one.summary(), "1 of 1 image opened, 3 converted, 2 copied.");

    ArchiveReport stopped;
    stopped.images = 4;
    stopped.cancelled = true;
    // The first entry lowers the number of opened images from 4 to 3, and the second counts as a
    // file that couldn't be converted. An image that didn't open is therefore not counted among
    // the failed files.
    stopped.entries = {{"A.img", "", O::notOpened, "", "x"}, {"B.img", "f", O::failed, "", "y"}};
    EXPECT_EQ(stopped.summary(), "3 of 4 images opened, 0 converted, 0 copied, 1 couldn\u2019t be "
                                 "converted. Stopped before the end.");
    // An empty report has no division into cases to fall back on: zero takes the plural, and the
    // part about failures is left out.
    EXPECT_EQ(ArchiveReport{}.summary(), "0 of 0 images opened, 0 converted, 0 copied.");

    // The lookup needs the exact title. "converted" in lower case finds nothing, since the title
    // is "Converted".
    EXPECT_EQ(archiveOutcome("Image not opened"), O::notOpened);
    EXPECT_EQ(archiveOutcome("converted"), std::nullopt);
}

namespace {

// Compared byte for byte as part of the golden page, so a change to the page's styles has to be
// repeated here.
const std::string styleSheet =
    "body { font: 15px -apple-system, system-ui, sans-serif; margin: 2em; color: #222; }\n"
    "table { border-collapse: collapse; margin: .5em 0 1.5em; width: 100%; }\n"
    "th, td { text-align: left; padding: .3em .6em; border-bottom: 1px solid #ddd; vertical-align: top; }\n"
    "tr.bad td { background: #fff4e5; }\n"
    "summary { cursor: pointer; margin: .6em 0; }\n"
    "@media (prefers-color-scheme: dark) { body { background: #1e1e1e; color: #eee; } th, td { "
    "border-color: #444; } tr.bad td { background: #3a2a12; } a { color: #8ab4ff; } }\n";

// One file that converted and one image that didn't open. The second has an empty path because the
// entry stands for the image as a whole.
ArchiveReport smallReport() {
    ArchiveReport report;
    report.images = 2;
    report.entries = {
        {"Disk.img", "Letters/Read Me", O::converted, "Disk/Letters/Read Me.txt", "Plain text"},
        {"Bad.img", "", O::notOpened, "", "The image is damaged."},
    };
    return report;
}

} // namespace

TEST(ArchiveIndexes, GoldenPage) {
    // The failed image is listed in the table at the top and gets no section of its own, while the
    // converted file appears only in the section of its image. The link encodes the space as %20,
    // but its visible text keeps it.
    const std::string expected =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Floppies: Morvane "
        "index</title>\n<style>\n" + styleSheet + "</style></head><body>\n"
        "<h1>Floppies</h1>\n<p>1 of 2 images opened, 1 converted, 0 copied.</p>\n"
        "<h2>Needs a look (1)</h2>\n<table><tr><th>Image</th><th>Path on the disk</th><th>Result</th>"
        "<th>Saved as</th><th>Why</th></tr>\n"
        "<tr class=\"bad\"><td>Bad.img</td><td></td><td>Image not opened</td><td></td><td>The image is "
        "damaged.</td></tr>\n</table>\n"
        "<details><summary><strong>Disk.img</strong>: 1 file, 1 converted</summary>\n"
        "<table><tr><th>Path on the disk</th><th>Result</th><th>Saved as</th><th>Note</th></tr>\n"
        "<tr class=\"\"><td>Letters/Read Me</td><td>Converted</td><td><a "
        "href=\"Disk/Letters/Read%20Me.txt\">Disk/Letters/Read Me.txt</a></td><td>Plain "
        "text</td></tr>\n</table></details>\n"
        "<p><small>Made by Morvane.</small></p>\n</body></html>";
    EXPECT_EQ(Archive::indexHTML(smallReport(), "Floppies"), expected);

    // Without a failure the page must say so in the heading, instead of showing an empty table.
    ArchiveReport fine;
    fine.images = 1;
    fine.entries = {{"A.img", "x", O::copied, "A/x", "Text"}};
    // The title goes into both the head and the body of the page, and must be escaped in each
    // place.
    std::string page = Archive::indexHTML(fine, "Tom & Jerry <1>");
    EXPECT_NE(page.find("<title>Tom &amp; Jerry &lt;1&gt;: Morvane index</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>Tom &amp; Jerry &lt;1&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("<h2>Nothing failed</h2>\n"), std::string::npos);
    EXPECT_EQ(page.find("Needs a look"), std::string::npos);
}

TEST(ArchiveIndexes, Links) {
    struct Case {
        std::string output, expected;
    };
    // A link is encoded in two layers: percent encoding for the URL, with "/" kept as separator,
    // and HTML escaping for the markup. So "#" becomes %23 and "é" its two UTF-8 bytes, %C3%A9,
    // while "&" stays in the URL and is written as &amp;. The visible text gets the HTML escaping
    // alone. A file without output gives no link.
    const Case cases[] = {
        {"", ""},
        {"Disk/My Files/Letter #1.docx",
         "<a href=\"Disk/My%20Files/Letter%20%231.docx\">Disk/My Files/Letter #1.docx</a>"},
        // ":" is encoded too, so that no first component reads as a URL scheme.
        {"Letters 1:2:87/javascript:x", "<a href=\"Letters%201%3A2%3A87/javascript%3Ax\">Letters "
                                        "1:2:87/javascript:x</a>"},
        {"A&B/<é>?.txt", "<a href=\"A&amp;B/%3C%C3%A9%3E%3F.txt\">A&amp;B/&lt;é&gt;?.txt</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Archive::link(c.output), c.expected);
}

TEST(ArchiveIndexes, CSVCells) {
    // A cell that starts with "=", "+", "-" or "@" gets an apostrophe in front, so that a
    // spreadsheet shows it as text and doesn't calculate it. Quoting comes after that: "=1,2"
    // first becomes '=1,2 and is then quoted for its comma. Quotes inside a cell are doubled, and
    // a line break inside it is kept.
    std::vector<ArchiveEntry> entries = {
        {"A.img", "Sound", O::copied, "A/Sound", "-5 dB"},
        {"A.img", "a,b", O::skipped, "", "say \"hi\""},
        {"B.img", "=1,2", O::failed, "", "line\r\nbreak"},
        {"C.img", "@x", O::converted, "C/x", "+1"},
    };
    // The failed entry of B.img moves to the top; the others keep their order.
    EXPECT_EQ(Archive::indexCSV(entries),
              "Image,Path on the disk,Result,Saved as,Note\r\n"
              "B.img,\"'=1,2\",Failed,,\"line\r\nbreak\"\r\n"
              "A.img,Sound,Copied,A/Sound,'-5 dB\r\n"
              "A.img,\"a,b\",Skipped,,\"say \"\"hi\"\"\"\r\n"
              "C.img,'@x,Converted,C/x,'+1\r\n");
    // Without entries the header row is still written.
    EXPECT_EQ(Archive::indexCSV({}), "Image,Path on the disk,Result,Saved as,Note\r\n");
}

// Every cell comes back exactly through python's csv module, and every link of the page
// resolves to a file that was written, while xmllint finds the page well formed.
TEST(ArchiveIndexes, ReadBackByIndependentTools) {
    if (!haveTool("python3") || !haveTool("xmllint")) GTEST_SKIP() << "python3 or xmllint missing";
    TempDir dir;
    // The names hold characters with a meaning in URLs, HTML or CSV, and one letter outside ASCII.
    const std::vector<std::string> outputs = {"Disk/Letters 1:2:87/Read Me.txt", "Disk/a #1?.png",
                                              "Dísk 2/50% & <more>.pdf", "Disk/x:y/=z,\"q\".txt"};
    ArchiveReport report;
    report.images = 2;
    for (const std::string& output : outputs) {
        fs::create_directories((dir.path() / output).parent_path());
        writeFile(dir.path() / output, std::string("x"));
        // Cuts off five bytes, which is "Disk/" for three of the names. In "Dísk 2/" the "í" takes
        // two bytes, so that path starts at " 2/50%". The expected rows below use the same cut.
        report.entries.push_back({"Disk.img", output.substr(5), O::converted, output, "-1, \"two\"\r\n3"});
    }
    report.entries.push_back({"Bad,\"img\".img", "", O::notOpened, "", "=SUM(A1)\tend"});
    Archive::writeIndexes(report, dir.path(), "Floppies & more", *Archive::ArchiveFiles::host());
    // An ASSERT, because both paths are dereferenced from here on.
    ASSERT_TRUE(report.indexHTML && report.indexCSV);
    EXPECT_EQ(*report.indexHTML, dir.path() / "index.html");
    EXPECT_EQ(*report.indexCSV, dir.path() / "index.csv");

    // xmllint exits with 0 even when the HTML parser complains: its messages are the test.
    // Its parser knows HTML 4 only, so the two HTML5 elements of the sections are allowed.
    const std::string lint = runOk({"xmllint", "--html", "--noout", report.indexHTML->string()}).err;
    std::istringstream lines(lint);
    for (std::string line; std::getline(lines, line);) {
        // Other lines, such as the excerpts of the page that xmllint prints, are passed over.
        if (line.find("parser error") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_search(line, std::regex("Tag (details|summary) invalid$"))) << line;
    }

    const std::string html = [&] {
        Bytes bytes = readFile(*report.indexHTML);
        return std::string(bytes.begin(), bytes.end());
    }();
    // Captures up to the next quote, so this relies on quotes in a file name being encoded in the
    // link.
    std::regex href("href=\"([^\"]*)\"");
    // The slash at the end matters: without it, resolving a relative link would replace the
    // folder's own name.
    const QUrl base = QUrl::fromLocalFile(QString::fromStdString(dir.path().string()) + "/");
    int links = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it) {
        // Undoes the HTML layer as a browser would, before the value is read as a URL.
        std::string value = std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&");
        QUrl resolved = base.resolved(QUrl(QString::fromStdString(value), QUrl::StrictMode));
        // If "x:" at the start of a link were read as a scheme, the resolved URL would no longer
        // be a local file.
        ASSERT_TRUE(resolved.isLocalFile()) << value;
        EXPECT_TRUE(fs::is_regular_file(resolved.toLocalFile().toStdString())) << value;
        ++links;
    }
    // Without this count, a page with no links at all would pass the loop above.
    EXPECT_EQ(links, static_cast<int>(outputs.size())); // the converted files' section

    // newline='' hands the line breaks inside cells to the csv module unchanged. The JSON goes out
    // as raw UTF-8 bytes, so the comparison doesn't depend on the encoding Python picks for its
    // output.
    RunResult python = runOk(
        {"python3", "-c",
         "import csv,sys,json\n"
         "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
         "sys.stdout.buffer.write(json.dumps(rows,ensure_ascii=False).encode())",
         report.indexCSV->string()});
    // The image that didn't open comes first here, although it was added last.
    std::string expected = "[[\"Image\", \"Path on the disk\", \"Result\", \"Saved as\", \"Note\"], "
                           "[\"Bad,\\\"img\\\".img\", \"\", \"Image not opened\", \"\", \"'=SUM(A1)\\tend\"]";
    for (const std::string& output : outputs) {
        // Escaping the double quote is enough for JSON here, since the names hold no backslash and
        // no control character.
        auto quote = [](const std::string& s) {
            std::string q = "\"";
            for (char c : s) {
                if (c == '"') q += "\\\"";
                else q += c;
            }
            return q + "\"";
        };
        expected += ", [\"Disk.img\", " + quote(output.substr(5)) + ", \"Converted\", " + quote(output) +
                    ", \"'-1, \\\"two\\\"\\r\\n3\"]";
    }
    expected += "]";
    EXPECT_EQ(python.outText(), expected);
}

TEST(ArchiveIndexes, SecondRunAndFailedWrite) {
    TempDir dir;
    ArchiveReport first, second, third;
    Archive::writeIndexes(first, dir.path(), "S", *Archive::ArchiveFiles::host());
    Archive::writeIndexes(second, dir.path(), "S", *Archive::ArchiveFiles::host());
    // The counter goes before the extension, and the files of the first run stay in place.
    EXPECT_EQ(second.indexHTML, dir.path() / "index 2.html");
    EXPECT_EQ(second.indexCSV, dir.path() / "index 2.csv");
    EXPECT_EQ(first.indexHTML, dir.path() / "index.html");

    // A folder that doesn't exist leaves both paths unset, and the call still returns normally.
    Archive::writeIndexes(third, dir.path() / "missing", "S", *Archive::ArchiveFiles::host());
    EXPECT_FALSE(third.indexHTML);
    EXPECT_FALSE(third.indexCSV);
}

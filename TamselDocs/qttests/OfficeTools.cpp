/*
 * Hands documents held in memory to command-line readers and returns what they print, so that
 * tests can compare it with what was written. Most helpers put the bytes in a temporary folder of
 * their own, run a tool on that file and tidy its output; pandoc and the HTML-to-text step feed
 * the bytes through standard input instead. No state is shared between calls. The soffice helpers
 * take many files at once and give nothing when the program is not installed, which a caller must
 * tell apart from an empty result. The last two functions work on plain strings, to compare texts
 * whose spacing differs between readers.
 */
#include "OfficeTools.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace tamsel::testing {

namespace {

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Empty lines are dropped, so a caller can't see blank paragraphs in the output it splits with
// this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

} // namespace

std::map<std::string, std::string> docxParts(const Bytes& docx) {
    TempDir dir;
    writeFile(dir / "d.docx", docx);
    std::map<std::string, std::string> parts;
    for (const std::string& name : lines(runOk({"unzip", "-Z1", (dir / "d.docx").string()}).outText())) {
        // unzip reads its name arguments as patterns: quote the brackets of [Content_Types].xml.
        const std::string pattern = std::regex_replace(name, std::regex(R"(([\[\]\*\?]))"), R"(\$1)");
        // The map is keyed by the plain name, while unzip gets the quoted one: [Content_Types].xml
        // is asked for as \[Content_Types\].xml. docxProblems looks parts up by the plain name.
        parts[name] = runOk({"unzip", "-p", (dir / "d.docx").string(), pattern}).outText();
    }
    return parts;
}

// Problems are gathered rather than stopping at the first, so one call reports as much as it can.
// The test and lint commands go through run, whose status is read here and turned into a line of
// the answer.
std::string docxProblems(const Bytes& docx) {
    TempDir dir;
    writeFile(dir / "d.docx", docx);
    std::string problems;
    const RunResult test = run({"unzip", "-t", (dir / "d.docx").string()});
    if (test.status != 0) problems += "unzip -t: " + test.outText() + test.err + "\n";
    const auto parts = docxParts(docx);
    // Each part goes through xmllint whatever its name, so a part that is not XML, such as a
    // picture, would be reported as a problem.
    for (const auto& [name, xml] : parts) {
        RunOptions options;
        options.input = Bytes(xml.begin(), xml.end());
        const RunResult lint = run({"xmllint", "--noout", "-"}, options);
        if (lint.status != 0) problems += "xmllint " + name + ": " + lint.err + "\n";
    }
    auto exists = [&](const std::string& name) { return parts.count(name) > 0; };
    // Without the content types there is nothing to check names against, and the at() below would
    // throw.
    if (!exists("[Content_Types].xml")) return problems + "no [Content_Types].xml\n";
    const std::string& types = parts.at("[Content_Types].xml");
    // The leading slash stays outside the capture, because the archive's names have none:
    // "/word/document.xml" must match the part word/document.xml.
    const std::regex partName(R"(PartName="/([^"]+)\")");
    for (auto it = std::sregex_iterator(types.begin(), types.end(), partName); it != std::sregex_iterator(); ++it)
        if (!exists((*it)[1])) problems += "content type for a missing part " + (*it)[1].str() + "\n";
    // Every relationship target, relative to the folder of the part that holds it.
    const std::regex target(R"(Target="([^"]+)\")");
    for (const auto& [name, xml] : parts) {
        // The length is tested first, since size() - 5 would wrap round for a shorter name.
        if (name.size() < 5 || name.substr(name.size() - 5) != ".rels") continue;
        // For word/_rels/document.xml.rels the folder is "word/", so the target styles.xml is
        // looked up as word/styles.xml. For _rels/.rels the folder is empty and targets count from
        // the root.
        const std::size_t rels = name.rfind("_rels/");
        const std::string folder = name.substr(0, rels);
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), target); it != std::sregex_iterator(); ++it)
            if (!exists(folder + (*it)[1].str())) problems += name + " names a missing " + (*it)[1].str() + "\n";
    }
    if (!exists("_rels/.rels")) problems += "no _rels/.rels\n";
    return problems;
}

// Without wrapping, a long paragraph stays on one line, so a phrase in it can be searched for
// whole.
std::string pandoc(const Bytes& bytes, const std::string& from, const std::string& to) {
    RunOptions options;
    options.input = bytes;
    return runOk({"pandoc", "-f", from, "-t", to, "--wrap=none"}, options).outText();
}

std::string pythonDocxText(const Bytes& docx) {
    TempDir dir;
    writeFile(dir / "d.docx", docx);
    // The script walks the children of the body itself, because python-docx's own list of
    // paragraphs leaves out those in tables; this way text and tables come out in document order.
    const std::string script = R"(
import sys, docx, docx.table, docx.text.paragraph
d = docx.Document(sys.argv[1])
out = []
body = d.element.body
for child in body.iterchildren():
    tag = child.tag.split('}')[1]
    if tag == 'p':
        out.append(docx.text.paragraph.Paragraph(child, d).text)
    elif tag == 'tbl':
        table = docx.table.Table(child, d)
        for row in table.rows:
            for cell in row.cells:
                out.extend(p.text for p in cell.paragraphs)
sys.stdout.write(''.join(p + '\n' for p in out))
)";
    return runOk({"/usr/bin/python3", "-c", script, (dir / "d.docx").string()}).outText();
}

std::string unrtfText(const Bytes& rtf) {
    TempDir dir;
    writeFile(dir / "d.rtf", rtf);
    std::string out;
    for (const std::string& line : lines(runOk({"unrtf", "--text", (dir / "d.rtf").string()}).outText())) {
        // The filter goes by the line alone, so a paragraph that itself begins with ### is left
        // out as well.
        if (line.rfind("###", 0) == 0 || line == "-----------------") continue;
        out += line + "\n";
    }
    return out;
}

std::string unrtfHTML(const Bytes& rtf) {
    TempDir dir;
    writeFile(dir / "d.rtf", rtf);
    return runOk({"unrtf", "--html", (dir / "d.rtf").string()}).outText();
}

std::string unrtfHTMLText(const Bytes& rtf) {
    RunOptions options;
    const std::string html = unrtfHTML(rtf);
    options.input = Bytes(html.begin(), html.end());
    // The order matters: line ends and cells become LF and tab before the remaining tags are
    // removed, and character references are read last, so that text such as &lt;b&gt; is not taken
    // for a tag. Writing encoded bytes keeps the output UTF-8 whatever the locale.
    const std::string script = R"(
import html, re, sys
page = sys.stdin.read()
body = page[page.find('<body>') + 6:]
body = re.sub(r'<br>|</tr>|</p>', '\n', body)
body = re.sub(r'</td>', '\t', body)
body = html.unescape(re.sub(r'<[^>]*>', '', body))
sys.stdout.buffer.write(body.encode('utf-8', 'replace'))
)";
    return runOk({"/usr/bin/python3", "-c", script}, options).outText();
}

bool haveSoffice() { return haveTool("soffice"); }

namespace {

// Each file converted by one run of soffice with a profile of its own, by the file's name.
std::optional<std::map<std::string, std::string>> sofficeConverted(const std::map<std::string, Bytes>& files,
                                                                   const std::string& filter,
                                                                   const std::string& extension) {
    if (!haveSoffice()) return std::nullopt;
    TempDir dir;
    // With a profile shared with a running LibreOffice, soffice would hand the work to that
    // process instead of doing it itself.
    std::vector<std::string> argv{"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(),
                                  "--headless", "--convert-to", filter, "--outdir", (dir / "out").string()};
    for (const auto& [name, bytes] : files) {
        writeFile(dir / name, bytes);
        argv.push_back((dir / name).string());
    }
    runOk(argv, RunOptions{{}, {{"HOME", dir.path().string()}}, {}});
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : files) {
        // The output takes the stem of the input's name, so report.docx becomes out/report.txt.
        // Two inputs with the same stem would land on one file.
        const auto converted = dir / "out" / (std::filesystem::path(name).stem().string() + extension);
        // A file that was not converted fails the test but doesn't end the loop: the others are
        // still returned, and this name is absent from the map.
        if (!std::filesystem::exists(converted)) {
            ADD_FAILURE() << "LibreOffice made nothing of " << name;
            continue;
        }
        std::string text = textOf(readFile(converted));
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3); // its byte-order mark
        out[name] = text;
    }
    return out;
}

} // namespace

std::optional<std::map<std::string, std::string>> sofficeTexts(const std::map<std::string, Bytes>& files) {
    return sofficeConverted(files, "txt:Text (encoded):UTF8", ".txt");
}

std::optional<std::map<std::string, std::string>> sofficeHTML(const std::map<std::string, Bytes>& files) {
    return sofficeConverted(files, "html", ".html");
}

WordMargins pythonDocxMargins(const Bytes& docx) {
    TempDir dir;
    writeFile(dir / "d.docx", docx);
    const std::string script = R"(
import sys, docx
section = docx.Document(sys.argv[1]).sections[0]
for part in (section.header, section.footer):
    sys.stdout.write(''.join(p.text + '\n' for p in part.paragraphs) if not part.is_linked_to_previous else '')
    sys.stdout.write('\f')
)";
    // A form feed closes each of the two parts, as in "Head\n\fFoot\n\f". The first one, at 5,
    // splits the text; the footer is the 12 - 5 - 2 = 5 characters after it, which leaves off the
    // last form feed.
    const std::string out = runOk({"/usr/bin/python3", "-c", script, (dir / "d.docx").string()}).outText();
    const auto split = out.find('\f');
    if (split == std::string::npos || out.size() < split + 1) return {};
    return {out.substr(0, split), out.substr(split + 1, out.size() - split - 2)};
}

// A space is only remembered when whitespace is met and written just before the next other
// character, so a trailing run never appears; a leading one is ignored while out is empty. "  a \n
// b " gives "a b".
std::string squeezed(const std::string& text) {
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') { // a no-break space
            c = ' ';
            ++i;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    return out;
}

// The result is an index into wanted, not a position in text. Each search starts after the
// previous match, so a repeated entry needs its own occurrence: in "a b a", looking for b, a, a
// gives 2. An empty list gives -1.
int firstMissing(const std::string& text, const std::vector<std::string>& wanted) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const std::size_t found = text.find(wanted[i], at);
        if (found == std::string::npos) return static_cast<int>(i);
        at = found + wanted[i].size();
    }
    return -1;
}

} // namespace tamsel::testing

// The HTML page and the CSV file written at the end of every batch run.
#include "ArchiveBatch.h"

#include "music/MusicExport.h"

#include <QByteArray>

namespace fs = std::filesystem;

namespace tamsel::Archive {

namespace {

// Goes inside the page's own style element, so the page needs no second file. The "tr.bad" rules
// depend on the class name that row() writes for problem outcomes.
constexpr std::string_view styleSheet =
    "body { font: 15px -apple-system, system-ui, sans-serif; margin: 2em; color: #222; }\n"
    "table { border-collapse: collapse; margin: .5em 0 1.5em; width: 100%; }\n"
    "th, td { text-align: left; padding: .3em .6em; border-bottom: 1px solid #ddd; "
    "vertical-align: top; }\n"
    "tr.bad td { background: #fff4e5; }\n"
    "summary { cursor: pointer; margin: .6em 0; }\n"
    "@media (prefers-color-scheme: dark) { body { background: #1e1e1e; color: #eee; } th, td "
    "{ border-color: #444; } tr.bad td { background: #3a2a12; } a { color: #8ab4ff; } }\n";

// The cells must stay in the order of the header rows in indexHTML(); `showImage` adds the leading
// Image cell that only the problems table has. link() returns finished markup, so its result is
// not escaped again, while the other cells are.
std::string row(const ArchiveEntry& entry, bool showImage) {
    std::string text = "<tr class=\"";
    if (isProblem(entry.outcome)) text += "bad";
    text += "\">";
    if (showImage) text += "<td>" + escapeHTML(entry.image) + "</td>";
    text += "<td>" + escapeHTML(entry.path) + "</td><td>" + escapeHTML(title(entry.outcome)) +
            "</td><td>" + link(entry.output) + "</td><td>" + escapeHTML(entry.note) + "</td></tr>";
    return text;
}

// Newlines go between rows only; the caller adds the one after the last. The pointers must not be
// null.
std::string rows(const std::vector<const ArchiveEntry*>& entries, bool showImage) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += '\n';
        text += row(*entries[i], showImage);
    }
    return text;
}

// Writes `text` as a new file named after `name` (made unique) in `folder`.
std::optional<fs::path> writeIndex(const fs::path& folder, const std::string& name,
                                   const std::string& text, const ArchiveFiles& files) {
    // Finding a free name and writing are both covered, so an exception from either leaves this
    // index out without stopping the other one or the run's end.
    try {
        std::string unique = ForkWriter::unique(name, folder, {});
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        return files.writeNew(folder, unique, ByteSpan(bytes, text.size()));
    } catch (...) {
        return std::nullopt; // the report says none; the output folder is shown instead
    }
}

} // namespace

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character never
// equal an ASCII one. The apostrophe is left as it is, so attribute values built with this must
// stand in double quotes.
std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string link(std::string_view output) {
    if (output.empty()) return "";
    std::string href;
    std::size_t at = 0;
    // Splits at "/" so that the separators themselves stay unencoded. "Disk 1/a:b.txt" (14 bytes)
    // gives "Disk%201" with `at` moving to 7, then "a%3Ab.txt" with `at` moving to 15, which ends
    // the loop.
    while (at <= output.size()) {
        std::size_t end = output.find('/', at);
        if (end == std::string_view::npos) end = output.size();
        std::string_view component = output.substr(at, end - at);
        // Empty components are dropped, so "/a//b" becomes "a/b" and the link stays relative to
        // the page's folder.
        if (!component.empty()) {
            if (!href.empty()) href += '/';
            // Every byte but letters, digits and -._~!$&'()*+,=@ is encoded. ":" is encoded
            // too: a first component such as "Letters 1:2:87" would otherwise read as a
            // URL scheme.
            QByteArray encoded =
                QByteArray(component.data(), static_cast<qsizetype>(component.size()))
                    .toPercentEncoding("!$&'()*+,=@");
            href.append(encoded.constData(), static_cast<std::size_t>(encoded.size()));
        }
        at = end + 1;
    }
    // Percent-encoding leaves "&" alone, so the href still needs HTML escaping. The visible text
    // is the plain path, not the encoded one.
    return "<a href=\"" + escapeHTML(href) + "\">" + escapeHTML(output) + "</a>";
}

std::string indexHTML(const ArchiveReport& report, std::string_view source) {
    const std::string name = escapeHTML(source);
    std::string html = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                       name + ": Morvane index</title>\n<style>\n" + std::string(styleSheet) +
                       "</style></head><body>\n";
    html += "<h1>" + name + "</h1>\n<p>" + escapeHTML(report.summary()) + "</p>\n";

    // These pointers refer into `report.entries`, which stays unchanged while the page is built.
    std::vector<const ArchiveEntry*> problems;
    for (const ArchiveEntry& entry : report.entries)
        if (isProblem(entry.outcome)) problems.push_back(&entry);
    if (problems.empty()) {
        html += "<h2>Nothing failed</h2>\n";
    } else {
        html += "<h2>Needs a look (" + std::to_string(problems.size()) +
                ")</h2>\n<table><tr><th>Image</th><th>Path on the disk</th><th>Result</th>"
                "<th>Saved as</th><th>Why</th></tr>\n" +
                rows(problems, true) + "\n</table>\n";
    }

    // Image names in order of first appearance, each once; this keeps the sections in the order
    // the entries were recorded.
    std::vector<std::string> images;
    for (const ArchiveEntry& entry : report.entries)
        if (std::find(images.begin(), images.end(), entry.image) == images.end())
            images.push_back(entry.image);
    for (const std::string& image : images) {
        std::vector<const ArchiveEntry*> entries;
        int converted = 0;
        for (const ArchiveEntry& entry : report.entries) {
            // An entry for an unopened image stands for no file, so it appears in the problems
            // table only. A failed file appears in both places: two converted files and one failed
            // give "3 files, 2 converted".
            if (entry.image != image || entry.outcome == ArchiveEntry::Outcome::notOpened) continue;
            entries.push_back(&entry);
            if (entry.outcome == ArchiveEntry::Outcome::converted) ++converted;
        }
        // An image whose entries were all left out above gets no section.
        if (entries.empty()) continue;
        html += "<details><summary><strong>" + escapeHTML(image) + "</strong>: " +
                std::to_string(entries.size()) + (entries.size() == 1 ? " file, " : " files, ") +
                std::to_string(converted) +
                " converted</summary>\n<table><tr><th>Path on the disk</th><th>Result</th>"
                "<th>Saved as</th><th>Note</th></tr>\n" +
                rows(entries, false) + "\n</table></details>\n";
    }
    html += "<p><small>Made by Morvane.</small></p>\n</body></html>";
    return html;
}

// Two passes keep the recorded order within each group: converted A, failed B, copied C, notOpened
// D come out as B, D, A, C.
std::string indexCSV(const std::vector<ArchiveEntry>& entries) {
    std::vector<const ArchiveEntry*> ordered;
    for (const ArchiveEntry& entry : entries)
        if (isProblem(entry.outcome)) ordered.push_back(&entry);
    for (const ArchiveEntry& entry : entries)
        if (!isProblem(entry.outcome)) ordered.push_back(&entry);
    std::string csv = "Image,Path on the disk,Result,Saved as,Note\r\n";
    for (const ArchiveEntry* entry : ordered) {
        // The five cells must follow the order of the header line above.
        csv += MusicExport::csvCell(entry->image) + ',' + MusicExport::csvCell(entry->path) + ',' +
               MusicExport::csvCell(title(entry->outcome)) + ',' + MusicExport::csvCell(entry->output) + ',' +
               MusicExport::csvCell(entry->note) + "\r\n";
    }
    return csv;
}

// Call this once the entries and the cancelled flag are final, since both texts are built from the
// report as it stands. Each name is made unique on its own, so the two files need not end up with
// matching names.
void writeIndexes(ArchiveReport& report, const fs::path& output, std::string_view source,
                  const ArchiveFiles& files) {
    report.indexHTML = writeIndex(output, "index.html", indexHTML(report, source), files);
    report.indexCSV = writeIndex(output, "index.csv", indexCSV(report.entries), files);
}

} // namespace tamsel::Archive

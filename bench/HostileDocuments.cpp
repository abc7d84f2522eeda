// Wall time and peak memory of hostile documents on the document paths, each case in a child
// process of its own (so one case's peak does not hide the next): the thumbnailer and the
// preview program on WordPerfect documents of empty paragraphs, PDF export of one long
// paragraph, and HTML shapes that make Qt's import, layout or the writers work without end.
// A real long document is measured beside them. Release build only:
//
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON -DMORVANE_TESTS=OFF
//   cmake --build build/release --target HostileDocuments
//   ./build/release/bench/HostileDocuments [MusicAndDocuments folder]
//
// HOSTILE_ONLY=text in the environment runs only the cases whose name holds the text.
// Goal: each case of at most 1 MB under 2 s and 256 MB. With a folder, its nt-16.html and
// unclosed-10k.html are measured too.
#include "BenchScratch.h"
#include "Converter.h"
#include "DocumentWriter.h"
#include "bytes/DiskError.h"
#include "samples/MacWriteBuilder.h"
#include "samples/WordPerfectBuilder.h"

#include <QGuiApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tamsel;

namespace {

using bench::save;
using bench::scratch;

fs::path buildDir() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

// A WordPerfect 5 letter followed by `returns` hard returns.
Bytes emptyParagraphs(std::size_t returns) {
    Bytes doc = WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Title", {"Hello world."});
    doc.insert(doc.end(), returns, 0x0A);
    return doc;
}

// A WordPerfect 5 document of one paragraph of about `bytes` bytes of words.
Bytes oneParagraph(std::size_t bytes) {
    const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit ";
    std::string text;
    while (text.size() < bytes) text += words;
    text.resize(bytes);
    return WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Title", {text});
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs in the child: makes the application Qt needs, then the case. Returns a line.
std::string withQt(const std::function<std::string()>& work) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "HostileDocuments";
    static char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    try {
        return work();
    } catch (const DiskError& e) {
        return std::string("error: ") + e.what();
    }
}

std::string exportFile(const fs::path& path, OutputFormat format) {
    return withQt([&] {
        std::ifstream in(path, std::ios::binary);
        MacFile file;
        file.name = path.filename().string();
        file.data.assign(std::istreambuf_iterator<char>(in), {});
        if (path.extension() == ".mw") {
            file.finder.type = FourCC("WORD");
            file.finder.creator = FourCC("MACA");
        }
        const Rendered rendition = Converter::render(file);
        if (const auto* refused = std::get_if<rendered::Unsupported>(&rendition)) return "refused: " + refused->reason;
        const Converter::Exported out = Converter::exportAs(rendition, format);
        return std::to_string(out.bytes.size()) + " bytes" + (out.remark ? ", " + *out.remark : "");
    });
}

std::string exportHTML(const std::string& html, OutputFormat format) {
    return withQt([&] {
        const Converter::Exported out = Converter::exportAs(rendered::Document{html, "HTML"}, format);
        return std::to_string(out.bytes.size()) + " bytes" + (out.remark ? ", " + *out.remark : "");
    });
}

struct Case {
    std::string name;
    std::size_t inputBytes;
    std::function<std::string()> run;      // in a forked child, or
    std::vector<std::string> program = {}; // a program to start
};

void measure(const Case& c) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        ::alarm(120); // a case still running then has failed its goal many times over
        if (!c.program.empty()) {
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
            std::vector<char*> argv;
            for (const std::string& a : c.program) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        const std::string line = c.run();
        (void)!::write(pipeFds[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        if (line.size() < 300) line.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (!c.program.empty()) line = "exit " + std::to_string(WEXITSTATUS(status)) + (line.empty() ? "" : ": " + line);
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) line = "(stopped after 120 s)";
    else if (!WIFEXITED(status)) line = "(crashed)";
    std::printf("%-52s %7.0f KB %7.2f s %8.1f MB  %s\n", c.name.c_str(), double(c.inputBytes) / 1024.0, seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0, line.substr(0, 120).c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const fs::path thumbnailer = buildDir() / "bin/morvane-thumbnailer";
    const fs::path preview = buildDir() / "bin/morvane-preview";
    const fs::path out = scratch() / "out";
    std::vector<Case> cases;

    for (std::size_t kb : {250, 500, 1000, 2000}) {
        const Bytes doc = emptyParagraphs(kb * 1000);
        const fs::path path = save("returns-" + std::to_string(kb) + "k.wp5", doc);
        const std::string size = std::to_string(kb) + " KB";
        cases.push_back({"thumbnailer, WP 5 + " + size + " of hard returns", doc.size(), {},
                         {thumbnailer.string(), "-s", "256", path.string(), out.string()}});
        cases.push_back({"preview, WP 5 + " + size + " of hard returns", doc.size(), {},
                         {preview.string(), path.string(), out.string()}});
        cases.push_back({"PDF export, WP 5 + " + size + " of hard returns", doc.size(),
                         [path] { return exportFile(path, OutputFormat::pdf); }});
    }
    for (std::size_t kb : {500, 1000, 2000}) {
        const Bytes doc = oneParagraph(kb * 1000);
        const fs::path path = save("paragraph-" + std::to_string(kb) + "k.wp5", doc);
        cases.push_back({"PDF export, WP 5 one paragraph of " + std::to_string(kb) + " KB", doc.size(),
                         [path] { return exportFile(path, OutputFormat::pdf); }});
        cases.push_back({"thumbnailer, WP 5 one paragraph of " + std::to_string(kb) + " KB", doc.size(), {},
                         {thumbnailer.string(), "-s", "256", path.string(), out.string()}});
    }

    const std::string nested = repeat("<table><tr><td>", 16) + "x" + repeat("</td></tr></table>", 16);
    const std::string unclosed = repeat("<b><i><u><s><font>", 10000) + "x";
    std::string spans100k = "<p>", spans90k = "<p>";
    for (int i = 0; i < 100000; ++i) {
        char colour[64];
        std::snprintf(colour, sizeof colour, "<span style=\"color:#%06x\">w%d </span>", i * 37 % 0xFFFFFF, i);
        spans100k += colour;
        if (i < 90000) spans90k += colour;
    }
    spans100k += "</p>";
    spans90k += "</p>";
    const std::string breaks = "<p>" + repeat("<br>", 200000) + "</p>";
    const std::string word = "<p>" + std::string(2'000'000, 'x') + "</p>";
    const std::string breaks90k = "<p>" + repeat("x<br>", 90000) + "</p>";
    struct Html {
        std::string name;
        const std::string* html;
        OutputFormat format;
    };
    const Html htmls[] = {
        {"HTML tables nested 16 deep to PDF", &nested, OutputFormat::pdf},
        {"HTML 10,000 x 5 unclosed inline elements to PDF", &unclosed, OutputFormat::pdf},
        {"HTML 100,000 coloured spans to RTF", &spans100k, OutputFormat::rtf},
        {"HTML 90,000 coloured spans to RTF", &spans90k, OutputFormat::rtf},
        {"HTML 90,000 coloured spans to DOCX", &spans90k, OutputFormat::docx},
        {"HTML 90,000 coloured spans to PDF", &spans90k, OutputFormat::pdf},
        {"HTML 800 KB of <br> to PDF", &breaks, OutputFormat::pdf},
        {"HTML 90,000 lines by <br> in one paragraph to PDF", &breaks90k, OutputFormat::pdf},
        {"HTML a 2 MB word to PDF", &word, OutputFormat::pdf},
    };
    for (const Html& h : htmls)
        cases.push_back({h.name, h.html->size(), [&h] { return exportHTML(*h.html, h.format); }});

    if (argc > 1) {
        for (const char* name : {"nt-16.html", "unclosed-10k.html"}) {
            const fs::path path = fs::path(argv[1]) / name;
            if (!fs::exists(path)) continue;
            const std::string html = readText(path);
            cases.push_back({std::string(name) + " to PDF", html.size(),
                             [html] { return exportHTML(html, OutputFormat::pdf); }});
        }
    }

    // A real long document: 300 pages of MacWrite paragraphs.
    std::vector<std::string> paragraphs;
    for (int i = 1; i <= 3000; ++i)
        paragraphs.push_back("Paragraph " + std::to_string(i) +
                             ": the harbour master wrote down every boat that came in before noon, "
                             "and the gulls stayed on the roofs of the fish market all afternoon.");
    const Bytes macWrite = MacWriteBuilder::build("A long letter", paragraphs);
    const fs::path letter = save("letter.mw", macWrite);
    cases.push_back({"PDF export, MacWrite of 3,000 paragraphs", macWrite.size(),
                     [letter] { return exportFile(letter, OutputFormat::pdf); }});

    std::printf("%-52s %10s %9s %11s\n", "case", "input", "time", "peak RSS");
    // HOSTILE_ONLY=text measures only the cases whose name holds the text.
    const char* only = std::getenv("HOSTILE_ONLY");
    for (const Case& c : cases)
        if (!only || c.name.find(only) != std::string::npos) measure(c);
    fs::remove_all(scratch());
    return 0;
}

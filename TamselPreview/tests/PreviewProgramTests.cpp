/*
 * Runs the built morvane-preview program as a child process and checks what its caller sees: exit
 * status, the JSON line, the error text and the files left behind. The expected bodies and error
 * texts come mostly from calling PreviewProvider in this process on the same file, so the program
 * is held to the library's own answer. Each test works in a fresh temporary folder, and several
 * compare the folder's listing to show that nothing extra stays there.
 */
#include "PreviewProvider.h"

#include "bytes/DiskError.h"
#include "samples/WordPerfectBuilder.h"
#include "support/SampleDocuments.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

namespace tamsel {
namespace {

using namespace tamsel::testing;
namespace fs = std::filesystem;

const std::string program = MORVANE_PREVIEW_PROGRAM;

// Takes the arguments after the program's path in any number, so that WrongArguments can also pass
// too few or too many.
RunResult preview(const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// A set, so two listings compare equal whatever order the folder is read in.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
}

// The text the provider's own error gives for the file.
std::string errorText(const fs::path& file) {
    // Only a DiskError becomes text; another exception leaves the helper and fails the calling
    // test.
    try {
        PreviewProvider::providePreview(file);
    } catch (const DiskError& error) {
        return error.errorDescription();
    }
    return "no error";
}

Bytes wordPerfect() {
    return WordPerfectBuilder::build(WordPerfectBuilder::Version::wp5, "Lettre",
                                     {"One paragraph.", "Another one."});
}

TEST(PreviewProgram, WordPerfectWithAPasswordSaysSo) {
    for (auto [version, name] : {std::pair{WordPerfectBuilder::Version::wp5, "Locked.wp5"},
                                 {WordPerfectBuilder::Version::wp6, "Locked.wpd"}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        Bytes doc = WordPerfectBuilder::build(version, "Secret", {"Nobody may read this."});
        // Just these two header bytes change and the text stays as built, so the refusal has to
        // come from the header.
        doc[12] = 0x34; // the header's encryption key
        doc[13] = 0x12;
        writeFile(dir / name, doc);
        const std::string text = "This WordPerfect document has a password, which Morvane can\u2019t open yet.";
        EXPECT_EQ(errorText(dir / name), text);
        const RunResult result = preview({(dir / name).string(), (dir / "out.html").string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, text + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.html"));
    }
}

// The file's name says nothing about its kind. The attribute set below is 4 bytes of type and 28
// zero bytes, 32 in all.
TEST(PreviewProgram, PictureOfTypeSetInAttributes) {
    TempDir dir;
    writeFile(dir / "unrelated.bin", macPaintFile().data);
    // Finder information: the type is its first four bytes.
    runOk({"setfattr", "-n", "user.com.apple.FinderInfo", "-v",
           "0x504e5447" + std::string(56, '0'), (dir / "unrelated.bin").string()});
    // OUT already holds 100,000 other bytes, so any of them surviving the run would show when the
    // whole file is compared.
    writeFile(dir / "out.png", std::string(100000, 'x'));
    const RunResult result = preview({(dir / "unrelated.bin").string(), (dir / "out.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.outText(), "{\"contentType\":\"image/png\",\"width\":576,\"height\":720}\n");
    const Bytes png = readFile(dir / "out.png");
    EXPECT_EQ(png, PreviewProvider::providePreview(dir / "unrelated.bin").body);
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"out.png", "unrelated.bin"}));
    // Replaced by a new file with the usual permissions, not written over in place.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.png").c_str(), &st), 0);
    // The mask can only be read by setting it, so it is put back at once. The child inherits it:
    // with a mask of 022 the new file must have mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(PreviewProgram, DocumentLine) {
    TempDir dir;
    writeFile(dir / "Lettre à Zoë.wp5", wordPerfect());
    const RunResult result = preview({(dir / "Lettre à Zoë.wp5").string(), (dir / "out.html").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.outText(), "{\"contentType\":\"text/html\",\"encoding\":\"utf-8\",\"width\":800,"
                                "\"height\":1000,\"title\":\"Lettre \u00E0 Zo\u00EB.wp5\"}\n");
    EXPECT_EQ(readFile(dir / "out.html"),
              PreviewProvider::providePreview(dir / "Lettre à Zoë.wp5").body);
}

TEST(PreviewProgram, ErrorsLeaveOutAlone) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // Opening a fifo that has no writer normally blocks, so this input also shows that the program
    // answers without waiting.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    writeFile(dir / "plain.txt", std::string("nothing classic here\n"));
    writeFile(dir / "out", std::string("keep me"));
    const std::set<std::string> before = names(dir.path());
    for (const std::string name : {"missing", "folder", "fifo", "plain.txt"}) {
        SCOPED_TRACE(name);
        const RunResult result = preview({(dir / name).string(), (dir / "out").string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, errorText(dir / name) + "\n");
        EXPECT_TRUE(result.out.empty());
        EXPECT_EQ(readFile(dir / "out"), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
        EXPECT_EQ(names(dir.path()), before);
    }
    writeFile(dir / "doc.wp5", wordPerfect());
    // Here the preview itself succeeds and the write fails, as OUT's folder doesn't exist; the
    // program must not create it.
    const RunResult result = preview({(dir / "doc.wp5").string(), (dir / "nowhere" / "out").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(PreviewProgram, WrongArguments) {
    TempDir dir;
    const Bytes doc = wordPerfect();
    writeFile(dir / "doc.wp5", doc);
    fs::create_symlink(dir / "doc.wp5", dir / "link");
    const std::string file = (dir / "doc.wp5").string();
    // No argument, one, three, then OUT being FILE by the same path, through a link, and with the
    // link as FILE.
    const std::vector<std::vector<std::string>> cases{
        {}, {file}, {file, (dir / "a").string(), (dir / "b").string()}, {file, file},
        {file, (dir / "link").string()}, {(dir / "link").string(), file}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        const RunResult result = preview(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.out.empty());
        // In the last three cases a written OUT would have replaced the document.
        EXPECT_EQ(readFile(dir / "doc.wp5"), doc);
        EXPECT_EQ(names(dir.path()), (std::set<std::string>{"doc.wp5", "link"}));
    }
}

TEST(PreviewProgram, InvalidUTF8NameGivesValidJSON) {
    TempDir dir;
    // 0xFF never occurs in UTF-8, and 0xC3 needs a continuation byte but is followed by a space,
    // so each becomes one U+FFFD. The quotes, the backslash and the control character are valid
    // but have to be escaped in JSON.
    const std::string name = "bad\xFF\xC3 \"name\"\\\x01.wp5";
    writeFile(dir / name, wordPerfect());
    const RunResult result = preview({(dir / name).string(), (dir / "out.html").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    RunOptions options;
    options.input = result.out;
    // jq fails on malformed JSON, and -j prints the decoded title without a newline, so the
    // comparison is exact.
    const RunResult title = runOk({"jq", "-j", ".title"}, options);
    EXPECT_EQ(title.outText(), "bad\uFFFD\uFFFD \"name\"\\\x01.wp5");
}

TEST(PreviewProgram, TwoAtOnce) {
    TempDir dir;
    writeFile(dir / "paint.mac", macPaintFile().data);
    writeFile(dir / "doc.wp5", wordPerfect());
    auto args = [&](const std::string& in, const std::string& out) {
        return std::vector<std::string>{(dir / in).string(), (dir / out).string()};
    };
    // Each request runs alone first, to give the answers the simultaneous runs must repeat.
    const RunResult paintAlone = preview(args("paint.mac", "a.png"));
    const RunResult docAlone = preview(args("doc.wp5", "a.html"));
    // Each result is written by one thread and read after both joins, so no lock is needed.
    RunResult paint, doc;
    std::thread first([&] { paint = preview(args("paint.mac", "b.png")); });
    std::thread second([&] { doc = preview(args("doc.wp5", "b.html")); });
    first.join();
    second.join();
    EXPECT_EQ(paint.status, 0);
    EXPECT_EQ(doc.status, 0);
    EXPECT_EQ(paint.out, paintAlone.out);
    EXPECT_EQ(doc.out, docAlone.out);
    EXPECT_EQ(readFile(dir / "a.png"), readFile(dir / "b.png"));
    EXPECT_EQ(readFile(dir / "a.html"), readFile(dir / "b.html"));
}

} // namespace
} // namespace tamsel

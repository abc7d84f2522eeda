// One file of a batch, and whole batch runs over built source folders.
#include "ArchiveSupport.h"
#include "Samples.h"
#include "bytes/DiskError.h"
#include "samples/HFSBuilder.h"
#include "support/TestSupport.h"
#include "volumes/FileKinds.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tamsel;
using namespace tamsel::testing;
using O = ArchiveEntry::Outcome;
using F = OutputFormat;

namespace {

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Plain text as the document format lets the tests compare a converted file directly with the
// bytes they put in.
ArchiveOptions textOptions(bool copyOthers = true) {
    return ArchiveOptions{F::txt, F::png, copyOthers, ForkFormat::dataOnly};
}

// The entry as it is handed to handleFile(): image and path are filled in, while outcome, output
// and note are still to be decided. The tests check that the first two come back unchanged.
ArchiveEntry started(const std::string& path) {
    return {"Disk.img", path, O::skipped, "", ""};
}

Bytes aiff(std::size_t size) {
    Bytes data(size, 0);
    const std::string head = "FORM\0\0\0\0AIFF";
    std::copy(head.begin(), head.end(), data.begin());
    return data;
}

// Shared, so that a test can still set which files fail or wait after the volume is built, and
// release a waiting read while a batch runs.
std::shared_ptr<StubVolume> volumeOf(std::string name, std::vector<DiskNode> nodes) {
    return std::make_shared<StubVolume>(std::move(name), std::move(nodes));
}

DiskImage imageOf(std::string name, std::vector<VolumePtr> volumes) {
    return DiskImage(std::move(name), DiskImage::Container::raw, std::move(volumes), {});
}

// Used by the test of single files and by the batch test, which both make a read fail.
const std::string readError = "Couldn\u2019t be read from the disk: The block at 1600 couldn\u2019t be read.";

} // namespace

// Every row of the outcome table, with stand-in failures for export, writing and copying.
TEST(ArchiveOneFile, Outcomes) {
    // The file holds just five bytes, "hello". Raising the size recorded in its node by hand puts
    // it over the limit without needing that much data.
    DiskNode big = stubFile("Huge", text("hello"), "TEXT");
    big.dataSize = Archive::maxConvertSize + 1; // the limit goes by the node's size
    const std::vector<DiskNode> nodes = {
        stubFile("Unreadable", text("x"), "TEXT"), stubFile("Notes", text("hello"), "TEXT"),
        stubFile("Broken", text("not a picture"), "PICT"), big, stubFile("Odd", text("zz"), "zzzz"),
        stubFile("Empty", {}, "TEXT")};
    auto volume = volumeOf("V", nodes);
    volume->failing = {"Unreadable"};
    // A file that no converter takes gets the description of its kind as the note, so the expected
    // text is built by the same function.
    const std::string kind = FileKinds::describe("Odd", FourCC("zzzz"), FourCC("????"));
    const std::string refused = "This file can\u2019t be saved as PNG picture.";
    // Ends with the opening quote, because the name that follows isn't part of the comparison.
    const std::string copyError = "Couldn\u2019t be copied: \u201C";

    struct Row {
        std::string name;
        bool copyOthers, copiesFail, writesFail;
        O outcome;
        bool output;
        std::string note; // a copy error's text is checked by its start
    };
    // A file that can't be read fails at once, and copying isn't used to make up for it. If
    // converting or writing fails, the original may be copied, but the outcome stays failed even
    // though there is an output. A file that is too big or of an unknown kind is skipped, or
    // copied if that is allowed, and fails only when the copy fails.
    const Row rows[] = {
        {"Unreadable", false, false, false, O::failed, false, readError},
        {"Unreadable", true, false, false, O::failed, false, readError},
        {"Notes", false, false, false, O::converted, true, "Plain text"},
        {"Notes", true, true, false, O::converted, true, "Plain text"},
        {"Notes", false, false, true, O::failed, false, "\u201CNotes.txt\u201D couldn\u2019t be written (No space left on device)."},
        {"Notes", true, false, true, O::failed, true,
         "\u201CNotes.txt\u201D couldn\u2019t be written (No space left on device). The original was copied as it is."},
        {"Broken", false, false, false, O::failed, false, refused},
        {"Broken", true, false, false, O::failed, true, refused + " The original was copied as it is."},
        {"Broken", true, true, false, O::failed, false, refused + " " + copyError},
        {"Huge", false, false, false, O::skipped, false, "Too big to convert"},
        {"Huge", true, false, false, O::copied, true, "Too big to convert"},
        {"Huge", true, true, false, O::failed, false, "Too big to convert " + copyError},
        {"Odd", false, false, false, O::skipped, false, kind},
        {"Odd", true, false, false, O::copied, true, kind},
        {"Odd", true, true, false, O::failed, false, kind + " " + copyError},
        {"Empty", false, false, false, O::converted, true, "Plain text"}, // empty text, as an empty file
    };
    for (const Row& row : rows) {
        // A fresh folder for each row, so that no name is taken and no counter gets into the
        // results.
        TempDir out;
        fs::create_directory(out / "Disk");
        FailingFiles files;
        files.copiesFail = row.copiesFail;
        files.writesFail = row.writesFail;
        // The result of the search is dereferenced directly, so each row must name one of the
        // nodes above.
        const DiskNode& node = *std::find_if(nodes.begin(), nodes.end(),
                                             [&](const DiskNode& n) { return n.name == row.name; });
        ArchiveEntry entry = Archive::handleFile(
            {volume, node, out / "Disk", out.path(), textOptions(row.copyOthers), started(row.name)}, files);
        // The same file appears in several rows, so the message has to carry the switches as well
        // as the name.
        SCOPED_TRACE(row.name + " copyOthers " + std::to_string(row.copyOthers) + " copy fails " +
                     std::to_string(row.copiesFail) + " write fails " + std::to_string(row.writesFail));
        EXPECT_EQ(entry.outcome, row.outcome);
        EXPECT_EQ(entry.image, "Disk.img");
        EXPECT_EQ(entry.path, row.name);
        // Compares the start for all rows. The two lines below then check the rest: the reason at
        // the end for a copy error, and the full text for the others.
        EXPECT_EQ(entry.note.substr(0, row.note.size()), row.note);
        if (row.note.ends_with(copyError)) EXPECT_TRUE(entry.note.ends_with("(Disk quota exceeded)."));
        else EXPECT_EQ(entry.note, row.note);
        // Output and outcome are checked separately, since a failed entry can still have a copied
        // original.
        EXPECT_EQ(!entry.output.empty(), row.output);
        if (!entry.output.empty()) {
            // The output is given relative to the output root, not to the folder the file was
            // written into, so it starts with "Disk/".
            EXPECT_TRUE(entry.output.starts_with("Disk/")) << entry.output;
            EXPECT_TRUE(fs::is_regular_file(out.path() / entry.output)) << entry.output;
        }
    }
}

TEST(ArchiveOneFile, NamesTakenGetACounter) {
    TempDir out;
    auto volume = volumeOf("V", {stubFile("Letter", text("one"), "TEXT"), stubFile("Letter.txt", text("two"), "TEXT")});
    std::vector<std::string> outputs;
    // The order matters. "Letter" is converted first and takes "Letter.txt"; the file that already
    // had that name then has to move on to "Letter 2.txt".
    for (const DiskNode& node : *volume->root().children)
        outputs.push_back(Archive::handleFile({volume, node, out.path(), out.path(), textOptions(), started(node.name)},
                                              *Archive::ArchiveFiles::host())
                              .output);
    EXPECT_EQ(outputs, (std::vector<std::string>{"Letter.txt", "Letter 2.txt"}));
    EXPECT_EQ(readFile(out / "Letter 2.txt"), text("two"));
}

// 64 MiB converts (an AIFF goes out as it is); one byte more is only copied.
TEST(ArchiveOneFile, ConversionLimit) {
    TempDir out;
    auto volume = volumeOf("V", {stubFile("Exact.aiff", aiff(Archive::maxConvertSize), "AIFF"),
                                 stubFile("Over.aiff", aiff(Archive::maxConvertSize + 1), "AIFF")});
    // A reference to the nodes held by the volume, which avoids another copy of two files of 64
    // MiB each.
    const auto& nodes = *volume->root().children;
    ArchiveEntry exact = Archive::handleFile({volume, nodes[0], out.path(), out.path(), textOptions(), started("Exact.aiff")},
                                             *Archive::ArchiveFiles::host());
    EXPECT_EQ(exact.outcome, O::converted);
    EXPECT_EQ(exact.note, "AIFF sound (as it is)");
    // The limit itself is still allowed: 64 * 1024 * 1024 = 67108864 bytes go out complete.
    EXPECT_EQ(fs::file_size(out / exact.output), static_cast<std::uintmax_t>(Archive::maxConvertSize));
    ArchiveEntry over = Archive::handleFile({volume, nodes[1], out.path(), out.path(), textOptions(), started("Over.aiff")},
                                            *Archive::ArchiveFiles::host());
    EXPECT_EQ(over.outcome, O::copied);
    EXPECT_EQ(over.note, "Too big to convert");
    // The limit applies to converting, not to copying, so the copy must have all 67108865 bytes.
    EXPECT_EQ(fs::file_size(out / over.output), static_cast<std::uintmax_t>(Archive::maxConvertSize + 1));
}

TEST(ArchiveRun, Steps) {
    // A file, an empty folder and nested folders, to show both the order and what is left out.
    auto volume = volumeOf("V", {stubFolder("Empty", {}), stubFolder("Letters", {stubFile("A", {}), stubFolder("1986", {stubFile("B", {})})}),
                                 stubFile("C", {})});
    std::vector<std::string> got;
    // Each step carries its folders from the outermost inward. The files come in the order of the
    // tree, with a folder's contents at the folder's place, and the empty folder gives no step.
    for (const Archive::Step& step : Archive::steps(*volume->root().children)) {
        std::string path;
        for (const DiskNode& folder : step.folders)
            path += folder.name + "/";
        got.push_back(path + step.file.name);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"Letters/A", "Letters/1986/B", "C"}));
}

namespace {

Bytes floppy(const std::string& name, std::vector<SampleItem> items) {
    return HFSBuilder::build(name, items, 400 * 1024);
}

} // namespace

// The output layout: mirrored folders, unique image folders, one folder per volume when
// there are several, folders of the volume made once, colliding names kept apart.
TEST(ArchiveRun, Layout) {
    TempDir dir;
    const fs::path source = dir / "Source", output = dir / "Out";
    fs::create_directories(source / "Floppies" / "1987");
    fs::create_directories(output);
    MacFile invisible = typed("Desktop", text("x"), "FNDR", "ERIK");
    // Set on a file that would otherwise convert as any other, so the flag is what the skipped
    // entry below depends on.
    invisible.finder.flags = Archive::invisibleFlag;
    writeFile(source / "Floppies/1987/Disk.img",
              floppy("Old", {SampleItem::folder("Letters", {SampleItem::file(typed("Read Me", text("hi"), "TEXT", "ttxt"))})}));
    writeFile(source / "Disk.img", floppy("A", {SampleItem::file(typed("Note", text("a"), "TEXT", "ttxt"))}));
    writeFile(source / "Disk.dsk", floppy("B", {SampleItem::file(invisible),
                                                SampleItem::file(typed("Note", text("b"), "TEXT", "ttxt"))}));
    // This text is never parsed, because the loader below answers for both names. The files still
    // have to exist and not be empty for findImages() to list them.
    writeFile(source / "Two.img", std::string("stand-in"));
    writeFile(source / "Clash.img", std::string("stand-in"));

    Archive::Run::Setup setup;
    setup.images = Archive::findImages(source, std::nullopt);
    setup.source = source;
    setup.output = output;
    setup.options = textOptions();
    setup.loader = [](const fs::path& url) {
        // Two volumes with the same name: the second one's folder must become "Untitled 2", or
        // their files would be mixed.
        if (url.filename() == "Two.img")
            return imageOf("Two.img", {volumeOf("Untitled", {stubFile("One", text("1"), "TEXT")}),
                                       volumeOf("Untitled", {stubFile("Two", text("2"), "TEXT")})});
        // The "/" in a folder name is written as ":", so "a/b" becomes "a:b" and collides with the
        // folder really called that. The latter gets "a:b 2". Two files in each folder show that
        // the second file goes into the folder made for the first.
        if (url.filename() == "Clash.img")
            return imageOf("Clash.img", {volumeOf("C", {stubFolder("a/b", {stubFile("x", text("x"), "TEXT"), stubFile("y", text("y"), "TEXT")}),
                                                        stubFolder("a:b", {stubFile("z", text("z"), "TEXT"), stubFile("w", text("w"), "TEXT")})})});
        return Archive::load(url);
    };
    BatchResult result = runBatch(setup);

    // Compares the whole tree, so an extra file or folder fails the test as well as a missing one.
    EXPECT_EQ(tree(output), (std::set<std::string>{
                                "Clash/", "Clash/a:b/", "Clash/a:b/x.txt", "Clash/a:b/y.txt", "Clash/a:b 2/",
                                "Clash/a:b 2/z.txt", "Clash/a:b 2/w.txt", "Disk/", "Disk/Note.txt", "Disk 2/",
                                "Disk 2/Note.txt", "Floppies/", "Floppies/1987/", "Floppies/1987/Disk/",
                                "Floppies/1987/Disk/Letters/", "Floppies/1987/Disk/Letters/Read Me.txt",
                                "Two/", "Two/Untitled/", "Two/Untitled/One.txt", "Two/Untitled 2/",
                                "Two/Untitled 2/Two.txt", "index.html", "index.csv"}));
    EXPECT_EQ(readFile(output / "Clash/a:b 2/w.txt"), text("w"));
    EXPECT_EQ(readFile(output / "Disk/Note.txt"), text("b")); // Disk.dsk sorts first

    const ArchiveReport& report = result.report;
    // The three floppies and the two images made by the loader.
    EXPECT_EQ(report.images, 5);
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(report.indexHTML, output / "index.html");
    std::vector<std::string> lines;
    // Flattens each entry into one line, so that a failure shows readable differences.
    for (const ArchiveEntry& e : report.entries)
        lines.push_back(e.image + " | " + e.path + " | " + std::string(title(e.outcome)) + " | " + e.output + " | " + e.note);
    // The path keeps the names as they are on the disk, and the output has the names as written:
    // "a:b/z" went to "Clash/a:b 2/z.txt". The invisible file is still listed, with an empty
    // output.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Clash.img | a/b/x | Converted | Clash/a:b/x.txt | Plain text",
                         "Clash.img | a/b/y | Converted | Clash/a:b/y.txt | Plain text",
                         "Clash.img | a:b/z | Converted | Clash/a:b 2/z.txt | Plain text",
                         "Clash.img | a:b/w | Converted | Clash/a:b 2/w.txt | Plain text",
                         "Disk.dsk | Desktop | Skipped |  | Invisible system file",
                         "Disk.dsk | Note | Converted | Disk/Note.txt | Plain text",
                         "Disk.img | Note | Converted | Disk 2/Note.txt | Plain text",
                         "Floppies/1987/Disk.img | Letters/Read Me | Converted | Floppies/1987/Disk/Letters/Read Me.txt | Plain text",
                         "Two.img | One | Converted | Two/Untitled/One.txt | Plain text",
                         "Two.img | Two | Converted | Two/Untitled 2/Two.txt | Plain text"}));
    EXPECT_EQ(result.mostAtOnce, 1);

    // A second run into the same folder makes new image folders and a second pair of indexes.
    BatchResult again = runBatch(setup);
    // The first run took "Disk" and "Disk 2" for the two images of that name, so the next free
    // name is "Disk 3".
    EXPECT_TRUE(fs::is_directory(output / "Disk 3"));
    // The mirrored folders "Floppies/1987" are used again; just the image's own folder gets a
    // counter.
    EXPECT_TRUE(fs::is_directory(output / "Floppies/1987/Disk 2"));
    EXPECT_EQ(again.report.indexHTML, output / "index 2.html");
    EXPECT_EQ(again.report.indexCSV, output / "index 2.csv");
}

// A folder named "x/y" beside a folder "x" that holds a folder "y", on a real HFS volume: each
// gets a folder of its own, whichever comes first, at any depth.
TEST(ArchiveRun, FoldersAreKeptApartByNodeNotByName) {
    // Each file contains its own name, so reading the output shows whether A and B were swapped.
    auto note = [](const char* name) { return SampleItem::file(typed(name, text(name), "TEXT", "ttxt")); };
    struct Case {
        const char* name;
        std::vector<SampleItem> items;
        std::string a, b; // where A and B are written
    };
    // In the reports of each case, both files have the same folder path, such as "x/y/A" and
    // "x/y/B". Folders remembered by that joined text would be taken for one another.
    const Case cases[] = {
        {"slash first",
         {SampleItem::folder("x/y", {note("A")}), SampleItem::folder("x", {SampleItem::folder("y", {note("B")})})},
         "Disk/x:y/A.txt", "Disk/x/y/B.txt"},
        {"nested first",
         {SampleItem::folder("x", {SampleItem::folder("y", {note("B")})}), SampleItem::folder("x/y", {note("A")})},
         "Disk/x:y/A.txt", "Disk/x/y/B.txt"},
        {"deeper",
         {SampleItem::folder("x", {SampleItem::folder("y/z", {note("A")}),
                                   SampleItem::folder("y", {SampleItem::folder("z", {note("B")})})})},
         "Disk/x/y:z/A.txt", "Disk/x/y/z/B.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir / "Source", output = dir / "Out";
        fs::create_directories(source);
        fs::create_directories(output);
        writeFile(source / "Disk.img", floppy("Disk", c.items));

        Archive::Run::Setup setup;
        setup.images = {source / "Disk.img"};
        setup.source = source;
        setup.output = output;
        setup.options = textOptions();
        BatchResult result = runBatch(setup);

        ASSERT_EQ(result.report.entries.size(), 2u);
        for (const ArchiveEntry& e : result.report.entries) {
            EXPECT_EQ(e.outcome, O::converted) << e.path << ": " << e.note;
            // The order of the entries differs between the cases, so each file is recognized by
            // the end of its path.
            const bool isA = e.path.ends_with("/A");
            EXPECT_EQ(e.output, isA ? c.a : c.b) << e.path;
            EXPECT_EQ(readFile(output / e.output), text(isA ? "A" : "B")) << e.path;
        }
    }
}

// Progress before each image and file; an unreadable file, then the next one converts; an
// inner folder that can't be made is tried again for the next file; an image that doesn't
// open.
TEST(ArchiveRun, ProgressAndFailures) {
    TempDir dir;
    // Only the output folder is made. The source paths don't exist, which works because the loader
    // answers for them.
    fs::create_directories(dir / "Out");
    auto first = volumeOf("A", {stubFile("Bad", text("x"), "TEXT"), stubFile("Good", text("g"), "TEXT"),
                                stubFolder("Letters", {stubFile("L1", text("1"), "TEXT"), stubFile("L2", text("2"), "TEXT")})});
    first->failing = {"Bad"};
    auto files = std::make_shared<FailingFiles>();
    // Making "Letters" fails once and then works. The file L1 meets the failure, and L2 succeeds
    // only if the folder is tried again.
    files->folders = {"Letters"};
    files->folderFailuresLeft = 1;

    Archive::Run::Setup setup;
    setup.images = {dir / "Src/A.img", dir / "Src/Broken.img"};
    setup.source = dir / "Src";
    setup.output = dir / "Out";
    // Without copying of other files, so a failed entry can't get an output.
    setup.options = textOptions(false);
    setup.files = files;
    setup.loader = [first](const fs::path& url) -> DiskImage {
        if (url.filename() == "A.img") return imageOf("A.img", {first});
        throw DiskError::corrupt("HFS volume header");
    };
    BatchResult result = runBatch(setup);

    // Each image is first reported with 0 of 0 files, because their number isn't known until it is
    // open. Then come 1 to 4 of 4, with the failed files counted too. The broken image stops after
    // its first report.
    EXPECT_EQ(result.progress, (std::vector<ArchiveProgress>{{1, 2, "A.img", 0, 0},
                                                             {1, 2, "A.img", 1, 4},
                                                             {1, 2, "A.img", 2, 4},
                                                             {1, 2, "A.img", 3, 4},
                                                             {1, 2, "A.img", 4, 4},
                                                             {2, 2, "Broken.img", 0, 0}}));
    const std::string cannot = "Its folder couldn\u2019t be made: The folder \u201CLetters\u201D couldn\u2019t be made "
                               "(No space left on device).";
    EXPECT_EQ(result.report.entries,
              (std::vector<ArchiveEntry>{{"A.img", "Bad", O::failed, "", readError},
                                         {"A.img", "Good", O::converted, "A/Good.txt", "Plain text"},
                                         {"A.img", "Letters/L1", O::failed, "", cannot},
                                         {"A.img", "Letters/L2", O::converted, "A/Letters/L2.txt", "Plain text"},
                                         {"Broken.img", "", O::notOpened, "", "The HFS volume header is damaged."}}));
    // The two failures are "Bad" and "Letters/L1". The broken image lowers the number of opened
    // images instead.
    EXPECT_EQ(result.report.summary(), "1 of 2 images opened, 2 converted, 0 copied, 2 couldn\u2019t be converted.");
}

TEST(ArchiveRun, CancelAtTheThirdImage) {
    TempDir dir;
    fs::create_directories(dir / "Out");
    Archive::Run::Setup setup;
    // Paths D1.img to D5.img, none of which has to exist, since the loader makes each image up
    // from its name.
    for (int i = 1; i <= 5; ++i)
        setup.images.push_back(dir / "Src" / ("D" + std::to_string(i) + ".img"));
    setup.source = dir / "Src";
    setup.output = dir / "Out";
    setup.options = textOptions();
    setup.loader = [](const fs::path& url) {
        return imageOf(url.filename().string(), {volumeOf("V", {stubFile("F", text("f"), "TEXT")})});
    };
    // Cancels from within the progress callback, as soon as the third image is reported.
    BatchResult result = runBatch(setup, [](const ArchiveProgress& progress, Archive::Run& run) {
        if (progress.image == 3) run.cancel();
    });
    EXPECT_TRUE(result.report.cancelled);
    // The number of images given to the run, not the number it reached.
    EXPECT_EQ(result.report.images, 5);
    ASSERT_EQ(result.report.entries.size(), 2u);
    EXPECT_EQ(result.report.entries[1].image, "D2.img");
    // The folder D3/ is there but empty: the run stopped before the first file of the third image.
    // The indexes are written even for a run that was cancelled.
    EXPECT_EQ(tree(dir / "Out"), (std::set<std::string>{"D1/", "D1/F.txt", "D2/", "D2/F.txt", "D3/", "index.html",
                                                         "index.csv"}));
    EXPECT_NE(readFile(dir / "Out/index.csv").size(), 0u);

    // An empty list writes only the indexes.
    Archive::Run::Setup empty = setup;
    empty.images.clear();
    BatchResult none = runBatch(empty);
    EXPECT_EQ(none.report.images, 0);
    EXPECT_TRUE(none.report.entries.empty());
    // The cancelled run already took the name "index.html" in this folder.
    EXPECT_EQ(none.report.indexHTML, dir / "Out/index 2.html");
}

// Names from an image never lead out of the output folder; a mirrored folder that is a
// link is not entered; nothing there before the run changes.
TEST(ArchiveRun, NothingOutsideTheOutput) {
    TempDir dir;
    const fs::path output = dir / "Out", outside = dir / "Outside";
    fs::create_directories(output);
    fs::create_directories(outside);
    writeFile(output / "Keep.txt", std::string("kept"));
    writeFile(outside / "Mine.txt", std::string("mine"));
    // Stands exactly where the mirrored folder for "Sub/Linked.img" would go. Entering it would
    // write into the folder outside.
    fs::create_symlink(outside, output / "Sub");
    // 120 + 2 + 133 = 255 bytes, the usual limit for a file name. With ".txt" added it would be
    // 259, so the name has to be shortened.
    const std::string longName = std::string(120, 'e') + "\u00e9" + std::string(133, 'x'); // 255 bytes

    Archive::Run::Setup setup;
    // The second name, "...img", is ".." once its extension is removed, so the image's own name
    // would lead upward too.
    setup.images = {dir / "Src/Sub/Linked.img", dir / "Src/...img", dir / "Src/Evil.img"};
    setup.source = dir / "Src";
    setup.output = output;
    setup.options = textOptions();
    setup.loader = [&](const fs::path& url) {
        // Both images that open get the same six files in two volumes, with names made of dots,
        // slashes, control characters, too many bytes or nothing at all.
        return imageOf(url.filename().string(),
                       {volumeOf("../..", {stubFolder("..", {stubFile("../../escape", text("1"), "TEXT")}),
                                           stubFolder("/", {stubFile("/etc/passwd", text("2"), "TEXT")}),
                                           stubFile("\x01" "bad\r\nname", text("3"), "TEXT"),
                                           stubFile(longName, text("4"), "TEXT"), stubFile("", text("5"), "zzzz")}),
                        volumeOf("..", {stubFile(".", text("6"), "zzzz")})});
    };
    BatchResult result = runBatch(setup);

    EXPECT_EQ(tree(outside), (std::set<std::string>{"Mine.txt"}));
    EXPECT_EQ(readFile(output / "Keep.txt"), text("kept"));
    ASSERT_FALSE(result.report.entries.empty());
    // The link makes the whole image fail, as an entry without a file, and the run goes on with
    // the next one.
    EXPECT_EQ(result.report.entries.front().outcome, O::notOpened);
    EXPECT_EQ(result.report.entries.front().note,
              "Its folder couldn\u2019t be made: The folder \u201CSub\u201D couldn\u2019t be made (Not a directory).");
    for (const std::string& entry : tree(output)) {
        // A trailing "@" marks a link in the listing. The one made above is allowed, and the run
        // must not add others.
        EXPECT_FALSE(entry.ends_with("@") && entry != "Sub@") << entry;
        // Searching backward from position 0 can match only at the start, so this tests for a
        // prefix. The weak form is needed because "Sub@" with its mark is not an existing path.
        EXPECT_EQ(fs::weakly_canonical(output / entry).string().rfind(fs::canonical(output).string(), 0), 0u) << entry;
    }
    int converted = 0;
    for (const ArchiveEntry& entry : result.report.entries) {
        if (entry.outcome == O::converted || entry.outcome == O::copied) ++converted;
        if (!entry.output.empty()) EXPECT_TRUE(fs::is_regular_file(output / entry.output)) << entry.output;
    }
    // Two images with six files each. Copied files count as well, since the files of type "zzzz"
    // have no converter.
    EXPECT_EQ(converted, 12); // every file of both images that opened, none lost
    // Traces one path down: the image name ".." becomes "Untitled", the volume "../.." becomes
    // "..:..", the folder ".." becomes "Untitled" again, and "../../escape" becomes
    // "..:..:escape.txt".
    EXPECT_TRUE(fs::is_regular_file(output / "Untitled" / "..:.." / "Untitled" / "..:..:escape.txt"));
}

// The GUI thread turns while a file is read: the read waits for a timer of the GUI thread.
TEST(ArchiveRun, GUIThreadStaysFree) {
    TempDir dir;
    fs::create_directories(dir / "Out");
    auto volume = volumeOf("V", {stubFile("Slow", text("slow"), "TEXT"), stubFile("After", text("a"), "TEXT")});
    // Reading this file waits until release() is called.
    volume->gated = "Slow";
    Archive::Run::Setup setup;
    setup.images = {dir / "Src/G.img"};
    setup.source = dir / "Src";
    setup.output = dir / "Out";
    setup.options = textOptions();
    setup.loader = [volume](const fs::path&) { return imageOf("G.img", {volume}); };
    BatchResult result = runBatch(setup, [volume](const ArchiveProgress& progress, Archive::Run&) {
        // The release is put into the event loop instead of being called here, so it comes only if
        // the loop turns while the read is waiting. If the read held up the GUI thread, the timer
        // could not fire.
        if (progress.file == 1) QTimer::singleShot(0, [volume] { volume->release(); });
    });
    // The second file shows that the run carries on normally after the wait.
    ASSERT_EQ(result.report.entries.size(), 2u);
    EXPECT_EQ(result.report.entries[0].outcome, O::converted) << result.report.entries[0].note;
    EXPECT_EQ(result.mostAtOnce, 1);
}

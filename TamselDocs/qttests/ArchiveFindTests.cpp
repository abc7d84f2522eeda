// Loading a file as an image, and finding the images of a folder tree.
#include "ArchiveBatch.h"
#include "Samples.h"
#include "bytes/DiskError.h"
#include "images/DiskCopy42.h"
#include "images/UDIFSource.h"
#include "samples/HFSBuilder.h"
#include "support/HFSUtils.h"
#include "support/TestSupport.h"
#include "volumes/NameOrder.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tamsel;
using namespace tamsel::testing;

namespace {

// Asks the builder for a volume of 400 * 1024 = 409600 bytes holding one TEXT file; the tests wrap
// these same bytes in other containers.
Bytes floppy(const std::string& name = "Floppy") {
    return HFSBuilder::build(name, {SampleItem::file(typed("Read Me", Bytes{'h', 'i'}, "TEXT", "ttxt"))},
                             400 * 1024);
}

// Turns the result of a call into text, so that two calls can be compared by their error messages.
// DiskError is caught first because its message comes from errorDescription(), not from what(). A
// call that succeeds gives "no error".
std::string describe(const std::function<void()>& action) {
    try {
        action();
    } catch (const DiskError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Keeps the order of the found paths, so the comparisons below check the sorting as well as the
// selection.
std::vector<std::string> names(const std::vector<fs::path>& found, const fs::path& root) {
    std::vector<std::string> out;
    for (const fs::path& path : found)
        out.push_back(Archive::relativePath(path, root));
    return out;
}

// ftruncate() grows the new file to the wanted size without writing data, and the bytes then read
// as zeros. The helper returns void because the ASSERT macros leave it with a plain return.
void makeSparse(const fs::path& path, std::int64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

} // namespace

TEST(ArchiveLoad, DiskImagesAsTheyOpen) {
    TempDir dir;
    const Bytes raw = floppy();
    writeFile(dir / "raw.img", raw);
    writeFile(dir / "dc42.image", DiskCopy42::wrap(raw, "Floppy", {}));
    writeFile(dir / "udif.dmg", UDIFSource::build(raw, true, 64));
    HFSUtils hfs;
    fs::path made = hfs.format("made.img", "Made By hformat", 800);
    // Each container is opened both ways, and load() must agree with DiskImage::open() on the
    // container, the notes and the volume name.
    for (const fs::path& path : {dir / "raw.img", dir / "dc42.image", dir / "udif.dmg", made}) {
        DiskImage direct = DiskImage::open(path);
        DiskImage loaded = Archive::load(path);
        EXPECT_EQ(loaded.container(), direct.container()) << path;
        EXPECT_EQ(loaded.notes(), direct.notes()) << path;
        // An ASSERT, because the next line indexes the first volume.
        ASSERT_EQ(loaded.volumes().size(), 1u);
        EXPECT_EQ(loaded.volumes()[0]->name(), direct.volumes()[0]->name());
    }
    // The loop compares the two openers with each other; this checks one of them against a name
    // known beforehand.
    EXPECT_EQ(Archive::load(made).volumes()[0]->name(), "Made By hformat");
}

TEST(ArchiveLoad, LooseFiles) {
    TempDir dir;
    // A MacWrite document: the converter handles it, so it opens as one file.
    MacFile letter = macWrite(2);
    // Only the data is written, without a MacBinary or BinHex wrapper around it.
    writeFile(dir / "Letter", letter.data);
    DiskImage loose = Archive::load(dir / "Letter");
    EXPECT_EQ(loose.container(), DiskImage::Container::files);
    EXPECT_EQ(loose.name(), "Letter");
    ASSERT_EQ(loose.volumes().size(), 1u);
    EXPECT_EQ(loose.volumes()[0]->name(), "Letter");
    ASSERT_EQ(loose.volumes()[0]->root().children->size(), 1u);

    // MacBinary of something the converter can't handle still opens.
    MacFile odd = typed("Odd", randomBytes(300, 3), "zzzz", "zzzz");
    writeFile(dir / "odd.bin", MacBinary::encode(odd));
    DiskImage binary = Archive::load(dir / "odd.bin");
    EXPECT_EQ(binary.container(), DiskImage::Container::macBinary);
    // The image takes the name of the file on disk, "odd.bin", while the file inside keeps the
    // name from its MacBinary header, "Odd".
    EXPECT_EQ(binary.name(), "odd.bin");
    EXPECT_EQ(binary.volumes()[0]->root().children->front().name, "Odd");

    // BinHex written by macutils (its first line, a joke of its own, is dropped).
    if (!haveTool("binhex")) GTEST_SKIP() << "macutils missing";
    MacFile paint = typed("Picture", randomBytes(700, 4), "PNTG", "MPNT");
    writeFile(dir / "in.bin", MacBinary::encode(paint));
    Bytes hqx = runOk({"binhex", (dir / "in.bin").string()}).out;
    // The erased range ends one past the first newline, so the newline goes too. This relies on
    // the tool's output holding one.
    hqx.erase(hqx.begin(), std::find(hqx.begin(), hqx.end(), '\n') + 1);
    writeFile(dir / "Picture.hqx", hqx);
    DiskImage hex = Archive::load(dir / "Picture.hqx");
    EXPECT_EQ(hex.container(), DiskImage::Container::binHex);
    EXPECT_EQ(hex.name(), "Picture.hqx");
    EXPECT_EQ(hex.volumes()[0]->root().children->front().name, "Picture");

    // A damaged BinHex text reports the decoder's error.
    Bytes damaged = hqx;
    // Replaces the middle character by "A", or by "B" if it is "A" already, so the text is sure to
    // differ while its length stays the same.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    writeFile(dir / "Damaged.hqx", damaged);
    const std::string got = describe([&] { Archive::load(dir / "Damaged.hqx"); });
    EXPECT_NE(got.find("BinHex file is damaged"), std::string::npos) << got;
}

// When a file can be opened neither as an image nor as a loose file, load() must report the error
// that DiskImage::open() gave for it.
TEST(ArchiveLoad, FirstErrorCases) {
    TempDir dir;
    writeFile(dir / "noise.xyz", randomBytes(5000, 7));
    // An ordinary blocking open of a FIFO waits for a writer, so code that opened this one to look
    // inside would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.img").c_str(), 0644), 0);
    // A file of the limit's size is never read, BinHex or not; one byte less is.
    makeSparse(dir / "big.txt", Archive::maxLooseFileSize);
    makeSparse(dir / "almost.txt", Archive::maxLooseFileSize - 1);
    for (const char* name : {"noise.xyz", "pipe.img", "big.txt"}) {
        const std::string first = describe([&] { DiskImage::open(dir / name); });
        EXPECT_EQ(describe([&] { Archive::load(dir / name); }), first) << name;
    }
    DiskImage almost = Archive::load(dir / "almost.txt");
    EXPECT_EQ(almost.container(), DiskImage::Container::files);
    // The size reported for the file must be the full limit less one, so nothing was cut off.
    EXPECT_EQ(almost.volumes()[0]->root().children->front().dataSize, Archive::maxLooseFileSize - 1);
}

TEST(ArchiveFind, LeavesOutWhatIsNoImage) {
    TempDir dir;
    const fs::path root = dir / "Source";
    fs::create_directories(root / "App.app" / "Contents");
    fs::create_directories(root / ".hidden folder");
    fs::create_directories(root / "Loop");
    fs::create_directories(root / "b");
    fs::create_directories(root / "a");
    // These nine files hold the same four bytes, yet five are expected: the choice goes by name
    // and place, not by content.
    for (const char* name : {"Main.img", "._Main.img", ".hidden.img", "App.app/Contents/inner.img",
                             ".hidden folder/x.img", "Disk 10.img", "Disk 2.img", "b/x.img", "a/y.img"})
        writeFile(root / name, std::string("data"));
    // An empty file is left out although its name would qualify.
    writeFile(root / "empty.img", std::string());
    // Following the link would list Main.img a second time.
    fs::create_symlink(root / "Main.img", root / "link.img");
    fs::create_symlink(root, root / "Loop" / "back"); // a loop, never followed
    ASSERT_EQ(::mkfifo((root / "pipe.img").c_str(), 0644), 0);

    // The expected order depends on the locale: "b" comes before "Disk" regardless of case, and
    // "Disk 2" before "Disk 10" by number.
    NameOrder::setLocaleForTesting("en_US");
    EXPECT_EQ(names(Archive::findImages(root, std::nullopt), root),
              (std::vector<std::string>{"a/y.img", "b/x.img", "Disk 2.img", "Disk 10.img", "Main.img"}));
    NameOrder::setLocaleForTesting("");
}

TEST(ArchiveFind, Excluding) {
    TempDir dir;
    const fs::path root = dir / "Source";
    for (const char* name : {"Out/a.img", "Out/deep/b.img", "Output/c.img", "d.img"}) {
        fs::create_directories((root / name).parent_path());
        writeFile(root / name, std::string("data"));
    }
    // "Output" begins with "Out" but is a different folder, so the exclusion must compare whole
    // path components.
    EXPECT_EQ(names(Archive::findImages(root, root / "Out"), root),
              (std::vector<std::string>{"d.img", "Output/c.img"}));
    // The same folder spelled with "./" and a trailing slash must be excluded just the same.
    EXPECT_EQ(names(Archive::findImages(root, root / "./Out/"), root),
              (std::vector<std::string>{"d.img", "Output/c.img"}));
    EXPECT_TRUE(Archive::findImages(dir / "missing", std::nullopt).empty());
}

TEST(ArchiveFind, RelativePaths) {
    EXPECT_EQ(Archive::relativePath("/a/b/Floppies/Disk 1.img", "/a/b"), "Floppies/Disk 1.img");
    // The dots resolve first: "/a/b/./c/../Disk.img" is "/a/b/Disk.img", which leaves "Disk.img"
    // below the root.
    EXPECT_EQ(Archive::relativePath("/a/b/./c/../Disk.img", "/a/b/"), "Disk.img");
    // A path outside the root falls back to its bare file name; "/a/bc" shares only letters with
    // "/a/b".
    EXPECT_EQ(Archive::relativePath("/a/bc/Disk.img", "/a/b"), "Disk.img");
    EXPECT_EQ(Archive::relativePath("/elsewhere/x/Disk.img", "/a/b"), "Disk.img");
    // A folder counts as being within itself, with or without the trailing slash.
    EXPECT_TRUE(Archive::isWithin("/a/b", "/a/b/"));
    EXPECT_TRUE(Archive::isWithin("/a/b/c", "/a/b"));
    EXPECT_FALSE(Archive::isWithin("/a/bc", "/a/b"));
    EXPECT_FALSE(Archive::isWithin("/a", "/a/b"));
}

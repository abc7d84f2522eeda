// The sample disks that come with the program, checked by our reader and by hfsutils and
// netpbm.
#include "images/DiskCopy42.h"
#include "images/DiskImage.h"
#include "media/MacPaint.h"
#include "samples/SampleDisks.h"
#include "support/HFSUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace tamsel {
namespace {

namespace tt = tamsel::testing;

// Every file of a volume by its path, "/" between names.
void collect(const Volume& volume, const DiskNode& node, const std::string& prefix,
             std::map<std::string, MacFile>& files) {
    // A node without a list of children adds nothing, which ends the recursion.
    if (!node.children) return;
    for (const DiskNode& child : *node.children) {
        const std::string path = prefix + child.name;
        // Folders only lend their name to the paths below them and get no entry of their own, so
        // an empty folder would not show up in the result.
        if (child.isFolder) collect(volume, child, path + "/", files);
        else files[path] = volume.file(child);
    }
}

TEST(SampleDisks, EveryBuildWritesTheSameBytes) {
    const std::vector<SampleDisks::Disk> first = SampleDisks::all();
    // Built a second time in the same run, so a clock reading or a random value in the bytes would
    // show up as a difference.
    const std::vector<SampleDisks::Disk> second = SampleDisks::all();
    ASSERT_EQ(first.size(), 2u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].fileName, second[i].fileName);
        // Compared inside EXPECT_TRUE, so a failure names the file instead of printing two whole
        // disks.
        EXPECT_TRUE(first[i].bytes == second[i].bytes) << first[i].fileName;
    }
    tt::TempDir dir;
    SampleDisks::write(dir.path());
    // The files on disk must equal the bytes from memory, and this also fixes the order of all():
    // the Sampler first.
    EXPECT_EQ(tt::readFile(dir / "Sampler.image"), first[0].bytes);
    EXPECT_EQ(tt::readFile(dir / "Sketches 1985.dsk"), first[1].bytes);
}

TEST(SampleDisks, OpenAsTheFloppiesTheyClaimToBe) {
    tt::TempDir dir;
    SampleDisks::write(dir.path());
    struct Case {
        std::string fileName;
        DiskImage::Container container;
        VolumeFormat format;
        std::string volume;
        std::vector<std::string> files;
    };
    // The file lists have to be in the byte order of their paths, because they are compared with
    // the keys of a std::map.
    const std::vector<Case> cases = {
        {"Sampler.image", DiskImage::Container::diskCopy42, VolumeFormat::hfs, "Sampler",
         {"Documents/Letter to Aunt Ida", "Documents/Recipe - Pancakes", "Pictures/Checkers", "Pictures/Sunset",
          "Pictures/Teapot", "Read Me"}},
        {"Sketches 1985.dsk", DiskImage::Container::raw, VolumeFormat::mfs, "Sketches 1985",
         {"Checkers", "Note", "Waves"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Contents and modification time are noted before the image is opened and compared at the
        // end, so opening and reading a disk must leave its file untouched.
        const Bytes before = tt::readFile(dir / c.fileName);
        const auto stamp = std::filesystem::last_write_time(dir / c.fileName);
        DiskImage image = DiskImage::open(dir / c.fileName);
        EXPECT_EQ(image.container(), c.container);
        EXPECT_TRUE(image.notes().empty());
        // An ASSERT, as front() on an empty list would be undefined.
        ASSERT_EQ(image.volumes().size(), 1u);
        const Volume& volume = *image.volumes().front();
        EXPECT_EQ(volume.format(), c.format);
        EXPECT_EQ(volume.name(), c.volume);
        std::map<std::string, MacFile> files;
        collect(volume, volume.root(), "", files);
        std::vector<std::string> names;
        for (const auto& [path, file] : files) names.push_back(path);
        EXPECT_EQ(names, c.files);
        for (const auto& [path, file] : files) {
            EXPECT_FALSE(file.data.empty()) << path;
            EXPECT_TRUE(file.modified) << path;
            if (file.type() == FourCC("PNTG")) EXPECT_TRUE(MacPaint::looksLike(file.data, file.type())) << path;
        }
        EXPECT_EQ(tt::readFile(dir / c.fileName), before);
        EXPECT_EQ(std::filesystem::last_write_time(dir / c.fileName), stamp);
    }
}

TEST(SampleDisks, HfsutilsListsTheSamplerVolume) {
    const Bytes image = SampleDisks::sampler();
    ASSERT_TRUE(DiskCopy42::header(DataSource(image)));
    tt::HFSUtils hfs;
    // The raw volume behind the 84-byte DiskCopy header.
    const Bytes raw(image.begin() + DiskCopy42::headerSize, image.begin() + DiskCopy42::headerSize + 819'200);
    tt::writeFile(hfs / "sampler.raw", raw);
    hfs.mount(hfs / "sampler.raw");
    const std::map<std::string, tt::HlsEntry> listing = hfs.listing();
    std::vector<std::string> names;
    for (const auto& [path, entry] : listing) names.push_back(path);
    // Eight names where the test above has six for the same disk: hfsutils lists the two folders
    // as well.
    EXPECT_EQ(names, (std::vector<std::string>{"Documents", "Documents/Letter to Aunt Ida",
                                               "Documents/Recipe - Pancakes", "Pictures", "Pictures/Checkers",
                                               "Pictures/Sunset", "Pictures/Teapot", "Read Me"}));
    EXPECT_EQ(listing.at("Pictures/Teapot").type, "PNTG");
    EXPECT_EQ(listing.at("Pictures/Sunset").type, "PICT");
    EXPECT_EQ(listing.at("Documents/Letter to Aunt Ida").type, "WORD");
    EXPECT_EQ(listing.at("Documents/Recipe - Pancakes").creator, "ttxt");
}

TEST(SampleDisks, NetpbmReadsTheirMacPaintPictures) {
    tt::TempDir dir;
    SampleDisks::write(dir.path());
    int pictures = 0;
    for (const char* fileName : {"Sampler.image", "Sketches 1985.dsk"}) {
        DiskImage image = DiskImage::open(dir / fileName);
        const Volume& volume = *image.volumes().front();
        std::map<std::string, MacFile> files;
        collect(volume, volume.root(), "", files);
        for (const auto& [path, file] : files) {
            if (file.type() != FourCC("PNTG")) continue;
            SCOPED_TRACE(path);
            ++pictures;
            // The same file is overwritten for each picture, so macptopbm has to finish before the
            // next round. It has, since its output is already in hand.
            tt::writeFile(dir / "picture.mac", file.data);
            const Bytes pbm = tt::runOk({"macptopbm", (dir / "picture.mac").string()}).out;
            // A raw PBM of 576 × 720 whose bits are ours.
            const std::string head = "P4\n576 720\n";
            // Guards the iterator arithmetic below, which would run past the end of a shorter
            // output.
            ASSERT_GE(pbm.size(), head.size());
            EXPECT_EQ(std::string(pbm.begin(), pbm.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
            const Bytes bits(pbm.begin() + static_cast<std::ptrdiff_t>(head.size()), pbm.end());
            // What follows the 11-byte head is 576 / 8 = 72 bytes for each of 720 rows, 51,840 in
            // all, and has to match our own decoder bit for bit.
            EXPECT_EQ(bits, MacPaint::decodeBits(file.data));
        }
    }
    // Counts across both disks. Without it the test would pass if no file had the type PNTG and
    // the loop skipped them all.
    EXPECT_EQ(pictures, 4);
}

} // namespace
} // namespace tamsel

/*
 * Checks how DiskImage::open recognises disk images, unwraps them and reports failures. A table of
 * cases supplies for each one a function that writes files into an empty folder and the outcome to
 * expect: container, volume names and notes, or the kind and text of a DiskError. The main test
 * runs the table, comparing the folder before and after each open to show that nothing in it was
 * changed. The sample disks come from hformat and mkfs.fat, are built once and shared, and small
 * helpers wrap, damage or shorten them. Two further tests open in-memory sources, one for naming
 * and one for the BinHex size limit.
 */
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "images/DiskCopy42.h"
#include "images/DiskImage.h"
#include "wrappers/SideFork.h"
#include "images/UDIFSource.h"
#include "media/ResourceFork.h"
#include "support/TestSupport.h"
#include "wrappers/AppleDouble.h"
#include "wrappers/BinHex.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace tamsel;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;

namespace {

// These texts are compared in full with what DiskImage reports, so a change of wording there has
// to be made here too. One note is expected for each wrapper layer, so the same text can appear
// several times.
const std::string macBinaryNote =
    "This image was wrapped in MacBinary; Morvane opened the image inside it.";
const std::string appleSingleNote =
    "This image was wrapped in AppleSingle; Morvane opened the image inside it.";
const std::string binHexNote =
    "This image was wrapped in BinHex; Morvane opened the image inside it.";
// The expected text when an input falls through as no known image, including inputs refused by a
// limit such as a fourth MacBinary layer.
const std::string noVolume =
    "No Mac or DOS volume was found. Morvane reads HFS and MFS disks, DOS and Windows FAT12 "
    "and FAT16 floppies, and ISO 9660 CDs, in DiskCopy 4.2, Disk Copy 6 (NDIF), raw (.dsk, "
    ".img, .ima, .vfd, .hda, .toast, .iso) and .dmg images.";
const std::string encrypted =
    "This disk image is encrypted. Decrypt it first with its password (for example with "
    "vfdecrypt), then open the decrypted copy.";

// The name is that of the file being opened, for instance Image.bin, not the name "Disk" stored
// inside the wrapper.
std::string diskCopy6Advice(const std::string& name) {
    return "\u201C" + name +
           "\u201D is a Disk Copy 6 image, but its resource fork (where the block map lives) "
           "didn\u2019t come with it. Download it again as .bin, .hqx or .sit, or copy it from "
           "the original disk with a Mac, then open that.";
}

// Disks made once by the independent tools: an 800K HFS floppy and a 1440K FAT floppy.
struct Disks {
    Bytes hfs, fat;
    Disks() {
        // The folder is local to the constructor, so both images are read into memory before it
        // ends and later code needs no path.
        tt::TempDir dir;
        tt::RunOptions options;
        // hformat keeps its record of known volumes in the home directory; pointing HOME at the
        // temporary folder keeps the user's own record untouched.
        options.env["HOME"] = dir.path().string();
        fs::path hfsPath = dir / "hfs.img";
        // hformat formats an existing file and takes the volume size from it, so 819,200 zero
        // bytes are written first. mkfs.fat needs no such step, because -C creates the file, here
        // with 1440 blocks of 1,024 bytes.
        tt::writeFile(hfsPath, Bytes(800 * 1024, 0));
        tt::runOk({"hformat", "-l", "Test Disk", hfsPath.string()}, options);
        hfs = tt::readFile(hfsPath);
        fs::path fatPath = dir / "fat.img";
        tt::runOk({"mkfs.fat", "-C", fatPath.string(), "1440"}, options);
        fat = tt::readFile(fatPath);
    }
};

const Disks& disks() {
    // Built on the first call and kept until the program ends, so the tools run once and
    // references to the disks stay valid.
    static const Disks made;
    return made;
}

MacFile wrapped(const Bytes& data, FourCC type = FourCC("dImg"), Bytes resource = {}) {
    MacFile f;
    f.name = "Disk";
    f.data = data;
    f.resource = std::move(resource);
    f.finder = FinderInfo::make(type, FourCC("dCpy"));
    return f;
}

// A Disk Copy 6 block map that stores every sector raw, from the start of the data fork.
Bytes blockMap(std::uint32_t sectors) {
    // The map is a header padded to 124 bytes, a count, then entries of 12 bytes each. With two
    // entries it comes to 128 + 24 = 152 bytes.
    ByteWriter w;
    w.u16(11);
    w.zeros(2);
    w.pascal("Test", 64);
    w.u32(sectors);
    w.zeros(4);
    w.u32(0); // data offset
    w.zeros(4);
    w.u32(0); // not a segment
    // Padding from the current count, rather than by a fixed amount, puts the entry count at
    // offset 124 whatever the fields before it add up to.
    w.zeros(124 - w.count());
    // The count includes the closing entry, so one run of raw sectors gives 2.
    w.u32(2);
    w.u32(0x00000002); // sector 0, raw
    w.u32(0);
    w.u32(0);
    // The first word of an entry holds a sector number in its upper 24 bits and the block kind in
    // its low byte. For the 800K disk the sector is 1600, giving 0x000640FF.
    w.u32(sectors << 8 | 0xFF); // the end of the table
    w.u32(0);
    w.u32(0);
    return std::move(w).take();
}

Bytes ndifFork(const Bytes& disk) {
    // Only the size of the disk matters to the map: 819,200 / 512 = 1600 sectors. The contents are
    // not looked at, so the data fork may be altered afterwards as long as its length stays the
    // same.
    auto sectors = static_cast<std::uint32_t>(disk.size() / 512);
    return ResourceFork::build({{FourCC("bcem"), 128, std::nullopt, blockMap(sectors)}});
}

Bytes companion(const Bytes& fork, FourCC type) {
    // The data fork stays empty, since a companion carries just the resource fork and Finder
    // information. Passing false to encode gives the AppleDouble form; the AppleSingle case passes
    // true.
    MacFile f;
    f.resource = fork;
    f.finder = FinderInfo::make(type, FourCC("dCpy"));
    return AppleDouble::encode(f, false);
}

void setAttribute(const fs::path& file, const std::string& name, ByteSpan value) {
    // Linux lets ordinary programs set attributes only under the "user." prefix, so it is put
    // before the Mac name. ASSERT_EQ requires a function returning void, and on failure leaves
    // only this helper: the calling case still goes on to open the file.
    ASSERT_EQ(::setxattr(file.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0), 0)
        << "user attributes are needed here";
}

Bytes finderInfo(FourCC type) {
    auto b = FinderInfo::make(type, FourCC("dCpy")).bytes();
    return Bytes(b.begin(), b.end());
}

// What a successful open must report. Both lists are compared in order, so a wrapper's note has to
// come before the checksum note of the image inside it.
struct Expected {
    DiskImage::Container container = DiskImage::Container::raw;
    std::vector<std::string> volumes;
    std::vector<std::string> notes;
};

// What a refused open must throw; the kind and the whole text both have to match.
struct Failure {
    DiskError::Kind kind;
    std::string text;
};

struct Case {
    std::string label;
    // This is more than a path: an unlabelled raw FAT disk takes its volume name from it, so "Disk
    // 1.img" gives "Disk 1", and the advice texts quote it.
    std::string fileName;
    // Writes the image (and anything beside it) into the folder.
    std::function<void(const fs::path& file)> make;
    // The alternative held decides the test: with Expected, a DiskError is a failure; with
    // Failure, opening without one is.
    std::variant<Expected, Failure> outcome;
};

void writeData(const fs::path& file, const Bytes& data) {
    tt::writeFile(file, data);
}

// A UDIF image whose property list no longer parses: its first block table is not base64.
Bytes brokenUdif(const Bytes& disk) {
    // The data is overwritten in place and keeps its length, so positions recorded elsewhere in
    // the image still hold and only the base64 is wrong.
    Bytes dmg = UDIFSource::build(disk, true, 256);
    std::string tag = "<data>";
    auto at = std::search(dmg.begin(), dmg.end(), tag.begin(), tag.end());
    EXPECT_NE(at, dmg.end());
    at += static_cast<long>(tag.size());
    // Line breaks and tabs may stand between the tag and the data; they are skipped so that the
    // overwritten characters belong to the base64 itself.
    while (*at == '\n' || *at == '\t')
        ++at;
    // An exclamation mark is not in the base64 alphabet, so decoding cannot accept these four
    // characters.
    std::fill_n(at, 4, '!');
    return dmg;
}

Bytes nested(const Bytes& disk, int levels) {
    // Each pass wraps the result of the one before, so three levels give three notes on opening.
    // With 0 the disk comes back as it was.
    Bytes data = disk;
    for (int i = 0; i < levels; ++i)
        data = MacBinary::encode(wrapped(data));
    return data;
}

std::vector<Case> cases() {
    // The functions in the table run after this one has returned. These two names refer to the
    // lasting disks, so capturing them by reference is fine.
    const Bytes& hfs = disks().hfs;
    const Bytes& fat = disks().fat;
    // The wrapped copies are local, so any case using them must capture by value (=); a reference
    // would dangle by the time the case runs.
    Bytes hfs42 = DiskCopy42::wrap(hfs, "Test Disk", {});
    Bytes fat42 = DiskCopy42::wrap(fat, "PC Disk", {});
    using C = DiskImage::Container;
    return {
        {"raw HFS", "Disk.img", [&](auto f) { writeData(f, hfs); },
         Expected{C::raw, {"Test Disk"}, {}}},
        {"raw FAT without a label", "Disk 1.img", [&](auto f) { writeData(f, fat); },
         Expected{C::raw, {"Disk 1"}, {}}},
        {"FAT in DiskCopy 4.2", "Disk.image", [=](auto f) { writeData(f, fat42); },
         Expected{C::diskCopy42, {"Untitled"}, {}}},
        {"DiskCopy 4.2 in MacBinary", "Disk.bin",
         [=](auto f) { writeData(f, MacBinary::encode(wrapped(hfs42))); },
         Expected{C::diskCopy42, {"Test Disk"}, {macBinaryNote}}},
        {"damaged DiskCopy 4.2 in MacBinary", "Disk.bin",
         [=](auto f) {
             Bytes damaged = hfs42;
             // The data follows an 84-byte header, so for this disk the last data byte is at 84 +
             // 819,200 - 1 = 819,283. Flipping all its bits is certain to change it, yet the
             // volume must still open, with a note about the checksum.
             damaged[84 + hfs.size() - 1] ^= 0xFF; // an unused sector at the end
             writeData(f, MacBinary::encode(wrapped(damaged)));
         },
         Expected{C::diskCopy42,
                  {"Test Disk"},
                  {macBinaryNote, "The DiskCopy data checksum doesn\u2019t match, so some "
                                  "sectors may be damaged."}}},
        {"three MacBinary wrappers", "Disk.bin", [&](auto f) { writeData(f, nested(hfs, 3)); },
         Expected{C::raw, {"Test Disk"}, {macBinaryNote, macBinaryNote, macBinaryNote}}},
        {"four MacBinary wrappers", "Disk.bin", [&](auto f) { writeData(f, nested(hfs, 4)); },
         Failure{DiskError::Kind::unsupported, noVolume}},
        {"DiskCopy 4.2 in BinHex", "Disk.hqx",
         [=](auto f) { writeData(f, BinHex::encode(wrapped(hfs42))); },
         Expected{C::diskCopy42, {"Test Disk"}, {binHexNote}}},
        {"raw disk in AppleSingle", "Disk.as",
         [&](auto f) { writeData(f, AppleDouble::encode(wrapped(hfs, FourCC("TEXT")), true)); },
         Expected{C::raw, {"Test Disk"}, {appleSingleNote}}},
        {"NDIF with its fork in the attribute", "Disk.img",
         [&](auto f) {
             // Its first bytes would otherwise read as an encrypted image.
             Bytes data = hfs;
             // The overwritten bytes lie in the boot blocks, ahead of the HFS volume header at
             // offset 1,024, so the volume stays readable. The encrypted case below uses the same
             // eight bytes without a block map and must be refused.
             std::copy_n("encrcdsa", 8, data.begin());
             writeData(f, data);
             setAttribute(f, "com.apple.ResourceFork", ndifFork(hfs));
         },
         Expected{C::ndif, {"Test Disk"}, {}}},
        {"NDIF with its fork in the companion", "Disk.img",
         [&](auto f) {
             writeData(f, hfs);
             // The companion is written beside the image, which is the only file passed to open,
             // so the block map has to be found from the image's path.
             tt::writeFile(SideFork::appleDoubleURL(f), companion(ndifFork(hfs), FourCC("rohd")));
         },
         Expected{C::ndif, {"Test Disk"}, {}}},
        {"NDIF in MacBinary", "Disk.bin",
         [&](auto f) {
             // Both forks travel in one wrapper here, so neither an attribute nor a companion is
             // needed.
             writeData(f, MacBinary::encode(wrapped(hfs, FourCC("rohd"), ndifFork(hfs))));
         },
         Expected{C::ndif, {"Test Disk"}, {macBinaryNote}}},
        {"NDIF in BinHex", "Disk.hqx",
         [&](auto f) { writeData(f, BinHex::encode(wrapped(hfs, FourCC("rohd"), ndifFork(hfs)))); },
         Expected{C::ndif, {"Test Disk"}, {binHexNote}}},
        {"NDIF without its fork, typed in the attribute", "Image.img",
         [&](auto f) {
             writeData(f, Bytes(4096, 0));
             // The zeros hold no volume and there is no block map, so the type in this attribute
             // is the only sign that calls for the Disk Copy 6 advice.
             setAttribute(f, "com.apple.FinderInfo", finderInfo(FourCC("dimg")));
         },
         Failure{DiskError::Kind::unsupported, diskCopy6Advice("Image.img")}},
        {"NDIF without its fork in MacBinary", "Image.bin",
         [&](auto f) { writeData(f, MacBinary::encode(wrapped(Bytes(4096, 0), FourCC("dimg")))); },
         Failure{DiskError::Kind::unsupported, diskCopy6Advice("Image.bin")}},
        // Only data forks above 1,024 bytes are taken for a wrapped image.
        {"small MacBinary typed as Disk Copy 6", "Small.bin",
         [&](auto f) { writeData(f, MacBinary::encode(wrapped(Bytes(1024, 0), FourCC("dimg")))); },
         Failure{DiskError::Kind::unsupported, noVolume}},
        {"MacBinary typed as Disk Copy 6", "Large.bin",
         [&](auto f) { writeData(f, MacBinary::encode(wrapped(Bytes(1025, 0), FourCC("dimg")))); },
         Failure{DiskError::Kind::unsupported, diskCopy6Advice("Large.bin")}},
        {"a companion that is not AppleDouble", "Disk.img",
         [&](auto f) {
             writeData(f, Bytes(4096, 0));
             // The companion exists but cannot be parsed. The advice expected therefore names that
             // file, instead of saying that the resource fork is lost.
             tt::writeFile(SideFork::appleDoubleURL(f), std::string("not a companion"));
         },
         Failure{DiskError::Kind::unsupported,
                 "\u201CDisk.img\u201D didn\u2019t open on its own. If it\u2019s a Disk Copy 6 "
                 "image, its block map is in \u201C._Disk.img\u201D beside it: open both "
                 "together (select both in the Open dialog, pressing Ctrl+H to show the "
                 "hidden ._ file, or drag both onto the window)."}},
        {"a companion opened on its own", "._Disk.img",
         [&](auto f) { writeData(f, companion(ndifFork(hfs), FourCC("rohd"))); },
         Failure{DiskError::Kind::unsupported,
                 "\u201C._Disk.img\u201D holds only the block map of the Disk Copy 6 image "
                 "\u201CDisk.img\u201D. Open both together: select \u201CDisk.img\u201D and this "
                 "file in the Open dialog (press Ctrl+H to show hidden files) or drag both "
                 "onto the window."}},
        {"AppleDouble with too many entries", "._Disk.img",
         [&](auto f) {
             Bytes data = companion(ndifFork(hfs), FourCC("rohd"));
             // The entry count is a big-endian 16-bit number at offset 24, so setting its low byte
             // makes it 65.
             data[25] = 65;
             // Room for 65 entries of 12 bytes, 780 bytes, is added so that the table fits in the
             // file and the count itself is what gets it refused.
             data.resize(data.size() + 65 * 12);
             writeData(f, data);
         },
         Failure{DiskError::Kind::unsupported, noVolume}},
        {"UDIF", "Disk.dmg", [&](auto f) { writeData(f, UDIFSource::build(hfs, true, 256)); },
         Expected{C::udif, {"Test Disk"}, {}}},
        {"FAT in UDIF", "PC.dmg", [&](auto f) { writeData(f, UDIFSource::build(fat, false, 512)); },
         Expected{C::udif, {"Untitled"}, {}}},
        {"UDIF with a damaged property list", "Broken.dmg",
         [&](auto f) { writeData(f, brokenUdif(hfs)); },
         Failure{DiskError::Kind::corrupt, "disk image property list"}},
        {"encrypted", "Secret.dmg",
         [&](auto f) {
             Bytes data(4096, 0);
             // The magic at the very start is enough to be reported as encrypted, even with
             // nothing but zeros behind it.
             std::copy_n("encrcdsa", 8, data.begin());
             writeData(f, data);
         },
         Failure{DiskError::Kind::unsupported, encrypted}},
        {"seven bytes of the encryption magic", "Short.img",
         [&](auto f) { tt::writeFile(f, std::string("encrcds")); },
         Failure{DiskError::Kind::unsupported, noVolume}},
        {"DiskCopy 4.2 cut short", "Cut.image",
         [=](auto f) { writeData(f, Bytes(hfs42.begin(), hfs42.begin() + 100000)); },
         Failure{DiskError::Kind::truncated, "DiskCopy floppy image"}},
        {"BinHex without a disk inside", "Text.hqx",
         [&](auto f) { writeData(f, BinHex::encode(wrapped(Bytes(2000, 'x'), FourCC("TEXT")))); },
         Failure{DiskError::Kind::unsupported,
                 "\u201CText.hqx\u201D is a BinHex file without a disk image inside."}},
        {"BinHex of a Disk Copy 6 image without its fork", "Image.hqx",
         [&](auto f) { writeData(f, BinHex::encode(wrapped(Bytes(2000, 0), FourCC("dimg")))); },
         Failure{DiskError::Kind::unsupported, diskCopy6Advice("Image.hqx")}},
    };
}

std::vector<std::string> volumeNames(const DiskImage& image) {
    std::vector<std::string> names;
    for (const auto& v : image.volumes())
        names.push_back(v->name());
    return names;
}

struct Snapshot {
    Bytes contents;
    // Kept to the nanosecond, so rewriting a file with identical bytes would still show as a
    // change.
    timespec modified{};
    bool operator==(const Snapshot& o) const {
        return contents == o.contents && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::map<std::string, Snapshot> snapshot(const fs::path& folder) {
    // Keyed by file name, so the order in which the folder is listed doesn't matter, and a file
    // added or removed makes two snapshots differ.
    std::map<std::string, Snapshot> all;
    for (const auto& e : fs::directory_iterator(folder)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        // The modification time is used because reading a file, as done here, can update its
        // access time.
        all[e.path().filename().string()] = {tt::readFile(e.path()), st.st_mtim};
    }
    return all;
}

} // namespace

TEST(ImageOpening, Cases) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.label);
        // Each case gets its own folder. Several share the name Disk.img, and a companion left by
        // one would change how the next one opens.
        tt::TempDir dir;
        fs::path file = dir / c.fileName;
        c.make(file);
        // Taken after the case has written its files and before the open, so only changes made by
        // opening count.
        auto before = snapshot(dir.path());
        if (const auto* expected = std::get_if<Expected>(&c.outcome)) {
            try {
                DiskImage image = DiskImage::open(file);
                // The name must be that of the outer file, although the wrapped cases carry the
                // name "Disk" inside.
                EXPECT_EQ(image.name(), c.fileName);
                EXPECT_EQ(title(image.container()), title(expected->container));
                EXPECT_EQ(volumeNames(image), expected->volumes);
                EXPECT_EQ(image.notes(), expected->notes);
            } catch (const DiskError& e) {
                ADD_FAILURE() << "failed: " << e.what();
            }
        } else {
            const auto& failure = std::get<Failure>(c.outcome);
            try {
                DiskImage::open(file);
                // This records a failure without throwing, so the folder comparison below still
                // runs.
                ADD_FAILURE() << "opened";
            } catch (const DiskError& e) {
                EXPECT_EQ(e.kind(), failure.kind);
                EXPECT_EQ(e.text(), failure.text);
            }
        }
        // Opening reads only: the file and anything beside it stay as they were.
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(ImageOpening, WrappedImagesKeepTheirName) {
    Bytes bytes = nested(disks().hfs, 2);
    // Opens from memory with a name passed in, so the name can't come from a path; it must win
    // over the "Disk" stored in both wrappers.
    DiskImage image = DiskImage::open(std::make_shared<DataSource>(bytes), "Nested.bin", {});
    EXPECT_EQ(image.name(), "Nested.bin");
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // in the list.
    EXPECT_EQ(image.notes(), (std::vector<std::string>{macBinaryNote, macBinaryNote}));
}

namespace {

// BinHex text at the start of a source of any size, zeros after it, without the memory.
class SparseSource final : public ByteSource {
  public:
    SparseSource(Bytes head, std::int64_t size) : head_(std::move(head)), size_(size) {}
    std::int64_t size() const override { return size_; }
    Bytes read(std::int64_t offset, std::int64_t count) const override {
        // Subtracting from the size avoids the overflow that offset + count could meet. With size
        // 200, offset 150 and count 60, 150 > 140 and the read is refused.
        if (offset < 0 || count < 0 || offset > size_ - count) throw DiskError::truncated("image");
        // Checked before the buffer is allocated, so a huge request costs no memory. Exactly
        // 1,048,576 bytes are still served.
        if (count > 1 << 20) throw DiskError::io("This read is larger than the test allows.");
        Bytes out(static_cast<std::size_t>(count), 0);
        // Copies just the part that overlaps the head; a read starting beyond it skips the loop
        // and returns zeros.
        for (std::int64_t i = 0; i < count && offset + i < std::ssize(head_); ++i)
            out[static_cast<std::size_t>(i)] = head_[static_cast<std::size_t>(offset + i)];
        return out;
    }

  private:
    Bytes head_;
    // The size reported to readers, independent of how many bytes head_ really holds.
    std::int64_t size_;
};

} // namespace

TEST(ImageOpening, BinHexOnlyUpToItsLimit) {
    // The contents don't matter: the text only has to be recognised as BinHex from its beginning.
    Bytes text = BinHex::encode(wrapped(Bytes(100, 1), FourCC("TEXT")));
    // Returns the error text, so the two sizes can be told apart by how far opening got.
    auto tryOpen = [&](std::int64_t size) {
        try {
            DiskImage::open(std::make_shared<SparseSource>(text, size), "Big.hqx", {});
        } catch (const DiskError& e) {
            return e.text();
        }
        return std::string("opened");
    };
    // At the limit the whole text is read (here, refused by the source); past it, never.
    EXPECT_EQ(tryOpen(DiskImage::maxBinHexSize), "This read is larger than the test allows.");
    // One byte more and the text is not read as BinHex at all, so the ordinary message comes back.
    // The expectation before this one relies on the limit being above the 1,048,576 bytes the
    // source will serve.
    EXPECT_EQ(tryOpen(DiskImage::maxBinHexSize + 1), noVolume);
}

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "images/DiskImage.h"
#include "support/ISOBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tamsel;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;

namespace {

const std::string hfsPlusRefusal =
    "This is an HFS+ (Mac OS Extended) volume. macOS still opens those itself: double-click "
    "the image in Finder. If it’s a copy of an iPod or MP3 player, choose File › Open Music "
    "Player… next and pick the disk that appears.";
const std::string fat32Refusal =
    "This is a FAT32 disk. macOS still opens those itself: double-click the image in Finder. "
    "If it’s a copy of an iPod or MP3 player, choose File › Open Music Player… next and pick "
    "the disk that appears.";
const std::string noVolume =
    "No Mac or DOS volume was found. Morvane reads HFS and MFS disks, DOS and Windows FAT12 "
    "and FAT16 floppies, and ISO 9660 CDs, in DiskCopy 4.2, Disk Copy 6 (NDIF), raw (.dsk, "
    ".img, .ima, .vfd, .hda, .toast, .iso) and .dmg images.";

ByteSourcePtr memory(Bytes bytes) {
    return std::make_shared<DataSource>(std::move(bytes));
}

// The formats of the volumes found, in order.
std::vector<VolumeFormat> formats(const std::vector<VolumePtr>& volumes) {
    std::vector<VolumeFormat> out;
    for (const auto& v : volumes)
        out.push_back(v->format());
    return out;
}

void expectRefusal(const ByteSourcePtr& disk, const std::string& text,
                   const std::string& name = "Untitled") {
    try {
        auto volumes = DiskImage::volumes(disk, name);
        ADD_FAILURE() << "found " << volumes.size() << " volumes";
    } catch (const DiskError& e) {
        EXPECT_EQ(e.kind(), DiskError::Kind::unsupported);
        EXPECT_EQ(e.text(), text);
    }
}

fs::path makeSourceTree(const tt::TempDir& dir) {
    fs::path src = dir / "src";
    fs::create_directories(src / "Folder");
    tt::writeFile(src / "README.TXT", std::string("Read me first.\n"));
    tt::writeFile(src / "Folder" / "Data.bin", tt::randomBytes(3000, 1));
    return src;
}

// A PC disk: a partition table with one entry, the partition itself at sector 2048.
Bytes pcDisk(std::uint8_t type, std::uint32_t start, const Bytes& partition) {
    Bytes disk(512, 0);
    std::size_t entry = 446 + 16; // the second entry
    disk[entry + 4] = type;
    for (int i = 0; i < 4; ++i)
        disk[entry + 8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    disk[510] = 0x55;
    disk[511] = 0xAA;
    disk.resize(std::size_t{start} * 512, 0);
    disk.insert(disk.end(), partition.begin(), partition.end());
    return disk;
}

// The first sectors of a FAT volume made by mkfs.fat; probing reads no further.
Bytes mkfsFat(const tt::TempDir& dir, const std::vector<std::string>& options,
              const std::string& kilobytes) {
    fs::path image = dir / "fat.img";
    fs::remove(image);
    std::vector<std::string> argv{"mkfs.fat", "-C"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {image.string(), kilobytes});
    tt::runOk(argv);
    auto source = FileSource::open(image);
    return source->read(0, 64 * 1024);
}

} // namespace

TEST(DiskImageContainer, Titles) {
    using C = DiskImage::Container;
    std::vector<std::pair<C, std::string>> table{
        {C::diskCopy42, "DiskCopy 4.2"},       {C::udif, "UDIF disk image (.dmg)"},
        {C::ndif, "Disk Copy 6 image (NDIF)"}, {C::raw, "Raw disk image"},
        {C::macBinary, "MacBinary file"},      {C::binHex, "BinHex file"},
        {C::files, "Classic Mac files"},
    };
    for (const auto& [container, text] : table) {
        EXPECT_EQ(title(container), text);
        EXPECT_EQ(containerFromText(text), container);
    }
    EXPECT_EQ(containerFromText("raw disk image"), std::nullopt);
    EXPECT_EQ(containerFromText(""), std::nullopt);

    DiskImage image("Disk.img", C::raw, {}, {"a note"});
    EXPECT_EQ(image.name(), "Disk.img");
    EXPECT_EQ(image.container(), C::raw);
    EXPECT_EQ(image.notes(), std::vector<std::string>{"a note"});
}

TEST(VolumeProbing, NothingRecognised) {
    expectRefusal(memory(Bytes(1024, 0)), noVolume);
    expectRefusal(memory({}), noVolume);
    expectRefusal(memory(tt::randomBytes(100000, 9)), noVolume);
}

TEST(VolumeProbing, CDImageGivesItsISOVolume) {
    tt::TempDir dir;
    fs::path image = dir / "cd.iso";
    tt::runOk({"genisoimage", "-quiet", "-J", "-V", "Plain CD", "-o", image.string(),
               makeSourceTree(dir).string()});
    auto volumes = DiskImage::volumes(FileSource::open(image), "cd");
    ASSERT_EQ(formats(volumes), std::vector<VolumeFormat>{VolumeFormat::iso9660});
    EXPECT_EQ(volumes[0]->name(), "Plain CD");
}

TEST(VolumeProbing, DamagedCDReportsTheReaderError) {
    // CD001 is there, but no primary descriptor.
    tt::ISOBuilder b;
    b.descriptor(16, 2, tt::ucs2("Joliet"), 20, 2048, {0x25, 0x2F, 0x45});
    b.terminator(17);
    try {
        DiskImage::volumes(memory(b.image()), "cd");
        ADD_FAILURE() << "opened";
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError::corrupt("CD volume descriptor"));
    }
}

TEST(VolumeProbing, FAT32IsRefused) {
    tt::TempDir dir;
    Bytes fat32 = mkfsFat(dir, {"-F", "32"}, "40000");
    Bytes fat16 = mkfsFat(dir, {"-F", "16"}, "20000");
    struct Case {
        const char* label;
        Bytes disk;
        std::string text;
    };
    std::vector<Case> cases{
        {"FAT32 partition", pcDisk(0x0C, 2048, fat32), fat32Refusal},
        {"FAT32 (CHS) partition", pcDisk(0x0B, 2048, fat32), fat32Refusal},
        {"FAT16 partition", pcDisk(0x06, 2048, fat16), noVolume},
        {"FAT32 type, FAT16 inside", pcDisk(0x0C, 2048, fat16), noVolume},
        {"FAT32 partition starting at 0", pcDisk(0x0C, 0, {}), noVolume},
        {"FAT32 partition past the end", pcDisk(0x0C, 4096, {}), noVolume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectRefusal(memory(c.disk), c.text);
    }
}

TEST(VolumeProbing, RawHFSPlusIsRefused) {
    tt::TempDir dir;
    fs::path image = dir / "hfsplus.iso";
    tt::runOk({"xorriso", "-outdev", image.string(), "-hfsplus", "on", "-map",
               makeSourceTree(dir).string(), "/"});
    // xorriso maps its HFS+ tree as the partition named HFSPLUS_Hybrid; take it on its own.
    Bytes whole = tt::readFile(image);
    std::int64_t blockSize = whole[2] << 8 | whole[3];
    std::optional<std::int64_t> start;
    for (std::int64_t entry = blockSize; entry < 16 * blockSize; entry += blockSize) {
        if (whole[entry] != 'P' || whole[entry + 1] != 'M') break;
        std::string type(reinterpret_cast<const char*>(&whole[entry + 48]));
        if (type == "Apple_HFS")
            start = (std::int64_t{whole[entry + 8]} << 24 | whole[entry + 9] << 16 |
                     whole[entry + 10] << 8 | whole[entry + 11]) *
                    blockSize;
    }
    ASSERT_TRUE(start);
    auto partition = std::make_shared<SliceSource>(memory(whole), *start, whole.size());
    expectRefusal(partition, hfsPlusRefusal);
}

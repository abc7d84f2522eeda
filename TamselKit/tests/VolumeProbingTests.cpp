/*
 * Checks which volumes DiskImage::volumes finds on a disk, in what order, and which error it gives
 * when it can open none. Disks are assembled in memory by the helpers, or made in a temporary
 * directory by mkfs.fat, hfsutils, genisoimage and xorriso, which must be installed for the tests
 * that run them. The result is reduced by formats to a list that shows both kind and order, while
 * expectRefusal compares the whole message of a failure. Damage is introduced by changing single
 * bytes of a good image or by writing a signature with nothing behind it.
 */
#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "images/DiskImage.h"
#include "images/PartitionMap.h"
#include "samples/MFSBuilder.h"
#include "support/ISOBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tamsel;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;

namespace {

// The refusals are compared in full, so a change to the wording in the library has to be made here
// as well.
const std::string hfsPlusRefusal =
    "This is an HFS+ (Mac OS Extended) volume. Linux reads those itself: mount the image with "
    "udisksctl loop-setup -r -f (turn a .dmg into a raw image with dmg2img first) and open the "
    "disk that appears. If it’s a copy of an iPod or MP3 player, choose File › Open Music "
    "Player… next and pick that disk.";
const std::string fat32Refusal =
    "This is a FAT32 disk. Linux reads those itself: mount the image with udisksctl loop-setup "
    "-r -f (turn a .dmg into a raw image with dmg2img first) and open the disk that appears. If "
    "it’s a copy of an iPod or MP3 player, choose File › Open Music Player… next and pick that "
    "disk.";
const std::string noVolume =
    "No Mac or DOS volume was found. Morvane reads HFS and MFS disks, DOS and Windows FAT12 "
    "and FAT16 floppies, and ISO 9660 CDs, in DiskCopy 4.2, Disk Copy 6 (NDIF), raw (.dsk, "
    ".img, .ima, .vfd, .hda, .toast, .iso) and .dmg images.";

// The bytes are taken by value, so a test can pass the same disk several times and go on changing
// its own copy.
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
    // Returning normally is a failure even with an empty list: a disk without usable volumes has
    // to throw. An exception of another type is not caught here and fails the test through
    // GoogleTest.
    try {
        auto volumes = DiskImage::volumes(disk, name);
        ADD_FAILURE() << "found " << volumes.size() << " volumes";
    } catch (const DiskError& e) {
        EXPECT_EQ(e.kind(), DiskError::Kind::unsupported);
        EXPECT_EQ(e.text(), text);
    }
}

// README.TXT lies at the top level because the hybrid test looks for it there on both sides. The
// random data uses a fixed seed, so the tree is the same on each run.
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
    // Entries are 16 bytes long and begin at 446. Leaving the first one zero means that probing
    // has to continue past an unused entry.
    std::size_t entry = 446 + 16; // the second entry
    disk[entry + 4] = type;
    // The start sector is little-endian at offset 8 of the entry: 2048 is 0x800, stored as 00 08
    // 00 00. The sector count after it stays zero.
    for (int i = 0; i < 4; ++i)
        disk[entry + 8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    disk[510] = 0x55;
    disk[511] = 0xAA;
    // The gap up to the partition is filled with zeros; a start of 2048 places the partition at
    // byte 1,048,576.
    disk.resize(std::size_t{start} * 512, 0);
    disk.insert(disk.end(), partition.begin(), partition.end());
    return disk;
}

// The first sectors of a FAT volume made by mkfs.fat; probing reads no further.
Bytes mkfsFat(const tt::TempDir& dir, const std::vector<std::string>& options,
              const std::string& kilobytes) {
    fs::path image = dir / "fat.img";
    // All calls in one directory share the name fat.img, and -C tells mkfs.fat to create the file
    // itself, so the image from an earlier call is removed first.
    fs::remove(image);
    std::vector<std::string> argv{"mkfs.fat", "-C"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {image.string(), kilobytes});
    tt::runOk(argv);
    auto source = FileSource::open(image);
    // The result is cut to 64 KiB, far less than the volume claims to hold, so it suits checks of
    // format and name but not of file contents.
    return source->read(0, 64 * 1024);
}

// An 800K HFS volume formatted by hfsutils, with one file copied in.
Bytes hformat(const tt::TempDir& dir, const std::string& label) {
    // hfsutils records the current volume in a file under HOME. Pointing HOME at the temporary
    // directory lets the three commands share that record without touching the user's own.
    tt::RunOptions hfs{.cwd = dir.path(), .env = {{"HOME", dir.path().string()}}, .input = {}};
    fs::path image = dir / "hfs.img";
    // The file's size sets the size of the volume, so it has to exist at full length before
    // hformat runs.
    tt::writeFile(image, Bytes(800 * 1024, 0));
    tt::runOk({"hformat", "-l", label, image.string()}, hfs);
    tt::writeFile(dir / "note.txt", std::string("hello\n"));
    // The raw mode copies the bytes unchanged. A text copy would turn the newline into a carriage
    // return, and the later comparison with "hello\n" would fail.
    tt::runOk({"hcopy", "-r", (dir / "note.txt").string(), ":Note"}, hfs);
    tt::runOk({"humount"}, hfs);
    return tt::readFile(image);
}

// The contents may have any length; apmDisk pads them to whole blocks.
struct APMPartition {
    std::string type;
    Bytes contents;
};

// A disk with 512-byte blocks: the map in blocks 1 to 63, then each partition in turn.
Bytes apmDisk(const std::vector<APMPartition>& partitions) {
    Bytes disk(64 * 512, 0);
    // Block 0 carries the "ER" signature followed by the block size, big-endian: 2 and 0 make
    // 0x0200, which is 512.
    disk[0] = 'E', disk[1] = 'R', disk[2] = 2;
    // Partition map fields are big-endian, the opposite of the PC table in pcDisk.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            disk[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    auto entry = [&](std::size_t index, std::uint32_t start, std::uint32_t blocks,
                     const std::string& type) {
        // Entry 0 goes into block 1, since block 0 holds the driver descriptor.
        std::size_t at = 512 * (index + 1);
        disk[at] = 'P', disk[at + 1] = 'M';
        // Each entry repeats the length of the whole map, and the added one is the entry that
        // describes the map itself.
        put32(at + 4, static_cast<std::uint32_t>(partitions.size() + 1));
        put32(at + 8, start);
        put32(at + 12, blocks);
        // No terminator is written; the zeros already in the block end the name. The field is 32
        // bytes wide, so a longer type would run into what follows.
        std::copy(type.begin(), type.end(), disk.begin() + at + 48);
    };
    entry(0, 1, 63, "Apple_partition_map");
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        const Bytes& contents = partitions[i].contents;
        // The next partition starts where the disk now ends. This division is exact only because
        // the disk is padded to whole blocks after each partition.
        auto start = static_cast<std::uint32_t>(disk.size() / 512);
        // The block count is rounded up: 1025 bytes give (1025 + 511) / 512 = 3 blocks.
        entry(i + 1, start, static_cast<std::uint32_t>((contents.size() + 511) / 512),
              partitions[i].type);
        disk.insert(disk.end(), contents.begin(), contents.end());
        disk.resize((disk.size() + 511) / 512 * 512, 0);
    }
    return disk;
}

// The first 2 KiB of a volume whose signature at 1024 is `signature`.
Bytes signatureOnly(std::uint8_t a, std::uint8_t b) {
    Bytes volume(2048, 0);
    volume[1024] = a;
    volume[1025] = b;
    return volume;
}

MacFile macFile(const std::string& name, const std::string& text) {
    MacFile file;
    file.name = name;
    file.data = Bytes(text.begin(), text.end());
    return file;
}

// A descriptor and an empty root directory written into an existing disk, from sector 16.
Bytes withISO(Bytes disk, const std::string& volumeName) {
    // Descriptors begin at sector 16, byte 32768, so the CD structures can share a disk with a Mac
    // volume whose header lies at byte 1024.
    tt::ISOBuilder b(24);
    b.descriptor(16, 1, tt::ascii(volumeName), 18, 2048);
    b.terminator(17);
    b.directory(18, 18, {});
    // The disk only ever grows here. The copy below writes as far as the end of the CD image and
    // would run past a shorter disk.
    if (disk.size() < b.image().size()) disk.resize(b.image().size(), 0);
    // Source and target use the same offset, so the first 32 KiB keep the disk's own contents, and
    // what it had in the copied range is replaced.
    std::copy(b.image().begin() + 16 * 2048, b.image().end(), disk.begin() + 16 * 2048);
    return disk;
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
    // Checking both directions also requires the titles to be distinct, since two containers with
    // one title could not both be found again from the text.
    for (const auto& [container, text] : table) {
        EXPECT_EQ(title(container), text);
        EXPECT_EQ(containerFromText(text), container);
    }
    // The match is exact in case, and text without a match gives no value instead of falling back
    // to raw.
    EXPECT_EQ(containerFromText("raw disk image"), std::nullopt);
    EXPECT_EQ(containerFromText(""), std::nullopt);

    DiskImage image("Disk.img", C::raw, {}, {"a note"});
    EXPECT_EQ(image.name(), "Disk.img");
    EXPECT_EQ(image.container(), C::raw);
    EXPECT_EQ(image.notes(), std::vector<std::string>{"a note"});
}

TEST(VolumeProbing, NothingRecognised) {
    // A disk of 1024 bytes ends just where a signature at offset 1024 would begin. It is followed
    // by an empty disk and by noise from a fixed seed, and all three get the same message.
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
    // The name comes from the CD's own descriptor, not from the "cd" passed in.
    EXPECT_EQ(volumes[0]->name(), "Plain CD");
}

TEST(VolumeProbing, DamagedCDReportsTheReaderError) {
    // CD001 is there, but no primary descriptor.
    tt::ISOBuilder b;
    // Type 2 marks a supplementary descriptor, and the terminator follows at once, so the reader
    // meets no descriptor of type 1.
    b.descriptor(16, 2, tt::ucs2("Joliet"), 20, 2048, {0x25, 0x2F, 0x45});
    b.terminator(17);
    try {
        DiskImage::volumes(memory(b.image()), "cd");
        ADD_FAILURE() << "opened";
    } catch (const DiskError& e) {
        // Once the CD signature is recognised, the reader's own error is passed on in place of the
        // general message that no volume was found.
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
    // The FAT32 refusal needs both signs: a partition type of 0x0B or 0x0C and a FAT32 volume at
    // its start. Type 0x0C with FAT16 inside gets the general message. With a start of 4096 and no
    // contents, the disk ends exactly where the partition should begin.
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
    // The spacing of the map entries follows the block size in the driver descriptor, so it is
    // read from bytes 2 and 3 and not taken to be 512.
    std::int64_t blockSize = whole[2] << 8 | whole[3];
    std::optional<std::int64_t> start;
    // The search begins at block 1, covers at most 15 entries and stops at the first block without
    // the "PM" signature.
    for (std::int64_t entry = blockSize; entry < 16 * blockSize; entry += blockSize) {
        if (whole[entry] != 'P' || whole[entry + 1] != 'M') break;
        std::string type(reinterpret_cast<const char*>(&whole[entry + 48]));
        if (type == "Apple_HFS")
            start = (std::int64_t{whole[entry + 8]} << 24 | whole[entry + 9] << 16 |
                     whole[entry + 10] << 8 | whole[entry + 11]) *
                    blockSize;
    }
    ASSERT_TRUE(start);
    // As a slice, the partition looks like a whole disk: the volume header is at 1024, and neither
    // the map nor the CD descriptors are in their usual places. Only the raw volume check can then
    // produce the refusal.
    auto partition = std::make_shared<SliceSource>(memory(whole), *start, whole.size());
    expectRefusal(partition, hfsPlusRefusal);
}

TEST(VolumeProbing, HybridCDGivesHFSThenISO) {
    tt::TempDir dir;
    fs::path image = dir / "hybrid.iso";
    tt::runOk({"genisoimage", "-quiet", "-hfs", "-part", "-V", "HYBRID_CD", "-hfs-volid",
               "Hybrid HFS", "-o", image.string(), makeSourceTree(dir).string()});
    auto volumes = DiskImage::volumes(FileSource::open(image), "hybrid");
    // The order matters as well as the contents: the Mac side has to come before the CD side.
    ASSERT_EQ(formats(volumes),
              (std::vector<VolumeFormat>{VolumeFormat::hfs, VolumeFormat::iso9660}));
    EXPECT_EQ(volumes[0]->name(), "Hybrid HFS");
    EXPECT_EQ(volumes[1]->name(), "HYBRID_CD");
    // Both sides show the same file.
    const DiskNode* hfsReadme = nullptr;
    for (const DiskNode& n : *volumes[0]->root().children)
        if (n.name == "README.TXT") hfsReadme = &n;
    ASSERT_TRUE(hfsReadme);
    // On the CD side the id is built from the path, so the file can be looked up directly; on the
    // HFS side it is searched for by name among the root's children.
    const DiskNode* isoReadme = volumes[1]->root().find("iso:/README.TXT");
    ASSERT_TRUE(isoReadme);
    EXPECT_EQ(volumes[0]->read(*hfsReadme, Fork::data), volumes[1]->read(*isoReadme, Fork::data));
}

TEST(VolumeProbing, HFSPlusPartitionIsRefused) {
    tt::TempDir dir;
    fs::path image = dir / "hfsplus.iso";
    tt::runOk({"xorriso", "-outdev", image.string(), "-hfsplus", "on", "-map",
               makeSourceTree(dir).string(), "/"});
    Bytes disk = tt::readFile(image);
    // With its ISO 9660 side the disc still opens; the refusal only shows when nothing does.
    EXPECT_EQ(formats(DiskImage::volumes(memory(disk), "cd")),
              std::vector<VolumeFormat>{VolumeFormat::iso9660});
    // Byte 32768 holds the descriptor's type and the next one the C of "CD001". Overwriting that
    // letter hides the CD side and leaves the HFS+ partition as the sole candidate.
    disk[32768 + 1] = 'X';
    expectRefusal(memory(disk), hfsPlusRefusal);
}

TEST(VolumeProbing, WholeDiskVolumes) {
    tt::TempDir dir;
    Bytes hfs = hformat(dir, "Floppy");
    struct Case {
        const char* label;
        Bytes disk;
        VolumeFormat format;
        std::string name;
    };
    // "Disk" is passed as the name in all cases, but it appears in the result only for the FAT
    // volume without a label. The wrapped HFS volume likewise keeps its own name, not the "Part"
    // given to the partition map.
    std::vector<Case> cases{
        {"HFS", hfs, VolumeFormat::hfs, "Floppy"},
        {"HFS in a partition map", PartitionMap::wrapHFS(hfs, "Part"), VolumeFormat::hfs, "Floppy"},
        {"MFS", MFSBuilder::build("Old Disk", {macFile("Read Me", "hi")}), VolumeFormat::mfs,
         "Old Disk"},
        {"FAT12 without a label", mkfsFat(dir, {}, "1440"), VolumeFormat::fat12, "Disk"},
        {"FAT12 with a label", mkfsFat(dir, {"-n", "LABELLED"}, "720"), VolumeFormat::fat12,
         "LABELLED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto volumes = DiskImage::volumes(memory(c.disk), "Disk");
        ASSERT_EQ(formats(volumes), std::vector<VolumeFormat>{c.format});
        EXPECT_EQ(volumes[0]->name(), c.name);
    }
    // The FAT fallback name is the one given; other volumes name themselves.
    auto fat = DiskImage::volumes(memory(mkfsFat(dir, {}, "1440")), "Untitled");
    EXPECT_EQ(fat[0]->name(), "Untitled");
    // The list is a temporary, but the pointer is copied out of it, so the volume and its nodes
    // remain usable below.
    auto hfsFile = DiskImage::volumes(memory(hfs), "Untitled")[0];
    const DiskNode& note = hfsFile->root().children->at(0);
    EXPECT_EQ(note.name, "Note");
    EXPECT_EQ(hfsFile->read(note, Fork::data), Bytes({'h', 'e', 'l', 'l', 'o', '\n'}));
}

TEST(VolumeProbing, RawFAT32AndHFSPlusAreRefused) {
    tt::TempDir dir;
    expectRefusal(memory(mkfsFat(dir, {"-F", "32"}, "40000")), fat32Refusal);
    // Everything but the two signature bytes is zero, so the signature alone has to trigger the
    // refusal, and HX is treated like H+.
    expectRefusal(memory(signatureOnly('H', '+')), hfsPlusRefusal);
    expectRefusal(memory(signatureOnly('H', 'X')), hfsPlusRefusal);
}

// Finding a Mac volume must not end the search: the CD descriptor on the same disk gives a second
// volume, listed after the first.
TEST(VolumeProbing, MFSDiskWithACDDescriptorGivesBoth) {
    Bytes disk = withISO(MFSBuilder::build("Both", {macFile("A", "a")}), "BOTH_CD");
    auto volumes = DiskImage::volumes(memory(disk), "Disk");
    ASSERT_EQ(formats(volumes),
              (std::vector<VolumeFormat>{VolumeFormat::mfs, VolumeFormat::iso9660}));
    EXPECT_EQ(volumes[0]->name(), "Both");
    EXPECT_EQ(volumes[1]->name(), "BOTH_CD");
}

TEST(VolumeProbing, PartitionsInMapOrder) {
    tt::TempDir dir;
    Bytes hfs = hformat(dir, "Inside");
    Bytes mfs = MFSBuilder::build("Flat", {macFile("A", "a")});
    Bytes broken = signatureOnly('B', 'D'); // an HFS header without a usable volume
    Bytes plus = signatureOnly('H', '+');
    auto refusalOf = [](const Bytes& disk) -> std::string {
        try {
            DiskImage::volumes(memory(disk), "Disk");
            // Success is turned into a text that no refusal uses, so a disk that opens
            // unexpectedly shows up as a plain mismatch.
            return "opened";
        } catch (const DiskError& e) {
            return e.text();
        }
    };
    // The reader's message for a damaged HFS volume is obtained by opening one on its own, so the
    // cases below do not depend on its wording.
    auto hfsError = [&]() -> std::string {
        try {
            DiskImage::volumes(memory(broken), "Disk");
        } catch (const DiskError& e) {
            return e.text();
        }
        return "";
    }();
    // An empty text would mean that the damaged volume opened. If the text equalled the HFS+
    // refusal, the two cases that differ only in partition order could no longer tell which error
    // was reported.
    ASSERT_NE(hfsError, "");
    ASSERT_NE(hfsError, hfsPlusRefusal);

    struct Case {
        const char* label;
        std::vector<APMPartition> partitions;
        std::vector<VolumeFormat> formats; // empty: refused with `refusal`
        std::string refusal;
    };
    // Two rules are fixed here. One volume that opens is enough, and failures beside it are not
    // reported. If none opens, the first failure in map order is the one thrown, so swapping the
    // damaged HFS and the HFS+ partition swaps the message. Partition types must match in full,
    // which is why Apple_MFS_Old is passed over even though it holds a good MFS volume.
    std::vector<Case> cases{
        {"driver, HFS, free space",
         {{"Apple_Driver43", Bytes(4096, 1)}, {"Apple_HFS", hfs}, {"Apple_Free", Bytes(512, 0)}},
         {VolumeFormat::hfs},
         ""},
        {"MFS then HFSX type",
         {{"Apple_MFS", mfs}, {"Apple_HFSX", hfs}},
         {VolumeFormat::mfs, VolumeFormat::hfs},
         ""},
        {"a type that only begins with Apple_MFS", {{"Apple_MFS_Old", mfs}}, {}, noVolume},
        {"HFS+ only", {{"Apple_HFS", plus}}, {}, hfsPlusRefusal},
        {"HFS+ beside a good HFS",
         {{"Apple_HFS", plus}, {"Apple_HFS", hfs}},
         {VolumeFormat::hfs},
         ""},
        {"failing HFS before HFS+", {{"Apple_HFS", broken}, {"Apple_HFS", plus}}, {}, hfsError},
        {"HFS+ before failing HFS",
         {{"Apple_HFS", plus}, {"Apple_HFS", broken}},
         {},
         hfsPlusRefusal},
        {"partition too short for a signature", {{"Apple_HFS", Bytes(1025, 0)}}, {}, noVolume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes disk = apmDisk(c.partitions);
        if (c.formats.empty()) {
            EXPECT_EQ(refusalOf(disk), c.refusal);
            continue;
        }
        EXPECT_EQ(formats(DiskImage::volumes(memory(disk), "Disk")), c.formats);
    }
    // A whole disk is not searched when it has a map: an HFS volume at 1024 of the disk
    // itself is not found.
    Bytes mapped = apmDisk({{"Apple_Free", Bytes(512, 0)}});
    // The overlay replaces bytes 0 to 1023, that is the driver descriptor and the map's entry for
    // itself. The HFS header at 1024 stays intact, and the same volume opens when no map precedes
    // it.
    Bytes overlay = hfs;
    std::copy(mapped.begin(), mapped.begin() + 1024, overlay.begin());
    EXPECT_EQ(refusalOf(overlay), noVolume);
}

/*
 * Finds the readable volumes on a disk whose container has already been removed, and translates
 * container kinds to and from their titles. DiskImage::volumes() looks for an Apple partition map
 * and tests either its Mac partitions or the disk as one volume, then tests for ISO 9660 in both
 * cases. The tests report to one Probe, which gathers opened volumes and keeps the first failure.
 * Its result() must come last, since it decides between returning the volumes, throwing that
 * failure and looking for a reason why nothing was recognised.
 */
#include "images/DiskImage.h"

#include "bytes/DiskError.h"
#include "images/PartitionMap.h"
#include "volumes/FATVolume.h"
#include "volumes/HFSVolume.h"
#include "volumes/ISOVolume.h"
#include "volumes/MFSVolume.h"

#include <array>
#include <functional>

namespace tamsel {

namespace {

// Both lookups search this table, so a new container kind needs a row here and a larger array
// size. The titles must stay distinct, or containerFromText() would return the first of two equal
// ones.
constexpr std::array<std::pair<DiskImage::Container, std::string_view>, 7> containerTitles{{
    {DiskImage::Container::diskCopy42, "DiskCopy 4.2"},
    {DiskImage::Container::udif, "UDIF disk image (.dmg)"},
    {DiskImage::Container::ndif, "Disk Copy 6 image (NDIF)"},
    {DiskImage::Container::raw, "Raw disk image"},
    {DiskImage::Container::macBinary, "MacBinary file"},
    {DiskImage::Container::binHex, "BinHex file"},
    {DiskImage::Container::files, "Classic Mac files"},
}};

const char* const hfsPlusRefusal =
    "This is an HFS+ (Mac OS Extended) volume. Linux reads those itself: mount the image with "
    "udisksctl loop-setup -r -f (turn a .dmg into a raw image with dmg2img first) and open the "
    "disk that appears. If it\u2019s a copy of an iPod or MP3 player, choose File \u203A Open "
    "Music Player\u2026 next and pick that disk.";
const char* const fat32Refusal =
    "This is a FAT32 disk. Linux reads those itself: mount the image with udisksctl "
    "loop-setup -r -f (turn a .dmg into a raw image with dmg2img first) and open the disk that "
    "appears. If it\u2019s a copy of an iPod or MP3 player, choose File \u203A Open Music "
    "Player\u2026 next and pick that disk.";
const char* const noVolumeText =
    "No Mac or DOS volume was found. Morvane reads HFS and MFS disks, DOS and Windows FAT12 "
    "and FAT16 floppies, and ISO 9660 CDs, in DiskCopy 4.2, Disk Copy 6 (NDIF), raw (.dsk, "
    ".img, .ima, .vfd, .hda, .toast, .iso) and .dmg images.";

// The classic master directory block sits 1024 bytes into a volume.
constexpr std::int64_t signatureOffset = 1024;
constexpr std::uint16_t hfsSignature = 0x4244; // "BD"
constexpr std::uint16_t mfsSignature = 0xD2D7;
// A partition too short to hold the signature at 1024 is passed over.
constexpr std::int64_t minPartitionBytes = 1026;
// Start sectors in a PC partition table are multiplied by this to get byte offsets.
constexpr std::int64_t pcSector = 512;

// The volumes found so far and the first failure met on the way.
class Probe {
  public:
    // A DiskError from one volume is stored so that probing continues with the next; other
    // exceptions pass through.
    void open(const std::function<VolumePtr()>& make) {
        try {
            found_.push_back(make());
        } catch (const DiskError& error) {
            remember(error);
        }
    }
    // Later failures are ignored, so the message the user sees comes from the earliest volume that
    // could not be opened.
    void remember(const DiskError& error) {
        if (!failure_) failure_ = error;
    }
    // The volumes found; otherwise the first failure, the FAT32 refusal for a PC disk with a
    // FAT32 partition, or the message that lists what can be read.
    std::vector<VolumePtr> result(const ByteSourcePtr& disk) const;

  private:
    std::vector<VolumePtr> found_;
    std::optional<DiskError> failure_;
};

// Two signature bytes, or nothing when they cannot be read.
std::optional<std::uint16_t> signatureAt(const ByteSource& disk, std::int64_t offset) {
    try {
        return disk.reader(offset, 2).u16(0);
    } catch (const DiskError&) {
        return std::nullopt;
    }
}

bool isHFSPlus(std::optional<std::uint16_t> signature) {
    // An empty optional equals no number, so an unreadable signature is simply no match here and
    // in the comparisons of probePartition().
    return signature == 0x482B || signature == 0x4858; // "H+", "HX"
}

VolumePtr openHFS(const ByteSourcePtr& source) {
    return HFSVolume::open(source);
}

VolumePtr openMFS(const ByteSourcePtr& source) {
    return MFSVolume::open(source);
}

bool isMacPartitionType(const std::string& type) {
    // The prefix also admits longer names such as Apple_HFSX; the signature inside the partition
    // then decides between HFS and HFS+.
    return type.starts_with("Apple_HFS") || type == "Apple_MFS";
}

void probePartition(const ByteSourcePtr& disk, const PartitionMap::Partition& partition,
                    Probe& probe) {
    if (!isMacPartitionType(partition.type)) return;
    // This must precede the subtraction below, which relies on a start between 0 and the disk's
    // size.
    if (partition.start < 0 || partition.start > disk->size()) return;
    // A partition that claims more than the image holds is shortened: on a 10,000,000-byte disk,
    // one at 49,152 that claims 20,000,000 bytes gets 9,950,848.
    std::int64_t size = std::min(disk->size() - partition.start, partition.length);
    if (size < minPartitionBytes) return;
    // Volume readers count from their own first byte, so they get a window that begins at the
    // partition.
    auto window = std::make_shared<SliceSource>(disk, partition.start, size);
    // Each test reads the signature again, so a read that fails once need not end the others.
    std::int64_t at = partition.start + signatureOffset;
    if (signatureAt(*disk, at) == hfsSignature) {
        probe.open([&] { return openHFS(window); });
    } else if (signatureAt(*disk, at) == mfsSignature) {
        probe.open([&] { return openMFS(window); });
    } else if (isHFSPlus(signatureAt(*disk, at))) {
        // Remembered and not thrown, so an HFS partition elsewhere on the disk still opens and the
        // refusal is then dropped.
        probe.remember(DiskError::unsupported(hfsPlusRefusal));
    }
}

// A disk without a partition map holds at most one Mac or DOS volume, filling it.
void probeWholeDisk(const ByteSourcePtr& disk, const std::string& name, Probe& probe) {
    // The first test that matches decides. If that volume then fails to open, the failure is
    // remembered and the later kinds are not tried.
    if (HFSVolume::detect(*disk)) {
        probe.open([&] { return openHFS(disk); });
    } else if (MFSVolume::detect(*disk)) {
        probe.open([&] { return openMFS(disk); });
    } else if (isHFSPlus(signatureAt(*disk, signatureOffset))) {
        probe.remember(DiskError::unsupported(hfsPlusRefusal));
    } else if (FATVolume::detect(*disk)) {
        probe.open([&] { return std::make_shared<FATVolume>(disk, name); });
    } else if (FATVolume::isFAT32(*disk)) {
        probe.remember(DiskError::unsupported(fat32Refusal));
    }
}

void probeISO(const ByteSourcePtr& disk, Probe& probe) {
    // This runs after the Mac and DOS tests whatever they found, so a hybrid CD yields its HFS
    // volume followed by its ISO volume.
    if (!ISOVolume::detect(*disk)) return;
    probe.open([&] { return std::make_shared<ISOVolume>(disk); });
}

// Whether a PC partition table lists a FAT32 partition that holds a FAT32 boot sector.
bool hasFAT32Partition(const ByteSourcePtr& disk) {
    ByteReader table;
    try {
        // A disk shorter than one sector has no table, which counts as no FAT32 partition.
        table = disk->reader(0, pcSector);
    } catch (const DiskError&) {
        return false;
    }
    if (table.u16(510) != 0x55AA) return false;
    // The four 16-byte entries lie at 446, 462, 478 and 494, with the type at byte 4 and the
    // little-endian start sector at byte 8.
    for (std::int64_t entry = 446; entry < 510; entry += 16) {
        std::uint8_t type = table.u8(entry + 4);
        if (type != 0x0B && type != 0x0C) continue;
        std::int64_t start = table.u32le(entry + 8);
        if (start == 0) continue;
        // A start at or past the end would leave an empty window. Start sector 2048 means byte
        // 1,048,576.
        if (start * pcSector >= disk->size()) continue;
        // The window runs to the end of the disk; the length in the table entry is not consulted.
        SliceSource window(disk, start * pcSector, disk->size() - start * pcSector);
        if (FATVolume::isFAT32(window)) return true;
    }
    return false;
}

std::vector<VolumePtr> Probe::result(const ByteSourcePtr& disk) const {
    // One opened volume is enough to discard the failure. The partition table is read after both
    // earlier checks, so a damaged Mac volume is reported ahead of the FAT32 advice.
    if (!found_.empty()) return found_;
    if (failure_) throw *failure_;
    if (hasFAT32Partition(disk)) throw DiskError::unsupported(fat32Refusal);
    throw DiskError::unsupported(noVolumeText);
}

} // namespace

std::string_view title(DiskImage::Container container) {
    for (const auto& [c, text] : containerTitles)
        if (c == container) return text;
    // Reached for a value without a row in the table; the caller gets an empty title.
    return {};
}

std::optional<DiskImage::Container> containerFromText(std::string_view text) {
    for (const auto& [c, title] : containerTitles)
        if (title == text) return c;
    return std::nullopt;
}

std::vector<VolumePtr> DiskImage::volumes(const ByteSourcePtr& disk, const std::string& name) {
    Probe probe;
    // With a map the whole-disk tests are skipped, even when none of its partitions can be read;
    // the ISO test still follows.
    if (auto map = PartitionMap::read(*disk)) {
        for (const auto& partition : map->partitions)
            probePartition(disk, partition, probe);
    } else {
        probeWholeDisk(disk, name, probe);
    }
    probeISO(disk, probe);
    return probe.result(disk);
}

} // namespace tamsel

/*
 * Lays out a flat Macintosh floppy image in memory in one pass over the files. For each file it
 * takes blocks, copies the forks and records their chains, then places the directory entry. The
 * volume information and block map go in last because they report what the files used. One Build
 * object carries the image, the next free block, the map and the directory position between these
 * steps, so it serves for a single image. Input that doesn't fit throws before an image is
 * returned.
 */
#include "samples/MFSBuilder.h"

#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"

#include <array>
#include <cstring>

namespace tamsel::MFSBuilder {

namespace {

constexpr std::int64_t imageSize = 409600;
constexpr std::int64_t blockSize = 1024;
constexpr std::int64_t blockCount = 391; // blocks 2 to 392
// The blocks start right behind the directory: 2048 + 6144 = 8192. Block 2 sits here, and 391
// blocks end at byte 408,576, inside the image.
constexpr std::int64_t blocksOffset = 8192;
constexpr std::int64_t directoryOffset = 2048;
constexpr std::int64_t directorySize = 12 * 512;
constexpr std::uint32_t defaultVolumeSeconds = 2556230400u; // 1985-01-01 00:00 UTC

[[noreturn]] void refuse(const std::string& why) {
    throw DiskError::unsupported("The sample floppy can’t be built: " + why + ".");
}

Bytes macName(std::string_view text, std::size_t max) {
    Bytes bytes = MacRoman::bytes(text);
    // Falls back on the raw input bytes when the conversion yields none. The cut below counts
    // bytes after conversion.
    if (bytes.empty()) bytes.assign(text.begin(), text.end());
    if (bytes.size() > max) bytes.resize(max);
    return bytes;
}

// Rounds up: 0 bytes take no block, 1 to 1,024 take one, 1,025 take two.
std::int64_t blocksFor(std::size_t bytes) {
    return (static_cast<std::int64_t>(bytes) + blockSize - 1) / blockSize;
}

class Build {
  public:
    Build(std::string_view name, std::optional<Date> created)
        : image_(imageSize, 0), name_(name),
          date_(created ? MacDate::seconds(created) : defaultVolumeSeconds) {}

    Bytes run(const std::vector<MacFile>& files) {
        if (files.size() > 0xFFFF) refuse("more than 65,535 files");
        for (std::size_t i = 0; i < files.size(); ++i)
            addFile(files[i], static_cast<std::uint32_t>(i + 1));
        writeVolumeInformation(static_cast<std::uint16_t>(files.size()));
        return std::move(image_);
    }

  private:
    // Data and resource blocks taken in turn while both forks need more.
    void allocate(std::int64_t dataBlocks, std::int64_t resourceBlocks,
                  std::vector<std::uint16_t>& data, std::vector<std::uint16_t>& resource) {
        // Checked before any block is taken; next_ - 2 is the number already used. This keeps
        // later indexes into map_ and the image in range.
        if (next_ - 2 + dataBlocks + resourceBlocks > blockCount)
            refuse("the files need more than 391 blocks");
        while (std::int64_t(data.size()) < dataBlocks ||
               std::int64_t(resource.size()) < resourceBlocks) {
            // On an empty volume, three data blocks and one resource block give data 2, 4 and 5
            // and resource 3.
            if (std::int64_t(data.size()) < dataBlocks) data.push_back(next_++);
            if (std::int64_t(resource.size()) < resourceBlocks) resource.push_back(next_++);
        }
    }

    void writeChain(const std::vector<std::uint16_t>& blocks, const Bytes& fork) {
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            std::uint16_t block = blocks[k];
            // An entry holds the number of the fork's next block, or 1 at the end of the chain.
            // Blocks count from 2, so 1 can't be mistaken for one.
            map_[block - 2] = k + 1 < blocks.size() ? blocks[k + 1] : 1;
            std::size_t at = k * blockSize;
            // The last piece may be short, and the rest of its block stays zero. The subtraction
            // relies on the blocks having been counted from this fork's size.
            std::size_t length = std::min<std::size_t>(blockSize, fork.size() - at);
            std::memcpy(image_.data() + blocksOffset + (block - 2) * blockSize, fork.data() + at,
                        length);
        }
    }

    std::uint32_t fileDate(const std::optional<Date>& date) const {
        std::uint32_t seconds = MacDate::seconds(date);
        return seconds ? seconds : date_;
    }

    void addFile(const MacFile& file, std::uint32_t number) {
        std::vector<std::uint16_t> data, resource;
        allocate(blocksFor(file.data.size()), blocksFor(file.resource.size()), data, resource);
        writeChain(data, file.data);
        writeChain(resource, file.resource);

        Bytes name = macName(file.name, 63);
        ByteWriter w;
        w.u8(0x80);
        w.u8(0);
        w.append(ByteSpan(file.finder.bytes()).first(16));
        w.u32(number);
        w.u16(data.empty() ? 0 : data.front());
        w.u32(static_cast<std::uint32_t>(file.data.size()));
        // The space taken, in whole blocks, beside the true length above: 1,500 bytes occupy
        // 2,048.
        w.u32(static_cast<std::uint32_t>(data.size() * blockSize));
        w.u16(resource.empty() ? 0 : resource.front());
        w.u32(static_cast<std::uint32_t>(file.resource.size()));
        w.u32(static_cast<std::uint32_t>(resource.size() * blockSize));
        w.u32(fileDate(file.created));
        w.u32(fileDate(file.modified));
        w.u8(static_cast<std::uint8_t>(name.size()));
        w.append(name);
        w.pad(2);
        placeEntry(w.bytes());
    }

    // Entries never cross a sector boundary: one that would starts the next sector.
    void placeEntry(const Bytes& entry) {
        std::int64_t length = static_cast<std::int64_t>(entry.size());
        // A 60-byte entry at 480 would end at 539, so it moves to 512; one ending exactly at 511
        // stays.
        if (directoryAt_ / 512 != (directoryAt_ + length - 1) / 512)
            directoryAt_ = (directoryAt_ / 512 + 1) * 512;
        if (directoryAt_ + length > directorySize) refuse("the directory is full");
        std::memcpy(image_.data() + directoryOffset + directoryAt_, entry.data(), entry.size());
        directoryAt_ += length;
    }

    void writeVolumeInformation(std::uint16_t files) {
        ByteWriter w;
        w.u16(0xD2D7);
        w.u32(date_);
        w.u32(date_);
        w.u16(0);
        w.u16(files);
        w.u16(4);
        w.u16(12);
        w.u16(static_cast<std::uint16_t>(blockCount));
        w.u32(static_cast<std::uint32_t>(blockSize));
        w.u32(8192);
        w.u16(16);
        w.u32(std::uint32_t(files) + 1);
        // Blocks still free: 391 when next_ is 2, 0 when it has reached 393.
        w.u16(static_cast<std::uint16_t>(blockCount + 2 - next_));
        Bytes name = macName(name_, 27);
        w.u8(static_cast<std::uint8_t>(name.size()));
        w.append(name);
        // Fills the name field to a fixed width, so the map begins 64 bytes in whatever the name's
        // length.
        w.zeros(27 - static_cast<std::int64_t>(name.size()));
        // 12-bit entries, high nibble first: an even entry fills a byte and the next byte's
        // upper half, an odd one the lower half and the byte after.
        Bytes map((blockCount * 3 + 1) / 2, 0);
        for (std::size_t i = 0; i < map_.size(); ++i) {
            // Two entries share three bytes. Entries 2 and 3 holding 0x005 and 0x001 start at
            // bytes 3 and 4 and give 00 50 01.
            std::size_t p = i + i / 2;
            std::uint16_t e = map_[i];
            if (i % 2 == 0) {
                map[p] = static_cast<std::uint8_t>(e >> 4);
                map[p + 1] |= static_cast<std::uint8_t>((e & 0xF) << 4);
            } else {
                map[p] |= static_cast<std::uint8_t>(e >> 8);
                map[p + 1] = static_cast<std::uint8_t>(e);
            }
        }
        w.append(map);
        std::memcpy(image_.data() + 1024, w.bytes().data(), w.bytes().size());
    }

    Bytes image_;
    std::string name_;
    std::uint32_t date_;
    std::array<std::uint16_t, blockCount> map_{};
    std::uint16_t next_ = 2;
    std::int64_t directoryAt_ = 0;
};

} // namespace

Bytes build(std::string_view name, const std::vector<MacFile>& files, std::optional<Date> created) {
    return Build(name, created).run(files);
}

} // namespace tamsel::MFSBuilder

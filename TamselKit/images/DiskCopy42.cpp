/*
 * Recognises, checks and builds DiskCopy 4.2 floppy images. Reading starts from one copy of the 84
 * header bytes, which header() turns into a value when the sectors are complete and isTruncated()
 * judges more strictly when they are not, so a caller asks header() first and isTruncated() after
 * it gives nothing. verify() goes back to the same source and compares sectors and tags with the
 * stored checksums. wrap() works in the other direction; both share one running checksum, so what
 * it stores is what verify() computes.
 */
#include "images/DiskCopy42.h"

#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"

#include <algorithm>

namespace tamsel {

namespace {

constexpr std::int64_t sector = 512;
constexpr std::uint16_t privateWord = 0x0100;
constexpr std::int64_t tagsPerSector = 12;
// Limits of a header that is believed when the file does not hold everything it claims.
constexpr std::int64_t maxClaimedData = 64 * 1024 * 1024;
constexpr std::int64_t maxClaimedTags = 1024 * 1024;
// Checksums are computed a piece at a time; the size is even so words never split.
constexpr std::int64_t chunk = 1024 * 1024;

constexpr std::int64_t size400K = 409600;
constexpr std::int64_t size800K = 819200;

const char* const dataNote =
    "The DiskCopy data checksum doesn\u2019t match, so some sectors may be damaged.";
const char* const tagNote =
    "The DiskCopy tag checksum doesn\u2019t match (tags aren\u2019t needed to read files).";
const char* const shortTagsNote =
    "The DiskCopy tags are incomplete (tags aren\u2019t needed to read files).";

// The fields as stored, not yet judged. Sizes are widened from 32 to 64 bits so that adding the
// header size cannot overflow, and `bytes` stays so that header() takes the name and checksums
// from it without a second read.
struct RawHeader {
    std::uint8_t nameLength = 0;
    std::uint16_t privateWord = 0;
    std::int64_t dataSize = 0;
    std::int64_t tagSize = 0;
    ByteReader bytes;
};

std::optional<RawHeader> rawHeader(const ByteSource& source) {
    try {
        if (source.size() < DiskCopy42::headerSize) return std::nullopt;
        RawHeader h;
        h.bytes = source.reader(0, DiskCopy42::headerSize);
        h.nameLength = h.bytes.u8(0);
        h.privateWord = h.bytes.u16(82);
        h.dataSize = h.bytes.u32(64);
        h.tagSize = h.bytes.u32(68);
        return h;
    } catch (const DiskError&) {
        return std::nullopt;
    }
}

// The remainder alone would accept an empty disk, since 0 % 512 is 0.
bool wholeSectors(std::int64_t dataSize) {
    return dataSize != 0 && dataSize % sector == 0;
}

class RunningChecksum {
  public:
    void add(ByteSpan bytes) {
        // Bytes 00 01 00 01 give 1, rotated to 0x80000000, then 0x80000001, rotated to 0xC0000000.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            sum_ += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
            sum_ = (sum_ >> 1) | (sum_ << 31);
        }
    }
    std::uint32_t value() const { return sum_; }

  private:
    std::uint32_t sum_ = 0;
};

// The checksum of `count` bytes at `offset`, read a piece at a time.
std::uint32_t checksumOf(const ByteSource& source, std::int64_t offset, std::int64_t count) {
    RunningChecksum sum;
    // The sum carries over between pieces: 1,474,560 bytes are read as 1,048,576 and then 425,984,
    // with the result of a single pass.
    for (std::int64_t done = 0; done < count; done += chunk)
        sum.add(source.read(offset + done, std::min(chunk, count - done)));
    return sum.value();
}

} // namespace

std::optional<DiskCopy42> DiskCopy42::header(const ByteSource& source) {
    auto raw = rawHeader(source);
    if (!raw || source.size() < headerSize + sector) return std::nullopt;
    // An empty name passes here, because complete sectors back the header up; isTruncated() lacks
    // that evidence and asks for 1 to 63.
    if (raw->nameLength >= 64 || raw->privateWord != privateWord) return std::nullopt;
    if (!wholeSectors(raw->dataSize)) return std::nullopt;
    std::int64_t available = source.size() - headerSize;
    if (available < raw->dataSize) return std::nullopt;
    // Cut-off tags are accepted only where the claim is one a real disk could make.
    if (available < raw->dataSize + raw->tagSize && raw->tagSize > maxClaimedTags)
        return std::nullopt;

    DiskCopy42 h;
    const ByteReader& in = raw->bytes;
    // An unreadable name leaves diskName empty and does not reject the image.
    try {
        h.diskName = in.pascal(0, 63);
    } catch (const DiskError&) {
    }
    h.dataSize = raw->dataSize;
    h.tagSize = raw->tagSize;
    h.dataChecksum = in.u32(72);
    h.tagChecksum = in.u32(76);
    h.format = in.u8(80);
    return h;
}

bool DiskCopy42::isTruncated(const ByteSource& source) {
    auto raw = rawHeader(source);
    if (!raw) return false;
    if (raw->nameLength < 1 || raw->nameLength > 63 || raw->privateWord != privateWord)
        return false;
    if (!wholeSectors(raw->dataSize) || raw->dataSize > maxClaimedData) return false;
    if (raw->tagSize > maxClaimedTags) return false;
    return source.size() < headerSize + raw->dataSize;
}

std::uint32_t DiskCopy42::checksum(ByteSpan bytes) {
    RunningChecksum sum;
    sum.add(bytes);
    return sum.value();
}

std::uint32_t DiskCopy42::tagChecksumOf(ByteSpan tags) {
    // One sector's tags or none leave nothing to sum, and the test keeps subspan() from starting
    // past the end.
    if (static_cast<std::int64_t>(tags.size()) <= tagsPerSector) return 0;
    return checksum(tags.subspan(tagsPerSector));
}

std::vector<std::string> DiskCopy42::verify(const ByteSource& source) const {
    std::vector<std::string> notes;
    if (checksumOf(source, headerSize, dataSize) != dataChecksum) notes.push_back(dataNote);
    if (tagSize <= 0) return notes;
    std::int64_t tagsAt = headerSize + dataSize;
    if (source.size() - tagsAt < tagSize) {
        notes.push_back(shortTagsNote);
        return notes;
    }
    // The skip of tagChecksumOf(), done by offset because the tags are read in pieces: of 9,600
    // tag bytes the last 9,588 are summed.
    std::uint32_t tags = tagSize > tagsPerSector
                             ? checksumOf(source, tagsAt + tagsPerSector, tagSize - tagsPerSector)
                             : 0;
    // A stored zero turns the comparison off.
    if (tagChecksum != 0 && tags != tagChecksum) notes.push_back(tagNote);
    return notes;
}

Bytes DiskCopy42::wrap(ByteSpan data, std::string_view name, ByteSpan tags) {
    auto dataSize = static_cast<std::int64_t>(data.size());
    ByteWriter w;
    // The order of the writes is the layout: name at 0 to 63, sizes at 64 and 68, checksums at 72
    // and 76, two format bytes at 80, the private word at 82.
    w.pascal(name, 64);
    w.u32(static_cast<std::uint32_t>(data.size()));
    w.u32(static_cast<std::uint32_t>(tags.size()));
    w.u32(checksum(data));
    w.u32(tagChecksumOf(tags));
    // The limits are inclusive: 409,600 bytes give 0 and 0x12, 819,200 give 1 and 0x22, 1,474,560
    // give 3 and 0x22.
    w.u8(dataSize <= size400K ? 0 : dataSize <= size800K ? 1 : 3);
    w.u8(dataSize > size400K ? 0x22 : 0x12);
    w.u16(privateWord);
    w.append(data);
    w.append(tags);
    return std::move(w).take();
}

} // namespace tamsel

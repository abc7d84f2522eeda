/*
 * Converts a MacFile to and from AppleSingle and AppleDouble bytes: a fixed header, a table of
 * descriptors giving id, offset and length, then the entries. decode() checks each descriptor
 * against the input and hands its bytes to apply(), which fills in the file. Encoding goes through
 * encodeHead(), which places the resource fork last, so encode() can append it while
 * encodeDoubleHead() leaves those bytes to its caller. dateFrom() and storedDate() are the two
 * directions of a date and share the noDate marker.
 */
#include "wrappers/AppleDouble.h"

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/MacRoman.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tamsel::AppleDouble {

namespace {

constexpr std::uint32_t singleMagic = 0x00051600;
constexpr std::uint32_t doubleMagic = 0x00051607;
constexpr std::uint32_t version2 = 0x00020000;
constexpr std::int64_t headerSize = 26;
constexpr std::int64_t descriptorSize = 12;

enum EntryId : std::uint32_t {
    dataFork = 1,
    resourceFork = 2,
    realName = 3,
    fileDates = 8,
    finderInfo = 9
};

// Readers of "._" files take 0x80000000 as "unknown": treating it as 1931 would invent a date.
std::optional<Date> dateFrom(std::uint32_t stored) {
    if (stored == noDate) return std::nullopt;
    // The cast makes the count signed, so dates before the epoch survive: 0xFFFFFFFF is one second
    // before it.
    return epoch + std::chrono::seconds{static_cast<std::int32_t>(stored)};
}

std::uint32_t storedDate(const std::optional<Date>& date) {
    if (!date) return noDate;
    auto seconds = (*date - epoch).count();
    // The lowest value is taken by "no date", so the earliest date written is one second later.
    seconds = std::clamp<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::min() + 1LL,
                                       std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(seconds));
}

// Called in table order, so a repeated id replaces what the earlier entry set; unknown ids are
// skipped.
void apply(MacFile& file, std::uint32_t id, ByteSpan entry) {
    switch (id) {
    case dataFork:
        file.data.assign(entry.begin(), entry.end());
        break;
    case resourceFork:
        file.resource.assign(entry.begin(), entry.end());
        break;
    case realName:
        file.name = MacRoman::string(entry);
        break;
    case fileDates:
        if (entry.size() >= 8) {
            ByteReader r(entry.first(8));
            file.created = dateFrom(r.u32(0));
            file.modified = dateFrom(r.u32(4));
        }
        break;
    case finderInfo:
        file.finder = FinderInfo::fromBytes(entry);
        break;
    default:
        break;
    }
}

struct Entry {
    std::uint32_t id;
    // A view of bytes held elsewhere, which must outlive the entry.
    ByteSpan bytes;
};

} // namespace

// `name` and `data` are starting values, kept unless a realName or dataFork entry replaces them.
std::optional<MacFile> decode(ByteSpan input, const std::string& name, const Bytes& data) {
    if (input.size() < 4) return std::nullopt;
    ByteReader head(input.first(std::min<std::size_t>(input.size(), headerSize)));
    std::uint32_t magic = head.u32(0);
    if ((magic != singleMagic && magic != doubleMagic) || head.count() < headerSize)
        return std::nullopt;

    MacFile file;
    file.name = name;
    file.data = data;
    auto size = static_cast<std::int64_t>(input.size());
    std::uint16_t count = head.u16(24);
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t at = headerSize + descriptorSize * i;
        if (at + descriptorSize > size) return std::nullopt;
        ByteReader d(input.subspan(static_cast<std::size_t>(at), descriptorSize));
        std::int64_t offset = d.u32(4), length = d.u32(8);
        // An empty entry exactly at the end of the input passes. One descriptor out of range
        // rejects the whole input, even when apply() would ignore its id.
        if (offset > size || length > size - offset) return std::nullopt;
        apply(file, d.u32(0),
              input.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
    }
    return file;
}

namespace {

// Everything up to the bytes of the last entry, the resource fork, which is
// `resourceLength` bytes long; the forks of `file` other than that are written in place.
Bytes encodeHead(const MacFile& file, bool single, std::int64_t resourceLength) {
    ByteWriter dates;
    std::uint32_t modified = storedDate(file.modified);
    dates.u32(storedDate(file.created));
    dates.u32(modified);
    dates.u32(noDate);   // backup
    dates.u32(modified); // access
    auto finder = file.finder.bytes();
    Bytes name = MacRoman::bytes(file.name);

    std::vector<Entry> entries;
    if (single) entries.push_back({realName, name});
    entries.push_back({fileDates, dates.bytes()});
    entries.push_back({finderInfo, finder});
    if (single) entries.push_back({dataFork, file.data});

    ByteWriter w;
    w.u32(single ? singleMagic : doubleMagic);
    w.u32(version2);
    w.zeros(16);
    w.u16(static_cast<std::uint16_t>(entries.size() + 1));
    // Entry bytes start after the whole table, whose extra descriptor is the resource fork's. With
    // two listed entries that is 26 + 12 * 3 = 62, so the 16 bytes of dates begin at 62 and the
    // Finder information at 78.
    auto offset = static_cast<std::uint32_t>(headerSize + descriptorSize * (std::ssize(entries) + 1));
    for (const auto& e : entries) {
        w.u32(e.id);
        w.u32(offset);
        w.u32(static_cast<std::uint32_t>(e.bytes.size()));
        offset += static_cast<std::uint32_t>(e.bytes.size());
    }
    w.u32(resourceFork);
    w.u32(offset);
    w.u32(static_cast<std::uint32_t>(resourceLength));
    // Must keep the order of the descriptor loop, since the offsets were summed in that order.
    for (const auto& e : entries)
        w.append(e.bytes);
    return std::move(w).take();
}

} // namespace

Bytes encode(const MacFile& file, bool single) {
    Bytes out = encodeHead(file, single, static_cast<std::int64_t>(file.resource.size()));
    out.insert(out.end(), file.resource.begin(), file.resource.end());
    return out;
}

// The header already states `resourceLength`, so the caller must follow these bytes with exactly
// that many of the resource fork.
Bytes encodeDoubleHead(const MacFile& file, std::int64_t resourceLength) {
    return encodeHead(file, false, resourceLength);
}

} // namespace tamsel::AppleDouble

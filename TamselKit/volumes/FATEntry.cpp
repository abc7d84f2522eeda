/*
 * Decodes the raw bytes of a FAT directory into entries. parse goes through the 32-byte records in
 * order: long-name records collect in a LongNameAssembly, and the next short record takes the
 * collected name and clears it. The order matters because the pieces of a long name stand before
 * the entry they belong to, and a checksum of the short name ties them together. Short names are
 * read as code page 437, long ones as UTF-16.
 */
#include "volumes/FATEntry.h"

#include "bytes/ByteReader.h"
#include "bytes/CodePage437.h"
#include "bytes/Unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace tamsel {

namespace DOSDate {

std::optional<Date> date(std::uint16_t date, std::uint16_t time) {
    if (date == 0) return std::nullopt;
    // The date packs years since 1980, month and day into 7, 4 and 5 bits: 0x2821 is 1 January
    // 2000. The time packs hours, minutes and half seconds into 5, 6 and 5 bits: 0x6000 is
    // 12:00:00.
    int year = 1980 + (date >> 9);
    int month = (date >> 5) & 0x0F;
    int day = date & 0x1F;
    int hour = time >> 11;
    int minute = (time >> 5) & 0x3F;
    int second = (time & 0x1F) * 2;
    // Month and day 0 are refused here. mktime carries over what passes: 30 February 2000 becomes
    // 1 March.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59) return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1; // let the zone's rules say whether summer time applies
    // The stored fields name no time zone, so they are read as local time of the running process.
    std::time_t seconds = std::mktime(&fields);
    // Years start at 1980, so -1, one second before 1970, can only mean failure.
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return Date{std::chrono::seconds{seconds}};
}

} // namespace DOSDate

namespace {

constexpr std::size_t entrySize = 32;
constexpr int unitsPerPiece = 13;
// The largest number the five-bit mask in add can give.
constexpr int maxPieces = 31;

// The space separators of Unicode include the no-break space as well as the plain one.
bool isBlank(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The pieces of a long name met so far, waiting for the short entry they belong to.
struct LongNameAssembly {
    // Indexed by piece number, 1 to 31; slot 0 stays empty.
    std::array<std::optional<std::array<std::uint16_t, unitsPerPiece>>, maxPieces + 1> pieces;
    std::uint8_t checksum = 0;
    // Set once the record that starts a name has been met; pieces before it are refused.
    bool open = false;
    // Set once at least one piece is stored.
    bool held = false;

    void reset() { *this = LongNameAssembly{}; }

    void add(const ByteReader& entry) {
        std::uint8_t sequence = entry.u8(0);
        // The piece with the highest number comes first and carries this bit: a name of three
        // pieces arrives as 0x43, 0x02, 0x01. It drops earlier pieces and sets the checksum the
        // others must repeat.
        if (sequence & 0x40) {
            pieces = {};
            checksum = entry.u8(13);
            open = true;
        }
        int number = sequence & 0x1F;
        // One piece that does not fit discards the whole name, not just itself.
        if (number == 0 || !open || entry.u8(13) != checksum) {
            reset();
            return;
        }
        std::array<std::uint16_t, unitsPerPiece> units{};
        // The units lie in three runs, around the attribute, type and checksum bytes at 11 to 13
        // and the cluster field at 26.
        static constexpr std::array<int, unitsPerPiece> offsets = {1,  3,  5,  7,  9,  14, 16,
                                                                   18, 20, 22, 24, 28, 30};
        for (int i = 0; i < unitsPerPiece; ++i)
            units[i] = entry.u16le(offsets[i]);
        pieces[number] = units;
        held = true;
    }

    // The long name for the short entry with these name bytes, when the pieces fit it.
    std::optional<std::string> name(ByteSpan nameBytes) const {
        if (!held || FATEntry::checksum(nameBytes) != checksum) return std::nullopt;
        int count = 0;
        for (const auto& piece : pieces)
            count += piece ? 1 : 0;
        std::vector<std::uint16_t> units;
        // With n slots filled, slots 1 to n must be the filled ones. Pieces 1 and 3 give a count
        // of 2, and the empty slot 2 rejects the name.
        for (int number = 1; number <= count; ++number) {
            if (!pieces[number]) return std::nullopt; // numbers must run 1, 2, ... n
            units.insert(units.end(), pieces[number]->begin(), pieces[number]->end());
        }
        // A name that fills its last piece exactly has no end mark, and then all units are used.
        auto end = std::find_if(units.begin(), units.end(),
                                [](std::uint16_t u) { return u == 0x0000 || u == 0xFFFF; });
        Bytes utf16;
        for (auto it = units.begin(); it != end; ++it) {
            utf16.push_back(static_cast<std::uint8_t>(*it & 0xFF));
            utf16.push_back(static_cast<std::uint8_t>(*it >> 8));
        }
        if (utf16.empty()) return std::nullopt;
        return unicode::fromUtf16LE(utf16);
    }
};

FATEntry shortEntry(const ByteReader& entry, const LongNameAssembly& assembly) {
    FATEntry out;
    ByteSpan nameBytes = entry.view(0, 11);
    out.attributes = entry.u8(11);
    out.longName = assembly.name(nameBytes);
    // A volume label uses all 11 bytes as one text, without a dot before the last three.
    out.shortName =
        out.isVolumeLabel() ? FATEntry::trimmedText(nameBytes) : FATEntry::shortNameOf(nameBytes);
    out.size = entry.u32le(28);
    // The cluster number is split: a high half of 1 and a low half of 2 give 65538.
    out.cluster = (static_cast<std::uint32_t>(entry.u16le(20)) << 16) | entry.u16le(26);
    out.created = DOSDate::date(entry.u16le(16), entry.u16le(14));
    out.modified = DOSDate::date(entry.u16le(24), entry.u16le(22));
    return out;
}

} // namespace

std::optional<FinderInfo> FATEntry::finderInfo() const {
    // Only entries marked hidden or system get Finder info.
    if (!(attributes & (hiddenAttribute | systemAttribute))) return std::nullopt;
    FinderInfo info;
    info.flags = 0x4000;
    return info;
}

std::vector<FATEntry> FATEntry::parse(ByteSpan directory, std::size_t limit) {
    std::vector<FATEntry> entries;
    LongNameAssembly assembly;
    // A partial record at the end is ignored, and limit counts finished entries, not records.
    for (std::size_t offset = 0; offset + entrySize <= directory.size() && entries.size() < limit;
         offset += entrySize) {
        ByteReader entry(directory.subspan(offset, entrySize));
        std::uint8_t first = entry.u8(0);
        // A deleted entry also drops the pieces before it, so they cannot reach the next entry.
        if (first == 0xE5) {
            assembly.reset();
            continue;
        }
        // A first byte of zero ends the directory; what follows is not read.
        if (first == 0x00) break;
        // A long-name record has the read-only, hidden, system and label bits all set; the mask
        // leaves out the top two bits.
        if ((entry.u8(11) & 0x3F) == 0x0F) {
            assembly.add(entry);
            continue;
        }
        entries.push_back(shortEntry(entry, assembly));
        // Cleared even when the name was not used, so it cannot pass to a later entry.
        assembly.reset();
    }
    return entries;
}

std::string FATEntry::trimmedText(ByteSpan bytes) {
    std::u32string scalars;
    for (std::uint8_t b : bytes)
        scalars.push_back(CodePage437::scalar(b));
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    // Trims both ends and keeps blanks inside; a text of blanks only comes out empty.
    while (begin < end && isBlank(scalars[begin]))
        ++begin;
    while (end > begin && isBlank(scalars[end - 1]))
        --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i)
        unicode::appendUtf8(out, scalars[i]);
    return out;
}

std::string FATEntry::shortNameOf(ByteSpan nameBytes) {
    std::array<std::uint8_t, 11> name{};
    for (std::size_t i = 0; i < name.size() && i < nameBytes.size(); ++i)
        name[i] = nameBytes[i];
    // 0xE5 in the first position would mark the entry deleted, so it is stored as 0x05.
    if (name[0] == 0x05) name[0] = 0xE5;
    // The first eight bytes are the base and the last three the extension, both padded with
    // blanks: "README  TXT" becomes "README.TXT", and a blank extension adds no dot.
    std::string base = trimmedText(ByteSpan(name).first(8));
    std::string extension = trimmedText(ByteSpan(name).subspan(8));
    return extension.empty() ? base : base + "." + extension;
}

std::uint8_t FATEntry::checksum(ByteSpan nameBytes) {
    std::uint8_t sum = 0;
    // Rotates the sum right by one bit, then adds the next byte modulo 256: after "A" it is 0x41,
    // which rotates to 0xA0, and "B" makes it 0xE2. It must get the bytes as stored, before 0x05
    // is replaced.
    for (std::size_t i = 0; i < 11 && i < nameBytes.size(); ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + nameBytes[i]);
    return sum;
}

} // namespace tamsel

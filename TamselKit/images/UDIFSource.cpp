/*
 * Presents a UDIF disk image (.dmg) as the plain disk it holds, and builds such images. Opening
 * goes backwards through the file: the trailer at its end locates an XML property list, whose
 * base64 block tables become one list of chunks sorted by sector. Reads walk that list and copy
 * stored bytes, leave zero ranges to fillChunks or decode. Pieces of a compressed chunk pass
 * through a buffer kept per thread and a cache shared by the threads, while whole chunks can skip
 * both. Building writes the data, the property list and the trailer in that order, with the
 * offsets the opening code expects.
 */
#include "images/UDIFSource.h"

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/OpeningBudget.h"
#include "bytes/ScratchBuffer.h"
#include "images/ADC.h"
#include "images/ChunkCodec.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

namespace tamsel {

namespace {

constexpr std::int64_t sectorBytes = 512;
constexpr std::int64_t trailerBytes = 512;
constexpr std::int64_t tableHeaderBytes = 204;
constexpr std::int64_t recordBytes = 40;
constexpr std::uint32_t kolySignature = 0x6B6F6C79; // 'koly'
constexpr std::uint32_t mishSignature = 0x6D697368; // 'mish'

DiskError propertyListError() {
    return DiskError::corrupt("disk image property list");
}

DiskError tableError() {
    return DiskError::corrupt("disk image block table");
}

// --- Base64, as property lists carry data ---

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// '=' gives -1 like any foreign character, so padding in the middle of the text is refused by the
// decoder.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Strict: white space anywhere, otherwise only whole groups of four with '=' padding at
// the very end. Anything else is a damaged property list.
Bytes base64Decode(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (!isSpace(c)) digits.push_back(c);
    if (digits.size() % 4 != 0) throw propertyListError();
    std::size_t padding = 0;
    // Two '=' are the most a group can end with; a third one stays among the digits and fails
    // there.
    while (padding < 2 && padding < digits.size() && digits[digits.size() - 1 - padding] == '=')
        ++padding;
    Bytes out;
    out.reserve(digits.size() / 4 * 3);
    std::uint32_t group = 0;
    std::size_t used = digits.size() - padding;
    for (std::size_t i = 0; i < used; ++i) {
        int v = base64Value(digits[i]);
        if (v < 0) throw propertyListError();
        // The group is not cleared between rounds: after four digits the new 24 bits fill the low
        // part, and the casts to a byte drop what is left of the old ones.
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
        }
    }
    // The last group is incomplete. Three digits carry 18 bits, of which the low 2 are dropped;
    // two digits carry 12, of which the low 4 are. "TQ==" has the values 19 and 16, so the group
    // is 1,232 and 1,232 >> 4 gives 77, the letter M.
    if (padding == 1) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    } else if (padding == 2) {
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    }
    return out;
}

// Lines of 68 digits at the indent of the <data> tag, as property-list writers lay data out.
std::string base64Encode(ByteSpan bytes, const std::string& indent) {
    std::string out = "\n";
    std::string line;
    auto flush = [&] {
        out += indent + line + "\n";
        line.clear();
    };
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        if (n > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
        if (n > 2) group |= bytes[i + 2];
        // n bytes need n + 1 digits and '=' fills the rest: a single last byte gives two digits
        // and "==".
        for (std::size_t k = 0; k < 4; ++k)
            line.push_back(k <= n ? base64Alphabet[(group >> (18 - 6 * k)) & 63] : '=');
        // A line grows by four, so it is flushed at exactly 68 digits, which hold 51 bytes.
        if (line.size() >= 68) flush();
    }
    if (!line.empty()) flush();
    return out + indent;
}

// --- Property-list values over the XML tree ---

// The value element of `key` in a <dict>, or an empty node.
pugi::xml_node dictValue(pugi::xml_node dict, const char* key) {
    // The first matching key wins. Its value is the next sibling that is an element, so text or
    // comments in between don't matter. A key without a value can yield the following key element
    // instead, which is why callers test the result with is().
    for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key"))
        if (std::strcmp(k.child_value(), key) == 0) {
            pugi::xml_node value = k.next_sibling();
            while (value && value.type() != pugi::node_element)
                value = value.next_sibling();
            return value;
        }
    return {};
}

bool is(pugi::xml_node node, const char* type) {
    return node && std::strcmp(node.name(), type) == 0;
}

// An element's text can be split over several nodes, for example around a CDATA section; reading
// only the first would cut a table short.
std::string textOf(pugi::xml_node node) {
    std::string text;
    for (pugi::xml_node part = node.first_child(); part; part = part.next_sibling())
        if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata)
            text += part.value();
    return text;
}

// Without a <plist> wrapper the document's top element itself is taken as the root.
pugi::xml_node propertyListRoot(const pugi::xml_document& doc) {
    pugi::xml_node top = doc.document_element();
    if (!is(top, "plist")) return top;
    for (pugi::xml_node n = top.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    return {};
}

// The "blkx" array of the property list, each of its values a dictionary.
std::vector<pugi::xml_node> blockTableEntries(pugi::xml_node root) {
    // A missing or mistyped level is an error on the way down, but an empty array is not: it just
    // gives no tables.
    if (!is(root, "dict")) throw tableError();
    pugi::xml_node forks = dictValue(root, "resource-fork");
    if (!is(forks, "dict")) throw tableError();
    pugi::xml_node blkx = dictValue(forks, "blkx");
    if (!is(blkx, "array")) throw tableError();
    std::vector<pugi::xml_node> entries;
    for (pugi::xml_node n = blkx.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (!is(n, "dict")) throw tableError();
        entries.push_back(n);
    }
    return entries;
}

// "CFName" is looked at only when "Name" is absent or not a string; an empty "Name" still wins.
std::string tableName(pugi::xml_node entry) {
    for (const char* key : {"Name", "CFName"}) {
        pugi::xml_node value = dictValue(entry, key);
        if (is(value, "string")) return textOf(value);
    }
    return "";
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

} // namespace

// Only the signature is read, so true doesn't mean that the image will open: the constructor can
// still reject its trailer fields or tables. A DiskError while reading counts as no.
bool UDIFSource::detect(const ByteSource& file) {
    try {
        std::int64_t size = file.size();
        if (size < trailerBytes) return false;
        return file.reader(size - trailerBytes, 4).u32(0) == kolySignature;
    } catch (const DiskError&) {
        return false;
    }
}

namespace {

// The last chunk a thread decoded for a piece of a read, in a buffer it reuses: decoding into
// memory this core wrote last is much faster than into a buffer the cache hands back cold,
// and the rest of the chunk, which the next read of a long copy wants, is found here.
struct KeptChunk {
    std::uint64_t source = 0; // 0: none
    std::size_t index = 0;
    Bytes bytes;
    bool decoding = false; // a read nested in the decoding (an image inside an image) keeps none
};
// One buffer per thread, shared by all the sources that thread reads; the serial number in it
// tells whose chunk it holds.
thread_local KeptChunk kept;

// Counted up before use, so the first source gets 1 and 0 stays free to mean "none". Unlike an
// address, a serial is not taken over by a later source once an earlier one is gone, so a kept
// chunk can't be mistaken for a new image's.
std::atomic<std::uint64_t> serials{0};

} // namespace

UDIFSource::UDIFSource(ByteSourcePtr file) : serial_(++serials), file_(std::move(file)) {
    std::int64_t fileSize = file_->size();
    ByteReader trailer = file_->reader(fileSize - trailerBytes, trailerBytes);
    if (trailer.u32(0) != kolySignature) throw DiskError::corrupt("disk image trailer");
    std::int64_t dataForkOffset = trailer.size64(24);
    std::int64_t xmlOffset = trailer.size64(216);
    std::int64_t xmlLength = trailer.size64(224);
    std::int64_t sectorCount = trailer.size64(492);
    if (xmlLength == 0 || xmlLength > maxPropertyListBytes || xmlOffset + xmlLength > fileSize)
        throw DiskError::unsupported(
            "This .dmg has no block table (an old NDIF or a segmented image). Morvane reads "
            "single-file UDIF images.");
    readTables(file_->read(xmlOffset, xmlLength), dataForkOffset);

    std::erase_if(chunks_, [](const Chunk& c) { return c.sectors == 0; });
    // Reads depend on this order, and the positions in the sorted list are also the keys of the
    // cache. Being stable, the sort leaves chunks that start at the same sector in table order.
    std::stable_sort(chunks_.begin(), chunks_.end(),
                     [](const Chunk& a, const Chunk& b) { return a.sector < b.sector; });
    // Derived from the final list: chunks_ must not change after this.
    reach_ = chunkReach(chunks_);
    // The disk ends at the trailer's count or at the end of the chunk that starts last, whichever
    // is further. With a count of 100 and a last chunk of 8 sectors at 96, it has 104 sectors, or
    // 53,248 bytes.
    std::int64_t sectors = sectorCount;
    if (!chunks_.empty())
        sectors = std::max(sectors, chunks_.back().sector + chunks_.back().sectors);
    size_ = sectors * sectorBytes;
}

void UDIFSource::readTables(ByteSpan xml, std::int64_t dataForkOffset) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto))
        throw propertyListError();
    for (pugi::xml_node entry : blockTableEntries(propertyListRoot(doc))) {
        pugi::xml_node data = dictValue(entry, "Data");
        // An entry without data is passed over before its name is stored, so partitionNames_ holds
        // one name for each table read, not for each entry.
        if (!is(data, "data")) continue;
        Bytes table = base64Decode(textOf(data));
        partitionNames_.push_back(tableName(entry));
        readTable(table, dataForkOffset);
    }
}

void UDIFSource::readTable(ByteSpan bytes, std::int64_t dataForkOffset) {
    ByteReader table(bytes);
    if (!table.contains(0, 4) || table.u32(0) != mishSignature) throw tableError();
    std::int64_t firstSector = table.size64(8);
    std::int64_t dataOffset = table.size64(24);
    std::int64_t records = table.u32(200);
    // The record count comes from the file and nothing is reserved by it. Each record is checked
    // to lie in the table before it is read, so an inflated count ends in an error at the first
    // one missing.
    for (std::int64_t i = 0; i < records; ++i) {
        std::int64_t at = tableHeaderBytes + recordBytes * i;
        if (!table.contains(at, recordBytes)) throw DiskError::truncated("data");
        std::uint32_t type = table.u32(at);
        // An end record is skipped like a comment and doesn't stop the loop; the count alone does.
        if (type == Chunk::comment || type == Chunk::end) continue;
        // Records count from their table's start, and both bases are added here so that later code
        // sees disk sectors and file offsets. Record sector 8 in a table that starts at 64 becomes
        // sector 72.
        chunks_.push_back({type, table.size64(at + 8) + firstSector, table.size64(at + 16),
                           table.size64(at + 24) + dataOffset + dataForkOffset,
                           table.size64(at + 32)});
    }
}

Bytes UDIFSource::read(std::int64_t offset, std::int64_t count) const {
    return readThroughBuffer(offset, count, "disk image");
}

// Whole chunks decode straight into the caller's buffer; only pieces of chunks go through
// the cache, where the next read of the same chunk finds them.
void UDIFSource::read(std::int64_t offset, std::span<std::uint8_t> into) const {
    checkRange(offset, static_cast<std::int64_t>(into.size()), "disk image");
    // The callback gets the byte range from..to inside one chunk and the part of the buffer it
    // fills. Its tests are ordered by cost: stored bytes are copied without the cache, pieces try
    // the thread's own chunk, and a whole chunk is decoded in place only if the cache doesn't have
    // it already. What none of these takes, such as ADC, ends in decodeChunk.
    fillChunks(chunks_, reach_, sectorBytes, offset, into,
               [&](const Chunk& c, std::size_t index, std::int64_t from, std::int64_t to,
                   std::span<std::uint8_t> out) {
                   if (c.type == Chunk::zero || c.type == Chunk::ignore) return false;
                   if (c.type == Chunk::raw && readStored(c, from, out)) return true;
                   bool whole = from == 0 && to == c.sectors * sectorBytes;
                   if (!whole && readThroughKeptChunk(c, index, from, out)) return true;
                   auto hit = cache_.find(static_cast<std::int64_t>(index));
                   if (whole && !hit && decodeInto(c, out)) return true;
                   auto chunk = hit ? hit : decodeChunk(index);
                   if (static_cast<std::int64_t>(chunk->size()) < to)
                       throw DiskError::corrupt("compressed disk image chunk");
                   std::memcpy(out.data(), chunk->data() + from, out.size());
                   return true;
               });
}

namespace {

// To be called before memory is sized by a chunk's fields. Dividing the limit instead of
// multiplying the sectors keeps a huge count from overflowing; once this passes, sectors *
// sectorBytes is within maxChunkBytes.
void checkLimits(const UDIFSource::Chunk& c) {
    if (c.sectors > UDIFSource::maxChunkBytes / sectorBytes ||
        c.length > UDIFSource::maxStoredChunkBytes)
        throw DiskError::corrupt("disk image chunk");
}

// The types whose decoders write into a buffer they are given. A type added here also needs its
// case in decodeStored, where the default is LZMA.
bool decodesInPlace(std::uint32_t type) {
    using C = UDIFSource::Chunk;
    return type == C::zlib || type == C::bzip2 || type == C::lzfse || type == C::lzma;
}

} // namespace

// The length is compared with what remains after the offset, because adding the two could overflow
// for values taken from a damaged table.
bool UDIFSource::storedInFile(const Chunk& c, std::int64_t length) const {
    return c.offset >= 0 && length <= file_->size() - c.offset;
}

// Only the bytes that the chunk's sectors need must exist. A raw chunk of 8 sectors needs 4,096:
// with a length of 5,000 the surplus is ignored, with 4,000 the chunk is corrupt. False sends the
// caller on to decodeChunk.
bool UDIFSource::readStored(const Chunk& c, std::int64_t from, std::span<std::uint8_t> out) const {
    checkLimits(c);
    std::int64_t expected = c.sectors * sectorBytes;
    // Outside the file, the cached road reports the file's own error as it always did.
    if (!storedInFile(c, std::min(c.length, expected))) return false;
    if (c.length < expected) throw DiskError::corrupt("compressed disk image chunk");
    file_->read(c.offset + from, out);
    return true;
}

// False means only that the type isn't decoded in place; a failed decoding throws, and by then
// part of the caller's buffer may be overwritten. The result is not put into the cache.
bool UDIFSource::decodeInto(const Chunk& c, std::span<std::uint8_t> out) const {
    checkLimits(c);
    if (!decodesInPlace(c.type)) return false;
    OpeningBudget::chargeDecoded(c.sectors * sectorBytes);
    if (decodeStored(c, out) < out.size())
        throw DiskError::corrupt("compressed disk image chunk");
    return true;
}

// Returns how many bytes were decoded and leaves it to the caller to judge a short result. The
// chunk must have passed checkLimits and decodesInPlace first.
std::size_t UDIFSource::decodeStored(const Chunk& c, std::span<std::uint8_t> out) const {
    // Stored bytes outside the file fail with the file's own error before anything is made.
    if (!storedInFile(c, c.length)) file_->read(c.offset, c.length);
    // The stored bytes go into a buffer the thread reuses from chunk to chunk.
    ScratchBuffer stored(static_cast<std::size_t>(c.length));
    file_->read(c.offset, stored.span());
    switch (c.type) {
    case Chunk::zlib:
        return ChunkCodec::inflate(stored.span(), out);
    case Chunk::bzip2:
        return ChunkCodec::bunzip2(stored.span(), out);
    case Chunk::lzfse:
        return ChunkCodec::decode(stored.span(), out, ChunkCodec::lzfse);
    default:
        return ChunkCodec::decode(stored.span(), out, ChunkCodec::lzma);
    }
}

// False means nothing was copied and the caller should use the cache. That holds for types not
// decoded in place, for chunks too large to keep in each thread, and for a read made while this
// thread is already decoding into the buffer.
bool UDIFSource::readThroughKeptChunk(const Chunk& c, std::size_t index, std::int64_t from,
                                      std::span<std::uint8_t> out) const {
    if (!decodesInPlace(c.type) || c.sectors > keptChunkBytes / sectorBytes || kept.decoding)
        return false;
    const auto expected = static_cast<std::size_t>(c.sectors * sectorBytes);
    // Both must match, since two images read by one thread can each have a chunk with this index.
    if (kept.source != serial_ || kept.index != index) {
        // What another thread decoded is taken from the cache as before.
        if (cache_.find(static_cast<std::int64_t>(index))) return false;
        checkLimits(c);
        OpeningBudget::chargeDecoded(c.sectors * sectorBytes);
        // Unmarked before its bytes are touched: if the decoding throws, the next read must not
        // find half-written bytes under the old chunk's name.
        kept.source = 0;
        kept.bytes.resize(expected);
        // Decoding reads file_, which may be another UDIFSource. Without the flag that inner read
        // would resize and fill this same buffer while it is in use here.
        kept.decoding = true;
        struct Done {
            // A destructor clears the flag when the decoding throws too; left set, it would keep
            // this thread from using the buffer again.
            ~Done() { kept.decoding = false; }
        } done;
        if (decodeStored(c, kept.bytes) < expected)
            throw DiskError::corrupt("compressed disk image chunk");
        kept.source = serial_;
        kept.index = index;
        // The cache gets a copy, so other threads can share the chunk while kept.bytes stays with
        // this thread to be overwritten.
        Bytes copy = cache_.spare();
        copy.resize(expected);
        std::memcpy(copy.data(), kept.bytes.data(), expected);
        cache_.insert(static_cast<std::int64_t>(index), cache_.share(std::move(copy)));
    }
    std::memcpy(out.data(), kept.bytes.data() + from, out.size());
    return true;
}

// Gives the whole chunk whatever the read needed of it, and puts it into the cache only after its
// length has been checked, so a damaged chunk is decoded and refused again at each try. An index
// outside the list throws from at().
ChunkCache::Chunk UDIFSource::decodeChunk(std::size_t index) const {
    if (auto hit = cache_.find(static_cast<std::int64_t>(index))) return hit;
    const Chunk& c = chunks_.at(index);
    checkLimits(c);
    std::int64_t expected = c.sectors * sectorBytes;
    Bytes decoded;
    if (c.type == Chunk::zero || c.type == Chunk::ignore) {
        decoded.resize(static_cast<std::size_t>(expected));
    } else if (decodesInPlace(c.type)) {
        // A few bytes can claim 256 MiB of zeros: what opening decodes is budgeted.
        OpeningBudget::chargeDecoded(expected);
        decoded = cache_.spare();
        decoded.resize(static_cast<std::size_t>(expected));
        // First sized to give the decoder room, then cut to what it wrote, so that the length
        // check at the end sees the real count: 4,000 bytes out of 4,096 fail there.
        decoded.resize(decodeStored(c, decoded));
    } else {
        // Stored bytes past a raw chunk's sectors are never read: cached, they would let
        // a chunk hold up to 512 MiB where decoded chunks are bounded by 256 MiB.
        std::int64_t length = c.type == Chunk::raw ? std::min(c.length, expected) : c.length;
        if (c.type != Chunk::raw) OpeningBudget::chargeDecoded(expected);
        Bytes stored = file_->read(c.offset, length);
        switch (c.type) {
        case Chunk::raw:
            decoded = std::move(stored);
            break;
        case Chunk::adc:
            decoded = ADC::expand(stored, expected);
            break;
        default:
            // Reported when such a chunk is read, not when the image is opened, so the parts of
            // the disk stored in other ways stay readable.
            throw DiskError::unsupported("This .dmg uses a compression Morvane doesn\u2019t read "
                                         "yet (type " +
                                         hex(c.type) + ").");
        }
    }
    if (static_cast<std::int64_t>(decoded.size()) < expected)
        throw DiskError::corrupt("compressed disk image chunk");
    auto chunk = cache_.share(std::move(decoded));
    cache_.insert(static_cast<std::int64_t>(index), chunk);
    return chunk;
}

// --- Writing ---

namespace {

struct BuiltChunk {
    std::uint32_t type;
    std::int64_t sector;
    std::int64_t sectors;
    std::int64_t offset;
    std::int64_t length;
};

// Writes 40 bytes, the recordBytes that readTable steps by, with the four large fields at 8, 16,
// 24 and 32 where it looks for them.
void record(ByteWriter& w, std::uint32_t type, std::int64_t sector, std::int64_t sectors,
            std::int64_t offset, std::int64_t length) {
    w.u32(type);
    w.u32(0);
    w.u64(static_cast<std::uint64_t>(sector));
    w.u64(static_cast<std::uint64_t>(sectors));
    w.u64(static_cast<std::uint64_t>(offset));
    w.u64(static_cast<std::uint64_t>(length));
}

// The header must come to 204 bytes with the record count at 200. That count includes the end
// record, hence the + 1. Both bases are zero, so the chunks' sectors and offsets are stored as
// they are.
Bytes blockTable(const std::vector<BuiltChunk>& chunks, std::int64_t sectors,
                 std::int64_t dataForkLength) {
    ByteWriter w;
    w.u32(mishSignature);
    w.u32(1); // version
    w.u64(0); // first sector
    w.u64(static_cast<std::uint64_t>(sectors));
    w.u64(0); // data offset
    w.u32(0); // buffers needed
    w.u32(0); // block descriptor
    w.zeros(24);
    w.zeros(136); // no checksum
    w.u32(static_cast<std::uint32_t>(chunks.size() + 1));
    for (const auto& c : chunks)
        record(w, c.type, c.sector, c.sectors, c.offset, c.length);
    record(w, UDIFSource::Chunk::end, sectors, 0, dataForkLength, 0);
    return std::move(w).take();
}

// The property list as the platform's writer lays it out: keys sorted, tabs, data in lines.
Bytes propertyList(ByteSpan table) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    doc.append_child(pugi::node_doctype)
        .set_value("plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
    auto plist = doc.append_child("plist");
    plist.append_attribute("version") = "1.0";
    auto root = plist.append_child("dict");
    root.append_child("key").text() = "resource-fork";
    auto forks = root.append_child("dict");
    forks.append_child("key").text() = "blkx";
    auto entry = forks.append_child("array").append_child("dict");
    auto add = [&](const char* key, const char* type, const std::string& value) {
        entry.append_child("key").text() = key;
        entry.append_child(type).text() = value.c_str();
    };
    const std::string name = "disk image (Apple_HFS : 0)";
    add("Attributes", "string", "0x0050");
    add("CFName", "string", name);
    // Five tabs match the depth at which the saved <data> element stands, so the digits and the
    // closing tag line up with it.
    add("Data", "data", base64Encode(table, "\t\t\t\t\t"));
    add("ID", "string", "0");
    add("Name", "string", name);

    std::ostringstream out;
    doc.save(out, "\t", pugi::format_indent | pugi::format_no_empty_element_tags,
             pugi::encoding_utf8);
    std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

// The fields must add up to 512 bytes, since the constructor finds the trailer by counting back
// from the end of the file. It reads the property list's offset at 216, its length at 224 and the
// sector count at 492, so a change in any earlier field or gap would shift them.
Bytes trailer(std::int64_t dataForkLength, std::int64_t xmlLength, std::int64_t sectors) {
    ByteWriter w;
    w.u32(kolySignature);
    w.u32(4);   // version
    w.u32(512); // header size
    w.u32(1);   // flags
    w.u64(0);   // running data-fork offset
    w.u64(0);   // data-fork offset
    w.u64(static_cast<std::uint64_t>(dataForkLength));
    w.u64(0);                                          // resource-fork offset
    w.u64(0);                                          // resource-fork length
    w.u32(1);                                          // segment number
    w.u32(1);                                          // segment count
    w.zeros(16);                                       // segment identifier
    w.zeros(136);                                      // data checksum
    w.u64(static_cast<std::uint64_t>(dataForkLength)); // the property list follows the data
    w.u64(static_cast<std::uint64_t>(xmlLength));
    w.zeros(120);
    w.zeros(136); // master checksum
    w.u32(1);     // image variant
    w.u64(static_cast<std::uint64_t>(sectors));
    w.zeros(12);
    return std::move(w).take();
}

bool allZero(ByteSpan bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

Bytes UDIFSource::build(ByteSpan disk, bool compress, std::int64_t chunkSectors) {
    // Left empty when not compressing, which the other build takes as "store everything but zeros
    // raw". An encoder that returns nothing has the same effect for a single piece.
    ChunkEncoder zlib;
    if (compress)
        zlib = [](ByteSpan piece) -> std::optional<EncodedChunk> {
            std::optional<Bytes> packed = ChunkCodec::deflate(piece);
            if (!packed) return std::nullopt;
            return EncodedChunk{Chunk::zlib, std::move(*packed)};
        };
    return build(disk, chunkSectors, zlib);
}

Bytes UDIFSource::build(ByteSpan disk, std::int64_t chunkSectors, const ChunkEncoder& encode) {
    // Only whole sectors are kept: a disk of 1,300 bytes gives 2 sectors, and its last 276 bytes
    // are left out.
    std::int64_t sectors = static_cast<std::int64_t>(disk.size()) / sectorBytes;
    // A step of zero or less would keep the loop below from moving forward.
    chunkSectors = std::max<std::int64_t>(1, chunkSectors);
    ByteWriter image;
    std::vector<BuiltChunk> chunks;
    for (std::int64_t sector = 0; sector < sectors; sector += chunkSectors) {
        // The last chunk takes what is left: 20 sectors in chunks of 8 give 8, 8 and 4.
        std::int64_t n = std::min(chunkSectors, sectors - sector);
        ByteSpan piece = disk.subspan(static_cast<std::size_t>(sector * sectorBytes),
                                      static_cast<std::size_t>(n * sectorBytes));
        // The offset is taken before anything is appended, so it is where this chunk's bytes will
        // begin. A zero chunk keeps length 0 and shares its offset with the next chunk.
        BuiltChunk c{Chunk::raw, sector, n, image.count(), 0};
        std::optional<EncodedChunk> packed;
        if (allZero(piece)) {
            c.type = Chunk::zero;
        } else if (encode && (packed = encode(piece))) {
            c.type = packed->type;
            c.length = static_cast<std::int64_t>(packed->stored.size());
            image.append(packed->stored);
        } else {
            c.length = static_cast<std::int64_t>(piece.size());
            image.append(piece);
        }
        chunks.push_back(c);
    }
    std::int64_t dataForkLength = image.count();
    // The order is fixed by what each part records: the table holds the length of the finished
    // data, and the trailer gives that same length as the property list's offset, so nothing may
    // be appended between the two.
    Bytes xml = propertyList(blockTable(chunks, sectors, dataForkLength));
    image.append(xml);
    image.append(trailer(dataForkLength, static_cast<std::int64_t>(xml.size()), sectors));
    return std::move(image).take();
}

} // namespace tamsel

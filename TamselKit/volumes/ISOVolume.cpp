#include "volumes/ISOVolume.h"

#include "bytes/DiskError.h"
#include "bytes/OpeningBudget.h"
#include "bytes/RunSource.h"
#include "bytes/Unicode.h"
#include "volumes/NameOrder.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ctime>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tamsel {

namespace {

constexpr std::int64_t descriptorOffset = 32768;
constexpr std::int64_t sectorSize = 2048;
constexpr int firstDescriptor = 16;
constexpr int lastDescriptor = 63;
constexpr int maxDepth = 31;
constexpr std::int64_t maxDirectoryBytes = 0x3FFFFFF;
constexpr std::int64_t maxEntries = 200000;
constexpr std::int64_t minRecord = 34;
constexpr std::uint8_t flagDirectory = 0x02;
constexpr std::uint8_t flagAssociated = 0x04;
constexpr std::uint8_t flagMultiExtent = 0x80;
// Offsets from GMT beyond this are not a real zone; the date then falls back to local time.
constexpr int maxZoneSeconds = 18 * 3600;

bool hasStandardId(ByteSpan sector) {
    static constexpr std::string_view cd001 = "CD001";
    return sector.size() >= 6 &&
           std::string_view(reinterpret_cast<const char*>(sector.data()) + 1, 5) == cd001;
}

// ---- Dates ----

Date civilDate(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
               std::int64_t minute, std::int64_t second, int offsetSeconds) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    std::time_t t;
    if (offsetSeconds >= -maxZoneSeconds && offsetSeconds <= maxZoneSeconds) {
        t = timegm(&tm) - offsetSeconds;
    } else {
        tm.tm_isdst = -1;
        t = std::mktime(&tm);
    }
    return Date{std::chrono::seconds{t}};
}

// A whole run of characters as a number, with an optional sign, or nothing.
std::optional<std::int64_t> integer(std::u32string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = text.front() == U'-';
    if (text.front() == U'-' || text.front() == U'+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char32_t c : text) {
        if (c < U'0' || c > U'9') return std::nullopt;
        value = value * 10 + (c - U'0');
    }
    return negative ? -value : value;
}

// ---- Names ----

bool isTrimmed(char32_t c) {
    return c == 0 || u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string trimmed(const std::string& text) {
    std::u32string scalars = unicode::decodeUtf8(text);
    std::size_t begin = 0, end = scalars.size();
    while (begin < end && isTrimmed(scalars[begin]))
        ++begin;
    while (end > begin && isTrimmed(scalars[end - 1]))
        --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i)
        unicode::appendUtf8(out, scalars[i]);
    return out;
}

std::string decodeName(ByteSpan bytes, bool joliet) {
    return joliet ? unicode::fromUtf16BE(bytes) : unicode::repairUtf8(bytes);
}

// Drops the version suffix (from the last semicolon on) and then one trailing full stop.
std::string cleanName(std::string name) {
    auto semicolon = name.rfind(';');
    if (semicolon != std::string::npos) name.erase(semicolon);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// ---- The directory walk ----

// One directory record; its identifier is viewed inside the directory's bytes.
struct Record {
    std::uint8_t flags = 0;
    std::uint32_t lba = 0;
    std::int64_t length = 0;
    ByteSpan identifier;
    std::optional<Date> date;
};

std::uint32_t le32(ByteSpan b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// The ids of one volume, held end to end in blocks that never move and found through an
// open-addressing table: tens of thousands of paths cost a few large allocations instead of
// two small ones each.
class IdSet {
  public:
    // Whether `id` was not in the set before.
    bool insert(std::string_view id) {
        if ((views_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t hash = std::hash<std::string_view>{}(id);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            std::uint32_t slot = slots_[i];
            if (slot == 0) {
                views_.push_back(keep(id));
                hashes_.push_back(hash);
                slots_[i] = static_cast<std::uint32_t>(views_.size());
                return true;
            }
            if (hashes_[slot - 1] == hash && views_[slot - 1] == id) return false;
        }
    }

  private:
    static constexpr std::size_t blockBytes = 64 * 1024;

    std::string_view keep(std::string_view id) {
        if (id.size() > blockBytes - used_) {
            blocks_.push_back(std::make_unique<char[]>(std::max(blockBytes, id.size())));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::copy(id.begin(), id.end(), at);
        used_ += id.size();
        return {at, id.size()};
    }

    void grow() {
        std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t n = 0; n < views_.size(); ++n) {
            std::size_t i = hashes_[n] & mask;
            while (slots[i] != 0) i = (i + 1) & mask;
            slots[i] = static_cast<std::uint32_t>(n + 1);
        }
        slots_.swap(slots);
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = blockBytes;
    std::vector<std::string_view> views_;
    std::vector<std::size_t> hashes_;
    std::vector<std::uint32_t> slots_;
};

// A directory read a piece at a time while its records are walked, so that a huge one (a
// crafted image's folders of 64 MiB of zeros) is never held whole and its memory is reused
// from piece to piece. Records are read exactly as from the whole directory: a window
// covering [pos, pos + count) is refilled when a record needs bytes past it.
class DirectoryBytes {
  public:
    static constexpr std::int64_t pieceBytes = 64 * 1024;

    DirectoryBytes(const ByteSource& source, std::int64_t offset, std::int64_t length)
        : source_(source), offset_(offset), length_(length) {}

    std::int64_t size() const { return length_; }
    std::uint8_t u8(std::int64_t pos) {
        cover(pos, 1);
        return window_[static_cast<std::size_t>(pos - start_)];
    }
    // The bytes [pos, pos + count), inside the directory.
    ByteSpan span(std::int64_t pos, std::int64_t count) {
        cover(pos, count);
        return ByteSpan(window_).subspan(static_cast<std::size_t>(pos - start_),
                                         static_cast<std::size_t>(count));
    }

  private:
    void cover(std::int64_t pos, std::int64_t count) {
        const std::int64_t held = static_cast<std::int64_t>(window_.size());
        if (pos >= start_ && pos + count <= start_ + held) return;
        if (pos < start_ || pos > start_ + held) {
            window_.clear();
        } else {
            window_.erase(window_.begin(), window_.begin() + (pos - start_));
        }
        start_ = pos;
        while (start_ + static_cast<std::int64_t>(window_.size()) < pos + count) {
            std::int64_t at = start_ + static_cast<std::int64_t>(window_.size());
            Bytes piece = source_.read(offset_ + at, std::min(pieceBytes, length_ - at));
            if (window_.empty())
                window_ = std::move(piece);
            else
                window_.insert(window_.end(), piece.begin(), piece.end());
        }
    }

    const ByteSource& source_;
    std::int64_t offset_;
    std::int64_t length_;
    Bytes window_;
    std::int64_t start_ = 0; // where the window begins in the directory
};

class Walker {
  public:
    Walker(const ByteSource& source, std::int64_t blockSize, bool joliet)
        : source_(source), blockSize_(blockSize), joliet_(joliet) {
        ids_.insert("iso:/");
    }

    std::vector<DiskNode> directory(std::uint32_t lba, std::int64_t length,
                                    const std::string& prefix, int depth);
    bool partlyListed() const { return partlyListed_; }

  private:
    // The file being joined from consecutive records of one name, while the last one read
    // said more extents follow.
    struct OpenFile {
        std::size_t index = 0;
        Bytes identifier;
    };

    // How often each name has been seen in one directory: an open-addressing table of the
    // entries that first took each name (their place in the folder's list) and their counts.
    struct Names {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> slots; // (place + 1, count)
        std::size_t used = 0;
        // The count of `name` after one more entry of it, which is to be the folder's entry
        // number `place`.
        std::uint32_t count(const std::string& name, const std::vector<DiskNode>& nodes,
                            std::size_t place);
    };

    std::vector<DiskNode> records(DirectoryBytes& data, const std::string& prefix, int depth);
    void add(const Record& record, const std::string& prefix, int depth,
             std::vector<DiskNode>& nodes, std::optional<OpenFile>& open, Names& names);
    void walk(DirectoryBytes& in, const std::string& prefix, int depth,
              std::vector<DiskNode>& nodes, Names& names);
    std::string uniqueId(const std::string& prefix, const std::string& name, Names& names,
                         const std::vector<DiskNode>& nodes);
    void keepEveryId();

    // The entries of one folder were mostly recorded at one moment: the last date read is
    // kept with its bytes.
    std::optional<Date> recordDate(ByteSpan bytes) {
        if (!std::ranges::equal(bytes, lastDateBytes_)) {
            std::copy(bytes.begin(), bytes.end(), lastDateBytes_.begin());
            lastDate_ = ISODate::record(bytes);
        }
        return lastDate_;
    }

    const ByteSource& source_;
    std::int64_t blockSize_;
    bool joliet_;
    std::array<std::uint8_t, 7> lastDateBytes_{};
    std::optional<Date> lastDate_ = ISODate::record(lastDateBytes_);
    std::unordered_set<std::uint32_t> visited_;
    std::int64_t entries_ = 0;
    bool partlyListed_ = false;
    // While no name holds a slash or a semicolon and none is empty, two paths can only be
    // the same when they name one folder's entries, so each folder counts its own names and
    // no set of every path is kept. The first other name makes the walk put every id given so
    // far into `ids_` and check each new one there.
    bool plainNames_ = true;
    std::vector<std::vector<DiskNode>*> folders_; // the entries of the folders being walked
    std::vector<std::string> dropped_;            // ids given to entries of folders shown empty
    IdSet ids_;
    std::unordered_map<std::string, int> nextSuffix_;
};

std::vector<DiskNode> Walker::directory(std::uint32_t lba, std::int64_t length,
                                        const std::string& prefix, int depth) {
    if (depth > maxDepth || length == 0 || length > maxDirectoryBytes) return {};
    if (!visited_.insert(lba).second) return {};
    const std::int64_t offset = static_cast<std::int64_t>(lba) * blockSize_;
    std::vector<DiskNode> nodes;
    try {
        // Past the opening's budget (folder bytes, or the bytes decoded to read them) the
        // folder shows empty and the volume says so.
        OpeningBudget::chargeFolder(length);
        // A directory that runs past the end of the disk fails whole, before its records.
        source_.read(offset + length - 1, 1);
        DirectoryBytes data(source_, offset, length);
        nodes = records(data, prefix, depth);
    } catch (const OpeningBudget::Spent&) {
        partlyListed_ = true;
        return {};
    }
    NameOrder::sortByName(nodes);
    return nodes;
}

namespace {

void collectIds(const DiskNode& node, const std::function<void(const std::string&)>& take) {
    take(node.id);
    if (node.children)
        for (const DiskNode& child : *node.children)
            collectIds(child, take);
}

} // namespace

std::vector<DiskNode> Walker::records(DirectoryBytes& in, const std::string& prefix, int depth) {
    std::vector<DiskNode> nodes;
    folders_.push_back(&nodes);
    struct Leave {
        std::vector<std::vector<DiskNode>*>& folders;
        ~Leave() { folders.pop_back(); }
    } leave{folders_};
    Names names;
    try {
        walk(in, prefix, depth, nodes, names);
    } catch (const OpeningBudget::Spent&) {
        // The folder shows empty, but the ids its entries took stay taken.
        if (plainNames_)
            for (const DiskNode& node : nodes)
                collectIds(node, [&](const std::string& id) { dropped_.push_back(id); });
        throw;
    }
    return nodes;
}

void Walker::walk(DirectoryBytes& in, const std::string& prefix, int depth,
                  std::vector<DiskNode>& nodes, Names& names) {
    const std::int64_t end = in.size();
    // Room for as many entries as the folder's bytes can hold (up to a point), so that the
    // list is not moved as it grows; room that is not used is never touched.
    nodes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(end / minRecord, 4096)));
    std::optional<OpenFile> open;
    std::int64_t pos = 0;
    while (pos < end && entries_ < maxEntries) {
        std::int64_t length = in.u8(pos);
        if (length == 0) {
            // Records never straddle a block: the rest of this one is padding.
            pos = (pos / blockSize_ + 1) * blockSize_;
            continue;
        }
        if (length < minRecord || length > end - pos) break;
        std::int64_t idLength = in.u8(pos + 32);
        if (idLength > end - pos - 33) throw DiskError::truncated("data");
        // The identifier may reach past the record's own length, never past the directory.
        // The span holds at least the 34 bytes of a record's fixed part and the identifier.
        ByteSpan bytes = in.span(pos, std::max(length, 33 + idLength));
        Record record;
        record.flags = bytes[25];
        record.identifier = bytes.subspan(33, static_cast<std::size_t>(idLength));
        record.lba = le32(bytes, 2);
        record.length = le32(bytes, 10);
        record.date = recordDate(bytes.subspan(18, 7));
        bool self = idLength == 1 && record.identifier[0] <= 1;
        if (!self && !(record.flags & flagAssociated)) {
            ++entries_;
            add(record, prefix, depth, nodes, open, names);
        }
        pos += length;
    }
}

void Walker::add(const Record& record, const std::string& prefix, int depth,
                 std::vector<DiskNode>& nodes, std::optional<OpenFile>& open, Names& names) {
    bool folder = record.flags & flagDirectory;
    if (!folder && open && std::ranges::equal(open->identifier, record.identifier)) {
        DiskNode& file = nodes[open->index];
        std::get<ISOLocation>(file.location).extents.push_back({record.lba, record.length});
        file.dataSize += record.length;
        if (!(record.flags & flagMultiExtent)) open.reset();
        return;
    }
    open.reset();

    DiskNode node;
    node.name = cleanName(decodeName(record.identifier, joliet_));
    node.id = uniqueId(prefix, node.name, names, nodes);
    node.isFolder = folder;
    node.created = record.date;
    node.modified = record.date;
    if (!folder) {
        node.dataSize = record.length;
        node.location = ISOLocation{{ISOExtent{record.lba, record.length}}};
        if (record.flags & flagMultiExtent)
            open = OpenFile{nodes.size(), Bytes(record.identifier.begin(), record.identifier.end())};
    }
    nodes.push_back(std::move(node));
    // A folder is listed among its parent's entries while its own are walked, so that its id
    // is found there should every id be needed.
    if (folder) {
        DiskNode& added = nodes.back();
        added.children = directory(record.lba, record.length, added.id, depth + 1);
    }
}

// Versions of one name ("A;1", "A;2") clean to the same path; later ones get a suffix so that
// every node keeps an id of its own.
std::uint32_t Walker::Names::count(const std::string& name, const std::vector<DiskNode>& nodes,
                                   std::size_t place) {
    if ((used + 1) * 2 > slots.size()) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> grown(
            std::max<std::size_t>(64, slots.size() * 2));
        const std::size_t mask = grown.size() - 1;
        for (const auto& slot : slots) {
            if (slot.first == 0) continue;
            std::size_t i = std::hash<std::string>{}(nodes[slot.first - 1].name) & mask;
            while (grown[i].first != 0) i = (i + 1) & mask;
            grown[i] = slot;
        }
        slots.swap(grown);
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = std::hash<std::string>{}(name) & mask;; i = (i + 1) & mask) {
        auto& slot = slots[i];
        if (slot.first == 0) {
            slot = {static_cast<std::uint32_t>(place + 1), 1};
            ++used;
            return 1;
        }
        if (nodes[slot.first - 1].name == name) return ++slot.second;
    }
}

std::string Walker::uniqueId(const std::string& prefix, const std::string& name, Names& names,
                             const std::vector<DiskNode>& nodes) {
    if (plainNames_ && (name.empty() || name.find_first_of("/;") != std::string::npos))
        keepEveryId();
    std::string id = prefix + "/" + name;
    if (plainNames_) {
        // The n-th entry of one name gets ";n": no other path can be the same.
        std::uint32_t seen = names.count(name, nodes, nodes.size());
        if (seen > 1) id += ";" + std::to_string(seen);
        return id;
    }
    if (ids_.insert(id)) return id;
    int& next = nextSuffix_.try_emplace(id, 2).first->second;
    for (;;) {
        std::string candidate = id + ";" + std::to_string(next++);
        if (ids_.insert(candidate)) return candidate;
    }
}

void Walker::keepEveryId() {
    plainNames_ = false;
    auto take = [&](const std::string& id) { ids_.insert(id); };
    for (const std::vector<DiskNode>* folder : folders_)
        for (const DiskNode& node : *folder)
            collectIds(node, take);
    for (const std::string& id : dropped_)
        take(id);
    dropped_.clear();
}

// ---- Descriptors ----

struct Descriptors {
    std::optional<Bytes> primary;
    std::optional<Bytes> joliet;
};

bool isJoliet(const Bytes& sector) {
    std::uint8_t level = sector[90];
    return sector[88] == 0x25 && sector[89] == 0x2F &&
           (level == 0x40 || level == 0x43 || level == 0x45);
}

Descriptors scanDescriptors(const ByteSource& source) {
    Descriptors found;
    for (int n = firstDescriptor; n <= lastDescriptor; ++n) {
        Bytes sector;
        try {
            sector = source.read(n * sectorSize, sectorSize);
        } catch (const DiskError&) {
            break;
        }
        if (!hasStandardId(sector) || sector[0] == 255) break;
        if (sector[0] == 1 && !found.primary)
            found.primary = std::move(sector);
        else if (sector[0] == 2 && isJoliet(sector))
            found.joliet = std::move(sector);
    }
    return found;
}

} // namespace

// ---- Dates ----

std::optional<Date> ISODate::volume(ByteSpan bytes) {
    if (bytes.size() < 17) return std::nullopt;
    std::u32string text = unicode::decodeUtf8(unicode::repairUtf8(bytes.first(14)));
    if (text.size() != 14) return std::nullopt;
    std::u32string_view view = text;
    auto year = integer(view.substr(0, 4));
    if (!year || *year < 1901) return std::nullopt;
    auto part = [&](std::size_t at) { return integer(view.substr(at, 2)).value_or(0); };
    int offset = static_cast<std::int8_t>(bytes[16]) * 900;
    return civilDate(*year, part(4), part(6), part(8), part(10), part(12), offset);
}

std::optional<Date> ISODate::record(ByteSpan bytes) {
    if (bytes.size() < 7) return std::nullopt;
    if (bytes[1] < 1 || bytes[1] > 12 || bytes[2] == 0) return std::nullopt;
    int offset = static_cast<std::int8_t>(bytes[6]) * 900;
    return civilDate(1900 + bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], offset);
}

// ---- The volume ----

bool ISOVolume::detect(const ByteSource& source) {
    try {
        return hasStandardId(source.reader(descriptorOffset, 6).span());
    } catch (const DiskError&) {
        return false;
    }
}

ISOVolume::ISOVolume(ByteSourcePtr source) : source_(std::move(source)) {
    Descriptors found = scanDescriptors(*source_);
    if (!found.primary) throw DiskError::corrupt("CD volume descriptor");
    ByteReader primary(*found.primary);
    blockSize_ = primary.u16le(128);
    if (blockSize_ < 512) throw DiskError::corrupt("CD volume descriptor");
    capacity_ = static_cast<std::int64_t>(primary.u32le(80)) * blockSize_;
    created_ = ISODate::volume(primary.view(813, 17));

    bool joliet = found.joliet.has_value();
    ByteReader chosen(joliet ? *found.joliet : *found.primary);
    name_ = trimmed(decodeName(chosen.view(40, 32), joliet));

    Walker walker(*source_, blockSize_, joliet);
    root_.id = "iso:/";
    root_.name = name_;
    root_.isFolder = true;
    root_.created = created_;
    root_.children = walker.directory(chosen.u32le(156 + 2), chosen.u32le(156 + 10), "iso:", 0);
    partlyListed_ = walker.partlyListed();
}

Bytes ISOVolume::read(const DiskNode& node, Fork fork) const {
    const auto* location = std::get_if<ISOLocation>(&node.location);
    if (fork != Fork::data || !location || location->extents.empty()) return {};
    auto offset = [&](const ISOExtent& extent) {
        return static_cast<std::int64_t>(extent.lba) * blockSize_;
    };
    if (location->extents.size() == 1) {
        const ISOExtent& only = location->extents.front();
        return source_->read(offset(only), only.length);
    }
    // Extents of a real file never overlap, so together they fit in the source; anything
    // larger is damage, refused before it is allocated.
    std::int64_t total = 0;
    for (const ISOExtent& extent : location->extents)
        total += extent.length;
    if (total > source_->size()) throw DiskError::truncated("data");
    Bytes out;
    out.reserve(static_cast<std::size_t>(total));
    for (const ISOExtent& extent : location->extents) {
        Bytes piece = source_->read(offset(extent), extent.length);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

ByteSourcePtr ISOVolume::forkSource(const DiskNode& node, Fork fork) const {
    const auto* location = std::get_if<ISOLocation>(&node.location);
    if (fork != Fork::data || !location) return std::make_shared<DataSource>(Bytes{});
    std::vector<RunSource::Run> runs;
    for (const ISOExtent& extent : location->extents)
        runs.push_back({static_cast<std::int64_t>(extent.lba) * blockSize_, extent.length});
    return std::make_shared<RunSource>(source_, std::move(runs));
}

} // namespace tamsel

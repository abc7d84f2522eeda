/*
 * Reads a resource fork into a flat list of resources and writes such a list back as a fork.
 * Reading follows offsets from the header to the map, then from type entries to reference lists to
 * length-prefixed data, with a budget charged for each resource kept. Writing goes the other way:
 * data and names are laid down first so their offsets are known when the reference lists are
 * written. The lookups are linear scans over the parsed list.
 */
#include "media/ResourceFork.h"

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"

#include <algorithm>
#include <unordered_map>

namespace tamsel {

namespace {

constexpr std::int64_t headerBytes = 16;
constexpr std::int64_t referenceBytes = 12;
constexpr std::uint16_t noTypes = 0xFFFF;
constexpr std::uint16_t noName = 0xFFFF;

// Type entries may share one reference list and references may share one data entry, so
// a small map can name billions of resources and gigabytes of data. Nothing a real fork
// holds can exceed one 12-byte reference per resource and data as large as the fork.
struct Budget {
    std::int64_t resources;
    std::int64_t dataBytes;

    explicit Budget(std::int64_t forkBytes)
        : resources(forkBytes / referenceBytes), dataBytes(forkBytes) {}

    // Charges nothing when it refuses. A 1,200-byte fork allows 100 resources and 1,200 data bytes
    // in total, with shared data counted again for each reference to it.
    bool take(std::int64_t length) {
        if (resources <= 0 || length > dataBytes) return false;
        --resources;
        dataBytes -= length;
        return true;
    }
};

class Parser {
  public:
    // budget_ is sized from r_, so r_ must stay declared before it.
    explicit Parser(ByteSpan fork) : r_(fork), budget_(r_.count()) {}

    std::vector<ResourceFork::Resource> parse() {
        if (r_.count() < headerBytes) throw DiskError::truncated("resource fork");
        dataStart_ = r_.u32(0);
        std::int64_t map = r_.u32(4);
        // The offsets at 24 and 26 are relative to the map, not to the fork.
        typeList_ = map + r_.u16(map + 24);
        nameList_ = map + r_.u16(map + 26);
        std::uint16_t typeWord = r_.u16(typeList_);
        // Counts are stored less one, so 0 means one type; 0xFFFF has to be caught first or it
        // would read as 65,536 types.
        if (typeWord == noTypes) return {};
        std::int64_t types = std::int64_t{typeWord} + 1;
        // Type entries are 8 bytes each and follow the 2-byte count.
        for (std::int64_t i = 0; i < types; ++i)
            if (!readType(typeList_ + 2 + 8 * i)) break;
        return std::move(out_);
    }

  private:
    // False once the budget is spent: the rest of the map is not read.
    bool readType(std::int64_t entry) {
        FourCC type(r_.u32(entry));
        std::int64_t count = std::int64_t{r_.u16(entry + 4)} + 1;
        // The list offset is measured from the type list's count word, the same base that build()
        // uses.
        std::int64_t list = typeList_ + r_.u16(entry + 6);
        for (std::int64_t j = 0; j < count; ++j)
            if (!readReference(type, list + referenceBytes * j)) return false;
        return true;
    }

    bool readReference(FourCC type, std::int64_t at) {
        if (!r_.contains(at, 4)) throw DiskError::truncated("data");
        std::int16_t id = r_.i16(at);
        std::uint16_t nameOffset = r_.u16(at + 2);
        // The low 24 bits are the data offset; the top byte holds the resource's attributes, which
        // are dropped.
        std::int64_t entry = dataStart_ + (r_.u32(at + 4) & 0xFFFFFF);
        std::int64_t length = r_.u32(entry);
        // Checked before the budget is charged, so data running past the fork throws, while a
        // spent budget ends parsing quietly and keeps what was found.
        if (!r_.contains(entry + 4, length)) throw DiskError::truncated("data");
        if (!budget_.take(length)) return false;
        out_.push_back({type, id, name(nameOffset), r_.slice(entry + 4, length)});
        return true;
    }

    std::optional<std::string> name(std::uint16_t offset) const {
        // noName (0xFFFF) has this bit set, but so does any offset from 32,768 up, which is why
        // names must start within the first 32 KB.
        if (offset & 0x8000) return std::nullopt;
        try {
            return r_.pascal(nameList_ + offset, 255);
        } catch (const DiskError&) {
            // An unreadable name costs the resource its name and does not fail the whole fork.
            return std::nullopt;
        }
    }

    ByteReader r_;
    Budget budget_;
    std::int64_t dataStart_ = 0;
    std::int64_t typeList_ = 0;
    std::int64_t nameList_ = 0;
    std::vector<ResourceFork::Resource> out_;
};

Bytes pascalName(const std::string& name) {
    Bytes roman = MacRoman::bytes(name);
    // The length prefix is one byte, so longer names are cut to 255 MacRoman bytes.
    if (roman.size() > 255) roman.resize(255);
    Bytes out{static_cast<std::uint8_t>(roman.size())};
    out.insert(out.end(), roman.begin(), roman.end());
    return out;
}

struct Reference {
    std::int16_t id;
    std::uint16_t nameOffset;
    std::uint32_t dataOffset;
};

struct TypeGroup {
    FourCC type;
    std::vector<Reference> references;
};

} // namespace

std::string ResourceFork::Resource::key() const {
    return std::to_string(type.value) + "-" + std::to_string(id);
}

ResourceFork::ResourceFork(ByteSpan fork) : resources(Parser(fork).parse()) {}

std::optional<ResourceFork::Resource> ResourceFork::first(FourCC type) const {
    auto it = std::find_if(resources.begin(), resources.end(),
                           [type](const Resource& r) { return r.type == type; });
    if (it == resources.end()) return std::nullopt;
    return *it;
}

std::vector<ResourceFork::Resource> ResourceFork::all(FourCC type) const {
    std::vector<Resource> out;
    std::copy_if(resources.begin(), resources.end(), std::back_inserter(out),
                 [type](const Resource& r) { return r.type == type; });
    return out;
}

std::vector<ResourceFork::TypeCount> ResourceFork::summary() const {
    std::vector<TypeCount> out;
    std::unordered_map<FourCC, std::size_t> index;
    for (const auto& r : resources) {
        // emplace leaves an existing entry alone, so a type keeps the position of its first
        // occurrence in the output.
        auto [it, added] = index.emplace(r.type, out.size());
        if (added) out.push_back({r.type, 0});
        ++out[it->second].count;
    }
    return out;
}

Bytes ResourceFork::build(const std::vector<Resource>& entries) {
    std::vector<TypeGroup> groups;
    std::unordered_map<FourCC, std::size_t> index;
    ByteWriter data;
    ByteWriter names;
    for (const auto& e : entries) {
        auto [it, added] = index.emplace(e.type, groups.size());
        if (added) groups.push_back({e.type, {}});
        std::uint16_t nameOffset = noName;
        if (e.name) {
            // The offset is taken before appending, so it points at the name's length byte.
            nameOffset = static_cast<std::uint16_t>(names.count());
            names.append(pascalName(*e.name));
        }
        // data.count() is read before the length and bytes are written, so the offset leads to the
        // 4-byte length that the parser expects there.
        groups[it->second].references.push_back(
            {e.id, nameOffset, static_cast<std::uint32_t>(data.count())});
        data.u32(static_cast<std::uint32_t>(e.data.size()));
        data.append(e.data);
    }

    ByteWriter lists;
    lists.u16(static_cast<std::uint16_t>(groups.size() - 1)); // 0xFFFF when empty
    // The first reference list follows the count word and the 8-byte type entries. With two types
    // it starts at 18; if the first type has three references, the second list starts at 18 + 36 =
    // 54.
    std::int64_t referenceList = 2 + 8 * static_cast<std::int64_t>(groups.size());
    for (const auto& g : groups) {
        lists.u32(g.type.value);
        lists.u16(static_cast<std::uint16_t>(g.references.size() - 1));
        lists.u16(static_cast<std::uint16_t>(referenceList));
        referenceList += referenceBytes * static_cast<std::int64_t>(g.references.size());
    }
    // Must visit the groups in the same order as the loop above, which has already fixed where
    // each list starts.
    for (const auto& g : groups)
        for (const auto& ref : g.references) {
            // The cast keeps the bits of a negative id, so -1 is written as 0xFFFF and read back
            // as -1.
            lists.u16(static_cast<std::uint16_t>(ref.id));
            lists.u16(ref.nameOffset);
            lists.u32(ref.dataOffset & 0xFFFFFF);
            // Room for the in-memory handle, which fills the entry up to its 12 bytes.
            lists.u32(0);
        }

    // The 28 fixed bytes are the 16-byte header copy, the 8 bytes of handle, file number and
    // attributes, and the two 2-byte list offsets.
    std::int64_t mapLength = 28 + lists.count() + names.count();
    ByteWriter header;
    header.u32(256);
    header.u32(static_cast<std::uint32_t>(256 + data.count()));
    header.u32(static_cast<std::uint32_t>(data.count()));
    header.u32(static_cast<std::uint32_t>(mapLength));

    ByteWriter fork;
    fork.append(header.bytes());
    // Pads the 16-byte header to 256, the data offset stored in it.
    fork.zeros(240);
    fork.append(data.bytes());
    fork.append(header.bytes());
    fork.u32(0); // next-map handle
    fork.u16(0); // file reference number
    fork.u16(0); // fork attributes
    fork.u16(28);
    fork.u16(static_cast<std::uint16_t>(28 + lists.count()));
    fork.append(lists.bytes());
    fork.append(names.bytes());
    return std::move(fork).take();
}

} // namespace tamsel

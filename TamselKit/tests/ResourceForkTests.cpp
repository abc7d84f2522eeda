/*
 * Checks the resource fork parser and builder against each other and against forks laid out byte
 * by byte. HandFork turns lists of types, references and names into a fork without using
 * ResourceFork::build, so an error shared by both sides cannot hide. Tests fill one in, sometimes
 * damage it, and pass its bytes to the parser, with expectError covering the forks that must
 * throw. The builder is tested by parsing its output back and by comparing single offsets.
 */
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "media/ResourceFork.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

using Resource = ResourceFork::Resource;

// A fork laid out by hand, field by field, so that the parser is not only checked against
// our own writer. Data section at 16, then the map; all offsets explicit.
struct HandFork {
    // An 8-byte type entry. countWord holds the number of references minus one, so 0 means one and
    // 1 means two.
    struct Type {
        FourCC type;
        std::uint16_t countWord;
        std::uint16_t listOffset; // from the type list
    };
    // A 12-byte reference: id, name offset, attributes and data offset packed into one word, then
    // four bytes that bytes() leaves zero. A name offset with its high bit set means no name.
    struct Ref {
        std::int16_t id;
        std::uint16_t nameOffset;
        std::uint8_t attributes;
        std::uint32_t dataOffset; // 24 bits
    };
    Bytes data;                  // the data section
    std::vector<Type> types;     // written after the count word
    std::vector<Ref> references; // written right after the type entries
    Bytes names;
    std::optional<std::uint16_t> typeWord; // default: types - 1

    // Writes a 16-byte header, the data, then the map: 24 zero bytes, two offsets, type list,
    // references and names. The two offsets end at 24 + 4 = 28, which is why the type list starts
    // there. With 3 types and 4 references the lists take 2 + 24 + 48 = 74 bytes, so names begin
    // at 102 within the map.
    Bytes bytes() const {
        std::int64_t map = 16 + static_cast<std::int64_t>(data.size());
        ByteWriter w;
        w.u32(16);
        w.u32(static_cast<std::uint32_t>(map));
        w.u32(static_cast<std::uint32_t>(data.size()));
        // The map length is left at zero, so a parser that relied on it would fail on these forks.
        w.u32(0);
        w.append(data);
        w.zeros(24);
        std::int64_t lists = 2 + 8 * types.size() + 12 * references.size();
        w.u16(28);
        w.u16(static_cast<std::uint16_t>(28 + lists));
        w.u16(typeWord.value_or(static_cast<std::uint16_t>(types.size() - 1)));
        for (const auto& t : types) {
            w.u32(t.type.value);
            w.u16(t.countWord);
            w.u16(t.listOffset);
        }
        for (const auto& r : references) {
            w.u16(static_cast<std::uint16_t>(r.id));
            w.u16(r.nameOffset);
            // dataOffset must stay below 2^24, or its top bits would be mixed into the attributes.
            // Attributes 0x40 with offset 11 give 0x4000000B.
            w.u32((std::uint32_t{r.attributes} << 24) | r.dataOffset);
            w.u32(0);
        }
        w.append(names);
        return std::move(w).take();
    }
};

// A data entry is a four-byte length followed by the payload, so {1, 2, 3} takes 7 bytes and the
// next entry starts at 7.
Bytes entry(const Bytes& payload) {
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(payload.size()));
    w.append(payload);
    return std::move(w).take();
}

// Checks kind and text together, so an error raised for a different reason does not pass. FAIL()
// returns from the function, which therefore has to be void.
void expectError(ByteSpan fork, DiskError::Kind kind, const std::string& text) {
    try {
        ResourceFork parsed(fork);
        FAIL() << "parsed " << parsed.resources.size() << " resources";
    } catch (const DiskError& e) {
        EXPECT_EQ(e.kind(), kind);
        EXPECT_EQ(e.text(), text);
    }
}

} // namespace

TEST(ResourceFork, HandLaidForkWithSharedListsAndNames) {
    HandFork f;
    Bytes a{1, 2, 3};
    Bytes b{};
    Bytes c{9, 8, 7, 6, 5};
    f.data = entry(a);
    f.data.insert(f.data.end(), {0, 0, 0, 0}); // b, empty, at 7
    Bytes ce = entry(c);
    f.data.insert(f.data.end(), ce.begin(), ce.end()); // c at 11
    // PICT (two), snd (one), PICT again (one): references at 2 + 8 * 3 = 26 onwards.
    f.types = {{FourCC("PICT"), 1, 26}, {FourCC("snd "), 0, 50}, {FourCC("PICT"), 0, 62}};
    // One name of length 4 fills bytes 0 to 4. The zero at 5 is a name of length 0, which must
    // come back as an empty string and not as a missing name.
    f.names = {4, 'O', 'n', 'e', 0xA5, 0};
    f.references = {{128, 0, 0, 0},          // named "One•"
                    {-4000, 0xFFFF, 0, 7},   // no name
                    {1, 5, 0x40, 11},        // attributes set; empty name at 5
                    {129, 0x8000, 0xFF, 0}}; // high bit: no name
    ResourceFork fork(f.bytes());

    // Resources keep the order of the type entries, so the second PICT entry stays behind the snd
    // one. The first and last references both point at data offset 0 and each get a.
    std::vector<Resource> expected = {{FourCC("PICT"), 128, "One\u2022", a},
                                      {FourCC("PICT"), -4000, std::nullopt, b},
                                      {FourCC("snd "), 1, "", c},
                                      {FourCC("PICT"), 129, std::nullopt, a}};
    EXPECT_EQ(fork.resources, expected);
    // The two PICT entries are merged into one count, 2 + 1 = 3, placed where the type first
    // appears.
    std::vector<ResourceFork::TypeCount> summary = {{FourCC("PICT"), 3}, {FourCC("snd "), 1}};
    EXPECT_EQ(fork.summary(), summary);
    EXPECT_EQ(fork.first(FourCC("snd ")), expected[2]);
    EXPECT_EQ(fork.all(FourCC("PICT")),
              (std::vector<Resource>{expected[0], expected[1], expected[3]}));
    EXPECT_FALSE(fork.first(FourCC("TEXT")));
    EXPECT_TRUE(fork.all(FourCC("TEXT")).empty());
    // The key is the type as a decimal number, a dash and the id. PICT is 0x50494354 = 1346978644,
    // and a negative id brings its own minus sign, hence the double dash.
    EXPECT_EQ(expected[0].key(), "1346978644-128");
    EXPECT_EQ(expected[1].key(), "1346978644--4000");
}

TEST(ResourceFork, UnreadableNameIsDropped) {
    HandFork f;
    f.data = entry({7});
    f.types = {{FourCC("STR "), 0, 10}};
    // The high bit of 0x7FF0 is clear, so this claims to be a name, but one far beyond the end of
    // the fork. The resource must survive without it.
    f.references = {{5, 0x7FF0, 0, 0}};
    f.names = {3, 'a'}; // and a name that runs off the end at 0
    ResourceFork fork(f.bytes());
    ASSERT_EQ(fork.resources.size(), 1u);
    EXPECT_FALSE(fork.resources[0].name);

    f.references = {{5, 0, 0, 0}};
    EXPECT_FALSE(ResourceFork(f.bytes()).resources[0].name);
}

TEST(ResourceFork, EmptyTypeListAndBuildOfNothing) {
    HandFork f;
    // The word holds the number of types minus one, so 0xFFFF stands for none and must not be read
    // as 65,536.
    f.typeWord = 0xFFFF;
    EXPECT_TRUE(ResourceFork(f.bytes()).resources.empty());

    Bytes empty = ResourceFork::build({});
    // 256 bytes before the map, then 28 up to the type list and 2 for its count word. With no
    // data, the data section and the map both start at 256.
    ASSERT_EQ(empty.size(), 286u);
    ByteReader r(empty);
    EXPECT_EQ(r.u32(0), 256u);
    EXPECT_EQ(r.u32(4), 256u);
    EXPECT_EQ(r.u32(8), 0u);
    EXPECT_EQ(r.u32(12), 30u);
    // The map opens with a copy of the 16-byte header.
    EXPECT_EQ(r.slice(256, 16), r.slice(0, 16));
    EXPECT_EQ(r.u16(256 + 24), 28);
    EXPECT_EQ(r.u16(256 + 26), 30);
    EXPECT_EQ(r.u16(256 + 28), 0xFFFF);
    ResourceFork back(empty);
    EXPECT_TRUE(back.resources.empty());
    EXPECT_TRUE(back.summary().empty());
}

TEST(ResourceFork, BuildRoundTripsMixedTypes) {
    std::string longName(300, 'x');
    std::vector<Resource> input = {
        {FourCC("snd "), 128, "Beep", tt::randomBytes(1000, 1)},
        {FourCC("PICT"), -1, std::nullopt, tt::randomBytes(17, 2)},
        {FourCC("snd "), 32767, "", {}},
        {FourCC("STR#"), -32768, "Caf\u00e9 \u201cquoted\u201d", tt::randomBytes(3, 3)},
        {FourCC("PICT"), 5, longName, tt::randomBytes(70000, 4)},
        {FourCC("snd "), 128, "Duplicate", {1}},
    };
    ResourceFork back(ResourceFork::build(input));
    // Building groups resources by type, in the order each type first appears, and keeps the input
    // order within a type. The second snd 128 is kept, as ids need not be unique.
    std::vector<Resource> expected = {input[0], input[2], input[5], input[1], input[4], input[3]};
    // A name's length is a single byte, so the 300 characters are cut to 255.
    expected[4].name = std::string(255, 'x');
    EXPECT_EQ(back.resources, expected);
    std::vector<ResourceFork::TypeCount> summary = {
        {FourCC("snd "), 3}, {FourCC("PICT"), 2}, {FourCC("STR#"), 1}};
    EXPECT_EQ(back.summary(), summary);

    // A name without a Mac OS Roman form comes back in its replaced form.
    ResourceFork replaced(ResourceFork::build({{FourCC("TEXT"), 1, "\u4e2d", {}}}));
    EXPECT_EQ(replaced.resources.at(0).name, "?");
}

TEST(ResourceFork, BuiltLayout) {
    Bytes fork = ResourceFork::build(
        {{FourCC("ABCD"), 7, "N", {0xEE, 0xFF}}, {FourCC("WXYZ"), 8, std::nullopt, {0x11}}});
    ByteReader r(fork);
    std::int64_t map = r.u32(4);
    // Each resource costs four length bytes plus its data: 4 + 2 and 4 + 1.
    EXPECT_EQ(map, 256 + 6 + 5);
    EXPECT_EQ(r.u32(8), 11u);
    EXPECT_EQ(r.slice(256, 11), (Bytes{0, 0, 0, 2, 0xEE, 0xFF, 0, 0, 0, 1, 0x11}));
    std::int64_t types = map + 28;
    EXPECT_EQ(r.u16(types), 1);
    EXPECT_EQ(r.u32(types + 2), FourCC("ABCD").value);
    EXPECT_EQ(r.u16(types + 6), 0);
    // List offsets count from the type list: 2 + 2 * 8 = 18 for the first reference, and 12 more
    // for the second.
    EXPECT_EQ(r.u16(types + 8), 18);
    EXPECT_EQ(r.u16(types + 16), 30);
    // Second reference: id 8, no name, data at 6.
    EXPECT_EQ(r.slice(types + 30, 12), (Bytes{0, 8, 0xFF, 0xFF, 0, 0, 0, 6, 0, 0, 0, 0}));
    // The names follow the count word, two type entries and two references: 2 + 16 + 24 = 42 bytes
    // after the type list at 28. The one name takes 2 bytes, which makes the map 72 long.
    EXPECT_EQ(r.u16(map + 26), 28 + 42);
    EXPECT_EQ(r.slice(map + 70, 2), (Bytes{1, 'N'}));
    EXPECT_EQ(r.u32(12), 72u);
    EXPECT_EQ(fork.size(), static_cast<std::size_t>(map + 72));
}

TEST(ResourceFork, ShortAndDamagedForksFail) {
    expectError({}, DiskError::Kind::truncated, "resource fork");
    // One byte short of the 16-byte header.
    expectError(Bytes(15, 0), DiskError::Kind::truncated, "resource fork");

    HandFork good;
    good.data = entry({1, 2, 3, 4});
    good.types = {{FourCC("DATA"), 0, 10}};
    good.references = {{1, 0xFFFF, 0, 0}};
    Bytes ok = good.bytes();
    // Shows that the undamaged fork parses, so that each failure below comes from its damage.
    ASSERT_EQ(ResourceFork(ok).resources.size(), 1u);

    struct Case {
        const char* what;
        std::function<void(HandFork&)> damage;
    };
    // Each case breaks one field. A type word of 400 claims 401 entries, or 3,208 bytes, and a
    // count word of 3 claims four references where the map holds one.
    std::vector<Case> cases = {
        {"data length past the end", [](HandFork& f) { f.data[0] = 0x7F; }},
        {"data entry past the end", [](HandFork& f) { f.references[0].dataOffset = 0xFFFFF0; }},
        {"reference list past the end", [](HandFork& f) { f.types[0].listOffset = 0xFFF0; }},
        {"more types than entries", [](HandFork& f) { f.typeWord = 400; }},
        {"more references than listed", [](HandFork& f) { f.types[0].countWord = 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case keeps the damage from adding up.
        HandFork f = good;
        c.damage(f);
        expectError(f.bytes(), DiskError::Kind::truncated, "data");
    }
    // A map offset past the end.
    Bytes far = ok;
    far[4] = 0x7F;
    expectError(far, DiskError::Kind::truncated, "data");
}

// Type entries that all share one reference list, each claiming 65,536 resources, would
// describe billions of resources; the parser stops at what the fork's size can hold.
TEST(ResourceFork, SharedReferenceListsCannotMultiplyResources) {
    HandFork f;
    f.data = entry(Bytes(64, 0xAB));
    const int typeCount = 2000;
    // 2 + 8 * 2,000 = 16,002, just behind the last type entry and still within 16 bits.
    std::uint16_t list = static_cast<std::uint16_t>(2 + 8 * typeCount);
    for (int i = 0; i < typeCount; ++i)
        f.types.push_back({FourCC(static_cast<std::uint32_t>(i)), 0xFFFF, list});
    // 65,536 references would not fit; one reference that every entry repeats suffices
    // for the data, the rest of the list reads the zero bytes that follow as references.
    f.references.assign(1, {1, 0xFFFF, 0, 0});
    Bytes fork = f.bytes();
    // 840,000 more bytes, enough for a full list of 65,536 references at 12 bytes each, so the
    // parser meets its limit rather than the end of the fork. The size becomes 856,126, which caps
    // the count at 71,343.
    fork.resize(fork.size() + 12 * 70000, 0);
    ResourceFork parsed(fork);
    EXPECT_LE(static_cast<std::int64_t>(parsed.resources.size()),
              static_cast<std::int64_t>(fork.size()) / 12);
    std::int64_t dataBytes = 0;
    for (const auto& r : parsed.resources)
        dataBytes += static_cast<std::int64_t>(r.data.size());
    // The tighter limit: these references point at data offset 0 and get 64 bytes each, so about
    // 13,377 of them already reach the fork's size.
    EXPECT_LE(dataBytes, static_cast<std::int64_t>(fork.size()));
    // Without a lower bound, a parser that gave up at once would pass.
    EXPECT_GT(parsed.resources.size(), 1000u);
}

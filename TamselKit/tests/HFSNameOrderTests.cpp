#include "bytes/ByteReader.h"
#include "bytes/MacRoman.h"
#include "samples/HFSBuilder.h"
#include "support/HFSUtils.h"
#include "support/TestSupport.h"
#include "volumes/HFSNameOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace tamsel;
namespace tt = tamsel::testing;

// The name order is taken from hfsutils: hcopy inserts each new file into the catalog
// B-tree at the place its own comparison gives, so the leaf chain of a volume that hformat
// and hcopy made holds names in the order hfsutils keeps. The tests read that chain back
// with a leaf walk of their own and hold our order against it.

namespace {

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string hex(const Bytes& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", b);
        out += digits;
    }
    return out;
}

// The names of the root's records, in the order of the catalog's leaf chain. The catalog
// must lie in the file's first extent, which a fresh hformat volume of several megabytes
// keeps for a few hundred files.
std::vector<Bytes> rootOrder(const Bytes& image) {
    ByteReader r(image);
    const std::int64_t blockSize = r.u32(1024 + 20);
    const std::int64_t firstBlock = std::int64_t(r.u16(1024 + 28)) * 512;
    const std::int64_t catalogBytes = r.u32(1024 + 146);
    EXPECT_EQ(std::int64_t(r.u16(1024 + 152)) * blockSize, catalogBytes)
        << "the catalog has grown past its first extent";
    const std::int64_t tree = firstBlock + r.u16(1024 + 150) * blockSize;
    std::vector<Bytes> names;
    std::uint32_t node = r.u32(tree + 14 + 10); // the first leaf
    for (int guard = 0; node != 0 && guard < 4096; ++guard) {
        const std::int64_t at = tree + std::int64_t(node) * 512;
        for (int i = 0; i < r.u16(at + 10); ++i) {
            const std::int64_t record = at + r.u16(at + 510 - 2 * i);
            const std::uint8_t length = r.u8(record + 6);
            if (r.u32(record + 2) == 2 && length > 0) names.push_back(r.slice(record + 7, length));
        }
        node = r.u32(at);
    }
    return names;
}

// A volume of hformat with one small file for each name, copied in by hcopy in this order.
Bytes hfsutilsVolume(const std::vector<Bytes>& names) {
    tt::HFSUtils hfs;
    auto image = hfs.format("order.hfs", "Order", 8192);
    hfs.mount(image);
    tt::writeFile(hfs / "one", std::string("1"));
    for (const Bytes& name : names)
        hfs.ok({"hcopy", "-r", (hfs / "one").string(), ":" + text(name)});
    hfs.ok({"humount"});
    return tt::readFile(image);
}

// The same names in our builder's volume, given in the reverse order.
std::vector<Bytes> builderOrder(std::vector<Bytes> names) {
    std::reverse(names.begin(), names.end());
    std::vector<SampleItem> items;
    for (const Bytes& name : names) {
        MacFile file;
        file.name = MacRoman::string(name);
        file.data = {'1'};
        items.push_back(SampleItem::file(file));
    }
    return rootOrder(HFSBuilder::build("Order", items, 8192 * 1024));
}

Bytes withNumber(std::uint8_t byte, int number) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", number);
    Bytes name{'x', byte};
    name.insert(name.end(), digits, digits + 3);
    return name;
}

} // namespace

// Every byte a name may hold, as "x", the byte and a three-digit number. In one volume the
// numbers rise with the byte, in the other they fall: bytes of the same weight are then
// ordered by the number and swap places between the volumes, bytes of different weights
// keep their order in both.
TEST(HFSNameOrder, EveryByteWeighsAsHfsutilsOrdersIt) {
    std::vector<Bytes> rising, falling;
    for (int b = 0x01; b <= 0xFF; ++b) {
        if (b == ':') continue; // the path separator of hfsutils and of the classic system
        rising.push_back(withNumber(std::uint8_t(b), b));
        falling.push_back(withNumber(std::uint8_t(b), 255 - b));
    }
    const std::vector<Bytes> first = rootOrder(hfsutilsVolume(rising));
    const std::vector<Bytes> second = rootOrder(hfsutilsVolume(falling));
    ASSERT_EQ(first.size(), rising.size());
    ASSERT_EQ(second.size(), falling.size());

    std::vector<std::uint8_t> secondPlace(256);
    for (std::size_t i = 0; i < second.size(); ++i)
        secondPlace[second[i][1]] = std::uint8_t(i);
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
        const std::uint8_t p = first[i][1], q = first[i + 1][1];
        SCOPED_TRACE(hex({p, q}));
        const bool sameWeight = secondPlace[q] < secondPlace[p];
        EXPECT_EQ(HFSNameOrder::weight(p) == HFSNameOrder::weight(q), sameWeight);
        EXPECT_LE(HFSNameOrder::weight(p), HFSNameOrder::weight(q));
    }
    // The builder lays the same names out exactly as hfsutils did.
    EXPECT_EQ(builderOrder(rising), first);
    EXPECT_EQ(builderOrder(falling), second);
}

// Names that differ only in case or accent, prefixes, and the names of the first reports.
// hcopy replaces a file when it is given a name equal to one already there, so the names
// that stay are the last of each group of equal names, in hfsutils' order.
TEST(HFSNameOrder, CaseAndAccentPairsAsHfsutilsOrdersThem) {
    const std::vector<std::string> utf8 = {
        "e",     "E",      "é",       "É",        "è",      "ê",      "ë",    "f",
        "ea",    "Ea",     "éa",      "eA",       "e a",    "a",      "A",    "Å",
        "å",     "Ä",      "ä",       "ae",       "AE",     "Æ",      "æ",    "á",
        "Á",     "à",      "À",       "n",        "N",      "ñ",      "Ñ",    "nn",
        "u",     "U",      "ü",       "Ü",        "ua",     "o",      "Ö",    "ö",
        "ø",     "Ø",      "oe",      "œ",        "Œ",      "ss",     "ß",    "i",
        "I",     "ı",      "ï",       "y",        "ÿ",      "Ÿ",      "z",    "Zeta",
        "zeta",  "éclair", "Eclair",  "Folder é", "Folder", "Folder e", "x",  "x ",
        "x\u00A0", "x-",   "x\u2013", "x'",       "x\u2019", "x\"",   "x\u201C",
    };
    std::vector<Bytes> names;
    for (const std::string& name : utf8)
        names.push_back(MacRoman::bytes(name));
    for (const Bytes& name : names) // every character has its Mac OS Roman byte
        ASSERT_EQ(std::count(name.begin(), name.end(), '?'), 0) << hex(name);

    const std::vector<Bytes> kept = rootOrder(hfsutilsVolume(names));
    ASSERT_FALSE(kept.empty());
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        EXPECT_LT(HFSNameOrder::compare(kept[i], kept[i + 1]), 0)
            << MacRoman::string(kept[i]) << " | " << MacRoman::string(kept[i + 1]);
    // A name is kept exactly when no later name equals it; one that went equals a kept one.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(MacRoman::string(names[i]));
        bool replaced = false;
        for (std::size_t j = i + 1; j < names.size(); ++j)
            replaced = replaced || HFSNameOrder::compare(names[i], names[j]) == 0;
        const bool isKept = std::find(kept.begin(), kept.end(), names[i]) != kept.end();
        EXPECT_NE(isKept, replaced);
        if (!isKept) {
            EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const Bytes& k) {
                return HFSNameOrder::compare(k, names[i]) == 0;
            }));
        }
    }
    EXPECT_EQ(builderOrder(kept), kept);
}

TEST(HFSNameOrder, Comparison) {
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {
        {"Zeta", "éclair", 1},     {"Zeta", "zeta", 0},     {"eclair", "éclair", -1},
        {"éclair", "f", -1},       {"É", "é", 0},           {"a", "ab", -1},
        {"", "a", -1},             {"", "", 0},             {"Folder é", "Folder f", -1},
        {"Á", "á", 1},             {"Ärger", "Apple", 1},   {"Ärger", "B", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        const int got = HFSNameOrder::compare(MacRoman::bytes(c.a), MacRoman::bytes(c.b));
        EXPECT_EQ((got > 0) - (got < 0), c.sign);
        EXPECT_EQ(HFSNameOrder::less(MacRoman::bytes(c.a), MacRoman::bytes(c.b)), c.sign < 0);
    }
}

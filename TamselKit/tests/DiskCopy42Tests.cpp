/*
 * Exercises the reader, writer and verifier of DiskCopy 4.2 images: an 84-byte header, the disk
 * data, then optional tags. Images are made with wrap, then damaged or cut at chosen offsets and
 * passed through the small helpers, which put the bytes in a DataSource. Three outcomes are kept
 * apart: an image that is recognised, one that isn't but is reported as cut off, and one that is
 * neither. For a recognised image, verify returns notes about damage and throws only when the data
 * can't be read.
 */
#include "bytes/DiskError.h"
#include "images/DiskCopy42.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;
namespace tt = tamsel::testing;

namespace {

// These notes are compared whole and in order, so a change of wording, down to the curly
// apostrophe, has to be made here too.
const std::string dataNote =
    "The DiskCopy data checksum doesn\u2019t match, so some sectors may be damaged.";
const std::string tagNote =
    "The DiskCopy tag checksum doesn\u2019t match (tags aren\u2019t needed to read files).";
const std::string shortTagsNote =
    "The DiskCopy tags are incomplete (tags aren\u2019t needed to read files).";

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::optional<DiskCopy42> headerOf(const Bytes& image) {
    return DiskCopy42::header(DataSource(image));
}

bool truncated(const Bytes& image) {
    return DiskCopy42::isTruncated(DataSource(image));
}

std::vector<std::string> verify(const Bytes& image) {
    DataSource source(image);
    auto header = DiskCopy42::header(source);
    // Throws instead of returning an empty list, which would look the same as an image without
    // damage.
    if (!header) throw std::runtime_error("not recognised");
    return header->verify(source);
}

// A 400K image with its 19,200 bytes of tags: 428,884 bytes in all.
Bytes image400K(std::string_view name = "Disk One") {
    return DiskCopy42::wrap(tt::randomBytes(409600, 1), name, tt::randomBytes(19200, 2));
}

} // namespace

TEST(DiskCopy42, Checksums) {
    // The sum adds big-endian 16-bit words and rotates right by one bit after each. "ab" is
    // 0x6162, which rotates to 0x30B1; the odd "c" is left out.
    EXPECT_EQ(DiskCopy42::checksum(bytesOf("abc")), 0x000030B1u);
    // Word 1 rotates to 0x80000000; adding 2 and rotating again gives 0x40000001, which shows that
    // the low bit wraps round to the top.
    EXPECT_EQ(DiskCopy42::checksum(Bytes{0x00, 0x01, 0x00, 0x02}), 0x40000001u);
    EXPECT_EQ(DiskCopy42::checksum(Bytes{0x7F}), 0u);
    EXPECT_EQ(DiskCopy42::checksum({}), 0u);
    // The first sector's 12 tag bytes are left out.
    Bytes tags(12, 0xEE);
    EXPECT_EQ(DiskCopy42::tagChecksumOf(tags), 0u);
    // A thirteenth byte is half a word and adds nothing. The three bytes inserted below complete
    // two words, 0x0001 and 0x0002, after the skipped twelve.
    tags.push_back(0x00);
    EXPECT_EQ(DiskCopy42::tagChecksumOf(tags), 0u);
    tags.insert(tags.end(), {0x01, 0x00, 0x02});
    EXPECT_EQ(DiskCopy42::tagChecksumOf(tags), DiskCopy42::checksum(Bytes{0x00, 0x01, 0x00, 0x02}));
}

TEST(DiskCopy42, WrapWritesAHeaderThatReadsBack) {
    struct Case {
        std::int64_t data;
        std::int64_t tags;
        std::uint8_t format;
        std::uint8_t formatByte;
    };
    // The last case is a single sector with its 12 tag bytes; it gets the same format bytes as a
    // 400K disk.
    for (Case c : {Case{409600, 19200, 0, 0x12}, Case{819200, 38400, 1, 0x22},
                   Case{1474560, 0, 3, 0x22}, Case{512, 12, 0, 0x12}}) {
        SCOPED_TRACE(c.data);
        Bytes data = tt::randomBytes(static_cast<std::size_t>(c.data), 3);
        Bytes tags = tt::randomBytes(static_cast<std::size_t>(c.tags), 4);
        Bytes image = DiskCopy42::wrap(data, "Système 7", tags);
        // Stops the test on a wrong size, since the lines below index the header and compare the
        // data in place.
        ASSERT_EQ(static_cast<std::int64_t>(image.size()), 84 + c.data + c.tags);
        EXPECT_EQ(image[80], c.format);
        EXPECT_EQ(image[81], c.formatByte);
        EXPECT_EQ(image[82], 0x01);
        EXPECT_EQ(image[83], 0x00);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 84));

        auto header = headerOf(image);
        ASSERT_TRUE(header);
        // The accented letter must survive the trip through the header's name field.
        EXPECT_EQ(header->diskName, "Système 7");
        EXPECT_EQ(header->dataSize, c.data);
        EXPECT_EQ(header->tagSize, c.tags);
        EXPECT_EQ(header->dataChecksum, DiskCopy42::checksum(data));
        EXPECT_EQ(header->tagChecksum, DiskCopy42::tagChecksumOf(tags));
        EXPECT_EQ(header->format, c.format);
        EXPECT_FALSE(truncated(image));
        EXPECT_EQ(verify(image), std::vector<std::string>{});
    }
}

TEST(DiskCopy42, DamageBecomesNotes) {
    struct Case {
        const char* label;
        std::int64_t flip; // offset of a byte to invert, or -1
        bool zeroTagChecksum;
        std::vector<std::string> notes;
    };
    // Tags start at 409684. Their first 12 bytes don't count towards the checksum, so flipping
    // byte 3 goes unnoticed while byte 500 is caught.
    const std::int64_t tagsAt = 84 + 409600;
    std::vector<Case> cases{
        {"data byte", 84 + 1000, false, {dataNote}},
        {"tag byte", tagsAt + 500, false, {tagNote}},
        {"first sector's tags", tagsAt + 3, false, {}},
        {"tag byte, no stored tag checksum", tagsAt + 500, true, {}},
        {"data and tags", -2, false, {dataNote, tagNote}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes image = image400K();
        if (c.flip >= 0) image[c.flip] ^= 0xFF;
        // The value -2 stands for damage in both parts: the first data byte and byte 100 of the
        // tags. Both notes are then expected, data first.
        if (c.flip == -2) image[84] ^= 1, image[tagsAt + 100] ^= 1;
        // Bytes 76 to 79 hold the stored tag checksum. Zero there means there is none to compare,
        // so damaged tags give no note.
        if (c.zeroTagChecksum) std::fill_n(image.begin() + 76, 4, 0);
        EXPECT_EQ(verify(image), c.notes);
    }
}

TEST(DiskCopy42, SizeCases) {
    Bytes whole = image400K();
    ASSERT_EQ(whole.size(), 428884u);
    auto cut = [&](std::size_t size) { return Bytes(whole.begin(), whole.begin() + size); };

    // Complete data but tags cut off: readable, with a note instead of a tag check.
    Bytes shortTags = cut(428883);
    ASSERT_TRUE(headerOf(shortTags));
    EXPECT_FALSE(truncated(shortTags));
    EXPECT_EQ(verify(shortTags), std::vector<std::string>{shortTagsNote});
    Bytes noTags = cut(84 + 409600);
    ASSERT_TRUE(headerOf(noTags));
    EXPECT_EQ(verify(noTags), std::vector<std::string>{shortTagsNote});
    // Offset 200 lies in the data, so the data check must still run when the tags are missing.
    noTags[200] ^= 0xFF;
    EXPECT_EQ(verify(noTags), (std::vector<std::string>{dataNote, shortTagsNote}));

    // Data cut off: not an image to open, but one to report as cut off.
    Bytes shortData = cut(409683);
    // The data ends at 84 + 409600 = 409684, so this cut loses just its last byte.
    EXPECT_FALSE(headerOf(shortData));
    EXPECT_TRUE(truncated(shortData));
    // A bare header is enough to tell that data is missing; at 83 bytes the header itself is
    // incomplete and nothing can be said.
    EXPECT_TRUE(truncated(cut(84)));
    EXPECT_FALSE(truncated(cut(83)));

    // 800K and 1440K the same way.
    for (std::int64_t size : {819200, 1474560}) {
        SCOPED_TRACE(size);
        // The 1440K image has no tags, so its data-only copy is the whole image.
        std::int64_t tagSize = size == 819200 ? 38400 : 0;
        Bytes image =
            DiskCopy42::wrap(tt::randomBytes(size, 5), "Big", tt::randomBytes(tagSize, 6));
        Bytes dataOnly(image.begin(), image.begin() + 84 + size);
        EXPECT_TRUE(headerOf(dataOnly));
        EXPECT_FALSE(truncated(dataOnly));
        Bytes oneShort(image.begin(), image.begin() + 84 + size - 1);
        EXPECT_FALSE(headerOf(oneShort));
        EXPECT_TRUE(truncated(oneShort));
    }
}

TEST(DiskCopy42, HeadersThatAreNotImages) {
    struct Case {
        const char* label;
        std::function<void(Bytes&)> edit;
        // Applies to the full-length image after the edit, while the next field applies to the
        // same image cut to 84 + 4096 bytes.
        bool recognised;
        bool cutOff; // after the data is cut short
    };
    // Header numbers are big-endian; the data size is at offset 64 and the tag size at 68.
    auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The edits sit just past the limits: 800 isn't a multiple of 512, 0x4000200 is 64 MiB plus
    // one sector, and 0x100001 is 1 MiB plus one byte. An empty name is accepted on a full image,
    // but a cut one isn't reported as cut off.
    std::vector<Case> cases{
        {"as written", [](Bytes&) {}, true, true},
        {"empty name", [](Bytes& b) { b[0] = 0; }, true, false},
        {"name length 64", [](Bytes& b) { b[0] = 64; }, false, false},
        {"private word", [](Bytes& b) { b[83] = 1; }, false, false},
        {"data size 800", [&](Bytes& b) { put32(b, 64, 800); }, false, false},
        {"data size 0", [&](Bytes& b) { put32(b, 64, 0); }, false, false},
        {"data size above 64 MiB", [&](Bytes& b) { put32(b, 64, 0x4000200); }, false, false},
        {"tags above 1 MiB", [&](Bytes& b) { put32(b, 68, 0x100001); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes image = image400K();
        c.edit(image);
        auto header = headerOf(image);
        EXPECT_EQ(header.has_value(), c.recognised);
        if (header && image[0] == 0) {
            EXPECT_EQ(header->diskName, "");
        }
        Bytes cut(image.begin(), image.begin() + 84 + 4096);
        EXPECT_EQ(truncated(cut), c.cutOff);
        EXPECT_FALSE(headerOf(cut));
    }
    // Too small for a header and one sector, even when the header says one sector.
    Bytes tiny = DiskCopy42::wrap(Bytes(512, 0), "Tiny", {});
    // The image is 84 + 512 = 596 bytes, the smallest accepted; losing one byte is enough to
    // refuse it.
    EXPECT_TRUE(headerOf(tiny));
    tiny.pop_back();
    EXPECT_FALSE(headerOf(tiny));
    EXPECT_FALSE(headerOf(Bytes{}));
    EXPECT_FALSE(truncated(Bytes{}));
}

TEST(DiskCopy42, VerifyFailsWhenTheDataCannotBeRead) {
    Bytes image = image400K();
    auto header = headerOf(image);
    ASSERT_TRUE(header);
    // The header comes from the full image and promises data up to offset 409684, but this source
    // ends at 100000. That is an error, not a checksum note.
    DataSource shorter(Bytes(image.begin(), image.begin() + 100000));
    EXPECT_THROW(header->verify(shorter), DiskError);
}

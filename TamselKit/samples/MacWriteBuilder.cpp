#include "samples/MacWriteBuilder.h"

#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"

namespace tamsel::MacWriteBuilder {

namespace {

constexpr std::int64_t headerSize = 242;
constexpr std::int64_t entrySize = 8;
constexpr std::uint16_t textHeight = 16;

// A fixed print setup: 72 dots per inch on a 612 by 792 point sheet.
constexpr std::uint16_t printSetup[16] = {0x0001, 0x0003, 0x0000, 0x0048, 0x0048, 0x0000,
                                          0x0000, 0x02DE, 0x0240, 0xFFEE, 0xFFEE, 0x0306,
                                          0x0252, 0x0000, 0x0264, 0x0318};

Bytes paragraphText(const std::string& text) {
    Bytes bytes = MacRoman::bytes(text + "\r");
    if (bytes.size() > maxParagraphBytes)
        throw DiskError::unsupported("A MacWrite paragraph can hold at most 65,524 bytes.");
    return bytes;
}

// Paragraph data of one text paragraph: the text, a pad byte to an even length, then one
// format run covering all of it.
Bytes textData(const Bytes& text, bool title) {
    ByteWriter w;
    w.u16(static_cast<std::uint16_t>(text.size()));
    w.append(text);
    if (text.size() % 2 == 1) w.u8(0);
    w.u16(6); // format run length
    w.u16(0); // run start
    w.u8(title ? 18 : 12);
    w.u8(title ? 1 : 0); // bold
    w.u16(title ? 2 : 3); // New York, Geneva
    return std::move(w).take();
}

} // namespace

Bytes build(const std::string& title, const std::vector<std::string>& paragraphs) {
    if (paragraphs.size() > maxParagraphs)
        throw DiskError::unsupported("A MacWrite document can hold at most 4,095 paragraphs.");
    std::vector<Bytes> texts;
    texts.reserve(paragraphs.size() + 1);
    texts.push_back(textData(paragraphText(title), true));
    for (const auto& p : paragraphs) texts.push_back(textData(paragraphText(p), false));

    const auto count = static_cast<std::int64_t>(texts.size()) + 1; // the ruler first
    ByteWriter w;
    w.u16(3); // format version
    w.u16(static_cast<std::uint16_t>(headerSize + entrySize * count));
    w.u16(static_cast<std::uint16_t>(count));
    w.zeros(12);
    for (std::uint16_t v : printSetup) w.u16(v);
    w.zeros(32);
    w.u16(1);
    w.u16(9999);
    w.u16(1);
    w.zeros(154);

    // Information array: the ruler has no height, every text paragraph 16 points.
    std::uint16_t position = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint16_t height = i == 0 ? 0 : textHeight;
        w.u16(height);
        w.u16(position);
        w.u32(0);
        position = static_cast<std::uint16_t>(position + height);
    }

    w.u16(0); // ruler
    w.u16(34);
    w.zeros(34);
    for (const auto& data : texts) {
        w.u16(1);
        w.u16(static_cast<std::uint16_t>(data.size()));
        w.append(data);
    }
    return std::move(w).take();
}

} // namespace tamsel::MacWriteBuilder

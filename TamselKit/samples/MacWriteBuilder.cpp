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
    return build(title, paragraphs, Margins{});
}

Bytes build(const std::string& title, const std::vector<std::string>& paragraphs, const Margins& margins) {
    if (paragraphs.size() > maxParagraphs)
        throw DiskError::unsupported("A MacWrite document can hold at most 4,095 paragraphs.");
    // The three zones in the file's order: the main text, the header, the footer; each a
    // ruler and its text paragraphs.
    std::vector<std::vector<Bytes>> zones(3);
    zones[0].push_back(textData(paragraphText(title), true));
    for (const auto& p : paragraphs) zones[0].push_back(textData(paragraphText(p), false));
    if (!margins.header.empty()) zones[1].push_back(textData(paragraphText(margins.header), false));
    if (!margins.footer.empty()) zones[2].push_back(textData(paragraphText(margins.footer), false));
    std::int64_t entries = 0;
    for (const auto& zone : zones)
        if (!zone.empty()) entries += static_cast<std::int64_t>(zone.size()) + 1;
    auto count = [](const std::vector<Bytes>& zone) {
        return static_cast<std::uint16_t>(zone.empty() ? 0 : zone.size() + 1);
    };

    ByteWriter w;
    w.u16(3); // format version
    w.u16(static_cast<std::uint16_t>(headerSize + entrySize * entries));
    for (const auto& zone : zones) w.u16(count(zone));
    w.zeros(8);
    for (std::uint16_t v : printSetup) w.u16(v);
    w.zeros(32);
    w.u16(1);
    w.u16(9999);
    w.u16(1);
    w.zeros(154);
    // The windows of the footer and the header (the main text's follows): one present
    // places no page number, date or time (-1 for each).
    for (const auto& [zone, window] : {std::pair{2, std::int64_t{140}}, std::pair{1, std::int64_t{174}}})
        if (!zones[static_cast<std::size_t>(zone)].empty())
            for (std::int64_t at = window + 12; at < window + 24; ++at) w.put8(0xFF, at);

    // Information arrays: the ruler has no height, every text paragraph 16 points.
    for (const auto& zone : zones) {
        std::uint16_t position = 0;
        for (std::uint16_t i = 0; i < count(zone); ++i) {
            const std::uint16_t height = i == 0 ? 0 : textHeight;
            w.u16(height);
            w.u16(position);
            w.u32(0);
            position = static_cast<std::uint16_t>(position + height);
        }
    }

    for (const auto& zone : zones) {
        if (zone.empty()) continue;
        w.u16(0); // ruler
        w.u16(34);
        w.zeros(34);
        for (const auto& data : zone) {
            w.u16(1);
            w.u16(static_cast<std::uint16_t>(data.size()));
            w.append(data);
        }
    }
    return std::move(w).take();
}

} // namespace tamsel::MacWriteBuilder

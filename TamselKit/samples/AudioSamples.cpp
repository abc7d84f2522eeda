/*
 * Builds MP3 and M4A files in memory from a set of tags, working from the inside out. Each piece
 * is finished as a byte string before its container is written, because the container's header
 * holds the length of what follows. For MP3, tags become a frame list, then an ID3v2 tag, then
 * audio frames and an optional trailing ID3v1 tag. For M4A, nested boxes are joined into a movie
 * box and placed before or after the media data. No state is shared between calls.
 */
#include "samples/AudioSamples.h"

#include "bytes/ByteWriter.h"
#include "bytes/MacRoman.h"
#include "bytes/Unicode.h"

#include <algorithm>

namespace tamsel::AudioSamples {

namespace {

// Characters above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600 after the subtraction and
// is written as D83D DE00.
void utf16(ByteWriter& out, std::string_view text, bool bigEndian) {
    auto unit = [&](std::uint32_t u) {
        if (bigEndian)
            out.u16(static_cast<std::uint16_t>(u));
        else
            out.u16le(static_cast<std::uint16_t>(u));
    };
    for (char32_t c : unicode::decodeUtf8(text)) {
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
}

// Seven bits go into each byte so that no size byte has its top bit set: 300 becomes 00 00 02 2C.
// Bits from 2^28 upward are dropped.
void syncsafe(ByteWriter& out, std::uint32_t value) {
    out.u8(static_cast<std::uint8_t>((value >> 21) & 0x7F));
    out.u8(static_cast<std::uint8_t>((value >> 14) & 0x7F));
    out.u8(static_cast<std::uint8_t>((value >> 7) & 0x7F));
    out.u8(static_cast<std::uint8_t>(value & 0x7F));
}

std::string_view shortID(std::string_view id) {
    for (const auto& [longID, shortForm] : shortFrameIDs())
        if (longID == id) return shortForm;
    return id;
}

// The size is that of the body as handed in, so a caller that unsynchronises must do it first.
// Version 2 writes a 6-byte header, three letters and a 24-bit size, without flags. Other versions
// write 10 bytes, provided the identifier has four letters.
Bytes frameWithFlags(std::string_view id, ByteSpan body, int version, bool plainSizes,
                     std::uint8_t formatFlags) {
    ByteWriter out;
    auto size = static_cast<std::uint32_t>(body.size());
    if (version == 2) {
        std::string_view name = shortID(id).substr(0, 3);
        out.append({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
        out.u8(static_cast<std::uint8_t>(size >> 16));
        out.u16(static_cast<std::uint16_t>(size));
    } else {
        out.append({reinterpret_cast<const std::uint8_t*>(id.data()), id.size()});
        if (version == 4 && !plainSizes)
            syncsafe(out, size);
        else
            out.u32(size);
        out.u8(0);
        out.u8(formatFlags);
    }
    out.append(body);
    return std::move(out).take();
}

Bytes pictureBody(std::int64_t size) {
    ByteWriter out;
    out.u8(0x00);
    out.append(latin1("image/png"));
    out.u8(0x00);
    out.u8(0x03); // front cover
    out.u8(0x00); // no description
    // The filler is not 0xFF, so unsynchronising leaves the picture's length unchanged.
    Bytes data(static_cast<std::size_t>(size), 0xAB);
    out.append(data);
    return std::move(out).take();
}

std::string number(int value) {
    return std::to_string(value);
}

// The spans only borrow their bytes. Temporaries passed in the braces live until the end of the
// calling expression, which is long enough because the result is a copy.
Bytes concat(std::initializer_list<ByteSpan> parts) {
    Bytes out;
    for (ByteSpan part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes ascii(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Two nested boxes, each with its own 8-byte header: a one-byte payload gives a 17-byte inner box
// and a 25-byte outer one.
Bytes dataItem(std::string_view type, std::uint32_t typeCode, ByteSpan payload) {
    ByteWriter body;
    body.u32(typeCode);
    body.u32(0); // locale
    body.append(payload);
    return box(type, box("data", body.bytes()));
}

} // namespace

const std::array<std::pair<std::string_view, std::string_view>, 12>& shortFrameIDs() {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> ids = {{
        {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TPE2", "TP2"},
        {"TCON", "TCO"}, {"TCOM", "TCM"}, {"TRCK", "TRK"}, {"TPOS", "TPA"},
        {"TYER", "TYE"}, {"TDRC", "TYE"}, {"TCMP", "TCP"}, {"TLEN", "TLE"},
    }};
    return ids;
}

Bytes latin1(std::string_view text) {
    Bytes out;
    // Composing first lets an "e" followed by a combining acute accent become the single byte
    // 0xE9; otherwise the accent would turn into "?".
    for (char32_t c : unicode::decodeUtf8(unicode::composed(text)))
        out.push_back(c < 0x100 ? static_cast<std::uint8_t>(c) : '?');
    return out;
}

Bytes unsynchronised(ByteSpan bytes) {
    Bytes out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (std::uint8_t b : bytes) {
        out.push_back(b);
        if (b == 0xFF) out.push_back(0x00);
    }
    return out;
}

Bytes text(std::string_view value, std::uint8_t encoding) {
    ByteWriter out;
    switch (encoding) {
    case 1:
        // The byte order mark and the closing zero unit are written even for an empty value,
        // giving five bytes. The other encodings write no terminator.
        out.u8(0x01);
        out.u8(0xFF);
        out.u8(0xFE);
        utf16(out, value, false);
        out.u16(0);
        break;
    case 2:
        out.u8(0x02);
        utf16(out, value, true);
        break;
    case 3:
        out.u8(0x03);
        out.append({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
        break;
    default:
        out.u8(0x00);
        out.append(latin1(value));
        break;
    }
    return std::move(out).take();
}

Bytes frame(std::string_view id, ByteSpan body, int version, bool plainSizes) {
    return frameWithFlags(id, body, version, plainSizes, 0x00);
}

Bytes id3v2(int version, const FrameList& frames, std::uint8_t encoding, bool unsync,
            bool plainSizes, std::int64_t padding, std::int64_t picture) {
    // A version 4 frame size counts the frame's bytes as stored, so each frame is
    // unsynchronised on its own and says so (format flag 0x02); the older versions
    // unsynchronise the whole body after it is built.
    const bool perFrame = unsync && version == 4;
    auto make = [&](std::string_view id, ByteSpan body) {
        if (perFrame) return frameWithFlags(id, unsynchronised(body), version, plainSizes, 0x02);
        return frame(id, body, version, plainSizes);
    };
    ByteWriter body;
    for (const auto& [id, value] : frames)
        body.append(make(id, text(value, encoding)));
    if (picture > 0) body.append(make(version == 2 ? "PIC" : "APIC", pictureBody(picture)));
    body.zeros(std::max<std::int64_t>(padding, 0));
    // Padding is zeros, so unsynchronising adds nothing to it. For version 4 the frames have
    // already been treated, and a second pass would insert zeros their sizes do not count.
    Bytes content = unsync && !perFrame ? unsynchronised(body.bytes()) : std::move(body).take();

    ByteWriter out;
    out.append(ascii("ID3"));
    out.u8(static_cast<std::uint8_t>(version));
    out.u8(0x00);
    out.u8(unsync ? 0x80 : 0x00);
    // The size is measured after any insertion and leaves out the 10-byte tag header.
    syncsafe(out, static_cast<std::uint32_t>(content.size()));
    out.append(content);
    return std::move(out).take();
}

Bytes field(std::string_view value, std::size_t width) {
    Bytes out = latin1(value);
    // Longer text is cut and shorter text filled with zeros. Latin 1 uses one byte per character,
    // so a cut cannot split one.
    out.resize(width, 0);
    return out;
}

Bytes id3v1(std::string_view title, std::string_view artist, std::string_view album, int year,
            int track, std::uint8_t genre) {
    ByteWriter out;
    out.append(ascii("TAG"));
    out.append(field(title, 30));
    out.append(field(artist, 30));
    out.append(field(album, 30));
    out.append(field(year >= 1 ? number(year) : "", 4));
    out.zeros(28); // comment
    // This zero ahead of the track byte is what tells an ID3v1.1 reader that a track number
    // follows instead of comment text.
    out.u8(0);
    out.u8(static_cast<std::uint8_t>(std::clamp(track, 0, 255)));
    out.u8(genre);
    return std::move(out).take();
}

FrameList frames(const AudioTags& tags) {
    FrameList list;
    auto add = [&](const char* id, const std::string& value, bool when) {
        if (when) list.emplace_back(id, value);
    };
    add("TIT2", tags.title, !tags.title.empty());
    add("TPE1", tags.artist, !tags.artist.empty());
    add("TALB", tags.album, !tags.album.empty());
    add("TPE2", tags.albumArtist, !tags.albumArtist.empty());
    add("TCON", tags.genre, !tags.genre.empty());
    // Track 3 of 12 becomes "3/12", and without a total just "3". A total without a track number
    // is not written.
    add("TRCK", number(tags.track) + (tags.trackCount >= 1 ? "/" + number(tags.trackCount) : ""),
        tags.track > 0);
    add("TPOS", number(tags.disc) + (tags.discCount >= 1 ? "/" + number(tags.discCount) : ""),
        tags.disc > 0);
    add("TYER", number(tags.year), tags.year > 0);
    add("TCMP", "1", tags.compilation);
    add("TLEN", std::to_string(tags.lengthMs), tags.lengthMs > 0);
    return list;
}

Bytes mp3(const AudioTags& tags, int version, std::uint8_t encoding, bool v1, int frameCount) {
    ByteWriter out;
    out.append(id3v2(version, frames(tags), encoding, false, false, 64, 0));
    Bytes silence(417, 0);
    // The header announces MPEG-1 Layer III at 128 kbit/s and 44,100 Hz without padding: 144 ×
    // 128,000 / 44,100 rounds down to 417. The buffer length must match, or a reader stepping from
    // frame to frame would miss the next header.
    silence[0] = 0xFF;
    silence[1] = 0xFB;
    silence[2] = 0x90;
    silence[3] = 0x00;
    for (int i = 0; i < frameCount; ++i)
        out.append(silence);
    if (v1) out.append(id3v1(tags.title, tags.artist, tags.album, tags.year, tags.track, 12));
    return std::move(out).take();
}

Bytes box(std::string_view type, ByteSpan body) {
    // Item names such as "©nam" need the single byte 0xA9. The UTF-8 form has two bytes for the
    // sign and would make the type five bytes long, while the size below counts four.
    Bytes name = MacRoman::bytes(type);
    if (name.empty()) name = ascii(type);
    ByteWriter out;
    out.u32(static_cast<std::uint32_t>(body.size() + 8));
    out.append(name);
    out.append(body);
    return std::move(out).take();
}

Bytes m4a(const AudioTags& tags, bool isProtected, bool moovLast) {
    ByteWriter ftyp;
    ftyp.append(ascii(isProtected ? "M4P " : "M4A "));
    ftyp.u32(0);
    ftyp.append(ascii("M4A mp42isom"));

    ByteWriter mvhd;
    mvhd.u32(0); // version and flags
    mvhd.u32(0); // created
    mvhd.u32(0); // modified
    // A time scale of 1000 units per second lets the duration be stored directly in milliseconds.
    mvhd.u32(1000);
    mvhd.u32(static_cast<std::uint32_t>(tags.lengthMs));
    mvhd.u32(0x00010000); // rate
    mvhd.u8(0x01);        // volume
    mvhd.u8(0x00);
    mvhd.zeros(10);
    for (std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        mvhd.u32(v);
    mvhd.zeros(24);
    mvhd.u32(2); // next track

    ByteWriter entry;
    entry.zeros(6);
    entry.u16(1); // data reference index
    entry.zeros(8);
    entry.u16(2);  // channels
    entry.u16(16); // sample size
    entry.zeros(4);
    entry.u32(0xAC440000); // 44,100 Hz in 16.16
    // Protection changes the sample entry's type to "drms"; the nested "frma" box then keeps the
    // real format, "mp4a".
    if (isProtected) {
        ByteWriter schm;
        schm.u32(0);
        schm.append(ascii("itun"));
        schm.u32(0);
        entry.append(box("sinf", concat({box("frma", ascii("mp4a")), box("schm", schm.bytes())})));
    }
    ByteWriter stsd;
    stsd.u32(0);
    stsd.u32(1);
    stsd.append(box(isProtected ? "drms" : "mp4a", entry.bytes()));
    Bytes trak = box("trak", box("mdia", box("minf", box("stbl", box("stsd", stsd.bytes())))));

    ByteWriter ilst;
    auto textItem = [&](std::string_view type, const std::string& value) {
        if (!value.empty())
            ilst.append(dataItem(type, 1, {reinterpret_cast<const std::uint8_t*>(value.data()), value.size()}));
    };
    textItem("\u00A9nam", tags.title);
    textItem("\u00A9ART", tags.artist);
    textItem("\u00A9alb", tags.album);
    textItem("aART", tags.albumArtist);
    textItem("\u00A9gen", tags.genre);
    if (tags.year > 0) textItem("\u00A9day", number(tags.year));
    if (tags.track > 0) {
        ByteWriter v;
        // Track 3 of 12 is stored as 00 00 00 03 00 0C 00 00; the disc item has no trailing pair.
        v.u16(0);
        v.u16(static_cast<std::uint16_t>(tags.track));
        v.u16(static_cast<std::uint16_t>(tags.trackCount));
        v.u16(0);
        ilst.append(dataItem("trkn", 0, v.bytes()));
    }
    if (tags.disc > 0) {
        ByteWriter v;
        v.u16(0);
        v.u16(static_cast<std::uint16_t>(tags.disc));
        v.u16(static_cast<std::uint16_t>(tags.discCount));
        ilst.append(dataItem("disk", 0, v.bytes()));
    }
    if (tags.compilation) ilst.append(dataItem("cpil", 21, Bytes{0x01}));

    ByteWriter hdlr;
    hdlr.u32(0);
    hdlr.u32(0);
    hdlr.append(ascii("mdirappl"));
    hdlr.zeros(9);
    ByteWriter meta;
    // This box has a version and flags word before its children, unlike the plain containers
    // around it.
    meta.u32(0);
    meta.append(box("hdlr", hdlr.bytes()));
    meta.append(box("ilst", ilst.bytes()));
    Bytes udta = box("udta", box("meta", meta.bytes()));

    Bytes moov = box("moov", concat({box("mvhd", mvhd.bytes()), trak, udta}));
    Bytes mdat = box("mdat", Bytes(256, 0));
    Bytes head = box("ftyp", ftyp.bytes());
    // The movie box holds no file offsets to the media data, so either order works without
    // adjusting it.
    return moovLast ? concat({head, mdat, moov}) : concat({head, moov, mdat});
}

} // namespace tamsel::AudioSamples

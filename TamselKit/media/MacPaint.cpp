#include "media/MacPaint.h"

#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "media/PackBits.h"
#include "wrappers/MacBinary.h"

#include <algorithm>

namespace tamsel::MacPaint {

namespace {

constexpr std::int64_t headerBytes = 512;
constexpr std::int64_t macBinaryBytes = 128;
const FourCC paintType("PNTG");

// Only a MacBinary header that says MacPaint moves the document; any other header is
// taken as the start of an unwrapped document.
std::int64_t wrapperSkip(ByteSpan bytes) {
    auto header = MacBinary::header(bytes);
    return header && header->finder.type == paintType ? macBinaryBytes : 0;
}

// Whether the packed data from `at` on is a whole picture as a writer leaves it: runs that
// fill exactly 720 rows of 72 bytes, the last one ending at the picture's end, every run's
// bytes inside the file. Packed data of zero bytes alone (a blank disk, a file of zeros)
// would be 51,840 literals of one white byte each, which no packer writes: a white row packs
// as a run, whose flag is not zero.
bool wholePicture(ByteSpan bytes, std::size_t at) {
    const std::size_t end = bytes.size();
    const std::size_t first = at;
    std::int64_t filled = 0;
    while (filled < pictureBytes) {
        if (at >= end) return false;
        const std::uint8_t flag = bytes[at++];
        if (flag < 128) { // a literal of flag + 1 bytes
            const std::size_t count = flag + 1u;
            if (end - at < count) return false;
            at += count;
            filled += static_cast<std::int64_t>(count);
        } else if (flag > 128) { // one byte repeated 257 - flag times
            if (at >= end) return false;
            ++at;
            filled += 257 - flag;
        }
    }
    if (filled != pictureBytes) return false;
    const auto packed = bytes.subspan(first, at - first);
    return std::any_of(packed.begin(), packed.end(), [](std::uint8_t b) { return b != 0; });
}

} // namespace

bool looksLike(ByteSpan bytes, std::optional<FourCC> type) {
    if (type == paintType) return true;
    if (bytes.size() < 1233) return false;
    std::int64_t skip = wrapperSkip(bytes);
    auto at = static_cast<std::size_t>(skip);
    if (bytes.size() < at + static_cast<std::size_t>(headerBytes) + 1) return false;
    std::uint32_t version = std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
                            std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (version > 3) return false;
    return wholePicture(bytes, at + static_cast<std::size_t>(headerBytes));
}

Bytes decodeBits(ByteSpan bytes) {
    std::int64_t start = wrapperSkip(bytes) + headerBytes;
    if (static_cast<std::int64_t>(bytes.size()) <= start)
        throw DiskError::truncated("MacPaint picture");
    Bytes bits = PackBits::expand(bytes, start, pictureBytes).bytes;
    if (static_cast<std::int64_t>(bits.size()) < pictureBytes / 2)
        throw DiskError::corrupt("MacPaint picture");
    bits.resize(static_cast<std::size_t>(pictureBytes), 0);
    return bits;
}

Bitmap decode(ByteSpan bytes) {
    Bytes bits = decodeBits(bytes);
    Bitmap bitmap(width, height, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (bits[static_cast<std::size_t>(y * rowBytes + x / 8)] & (0x80 >> (x % 8)))
                bitmap.set(x, y, 0, 0, 0, 255);
    return bitmap;
}

Bytes encode(ByteSpan bits) {
    ByteWriter w;
    w.u32(2);
    for (int i = 0; i < 38; ++i)
        for (int k = 0; k < 8; ++k)
            w.u8(static_cast<std::uint8_t>(7 * i));
    w.zeros(headerBytes - w.count());
    Bytes row(rowBytes);
    for (int y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        std::size_t from = static_cast<std::size_t>(y) * rowBytes;
        if (from < bits.size()) {
            std::size_t n = std::min<std::size_t>(rowBytes, bits.size() - from);
            std::copy_n(bits.begin() + static_cast<std::ptrdiff_t>(from), n, row.begin());
        }
        w.append(PackBits::pack(row));
    }
    return std::move(w).take();
}

} // namespace tamsel::MacPaint

/*
 * Decodes classic PICT pictures by walking their opcodes, and writes two simple kinds of them.
 * pictureStart finds where a picture begins; a Decoder then sizes its canvas from the frame and
 * steps one read position from opcode to opcode, so whatever handles an opcode must leave that
 * position just past its data. Pixel images are painted, while text, lines and shapes are skipped
 * and counted. Rows come in through readRows and reach the canvas through place, and both spend
 * from one budget. Damage met during the walk ends it and keeps what is painted so far. An
 * embedded JPEG becomes the result when no bitmap was drawn.
 */
#include "media/PICT.h"

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "bytes/DiskError.h"
#include "media/PackBits.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace tamsel::PICT {

namespace {

constexpr std::int64_t maxSide = 16384;
constexpr std::int64_t maxOpcodes = 1'000'000;
// The rows of one pixel image are held in memory while it is drawn.
constexpr std::int64_t maxRowBytesTotal = maxPixels * 4;

// The sides are tested before their product, so the multiplication sees at most 16384 * 16384 and
// cannot overflow.
bool frameFits(std::int64_t width, std::int64_t height) {
    return width >= 1 && width <= maxSide && height >= 1 && height <= maxSide &&
           width * height <= maxPixels;
}

// A rectangle in picture coordinates, with right and bottom exclusive. The fields stand in the
// order the file stores them, which readRect relies on when it fills them by position. A reversed
// rectangle has a negative width or height, so users test for that.
struct Rect {
    std::int64_t top = 0, left = 0, bottom = 0, right = 0;
    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }
};

struct RGB {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Colours of pixel values 0…255; keys past 255 can never be looked up.
struct ColorMap {
    std::array<RGB, 256> colors{};
    std::array<bool, 256> present{};

    // The map for images that bring no colour table: a clear bit is white and a set bit is black.
    static ColorMap blackAndWhite() {
        ColorMap m;
        m.colors[0] = {255, 255, 255};
        m.colors[1] = {0, 0, 0};
        m.present[0] = m.present[1] = true;
        return m;
    }
    // A value the colour table left out still gets a colour, white for 0 and black for the rest,
    // so a sparse table never stops a drawing.
    RGB lookup(std::uint32_t value) const {
        if (value < 256 && present[value]) return colors[value];
        return value == 0 ? RGB{255, 255, 255} : RGB{0, 0, 0};
    }
};

// Thrown when drawing would pass the pixel budget; ends the walk like any damage does.
struct BudgetSpent {};

// floor(a / b) for b > 0, whatever the sign of a.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Plain division rounds toward zero, which is wrong below zero: floorDiv(-1, 4) must be -1,
    // and -((1 + 3) / 4) gives that where -1 / 4 gives 0.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The point of the frame, counted from its edge, that canvas pixel `at` shows when a side of
// `frameSide` points is drawn with `canvasSide` pixels: the one under the pixel's centre, the
// earlier of two when the centre falls between them (as ImageMagick's sampling picks). Each
// pixel shows its own point when the sides are equal.
std::int64_t pointAt(std::int64_t at, std::int64_t canvasSide, std::int64_t frameSide) {
    // With 4 points on 2 pixels, pixel 0 gives (1 * 4 - 1) / 4 = 0 and pixel 1 gives (3 * 4 - 1) /
    // 4 = 2. The - 1 is what picks the earlier point when the centre falls on a boundary.
    return ((2 * at + 1) * frameSide - 1) / (2 * canvasSide);
}

// The first canvas pixel that shows a point at or past `edge` (counted from the frame's
// edge): pointAt(x) >= edge exactly when x >= firstShowing(edge).
std::int64_t firstShowing(std::int64_t edge, std::int64_t canvasSide, std::int64_t frameSide) {
    // With 4 points on 2 pixels, edge 1 gives floorDiv(4 - 4, 8) + 1 = 1, the pixel that shows
    // point 2. Edges left of or above the frame make the dividend negative, hence floorDiv.
    return floorDiv(2 * edge * canvasSide - frameSide, 2 * frameSide) + 1;
}

// The canvas a frame of `width` by `height` is drawn on within `mostPixels`: the frame itself,
// or the frame scaled down by one factor each way (each side at least 1 pixel).
std::pair<std::int64_t, std::int64_t> canvasSize(std::int64_t width, std::int64_t height,
                                                 std::int64_t mostPixels) {
    mostPixels = std::max<std::int64_t>(mostPixels, 1);
    if (width * height <= mostPixels) return {width, height};
    // Area shrinks with the square of the factor, so the root gives the factor for one side: 1000
    // by 500 within 125,000 pixels gives 0.5, a canvas of 500 by 250.
    double scale = std::sqrt(double(mostPixels) / (double(width) * double(height)));
    // Rounding down normally fits at once. A side held at 1 pixel breaks that: 16000 by 1 within
    // 4000 starts at factor 0.5 with 8000 by 1, and the factor then creeps down until the long
    // side fits.
    for (;;) {
        const auto w = std::max<std::int64_t>(1, static_cast<std::int64_t>(double(width) * scale));
        const auto h = std::max<std::int64_t>(1, static_cast<std::int64_t>(double(height) * scale));
        if (w * h <= mostPixels || (w == 1 && h == 1)) return {w, h};
        scale *= 0.999;
    }
}

// An embedded JPEG's picture and its own size.
struct JPEG {
    Bitmap bitmap;
    // The size in the JPEG's header, which the bitmap falls short of when it was decoded at a
    // smaller scale. run() reports it as the full size.
    std::int64_t width = 0, height = 0;
};

// Decodes one picture with one call of run(). The counters and the kept JPEG are not reset, so
// another picture needs another Decoder.
class Decoder {
  public:
    Decoder(ByteSpan input, std::int64_t start, std::int64_t mostPixels)
        : bytes_(input), start_(start), mostPixels_(mostPixels) {}

    Result run();

  private:
    // --- reading ---
    Rect readRect();
    std::vector<Bytes> readRows(std::int64_t rowBytes, std::int64_t count, bool packed, bool words,
                                std::int64_t length);
    ColorMap readColorTable();
    // A region's size word counts itself, so adding it alone passes the whole region: a size of 10
    // is the word and 8 bytes more. Lengths read by lengthWord in perform() leave their own two
    // bytes out.
    void skipRegion() { position_ += bytes_.u16(position_); }

    // --- drawing ---
    void drawBits(bool packed, bool region);
    void drawDirectBits(bool region);
    template <typename Fetch>
    void place(const Rect& bounds, const Rect& src, const Rect& dst, const std::vector<Bytes>& rows,
               Fetch fetch);

    // --- the walk ---
    void walk();
    void perform(std::uint32_t opcode);
    void skipText(std::int64_t leading);
    void skipPattern();
    void readQuickTime();

    ByteReader bytes_;
    // Offset of the picture's size word in the input, 0 or 512. Version 2 opcodes are aligned
    // relative to it.
    std::int64_t start_;
    std::int64_t mostPixels_;
    // Offset of the next unread byte, counted from the start of the input and not from start_.
    std::int64_t position_ = 0;
    // In picture coordinates; its top left corner need not be 0, 0, so place() subtracts it from
    // every destination.
    Rect frame_;
    std::int64_t frameWidth_ = 0, frameHeight_ = 0;
    // The canvas: the frame, or the frame scaled down to fit mostPixels_, each canvas pixel
    // showing the point of the picture under its centre (pointAt).
    std::int64_t width_ = 0, height_ = 0;
    Bytes pixels_;
    // Counts images with a source and a destination that are not empty, including those that land
    // wholly outside the canvas. While it is 0, an embedded JPEG can become the result.
    std::int64_t bitmapsDrawn_ = 0;
    std::int64_t drawingOps_ = 0;
    std::optional<JPEG> jpeg_;
    int version_ = 2;
    // What is left to spend on canvas pixels and on rows read. It is shared by the whole walk and
    // never refilled.
    std::int64_t pixelBudget_ = 0;
};

// Reads four signed 16-bit words, so coordinates may be negative.
Rect Decoder::readRect() {
    std::int64_t at = position_;
    position_ += 8; // moves on also when the read fails
    return {bytes_.i16(at), bytes_.i16(at + 2), bytes_.i16(at + 4), bytes_.i16(at + 6)};
}

// Reads `count` rows and leaves the position after the last one. `rowBytes` is the row size the
// picture declares and decides how rows are stored; `length` is how many bytes of each row are
// wanted once unpacked, which differs for planes and for pixels without a pad byte. An unpacked
// row may come out shorter than `length`, so callers test the row's size before each pixel.
std::vector<Bytes> Decoder::readRows(std::int64_t rowBytes, std::int64_t count, bool packed,
                                     bool words, std::int64_t length) {
    // A pattern's bounds reach this unchecked, and reversed ones give a negative height.
    count = std::max<std::int64_t>(count, 0);
    if (count * length > maxRowBytesTotal) throw DiskError::unsupported("pixmap");
    // Every row costs work even when it holds no bytes and lands nowhere, so rows count
    // against the same budget as pixels: an opcode costs only what its bytes can pay for.
    if (count > pixelBudget_) throw BudgetSpent{};
    pixelBudget_ -= count;
    // Rows of no bytes hold no pixel: none are kept, and nothing is read.
    if (length == 0 && !(packed && rowBytes >= 8)) return {};
    std::vector<Bytes> rows;
    rows.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)));
    for (std::int64_t i = 0; i < count; ++i) {
        // Rows of fewer than 8 bytes are stored plain even in a packed image, so they have no
        // count in front.
        if (packed && rowBytes >= 8) {
            std::int64_t packedLength;
            // The packed count is one byte for rows of up to 250 bytes and a word for longer ones.
            // writePackedRow's callers make the same choice.
            if (rowBytes <= 250) {
                packedLength = bytes_.u8(position_);
                position_ += 1;
            } else {
                packedLength = bytes_.u16(position_);
                position_ += 2;
            }
            // The next row starts where the count says, not where unpacking stopped, so one
            // damaged row does not shift those after it.
            ByteSpan data = bytes_.view(position_, packedLength);
            position_ += packedLength;
            // Rows of 16-bit pixels repeat two-byte units, which the bytewise unpacker would read
            // wrongly.
            rows.push_back(words ? PackBits::expandWords(data, length)
                                 : PackBits::expand(data, 0, length).bytes);
        } else {
            rows.push_back(bytes_.slice(position_, length));
            position_ += length;
        }
    }
    return rows;
}

ColorMap Decoder::readColorTable() {
    std::uint16_t flags = bytes_.u16(position_ + 4);
    // The stored size is the number of entries less one, which is why the loop below runs while i
    // <= size: 255 means 256 entries of 8 bytes.
    std::int64_t size = bytes_.u16(position_ + 6);
    position_ += 8;
    ColorMap map;
    for (std::int64_t i = 0; i <= size; ++i) {
        if (!bytes_.contains(position_, 8)) throw DiskError::truncated("data");
        // With the top flag bit set, entries are numbered by their place and their own value word
        // is ignored. Otherwise that word is the key, and a repeated key takes the later colour.
        std::uint32_t key =
            (flags & 0x8000) ? static_cast<std::uint32_t>(i) : bytes_.u16(position_);
        if (key < 256) {
            // Each component is a 16-bit word, of which the high byte is kept.
            map.colors[key] = {bytes_.u8(position_ + 2), bytes_.u8(position_ + 4),
                               bytes_.u8(position_ + 6)};
            map.present[key] = true;
        }
        position_ += 8;
    }
    return map;
}

// Nearest-neighbour placement of the source rectangle onto the destination, clipped to the
// canvas before any pixel is visited, so the cost is what lands on the canvas. Each canvas
// pixel the destination covers takes the source pixel of the picture's point it shows.
template <typename Fetch>
void Decoder::place(const Rect& bounds, const Rect& src, const Rect& dst,
                    const std::vector<Bytes>& rows, Fetch fetch) {
    std::int64_t srcW = src.width(), srcH = src.height();
    std::int64_t dstW = dst.width(), dstH = dst.height();
    // Also keeps the divisions by dstW and dstH below from dividing by zero. Such an image costs
    // nothing and is not counted as drawn.
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
    std::int64_t boundsW = bounds.width(), boundsH = bounds.height();

    // The canvas rows and columns whose points fall inside the destination.
    const std::int64_t yFirst =
        std::max<std::int64_t>(0, firstShowing(dst.top - frame_.top, height_, frameHeight_));
    const std::int64_t yEnd =
        std::min(height_, firstShowing(dst.bottom - frame_.top, height_, frameHeight_));
    const std::int64_t xFirst =
        std::max<std::int64_t>(0, firstShowing(dst.left - frame_.left, width_, frameWidth_));
    const std::int64_t xEnd =
        std::min(width_, firstShowing(dst.right - frame_.left, width_, frameWidth_));

    if (yEnd > yFirst && xEnd > xFirst) {
        // The whole clipped area is charged before painting, even if many of its pixels turn out
        // transparent or have no data.
        std::int64_t cost = (yEnd - yFirst) * (xEnd - xFirst);
        if (cost > pixelBudget_) throw BudgetSpent{};
        pixelBudget_ -= cost;

        // The source column for each canvas column is the same in every row, so it is worked out
        // once.
        std::vector<std::int64_t> columns;
        columns.reserve(static_cast<std::size_t>(xEnd - xFirst));
        for (std::int64_t x = xFirst; x < xEnd; ++x) {
            // j lies between 0 and dstW - 1 because of how xFirst and xEnd were chosen, so the
            // truncating division below rounds as wanted. A source 2 wide on a destination 4 wide
            // takes columns 0, 0, 1, 1.
            const std::int64_t j = frame_.left + pointAt(x, width_, frameWidth_) - dst.left;
            columns.push_back(src.left + (j * srcW) / dstW - bounds.left);
        }

        for (std::int64_t y = yFirst; y < yEnd; ++y) {
            const std::int64_t i = frame_.top + pointAt(y, height_, frameHeight_) - dst.top;
            std::int64_t r = src.top + (i * srcH) / dstH - bounds.top;
            // The source rectangle may reach outside the image's bounds, and readRows may have
            // kept no rows. The canvas keeps its old pixels there.
            if (r < 0 || r >= boundsH || r >= static_cast<std::int64_t>(rows.size())) continue;
            const Bytes& row = rows[static_cast<std::size_t>(r)];
            std::uint8_t* out = pixels_.data() + (y * width_ + xFirst) * 4;
            for (std::int64_t k = 0; k < xEnd - xFirst; ++k, out += 4) {
                std::int64_t c = columns[static_cast<std::size_t>(k)];
                if (c < 0 || c >= boundsW) continue;
                RGB colour;
                // False means a transparent pixel or one past the end of a short row; either way
                // the canvas shows through.
                if (!fetch(row, c, colour)) continue;
                out[0] = colour.r;
                out[1] = colour.g;
                out[2] = colour.b;
                out[3] = 255;
            }
        }
    }
    ++bitmapsDrawn_;
}

// Draws a one-bit bitmap or an image of up to 8 bits a pixel with a colour table. Fields are read
// strictly in file order: header, colour table, source, destination, mode, region, rows.
void Decoder::drawBits(bool packed, bool region) {
    std::uint16_t rowSize = bytes_.u16(position_);
    position_ += 2;
    Rect bounds = readRect();
    ColorMap map = ColorMap::blackAndWhite();
    std::int64_t pixelSize = 1;
    // The top bit of the row size marks a pixel map, which has 36 more bytes of header and a
    // colour table before the rectangles.
    bool pixelMap = rowSize & 0x8000;
    if (pixelMap) {
        pixelSize = bytes_.u16(position_ + 18);
        position_ += 36;
        map = readColorTable();
    }
    Rect src = readRect();
    Rect dst = readRect();
    std::uint16_t mode = bytes_.u16(position_);
    position_ += 2;
    if (region) skipRegion();
    // Pixel sizes that divide 8 keep every pixel inside one byte, which the shift in the fetch
    // below depends on.
    if ((pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8) ||
        bounds.width() < 1 || bounds.width() > maxSide || bounds.height() < 1)
        throw DiskError::unsupported("pixmap");

    // The top two bits are flags: 0x8050 means a pixel map with rows of 0x50 = 80 bytes.
    std::int64_t rowBytes = rowSize & 0x3FFF;
    auto rows = readRows(rowBytes, bounds.height(), packed, false, rowBytes);
    // Modes such as 1, 3, 9 and 11 leave the canvas alone where a bitmap's bit is clear. Pixel
    // maps are painted opaque whatever their mode.
    bool transparentZero = !pixelMap && (mode % 8 == 1 || mode % 8 == 3);
    std::uint32_t mask = (1u << pixelSize) - 1;
    place(bounds, src, dst, rows, [&](const Bytes& row, std::int64_t c, RGB& colour) {
        std::int64_t offset = c * pixelSize;
        std::size_t byteIndex = static_cast<std::size_t>(offset / 8);
        if (byteIndex >= row.size()) return false;
        // The leftmost pixel sits in the highest bits. For 2-bit pixels, pixel 5 starts at bit 10:
        // byte 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
        std::uint32_t value = (row[byteIndex] >> (8 - offset % 8 - pixelSize)) & mask;
        if (transparentZero && value == 0) return false;
        colour = map.lookup(value);
        return true;
    });
}

// Draws 16-bit and 32-bit images, whose pixels hold their colours themselves. The pixel size, pack
// type and component count together choose how rows are read and which of the fetchers below takes
// a pixel from them.
void Decoder::drawDirectBits(bool region) {
    position_ += 4; // base address
    std::uint16_t rowSize = bytes_.u16(position_);
    position_ += 2;
    Rect bounds = readRect();
    std::uint16_t packType = bytes_.u16(position_ + 2);
    std::uint16_t pixelSize = bytes_.u16(position_ + 18);
    std::uint16_t components = bytes_.u16(position_ + 20);
    position_ += 36;
    Rect src = readRect();
    Rect dst = readRect();
    position_ += 2; // transfer mode
    if (region) skipRegion();
    std::int64_t w = bounds.width();
    if (w < 1 || w > maxSide || bounds.height() < 1) throw DiskError::unsupported("pixmap");

    std::int64_t rowBytes = rowSize & 0x3FFF;
    std::int64_t count = bounds.height();
    auto word = [](const Bytes& row, std::int64_t c, RGB& colour) {
        std::size_t at = static_cast<std::size_t>(2 * c);
        if (at + 1 >= row.size()) return false;
        unsigned v = (row[at] << 8) | row[at + 1];
        // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 +
        // 7 = 255 and 0 stays 0.
        auto widen = [](unsigned x) { return static_cast<std::uint8_t>((x << 3) | (x >> 2)); };
        colour = {widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)};
        return true;
    };
    // Four bytes a pixel, the first of which is ignored.
    auto padded = [](const Bytes& row, std::int64_t c, RGB& colour) {
        std::size_t at = static_cast<std::size_t>(4 * c);
        if (at + 3 >= row.size()) return false;
        colour = {row[at + 1], row[at + 2], row[at + 3]};
        return true;
    };
    auto triple = [](const Bytes& row, std::int64_t c, RGB& colour) {
        std::size_t at = static_cast<std::size_t>(3 * c);
        if (at + 2 >= row.size()) return false;
        colour = {row[at], row[at + 1], row[at + 2]};
        return true;
    };

    // Must come before the pack type is looked at: rows this short are stored plain whatever type
    // the header names.
    if (rowBytes < 8 && (pixelSize == 16 || pixelSize == 32)) {
        auto rows = readRows(rowBytes, count, false, false, rowBytes);
        if (pixelSize == 16)
            place(bounds, src, dst, rows, word);
        else
            place(bounds, src, dst, rows, padded);
    } else if (pixelSize == 32 && packType == 2) {
        // This type leaves out the pad byte, so a row holds 3 bytes a pixel although rowBytes is
        // declared by the header on its own terms.
        place(bounds, src, dst, readRows(rowBytes, count, false, false, 3 * w), triple);
    } else if (pixelSize == 32 && packType == 1) {
        place(bounds, src, dst, readRows(rowBytes, count, false, false, rowBytes), padded);
    } else if (pixelSize == 32) {
        // Every other pack type is read as packed planes: a row holds all its reds, then all its
        // greens, then all its blues, each w bytes.
        bool alpha = components >= 4;
        auto rows = readRows(rowBytes, count, true, false, (alpha ? 4 : 3) * w);
        std::int64_t o = alpha ? w : 0; // an alpha plane comes first
        place(bounds, src, dst, rows, [o, w](const Bytes& row, std::int64_t c, RGB& colour) {
            // Blue has the highest index of the three, so testing it covers red and green. With w
            // = 100 and no alpha, pixel 5 is at 5, 105 and 205; with alpha, at 105, 205 and 305.
            std::size_t blue = static_cast<std::size_t>(o + 2 * w + c);
            if (blue >= row.size()) return false;
            colour = {row[static_cast<std::size_t>(o + c)],
                      row[static_cast<std::size_t>(o + w + c)], row[blue]};
            return true;
        });
    } else if (pixelSize == 16 && packType == 1) {
        place(bounds, src, dst, readRows(rowBytes, count, false, false, rowBytes), word);
    } else if (pixelSize == 16) {
        place(bounds, src, dst, readRows(rowBytes, count, true, true, rowBytes), word);
    } else {
        throw DiskError::unsupported("pixmap");
    }
}

// Passes `leading` bytes of position data, a count byte and that many characters.
void Decoder::skipText(std::int64_t leading) {
    position_ += leading;
    std::int64_t length = bytes_.u8(position_);
    position_ += 1 + length;
    ++drawingOps_;
}

void Decoder::skipPattern() {
    std::uint16_t type = bytes_.u16(position_);
    // The type word and the 8-byte plain pattern that follows it whatever the type.
    position_ += 10;
    // Type 2 adds one colour of three words; type 1 adds a whole pixel map with its colour table
    // and rows.
    if (type == 2) {
        position_ += 6;
    } else if (type == 1) {
        std::int64_t rowBytes = bytes_.u16(position_) & 0x3FFF;
        position_ += 2;
        Rect bounds = readRect();
        position_ += 36;
        std::int64_t entries = bytes_.u16(position_ + 6);
        // An 8-byte table header and entries + 1 entries of 8 bytes: for two colours `entries` is
        // 1, and 16 + 8 = 24 bytes.
        position_ += 16 + 8 * entries;
        // The rows are unpacked just to find where they end. They still count against the budget.
        readRows(rowBytes, bounds.height(), true, false, rowBytes);
    }
}

// Decodes a JPEG only when its header promises a picture within the size limits, at the
// largest of the decoder's own scales that gives at most `mostPixels`.
std::optional<JPEG> decodeJPEG(ByteSpan data, std::int64_t mostPixels) {
    // The handle closes itself on each of the returns below.
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto* source = const_cast<unsigned char*>(data.data());
    auto size = static_cast<unsigned long>(data.size());
    if (tjDecompressHeader3(handle.get(), source, size, &width, &height, &subsampling,
                            &colourspace) != 0)
        return std::nullopt;
    // Tested before any pixel memory is taken, as the header may claim any size.
    if (width < 1 || height < 1 || width > maxSide || height > maxSide ||
        std::int64_t{width} * height > maxPixels)
        return std::nullopt;
    int scales = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&scales);
    if (!factors || scales < 1) return std::nullopt;
    int bestWidth = 0, bestHeight = 0;
    for (int i = 0; i < scales; ++i) {
        if (factors[i].num > factors[i].denom) continue; // never enlarged
        const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
        // A 1000 by 800 JPEG with room for 250,000 pixels can be taken at half size, 500 by 400 =
        // 200,000. When no scale fits, there is no picture.
        if (w >= 1 && h >= 1 && std::int64_t{w} * h <= mostPixels && w > bestWidth) {
            bestWidth = w;
            bestHeight = h;
        }
    }
    if (bestWidth < 1) return std::nullopt;
    JPEG jpeg{Bitmap(bestWidth, bestHeight, std::uint8_t{0}), width, height};
    if (tjDecompress2(handle.get(), source, size, jpeg.bitmap.pixels.data(), bestWidth,
                      bestWidth * 4, bestHeight, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0)
        return std::nullopt;
    return jpeg;
}

// Keeps the first embedded JPEG that decodes. The position moves past the whole payload before it
// is searched, so a payload without a usable JPEG does not disturb the walk.
void Decoder::readQuickTime() {
    std::int64_t length = bytes_.u32(position_);
    position_ += 4;
    ByteSpan payload = bytes_.view(position_, length);
    position_ += length;
    if (jpeg_) return;
    // The JPEG start marker and the first byte of the marker after it. Searching for them avoids
    // having to parse the fields in front of the JPEG.
    static constexpr std::uint8_t soi[] = {0xFF, 0xD8, 0xFF};
    auto it = std::search(payload.begin(), payload.end(), std::begin(soi), std::end(soi));
    if (it == payload.end()) return;
    jpeg_ =
        decodeJPEG(payload.subspan(static_cast<std::size_t>(it - payload.begin())), mostPixels_);
}

// Handles one opcode whose data starts at the position, and must leave the position at the end of
// that data: a wrong size here makes everything after it read as nonsense. Opcodes that are not
// drawn are still listed for their sizes.
void Decoder::perform(std::uint32_t op) {
    auto skip = [&](std::int64_t n) { position_ += n; };
    auto lengthWord = [&] { position_ += 2 + bytes_.u16(position_); };
    auto length32 = [&] { position_ += 4 + static_cast<std::int64_t>(bytes_.u32(position_)); };
    // Passes a drawing opcode that is not painted, so that the result can tell how much of the
    // picture is missing.
    auto counted = [&](std::int64_t n) {
        position_ += n;
        ++drawingOps_;
    };

    if (op >= 0x100) {
        if (op == 0x0C00) return skip(24);
        // Here the high byte gives the data size in words: 0x0200 has 4 bytes and 0x7F00 has 254.
        if (op <= 0x7FFF) return skip(2 * (op >> 8));
        if (op <= 0x80FF) return;
        if (op == 0x8200 || op == 0x8201) return readQuickTime();
        return length32();
    }
    switch (op) {
    case 0x00:
        return;
    case 0x01:
        return skipRegion();
    case 0x02:
    case 0x09:
    case 0x0A:
    case 0x10:
        return skip(8);
    case 0x03:
    case 0x05:
    case 0x08:
    case 0x0D:
    case 0x15:
    case 0x16:
        return skip(2);
    case 0x04:
        return skip(1);
    case 0x06:
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0E:
    case 0x0F:
        return skip(4);
    case 0x11:
        // The version number is a byte in version 1 and a word in version 2.
        return skip(version_ == 1 ? 1 : 2);
    case 0x12:
    case 0x13:
    case 0x14:
        return skipPattern();
    case 0x17:
    case 0x18:
    case 0x19:
        return;
    case 0x1A:
    case 0x1B:
    case 0x1D:
    case 0x1F:
        return skip(6);
    case 0x1C:
    case 0x1E:
        return;
    case 0x20:
        return counted(8);
    case 0x21:
        return counted(4);
    case 0x22:
        return counted(6);
    case 0x23:
        return counted(2);
    case 0x28:
        return skipText(4);
    case 0x29:
    case 0x2A:
        return skipText(1);
    case 0x2B:
        return skipText(2);
    case 0x90:
        return drawBits(false, false);
    case 0x91:
        return drawBits(false, true);
    case 0x98:
        return drawBits(true, false);
    case 0x99:
        return drawBits(true, true);
    case 0x9A:
        return drawDirectBits(false);
    case 0x9B:
        return drawDirectBits(true);
    case 0xA0:
        return skip(2);
    case 0xA1:
        skip(2);
        return lengthWord();
    default:
        break;
    }
    if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F)) return lengthWord();
    std::uint32_t low = op & 0x0F;
    // In each group of shapes the low digits 0 to 7 carry a rectangle, and 8 to F reuse an earlier
    // one and so carry no data.
    if ((op >= 0x30 && op <= 0x5F) && low <= 7) return counted(8);
    if ((op >= 0x30 && op <= 0x5F) || (op >= 0x78 && op <= 0x7F) || (op >= 0x88 && op <= 0x8F))
        return counted(0);
    // Arcs: a rectangle and two angle words. The group after it reuses the rectangle and carries
    // the angles alone.
    if (op >= 0x60 && op <= 0x67) return counted(12);
    if (op >= 0x68 && op <= 0x6F) return counted(4);
    // Polygons and regions both begin with a size word that counts itself, so one skip serves
    // both.
    if ((op >= 0x70 && op <= 0x77) || (op >= 0x80 && op <= 0x87)) {
        skipRegion();
        ++drawingOps_;
        return;
    }
    if ((op >= 0x92 && op <= 0x97) || (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF))
        return lengthWord();
    if (op >= 0xB0 && op <= 0xCF) return;
    return length32(); // 0xD0 to 0xFE
}

// Ends at the end opcode, at the end of the data, after maxOpcodes, or at the first damage or
// spent budget. None of these is an error to the caller: the canvas stays as it is.
void Decoder::walk() {
    for (std::int64_t performed = 0; performed < maxOpcodes; ++performed) {
        if (position_ >= bytes_.count()) return;
        std::uint32_t op;
        if (version_ == 1) {
            op = bytes_.u8(position_);
            position_ += 1;
            if (op == 0xFF) return;
        } else {
            // Version 2 opcodes start at even offsets from the picture's start, so data of odd
            // length is followed by a pad byte. Version 1 has no such padding.
            if ((position_ - start_) % 2 != 0) ++position_;
            // A lone trailing byte is the end of the data, like every other truncation.
            if (!bytes_.contains(position_, 2)) return;
            op = bytes_.u16(position_);
            position_ += 2;
            if (op == 0x00FF) return;
        }
        try {
            perform(op);
        } catch (const DiskError&) {
            return;
        } catch (const BudgetSpent&) {
            return;
        }
    }
}

// Reads the frame, sets up the canvas and budget, walks the opcodes and gathers the result. A bad
// frame throws, since it comes before the walk that absorbs errors.
Result Decoder::run() {
    // Passes the picture size word, whose value is not used.
    position_ = start_ + 2;
    frame_ = readRect();
    frameWidth_ = frame_.width();
    frameHeight_ = frame_.height();
    if (!frameFits(frameWidth_, frameHeight_)) throw DiskError::corrupt("PICT frame");
    std::tie(width_, height_) = canvasSize(frameWidth_, frameHeight_, mostPixels_);
    // Every byte 0xFF gives an opaque white canvas, which shows wherever nothing is painted.
    pixels_.assign(static_cast<std::size_t>(width_ * height_ * 4), 0xFF);
    // Enough to paint the canvas many times over, bounded so that hostile pictures stop.
    pixelBudget_ = 4 * width_ * height_ + 16'000'000;

    version_ = bytes_.u8(position_) == 0x11 ? 1 : 2;
    // Version 1 has an opcode byte and a version byte, version 2 a word for each. pictureStart has
    // already matched one of these forms.
    position_ += version_ == 1 ? 2 : 4;
    walk();

    Result result;
    result.drawingOps = drawingOps_;
    result.version = version_;
    result.fullWidth = frameWidth_;
    result.fullHeight = frameHeight_;
    // Bitmaps win over a JPEG. When the JPEG is used, the full size becomes its own and not the
    // frame's.
    if (bitmapsDrawn_ == 0 && jpeg_) {
        result.bitmap = std::move(jpeg_->bitmap);
        result.fullWidth = jpeg_->width;
        result.fullHeight = jpeg_->height;
        result.bitmapsDrawn = 1;
    } else {
        result.bitmap = Bitmap(width_, height_, std::move(pixels_));
        result.bitmapsDrawn = bitmapsDrawn_;
    }
    return result;
}

void writeRect(ByteWriter& w, int top, int left, int bottom, int right) {
    w.u16(static_cast<std::uint16_t>(top));
    w.u16(static_cast<std::uint16_t>(left));
    w.u16(static_cast<std::uint16_t>(bottom));
    w.u16(static_cast<std::uint16_t>(right));
}

// `wordCount` must follow the row size the header declares, not the packed size, as readRows
// decides by that: a word above 250 bytes, else a byte.
void writePackedRow(ByteWriter& w, ByteSpan row, bool wordCount) {
    Bytes packed = PackBits::pack(row);
    if (wordCount)
        w.u16(static_cast<std::uint16_t>(packed.size()));
    else
        w.u8(static_cast<std::uint8_t>(packed.size()));
    w.append(packed);
}

} // namespace

// The version mark follows the 2-byte size and 8-byte frame, so it is at 10, or at 522 behind a
// 512-byte header. The limits 526 and 14 leave room for its 4 bytes. The headered place is tried
// first and wins when both match.
std::optional<std::int64_t> pictureStart(ByteSpan b) {
    auto n = b.size();
    auto v2At = [&](std::size_t o) {
        return b[o] == 0x00 && b[o + 1] == 0x11 && b[o + 2] == 0x02 && b[o + 3] == 0xFF;
    };
    auto v1At = [&](std::size_t o) { return b[o] == 0x11 && b[o + 1] == 0x01; };
    if (n >= 526 && (v2At(522) || v1At(522))) return 512;
    if (n < 14) return std::nullopt;
    if (v2At(10) || v1At(10)) return 0;
    return std::nullopt;
}

bool looksLike(ByteSpan bytes, std::optional<FourCC> type) {
    // The type alone is enough here, so decode() can still refuse a picture that passes.
    if (type && *type == FourCC("PICT")) return true;
    return pictureStart(bytes).has_value();
}

// Stricter than looksLike: it takes no type on trust and also requires a frame that run() would
// accept.
bool isPicture(ByteSpan b) {
    // The start decode() takes, so that a picture that passes is never refused for its frame.
    const std::optional<std::int64_t> start = pictureStart(b);
    if (!start) return false;
    const auto at = static_cast<std::size_t>(*start);
    // Signed as in readRect, or a frame with negative corners would get another size here.
    // pictureStart guarantees at least 14 bytes from the start, which covers these offsets.
    auto s16 = [&](std::size_t offset) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at + offset] << 8 | b[at + offset + 1]));
    };
    const std::int64_t height = std::int64_t{s16(6)} - s16(2);
    const std::int64_t width = std::int64_t{s16(8)} - s16(4);
    return frameFits(width, height);
}

// Throws when no picture start is found or the frame is unusable; damage further on gives a partly
// painted picture instead.
Result decode(ByteSpan bytes, std::int64_t mostPixels) {
    auto start = pictureStart(bytes);
    if (!start) throw DiskError::unsupported("This doesn\u2019t look like a PICT picture.");
    return Decoder(bytes, *start, mostPixels).run();
}

// Writes a version 2 picture with one 32-bit image, its colours in packed planes, behind a
// 512-byte header. Alpha is not stored.
Bytes encodeDirect(const Bitmap& bitmap) {
    int w = static_cast<int>(bitmap.width), h = static_cast<int>(bitmap.height);
    ByteWriter out(512);
    out.u16(0); // picture size, filled in below
    writeRect(out, 0, 0, h, w);
    out.u16(0x0011);
    out.u16(0x02FF);
    // The header opcode takes 24 bytes of data, which the fields down to the zero long after the
    // rectangle add up to.
    out.u16(0x0C00);
    out.u16(0xFFFE);
    out.u16(0);
    out.u32(0x00480000);
    out.u32(0x00480000);
    writeRect(out, 0, 0, h, w);
    out.u32(0);
    out.u16(0x001E);
    out.u16(0x009A);
    out.u32(0x000000FF);
    // Declared as 4 bytes a pixel although the planes hold 3; this declared size decides how each
    // row's count is stored.
    out.u16(static_cast<std::uint16_t>((w * 4) | 0x8000));
    writeRect(out, 0, 0, h, w);
    out.u16(0);          // version
    out.u16(4);          // pack type: planes, packed
    out.u32(0);          // pack size
    out.u32(0x00480000); // resolutions
    out.u32(0x00480000);
    out.u16(16); // pixel type: direct
    out.u16(32); // pixel size
    out.u16(3);  // component count
    out.u16(8);  // component size
    out.u32(0);  // plane bytes
    out.u32(0);  // colour table
    out.u32(0);  // reserved
    writeRect(out, 0, 0, h, w);
    writeRect(out, 0, 0, h, w);
    out.u16(0); // copy
    Bytes row(static_cast<std::size_t>(3 * w));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = bitmap.pixels.data() + static_cast<std::size_t>(y) * w * 4;
        if (w == 1) {
            // Rows under 8 bytes are stored plain: pad byte, red, green, blue.
            out.u8(0);
            out.append(ByteSpan(p, 3));
            continue;
        }
        // Splits the pixels into a red, a green and a blue plane, the order drawDirectBits reads
        // when there are 3 components.
        for (int x = 0; x < w; ++x) {
            row[static_cast<std::size_t>(x)] = p[x * 4];
            row[static_cast<std::size_t>(w + x)] = p[x * 4 + 1];
            row[static_cast<std::size_t>(2 * w + x)] = p[x * 4 + 2];
        }
        // The declared row is 4 * w bytes: 62 pixels make 248, which takes a byte count, and 63
        // make 252, which takes a word.
        writePackedRow(out, row, w > 62);
    }
    // The end opcode has to start at an even offset from the picture's start, 512.
    if ((out.count() - 512) % 2 != 0) out.u8(0);
    out.u16(0x00FF);
    // The size is known only now. The field keeps its low 16 bits, and run() does not read it.
    out.put16(static_cast<std::uint16_t>(out.count() - 512), 512);
    return std::move(out).take();
}

// Writes a version 1 picture of one packed one-bit bitmap, with no 512-byte header. `bits` must
// hold height * rowBytes bytes, a set bit being black.
Bytes encodeBits(int width, int height, ByteSpan bits, int rowBytes) {
    ByteWriter out;
    out.u16(0);
    writeRect(out, 0, 0, height, width);
    out.u8(0x11);
    out.u8(0x01);
    out.u8(0x98);
    // The top bit stays clear to mark a plain bitmap, so no pixel map fields or colour table
    // follow.
    out.u16(static_cast<std::uint16_t>(rowBytes & 0x7FFF));
    // The bounds, the source and the destination are all the whole picture, so it is drawn at its
    // own size.
    for (int i = 0; i < 3; ++i)
        writeRect(out, 0, 0, height, width);
    out.u16(0);
    for (int y = 0; y < height; ++y) {
        ByteSpan row = bits.subspan(static_cast<std::size_t>(y) * rowBytes,
                                    static_cast<std::size_t>(rowBytes));
        // Rows under 8 bytes are stored plain, as readers expect.
        if (rowBytes < 8)
            out.append(row);
        else
            writePackedRow(out, row, rowBytes > 250);
    }
    // One byte ends a version 1 picture, with no padding before it.
    out.u8(0xFF);
    out.put16(static_cast<std::uint16_t>(out.count()), 0);
    return std::move(out).take();
}

} // namespace tamsel::PICT

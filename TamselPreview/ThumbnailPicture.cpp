#include "ThumbnailPicture.h"

#include "PreviewOutput.h"
#include "PreviewProvider.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace tamsel::Thumbnail {
namespace {

// Far beyond any icon a file manager asks for, and small enough that width times height
// stays well inside an int.
constexpr int largestSize = 16384;

// How much of each source pixel goes into one pixel of the scaled side: the pixels the
// span [n * from / to, (n + 1) * from / to) covers, weighted by the part covered, the
// weights summing to 1.
struct Span {
    std::int64_t first = 0;
    std::vector<double> weights;
};

std::vector<Span> spans(std::int64_t from, int to) {
    std::vector<Span> out(static_cast<std::size_t>(to));
    const double step = double(from) / to;
    for (int n = 0; n < to; ++n) {
        const double begin = n * step;
        const double end = std::min(double(from), (n + 1) * step);
        Span& span = out[static_cast<std::size_t>(n)];
        span.first = static_cast<std::int64_t>(std::floor(begin));
        for (std::int64_t i = span.first; i < from && double(i) < end; ++i) {
            const double covered = std::min(end, double(i + 1)) - std::max(begin, double(i));
            span.weights.push_back(covered / step);
        }
    }
    return out;
}

// Each new pixel interpolated between the four source pixels around its centre, edges
// repeated: for a picture made at most half as small on each side, where averaging areas of
// one to two pixels would only blur.
Bitmap bilinear(const Bitmap& bitmap, int width, int height) {
    struct Tap {
        std::int64_t low, high;
        double weight; // of `high`
    };
    auto taps = [](std::int64_t from, int to) {
        std::vector<Tap> out(static_cast<std::size_t>(to));
        const double step = double(from) / to;
        for (int n = 0; n < to; ++n) {
            const double at = std::clamp((n + 0.5) * step - 0.5, 0.0, double(from - 1));
            const auto low = static_cast<std::int64_t>(std::floor(at));
            out[static_cast<std::size_t>(n)] = {low, std::min(low + 1, from - 1), at - double(low)};
        }
        return out;
    };
    const std::vector<Tap> across = taps(bitmap.width, width);
    const std::vector<Tap> down = taps(bitmap.height, height);
    Bitmap result(width, height, 0);
    auto at = [&](std::int64_t x, std::int64_t y) {
        return &bitmap.pixels[static_cast<std::size_t>((y * bitmap.width + x) * 4)];
    };
    for (int y = 0; y < height; ++y) {
        const Tap& v = down[static_cast<std::size_t>(y)];
        std::uint8_t* out = &result.pixels[static_cast<std::size_t>(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            const Tap& h = across[static_cast<std::size_t>(x)];
            const std::uint8_t* a = at(h.low, v.low);
            const std::uint8_t* b = at(h.high, v.low);
            const std::uint8_t* c = at(h.low, v.high);
            const std::uint8_t* d = at(h.high, v.high);
            for (int k = 0; k < 4; ++k) {
                const double top = a[k] + (b[k] - a[k]) * h.weight;
                const double bottom = c[k] + (d[k] - c[k]) * h.weight;
                out[x * 4 + k] = static_cast<std::uint8_t>(std::clamp(std::lround(top + (bottom - top) * v.weight), 0L, 255L));
            }
        }
    }
    return result;
}

} // namespace

std::optional<int> parseSize(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > largestSize) return std::nullopt;
    return value;
}

std::pair<int, int> fittedSize(std::int64_t width, std::int64_t height, int limit) {
    if (width < 1 || height < 1 || limit < 1) return {0, 0};
    const double scale = std::min({1.0, double(limit) / double(width), double(limit) / double(height)});
    auto side = [scale](std::int64_t length) {
        return static_cast<int>(std::max<std::int64_t>(1, std::llround(double(length) * scale)));
    };
    return {side(width), side(height)};
}

Bitmap scaled(const Bitmap& bitmap, int width, int height) {
    if (width == bitmap.width && height == bitmap.height) return bitmap;
    if (std::int64_t{width} * 2 >= bitmap.width && std::int64_t{height} * 2 >= bitmap.height)
        return bilinear(bitmap, width, height);
    const std::int64_t sourceWidth = bitmap.width;
    const std::vector<Span> across = spans(bitmap.width, width);
    const std::vector<Span> down = spans(bitmap.height, height);
    const auto rowLength = static_cast<std::size_t>(width) * 4;

    // One output row at a time: the source rows it covers are added up with their weights
    // (whole rows, so the loop runs over contiguous bytes), then that row is narrowed to
    // `width` pixels. Only one row of sums is ever held.
    const auto sourceLength = static_cast<std::size_t>(sourceWidth) * 4;
    std::vector<float> sum(sourceLength);
    Bitmap result(width, height, 0);
    for (int y = 0; y < height; ++y) {
        const Span& vertical = down[static_cast<std::size_t>(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        std::int64_t sourceY = vertical.first;
        for (double rowWeight : vertical.weights) {
            const std::uint8_t* row = &bitmap.pixels[static_cast<std::size_t>(sourceY++) * sourceLength];
            const auto w = static_cast<float>(rowWeight);
            for (std::size_t i = 0; i < sourceLength; ++i) sum[i] += w * float(row[i]);
        }
        std::uint8_t* out = &result.pixels[static_cast<std::size_t>(y) * rowLength];
        for (const Span& span : across) {
            float pixel[4] = {0, 0, 0, 0};
            const float* p = &sum[static_cast<std::size_t>(span.first) * 4];
            for (double weight : span.weights) {
                const auto w = static_cast<float>(weight);
                for (int c = 0; c < 4; ++c) pixel[c] += w * p[c];
                p += 4;
            }
            for (int c = 0; c < 4; ++c)
                *out++ = static_cast<std::uint8_t>(std::clamp(std::lround(pixel[c]), 0L, 255L));
        }
    }
    return result;
}

Bitmap thumbnail(Bitmap bitmap, int limit) {
    const auto [width, height] = fittedSize(bitmap.width, bitmap.height, limit);
    if (width < 1) return {};
    if (width == bitmap.width && height == bitmap.height) return bitmap;
    return scaled(bitmap, width, height);
}

std::int64_t drawingBudget(int limit) {
    const std::int64_t side = std::int64_t{8} * std::max(limit, 1);
    return std::clamp<std::int64_t>(side * side, std::int64_t{2048} * 2048,
                                    PreviewProvider::pictureBudget);
}

std::optional<Request> request(int argc, char** argv) {
    auto usage = [] {
        std::cerr << "Usage: morvane-thumbnailer -s SIZE IN OUT\n"
                     "Writes a PNG thumbnail of at most SIZE by SIZE pixels of the classic file IN "
                     "to OUT.\n";
        return std::nullopt;
    };
    if (argc != 5 || std::string_view(argv[1]) != "-s" || argv[3][0] == '\0' || argv[4][0] == '\0')
        return usage();
    const std::optional<int> size = parseSize(argv[2]);
    if (!size) return usage();
    Request request{*size, argv[3], argv[4]};
    if (PreviewOutput::sameFile(request.in, request.out)) return usage();
    return request;
}

int fail(const std::string& text) {
    std::cerr << "morvane-thumbnailer: " << PreviewOutput::validUTF8(text) << "\n";
    return exitError;
}

int writeThumbnail(const std::filesystem::path& out, const Bytes& png) {
    const std::string failure = PreviewOutput::writeAtomically(out, png, false);
    if (!failure.empty()) return fail("\u201C" + out.string() + "\u201D " + failure);
    return 0;
}

} // namespace tamsel::Thumbnail

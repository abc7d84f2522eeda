#pragma once

#include "media/Bitmap.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Thumbnails of pictures without Qt: the sizes the thumbnailer takes and an area-average
// scale of a bitmap.
namespace tamsel::Thumbnail {

// SIZE as the command line gives it: a positive decimal number without sign or spaces,
// small enough for a picture; none otherwise.
std::optional<int> parseSize(std::string_view text);

// The width and height a picture of `width` by `height` takes in a square of `limit`
// pixels: aspect ratio kept, each side rounded to the nearest pixel and at least 1, never
// enlarged. (0, 0) for an empty picture or limit.
std::pair<int, int> fittedSize(std::int64_t width, std::int64_t height, int limit);

// The bitmap scaled to `width` by `height` (each at least 1 and at most the bitmap's side):
// by averaging, for each new pixel, the area of the bitmap it covers, partly covered pixels
// by the part they give; or, when neither side shrinks to less than half, by interpolating
// between the four pixels around the new pixel's centre (edges repeated), where areas of
// one to two pixels would only blur. That is the smooth scaling Qt gives the same picture,
// to one level. The bitmap itself when the size is its own.
Bitmap scaled(const Bitmap& bitmap, int width, int height);

// The picture fitted into `limit` by `limit` pixels (fittedSize, scaled); the bitmap itself,
// not a copy, when it fits already.
Bitmap thumbnail(Bitmap bitmap, int limit);

// The most pixels a picture is drawn with for a thumbnail of at most `limit` by `limit`:
// eight times the thumbnail's side each way, so that averaging still sees the picture's
// detail, but never fewer than 2048 by 2048 nor more than the preview's budget.
std::int64_t drawingBudget(int limit);

// The command line both thumbnailer programs take, `-s SIZE IN OUT`, and their answers:
// exit 0 with OUT written, 1 (a line on standard error, OUT untouched) or 2 for wrong arguments.
inline constexpr int exitError = 1;
inline constexpr int exitUsage = 2;
struct Request {
    int size = 0;
    std::filesystem::path in;
    std::filesystem::path out;
};
// The request, or none after the usage is written to standard error (SIZE not a positive
// number, an argument missing, empty or extra, OUT naming IN).
std::optional<Request> request(int argc, char** argv);
// Writes "morvane-thumbnailer: TEXT" to standard error; exitError.
int fail(const std::string& text);
// The PNG written to OUT through a new file renamed onto it: 0, or fail() saying why.
int writeThumbnail(const std::filesystem::path& out, const Bytes& png);

} // namespace tamsel::Thumbnail

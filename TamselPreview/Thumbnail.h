#pragma once

#include "PreviewProvider.h"
#include "ThumbnailPicture.h"

#include "DocumentWriter.h"

#include <QImage>
#include <QSize>

#include <optional>
#include <string_view>

namespace tamsel::Thumbnail {

// The width and height a document reply is painted at, in points (one pixel each).
inline constexpr int documentWidth = 800;
inline constexpr int documentHeight = 1000;

// The size `size` takes in a square of `limit` pixels: aspect ratio kept, each side rounded
// to the nearest pixel and at least 1, never enlarged.
QSize fitted(QSize size, int limit);

// The text a document reply is drawn from: the start of its HTML that one page can show
// (the rest is never imported), or that start's plain text when its HTML is past the
// import limits (DocumentLimits), as hostile HTML is. Throws DiskError for blank HTML.
AttributedText pageText(const PreviewReply& reply);

// The picture of a reply: the PNG decoded, or the HTML imported (no file or address is
// read), laid out 800 points wide and its first 800 by 1000 points painted on white. A
// document needs a QGuiApplication. A null image when the reply can't be drawn.
QImage picture(const PreviewReply& reply);

// The PNG of the picture fitted into `limit` by `limit` pixels, scaled and encoded as the
// pictures' thumbnails are (ThumbnailPicture.h): none when the reply can't be drawn.
std::optional<Bytes> thumbnailPNG(const PreviewReply& reply, int limit);

} // namespace tamsel::Thumbnail

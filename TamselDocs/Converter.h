#pragma once

#include "Rendered.h"
#include "core/DocumentBridgeFunctions.h"
#include "volumes/MacFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The one entry point through which the rest of the application asks what a classic file is
// and what can be made of it. None of these throws; every decoder or document-library error
// becomes the next test or an unsupported rendition with a complete sentence. They keep no
// state and may run on several threads at once. They need a QGuiApplication for the
// platform's image decoder (files of class image).
namespace tamsel::Converter {

// The formats the file can be saved in, in the order they are offered; the first is the
// default choice. Nothing is decoded for pictures.
std::vector<OutputFormat> formats(const MacFile& file,
                                  const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());

// The file turned into something current software can show or write.
Rendered render(const MacFile& file,
                const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());

// The display text of the file's detected format ("WordPerfect 5", "MacPaint drawing").
std::string detectedFormat(const MacFile& file,
                           const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());

// Whether an untyped data fork may be shown as text: not empty, and fewer than one control
// byte (below 32, other than tab, LF and CR) in 50 among its first 4,096 bytes.
bool looksLikeText(ByteSpan data);

// The picture limits: at most this many pixels a side and in all.
inline constexpr std::int64_t maxPictureSide = 16384;
inline constexpr std::int64_t maxPicturePixels = 64000000;

// The first image of `data` through the platform's image decoder, or nothing when it can't
// be decoded or is larger than the picture limits (checked before decoding).
std::optional<Bitmap> decodeImage(ByteSpan data);

} // namespace tamsel::Converter

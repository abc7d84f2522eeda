#pragma once

#include "Rendered.h"
#include "core/DocumentBridgeFunctions.h"
#include "volumes/MacFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// What a file with neither data nor resources renders as, and what converting it says.
inline constexpr std::string_view emptyFileText = "This file is empty.";

// The file turned into something current software can show or write.
Rendered render(const MacFile& file,
                const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());

// The sentence for a document the libraries recognise but can't open without its password
// (a WordPerfect one, or a classic one), or nothing.
std::optional<std::string> passwordProblem(const MacFile& file,
                                           const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());
// Whether `reason` is one of those sentences: an unsupported rendition that says it is the
// rendering of a document behind a password.
bool isPasswordProblem(std::string_view reason);

// The display text of the file's detected format ("WordPerfect 5", "MacPaint drawing").
std::string detectedFormat(const MacFile& file,
                           const DocumentBridgeFunctions& bridge = DocumentBridgeFunctions::library());

// A rendition written in one format: the bytes of the output file and, when not all of it
// could be written, a sentence saying so ("Only the first 2000 pages were written.").
struct Exported {
    Bytes bytes;
    std::optional<std::string> remark;
};

// The rendition written as `format`. Throws DiskError: unsupported("This file can’t be
// saved as " + title + ".") for a pair the rendition does not offer or when nothing could
// be made; a document's or text's import and writing errors pass through ("Documents can’t
// be saved as …"). An unsupported rendition of an empty file, of a document behind a
// password or of one too complex to convert throws its own sentence, whatever the format.
// Runs on any thread, several at once.
Exported exportAs(const Rendered& rendition, OutputFormat format);

// The name of the output file made from `sourceName`: made safe (ForkWriter::safeName), a
// known classic or picture extension (one of `replacedExtensions`, in any case) removed,
// then "." and the format's extension; at most 255 bytes, keeping the new extension.
std::string outputName(std::string_view sourceName, OutputFormat format);

inline constexpr std::array<std::string_view, 36> replacedExtensions = {
    "pict", "pct",  "pic", "mac", "pntg", "pnt", "txt", "text", "cwk", "cws", "mw",  "mcw",
    "doc",  "wn",   "wks", "wpd", "wp",   "wp4", "wp42", "wp5", "wp51", "wp6", "wp7", "wp8",
    "wpt",  "w51",  "jpg", "jpeg", "gif", "tif", "tiff", "png", "aif",  "aiff", "aifc", "snd"};

// Whether an untyped data fork may be shown as text: not empty, and fewer than one control
// byte (below 32, other than tab, LF and CR) in 50 among its first 4,096 bytes.
bool looksLikeText(ByteSpan data);

// The picture limits: at most this many pixels a side and in all.
inline constexpr std::int64_t maxPictureSide = 16384;
inline constexpr std::int64_t maxPicturePixels = 64000000;
// The most pixels a PICT is drawn with: 3072 by 3072 (36 MiB), a letter or A4 page at
// 300 dpi, so that showing it and writing it as PDF (about 14 bytes a pixel, through cairo)
// stay within the program's memory and a second or so. A larger one is shown smaller, with a
// note, and is not converted.
inline constexpr std::int64_t pictureBudget = 9'437'184;

// The first image of `data` through the platform's image decoder, or nothing when it can't
// be decoded or is larger than the picture limits (checked before decoding).
std::optional<Bitmap> decodeImage(ByteSpan data);

} // namespace tamsel::Converter

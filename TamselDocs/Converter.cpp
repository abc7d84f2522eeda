#include "Converter.h"

#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"
#include "core/ClassicDocuments.h"
#include "core/WordPerfect.h"
#include "media/MacPaint.h"
#include "media/PICT.h"
#include "media/SoundResource.h"
#include "volumes/FileKinds.h"

#include <algorithm>
#include <exception>

namespace tamsel::Converter {

namespace {

using Class = FileKinds::Class;
using Kind = ClassicDocuments::Kind;
using F = OutputFormat;

const std::vector<F> documentFormats{F::docx, F::rtf, F::pdf, F::txt};
const std::vector<F> textFormats{F::txt, F::rtf, F::docx, F::pdf};
const std::vector<F> pictureFormats{F::png, F::pdf};

// The class by name and type, except that bytes holding a PICT's frame and version opcode
// make a PICT of a file named or typed MacPaint, or of one no name or type places.
Class classOf(const MacFile& file) {
    const Class cls = FileKinds::classify(file.name, file.type());
    if ((cls == Class::macPaint || cls == Class::other) && PICT::isPicture(file.data)) return Class::pict;
    return cls;
}

bool isPicture(Class c) { return c == Class::macPaint || c == Class::pict || c == Class::image; }

// The sound resources of the file's resource fork; a fork that can't be read has none.
std::vector<NamedSound> soundsOf(const MacFile& file) {
    try {
        return SoundResource::sounds(file.resource);
    } catch (const std::exception&) {
        return {};
    }
}

bool anyDecoded(const std::vector<NamedSound>& sounds) {
    return std::any_of(sounds.begin(), sounds.end(),
                       [](const NamedSound& s) { return s.sound.has_value(); });
}

std::string kindWord(Kind kind) {
    switch (kind) {
    case Kind::unknown: return "file";
    case Kind::text: return "document";
    case Kind::drawing:
    case Kind::paint: return "drawing";
    case Kind::presentation: return "presentation";
    case Kind::spreadsheet: return "spreadsheet";
    case Kind::database: return "database";
    }
    return "file";
}

rendered::Unsupported unsupported(std::string reason) { return {std::move(reason)}; }

// A library that asked for the document's password once it began to read it: the
// identification let it through, the sentence is still the password's.
bool isPassword(const DiskError& error) {
    return error.kind() == DiskError::Kind::unsupported && isPasswordProblem(error.text());
}

// A PICT of lines and text offered to libmwaw as a drawing: the picture behind its 512-byte
// file header, alone in a data fork with no codes, so the library sees the bytes unwrapped.
std::optional<std::vector<std::string>> pictDrawing(const MacFile& file,
                                                    const DocumentBridgeFunctions& bridge) {
    MacFile drawing;
    drawing.name = file.name;
    if (PICT::pictureStart(file.data) == std::int64_t{0}) {
        drawing.data.assign(512, 0);
        drawing.data.insert(drawing.data.end(), file.data.begin(), file.data.end());
    } else {
        drawing.data = file.data;
    }
    try {
        return ClassicDocuments::svgPages(drawing, bridge);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Step 3 of rendering: the picture classes. Nothing means "go on with the next step".
std::optional<Rendered> renderPicture(const MacFile& file, Class cls,
                                      const DocumentBridgeFunctions& bridge) {
    switch (cls) {
    case Class::macPaint:
        try {
            return rendered::Picture{MacPaint::decode(file.data), std::nullopt};
        } catch (const std::exception&) {
            return std::nullopt;
        }
    case Class::pict: {
        // Bytes taken for a PICT by their opening alone that hold a whole MacPaint picture as
        // well are that picture when the PICT draws none.
        auto paintInstead = [&]() -> std::optional<Rendered> {
            if (FileKinds::classify(file.name, file.type()) == Class::pict ||
                !MacPaint::looksLike(file.data))
                return std::nullopt;
            return renderPicture(file, Class::macPaint, bridge);
        };
        PICT::Result picture;
        try {
            picture = PICT::decode(file.data, pictureBudget);
        } catch (const std::exception&) {
            return paintInstead();
        }
        if (picture.bitmapsDrawn == 0)
            if (auto paint = paintInstead()) return paint;
        auto shown = [&](std::optional<std::string> note) -> Rendered {
            rendered::Picture out{std::move(picture.bitmap), std::move(note)};
            if (out.bitmap.width < picture.fullWidth || out.bitmap.height < picture.fullHeight) {
                const std::string full = std::to_string(picture.fullWidth) + " × " +
                                         std::to_string(picture.fullHeight) +
                                         " pixels, more than Morvane can convert";
                out.refusal = "This picture is " + full + ".";
                if (!out.note)
                    out.note = "This picture is " + full + "; it is shown at " +
                               std::to_string(out.bitmap.width) + " × " +
                               std::to_string(out.bitmap.height) + ".";
            }
            return out;
        };
        if (picture.drawingOps > 0) {
            if (auto pages = pictDrawing(file, bridge))
                return rendered::Drawing{std::move(*pages), "PICT"};
            if (picture.bitmapsDrawn > 0) return shown(std::nullopt);
            return shown(
                "This picture is made of lines and text, which Morvane couldn’t draw here.");
        }
        if (picture.bitmapsDrawn > 0) return shown(std::nullopt);
        return std::nullopt;
    }
    case Class::image:
        if (auto bitmap = decodeImage(file.data)) return rendered::Picture{std::move(*bitmap), std::nullopt};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

bool looksLikeText(ByteSpan data) {
    if (data.empty()) return false;
    ByteSpan head = data.first(std::min<std::size_t>(data.size(), 4096));
    std::size_t control = std::count_if(head.begin(), head.end(), [](std::uint8_t b) {
        return b < 32 && b != 9 && b != 10 && b != 13;
    });
    return control * 50 < head.size();
}

std::vector<OutputFormat> formats(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    if (SoundResource::isAIFF(file)) {
        if (file.data.empty()) return {};
        return {F::aiff};
    }
    if (SoundResource::isSoundFile(file)) {
        if (anyDecoded(soundsOf(file))) return {F::wav};
        return {};
    }
    Class cls = classOf(file);
    if (isPicture(cls)) return pictureFormats;
    if (auto wp = WordPerfect::identify(file, bridge)) {
        if (wp->readable) return documentFormats;
        return {};
    }
    if (auto doc = ClassicDocuments::identify(file, bridge); doc && doc->readable) {
        switch (doc->kind) {
        case Kind::unknown: return {};
        case Kind::text: return documentFormats;
        case Kind::drawing:
        case Kind::paint:
        case Kind::presentation: return pictureFormats;
        case Kind::spreadsheet:
        case Kind::database: return {F::csv};
        }
    }
    if (cls == Class::text) return textFormats;
    return {};
}

bool isPasswordProblem(std::string_view reason) {
    return reason == WordPerfect::passwordText || reason == ClassicDocuments::passwordText;
}

std::optional<std::string> passwordProblem(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    if (auto wp = WordPerfect::identify(file, bridge))
        return wp->readable ? std::nullopt : std::optional<std::string>(WordPerfect::passwordText);
    if (auto doc = ClassicDocuments::identify(file, bridge); doc && !doc->readable)
        return std::string(ClassicDocuments::passwordText);
    return std::nullopt;
}

Rendered render(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    // 1. AIFF, passed through as it is.
    if (SoundResource::isAIFF(file)) return rendered::Audio{file.data};

    // 2. Sound files with at least one sound resource.
    if (SoundResource::isSoundFile(file)) {
        auto sounds = soundsOf(file);
        if (!sounds.empty()) return rendered::Sounds{std::move(sounds)};
    }

    // Nothing in either fork: empty, not a damaged document or picture. An empty text file
    // is text all the same, with no characters.
    const Class cls = classOf(file);
    if (file.data.empty() && file.resource.empty()) {
        if (cls == Class::text) return rendered::Text{};
        return unsupported(std::string(emptyFileText));
    }

    // 3. Pictures.
    if (auto picture = renderPicture(file, cls, bridge)) return std::move(*picture);

    // 4. WordPerfect ends the rendering once found.
    if (auto wp = WordPerfect::identify(file, bridge)) {
        // The same sentence everywhere a document behind a password is met.
        if (!wp->readable) return unsupported(std::string(WordPerfect::passwordText));
        try {
            return rendered::Document{WordPerfect::html(file, bridge), wp->format};
        } catch (const DiskError& error) {
            if (DocumentLimits::isTooComplex(error) || isPassword(error)) return unsupported(error.text());
            return unsupported("This " + wp->format + " document couldn’t be read. It may be damaged.");
        } catch (const std::exception&) {
            return unsupported("This " + wp->format + " document couldn’t be read. It may be damaged.");
        }
    }

    // 5. Classic documents that read without a password. The identification is kept for
    // step 7.
    const auto doc = ClassicDocuments::identify(file, bridge);
    if (doc && doc->readable) {
        switch (doc->kind) {
        case Kind::text:
            try {
                return rendered::Document{ClassicDocuments::html(file, bridge), doc->format};
            } catch (const DiskError& error) {
                if (DocumentLimits::isTooComplex(error) || isPassword(error)) return unsupported(error.text());
            } catch (const std::exception&) {
            }
            break;
        case Kind::spreadsheet:
        case Kind::database:
            try {
                return rendered::Table{ClassicDocuments::csvSheets(file, bridge), doc->format};
            } catch (const DiskError& error) {
                if (isPassword(error)) return unsupported(error.text());
                return unsupported("This " + doc->format + " " +
                                   (doc->kind == Kind::spreadsheet ? "spreadsheet" : "database") +
                                   " couldn’t be read. It may be damaged.");
            } catch (const std::exception&) {
                return unsupported("This " + doc->format + " " +
                                   (doc->kind == Kind::spreadsheet ? "spreadsheet" : "database") +
                                   " couldn’t be read. It may be damaged.");
            }
            break;
        case Kind::drawing:
        case Kind::paint:
        case Kind::presentation:
            try {
                return rendered::Drawing{ClassicDocuments::svgPages(file, bridge), doc->format};
            } catch (const DiskError& error) {
                if (isPassword(error)) return unsupported(error.text());
            } catch (const std::exception&) {
            }
            break;
        case Kind::unknown:
            break;
        }
    }

    // 6. Text, typed or untyped.
    if (cls == Class::text || (file.type().isZero() && looksLikeText(file.data)))
        return rendered::Text{MacRoman::text(file.data)};

    // 7. A classic document behind a password.
    if (doc && !doc->readable) return unsupported(std::string(ClassicDocuments::passwordText));

    // 8. Anything else.
    return unsupported("Morvane can’t convert this kind of file. You can still copy it out as it is.");
}

std::string detectedFormat(const MacFile& file, const DocumentBridgeFunctions& bridge) {
    if (auto wp = WordPerfect::identify(file, bridge))
        return wp->format + (wp->readable ? "" : " (password-protected)");
    auto describe = [&] { return FileKinds::describe(file.name, file.type(), file.creator()); };
    if (isPicture(classOf(file))) return describe();
    auto doc = ClassicDocuments::identify(file, bridge);
    if (!doc) return describe();
    return doc->format + " " + kindWord(doc->kind) + (doc->readable ? "" : " (password-protected)");
}

} // namespace tamsel::Converter

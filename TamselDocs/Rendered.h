#pragma once

#include "OutputFormat.h"
#include "bytes/Bytes.h"
#include "media/Bitmap.h"
#include "media/SoundResource.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tamsel {

// A classic file turned into something current software can show or write. Plain values,
// safe to hand between threads.
namespace rendered {

struct Picture {
    Bitmap bitmap;
    std::optional<std::string> note; // a sentence shown beside the picture
    // Why the picture can't be converted, for one drawn smaller than it is; nothing when it
    // can be.
    std::optional<std::string> refusal = std::nullopt;
};
struct Document {
    std::string html;
    std::string format; // display name of the detected format ("MacWrite")
};
struct Drawing {
    std::vector<std::string> svg; // one whole SVG document per page, in page order
    std::string format;
};
struct Text {
    std::string text;
};
struct Table {
    std::vector<std::string> csv; // one CSV text per sheet
    std::string format;
};
struct Sounds {
    std::vector<NamedSound> sounds;
};
struct Audio {
    Bytes bytes; // an AIFF or AIFF-C file as it is
};
struct Unsupported {
    std::string reason; // a complete sentence for the user
};

} // namespace rendered

using Rendered = std::variant<rendered::Picture, rendered::Document, rendered::Drawing,
                              rendered::Text, rendered::Table, rendered::Sounds, rendered::Audio,
                              rendered::Unsupported>;

// The formats the rendition can be written in, in the order they are offered.
inline std::vector<OutputFormat> formats(const Rendered& rendition) {
    using F = OutputFormat;
    struct Visit {
        std::vector<F> operator()(const rendered::Picture&) const { return {F::png, F::pdf}; }
        std::vector<F> operator()(const rendered::Document&) const {
            return {F::docx, F::rtf, F::pdf, F::txt};
        }
        std::vector<F> operator()(const rendered::Drawing&) const { return {F::png, F::pdf}; }
        std::vector<F> operator()(const rendered::Text&) const {
            return {F::txt, F::rtf, F::docx, F::pdf};
        }
        std::vector<F> operator()(const rendered::Table&) const { return {F::csv}; }
        std::vector<F> operator()(const rendered::Sounds& s) const {
            bool any = std::any_of(s.sounds.begin(), s.sounds.end(),
                                   [](const NamedSound& n) { return n.sound.has_value(); });
            return any ? std::vector<F>{F::wav} : std::vector<F>{};
        }
        std::vector<F> operator()(const rendered::Audio&) const { return {F::aiff}; }
        std::vector<F> operator()(const rendered::Unsupported&) const { return {}; }
    };
    return std::visit(Visit{}, rendition);
}

// A short description: "576 × 720 picture", "ClarisWorks tables, 2 sheets", "3 sounds".
inline std::string summary(const Rendered& rendition) {
    struct Visit {
        std::string operator()(const rendered::Picture& p) const {
            return std::to_string(p.bitmap.width) + " \u00D7 " + std::to_string(p.bitmap.height) +
                   " picture";
        }
        std::string operator()(const rendered::Document& d) const {
            return d.format + " document";
        }
        std::string operator()(const rendered::Drawing& d) const {
            if (d.svg.size() == 1) return d.format + " drawing";
            return d.format + " drawing, " + std::to_string(d.svg.size()) + " pages";
        }
        std::string operator()(const rendered::Text&) const { return "Text"; }
        std::string operator()(const rendered::Table& t) const {
            if (t.csv.size() == 1) return t.format + " table";
            return t.format + " tables, " + std::to_string(t.csv.size()) + " sheets";
        }
        std::string operator()(const rendered::Sounds& s) const {
            if (s.sounds.size() == 1) return "Sound";
            return std::to_string(s.sounds.size()) + " sounds";
        }
        std::string operator()(const rendered::Audio&) const { return "AIFF sound"; }
        std::string operator()(const rendered::Unsupported& u) const { return u.reason; }
    };
    return std::visit(Visit{}, rendition);
}

} // namespace tamsel

#include "DocumentBridge.h"

#include <libmwaw/libmwaw.hxx>
#include <libwpd/libwpd.h>
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>

#include <cstdlib>
#include <cstring>

namespace {

// Statuses the bridge writes itself (see the header's table).
constexpr int32_t mwawFailed = 5;
constexpr int32_t mwawRefused = 6;
constexpr int32_t wpdFailed = 6;
constexpr int32_t wpdRefused = 7;
// The libraries' own codes for a document that needs a password (none is ever supplied)
// and for one whose encryption they can't undo.
constexpr int32_t mwawPasswordMismatch = 4;
constexpr int32_t wpdUnsupportedEncryption = 3;
constexpr int32_t wpdPasswordMismatch = 4;

constexpr size_t maxLength = 0xFFFFFFFEu;

bool accepted(const uint8_t *bytes, size_t length) {
    return bytes != nullptr && length >= 1 && length <= maxLength;
}

void set(int32_t *out, int32_t value) {
    if (out) *out = value;
}

librevenge::RVNGStringStream stream(const uint8_t *bytes, size_t length) {
    return {bytes, static_cast<unsigned int>(length)};
}

char *copy(const char *text) {
    const size_t n = std::strlen(text);
    auto *out = static_cast<char *>(std::malloc(n + 1));
    if (out) std::memcpy(out, text, n + 1);
    return out;
}

// The calloc'd array of malloc'd copies, or NULL for an empty vector or a failed calloc.
char **copy(const librevenge::RVNGStringVector &vector, int32_t *count) {
    const unsigned n = vector.size();
    if (n == 0) return nullptr;
    auto **pages = static_cast<char **>(std::calloc(n, sizeof(char *)));
    if (!pages) return nullptr;
    for (unsigned i = 0; i < n; ++i) pages[i] = copy(vector[i].cstr());
    set(count, static_cast<int32_t>(n));
    return pages;
}

struct Probe {
    MWAWDocument::Confidence confidence = MWAWDocument::MWAW_C_NONE;
    MWAWDocument::Type type = MWAWDocument::MWAW_T_UNKNOWN;
    MWAWDocument::Kind kind = MWAWDocument::MWAW_K_UNKNOWN;
};

Probe probe(librevenge::RVNGInputStream &input) {
    Probe p;
    p.confidence = MWAWDocument::isFileFormatSupported(&input, p.type, p.kind);
    return p;
}

// An encrypted document of a kind the caller reads: the password status, as parsing
// without a password would end. Anything else below excellent: refused.
void refuse(const Probe &p, bool kindAccepted, int32_t *status) {
    const bool encrypted = p.confidence == MWAWDocument::MWAW_C_UNSUPPORTED_ENCRYPTION ||
                           p.confidence == MWAWDocument::MWAW_C_SUPPORTED_ENCRYPTION;
    set(status, encrypted && kindAccepted ? mwawPasswordMismatch : mwawRefused);
}

void rewind(librevenge::RVNGInputStream &input) {
    input.seek(0, librevenge::RVNG_SEEK_SET);
}

// Runs one page-array parse: the probe must be excellent and of an accepted kind, then
// `parse` fills the vector.
template <typename Accepts, typename Parse>
char **mwawPages(const uint8_t *bytes, size_t length, int32_t *count, int32_t *status,
                 Accepts accepts, Parse parse) {
    set(count, 0);
    set(status, mwawFailed);
    if (!accepted(bytes, length)) return nullptr;
    try {
        auto input = stream(bytes, length);
        const Probe p = probe(input);
        if (p.confidence != MWAWDocument::MWAW_C_EXCELLENT) {
            refuse(p, accepts(p.kind), status);
            return nullptr;
        }
        librevenge::RVNGStringVector vector;
        int32_t result = 0;
        if (!parse(input, p.kind, vector, result)) {
            set(status, mwawRefused);
            return nullptr;
        }
        set(status, result);
        if (result != MWAWDocument::MWAW_R_OK) return nullptr;
        return copy(vector, count);
    } catch (...) {
        set(status, mwawFailed);
        return nullptr;
    }
}

} // namespace

extern "C" {

tsm_mwaw_identity tsm_mwaw_identify(const uint8_t *bytes, size_t length) {
    tsm_mwaw_identity identity{0, 0, 0};
    if (!accepted(bytes, length)) return identity;
    try {
        auto input = stream(bytes, length);
        const Probe p = probe(input);
        identity.kind = static_cast<int32_t>(p.kind);
        identity.type = static_cast<int32_t>(p.type);
        identity.confidence = static_cast<int32_t>(p.confidence);
    } catch (...) {
        identity = {0, 0, 0};
    }
    return identity;
}

char *tsm_mwaw_text_html(const uint8_t *bytes, size_t length, int32_t *status) {
    set(status, mwawFailed);
    if (!accepted(bytes, length)) return nullptr;
    try {
        auto input = stream(bytes, length);
        const Probe p = probe(input);
        if (p.confidence != MWAWDocument::MWAW_C_EXCELLENT || p.kind != MWAWDocument::MWAW_K_TEXT) {
            refuse(p, p.kind == MWAWDocument::MWAW_K_TEXT, status);
            return nullptr;
        }
        librevenge::RVNGString html;
        librevenge::RVNGHTMLTextGenerator generator(html);
        rewind(input);
        const auto result = MWAWDocument::parse(&input, &generator, nullptr);
        set(status, result);
        if (result != MWAWDocument::MWAW_R_OK) return nullptr;
        return copy(html.cstr());
    } catch (...) {
        set(status, mwawFailed);
        return nullptr;
    }
}

char **tsm_mwaw_svg_pages(const uint8_t *bytes, size_t length, int32_t *count, int32_t *status) {
    return mwawPages(bytes, length, count, status,
                     [](MWAWDocument::Kind kind) {
                         return kind == MWAWDocument::MWAW_K_DRAW || kind == MWAWDocument::MWAW_K_PAINT ||
                                kind == MWAWDocument::MWAW_K_PRESENTATION;
                     },
                     [](librevenge::RVNGInputStream &input, MWAWDocument::Kind kind,
                        librevenge::RVNGStringVector &pages, int32_t &result) {
                         if (kind == MWAWDocument::MWAW_K_DRAW || kind == MWAWDocument::MWAW_K_PAINT) {
                             // No namespace prefix, so the elements read <svg>, <path>, ...
                             librevenge::RVNGSVGDrawingGenerator generator(pages, "");
                             rewind(input);
                             result = MWAWDocument::parse(&input, &generator, nullptr);
                             return true;
                         }
                         if (kind == MWAWDocument::MWAW_K_PRESENTATION) {
                             librevenge::RVNGSVGPresentationGenerator generator(pages);
                             rewind(input);
                             result = MWAWDocument::parse(&input, &generator, nullptr);
                             return true;
                         }
                         return false;
                     });
}

char **tsm_mwaw_csv_sheets(const uint8_t *bytes, size_t length, int32_t *count, int32_t *status) {
    return mwawPages(bytes, length, count, status,
                     [](MWAWDocument::Kind kind) {
                         return kind == MWAWDocument::MWAW_K_SPREADSHEET || kind == MWAWDocument::MWAW_K_DATABASE;
                     },
                     [](librevenge::RVNGInputStream &input, MWAWDocument::Kind kind,
                        librevenge::RVNGStringVector &sheets, int32_t &result) {
                         if (kind != MWAWDocument::MWAW_K_SPREADSHEET &&
                             kind != MWAWDocument::MWAW_K_DATABASE)
                             return false;
                         librevenge::RVNGCSVSpreadsheetGenerator generator(sheets, false);
                         rewind(input);
                         result = MWAWDocument::parse(&input, &generator, nullptr);
                         return true;
                     });
}

void tsm_mwaw_free(char *string) {
    std::free(string);
}

void tsm_mwaw_free_pages(char **pages, int32_t count) {
    if (!pages) return;
    for (int32_t i = 0; i < count; ++i) std::free(pages[i]);
    std::free(pages);
}

int32_t tsm_wpd_confidence(const uint8_t *bytes, size_t length) {
    if (!accepted(bytes, length)) return 0;
    try {
        auto input = stream(bytes, length);
        return static_cast<int32_t>(libwpd::WPDocument::isFileFormatSupported(&input));
    } catch (...) {
        return 0;
    }
}

char *tsm_wpd_text_html(const uint8_t *bytes, size_t length, int32_t *status) {
    set(status, wpdFailed);
    if (!accepted(bytes, length)) return nullptr;
    try {
        auto input = stream(bytes, length);
        const libwpd::WPDConfidence confidence = libwpd::WPDocument::isFileFormatSupported(&input);
        if (confidence != libwpd::WPD_CONFIDENCE_EXCELLENT) {
            // A WordPerfect document behind a password: libwpd could undo its encryption
            // with the password, which is never supplied, or it can't undo it at all.
            if (confidence == libwpd::WPD_CONFIDENCE_SUPPORTED_ENCRYPTION)
                set(status, wpdPasswordMismatch);
            else if (confidence == libwpd::WPD_CONFIDENCE_UNSUPPORTED_ENCRYPTION)
                set(status, wpdUnsupportedEncryption);
            else
                set(status, wpdRefused);
            return nullptr;
        }
        librevenge::RVNGString html;
        librevenge::RVNGHTMLTextGenerator generator(html);
        rewind(input);
        const auto result = libwpd::WPDocument::parse(&input, &generator, nullptr);
        set(status, result);
        if (result != libwpd::WPD_OK) return nullptr;
        return copy(html.cstr());
    } catch (...) {
        set(status, wpdFailed);
        return nullptr;
    }
}

} // extern "C"

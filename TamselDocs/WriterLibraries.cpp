// The libraries under the writers: cairo for pictures to PDF, librsvg over cairo for SVG
// drawings to pixels or vector PDF pages, libzip for Word packages. The programs open this
// file as the module morvane-writers; tests and tools link it (WriterLibrariesLinked.cpp).
// GLib's headers name a member `signals`, which Qt defines as a keyword: they come first.
#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zip.h>

#include "DocumentWriter.h"
#include "WriterLibraries.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace tamsel::DocumentWriter {

namespace {

using Sizer = WriterLibraries::Sizer;

struct HandleFree {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleFree>;
struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
struct ContextFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextFree>;

// A drawing loaded by librsvg: its handle and its size in points.
struct Drawing {
    Handle handle;
    double width = 0;
    double height = 0;
};

// The picture type that a base64 payload's first bytes show, for the types librsvg reads.
std::string_view sniffedType(std::string_view payload) {
    if (payload.starts_with("iVBORw0KGgo")) return "image/png";
    if (payload.starts_with("/9j/")) return "image/jpeg";
    if (payload.starts_with("R0lGOD")) return "image/gif";
    return {};
}

// librevenge labels the PNG it makes of a paint picture "image/pict", and librsvg, which
// goes by the declared type, then draws nothing. Each `data:` picture whose bytes show
// another type than the declared one is relabelled.
std::string withTrueTypes(std::string_view svg) {
    static constexpr std::string_view prefix = "data:image/";
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = svg.find(prefix); at != std::string_view::npos; at = svg.find(prefix, at + 1)) {
        const std::size_t typeStart = at + 5; // after "data:"
        const std::size_t comma = svg.find(',', typeStart);
        if (comma == std::string_view::npos || comma - typeStart > 64) continue;
        const std::string_view header = svg.substr(typeStart, comma - typeStart);
        if (!header.ends_with(";base64")) continue;
        const std::string_view declared = header.substr(0, header.size() - 7);
        const std::string_view sniffed = sniffedType(svg.substr(comma + 1, 16));
        if (sniffed.empty() || sniffed == declared) continue;
        out.append(svg.substr(done, typeStart - done));
        out.append(sniffed);
        done = typeStart + declared.size();
    }
    if (done == 0) return std::string(svg);
    out.append(svg.substr(done));
    return out;
}

// The SVG at 72 dots an inch, so lengths in inches come out in points. The handle has no
// base file: librsvg then resolves no address but `data:`, and reads nothing from disk.
std::optional<Drawing> load(std::string_view svg) {
    if (svg.empty()) return std::nullopt;
    const std::string text = withTrueTypes(svg);
    GError* error = nullptr;
    Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error));
    if (error) g_error_free(error);
    if (!handle) return std::nullopt;
    rsvg_handle_set_dpi(handle.get(), 72);

    Drawing drawing;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &drawing.width, &drawing.height)) {
        // No absolute width and height: the view box gives the size, in points.
        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength width{}, height{};
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &width, &hasHeight, &height, &hasViewBox,
                                             &viewBox);
        if (!hasViewBox) return std::nullopt;
        drawing.width = viewBox.width;
        drawing.height = viewBox.height;
    }
    if (!(drawing.width > 0) || !(drawing.height > 0) || !std::isfinite(drawing.width) ||
        !std::isfinite(drawing.height))
        return std::nullopt;
    drawing.handle = std::move(handle);
    return drawing;
}

bool render(const Drawing& drawing, cairo_t* cr) {
    const RsvgRectangle viewport{0, 0, drawing.width, drawing.height};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(drawing.handle.get(), cr, &viewport, &error);
    if (error) g_error_free(error);
    return drawn;
}

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A PDF surface writing into `out`; its first page is `width` × `height` points.
Surface pdfSurface(Bytes& out, double width, double height) {
    Surface surface(cairo_pdf_surface_create_for_stream(appendTo, &out, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Morvane");
    return surface;
}

// Finishes the surface and hands back what it wrote, or nothing when cairo failed.
std::optional<Bytes> finish(Surface surface, Bytes& out) {
    cairo_surface_finish(surface.get());
    const bool ok = cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
    surface.reset();
    if (!ok) return std::nullopt;
    return std::move(out);
}

Bytes picturesPDF(const std::vector<QImage>& images) {
    Bytes out;
    if (images.empty()) return out;
    Surface surface = pdfSurface(out, std::max(1, images.front().width()), std::max(1, images.front().height()));
    if (!surface) return {};
    for (const QImage& source : images) {
        if (source.isNull()) continue;
        QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) continue;
        // Format_ARGB32_Premultiplied is cairo's ARGB32: 32-bit native-endian words.
        Surface picture(cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(),
                                                            image.height(), static_cast<int>(image.bytesPerLine())));
        if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) return {};
        // cairo stores the pixels with Flate (never JPEG without JPEG data attached), an
        // opaque picture without a mask and a black-and-white one at 1 bit a pixel.
        cairo_pdf_surface_set_size(surface.get(), image.width(), image.height());
        Context cr(cairo_create(surface.get()));
        cairo_set_source_surface(cr.get(), picture.get(), 0, 0);
        // No smoothing: the viewer shows each pixel as a sharp square.
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
        cairo_paint(cr.get());
        cairo_show_page(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return {};
    }
    return finish(std::move(surface), out).value_or(Bytes{});
}

bool drawingSize(std::string_view svg, double* width, double* height) {
    const auto drawing = load(svg);
    if (!drawing) return false;
    *width = drawing->width;
    *height = drawing->height;
    return true;
}

bool raster(std::string_view svg, double scale, std::int64_t pixelLimit, Sizer sizer, int* outWidth,
            int* outHeight, Bytes* rgba) {
    const auto drawing = load(svg);
    if (!drawing) return false;
    const auto size = sizer(drawing->width, drawing->height, scale, pixelLimit);
    if (!size) return false;
    const int w = size->width, h = size->height;
    const double width = w, height = h;
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) <= 0) return false;

    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    {
        Context cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        cairo_scale(cr.get(), width / drawing->width, height / drawing->height);
        if (!render(*drawing, cr.get())) return false;
    }
    cairo_surface_flush(surface.get());

    Bytes& result = *rgba;
    result.assign(std::size_t(w) * h * 4, 0);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        std::uint8_t* to = result.data() + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t argb = row[x];
            to[x * 4 + 0] = std::uint8_t(argb >> 16);
            to[x * 4 + 1] = std::uint8_t(argb >> 8);
            to[x * 4 + 2] = std::uint8_t(argb);
            to[x * 4 + 3] = std::uint8_t(argb >> 24);
        }
    }
    *outWidth = w;
    *outHeight = h;
    return true;
}

bool drawingsPDF(const std::vector<std::string>& svgPages, Bytes* pdf) {
    std::vector<Drawing> drawings;
    for (const std::string& page : svgPages) {
        if (auto drawing = load(page)) drawings.push_back(std::move(*drawing));
    }
    if (drawings.empty()) return false;

    Bytes out;
    Surface surface = pdfSurface(out, drawings.front().width, drawings.front().height);
    if (!surface) return false;
    for (const Drawing& drawing : drawings) {
        cairo_pdf_surface_set_size(surface.get(), drawing.width, drawing.height);
        Context cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        render(drawing, cr.get());
        cairo_show_page(cr.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
    }
    auto finished = finish(std::move(surface), out);
    if (!finished) return false;
    *pdf = std::move(*finished);
    return true;
}

// --- libzip ---

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SourceCloser {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

bool zipped(const std::vector<std::pair<const char*, const std::string*>>& parts, Bytes* zip) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceCloser> target(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!target) return false;
    zip_source_keep(target.get()); // the archive frees its reference; ours reads the bytes
    zip_error_init(&error);
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(target.get()); // the reference the archive did not take
        return false;
    }
    for (const auto& [name, data] : parts) {
        zip_source_t* source = zip_source_buffer(archive.get(), data->data(), data->size(), 0);
        if (!source) return false;
        const zip_int64_t index = zip_file_add(archive.get(), name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) < 0 ||
            zip_file_set_dostime(archive.get(), static_cast<zip_uint64_t>(index), 0, (1 << 5) | 1, 0) < 0)
            return false;
    }
    if (zip_close(archive.get()) < 0) return false;
    (void)archive.release(); // closed and freed

    zip_stat_t stat;
    if (zip_source_stat(target.get(), &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        zip_source_open(target.get()) < 0)
        return false;
    Bytes& out = *zip;
    out.assign(static_cast<std::size_t>(stat.size), 0);
    const zip_int64_t read = zip_source_read(target.get(), out.data(), out.size());
    zip_source_close(target.get());
    return read == static_cast<zip_int64_t>(out.size());
}

} // namespace

extern const WriterLibraries linkedWriters{picturesPDF, drawingSize, raster, drawingsPDF, zipped};

} // namespace tamsel::DocumentWriter

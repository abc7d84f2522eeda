// Imports random text as HTML (or refuses it as too complex) and as plain text and writes it as plain text, as a PDF of
// a few pages, as a Word document and as Rich Text. Every part of the Word document must
// be well-formed XML and the Rich Text's braces must balance. The import reads only data:
// resources, so nothing outside the input is touched.
// Links: TamselDocs PkgConfig::ZIP_LIBRARY pugixml::pugixml
#include "DocumentWriter.h"
#include "bytes/DiskError.h"

#include "OffscreenQt.h"

#include <pugixml.hpp>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void checkDocx(const tamsel::Bytes& docx) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(docx.data(), docx.size(), 0, &error);
    if (!source) __builtin_trap();
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!archive) __builtin_trap();
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    if (entries < 4) __builtin_trap();
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) < 0) __builtin_trap();
        std::vector<char> part(static_cast<std::size_t>(stat.size));
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file || zip_fread(file, part.data(), part.size()) != static_cast<zip_int64_t>(part.size()))
            __builtin_trap();
        zip_fclose(file);
        pugi::xml_document xml;
        if (!xml.load_buffer(part.data(), part.size(), pugi::parse_default, pugi::encoding_utf8)) __builtin_trap();
    }
    zip_discard(archive);
}

void checkRTF(const tamsel::Bytes& rtf) {
    if (std::string_view(reinterpret_cast<const char*>(rtf.data()), rtf.size()).substr(0, 6) != "{\\rtf1")
        __builtin_trap();
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') ++i;
        else if (rtf[i] == '{') ++depth;
        else if (rtf[i] == '}' && --depth < 0) __builtin_trap();
        else if (rtf[i] >= 0x80) __builtin_trap(); // everything beyond ASCII is escaped
    }
    if (depth != 0) __builtin_trap();
}

void writeAll(const tamsel::AttributedText& text) {
    checkDocx(tamsel::DocumentWriter::docx(text));
    checkRTF(tamsel::DocumentWriter::rtf(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    startQt();
    // Inputs up to a megabyte must stay bounded: the import limits see to that.
    if (size > (1u << 20)) return 0;
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    try {
        const tamsel::AttributedText text = tamsel::DocumentWriter::attributedString(html);
        (void)text.paragraphs();
        const tamsel::Bytes plain = tamsel::DocumentWriter::write(text, tamsel::OutputFormat::txt);
        const auto pdf = tamsel::DocumentWriter::paginatedPDF(text, 4);
        if (pdf.bytes.empty() || pdf.pages < 1 || pdf.pages > 4) __builtin_trap();
        (void)plain;
        writeAll(text);
    } catch (const tamsel::DiskError& e) {
        if (e.kind() != tamsel::DiskError::Kind::corrupt && !tamsel::DocumentLimits::isTooComplex(e))
            __builtin_trap();
    }
    writeAll(tamsel::DocumentWriter::plainAttributedString(html));
    return 0;
}

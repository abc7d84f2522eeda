// Imports random text as HTML and writes it as plain text and as a PDF of a few pages.
// The import reads only data: resources, so nothing outside the input is touched.
// Links: TamselDocs
#include "DocumentWriter.h"
#include "bytes/DiskError.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void startQt() {
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "RenderDocumentExportFuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    startQt();
    // Layout time grows with the text; the fuzzer looks for faults, not for long documents.
    if (size > 65536) return 0;
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    try {
        const tamsel::AttributedText text = tamsel::DocumentWriter::attributedString(html);
        (void)text.paragraphs();
        const tamsel::Bytes plain = tamsel::DocumentWriter::write(text, tamsel::OutputFormat::txt);
        const auto pdf = tamsel::DocumentWriter::paginatedPDF(text, 4);
        if (pdf.bytes.empty() || pdf.pages < 1 || pdf.pages > 4) __builtin_trap();
        (void)plain;
    } catch (const tamsel::DiskError& e) {
        if (e.kind() != tamsel::DiskError::Kind::corrupt) __builtin_trap();
    }
    return 0;
}

#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tamsel {

// The formats a classic file can be saved in. The id is also the file extension.
enum class OutputFormat { png, pdf, docx, rtf, txt, csv, wav, aiff };

inline constexpr std::array<OutputFormat, 8> allOutputFormats = {
    OutputFormat::png, OutputFormat::pdf, OutputFormat::docx, OutputFormat::rtf,
    OutputFormat::txt, OutputFormat::csv, OutputFormat::wav,  OutputFormat::aiff};

inline constexpr std::string_view id(OutputFormat format) {
    switch (format) {
    case OutputFormat::png: return "png";
    case OutputFormat::pdf: return "pdf";
    case OutputFormat::docx: return "docx";
    case OutputFormat::rtf: return "rtf";
    case OutputFormat::txt: return "txt";
    case OutputFormat::csv: return "csv";
    case OutputFormat::wav: return "wav";
    case OutputFormat::aiff: return "aiff";
    }
    return "";
}

inline constexpr std::string_view fileExtension(OutputFormat format) {
    return id(format);
}

// The text of menus, pickers and error messages.
inline constexpr std::string_view title(OutputFormat format) {
    switch (format) {
    case OutputFormat::png: return "PNG picture";
    case OutputFormat::pdf: return "PDF";
    case OutputFormat::docx: return "Word (.docx)";
    case OutputFormat::rtf: return "Rich Text (.rtf)";
    case OutputFormat::txt: return "Plain text";
    case OutputFormat::csv: return "CSV (.csv)";
    case OutputFormat::wav: return "WAV sound";
    case OutputFormat::aiff: return "AIFF sound (as it is)";
    }
    return "";
}

// The format whose id is exactly `text`; nothing for any other text ("PNG", "jpg").
inline constexpr std::optional<OutputFormat> outputFormat(std::string_view text) {
    for (OutputFormat format : allOutputFormats) {
        if (id(format) == text) return format;
    }
    return std::nullopt;
}

} // namespace tamsel

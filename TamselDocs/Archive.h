#pragma once

#include "OutputFormat.h"
#include "wrappers/ForkWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// The records that carry a batch conversion between the application and the run.

// What the user chose for the next batch conversion.
struct ArchiveOptions {
    OutputFormat documents = OutputFormat::docx;
    OutputFormat pictures = OutputFormat::png;
    bool copyOthers = true;
    ForkFormat forkFormat = ForkFormat::native;

    // The format to convert a file to, from the formats it offers (in their order).
    std::optional<OutputFormat> format(const std::vector<OutputFormat>& offered) const {
        if (offered.empty()) return std::nullopt;
        auto offers = [&](OutputFormat f) {
            return std::find(offered.begin(), offered.end(), f) != offered.end();
        };
        OutputFormat first = offered.front();
        bool isDocument = first == OutputFormat::docx || first == OutputFormat::rtf ||
                          first == OutputFormat::pdf || first == OutputFormat::txt;
        if (isDocument && offers(documents)) return documents;
        bool isPicture = first == OutputFormat::png || first == OutputFormat::pdf;
        if (isPicture && offers(pictures)) return pictures;
        return first;
    }

    bool operator==(const ArchiveOptions&) const = default;
};

// One line of a batch report.
struct ArchiveEntry {
    enum class Outcome { converted, copied, failed, skipped, notOpened };

    std::string image;  // the image's path relative to the source folder
    std::string path;   // the file inside the image, "/"-separated; "" for the whole image
    Outcome outcome = Outcome::converted;
    std::string output; // the written file relative to the output folder; "" when none
    std::string note;

    bool operator==(const ArchiveEntry&) const = default;
};

inline constexpr std::array<ArchiveEntry::Outcome, 5> allArchiveOutcomes = {
    ArchiveEntry::Outcome::converted, ArchiveEntry::Outcome::copied, ArchiveEntry::Outcome::failed,
    ArchiveEntry::Outcome::skipped, ArchiveEntry::Outcome::notOpened};

// Shown in the sheet, the HTML and the CSV.
inline constexpr std::string_view title(ArchiveEntry::Outcome outcome) {
    switch (outcome) {
    case ArchiveEntry::Outcome::converted: return "Converted";
    case ArchiveEntry::Outcome::copied: return "Copied";
    case ArchiveEntry::Outcome::failed: return "Failed";
    case ArchiveEntry::Outcome::skipped: return "Skipped";
    case ArchiveEntry::Outcome::notOpened: return "Image not opened";
    }
    return "";
}

inline constexpr std::optional<ArchiveEntry::Outcome> archiveOutcome(std::string_view text) {
    for (auto outcome : allArchiveOutcomes) {
        if (title(outcome) == text) return outcome;
    }
    return std::nullopt;
}

// The problem outcomes, which the indexes list first.
inline constexpr bool isProblem(ArchiveEntry::Outcome outcome) {
    return outcome == ArchiveEntry::Outcome::failed || outcome == ArchiveEntry::Outcome::notOpened;
}

// Where a batch run is: reported before each image and each file.
struct ArchiveProgress {
    int image = 0;      // from 1
    int images = 0;
    std::string name;   // the image's path relative to the source folder
    int file = 0;       // from 1 across the image's volumes; 0 while the image opens
    int files = 0;

    bool operator==(const ArchiveProgress&) const = default;
};

// The result of one batch run.
struct ArchiveReport {
    std::vector<ArchiveEntry> entries;
    int images = 0; // every image the run was given, reached or not
    bool cancelled = false;
    std::optional<std::filesystem::path> indexHTML;
    std::optional<std::filesystem::path> indexCSV;

    int count(ArchiveEntry::Outcome outcome) const {
        return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                              [&](const ArchiveEntry& e) {
                                                  return e.outcome == outcome;
                                              }));
    }

    // "3 of 4 images opened, 0 converted, 0 copied, 1 couldn’t be converted. Stopped before
    // the end."
    std::string summary() const {
        using O = ArchiveEntry::Outcome;
        std::string text = std::to_string(images - count(O::notOpened)) + " of " +
                           std::to_string(images) + (images == 1 ? " image" : " images") +
                           " opened, " + std::to_string(count(O::converted)) + " converted, " +
                           std::to_string(count(O::copied)) + " copied";
        if (int failed = count(O::failed); failed > 0)
            text += ", " + std::to_string(failed) + " couldn\u2019t be converted";
        text += ".";
        if (cancelled) text += " Stopped before the end.";
        return text;
    }

    bool operator==(const ArchiveReport&) const = default;
};

} // namespace tamsel

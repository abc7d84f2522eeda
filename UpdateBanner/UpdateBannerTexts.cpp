#include "UpdateBannerTexts.h"

#include <cstring>

namespace tamsel::UpdateBannerTexts {
namespace {

// One row per text. A language column added later holds nullptr where it has no translation.
struct Row {
    const char* en;
};

constexpr Row rows[] = {
    // The bar's buttons and their accessibility hints.
    {"What’s New"},
    {"Skip This Version"},
    {"Later"},
    {"Install"},
    {"Restart to Update"},
    {"Shows what changed in version %1."},
    {"Won’t offer version %1 again. Later versions still show here."},
    {"Hides this until the next check."},
    {"Opens the update’s download page in your browser."},
    // The announcement when an offer appears.
    {"%1 %2 is available. The update bar is at the top of the window."},
    // The bar and its release-notes popover.
    {"%1 %2 is available"},
    {"You have version %1."},
    {"Version %1"},
    {"Update available"},
    {"What’s New in %1 %2"},
    {"Open Release Notes"},
    {"Close"},
};

const Row* find(const char* english) {
    for (const Row& row : rows)
        if (std::strcmp(row.en, english) == 0) return &row;
    return nullptr;
}

}  // namespace

QString text(const char* english, QStringView language) {
    const Row* row = find(english);
    // Only English is carried; every other language falls back to it.
    (void)language;
    return QString::fromUtf8(row ? row->en : english);
}

bool has(const char* english) { return find(english) != nullptr; }

}  // namespace tamsel::UpdateBannerTexts

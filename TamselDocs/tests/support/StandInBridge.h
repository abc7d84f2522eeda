#pragma once

#include "core/DocumentBridgeFunctions.h"

#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

// What the stand-in bridge answers: statuses and results the real libraries cannot be made
// to give (passwords, encryption, status 0 with no result). Results are copied with the C
// allocator like the bridge's own and freed through the real release functions.
struct StandIn {
    tsm_mwaw_identity identity{0, 0, 0};
    std::int32_t wpdConfidence = 0;
    std::int32_t status = 0;
    std::optional<std::string> text;                              // none: NULL
    std::optional<std::vector<std::optional<std::string>>> pages; // none: NULL array
    int calls = 0;
    std::int32_t cut = 0; // what the budgeted HTML functions report
};

// The stand-in's answers, reset to the defaults by `standInBridge()`.
StandIn& standIn();
DocumentBridgeFunctions standInBridge();

} // namespace tamsel::testing

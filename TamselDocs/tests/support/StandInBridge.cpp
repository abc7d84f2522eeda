/*
 * Builds a set of bridge functions that ignore their input and answer from one shared state
 * object. A test calls standInBridge, sets the answers, runs the code under test and may then read
 * the call count.
 */
#include "support/StandInBridge.h"

#include <cstdlib>
#include <cstring>

namespace tamsel::testing {

namespace {

// The extra byte holds the terminating null, which c_str() supplies.
char* copy(const std::string& s) {
    auto* out = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

char* text(std::int32_t* status) {
    ++standIn().calls;
    *status = standIn().status;
    return standIn().text ? copy(*standIn().text) : nullptr;
}

char** pages(std::int32_t* count, std::int32_t* status) {
    ++standIn().calls;
    *status = standIn().status;
    // Without a page list the caller's count is left untouched, and only the status is written.
    if (!standIn().pages) return nullptr;
    const auto& list = *standIn().pages;
    // The zeroed array leaves entries without a string null. One extra slot keeps a null at the
    // end and gives an empty list a real allocation.
    auto** out = static_cast<char**>(std::calloc(list.size() + 1, sizeof(char*)));
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]) out[i] = copy(*list[i]);
    *count = static_cast<std::int32_t>(list.size());
    return out;
}

} // namespace

// One object serves the whole process, so bridges made earlier also answer from the current state.
StandIn& standIn() {
    static StandIn state;
    return state;
}

DocumentBridgeFunctions standInBridge() {
    // Answers set before this call are lost, so tests set them afterwards.
    standIn() = StandIn{};
    DocumentBridgeFunctions f;
    f.mwawIdentify = [](const uint8_t*, size_t) {
        ++standIn().calls;
        return standIn().identity;
    };
    f.mwawTextHTML = [](const uint8_t*, size_t, int32_t* status) { return text(status); };
    f.mwawSVGPages = [](const uint8_t*, size_t, int32_t* count, int32_t* status) { return pages(count, status); };
    f.mwawCSVSheets = [](const uint8_t*, size_t, int32_t* count, int32_t* status) { return pages(count, status); };
    f.wpdConfidence = [](const uint8_t*, size_t) {
        ++standIn().calls;
        return standIn().wpdConfidence;
    };
    f.wpdTextHTML = [](const uint8_t*, size_t, int32_t* status) { return text(status); };
    f.mwawTextHTMLWithin = [](const uint8_t*, size_t, tsm_text_budget* budget, int32_t* status) {
        // The budget may be null. Only its cut field is written, and the text itself isn't
        // shortened.
        if (budget) budget->cut = standIn().cut;
        return text(status);
    };
    f.wpdTextHTMLWithin = [](const uint8_t*, size_t, tsm_text_budget* budget, int32_t* status) {
        if (budget) budget->cut = standIn().cut;
        return text(status);
    };
    return f;
}

} // namespace tamsel::testing

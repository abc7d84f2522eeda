// libmwaw's text documents through the bridge within the conversion budget: a status the
// header names, HTML exactly on success, and a cut only with HTML.
#include "DocumentBridge.h"
#include "core/DocumentLimits.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int32_t status = -1;
    const tamsel::DocumentLimits::TextBudget limits = tamsel::DocumentLimits::conversion;
    tsm_text_budget budget{limits.calls, limits.characters, limits.depth, -1};
    char* html = tsm_mwaw_text_html_within(data, size, &budget, &status);
    if (status < 0 || status > 6) __builtin_trap();
    if (budget.cut != 0 && (budget.cut != 1 || !html)) __builtin_trap();
    if (html) {
        if (status != 0) __builtin_trap();
        volatile std::size_t n = std::strlen(html); // the whole string is readable
        (void)n;
    }
    tsm_mwaw_free(html);
    return 0;
}

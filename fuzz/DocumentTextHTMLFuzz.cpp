#include "DocumentBridge.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int32_t status = -1;
    char* html = tsm_mwaw_text_html(data, size, &status);
    if (status < 0 || status > 6) __builtin_trap();
    if (html) {
        if (status != 0) __builtin_trap();
        volatile std::size_t n = std::strlen(html); // the whole string is readable
        (void)n;
    }
    tsm_mwaw_free(html);
    return 0;
}

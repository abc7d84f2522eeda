/*
 * Feeds raw bytes to the bridge's SVG page conversion and traps unless its outputs agree: pages
 * need status 0 and a positive count, and no pages means count 0.
 */
#include "DocumentBridge.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int32_t status = -1;
    int32_t count = -1;
    char** pages = tsm_mwaw_svg_pages(data, size, &count, &status);
    if (status < 0 || status > 6 || count < 0) __builtin_trap();
    if (!pages && count != 0) __builtin_trap();
    if (pages) {
        if (status != 0 || count == 0) __builtin_trap();
        for (int32_t i = 0; i < count; ++i)
            if (pages[i]) {
                // The volatile length forces a read through to the terminator.
                volatile std::size_t n = std::strlen(pages[i]);
                (void)n;
            }
    }
    tsm_mwaw_free_pages(pages, count);
    return 0;
}

#include "DocumentBridge.h"
#include "core/WordPerfect.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int32_t confidence = tsm_wpd_confidence(data, size);
    if (confidence < 0 || confidence > 3) __builtin_trap();
    // As a candidate by name, identify never throws and agrees with the bridge.
    tamsel::MacFile file;
    file.name = "fuzz.wpd";
    file.data.assign(data, data + size);
    const auto info = tamsel::WordPerfect::identify(file);
    if (static_cast<bool>(info) != (confidence > 0)) __builtin_trap();
    return 0;
}

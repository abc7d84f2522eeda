#include "DocumentBridge.h"
#include "core/ClassicDocuments.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tsm_mwaw_identity id = tsm_mwaw_identify(data, size);
    if (id.confidence < 0 || id.confidence > 3 || id.kind < 0 || id.kind > 6) __builtin_trap();
    // The same bytes as a file's data fork: identify never throws.
    tamsel::MacFile file;
    file.name = "fuzz";
    file.data.assign(data, data + size);
    const auto info = tamsel::ClassicDocuments::identify(file);
    if (info && info->format.empty()) __builtin_trap();
    return 0;
}

/*
 * Decodes arbitrary bytes as BinHex and traps unless a decoded file keeps its name and both forks
 * through another encode and decode.
 */
#include "bytes/DiskError.h"
#include "wrappers/BinHex.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel;
    ByteSpan input(data, size);
    try {
        auto file = BinHex::decode(input);
        if (file) {
            // What decodes must encode and decode again to the same forks.
            auto again = BinHex::decode(BinHex::encode(*file));
            if (!again || again->data != file->data || again->resource != file->resource ||
                again->name != file->name)
                __builtin_trap();
        }
    } catch (const DiskError&) {
    }
    // Input refused by an empty result or a DiskError ends here as a normal run; other exception
    // types escape to the fuzzer.
    return 0;
}

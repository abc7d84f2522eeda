// Runs random text through the whitespace pass over the document generator's HTML and the
// pass that takes symbol fonts out of its styles. Both are idempotent; the first never
// adds anything but the two style marks, the second never adds anything.
// Links: TamselDocsCore
#include "core/DocumentHTML.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    const std::string once = tamsel::DocumentHTML::keepingWhitespace(html);
    if (tamsel::DocumentHTML::keepingWhitespace(once) != once) __builtin_trap();
    std::size_t tags = 0;
    for (char c : html)
        if (c == '<') ++tags;
    // Each tag gains at most the longer mark (33 bytes).
    if (once.size() > html.size() + 33 * tags) __builtin_trap();
    const std::string plain = tamsel::DocumentHTML::withoutSymbolFonts(once);
    if (tamsel::DocumentHTML::withoutSymbolFonts(plain) != plain) __builtin_trap();
    if (plain.size() > once.size()) __builtin_trap();
    return 0;
}

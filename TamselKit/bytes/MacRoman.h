#pragma once

#include "bytes/Bytes.h"

#include <string>
#include <string_view>

namespace tamsel::MacRoman {

// Mac OS Roman bytes to UTF-8 text. Every byte has a character; zero bytes stay.
std::string string(ByteSpan bytes);

// UTF-8 text to Mac OS Roman, lossy: characters outside the set become '?'.
Bytes bytes(std::string_view text);

// Like string(), with CR LF and lone CR turned into LF.
std::string text(ByteSpan bytes);

// The character of one Mac OS Roman byte.
char32_t scalar(std::uint8_t byte);

} // namespace tamsel::MacRoman

#pragma once

#include "bytes/Bytes.h"

#include <string>

namespace tamsel::CodePage437 {

// The PC's original character set (DOS Latin US), as FAT short names and labels store it.
// Bytes below 0x80 are ASCII, control codes included; every byte has a character.
std::string string(ByteSpan bytes);

// The character of one byte.
char32_t scalar(std::uint8_t byte);

} // namespace tamsel::CodePage437

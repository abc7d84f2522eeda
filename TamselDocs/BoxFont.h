#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace tamsel::BoxFont {

// The most characters one font holds: its character map of one segment a character at
// worst stays within the 65,535 bytes such a map may have.
inline constexpr std::size_t maxCharacters = 8'000;

// A TrueType font named `family` that draws each of `characters` (code points of the
// Basic Multilingual Plane, at most maxCharacters; others are left out) as an empty box
// of its own glyph, and nothing else. It stands in where no installed font has a
// character: a PDF that draws the character with it holds the character's own text, since
// each glyph maps back to its one code point.
QByteArray make(const std::vector<char32_t>& characters, const QString& family);

} // namespace tamsel::BoxFont

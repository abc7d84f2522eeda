#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace tamsel::BoxFont {

// A TrueType font named `family` that draws each of `characters` (code points of the Basic
// Multilingual Plane; others are left out) as an empty box of its own glyph, and nothing
// else. It stands in where no installed font has a character: a PDF that draws the
// character with it holds the character's own text, since each glyph maps back to its one
// code point. Its character map holds at most 8,000 runs of consecutive characters; the
// characters past those are left out.
QByteArray make(const std::vector<char32_t>& characters, const QString& family);

// For each character of the Basic Multilingual Plane, whether a font that fontconfig knows
// has it: the union of every installed font's character set (and of the fonts the program
// added before the first call), the fonts Qt's fallback draws from. Read once a program,
// from the fonts' character sets only, so no font is opened and Qt is not asked.
const std::vector<bool>& installedCharacters();

} // namespace tamsel::BoxFont

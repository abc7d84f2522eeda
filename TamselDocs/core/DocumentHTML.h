#pragma once

#include <string>
#include <string_view>

// The HTML of librevenge's text generator made to say what the document says when it is
// read as HTML. The generator writes a line break after every closing span, line break,
// paragraph and table tag, writes a tab as a bare tab and every space after the first of a
// run as "&nbsp;"; HTML folds all of that: a line break between two styled runs becomes a
// space inside a word ("c h a racter"), tabs become spaces, and an empty paragraph
// disappears. Stateless and Qt-free; any thread may call it.
namespace tamsel::DocumentHTML {

// The same HTML with:
// - every line break the generator put beside a tag (after a tag or before one) taken out;
//   a line break inside a run of text stays;
// - "&nbsp;" written as a space, and the body marked `white-space: pre-wrap`, so spaces,
//   runs of spaces and tabs are kept as they are and lines still wrap;
// - an empty paragraph (nothing but empty spans in it) marked as one with
//   `-qt-paragraph-type:empty`, so it stays a blank line in Qt's import (browsers ignore
//   the property).
// Text that does not come from the generator passes through with the same rules.
std::string keepingWhitespace(const std::string& html);

// Whether `family` names a font with a symbol encoding of its own (Symbol, Wingdings 1 to 3,
// Webdings, Zapf Dingbats and the names their stand-ins go by), in any case, with or
// without spaces, hyphens and quotes. The libraries hand over the characters of such a run
// already as Unicode (an "a" in Symbol arrives as "α"); drawn in the font itself, its
// encoding would be applied a second time ("A" shown as its Alpha, "α" as nothing).
bool isSymbolEncodedFamily(std::string_view family);

// The same HTML with those families taken out of every `font-family` declaration, in tags'
// style attributes and in style elements, so the text is drawn in the surrounding font;
// a declaration left with no family goes altogether. Document text is never touched.
std::string withoutSymbolFonts(const std::string& html);

} // namespace tamsel::DocumentHTML

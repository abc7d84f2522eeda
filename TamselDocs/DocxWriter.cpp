/*
 * Turns an attributed text into a Word package held in memory. docx() has package() sort the
 * document into body, header, footer and notes and render each as XML, then zips the resulting
 * strings with two fixed parts. storyXML() renders one story: it walks the story's items and hands
 * paragraphs and tables to a Body, which appends them to a single string, so the order of calls is
 * the order of the output. Part names and relationship ids tie the pieces together and must agree
 * between package() and docx().
 */
#include "DocumentWriter.h"
#include "TextWalk.h"
#include "WriterLibraries.h"

#include "bytes/DiskError.h"
#include "bytes/Unicode.h"

#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace tamsel {

namespace {

using namespace textwalk;

// The text area of the page, in twips: 12240 − 2 × 1440.
constexpr int textWidth = 9360;

// Quotes are escaped as well as markup characters, so the same function serves element text and
// quoted attribute values.
void appendEscaped(std::string& out, char32_t c) {
    switch (c) {
    case U'&': out += "&amp;"; break;
    case U'<': out += "&lt;"; break;
    case U'>': out += "&gt;"; break;
    case U'"': out += "&quot;"; break;
    case U'\'': out += "&apos;"; break;
    default: unicode::appendUtf8(out, c);
    }
}

// Text for an attribute value or element, with the characters XML cannot carry dropped.
std::string escaped(const QString& text) {
    std::string out;
    // Tabs and line breaks become spaces here, because an attribute value or a label has no place
    // for the tab and break elements that run() writes.
    splitRunText(text, {[&](char32_t c) { appendEscaped(out, c); }, [&] { out += ' '; }, [&] { out += ' '; }});
    return out;
}

// Six hexadecimal digits in the order red, green, blue, so 255, 128, 0 gives FF8000. The buffer
// needs seven bytes with the terminator. Alpha is not carried over.
std::string hex(const QColor& colour) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", colour.red(), colour.green(), colour.blue());
    return buffer;
}

// The leading space lets the result follow an element name or another attribute directly: "w" and
// 4680 give a space and then w:w="4680".
std::string attribute(const char* name, long long value) {
    return std::string(" w:") + name + "=\"" + std::to_string(value) + "\"";
}

// Builds the XML of one story by appending to one string. It keeps a reference to the document and
// a pointer to the notes, so both must outlive it.
class Body {
  public:
    // `notes`: the notes whose references this text may hold (Word keeps notes in the body
    // only); none for a header, footer or note.
    Body(const QTextDocument& document, const DocumentParts* notes) : document_(document), notes_(notes) {}

    // Moves the string out, hence callable only on a Body that is being given up.
    std::string take() && { return std::move(xml_); }

    // The properties are written first because Word's schema wants them as the first child of the
    // paragraph. A list label follows as a run of its own, as the package holds no numbering
    // definitions from which Word could make one.
    void paragraph(const QTextBlock& block) {
        xml_ += "<w:p>";
        paragraphProperties(block);
        if (QTextList* list = block.textList(); list) {
            const QString label = listLabel(block);
            if (!label.isEmpty()) {
                // The label looks like the text it introduces: it takes the format of the first
                // fragment, or the block's own character format when the item is empty.
                QTextCharFormat format = block.charFormat();
                if (block.begin() != block.end()) format = block.begin().fragment().charFormat();
                xml_ += "<w:r>";
                runProperties(format);
                xml_ += "<w:t xml:space=\"preserve\">" + escaped(label) + "</w:t><w:tab/></w:r>";
            }
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            // Note marks are picked out before run() sees them, otherwise they would end up as
            // ordinary text with no link to their note.
            if (const auto mark = noteMark(fragment.charFormat())) note(*mark, fragment.text(), fragment.charFormat());
            else run(fragment.text(), fragment.charFormat());
        }
        xml_ += "</w:p>";
    }

    // Columns share the text width equally, rounded down: three columns get 3120 twips each, seven
    // get 1337 and a table of 9359. The lower bound of 1 keeps the width above zero for a table of
    // more than 9360 columns.
    void table(QTextTable& table, int depth, const Walker& walker) {
        const int rows = table.rows(), columns = table.columns();
        const int width = std::max(1, textWidth / columns);
        xml_ += "<w:tbl><w:tblPr><w:tblW w:w=\"" + std::to_string(width * columns) + "\" w:type=\"dxa\"/>";
        if (table.format().border() > 0) {
            xml_ += "<w:tblBorders>";
            for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
                xml_ += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
            xml_ += "</w:tblBorders>";
        }
        xml_ += "<w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
        for (int c = 0; c < columns; ++c) xml_ += "<w:gridCol" + attribute("w", width) + "/>";
        xml_ += "</w:tblGrid>";
        for (int r = 0; r < rows; ++r) {
            xml_ += "<w:tr>";
            // The loop has no step of its own, since a cell moves c on by the columns it spans.
            // Each path through the body must advance c, or the row would never end.
            for (int c = 0; c < columns;) {
                const TablePosition at = position(table, r, c);
                // The span is cut at the table's right edge, so a cell in the last of three
                // columns gets a span of 1 whatever its format says. The cell widths of a row then
                // add up to no more than the grid.
                const int span = std::min(at.columnSpan, columns - c);
                if (at.kind == TablePosition::Kind::coveredFromLeft) {
                    ++c; // only reached for a ragged grid; its cell was written to the left
                    continue;
                }
                xml_ += "<w:tc><w:tcPr><w:tcW" + attribute("w", width * span) + " w:type=\"dxa\"/>";
                if (span > 1) xml_ += "<w:gridSpan" + attribute("val", span) + "/>";
                // Word wants a cell in each row that a tall cell covers. For a row span of 3, the
                // first row writes "restart" and the two below write the bare element, which
                // continues the merge.
                if (at.kind == TablePosition::Kind::coveredFromAbove) xml_ += "<w:vMerge/>";
                else if (at.rowSpan > 1) xml_ += "<w:vMerge w:val=\"restart\"/>";
                xml_ += "</w:tcPr>";
                // Remembered so that the check below can tell whether the cell got any content. A
                // cell covered from above gets none and so receives the empty paragraph too. The 8
                // in that check is the length of the closing table tag.
                const std::size_t before = xml_.size();
                // The same walker goes down into the cell, so a nested table comes back to this
                // method and lands in the same string, inside the open cell.
                if (at.kind == TablePosition::Kind::start) walkCell(table, r, c, depth, walker);
                // A cell ends with a paragraph, also after a table inside it.
                if (xml_.size() == before || xml_.compare(xml_.size() - 8, 8, "</w:tbl>") == 0)
                    xml_ += "<w:p/>";
                xml_ += "</w:tc>";
                c += span;
            }
            xml_ += "</w:tr>";
        }
        xml_ += "</w:tbl>";
    }

  private:
    // A note's reference, where Word numbers it, or the mark its text opens with; a mark
    // other than the number Word would give follows as text. A space parts the mark from
    // the note's text.
    void note(const NoteMark& mark, const QString& text, const QTextCharFormat& format) {
        const bool foot = mark.note == TextPart::footnote;
        // The mark "3" on note 3 is what Word would number it by itself; "*" on note 3 is not and
        // has to be written out.
        const bool numbered = text == QString::number(mark.number);
        // Labels skip this test because they stand inside the note itself. A reference in a
        // header, footer or note has no notes_ to look in, so its mark becomes plain text.
        if (!mark.label && (!notes_ || !(foot ? notes_->footnotes : notes_->endnotes).contains(mark.number))) {
            run(text, format); // a reference without a note Word could hold: its mark
            return;
        }
        xml_ += "<w:r>";
        runProperties(format);
        if (mark.label) {
            if (numbered) xml_ += foot ? "<w:footnoteRef/>" : "<w:endnoteRef/>";
            else xml_ += "<w:t xml:space=\"preserve\">" + escaped(text) + "</w:t>";
        } else {
            // The id must equal the one notesPart() gives the note. For "*" on note 3 this writes
            // a reference to id 3 flagged as having its own mark, with the "*" after it in the
            // same run; for "3" the reference alone is enough.
            xml_ += std::string(foot ? "<w:footnoteReference" : "<w:endnoteReference") +
                    (numbered ? "" : " w:customMarkFollows=\"1\"") + attribute("id", mark.number) + "/>";
            if (!numbered) xml_ += "<w:t xml:space=\"preserve\">" + escaped(text) + "</w:t>";
        }
        xml_ += "</w:r>";
        // The space has a run without properties, so it does not take on the mark's superscript.
        if (mark.label) xml_ += "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>";
    }

    // Properties are gathered in a local string, so a paragraph that sets nothing gets no
    // properties element. The order of the steps follows the sequence Word's schema fixes: page
    // break, tabs, spacing, indents, alignment. A new property has to go in at its place in that
    // sequence.
    void paragraphProperties(const QTextBlock& block) {
        const QTextBlockFormat format = block.blockFormat();
        std::string p;
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) p += "<w:pageBreakBefore/>";
        const QList<QTextOption::Tab> tabs = format.tabPositions();
        if (!tabs.isEmpty()) {
            p += "<w:tabs>";
            for (const QTextOption::Tab& tab : tabs) {
                const char* kind = tab.type == QTextOption::RightTab    ? "right"
                                   : tab.type == QTextOption::CenterTab ? "center"
                                   : tab.type == QTextOption::DelimiterTab ? "decimal"
                                                                           : "left";
                p += std::string("<w:tab w:val=\"") + kind + "\"" + attribute("pos", std::max(0, twips(tab.position))) + "/>";
            }
            p += "</w:tabs>";
        }
        // Negative margins are raised to 0, as paragraph spacing in Word cannot be negative.
        const int before = std::max(0, twips(format.topMargin())), after = std::max(0, twips(format.bottomMargin()));
        if (before || after) p += "<w:spacing" + attribute("before", before) + attribute("after", after) + "/>";
        // The left indent is a sum: the block's margin, its indent level and, for a list item, the
        // list's own level.
        int left = twips(format.leftMargin()) + indentTwips(format.indent());
        int firstLine = twips(format.textIndent());
        if (QTextList* list = block.textList()) {
            left += indentTwips(list->format().indent());
            firstLine -= 360; // the label hangs before the text
        }
        const int right = twips(format.rightMargin());
        // Word has separate attributes for the two directions, both holding positive amounts. A
        // list item with no text indent has firstLine -360 and is written as hanging 360; one with
        // a text indent of 500 twips is left with a first line indent of 140.
        if (left || right || firstLine) {
            p += "<w:ind" + attribute("left", left) + attribute("right", right);
            p += firstLine < 0 ? attribute("hanging", -firstLine) : attribute("firstLine", firstLine);
            p += "/>";
        }
        // The mask removes vertical flags. Left alignment writes nothing, being what Word does by
        // default.
        const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter) p += "<w:jc w:val=\"center\"/>";
        else if (align & Qt::AlignJustify) p += "<w:jc w:val=\"both\"/>";
        else if (align & Qt::AlignRight) p += "<w:jc w:val=\"right\"/>";
        if (!p.empty()) xml_ += "<w:pPr>" + p + "</w:pPr>";
    }

    // As with paragraphs, the order of the elements is the schema's and must be kept. The size is
    // written in each case, so the properties element is never empty.
    void runProperties(const QTextCharFormat& format) {
        std::string r;
        // The family name goes into attribute values, so it is escaped. It is set for all four
        // script classes, or Word would pick another font for East Asian or complex script
        // characters.
        const std::string font = escaped(fontFamily(format, document_));
        if (!font.empty())
            r += "<w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:eastAsia=\"" + font + "\" w:cs=\"" +
                 font + "\"/>";
        if (isBold(format)) r += "<w:b/>";
        if (format.fontItalic()) r += "<w:i/>";
        if (format.fontStrikeOut()) r += "<w:strike/>";
        if (auto colour = foreground(format)) r += "<w:color w:val=\"" + hex(*colour) + "\"/>";
        // Word counts font sizes in half points: 12 pt is written as 24, 10.5 pt as 21.
        r += "<w:sz" + attribute("val", std::lround(pointSize(format, document_) * 2)) + "/>";
        if (isUnderlined(format)) r += "<w:u w:val=\"single\"/>";
        if (auto colour = background(format))
            r += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + hex(*colour) + "\"/>";
        if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) r += "<w:vertAlign w:val=\"superscript\"/>";
        else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript) r += "<w:vertAlign w:val=\"subscript\"/>";
        xml_ += "<w:rPr>" + r + "</w:rPr>";
    }

    // Tabs and breaks are elements beside the text element, not inside it, so the text is cut
    // around them: "a", tab, "b" becomes a text, a tab and a second text within one run.
    void run(const QString& text, const QTextCharFormat& format) {
        std::string content;
        bool open = false; // inside a <w:t>
        // Does nothing when no text element is open, so a leading tab or two breaks in a row leave
        // no stray closing tag.
        auto close = [&] {
            if (open) content += "</w:t>";
            open = false;
        };
        splitRunText(text,
                     {[&](char32_t c) {
                          if (!open) content += "<w:t xml:space=\"preserve\">";
                          open = true;
                          appendEscaped(content, c);
                      },
                      [&] { close(); content += "<w:tab/>"; },
                      [&] { close(); content += "<w:br/>"; }});
        close();
        // Text that is empty, or whose characters were all dropped, writes no run at all.
        if (content.empty()) return;
        xml_ += "<w:r>";
        runProperties(format);
        xml_ += content + "</w:r>";
    }

    const QTextDocument& document_;
    const DocumentParts* notes_;
    std::string xml_;
};

constexpr const char* xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* mainNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* relationshipsNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The paragraphs and tables as Word XML; a story (a header, a note) ends with a paragraph.
std::string storyXML(const QTextDocument& document, const std::vector<Item>& items, bool story,
                     const DocumentParts* notes = nullptr) {
    Body body(document, notes);
    Walker walker;
    walker.paragraph = [&](const QTextBlock& block) { body.paragraph(block); };
    // The walker is captured by reference so that table() can pass it on to its cells. It must
    // therefore stay in place until walkItems() returns.
    walker.table = [&](QTextTable& table, int depth) { body.table(table, depth, walker); };
    walkItems(items, walker);
    std::string xml = std::move(body).take();
    if (story && (xml.empty() || xml.ends_with("</w:tbl>"))) xml += "<w:p/>";
    return xml;
}

// The XML of the parts that depend on the text. An empty header, footer or notes string means the
// package has no such part, and docx() relies on that.
struct Package {
    std::string document;
    std::string header;
    std::string footer;
    std::string footnotes;
    std::string endnotes;
    std::string contentTypes;
    std::string documentRelationships;
};

// Writes one kind of notes in ascending order of number, each under its number as id. The
// separators take -1 and 0, so notes must be numbered from 1. No notes are passed to storyXML(),
// which turns a reference inside a note into plain text.
std::string notesPart(const QTextDocument& document, const std::map<int, std::vector<Item>>& notes, bool foot) {
    const std::string element = foot ? "w:footnote" : "w:endnote";
    std::string xml = std::string(xmlHeader) + "<" + element + "s xmlns:w=\"" + mainNamespace + "\">";
    // The separators Word draws above the notes of a page.
    xml += "<" + element + " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></" + element + ">";
    xml += "<" + element + " w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></" +
           element + ">";
    for (const auto& [number, items] : notes)
        xml += "<" + element + attribute("id", number) + ">" + storyXML(document, items, true) + "</" + element + ">";
    return xml + "</" + element + "s>";
}

// Relationships, content types and section references are collected while the parts are rendered,
// so a part is declared only when it exists.
Package package(const AttributedText& text) {
    const QTextDocument& document = text.document();
    const DocumentParts parts = documentParts(document);
    Package out;
    std::string relationships;
    std::string overrides;
    std::string references;
    // Declares one part in both places that need it: the relationships of the main document, where
    // the target is relative to the word folder, and the content types, which take the full path.
    // The target must match the entry name used in docx().
    auto addPart = [&](const char* id, const char* type, const char* target, const char* contentType) {
        relationships += std::string("<Relationship Id=\"") + id +
                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
                         "\" Target=\"" + target + "\"/>";
        overrides += std::string("<Override PartName=\"/word/") + target +
                     "\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml." + contentType +
                     "+xml\"/>";
    };
    // Ids are fixed for each kind of part, so gaps are normal: a text with only a footer uses rId1
    // and rId3.
    addPart("rId1", "styles", "styles.xml", "styles");
    if (!parts.header.empty()) {
        out.header = std::string(xmlHeader) + "<w:hdr xmlns:w=\"" + mainNamespace + "\">" +
                     storyXML(document, parts.header, true) + "</w:hdr>";
        addPart("rId2", "header", "header1.xml", "header");
        references += "<w:headerReference w:type=\"default\" r:id=\"rId2\"/>";
    }
    if (!parts.footer.empty()) {
        out.footer = std::string(xmlHeader) + "<w:ftr xmlns:w=\"" + mainNamespace + "\">" +
                     storyXML(document, parts.footer, true) + "</w:ftr>";
        addPart("rId3", "footer", "footer1.xml", "footer");
        references += "<w:footerReference w:type=\"default\" r:id=\"rId3\"/>";
    }
    // Unlike a header, notes need no entry in the section properties; the references in the body
    // find them by id.
    if (!parts.footnotes.empty()) {
        out.footnotes = notesPart(document, parts.footnotes, true);
        addPart("rId4", "footnotes", "footnotes.xml", "footnotes");
    }
    // This comes after header and footer because the section properties must list their references
    // before the endnote settings.
    if (!parts.endnotes.empty()) {
        out.endnotes = notesPart(document, parts.endnotes, false);
        addPart("rId5", "endnotes", "endnotes.xml", "endnotes");
        // Numbered as the document numbers them, not in Word's Roman numerals.
        references += "<w:endnotePr><w:numFmt w:val=\"decimal\"/></w:endnotePr>";
    }
    // Only the body is given the notes, so only it can hold live references. The section
    // properties close the body. The page is 12240 by 15840 twips, which is 612 by 792 points, and
    // 12240 less two margins of 1440 leaves the 9360 of textWidth; change these together.
    out.document = std::string(xmlHeader) + "<w:document xmlns:w=\"" + mainNamespace + "\" xmlns:r=\"" +
                   relationshipsNamespace + "\"><w:body>" + storyXML(document, parts.body, false, &parts) + "<w:sectPr>" +
                   references +
                   "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                   "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>"
                   "</w:body></w:document>";
    out.contentTypes = std::string(xmlHeader) +
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/word/document.xml\" "
                       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>" +
                       overrides + "</Types>";
    out.documentRelationships = std::string(xmlHeader) +
                                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                                relationships + "</Relationships>";
    return out;
}

// Paragraphs carry their own spacing: no space after them unless the text sets it.
const std::string stylesPart = std::string(xmlHeader) +
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:docDefaults>"
    "<w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
    "</w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "</w:styles>";

// The entry point of the package: its target is relative to the package root and leads to the main
// document. Its rId1 does not clash with the styles' rId1, as ids count within one relationships
// part.
const std::string packageRelationships = std::string(xmlHeader) +
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

[[noreturn]] void failed() {
    throw DiskError::io("The Word document could not be put together.");
}

// The parts zipped in memory, each dated 1 January 1980 (the first DOS date) so that one
// text always gives the same bytes.
Bytes zipped(const std::vector<std::pair<const char*, const std::string*>>& parts) {
    // A failed zip throws, so a partly filled result never reaches the caller.
    Bytes out;
    if (!DocumentWriter::writerLibraries().zipped(parts, &out)) failed();
    return out;
}

} // namespace

namespace DocumentWriter {

// The entries only point at the strings, so `parts` has to live until zipped() returns. The
// optional parts are added under the same conditions by which package() declared them; a part
// declared but not packed would leave a relationship leading nowhere.
Bytes docx(const AttributedText& text) {
    const Package parts = package(text);
    std::vector<std::pair<const char*, const std::string*>> entries{
        {"[Content_Types].xml", &parts.contentTypes},
        {"_rels/.rels", &packageRelationships},
        {"word/document.xml", &parts.document},
        {"word/_rels/document.xml.rels", &parts.documentRelationships},
        {"word/styles.xml", &stylesPart}};
    if (!parts.header.empty()) entries.emplace_back("word/header1.xml", &parts.header);
    if (!parts.footer.empty()) entries.emplace_back("word/footer1.xml", &parts.footer);
    if (!parts.footnotes.empty()) entries.emplace_back("word/footnotes.xml", &parts.footnotes);
    if (!parts.endnotes.empty()) entries.emplace_back("word/endnotes.xml", &parts.endnotes);
    return zipped(entries);
}

} // namespace DocumentWriter
} // namespace tamsel

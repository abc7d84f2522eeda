#include "DocumentWriter.h"
#include "TextWalk.h"

#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace tamsel {

namespace {

using namespace textwalk;

constexpr int textWidth = 9360; // twips between the margins

// One character in RTF: ASCII as it is (with \, { and } escaped), anything else as \uN
// with N the signed 16-bit value, two of them (a surrogate pair) beyond U+FFFF. Each is
// followed by its stand-in for older readers, a question mark written \'3f: pandoc drops
// the character after a literal "?" stand-in.
void appendCharacter(std::string& out, char32_t c) {
    if (c == U'\\' || c == U'{' || c == U'}') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else {
        auto unit = [&](unsigned value) {
            out += "\\u" + std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(value))) + "\\'3f";
        };
        if (c < 0x10000) {
            unit(c);
        } else {
            const char32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        }
    }
}

class Writer {
  public:
    explicit Writer(const QTextDocument& document) : document_(document) {
        font(document.defaultFont().family()); // \f0, the default of \deff0
    }

    // Where notes are found, and the walk that writes them.
    void setNotes(const DocumentParts* parts, const Walker* walker) {
        parts_ = parts;
        walker_ = walker;
    }

    // The items written on their own, as a header's or a note's text; the last paragraph
    // without its \par, which the group's end stands for.
    std::string story(const std::vector<Item>& items) {
        std::string saved;
        saved.swap(body_);
        const bool cell = inCell_, inStory = inStory_;
        inCell_ = false;
        inStory_ = true; // no notes in notes, headers or footers
        if (walker_) walkItems(items, *walker_);
        inCell_ = cell;
        inStory_ = inStory;
        std::string out;
        out.swap(body_);
        body_.swap(saved);
        if (out.ends_with("\\par\n")) out.resize(out.size() - 5);
        return out;
    }

    void setMargins(std::string header, std::string footer) {
        header_ = std::move(header);
        footer_ = std::move(footer);
    }

    void paragraph(const QTextBlock& block) {
        body_ += "\\pard\\plain";
        if (inCell_) body_ += "\\intbl";
        paragraphFormat(block);
        body_ += ' ';
        if (block.textList()) {
            const QString label = listLabel(block);
            if (!label.isEmpty()) {
                QTextCharFormat format = block.charFormat();
                if (block.begin() != block.end()) format = block.begin().fragment().charFormat();
                run(label + QLatin1Char('\t'), format);
            }
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            if (const auto mark = noteMark(fragment.charFormat())) note(*mark, fragment.text(), fragment.charFormat());
            else run(fragment.text(), fragment.charFormat());
        }
        body_ += "\\par\n";
    }

    // A table of one level: tables inside its cells give their paragraphs in the cell.
    void table(QTextTable& table, int depth, const Walker& walker) {
        if (inCell_) {
            for (int r = 0; r < table.rows(); ++r)
                for (int c = 0; c < table.columns(); ++c)
                    if (position(table, r, c).kind == TablePosition::Kind::start) walkCell(table, r, c, depth, walker);
            return;
        }
        const int rows = table.rows(), columns = table.columns();
        const int width = std::max(1, textWidth / columns);
        const bool borders = table.format().border() > 0;
        for (int r = 0; r < rows; ++r) {
            std::string row = "\\trowd\\trgaph108\\trleft0";
            std::vector<TablePosition> cells;
            std::vector<int> columnsOf;
            for (int c = 0; c < columns;) {
                const TablePosition at = position(table, r, c);
                if (at.kind == TablePosition::Kind::coveredFromLeft) {
                    ++c;
                    continue;
                }
                const int span = std::min(at.columnSpan, columns - c);
                if (at.kind == TablePosition::Kind::coveredFromAbove) row += "\\clvmrg";
                else if (at.rowSpan > 1) row += "\\clvmgf";
                if (borders)
                    row += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
                           "\\clbrdrr\\brdrs\\brdrw10";
                row += "\\cellx" + std::to_string(width * (c + span));
                cells.push_back(at);
                columnsOf.push_back(c);
                c += span;
            }
            body_ += row + "\n";
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const std::size_t before = body_.size();
                inCell_ = true;
                if (cells[i].kind == TablePosition::Kind::start) walkCell(table, r, columnsOf[i], depth, walker);
                inCell_ = false;
                // The cell's last paragraph ends with \cell rather than \par.
                if (body_.size() > before && body_.compare(body_.size() - 5, 5, "\\par\n") == 0)
                    body_.resize(body_.size() - 5);
                else
                    body_ += "\\pard\\plain\\intbl ";
                body_ += "\\cell\n";
            }
            body_ += "\\row\n";
        }
        body_ += "\\pard\\plain\n";
    }

    std::string document() const {
        std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        for (std::size_t i = 0; i < fonts_.size(); ++i) {
            out += "{\\f" + std::to_string(i) + "\\fnil ";
            for (char32_t c : fonts_[i])
                if (c != U';') appendCharacter(out, c);
            out += ";}";
        }
        out += "}\n{\\colortbl;";
        for (const QColor& colour : colours_)
            out += "\\red" + std::to_string(colour.red()) + "\\green" + std::to_string(colour.green()) + "\\blue" +
                   std::to_string(colour.blue()) + ";";
        out += "}\n\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440\\headery720\\footery720\n";
        // Endnotes at the end of the document, numbered 1, 2, 3.
        if (parts_ && !parts_->endnotes.empty()) out += "\\aenddoc\\aftnnar\n";
        if (!header_.empty()) out += "{\\header " + header_ + "}\n";
        if (!footer_.empty()) out += "{\\footer " + footer_ + "}\n";
        out += body_;
        out += "}\n";
        return out;
    }

  private:
    void paragraphFormat(const QTextBlock& block) {
        const QTextBlockFormat format = block.blockFormat();
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) body_ += "\\pagebb";
        const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter) body_ += "\\qc";
        else if (align & Qt::AlignJustify) body_ += "\\qj";
        else if (align & Qt::AlignRight) body_ += "\\qr";
        else body_ += "\\ql";
        int left = twips(format.leftMargin()) + indentTwips(format.indent());
        int firstLine = twips(format.textIndent());
        if (QTextList* list = block.textList()) {
            left += indentTwips(list->format().indent());
            firstLine -= 360;
        }
        body_ += "\\li" + std::to_string(left) + "\\ri" + std::to_string(twips(format.rightMargin())) + "\\fi" +
                 std::to_string(firstLine);
        body_ += "\\sb" + std::to_string(std::max(0, twips(format.topMargin()))) + "\\sa" +
                 std::to_string(std::max(0, twips(format.bottomMargin())));
        for (const QTextOption::Tab& tab : format.tabPositions()) {
            if (tab.type == QTextOption::RightTab) body_ += "\\tqr";
            else if (tab.type == QTextOption::CenterTab) body_ += "\\tqc";
            else if (tab.type == QTextOption::DelimiterTab) body_ += "\\tqdec";
            body_ += "\\tx" + std::to_string(std::max(0, twips(tab.position)));
        }
    }

    // A note's reference with its text, or the mark the note's text opens with: the number
    // the reader counts (\chftn) when the document's mark is that number, else the mark.
    // Headers, footers and notes hold no notes of their own: a reference there is its mark.
    void note(const NoteMark& mark, const QString& text, const QTextCharFormat& format) {
        const bool foot = mark.note == TextPart::footnote;
        const bool numbered = text == QString::number(mark.number);
        const std::vector<Item>* items = nullptr;
        if (!mark.label && parts_ && !inStory_) {
            const auto& notes = foot ? parts_->footnotes : parts_->endnotes;
            if (const auto found = notes.find(mark.number); found != notes.end()) items = &found->second;
        }
        if (!mark.label && !items) {
            run(text, format); // a reference without a note to hold: its mark
            return;
        }
        if (numbered) body_ += "{" + characterFormat(format) + "\\chftn}";
        else run(text, format);
        if (mark.label) {
            body_ += ' ';
            return;
        }
        body_ += std::string("{\\footnote") + (foot ? "" : "\\ftnalt") + "\n" + story(*items) + "}";
    }

    void run(const QString& text, const QTextCharFormat& format) {
        std::string content;
        bool needsSpace = true; // after a control word, before text
        splitRunText(text, {[&](char32_t c) {
                                if (needsSpace && c < 0x80) content += ' ';
                                needsSpace = false;
                                appendCharacter(content, c);
                            },
                            [&] { content += "\\tab"; needsSpace = true; },
                            [&] { content += "\\line"; needsSpace = true; }});
        if (content.empty()) return;
        body_ += "{" + characterFormat(format) + content + "}";
    }

    std::string characterFormat(const QTextCharFormat& format) {
        std::string out = "\\f" + std::to_string(font(fontFamily(format, document_))) + "\\fs" +
                          std::to_string(std::lround(pointSize(format, document_) * 2));
        if (isBold(format)) out += "\\b";
        if (format.fontItalic()) out += "\\i";
        if (isUnderlined(format)) out += "\\ul";
        if (format.fontStrikeOut()) out += "\\strike";
        if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) out += "\\super";
        else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript) out += "\\sub";
        if (auto colour = foreground(format)) out += "\\cf" + std::to_string(colourIndex(*colour));
        if (auto colour = background(format)) out += "\\highlight" + std::to_string(colourIndex(*colour));
        return out;
    }

    std::size_t font(const QString& family) {
        std::u32string name;
        splitRunText(family, {[&](char32_t c) { name += c; }, [&] { name += U' '; }, [&] { name += U' '; }});
        const auto [found, added] = fontIndex_.try_emplace(name, fonts_.size());
        if (added) fonts_.push_back(name);
        return found->second;
    }

    // Index 0 of the colour table is the reader's default, so ours count from 1.
    std::size_t colourIndex(const QColor& colour) {
        const QColor opaque = QColor(colour.red(), colour.green(), colour.blue());
        const auto [found, added] = colourIndex_.try_emplace(opaque.rgb(), colours_.size() + 1);
        if (added) colours_.push_back(opaque);
        return found->second;
    }

    const QTextDocument& document_;
    std::string body_;
    std::vector<std::u32string> fonts_;
    std::vector<QColor> colours_;
    // Indexes of the tables' entries, so a text of many fonts or colours is not searched
    // through once a run.
    std::map<std::u32string, std::size_t> fontIndex_;
    std::map<QRgb, std::size_t> colourIndex_;
    bool inCell_ = false;
    bool inStory_ = false;
    const DocumentParts* parts_ = nullptr;
    const Walker* walker_ = nullptr;
    std::string header_;
    std::string footer_;
};

} // namespace

namespace DocumentWriter {

Bytes rtf(const AttributedText& text) {
    Writer writer(text.document());
    Walker walker;
    walker.paragraph = [&](const QTextBlock& block) { writer.paragraph(block); };
    walker.table = [&](QTextTable& table, int depth) { writer.table(table, depth, walker); };
    const DocumentParts parts = documentParts(text.document());
    writer.setNotes(&parts, &walker);
    std::string header = parts.header.empty() ? std::string() : writer.story(parts.header);
    std::string footer = parts.footer.empty() ? std::string() : writer.story(parts.footer);
    writer.setMargins(std::move(header), std::move(footer));
    walkItems(parts.body, walker);
    const std::string out = writer.document();
    return Bytes(out.begin(), out.end());
}

} // namespace DocumentWriter
} // namespace tamsel

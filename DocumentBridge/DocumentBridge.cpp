/*
 * Turns Macintosh and WordPerfect documents held in memory into HTML, SVG pages or CSV sheets
 * through libmwaw and libwpd, behind C functions that let no exception out of probing or parsing.
 * A conversion checks the length, probes the format, rewinds the same stream, parses it into a
 * generator and returns malloc'd copies with a status. Text takes a longer path: the library calls
 * BoundedText, which enforces the caller's budget, then PlacedText, which moves notes and marks
 * headers and footers, then the HTML generator. After a text parse, BoundedText::finish() must run
 * before the HTML is read, because it closes whatever a stopped parse left open.
 */
#include "DocumentBridge.h"

#include <libmwaw/libmwaw.hxx>
#include <libwpd/libwpd.h>
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Statuses the bridge writes itself (see the header's table).
constexpr int32_t mwawFailed = 5;
// The two libraries' statuses are separate sets: 6 means refused here but failed for libwpd below,
// so a status can only be read together with the function that wrote it.
constexpr int32_t mwawRefused = 6;
constexpr int32_t wpdFailed = 6;
constexpr int32_t wpdRefused = 7;
// The libraries' own codes for a document that needs a password (none is ever supplied)
// and for one whose encryption they can't undo.
constexpr int32_t mwawPasswordMismatch = 4;
constexpr int32_t wpdUnsupportedEncryption = 3;
constexpr int32_t wpdPasswordMismatch = 4;

// Keeps the length within 32 bits, so the cast to unsigned int in stream() never changes its
// value.
constexpr size_t maxLength = 0xFFFFFFFEu;

// Every entry point that reads a document asks this first. A null pointer, an empty document and
// one longer than maxLength all fail before a library sees them.
bool accepted(const uint8_t *bytes, size_t length) {
    return bytes != nullptr && length >= 1 && length <= maxLength;
}

// Makes the status and count pointers optional: a caller that passes null simply doesn't get the
// value.
void set(int32_t *out, int32_t value) {
    if (out) *out = value;
}

// The braces build the stream directly in the caller's variable, so nothing is copied or moved.
// The length must have passed accepted() first.
librevenge::RVNGStringStream stream(const uint8_t *bytes, size_t length) {
    return {bytes, static_cast<unsigned int>(length)};
}

// The memory comes from malloc because tsm_mwaw_free and tsm_mwaw_free_pages release it with
// std::free. The n + 1 bytes include the terminating zero; a failed malloc gives null. Text is
// measured with strlen, so it ends at its first zero byte.
char *copy(const char *text) {
    const size_t n = std::strlen(text);
    auto *out = static_cast<char *>(std::malloc(n + 1));
    if (out) std::memcpy(out, text, n + 1);
    return out;
}

// The calloc'd array of malloc'd copies, or NULL for an empty vector or a failed calloc.
char **copy(const librevenge::RVNGStringVector &vector, int32_t *count) {
    const unsigned n = vector.size();
    // Leaves count as it was; mwawPages has already set it to 0, so an empty result reads as null
    // with no pages, even when the status is success.
    if (n == 0) return nullptr;
    auto **pages = static_cast<char **>(std::calloc(n, sizeof(char *)));
    if (!pages) return nullptr;
    // A page whose own malloc fails stays as a null entry and still counts, so the other pages
    // keep their positions.
    for (unsigned i = 0; i < n; ++i) pages[i] = copy(vector[i].cstr());
    set(count, static_cast<int32_t>(n));
    return pages;
}

// What libmwaw's format check reports. The defaults stand for a document it doesn't know.
struct Probe {
    MWAWDocument::Confidence confidence = MWAWDocument::MWAW_C_NONE;
    MWAWDocument::Type type = MWAWDocument::MWAW_T_UNKNOWN;
    MWAWDocument::Kind kind = MWAWDocument::MWAW_K_UNKNOWN;
};

// Reads the stream to recognise the format and may leave it anywhere, so callers rewind before
// they parse. The type and kind are filled through references, the confidence is the return value.
Probe probe(librevenge::RVNGInputStream &input) {
    Probe p;
    p.confidence = MWAWDocument::isFileFormatSupported(&input, p.type, p.kind);
    return p;
}

// An encrypted document of a kind the caller reads: the password status, as parsing
// without a password would end. Anything else below excellent: refused.
void refuse(const Probe &p, bool kindAccepted, int32_t *status) {
    // Both encryption levels end alike, since no password is ever supplied. For example, an
    // encrypted text document sent for HTML gives 4, while an encrypted spreadsheet sent there
    // gives 6, because its kind isn't one that call reads.
    const bool encrypted = p.confidence == MWAWDocument::MWAW_C_UNSUPPORTED_ENCRYPTION ||
                           p.confidence == MWAWDocument::MWAW_C_SUPPORTED_ENCRYPTION;
    set(status, encrypted && kindAccepted ? mwawPasswordMismatch : mwawRefused);
}

// Needed between probe and parse, which share one stream: parsing must start at the first byte,
// not where the probe stopped.
void rewind(librevenge::RVNGInputStream &input) {
    input.seek(0, librevenge::RVNG_SEEK_SET);
}

// Runs one page-array parse: the probe must be excellent and of an accepted kind, then
// `parse` fills the vector.
template <typename Accepts, typename Parse>
char **mwawPages(const uint8_t *bytes, size_t length, int32_t *count, int32_t *status,
                 Accepts accepts, Parse parse) {
    set(count, 0);
    set(status, mwawFailed);
    // The count and status are written before this return, so the caller finds 0 and a failure
    // even when nothing was read.
    if (!accepted(bytes, length)) return nullptr;
    try {
        auto input = stream(bytes, length);
        const Probe p = probe(input);
        if (p.confidence != MWAWDocument::MWAW_C_EXCELLENT) {
            // Here accepts only chooses between the password status and the refused one. For an
            // excellent document it is not consulted: parse checks the kind itself and returns
            // false for one it doesn't handle.
            refuse(p, accepts(p.kind), status);
            return nullptr;
        }
        librevenge::RVNGStringVector vector;
        int32_t result = 0;
        // The boolean says whether the kind was handled at all; how the parse went comes back
        // separately in result, which becomes the status unchanged.
        if (!parse(input, p.kind, vector, result)) {
            set(status, mwawRefused);
            return nullptr;
        }
        set(status, result);
        // Pages produced before a failed parse are dropped with the vector; the caller gets either
        // a complete run or null.
        if (result != MWAWDocument::MWAW_R_OK) return nullptr;
        // The generator lived inside parse and is gone by now, so the vector holds everything it
        // wrote.
        return copy(vector, count);
    } catch (...) {
        set(status, mwawFailed);
        return nullptr;
    }
}

// Thrown through the library when a budget runs out. Both libraries catch every exception
// around their parse and unwind; the calls below catch it too, in case one does not.
struct OutOfBudget {};

// Passes a library's calls on to a generator while they fit a budget (see the header). The
// first call past it throws, so the library stops where it is; every call after that (the
// library's clean-up as it unwinds) is dropped. `finish()` then closes what is open, in
// the generator's order, and ends the document. Only calls that add to the document throw,
// never a close or the end, which libraries also make from destructors.
class BoundedText final : public librevenge::RVNGTextInterface {
  public:
    using PropertyList = librevenge::RVNGPropertyList;

    // The budget may be null, which means no limit. Otherwise it is read again on each call and
    // written when it runs out, so it has to outlive this object.
    BoundedText(librevenge::RVNGTextInterface &out, tsm_text_budget *budget) : out_(out), budget_(budget) {
        if (budget_) budget_->cut = 0;
    }

    // True when the budget stopped the library: the generator then holds a whole document.
    bool finish() {
        // A parse that stayed within its budget needs no closing here, and the caller keeps the
        // library's own result.
        if (!stopped_) return false;
        // Closes run innermost first and go straight to the next interface, since the public close
        // methods drop everything once stopped. With a page span, a paragraph and a span open, the
        // span closes first and the page span last.
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) close(*it);
        open_.clear();
        // An end is sent only for a document whose start was passed on, and only once.
        if (started_ && !ended_) out_.endDocument();
        ended_ = true;
        return true;
    }

    // Metadata and style definitions add no text, so they use up one call and no characters. The
    // same goes for every spend(0) below.
    void setDocumentMetaData(const PropertyList &p) override { if (spend(0)) out_.setDocumentMetaData(p); }
    void startDocument(const PropertyList &p) override {
        if (!spend(0)) return;
        started_ = true;
        out_.startDocument(p);
    }
    void endDocument() override {
        // After a stop the library may still end the document while it unwinds. That end is
        // dropped, because finish() must close the open elements first and then send its own.
        if (stopped_ || ended_) return;
        ended_ = true;
        out_.endDocument();
    }
    void definePageStyle(const PropertyList &p) override { if (spend(0)) out_.definePageStyle(p); }
    void defineEmbeddedFont(const PropertyList &p) override { if (spend(0)) out_.defineEmbeddedFont(p); }
    // Every open below follows this pattern: open() charges the call and records the element
    // before it is passed on. An open that goes past the budget is neither recorded nor forwarded,
    // so finish() has nothing to close for it.
    void openPageSpan(const PropertyList &p) override { if (open(Kind::pageSpan)) out_.openPageSpan(p); }
    void closePageSpan() override { if (closing(Kind::pageSpan)) out_.closePageSpan(); }
    void openHeader(const PropertyList &p) override { if (open(Kind::header)) out_.openHeader(p); }
    void closeHeader() override { if (closing(Kind::header)) out_.closeHeader(); }
    void openFooter(const PropertyList &p) override { if (open(Kind::footer)) out_.openFooter(p); }
    void closeFooter() override { if (closing(Kind::footer)) out_.closeFooter(); }
    void defineParagraphStyle(const PropertyList &p) override { if (spend(0)) out_.defineParagraphStyle(p); }
    void openParagraph(const PropertyList &p) override { if (open(Kind::paragraph)) out_.openParagraph(p); }
    void closeParagraph() override { if (closing(Kind::paragraph)) out_.closeParagraph(); }
    void defineCharacterStyle(const PropertyList &p) override { if (spend(0)) out_.defineCharacterStyle(p); }
    void openSpan(const PropertyList &p) override { if (open(Kind::span)) out_.openSpan(p); }
    void closeSpan() override { if (closing(Kind::span)) out_.closeSpan(); }
    void openLink(const PropertyList &p) override { if (open(Kind::link)) out_.openLink(p); }
    void closeLink() override { if (closing(Kind::link)) out_.closeLink(); }
    void defineSectionStyle(const PropertyList &p) override { if (spend(0)) out_.defineSectionStyle(p); }
    void openSection(const PropertyList &p) override { if (open(Kind::section)) out_.openSection(p); }
    void closeSection() override { if (closing(Kind::section)) out_.closeSection(); }
    // Tabs, spaces and line breaks each count as one character besides the call.
    void insertTab() override { if (spend(1)) out_.insertTab(); }
    void insertSpace() override { if (spend(1)) out_.insertSpace(); }
    // Text past the budget is cut at a character, so the document's beginning is whole.
    void insertText(const librevenge::RVNGString &text) override {
        // The size is in bytes of UTF-8, so a budget of characters is really spent in bytes: an
        // accented letter of two bytes costs two.
        const uint64_t size = static_cast<uint64_t>(text.size());
        // The subtraction can't wrap, because characters_ only grows by amounts that fit. When the
        // calls are already used up this branch is skipped, and spend() below stops without
        // passing on any part of the text.
        if (!stopped_ && budget_ && calls_ < budget_->calls && size > budget_->characters - characters_) {
            size_t room = static_cast<size_t>(budget_->characters - characters_);
            const char *bytes = text.cstr();
            while (room > 0 && (static_cast<unsigned char>(bytes[room]) & 0xC0) == 0x80) --room;
            // The loop steps back while the first byte left out is a continuation byte. With 2
            // bytes left and a text of "a", a two-byte letter and "b", byte 2 is the letter's
            // second half, so room falls to 1 and only "a" goes out. If nothing fits, no empty
            // text is sent.
            if (room > 0) {
                ++calls_;
                characters_ += room;
                // The temporary std::string puts a terminating zero after the kept bytes, since
                // the text is handed over as a C string.
                out_.insertText(librevenge::RVNGString(std::string(bytes, room).c_str()));
            }
            // Throws, so the whole text is never sent again by the line below.
            stop();
        }
        if (spend(size)) out_.insertText(text);
    }
    void insertLineBreak() override { if (spend(1)) out_.insertLineBreak(); }
    void insertField(const PropertyList &p) override { if (spend(0)) out_.insertField(p); }
    void openOrderedListLevel(const PropertyList &p) override {
        if (open(Kind::orderedList)) out_.openOrderedListLevel(p);
    }
    void openUnorderedListLevel(const PropertyList &p) override {
        if (open(Kind::unorderedList)) out_.openUnorderedListLevel(p);
    }
    void closeOrderedListLevel() override { if (closing(Kind::orderedList)) out_.closeOrderedListLevel(); }
    void closeUnorderedListLevel() override { if (closing(Kind::unorderedList)) out_.closeUnorderedListLevel(); }
    void openListElement(const PropertyList &p) override { if (open(Kind::listElement)) out_.openListElement(p); }
    void closeListElement() override { if (closing(Kind::listElement)) out_.closeListElement(); }
    void openFootnote(const PropertyList &p) override { if (open(Kind::footnote)) out_.openFootnote(p); }
    void closeFootnote() override { if (closing(Kind::footnote)) out_.closeFootnote(); }
    void openEndnote(const PropertyList &p) override { if (open(Kind::endnote)) out_.openEndnote(p); }
    void closeEndnote() override { if (closing(Kind::endnote)) out_.closeEndnote(); }
    void openComment(const PropertyList &p) override { if (open(Kind::comment)) out_.openComment(p); }
    void closeComment() override { if (closing(Kind::comment)) out_.closeComment(); }
    void openTextBox(const PropertyList &p) override { if (open(Kind::textBox)) out_.openTextBox(p); }
    void closeTextBox() override { if (closing(Kind::textBox)) out_.closeTextBox(); }
    void openTable(const PropertyList &p) override { if (open(Kind::table)) out_.openTable(p); }
    void openTableRow(const PropertyList &p) override { if (open(Kind::tableRow)) out_.openTableRow(p); }
    void closeTableRow() override { if (closing(Kind::tableRow)) out_.closeTableRow(); }
    void openTableCell(const PropertyList &p) override { if (open(Kind::tableCell)) out_.openTableCell(p); }
    void closeTableCell() override { if (closing(Kind::tableCell)) out_.closeTableCell(); }
    // A covered cell has no matching close, so it is charged like an insertion and never recorded
    // as open.
    void insertCoveredTableCell(const PropertyList &p) override { if (spend(0)) out_.insertCoveredTableCell(p); }
    void closeTable() override { if (closing(Kind::table)) out_.closeTable(); }
    void openFrame(const PropertyList &p) override { if (open(Kind::frame)) out_.openFrame(p); }
    void closeFrame() override { if (closing(Kind::frame)) out_.closeFrame(); }
    // The object's data is not charged: however large it is, it costs one call and no characters.
    void insertBinaryObject(const PropertyList &p) override { if (spend(0)) out_.insertBinaryObject(p); }
    void insertEquation(const PropertyList &p) override { if (spend(0)) out_.insertEquation(p); }
    void openGroup(const PropertyList &p) override { if (open(Kind::group)) out_.openGroup(p); }
    void closeGroup() override { if (closing(Kind::group)) out_.closeGroup(); }
    void defineGraphicStyle(const PropertyList &p) override { if (spend(0)) out_.defineGraphicStyle(p); }
    void drawRectangle(const PropertyList &p) override { if (spend(0)) out_.drawRectangle(p); }
    void drawEllipse(const PropertyList &p) override { if (spend(0)) out_.drawEllipse(p); }
    void drawPolygon(const PropertyList &p) override { if (spend(0)) out_.drawPolygon(p); }
    void drawPolyline(const PropertyList &p) override { if (spend(0)) out_.drawPolyline(p); }
    void drawPath(const PropertyList &p) override { if (spend(0)) out_.drawPath(p); }
    void drawConnector(const PropertyList &p) override { if (spend(0)) out_.drawConnector(p); }

  private:
    // One value for each element that has an open and a close. A new one needs its case in
    // close(), or a stopped document would leave it open.
    enum class Kind {
        pageSpan, header, footer, paragraph, span, link, section, orderedList, unorderedList,
        listElement, footnote, endnote, comment, textBox, table, tableRow, tableCell, frame, group,
    };

    // Requires a budget, which its callers have checked. The flag is set before the throw, so
    // calls made while the library unwinds are already dropped.
    [[noreturn]] void stop() {
        stopped_ = true;
        budget_->cut = 1;
        throw OutOfBudget{};
    }

    // False once stopped: the call is dropped.
    bool spend(uint64_t characters) {
        if (stopped_) return false;
        if (!budget_) return true;
        // A budget of 3 calls lets three through and stops at the fourth. A call with no
        // characters still fits when the characters are exactly used up, so closing text at the
        // limit doesn't by itself stop the parse.
        if (calls_ >= budget_->calls || characters > budget_->characters - characters_) stop();
        ++calls_;
        characters_ += characters;
        return true;
    }

    bool open(Kind kind) {
        if (!spend(0)) return false;
        // The limit is on elements open at once, not on their total. With a depth of 2, a third
        // nested open stops the parse, while a third one after a close goes through.
        if (budget_ && open_.size() >= budget_->depth) stop();
        open_.push_back(kind);
        return true;
    }

    // A close is always passed on before a stop, matched or not, as the library made it.
    bool closing(Kind kind) {
        if (stopped_) return false;
        // Searches from the innermost element outwards and forgets only the one that matches, so
        // that crossed closes, such as a paragraph before its span, still leave the span recorded
        // for finish().
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (*it == kind) {
                // A reverse iterator's base lies one past its element, hence the extra step. With
                // page span, paragraph and span open, a match on the paragraph erases index 1 and
                // leaves the other two.
                open_.erase(std::next(it).base());
                break;
            }
        }
        return true;
    }

    // Used only by finish(). It bypasses the stopped check and leaves the list of open elements to
    // its caller.
    void close(Kind kind) {
        switch (kind) {
        case Kind::pageSpan: out_.closePageSpan(); break;
        case Kind::header: out_.closeHeader(); break;
        case Kind::footer: out_.closeFooter(); break;
        case Kind::paragraph: out_.closeParagraph(); break;
        case Kind::span: out_.closeSpan(); break;
        case Kind::link: out_.closeLink(); break;
        case Kind::section: out_.closeSection(); break;
        case Kind::orderedList: out_.closeOrderedListLevel(); break;
        case Kind::unorderedList: out_.closeUnorderedListLevel(); break;
        case Kind::listElement: out_.closeListElement(); break;
        case Kind::footnote: out_.closeFootnote(); break;
        case Kind::endnote: out_.closeEndnote(); break;
        case Kind::comment: out_.closeComment(); break;
        case Kind::textBox: out_.closeTextBox(); break;
        case Kind::table: out_.closeTable(); break;
        case Kind::tableRow: out_.closeTableRow(); break;
        case Kind::tableCell: out_.closeTableCell(); break;
        case Kind::frame: out_.closeFrame(); break;
        case Kind::group: out_.closeGroup(); break;
        }
    }

    // The next interface in the chain; it is not owned and must outlive this object.
    librevenge::RVNGTextInterface &out_;
    tsm_text_budget *budget_;
    // What has been spent so far. Neither goes above its limit in the budget, and neither is given
    // back when an element closes.
    uint64_t calls_ = 0;
    uint64_t characters_ = 0;
    // The elements passed on and not yet closed, outermost first. It is kept without a budget too,
    // though only a stop ever uses it.
    std::vector<Kind> open_;
    bool started_ = false;
    bool ended_ = false;
    bool stopped_ = false;
};

// Puts headers, footers and notes where a reader of the document meets them, marked by links
// (see the header): the HTML generator, which would drop the first and gather the others at
// the end under labels such as "F1", never hears of them. A note's calls are kept until the
// next paragraph that ends outside a note (endnotes until the document ends), then passed
// on, each of its paragraphs marked.
class PlacedText final : public librevenge::RVNGTextInterface {
  public:
    using PropertyList = librevenge::RVNGPropertyList;

    explicit PlacedText(librevenge::RVNGTextInterface &out) : out_(out) {}

    void setDocumentMetaData(const PropertyList &p) override { out_.setDocumentMetaData(p); }
    void startDocument(const PropertyList &p) override { out_.startDocument(p); }
    void endDocument() override {
        // A document can end with a note still open. Forgetting the open notes is enough, since
        // their calls are already kept in the two queues and are placed here with the rest.
        recording_.clear();
        // Picks up footnotes that no paragraph's end followed. Both kinds go out before the
        // document ends, while the generator still takes content.
        place(footnotes_);
        place(endnotes_);
        out_.endDocument();
    }
    // Each call is wrapped with its own copy of the properties, because inside a note it runs long
    // after the library's arguments are gone.
    void definePageStyle(const PropertyList &p) override { pass([p](Out &o) { o.definePageStyle(p); }); }
    void defineEmbeddedFont(const PropertyList &p) override { pass([p](Out &o) { o.defineEmbeddedFont(p); }); }
    void openPageSpan(const PropertyList &p) override { pass([p](Out &o) { o.openPageSpan(p); }); }
    void closePageSpan() override { pass([](Out &o) { o.closePageSpan(); }); }
    // The header itself is not passed on, only its content, which therefore appears in the body at
    // this point with each of its blocks marked.
    void openHeader(const PropertyList &) override { openMargin("header", headers_); }
    void closeHeader() override { closeMargin(); }
    void openFooter(const PropertyList &) override { openMargin("footer", footers_); }
    void closeFooter() override { closeMargin(); }
    void defineParagraphStyle(const PropertyList &p) override {
        pass([p](Out &o) { o.defineParagraphStyle(p); });
    }
    // The true marks a call that opens a block, here and for list elements: these are where a mark
    // can be placed for a header, footer or note.
    void openParagraph(const PropertyList &p) override { pass([p](Out &o) { o.openParagraph(p); }, true); }
    void closeParagraph() override {
        pass([](Out &o) { o.closeParagraph(); });
        // Inside a note the paragraph belongs to the note and has only been recorded. Outside one,
        // the footnotes go right after the paragraph that has just closed, never in the middle of
        // it.
        if (recording_.empty()) place(footnotes_);
    }
    void defineCharacterStyle(const PropertyList &p) override {
        pass([p](Out &o) { o.defineCharacterStyle(p); });
    }
    void openSpan(const PropertyList &p) override { pass([p](Out &o) { o.openSpan(p); }); }
    void closeSpan() override { pass([](Out &o) { o.closeSpan(); }); }
    void openLink(const PropertyList &p) override {
        PropertyList link(p);
        // A link in the document whose target starts with the reserved prefix would look like one
        // of the marks. It loses its target but is still opened, so that its close keeps a
        // partner.
        if (link["xlink:href"] && std::strncmp(link["xlink:href"]->getStr().cstr(), prefix, std::strlen(prefix)) == 0)
            link.remove("xlink:href");
        pass([link](Out &o) { o.openLink(link); });
    }
    void closeLink() override { pass([](Out &o) { o.closeLink(); }); }
    void defineSectionStyle(const PropertyList &p) override { pass([p](Out &o) { o.defineSectionStyle(p); }); }
    void openSection(const PropertyList &p) override { pass([p](Out &o) { o.openSection(p); }); }
    void closeSection() override { pass([](Out &o) { o.closeSection(); }); }
    void insertTab() override { pass([](Out &o) { o.insertTab(); }); }
    void insertSpace() override { pass([](Out &o) { o.insertSpace(); }); }
    void insertText(const librevenge::RVNGString &text) override {
        pass([text](Out &o) { o.insertText(text); });
    }
    void insertLineBreak() override { pass([](Out &o) { o.insertLineBreak(); }); }
    void insertField(const PropertyList &p) override { pass([p](Out &o) { o.insertField(p); }); }
    void openOrderedListLevel(const PropertyList &p) override {
        pass([p](Out &o) { o.openOrderedListLevel(p); });
    }
    void openUnorderedListLevel(const PropertyList &p) override {
        pass([p](Out &o) { o.openUnorderedListLevel(p); });
    }
    void closeOrderedListLevel() override { pass([](Out &o) { o.closeOrderedListLevel(); }); }
    void closeUnorderedListLevel() override { pass([](Out &o) { o.closeUnorderedListLevel(); }); }
    void openListElement(const PropertyList &p) override { pass([p](Out &o) { o.openListElement(p); }, true); }
    void closeListElement() override { pass([](Out &o) { o.closeListElement(); }); }
    // Notes are not passed on as notes either; openNote leaves a link in the text and starts
    // recording.
    void openFootnote(const PropertyList &p) override { openNote(Note::Kind::footnote, p); }
    void closeFootnote() override { closeNote(); }
    void openEndnote(const PropertyList &p) override { openNote(Note::Kind::endnote, p); }
    void closeEndnote() override { closeNote(); }
    void openComment(const PropertyList &p) override { pass([p](Out &o) { o.openComment(p); }); }
    void closeComment() override { pass([](Out &o) { o.closeComment(); }); }
    void openTextBox(const PropertyList &p) override { pass([p](Out &o) { o.openTextBox(p); }); }
    void closeTextBox() override { pass([](Out &o) { o.closeTextBox(); }); }
    void openTable(const PropertyList &p) override { pass([p](Out &o) { o.openTable(p); }); }
    void openTableRow(const PropertyList &p) override { pass([p](Out &o) { o.openTableRow(p); }); }
    void closeTableRow() override { pass([](Out &o) { o.closeTableRow(); }); }
    void openTableCell(const PropertyList &p) override { pass([p](Out &o) { o.openTableCell(p); }); }
    void closeTableCell() override { pass([](Out &o) { o.closeTableCell(); }); }
    void insertCoveredTableCell(const PropertyList &p) override {
        pass([p](Out &o) { o.insertCoveredTableCell(p); });
    }
    void closeTable() override { pass([](Out &o) { o.closeTable(); }); }
    void openFrame(const PropertyList &p) override { pass([p](Out &o) { o.openFrame(p); }); }
    void closeFrame() override { pass([](Out &o) { o.closeFrame(); }); }
    void insertBinaryObject(const PropertyList &p) override { pass([p](Out &o) { o.insertBinaryObject(p); }); }
    void insertEquation(const PropertyList &p) override { pass([p](Out &o) { o.insertEquation(p); }); }
    void openGroup(const PropertyList &p) override { pass([p](Out &o) { o.openGroup(p); }); }
    void closeGroup() override { pass([](Out &o) { o.closeGroup(); }); }
    void defineGraphicStyle(const PropertyList &p) override { pass([p](Out &o) { o.defineGraphicStyle(p); }); }
    void drawRectangle(const PropertyList &p) override { pass([p](Out &o) { o.drawRectangle(p); }); }
    void drawEllipse(const PropertyList &p) override { pass([p](Out &o) { o.drawEllipse(p); }); }
    void drawPolygon(const PropertyList &p) override { pass([p](Out &o) { o.drawPolygon(p); }); }
    void drawPolyline(const PropertyList &p) override { pass([p](Out &o) { o.drawPolyline(p); }); }
    void drawPath(const PropertyList &p) override { pass([p](Out &o) { o.drawPath(p); }); }
    void drawConnector(const PropertyList &p) override { pass([p](Out &o) { o.drawConnector(p); }); }

  private:
    using Out = librevenge::RVNGTextInterface;
    using Call = std::function<void(Out &)>;
    // Starts every mark's target, which is how a reader of the HTML tells marks from the
    // document's own links.
    static constexpr const char *prefix = "#morvane-";
    // U+200B in UTF-8: gives a mark's link some text without showing anything.
    static constexpr const char *zeroWidthSpace = "\xE2\x80\x8B";

    // One postponed call, with a flag that tells place() whether a mark has to follow it.
    struct Recorded {
        Call call;
        bool opensBlock;
    };
    // A note waiting for its place. The id counts notes of its kind and ties the link in the text
    // to the note's paragraphs; the mark is what the reader sees, and labels may repeat it.
    struct Note {
        enum class Kind { footnote, endnote };
        Kind kind;
        int id;
        std::string mark;
        std::vector<Recorded> calls;
    };

    // A call goes to the generator, or into the note being read. A block that opens inside
    // a header or footer is marked as one of its paragraphs.
    void pass(Call call, bool opensBlock = false) {
        // Calls go to the innermost open note only, so a note within a note keeps its content to
        // itself.
        if (!recording_.empty()) {
            recording_.back()->calls.push_back({std::move(call), opensBlock});
            return;
        }
        // The block has to be open before the link is written, so that the mark falls inside it.
        call(out_);
        if (opensBlock && !margin_.empty()) link(margin_, zeroWidthSpace);
    }

    // Writes directly to the next interface, never through pass(), so a mark is never recorded as
    // part of a note or marked again.
    void link(const std::string &href, const char *text) {
        PropertyList p;
        p.insert("xlink:href", href.c_str());
        out_.openLink(p);
        out_.insertText(librevenge::RVNGString(text));
        out_.closeLink();
    }

    void openMargin(const char *kind, int &count) {
        // The count goes up first, so the first header gets "#morvane-header-1". Headers and
        // footers are counted apart.
        margin_ = std::string(prefix) + kind + "-" + std::to_string(++count);
    }
    void closeMargin() { margin_.clear(); }

    // The mark as the libraries' text tools write it: the note's label, else its number when
    // it does not go back, else the next number.
    static std::string mark(const PropertyList &p, int &next) {
        // A label is used as it stands and doesn't move the numbering on.
        if (p["text:label"]) return p["text:label"]->getStr().cstr();
        // Starting at 1, a note numbered 5 is marked "5" and next becomes 6. A following note
        // numbered 3 would go back, so it is marked "6" and next becomes 7.
        if (p["librevenge:number"] && p["librevenge:number"]->getInt() >= next) {
            next = p["librevenge:number"]->getInt() + 1;
            return std::to_string(next - 1);
        }
        return std::to_string(next++);
    }

    void openNote(Note::Kind kind, const PropertyList &p) {
        const bool foot = kind == Note::Kind::footnote;
        auto &notes = foot ? footnotes_ : endnotes_;
        // Footnotes and endnotes have separate counts and separate numbering, so one kind never
        // shifts the other.
        Note note{kind, ++(foot ? footnoteCount_ : endnoteCount_), mark(p, foot ? nextFootnote_ : nextEndnote_), {}};
        const std::string href = std::string(prefix) + (foot ? "footnote-" : "endnote-") + std::to_string(note.id);
        const std::string text = note.mark;
        // Passed on before recording starts, so the link lands in the surrounding text, or in the
        // outer note when notes are nested. The strings are captured by value because a recorded
        // link is written only when that outer note is placed.
        pass([this, href, text](Out &) { link(href, text.c_str()); });
        notes.push_back(std::move(note));
        // The pointer must stay valid until the note closes. Adding to a deque's end doesn't move
        // its elements, and the queues are emptied only when no note is being read.
        recording_.push_back(&notes.back());
    }
    void closeNote() {
        // A close without an open note is ignored. The note stays in its queue; it only stops
        // receiving calls.
        if (!recording_.empty()) recording_.pop_back();
    }

    // The notes read so far, paragraph by paragraph, each paragraph marked.
    void place(std::deque<Note> &notes) {
        for (Note &note : notes) {
            const bool foot = note.kind == Note::Kind::footnote;
            const std::string kind = std::string(prefix) + (foot ? "footnote" : "endnote");
            const std::string id = std::to_string(note.id);
            bool first = true;
            // Runs after each block opens. For footnote 2 with two paragraphs, the first is marked
            // "#morvane-footnote-text-2" and shows the note's mark, the second
            // "#morvane-footnote-more-2" and shows nothing.
            auto opened = [&] {
                if (first) link(kind + "-text-" + id, note.mark.c_str());
                else link(kind + "-more-" + id, zeroWidthSpace);
                first = false;
            };
            bool anyBlock = false;
            for (const Recorded &r : note.calls) anyBlock = anyBlock || r.opensBlock;
            // A note of bare text has no block to carry its mark, so it is given a paragraph of
            // its own around all its calls.
            if (!anyBlock) {
                out_.openParagraph(PropertyList());
                opened();
            }
            for (Recorded &r : note.calls) {
                // Replayed straight into the next interface, so a paragraph that closes here
                // doesn't set off another round of placing.
                r.call(out_);
                if (r.opensBlock) opened();
            }
            if (!anyBlock) out_.closeParagraph();
        }
        notes.clear();
    }

    librevenge::RVNGTextInterface &out_;
    std::string margin_; // the mark of the header or footer being read
    int headers_ = 0;
    int footers_ = 0;
    int nextFootnote_ = 1;
    int nextEndnote_ = 1;
    int footnoteCount_ = 0;
    int endnoteCount_ = 0;
    // Read, not yet placed; a deque, so that the notes being read keep their places.
    std::deque<Note> footnotes_;
    std::deque<Note> endnotes_;
    // Points into the two queues above. While it isn't empty, pass() records instead of writing.
    std::vector<Note *> recording_; // the notes being read, innermost last
};

} // namespace

extern "C" {

// Only probes, never parses. Unusable input and an exception both give three zeros.
tsm_mwaw_identity tsm_mwaw_identify(const uint8_t *bytes, size_t length) {
    tsm_mwaw_identity identity{0, 0, 0};
    if (!accepted(bytes, length)) return identity;
    try {
        auto input = stream(bytes, length);
        const Probe p = probe(input);
        identity.kind = static_cast<int32_t>(p.kind);
        identity.type = static_cast<int32_t>(p.type);
        identity.confidence = static_cast<int32_t>(p.confidence);
    } catch (...) {
        identity = {0, 0, 0};
    }
    return identity;
}

char *tsm_mwaw_text_html(const uint8_t *bytes, size_t length, int32_t *status) {
    return tsm_mwaw_text_html_within(bytes, length, nullptr, status);
}

char *tsm_mwaw_text_html_within(const uint8_t *bytes, size_t length, tsm_text_budget *budget,
                                int32_t *status) {
    set(status, mwawFailed);
    // Cleared here as well as in BoundedText, because the returns below can leave before one is
    // built and the caller would read an old value.
    if (budget) budget->cut = 0;
    if (!accepted(bytes, length)) return nullptr;
    try {
        auto input = stream(bytes, length);
        const Probe p = probe(input);
        // Only text documents go on. Other kinds are refused here even when they are recognised
        // with full confidence.
        if (p.confidence != MWAWDocument::MWAW_C_EXCELLENT || p.kind != MWAWDocument::MWAW_K_TEXT) {
            refuse(p, p.kind == MWAWDocument::MWAW_K_TEXT, status);
            return nullptr;
        }
        librevenge::RVNGString html;
        librevenge::RVNGHTMLTextGenerator generator(html);
        // Declaration order matters: each object holds a reference to the one before it, and
        // destruction runs the other way round.
        PlacedText placed(generator);
        BoundedText bounded(placed, budget);
        rewind(input);
        MWAWDocument::Result result = MWAWDocument::MWAW_R_UNKNOWN_ERROR;
        try {
            result = MWAWDocument::parse(&input, &bounded, nullptr);
        } catch (const OutOfBudget &) {
        }
        // A stop counts as success. The library may have caught the exception and returned an
        // error of its own, so its result is replaced, and the closes sent by finish() complete
        // the HTML before it is copied.
        if (bounded.finish()) result = MWAWDocument::MWAW_R_OK;
        set(status, result);
        if (result != MWAWDocument::MWAW_R_OK) return nullptr;
        return copy(html.cstr());
    } catch (...) {
        set(status, mwawFailed);
        return nullptr;
    }
}

char **tsm_mwaw_svg_pages(const uint8_t *bytes, size_t length, int32_t *count, int32_t *status) {
    return mwawPages(bytes, length, count, status,
                     [](MWAWDocument::Kind kind) {
                         return kind == MWAWDocument::MWAW_K_DRAW || kind == MWAWDocument::MWAW_K_PAINT ||
                                kind == MWAWDocument::MWAW_K_PRESENTATION;
                     },
                     [](librevenge::RVNGInputStream &input, MWAWDocument::Kind kind,
                        librevenge::RVNGStringVector &pages, int32_t &result) {
                         // Drawings and paintings go through the drawing generator, presentations
                         // through the one made for slides. Both add their pages to the same
                         // vector.
                         if (kind == MWAWDocument::MWAW_K_DRAW || kind == MWAWDocument::MWAW_K_PAINT) {
                             // No namespace prefix, so the elements read <svg>, <path>, ...
                             librevenge::RVNGSVGDrawingGenerator generator(pages, "");
                             rewind(input);
                             result = MWAWDocument::parse(&input, &generator, nullptr);
                             return true;
                         }
                         if (kind == MWAWDocument::MWAW_K_PRESENTATION) {
                             librevenge::RVNGSVGPresentationGenerator generator(pages);
                             rewind(input);
                             result = MWAWDocument::parse(&input, &generator, nullptr);
                             return true;
                         }
                         return false;
                     });
}

char **tsm_mwaw_csv_sheets(const uint8_t *bytes, size_t length, int32_t *count, int32_t *status) {
    return mwawPages(bytes, length, count, status,
                     [](MWAWDocument::Kind kind) {
                         return kind == MWAWDocument::MWAW_K_SPREADSHEET || kind == MWAWDocument::MWAW_K_DATABASE;
                     },
                     [](librevenge::RVNGInputStream &input, MWAWDocument::Kind kind,
                        librevenge::RVNGStringVector &sheets, int32_t &result) {
                         if (kind != MWAWDocument::MWAW_K_SPREADSHEET &&
                             kind != MWAWDocument::MWAW_K_DATABASE)
                             return false;
                         librevenge::RVNGCSVSpreadsheetGenerator generator(sheets, false);
                         rewind(input);
                         result = MWAWDocument::parse(&input, &generator, nullptr);
                         return true;
                     });
}

// Matches the malloc in copy(), so it fits any single string returned from there; null is
// accepted.
void tsm_mwaw_free(char *string) {
    std::free(string);
}

// The count must be the one returned with the array. Null entries from failed copies do no harm,
// since free ignores null.
void tsm_mwaw_free_pages(char **pages, int32_t count) {
    if (!pages) return;
    for (int32_t i = 0; i < count; ++i) std::free(pages[i]);
    std::free(pages);
}

// Returns libwpd's own confidence value as a number; unusable input and an exception both give 0.
int32_t tsm_wpd_confidence(const uint8_t *bytes, size_t length) {
    if (!accepted(bytes, length)) return 0;
    try {
        auto input = stream(bytes, length);
        return static_cast<int32_t>(libwpd::WPDocument::isFileFormatSupported(&input));
    } catch (...) {
        return 0;
    }
}

char *tsm_wpd_text_html(const uint8_t *bytes, size_t length, int32_t *status) {
    return tsm_wpd_text_html_within(bytes, length, nullptr, status);
}

// Works as tsm_mwaw_text_html_within does, with libwpd's statuses. There is no kind to check, and
// the two levels of encryption are reported separately.
char *tsm_wpd_text_html_within(const uint8_t *bytes, size_t length, tsm_text_budget *budget,
                               int32_t *status) {
    set(status, wpdFailed);
    if (budget) budget->cut = 0;
    if (!accepted(bytes, length)) return nullptr;
    try {
        auto input = stream(bytes, length);
        const libwpd::WPDConfidence confidence = libwpd::WPDocument::isFileFormatSupported(&input);
        if (confidence != libwpd::WPD_CONFIDENCE_EXCELLENT) {
            // A WordPerfect document behind a password: libwpd could undo its encryption
            // with the password, which is never supplied, or it can't undo it at all.
            if (confidence == libwpd::WPD_CONFIDENCE_SUPPORTED_ENCRYPTION)
                set(status, wpdPasswordMismatch);
            else if (confidence == libwpd::WPD_CONFIDENCE_UNSUPPORTED_ENCRYPTION)
                set(status, wpdUnsupportedEncryption);
            else
                set(status, wpdRefused);
            return nullptr;
        }
        librevenge::RVNGString html;
        librevenge::RVNGHTMLTextGenerator generator(html);
        PlacedText placed(generator);
        BoundedText bounded(placed, budget);
        rewind(input);
        libwpd::WPDResult result = libwpd::WPD_UNKNOWN_ERROR;
        try {
            result = libwpd::WPDocument::parse(&input, &bounded, nullptr);
        } catch (const OutOfBudget &) {
        }
        // As with libmwaw, running out of budget is reported as success, and the budget's cut
        // field tells the caller that the text was shortened.
        if (bounded.finish()) result = libwpd::WPD_OK;
        set(status, result);
        if (result != libwpd::WPD_OK) return nullptr;
        return copy(html.cstr());
    } catch (...) {
        set(status, wpdFailed);
        return nullptr;
    }
}

} // extern "C"

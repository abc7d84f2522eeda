/*
 * The flat C interface over libmwaw, libwpd and librevenge: the only code that includes
 * those libraries. Every function takes the document as bytes in memory (not NULL,
 * 1 <= length <= 0xFFFFFFFE, since the library stream takes a 32-bit length; anything else
 * is refused without touching a library), never supplies a password, and catches every
 * exception. Results are allocated with malloc/calloc and belong to the caller, who frees
 * strings with tsm_mwaw_free and page or sheet arrays with tsm_mwaw_free_pages.
 *
 * A NULL status or count pointer is allowed; that output is then not written. A NULL
 * result is a failure whatever the status says (status 0 with NULL means nothing usable
 * came out: no page or sheet, or memory ran out).
 *
 * Status of the tsm_mwaw_ parsers:     Status of tsm_wpd_text_html:
 *   0 parsed                             0 parsed
 *   1 file access error                  1 file access error
 *   2 OLE error                          2 parse error
 *   3 parse error                        3 unsupported encryption
 *   4 password mismatch                  4 password mismatch
 *   5 unknown error, refused arguments   5 OLE error
 *     or an exception                    6 unknown error, refused arguments or an exception
 *   6 not of the requested kinds, or     7 not read with excellent confidence
 *     not read with excellent confidence     (and not encrypted)
 *     (and not encrypted)
 *
 * A document the library recognises as encrypted (confidence 1 or 2) is not parsed, since
 * no password is ever supplied: it gets the password status, 4 (libmwaw, when of the
 * requested kinds; libwpd with supported encryption) or 3 (libwpd, unsupported encryption).
 *
 * The HTML of text documents is librevenge's HTML generator's, with headers, footers and notes
 * where a reader meets them rather than dropped or gathered at the end: a header's or
 * footer's paragraphs where the library opens their pages, each opening with a link
 * <a href="#morvane-header-N"> (or "-footer-N"; N counts them through the document) around a
 * zero-width space; a note's reference as <a href="#morvane-footnote-N">mark</a> (or
 * "-endnote-"; N counts the notes of its kind from 1, the mark is the document's number or
 * label); a footnote's paragraphs after the next paragraph that ends outside a note, the
 * first opening with <a href="#morvane-footnote-text-N">mark</a>, the others with
 * <a href="#morvane-footnote-more-N"> around a zero-width space; endnotes the same way at
 * the end of the document. A link of the document's own to such an address loses it.
 *
 * Threads: the functions keep no state; each call builds and destroys its own stream,
 * generator and buffers, so any thread may call them, several at once.
 */
#ifndef MORVANE_DOCUMENT_BRIDGE_H
#define MORVANE_DOCUMENT_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* libmwaw's answer about a document. kind: 0 unknown, 1 text, 2 drawing, 3 paint,
 * 4 presentation, 5 spreadsheet, 6 database. type: libmwaw's document type number.
 * confidence: 0 none, 1 unsupported encryption, 2 supported encryption, 3 excellent.
 * All zero when the input was refused or the library threw. */
typedef struct tsm_mwaw_identity {
    int32_t kind;
    int32_t type;
    int32_t confidence;
} tsm_mwaw_identity;

tsm_mwaw_identity tsm_mwaw_identify(const uint8_t *bytes, size_t length);

/* HTML of a text document (kind 1). */
char *tsm_mwaw_text_html(const uint8_t *bytes, size_t length, int32_t *status);

/* One SVG document per page of a drawing or painting (kinds 2 and 3), or per slide of a
 * presentation (kind 4). *count receives the number of entries; an entry may be NULL
 * when its copy could not be allocated. */
char **tsm_mwaw_svg_pages(const uint8_t *bytes, size_t length, int32_t *count, int32_t *status);

/* One CSV text (values, not formulas) per sheet of a spreadsheet or database (kinds 5, 6). */
char **tsm_mwaw_csv_sheets(const uint8_t *bytes, size_t length, int32_t *count, int32_t *status);

/* Frees one string; NULL is harmless. */
void tsm_mwaw_free(char *string);

/* Frees the first count entries (none when count <= 0) and then the array; nothing when
 * pages is NULL. */
void tsm_mwaw_free_pages(char **pages, int32_t count);

/* libwpd's confidence: 0 none, 1 unsupported encryption, 2 supported encryption,
 * 3 excellent; 0 when refused or the library threw. */
int32_t tsm_wpd_confidence(const uint8_t *bytes, size_t length);

/* HTML of a WordPerfect document; free it with tsm_mwaw_free. */
char *tsm_wpd_text_html(const uint8_t *bytes, size_t length, int32_t *status);

/* How much of a text document the two HTML functions below turn into HTML: at most `calls`
 * calls of the library to the generator that add to the document (closing an element is
 * free), `characters` bytes of text and `depth` elements (paragraphs, spans, lists, tables,
 * rows, cells, frames, notes...) open at once. When one runs out, the library is stopped
 * there, whatever is open is closed, and the HTML holds the document's beginning: the result
 * is status 0 with `cut` set to 1 (0 otherwise). No more of the file is read. */
typedef struct tsm_text_budget {
    uint64_t calls;
    uint64_t characters;
    uint32_t depth;
    int32_t cut;
} tsm_text_budget;

/* tsm_mwaw_text_html and tsm_wpd_text_html within a budget; a NULL budget is no limit. */
char *tsm_mwaw_text_html_within(const uint8_t *bytes, size_t length, tsm_text_budget *budget,
                                int32_t *status);
char *tsm_wpd_text_html_within(const uint8_t *bytes, size_t length, tsm_text_budget *budget,
                               int32_t *status);

#ifdef __cplusplus
}
#endif

#endif

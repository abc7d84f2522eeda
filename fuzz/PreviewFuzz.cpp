/*
 * Builds a file from the input, asks PreviewProvider for its preview and holds the reply to one of
 * two shapes. A PNG reply carries an image and neither title nor encoding, while the other kind is
 * an 800 × 1000 page titled with the file's name. A DiskError counts as a valid refusal, and a
 * broken rule traps.
 */
#include "PreviewProvider.h"

#include "bytes/DiskError.h"
#include "bytes/Unicode.h"

#include <array>
#include <cstdint>
#include <string>

// The first byte picks the Finder type (none, zero with a creator, PNTG, PICT or WORD) and
// the name's extension; the rest is the data fork.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::array<const char*, 6> extensions{"", ".mac", ".pict", ".wp5", ".txt", ".pnt"};
    const std::uint8_t pick = data[0];
    tamsel::MacFile file;
    // Quotient and remainder choose independently: 13 gives 13 / 5 = 2, ".pict", and 13 % 5 = 3,
    // PICT.
    file.name = std::string("input") + extensions[(pick / 5) % extensions.size()];
    switch (pick % 5) {
    case 0: break;
    case 1: file.finder.creator = tamsel::FourCC("MACA"); break;
    case 2: file.finder.type = tamsel::FourCC("PNTG"); break;
    case 3: file.finder.type = tamsel::FourCC("PICT"); break;
    default: file.finder.type = tamsel::FourCC("WORD"); break;
    }
    file.data.assign(data + 1, data + size);
    try {
        tamsel::PreviewReply reply = tamsel::PreviewProvider::providePreview(file);
        if (reply.contentType == tamsel::PreviewReply::ContentType::png) {
            if (reply.width < 1 || reply.height < 1 || reply.title || reply.encoding) __builtin_trap();
            if (reply.body.size() < 8 || reply.body[1] != 'P') __builtin_trap();
        } else {
            if (reply.width != 800 || reply.height != 1000) __builtin_trap();
            if (reply.title != file.name || reply.encoding != "utf-8") __builtin_trap();
            // Repair must change nothing, which proves the body was already valid UTF-8.
            if (tamsel::unicode::repairUtf8(reply.body) !=
                std::string(reply.body.begin(), reply.body.end()))
                __builtin_trap();
        }
    } catch (const tamsel::DiskError&) {
    }
    return 0;
}

// The input is a whole DiskCopy 4.2 file in memory.
#include "bytes/DiskError.h"
#include "images/DiskCopy42.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel;
    DataSource source(Bytes(data, data + size));
    bool cutOff = DiskCopy42::isTruncated(source);
    auto header = DiskCopy42::header(source);
    if (!header) return 0;
    // A usable image is never also one whose data is cut off.
    if (cutOff) __builtin_trap();
    try {
        header->verify(source);
    } catch (const DiskError&) {
        __builtin_trap(); // the data of a recognised image is all there
    }
    // Writing the same data and tags back gives an image that verifies clean.
    std::int64_t tagsAt = DiskCopy42::headerSize + header->dataSize;
    Bytes disk = source.read(DiskCopy42::headerSize, header->dataSize);
    Bytes tags = source.readUpTo(tagsAt, header->tagSize);
    Bytes again = DiskCopy42::wrap(disk, header->diskName, tags);
    DataSource rewritten(again);
    auto back = DiskCopy42::header(rewritten);
    if (!back || back->dataSize != header->dataSize || !back->verify(rewritten).empty())
        __builtin_trap();
    return 0;
}

#include "bytes/ByteSource.h"
#include "music/AudioTagReader.h"

#include <cstdint>

// The MP4 road: top-level boxes, the movie box and its item list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tamsel::DataSource source(tamsel::Bytes(data, data + size));
    tamsel::AudioTags tags = tamsel::AudioTagReader::read(source, "m4a");
    if (tags.year != 0 && (tags.year < 1000 || tags.year > 2999)) __builtin_trap();
    if (tags.track < 0 || tags.track > 65535 || tags.disc < 0 || tags.disc > 65535) __builtin_trap();
    if (tags.lengthMs < 0) __builtin_trap();
    // The item list on its own, as a buffer.
    tamsel::ByteSpan bytes(data, size);
    tamsel::AudioTags items;
    tamsel::AudioTagReader::readItemList(bytes, 0, size, items);
    return 0;
}

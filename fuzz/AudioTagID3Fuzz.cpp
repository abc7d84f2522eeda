#include "bytes/ByteSource.h"
#include "music/AudioTagReader.h"

#include <cstdint>

namespace {

void check(const tamsel::AudioTags& tags) {
    if (tags.year != 0 && (tags.year < 1000 || tags.year > 2999)) __builtin_trap();
    if (tags.track < 0 || tags.trackCount < 0 || tags.disc < 0 || tags.discCount < 0) __builtin_trap();
    if (tags.track > 999999 || tags.disc > 999999) __builtin_trap();
    if (tags.isProtected) __builtin_trap();
}

} // namespace

// The ID3 road: ID3v2 at the start, ID3v1 at the end, whatever the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tamsel::DataSource source(tamsel::Bytes(data, data + size));
    check(tamsel::AudioTagReader::read(source, "mp3"));
    // The same bytes in a file whose name does not decide: MP4 marks go to the MP4 reader.
    tamsel::AudioTagReader::read(source, "bin");
    return 0;
}

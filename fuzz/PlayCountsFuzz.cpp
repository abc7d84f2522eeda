#include "music/ITunesDB.h"
#include "music/ITunesDBBuilder.h"

#include <cstdint>

// Play Counts files never throw; what is read writes back and reads again unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tamsel::ByteSpan input(data, size);
    auto records = tamsel::ITunesDB::playCounts(input);
    if (records.size() > size / 12) __builtin_trap();
    if (tamsel::ITunesDB::playCounts(tamsel::ITunesDBBuilder::playCounts(records)) != records)
        __builtin_trap();
    std::vector<tamsel::ITunesDB::Track> tracks(records.size() / 2);
    tamsel::ITunesDB::apply(records, tracks);
    return 0;
}

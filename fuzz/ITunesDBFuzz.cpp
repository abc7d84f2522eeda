#include "bytes/DiskError.h"
#include "music/ITunesDB.h"
#include "music/ITunesDBBuilder.h"

#include <cstdint>

// Hostile song lists: parse must either return a database or throw DiskError. What parses
// must survive our writer and read back to the same songs. The limits are the reader's own,
// so the caps over the whole file and the largest inflate buffers are what the fuzzer meets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tamsel::ByteSpan input(data, size);
    tamsel::ITunesDB::Database database;
    try {
        database = tamsel::ITunesDB::parse(input);
    } catch (const tamsel::DiskError&) {
        return 0;
    }
    // Rewriting is the slow part; keep it to inputs of a sensible size.
    if (database.tracks.size() > 2000) return 0;
    tamsel::Bytes rewritten =
        tamsel::ITunesDBBuilder::build(database.tracks, database.playlists, true, false, 388);
    tamsel::ITunesDB::Database again = tamsel::ITunesDB::parse(rewritten);
    for (std::size_t i = 0; i < database.tracks.size(); ++i) {
        tamsel::ITunesDB::Track expected = database.tracks[i];
        if (again.tracks.at(i) != expected) __builtin_trap();
    }
    if (again.tracks.size() != database.tracks.size()) __builtin_trap();
    return 0;
}

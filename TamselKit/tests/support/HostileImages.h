#pragma once

// Small files that claim far more than they hold: volumes whose forks, folders or extent
// chains would cost gigabytes or minutes if a reader believed them. Each is a few KB.

#include "bytes/Bytes.h"

#include <cstdint>
#include <vector>

namespace tamsel::testing {

// One file record of a hand-made HFS catalog, all of it under the root folder.
struct HFSFileRecord {
    std::uint32_t number = 100;
    std::uint8_t name = 'F';
    std::uint32_t dataLength = 0;
    std::uint32_t resourceLength = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> dataExtents;     // start, count
    std::vector<std::pair<std::uint16_t, std::uint16_t>> resourceExtents; // at most 3 each
    int copies = 1; // times the catalog leaf's offset table names the record
};

struct HFSShape {
    std::uint32_t blockSize = 512;
    std::uint16_t blocks = 65535;
    // Overflow records: for each fork of file `chainFile`, `chainRecords` records of three
    // one-block extents, keyed so that each continues the one before (the catalog record's
    // own extents cover `chainStart` blocks).
    std::uint32_t chainFile = 100;
    int chainRecords = 0;
    std::uint16_t chainStart = 1;
    std::vector<HFSFileRecord> files;
};

// A raw HFS volume: master directory block, extents tree (when there is a chain) and a
// catalog of one leaf, each in blocks right after the header. Only the bytes up to the end
// of the catalog are returned; the blocks the files claim lie beyond.
Bytes hostileHFS(const HFSShape& shape);

// A UDIF image of `disk` whose trailer claims `sectors` in all: the rest is a zero gap that
// costs nothing to store.
Bytes udifWithZeroGap(const Bytes& disk, std::int64_t sectors);

// A UDIF image of an ISO 9660 volume whose root lists `folders` folders, folder i in its own
// bzip2 chunk of `chunkSectors` sectors of zeros (all sharing one stored stream).
Bytes udifISOFoldersInChunks(int folders, std::int64_t chunkSectors);

// A UDIF image of an ISO 9660 volume whose root lists `folders` folders of `folderBytes`
// each, at distinct places in the zero gap.
Bytes udifISOFoldersInGap(int folders, std::uint32_t folderBytes);

// A PICT version 1 picture of 100 x 100 with `opcodes` BitsRect opcodes, each with rows of
// 0 bytes, a bounds 65,535 rows high and an empty destination (or one pixel off the canvas).
Bytes pictEmptyRows(int opcodes, bool offCanvas = false);

} // namespace tamsel::testing

/*
 * Builds disk images and pictures in memory whose counts, lengths and shared records claim far
 * more than their few stored bytes hold, to test how readers cope with them. The HFS part makes an
 * extents tree and a catalog, each a header node followed by leaves, and hostileHFS places both
 * behind a volume header. The ISO part writes descriptors and a root directory, then wraps them in
 * a UDIF image whose folders lie in compressed chunks or beyond the stored data. Some writers
 * append fields in order and others put them at fixed offsets, so the sizes and gaps have to add
 * up exactly.
 */
#include "support/HostileImages.h"

#include "bytes/ByteWriter.h"
#include "images/UDIFSource.h"
#include "support/ISOBuilder.h"

#include <CompressionShim.h>

#include <stdexcept>
#include <string>

namespace tamsel::testing {

namespace {

constexpr std::int64_t sector = 512;

// Fills in a B-tree header node. The same node number serves as root, first leaf and last leaf,
// even when extentsTree makes several leaves; the later ones are reached through the next links.
void header(ByteWriter& node, std::int64_t at, std::uint16_t nodeSize, std::uint32_t firstLeaf,
            std::uint32_t nodes) {
    node.put8(1, at + 8); // header node
    node.put16(3, at + 10);
    node.put16(1, at + 14); // depth
    node.put32(firstLeaf, at + 16);
    node.put32(firstLeaf, at + 24);
    node.put32(firstLeaf, at + 28);
    node.put16(nodeSize, at + 32);
    node.put16(37, at + 34);
    node.put32(nodes, at + 36);
    // Record offsets are stored at the end of a node. This one, for the first record, points just
    // past the 14-byte node descriptor.
    node.put16(14, at + nodeSize - 2);
}

// A leaf node at `at` holding `records` (key and data laid out already) under the offsets
// given: one more offset than records, each the start of a record within the node.
void leaf(ByteWriter& tree, std::int64_t at, std::uint32_t next, std::uint16_t nodeSize,
          const Bytes& body, const std::vector<std::uint16_t>& offsets) {
    tree.put32(next, at);
    tree.put8(0xFF, at + 8);
    tree.put8(1, at + 9);
    // The last offset marks where the free space begins and is no record, so the list must hold at
    // least one offset.
    tree.put16(static_cast<std::uint16_t>(offsets.size() - 1), at + 10);
    tree.put(body, at + 14);
    // Offsets run backwards from the node's end: number 0 at nodeSize - 2, number 1 at nodeSize -
    // 4. The caller has to leave room for them after the body.
    for (std::size_t i = 0; i < offsets.size(); ++i)
        tree.put16(offsets[i], at + nodeSize - 2 - 2 * static_cast<std::int64_t>(i));
}

// An HFS extent record is always three pairs of first block and block count, 12 bytes. Missing
// pairs are written as zeros and pairs after the third are ignored.
void extents(ByteWriter& w, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& list) {
    for (std::size_t i = 0; i < 3; ++i) {
        w.u16(i < list.size() ? list[i].first : 0);
        w.u16(i < list.size() ? list[i].second : 0);
    }
}

Bytes extentsTree(const HFSShape& shape) {
    constexpr std::uint16_t nodeSize = 512;
    // A record takes 8 bytes of key, 12 of extents and 2 for its offset, so 22 fit in a leaf. With
    // the descriptor and the closing offset that is 500 of the 512 bytes.
    constexpr int perLeaf = (nodeSize - 14 - 2) / 22;
    std::vector<Bytes> records;
    // Data fork records come before resource fork records, and start blocks rise within each fork,
    // which is the order HFS keys need.
    for (std::uint8_t fork : {0x00, 0xFF}) {
        for (int k = 0; k < shape.chainRecords; ++k) {
            ByteWriter r;
            r.u8(7);
            r.u8(fork);
            r.u32(shape.chainFile);
            // Each record covers three blocks of one each, so the start moves on by 3 and the
            // chain has no holes.
            r.u16(static_cast<std::uint16_t>(shape.chainStart + 3 * k));
            for (int e = 0; e < 3; ++e) {
                // Block numbers cycle through 1 to 50, so a chain of any length names the same few
                // blocks. Record 16, for example, gets 49, 50 and 1.
                r.u16(static_cast<std::uint16_t>(1 + (k * 3 + e) % 50));
                r.u16(1);
            }
            records.push_back(std::move(r).take());
        }
    }
    std::size_t leaves = (records.size() + perLeaf - 1) / perLeaf;
    ByteWriter tree(static_cast<std::int64_t>((leaves + 1) * nodeSize));
    header(tree, 0, nodeSize, 1, static_cast<std::uint32_t>(leaves + 1));
    for (std::size_t n = 0; n < leaves; ++n) {
        Bytes body;
        std::vector<std::uint16_t> offsets;
        for (std::size_t i = n * perLeaf; i < std::min(records.size(), (n + 1) * perLeaf); ++i) {
            offsets.push_back(static_cast<std::uint16_t>(14 + body.size()));
            body.insert(body.end(), records[i].begin(), records[i].end());
        }
        offsets.push_back(static_cast<std::uint16_t>(14 + body.size()));
        // Leaf n sits in node n + 1 because node 0 is the header, so its successor is node n + 2.
        // Zero ends the chain.
        std::uint32_t next = n + 1 < leaves ? static_cast<std::uint32_t>(n + 2) : 0;
        leaf(tree, static_cast<std::int64_t>((n + 1) * nodeSize), next, nodeSize, body, offsets);
    }
    return std::move(tree).take();
}

Bytes catalog(const HFSShape& shape) {
    Bytes body;
    std::vector<std::uint16_t> offsets;
    for (const HFSFileRecord& f : shape.files) {
        ByteWriter r;
        r.u8(7); // key: length, reserved, parent, one-letter name
        r.u8(0);
        r.u32(2);
        r.u8(1);
        r.u8(f.name);
        r.u8(2); // file record
        r.zeros(19);
        r.u32(f.number); // at 20
        r.zeros(2);
        // The lengths come straight from the shape and aren't checked against the extents, so a
        // file can claim more data than its blocks hold.
        r.u32(f.dataLength); // at 26
        r.zeros(6);
        r.u32(f.resourceLength); // at 36
        r.zeros(34);
        extents(r, f.dataExtents); // at 74
        extents(r, f.resourceExtents);
        r.zeros(4); // to 102 bytes
        auto start = static_cast<std::uint16_t>(14 + body.size());
        body.insert(body.end(), r.bytes().begin(), r.bytes().end());
        auto end = static_cast<std::uint16_t>(14 + body.size());
        // Copies: every other offset names the record again; the ones between start where
        // it ends and end before they start, so they are skipped.
        offsets.push_back(start);
        // With one 110-byte record and copies = 3 the offsets are 14, 124, 14, 124, 14 and a final
        // 124: five records, of which the first, third and fifth are usable. A copy thus costs 4
        // bytes instead of 110.
        for (int c = 1; c < f.copies; ++c) {
            offsets.push_back(end);
            offsets.push_back(start);
        }
    }
    offsets.push_back(static_cast<std::uint16_t>(14 + body.size()));
    std::int64_t needed = 14 + static_cast<std::int64_t>(body.size()) +
                          2 * static_cast<std::int64_t>(offsets.size());
    auto nodeSize = static_cast<std::uint16_t>((needed + 511) / 512 * 512);
    // 65,024 is the largest multiple of 512 that fits the 16-bit node size. The check precedes any
    // use of nodeSize, which a larger total would have cut short.
    if (needed > 65024) throw std::invalid_argument("too many catalog records for one node");
    ByteWriter tree(2 * nodeSize);
    header(tree, 0, nodeSize, 1, 2);
    leaf(tree, nodeSize, 0, nodeSize, body, offsets);
    return std::move(tree).take();
}

} // namespace

Bytes hostileHFS(const HFSShape& shape) {
    Bytes xt = shape.chainRecords > 0 ? extentsTree(shape) : Bytes{};
    Bytes cat = catalog(shape);
    const std::int64_t firstBlock = 2048; // sector 4
    auto blocksFor = [&](std::int64_t bytes) { return (bytes + shape.blockSize - 1) / shape.blockSize; };
    std::int64_t xtBlocks = blocksFor(static_cast<std::int64_t>(xt.size()));
    std::int64_t catBlocks = blocksFor(static_cast<std::int64_t>(cat.size()));
    ByteWriter image(firstBlock + (xtBlocks + catBlocks) * shape.blockSize);
    const std::int64_t mdb = 1024;
    image.put16(0x4244, mdb);
    image.put16(shape.blocks, mdb + 18);
    image.put32(shape.blockSize, mdb + 20);
    image.put16(static_cast<std::uint16_t>(firstBlock / sector), mdb + 28);
    image.put8(7, mdb + 36);
    image.put(Bytes{'H', 'o', 's', 't', 'i', 'l', 'e'}, mdb + 37);
    image.put32(static_cast<std::uint32_t>(xt.size()), mdb + 130);
    image.put16(0, mdb + 134);
    image.put16(static_cast<std::uint16_t>(xtBlocks), mdb + 136);
    image.put32(static_cast<std::uint32_t>(cat.size()), mdb + 146);
    image.put16(static_cast<std::uint16_t>(xtBlocks), mdb + 150);
    image.put16(static_cast<std::uint16_t>(catBlocks), mdb + 152);
    image.put(xt, firstBlock);
    image.put(cat, firstBlock + xtBlocks * shape.blockSize);
    return std::move(image).take();
}

Bytes udifWithZeroGap(const Bytes& disk, std::int64_t sectors) {
    Bytes padded = disk;
    // Rounds up to whole sectors, so 1,000 bytes become 1,024.
    padded.resize((padded.size() + sector - 1) / sector * sector, 0);
    Bytes dmg = UDIFSource::build(padded, false, 2048);
    ByteWriter w(0);
    w.append(dmg);
    std::int64_t trailer = w.count() - 512;
    // Only the trailer's sector count is replaced, high half first. The block table still
    // describes the original disk, so the sectors added by a larger count belong to no chunk.
    w.put32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sectors) >> 32), trailer + 492);
    w.put32(static_cast<std::uint32_t>(sectors), trailer + 496);
    return std::move(w).take();
}

namespace {

std::string base64(ByteSpan bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        if (n > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
        if (n > 2) group |= bytes[i + 2];
        // A group of n bytes gives n + 1 characters and is padded to four: the single byte 0x4D
        // becomes "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? alphabet[(group >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

// Sectors count 512-byte units of the disk, while offset and length are bytes in the data fork.
// Several records may name the same stored bytes.
struct ChunkRecord {
    std::uint32_t type;
    std::int64_t sector;
    std::int64_t sectors;
    std::int64_t offset;
    std::int64_t length;
};

// A UDIF file: the data fork as given, one block table of `chunks`, a trailer claiming
// `sectors`.
Bytes udif(Bytes data, const std::vector<ChunkRecord>& chunks, std::int64_t sectors) {
    ByteWriter table;
    table.u32(0x6D697368);
    table.u32(1);
    table.u64(0);
    table.u64(static_cast<std::uint64_t>(sectors));
    table.u64(0);
    // The fields so far take 32 bytes; the chunk count belongs at 200, with the 40-byte records
    // right after it.
    table.zeros(200 - 32);
    table.u32(static_cast<std::uint32_t>(chunks.size()));
    for (const ChunkRecord& c : chunks) {
        table.u32(c.type);
        table.u32(0);
        table.u64(static_cast<std::uint64_t>(c.sector));
        table.u64(static_cast<std::uint64_t>(c.sectors));
        table.u64(static_cast<std::uint64_t>(c.offset));
        table.u64(static_cast<std::uint64_t>(c.length));
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                      "<dict><key>resource-fork</key><dict><key>blkx</key><array><dict>"
                      "<key>Data</key><data>" +
                      base64(table.bytes()) +
                      "</data><key>Name</key><string>disk</string></dict></array></dict>"
                      "</dict></plist>\n";
    ByteWriter file;
    // The data goes first, so chunk offsets in the data fork are also offsets in the file.
    file.append(data);
    std::int64_t xmlOffset = file.count();
    file.append(ByteSpan(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    // The trailer must be exactly the last 512 bytes: 4 + 212 + 16 + 260 + 8 + 12.
    file.append(Bytes{'k', 'o', 'l', 'y'});
    file.zeros(212);
    file.u64(static_cast<std::uint64_t>(xmlOffset)); // at 216
    file.u64(xml.size());                            // at 224
    file.zeros(492 - 232);
    file.u64(static_cast<std::uint64_t>(sectors)); // at 492
    file.zeros(12);
    return std::move(file).take();
}

// The head of an ISO image (descriptors and a root directory) whose root lists `count`
// folders, folder i at `lba(i)` with `length` bytes.
template <typename Lba>
Bytes isoHead(int count, std::uint32_t length, Lba lba) {
    std::vector<ISORecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back(ISORecord::folder("D" + std::to_string(i), lba(i), length));
    ISOBuilder iso(20 + static_cast<std::uint32_t>(count) / 40 + 2);
    // Allows 40 records a block, so 100 folders get blocks 20 to 22 in an image of 24. The
    // folders' own contents aren't written here.
    std::uint32_t blocks = static_cast<std::uint32_t>(count) / 40 + 1;
    std::uint32_t rootLength = iso.directory(20, 20, records, blocks);
    iso.descriptor(16, 1, ascii("HOSTILE"), 20, rootLength);
    iso.terminator(17);
    return iso.image();
}

} // namespace

Bytes udifISOFoldersInChunks(int folders, std::int64_t chunkSectors) {
    // The head ends at a chunk boundary; folder i is the first byte of chunk i + 1.
    const std::int64_t chunkBytes = chunkSectors * sector;
    // Block numbers count 2,048 bytes, so chunkSectors should be a multiple of 4. With 4,096
    // sectors a chunk is 2 MiB and folder 0 starts at block 1024.
    Bytes head = isoHead(folders, 2048, [&](int i) {
        return static_cast<std::uint32_t>((i + 1) * chunkBytes / 2048);
    });
    if (static_cast<std::int64_t>(head.size()) > chunkBytes)
        throw std::invalid_argument("chunks too small for the ISO head");
    Bytes zeros(static_cast<std::size_t>(chunkBytes), 0);
    Bytes packed(static_cast<std::size_t>(chunkBytes / 100 + 4096));
    std::int64_t n =
        carchive_bzip2(zeros.data(), chunkBytes, packed.data(), static_cast<std::int64_t>(packed.size()));
    if (n < 0) throw std::runtime_error("bzip2 failed");
    packed.resize(static_cast<std::size_t>(n));
    Bytes data = head;
    std::vector<ChunkRecord> chunks{{UDIFSource::Chunk::raw, 0,
                                     static_cast<std::int64_t>(head.size()) / sector, 0,
                                     static_cast<std::int64_t>(head.size())}};
    std::int64_t stored = static_cast<std::int64_t>(data.size());
    data.insert(data.end(), packed.begin(), packed.end());
    // All the chunks point to one compressed run of zeros, yet each folder starts in a chunk of
    // its own. Reading a folder's 2,048 bytes therefore means expanding a whole chunk, while
    // another folder adds only a chunk record and a directory record.
    for (int i = 0; i < folders; ++i)
        chunks.push_back({UDIFSource::Chunk::bzip2, (i + 1) * chunkSectors, chunkSectors, stored,
                          static_cast<std::int64_t>(packed.size())});
    return udif(std::move(data), chunks, (folders + 1) * chunkSectors);
}

Bytes udifISOFoldersInGap(int folders, std::uint32_t folderBytes) {
    const std::uint32_t folderBlocks = (folderBytes + 2047) / 2048;
    // Folders lie end to end from block 64, so the head has to stop before that, which holds up to
    // 1,719 folders.
    Bytes head = isoHead(folders, folderBytes, [&](int i) {
        return static_cast<std::uint32_t>(64 + static_cast<std::uint32_t>(i) * folderBlocks);
    });
    // A block is four sectors. Ten folders of 5,000 bytes take 3 blocks each, so the image claims
    // 94 blocks or 376 sectors.
    std::int64_t sectors = (64 + static_cast<std::int64_t>(folders) * folderBlocks) * 4;
    return udifWithZeroGap(head, sectors);
}

Bytes pictEmptyRows(int opcodes, bool offCanvas) {
    ByteWriter w;
    w.u16(0); // size (unused)
    w.u16(0); // frame: top, left, bottom, right
    w.u16(0);
    w.u16(100);
    w.u16(100);
    w.u8(0x11); // version 1
    w.u8(0x01);
    // Each opcode takes 29 bytes and claims 65,535 rows. As its rows are 0 bytes long, no pixel
    // data follows, and 1,000 opcodes make a picture of only 29,013 bytes.
    for (int i = 0; i < opcodes; ++i) {
        w.u8(0x90); // BitsRect
        w.u16(0);   // row bytes 0, a plain bit image
        w.u16(0x8000); // bounds: 65,535 rows, 1 column
        w.u16(0);
        w.u16(0x7FFF);
        w.u16(1);
        for (std::uint16_t v : {0, 0, 1, 1}) // source
            w.u16(v);
        for (std::uint16_t v : {1000, 1000, 1001, 1001}) // destination: empty, or one pixel off the canvas
            w.u16(offCanvas ? v : 0);
        w.u16(0); // transfer mode
    }
    w.u8(0xFF); // end of picture
    return std::move(w).take();
}

} // namespace tamsel::testing

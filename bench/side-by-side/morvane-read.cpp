// The Morvane side of the side-by-side run (run.py): small commands over the core library,
// each the work that one peer tool does on its own.
//
//   morvane-read raw IMAGE OUT            the whole disk of a .dmg written to OUT (dmg2img, 7zz x)
//   morvane-read threads IMAGE N PIECE    the whole disk read by N threads, as files of 16 MiB
//                                         in PIECE-byte reads; prints the seconds it took
//   morvane-read list IMAGE               every path of every volume (hls -R, isoinfo -l)
//   morvane-read make-dmg KIND RAW OUT [LZFSE-FOLDER]
//                                         a .dmg of RAW in 1 MiB chunks, zlib, bzip2 or xz; or
//                                         lzfse: chunks built from the blocks of the LZFSE
//                                         test streams in LZFSE-FOLDER, as many as cover RAW
#include "list.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "images/ChunkCodec.h"
#include "images/LZFSE.h"
#include "images/UDIFSource.h"
#include "wrappers/ForkWriter.h"

#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <atomic>
#include <span>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tamsel;

constexpr std::int64_t chunkSectors = 2048; // 1 MiB

std::shared_ptr<const UDIFSource> openDMG(const char* path) {
    return std::make_shared<UDIFSource>(FileSource::open(path));
}

void writeAll(int fd, const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
        data += n;
        count -= static_cast<std::size_t>(n);
    }
}

// In pieces through one buffer, each read the way extraction copies a large fork.
int raw(const char* image, const char* output) {
    auto disk = openDMG(image);
    int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error(std::string("open: ") + std::strerror(errno));
    const std::int64_t piece = ForkWriter::copyPieceBytes();
    Bytes buffer(static_cast<std::size_t>(std::min(piece, disk->size())));
    for (std::int64_t at = 0; at < disk->size(); at += piece) {
        auto out = std::span(buffer).first(static_cast<std::size_t>(std::min(piece, disk->size() - at)));
        ForkWriter::readPiece(*disk, at, out);
        writeAll(fd, out.data(), out.size());
    }
    return ::close(fd) == 0 ? 0 : 1;
}

// The disk as files of 16 MiB that the threads take in turn, each read from start to end in
// pieces, as a pool copying many large files out of one image does.
int threads(const char* image, int count, std::int64_t piece) {
    constexpr std::int64_t fileBytes = 16 * 1024 * 1024;
    auto disk = openDMG(image);
    std::atomic<std::int64_t> next{0};
    std::atomic<std::uint64_t> check{0};
    // The threads' buffers are made (and their pages touched) before the clock starts.
    std::vector<Bytes> buffers(static_cast<std::size_t>(count), Bytes(static_cast<std::size_t>(piece)));
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < count; ++t)
        pool.emplace_back([&, t] {
            std::uint64_t sum = 0;
            Bytes& buffer = buffers[static_cast<std::size_t>(t)];
            for (std::int64_t file; (file = next.fetch_add(fileBytes)) < disk->size();) {
                std::int64_t end = std::min(disk->size(), file + fileBytes);
                for (std::int64_t at = file; at < end; at += piece) {
                    auto out = std::span(buffer).first(
                        static_cast<std::size_t>(std::min(piece, end - at)));
                    disk->read(at, out);
                    sum += out[0] + out.back();
                }
            }
            check += sum;
        });
    for (auto& thread : pool)
        thread.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %llu\n", seconds, static_cast<unsigned long long>(check.load()));
    return 0;
}

Bytes readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// The blocks of an LZFSE stream, each whole: "bvx2" (header, literal and match payloads) and
// "bvxn" (LZVN) blocks, up to the end marker.
std::vector<Bytes> lzfseBlocks(const Bytes& stream) {
    std::vector<Bytes> blocks;
    std::size_t at = 0;
    while (at + 12 <= stream.size()) {
        std::uint32_t magic = le32(&stream[at]);
        std::size_t length = 0;
        if (magic == 0x32787662) { // "bvx2"
            std::uint64_t v0 = le32(&stream[at + 8]) | std::uint64_t{le32(&stream[at + 12])} << 32;
            std::uint64_t v1 = le32(&stream[at + 16]) | std::uint64_t{le32(&stream[at + 20])} << 32;
            length = le32(&stream[at + 24]) + ((v0 >> 20) & 0xFFFFF) + ((v1 >> 40) & 0xFFFFF);
        } else if (magic == 0x6E787662) { // "bvxn"
            length = 12 + le32(&stream[at + 8]);
        } else {
            break;
        }
        if (length > stream.size() - at) throw std::runtime_error("a damaged LZFSE stream");
        blocks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return blocks;
}

// One LZFSE chunk made of the reference encoder's blocks: the first twelve of the 1.3 MB
// text, one each of the 200 KB text and of the random bytes (twice) and the 1 KB text's LZVN
// block, which together decode to 2,187 whole sectors (no choice of whole blocks makes
// exactly 1 MiB, and 7-Zip reads no stored "bvx-" blocks to pad with).
constexpr std::int64_t lzfseChunkSectors = 2187;

Bytes lzfseChunk(const std::string& folder) {
    auto blocks = [&](const char* name) { return lzfseBlocks(readFile((folder + "/" + name).c_str())); };
    auto text = blocks("text-1m.lzfse");
    auto shortText = blocks("text-200k.lzfse");
    auto noise = blocks("random-64k.lzfse");
    auto tiny = blocks("text-1k.lzfse");
    Bytes chunk;
    auto add = [&](const Bytes& block) { chunk.insert(chunk.end(), block.begin(), block.end()); };
    for (int i = 0; i < 12; ++i)
        add(text.at(i));
    add(shortText.at(1));
    add(noise.at(1));
    add(noise.at(1));
    add(tiny.at(0));
    for (char c : std::string("bvx$"))
        chunk.push_back(static_cast<std::uint8_t>(c));
    return chunk;
}

int makeDMG(const std::string& kind, const char* rawPath, const char* output, const char* lzfse) {
    Bytes disk = readFile(rawPath);
    if (disk.size() % 512 != 0) throw std::runtime_error("the raw disk is not whole sectors");
    UDIFSource::ChunkEncoder encode;
    std::int64_t sectors = chunkSectors;
    if (kind == "zlib") {
        encode = [](ByteSpan piece) -> std::optional<UDIFSource::EncodedChunk> {
            auto packed = ChunkCodec::deflate(piece);
            if (!packed) return std::nullopt;
            return UDIFSource::EncodedChunk{UDIFSource::Chunk::zlib, std::move(*packed)};
        };
    } else if (kind == "bzip2") {
        encode = [](ByteSpan piece) -> std::optional<UDIFSource::EncodedChunk> {
            Bytes packed(piece.size() + piece.size() / 100 + 600);
            std::int64_t n = carchive_bzip2(piece.data(), static_cast<std::int64_t>(piece.size()),
                                            packed.data(), static_cast<std::int64_t>(packed.size()));
            if (n <= 0) return std::nullopt;
            packed.resize(static_cast<std::size_t>(n));
            return UDIFSource::EncodedChunk{UDIFSource::Chunk::bzip2, std::move(packed)};
        };
    } else if (kind == "xz") {
        encode = [](ByteSpan piece) -> std::optional<UDIFSource::EncodedChunk> {
            Bytes packed(lzma_stream_buffer_bound(piece.size()));
            std::size_t written = 0;
            if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, piece.data(), piece.size(),
                                        packed.data(), &written, packed.size()) != LZMA_OK)
                return std::nullopt;
            packed.resize(written);
            return UDIFSource::EncodedChunk{UDIFSource::Chunk::lzma, std::move(packed)};
        };
    } else if (kind == "lzfse") {
        // No Debian package encodes LZFSE: every chunk is the same stream built from the
        // reference encoder's blocks, and the disk is as many chunks as cover RAW's length.
        if (!lzfse) throw std::runtime_error("make-dmg lzfse needs the folder of LZFSE streams");
        Bytes chunk = lzfseChunk(lzfse);
        Bytes decoded(lzfseChunkSectors * 512);
        if (LZFSE::decode(chunk, decoded) != decoded.size())
            throw std::runtime_error("the LZFSE chunk does not fill its sectors");
        std::size_t chunks = (disk.size() + decoded.size() - 1) / decoded.size();
        disk.clear();
        for (std::size_t i = 0; i < chunks; ++i)
            disk.insert(disk.end(), decoded.begin(), decoded.end());
        sectors = lzfseChunkSectors;
        encode = [chunk](ByteSpan) -> std::optional<UDIFSource::EncodedChunk> {
            return UDIFSource::EncodedChunk{UDIFSource::Chunk::lzfse, chunk};
        };
    } else {
        throw std::runtime_error("make-dmg: unknown kind " + kind);
    }
    Bytes image = UDIFSource::build(disk, sectors, encode);
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return out ? 0 : 1;
}

int usage() {
    std::fputs("usage: morvane-read raw IMAGE OUT | threads IMAGE N PIECE | list IMAGE | "
               "make-dmg zlib|bzip2|xz|lzfse RAW OUT [LZFSE-FOLDER]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string command = argv[1];
    try {
        if (command == "raw" && argc == 4) return raw(argv[2], argv[3]);
        if (command == "threads" && argc == 5)
            return threads(argv[2], std::atoi(argv[3]), std::atoll(argv[4]));
        if (command == "list" && argc == 3) return listImage(argv[2]);
        if (command == "make-dmg" && (argc == 5 || argc == 6))
            return makeDMG(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morvane-read: %s\n", error.what());
        return 1;
    }
    return usage();
}

// The Morvane side of the side-by-side run (run.py): small commands over the core library,
// each the work that one peer tool does on its own.
//
//   morvane-read raw IMAGE OUT            the whole disk of a .dmg written to OUT (dmg2img, 7zz x)
//   morvane-read threads IMAGE N PIECE    the whole disk read by N threads in PIECE-byte reads,
//                                         prints the seconds it took
//   morvane-read list IMAGE               every path of every volume (hls -R, isoinfo -l)
//   morvane-read make-dmg KIND RAW OUT    a .dmg of RAW in 1 MiB chunks: zlib, bzip2 or lzfse
//                                         (lzfse chunks are built from LZFSE-STREAM's blocks)
#include "list.h"

#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "images/ChunkCodec.h"
#include "images/UDIFSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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

// In pieces of 8 chunks, the way a copy of a large fork reads.
int raw(const char* image, const char* output) {
    auto disk = openDMG(image);
    int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error(std::string("open: ") + std::strerror(errno));
    constexpr std::int64_t piece = 8 * chunkSectors * 512;
    for (std::int64_t at = 0; at < disk->size(); at += piece) {
        Bytes bytes = disk->read(at, std::min(piece, disk->size() - at));
        writeAll(fd, bytes.data(), bytes.size());
    }
    return ::close(fd) == 0 ? 0 : 1;
}

// Each thread takes the next piece not yet taken, so the threads share the disk evenly.
int threads(const char* image, int count, std::int64_t piece) {
    auto disk = openDMG(image);
    std::atomic<std::int64_t> next{0};
    std::atomic<std::uint64_t> check{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < count; ++t)
        pool.emplace_back([&] {
            std::uint64_t sum = 0;
            for (std::int64_t at; (at = next.fetch_add(piece)) < disk->size();) {
                Bytes bytes = disk->read(at, std::min(piece, disk->size() - at));
                sum += bytes[0] + bytes.back();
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

// One LZFSE stream whose output is exactly the first `size` bytes of `plain`: the leading
// whole blocks of `stream` (the reference encoder's encoding of `plain`) that fit, then a
// stored block for the rest, then the end marker.
Bytes lzfseChunk(const Bytes& stream, const Bytes& plain, std::size_t size) {
    Bytes out;
    std::size_t at = 0, produced = 0;
    while (at + 8 <= stream.size()) {
        std::uint32_t magic = le32(&stream[at]);
        if (magic != 0x32787662) break; // "bvx2" blocks only
        std::uint32_t raw = le32(&stream[at + 4]);
        std::uint64_t v0 = le32(&stream[at + 8]) | std::uint64_t{le32(&stream[at + 12])} << 32;
        std::uint64_t v1 = le32(&stream[at + 16]) | std::uint64_t{le32(&stream[at + 20])} << 32;
        std::uint64_t header = le32(&stream[at + 24]);
        std::size_t length = header + ((v0 >> 20) & 0xFFFFF) + ((v1 >> 40) & 0xFFFFF);
        if (produced + raw > size) break;
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        produced += raw;
    }
    if (produced > plain.size() || size > plain.size()) throw std::runtime_error("short plain text");
    std::uint32_t rest = static_cast<std::uint32_t>(size - produced);
    if (rest > 0) {
        const std::uint8_t stored[] = {'b', 'v', 'x', '-', std::uint8_t(rest), std::uint8_t(rest >> 8),
                                       std::uint8_t(rest >> 16), std::uint8_t(rest >> 24)};
        out.insert(out.end(), std::begin(stored), std::end(stored));
        out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(produced),
                   plain.begin() + static_cast<std::ptrdiff_t>(size));
    }
    const std::uint8_t end[] = {'b', 'v', 'x', '$'};
    out.insert(out.end(), std::begin(end), std::end(end));
    return out;
}

int makeDMG(const std::string& kind, const char* rawPath, const char* output, const char* lzfse) {
    Bytes disk = readFile(rawPath);
    if (disk.size() % 512 != 0) throw std::runtime_error("the raw disk is not whole sectors");
    UDIFSource::ChunkEncoder encode;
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
    } else if (kind == "lzfse") {
        // No Debian package encodes LZFSE: every chunk repeats one stream of the reference
        // encoder, and the disk becomes what those chunks hold.
        if (!lzfse) throw std::runtime_error("make-dmg lzfse needs STREAM PLAIN");
        std::string paths = lzfse;
        auto comma = paths.find(',');
        Bytes stream = readFile(paths.substr(0, comma).c_str());
        Bytes plain = readFile(paths.substr(comma + 1).c_str());
        Bytes chunk = lzfseChunk(stream, plain, chunkSectors * 512);
        Bytes expected(plain.begin(), plain.begin() + chunkSectors * 512);
        for (std::size_t at = 0; at < disk.size(); at += expected.size())
            std::copy(expected.begin(),
                      expected.begin() + static_cast<std::ptrdiff_t>(
                                             std::min(expected.size(), disk.size() - at)),
                      disk.begin() + static_cast<std::ptrdiff_t>(at));
        encode = [chunk](ByteSpan) -> std::optional<UDIFSource::EncodedChunk> {
            return UDIFSource::EncodedChunk{UDIFSource::Chunk::lzfse, chunk};
        };
    } else {
        throw std::runtime_error("make-dmg: unknown kind " + kind);
    }
    Bytes image = UDIFSource::build(disk, chunkSectors, encode);
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return out ? 0 : 1;
}

int usage() {
    std::fputs("usage: morvane-read raw IMAGE OUT | threads IMAGE N PIECE | list IMAGE | "
               "make-dmg zlib|bzip2|lzfse RAW OUT [STREAM,PLAIN]\n",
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

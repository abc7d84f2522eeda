// Reading a whole zlib-compressed UDIF image sequentially through UDIFSource, against
// inflating the same chunks directly with zlib from memory. The source's cost over the
// bare decoder (file reads, the cache, copying into each result) should stay under 10%.
#include "bytes/FileSource.h"
#include "images/ChunkCodec.h"
#include "images/UDIFSource.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace tamsel;

constexpr std::int64_t diskBytes = 48 << 20;

// A disk that compresses about as well as a volume full of files: runs of text, a few
// random stretches, some empty space.
Bytes sampleDisk() {
    Bytes disk(diskBytes, 0);
    std::mt19937 rng(42);
    const std::string words[] = {"volume ", "folder ",  "resource ", "Finder ",
                                 "sector ", "catalog ", "extent ",   "System "};
    for (std::int64_t at = 0; at < diskBytes;) {
        std::int64_t run = 4096 + rng() % 65536;
        std::int64_t end = std::min(diskBytes, at + run);
        switch (rng() % 4) {
        case 0:
            for (; at < end; ++at)
                disk[at] = static_cast<std::uint8_t>(rng());
            break;
        case 1:
            at = end; // empty
            break;
        default:
            while (at < end) {
                const std::string& w = words[rng() % 8];
                for (char c : w)
                    if (at < end) disk[at++] = static_cast<std::uint8_t>(c);
            }
        }
    }
    return disk;
}

struct Image {
    std::filesystem::path path;
    std::shared_ptr<UDIFSource> source;
    std::vector<Bytes> stored; // the zlib chunks' bytes, for the direct decoder
    std::vector<std::int64_t> expected;

    explicit Image(std::int64_t chunkSectors) {
        Bytes disk = sampleDisk();
        path = std::filesystem::temp_directory_path() /
               ("UDIFSourceBench-" + std::to_string(chunkSectors) + ".dmg");
        Bytes dmg = UDIFSource::build(disk, true, chunkSectors);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(dmg.data()),
                   static_cast<std::streamsize>(dmg.size()));
        source = std::make_shared<UDIFSource>(FileSource::open(path));
        for (const auto& c : source->chunks())
            if (c.type == UDIFSource::Chunk::zlib) {
                stored.emplace_back(dmg.begin() + c.offset, dmg.begin() + c.offset + c.length);
                expected.push_back(c.sectors * 512);
            }
    }
    ~Image() { std::filesystem::remove(path); }
};

// Chunks of 512 sectors (256 KiB; eight fit a 2 MiB L2 cache) and of 2048 (1 MiB).
Image& image(std::int64_t chunkSectors) {
    static Image small(512);
    static Image large(2048);
    return chunkSectors == 512 ? small : large;
}

// Whole image of chunks of `state.range(0)` sectors, read in pieces of `state.range(1)`
// bytes, with a fresh source each pass so that every chunk is decoded once per pass.
void sourceSequential(benchmark::State& state) {
    Image& img = image(state.range(0));
    std::int64_t piece = state.range(1);
    for (auto _ : state) {
        UDIFSource source(FileSource::open(img.path));
        for (std::int64_t at = 0; at < source.size(); at += piece) {
            Bytes b = source.read(at, std::min(piece, source.size() - at));
            benchmark::DoNotOptimize(b.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * img.source->size());
}
BENCHMARK(sourceSequential)
    ->Args({512, 1 << 20})
    ->Args({512, 64 << 10})
    ->Args({2048, 1 << 20})
    ->Args({2048, 64 << 10})
    ->Unit(benchmark::kMillisecond);

// Only the zlib chunks, inflated from memory into one reused buffer: the decoder's floor.
void directInflate(benchmark::State& state) {
    Image& img = image(state.range(0));
    Bytes out(state.range(0) * 512);
    for (auto _ : state) {
        for (std::size_t i = 0; i < img.stored.size(); ++i) {
            uLongf length = static_cast<uLongf>(img.expected[i]);
            uncompress(out.data(), &length, img.stored[i].data(), img.stored[i].size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * img.source->size());
}
BENCHMARK(directInflate)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

// The same chunks through the chunk decoder the source calls, from memory, each into a
// buffer of its own (as a decoder that keeps its output must).
void codecDecode(benchmark::State& state) {
    Image& img = image(state.range(0));
    for (auto _ : state) {
        for (std::size_t i = 0; i < img.stored.size(); ++i) {
            Bytes out = ChunkCodec::decode(img.stored[i], img.expected[i], carchive_inflate);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * img.source->size());
}
BENCHMARK(codecDecode)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

} // namespace

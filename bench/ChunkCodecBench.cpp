// Decoding speed of every chunk codec on the same data (text-1m.bin of the LZFSE fixtures),
// through ChunkCodec and ADC against calling each library directly. "MB/s" counts decoded
// bytes. zlib inflating the same text is the yardstick for the LZFSE decoder.
#include "images/ADC.h"
#include "images/ChunkCodec.h"

#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using tamsel::Bytes;

namespace {

// Times each decoder on one shared set of inputs. data() reads the fixtures, compresses the text
// into the other formats on first use and keeps the result for the whole program. Each benchmark
// gives run() a function that decodes one of those buffers; run() fetches the data before its
// timed loop, so the preparation isn't measured, and checks the size of every output.
Bytes readFixture(const std::string& name) {
    std::string path = std::string(MORVANE_FIXTURES_DIR) + "/lzfse/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "missing fixture %s\n", path.c_str());
        std::exit(1);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A plain greedy ADC packer, enough to give the expander realistic input.
Bytes packADC(const Bytes& in) {
    Bytes out;
    // The latest position at which each 16-bit hash of three bytes was seen, or -1.
    std::vector<std::int64_t> last(1 << 16, -1);
    Bytes literals;
    auto flush = [&] {
        // A literal run holds at most 128 bytes behind a control byte of 0x80 | (n - 1). 300
        // literals become runs of 128, 128 and 44, with controls 0xFF, 0xFF and 0xAB.
        for (std::size_t at = 0; at < literals.size(); at += 128) {
            std::size_t n = std::min<std::size_t>(128, literals.size() - at);
            out.push_back(static_cast<std::uint8_t>(0x80 | (n - 1)));
            out.insert(out.end(), literals.begin() + at, literals.begin() + at + n);
        }
        literals.clear();
    };
    std::int64_t n = static_cast<std::int64_t>(in.size());
    for (std::int64_t i = 0; i < n;) {
        std::int64_t length = 0, distance = 0;
        // The last two positions have no three bytes to hash; if reached, they go out as literals.
        if (i + 3 <= n) {
            unsigned h = (in[i] * 2654435761u ^ in[i + 1] * 40503u ^ in[i + 2]) & 0xFFFF;
            std::int64_t candidate = last[h];
            last[h] = i;
            // Distances are stored less one, so 0 means the byte just before and 65535 is the most
            // two bytes can hold. A hash collision does no harm, as the loop below compares the
            // bytes themselves.
            if (candidate >= 0 && i - candidate - 1 <= 65535) {
                // The match may run past i into the bytes it is producing, which is how a long run
                // of one byte is packed. 67 is the longest copy, 4 plus the 63 that fits in six
                // bits.
                while (i + length < n && length < 67 && in[candidate + length] == in[i + length])
                    ++length;
                distance = i - candidate - 1;
            }
        }
        bool shortCopy = length >= 3 && length <= 18 && distance <= 1023;
        // A three-byte match further back than the short form reaches stays literal, because the
        // long form starts at four.
        if (length >= 4 || shortCopy) {
            // Pending literals come before the copy in the input, so they must be written first.
            flush();
            if (shortCopy) {
                // Four bits of length and ten of distance in two bytes: length 5 at distance 300
                // gives 0x09, 0x2C.
                out.push_back(static_cast<std::uint8_t>(((length - 3) << 2) | (distance >> 8)));
                out.push_back(static_cast<std::uint8_t>(distance));
            } else {
                // Length 10 at distance 2000 gives 0x46, 0x07, 0xD0.
                out.push_back(static_cast<std::uint8_t>(0x40 | (length - 4)));
                out.push_back(static_cast<std::uint8_t>(distance >> 8));
                out.push_back(static_cast<std::uint8_t>(distance));
            }
            i += length;
        } else {
            literals.push_back(in[i++]);
        }
    }
    flush();
    return out;
}

struct Data {
    Bytes plain, zlib, bzip2, xz, lzfse, adc;
};

const Data& data() {
    static const Data d = [] {
        Data d;
        d.plain = readFixture("text-1m.bin");
        d.lzfse = readFixture("text-1m.lzfse");
        d.zlib = *tamsel::ChunkCodec::deflate(d.plain);
        // Room for bzip2's worst case, where the output is slightly larger than the input; cut to
        // the real length below.
        d.bzip2.resize(d.plain.size() + d.plain.size() / 100 + 600);
        auto n = carchive_bzip2(d.plain.data(), std::int64_t(d.plain.size()), d.bzip2.data(),
                                std::int64_t(d.bzip2.size()));
        d.bzip2.resize(std::size_t(n));
        d.xz.resize(lzma_stream_buffer_bound(d.plain.size()));
        // The encoder's write position: it must start at 0 and ends as the compressed length.
        std::size_t xzSize = 0;
        lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, d.plain.data(), d.plain.size(),
                                d.xz.data(), &xzSize, d.xz.size());
        d.xz.resize(xzSize);
        d.adc = packADC(d.plain);
        // A round trip through the expander, so that expandADC never times a faulty stream.
        if (tamsel::ADC::expand(d.adc, std::int64_t(d.plain.size())) != d.plain) {
            std::fprintf(stderr, "ADC packer is wrong\n");
            std::exit(1);
        }
        return d;
    }();
    return d;
}

template <typename Decode> void run(benchmark::State& state, Decode decode) {
    const Data& d = data();
    for (auto _ : state) {
        Bytes out = decode(d);
        // Also catches failed decodes in the direct versions, which return an empty buffer on
        // error.
        if (out.size() != d.plain.size()) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MB/s"] = benchmark::Counter(
        double(d.plain.size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

std::int64_t size(const Bytes& b) {
    return static_cast<std::int64_t>(b.size());
}

void chunkZlib(benchmark::State& state) {
    run(state, [](const Data& d) {
        return tamsel::ChunkCodec::decode(d.zlib, size(d.plain), carchive_inflate);
    });
}
void directZlib(benchmark::State& state) {
    run(state, [](const Data& d) {
        Bytes out(d.plain.size());
        // Goes in as the room available and comes out as the length written.
        uLongf n = out.size();
        if (uncompress(out.data(), &n, d.zlib.data(), d.zlib.size()) != Z_OK) out.clear();
        return out;
    });
}
void chunkBzip2(benchmark::State& state) {
    run(state, [](const Data& d) {
        return tamsel::ChunkCodec::decode(d.bzip2, size(d.plain), carchive_bunzip2);
    });
}
void directBzip2(benchmark::State& state) {
    run(state, [](const Data& d) {
        Bytes out(d.plain.size());
        unsigned n = static_cast<unsigned>(out.size());
        if (BZ2_bzBuffToBuffDecompress(
                reinterpret_cast<char*>(out.data()), &n,
                const_cast<char*>(reinterpret_cast<const char*>(d.bzip2.data())),
                static_cast<unsigned>(d.bzip2.size()), 0, 0) != BZ_OK)
            out.clear();
        return out;
    });
}
void chunkXZ(benchmark::State& state) {
    run(state, [](const Data& d) {
        return tamsel::ChunkCodec::decode(d.xz, size(d.plain), tamsel::ChunkCodec::lzma);
    });
}
void directXZ(benchmark::State& state) {
    run(state, [](const Data& d) {
        Bytes out(d.plain.size());
        // No memory limit for the decoder.
        std::uint64_t limit = UINT64_MAX;
        std::size_t inPos = 0, outPos = 0;
        if (lzma_stream_buffer_decode(&limit, 0, nullptr, d.xz.data(), &inPos, d.xz.size(),
                                      out.data(), &outPos, out.size()) != LZMA_OK)
            out.clear();
        return out;
    });
}
void chunkLZFSE(benchmark::State& state) {
    run(state, [](const Data& d) {
        return tamsel::ChunkCodec::decode(d.lzfse, size(d.plain), tamsel::ChunkCodec::lzfse);
    });
}
void expandADC(benchmark::State& state) {
    run(state, [](const Data& d) { return tamsel::ADC::expand(d.adc, size(d.plain)); });
}

// Each wrapper is followed by its direct library call in the results; LZFSE and ADC have no such
// partner.
BENCHMARK(chunkZlib);
BENCHMARK(directZlib);
BENCHMARK(chunkBzip2);
BENCHMARK(directBzip2);
BENCHMARK(chunkXZ);
BENCHMARK(directXZ);
BENCHMARK(chunkLZFSE);
BENCHMARK(expandADC);

} // namespace

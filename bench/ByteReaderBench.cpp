// Reads through ByteReader against a plain loop over the same bytes.
#include "bytes/ByteReader.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Both benchmarks add up the same 1 MiB of patterned bytes as 32-bit words, so the gap between
// their rates is what ByteReader costs.
tamsel::Bytes sample(std::size_t n) {
    tamsel::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return b;
}

void readerU32(benchmark::State& state) {
    tamsel::ByteReader r(sample(1 << 20));
    for (auto _ : state) {
        std::uint32_t sum = 0;
        // Stops before a partial word: with 10 bytes it reads at 0 and 4, not 8.
        for (std::int64_t o = 0; o + 4 <= r.count(); o += 4)
            sum += r.u32(o);
        // Uses the sum, so the compiler can't drop the loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * r.count());
}
BENCHMARK(readerU32);

void plainU32(benchmark::State& state) {
    auto b = sample(1 << 20);
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::size_t o = 0; o + 4 <= b.size(); o += 4)
            sum += (std::uint32_t{b[o]} << 24) | (std::uint32_t{b[o + 1]} << 16) |
                   (std::uint32_t{b[o + 2]} << 8) | b[o + 3];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(plainU32);

} // namespace

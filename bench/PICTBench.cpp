// Decoding a full-frame 32-bit picture (packed planes, as most true-colour PICTs are stored).
// Compare with ImageMagick on the same file: the program writes it to /tmp/morvane-bench.pict.
#include "media/PICT.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

tamsel::Bytes picture(int w, int h) {
    tamsel::Bitmap b(w, h, std::uint8_t{255});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.set(x, y, static_cast<std::uint8_t>(x * 3 + y), static_cast<std::uint8_t>(y / 4),
                  static_cast<std::uint8_t>((x / 16) * 40), 255);
    return tamsel::PICT::encodeDirect(b);
}

void decodeDirect(benchmark::State& state) {
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    tamsel::Bytes file = picture(w, h);
    std::ofstream("/tmp/morvane-bench.pict", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    for (auto _ : state) {
        auto result = tamsel::PICT::decode(file);
        benchmark::DoNotOptimize(result.bitmap.pixels.data());
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(w) * h * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(decodeDirect)->Args({2048, 1536})->Unit(benchmark::kMillisecond);

} // namespace

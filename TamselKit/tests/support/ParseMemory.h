#pragma once

// Peak memory of ITunesDB::parse on one file, measured in a fresh child process (the test
// binary run again on its disabled test ITunesDBMemory.DISABLED_Child, with ASan's
// quarantine off so freed buffers really go). Each test binary that uses it defines
//   TEST(ITunesDBMemory, DISABLED_Child) { tamsel::testing::parseMemoryChild(); }

#include "bytes/DiskError.h"
#include "music/ITunesDB.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tamsel::testing {

struct ParseMemory {
    std::string outcome;       // "ok", or the error's description
    long long growthKiB = -1;  // peak resident size during the parse minus before it
};

// The process's peak resident size. Read from /proc rather than getrusage: ru_maxrss
// carries the parent's peak across the spawn, VmHWM belongs to this program alone.
inline long long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

inline void parseMemoryChild() {
    const char* path = std::getenv("MORVANE_PARSE_FILE");
    const char* grow = std::getenv("MORVANE_PARSE_GROW");
    if (!path || !grow) GTEST_SKIP() << "run by measureParseMemory only";
    Bytes bytes = readFile(path);
    ITunesDB::ParseOptions options;
    options.limits.growBuffer = std::stoll(grow);
    long long before = peakKiB();
    std::string outcome = "ok";
    try {
        ITunesDB::parse(bytes, options);
    } catch (const DiskError& error) {
        outcome = error.errorDescription();
    }
    std::printf("\nMEMORY %lld %s\n", peakKiB() - before, outcome.c_str());
}

inline ParseMemory measureParseMemory(const std::filesystem::path& file, long long growBuffer) {
    RunOptions options;
    options.env["MORVANE_PARSE_FILE"] = file.string();
    options.env["MORVANE_PARSE_GROW"] = std::to_string(growBuffer);
    options.env["ASAN_OPTIONS"] = "quarantine_size_mb=0:detect_leaks=0:max_malloc_fill_size=0";
    RunResult result = run({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                            "--gtest_filter=ITunesDBMemory.DISABLED_Child"},
                           options);
    ParseMemory memory;
    std::string out = result.outText();
    std::size_t at = out.find("\nMEMORY ");
    if (result.status != 0 || at == std::string::npos) {
        ADD_FAILURE() << "child failed: " << out << result.err;
        return memory;
    }
    std::size_t space = out.find(' ', at + 8);
    memory.growthKiB = std::stoll(out.substr(at + 8, space - at - 8));
    memory.outcome = out.substr(space + 1, out.find('\n', space) - space - 1);
    return memory;
}

} // namespace tamsel::testing

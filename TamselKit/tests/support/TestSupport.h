#pragma once

// Helpers shared by the tests: temporary folders, files, and running the independent
// Debian tools that check our readers and writers.

#include "bytes/Bytes.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tamsel::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

struct RunOptions {
    std::filesystem::path cwd;              // empty: the current folder
    std::map<std::string, std::string> env; // added to (or replacing in) the environment
    Bytes input;                            // standard input
};

struct RunResult {
    int status = -1; // exit code, or -1 when the program could not run or was killed
    Bytes out;
    std::string err;
    std::string outText() const { return std::string(out.begin(), out.end()); }
};

// Runs a program directly (no shell), looked up in PATH.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs it and fails the current test (with its error output) unless it exits with 0.
RunResult runOk(const std::vector<std::string>& argv, const RunOptions& options = {});
bool haveTool(const std::string& name);

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, ByteSpan bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);

// Files made by other tools, kept under tests/data (each folder says which tool made them).
std::filesystem::path fixture(const std::string& relative);

// Deterministic pseudo-random bytes.
Bytes randomBytes(std::size_t count, std::uint32_t seed);

} // namespace tamsel::testing

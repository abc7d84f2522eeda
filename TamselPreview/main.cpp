// morvane-preview FILE OUT: answers one preview request. On success the reply's body is in
// OUT, one JSON line describing it is on standard output, and the exit status is 0. A
// preview error exits 1 with its text on standard error and writes nothing; wrong
// arguments (or OUT naming FILE itself) exit 2.

#include "PreviewOutput.h"
#include "PreviewProvider.h"

#include "bytes/DiskError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int exitError = 1;
constexpr int exitUsage = 2;

int usage() {
    std::cerr << "Usage: morvane-preview FILE OUT\n"
                 "Writes a preview of FILE (a PNG picture or an HTML document) to OUT and "
                 "prints one JSON line describing it.\n";
    return exitUsage;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') return usage();
    const fs::path file = argv[1];
    const fs::path out = argv[2];
    if (tamsel::PreviewOutput::sameFile(file, out)) {
        std::cerr << "morvane-preview: OUT names FILE itself\n";
        return exitUsage;
    }

    tamsel::PreviewReply reply;
    try {
        reply = tamsel::PreviewProvider::providePreview(file);
    } catch (const tamsel::DiskError& error) {
        std::cerr << error.errorDescription() << "\n";
        return exitError;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return exitError;
    }

    std::string failure = tamsel::PreviewOutput::writeAtomically(out, reply.body);
    if (!failure.empty()) {
        std::cerr << tamsel::PreviewOutput::validUTF8("\u201C" + out.string() + "\u201D ") << failure
                  << "\n";
        return exitError;
    }
    std::cout << tamsel::PreviewOutput::jsonLine(reply) << "\n" << std::flush;
    return std::cout ? 0 : exitError;
}

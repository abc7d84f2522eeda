#pragma once

// The scratch folder of a benchmark program that writes its inputs to disk, and the writing
// of one input there.

#include "bytes/Bytes.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// A folder of its own in the temporary folder, named after the program and its process, made
// on first use. The program removes it when it is done.
inline std::filesystem::path scratch() {
    static const std::filesystem::path dir = [] {
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
        std::filesystem::path d = std::filesystem::temp_directory_path() / (program + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// `bytes` written to the file `name` in the scratch folder; its path.
inline std::filesystem::path save(const std::string& name, const tamsel::Bytes& bytes) {
    std::filesystem::path path = scratch() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace bench

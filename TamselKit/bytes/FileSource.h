#pragma once

#include "bytes/ByteSource.h"

#include <filesystem>
#include <memory>

namespace tamsel {

// A read-only file. Shared by every reader of the image; the descriptor closes, once, when
// the last holder lets go. Reads are positioned, so no lock is needed.
class FileSource final : public ByteSource {
  public:
    // Throws DiskError::io when the file cannot be opened or examined.
    static std::shared_ptr<FileSource> open(const std::filesystem::path& path);
    ~FileSource() override;

    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::int64_t size() const override { return size_; }
    Bytes read(std::int64_t offset, std::int64_t count) const override;
    void read(std::int64_t offset, std::span<std::uint8_t> into) const override;
    int fd() const { return fd_; }

  private:
    FileSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::int64_t size_; // as reported when opened; never refreshed
};

} // namespace tamsel

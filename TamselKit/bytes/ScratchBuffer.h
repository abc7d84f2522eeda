#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tamsel {

// A buffer lent by the calling thread for the length of one call, so that a long run of reads
// reuses one block of memory instead of allocating and faulting in fresh pages each time. A
// nested call on the same thread gets a buffer of its own. Its bytes start as whatever was
// there before (never cleared: callers fill it). Buffers larger than `keepLimit` go back to
// the system when the call ends.
class ScratchBuffer {
  public:
    static constexpr std::size_t keepLimit = 4 * 1024 * 1024;

    explicit ScratchBuffer(std::size_t size);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    std::span<std::uint8_t> span() { return {block_.data.get(), size_}; }

    // Storage and its capacity, as the thread keeps it between calls.
    struct Block {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t capacity = 0;
    };

  private:
    Block block_;
    std::size_t size_;
};

} // namespace tamsel

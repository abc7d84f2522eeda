#pragma once

#include "bytes/Bytes.h"

#include <cstddef>
#include <span>

namespace tamsel {

// A buffer lent by the calling thread for the length of one call, so that a long run of reads
// reuses one block of memory instead of allocating and faulting in fresh pages each time. A
// nested call on the same thread gets a buffer of its own. Buffers larger than `keepLimit`
// go back to the system when the call ends; the contents are whatever was there before.
class ScratchBuffer {
  public:
    static constexpr std::size_t keepLimit = 4 * 1024 * 1024;

    explicit ScratchBuffer(std::size_t size);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    std::span<std::uint8_t> span() { return {bytes_.data(), size_}; }

  private:
    Bytes bytes_;
    std::size_t size_;
};

} // namespace tamsel

#include "bytes/ScratchBuffer.h"

#include <utility>

namespace tamsel {

namespace {
thread_local ScratchBuffer::Block spare;
// Small requests get this much at once, so that a run of growing sizes allocates once.
constexpr std::size_t roundBytes = 1024 * 1024;
} // namespace

ScratchBuffer::ScratchBuffer(std::size_t size) : block_(std::exchange(spare, {})), size_(size) {
    if (block_.capacity < size) {
        std::size_t capacity = (size + roundBytes - 1) / roundBytes * roundBytes;
        // Not value-initialised: the caller writes before it reads, and clearing would touch
        // every page for nothing.
        block_.data.reset(new std::uint8_t[capacity]);
        block_.capacity = capacity;
    }
}

ScratchBuffer::~ScratchBuffer() {
    if (block_.capacity <= keepLimit && block_.capacity > spare.capacity)
        spare = std::move(block_);
}

} // namespace tamsel

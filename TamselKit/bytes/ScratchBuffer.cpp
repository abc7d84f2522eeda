#include "bytes/ScratchBuffer.h"

#include <utility>

namespace tamsel {

namespace {
thread_local Bytes spare;
}

ScratchBuffer::ScratchBuffer(std::size_t size) : bytes_(std::exchange(spare, {})), size_(size) {
    if (bytes_.size() < size) bytes_.resize(size);
}

ScratchBuffer::~ScratchBuffer() {
    if (bytes_.size() <= keepLimit && bytes_.size() > spare.size()) spare = std::move(bytes_);
}

} // namespace tamsel

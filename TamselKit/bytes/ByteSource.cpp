/*
 * Implements reads from memory and from a window on another source, plus helpers shared by all
 * sources. A slice checks a request against its own window, shifts the offset and passes it to its
 * base, so slices can be stacked.
 */
#include "bytes/ByteSource.h"

#include "bytes/DiskError.h"

#include <algorithm>
#include <cstring>

namespace tamsel {

namespace {
bool inside(std::int64_t offset, std::int64_t count, std::int64_t size) {
    // Subtracting avoids overflow in offset + count. An empty range exactly at the end is
    // accepted.
    return offset >= 0 && count >= 0 && offset <= size && count <= size - offset;
}
} // namespace

// The new reader counts from zero, so its offset 0 is this source's `offset`.
ByteReader ByteSource::reader(std::int64_t offset, std::int64_t count) const {
    return ByteReader(read(offset, count));
}

Bytes ByteSource::readUpTo(std::int64_t offset, std::int64_t count) const {
    std::int64_t total = size();
    // With 100 bytes, asking for 20 at offset 90 returns 10.
    if (offset < total && count > 0) return read(offset, std::min(count, total - offset));
    return {};
}

void ByteSource::read(std::int64_t offset, std::span<std::uint8_t> into) const {
    // This default relies on the other read. A source that builds that one on readThroughBuffer
    // must override this form, or the two would call each other without end.
    Bytes bytes = read(offset, static_cast<std::int64_t>(into.size()));
    if (!bytes.empty()) std::memcpy(into.data(), bytes.data(), bytes.size());
}

void ByteSource::checkRange(std::int64_t offset, std::int64_t count, const char* what) const {
    if (!inside(offset, count, size())) throw DiskError::truncated(what);
}

Bytes ByteSource::readThroughBuffer(std::int64_t offset, std::int64_t count,
                                    const char* what) const {
    // Checking first keeps a negative or oversized count from becoming an allocation size.
    checkRange(offset, count, what);
    Bytes out(static_cast<std::size_t>(count));
    read(offset, out);
    return out;
}

Bytes ByteSource::all() const {
    return read(0, size());
}

Bytes DataSource::read(std::int64_t offset, std::int64_t count) const {
    checkRange(offset, count, "image");
    return Bytes(data_->begin() + offset, data_->begin() + offset + count);
}

void DataSource::read(std::int64_t offset, std::span<std::uint8_t> into) const {
    checkRange(offset, static_cast<std::int64_t>(into.size()), "image");
    if (!into.empty()) std::memcpy(into.data(), data_->data() + offset, into.size());
}

SliceSource::SliceSource(ByteSourcePtr base, std::int64_t offset, std::int64_t size)
    : base_(std::move(base)), offset_(offset) {
    // Uses the member because the parameter has been moved from. With a base of 100 bytes, a
    // window of 50 at offset 80 shrinks to 20, and one at offset 120 becomes empty.
    std::int64_t available = base_->size() - offset;
    size_ = std::max<std::int64_t>(0, std::min(size, available));
}

Bytes SliceSource::read(std::int64_t offset, std::int64_t count) const {
    if (!inside(offset, count, size_)) throw DiskError::truncated("partition");
    // An empty read must not reach the base, which could reject the offset of a window that starts
    // past its end.
    if (count == 0) return {};
    return base_->read(offset_ + offset, count);
}

void SliceSource::read(std::int64_t offset, std::span<std::uint8_t> into) const {
    checkRange(offset, static_cast<std::int64_t>(into.size()), "partition");
    if (into.empty()) return;
    base_->read(offset_ + offset, into);
}

} // namespace tamsel

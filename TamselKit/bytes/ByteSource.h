#pragma once

#include "bytes/ByteReader.h"
#include "bytes/Bytes.h"

#include <cstdint>
#include <memory>
#include <span>

namespace tamsel {

// Random-access input of every container and volume reader. `read` returns exactly the
// bytes asked for or throws DiskError. Sources may be read from several threads at once.
class ByteSource {
  public:
    virtual ~ByteSource() = default;

    virtual std::int64_t size() const = 0;
    virtual Bytes read(std::int64_t offset, std::int64_t count) const = 0;
    // The same bytes, checks and failures as read(offset, into.size()), written into the
    // caller's buffer; what it holds after a failure is unspecified. Sources that can fill
    // it without an intermediate buffer override this.
    virtual void read(std::int64_t offset, std::span<std::uint8_t> into) const;

    ByteReader reader(std::int64_t offset, std::int64_t count) const;
    // A read that may come back short at the end; empty (without reading) past the end.
    Bytes readUpTo(std::int64_t offset, std::int64_t count) const;
    Bytes all() const;

  protected:
    // Throws DiskError::truncated(what) unless [offset, offset + count) lies inside the source.
    void checkRange(std::int64_t offset, std::int64_t count, const char* what) const;
    // read(offset, count) through the buffer form, the range checked before the buffer is made.
    Bytes readThroughBuffer(std::int64_t offset, std::int64_t count, const char* what) const;
};

using ByteSourcePtr = std::shared_ptr<const ByteSource>;

// Bytes already in memory. Failures: truncated("image").
class DataSource final : public ByteSource {
  public:
    explicit DataSource(Bytes data) : data_(std::make_shared<const Bytes>(std::move(data))) {}

    std::int64_t size() const override { return static_cast<std::int64_t>(data_->size()); }
    Bytes read(std::int64_t offset, std::int64_t count) const override;
    void read(std::int64_t offset, std::span<std::uint8_t> into) const override;
    const Bytes& data() const { return *data_; }

  private:
    std::shared_ptr<const Bytes> data_;
};

// A window on another source, cut at the base's end when it would run past it.
// Failures: truncated("partition"); the base's own failures pass through unchanged.
class SliceSource final : public ByteSource {
  public:
    SliceSource(ByteSourcePtr base, std::int64_t offset, std::int64_t size);

    std::int64_t size() const override { return size_; }
    Bytes read(std::int64_t offset, std::int64_t count) const override;
    void read(std::int64_t offset, std::span<std::uint8_t> into) const override;
    const ByteSourcePtr& base() const { return base_; }
    std::int64_t offset() const { return offset_; }

  private:
    ByteSourcePtr base_;
    std::int64_t offset_;
    std::int64_t size_;
};

} // namespace tamsel

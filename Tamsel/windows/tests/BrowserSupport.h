#pragma once
// Volumes with a size, free space and a date, for the sidebar's and the browser's tests.
#include "support/ModelFixtures.h"

#include <optional>

namespace tamsel::testing {

class SizedVolume : public FakeVolume {
  public:
    SizedVolume(std::string name, std::vector<DiskNode> topLevel, VolumeFormat format, std::int64_t capacity,
                std::optional<std::int64_t> free = std::nullopt, std::optional<Date> created = std::nullopt)
        : FakeVolume(std::move(name), std::move(topLevel), format), capacity_(capacity), free_(free),
          created_(created) {}
    std::int64_t capacity() const override { return capacity_; }
    std::optional<std::int64_t> free() const override { return free_; }
    std::optional<Date> created() const override { return created_; }

  private:
    std::int64_t capacity_;
    std::optional<std::int64_t> free_;
    std::optional<Date> created_;
};

} // namespace tamsel::testing

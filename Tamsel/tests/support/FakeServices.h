/*
 * Stands in for the outside services an AppModel is given, without showing a panel or touching a
 * folder. A test makes a FakeServices, passes services() to the model, drives the model and then
 * reads the public fields of those same fakes. Nothing here locks, so the calls and the checks
 * must not run at the same time on different threads.
 */
#pragma once

#include "model/Services.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

// Each fake records what the model asked; panels keep their callbacks until the test
// answers them (or never does).
class FakeFolderChooser final : public FolderChooser {
  public:
    struct Asked {
        FolderRequest request;
        std::function<void(const std::filesystem::path&)> then;
    };
    void chooseFolder(const FolderRequest& request,
                      std::function<void(const std::filesystem::path&)> then) override {
        // The request is copied, so a test can inspect it after the caller's own has gone.
        asked.push_back({request, std::move(then)});
    }
    // Confirms the last panel with `folder`.
    void answer(const std::filesystem::path& folder) {
        // The callback is moved out before it runs because it may ask for another folder, which
        // grows `asked` and could move the entry it was called from. The entry itself stays, so
        // the number of requests is unchanged. At least one request must have been made, since
        // back() needs a non-empty vector.
        auto then = std::move(asked.back().then);
        if (then) then(folder);
    }
    std::vector<Asked> asked;
};

class FakeSaveChooser final : public SaveChooser {
  public:
    struct Asked {
        SaveRequest request;
        std::function<void(const std::filesystem::path&)> then;
    };
    void chooseSaveFile(const SaveRequest& request,
                        std::function<void(const std::filesystem::path&)> then) override {
        asked.push_back({request, std::move(then)});
    }
    std::vector<Asked> asked;
};

class FakeRevealer final : public Revealer {
  public:
    void reveal(const std::filesystem::path& path) override { revealed.push_back(path); }
    std::vector<std::filesystem::path> revealed;
};

class FakeAccess final : public ScopedAccess {
  public:
    bool start(const std::filesystem::path& path) override {
        // Recorded even when `grant` is false, so a refused start also appears in `started`.
        started.push_back(path);
        return grant;
    }
    void stop(const std::filesystem::path& path) override { stopped.push_back(path); }
    bool grant = true;
    std::vector<std::filesystem::path> started;
    std::vector<std::filesystem::path> stopped;
};

class FakeSoundStopper final : public SoundStopper {
  public:
    void stop() override { ++stops; }
    int stops = 0;
};

class FakeSamplesFolder final : public SamplesFolder {
  public:
    std::optional<std::filesystem::path> folder() const override { return path; }
    // Unset until a test gives one, so by default the model is told there is no samples folder.
    std::optional<std::filesystem::path> path;
};

// All six fakes, and the Services that hands them to a model.
struct FakeServices {
    std::shared_ptr<FakeFolderChooser> folders = std::make_shared<FakeFolderChooser>();
    std::shared_ptr<FakeSaveChooser> saves = std::make_shared<FakeSaveChooser>();
    std::shared_ptr<FakeRevealer> revealer = std::make_shared<FakeRevealer>();
    std::shared_ptr<FakeAccess> access = std::make_shared<FakeAccess>();
    std::shared_ptr<FakeSoundStopper> sounds = std::make_shared<FakeSoundStopper>();
    std::shared_ptr<FakeSamplesFolder> samples = std::make_shared<FakeSamplesFolder>();

    // The arguments go by position and must keep the order Services expects. Each call passes the
    // same six objects, so models built from one FakeServices share their records.
    Services services() const { return Services{folders, saves, revealer, access, sounds, samples}; }
};

} // namespace tamsel::testing

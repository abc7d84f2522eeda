#pragma once

#include "music/MusicExport.h"
#include "music/MusicPlayer.h"
#include "music/MusicScanner.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamsel {

class ExtendedAttributes;

// What the model asks of the desktop. Each is small so that tests can hand in a fake that
// records what was asked and answers when (or whether) the test decides.

// A panel for choosing one folder. Returns at once; `then` runs later on the GUI thread
// with the chosen folder, or never when the user cancels.
struct FolderRequest {
    QString prompt;  // the confirm button
    QString message;
    QString title;   // the panel's title when the message is too long for one; empty: the message
    bool canCreateFolders = true;
    std::optional<std::filesystem::path> startFolder;
};
class FolderChooser {
  public:
    virtual ~FolderChooser() = default;
    virtual void chooseFolder(const FolderRequest& request,
                              std::function<void(const std::filesystem::path&)> then) = 0;
};

// A save panel for one file; asks before replacing. Same answering rule as above.
struct SaveRequest {
    QString suggestedName;
    QString message;
    QStringList nameFilters;
};
class SaveChooser {
  public:
    virtual ~SaveChooser() = default;
    virtual void chooseSaveFile(const SaveRequest& request,
                                std::function<void(const std::filesystem::path&)> then) = 0;
};

// Shows a file or folder in the file manager.
class Revealer {
  public:
    virtual ~Revealer() = default;
    virtual void reveal(const std::filesystem::path& path) = 0;
};

// Access to a file or folder the user handed over. Linux grants it without asking, so the
// real one starts nothing; the model still pairs every start with exactly one stop.
class ScopedAccess {
  public:
    virtual ~ScopedAccess() = default;
    // Whether access was started (and so must be stopped).
    virtual bool start(const std::filesystem::path& path) = 0;
    virtual void stop(const std::filesystem::path& path) = 0;
};

// Stops whatever sound is playing.
class SoundStopper {
  public:
    virtual ~SoundStopper() = default;
    virtual void stop() = 0;
};

// Where the sample disks are installed, if anywhere.
class SamplesFolder {
  public:
    virtual ~SamplesFolder() = default;
    virtual std::optional<std::filesystem::path> folder() const = 0;
};

struct Services {
    std::shared_ptr<FolderChooser> folders;
    std::shared_ptr<SaveChooser> saves;
    std::shared_ptr<Revealer> revealer;
    std::shared_ptr<ScopedAccess> access;
    std::shared_ptr<SoundStopper> sounds;
    std::shared_ptr<SamplesFolder> samples;
    // The extended attributes files are written with; none means the host's own.
    std::shared_ptr<const ExtendedAttributes> attributes{};
    // --- Music players ---
    // Reads a player's folder on a worker; none means MusicScanner::open. Tests hold it.
    using MusicScan = std::function<MusicPlayer(const std::filesystem::path& folder,
                                                const MusicScanner::IsCancelled& isCancelled)>;
    MusicScan scanMusic{};
    // Which folders are tops of mounted drives, and their labels; none means the system's.
    std::shared_ptr<const MusicScanner::Volumes> musicVolumes{};
    // Copies songs out of a player on a worker; none means MusicExport::run.
    using SongExport = std::function<MusicExport::Report(
        const MusicPlayer& player, const std::vector<MusicTrack>& songs,
        const std::filesystem::path& into, const MusicExport::Options& options,
        const MusicExport::Progress& progress, const MusicExport::IsCancelled& isCancelled)>;
    SongExport exportSongs{};

    // What the program runs with until the window brings its panels and file-manager
    // link: panels that never answer, no reveal, access that is never started, no sound,
    // and the samples in share/morvane/Samples beside the program's folder.
    static Services standard();
};

} // namespace tamsel

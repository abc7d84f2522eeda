// Opening, closing and copying out of a music player.
#include "model/AppModel.h"

#include "bytes/DiskError.h"

#include <QDir>
#include <QPointer>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <memory>
#include <system_error>

namespace tamsel {

namespace {

namespace fs = std::filesystem;

// What a scan hands back to the GUI thread: the player or the error that stopped it.
struct ScanResult {
    std::optional<MusicPlayer> player;
    std::exception_ptr error;
};

// What a copy hands back: the export's report or the error it threw.
struct CopyResult {
    std::optional<MusicExport::Report> report;
    std::exception_ptr error;
};

QString folderName(const fs::path& folder) {
    fs::path name = folder.filename();
    // A trailing slash makes the last component empty, so the name is taken from the parent path.
    // For "/" alone both are empty, and so is the result.
    if (name.empty()) name = folder.parent_path().filename(); // "/media/IPOD/"
    return QString::fromStdString(name.string());
}

QString errorDescription(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to look inside an exception_ptr. A null pointer throws nothing and
        // ends at the general text below, as does an exception of an unknown type.
        if (error) std::rethrow_exception(error);
    } catch (const DiskError& e) {
        return QString::fromStdString(e.errorDescription());
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
    }
    return QStringLiteral("An unknown error occurred.");
}

std::string userName() {
    // getpwuid returns storage that a later call may overwrite; the name is copied into the
    // returned string right away. The environment is asked only if there is no entry.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) return entry->pw_name;
    return qEnvironmentVariable("USER").toStdString();
}

} // namespace

fs::path AppModel::musicStartFolder(const fs::path& root, const std::string& user, const fs::path& home) {
    // An empty name must not get into the loop: "/media" joined with nothing is still the media
    // folder, which would be returned as if it belonged to the user.
    if (!user.empty()) {
        // For root "/" and user "ana" this tries "/media/ana", then "/run/media/ana", and
        // otherwise the home folder is used. Taking the root as a parameter lets a caller point
        // the search at another tree.
        for (const fs::path& mounts : {root / "media", root / "run" / "media"}) {
            std::error_code error;
            if (fs::is_directory(mounts / user, error)) return mounts / user;
        }
    }
    return home;
}

void AppModel::chooseMusicPlayer() {
    if (!services_.folders) return;
    FolderRequest request;
    request.prompt = QStringLiteral("Open");
    request.message = QStringLiteral(
        "Choose your iPod or MP3 player (it shows up like a USB drive), or a folder copy of one. "
        "Nothing on it is changed.");
    request.title = QStringLiteral("Choose your iPod or MP3 player");
    request.canCreateFolders = false;
    request.startFolder = musicStartFolder("/", userName(), QDir::homePath().toStdString());
    // The chooser may answer after the model is gone; the QPointer is null by then and the answer
    // is ignored.
    QPointer<AppModel> model(this);
    services_.folders->chooseFolder(request, [model](const fs::path& folder) {
        if (model) model->openMusic(folder);
    });
}

void AppModel::openMusic(const fs::path& folder) {
    // From here on the access must end exactly once. The completion stops it on each path that
    // doesn't install the player; otherwise musicScopedURL_ takes it over, and closeMusicPlayer
    // stops it later.
    const bool scoped = services_.access && services_.access->start(folder);
    const QUuid id = QUuid::createUuid();
    appendOpeningImage(OpeningImage{id, folderName(folder)});
    // This is only a request to stop. The older scan still ends through its own completion, which
    // removes its entry and releases its folder.
    if (musicScanTask_) musicScanTask_->cancel();

    Services::MusicScan scan = services_.scanMusic;
    if (!scan) {
        // The closure captures musicVolumes itself because the options carry just a raw pointer to
        // it, which has to stay valid throughout the scan on the worker.
        scan = [volumes = services_.musicVolumes](const fs::path& path,
                                                  const MusicScanner::IsCancelled& isCancelled) {
            MusicScanner::Options options;
            options.volumes = volumes.get();
            return MusicScanner::open(path, {}, isCancelled, options);
        };
    }
    auto task = std::make_shared<Task>();
    // Held weakly: if the queue is gone when the scan ends, lock fails, the result is dropped and
    // the raw model pointer is never used.
    std::weak_ptr<CompletionQueue::Inbox> inbox = completions_->inbox();
    AppModel* model = this; // dereferenced only by the model's own queue, on the GUI thread
    // Posted without the task: a cancelled scan still removes its entry and ends its access.
    TaskPool::shared().post([inbox, model, task, scan = std::move(scan), folder, id, scoped] {
        ScanResult result;
        try {
            const std::stop_token stop = task->token();
            result.player = scan(folder, [stop] { return stop.stop_requested(); });
        } catch (...) {
            // No exception may leave the pool's worker, so it is carried over and rethrown on the
            // GUI thread, where it becomes a message.
            result.error = std::current_exception();
        }
        if (auto target = inbox.lock()) {
            target->post(nullptr, [model, task, folder, id, scoped, result = std::move(result)]() mutable {
                AppModel& m = *model;
                auto stopAccess = [&] {
                    if (scoped && m.services_.access) m.services_.access->stop(folder);
                };
                // Checked before everything else, as a cancelled opening must neither install a
                // player nor report a problem.
                if (!m.hasOpeningImage(id)) { // the opening bar's Cancel
                    stopAccess();
                    return;
                }
                m.removeOpeningImage(id);
                // A scan that a newer one replaced must not replace the newer player, nor
                // speak up about its own failure.
                const bool superseded = task->isCancelled() || m.musicScanTask_ != task;
                // Access ends for a replaced scan as well as for a failed one, but only the failed
                // one goes on to show a problem.
                if (superseded || !result.player) {
                    stopAccess();
                    if (superseded) return;
                    try {
                        // Reached just when no player came back; the catch clauses sort the error
                        // by type. A scan that was cancelled says nothing.
                        std::rethrow_exception(result.error);
                    } catch (const MusicScanner::Cancelled&) {
                    } catch (const DiskError& e) {
                        Problem problem;
                        // An unsupported folder was readable but held nothing to play, so the
                        // message offers help instead of asking whether the player is still
                        // plugged in.
                        if (e.kind() == DiskError::Kind::unsupported) {
                            problem.title = QStringLiteral("No Songs Found");
                            problem.message = QString::fromStdString(e.text());
                            problem.offersHelp = true;
                        } else {
                            problem.title = QStringLiteral("\u201C") + folderName(folder) +
                                            QStringLiteral("\u201D Couldn\u2019t Be Read");
                            problem.message = QString::fromStdString(e.errorDescription()) +
                                              QStringLiteral(" Check that the player is still plugged in, then try again.");
                        }
                        m.appendProblem(std::move(problem));
                    } catch (...) {
                        Problem problem;
                        problem.title = QStringLiteral("\u201C") + folderName(folder) +
                                        QStringLiteral("\u201D Couldn\u2019t Be Read");
                        problem.message = errorDescription(std::current_exception()) +
                                          QStringLiteral(" Check that the player is still plugged in, then try again.");
                        m.appendProblem(std::move(problem));
                    }
                    return;
                }
                // The old player has to be closed first. closeMusicPlayer stops the access in
                // musicScopedURL_ and clears the player, so calling it after the setters below
                // would undo the new player and end its access.
                m.closeMusicPlayer();
                m.setMusicPlayer(std::move(result.player));
                // Remembered only if access really started, so that closing never stops an access
                // that was not granted.
                m.setMusicScopedURL(scoped ? std::optional<fs::path>(folder) : std::nullopt);
                m.setMusicSelection({});
                m.setMusicIncludeProtected(false);
                m.setShowingMusic(true);
            });
        }
    });
    // Storing the task after posting it is in time: the completion that compares it with
    // musicScanTask_ runs on this same thread, after this function has returned.
    setMusicScanTask(std::move(task));
}

void AppModel::closeMusicPlayer() {
    // Must precede the next line, which forgets the folder whose access is to be stopped.
    if (musicScopedURL_ && services_.access) services_.access->stop(*musicScopedURL_);
    setMusicScopedURL(std::nullopt);
    setMusicPlayer(std::nullopt);
    setMusicSelection({});
    // With the music not on show, the volume selection is left alone.
    if (!showingMusic_) return;
    setShowingMusic(false);
    // Leaving the music view would otherwise show nothing, so the first volume of the first image
    // is selected if there is one and no volume is selected yet.
    if (!volumeSelection_ && !images_.empty()) setVolumeSelection(VolumeRef{images_.front().id, 0});
}

void AppModel::copySongs() {
    if (!musicPlayer_ || job_) return;
    // Fixed now: the panel may answer after the selection or the player changed.
    std::vector<MusicTrack> songs = songsToCopy();
    // Kept along with the songs so that startCopy can tell whether the player is still the one
    // they were chosen from.
    fs::path root = musicPlayer_->root;
    QPointer<AppModel> model(this);
    chooseDestination(QStringLiteral("Copy Here"),
                      [model, songs = std::move(songs), root = std::move(root)](const fs::path& folder) {
                          if (model) model->startCopy(songs, folder, root);
                      });
}

void AppModel::startCopy(const std::vector<MusicTrack>& songs, const fs::path& destination,
                         const fs::path& playerRoot) {
    // Checked again although copySongs did so, because another job may have started while the
    // panel was open.
    if (job_) return;
    if (!musicPlayer_ || songs.empty()) return;
    // Songs are paths below their own player's root; another player's folder would copy
    // whatever files it has under those paths.
    if (musicPlayer_->root != playerRoot) return;
    MusicExport::Options options;
    options.includeProtected = musicIncludeProtected_;
    // The worker gets its own copies of the player and the songs, so closing or replacing the
    // player in the meantime doesn't disturb a running copy.
    auto player = std::make_shared<const MusicPlayer>(*musicPlayer_);
    auto tracks = std::make_shared<const std::vector<MusicTrack>>(songs);
    Services::SongExport run = services_.exportSongs;
    if (!run) {
        run = [](const MusicPlayer& p, const std::vector<MusicTrack>& t, const fs::path& into,
                 const MusicExport::Options& o, const MusicExport::Progress& progress,
                 const MusicExport::IsCancelled& isCancelled) {
            return MusicExport::run(p, t, into, o, progress, isCancelled);
        };
    }
    // The job this copy runs as; read only on the GUI thread, once startJob has stored it.
    auto self = std::make_shared<std::weak_ptr<Task>>();
    // The report of an earlier copy is cleared first, so it can't be taken for the result of this
    // one if this one fails.
    setMusicReport(std::nullopt);
    // The number of songs is the job's total, against which the progress below counts the songs
    // handled.
    startJob(QStringLiteral("Copying"), static_cast<int>(songs.size()),
             [player, tracks, destination, options, run = std::move(run),
              self](std::stop_token stop, const ToModel& toModel) {
                 auto progress = [&](std::int64_t handled) {
                     // Progress arrives on the worker, so the count is passed to the model's
                     // thread instead of being set here. self holds the task weakly, as this job's
                     // own closures share it and a strong pointer would let the task keep itself
                     // alive.
                     toModel([self, handled](AppModel& model) {
                         // Late news of an ended copy must not move a newer job's count.
                         if (self->lock() == model.jobTask()) model.setJobDone(static_cast<int>(handled));
                     });
                 };
                 CopyResult result;
                 try {
                     result.report = run(*player, *tracks, destination, options, progress,
                                         [&stop] { return stop.stop_requested(); });
                 } catch (...) {
                     result.error = std::current_exception();
                 }
                 toModel([result = std::move(result)](AppModel& model) {
                     // The job ends before either outcome is shown, so a failed copy also leaves
                     // the model free to start another.
                     model.setJob(std::nullopt);
                     if (!result.report) {
                         Problem problem;
                         problem.title = QStringLiteral("The Songs Couldn\u2019t Be Copied");
                         problem.message = errorDescription(result.error);
                         model.appendProblem(std::move(problem));
                         return;
                     }
                     // The report is stored before it is shown, so the view finds it in place when
                     // it appears.
                     model.setMusicReport(result.report);
                     model.setShowMusicReport(true);
                 });
             });
    *self = jobTask_;
}

} // namespace tamsel

#pragma once

#include "Archive.h"
#include "OutputFormat.h"
#include "Rendered.h"
#include "model/ModelTypes.h"
#include "model/NodeSort.h"
#include "model/Rows.h"
#include "model/Services.h"
#include "model/TaskPool.h"
#include "model/TrackSort.h"
#include "music/MusicExport.h"
#include "music/MusicPlayer.h"
#include "music/MusicTrack.h"
#include "wrappers/ForkWriter.h"


#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tamsel {

// The application's one state object, on the GUI thread: open images and the music player,
// selection, search and sort, the preview, problems for the user, and the jobs with their
// options, progress and task handles.
//
// Every property has a getter, a setter and a …Changed signal. A write of a value equal to
// the stored one is stored silently; equality is by value for flags, texts, sets, sort
// orders, the volume selection, paths, options, progress and rows, by identity for task
// handles, and never for the rest, whose every write is announced. Seven properties run a
// hook after every write, equal or not, with the old value; the hook's own writes (and
// their signals) come before the outer signal, so its effects are in place when that
// signal arrives. Changes made in place (a problem appended, a job's done count) always
// signal.
//
// Background work runs on the shared TaskPool; its completion comes back through the
// model's CompletionQueue and runs on the GUI thread, unless its task was cancelled.
// Workers never touch the model.
class AppModel : public QObject {
    Q_OBJECT
  public:
    explicit AppModel(Services services = Services::standard(), QObject* parent = nullptr);
    ~AppModel() override;
    // The program's one model, made on first use with the desktop's services (defined by
    // the program, not this library).
    static AppModel& shared();

    // The properties in declaration order.
    static const std::array<std::string_view, 44>& propertyNames();

    const std::vector<OpenedImage>& images() const { return images_; }
    const std::optional<VolumeRef>& volumeSelection() const { return volumeSelection_; }
    const std::set<std::string>& selection() const { return selection_; }
    const std::vector<NodeComparator>& sortOrder() const { return sortOrder_; }
    const QString& searchText() const { return searchText_; }
    const Rows& rows() const { return rows_; }
    const bool& showInspector() const { return showInspector_; }
    const PreviewState& preview() const { return preview_; }
    const std::vector<NamedSound>& previewSounds() const { return previewSounds_; }
    const bool& showImporter() const { return showImporter_; }
    const std::vector<OpeningImage>& openingImages() const { return openingImages_; }
    const std::vector<Problem>& problems() const { return problems_; }
    const bool& showHelp() const { return showHelp_; }
    const bool& showAcknowledgements() const { return showAcknowledgements_; }
    const bool& showExtract() const { return showExtract_; }
    const ForkFormat& forkFormat() const { return forkFormat_; }
    const bool& keepFolders() const { return keepFolders_; }
    const bool& showConvert() const { return showConvert_; }
    const std::vector<ConvertItem>& convertItems() const { return convertItems_; }
    const bool& scanningForConvert() const { return scanningForConvert_; }
    const ScanProgress& scanProgress() const { return scanProgress_; }
    const bool& convertTruncated() const { return convertTruncated_; }
    const bool& showArchive() const { return showArchive_; }
    const std::optional<std::filesystem::path>& archiveSource() const { return archiveSource_; }
    const std::vector<std::filesystem::path>& archiveImages() const { return archiveImages_; }
    const bool& archiveScanning() const { return archiveScanning_; }
    const ArchiveOptions& archiveOptions() const { return archiveOptions_; }
    const std::optional<ArchiveProgress>& archiveProgress() const { return archiveProgress_; }
    const std::optional<ArchiveReport>& archiveReport() const { return archiveReport_; }
    const TaskHandle& archiveTask() const { return archiveTask_; }
    const std::optional<Job>& job() const { return job_; }
    const std::optional<QString>& jobSummary() const { return jobSummary_; }
    const TaskHandle& jobTask() const { return jobTask_; }
    const TaskHandle& previewTask() const { return previewTask_; }
    const std::optional<MusicPlayer>& musicPlayer() const { return musicPlayer_; }
    const std::optional<std::filesystem::path>& musicScopedURL() const { return musicScopedURL_; }
    const bool& showingMusic() const { return showingMusic_; }
    const std::set<std::int64_t>& musicSelection() const { return musicSelection_; }
    const std::vector<TrackComparator>& musicSort() const { return musicSort_; }
    const std::vector<MusicTrack>& musicRows() const { return musicRows_; }
    const bool& musicIncludeProtected() const { return musicIncludeProtected_; }
    const std::optional<MusicExport::Report>& musicReport() const { return musicReport_; }
    const bool& showMusicReport() const { return showMusicReport_; }
    const TaskHandle& musicScanTask() const { return musicScanTask_; }

    void setImages(std::vector<OpenedImage> value);
    void setVolumeSelection(std::optional<VolumeRef> value);
    void setSelection(std::set<std::string> value);
    void setSortOrder(std::vector<NodeComparator> value);
    void setSearchText(QString value);
    void setRows(Rows value);
    void setShowInspector(bool value);
    void setPreview(PreviewState value);
    void setPreviewSounds(std::vector<NamedSound> value);
    void setShowImporter(bool value);
    void setOpeningImages(std::vector<OpeningImage> value);
    void setProblems(std::vector<Problem> value);
    void setShowHelp(bool value);
    void setShowAcknowledgements(bool value);
    void setShowExtract(bool value);
    void setForkFormat(ForkFormat value);
    void setKeepFolders(bool value);
    void setShowConvert(bool value);
    void setConvertItems(std::vector<ConvertItem> value);
    void setScanningForConvert(bool value);
    void setScanProgress(ScanProgress value);
    void setConvertTruncated(bool value);
    void setShowArchive(bool value);
    void setArchiveSource(std::optional<std::filesystem::path> value);
    void setArchiveImages(std::vector<std::filesystem::path> value);
    void setArchiveScanning(bool value);
    void setArchiveOptions(ArchiveOptions value);
    void setArchiveProgress(std::optional<ArchiveProgress> value);
    void setArchiveReport(std::optional<ArchiveReport> value);
    void setArchiveTask(TaskHandle value);
    void setJob(std::optional<Job> value);
    void setJobSummary(std::optional<QString> value);
    void setJobTask(TaskHandle value);
    void setPreviewTask(TaskHandle value);
    void setMusicPlayer(std::optional<MusicPlayer> value);
    void setMusicScopedURL(std::optional<std::filesystem::path> value);
    void setShowingMusic(bool value);
    void setMusicSelection(std::set<std::int64_t> value);
    void setMusicSort(std::vector<TrackComparator> value);
    void setMusicRows(std::vector<MusicTrack> value);
    void setMusicIncludeProtected(bool value);
    void setMusicReport(std::optional<MusicExport::Report> value);
    void setShowMusicReport(bool value);
    void setMusicScanTask(TaskHandle value);

    // Changes made in place; each is announced.
    void appendProblem(Problem problem);
    void removeFirstProblem();
    void appendOpeningImage(OpeningImage entry);
    // Removes every entry with the id; false when none had it.
    bool removeOpeningImage(QUuid id);
    bool hasOpeningImage(const QUuid& id) const;
    void setJobDone(int done);

    // --- Derived values ---------------------------------------------------------------
    // The open image that `volumeSelection` names, or null.
    const OpenedImage* currentImage() const;
    VolumePtr currentVolume() const;
    // The current volume's index, or null.
    VolumeIndexPtr currentIndex() const;
    // The selected nodes of the current volume by name (the browser's name order); ids
    // not in the volume are skipped.
    std::vector<NodeRef> selectedNodes() const;
    // What a job acts on: the selected nodes, or else the current volume's top level in
    // its own order (a search does not narrow it).
    std::vector<NodeRef> targetNodes() const;
    // The names from the current volume's top level down to the node, joined by " ▸ "; the
    // node's own name when the current volume does not hold it; "" for the root.
    QString path(const DiskNode& node) const;

    // --- Rows ---------------------------------------------------------------------------
    // Recomputes `rows` from the current volume, the search text and the sort order.
    void rebuildRows();
    // Recomputes `musicRows` from the player, the search text and the music sort.
    void rebuildMusicRows();
    // The songs a copy started now would take: the selected rows in row order, or with
    // no selection every song of the player in music-sort order, whatever the search.
    std::vector<MusicTrack> songsToCopy() const;
    // The one selected track, looked up among all the player's tracks.
    std::optional<MusicTrack> selectedTrack() const;

    // --- Preview (AppModelPreview.cpp) --------------------------------------------------
    // Brings the preview in line with the selection: stops the running preview and any
    // playing sound, then shows nothing, a count, a folder, a too-big file, or a file
    // loading in the background (its result applied only while it is still the current
    // preview). Runs whenever the set of selected ids changes.
    void updatePreview();
    // Files whose two forks together are larger are not read for preview.
    static constexpr std::int64_t previewSizeLimit = 50'331'648;
    // A drawing shows at most this many pages, each drawn at one pixel a point or, when
    // that would be more, scaled down to at most previewPagePixels pixels.
    static constexpr int previewPages = 20;
    static constexpr std::int64_t previewPagePixels = 2'000'000;
    // A table shows at most this many rows of its first sheet.
    static constexpr std::size_t previewRows = 500;
    // The background half of a preview: the file's rendition, its resource types with their
    // counts (none when the fork does not parse), and its `snd ` sounds when the rendition
    // is not already the sounds. Throws what reading the file throws. Touches no model.
    struct LoadedPreview {
        Rendered rendition;
        std::vector<ResourceSummary> resources;
        std::vector<NamedSound> sounds;
    };
    static LoadedPreview loadPreview(const Volume& volume, const DiskNode& node);
    // The rendition made ready to display; every failure becomes `nothing` with a sentence.
    // Touches no model, so the preview runs it on the worker after loadPreview; a
    // document's text is handed to `owner` (the GUI thread) and left unlaid-out. Without an
    // owner it stays with the calling thread. Tests lower the pixels of a drawing's page.
    static PreviewContent previewContent(Rendered rendition, QThread* owner = nullptr,
                                         std::int64_t pagePixels = previewPagePixels);

    // --- Images -------------------------------------------------------------------------
    // Registers an image that was read (indexed on the worker where possible), selects its
    // first volume, selects a loose document, and queues the image's notes as a problem.
    void add(IndexedImage image, std::optional<std::filesystem::path> url, bool scoped,
             std::optional<LooseDocument> document);
    void add(DiskImage image, std::optional<std::filesystem::path> url, bool scoped,
             std::optional<LooseDocument> document);
    // Closes the image with that id (taken by value: it may name an entry that goes away),
    // ends its access and moves the volume selection to
    // the image that opened last. An unknown id does nothing.
    void close(QUuid id);
    // Closes the image of the selected volume, if any.
    void closeCurrent();

    // --- Opening ------------------------------------------------------------------------
    // What the background read of one file hands back: the indexed image and its loose
    // document, or the error that stopped it.
    struct ReadResult {
        std::optional<IndexedImage> image;
        std::optional<LooseDocument> document;
        std::exception_ptr error;
    };
    // Reads one file on a worker; must not touch the model. Tests hand in one that waits
    // or fails.
    using ImageReader = std::function<ReadResult(const std::filesystem::path&)>;
    // The standard read: Archive::load, the loose document, then the volume tables.
    static ReadResult readImage(const std::filesystem::path& url);
    // The single classic document of a one-file image, or none.
    static std::optional<LooseDocument> looseDocument(const DiskImage& image);
    void setImageReader(ImageReader reader) { imageReader_ = std::move(reader); }
    // Opens the files in the background, each with an opening entry; "._" companions of
    // other files in the batch travel with them; an image already open is only selected.
    void open(const std::vector<std::filesystem::path>& urls);
    // Dropped items: the first folder is a music player, everything else goes to open().
    // True when anything came.
    bool handleDrop(const std::vector<std::filesystem::path>& urls);
    // Opens a music player's folder: an opening entry while it is read in the background,
    // then the player and its view; a scan started earlier is cancelled (AppModelPlayer.cpp).
    void openMusic(const std::filesystem::path& folder);
    // The sample disks, in code-point order of their names; empty when missing.
    std::vector<std::filesystem::path> sampleDiskURLs() const;
    // Opens the first sample disk, or all of them.
    void openSamples(bool all);
    // Where Morvane can be downloaded again: its page on the maker's site, or empty without one.
    static QString downloadPage();

    // --- Desktop ------------------------------------------------------------------------
    // Asks for the folder a job writes into; `then` runs with it later, or never.
    void chooseDestination(const QString& prompt, std::function<void(const std::filesystem::path&)> then);
    const Services& services() const { return services_; }

    // --- Jobs: extract and saving sounds (AppModelJobs.cpp) ------------------------------
    // One unit of an extract job: the chain of folders (outermost first, each copied without
    // its children) to make below the destination, and the file to write into the innermost
    // one; no file for a step that only makes its folders (an empty folder).
    struct ExtractStep {
        std::vector<DiskNode> folders;
        std::optional<DiskNode> file;
    };
    struct ExtractResult {
        int filesWritten = 0;
        int forkFallbacks = 0;
        int largeForkFallbacks = 0; // of those, forks only too large for extended attributes
        std::vector<std::string> failures; // one line per failed step, in step order
    };
    // Shows the extract sheet when there is a current volume.
    void extract();
    // Plans the job over `targetNodes` with the current options and starts it on the pool.
    // Refused while another job runs or without a current volume.
    void startExtract(const std::filesystem::path& destination);
    // The chosen nodes as steps: depth first, a chosen folder followed by everything below.
    static std::vector<ExtractStep> extractPlan(const std::vector<NodeRef>& nodes, bool keepFolders);
    // The extract loop, off the GUI thread: stops only at the check before a step, calls
    // `progress(steps handled)` after each step, and turns every failure into a line.
    static ExtractResult runExtract(const std::vector<ExtractStep>& steps, const Volume& volume,
                                    ForkFormat format, const std::filesystem::path& destination,
                                    const ExtendedAttributes& attributes, std::stop_token stop,
                                    const std::function<void(int)>& progress);
    // Ends the job: `job` none, the summary in `jobSummary`, the destination revealed.
    void extractSummary(const ExtractResult& result, const std::filesystem::path& destination);
    // Posts `change` to run on the GUI thread against the model; it runs even when the job
    // was cancelled, and never once the model is gone.
    using ToModel = std::function<void(std::function<void(AppModel&)> change)>;
    // Sets `job` (title, 0 of `total`), clears `jobSummary`, and runs `work` on the pool with
    // the job's stop token; `work` reports progress and its end only through `toModel`, and
    // its last post ends the job. The new task is stored in `jobTask`. The caller has
    // checked that no job runs.
    void startJob(const QString& title, int total,
                  std::function<void(std::stop_token stop, const ToModel& toModel)> work);
    // One sound through the save panel; a failed write becomes a problem.
    void saveSoundAsWAV(const NamedSound& sound);
    // Every decoded sound into a chosen folder under new names; a summary and a reveal.
    void saveSoundsAsWAV(const std::vector<NamedSound>& sounds);

    // --- Jobs: convert (AppModelConvert.cpp) ---------------------------------------------
    // Opens the convert sheet over the selection (or the volume) and checks its files.
    void convert();
    // Converts the waiting items into a chosen folder. Refused while another job runs, and
    // when the image the list was made from has closed.
    void startConvert(const std::filesystem::path& destination);
    // The loose document of the current image as `format`, into a chosen folder; no sheet.
    void convertDocument(OutputFormat format);
    // At most this many files enter one convert list.
    static constexpr std::size_t convertLimit = 2000;
    // Files larger than this (both forks) are left out of the convert list unread.
    static constexpr std::int64_t convertSizeLimit = 0x4000000;
    // The volume the convert list was made from, while its list stands.
    const VolumePtr& convertVolume() const { return convertVolume_; }

    // --- Jobs: batch conversion (AppModelArchive.cpp) -----------------------------------
    // The Convert a Folder of Disk Images… command: shows the batch sheet.
    void convertFolder();
    // Asks for the folder of images and lists the images in it in the background.
    void chooseArchiveSource();
    // Asks for the output folder and runs the batch.
    void startArchive();
    // Why the last output folder chosen for the batch was refused; the batch sheet shows it
    // while it is open. Cleared by a new source, a new start and the sheet's next showing.
    const std::optional<QString>& archiveRefusal() const { return archiveRefusal_; }

    // --- Music player (AppModelMusic.cpp) -----------------------------------------------
    // Asks for a music player's folder and opens it.
    void chooseMusicPlayer();
    // Closes the music player and its view.
    void closeMusicPlayer();
    // Copies `songsToCopy` into a chosen folder.
    void copySongs();
    // The copy job: `songs` of the player whose root is `playerRoot` into a new folder in
    // `destination`. Does nothing while a job runs, without songs, or when the open player
    // is not that one any more.
    void startCopy(const std::vector<MusicTrack>& songs, const std::filesystem::path& destination,
                   const std::filesystem::path& playerRoot);
    // Where the player panel starts: `root`/media/USER or `root`/run/media/USER (where
    // drives are mounted) when present, else `home`.
    static std::filesystem::path musicStartFolder(const std::filesystem::path& root,
                                                  const std::string& user,
                                                  const std::filesystem::path& home);

    // --- Background work ----------------------------------------------------------------
    // Runs `work(stop token)` on the task pool and then `done(result)` on the GUI thread,
    // unless the task was cancelled meanwhile or the model is gone. `work` must not touch
    // the model; what it captures is destroyed on the worker.
    template <typename Work, typename Done> TaskHandle startTask(Work work, Done done) {
        auto task = std::make_shared<Task>();
        std::weak_ptr<CompletionQueue::Inbox> inbox = completions_->inbox();
        TaskPool::shared().post(
            [task, inbox, work = std::move(work), done = std::move(done)]() mutable {
                auto result = work(task->token());
                if (auto target = inbox.lock()) {
                    target->post(task, [done = std::move(done), result = std::move(result)]() mutable {
                        done(std::move(result));
                    });
                }
            });
        return task;
    }

  signals:
    void imagesChanged();
    void volumeSelectionChanged();
    void selectionChanged();
    void sortOrderChanged();
    void searchTextChanged();
    void rowsChanged();
    void showInspectorChanged();
    void previewChanged();
    void previewSoundsChanged();
    void showImporterChanged();
    void openingImagesChanged();
    void problemsChanged();
    void showHelpChanged();
    void showAcknowledgementsChanged();
    void showExtractChanged();
    void forkFormatChanged();
    void keepFoldersChanged();
    void showConvertChanged();
    void convertItemsChanged();
    void scanningForConvertChanged();
    void scanProgressChanged();
    void convertTruncatedChanged();
    void showArchiveChanged();
    void archiveSourceChanged();
    void archiveImagesChanged();
    void archiveScanningChanged();
    void archiveOptionsChanged();
    void archiveProgressChanged();
    void archiveReportChanged();
    void archiveTaskChanged();
    void archiveRefusalChanged();
    void jobChanged();
    void jobSummaryChanged();
    void jobTaskChanged();
    void previewTaskChanged();
    void musicPlayerChanged();
    void musicScopedURLChanged();
    void showingMusicChanged();
    void musicSelectionChanged();
    void musicSortChanged();
    void musicRowsChanged();
    void musicIncludeProtectedChanged();
    void musicReportChanged();
    void showMusicReportChanged();
    void musicScanTaskChanged();

  private:
    enum class Same { byValue, byIdentity, never };

    template <Same same, typename T, typename Hook>
    void assign(T& slot, T value, void (AppModel::*changed)(), Hook&& hook) {
        bool equal = false;
        if constexpr (same == Same::byValue) equal = slot == value;
        else if constexpr (same == Same::byIdentity) equal = slot.get() == value.get();
        T old = std::exchange(slot, std::move(value));
        if constexpr (!std::is_same_v<std::decay_t<Hook>, std::nullptr_t>) hook(old);
        if (!equal) emit(this->*changed)();
    }

    void volumeSelectionHook(const std::optional<VolumeRef>& old);
    void selectionHook(const std::set<std::string>& old);
    void sortOrderHook(const std::vector<NodeComparator>& old);
    void searchTextHook(const QString& old);
    void showingMusicHook(const bool& old);
    void musicPlayerHook(const std::optional<MusicPlayer>& old);
    void musicSortHook(const std::vector<TrackComparator>& old);

    std::vector<OpenedImage> images_{};
    std::optional<VolumeRef> volumeSelection_{};
    std::set<std::string> selection_{};
    std::vector<NodeComparator> sortOrder_{defaultSortOrder()};
    QString searchText_{};
    Rows rows_{};
    bool showInspector_{true};
    PreviewState preview_{previewstate::Empty{}};
    std::vector<NamedSound> previewSounds_{};
    bool showImporter_{false};
    std::vector<OpeningImage> openingImages_{};
    std::vector<Problem> problems_{};
    bool showHelp_{false};
    bool showAcknowledgements_{false};
    bool showExtract_{false};
    ForkFormat forkFormat_{ForkFormat::native};
    bool keepFolders_{true};
    bool showConvert_{false};
    std::vector<ConvertItem> convertItems_{};
    bool scanningForConvert_{false};
    ScanProgress scanProgress_{};
    bool convertTruncated_{false};
    bool showArchive_{false};
    std::optional<std::filesystem::path> archiveSource_{};
    std::vector<std::filesystem::path> archiveImages_{};
    bool archiveScanning_{false};
    ArchiveOptions archiveOptions_{};
    std::optional<ArchiveProgress> archiveProgress_{};
    std::optional<ArchiveReport> archiveReport_{};
    TaskHandle archiveTask_{};
    std::optional<QString> archiveRefusal_{};
    void setArchiveRefusal(std::optional<QString> refusal);
    std::optional<Job> job_{};
    std::optional<QString> jobSummary_{};
    TaskHandle jobTask_{};
    TaskHandle previewTask_{};
    std::optional<MusicPlayer> musicPlayer_{};
    std::optional<std::filesystem::path> musicScopedURL_{};
    bool showingMusic_{false};
    std::set<std::int64_t> musicSelection_{};
    std::vector<TrackComparator> musicSort_{defaultMusicSort()};
    std::vector<MusicTrack> musicRows_{};
    bool musicIncludeProtected_{false};
    std::optional<MusicExport::Report> musicReport_{};
    bool showMusicReport_{false};
    TaskHandle musicScanTask_{};

    // The player's tracks (indexes) in `musicSort` order, made once per player and sort so
    // that a search keystroke and a copy of every song only filter it.
    std::vector<std::size_t> musicOrder_{};
    bool musicOrderValid_ = false;
    void updateMusicOrder();

    // The convert list's own state (AppModelConvert.cpp): the volume its nodes belong to,
    // and generations that tell the current scan and the current list from older ones.
    struct ConvertScan;
    void scanNextForConvert(std::shared_ptr<ConvertScan> scan);
    VolumePtr convertVolume_{};
    std::uint64_t convertScanGeneration_ = 0;
    std::uint64_t convertListGeneration_ = 0;
    TaskHandle convertScanTask_{};

    Services services_;
    CompletionQueue* completions_;
    ImageReader imageReader_{&AppModel::readImage};
};

} // namespace tamsel

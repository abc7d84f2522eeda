#pragma once

#include "Archive.h"
#include "ArchiveLoad.h"
#include "bytes/Bytes.h"
#include "volumes/DiskNode.h"
#include "volumes/Volume.h"
#include "wrappers/ForkWriter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The batch conversion of a folder of disk images: finding the images, the run that turns
// each into a folder of converted and copied files, and the two indexes written at its end.
namespace tamsel::Archive {

// --- Finding images -----------------------------------------------------------------------

// The files below `folder` a batch tries to open, sorted by their path relative to it in the
// file browser's order (equal keys keep the walk's order). Follows no symbolic link, goes on
// past entries it cannot read, and leaves out names beginning with "." (folders included),
// "._" companions, empty files, anything but regular files, the insides of bundle folders
// ("Name.app" and the like) and everything at or below `excluding`. Reads no contents.
std::vector<std::filesystem::path> findImages(const std::filesystem::path& folder,
                                              const std::optional<std::filesystem::path>& excluding);

// `file`'s "/"-separated path below `folder` ("Floppies/Disk 1.img"); its last component
// when it lies elsewhere. Both are compared as normalised paths.
std::string relativePath(const std::filesystem::path& file, const std::filesystem::path& folder);

// Whether `path` is `folder` or lies below it (normalised paths, whole components).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

// --- Indexes --------------------------------------------------------------------------------

// The HTML page of a report; `source` is the source folder's name.
std::string indexHTML(const ArchiveReport& report, std::string_view source);
// The CSV text of the entries, problems first, lines ended by CR LF.
std::string indexCSV(const std::vector<ArchiveEntry>& entries);
// The link cell of an output path: an <a> whose href has every component percent-encoded
// (":" too, so that no first component reads as a URL scheme); "" for an empty path.
std::string link(std::string_view output);
// Text with &, <, > and " escaped for HTML.
std::string escapeHTML(std::string_view text);

class ArchiveFiles;
// Writes "index.html" and "index.csv" (each made unique) into `output` and sets the
// report's fields; a file that cannot be written leaves its field none.
void writeIndexes(ArchiveReport& report, const std::filesystem::path& output,
                  std::string_view source, const ArchiveFiles& files);

// --- The host's file system, as the run uses it ----------------------------------------------

// Folder creation and new files: tests hand in one that fails where they say. Every error
// is a DiskError::io whose text is the note quoted in the report.
class ArchiveFiles {
  public:
    virtual ~ArchiveFiles() = default;
    // Makes one new folder; an existing entry of that name makes it fail.
    virtual void makeFolder(const std::filesystem::path& path) const;
    // ForkWriter::writeNew.
    virtual std::filesystem::path writeNew(const std::filesystem::path& folder,
                                           const std::string& name, ByteSpan bytes) const;
    // A file copied unchanged through ForkWriter::write, its forks read in pieces.
    virtual ForkWriter::Result copy(const ForkWriter::ForkedFile& file,
                                    const std::filesystem::path& folder, ForkFormat format) const;

    static std::shared_ptr<const ArchiveFiles> host();

    // The attributes copies are written with; none means the host's own.
    std::shared_ptr<const ExtendedAttributes> attributes;
};

// Enters or makes each of `names` in turn below `top` (a folder that exists), reusing
// folders that exist. An entry that is a symbolic link or no folder is never entered: that
// fails as a folder that could not be made. Returns the innermost folder.
std::filesystem::path mirrorFolders(const std::filesystem::path& top,
                                    const std::vector<std::string>& names, const ArchiveFiles& files);

// --- One file ----------------------------------------------------------------------------

// The largest file converted; larger ones are only copied (and then read in pieces).
inline constexpr std::int64_t maxConvertSize = 67'108'864;

// The invisible bit of the Finder flags.
inline constexpr std::uint16_t invisibleFlag = 0x4000;

struct FileWork {
    VolumePtr volume;
    DiskNode node;
    std::filesystem::path destination; // the file's output folder, made by the run
    std::filesystem::path output;      // the run's top folder
    ArchiveOptions options;
    ArchiveEntry entry;                // started: image, path, skipped, no output, no note
};

// Reads, converts, writes or copies one file, and returns its finished entry. Any thread.
ArchiveEntry handleFile(const FileWork& work, const ArchiveFiles& files);

// --- The run --------------------------------------------------------------------------------

// One file of a volume walk: the folders from the root down to its parent, and the file.
struct Step {
    std::vector<DiskNode> folders;
    DiskNode file;
};

// Every file at or below `nodes`, depth first in tree order, with `folders` above them.
std::vector<Step> steps(const std::vector<DiskNode>& nodes, const std::vector<DiskNode>& folders = {});

// Where the run's slow work goes: `work` on a worker thread, then `done` on the thread that
// owns the run (the GUI thread). Both run exactly once, in that order, also after the run
// was cancelled; the run never hands over a second piece before the first one's `done`.
class Executor {
  public:
    virtual ~Executor() = default;
    virtual void run(std::function<void()> work, std::function<void()> done) = 0;
};

using Loader = std::function<DiskImage(const std::filesystem::path&)>;

// A batch conversion, driven from the GUI thread. The GUI thread makes the folders, reports
// progress, appends entries and checks for cancellation; opening an image and each file's
// whole work (read, convert, write or copy) happen on the executor's worker, one at a time,
// so images are never handled in parallel and the window never waits on a file.
class Run : public std::enable_shared_from_this<Run> {
  public:
    struct Setup {
        std::vector<std::filesystem::path> images;
        std::filesystem::path source;
        std::filesystem::path output;
        ArchiveOptions options;
        std::function<void(const ArchiveProgress&)> progress;
        // Called once, on the GUI thread, after the indexes were written.
        std::function<void(ArchiveReport)> finished;
        // Besides cancel(), the run stops when this is requested.
        std::stop_token stop;
        Loader loader = &Archive::load;
        std::shared_ptr<const ArchiveFiles> files = ArchiveFiles::host();
    };

    // Starts the run. Nothing but the first progress report happens before this returns;
    // `finished` always comes later.
    static std::shared_ptr<Run> start(Setup setup, std::shared_ptr<Executor> executor);

    // Stops the run at its next check, before an image or a file; the piece of work under
    // way is finished and recorded. The indexes are written all the same.
    void cancel();
    bool isCancelled() const;

  private:
    Run(Setup setup, std::shared_ptr<Executor> executor);
    void nextImage();
    void opened(std::shared_ptr<DiskImage> image, const std::string& error);
    void nextFile();
    void handled(ArchiveEntry entry);
    void end();

    Setup setup_;
    std::shared_ptr<Executor> executor_;
    ArchiveReport report_;
    bool cancelled_ = false;

    // The image being handled.
    std::size_t imageIndex_ = 0; // of the next image
    std::string relative_;
    std::shared_ptr<DiskImage> image_;
    std::filesystem::path imageFolder_;
    int files_ = 0;
    int fileNumber_ = 0;
    std::size_t volumeIndex_ = 0;
    std::filesystem::path volumeFolder_;
    std::vector<Step> steps_;
    std::size_t stepIndex_ = 0;
    // The folders made for this volume, by the ids of the folders down to each, every id
    // written as its length, ":" and itself.
    std::unordered_map<std::string, std::filesystem::path> madeFolders_;
};

} // namespace tamsel::Archive

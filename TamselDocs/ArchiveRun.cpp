// The batch run and the handling of one file.
#include "ArchiveBatch.h"

#include "Converter.h"
#include "bytes/DiskError.h"
#include "volumes/FileKinds.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace tamsel::Archive {

namespace {

// Takes the errno value as an argument, so it is read at the call, before building the message can
// change it.
[[noreturn]] void folderFailed(const std::string& name, int error) {
    throw DiskError::io("The folder \u201C" + name + "\u201D couldn\u2019t be made (" +
                        std::strerror(error) + ").");
}

// A name for a new folder in `parent`: safe, then unique there.
std::string folderName(std::string_view name, const fs::path& parent) {
    return ForkWriter::unique(ForkWriter::safeName(name), parent, {});
}

// Makes a new folder named after `name` in `parent` and returns it.
fs::path newFolder(std::string_view name, const fs::path& parent, const ArchiveFiles& files) {
    // Picking the name and making the folder are two steps. Should something take the name in
    // between, the host's makeFolder throws, so a new folder never silently merges with an
    // existing one.
    fs::path path = parent / folderName(name, parent);
    files.makeFolder(path);
    return path;
}

// Every folder and file of a run lies in its output folder; the names are made safe on
// the way, and this holds the line should one ever slip through.
void checkInside(const fs::path& path, const fs::path& output) {
    if (!isWithin(path, output))
        throw DiskError::io("\u201C" + path.filename().string() +
                            "\u201D would lie outside the chosen folder.");
}

std::string cannotMakeFolder(const std::exception_ptr& error) {
    return "Its folder couldn\u2019t be made: " + describe(error);
}

// The image's file name without its extension (Archive.tar.gz gives Archive.tar); the
// whole relative name when that leaves nothing.
std::string baseName(const std::string& relative, std::vector<std::string>& parents) {
    // Splits on slashes and skips empty parts: "a//b/Disk.img" leaves "a" and "b" in parents and
    // returns "Disk". The loop ends once `at` is one past the end. A leading dot doesn't count as
    // an extension, so ".hidden" stays whole.
    std::vector<std::string> components;
    std::size_t at = 0;
    while (at <= relative.size()) {
        std::size_t end = relative.find('/', at);
        if (end == std::string::npos) end = relative.size();
        if (end > at) components.push_back(relative.substr(at, end - at));
        at = end + 1;
    }
    std::string last = components.empty() ? relative : components.back();
    if (!components.empty()) components.pop_back();
    parents = std::move(components);
    std::size_t dot = last.rfind('.');
    std::string base = (dot == std::string::npos || dot == 0) ? last : last.substr(0, dot);
    return base.empty() ? relative : base;
}

} // namespace

// --- The host's file system ---------------------------------------------------------------

void ArchiveFiles::makeFolder(const fs::path& path) const {
    // The path must end in one plain component: a trailing slash gives an empty name and is
    // refused before the disk is touched. mkdir makes a single level, so the parent must exist
    // already, and it fails on an existing folder, which is why mirrorFolders looks first.
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == ".." || name.size() > ForkWriter::maxNameBytes)
        folderFailed(name, EINVAL);
    if (::mkdir(path.c_str(), 0777) != 0) folderFailed(name, errno);
}

fs::path ArchiveFiles::writeNew(const fs::path& folder, const std::string& name, ByteSpan bytes) const {
    return ForkWriter::writeNew(folder, name, bytes);
}

ForkWriter::Result ArchiveFiles::copy(const ForkWriter::ForkedFile& file, const fs::path& folder,
                                      ForkFormat format) const {
    return attributes ? ForkWriter::write(file, folder, format, *attributes)
                      : ForkWriter::write(file, folder, format);
}

std::shared_ptr<const ArchiveFiles> ArchiveFiles::host() {
    // Built at the first call and then shared by later callers; the language guards the
    // initialization of a local static against threads racing to it.
    static const auto files = std::make_shared<const ArchiveFiles>();
    return files;
}

fs::path mirrorFolders(const fs::path& top, const std::vector<std::string>& names,
                       const ArchiveFiles& files) {
    // Only safeName is applied, not unique, since images from the same source folder should meet
    // again: "a/one.img" and "a/two.img" both land in one folder "a".
    fs::path folder = top;
    for (const std::string& component : names) {
        const std::string name = ForkWriter::safeName(component);
        fs::path next = folder / name;
        struct stat st {};
        if (::lstat(next.c_str(), &st) == 0) {
            // Reused only when it is a real folder: a link could lead out of the output.
            if (!S_ISDIR(st.st_mode)) folderFailed(name, ENOTDIR);
        } else if (errno == ENOENT) {
            files.makeFolder(next);
        } else {
            folderFailed(name, errno);
        }
        folder = std::move(next);
    }
    return folder;
}

// --- One file ------------------------------------------------------------------------------

ArchiveEntry handleFile(const FileWork& work, const ArchiveFiles& files) {
    using Outcome = ArchiveEntry::Outcome;
    // The entry arrives with the outcome skipped, as nextFile() sets it. The copy step below
    // relies on that to tell a file that was merely passed over from one whose conversion failed.
    ArchiveEntry entry = work.entry;
    const DiskNode& node = work.node;
    const Volume& volume = *work.volume;
    const bool tooBig = node.size() > maxConvertSize;
    try {
        // Comes before any reading or writing, so a destination outside the output folder costs
        // nothing but a failed entry.
        checkInside(work.destination, work.output);
    } catch (...) {
        entry.outcome = Outcome::failed;
        entry.note = describe(std::current_exception());
        return entry;
    }

    // A file small enough to convert is read whole; a larger one is only ever copied, its
    // forks read in pieces.
    std::optional<MacFile> file;
    std::optional<OutputFormat> format;
    if (!tooBig) {
        try {
            file = volume.file(node);
        } catch (...) {
            // Returns at once without trying a copy, even when copyOthers is set.
            entry.outcome = Outcome::failed;
            entry.note = "Couldn\u2019t be read from the disk: " + describe(std::current_exception());
            return entry;
        }
        // Stays empty when the options choose none of the formats the file offers; the file then
        // gets only a note and perhaps a copy.
        format = work.options.format(Converter::formats(*file));
    }

    // A successful conversion returns from here, so the original isn't copied as well. A failed
    // one falls through with its note, and the copy below can still save the original.
    if (format) {
        try {
            Converter::Exported exported = Converter::exportAs(Converter::render(*file), *format);
            std::string name =
                ForkWriter::unique(Converter::outputName(node.name, *format), work.destination, {});
            fs::path written = files.writeNew(work.destination, name, exported.bytes);
            entry.outcome = Outcome::converted;
            entry.output = relativePath(written, work.output);
            entry.note = std::string(title(*format));
            if (exported.remark) entry.note += ". " + *exported.remark;
            return entry;
        } catch (...) {
            entry.outcome = Outcome::failed;
            entry.note = describe(std::current_exception());
        }
    } else if (tooBig) {
        // This branch has to come before the password test, because a file that is too big was
        // never read and has no content to ask about.
        entry.note = "Too big to convert";
    } else if (auto locked = file ? Converter::passwordProblem(*file) : std::nullopt) {
        entry.note = std::move(*locked);
    } else {
        entry.note = FileKinds::describe(node.name, node.type(), node.creator());
    }

    if (!work.options.copyOthers) return entry;
    try {
        ForkWriter::ForkedFile forked{node.name, node.finder.value_or(FinderInfo{}), node.created,
                                      node.modified, nullptr, nullptr};
        // Forks already in memory are wrapped rather than read from the volume a second time; for
        // a big file the volume supplies sources instead.
        if (file) {
            forked.data = std::make_shared<DataSource>(file->data);
            forked.resource = std::make_shared<DataSource>(file->resource);
        } else {
            forked.data = volume.forkSource(node, Fork::data);
            forked.resource = volume.forkSource(node, Fork::resource);
        }
        ForkWriter::Result result = files.copy(forked, work.destination, work.options.forkFormat);
        // A file whose conversion failed stays failed even though its copy succeeded, so the
        // report still shows the problem; the added sentence tells that the original is there.
        if (entry.outcome == Outcome::skipped) entry.outcome = Outcome::copied;
        else entry.note += " The original was copied as it is.";
        // One copy can write several files, of which the entry names the first.
        entry.output = result.written.empty() ? "" : relativePath(result.written.front(), work.output);
    } catch (...) {
        // The note keeps the earlier reason, such as "Too big to convert", and the copy's error
        // follows it after a space.
        entry.outcome = Outcome::failed;
        if (!entry.note.empty()) entry.note += ' ';
        entry.note += "Couldn\u2019t be copied: " + describe(std::current_exception());
    }
    return entry;
}

// --- The run ---------------------------------------------------------------------------------

std::vector<Step> steps(const std::vector<DiskNode>& nodes, const std::vector<DiskNode>& folders) {
    // Flattens the tree depth first, keeping the order of the nodes: a folder A holding a file f
    // and a folder B with a file g gives f under [A], then g under [A, B]. The folders run from
    // the outermost inward. An empty folder yields no step, so it is never made in the output.
    std::vector<Step> out;
    for (const DiskNode& node : nodes) {
        if (node.isFolder) {
            if (!node.children) continue;
            std::vector<DiskNode> inner = folders;
            DiskNode bare = node;
            bare.children.reset(); // the step needs its name, not the tree below it again
            inner.push_back(std::move(bare));
            std::vector<Step> below = steps(*node.children, inner);
            out.insert(out.end(), std::make_move_iterator(below.begin()),
                       std::make_move_iterator(below.end()));
        } else {
            out.push_back({folders, node});
        }
    }
    return out;
}

Run::Run(Setup setup, std::shared_ptr<Executor> executor)
    : setup_(std::move(setup)), executor_(std::move(executor)) {
    // Reads setup_, not the parameter, which has been moved from by now.
    report_.images = static_cast<int>(setup_.images.size());
}

std::shared_ptr<Run> Run::start(Setup setup, std::shared_ptr<Executor> executor) {
    // The first step is taken here and not in the constructor: it calls shared_from_this(), which
    // works only once a shared_ptr owns the run.
    std::shared_ptr<Run> run(new Run(std::move(setup), std::move(executor)));
    run->nextImage();
    return run;
}

void Run::cancel() {
    // Only sets a flag. It is read between files and between images, so work already handed to the
    // executor runs to its end and its entry is still reported.
    cancelled_ = true;
}

bool Run::isCancelled() const {
    return cancelled_ || setup_.stop.stop_requested();
}

void Run::nextImage() {
    if (imageIndex_ >= setup_.images.size() || isCancelled()) {
        // The report counts as cancelled only if images were left to do; a cancel that comes after
        // the last one changes nothing.
        if (imageIndex_ < setup_.images.size()) report_.cancelled = true;
        end();
        return;
    }
    // The index moves on before the work starts, so from here imageIndex_ is the current image's
    // number counted from one, as the progress calls show it.
    const fs::path url = setup_.images[imageIndex_++];
    relative_ = relativePath(url, setup_.source);
    if (setup_.progress)
        setup_.progress({static_cast<int>(imageIndex_), report_.images, relative_, 0, 0});
    // Shared by the two functions below: a null image marks failure, and the string then holds the
    // message.
    auto result = std::make_shared<std::pair<std::shared_ptr<DiskImage>, std::string>>();
    Loader loader = setup_.loader;
    // The first function works on its own copies of the loader and the path and leaves the run's
    // fields alone. The second holds a shared_ptr to the run, which keeps it alive while the
    // executor holds that function.
    executor_->run(
        [result, loader, url] {
            try {
                result->first = std::make_shared<DiskImage>(loader(url));
            } catch (...) {
                result->second = describe(std::current_exception());
            }
        },
        [self = shared_from_this(), result] { self->opened(result->first, result->second); });
}

void Run::opened(std::shared_ptr<DiskImage> image, const std::string& error) {
    auto notOpened = [&](std::string note) {
        // The entry is added before nextImage(), which overwrites relative_.
        report_.entries.push_back({relative_, "", ArchiveEntry::Outcome::notOpened, "", std::move(note)});
        nextImage();
    };
    if (!image) return notOpened(error);

    std::vector<std::string> parents;
    std::string base = baseName(relative_, parents);
    try {
        // The source's folders are reused between images, but the image's own folder is always
        // new: "a/Disk.img" and "a/Disk.dsk" both have the base name "Disk" and still get a folder
        // each.
        fs::path parent = mirrorFolders(setup_.output, parents, *setup_.files);
        imageFolder_ = newFolder(base, parent, *setup_.files);
    } catch (...) {
        return notOpened(cannotMakeFolder(std::current_exception()));
    }

    image_ = std::move(image);
    // Counted over all volumes in advance, so the total shown in the progress stays the same while
    // the run moves from volume to volume.
    files_ = 0;
    for (const VolumePtr& volume : image_->volumes())
        files_ += static_cast<int>(volume->root().allFiles().size());
    fileNumber_ = 0;
    // With no steps left, the inner loop of nextFile() goes straight to picking a volume.
    steps_.clear();
    stepIndex_ = 0;
    volumeIndex_ = static_cast<std::size_t>(-1); // nextFile() steps to the first volume
    nextFile();
}

void Run::nextFile() {
    using Outcome = ArchiveEntry::Outcome;
    // Treat this as tied to image_: both places below that reset image_ return without using it
    // again.
    const auto& volumes = image_->volumes();
    for (;;) {
        // The next volume when this one's files are done.
        while (stepIndex_ >= steps_.size()) {
            // Repeats until a volume has a file, so empty volumes are passed over. The first
            // increment wraps the index from its largest value to 0.
            ++volumeIndex_;
            if (volumeIndex_ >= volumes.size()) {
                image_.reset(); // one image open at a time
                nextImage();
                return;
            }
            const Volume& volume = *volumes[volumeIndex_];
            // The files of a lone volume go straight into the image's folder; only with two or
            // more volumes does each get a folder of its own.
            volumeFolder_ = imageFolder_;
            if (volumes.size() > 1) {
                try {
                    volumeFolder_ = newFolder(volume.name(), imageFolder_, *setup_.files);
                } catch (...) {
                    // Its files then fail one by one where they are written.
                    volumeFolder_ = imageFolder_ / folderName(volume.name(), imageFolder_);
                }
            }
            // The keys are built from the ids of one volume's nodes. Kept for the next volume, an
            // equal id would send its files into the wrong folder.
            madeFolders_.clear();
            const DiskNode& root = volume.root();
            steps_ = root.children ? steps(*root.children) : std::vector<Step>{};
            stepIndex_ = 0;
        }
        // Tested only once another file is waiting. A cancel after an image's last file is left to
        // nextImage(), which knows whether images remain.
        if (isCancelled()) {
            report_.cancelled = true;
            image_.reset();
            end();
            return;
        }

        const Step& step = steps_[stepIndex_++];
        ++fileNumber_;
        if (setup_.progress)
            setup_.progress({static_cast<int>(imageIndex_), report_.images, relative_, fileNumber_, files_});

        ArchiveEntry entry{relative_, "", Outcome::skipped, "", ""};
        for (const DiskNode& folder : step.folders)
            entry.path += folder.name + "/";
        // The path shows the names as they are on the disk, not the safe names used in the output.
        entry.path += step.file.name;

        if (step.file.finder && (step.file.finder->flags & invisibleFlag) != 0) {
            entry.note = "Invisible system file";
            report_.entries.push_back(std::move(entry));
            // Goes on in the loop without the executor, and before any folder is made, so a folder
            // holding nothing but invisible files doesn't appear in the output.
            continue;
        }

        fs::path destination = volumeFolder_;
        // A folder made for this volume is known by the nodes that lead to it, never by
        // their names: a folder named "x/y" and a folder "y" inside "x" are two folders.
        std::string key;
        bool made = true;
        for (const DiskNode& folder : step.folders) {
            // The length in front keeps the joined ids apart: "ab" then "c" gives "2:ab1:c", while
            // "a" then "bc" gives "1:a2:bc". Without it both would be "abc".
            key += std::to_string(folder.id.size());
            key += ':';
            key += folder.id;
            auto known = madeFolders_.find(key);
            if (known != madeFolders_.end()) {
                destination = known->second;
                continue;
            }
            try {
                // Folders are made when a file first needs them, each inside the one found or made
                // in the round before.
                destination = newFolder(folder.name, destination, *setup_.files);
                madeFolders_.emplace(key, destination);
            } catch (...) {
                // The failed folder isn't remembered, so the next file below it tries again and
                // gets an entry of its own.
                entry.outcome = Outcome::failed;
                entry.note = cannotMakeFolder(std::current_exception());
                made = false;
                break;
            }
        }
        if (!made) {
            report_.entries.push_back(std::move(entry));
            continue;
        }

        auto work = std::make_shared<FileWork>(FileWork{volumes[volumeIndex_], step.file, destination,
                                                        setup_.output, setup_.options, std::move(entry)});
        auto result = std::make_shared<ArchiveEntry>();
        auto files = setup_.files;
        // One file is handed over, then the function returns; handled() comes back for the next.
        // So a run has at most one file in work, and its files never compete for a unique name.
        executor_->run([work, result, files] { *result = handleFile(*work, *files); },
                       [self = shared_from_this(), result] { self->handled(std::move(*result)); });
        return;
    }
}

void Run::handled(ArchiveEntry entry) {
    report_.entries.push_back(std::move(entry));
    // Goes on whatever the outcome was: one failed file doesn't stop the run.
    nextFile();
}

void Run::end() {
    // Moves the report out of the run, so nothing may add entries after this; the callers return
    // right away.
    auto report = std::make_shared<ArchiveReport>(std::move(report_));
    fs::path output = setup_.output;
    std::string source = setup_.source.lexically_normal().filename().string();
    // A path ending in a slash has an empty file name: "/disks/" falls back to its parent "/disks"
    // and gives "disks".
    if (source.empty()) source = setup_.source.lexically_normal().parent_path().filename().string();
    auto files = setup_.files;
    // The indexes are written after a cancel too, covering the entries gathered so far, and
    // finished is called after that with the same report.
    executor_->run([report, output, source, files] { writeIndexes(*report, output, source, *files); },
                   [self = shared_from_this(), report] {
                       if (self->setup_.finished) self->setup_.finished(std::move(*report));
                   });
}

} // namespace tamsel::Archive

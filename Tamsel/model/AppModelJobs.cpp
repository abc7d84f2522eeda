// The extract job and saving sounds as WAV.
//
// Only one job runs at a time: every start refuses while `job` is set, so a second job can
// neither take `jobTask` (leaving the first impossible to cancel) nor be ended by the first
// one's summary.
#include "model/AppModel.h"

#include "bytes/DiskError.h"
#include "media/WAV.h"
#include "model/JobFiles.h"

#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

namespace fs = std::filesystem;

namespace tamsel {

namespace {

// The length is passed along, so a name with a zero byte inside is not cut short there. Bytes that
// are not valid UTF-8 come out as replacement characters.
QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Makes a new folder named after `node` inside `parent`, never reusing one that exists.
fs::path makeFolder(const DiskNode& node, const fs::path& parent) {
    std::string name = ForkWriter::unique(ForkWriter::safeName(node.name), parent, {});
    // Checked on the final name, after it was made safe and unique, because that is the string
    // joined to `parent` below.
    if (!JobFiles::staysInside(name))
        throw DiskError::io("\u201C" + name + "\u201D isn\u2019t a name a folder can have.");
    fs::path path = parent / name;
    // mkdir fails if an entry of that name has appeared since the name was picked, so a folder
    // made by someone else is reported as an error and not filled. The process umask narrows the
    // 0777.
    if (::mkdir(path.c_str(), 0777) != 0)
        throw DiskError::io("The folder \u201C" + name + "\u201D couldn\u2019t be made (" +
                            std::strerror(errno) + ").");
    return path;
}

// Walks the tree depth first and appends one step per file, with `chain` holding the folders to
// make for it, outermost first. For a folder A holding file x and an empty folder B, keeping
// folders gives the steps (A, x) and (A B, no file). Without folders the chain is passed down
// unchanged and B leaves no trace, so the only step is (no folders, x).
void plan(const DiskNode& node, const std::vector<DiskNode>& chain, bool keepFolders,
          std::vector<AppModel::ExtractStep>& steps) {
    if (!node.isFolder) {
        steps.push_back({chain, node});
        return;
    }
    const bool empty = !node.children || node.children->empty();
    if (!keepFolders) {
        if (!empty)
            for (const DiskNode& child : *node.children)
                plan(child, chain, keepFolders, steps);
        return;
    }
    // The chain is copied, not extended in place, so siblings of this folder still start from the
    // chain they were given.
    std::vector<DiskNode> inner = chain;
    DiskNode bare = node;
    // Making a folder needs only its name and id. Without this, every step below would carry a
    // copy of the folder's whole subtree.
    bare.children = std::vector<DiskNode>{};
    inner.push_back(std::move(bare));
    if (empty) {
        // Only an empty folder needs a step of its own. Any other folder is made on the way to the
        // first item below it.
        steps.push_back({std::move(inner), std::nullopt});
        return;
    }
    for (const DiskNode& child : *node.children)
        plan(child, inner, keepFolders, steps);
}

// A reference to the host's attributes that owns nothing.
std::shared_ptr<const ExtendedAttributes> hostAttributes() {
    // The pointer has an address but no owner: it tests as set, and dropping the last copy deletes
    // nothing. The host object must therefore outlive every job that holds it.
    return std::shared_ptr<const ExtendedAttributes>(std::shared_ptr<void>(),
                                                     &ExtendedAttributes::host());
}

} // namespace

// --- Extract ------------------------------------------------------------------------------

void AppModel::extract() {
    if (currentVolume()) setShowExtract(true);
}

// Each node starts with an empty chain, so a folder chosen deep in the volume lands directly in
// the destination without the folders around it. Nothing is merged here: a file listed by itself
// and again under a listed folder gets two steps.
std::vector<AppModel::ExtractStep> AppModel::extractPlan(const std::vector<NodeRef>& nodes,
                                                         bool keepFolders) {
    std::vector<ExtractStep> steps;
    for (const NodeRef& node : nodes)
        if (node) plan(*node, {}, keepFolders, steps);
    return steps;
}

// Carries out the steps in order on the caller's thread, which for a job is a pool worker. It
// works from its arguments alone and touches no model state. A step that fails adds a line to
// `failures` and the next step still runs.
AppModel::ExtractResult AppModel::runExtract(const std::vector<ExtractStep>& steps,
                                             const Volume& volume, ForkFormat format,
                                             const fs::path& destination,
                                             const ExtendedAttributes& attributes,
                                             std::stop_token stop,
                                             const std::function<void(int)>& progress) {
    ExtractResult result;
    // The key is the ids of the chain joined by slashes: a chain with ids 5 and 9 looks up "5",
    // then "5/9". Using ids keeps two folders of the same name apart, while files of one folder
    // share the one made for the first of them.
    std::map<std::string, fs::path> made; // folder key → the folder made for it in this job
    for (std::size_t n = 0; n < steps.size(); ++n) {
        // Cancelling takes effect between steps, so a file already being written is finished.
        // Steps not reached count neither as written nor as failed.
        if (stop.stop_requested()) break;
        const ExtractStep& step = steps[n];
        fs::path current = destination;
        std::string key;
        try {
            for (const DiskNode& folder : step.folders) {
                if (!key.empty()) key += '/';
                key += folder.id;
                if (auto found = made.find(key); found != made.end()) {
                    current = found->second;
                } else {
                    current = makeFolder(folder, current);
                    // Recorded only once the folder exists. If making it throws, the next step
                    // below the same folder tries again and reports its own failure.
                    made.emplace(key, current);
                }
            }
            // A step without a file stands for an empty folder, and the loop above has already
            // made it.
            if (step.file) {
                ForkWriter::Result written =
                    ForkWriter::write(volume, *step.file, current, format, attributes);
                result.filesWritten += 1;
                result.forkFallbacks += written.forkFallbacks;
                result.largeForkFallbacks += written.largeForkFallbacks;
            }
        } catch (...) {
            // The line names the step's item: its file, or else its innermost folder.
            const std::string& name = step.file ? step.file->name : step.folders.back().name;
            // `describe` takes the exception in flight, so this has to stay inside the handler.
            result.failures.push_back(name + ": " + describe(std::current_exception()));
        }
        // Failed steps count as done too, so the count reaches the total unless the run is
        // stopped.
        if (progress) progress(static_cast<int>(n + 1));
    }
    return result;
}

// Callers check `job_` first, since this replaces it without asking. `work` runs on a pool thread
// and must reach the model only through `toModel`. Its last change has to clear the job, because
// nothing here does so when `work` returns.
void AppModel::startJob(const QString& title, int total,
                        std::function<void(std::stop_token, const ToModel&)> work) {
    setJob(Job{title, 0, total});
    setJobSummary(std::nullopt);
    auto task = std::make_shared<Task>();
    std::weak_ptr<CompletionQueue::Inbox> inbox = completions_->inbox();
    AppModel* model = this; // dereferenced only by the model's own queue, on the GUI thread
    TaskPool::shared().post([inbox, model, stop = task->token(), work = std::move(work)] {
        // Posted without the task: a cancelled job still reports its end.
        ToModel toModel = [&](std::function<void(AppModel&)> change) {
            // If the inbox is gone, the change is dropped and the work carries on without
            // noticing.
            if (auto target = inbox.lock())
                target->post(nullptr, [model, change = std::move(change)] { change(*model); });
        };
        // `toModel` refers to this closure's own captures, so `work` may use it only until it
        // returns and must not store it.
        work(stop, toModel);
    });
    // The job may already be running, but its end can't overtake this line: changes run on the GUI
    // thread, which is busy here.
    setJobTask(std::move(task));
}

void AppModel::startExtract(const fs::path& destination) {
    if (job_) return; // one job at a time; checked when the destination has been chosen
    VolumePtr volume = currentVolume();
    if (!volume) return;
    // The targets and options are read now, on the GUI thread, and the steps hold copies of the
    // nodes. Changing the selection or the settings later does not affect the running job.
    auto steps = std::make_shared<const std::vector<ExtractStep>>(
        extractPlan(targetNodes(), keepFolders_));
    const ForkFormat format = forkFormat_;
    std::shared_ptr<const ExtendedAttributes> attributes =
        services_.attributes ? services_.attributes : hostAttributes();
    // The total counts steps, not files, so an empty folder that is kept adds one.
    startJob(QStringLiteral("Extracting"), static_cast<int>(steps->size()),
             [steps, volume, format, destination, attributes](std::stop_token stop,
                                                             const ToModel& toModel) {
                 // At most one progress report waits for the GUI thread at a time; it
                 // shows the latest count when it runs, so a busy window is not flooded.
                 auto latest = std::make_shared<std::atomic<int>>(0);
                 auto waiting = std::make_shared<std::atomic<bool>>(false);
                 auto progress = [&](int done) {
                     // The count is stored before the flag is tested. If steps 2 and 3 end while
                     // the report for step 1 still waits, they post nothing, and that report shows
                     // 3.
                     latest->store(done);
                     if (waiting->exchange(true)) return;
                     toModel([latest, waiting](AppModel& model) {
                         // The flag is cleared before the count is read. The other way round, a
                         // count stored between the two would find a report still waiting, post
                         // none, and never be shown.
                         waiting->store(false);
                         model.setJobDone(latest->load());
                     });
                 };
                 ExtractResult result = runExtract(*steps, *volume, format, destination,
                                                   *attributes, stop, progress);
                 // Posted after a cancelled run as well, with whatever was finished by then.
                 toModel([result = std::move(result), destination](AppModel& model) {
                     model.extractSummary(result, destination);
                 });
             });
}

void AppModel::extractSummary(const ExtractResult& result, const fs::path& destination) {
    // Clearing the job is what lets the next one start.
    setJob(std::nullopt);
    QString summary = result.filesWritten == 1
                          ? QStringLiteral("1 file extracted.")
                          : QString::number(result.filesWritten) + QStringLiteral(" files extracted.");
    // Forks the drive refused, and forks only too large for an extended attribute, which
    // any Linux drive would refuse: the drive is not to blame for those.
    const int large = std::clamp(result.largeForkFallbacks, 0, std::max(result.forkFallbacks, 0));
    // The large forks are part of all fallbacks: 5 fallbacks with 2 large leave 3 refused by the
    // drive. The clamp keeps `large` within the total, so 7 large out of 5 would count as 5 and
    // leave 0.
    const int refused = result.forkFallbacks - large;
    if (refused == 1) {
        summary += QStringLiteral(" That drive can\u2019t hold resource forks, so 1 was saved as a ._ "
                                  "file beside its file.");
    } else if (refused > 1) {
        summary += QStringLiteral(" That drive can\u2019t hold resource forks, so ") + QString::number(refused) +
                   QStringLiteral(" were saved as ._ files beside their files.");
    }
    const QString limit = QStringLiteral("the ") + QString::number(ForkWriter::maxAttributeFork / 1024) +
                          QStringLiteral(" KiB an extended attribute can hold");
    if (large == 1) {
        summary += QStringLiteral(" 1 resource fork is larger than ") + limit +
                   QStringLiteral(", so it was saved as a ._ file beside its file.");
    } else if (large > 1) {
        summary += QStringLiteral(" ") + QString::number(large) + QStringLiteral(" resource forks are larger than ") +
                   limit + QStringLiteral(", so they were saved as ._ files beside their files.");
    }
    if (!result.failures.empty()) {
        summary += QStringLiteral("\n\nThese couldn\u2019t be copied:\n");
        QStringList shown;
        // The message stays short: of fourteen failures, the first ten in step order are listed.
        for (std::size_t i = 0; i < result.failures.size() && i < 10; ++i)
            shown.push_back(text(result.failures[i]));
        summary += shown.join(QLatin1Char('\n'));
    }
    setJobSummary(summary);
    if (services_.revealer) services_.revealer->reveal(destination);
}

// --- Sounds -------------------------------------------------------------------------------

void AppModel::saveSoundAsWAV(const NamedSound& sound) {
    if (!sound.sound || !services_.saves) return;
    SaveRequest request;
    request.suggestedName =
        text(JobFiles::withExtension(ForkWriter::safeName(sound.name), ".wav"));
    request.message = QStringLiteral("Save \u201C") + text(sound.name) +
                      QStringLiteral("\u201D as a WAV sound.");
    request.nameFilters = {QStringLiteral("WAV sound (*.wav)")};
    // The samples are copied because the panel answers later, when the caller's `sound` may no
    // longer exist.
    ClassicSound samples = *sound.sound;
    std::string name = sound.name; // plain text: the closures may end on a worker
    QPointer<AppModel> model(this);
    services_.saves->chooseSaveFile(request, [model, samples, name](const fs::path& chosen) {
        if (!model) return;
        // The panel has asked before replacing; the old file stays until the new one is whole.
        model->startTask(
            [samples, chosen](std::stop_token) -> std::optional<std::string> {
                // Errors are turned into text on the worker and handed back as the result; an
                // empty result means the file was saved.
                try {
                    JobFiles::replace(chosen, WAV::encode(samples));
                    return std::nullopt;
                } catch (...) {
                    return describe(std::current_exception());
                }
            },
            [model = model.data(), name](std::optional<std::string> error) {
                if (!error) return;
                Problem problem;
                problem.title = QStringLiteral("\u201C") + text(name) +
                                QStringLiteral("\u201D Couldn\u2019t Be Saved");
                problem.message = text(*error);
                model->appendProblem(std::move(problem));
            });
    });
}

// Runs as a plain task and not through `startJob`, so it shows no progress and neither checks nor
// sets `job_`. Sounds that were not decoded are left out before the folder is chosen.
void AppModel::saveSoundsAsWAV(const std::vector<NamedSound>& sounds) {
    std::vector<NamedSound> decoded;
    for (const NamedSound& sound : sounds)
        if (sound.sound) decoded.push_back(sound);
    QPointer<AppModel> model(this);
    chooseDestination(QStringLiteral("Save Here"), [model, decoded](const fs::path& folder) {
        if (!model) return;
        model->startTask(
            [decoded, folder](std::stop_token) {
                int saved = 0;
                for (const NamedSound& sound : decoded) {
                    try {
                        // The name is picked just before each write, when the earlier files are
                        // already in the folder, so two sounds both called Beep get different
                        // names.
                        std::string name = ForkWriter::unique(
                            JobFiles::withExtension(ForkWriter::safeName(sound.name), ".wav"),
                            folder, {});
                        JobFiles::writeNew(folder, name, WAV::encode(*sound.sound));
                        // Reached only if encoding and writing both succeeded.
                        ++saved;
                    } catch (...) {
                        // Skipped: the count in the summary says how many were saved.
                    }
                }
                return saved;
            },
            [model = model.data(), folder](int saved) {
                model->setJobSummary(saved == 1
                                         ? QStringLiteral("1 sound saved.")
                                         : QString::number(saved) + QStringLiteral(" sounds saved."));
                if (model->services_.revealer) model->services_.revealer->reveal(folder);
            });
    });
}

} // namespace tamsel

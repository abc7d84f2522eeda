// The batch conversion of a folder of disk images.
//
// The run itself is Archive::Run, which works from the GUI thread and sends each image's
// opening and each file's work to the task pool, one piece at a time. The model keeps its
// progress and report, and cancels it through `archiveTask`.
#include "model/AppModel.h"

#include "ArchiveBatch.h"

#include <QPointer>

namespace fs = std::filesystem;

namespace tamsel {

namespace {

// The run's pieces go to the shared pool; their ends come back through the model's
// completion queue. The task handed with them is never cancelled, so an end is always
// delivered (a finished file is always recorded) unless the model is gone.
class PoolExecutor final : public Archive::Executor {
  public:
    explicit PoolExecutor(std::weak_ptr<CompletionQueue::Inbox> inbox) : inbox_(std::move(inbox)) {}

    void run(std::function<void()> work, std::function<void()> done) override {
        TaskPool::shared().post([inbox = inbox_, task = task_, work = std::move(work),
                                 done = std::move(done)]() mutable {
            work();
            if (auto target = inbox.lock()) target->post(task, std::move(done));
        });
    }

  private:
    std::weak_ptr<CompletionQueue::Inbox> inbox_;
    TaskHandle task_ = std::make_shared<Task>();
};

} // namespace

void AppModel::setArchiveRefusal(std::optional<QString> refusal) {
    if (refusal == archiveRefusal_) return;
    archiveRefusal_ = std::move(refusal);
    emit archiveRefusalChanged();
}

void AppModel::convertFolder() {
    if (!archiveTask_) setArchiveReport(std::nullopt);
    setArchiveRefusal(std::nullopt);
    setShowArchive(true);
}

void AppModel::chooseArchiveSource() {
    if (!services_.folders) return;
    FolderRequest request;
    request.prompt = QStringLiteral("Choose");
    request.message = QStringLiteral("Choose a folder of disk images. Its subfolders are included.");
    request.canCreateFolders = false;
    QPointer<AppModel> model(this);
    services_.folders->chooseFolder(request, [model](const fs::path& folder) {
        if (!model) return;
        model->setArchiveSource(folder);
        model->setArchiveReport(std::nullopt);
        model->setArchiveRefusal(std::nullopt);
        model->setArchiveScanning(true);
        model->startTask([folder](std::stop_token) { return Archive::findImages(folder, std::nullopt); },
                         [model, folder](std::vector<fs::path> images) {
                             // An older scan of another folder ends after the newer one began:
                             // its list is not this folder's, and the newer scan still runs.
                             if (!model || model->archiveSource_ != folder) return;
                             model->setArchiveImages(std::move(images));
                             model->setArchiveScanning(false);
                         });
    });
}

void AppModel::startArchive() {
    if (!archiveSource_ || archiveImages_.empty() || archiveTask_) return;
    const fs::path source = *archiveSource_;
    QPointer<AppModel> model(this);
    chooseDestination(QStringLiteral("Convert Here"), [model, source](const fs::path& output) {
        // The panel does not block: a batch may have started meanwhile.
        if (!model || model->archiveTask_) return;
        if (Archive::isWithin(source, output)) {
            // Every image would be left out and the run would report 0 of 0 images. Said in
            // the batch sheet, which stays open: an alert would wait until it closes. The
            // last run's report goes, so the sheet shows why this one did not start.
            model->setArchiveReport(std::nullopt);
            model->setArchiveRefusal(QStringLiteral(
                "The converted files can\u2019t go into the folder of disk images or a folder around it. "
                "Choose another folder."));
            return;
        }
        model->setArchiveRefusal(std::nullopt);
        std::vector<fs::path> images;
        for (const fs::path& image : model->archiveImages_)
            if (!Archive::isWithin(image, output)) images.push_back(image);

        const auto count = static_cast<int>(images.size());
        auto task = std::make_shared<Task>();
        Archive::Run::Setup setup;
        setup.images = std::move(images);
        setup.source = source;
        setup.output = output;
        setup.options = model->archiveOptions_; // later changes don't reach this run
        setup.stop = task->token();
        if (model->services_.attributes) {
            auto files = std::make_shared<Archive::ArchiveFiles>();
            files->attributes = model->services_.attributes;
            setup.files = std::move(files);
        }
        setup.progress = [model](const ArchiveProgress& progress) {
            if (model) model->setArchiveProgress(progress);
        };
        setup.finished = [model, task, output](ArchiveReport report) {
            if (!model) return;
            if (model->archiveTask_ == task) {
                model->setArchiveTask(nullptr);
                model->setArchiveProgress(std::nullopt);
            }
            fs::path shown = report.indexHTML.value_or(output);
            model->setArchiveReport(std::move(report));
            if (model->services_.revealer) model->services_.revealer->reveal(shown);
        };
        model->setArchiveReport(std::nullopt);
        model->setArchiveProgress(ArchiveProgress{0, count, "", 0, 0});
        model->setArchiveTask(task);
        Archive::Run::start(std::move(setup), std::make_shared<PoolExecutor>(model->completions_->inbox()));
    });
}

} // namespace tamsel

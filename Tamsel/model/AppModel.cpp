/*
 * Keeps the open images, the volume and item selection, the search text and the visible rows in
 * step with each other. A setter stores its value and then runs its hook, and hooks call further
 * setters, so one new volume selection clears the item selection and the search, rebuilds the rows
 * and may refresh the preview. The volume, index, node and row lookups resolve the selection
 * against the open images at each call and keep no pointer between calls. For this reason add and
 * close write the images first and the volume selection second.
 */
#include "model/AppModel.h"

#include "volumes/NameOrder.h"

#include <algorithm>

namespace tamsel {

AppModel::AppModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), completions_(new CompletionQueue(this)) {}

AppModel::~AppModel() {
    // Completions still on their way are dropped with the queue; tasks that are running
    // are asked to stop, and whatever they hand back afterwards is thrown away.
    for (const TaskHandle* task : {&archiveTask_, &jobTask_, &previewTask_, &musicScanTask_}) {
        if (*task) (*task)->cancel();
    }
    // Deleted here and not left to the QObject base, which would destroy this child only after the
    // model's own members are gone.
    delete completions_;
    completions_ = nullptr;
}

// --- Changes in place ---------------------------------------------------------------------

void AppModel::appendProblem(Problem problem) {
    problems_.push_back(std::move(problem));
    emit problemsChanged();
}

void AppModel::removeFirstProblem() {
    if (!problems_.empty()) problems_.erase(problems_.begin());
    emit problemsChanged();
}

void AppModel::appendOpeningImage(OpeningImage entry) {
    openingImages_.push_back(std::move(entry));
    emit openingImagesChanged();
}

// The signal goes out even when no entry matched; only the return value tells the two cases apart.
bool AppModel::removeOpeningImage(QUuid id) {
    auto removed = std::erase_if(openingImages_, [&](const OpeningImage& o) { return o.id == id; });
    emit openingImagesChanged();
    return removed > 0;
}

bool AppModel::hasOpeningImage(const QUuid& id) const {
    return std::any_of(openingImages_.begin(), openingImages_.end(),
                       [&](const OpeningImage& o) { return o.id == id; });
}

void AppModel::setJobDone(int done) {
    // A progress report that arrives after the job has ended is dropped without a signal.
    if (!job_) return;
    job_->done = done;
    emit jobChanged();
}

// --- Hooks --------------------------------------------------------------------------------

void AppModel::volumeSelectionHook(const std::optional<VolumeRef>& old) {
    // Stands outside the comparison below, so choosing the volume that is already selected still
    // leaves the music view.
    if (volumeSelection_) setShowingMusic(false);
    if (old != volumeSelection_) {
        setSelection({});
        setSearchText(QString());
        // Needed although setSearchText can rebuild too: its hook returns early when the search
        // was already empty, and the rows would stay those of the old volume.
        rebuildRows();
        // A single document is its volume's whole content: its front shows it selected, with
        // its preview beside it, however the user came back to it.
        if (const OpenedImage* image = currentImage(); image && image->detected)
            setSelection({image->detected->node->id});
    }
}

void AppModel::selectionHook(const std::set<std::string>& old) {
    if (old != selection_) updatePreview();
}

void AppModel::sortOrderHook(const std::vector<NodeComparator>&) {
    rebuildRows();
}

void AppModel::searchTextHook(const QString& old) {
    if (old == searchText_) return;
    // One search text filters both lists, so both are rebuilt whichever is showing.
    rebuildRows();
    rebuildMusicRows();
}

void AppModel::showingMusicHook(const bool& old) {
    if (old == showingMusic_) return;
    setSearchText(QString());
    rebuildMusicRows();
}

void AppModel::musicPlayerHook(const std::optional<MusicPlayer>&) {
    // The cached order holds indexes into the old player's tracks, so it must be marked stale
    // before the rows are rebuilt from it.
    musicOrderValid_ = false;
    rebuildMusicRows();
}

void AppModel::musicSortHook(const std::vector<TrackComparator>&) {
    musicOrderValid_ = false;
    rebuildMusicRows();
}

// --- Derived values -----------------------------------------------------------------------

const OpenedImage* AppModel::currentImage() const {
    if (!volumeSelection_) return nullptr;
    for (const OpenedImage& image : images_) {
        if (image.id == volumeSelection_->image) return &image;
    }
    return nullptr;
}

VolumePtr AppModel::currentVolume() const {
    const OpenedImage* image = currentImage();
    if (!image) return nullptr;
    const auto& volumes = image->image->volumes();
    int index = volumeSelection_->index;
    // The sign is tested before the cast, since -1 would become a huge unsigned number. Index 0
    // also fails here when the image has no volumes, which matters because add selects index 0
    // unchecked.
    if (index < 0 || static_cast<std::size_t>(index) >= volumes.size()) return nullptr;
    return volumes[static_cast<std::size_t>(index)];
}

VolumeIndexPtr AppModel::currentIndex() const {
    const OpenedImage* image = currentImage();
    if (!image) return nullptr;
    int index = volumeSelection_->index;
    if (index < 0 || static_cast<std::size_t>(index) >= image->indexes.size()) return nullptr;
    return image->indexes[static_cast<std::size_t>(index)];
}

std::vector<NodeRef> AppModel::selectedNodes() const {
    std::vector<NodeRef> nodes;
    VolumeIndexPtr index = currentIndex();
    if (!index) return nodes;
    for (const std::string& id : selection_) {
        if (NodeRef node = index->find(id)) nodes.push_back(std::move(node));
    }
    // The set yields ids in ascending order, and the stable sort keeps that order among nodes
    // whose names compare equal.
    std::stable_sort(nodes.begin(), nodes.end(), [](const NodeRef& a, const NodeRef& b) {
        return NameOrder::less(a->name, b->name);
    });
    return nodes;
}

std::vector<NodeRef> AppModel::targetNodes() const {
    std::vector<NodeRef> nodes = selectedNodes();
    if (!nodes.empty()) return nodes;
    VolumeIndexPtr index = currentIndex();
    if (!index) return nodes;
    for (std::uint32_t child : index->children(0))
        nodes.push_back(index->handle(child));
    return nodes;
}

QString AppModel::path(const DiskNode& node) const {
    if (VolumePtr volume = currentVolume()) {
        if (auto names = volume->root().path(node.id)) {
            QStringList parts;
            for (const std::string& name : *names)
                parts.push_back(QString::fromStdString(name));
            return parts.join(QStringLiteral(" \u25B8 "));
        }
    }
    return QString::fromStdString(node.name);
}

// --- Rows ---------------------------------------------------------------------------------

void AppModel::rebuildRows() {
    VolumeIndexPtr index = currentIndex();
    if (!index || !currentVolume()) {
        setRows({});
        return;
    }
    setRows(filteredRows(*index, trimmedQuery(searchText_.toStdString()), sortOrder_));
}

// --- Images -------------------------------------------------------------------------------

IndexedImage IndexedImage::make(DiskImage image) {
    IndexedImage indexed;
    indexed.image = std::make_shared<const DiskImage>(std::move(image));
    for (const VolumePtr& volume : indexed.image->volumes()) {
        indexed.indexes.push_back(VolumeIndex::build(volume));
        indexed.totals.push_back(volume->root().totals());
    }
    return indexed;
}

void AppModel::add(DiskImage image, std::optional<std::filesystem::path> url, bool scoped,
                   std::optional<LooseDocument> document) {
    add(IndexedImage::make(std::move(image)), std::move(url), scoped, std::move(document));
}

void AppModel::add(IndexedImage indexed, std::optional<std::filesystem::path> url, bool scoped,
                   std::optional<LooseDocument> document) {
    OpenedImage opened;
    opened.id = QUuid::createUuid();
    opened.url = std::move(url);
    opened.image = indexed.image;
    opened.indexes = std::move(indexed.indexes);
    opened.totals = std::move(indexed.totals);
    opened.scoped = scoped;
    opened.detected = std::move(document);
    // Taken before opened is moved into the list; the selection below needs it.
    const QUuid id = opened.id;

    std::vector<OpenedImage> images = images_;
    images.push_back(std::move(opened));
    // Must precede the selection: its hook looks the image up in images_, and would otherwise find
    // none, leaving the rows empty and a loose document unselected.
    setImages(std::move(images));
    setVolumeSelection(VolumeRef{id, 0});

    const DiskImage& disk = *indexed.image;
    if (!disk.notes().empty()) {
        QStringList notes;
        for (const std::string& note : disk.notes())
            notes.push_back(QString::fromStdString(note));
        Problem problem;
        problem.title = QStringLiteral("About \u201C") + QString::fromStdString(disk.name()) +
                        QStringLiteral("\u201D");
        problem.message = notes.join(QStringLiteral("\n\n"));
        appendProblem(std::move(problem));
    }
}

void AppModel::close(QUuid id) {
    auto found = std::find_if(images_.begin(), images_.end(),
                              [&](const OpenedImage& image) { return image.id == id; });
    if (found == images_.end()) return;
    // A copy, because setImages replaces the vector that found points into, while the scope flag
    // and path are still needed afterwards.
    OpenedImage closing = *found;
    std::vector<OpenedImage> images = images_;
    // Carries the position over to the copied vector: an image found at offset 2 is erased at
    // offset 2.
    images.erase(images.begin() + (found - images_.begin()));
    setImages(std::move(images));
    if (closing.scoped && closing.url && services_.access) services_.access->stop(*closing.url);
    if (volumeSelection_ && volumeSelection_->image == id) {
        // With A, B and C open and A selected, closing A selects C; closing C while it is selected
        // moves to B. Closing an unselected image leaves the selection alone.
        if (images_.empty()) setVolumeSelection(std::nullopt);
        else setVolumeSelection(VolumeRef{images_.back().id, 0});
    }
    // Clearing the selection refreshes the preview only if some item was selected, so the preview
    // is emptied explicitly once no image is left.
    if (images_.empty()) setPreview(previewstate::Empty{});
}

void AppModel::closeCurrent() {
    if (volumeSelection_) close(volumeSelection_->image);
}

// --- Desktop ------------------------------------------------------------------------------

void AppModel::chooseDestination(const QString& prompt,
                                 std::function<void(const std::filesystem::path&)> then) {
    // Without a folder service nothing is asked and the callback is dropped uncalled.
    if (!services_.folders) return;
    FolderRequest request;
    request.prompt = prompt;
    request.message = QStringLiteral("Choose where to save the files.");
    request.canCreateFolders = true;
    services_.folders->chooseFolder(request, std::move(then));
}

} // namespace tamsel

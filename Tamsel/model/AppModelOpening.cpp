// Opening images: batches of files, their "._" companions, the background read and its
// result, dropped items and the sample disks.
#include "model/AppModel.h"
#include "model/MakerSite.h"

#include "ArchiveLoad.h"
#include "Converter.h"
#include "bytes/DiskError.h"


#include <algorithm>
#include <set>
#include <system_error>

namespace tamsel {

namespace {

namespace fs = std::filesystem;

// A path with "." and ".." resolved, made absolute; how files of a batch are compared.
fs::path standardized(const fs::path& path) {
    // The error_code overload keeps a failed lookup from throwing; the path as given is then
    // normalized instead.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    // Purely textual: symbolic links are not followed, so a link and its target count as two
    // different files.
    fs::path normal = absolute.lexically_normal();
    // "/a/b/" names the same file as "/a/b".
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// The access to a batch's companions, held until the batch's last image is done. GUI
// thread only.
struct SidecarAccess {
    // Shared by the completions of one batch. Access starts in the constructor, each image reports
    // once through finishOne, and the last report ends it for all companions together.
    std::shared_ptr<ScopedAccess> access;
    std::vector<fs::path> scoped;
    int remaining = 0;

    SidecarAccess(std::shared_ptr<ScopedAccess> service, const std::vector<fs::path>& companions,
                  int images)
        : access(std::move(service)), remaining(images) {
        for (const fs::path& companion : companions) {
            // Only companions whose access really started are remembered, so stopAll makes exactly
            // one stop for each successful start.
            if (access && access->start(companion)) scoped.push_back(companion);
        }
        // With no images nobody will call finishOne, so the access has to end here or it would
        // stay open.
        if (remaining == 0) stopAll();
    }

    void finishOne() {
        // With three images the count goes 3, 2, 1, 0 and the third call releases. The check for a
        // positive count makes further calls harmless.
        if (remaining > 0 && --remaining == 0) stopAll();
    }

    void stopAll() {
        for (const fs::path& companion : scoped) {
            if (access) access->stop(companion);
        }
        scoped.clear();
    }
};

// Code points after canonical composition: capitals before small letters, digit by digit.
bool sampleNameLess(const fs::path& a, const fs::path& b) {
    // Composition lets a letter with a separate combining accent sort like the single accented
    // character, however the file system spelled the name.
    const QString x = QString::fromStdString(a.filename().string()).normalized(QString::NormalizationForm_C);
    const QString y = QString::fromStdString(b.filename().string()).normalized(QString::NormalizationForm_C);
    // Compared as full code points because UTF-16 order would place characters beyond U+FFFF,
    // stored as surrogates, before those from U+E000 to U+FFFF.
    const QList<uint> cx = x.toUcs4();
    const QList<uint> cy = y.toUcs4();
    return std::lexicographical_compare(cx.begin(), cx.end(), cy.begin(), cy.end());
}

} // namespace

// Runs on a worker and lets no exception out: the result holds either an image, perhaps with a
// loose document, or the error that stopped the read.
AppModel::ReadResult AppModel::readImage(const std::filesystem::path& url) {
    ReadResult result;
    try {
        // A pipe or a socket would hold the read (and its worker) until someone writes to
        // it; only files and disks are read.
        std::error_code error;
        // status follows links, so a link to a pipe is caught too. If it fails, the type is none
        // of the three below and Archive::load gets to deal with the path.
        const fs::file_type type = fs::status(url, error).type();
        if (type == fs::file_type::fifo || type == fs::file_type::socket ||
            type == fs::file_type::character)
            throw DiskError::unsupported("It\u2019s a pipe or a device, not a file or a disk.");
        DiskImage image = Archive::load(url);
        // Has to come before the move on the next line, which leaves image without its contents.
        result.document = looseDocument(image);
        result.image = IndexedImage::make(std::move(image));
    } catch (...) {
        // The document may already be set when making the index throws; clearing both keeps a
        // failed read from handing on half a result.
        result.image.reset();
        result.document.reset();
        result.error = std::current_exception();
    }
    return result;
}

// Recognizes an image that is really one wrapped file: a single volume whose root holds a single
// item, not a folder, which can be converted or is held back by a password problem. Anything else,
// including a file that can't be read, gives nullopt and stays a plain image.
std::optional<LooseDocument> AppModel::looseDocument(const DiskImage& image) {
    using C = DiskImage::Container;
    const C container = image.container();
    if (container != C::files && container != C::macBinary && container != C::binHex) return std::nullopt;
    if (image.volumes().size() != 1) return std::nullopt;
    const VolumePtr& volume = image.volumes().front();
    const DiskNode& root = volume->root();
    if (!root.children || root.children->size() != 1) return std::nullopt;
    const DiskNode& child = root.children->front();
    if (child.isFolder) return std::nullopt;
    MacFile file;
    try {
        file = volume->file(child);
    } catch (...) {
        return std::nullopt;
    }
    std::vector<OutputFormat> formats = Converter::formats(file);
    std::optional<std::string> problem;
    // The assignment inside the condition runs just when there are no formats. So a file with
    // formats gets an empty problem, one with a password problem gets its text, and one with
    // neither is no loose document.
    if (formats.empty() && !(problem = Converter::passwordProblem(file))) return std::nullopt;
    LooseDocument document;
    document.problem = problem.value_or("");
    // The node is a pointer into the volume's own tree, hence the volume goes along with it.
    document.node = NodeRef(volume, &child);
    document.format = Converter::detectedFormat(file);
    document.formats = std::move(formats);
    return document;
}

void AppModel::open(const std::vector<std::filesystem::path>& urls) {
    if (urls.empty()) return;
    std::set<fs::path> paths;
    // The whole batch is collected first, so a companion is recognized whether it comes before or
    // after its partner.
    for (const fs::path& url : urls) paths.insert(standardized(url));

    std::vector<fs::path> companions;
    std::set<fs::path> companionPaths;
    for (const fs::path& url : urls) {
        const fs::path path = standardized(url);
        const std::string name = path.filename().string();
        // "._Disk.img" is a companion only if "Disk.img" from the same folder is in this batch;
        // alone it is opened like any other file. The length check rules out a bare "._", which
        // names no partner.
        if (name.size() > 2 && name.starts_with("._") &&
            paths.contains(path.parent_path() / name.substr(2))) {
            companions.push_back(url);
            companionPaths.insert(path);
        }
    }
    std::vector<fs::path> images;
    for (const fs::path& url : urls) {
        if (!companionPaths.contains(standardized(url))) images.push_back(url);
    }

    // The count is the number of images, so each pass of the loop below must lead to one
    // finishOne, either at once or when its read completes. A path that skipped it would keep the
    // companions' access open.
    auto sidecars = std::make_shared<SidecarAccess>(services_.access, companions,
                                                    static_cast<int>(images.size()));
    for (const fs::path& url : images) {
        const fs::path path = standardized(url);
        auto open = std::find_if(images_.begin(), images_.end(), [&](const OpenedImage& image) {
            return image.url && standardized(*image.url) == path;
        });
        if (open != images_.end()) {
            // An image that is already open isn't read again; its first volume is selected
            // instead.
            setVolumeSelection(VolumeRef{open->id, 0});
            sidecars->finishOne();
            continue;
        }
        const bool scoped = services_.access && services_.access->start(url);
        const QUuid id = QUuid::createUuid();
        appendOpeningImage(OpeningImage{id, QString::fromStdString(path.filename().string())});

        // The worker gets copies of the reader and the path and never touches the model;
        // everything that does is in the completion below.
        startTask([reader = imageReader_, url](std::stop_token) { return reader(url); },
                  [this, id, url, scoped, sidecars](ReadResult result) {
                      // Comes before the early returns, since a cancelled or failed read must
                      // count as done as well.
                      sidecars->finishOne();
                      // The entry is gone if the opening was cancelled meanwhile. The result is
                      // then dropped, and the access started for it ends here.
                      if (!hasOpeningImage(id)) {
                          if (scoped && services_.access) services_.access->stop(url);
                          return;
                      }
                      removeOpeningImage(id);
                      if (!result.image) {
                          if (scoped && services_.access) services_.access->stop(url);
                          Problem problem = Problem::opening(
                              QString::fromStdString(standardized(url).filename().string()), result.error);
                          // Sample disks are offered only while no image is open.
                          problem.offersSamples = images_.empty();
                          appendProblem(std::move(problem));
                          return;
                      }
                      // On success the access isn't stopped here: the scoped flag goes to add
                      // along with the image.
                      add(std::move(*result.image), url, scoped, std::move(result.document));
                  });
    }
}

bool AppModel::handleDrop(const std::vector<std::filesystem::path>& urls) {
    std::vector<fs::path> folders;
    std::vector<fs::path> others;
    for (const fs::path& url : urls) {
        std::error_code error;
        // A path that can't be examined counts as no folder, so it goes through open, which can
        // report the failure.
        if (fs::is_directory(url, error)) folders.push_back(url);
        else others.push_back(url);
    }
    // Only the first folder is used, as the model holds one music player at a time.
    if (!folders.empty()) openMusic(folders.front());
    if (!others.empty()) open(others);
    return !urls.empty();
}

std::vector<std::filesystem::path> AppModel::sampleDiskURLs() const {
    std::vector<fs::path> urls;
    if (!services_.samples) return urls;
    std::optional<fs::path> folder = services_.samples->folder();
    if (!folder) return urls;
    std::error_code error;
    fs::directory_iterator entries(*folder, error);
    if (error) return {};
    for (const fs::directory_entry& entry : entries) {
        // The leading dot also covers "._" companions and other hidden files, which are not disks
        // to offer.
        if (entry.path().filename().string().starts_with(".")) continue;
        urls.push_back(entry.path());
    }
    std::stable_sort(urls.begin(), urls.end(), sampleNameLess);
    return urls;
}

QString AppModel::downloadPage() {
    const QString site = makerSite();
    // An empty result is a normal answer, which openSamples uses to choose its message.
    return site.isEmpty() ? QString() : site + QStringLiteral("/morvane");
}

void AppModel::openSamples(bool all) {
    std::vector<fs::path> urls = sampleDiskURLs();
    if (urls.empty()) {
        Problem problem;
        problem.title = QStringLiteral("The Sample Disks Are Missing");
        const QString page = downloadPage();
        // Without a maker site the package is where the disks come from.
        problem.message = page.isEmpty()
                              ? QStringLiteral("Morvane\u2019s sample disks weren\u2019t found. Reinstall Morvane "
                                               "with your package manager to get them back.")
                              : QStringLiteral("Morvane\u2019s sample disks weren\u2019t found. Download Morvane "
                                               "again from ") +
                                    page + QStringLiteral(" to get them back.");
        appendProblem(std::move(problem));
        return;
    }
    // Without all, just the first disk in sorted order is opened.
    if (!all && urls.size() > 1) urls.resize(1);
    open(urls);
}

} // namespace tamsel

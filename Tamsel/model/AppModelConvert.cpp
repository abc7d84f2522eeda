// The convert job: the list of files with the formats each offers, filled by a scan that
// reads one file at a time on the pool, and the run that converts the waiting items.
//
// The list keeps the volume its nodes belong to, and the run works against that volume, so
// a volume selected meanwhile can never put another file's bytes under an item's name.
// Each scan and each list has a generation: only the current scan adds to the list and
// ends `scanningForConvert`, and a run writes statuses only into the list it started from.
#include "model/AppModel.h"

#include "Converter.h"
#include "bytes/DiskError.h"
#include "model/JobFiles.h"

#include <QPointer>

#include <set>

namespace fs = std::filesystem;

namespace tamsel {

namespace {

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

const QString pathSeparator = QStringLiteral(" \u25B8 ");

struct Found {
    NodeRef node;
    QString path;
};

// Every file at or below `node`, depth first in stored order, as handles into the volume's
// tree; each id once over the whole collection; stops at `limit` + 1 so the caller can tell
// that files were left out.
void collect(const NodeRef& node, const QString& path, std::set<std::string>& seen,
             std::vector<Found>& found, std::size_t limit) {
    if (found.size() > limit) return;
    if (!node->isFolder) {
        if (seen.insert(node->id).second) found.push_back({node, path});
        return;
    }
    if (!node->children) return;
    for (const DiskNode& child : *node->children) {
        if (found.size() > limit) return;
        collect(NodeRef(node, &child), path + pathSeparator + text(child.name), seen, found, limit);
    }
}

bool holds(const std::vector<OpenedImage>& images, const VolumePtr& volume) {
    for (const OpenedImage& image : images)
        for (const VolumePtr& held : image.image->volumes())
            if (held == volume) return true;
    return false;
}

} // namespace

struct AppModel::ConvertScan {
    std::uint64_t generation = 0;
    VolumePtr volume;
    std::vector<Found> files;
    std::size_t next = 0;
};

void AppModel::convert() {
    if (job_) return; // the list a run is working through stays as it is
    VolumePtr volume = currentVolume();
    if (!volume) return;

    auto scan = std::make_shared<ConvertScan>();
    std::set<std::string> seen;
    for (const NodeRef& target : targetNodes()) {
        QString path = text(target->name);
        if (auto names = volume->root().path(target->id)) {
            QStringList parts;
            for (const std::string& name : *names)
                parts.push_back(text(name));
            if (!parts.isEmpty()) path = parts.join(pathSeparator);
        }
        collect(target, path, seen, scan->files, convertLimit);
    }
    const bool truncated = scan->files.size() > convertLimit;
    if (truncated) scan->files.resize(convertLimit);

    // A newer scan supersedes the one still running.
    if (convertScanTask_) convertScanTask_->cancel();
    scan->generation = ++convertScanGeneration_;
    scan->volume = volume;
    ++convertListGeneration_;
    convertVolume_ = volume;

    setConvertTruncated(truncated);
    setConvertItems({});
    setJobSummary(std::nullopt);
    setScanningForConvert(true);
    setScanProgress({0, static_cast<int>(scan->files.size())});
    setShowConvert(true);
    scanNextForConvert(std::move(scan));
}

void AppModel::scanNextForConvert(std::shared_ptr<ConvertScan> scan) {
    if (scan->generation != convertScanGeneration_) return;
    while (scan->next < scan->files.size()) {
        if (!showConvert_) break;
        const Found& found = scan->files[scan->next++];
        // A file counts as looked at once its result is in; a file too big to read at once.
        if (found.node->size() > convertSizeLimit) {
            setScanProgress({static_cast<int>(scan->next), scanProgress_.total});
            continue;
        }
        NodeRef node = found.node;
        VolumePtr volume = scan->volume;
        convertScanTask_ = startTask(
            [node, volume](std::stop_token) -> std::vector<OutputFormat> {
                try {
                    return Converter::formats(volume->file(*node));
                } catch (...) {
                    return {};
                }
            },
            [this, scan](std::vector<OutputFormat> formats) {
                if (scan->generation != convertScanGeneration_) return;
                setScanProgress({static_cast<int>(scan->next), scanProgress_.total});
                if (!showConvert_) {
                    setScanningForConvert(false);
                    return;
                }
                if (!formats.empty()) {
                    const Found& found = scan->files[scan->next - 1];
                    ConvertItem item;
                    item.node = found.node;
                    item.path = found.path;
                    item.formats = std::move(formats);
                    item.format = item.formats.front();
                    convertItems_.push_back(std::move(item)); // in place: a long list is not copied
                    emit convertItemsChanged();
                }
                scanNextForConvert(scan);
            });
        return;
    }
    convertScanTask_.reset();
    setScanningForConvert(false);
}

void AppModel::startConvert(const fs::path& destination) {
    if (job_) return; // one job at a time; checked when the destination has been chosen
    VolumePtr volume = convertVolume_;
    if (!volume || !holds(images_, volume)) return;

    struct Pending {
        NodeRef node;
        OutputFormat format;
    };
    auto pending = std::make_shared<std::vector<Pending>>();
    for (const ConvertItem& item : convertItems_)
        if (std::holds_alternative<ConvertItem::Waiting>(item.status))
            pending->push_back({item.node, item.format});

    const std::uint64_t list = convertListGeneration_;
    startJob(
        QStringLiteral("Converting"), static_cast<int>(pending->size()),
        [pending, volume, destination, list](std::stop_token stop, const ToModel& toModel) {
            int converted = 0;
            for (std::size_t n = 0; n < pending->size(); ++n) {
                if (stop.stop_requested()) break;
                const Pending& item = (*pending)[n];
                ConvertItem::Status status;
                try {
                    Rendered rendition = Converter::render(volume->file(*item.node));
                    Converter::Exported exported = Converter::exportAs(rendition, item.format);
                    // Named in the chosen folder only: the name is made safe, and the write
                    // refuses anything that is not a plain new entry of that folder.
                    std::string name = ForkWriter::unique(
                        Converter::outputName(item.node->name, item.format), destination, {});
                    JobFiles::writeNew(destination, name, exported.bytes);
                    ++converted;
                    status = ConvertItem::Done{text(name)};
                } catch (...) {
                    status = ConvertItem::Failed{text(describe(std::current_exception()))};
                }
                toModel([id = item.node->id, status = std::move(status), list, n](AppModel& model) {
                    if (list == model.convertListGeneration_) {
                        for (ConvertItem& entry : model.convertItems_) {
                            if (entry.id() == id) {
                                entry.status = status;
                                emit model.convertItemsChanged();
                                break;
                            }
                        }
                    }
                    if (model.job_) model.setJobDone(static_cast<int>(n + 1));
                });
            }
            toModel([converted, destination](AppModel& model) {
                model.setJob(std::nullopt);
                int failed = 0;
                for (const ConvertItem& item : model.convertItems_)
                    failed += std::holds_alternative<ConvertItem::Failed>(item.status) ? 1 : 0;
                QString summary = converted == 1
                                      ? QStringLiteral("1 file converted.")
                                      : QString::number(converted) + QStringLiteral(" files converted.");
                if (failed > 0)
                    summary += QStringLiteral(" ") + QString::number(failed) +
                               QStringLiteral(" couldn\u2019t be; each says why.");
                model.setJobSummary(summary);
                if (model.services_.revealer) model.services_.revealer->reveal(destination);
            });
        });
}

void AppModel::convertDocument(OutputFormat format) {
    if (job_) return;
    const OpenedImage* image = currentImage();
    if (!image || !image->detected || !image->detected->node) return;
    VolumePtr volume = currentVolume();
    if (!volume) return;
    const LooseDocument& document = *image->detected;

    ConvertItem item;
    item.node = document.node;
    item.path = text(document.node->name);
    item.formats = document.formats;
    item.format = format;
    ++convertListGeneration_;
    convertVolume_ = volume;
    setConvertItems({std::move(item)});
    setJobSummary(std::nullopt);

    QPointer<AppModel> model(this);
    chooseDestination(QStringLiteral("Convert Here"), [model](const fs::path& folder) {
        if (model) model->startConvert(folder);
    });
}

} // namespace tamsel

// The preview: what the inspector shows for the selection, the background read and render
// of one file, and turning its rendition into something the pane can show.
#include "model/AppModel.h"

#include "Converter.h"
#include "DocumentWriter.h"
#include "bytes/DiskError.h"
#include "core/CSV.h"
#include "media/ResourceFork.h"

#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamsel {

namespace {

const QString tooBig = QStringLiteral("This file is too big to preview. You can still extract it.");
const QString pictureFailed = QStringLiteral("This picture couldn\u2019t be drawn.");
const QString documentFailed = QStringLiteral("This document couldn\u2019t be read.");
const QString drawingFailed = QStringLiteral("This drawing couldn\u2019t be drawn on this computer.");
const QString readFailed = QStringLiteral("This file couldn\u2019t be read.");

bool tooBigToPreview(const DiskNode& node) {
    const std::int64_t data = std::max<std::int64_t>(node.dataSize, 0);
    const std::int64_t resource = std::max<std::int64_t>(node.resourceSize, 0);
    return data > AppModel::previewSizeLimit || resource > AppModel::previewSizeLimit - data;
}

// The bitmap's pixels as an image, taken over without a copy (a picture may be 256 MB);
// a null image when it has none or its pixel count disagrees with its size.
QImage imageOf(Bitmap&& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > std::numeric_limits<int>::max() / 4 ||
        bitmap.height > std::numeric_limits<int>::max())
        return {};
    if (static_cast<std::uint64_t>(bitmap.pixels.size()) !=
        static_cast<std::uint64_t>(bitmap.width) * static_cast<std::uint64_t>(bitmap.height) * 4)
        return {};
    auto* pixels = new Bytes(std::move(bitmap.pixels));
    QImage image(
        pixels->data(), static_cast<int>(bitmap.width), static_cast<int>(bitmap.height),
        static_cast<qsizetype>(bitmap.width) * 4, QImage::Format_RGBA8888_Premultiplied,
        [](void* owned) { delete static_cast<Bytes*>(owned); }, pixels);
    // An image that could not be made never calls its cleanup.
    if (image.isNull()) delete pixels;
    return image;
}

// One page of a drawing at one pixel a point, scaled down when that would exceed the
// preview's pixels for a page: a drawing may declare pages of any size.
QImage drawnPage(const std::string& svg, std::int64_t pagePixels) {
    const auto size = DocumentWriter::pageSize(svg);
    if (!size) return {};
    const double pixels = size->width * size->height;
    const double limit = static_cast<double>(pagePixels);
    const double scale = pixels > limit ? std::sqrt(limit / pixels) : 1.0;
    auto bitmap = DocumentWriter::bitmap(svg, scale, pagePixels);
    if (!bitmap) return {};
    return imageOf(std::move(*bitmap));
}

PreviewContent contentOf(rendered::Picture picture) {
    const QSizeF pixelSize(static_cast<double>(picture.bitmap.width), static_cast<double>(picture.bitmap.height));
    QImage image = imageOf(std::move(picture.bitmap));
    if (image.isNull()) return preview::Nothing{pictureFailed};
    preview::Picture shown;
    shown.pixelSize = pixelSize;
    shown.image = std::move(image);
    if (picture.note) shown.note = QString::fromStdString(*picture.note);
    return shown;
}

PreviewContent contentOf(const rendered::Document& document, QThread* owner) {
    std::unique_ptr<QTextDocument> text;
    try {
        text = std::move(DocumentWriter::attributedString(document.html)).release();
    } catch (...) {
        return preview::Nothing{documentFailed};
    }
    // Only the thread an object lives on may hand it to another. Nothing here lays the
    // text out: the view does that on its own thread.
    if (owner && text->thread() != owner) text->moveToThread(owner);
    // A preview thrown away after its model is gone is destroyed on the worker; the text is
    // then deleted there, which is safe for an object no one else holds and that has
    // no timers or pending events.
    return preview::Document{std::shared_ptr<const QTextDocument>(std::move(text)),
                             QString::fromStdString(document.format)};
}

PreviewContent contentOf(const rendered::Drawing& drawing, std::int64_t pagePixels) {
    preview::Drawing shown;
    const std::size_t pages = std::min<std::size_t>(drawing.svg.size(), AppModel::previewPages);
    for (std::size_t i = 0; i < pages; ++i) {
        QImage page = drawnPage(drawing.svg[i], pagePixels);
        if (!page.isNull()) shown.pages.push_back(std::move(page));
    }
    if (shown.pages.empty()) return preview::Nothing{drawingFailed};
    shown.format = QString::fromStdString(drawing.format);
    return shown;
}

PreviewContent contentOf(const rendered::Table& table) {
    const std::string_view first = table.csv.empty() ? std::string_view() : std::string_view(table.csv.front());
    // One row more than is shown, only to learn whether there are more.
    const std::vector<CSV::Row> rows = CSV::parse(first, AppModel::previewRows + 1);
    preview::Table shown;
    shown.more = rows.size() > AppModel::previewRows;
    const std::size_t kept = std::min(rows.size(), AppModel::previewRows);
    shown.rows.reserve(kept);
    for (std::size_t r = 0; r < kept; ++r) {
        std::vector<QString> cells;
        cells.reserve(rows[r].size());
        for (const std::string& cell : rows[r]) cells.push_back(QString::fromStdString(cell));
        shown.rows.push_back(std::move(cells));
    }
    shown.format = QString::fromStdString(table.format);
    shown.sheets = static_cast<int>(std::min<std::size_t>(table.csv.size(), std::numeric_limits<int>::max()));
    return shown;
}

// What the worker hands back: the content with its resources and sounds, or the read's
// error message.
struct FinishedPreview {
    std::optional<PreviewContent> content;
    std::vector<ResourceSummary> resources;
    std::vector<NamedSound> sounds;
    bool locked = false;
    QString error;
};

} // namespace

void AppModel::updatePreview() {
    if (previewTask_) previewTask_->cancel();
    setPreviewSounds({});
    if (services_.sounds) services_.sounds->stop();
    const std::vector<NodeRef> nodes = selectedNodes();
    const VolumePtr volume = currentVolume();
    if (nodes.size() == 1 && volume) {
        const NodeRef& node = nodes.front();
        if (node->isFolder) {
            setPreview(previewstate::Folder{node});
        } else if (tooBigToPreview(*node)) {
            setPreview(previewstate::Ready{node, preview::Nothing{tooBig}, {}});
        } else {
            setPreview(previewstate::Loading{node});
            QThread* gui = thread();
            setPreviewTask(startTask(
                [volume, node, gui](std::stop_token stop) {
                    // A superseded preview is thrown away when it ends; one that has not
                    // started yet is not worth reading.
                    FinishedPreview finished;
                    if (stop.stop_requested()) return finished;
                    try {
                        LoadedPreview loaded = loadPreview(*volume, *node);
                        if (stop.stop_requested()) return finished;
                        const auto* refused = std::get_if<rendered::Unsupported>(&loaded.rendition);
                        finished.locked = refused && Converter::isPasswordProblem(refused->reason);
                        finished.content = previewContent(std::move(loaded.rendition), gui);
                        finished.resources = std::move(loaded.resources);
                        finished.sounds = std::move(loaded.sounds);
                    } catch (const DiskError& error) {
                        finished.error = QString::fromStdString(error.errorDescription());
                    } catch (...) {
                        finished.error = readFailed;
                    }
                    return finished;
                },
                [this, node](FinishedPreview finished) {
                    if (!finished.content) {
                        setPreview(previewstate::Failed{node, finished.error});
                        return;
                    }
                    setPreviewSounds(std::move(finished.sounds));
                    setPreview(previewstate::Ready{node, std::move(*finished.content),
                                                   std::move(finished.resources), finished.locked});
                }));
        }
    } else if (nodes.empty()) {
        setPreview(previewstate::Empty{});
    } else {
        setPreview(previewstate::Several{static_cast<int>(nodes.size())});
    }
}

AppModel::LoadedPreview AppModel::loadPreview(const Volume& volume, const DiskNode& node) {
    const MacFile file = volume.file(node);
    LoadedPreview loaded;
    bool hasSounds = false;
    try {
        const ResourceFork fork(file.resource);
        for (const ResourceFork::TypeCount& entry : fork.summary()) {
            ResourceSummary summary;
            summary.type = entry.type.description();
            summary.count = static_cast<int>(std::min<std::int64_t>(entry.count, std::numeric_limits<int>::max()));
            hasSounds = hasSounds || summary.type == "snd ";
            loaded.resources.push_back(std::move(summary));
        }
    } catch (const std::exception&) {
        // An empty or damaged fork: the file previews without a resource list.
        loaded.resources.clear();
        hasSounds = false;
    }
    loaded.rendition = Converter::render(file);
    // An empty text file converts to empty text, but there is nothing to show of it.
    if (file.data.empty() && file.resource.empty() && std::holds_alternative<rendered::Text>(loaded.rendition))
        loaded.rendition = rendered::Unsupported{std::string(Converter::emptyFileText)};
    if (hasSounds && !std::holds_alternative<rendered::Sounds>(loaded.rendition))
        loaded.sounds = SoundResource::sounds(file.resource);
    return loaded;
}

PreviewContent AppModel::previewContent(Rendered rendition, QThread* owner, std::int64_t pagePixels) {
    struct Visit {
        QThread* owner;
        std::int64_t pagePixels;
        PreviewContent operator()(rendered::Picture& p) const { return contentOf(std::move(p)); }
        PreviewContent operator()(rendered::Document& d) const { return contentOf(d, owner); }
        PreviewContent operator()(rendered::Drawing& d) const { return contentOf(d, pagePixels); }
        PreviewContent operator()(rendered::Text& t) const {
            return preview::Text{QString::fromStdString(t.text)};
        }
        PreviewContent operator()(rendered::Table& t) const { return contentOf(t); }
        PreviewContent operator()(rendered::Sounds& s) const { return preview::Sounds{std::move(s.sounds)}; }
        PreviewContent operator()(rendered::Audio& a) const { return preview::Audio{std::move(a.bytes)}; }
        PreviewContent operator()(rendered::Unsupported& u) const {
            return preview::Nothing{QString::fromStdString(u.reason)};
        }
    };
    return std::visit(Visit{owner, pagePixels}, rendition);
}

} // namespace tamsel

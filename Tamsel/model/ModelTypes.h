#pragma once

#include "OutputFormat.h"
#include "images/DiskImage.h"
#include "media/SoundResource.h"
#include "model/VolumeIndex.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QTextDocument;

namespace tamsel {

// The sidebar's choice of one volume: an open image and the volume's position in it.
struct VolumeRef {
    QUuid image;
    int index = 0;
    bool operator==(const VolumeRef&) const = default;
};

// An image or music player still being read, shown in the opening bar.
struct OpeningImage {
    QUuid id;
    QString name; // the file or folder's last path component
};

// The one classic document of an image that is a single loose file.
struct LooseDocument {
    NodeRef node;
    std::string format;                // display name of the detected format
    std::vector<OutputFormat> formats; // empty only when `problem` says why
    std::string problem;               // why nothing can be made of it (a password), or ""
};

// An open image. Only `detected` changes after it is made.
struct OpenedImage {
    QUuid id;
    std::optional<std::filesystem::path> url;
    std::shared_ptr<const DiskImage> image;
    std::vector<VolumeIndexPtr> indexes;  // one per volume, in volume order
    std::vector<DiskNode::Totals> totals; // one per volume, in volume order
    bool scoped = false;                  // access to `url` was started and ends at close
    std::optional<LooseDocument> detected;
};

// An image read on a worker and indexed there, ready for AppModel::add.
struct IndexedImage {
    std::shared_ptr<const DiskImage> image;
    std::vector<VolumeIndexPtr> indexes;  // one per volume, in volume order
    std::vector<DiskNode::Totals> totals; // one per volume, in volume order

    static IndexedImage make(DiskImage image);
};

// One line of the previewed file's resource list.
struct ResourceSummary {
    std::string type;
    int count = 0;
    bool operator==(const ResourceSummary&) const = default;
};

// The rendered content of a preview, ready to display.
namespace preview {
struct Picture {
    QImage image;
    QSizeF pixelSize;
    std::optional<QString> note;
};
struct Document {
    std::shared_ptr<const QTextDocument> text;
    QString format;
};
struct Drawing {
    std::vector<QImage> pages;
    QString format;
};
struct Text {
    QString text;
};
struct Table {
    std::vector<std::vector<QString>> rows;
    QString format;
    int sheets = 0;
    bool more = false; // rows were left out
};
struct Sounds {
    std::vector<NamedSound> sounds;
};
struct Audio {
    Bytes bytes;
};
struct Nothing {
    QString message;
};
} // namespace preview

using PreviewContent =
    std::variant<preview::Picture, preview::Document, preview::Drawing, preview::Text,
                 preview::Table, preview::Sounds, preview::Audio, preview::Nothing>;

// What the preview pane shows. Never compared: every write of it is announced.
namespace previewstate {
struct Several {
    int count = 0;
};
struct Folder {
    NodeRef node;
};
struct Loading {
    NodeRef node;
};
struct Ready {
    NodeRef node;
    PreviewContent content;
    std::vector<ResourceSummary> resources;
    // A document behind a password: nothing of it converts.
    bool locked = false;
};
struct Failed {
    NodeRef node;
    QString message;
};
struct Empty {};
} // namespace previewstate

using PreviewState =
    std::variant<previewstate::Several, previewstate::Folder, previewstate::Loading,
                 previewstate::Ready, previewstate::Failed, previewstate::Empty>;

// One file queued for conversion. Lists of them are never compared.
struct ConvertItem {
    struct Done {
        QString fileName;
        bool operator==(const Done&) const = default;
    };
    struct Failed {
        QString reason;
        bool operator==(const Failed&) const = default;
    };
    struct Waiting {
        bool operator==(const Waiting&) const = default;
    };
    using Status = std::variant<Done, Failed, Waiting>;

    NodeRef node;
    QString path; // folders and the file's own name, joined by " ▸ "
    std::vector<OutputFormat> formats;
    OutputFormat format = OutputFormat::png;
    Status status = Waiting{};

    const std::string& id() const { return node->id; }
};

// A failure shown to the user as an alert.
struct Problem {
    QUuid id = QUuid::createUuid();
    QString title;
    QString message;
    bool offersHelp = false;
    bool offersSamples = false;

    // The alert for an image that could not be opened; `offersSamples` stays false.
    static Problem opening(const QString& name, const std::exception_ptr& error);
};

// Progress of the scan that fills the convert list.
struct ScanProgress {
    int done = 0;
    int total = 0;
};

// The running extract, convert or song-copy job, as the job bar shows it.
struct Job {
    QString title;
    int done = 0;
    int total = 0;
};

} // namespace tamsel

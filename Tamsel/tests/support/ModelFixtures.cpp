/*
 * Builds the volumes and images that tests give to the model, in two ways. Hand-made trees of
 * nodes sit behind FakeVolume, which makes up file contents from the node, and GatedVolume adds a
 * gate that holds reads on a worker thread until the test opens it. The floppies are instead built
 * as disk bytes in memory and opened through DiskImage::open, so they go through the real image
 * reading.
 */
#include "support/ModelFixtures.h"

#include "bytes/ByteSource.h"
#include "samples/HFSBuilder.h"
#include "samples/MFSBuilder.h"
#include "volumes/NameOrder.h"

namespace tamsel::testing {

DiskNode file(std::string id, std::string name, std::int64_t dataSize,
              std::optional<FinderInfo> finder, std::optional<Date> modified) {
    DiskNode node;
    node.id = std::move(id);
    node.name = std::move(name);
    node.dataSize = dataSize;
    node.finder = finder;
    node.modified = modified;
    return node;
}

DiskNode folder(std::string id, std::string name, std::vector<DiskNode> children) {
    DiskNode node;
    node.id = std::move(id);
    node.name = std::move(name);
    node.isFolder = true;
    node.children = std::move(children);
    return node;
}

// `root_` is built from `name_`, not from the parameter, which has been moved from by then. This
// relies on `name_` being declared before `root_`.
FakeVolume::FakeVolume(std::string name, std::vector<DiskNode> topLevel, VolumeFormat format)
    : name_(std::move(name)), format_(format), root_(folder("root", name_, std::move(topLevel))) {}

Bytes FakeVolume::read(const DiskNode& node, Fork fork) const {
    if (fork == Fork::resource) return {};
    // A file without a name is still no empty file: its bytes are 'x'.
    const char letter = node.name.empty() ? 'x' : node.name[0];
    // A file "File" of size 4 reads as "FFFF".
    return Bytes(static_cast<std::size_t>(node.dataSize), static_cast<std::uint8_t>(letter));
}

Bytes GatedVolume::read(const DiskNode& node, Fork fork) const {
    {
        // Reads of either fork wait here, with no time limit, so a test must call open() or the
        // reader stays blocked. The block ends before the bytes are made, which keeps the lock off
        // that work.
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    return FakeVolume::read(node, fork);
}

void GatedVolume::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

void GatedVolume::waitForReader() const {
    std::unique_lock lock(mutex_);
    // Call this before open(): once the gate is open a reader leaves at once and may never be seen
    // waiting.
    changed_.wait(lock, [this] { return waiting_ > 0; });
}

DiskImage imageOf(std::string name, std::vector<VolumePtr> volumes, DiskImage::Container container,
                  std::vector<std::string> notes) {
    return DiskImage(std::move(name), container, std::move(volumes), std::move(notes));
}

DiskImage imageOf(std::string name, std::vector<DiskNode> topLevel) {
    // The name is copied here and moved only afterwards, so the volume and its image carry the
    // same one.
    auto volume = std::make_shared<FakeVolume>(name, std::move(topLevel));
    return imageOf(std::move(name), {volume});
}

namespace {

MacFile macFile(std::string name, std::string text, const char* type, const char* creator) {
    MacFile f;
    f.name = std::move(name);
    f.data.assign(text.begin(), text.end());
    f.finder = FinderInfo::make(FourCC(type), FourCC(creator));
    return f;
}

} // namespace

DiskImage hfsFloppy() {
    // "Letter 10" and "letter 2" differ in case and in number, so sorting by bytes puts "Letter
    // 10" first, while ignoring case and comparing numbers by value puts "letter 2" first.
    std::vector<SampleItem> items = {
        SampleItem::file(macFile("Read Me", "Hello", "TEXT", "ttxt")),
        SampleItem::folder("Letters", {SampleItem::file(macFile("Letter 10", "ten", "TEXT", "ttxt")),
                                       SampleItem::file(macFile("letter 2", "two", "TEXT", "ttxt"))}),
        SampleItem::file(macFile("Picture", "PNTG", "PNTG", "MPNT")),
    };
    Bytes disk = HFSBuilder::build("Sample Disk", items, 819200);
    return DiskImage::open(std::make_shared<DataSource>(std::move(disk)), "Sample.img", std::nullopt);
}

DiskImage mfsFloppy() {
    std::vector<MacFile> files = {macFile("Notes", "notes", "TEXT", "EDIT"),
                                  macFile("Drawing", "draw", "PICT", "MDRW")};
    Bytes disk = MFSBuilder::build("MFS Disk", files);
    return DiskImage::open(std::make_shared<DataSource>(std::move(disk)), "MFS.img", std::nullopt);
}

} // namespace tamsel::testing

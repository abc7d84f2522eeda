// Extracts a volume tree made from the input, with names of any bytes (slashes, dots, NUL,
// broken UTF-8, more than 255 bytes) and repeated ids, into a fresh scratch folder. Every
// entry made must lie inside that folder and be no link; every file step is either written or
// reported, and no step reports twice.
//
// Links: TamselModel
#include "model/AppModel.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tamsel;
namespace fs = std::filesystem;

class TreeVolume final : public Volume {
  public:
    explicit TreeVolume(DiskNode root) : root_(std::move(root)) {}
    std::string name() const override { return "Fuzz"; }
    VolumeFormat format() const override { return VolumeFormat::hfs; }
    const DiskNode& root() const override { return root_; }
    std::int64_t capacity() const override { return 0; }
    Bytes read(const DiskNode& node, Fork fork) const override {
        if (node.isFolder) return {};
        return Bytes(static_cast<std::size_t>(fork == Fork::data ? node.dataSize : node.resourceSize),
                     static_cast<std::uint8_t>(node.id.size()));
    }

  private:
    DiskNode root_;
};

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text(std::size_t length) {
        std::size_t n = std::min(length, size - at);
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }
};

constexpr int maxNodes = 40;

// Op bytes: low two bits open a folder, add a file, close a folder, or add a file with a
// resource fork; bit 2 makes the name 200 bytes longer; bit 6 repeats the last id.
DiskNode tree(Input& in) {
    DiskNode root;
    root.id = "root";
    root.isFolder = true;
    root.children.emplace();
    std::vector<DiskNode*> open{&root};
    std::string lastId = "n0";
    int nodes = 0;
    while (in.more() && nodes < maxNodes) {
        std::uint8_t op = in.byte();
        if ((op & 3) == 2) {
            if (open.size() > 1) open.pop_back();
            continue;
        }
        DiskNode node;
        node.id = (op & 0x40) ? lastId : "n" + std::to_string(++nodes);
        lastId = node.id;
        node.name = in.text(in.byte() + ((op & 4) ? 200u : 0u));
        if ((op & 3) == 0) {
            node.isFolder = true;
            node.children.emplace();
        } else {
            node.dataSize = in.byte();
            if ((op & 3) == 3) node.resourceSize = in.byte();
        }
        open.back()->children->push_back(std::move(node));
        if ((op & 3) == 0) open.push_back(&open.back()->children->back());
    }
    return root;
}

void expectInside(const fs::path& root) {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_symlink()) __builtin_trap();
        fs::path real = fs::canonical(it->path());
        auto [end, _] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
        if (end != root.end() || real == root) __builtin_trap();
        for (const auto& part : fs::relative(real, root))
            if (part.string().size() > 255) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const bool keepFolders = in.byte() & 1;
    auto volume = std::make_shared<const TreeVolume>(tree(in));
    std::vector<NodeRef> chosen;
    for (const DiskNode& child : *volume->root().children)
        chosen.emplace_back(volume, &child);
    const auto steps = AppModel::extractPlan(chosen, keepFolders);
    int fileSteps = 0;
    for (const auto& step : steps)
        fileSteps += step.file ? 1 : 0;

    std::string pattern = (fs::temp_directory_path() / "extract-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 0;
    const fs::path out = fs::canonical(pattern);
    int reported = 0;
    auto result = AppModel::runExtract(steps, *volume, ForkFormat::appleDouble, out,
                                       ExtendedAttributes::host(), std::stop_token(),
                                       [&](int done) {
                                           if (done != ++reported) __builtin_trap();
                                       });
    if (reported != static_cast<int>(steps.size())) __builtin_trap();
    if (result.filesWritten > fileSteps) __builtin_trap();
    if (result.filesWritten + static_cast<int>(result.failures.size()) < fileSteps) __builtin_trap();
    if (result.failures.size() > steps.size()) __builtin_trap();
    expectInside(out);
    fs::remove_all(out);
    return 0;
}

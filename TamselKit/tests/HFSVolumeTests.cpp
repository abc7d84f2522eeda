// The HFS reader against volumes that hfsutils builds and lists, and against damaged copies.
#include "bytes/ByteReader.h"
#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"
#include "support/CountingSource.h"
#include "support/HFSUtils.h"
#include "support/TestSupport.h"
#include "volumes/HFSVolume.h"
#include "wrappers/ForkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <set>

using namespace tamsel;
namespace tt = tamsel::testing;

using tamsel::testing::CountingSource;

namespace {

// --- Making volumes ------------------------------------------------------------------------

MacFile macFile(std::string name, std::size_t dataSize, std::size_t resourceSize, const char* type,
                const char* creator, std::uint32_t seed) {
    // The result depends on the arguments alone: a later call with the same ones gives the same
    // forks and dates, so tests rebuild the expected file instead of keeping it.
    MacFile f;
    f.name = std::move(name);
    f.data = tt::randomBytes(dataSize, seed);
    // The offset of 1000 gives the resource fork a seed of its own. With one seed for both, a
    // reader that mixed up the forks could pass when their sizes match.
    f.resource = tt::randomBytes(resourceSize, seed + 1000);
    f.finder = FinderInfo::make(FourCC(type), FourCC(creator));
    // The seed also shifts the dates, so two files with different seeds differ here too: seed 1 is
    // created at second 3,000,000,001 and modified at 3,100,000,001.
    f.created = MacDate::date(3'000'000'000u + seed);
    f.modified = MacDate::date(3'100'000'000u + seed);
    return f;
}

// An 800K floppy with folders three deep, both forks, empty forks, a Mac OS Roman name, file
// names that sort by number, and codes set by hattrib.
std::filesystem::path makeFloppy(const tt::HFSUtils& hfs) {
    auto image = hfs.format("floppy.img", "Floppy Disk", 800);
    // Parents are made before the folders inside them, and all folders before the files that go
    // into them. The volume is still mounted in `hfs` when this returns, so callers can list and
    // export it.
    hfs.ok({"hmkdir", ":Documents"});
    hfs.ok({"hmkdir", ":Documents:Deep"});
    hfs.ok({"hmkdir", ":Empty Folder"});
    hfs.import({macFile("Read Me", 3000, 700, "TEXT", "ttxt", 1),
                macFile("\u00e9clair", 10, 0, "PICT", "8BIM", 2),
                macFile("Resource Only", 0, 2000, "rsrc", "RSED", 3),
                macFile("Empty", 0, 0, "BINA", "????", 4),
                macFile("File 10", 1, 1, "TEXT", "ttxt", 5),
                macFile("file 2", 150'000, 40'000, "APPL", "Wxyz", 6)},
               {});
    hfs.import({macFile("Letter", 5000, 0, "TEXT", "MSWD", 7)}, {"Documents"});
    // A raw copy carries a data fork alone, without type or creator, which is why hattrib has to
    // set both codes afterwards. The source file lies in the work folder, outside the volume.
    tt::writeFile(hfs / "note.raw", tt::randomBytes(1234, 8));
    hfs.ok({"hcopy", "-r", (hfs / "note.raw").string(), ":Documents:Deep:Note"});
    hfs.ok({"hattrib", "-t", "TEXT", "-c", "R*ch", ":Documents:Deep:Note"});
    return image;
}

std::shared_ptr<const HFSVolume> openImage(const std::filesystem::path& path) {
    // The whole image is read into memory first, so later changes to the file on disk do not reach
    // the opened volume.
    return HFSVolume::open(std::make_shared<DataSource>(tt::readFile(path)));
}

std::shared_ptr<const HFSVolume> openBytes(Bytes image) {
    // Takes its bytes by value: a test can pass its copy, go on patching it and open it again
    // without touching the volume opened before.
    return HFSVolume::open(std::make_shared<DataSource>(std::move(image)));
}

// --- Comparing with hfsutils ---------------------------------------------------------------

// Both forks, codes and dates of every file in `folder` match what `hcopy -m` exports.
void expectForksMatchExport(const HFSVolume& volume, const tt::HFSUtils& hfs,
                            const DiskNode& folder, const std::vector<std::string>& path) {
    // `folder` must have a child list, since it is dereferenced unchecked. Subfolders are skipped
    // here; expectAllForksMatchExport descends into them.
    std::vector<std::string> names;
    for (const DiskNode& child : *folder.children)
        if (!child.isFolder) names.push_back(child.name);
    // A folder without files has nothing to export, so hfsutils is not called with an empty list.
    if (names.empty()) return;
    auto exported = hfs.exportFiles(path, names);
    // A failed ASSERT leaves this helper but not the test that called it, so the caller carries on
    // with the next folder. The check comes before the lookups by name below, which throw for a
    // name that was not exported.
    ASSERT_EQ(exported.size(), names.size());
    for (const DiskNode& child : *folder.children) {
        if (child.isFolder) continue;
        SCOPED_TRACE(child.name);
        const MacFile& expected = exported.at(child.name);
        MacFile file = volume.file(child);
        EXPECT_EQ(file.data, expected.data);
        EXPECT_EQ(file.resource, expected.resource);
        EXPECT_EQ(file.type(), expected.type());
        EXPECT_EQ(file.creator(), expected.creator());
        EXPECT_EQ(file.created, expected.created);
        EXPECT_EQ(file.modified, expected.modified);
    }
}

// Walks the tree depth first, comparing a folder's own files before those of its subfolders.
// `path` holds the folder names from the root down and is empty for the root itself.
void expectAllForksMatchExport(const HFSVolume& volume, const tt::HFSUtils& hfs,
                               const DiskNode& folder, std::vector<std::string> path = {}) {
    expectForksMatchExport(volume, hfs, folder, path);
    for (const DiskNode& child : *folder.children) {
        if (!child.isFolder) continue;
        path.push_back(child.name);
        expectAllForksMatchExport(volume, hfs, child, path);
        // The name comes off again so that the next sibling gets its own path: after Documents and
        // everything in it, Empty Folder is exported as one name, not as a child of Documents.
        path.pop_back();
    }
}

// Gives the first child with exactly this name, case included. The reference points into the
// volume's tree, so the volume must be kept alive as long as it is used. A missing name throws,
// which ends the test as a failure.
const DiskNode& child(const DiskNode& folder, std::string_view name) {
    for (const DiskNode& c : *folder.children)
        if (c.name == name) return c;
    throw std::runtime_error("no child " + std::string(name));
}

// The names keep the order of the child list, so comparing them with a fixed list checks the
// sorting as well as the contents.
std::vector<std::string> childNames(const DiskNode& folder) {
    std::vector<std::string> names;
    for (const DiskNode& c : *folder.children)
        names.push_back(c.name);
    return names;
}

// --- Finding structures in an image, for damage --------------------------------------------

struct Layout {
    // All offsets count bytes from the start of the image. They describe the first extent of the
    // two trees, so adding a node offset to them is right only for nodes that lie in that extent.
    std::int64_t blockSize = 0;
    std::int64_t firstBlock = 0; // byte offset of allocation block 0
    std::int64_t extentsFile = 0;
    std::int64_t catalog = 0; // byte offset of the catalog's first extent
    // Read from the catalog's header node. The extents tree has its own size field, which is not
    // looked at.
    std::int64_t nodeSize = 0;
};

// Reads the master directory block at byte 1024 and the catalog's header node. It trusts what it
// finds, so it must be given an image whose header fields are still intact: take the layout first,
// then do the damage.
Layout layout(const Bytes& image) {
    ByteReader r(image);
    Layout l;
    l.blockSize = r.u32(1024 + 20);
    // This field counts 512-byte sectors whatever the allocation block size is: a value of 4 puts
    // block 0 at byte 2048.
    l.firstBlock = std::int64_t{r.u16(1024 + 28)} * 512;
    // The extents at 134 and 150 begin with a block number, counted from allocation block 0 and
    // not from the start of the image, hence the sum with `firstBlock`.
    l.extentsFile = l.firstBlock + r.u16(1024 + 134) * l.blockSize;
    l.catalog = l.firstBlock + r.u16(1024 + 150) * l.blockSize;
    // The header record follows a 14-byte node descriptor, and the node size is 18 bytes into it:
    // 14 + 18 = 32. In the same way 24 is the first leaf, 28 the last leaf and 36 the node count.
    l.nodeSize = r.u16(l.catalog + 32);
    return l;
}

// HFS stores its numbers with the high byte first: 0x482B is written as 48, then 2B. Both bytes
// must already exist, as the vector is not grown.
void put16(Bytes& b, std::int64_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

void put32(Bytes& b, std::int64_t at, std::uint32_t v) {
    // The high half goes first, so 0x7FFF0000 becomes 7F FF 00 00.
    put16(b, at, static_cast<std::uint16_t>(v >> 16));
    put16(b, at + 2, static_cast<std::uint16_t>(v));
}

std::uint32_t get32(const Bytes& b, std::int64_t at) {
    return ByteReader(b).u32(at);
}

// Byte offset of the catalog's first leaf node.
std::int64_t firstLeaf(const Bytes& image, const Layout& l) {
    // The header gives a node number, which is scaled by the node size. The result is right as
    // long as that node lies in the catalog's first extent.
    return l.catalog + get32(image, l.catalog + 24) * l.nodeSize;
}

// The catalog record keyed by (parent, name): offsets of its key and of its data.
struct RecordAt {
    // Points at the key's length byte. The parent number follows at +2, the name's length at +6
    // and the name at +7, which is where the tests below patch it.
    std::int64_t key = 0;
    // Points at the record's contents after the key, with any pad byte skipped.
    std::int64_t data = 0;
};

// Searches the raw image for the bytes of the key instead of walking the tree, so it works in an
// image whose tree is already damaged. The match is exact, case included, and the first one that
// looks like a key is taken, wherever in the image it lies.
RecordAt findRecord(const Bytes& image, std::uint32_t parent, const std::string& name) {
    Bytes pattern(4);
    put32(pattern, 0, parent);
    Bytes roman = MacRoman::bytes(name);
    pattern.push_back(static_cast<std::uint8_t>(roman.size()));
    pattern.insert(pattern.end(), roman.begin(), roman.end());
    auto at = image.begin();
    while ((at = std::search(at, image.end(), pattern.begin(), pattern.end())) != image.end()) {
        // The pattern begins at the parent number, two bytes into the key.
        std::int64_t keyStart = (at - image.begin()) - 2;
        // A key starts with its length and a zero byte; thread data has zeros before the id.
        if (keyStart >= 0 && image[keyStart] != 0 && image[keyStart + 1] == 0) {
            // The length byte does not count itself. For "Folder" the key length is 13, so the
            // data begins at key + 14; an odd sum is moved up to the next even offset.
            std::int64_t data = keyStart + 1 + image[keyStart];
            return {keyStart, data + (data % 2)};
        }
        // Steps one byte past a match that was no key; without it the search would find the same
        // place again and never end.
        ++at;
    }
    throw std::runtime_error("no catalog record for " + name);
}

// An image followed by zeros up to a claimed size, as a compressed image of zero chunks reads.
class ZeroTailSource final : public ByteSource {
  public:
    // `size` may be far larger than the head, since the tail takes no memory until it is read.
    ZeroTailSource(Bytes head, std::int64_t size) : head_(std::move(head)), size_(size) {}
    std::int64_t size() const override { return size_; }
    Bytes read(std::int64_t offset, std::int64_t count) const override {
        // Comparing with `size_ - count` avoids the sum of offset and count, which could overflow
        // for huge values. Refused reads are not counted in `bytesRead`.
        if (offset < 0 || count < 0 || offset > size_ - count) throw DiskError::truncated("image");
        bytesRead += count;
        Bytes out(static_cast<std::size_t>(count), 0);
        // Only the part that overlaps the head is copied; the rest of the buffer keeps the zeros
        // it was made with. A read that starts past the head copies nothing.
        for (std::int64_t i = 0; i < count && offset + i < std::ssize(head_); ++i)
            out[i] = head_[offset + i];
        return out;
    }
    // Mutable because `read` is const, and atomic so that counting stays correct if reads come
    // from several threads.
    mutable std::atomic<std::int64_t> bytesRead{0};

  private:
    Bytes head_;
    std::int64_t size_;
};

} // namespace

// --- Volumes made by hfsutils --------------------------------------------------------------

TEST(HFSVolume, FloppyListsLikeHfsutils) {
    tt::HFSUtils hfs;
    auto image = makeFloppy(hfs);
    auto volume = openImage(image);

    // Checks the volume's own figures first, then the whole tree against the listing of hfsutils,
    // and last a few nodes by name. `hfs` must still have the volume mounted for the listing and
    // for hvol.
    EXPECT_EQ(volume->name(), "Floppy Disk");
    EXPECT_EQ(volume->format(), VolumeFormat::hfs);
    // IDs are a letter and the catalog number: `d` for folders, `f` for files. The root folder of
    // an HFS volume has number 2.
    EXPECT_EQ(volume->root().id, "d2");
    EXPECT_EQ(volume->root().name, "Floppy Disk");
    EXPECT_EQ(volume->blockSize(), 512);
    EXPECT_EQ(volume->capacity() % 512, 0);
    // The image has 819,200 bytes, but the boot blocks, the directory block and the bitmap lie
    // outside the allocation blocks, so the capacity is a little less; 808,960 is the lower bound.
    EXPECT_GT(volume->capacity(), 790 * 1024);
    EXPECT_LT(*volume->free(), volume->capacity());
    ASSERT_TRUE(volume->created());
    EXPECT_EQ(volume->root().created, volume->created());
    tt::expectMatchesListing(*volume, hfs);

    // hvol reports the free bytes as the master directory block counts them.
    std::string hvol = hfs.ok({"hvol"}).outText();
    // The number is compared as text within hvol's own sentence, so a difference of one byte
    // fails.
    EXPECT_NE(hvol.find("Volume has " + std::to_string(*volume->free()) + " bytes free"),
              std::string::npos)
        << hvol;

    // Mac OS Roman 0x8E is é; names sort case-insensitively with numbers by value.
    const DiskNode& eclair = child(volume->root(), "\u00e9clair");
    EXPECT_EQ(eclair.dataSize, 10);
    EXPECT_EQ(childNames(volume->root()),
              (std::vector<std::string>{"Documents", "\u00e9clair", "Empty", "Empty Folder",
                                        "file 2", "File 10", "Read Me", "Resource Only"}));
    const DiskNode& note = child(child(child(volume->root(), "Documents"), "Deep"), "Note");
    EXPECT_EQ(note.type(), FourCC("TEXT"));
    EXPECT_EQ(note.creator(), FourCC("R*ch"));
    EXPECT_EQ(note.finder->flags & 0x4000, 0);
}

TEST(HFSVolume, FloppyForksMatchHfsutilsExport) {
    tt::HFSUtils hfs;
    auto image = makeFloppy(hfs);
    auto volume = openImage(image);
    expectAllForksMatchExport(*volume, hfs, volume->root());

    // The dates and forks written by MacBinary come back unchanged.
    MacFile readMe = volume->file(child(volume->root(), "Read Me"));
    // The same arguments as in makeFloppy, so this is the file as it went in. The comparison with
    // the export above could miss a change made on the way into the volume; this one would show
    // it.
    MacFile original = macFile("Read Me", 3000, 700, "TEXT", "ttxt", 1);
    EXPECT_EQ(readMe.data, original.data);
    EXPECT_EQ(readMe.resource, original.resource);
    EXPECT_EQ(readMe.created, original.created);
    EXPECT_EQ(readMe.modified, original.modified);

    // The data fork alone, as `hcopy -r` exports it.
    const DiskNode& big = child(volume->root(), "file 2");
    // The dash sends the fork to standard output, which is taken as bytes and not as text.
    auto raw = hfs.ok({"hcopy", "-r", ":file 2", "-"}).out;
    EXPECT_EQ(volume->read(big, Fork::data), raw);
}

TEST(HFSVolume, LargeVolumeWithIndexNodesAndManyLeaves) {
    tt::HFSUtils hfs;
    auto image = hfs.format("large.img", "Large Volume", 24 * 1024);
    const std::vector<std::string> folders{"Alpha", "Beta", "Caf\u00e9", "Delta"};
    // Raised before each file is made, so the files get the seeds 101 to 420 and no two of the 320
    // share one.
    std::uint32_t seed = 100;
    for (const auto& folder : folders) {
        hfs.ok({"hmkdir", tt::HFSUtils::hfsPath({folder})});
        std::vector<MacFile> files;
        for (int i = 1; i <= 80; ++i) {
            ++seed;
            // The products spread the sizes without a random source: seed 101 gives 799,819 % 9000
            // = 7,819 data bytes and 10,577,629 % 3000 = 2,629 resource bytes. Even seed 420 stays
            // well inside 32 bits.
            files.push_back(macFile(folder + " item " + std::to_string(i), (seed * 7919) % 9000,
                                    (seed * 104729) % 3000, "TEXT", "ttxt", seed));
        }
        hfs.import(files, {folder});
    }
    hfs.ok({"hmkdir", ":Alpha:Inner"});
    hfs.import({macFile("Inside", 70'000, 9'000, "APPL", "abcd", 1)}, {"Alpha", "Inner"});

    Bytes bytes = tt::readFile(image);
    Layout l = layout(bytes);
    ByteReader header(bytes);
    // The catalog must really have index levels and a long leaf chain for this test.
    ASSERT_GE(header.u16(l.catalog + 14), 2) << "tree depth";
    // When the first and the last leaf are the same node, the chain has one leaf and following its
    // links would go untested.
    ASSERT_NE(header.u32(l.catalog + 24), header.u32(l.catalog + 28)) << "one leaf only";

    auto volume = openBytes(bytes);
    EXPECT_EQ(volume->name(), "Large Volume");
    tt::expectMatchesListing(*volume, hfs);
    // Eighty files in each of the four folders and the one in Inner make 321.
    EXPECT_EQ(volume->root().totals().files, 4 * 80 + 1);
    expectAllForksMatchExport(*volume, hfs, volume->root());
}

// A full floppy with every other file deleted: the catalog has grown in pieces beyond the
// three extents of the master directory block, and a large file fills many holes.
struct FragmentedFloppy {
    // Kept as a member so that the work folder and the mounted volume live as long as the fixture;
    // the tests go on calling hfsutils through it.
    tt::HFSUtils hfs;
    std::filesystem::path image;

    FragmentedFloppy() {
        image = hfs.format("frag.img", "Fragments", 800);
        auto small = hfs / "small";
        std::filesystem::create_directory(small);
        std::vector<std::string> copy{"hcopy", "-r"}, remove{"hdel"};
        // 3,000 bytes fill six 512-byte blocks. All the files are copied first and the odd ones
        // deleted afterwards, which leaves small holes between the even ones that stay, s0 among
        // them.
        for (int i = 0; i < 230; ++i) {
            auto name = "s" + std::to_string(i);
            tt::writeFile(small / name, tt::randomBytes(3000, 500 + i));
            copy.push_back((small / name).string());
            if (i % 2) remove.push_back(":" + name);
        }
        // hcopy takes its target last: the colon is the root of the volume.
        copy.push_back(":");
        hfs.ok(copy);
        hfs.ok(remove);
        // 120,000 and 30,000 bytes need 235 and 59 blocks, far more than the six a deleted file
        // gives back, so the forks are split. This must come after the deletion.
        hfs.import({macFile("Scattered", 120'000, 30'000, "APPL", "frag", 9)}, {});
    }
};

TEST(HFSVolume, FragmentedFilesAndCatalogReadThroughOverflowRecords) {
    FragmentedFloppy frag;
    Bytes bytes = tt::readFile(frag.image);
    ByteReader mdb(bytes);
    // Adds the block counts of the catalog's three extents. Each extent is a start and a count of
    // two bytes each, so the counts lie four bytes apart.
    std::int64_t catalogBlocks = mdb.u16(1024 + 152) + mdb.u16(1024 + 156) + mdb.u16(1024 + 160);
    // The catalog outgrew the three extents of the master directory block.
    ASSERT_LT(catalogBlocks * 512, mdb.u32(1024 + 146));

    auto volume = openBytes(bytes);
    tt::expectMatchesListing(*volume, frag.hfs);
    const DiskNode& scattered = child(volume->root(), "Scattered");
    const auto& location = std::get<HFSLocation>(scattered.location);
    // A catalog record has room for three extents per fork; a longer list shows that the rest was
    // taken from the extents file.
    EXPECT_GT(location.data.size(), 3u);
    EXPECT_GT(location.resource.size(), 3u);
    expectForksMatchExport(*volume, frag.hfs, volume->root(), {});
}

// Extraction copies a fork in pieces through its extents; the pieces of a fragmented fork
// come out exactly as hfsutils copies the fork itself.
TEST(HFSVolume, FragmentedForkCopiedInPiecesMatchesHcopy) {
    FragmentedFloppy frag;
    auto volume = openImage(frag.image);
    const DiskNode& scattered = child(volume->root(), "Scattered");
    // A fork of three extents or fewer would not test the copy through overflow records, so the
    // test stops here if the fixture ever yields one.
    ASSERT_GT(std::get<HFSLocation>(scattered.location).data.size(), 3u);
    tt::TempDir out;
    auto result = ForkWriter::write(*volume, scattered, out.path(), ForkFormat::dataOnly);
    ASSERT_EQ(result.written.size(), 1u);
    frag.hfs.ok({"hcopy", "-r", ":Scattered", (out / "hcopy.raw").string()});
    Bytes ours = tt::readFile(result.written[0]);
    EXPECT_EQ(ours.size(), 120'000u);
    EXPECT_EQ(ours, tt::readFile(out / "hcopy.raw"));
    // Pieces that straddle extents read the same as the whole fork.
    auto source = volume->forkSource(scattered, Fork::resource);
    Bytes whole = volume->read(scattered, Fork::resource);
    ASSERT_EQ(source->size(), static_cast<std::int64_t>(whole.size()));
    Bytes pieces;
    // 777 is no multiple of the block size, so the cuts move through the blocks. The 30,000 bytes
    // give 38 full pieces and a last one of 474, which the minimum keeps inside the fork.
    for (std::int64_t at = 0; at < source->size(); at += 777) {
        Bytes piece = source->read(at, std::min<std::int64_t>(777, source->size() - at));
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(pieces, whole);
}

TEST(HFSVolume, WithoutItsOverflowRecordsAFragmentedFileIsListedButUnreadable) {
    FragmentedFloppy frag;
    Bytes bytes = tt::readFile(frag.image);
    Layout l = layout(bytes);
    auto healthy = openBytes(bytes);
    // The ID without its leading letter is the file number that the overflow records are keyed by.
    std::uint32_t id = std::stoul(child(healthy->root(), "Scattered").id.substr(1));
    // Re-key the file's extents-overflow records (key length 7, fork, file number) elsewhere.
    int rekeyed = 0;
    // Tries every byte offset in the first twelve 512-byte nodes, since records have no fixed
    // places there. Length, fork byte and file number together pick out the keys.
    for (std::int64_t at = l.extentsFile; at < l.extentsFile + 12 * 512; ++at) {
        if (bytes[at] == 7 && (bytes[at + 1] == 0 || bytes[at + 1] == 0xFF) &&
            get32(bytes, at + 2) == id) {
            // The records stay in place and well formed, so the tree can still be read; they
            // merely belong to another file number now.
            put32(bytes, at + 2, 0x7FFF0000);
            ++rekeyed;
        }
    }
    // Both forks have more than three extents and so own at least one record each. Fewer hits
    // would mean that the damage was not done.
    ASSERT_GE(rekeyed, 2);

    auto volume = openBytes(bytes);
    const DiskNode& scattered = child(volume->root(), "Scattered");
    // Opening still succeeds: the size comes from the catalog record, and the extent list holds
    // the three that this record itself carries.
    EXPECT_EQ(scattered.dataSize, 120'000);
    EXPECT_EQ(std::get<HFSLocation>(scattered.location).data.size(), 3u);
    for (Fork fork : {Fork::data, Fork::resource}) {
        try {
            volume->read(scattered, fork);
            // Short data must not come back as if it were the fork; the read has to fail as a
            // whole, and for either fork.
            ADD_FAILURE() << "read a fork its extents do not cover";
        } catch (const DiskError& e) {
            EXPECT_EQ(e, DiskError::truncated("file"));
        }
    }
    // Files in one piece still read.
    EXPECT_EQ(volume->read(child(volume->root(), "s0"), Fork::data), tt::randomBytes(3000, 500));
}

// --- Damage --------------------------------------------------------------------------------

namespace {

// One way to damage a good image and what opening it must give. `damage` changes the bytes in
// place and gets the layout measured before the change.
struct DamageCase {
    const char* what;
    std::function<void(Bytes&, const Layout&)> damage;
    std::optional<DiskError> error; // nothing: the volume opens
};

// Built once, on the first call, because running hfsutils for every case would be slow. The
// reference is to the shared bytes: copy them before changing anything, or the damage reaches
// every later test.
Bytes& floppyBytes() {
    static Bytes bytes = [] {
        tt::HFSUtils hfs;
        auto image = hfs.format("plain.img", "Plain", 800);
        hfs.ok({"hmkdir", ":Folder"});
        hfs.import({macFile("One", 2000, 300, "TEXT", "ttxt", 1),
                    macFile("Two", 700, 0, "TEXT", "ttxt", 2)},
                   {"Folder"});
        return tt::readFile(image);
    }();
    return bytes;
}

} // namespace

namespace {

std::vector<DamageCase> damageCases() {
    // The offsets from 1024 are in the master directory block: 20 the block size, 124 the embedded
    // signature, 130 and 146 the lengths of the extents file and the catalog. Close values can
    // give different errors: a catalog of 51,200 bytes fits the volume but not its extents and is
    // truncated, while 0x7FFFFFFF exceeds the volume and is corrupt. Cases with `nullopt` must
    // open in spite of the change.
    return {
        {"no signature", [](Bytes& b, const Layout&) { b[1024] = 'X'; },
         DiskError::corrupt("HFS volume header")},
        {"block size 1000", [](Bytes& b, const Layout&) { put32(b, 1024 + 20, 1000); },
         DiskError::corrupt("HFS volume header")},
        {"block size 256", [](Bytes& b, const Layout&) { put32(b, 1024 + 20, 256); },
         DiskError::corrupt("HFS volume header")},
        {"HFS+ wrapper", [](Bytes& b, const Layout&) { put16(b, 1024 + 124, 0x482B); },
         DiskError::unsupported(
             "This is an HFS+ volume inside an HFS wrapper. Linux reads HFS+ itself: mount "
             "the image with udisksctl loop-setup -r -f (turn a .dmg into a raw image with "
             "dmg2img first).")},
        {"other embedded signature", [](Bytes& b, const Layout&) { put16(b, 1024 + 124, 0x4858); },
         std::nullopt},
        {"catalog header kind", [](Bytes& b, const Layout& l) { b[l.catalog + 8] = 0; },
         DiskError::corrupt("B-tree header")},
        {"catalog node size 256", [](Bytes& b, const Layout& l) { put16(b, l.catalog + 32, 256); },
         DiskError::corrupt("B-tree header")},
        {"catalog node size 768", [](Bytes& b, const Layout& l) { put16(b, l.catalog + 32, 768); },
         DiskError::corrupt("B-tree header")},
        {"empty catalog", [](Bytes& b, const Layout&) { put32(b, 1024 + 146, 0); },
         DiskError::corrupt("B-tree header")},
        {"catalog beyond its extents",
         [](Bytes& b, const Layout&) { put32(b, 1024 + 146, 100 * 512); },
         DiskError::truncated("file")},
        {"catalog larger than the volume",
         [](Bytes& b, const Layout&) { put32(b, 1024 + 146, 0x7FFFFFFF); },
         DiskError::corrupt("catalog")},
        {"extents file larger than the volume",
         [](Bytes& b, const Layout&) { put32(b, 1024 + 130, 0x7FFFFFFF); },
         DiskError::corrupt("extents file")},
        {"extents file beyond its extents",
         [](Bytes& b, const Layout&) { put32(b, 1024 + 130, 100 * 512); },
         DiskError::truncated("file")},
        {"damaged extents header", [](Bytes& b, const Layout& l) { b[l.extentsFile + 8] = 0; },
         std::nullopt},
        {"empty extents file", [](Bytes& b, const Layout&) { put32(b, 1024 + 130, 0); },
         std::nullopt},
        {"first leaf past the catalog",
         [](Bytes& b, const Layout& l) { put32(b, l.catalog + 24, 5000); },
         DiskError::truncated("catalog")},
        {"first leaf is the header", [](Bytes& b, const Layout& l) { put32(b, l.catalog + 24, 0); },
         std::nullopt},
        {"leaf chain reaches a node that is no leaf",
         [](Bytes& b, const Layout& l) { put32(b, firstLeaf(b, l), 3); },
         DiskError::corrupt("catalog")},
        {"record count too large for the node",
         [](Bytes& b, const Layout& l) { put16(b, firstLeaf(b, l) + 10, 0xFFFF); },
         DiskError::truncated("data")},
        {"extents leaf chain reaches a node that is no leaf",
         [](Bytes& b, const Layout& l) {
             // Offset 24 is the first leaf in the header, so the walk starts at a node that is no
             // leaf. The error names the catalog, as it does for the catalog's own chain.
             put32(b, l.extentsFile + 24, 1); // node 1 of a fresh extents tree is free
         },
         DiskError::corrupt("catalog")},
    };
}

} // namespace

TEST(HFSVolume, DamagedVolumesGiveTheirErrors) {
    const std::vector<DamageCase> cases = damageCases();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = floppyBytes();
        // The layout is computed before the lambda runs, so it still describes the healthy image
        // even when the case breaks the very fields it is read from.
        c.damage(bytes, layout(bytes));
        try {
            auto volume = openBytes(bytes);
            // Reached when the volume opened, which is right just for the cases without an error.
            // A wrong error and an unexpected one are told apart in the handler below.
            EXPECT_FALSE(c.error) << "opened";
        } catch (const DiskError& e) {
            if (c.error) {
                EXPECT_EQ(e, *c.error) << e.what();
            } else {
                ADD_FAILURE() << e.what();
            }
        }
    }
}

TEST(HFSVolume, DetectAndShortSources) {
    EXPECT_TRUE(HFSVolume::detect(DataSource(floppyBytes())));
    // The smallest source that can be recognised: the two signature bytes at 1024 and 1025, and
    // nothing after them. With the last byte removed the signature is incomplete, and the answer
    // must be no instead of an error.
    Bytes header(1026, 0);
    header[1024] = 'B';
    header[1025] = 'D';
    EXPECT_TRUE(HFSVolume::detect(DataSource(header)));
    header.pop_back();
    EXPECT_FALSE(HFSVolume::detect(DataSource(header)));
    EXPECT_FALSE(HFSVolume::detect(DataSource(Bytes(4096, 0))));

    // A source shorter than the master directory block fails with the source's own error.
    Bytes cut(floppyBytes().begin(), floppyBytes().begin() + 1185);
    // The last field needed, the block count of the catalog's third extent, takes bytes 1184 and
    // 1185, so 1,185 bytes end in the middle of it.
    try {
        openBytes(cut);
        FAIL();
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError::truncated("image"));
    }
}

// Leaf chains that loop under a header claiming many nodes: each record is kept once. The
// modest count comes first so that a walk without a visited set fails instead of hanging.
const std::uint32_t claimedNodeCounts[]{1000, 0xFFFFFFFF};

TEST(HFSVolume, LeafThatLinksToItselfEndsAtOnce) {
    for (std::uint32_t claimed : claimedNodeCounts) {
        SCOPED_TRACE(claimed);
        Bytes bytes = floppyBytes();
        Layout l = layout(bytes);
        // Taken before the damage. The loop adds no new records, so the totals must stay the same;
        // a leaf read twice would raise them.
        auto healthy = openBytes(bytes)->root().totals();
        std::uint32_t leaf = get32(bytes, l.catalog + 28); // the last leaf
        // A node's first four bytes number the next node in its chain, and zero ends the chain.
        // Here the last leaf names itself instead.
        put32(bytes, l.catalog + leaf * l.nodeSize, leaf);
        // With the larger count a walk bounded by the node count alone would go round more than
        // four billion times.
        put32(bytes, l.catalog + 36, claimed);
        EXPECT_EQ(openBytes(bytes)->root().totals(), healthy);
    }
}

TEST(HFSVolume, LoopAcrossManyLeavesKeepsEveryRecordOnce) {
    tt::HFSUtils hfs;
    auto image = hfs.format("loop.img", "Loop", 4 * 1024);
    std::vector<MacFile> files;
    for (int i = 0; i < 120; ++i)
        files.push_back(macFile("File " + std::to_string(i), 10, 0, "TEXT", "ttxt", i));
    hfs.import(files, {});
    Bytes healthyBytes = tt::readFile(image);
    Layout l = layout(healthyBytes);
    auto healthy = openBytes(healthyBytes);
    std::uint32_t first = get32(healthyBytes, l.catalog + 24);
    std::uint32_t last = get32(healthyBytes, l.catalog + 28);
    // With a single leaf this would be the same loop as in the test before.
    ASSERT_NE(first, last);
    for (std::uint32_t claimed : claimedNodeCounts) {
        SCOPED_TRACE(claimed);
        Bytes bytes = healthyBytes;
        // The end of the chain leads back to its start, so the walk meets a leaf it has seen
        // before, though not the one it has just left. Noticing a node that links to itself is not
        // enough here.
        put32(bytes, l.catalog + last * l.nodeSize, first);
        put32(bytes, l.catalog + 36, claimed);
        auto volume = openBytes(bytes);
        EXPECT_EQ(volume->root().totals(), healthy->root().totals());
        EXPECT_EQ(childNames(volume->root()), childNames(healthy->root()));
    }
}

TEST(HFSVolume, DataAfterAnOddKeyEndIsPadded) {
    // hfsutils counts the pad byte into the key length; without it the data must still
    // begin at the next even offset.
    Bytes bytes = floppyBytes();
    RecordAt folder = findRecord(bytes, 2, "Folder");
    // A zero byte, four bytes of parent, one of name length and six of name make 12; the pad byte
    // makes it 13. With 12 the key ends at the odd offset key + 13, and the data is still at key +
    // 14.
    ASSERT_EQ(bytes[folder.key], 13);
    bytes[folder.key] = 12;
    auto volume = openBytes(bytes);
    // The folder's number is read from the record's data. If that began one byte early, One and
    // Two would not be found under it.
    EXPECT_EQ(child(volume->root(), "Folder").children->size(), 2u);
}

TEST(HFSVolume, OversizedTreeFilesAreRefusedWithoutReadingThem) {
    // Volumes in 64 KiB blocks read through a source that pads them with zeros to 4 GiB: a
    // catalog above the fixed cap, or above the volume's capacity, is refused unread.
    const std::pair<std::uint16_t, std::uint32_t> cases[]{{65535, 300u << 20}, {1000, 100u << 20}};
    // 65,535 blocks hold almost 4 GiB, so 300 MiB fits the volume and must fail on the cap. 1,000
    // blocks hold 65,536,000 bytes, less than the 104,857,600 claimed, so the second case fails on
    // the capacity.
    for (auto [blocks, catalogSize] : cases) {
        Bytes head(2048, 0);
        put16(head, 1024, 0x4244);
        put16(head, 1024 + 18, blocks);
        put32(head, 1024 + 20, 0x10000);
        put16(head, 1024 + 28, 4);
        // The first extent claims 65,535 blocks and covers either catalog size, so the refusal
        // cannot come from extents that are too short.
        put16(head, 1024 + 152, 0xFFFF);
        put32(head, 1024 + 146, catalogSize);
        auto source = std::make_shared<ZeroTailSource>(head, std::int64_t{1} << 32);
        try {
            HFSVolume::open(source);
            FAIL();
        } catch (const DiskError& e) {
            EXPECT_EQ(e, DiskError::corrupt("catalog"));
        }
        // Leaves room for the header blocks but for no part of a catalog; without the early
        // refusal the count would run to hundreds of megabytes.
        EXPECT_LT(source->bytesRead, 4096);
    }
}

TEST(HFSVolume, OverlappingExtentsCannotGatherMoreThanTheImage) {
    // Three extents over the same 1,000 blocks under a length of three times that.
    Bytes bytes = floppyBytes();
    const std::int64_t imageSize = std::ssize(bytes);
    auto healthy = openBytes(bytes);
    const DiskNode& folder = child(healthy->root(), "Folder");
    RecordAt one = findRecord(bytes, std::stoul(folder.id.substr(1)), "One");
    // In a file record the three data extents start at 74, each a start block and a count, and the
    // fork's length is at 26.
    std::uint16_t start = ByteReader(bytes).u16(one.data + 74);
    for (int i = 0; i < 3; ++i) {
        // The passes write the same start at 74, 78 and 82 and the count of 1,000 at 76, 80 and
        // 84.
        put16(bytes, one.data + 74 + 4 * i, start);
        put16(bytes, one.data + 76 + 4 * i, 1000);
    }
    // 1,536,000 bytes, nearly twice the 819,200 of the image. The length agrees with the sum of
    // the extents, so comparing those two would find nothing wrong.
    put32(bytes, one.data + 26, 3000 * 512);
    auto source = std::make_shared<CountingSource>(std::make_shared<DataSource>(bytes));
    auto volume = HFSVolume::open(source);
    const DiskNode& damaged = child(child(volume->root(), "Folder"), "One");
    // Opening has read the directory block and both trees. The count starts again so that it
    // covers the fork alone.
    source->bytes = 0;
    try {
        volume->read(damaged, Fork::data);
        FAIL() << "gathered more than the image holds";
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError::corrupt("file"));
    }
    EXPECT_LE(source->bytes, imageSize);
}

TEST(HFSVolume, ForksPastTheEndOfACutImageGiveTheSourceError) {
    Bytes bytes = floppyBytes();
    Layout l = layout(bytes);
    // Cuts the image right behind the catalog. What opening needs is kept, while the contents of
    // One, which come later, are gone.
    bytes.resize(static_cast<std::size_t>(l.catalog + ByteReader(bytes).u32(1024 + 146)));
    auto volume = openBytes(bytes);
    const DiskNode& one = child(child(volume->root(), "Folder"), "One");
    try {
        // The tree still lists the file with its extents, so the missing bytes come to light with
        // the read, and the error is the source's and not one about the file.
        volume->read(one, Fork::data);
        FAIL();
    } catch (const DiskError& e) {
        EXPECT_EQ(e, DiskError::truncated("image"));
    }
}

TEST(HFSVolume, RootRecordNamesTheVolume) {
    Bytes bytes = floppyBytes();
    // The master directory block's name differs: the catalog's root record wins.
    Bytes other = MacRoman::bytes("Other");
    // The name is stored as a length byte at 36 and the characters from 37 on. Changing it here
    // leaves the catalog as it was.
    bytes[1024 + 36] = static_cast<std::uint8_t>(other.size());
    std::copy(other.begin(), other.end(), bytes.begin() + 1024 + 37);
    EXPECT_EQ(openBytes(bytes)->name(), "Plain");
    EXPECT_EQ(openBytes(bytes)->root().name, "Plain");

    // An empty root record name leaves the master directory block's.
    RecordAt root = findRecord(bytes, 1, "Plain");
    // The root's record is keyed by parent 1, and +6 is the length of the name in its key. The
    // letters stay where they are but no longer count.
    bytes[root.key + 6] = 0;
    EXPECT_EQ(openBytes(bytes)->name(), "Other");
}

TEST(HFSVolume, OrphansAndFolderLoopsAreLeftOut) {
    tt::HFSUtils hfs;
    auto image = hfs.format("orphans.img", "Orphans", 800);
    for (const char* path : {":Kept", ":A", ":A:B", ":Lost"})
        hfs.ok({"hmkdir", path});
    hfs.import({macFile("In B", 10, 0, "TEXT", "ttxt", 1)}, {"A", "B"});
    hfs.import({macFile("In Lost", 10, 0, "TEXT", "ttxt", 2)}, {"Lost"});
    Bytes bytes = tt::readFile(image);
    auto healthy = openBytes(bytes);
    // Two files, four folders and twenty bytes: the starting point for the totals after the
    // damage.
    ASSERT_EQ(healthy->root().totals(), (DiskNode::Totals{2, 4, 20}));
    std::uint32_t a = std::stoul(child(healthy->root(), "A").id.substr(1));
    // The number is looked up while A is still reachable from the root; after the change B could
    // not be found through the tree.
    std::uint32_t b = std::stoul(child(child(healthy->root(), "A"), "B").id.substr(1));

    // A's parent becomes B (a loop) and Lost's parent a folder that does not exist.
    put32(bytes, findRecord(bytes, 2, "A").key + 2, b);
    put32(bytes, findRecord(bytes, 2, "Lost").key + 2, 9999);
    auto volume = openBytes(bytes);
    // A and B now have each other as parent and Lost hangs from nowhere, so none of them can be
    // reached from folder 2. Their files go with them, which leaves one folder and no bytes.
    EXPECT_EQ(childNames(volume->root()), (std::vector<std::string>{"Kept"}));
    EXPECT_EQ(volume->root().totals(), (DiskNode::Totals{0, 1, 0}));
    (void)a;
}

TEST(HFSVolume, RootRecordUnderItselfShowsAsEmptyFolderWithItsOwnID) {
    Bytes bytes = floppyBytes();
    // The root's record moves from parent 1 to parent 2, its own number, so the root becomes a
    // child of itself. Expanding it again would not end.
    put32(bytes, findRecord(bytes, 1, "Plain").key + 2, 2);
    auto volume = openBytes(bytes);
    EXPECT_EQ(childNames(volume->root()), (std::vector<std::string>{"Folder", "Plain"}));
    const DiskNode& inner = child(volume->root(), "Plain");
    EXPECT_TRUE(inner.isFolder);
    EXPECT_TRUE(inner.children->empty());
    // The inner node cannot reuse the root's ID: `find` would then have two nodes to choose from.
    // The next check compares addresses to show that it gives this one.
    EXPECT_NE(inner.id, "d2");
    EXPECT_EQ(volume->root().find(inner.id), &inner);
}

TEST(HFSVolume, RepeatedFileNumbersKeepIDsUnique) {
    Bytes bytes = floppyBytes();
    auto healthy = openBytes(bytes);
    const DiskNode& folder = child(healthy->root(), "Folder");
    std::string oneID = child(folder, "One").id;
    std::uint32_t folderID = std::stoul(folder.id.substr(1));
    // Two gets One's file number.
    put32(bytes, findRecord(bytes, folderID, "Two").data + 20, std::stoul(oneID.substr(1)));

    auto volume = openBytes(bytes);
    const DiskNode& damagedFolder = child(volume->root(), "Folder");
    const DiskNode& one = child(damagedFolder, "One");
    const DiskNode& two = child(damagedFolder, "Two");
    // The first record with a number keeps the plain ID, and the second gets ".2" added. One comes
    // before Two in the catalog.
    EXPECT_EQ(one.id, oneID);
    EXPECT_EQ(two.id, oneID + ".2");
    std::set<std::string> ids;
    for (const DiskNode& n : volume->root().flattened())
        EXPECT_TRUE(ids.insert(n.id).second) << n.id;
    // The forks are found through the extents of the node itself and not through the number the
    // two files now share.
    EXPECT_EQ(volume->read(two, Fork::data), tt::randomBytes(700, 2));
    EXPECT_EQ(volume->read(one, Fork::data), tt::randomBytes(2000, 1));
}

TEST(HFSVolume, NestingStopsAtDepth64) {
    tt::HFSUtils hfs;
    auto image = hfs.format("deep.img", "Deep", 800);
    std::vector<std::string> path;
    // Each pass adds a name and makes that folder inside the one before, giving L1 to L66, two
    // levels more than the tree may show.
    for (int depth = 1; depth <= 66; ++depth) {
        path.push_back("L" + std::to_string(depth));
        hfs.ok({"hmkdir", tt::HFSUtils::hfsPath(path)});
    }
    auto volume = openImage(image);
    const DiskNode* node = &volume->root();
    int depth = 0;
    // Every folder here has at most one child, so following the first one goes straight down until
    // a list is empty.
    while (!node->children->empty()) {
        node = &node->children->front();
        ++depth;
    }
    // Folders at depths up to 63 are expanded; the one at 64 is listed empty.
    EXPECT_EQ(depth, 64);
    EXPECT_EQ(node->name, "L64");
    EXPECT_TRUE(node->isFolder);
}

TEST(HFSVolume, EmptyForksAndFoldersReadWithoutTouchingTheSource) {
    auto source = std::make_shared<CountingSource>(std::make_shared<DataSource>(floppyBytes()));
    auto volume = HFSVolume::open(source);
    // Opening reads the source as well, so the count is taken here and later compared, not
    // expected to be zero.
    std::int64_t readsAfterOpening = source->reads;
    const DiskNode& folder = child(volume->root(), "Folder");
    const DiskNode& two = child(folder, "Two");
    EXPECT_TRUE(volume->read(two, Fork::resource).empty());
    EXPECT_TRUE(volume->read(folder, Fork::data).empty());
    EXPECT_TRUE(volume->read(volume->root(), Fork::resource).empty());
    EXPECT_EQ(source->reads, readsAfterOpening);
    // A fork with contents must raise the count; otherwise the equality above could hold merely
    // because the counter stood still.
    EXPECT_EQ(volume->read(two, Fork::data).size(), 700u);
    EXPECT_GT(source->reads, readsAfterOpening);
}

// --- Trees read as they stream in, against trees read whole ---------------------------------

namespace {

// Writes one line per node, parents before children and siblings in their order, so two trees give
// the same text only if shape, order and the fields written here agree.
void describe(const DiskNode& node, std::string& out) {
    out += node.id + '|' + node.name + '|' + (node.isFolder ? 'd' : 'f') + '|' +
           std::to_string(node.dataSize) + '|' + std::to_string(node.resourceSize) + '|';
    if (node.finder)
        out += node.finder->type.description() + node.finder->creator.description() + ' ' +
               std::to_string(node.finder->flags) + ' ' + std::to_string(node.finder->vertical);
    out += '|' + std::to_string(MacDate::seconds(node.created)) + ' ' +
           std::to_string(MacDate::seconds(node.modified)) + '|';
    // The extent lists are included because they decide where a fork is read from; sizes alone
    // would not show a wrong start block.
    if (const auto* location = std::get_if<HFSLocation>(&node.location)) {
        for (const ExtentList* list : {&location->data, &location->resource}) {
            for (const Extent& e : *list)
                out += std::to_string(e.start) + '+' + std::to_string(e.count) + ' ';
            out += ';';
        }
    }
    out += '\n';
    if (node.children)
        for (const DiskNode& child : *node.children)
            describe(child, out);
}

// The whole volume as text, or the error that opening it gives.
std::string opened(const Bytes& bytes, bool treesWhole) {
    // The switch belongs to the class and not to one volume, so it has to be put back on every way
    // out, also when an exception passes through. It goes back to off, not to an earlier value.
    struct Whole {
        explicit Whole(bool whole) { HFSVolume::readTreesWholeForTesting(whole); }
        ~Whole() { HFSVolume::readTreesWholeForTesting(false); }
    } whole(treesWhole);
    try {
        auto volume = openBytes(bytes);
        std::string out = volume->name() + '\n';
        describe(volume->root(), out);
        return out;
    } catch (const DiskError& e) {
        // The message becomes the result, so a failed opening can be compared like a tree. Other
        // exceptions pass through and fail the test.
        return std::string("error: ") + e.what();
    }
}

// A catalog of many leaves, whose chain hfsutils has linked in an order of its own.
Bytes& manyLeavesBytes() {
    // Built once and shared like the small floppy, so it too must be copied before it is changed.
    static Bytes bytes = [] {
        tt::HFSUtils hfs;
        auto image = hfs.format("leaves.img", "Leaves", 4 * 1024);
        hfs.ok({"hmkdir", ":Folder 10"});
        hfs.ok({"hmkdir", ":folder 9"});
        std::vector<MacFile> root, inner;
        for (int i = 0; i < 90; ++i) {
            // Every third file, from number 0 on, has a resource fork of 20 bytes; the others have
            // none.
            root.push_back(macFile("file " + std::to_string(i), 10 + i, i % 3 ? 0 : 20, "TEXT",
                                   "ttxt", i));
            // Named from "Item 90" down to "Item 1", so the files arrive in another order than the
            // one they are listed in.
            inner.push_back(macFile("Item " + std::to_string(90 - i), 5, 0, "TEXT", "ttxt", i));
        }
        hfs.import(root, {});
        hfs.import(inner, {"Folder 10"});
        return tt::readFile(image);
    }();
    return bytes;
}

// Byte offset of catalog node `n`, and the node after it in the leaf chain.
std::int64_t nodeAt(const Layout& l, std::uint32_t n) {
    // Node 0 is the header node, at the start of the catalog.
    return l.catalog + n * l.nodeSize;
}
std::uint32_t secondLeaf(const Bytes& b, const Layout& l) {
    // The link at the start of the first leaf; zero means that there is no second one, which
    // callers have to rule out first.
    return get32(b, firstLeaf(b, l));
}

// Makes the first record of leaf `n` name more bytes than its key holds.
void breakFirstRecord(Bytes& b, const Layout& l, std::uint32_t n) {
    std::int64_t node = nodeAt(l, n);
    // Record offsets are stored from the end of the node backwards, so the first record's is in
    // the last two bytes.
    std::int64_t record = node + ByteReader(b).u16(node + l.nodeSize - 2);
    // The byte at +6 is the name's length within the key, and a key is too short for 255
    // characters.
    b[record + 6] = 0xFF;
}

} // namespace

TEST(HFSVolume, StreamedTreesReadLikeWholeTrees) {
    struct Case {
        std::string what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // The damaged floppies serve again: here it does not matter which error they give, but that
    // both ways of reading give the same one.
    for (const DamageCase& c : damageCases()) {
        Bytes bytes = floppyBytes();
        c.damage(bytes, layout(bytes));
        cases.push_back({std::string("floppy: ") + c.what, std::move(bytes)});
    }
    const Bytes& leaves = manyLeavesBytes();
    const Layout l = layout(leaves);
    ASSERT_NE(secondLeaf(leaves, l), 0u);
    ASSERT_NE(get32(leaves, nodeAt(l, secondLeaf(leaves, l))), 0u) << "three leaves at least";
    // Each case starts from a fresh copy of the healthy image, so the changes do not add up from
    // one case to the next.
    auto damaged = [&](const char* what, const std::function<void(Bytes&)>& damage) {
        Bytes bytes = leaves;
        damage(bytes);
        cases.push_back({what, std::move(bytes)});
    };
    damaged("many leaves", [](Bytes&) {});
    damaged("a leaf left off the chain", [&](Bytes& b) {
        // The first leaf is linked to the third. The second stays in the file, where a reader that
        // takes nodes as they arrive still meets it, but its records must not be listed.
        put32(b, firstLeaf(b, l), get32(b, nodeAt(l, secondLeaf(b, l))));
    });
    damaged("a broken record in a leaf off the chain", [&](Bytes& b) {
        std::uint32_t off = secondLeaf(b, l);
        put32(b, firstLeaf(b, l), get32(b, nodeAt(l, off)));
        // The link is changed first and the leaf's number kept in `off`, because secondLeaf would
        // now give the third.
        breakFirstRecord(b, l, off);
    });
    damaged("a broken record in a leaf on the chain",
            [&](Bytes& b) { breakFirstRecord(b, l, secondLeaf(b, l)); });
    damaged("record offsets reaching into the node before", [&](Bytes& b) {
        // The offsets take two bytes each, so half the node size plus 40 of them need 80 bytes
        // more than the node has. With 512-byte nodes that is a count of 296 and a table of 592
        // bytes.
        put16(b, nodeAt(l, secondLeaf(b, l)) + 10, static_cast<std::uint16_t>(l.nodeSize / 2 + 40));
    });
    damaged("a leaf linked back to the first", [&](Bytes& b) {
        // The chain becomes a loop of two leaves, and the leaves after them are cut off.
        put32(b, nodeAt(l, secondLeaf(b, l)), get32(b, l.catalog + 24));
    });
    // Nodes then straddle the extents and the pieces the catalog is read in.
    for (int times : {2, 3})
        damaged(times == 2 ? "catalog nodes claimed twice their size"
                           : "catalog nodes claimed three times their size",
                [&, times](Bytes& b) {
                    // Just the header's claim changes and the nodes stay as they are: 512-byte
                    // nodes are read as if they had 1,024 or 1,536 bytes.
                    put16(b, l.catalog + 32, static_cast<std::uint16_t>(times * l.nodeSize));
                });
    FragmentedFloppy frag;
    cases.push_back({"catalog and forks through overflow records", tt::readFile(frag.image)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(opened(c.bytes, false), opened(c.bytes, true));
    }
    // The healthy volumes really list their files.
    EXPECT_EQ(openBytes(leaves)->root().totals().files, 180);
}

// Repeated numbers are found whether the catalog's numbers are close together or far apart.
TEST(HFSVolume, RepeatsFoundAmongFarApartFileNumbers) {
    struct Case {
        std::uint32_t one, two;
        const char* oneID;
        const char* twoID;
    };
    // 0xFFFFFF00 is 4294967040, far from the other numbers of the small floppy, while 40 lies near
    // them. Each distance is tried with a repeat and with two neighbours, which must both keep
    // their plain IDs.
    const std::vector<Case> cases{
        {0xFFFFFF00, 0xFFFFFF00, "f4294967040", "f4294967040.2"},
        {0xFFFFFF00, 0xFFFFFF01, "f4294967040", "f4294967041"},
        {40, 40, "f40", "f40.2"},
        {40, 41, "f40", "f41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twoID);
        Bytes bytes = floppyBytes();
        // The volume opened here lives until the end of the statement, long enough for the ID to
        // be copied out of it.
        std::uint32_t folderID = std::stoul(child(openBytes(bytes)->root(), "Folder").id.substr(1));
        // Patches the number in the record's data. The key stays the same, so the second search
        // still finds its record, and the order of the two in the catalog does not change.
        put32(bytes, findRecord(bytes, folderID, "One").data + 20, c.one);
        put32(bytes, findRecord(bytes, folderID, "Two").data + 20, c.two);
        auto volume = openBytes(bytes);
        const DiskNode& folder = child(volume->root(), "Folder");
        EXPECT_EQ(child(folder, "One").id, c.oneID);
        EXPECT_EQ(child(folder, "Two").id, c.twoID);
    }
}

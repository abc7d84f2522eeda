/*
 * Opens FAT12 and FAT16 volumes and checks their geometry, names, folder tree, free space and file
 * contents. Some images come from mkfs.fat and mtools, whose own listings and copies serve as the
 * expected results; others are assembled from Boot, Image and entry so that one detail at a time
 * can be damaged. Opening a FATVolume reads the tables and walks the folders, so a damaged folder
 * fails there, while a file's cluster chain is followed when the file is read. Failures are caught
 * as DiskError values and compared with the expected ones. The tool-based tests need those
 * programs on the machine.
 */
#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "bytes/RunSource.h"
#include "support/CountingSource.h"
#include "support/FATImages.h"
#include "support/TestSupport.h"
#include "volumes/FATVolume.h"
#include "volumes/NameOrder.h"
#include "wrappers/ForkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

using namespace tamsel;
using namespace tamsel::testing::fat;
namespace tt = tamsel::testing;
using namespace std::chrono;

namespace {

// Gives a UTF-8 literal the type that std::string and the tool arguments take; the bytes stay the
// same.
std::string u8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

// Turns a thrown DiskError into a value, so success and failure fit in the same table of cases:
// nullopt means that f returned normally. Other exceptions pass through and fail the test.
template <typename F> std::optional<DiskError> errorOf(F&& f) {
    try {
        f();
    } catch (const DiskError& e) {
        return e;
    }
    return std::nullopt;
}

// The name is the stored form, padded with blanks to 11 characters. Cluster 0 means no data, and a
// date of 0 gives a node without a date.
Bytes entry(std::string name, std::uint8_t attributes, std::uint32_t cluster = 0,
            std::uint32_t size = 0, std::uint16_t date = 0, std::uint16_t time = 0) {
    Entry e;
    e.name = std::move(name);
    e.attributes = attributes;
    e.cluster = cluster;
    e.size = size;
    e.date = date;
    e.time = time;
    return entryBytes(e);
}

// Years since 1980 from bit 9 up, then four bits of month and five of day: 1990-01-01 becomes
// 0x1421. The time is a separate field, and leaving it 0 means midnight.
std::uint16_t dosDate(int y, int m, int d) {
    return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d);
}

// Expected moments are in UTC, so a test that compares them with DOS dates sets the zone before it
// opens the volume.
Date utc(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s};
}

// The whole folder tree is read here, so a DiskError from a damaged folder comes out of this call.
// The fallback is the name of a volume without a usable label.
std::shared_ptr<FATVolume> open(const Image& image, std::string fallback = "Untitled") {
    return std::make_shared<FATVolume>(image.source(), std::move(fallback));
}

// Searches one level only. A missing name throws, which fails the test with that name in the
// message. The reference points into the volume's tree, so the volume must outlive it.
const DiskNode& child(const DiskNode& folder, std::string_view name) {
    for (const auto& c : *folder.children)
        if (c.name == name) return c;
    throw std::runtime_error("no node " + std::string(name));
}

// Every node below the root as a path like mdir prints it: "/Docs/" for a folder.
void paths(const DiskNode& folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const auto& c : *folder.children) {
        std::string path = prefix + "/" + c.name;
        // The slash goes into the listed form alone. The prefix handed down stays bare, because
        // each level puts its own slash in front of a name.
        out.push_back(c.isFolder ? path + "/" : path);
        if (c.isFolder) paths(c, path, out);
    }
}

// Each folder lists its folders first, each group in name order.
void expectFoldersFirst(const DiskNode& folder) {
    const auto& c = *folder.children;
    // Compares each node with the one before it, so a folder with no or one child passes. A file
    // directly before a folder is the wrong order; equal names are allowed.
    for (std::size_t i = 1; i < c.size(); ++i) {
        EXPECT_FALSE(!c[i - 1].isFolder && c[i].isFolder) << c[i].name;
        if (c[i - 1].isFolder == c[i].isFolder) {
            EXPECT_LE(NameOrder::compare(c[i - 1].name, c[i].name), 0) << c[i].name;
        }
    }
    for (const auto& n : c)
        if (n.isFolder) expectFoldersFirst(n);
}

// The map holds pointers into the tree and is valid as long as the volume is. Walk order does not
// matter, since the map sorts by path.
std::map<std::string, const DiskNode*> nodesByPath(const DiskNode& root) {
    std::map<std::string, const DiskNode*> out;
    std::vector<std::pair<std::string, const DiskNode*>> stack{{"", &root}};
    while (!stack.empty()) {
        // Copies the pair out before pop_back destroys it; a reference to the top would dangle
        // during the loop and the pushes.
        auto [prefix, node] = stack.back();
        stack.pop_back();
        for (const auto& c : *node->children) {
            out[prefix + "/" + c.name] = &c;
            if (c.isFolder) stack.push_back({prefix + "/" + c.name, &c});
        }
    }
    return out;
}

// A source that serves a head of real bytes and zeros after it, without holding them.
class ZeroTailSource final : public ByteSource {
  public:
    // Stands in for an image of which only the start matters. The huge-folder test describes about
    // 128 MiB this way with a head of 19 sectors.
    ZeroTailSource(Bytes head, std::int64_t size) : head_(std::move(head)), size_(size) {}
    std::int64_t size() const override { return size_; }
    Bytes read(std::int64_t offset, std::int64_t count) const override {
        // Checked against the claimed size, not the head, so reading in the zero tail is allowed
        // and reading beyond it fails as on a cut image.
        if (offset < 0 || count < 0 || offset + count > size_) throw DiskError::truncated("image");
        Bytes out(static_cast<std::size_t>(count), 0);
        // Copies what the head covers and leaves the rest zero. With a head of 9728 bytes, 16
        // bytes read at 9720 are eight from the head and eight zeros; a read wholly behind the
        // head copies nothing.
        for (std::int64_t i = 0; i < count && offset + i < std::ssize(head_); ++i)
            out[static_cast<std::size_t>(i)] = head_[static_cast<std::size_t>(offset + i)];
        return out;
    }

  private:
    Bytes head_;
    std::int64_t size_;
};

// Remembers every read it passes on.
class CountingSource final : public ByteSource {
  public:
    // Unqualified, the name means this class, which keeps every offset and count. The one written
    // as tt::CountingSource wraps another source and is used below for its largest read.
    explicit CountingSource(Bytes bytes) : base_(std::move(bytes)) {}
    std::int64_t size() const override { return base_.size(); }
    Bytes read(std::int64_t offset, std::int64_t count) const override {
        // Held over both the note and the read, so calls from several threads cannot disturb the
        // list. The note comes first, so a read that throws is listed too.
        std::lock_guard lock(mutex_);
        reads.emplace_back(offset, count);
        return base_.read(offset, count);
    }
    // Mutable because read() is const. Tests clear and inspect it directly, without the lock, so
    // no read may be running then.
    mutable std::vector<std::pair<std::int64_t, std::int64_t>> reads;

  private:
    DataSource base_;
    mutable std::mutex mutex_;
};

// MARK: mtools

tt::RunOptions mtoolsOptions(const char* zone = "UTC0") {
    tt::RunOptions o;
    // TZ decides how mtools converts between file times and the zoneless DOS dates. The UTF-8
    // locale lets names outside ASCII pass through its arguments and output.
    o.env = {{"MTOOLS_SKIP_CHECK", "1"}, {"LC_ALL", "C.UTF-8"}, {"TZ", zone}};
    return o;
}

tt::RunResult mtool(std::vector<std::string> args, const std::filesystem::path& image,
                    const char* zone = "UTC0") {
    // Goes right behind the program name, so args must not be empty: {"mdir", "::"} becomes
    // {"mdir", "-i", image, "::"}. That option makes "::" mean the image file.
    args.insert(args.begin() + 1, {"-i", image.string()});
    return tt::runOk(args, mtoolsOptions(zone));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the line end, and a final newline adds no empty line.
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// What `mdir -/ -b -a` lists: every file and folder, folders ending in "/".
std::vector<std::string> toolListing(const std::filesystem::path& image) {
    std::vector<std::string> out;
    for (auto& line : lines(mtool({"mdir", "-/", "-b", "-a", "::"}, image).outText())) {
        // Lines that do not start with "::" are not paths. Dropping the two colons leaves
        // "/Docs/", the form that paths() builds.
        if (line.rfind("::", 0) == 0) out.push_back(line.substr(2));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Attribute letters per path, as `mattrib -/` shows them.
std::map<std::string, std::string> toolAttributes(const std::filesystem::path& image) {
    std::map<std::string, std::string> out;
    for (auto& line : lines(mtool({"mattrib", "-/", "::"}, image).outText())) {
        auto at = line.find("::/");
        // Skips lines without a path and the root's own line, where nothing follows "::/".
        if (at == std::string::npos || line.size() == at + 3) continue;
        // The letters stand before the path. Cutting at + 2 keeps the leading slash, so the keys
        // match those of nodesByPath.
        out[line.substr(at + 2)] = line.substr(0, at);
    }
    return out;
}

std::int64_t toolFreeBytes(const std::filesystem::path& image) {
    for (auto& line : lines(mtool({"mdir", "-a", "::"}, image).outText())) {
        if (line.find("bytes free") == std::string::npos) continue;
        std::string digits;
        // mdir splits the number into groups with blanks, so the digits are collected across the
        // line: "1 457 664 bytes free" gives 1457664.
        for (char c : line)
            if (c >= '0' && c <= '9') digits += c;
        return std::stoll(digits);
    }
    // Marks the test as failed but lets it go on; -1 cannot equal a real count of free bytes.
    ADD_FAILURE() << "mdir printed no free space";
    return -1;
}

struct ToolImage {
    std::filesystem::path path;
    std::map<std::string, Bytes> files; // what went in, by path
};

// A volume made by mkfs.fat and filled by mtools: nested folders, long names in several
// scripts, hidden and system entries, a label, an empty file, a fragmented file and a
// folder that spans several clusters.
ToolImage makeToolImage(const tt::TempDir& dir, const std::string& kilobytes, const char* bits) {
    ToolImage out;
    out.path = dir / "volume.img";
    // -C creates the file, with its size given in KiB, and -F chooses 12-bit or 16-bit table
    // entries.
    tt::runOk({"mkfs.fat", "-C", "-F", bits, out.path.string(), kilobytes});
    auto host = [&](const std::string& name, Bytes data) {
        auto p = dir / "in" / name;
        std::filesystem::create_directories(p.parent_path());
        tt::writeFile(p, data);
        return p.string();
    };
    // Records the contents under the volume path, then copies them in. The host file is always "x"
    // and is overwritten each time, which works because mcopy has finished before the next call.
    auto copy = [&](const std::string& to, Bytes data) {
        out.files[to] = data;
        mtool({"mcopy", host("x", data), "::" + to}, out.path);
    };
    // Parents come before their children, as mmd creates the folders in the order given.
    mtool({"mmd", "::/Docs", "::/Docs/Deep", "::/Docs/Deep/Deeper", "::/Empty",
           u8(u8"::/Ünïcödé Ördner"), "::/Many"},
          out.path);
    copy(u8(u8"/Docs/Café.txt"), tt::randomBytes(3000, 1));
    copy(u8(u8"/Docs/Deep/日本語のファイル名.txt"), tt::randomBytes(700, 2));
    copy(u8(u8"/Ünïcödé Ördner/Ελληνικά и кириллица.dat"), tt::randomBytes(1, 3));
    copy("/Docs/Deep/Deeper/BIG.BIN", tt::randomBytes(70000, 4));
    copy("/ZERO.BIN", {});
    copy("/HIDDEN.TXT", tt::randomBytes(10, 5));
    copy("/SYSTEM.SYS", tt::randomBytes(20, 6));
    copy("/A.BIN", tt::randomBytes(5000, 7));
    copy("/B.BIN", tt::randomBytes(5000, 8));
    // Frees clusters that lie before those of B.BIN. With 512-byte clusters the 5000 bytes of
    // A.BIN leave a hole of 10, while the next file needs 24, so it cannot be stored in one run.
    mtool({"mdel", "::/A.BIN"}, out.path);
    // The map lists what the volume should hold in the end, and the file count is checked against
    // it.
    out.files.erase("/A.BIN");
    copy("/Fragmented file.bin", tt::randomBytes(12000, 9)); // fills A's hole, then more
    mtool({"mattrib", "+h", "::/HIDDEN.TXT"}, out.path);
    mtool({"mattrib", "+s", "::/SYSTEM.SYS"}, out.path);
    mtool({"mattrib", "+h", "::/Empty"}, out.path);
    // Long names take three entries each here, so this folder needs several clusters.
    std::vector<std::string> many{"mcopy"};
    // "A rather long name number 0.txt" has 31 characters: three pieces of 13 units and a short
    // entry. Forty such files make 160 entries of 32 bytes, 5120 bytes in all. The sizes go up in
    // steps of 37 from 0, so the first file is empty.
    for (int i = 0; i < 40; ++i) {
        std::string name = "A rather long name number " + std::to_string(i) + ".txt";
        Bytes data = tt::randomBytes(static_cast<std::size_t>(i * 37), 100 + i);
        many.push_back(host("many/" + name, data));
        out.files["/Many/" + name] = data;
    }
    many.push_back("::/Many/");
    mtool(many, out.path);
    mtool({"mlabel", "::TEST DISK"}, out.path);
    return out;
}

} // namespace

// MARK: Against mtools

TEST(FATVolume, ListsAndReadsWhatMtoolsWrote) {
    // Name order depends on the locale, so it is set here to give the same order on every machine.
    NameOrder::setLocaleForTesting("en_US");
    struct Case {
        const char* kilobytes;
        const char* bits;
        VolumeFormat format;
    };
    for (const Case& c :
         {Case{"1440", "12", VolumeFormat::fat12}, Case{"32768", "16", VolumeFormat::fat16}}) {
        SCOPED_TRACE(c.kilobytes);
        tt::TempDir dir;
        ToolImage image = makeToolImage(dir, c.kilobytes, c.bits);
        auto source = FileSource::open(image.path);
        ASSERT_TRUE(FATVolume::detect(*source));
        EXPECT_FALSE(FATVolume::isFAT32(*source));
        FATVolume volume(source, "Fallback");

        EXPECT_EQ(volume.format(), c.format);
        EXPECT_EQ(volume.name(), "TEST DISK");
        EXPECT_EQ(volume.root().name, "TEST DISK");
        EXPECT_EQ(volume.capacity(), std::filesystem::file_size(image.path));
        EXPECT_EQ(volume.free(), toolFreeBytes(image.path));
        EXPECT_EQ(volume.created(), std::nullopt);

        std::vector<std::string> ours;
        paths(volume.root(), "", ours);
        // Both lists are sorted as plain bytes, so this compares which paths exist. The order
        // shown to the user is checked separately just below.
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, toolListing(image.path));
        expectFoldersFirst(volume.root());
        EXPECT_EQ(volume.root().children->front().name, "Docs");
        // Numbers inside names are compared by value, so 2 follows 1. Plain text order would put
        // "number 10" third.
        EXPECT_EQ(child(volume.root(), "Many").children->at(2).name,
                  "A rather long name number 2.txt");

        auto nodes = nodesByPath(volume.root());
        for (const auto& [path, letters] : toolAttributes(image.path)) {
            // Must come before nodes[path], which would insert a null pointer for a path that is
            // not there.
            ASSERT_TRUE(nodes.count(path)) << path;
            bool invisible =
                letters.find('H') != std::string::npos || letters.find('S') != std::string::npos;
            const DiskNode& node = *nodes[path];
            // A node has Finder info just when mtools shows the hidden or system letter; a plain
            // file or folder must have none.
            EXPECT_EQ(node.finder.has_value(), invisible) << path;
            if (invisible) {
                EXPECT_TRUE(node.finder->isInvisible()) << path;
            }
        }

        for (const auto& [path, node] : nodes) {
            if (node->isFolder) continue;
            // mtype prints the raw contents, which makes mtools a second reader of the same
            // clusters.
            Bytes fromTool = mtool({"mtype", "::" + path}, image.path).out;
            Bytes fromUs = volume.read(*node, Fork::data);
            EXPECT_EQ(fromUs, fromTool) << path;
            EXPECT_EQ(node->dataSize, std::ssize(fromTool)) << path;
            EXPECT_TRUE(volume.read(*node, Fork::resource).empty());
            // Also compares with the bytes that went in, so a mistake shared by both readers would
            // not pass.
            if (image.files.count(path)) {
                EXPECT_EQ(fromUs, image.files[path]) << path;
            }
        }
        // The loop checks the files that exist; the equal count shows that none of those written
        // is missing from the tree.
        EXPECT_EQ(image.files.size() + 0, volume.root().allFiles().size());
    }
}

// mtools 4.0 cannot write a character outside the BMP (it keeps only its low 16 bits) and
// shows a surrogate pair as two underscores, so this long name is written here: iconv gives
// the UTF-16 units, and the pieces mtools wrote for a name of the same length take them.
TEST(FATVolume, LongNameOutsideTheBasicPlane) {
    tt::TempDir dir;
    auto path = dir / "volume.img";
    tt::runOk({"mkfs.fat", "-C", path.string(), "1440"});
    Bytes content = tt::randomBytes(600, 11);
    tt::writeFile(dir / "in", content);
    // XX holds the place of the emoji: two UTF-16 units, as many as its surrogate pair. The name
    // has 12 units either way, so the pieces keep their size and layout.
    mtool({"mcopy", (dir / "in").string(), "::/emoji XX.txt"}, path);

    std::string wanted = u8(u8"emoji \U0001F600.txt");
    tt::RunOptions iconvInput;
    iconvInput.input = Bytes(wanted.begin(), wanted.end());
    Bytes units = tt::runOk({"iconv", "-f", "UTF-8", "-t", "UTF-16LE"}, iconvInput).out;
    ASSERT_EQ(units.size(), 24u); // as many units as the placeholder

    Bytes image = tt::readFile(path);
    // The length is given because the text contains zeros: each ASCII letter is a byte followed by
    // 0 in UTF-16LE. A piece stores its first five units side by side, so these ten bytes are
    // found in one stretch.
    const std::string first5 = std::string("e\0m\0o\0j\0i\0", 10);
    auto at = std::search(image.begin(), image.end(), first5.begin(), first5.end());
    ASSERT_NE(at, image.end());
    // The units start at byte 1 of a piece, after its sequence number, so one step back is the
    // start of the 32-byte entry.
    auto piece = at - 1;
    // A piece keeps its units in three groups, at bytes 1, 14 and 28. Twelve units use five, six
    // and one places; the thirteenth, at byte 30, stays the terminator mtools wrote.
    static constexpr int offsets[12] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28};
    // Overwrites the units alone. The checksum in the piece covers the short name, which does not
    // change, so the piece still belongs to its entry.
    for (int i = 0; i < 12; ++i) {
        piece[offsets[i]] = units[2 * i];
        piece[offsets[i] + 1] = units[2 * i + 1];
    }
    FATVolume volume(std::make_shared<DataSource>(image), "Fallback");
    const DiskNode& node = child(volume.root(), wanted);
    EXPECT_EQ(volume.read(node, Fork::data), content);
}

// mtools writes DOS dates in its own zone; read in the same zone they name the same moment.
TEST(FATVolume, DatesReadInTheZoneThatWroteThem) {
    const char* zone = "EST5EDT,M3.2.0,M11.1.0";
    tt::TempDir dir;
    auto path = dir / "volume.img";
    tt::runOk({"mkfs.fat", "-C", path.string(), "1440"});
    auto host = dir / "in";
    tt::writeFile(host, std::string("dated"));
    // An even second, since DOS times count in steps of two. In June the zone is four hours behind
    // UTC, so the volume stores 09:45:20.
    Date when = utc(2021, 6, 15, 13, 45, 20);
    std::filesystem::last_write_time(
        host, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(when)));
    // -m keeps the host file's time instead of stamping the copy with the current one.
    mtool({"mcopy", "-m", host.string(), "::/DATED.TXT"}, path, zone);

    // Has to come before the volume is opened, because the dates are converted while the folders
    // are parsed.
    ScopedTimeZone reading(zone);
    FATVolume volume(FileSource::open(path), "Fallback");
    EXPECT_EQ(child(volume.root(), "DATED.TXT").modified, when);
    EXPECT_EQ(volume.modified(), when);
}

TEST(FATVolume, DOS1FloppiesWithoutBootSector) {
    struct Case {
        const char* format;
        std::int64_t size;
        std::int64_t clusters;
        std::int64_t clusterSize;
    };
    // 163,840 bytes are 320 sectors; 313 clusters of one sector leave 7 for the reserved sector,
    // the tables and the root. At 327,680 bytes there are 640 sectors, and 315 clusters of two
    // leave 10.
    const Case cases[] = {
        {"160", 163'840, 313, 512},
        {"180", 184'320, 351, 512},
        {"320", 327'680, 315, 1024},
        {"360", 368'640, 354, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        tt::TempDir dir;
        auto path = dir / "floppy.img";
        tt::runOk({"mformat", "-C", "-f", c.format, "-i", path.string(), "::"}, mtoolsOptions());
        Bytes content = tt::randomBytes(3000, 12);
        tt::writeFile(dir / "in", content);
        mtool({"mcopy", (dir / "in").string(), "::/FILE.BIN"}, path);
        // Taken while the boot sector is still in place; the volume has to reach the same figure
        // without it.
        std::int64_t toolFree = toolFreeBytes(path);

        Bytes image = tt::readFile(path);
        ASSERT_EQ(std::ssize(image), c.size);
        // Wipes the boot sector, so the geometry can come only from the table's first bytes and
        // the size of the image.
        std::fill(image.begin(), image.begin() + 512, 0);
        auto source = std::make_shared<DataSource>(image);
        auto geometry = FATVolume::Geometry::probe(*source);
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry, FATVolume::Geometry::dos1(*source));
        EXPECT_EQ(geometry->clusterCount(), c.clusters);
        // Without a boot sector there is no boot label, so the volume below takes the fallback
        // name.
        EXPECT_EQ(geometry->label, std::nullopt);

        FATVolume volume(source, "Old Floppy");
        EXPECT_EQ(volume.name(), "Old Floppy");
        EXPECT_EQ(volume.format(), VolumeFormat::fat12);
        EXPECT_EQ(volume.layout().clusterCount, c.clusters);
        EXPECT_EQ(volume.layout().clusterSize, c.clusterSize);
        EXPECT_EQ(volume.capacity(), c.size);
        EXPECT_EQ(volume.free(), toolFree);
        EXPECT_EQ(volume.read(child(volume.root(), "FILE.BIN"), Fork::data), content);

        image[513] = 0xFE; // the table no longer starts with media, FF, FF
        EXPECT_FALSE(FATVolume::detect(DataSource(image)));
        // Restored so that the extra byte is the one thing wrong in the next check.
        image[513] = 0xFF;
        image.push_back(0); // nor is the size exact
        EXPECT_FALSE(FATVolume::detect(DataSource(image)));
    }
}

TEST(FATVolume, FAT32IsRecognisedAndNotRead) {
    tt::TempDir dir;
    auto path = dir / "fat32.img";
    tt::runOk({"mkfs.fat", "-C", "-F", "32", path.string(), "34000"});
    auto source = FileSource::open(path);
    // Recognising FAT32 is separate from detect, so a caller can tell such a disk apart although
    // opening it fails like any unreadable boot sector.
    EXPECT_TRUE(FATVolume::isFAT32(*source));
    EXPECT_FALSE(FATVolume::detect(*source));
    EXPECT_EQ(errorOf([&] { FATVolume(source, "x"); }),
              DiskError::corrupt("DOS disk's boot sector"));

    // FAT12 and FAT16 boot sectors are not FAT32 ones, nor is a short source.
    Image floppy(Boot{});
    EXPECT_FALSE(FATVolume::isFAT32(*floppy.source()));
    // One byte short of a sector, too little to hold a boot sector.
    EXPECT_FALSE(FATVolume::isFAT32(DataSource(Bytes(511, 0))));
}

// MARK: Geometry

TEST(FATVolume, BootSectorChecks) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing. Each one
        // alters a fresh Boot, so a refusal can be put down to that change.
        void (*change)(Boot&);
        bool accepted;
    };
    // The default floppy has 33 sectors before its data: the boot sector, the tables and the root.
    // A total of 33 therefore leaves no data area and is refused.
    const Case cases[] = {
        {"plain floppy", [](Boot&) {}, true},
        {"jump without signature", [](Boot& b) { b.signature = false; }, true},
        {"signature without jump", [](Boot& b) { b.jump = false; }, true},
        {"neither", [](Boot& b) { b.jump = b.signature = false; }, false},
        {"256-byte sectors", [](Boot& b) { b.bytesPerSector = 256; }, false},
        {"3 sectors per cluster", [](Boot& b) { b.sectorsPerCluster = 3; }, false},
        {"0 sectors per cluster", [](Boot& b) { b.sectorsPerCluster = 0; }, false},
        {"no reserved sectors", [](Boot& b) { b.reservedSectors = 0; }, false},
        {"3 tables", [](Boot& b) { b.fatCount = 3; }, false},
        {"1 table", [](Boot& b) { b.fatCount = 1; }, true},
        {"media 0xEF", [](Boot& b) { b.media = 0xEF; }, false},
        {"media 0x00", [](Boot& b) { b.media = 0x00; }, true},
        {"no root entries", [](Boot& b) { b.rootEntries = 0; }, false},
        {"no table sectors", [](Boot& b) { b.sectorsPerFAT = 0; }, false},
        {"data starts at the end", [](Boot& b) { b.totalSectors = 33; }, false},
        {"32-bit total", [](Boot& b) { b.wideTotal = true; }, true},
    };
    for (const auto& c : cases) {
        Boot boot;
        c.change(boot);
        Image image(boot);
        EXPECT_EQ(FATVolume::detect(*image.source()), c.accepted) << c.what;
    }

    Boot wide;
    wide.wideTotal = true;
    auto g = FATVolume::Geometry::probe(*Image(wide).source());
    ASSERT_TRUE(g);
    // The total is read from the 32-bit field here and must match the usual one: 2880 sectors less
    // the 33 before the data are 2847 clusters of one sector.
    EXPECT_EQ(g->totalSectors, 2880);
    EXPECT_EQ(g->clusterCount(), 2847);

    // The source must reach the data area; the data area itself may be cut short.
    Boot floppy;
    Image full(floppy);
    // Ends exactly where the data area begins, at byte 16,896. That is the shortest accepted
    // source, and one byte less is refused.
    Bytes head(full.bytes.begin(), full.bytes.begin() + 33 * 512);
    EXPECT_TRUE(FATVolume::detect(DataSource(head)));
    head.pop_back();
    EXPECT_FALSE(FATVolume::detect(DataSource(head)));
    EXPECT_FALSE(FATVolume::detect(DataSource(Bytes(511, 0xEB))));
    EXPECT_EQ(errorOf([] { FATVolume(std::make_shared<DataSource>(Bytes(4096, 0)), "x"); }),
              DiskError::corrupt("DOS disk's boot sector"));
}

TEST(FATVolume, ClusterCountBoundaries) {
    struct Case {
        std::int64_t clusters;
        std::optional<VolumeFormat> format;
    };
    // The cluster count alone decides the format: up to 4084 is FAT12, 4085 to 65524 is FAT16, and
    // more is not read here. Each limit is tried from both sides.
    const Case cases[] = {
        {1, VolumeFormat::fat12},     {4084, VolumeFormat::fat12}, {4085, VolumeFormat::fat16},
        {65524, VolumeFormat::fat16}, {65525, std::nullopt},
    };
    for (const auto& c : cases) {
        Boot boot;
        boot.fatCount = 1;
        boot.rootEntries = 16;
        boot.sectorsPerFAT = 1;
        // Three sectors come before the data: the reserved one, one table and a root of 16 entries
        // of 32 bytes, which fill 512. Clusters are one sector, so the rest of the total is their
        // count.
        boot.totalSectors = 3 + c.clusters;
        // Only the parameters, the table and the root are there.
        Image image(boot, 3 * 512);
        auto source = image.source();
        ASSERT_EQ(image.clusterCount(), c.clusters);
        EXPECT_EQ(FATVolume::detect(*source), c.format.has_value()) << c.clusters;
        if (!c.format) continue;
        EXPECT_EQ(FATVolume::Geometry::probe(*source)->clusterCount(), c.clusters);
        FATVolume volume(source, "x");
        EXPECT_EQ(volume.format(), *c.format) << c.clusters;
        // A one-sector table holds 341 FAT12 or 256 FAT16 entries; those past it are not free.
        std::int64_t inTable = *c.format == VolumeFormat::fat12 ? 341 : 256;
        EXPECT_EQ(volume.free(), std::min(c.clusters, inTable - 2) * 512) << c.clusters;
    }
}

TEST(FATVolume, Labels) {
    struct Case {
        const char* what;
        std::optional<std::string> bootLabel;
        std::vector<std::string> rootLabels;
        std::string name;
    };
    // The first label entry in the root comes first, then the boot label, then the fallback. A
    // blank or placeholder label hands over to the next source, but a blank first root entry does
    // not give the second one a turn.
    const Case cases[] = {
        {"boot label", "BOOTLABEL", {}, "BOOTLABEL"},
        {"NO NAME", "NO NAME", {}, "Fallback"},
        {"blank", "           ", {}, "Fallback"},
        {"0xFF padding", "\xFF\xFF\xFF", {}, "Fallback"},
        {"root entry wins", "BOOTLABEL", {"ROOTLABEL  "}, "ROOTLABEL"},
        {"first root entry wins", "BOOTLABEL", {"FIRST      ", "SECOND     "}, "FIRST"},
        {"a blank first entry falls back",
         "BOOTLABEL",
         {"           ", "SECOND     "},
         "BOOTLABEL"},
        {"spaces inside stay", std::nullopt, {"MY  DISK   "}, "MY  DISK"},
        {"code page 437",
         std::nullopt,
         {"\x8E"
          "RGER      "},
         u8(u8"ÄRGER")},
    };
    for (const auto& c : cases) {
        Boot boot;
        boot.label = c.bootLabel;
        Image image(boot);
        int index = 0;
        for (const auto& label : c.rootLabels)
            image.rootEntry(index++, entry(label, 0x08));
        auto volume = open(image, "Fallback");
        EXPECT_EQ(volume->name(), c.name) << c.what;
        // Labels name the volume and must not appear as files.
        EXPECT_TRUE(volume->root().children->empty()) << c.what;
    }

    // A label entry inside a folder makes no node and names nothing.
    Image image(Boot{});
    // Cluster 2 becomes a folder holding a label and a file, to show that only root entries can
    // name the volume.
    image.rootEntry(0, entry("SUB        ", 0x10, 2));
    image.chain({2});
    image.folderEntry(2, 0, entry("INNER      ", 0x08));
    image.folderEntry(2, 1, entry("FILE    TXT", 0x20));
    auto volume = open(image, "Fallback");
    EXPECT_EQ(volume->name(), "Fallback");
    const DiskNode& sub = child(volume->root(), "SUB");
    ASSERT_EQ(sub.children->size(), 1u);
    EXPECT_EQ(sub.children->at(0).name, "FILE.TXT");
}

// MARK: Tree

TEST(FATVolume, IdsInOnDiskOrderAndFoldersFirst) {
    // Numbers are given while walking, going into a folder as soon as it is met: ZFIRST is f1,
    // MIDDLE f2, its INSIDE f3 and ALAST f4. Sorting comes afterwards and leaves the ids alone.
    Image image(Boot{});
    image.rootEntry(0, entry("ZFIRST  TXT", 0x20));
    image.rootEntry(1, entry("MIDDLE     ", 0x10, 2));
    image.rootEntry(2, entry("ALAST   TXT", 0x20));
    image.chain({2});
    image.folderEntry(2, 0, entry(".          ", 0x10, 2));
    image.folderEntry(2, 1, entry("..         ", 0x10, 0));
    image.folderEntry(2, 2, entry("INSIDE  TXT", 0x20));
    auto volume = open(image);
    const auto& top = *volume->root().children;
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(volume->root().id, "root");
    EXPECT_EQ(top[0].name, "MIDDLE");
    EXPECT_EQ(top[0].id, "f2");
    EXPECT_EQ(top[1].name, "ALAST.TXT");
    EXPECT_EQ(top[1].id, "f4");
    EXPECT_EQ(top[2].name, "ZFIRST.TXT");
    EXPECT_EQ(top[2].id, "f1");
    ASSERT_EQ(top[0].children->size(), 1u); // "." and ".." make no nodes
    EXPECT_EQ(top[0].children->at(0).id, "f3");
}

TEST(FATVolume, FoldersThatPointBackShowEmpty) {
    Image image(Boot{});
    // The walk goes in on-disk order, so A is the first to use cluster 2 and gets its contents. B
    // names the same cluster later and stays empty, which also keeps a loop from running forever.
    image.rootEntry(0, entry("A          ", 0x10, 2));
    image.rootEntry(1, entry("B          ", 0x10, 2)); // the same folder again
    // Data clusters are numbered from 2, so neither 0 nor 1 leads to a folder's contents.
    image.rootEntry(2, entry("ZERO       ", 0x10, 0));
    image.rootEntry(3, entry("ONE        ", 0x10, 1));
    image.chain({2});
    image.folderEntry(2, 0, entry("LOOP       ", 0x10, 2)); // itself
    image.folderEntry(2, 1, entry("ROOT       ", 0x10, 0));
    image.folderEntry(2, 2, entry("FILE       ", 0x20));
    auto volume = open(image);
    const DiskNode& a = child(volume->root(), "A");
    EXPECT_EQ(a.children->size(), 3u);
    EXPECT_TRUE(child(a, "LOOP").children->empty());
    EXPECT_TRUE(child(a, "ROOT").children->empty());
    for (const char* name : {"B", "ZERO", "ONE"}) {
        const DiskNode& n = child(volume->root(), name);
        EXPECT_TRUE(n.isFolder && n.children && n.children->empty()) << name;
    }
    // One file and six folders: A, B, ZERO and ONE in the root, LOOP and ROOT inside A. The empty
    // ones still count.
    EXPECT_EQ(volume->root().totals(), (DiskNode::Totals{1, 6, 0}));
}

TEST(FATVolume, ModifiedIsTheLatestDateAnywhere) {
    ScopedTimeZone zone("UTC0");
    Image image(Boot{});
    image.rootEntry(0, entry("OLD     TXT", 0x20, 0, 0, dosDate(1990, 1, 1)));
    image.rootEntry(1, entry("SUB        ", 0x10, 2, 0, dosDate(1991, 1, 1)));
    // The latest date in the image, yet it must not count because a label makes no node. The same
    // goes for the "." entry from 2029 below.
    image.rootEntry(2, entry("LABEL      ", 0x08, 0, 0, dosDate(2030, 1, 1)));
    image.chain({2});
    image.folderEntry(2, 0, entry(".          ", 0x10, 2, 0, dosDate(2029, 1, 1)));
    image.folderEntry(2, 1, entry("NEW     TXT", 0x20, 0, 0, dosDate(2005, 5, 5)));
    auto volume = open(image);
    // The newest file lies inside a folder dated 1991, so a folder's own date is not enough; its
    // contents have to be searched as well.
    EXPECT_EQ(volume->modified(), utc(2005, 5, 5));
    EXPECT_EQ(volume->root().modified, utc(2005, 5, 5));
    EXPECT_EQ(volume->created(), std::nullopt);

    Image undated(Boot{});
    undated.rootEntry(0, entry("FILE    TXT", 0x20));
    EXPECT_EQ(open(undated)->modified(), std::nullopt);
}

// MARK: Chains

TEST(FATVolume, FAT12EntriesSharePairsOfBytes) {
    FATVolume::Layout layout;
    layout.kind = FATVolume::Kind::fat12;
    // An entry takes a byte and a half, so entry 2 starts at byte 3: 34 12 reads as 0x1234, and
    // the low 12 bits are 0x234. Entry 3 starts at byte 4: 12 AB reads as 0xAB12, and the high 12
    // bits are 0xAB1.
    layout.fat = {0xF0, 0xFF, 0xFF, 0x34, 0x12, 0xAB, 0xCD};
    EXPECT_EQ(layout.entry(2), 0x234u);
    EXPECT_EQ(layout.entry(3), 0xAB1u);
    EXPECT_EQ(layout.entry(4), std::nullopt); // its bytes 6 and 7 run past the table
    layout.kind = FATVolume::Kind::fat16;
    // FAT16 entries take two bytes each, so entry 1 is bytes 2 and 3, FF 34. Entry 3 would need
    // byte 7, one past the end.
    EXPECT_EQ(layout.entry(1), 0x34FFu);
    EXPECT_EQ(layout.entry(3), std::nullopt);
    // Three clusters are numbered 2 to 4, but eight bytes hold entries 0 to 3. Cluster 4 has no
    // entry and is not counted, which leaves two free.
    EXPECT_EQ(FATVolume::freeClusters({0, 0, 0, 0, 0, 0, 0, 0}, FATVolume::Kind::fat16, 3), 2);
    EXPECT_EQ(FATVolume::freeClusters({}, FATVolume::Kind::fat12, 0), std::nullopt);
}

TEST(FATVolume, DamagedChains) {
    struct Case {
        const char* what;
        std::uint32_t first;
        std::uint32_t size;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
        std::optional<DiskError> error;
    };
    // Two kinds of failure: a link to a cluster that cannot follow is corrupt, while a chain that
    // ends before the stated size is truncated.
    const auto chain = DiskError::corrupt("file's cluster chain");
    const auto shortFile = DiskError::truncated("file");
    // Clusters are 512 bytes, so 1500 bytes need three and 5000 need ten. The data area has 2847
    // clusters numbered from 2, so 2848 is the last one and 2849 lies past it. The end mark 0xFF8
    // is larger still, but as a first cluster it means an empty chain, not a bad number.
    const Case cases[] = {
        {"whole chain", 2, 1500, {{2, 3}, {3, 4}, {4, 0xFFF}}, std::nullopt},
        {"loop", 2, 5000, {{2, 3}, {3, 2}}, chain},
        {"loop onto itself", 2, 5000, {{2, 2}}, chain},
        {"bad-cluster mark", 2, 1500, {{2, 0xFF7}}, chain},
        {"past the data area", 2, 1500, {{2, 2849}}, chain},
        {"first cluster past the data area", 2849, 10, {}, chain},
        {"ends early", 2, 1500, {{2, 3}, {3, 0xFFF}}, shortFile},
        {"free entry ends it", 2, 1500, {{2, 0}}, shortFile},
        {"first cluster 0", 0, 10, {}, shortFile},
        {"first cluster 1", 1, 10, {}, shortFile},
        {"first cluster at the end mark", 0xFF8, 10, {}, shortFile},
    };
    for (const auto& c : cases) {
        Image image(Boot{});
        for (auto [from, to] : c.links)
            image.link(from, to);
        image.rootEntry(0, entry("DAMAGED BIN", 0x20, c.first, c.size));
        // Uses cluster 100, which none of the damaged chains touches, so it has to stay readable
        // in every case.
        image.rootEntry(1, entry("GOOD    BIN", 0x20, 100, 3));
        image.chain({100});
        image.put(image.clusterOffset(100), Bytes{1, 2, 3});
        // Opening succeeds in every case, because a file's chain is not checked until its data is
        // asked for.
        auto volume = open(image);
        auto error =
            errorOf([&] { volume->read(child(volume->root(), "DAMAGED.BIN"), Fork::data); });
        EXPECT_EQ(error, c.error) << c.what;
        // The fork as a source of pieces makes the same checks before reading anything.
        const DiskNode& damaged = child(volume->root(), "DAMAGED.BIN");
        // Stays null when forkSource throws, and the contents are compared only if it did not.
        ByteSourcePtr pieces;
        EXPECT_EQ(errorOf([&] { pieces = volume->forkSource(damaged, Fork::data); }), c.error)
            << c.what;
        if (pieces) {
            EXPECT_EQ(pieces->all(), volume->read(damaged, Fork::data)) << c.what;
        }
        // A failed read leaves the volume usable.
        EXPECT_EQ(volume->read(child(volume->root(), "GOOD.BIN"), Fork::data), (Bytes{1, 2, 3}))
            << c.what;
    }
}

TEST(FATVolume, DamagedFolderChainFailsTheOpening) {
    Image looping(Boot{});
    // Folder contents are needed to build the tree, so a loop here already fails the opening,
    // unlike a loop in a file.
    looping.rootEntry(0, entry("SUB        ", 0x10, 2));
    looping.link(2, 3);
    looping.link(3, 2);
    EXPECT_EQ(errorOf([&] { open(looping); }), DiskError::corrupt("file's cluster chain"));

    // A folder whose clusters lie past the end of a cut image fails with the source's error;
    // the same image opens when only a file lies there, and reading that file fails.
    Boot boot;
    // The image ends where cluster 10 would start. The tables and the root are whole, so cluster
    // 20 can be linked but not read.
    Image cut(boot, Image(boot).clusterOffset(10));
    cut.rootEntry(0, entry("SUB        ", 0x10, 20));
    cut.chain({20});
    EXPECT_EQ(errorOf([&] { open(cut); }), DiskError::truncated("image"));
    // Replaces the folder in slot 0 with a file on the same cluster. Opening reads folders and not
    // file data, so it now succeeds.
    cut.rootEntry(0, entry("FAR     BIN", 0x20, 20, 10));
    auto volume = open(cut);
    EXPECT_EQ(errorOf([&] { volume->read(child(volume->root(), "FAR.BIN"), Fork::data); }),
              DiskError::truncated("image"));
}

TEST(FATVolume, ReadsOnlyWhatItNeeds) {
    Boot boot;
    boot.sectorsPerCluster = 4; // 2048-byte clusters
    Image image(boot);
    image.rootEntry(0, entry("ONE     BIN", 0x20, 2, 1));
    image.rootEntry(1, entry("EMPTY   BIN", 0x20, 0, 0));
    image.chain({2});
    image.put(image.clusterOffset(2), Bytes{0x42, 0x43});
    auto source = std::make_shared<CountingSource>(image.bytes);
    FATVolume volume(source, "x");
    // Forgets the reads made while opening, so the list holds what the next call needs.
    source->reads.clear();
    EXPECT_EQ(volume.read(child(volume.root(), "ONE.BIN"), Fork::data), Bytes{0x42});
    // A file of one byte causes one read of one byte, not of its whole 2048-byte cluster; the 0x43
    // behind it is never fetched.
    EXPECT_EQ(source->reads,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{image.clusterOffset(2), 1}}));
    source->reads.clear();
    EXPECT_TRUE(volume.read(child(volume.root(), "EMPTY.BIN"), Fork::data).empty());
    EXPECT_TRUE(volume.read(volume.root(), Fork::data).empty());
    DiskNode foreign;
    // A location of another volume type. The node cannot be looked up here, and the answer is
    // empty data without touching the source.
    foreign.location = MFSLocation{2, 10, 0, 0};
    EXPECT_TRUE(volume.read(foreign, Fork::data).empty());
    EXPECT_TRUE(source->reads.empty());
}

// A fragmented file of several MB copied out in pieces, byte for byte as mcopy copies it;
// clusters that follow each other are read together, never more than a piece at a time.
TEST(FATVolume, LargeFileCopiesInPiecesAsMcopyDoes) {
    tt::TempDir dir;
    auto path = dir / "volume.img";
    tt::runOk({"mkfs.fat", "-C", "-F", "16", path.string(), "32768"});
    auto put = [&](const std::string& name, const Bytes& data) {
        tt::writeFile(dir / "x", data);
        mtool({"mcopy", (dir / "x").string(), "::/" + name}, path);
    };
    put("A.BIN", tt::randomBytes(20000, 1));
    put("B.BIN", tt::randomBytes(5000, 2));
    mtool({"mdel", "::/A.BIN"}, path);
    // The odd 12,345 bytes keep the file from ending on a whole cluster, so the last piece has to
    // be cut to size.
    Bytes big = tt::randomBytes(3 * 1024 * 1024 + 12345, 3);
    // A whole MiB of zeros in the middle must be copied out like other data.
    std::fill(big.begin() + 1024 * 1024, big.begin() + 2 * 1024 * 1024, 0);
    put("BIG.BIN", big); // fills A's hole, then goes on after B
    mtool({"mcopy", "::/BIG.BIN", (dir / "from-mcopy").string()}, path);
    Bytes fromTool = tt::readFile(dir / "from-mcopy");
    ASSERT_EQ(fromTool, big);

    auto counting = std::make_shared<tt::CountingSource>(FileSource::open(path));
    auto volume = std::make_shared<FATVolume>(counting, "x");
    const DiskNode& node = child(volume->root(), "BIG.BIN");
    // The data fork is expected as a RunSource, whose list of runs shows how the clusters were
    // joined.
    auto runs = std::dynamic_pointer_cast<const RunSource>(volume->forkSource(node, Fork::data));
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->runs().size(), 2u); // A's hole, then the clusters after B
    // Opening has already read through this source, so the mark is reset to measure the copying
    // alone.
    counting->largest = 0;
    tt::TempDir out;
    auto written = ForkWriter::write(*volume, node, out.path(), ForkFormat::dataOnly).written;
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(tt::readFile(written[0]), fromTool);
    // The upper limit shows that a long run is still read piece by piece, so the memory needed
    // does not grow with the file.
    EXPECT_LE(counting->largest, ForkWriter::pieceBytes);
    EXPECT_GT(counting->largest, 32 * 1024); // runs, not cluster by cluster
}

TEST(FATVolume, DataAreaSmallerThanACluster) {
    Boot boot;
    boot.sectorsPerCluster = 8;
    // The 33 sectors before the data plus seven: a cluster needs eight, so the count rounds down
    // to zero.
    boot.totalSectors = 33 + 7; // seven sectors after the root: no whole cluster
    Image image(boot);
    image.rootEntry(0, entry("FILE    BIN", 0x20, 2, 10));
    image.rootEntry(1, entry("EMPTY   BIN", 0x20, 2, 0));
    auto volume = open(image);
    EXPECT_EQ(volume->layout().clusterCount, 0);
    // With no clusters there is no free space to state, so the result is nullopt and not 0.
    EXPECT_EQ(volume->free(), std::nullopt);
    EXPECT_EQ(errorOf([&] { volume->read(child(volume->root(), "FILE.BIN"), Fork::data); }),
              DiskError::corrupt("file's cluster chain"));
    // The entry names cluster 2, which does not exist here, but a size of 0 means that the chain
    // is not followed.
    EXPECT_TRUE(volume->read(child(volume->root(), "EMPTY.BIN"), Fork::data).empty());
}

// MARK: Limits

// Each folder holds the next, 33,000 deep. Walking them all would exhaust the stack.
TEST(FATVolume, DeepFoldersStopShowingContents) {
    const std::uint32_t levels = 33'000;
    Boot boot;
    boot.fatCount = 1;
    boot.rootEntries = 16;
    // At 256 entries a sector, 130 sectors hold 33,280 entries, enough for the 33,000 folders and
    // the two reserved entries.
    boot.sectorsPerFAT = 130;
    boot.totalSectors = 1 + 130 + 1 + levels + 10;
    Image image(boot);
    // The cluster count has to be in the FAT16 range, or 0xFFFF below would not be an entry of the
    // table's width.
    ASSERT_TRUE(image.isFAT16());
    image.rootEntry(0, entry("D          ", 0x10, 2));
    for (std::uint32_t c = 2; c < 2 + levels; ++c) {
        // Each folder is a chain of one cluster that ends at once. Its third entry leads to the
        // next cluster, except in the last folder.
        image.link(c, 0xFFFF);
        image.folderEntry(c, 0, entry(".          ", 0x10, c));
        image.folderEntry(c, 1, entry("..         ", 0x10, c - 1));
        if (c + 1 < 2 + levels) image.folderEntry(c, 2, entry("D          ", 0x10, c + 1));
    }
    auto volume = open(image);
    int depth = 0;
    const DiskNode* node = &volume->root();
    // Goes down in a loop, not by recursion, and stops at the first folder shown without contents.
    while (!node->children->empty()) {
        node = &node->children->front();
        ++depth;
    }
    // The folder at the limit is still listed, as a folder with an empty list of children; what
    // lies below it is left out without an error.
    EXPECT_EQ(depth, FATVolume::maxDepth);
    EXPECT_TRUE(node->isFolder);
    EXPECT_EQ(volume->root().totals().folders, FATVolume::maxDepth);
}

TEST(FATVolume, EntryBudgetEndsTheWalkQuietly) {
    Boot boot;
    // 64 sectors of 512 bytes are 32,768 bytes, and an entry takes 32.
    boot.sectorsPerCluster = 64; // 1024 entries a cluster
    boot.fatCount = 1;
    boot.rootEntries = 16;
    boot.sectorsPerFAT = 1;
    boot.totalSectors = 3 + 112 * 64;
    Image image(boot);
    image.rootEntry(0, entry("BIG        ", 0x10, 2));
    std::vector<std::uint32_t> clusters;
    for (std::uint32_t c = 2; c < 2 + 110; ++c)
        clusters.push_back(c);
    image.chain(clusters);
    Bytes file = entry("FILE    TXT", 0x20);
    image.folderEntry(2, 0, entry(".          ", 0x10, 2));
    image.folderEntry(2, 1, entry("..         ", 0x10, 0));
    // Fills 110 clusters with 112,640 entries, more than the walk is willing to examine. The index
    // runs past the first cluster, so the chain has to be consecutive.
    for (int i = 2; i < 110 * 1024; ++i)
        image.folderEntry(2, i, file); // the clusters lie one after another
    auto volume = open(image);
    // 99,999 entries are examined: the folder, "." and "..", and 99,996 files.
    EXPECT_EQ(volume->root().totals(), (DiskNode::Totals{99'996, 1, 0}));
    // "." and ".." use up the budget but get no id. BIG is f1, so its 99,996 files run from f2 to
    // f99997.
    EXPECT_EQ(volume->root().children->front().children->back().id, "f99997");
}

TEST(FATVolume, HugeFolderIsRefused) {
    Boot boot;
    boot.sectorsPerCluster = 64; // 32 KiB clusters
    boot.fatCount = 1;
    boot.rootEntries = 16;
    // 17 sectors hold 4352 entries of two bytes, enough for the 4100 clusters and the two reserved
    // entries.
    boot.sectorsPerFAT = 17;
    boot.totalSectors = 19 + 4100 * 64;
    // Just the 19 sectors before the data are kept in memory: the boot sector, the table and the
    // root. Everything behind them is served as zeros.
    Image head(boot, 19 * 512);
    ASSERT_TRUE(head.isFAT16());
    head.rootEntry(0, entry("HUGE       ", 0x10, 2));
    // Consecutive cluster numbers from 2, so a count of 2048 ends at cluster 2049.
    auto chainOf = [](std::uint32_t count) {
        std::vector<std::uint32_t> c;
        for (std::uint32_t i = 0; i < count; ++i)
            c.push_back(2 + i);
        return c;
    };
    std::int64_t size = boot.totalSectors * 512;

    head.chain(chainOf(2048)); // exactly 64 MiB of (empty) folder
    FATVolume fits(std::make_shared<ZeroTailSource>(head.bytes, size), "x");
    // The folder's first byte is 0, which ends a directory at once, so it opens without children.
    EXPECT_TRUE(child(fits.root(), "HUGE").children->empty());

    // One cluster more: 2049, the end of the chain before, now leads on to 2050. At 64 MiB and 32
    // KiB the folder is over the limit, and opening is refused although every cluster lies inside
    // the volume.
    head.chain(chainOf(2049));
    EXPECT_EQ(errorOf([&] { FATVolume(std::make_shared<ZeroTailSource>(head.bytes, size), "x"); }),
              DiskError::corrupt("folder"));
}

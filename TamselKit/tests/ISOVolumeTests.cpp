/*
 * Checks how ISOVolume turns an ISO 9660 image into a tree of nodes, and how ISODate reads the two
 * date forms. Images come from two places: genisoimage and xorriso write real ones, whose contents
 * are compared with isoinfo or the source files, while ISOBuilder lays out by hand the shapes a
 * test needs exactly. An image is opened through openIso or straight into an ISOVolume, and the
 * nodes are then examined by id, name, order, date and content. The tests build their own images
 * and share only the two names and the helpers below, so they can run in any order. Those that use
 * runOk need the disc tools to be installed.
 */
#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "support/CountingSource.h"
#include "support/ISOBuilder.h"
#include "support/TestSupport.h"
#include "volumes/ISOVolume.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

using namespace tamsel;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;
using tt::ISORecord;

namespace {

// Every character here fits in one UCS-2 unit, so a Joliet tree can store the name as it is. A
// plain ISO tree cannot, which is why the plain test counts this file instead of looking it up by
// name.
const std::string unicodeName = "Ünïcødé ✓ file.txt";
// At 69 characters this is over Joliet's usual limit of 64, so both tools below need their option
// for long Joliet names.
const std::string longName =
    "A rather long Mixed-Case name, well past the old eight dot three.text";

// A small tree that the mastering tools turn into images.
fs::path makeSourceTree(const tt::TempDir& dir) {
    fs::path src = dir / "src";
    fs::create_directories(src / "Sub" / "Deeper");
    tt::writeFile(src / "README.TXT", std::string("Read me first.\n"));
    // The sizes leave the last block partly filled: 5000 is two blocks of 2048 and 904 bytes, and
    // 4097 is two blocks and a single byte. A read rounded to whole blocks would not match.
    tt::writeFile(src / "Sub" / longName, tt::randomBytes(5000, 7));
    tt::writeFile(src / "Sub" / "Deeper" / "data.bin", tt::randomBytes(4097, 8));
    tt::writeFile(src / unicodeName, std::string("é\n"));
    return src;
}

// Opening walks the whole tree, so a damaged directory makes this throw rather than a later read;
// the Refusals test depends on that.
std::shared_ptr<ISOVolume> openIso(const fs::path& path) {
    return std::make_shared<ISOVolume>(FileSource::open(path));
}

std::shared_ptr<ISOVolume> openIso(Bytes image) {
    return std::make_shared<ISOVolume>(std::make_shared<DataSource>(std::move(image)));
}

// Every node below the root by id.
std::map<std::string, DiskNode> byId(const Volume& volume) {
    // The nodes are copied, and emplace keeps the first of two nodes with one id. A duplicate
    // would vanish here unnoticed, so the tests about unique ids work on the flattened list
    // instead.
    std::map<std::string, DiskNode> out;
    for (const DiskNode& node : volume.root().flattened())
        if (node.id != volume.root().id) out.emplace(node.id, node);
    return out;
}

std::vector<std::string> names(const DiskNode& folder) {
    std::vector<std::string> out;
    // The folder must have its children set, since they are dereferenced unchecked. Their order is
    // kept, which lets callers test sorting as well.
    for (const DiskNode& child : *folder.children)
        out.push_back(child.name);
    return out;
}

// The path has to be spelled as isoinfo knows it: with ";1" in the plain tree, as in
// "/README.TXT;1", and without a version for the Joliet paths used here.
Bytes isoinfoExtract(const fs::path& image, const std::string& path, bool joliet) {
    std::vector<std::string> argv{"isoinfo", "-i", image.string()};
    if (joliet) argv.push_back("-J");
    argv.insert(argv.end(), {"-x", path});
    return tt::runOk(argv).out;
}

// The root directory at 20, further directories and file data after it.
tt::ISOBuilder plainImage(const std::vector<ISORecord>& rootRecords, std::uint32_t blocks = 1) {
    // The blocks argument sets both the length given in the descriptor and the space the records
    // get, so the two agree. Block 20 up to 20 + blocks belongs to the root; callers must put
    // their own data after it.
    tt::ISOBuilder b;
    b.descriptor(16, 1, tt::ascii("HANDMADE"), 20, blocks * 2048);
    b.terminator(17);
    b.directory(20, 20, rootRecords, blocks);
    return b;
}

} // namespace

TEST(ISOVolume, PlainNamesAndDataMatchIsoinfo) {
    tt::TempDir dir;
    fs::path src = makeSourceTree(dir);
    fs::path image = dir / "plain.iso";
    tt::runOk({"genisoimage", "-quiet", "-o", image.string(), "-V", "PLAIN_VOL", src.string()});
    auto volume = openIso(image);

    EXPECT_EQ(volume->name(), "PLAIN_VOL");
    EXPECT_EQ(volume->format(), VolumeFormat::iso9660);
    EXPECT_EQ(volume->blockSize(), 2048);
    EXPECT_FALSE(volume->free());
    EXPECT_FALSE(volume->modified());
    std::string info = tt::runOk({"isoinfo", "-d", "-i", image.string()}).outText();
    auto at = info.find("Volume size is: ");
    ASSERT_NE(at, std::string::npos);
    // "Volume size is: " is 16 characters long, so the number starts at at + 16. isoinfo counts
    // blocks, capacity counts bytes.
    EXPECT_EQ(volume->capacity(), std::stoll(info.substr(at + 16)) * 2048);

    const DiskNode& root = volume->root();
    EXPECT_EQ(root.id, "iso:/");
    EXPECT_EQ(root.name, "PLAIN_VOL");
    // Eight-dot-three names lose their ";1" version; the mangled names come from genisoimage.
    std::map<std::string, DiskNode> nodes = byId(*volume);
    ASSERT_TRUE(nodes.count("iso:/README.TXT"));
    ASSERT_TRUE(nodes.count("iso:/SUB"));
    ASSERT_TRUE(nodes.count("iso:/SUB/DEEPER/DATA.BIN"));
    EXPECT_TRUE(nodes.at("iso:/SUB").isFolder);
    EXPECT_EQ(nodes.at("iso:/README.TXT").name, "README.TXT");

    int files = 0;
    for (const auto& [id, node] : nodes) {
        if (node.isFolder) continue;
        ++files;
        // Dropping the four characters of "iso:" and adding the version turns "iso:/README.TXT"
        // into "/README.TXT;1", the spelling isoinfo wants.
        std::string path = id.substr(4) + ";1";
        Bytes data = volume->read(node, Fork::data);
        EXPECT_EQ(data, isoinfoExtract(image, path, false)) << id;
        EXPECT_EQ(node.dataSize, static_cast<std::int64_t>(data.size()));
        EXPECT_TRUE(volume->read(node, Fork::resource).empty());
    }
    // Without this count the loop would also pass on a tree that had lost some of its files.
    EXPECT_EQ(files, 4);
    EXPECT_EQ(volume->read(nodes.at("iso:/README.TXT"), Fork::data),
              tt::readFile(src / "README.TXT"));
    // Reading a folder gives no bytes and is not an error.
    EXPECT_TRUE(volume->read(root, Fork::data).empty());
}

TEST(ISOVolume, JolietNamesAndVolumeName) {
    tt::TempDir dir;
    fs::path src = makeSourceTree(dir);
    struct Maker {
        const char* label;
        std::vector<std::string> argv;
        std::string volumeName;
    };
    // Both command lines are built with this one path, so the makers have to run one after the
    // other.
    fs::path image = dir / "joliet.iso";
    std::vector<Maker> makers{
        // The Joliet volume name holds 16 characters; the primary one keeps all 21.
        {"genisoimage",
         {"genisoimage", "-quiet", "-J", "-joliet-long", "-input-charset", "utf-8", "-V",
          "Long Volume Name Über", "-o", image.string(), src.string()},
         "Long Volume Name"},
        {"xorriso",
         {"xorriso", "-outdev", image.string(), "-rockridge", "off", "-joliet", "on", "-compliance",
          "joliet_long_names", "-volid", "Mixed Vol", "-map", src.string(), "/"},
         "Mixed Vol"},
    };
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.label);
        // The second tool must start with no file in place, not with the image the first one left.
        fs::remove(image);
        tt::runOk(maker.argv);
        auto volume = openIso(image);
        EXPECT_EQ(volume->name(), maker.volumeName);
        const DiskNode& root = volume->root();
        // Case and accents survive and no version is shown, which proves the Joliet tree was taken
        // and not the plain one beside it.
        EXPECT_EQ(names(root), (std::vector<std::string>{"README.TXT", "Sub", unicodeName}));
        std::map<std::string, DiskNode> nodes = byId(*volume);
        ASSERT_TRUE(nodes.count("iso:/Sub/" + longName));
        ASSERT_TRUE(nodes.count("iso:/Sub/Deeper/data.bin"));
        ASSERT_TRUE(nodes.count("iso:/" + unicodeName));
        EXPECT_EQ(volume->read(nodes.at("iso:/Sub/" + longName), Fork::data),
                  tt::readFile(src / "Sub" / longName));
        EXPECT_EQ(volume->read(nodes.at("iso:/" + unicodeName), Fork::data),
                  tt::readFile(src / unicodeName));
        EXPECT_EQ(volume->read(nodes.at("iso:/Sub/Deeper/data.bin"), Fork::data),
                  isoinfoExtract(image, "/Sub/Deeper/data.bin", true));
    }
}

TEST(ISOVolume, RecordDatesKeepTheirOffsetFromGMT) {
    tt::TempDir dir;
    fs::path src = makeSourceTree(dir);
    fs::path image = dir / "dated.iso";
    tt::runOk({"touch", "-d", "2001-02-03 04:05:06 UTC", (src / "README.TXT").string()});
    // Local time in India is 5 h 30 min ahead: the record holds 09:35:06 and offset +22.
    tt::RunOptions india;
    // The offset counts quarter hours: 22 × 15 is 330 minutes, so 09:35:06 less 5:30 gives back
    // 04:05:06 UTC. The zone is set for this one command only.
    india.env = {{"TZ", "Asia/Kolkata"}};
    tt::runOk({"genisoimage", "-quiet", "-o", image.string(), src.string()}, india);
    auto volume = openIso(image);
    const DiskNode* readme = volume->root().find("iso:/README.TXT");
    ASSERT_TRUE(readme);
    Date expected = std::chrono::sys_days{std::chrono::February / 3 / 2001} +
                    std::chrono::hours{4} + std::chrono::minutes{5} + std::chrono::seconds{6};
    EXPECT_EQ(readme->modified, expected);
    // A directory record holds a single date, so it serves for both fields.
    EXPECT_EQ(readme->created, expected);
    // The volume was made just now, its date also written in Indian time.
    ASSERT_TRUE(volume->created());
    auto age = std::chrono::system_clock::now() - *volume->created();
    // Ten minutes leave room for a slow run, yet a date whose 5 h 30 min offset was dropped or
    // applied the wrong way would still fail.
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes{10});
    EXPECT_EQ(volume->root().created, volume->created());
    // The root takes its creation date from the volume and is left without a modification date.
    EXPECT_FALSE(volume->root().modified);

    fs::path set = dir / "set.iso";
    tt::runOk({"xorriso", "-outdev", set.string(), "-volume_date", "c", "2020010203040500", "-map",
               src.string(), "/"});
    Date made = std::chrono::sys_days{std::chrono::January / 2 / 2020} + std::chrono::hours{3} +
                std::chrono::minutes{4} + std::chrono::seconds{5};
    EXPECT_EQ(openIso(set)->created(), made);
}

TEST(ISODate, Forms) {
    using namespace std::chrono;
    auto at = [](int y, unsigned m, unsigned d, int h, int mi, int s) {
        return Date{sys_days{year{y} / m / d} + hours{h} + minutes{mi} + seconds{s}};
    };
    // Builds the 17-byte form of the volume descriptor: 16 digits down to hundredths of a second,
    // then a signed offset byte. Shorter digit strings would be filled up with '0'.
    auto volume = [](std::string digits, std::int8_t offset) {
        Bytes b(digits.begin(), digits.end());
        b.resize(16, '0');
        b.push_back(static_cast<std::uint8_t>(offset));
        return ISODate::volume(b);
    };
    // The last two digits, 99 hundredths, are dropped and do not round the second up.
    EXPECT_EQ(volume("1999123123595899", 0), at(1999, 12, 31, 23, 59, 58));
    // Offsets are subtracted to reach UTC: -20 quarters is five hours behind, so midnight becomes
    // 05:00. In the next line +4 is one hour ahead, and midnight falls back to 23:00 of the day
    // before.
    EXPECT_EQ(volume("2000010100000000", -20), at(2000, 1, 1, 5, 0, 0));
    EXPECT_EQ(volume("2000010100000000", 4), at(1999, 12, 31, 23, 0, 0));
    // Not a real zone: the time stays in the system's zone, UTC for the tests.
    EXPECT_EQ(volume("2000010100000000", 100), at(2000, 1, 1, 0, 0, 0));
    // The year decides in these three: all zeros, 1900 even with a real month and day, and a year
    // with a letter in it each give no date.
    EXPECT_EQ(volume("0000000000000000", 0), std::nullopt);
    EXPECT_EQ(volume("1900123100000000", 0), std::nullopt);
    EXPECT_EQ(volume("19X9010100000000", 0), std::nullopt);
    // A group that is not a number counts as 0: day 0 of June is the last of May.
    EXPECT_EQ(volume("200006  12000000", 0), at(2000, 5, 31, 12, 0, 0));

    // Builds the 7-byte form of a directory record, in which each field is one binary byte and the
    // year counts from 1900.
    auto record = [](std::initializer_list<int> v) {
        Bytes b;
        for (int x : v)
            b.push_back(static_cast<std::uint8_t>(x));
        return ISODate::record(b);
    };
    EXPECT_EQ(record({101, 2, 3, 9, 35, 6, 22}), at(2001, 2, 3, 4, 5, 6));
    // 0xF0 is -16 as a signed byte, four hours behind, so midnight is 04:00 UTC.
    EXPECT_EQ(record({70, 1, 1, 0, 0, 0, 0xF0}), at(1970, 1, 1, 4, 0, 0));
    // The year byte is unsigned: 255 means 1900 + 255 = 2155.
    EXPECT_EQ(record({255, 12, 31, 23, 59, 59, 0}), at(2155, 12, 31, 23, 59, 59));
    // A month of 0 or 13 or a day of 0 means no date here, whereas the volume form above lets day
    // 0 roll back into the month before.
    EXPECT_EQ(record({99, 0, 1, 0, 0, 0, 0}), std::nullopt);
    EXPECT_EQ(record({99, 13, 1, 0, 0, 0, 0}), std::nullopt);
    EXPECT_EQ(record({99, 1, 0, 0, 0, 0, 0}), std::nullopt);
}

TEST(ISOVolume, FolderBeyondDepthLimitIsListedEmpty) {
    tt::TempDir dir;
    fs::path deep = dir / "deep";
    fs::path p = deep;
    for (int i = 1; i <= 33; ++i)
        p /= "D" + std::to_string(i);
    fs::create_directories(p);
    tt::writeFile(p / "F.TXT", std::string("bottom"));
    fs::path image = dir / "deep.iso";
    // -D keeps the real nesting instead of relocating deep folders.
    tt::runOk({"genisoimage", "-quiet", "-D", "-l", "-o", image.string(), deep.string()});
    std::string listing = tt::runOk({"isoinfo", "-i", image.string(), "-l"}).outText();
    // Proves that the image really nests 33 deep, so the empty folder found below is the reader's
    // limit and not something the tool left out.
    ASSERT_NE(listing.find("/D31/D32/D33/"), std::string::npos);

    auto volume = openIso(image);
    const DiskNode* node = &volume->root();
    std::string id = "iso:";
    for (int level = 1; level <= 32; ++level) {
        // The check has to stop the test at a missing level, because the next line takes the front
        // child without looking.
        ASSERT_EQ(node->children->size(), 1u) << "level " << level;
        node = &node->children->front();
        id += "/D" + std::to_string(level);
        EXPECT_EQ(node->id, id);
        EXPECT_TRUE(node->isFolder);
    }
    // D32 is still listed as a folder, with children set but empty, although D33 lies inside it on
    // the disc.
    EXPECT_TRUE(node->children && node->children->empty());
}

TEST(ISOVolume, FileInSeveralExtentsReadsWhole) {
    // 4796 bytes, cut into pieces of 2048, 2048 and 700.
    Bytes content = tt::randomBytes(2048 * 2 + 700, 3);
    auto piece = [&](int i, std::size_t size) {
        return Bytes(content.begin() + i * 2048, content.begin() + i * 2048 + size);
    };
    // Pieces out of order on the disc, the last one short.
    tt::ISOBuilder b = plainImage({
        ISORecord::file("BIG.DAT;1", 40, 2048, 0x80),
        ISORecord::file("BIG.DAT;1", 30, 2048, 0x80),
        ISORecord::file("BIG.DAT;1", 35, 700, 0x00),
        ISORecord::file("SMALL.TXT;1", 45, 5),
    });
    // Flag 0x80 says that another record of the same file follows. The pieces belong together in
    // record order (blocks 40, 30, 35), not in block order, and the record without the flag ends
    // the file, so SMALL.TXT stays separate.
    b.put(40 * 2048, piece(0, 2048));
    b.put(30 * 2048, piece(1, 2048));
    b.put(35 * 2048, piece(2, 700));
    b.put(45 * 2048, tt::ascii("small"));

    tt::TempDir dir;
    fs::path image = dir / "multi.iso";
    tt::writeFile(image, b.image());
    auto volume = openIso(image);
    EXPECT_EQ(names(volume->root()), (std::vector<std::string>{"BIG.DAT", "SMALL.TXT"}));
    const DiskNode& big = volume->root().children->at(0);
    EXPECT_EQ(big.id, "iso:/BIG.DAT");
    // The node carries the sum of all three extents, not the size of the first or last record.
    EXPECT_EQ(big.dataSize, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(volume->read(big, Fork::data), content);

    // xorriso reads such files too: the image is what the format means.
    fs::path out = dir / "big.out";
    tt::runOk({"xorriso", "-indev", image.string(), "-osirrox", "on", "-extract", "/BIG.DAT",
               out.string()});
    EXPECT_EQ(tt::readFile(out), content);
}

TEST(ISOVolume, VersionsOfOneNameKeepTheirOwnIds) {
    // Dropping the version and then a trailing dot leaves "A" three times and "DIR" twice, so
    // names alone cannot tell these entries apart.
    tt::ISOBuilder b = plainImage({
        ISORecord::file("A;1", 30, 3),
        ISORecord::file("A;2", 31, 3),
        ISORecord::file("A.;3", 32, 3),
        ISORecord::folder("DIR", 33, 2048),
        ISORecord::folder("DIR.;1", 34, 2048),
    });
    b.put(30 * 2048, tt::ascii("one"));
    b.put(31 * 2048, tt::ascii("two"));
    b.put(32 * 2048, tt::ascii("six"));
    b.directory(33, 20, {ISORecord::file("X;1", 31, 3)});
    b.directory(34, 20, {ISORecord::file("X;1", 32, 3)});
    auto volume = openIso(b.image());

    std::vector<DiskNode> all = volume->root().flattened();
    std::set<std::string> ids;
    for (const DiskNode& n : all)
        ids.insert(n.id);
    EXPECT_EQ(ids.size(), all.size());
    // The root, three files A, two folders DIR and one X in each folder make eight.
    EXPECT_EQ(all.size(), 8u);
    EXPECT_EQ(names(volume->root()), (std::vector<std::string>{"A", "A", "A", "DIR", "DIR"}));
    // Directory order is kept among equal names, so each id still reads its own data.
    std::vector<std::string> contents;
    for (const DiskNode& n : volume->root().allFiles()) {
        Bytes data = volume->read(n, Fork::data);
        contents.emplace_back(data.begin(), data.end());
    }
    // The last two come from the X in each DIR, which point at blocks 31 and 32 and so share data
    // with the second and third A.
    EXPECT_EQ(contents, (std::vector<std::string>{"one", "two", "six", "two", "six"}));
}

TEST(ISOVolume, DirectoryPointingAtItsAncestorShowsEmpty) {
    tt::ISOBuilder b = plainImage({ISORecord::folder("OUTER", 30, 2048)});
    // BACK leads to the root's block 20 and SELF to this directory's own block 30. Following
    // either one would never end, so the walk has to notice a directory it is already inside.
    b.directory(30, 20,
                {ISORecord::folder("BACK", 20, 2048), ISORecord::folder("SELF", 30, 2048),
                 ISORecord::file("F.TXT;1", 31, 2)});
    auto volume = openIso(b.image());
    const DiskNode* outer = volume->root().find("iso:/OUTER");
    ASSERT_TRUE(outer);
    // The children come out sorted by name, though F.TXT is the last record. An entry that is not
    // followed still keeps its place in the list.
    EXPECT_EQ(names(*outer), (std::vector<std::string>{"BACK", "F.TXT", "SELF"}));
    EXPECT_TRUE(volume->root().find("iso:/OUTER/BACK")->children->empty());
    EXPECT_TRUE(volume->root().find("iso:/OUTER/SELF")->children->empty());
}

TEST(ISOVolume, RecordsContinueInTheNextBlock) {
    std::vector<ISORecord> records;
    for (int i = 0; i < 60; ++i) {
        // The leading zero makes sorting by name agree with the number, so FILE59 is the last
        // child.
        std::string id = "FILE" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT;1";
        records.push_back(ISORecord::file(id, 30, 1));
    }
    // By the format no record crosses a block. The "." and ".." entries take 68 bytes and each of
    // these records 46, so 43 of them reach byte 2046 and the other 17 go to the second block. The
    // two zero bytes left over must be skipped, not taken for the end of the directory.
    auto volume = openIso(plainImage(records, 2).image());
    ASSERT_EQ(volume->root().children->size(), 60u);
    EXPECT_EQ(volume->root().children->back().id, "iso:/FILE59.TXT");
}

TEST(ISOVolume, NamesAndFlags) {
    struct Case {
        std::string identifier;
        std::uint8_t flags;
        const char* listed; // nullptr: not listed
    };
    // Only the last semicolon starts the version, so "A;B;1" keeps "A;B", and only one trailing
    // dot goes, so "TWO..;1" keeps "TWO.". A hidden file (0x01) is listed, an associated one
    // (0x04) is not. A byte that is not valid text turns into U+FFFD, written here as its three
    // UTF-8 bytes.
    std::vector<Case> cases{
        {"README.TXT;1", 0, "README.TXT"},
        {"FILE.;1", 0, "FILE"},
        {"A;B;1", 0, "A;B"},
        {"NOVERSION.", 0, "NOVERSION"},
        {"TWO..;1", 0, "TWO."},
        {"HIDDEN.TXT;1", 0x01, "HIDDEN.TXT"},
        {"ASSOC.TXT;1", 0x04, nullptr},
        {"ODD\xFF.TXT;1", 0, "ODD\xEF\xBF\xBD.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto volume = openIso(plainImage({ISORecord::file(c.identifier, 30, 0, c.flags)}).image());
        const auto& children = *volume->root().children;
        if (!c.listed) {
            EXPECT_TRUE(children.empty());
            continue;
        }
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0].name, c.listed);
        EXPECT_EQ(children[0].id, std::string("iso:/") + c.listed);
    }
}

TEST(ISOVolume, RecordFieldsBecomeNodes) {
    ISORecord undated = ISORecord::file("UNDATED;1", 31, 4);
    // Month 0 makes the date unusable, so the node must show no date at all rather than a made-up
    // one.
    undated.date = {99, 0, 1, 0, 0, 0, 0};
    tt::ISOBuilder b = plainImage({ISORecord::folder("F", 30, 2048), undated});
    b.directory(30, 20, {});
    auto volume = openIso(b.image());
    const DiskNode* folder = volume->root().find("iso:/F");
    ASSERT_TRUE(folder);
    // This is the date the builder's records and descriptor carry when a test sets none.
    Date date = std::chrono::sys_days{std::chrono::December / 31 / 1999} + std::chrono::hours{23} +
                std::chrono::minutes{59} + std::chrono::seconds{58};
    EXPECT_EQ(folder->modified, date);
    EXPECT_EQ(folder->created, date);
    // The record of F gives 2048 bytes, the length of its directory, but that is not shown as data
    // size.
    EXPECT_EQ(folder->dataSize, 0);
    EXPECT_TRUE(std::holds_alternative<NoLocation>(folder->location));
    const DiskNode* file = volume->root().find("iso:/UNDATED");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->created);
    EXPECT_FALSE(file->modified);
    EXPECT_FALSE(file->finder);
    EXPECT_EQ(file->dataSize, 4);
    EXPECT_EQ(volume->created(), date);
}

TEST(ISOVolume, DescriptorChoice) {
    // The escape sequence that marks a Joliet descriptor of UCS-2 level 3; 0x40 as the last byte,
    // in variant 0, is level 1 and counts as well.
    const std::array<std::uint8_t, 3> joliet3{0x25, 0x2F, 0x45};
    // All three trees are in every variant and only the descriptors differ, so the one file name
    // listed tells which tree was chosen.
    auto build = [&](int variant) {
        tt::ISOBuilder b;
        // The primary tree names a file PRIMARY, the Joliet trees Joliet One and Joliet Two.
        b.directory(20, 20, {ISORecord::file("PRIMARY.TXT;1", 30, 1)});
        b.directory(21, 21, {{tt::ucs2("Joliet One.txt"), 30, 1, 0, tt::isoDefaultDate}});
        b.directory(22, 22, {{tt::ucs2("Joliet Two.txt"), 30, 1, 0, tt::isoDefaultDate}});
        switch (variant) {
        case 0: // primary, Joliet, Joliet: the last one wins
            b.descriptor(16, 1, tt::ascii("PRIMARY"), 20, 2048);
            b.descriptor(17, 2, tt::ucs2("First"), 21, 2048, joliet3);
            b.descriptor(18, 2, tt::ucs2("Second"), 22, 2048, {0x25, 0x2F, 0x40});
            b.terminator(19);
            break;
        case 1: // a supplementary descriptor with other escapes is not Joliet
            b.descriptor(16, 1, tt::ascii("PRIMARY"), 20, 2048);
            b.descriptor(17, 2, tt::ucs2("Other"), 21, 2048, {0x25, 0x2F, 0x41});
            b.terminator(18);
            break;
        case 2: // the scan ends at the terminator
            b.descriptor(16, 1, tt::ascii("PRIMARY"), 20, 2048);
            b.terminator(17);
            b.descriptor(18, 2, tt::ucs2("Late"), 21, 2048, joliet3);
            break;
        case 3: // and at a sector without CD001
            b.descriptor(16, 1, tt::ascii("PRIMARY"), 20, 2048);
            // Sector 17 is left without a descriptor, so the scan stops there and never reaches
            // this one.
            b.descriptor(18, 2, tt::ucs2("Late"), 21, 2048, joliet3);
            break;
        case 4: // a later primary descriptor is ignored
            b.descriptor(16, 1, tt::ascii("PRIMARY"), 20, 2048);
            // It points at the tree in block 22, so both the volume name and the file name would
            // change if it were taken.
            b.descriptor(17, 1, tt::ascii("AGAIN"), 22, 2048);
            b.terminator(18);
            break;
        }
        return b.image();
    };
    struct Case {
        int variant;
        const char* volume;
        const char* file;
    };
    for (Case c : {Case{0, "Second", "Joliet Two.txt"}, Case{1, "PRIMARY", "PRIMARY.TXT"},
                   Case{2, "PRIMARY", "PRIMARY.TXT"}, Case{3, "PRIMARY", "PRIMARY.TXT"},
                   Case{4, "PRIMARY", "PRIMARY.TXT"}}) {
        SCOPED_TRACE(c.variant);
        auto volume = openIso(build(c.variant));
        EXPECT_EQ(volume->name(), c.volume);
        EXPECT_EQ(names(volume->root()), std::vector<std::string>{c.file});
    }
}

TEST(ISOVolume, Refusals) {
    auto corrupt = DiskError::corrupt("CD volume descriptor");
    // An image that opens is a failure too, and an exception of another type leaves the lambda and
    // fails the test.
    auto expectError = [](Bytes image, const DiskError& expected) {
        try {
            openIso(std::move(image));
            ADD_FAILURE() << "opened";
        } catch (const DiskError& e) {
            EXPECT_EQ(e, expected) << e.what();
        }
    };
    {
        SCOPED_TRACE("Joliet alone");
        tt::ISOBuilder b;
        // A Joliet descriptor is not enough by itself: a primary one must be present, even though
        // its tree would not be shown.
        b.descriptor(16, 2, tt::ucs2("Only"), 20, 2048, {0x25, 0x2F, 0x45});
        b.terminator(17);
        b.directory(20, 20, {});
        expectError(b.image(), corrupt);
    }
    {
        SCOPED_TRACE("block size 256");
        tt::ISOBuilder b = plainImage({});
        // Byte 128 of the descriptor in sector 16 holds the logical block size; the rest of the
        // image stays valid, so this alone causes the refusal.
        b.put16le(16 * 2048 + 128, 256);
        expectError(b.image(), corrupt);
    }
    {
        SCOPED_TRACE("no descriptors");
        // 40000 bytes reach past sector 16, which ends at 34816, so the sector can be read and the
        // error is about its content, not about a short image.
        expectError(Bytes(40000, 0), corrupt);
    }
    {
        SCOPED_TRACE("identifier past the directory's end");
        // The root's last record fits in the directory but claims a 200-byte name.
        tt::ISOBuilder b;
        // 68 bytes for "." and "..", then room for exactly one record of 34.
        b.descriptor(16, 1, tt::ascii("SHORT"), 20, 68 + 34);
        b.terminator(17);
        b.directory(20, 20, {});
        Bytes record = ISORecord::file("X", 30, 1).bytes();
        // Byte 0 is the record's length and byte 32 the length of its name. The name would run to
        // byte 68 + 33 + 200 = 301 of a directory that ends at 102.
        record[0] = 34;
        record[32] = 200;
        record.resize(34);
        b.put(20 * 2048 + 68, record);
        expectError(b.image(), DiskError::truncated("data"));
    }
    {
        SCOPED_TRACE("directory beyond the end of the image");
        tt::ISOBuilder b = plainImage({ISORecord::folder("FAR", 5000, 2048)});
        // Directories are read while the volume opens, so one bad folder refuses the whole image.
        expectError(b.image(), DiskError::truncated("image"));
    }
}

// A folder of 3,000 files has a directory of well over 100 KiB: it is walked a piece at a
// time, and every record comes through, those next to a piece's end included.
TEST(ISOVolume, LargeDirectoryReadInPieces) {
    tt::TempDir dir;
    fs::path tree = dir / "tree" / "Many";
    fs::create_directories(tree);
    std::set<std::string> made;
    for (int i = 0; i < 3000; ++i) {
        // Names from F10000.TXT to F12999.TXT already fit eight-dot-three, so genisoimage keeps
        // them and the two sets can be compared directly.
        std::string name = "F" + std::to_string(10000 + i) + ".TXT";
        tt::writeFile(tree / name, std::string("x"));
        made.insert(name);
    }
    fs::path image = dir / "many.iso";
    tt::runOk({"genisoimage", "-quiet", "-o", image.string(), (dir / "tree").string()});
    auto counting = std::make_shared<tt::CountingSource>(FileSource::open(image));
    ISOVolume volume(counting);
    ASSERT_EQ(volume.root().children->size(), 1u);
    const DiskNode& many = volume.root().children->front();
    std::set<std::string> listed;
    for (const DiskNode& node : *many.children)
        listed.insert(node.name);
    EXPECT_EQ(listed, made);
    // 3,000 records of 46 bytes are 138,000 bytes, so with no read above 65,536 the directory
    // takes at least three, and records do fall next to a boundary.
    EXPECT_LE(counting->largest, 64 * 1024);
}

TEST(ISOVolume, Detect) {
    tt::ISOBuilder b = plainImage({});
    EXPECT_TRUE(ISOVolume::detect(DataSource(b.image())));
    // Sector 16 starts at 32768 with a type byte followed by CD001. This cut keeps the type and
    // "CD00", one byte too few.
    Bytes shortImage(b.image().begin(), b.image().begin() + 32768 + 5);
    EXPECT_FALSE(ISOVolume::detect(DataSource(shortImage)));
    Bytes changed = b.image();
    // Byte 5 of the sector is the last character of CD001.
    changed[32768 + 5] = '2';
    EXPECT_FALSE(ISOVolume::detect(DataSource(changed)));
    EXPECT_FALSE(ISOVolume::detect(DataSource(Bytes{})));
}

// Ids are checked per folder while names are plain; a name with a slash or a semicolon, or an
// empty one, must still be told apart from every id given before it, anywhere in the volume.
TEST(ISOVolume, IdsStayUniqueWhenNamesTurnOdd) {
    struct Case {
        const char* what;
        std::vector<ISORecord> root;
        std::vector<ISORecord> dir; // the entries of DIR, when the root lists it
        std::vector<std::string> ids;
    };
    // A clash is settled by adding ";2", ";3" and so on to the entry's own name until the id is
    // free. "A;2;1" is named "A;2", whose id the second A already has, so it becomes "A;2;2". The
    // root file "DIR/X" finds both iso:/DIR/X and iso:/DIR/X;2 taken and gets ";3". The name ".;1"
    // shrinks to nothing, which would give the root's own "iso:/", hence "iso:/;2". An X in DIR
    // and an X in the root do not clash.
    const std::vector<Case> cases{
        {"versions, then a name holding a version",
         {ISORecord::file("A;1", 30, 1), ISORecord::file("A;2", 30, 1),
          ISORecord::file("A;2;1", 30, 1)},
         {},
         {"iso:/A", "iso:/A;2", "iso:/A;2;2"}},
        {"a name that is a path into a folder walked before",
         {ISORecord::folder("DIR", 40, 2048), ISORecord::file("DIR/X;1", 30, 1)},
         {ISORecord::file("X;1", 30, 1), ISORecord::file("X;2", 30, 1)},
         {"iso:/DIR", "iso:/DIR/X", "iso:/DIR/X;2", "iso:/DIR/X;3"}},
        {"an empty name meets the root's id",
         {ISORecord::file("B;1", 30, 1), ISORecord::file(".;1", 30, 1)},
         {},
         {"iso:/;2", "iso:/B"}},
        {"plain names only",
         {ISORecord::folder("DIR", 40, 2048), ISORecord::file("X;1", 30, 1),
          ISORecord::file("X;2", 30, 1)},
         {ISORecord::file("X;1", 30, 1)},
         {"iso:/DIR", "iso:/DIR/X", "iso:/X", "iso:/X;2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tt::ISOBuilder b = plainImage(c.root);
        // Written for every case; where the root has no DIR, no record points at block 40 and it
        // is not visited.
        b.directory(40, 20, c.dir);
        auto volume = openIso(b.image());
        std::vector<std::string> ids;
        for (const DiskNode& node : volume->root().flattened())
            if (node.id != "iso:/") ids.push_back(node.id);
        // Comparing the full list in order also catches a second node with the root's id, as the
        // filter would leave the list one short.
        EXPECT_EQ(ids, c.ids);
    }
}

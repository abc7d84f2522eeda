/*
 * These tests run ForkWriter on throwaway folders, then check the result it returns against what
 * is really on disk: file names, contents, dates, extended attributes and "._" companions. Most
 * build a MacFile with sampleFile, write it in one ForkFormat and read it back through readNative,
 * AppleDouble, MacBinary or an outside tool. An ExtendedAttributes subclass passed to write makes
 * chosen attributes fail, so the fallback to a companion can be tested on a host that would accept
 * them. Files planted beforehand show that existing names are avoided and left untouched.
 */
#include "bytes/DiskError.h"
#include "support/TestSupport.h"
#include "wrappers/AppleDouble.h"
#include "wrappers/ForkWriter.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace tamsel;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;

namespace {

// The host's attributes, with the named ones refusing to be set, as on a USB stick or NFS.
struct RefusingAttributes : ExtendedAttributes {
    // Compared with the whole attribute name, so entries must be spelled exactly as the
    // AttributeNames constants are.
    std::set<std::string> refused;
    explicit RefusingAttributes(std::set<std::string> names) : refused(std::move(names)) {}
    // A refused name returns false before the file is touched. Other names go on to the real call,
    // so their outcome still depends on the file system under the test folder.
    bool set(int fd, const std::string& name, ByteSpan value) const override {
        return !refused.contains(name) && ExtendedAttributes::set(fd, name, value);
    }
};

// Refuses both attributes that carry Mac metadata, so a native write of sampleFile has to use a
// companion on whatever host runs the test.
const RefusingAttributes noAttributes({AttributeNames::resourceFork, AttributeNames::finderInfo});

// The forks differ in length and the two dates differ too, so swapping either pair would show up
// in a comparison. The flags 0x0101 set just bits 0 and 8, which the native form drops; a test
// that expects finder info back natively must therefore expect zero flags.
MacFile sampleFile(const std::string& name = "Notes") {
    MacFile f;
    f.name = name;
    f.data = tt::randomBytes(500, 11);
    f.resource = tt::randomBytes(300, 12);
    f.finder = FinderInfo::make(FourCC("TEXT"), FourCC("ttxt"), 0x0101);
    f.created = MacDate::date(3'000'000'000u);
    f.modified = MacDate::date(3'100'000'000u);
    return f;
}

// What the user-attribute tools see, independently of our own reading.
std::optional<Bytes> getfattr(const fs::path& file, const std::string& name) {
    // Linux keeps unprivileged attributes in the "user." namespace, so the prefix is added here
    // and callers pass the bare name. With --only-values the output is the raw value, which can be
    // compared byte for byte.
    auto r = tt::run({"getfattr", "--only-values", "-n", "user." + name, file.string()});
    // A failed lookup becomes nullopt, which keeps a missing attribute distinct from one that is
    // present but empty.
    if (r.status != 0) return std::nullopt;
    return r.out;
}

// Finds out by trying, because support depends on the file system holding the folder and not just
// on the platform. Tests that need real attributes branch or skip on the answer.
bool hostKeepsUserAttributes(const fs::path& folder) {
    fs::path probe = folder / "probe";
    tt::writeFile(probe, Bytes{1});
    bool ok = ::setxattr(probe.c_str(), "user.probe", "x", 1, 0) == 0;
    // The probe must go before returning: the native test calls listing on the same folder
    // afterwards and expects to find nothing but "Notes".
    fs::remove(probe);
    return ok;
}

// Hidden names such as "._Notes" are included, so an exact comparison also proves that no
// companion was left. The set removes any dependence on directory order.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Follows symbolic links. If stat fails the test is marked failed but goes on, and the zeroed
// struct gives 0.
std::int64_t mtime(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtime;
}

} // namespace

TEST(ForkFormat, IdentitiesTitlesAndDetails) {
    // Must be an ASSERT: the loop below indexes the formats and both tables up to 3, and a
    // different count would make that meaningless or out of range.
    ASSERT_EQ(allForkFormats.size(), 4u);
    const char* ids[] = {"native", "macBinary", "appleDouble", "dataOnly"};
    const char* titles[] = {"Mac files (forks kept)", "MacBinary (.bin)", "AppleDouble (._ files)",
                            "Data fork only"};
    // The tables are matched by position, so reordering allForkFormats breaks this test. Each id
    // is also turned back into its format, which checks both directions of the mapping.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(id(allForkFormats[i]), ids[i]);
        EXPECT_EQ(title(allForkFormats[i]), titles[i]);
        EXPECT_EQ(forkFormat(ids[i]), allForkFormats[i]);
    }
    EXPECT_EQ(detail(ForkFormat::native),
              "Best for keeping on this computer. Resource forks and type/creator codes go into "
              "extended attributes, or into a ._ file where the disk can\u2019t hold them.");
    EXPECT_EQ(detail(ForkFormat::dataOnly),
              "Just the data. Fine for pictures and text; old applications and fonts won\u2019t "
              "work without their forks.");
    EXPECT_EQ(detail(ForkFormat::appleDouble),
              "A data file plus a ._ file each, the way Macs write to USB drives and network "
              "shares.");
    // Lookup needs the exact id: a wrong case, a shortened id and an empty string all give no
    // format.
    for (const char* other : {"", "Native", "macbinary", "data"})
        EXPECT_FALSE(forkFormat(other));
}

TEST(ForkWriter, SafeName) {
    std::string longBase(300, 'a');
    std::string accented; // 200 two-byte characters
    for (int i = 0; i < 200; ++i)
        accented += "\u00e9";
    // Names are built as std::string so that the NUL case can pass its length of 5; a plain
    // literal would end at the NUL and never test it.
    struct Case {
        std::string name, expected;
    };
    // Lengths are counted in bytes, with 255 as the limit, and the extension survives the cut: 251
    // + 4 for ".txt" is 255. The accented name is 400 bytes of two-byte characters, so it stops at
    // 254, since byte 255 would be half a character. CR LF together becomes one underscore, while
    // a lone CR or LF becomes one of its own, except in "Icon\r", which is kept.
    Case cases[] = {
        {"a/b", "a:b"},
        {"", "Untitled"},
        {".", "Untitled"},
        {"..", "Untitled"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"Icon\r", "Icon\r"},
        {"tab\there", "tab_here"},
        {"del\x7F", "del_"},
        {"two\r\nlines", "two_lines"},
        {"cr\rlf\n", "cr_lf_"},
        {std::string("nul\0x", 5), "nul_x"},
        {"colon:stays", "colon:stays"},
        // A combining mark after "/" must not let the slash through.
        {"../\u0301x", "..:\u0301x"},
        {"/\u0301", ":\u0301"},
        {longBase + ".txt", std::string(251, 'a') + ".txt"},
        {accented, accented.substr(0, 254)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ForkWriter::safeName(c.name), c.expected) << c.name;
}

TEST(ForkWriter, Unique) {
    tt::TempDir dir;
    tt::writeFile(dir / "Read Me.txt", std::string("x"));
    tt::writeFile(dir / "Read Me", std::string("x"));
    tt::writeFile(dir / "Read Me 2", std::string("x"));
    // The link's target does not exist, so a check that follows links would report the name as
    // free.
    fs::create_symlink(dir / "nowhere", dir / "Dangling");
    // The number goes before the extension. "Read Me 2" is on disk, but "Read Me 2.txt" is a
    // different name and still free. Without the extension, 2 is taken and the next case moves on
    // to 3.
    EXPECT_EQ(ForkWriter::unique("Read Me.txt", dir.path(), {}), "Read Me 2.txt");
    EXPECT_EQ(ForkWriter::unique("Read Me", dir.path(), {}), "Read Me 3");
    EXPECT_EQ(ForkWriter::unique("Free", dir.path(), {}), "Free");
    // The last argument reserves names that are not on disk: "Free" and "Free 2" are both passed
    // over though the folder has neither.
    EXPECT_EQ(ForkWriter::unique("Free", dir.path(), {"Free", "Free 2"}), "Free 3");
    EXPECT_EQ(ForkWriter::unique("Dangling", dir.path(), {}), "Dangling 2");
    std::string longName = std::string(251, 'b') + ".txt";
    tt::writeFile(dir / longName, std::string("x"));
    std::string second = ForkWriter::unique(longName, dir.path(), {});
    // The base is shortened to make room for the number: 249 + 2 for " 2" + 4 for ".txt" is again
    // 255 bytes.
    EXPECT_EQ(second, std::string(249, 'b') + " 2.txt");
}

TEST(ForkWriter, NativeKeepsForksInAttributes) {
    tt::TempDir dir;
    MacFile f = sampleFile();
    // For the native form the result names the data file alone, even when a companion is written
    // too; the number after it counts the fallbacks.
    auto result = ForkWriter::write(f, dir.path(), ForkFormat::native);
    fs::path data = dir / "Notes";
    EXPECT_EQ(tt::readFile(data), f.data);
    // Compared directly with st_mtime, so a MacDate must count seconds from the same epoch as the
    // host's file times.
    EXPECT_EQ(mtime(data), f.modified->time_since_epoch().count());
    if (!hostKeepsUserAttributes(dir.path())) {
        // Where the folder keeps no attributes, the companion carries the forks instead.
        EXPECT_EQ(result, (ForkWriter::Result{{data}, 1}));
        EXPECT_TRUE(fs::exists(dir / "._Notes"));
        return;
    }
    EXPECT_EQ(result, (ForkWriter::Result{{data}, 0}));
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"Notes"}));
    EXPECT_EQ(getfattr(data, "com.apple.ResourceFork"), f.resource);
    Bytes finder(32, 0);
    std::copy_n(std::string("TEXTttxt").begin(), 8, finder.begin());
    finder[8] = 0x00, finder[9] = 0x00; // bits 0 and 8 are never written
    EXPECT_EQ(getfattr(data, "com.apple.FinderInfo"), finder);

    MacFile back = ForkWriter::readNative(data);
    EXPECT_EQ(back.name, "Notes");
    EXPECT_EQ(back.data, f.data);
    EXPECT_EQ(back.resource, f.resource);
    // Made without flags, because the 0x0101 set by sampleFile was dropped on writing.
    EXPECT_EQ(back.finder, FinderInfo::make(FourCC("TEXT"), FourCC("ttxt")));
    EXPECT_EQ(back.modified, f.modified);
}

TEST(ForkWriter, NativeFinderInfoOnlyWhenItSaysSomething) {
    tt::TempDir dir;
    if (!hostKeepsUserAttributes(dir.path())) GTEST_SKIP() << "no user attributes here";
    struct Case {
        FourCC type, creator;
        std::uint16_t flags;
        bool attribute;
    };
    // Bits 0 and 8 are cleared before deciding, so 0x0001, 0x0100 and 0x0101 leave nothing to
    // store and no attribute appears. Flag 0x4000 survives, and a creator without a type is enough
    // by itself.
    Case cases[] = {{FourCC(), FourCC(), 0x0001, false},
                    {FourCC(), FourCC(), 0x0100, false},
                    {FourCC(), FourCC(), 0x0101, false},
                    {FourCC(), FourCC(), 0x4000, true},
                    {FourCC(), FourCC("ttxt"), 0, true}};
    int n = 0;
    for (const auto& c : cases) {
        MacFile f;
        f.name = "f" + std::to_string(n++);
        f.finder = FinderInfo::make(c.type, c.creator, c.flags);
        ForkWriter::write(f, dir.path(), ForkFormat::native);
        EXPECT_EQ(getfattr(dir / f.name, "com.apple.FinderInfo").has_value(), c.attribute)
            << f.name;
        EXPECT_FALSE(getfattr(dir / f.name, "com.apple.ResourceFork")) << f.name;
    }
}

TEST(ForkWriter, NativeFallsBackToCompanion) {
    // Which attributes fail, and whether the file needs the companion then.
    struct Case {
        std::set<std::string> refused;
        bool withFork, withTypes;
        int fallbacks;
    };
    // Whatever a case carries is refused, so nothing here depends on the host accepting an
    // attribute. The last case has neither fork nor types: there is nothing to lose, so the
    // refusals cause no companion and count 0.
    Case cases[] = {
        {{AttributeNames::resourceFork, AttributeNames::finderInfo}, true, true, 1},
        {{AttributeNames::resourceFork}, true, false, 1},
        {{AttributeNames::finderInfo}, false, true, 1}, // type and creator are not lost
        {{AttributeNames::resourceFork, AttributeNames::finderInfo}, false, false, 0},
    };
    for (const auto& c : cases) {
        tt::TempDir dir;
        MacFile f = sampleFile();
        if (!c.withFork) f.resource.clear();
        if (!c.withTypes) f.finder = FinderInfo{};
        RefusingAttributes attributes(c.refused);
        auto result = ForkWriter::write(f, dir.path(), ForkFormat::native, attributes);
        EXPECT_EQ(result, (ForkWriter::Result{{dir / "Notes"}, c.fallbacks}));
        EXPECT_EQ(fs::exists(dir / "._Notes"), c.fallbacks == 1);
        if (c.fallbacks == 0) continue;
        // The companion holds no data fork, so decode is given the file name and empty data from
        // outside.
        auto companion = AppleDouble::decode(tt::readFile(dir / "._Notes"), "Notes", {});
        ASSERT_TRUE(companion);
        EXPECT_EQ(companion->resource, f.resource);
        EXPECT_EQ(companion->type(), f.type());
        EXPECT_EQ(companion->creator(), f.creator());
        EXPECT_EQ(companion->modified, f.modified);
    }
}

// A fork larger than any extended attribute goes to the companion however willing the drive
// is; the result tells that apart from a drive that refused the attributes.
TEST(ForkWriter, NativeTellsAForkTooLargeFromARefusal) {
    // Takes every attribute but the refused ones, whatever the test folder's file system does.
    struct Drive : ExtendedAttributes {
        std::set<std::string> refused;
        explicit Drive(std::set<std::string> names) : refused(std::move(names)) {}
        // Reports success without storing anything, so this test can check counts and the presence
        // of a companion but not attribute contents.
        bool set(int, const std::string& name, ByteSpan) const override { return !refused.contains(name); }
    };
    struct Case {
        std::set<std::string> refused;
        std::size_t forkBytes;
        int fallbacks, large;
    };
    // The limit is inclusive: a fork of exactly maxAttributeFork bytes stays an attribute and one
    // byte more does not. A large fork counts in both totals, but if the drive also refuses the
    // finder info, the fallback is put down to the refusal and the large count stays 0.
    const Case cases[] = {
        {{}, static_cast<std::size_t>(ForkWriter::maxAttributeFork) + 1, 1, 1},
        {{}, static_cast<std::size_t>(ForkWriter::maxAttributeFork), 0, 0},
        {{AttributeNames::finderInfo}, static_cast<std::size_t>(ForkWriter::maxAttributeFork) + 1, 1, 0},
        {{AttributeNames::resourceFork}, 100, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forkBytes);
        tt::TempDir dir;
        MacFile f = sampleFile();
        f.resource.assign(c.forkBytes, 0x33);
        Drive attributes(c.refused);
        auto result = ForkWriter::write(f, dir.path(), ForkFormat::native, attributes);
        EXPECT_EQ(result.forkFallbacks, c.fallbacks);
        EXPECT_EQ(result.largeForkFallbacks, c.large);
        EXPECT_EQ(fs::exists(dir / "._Notes"), c.fallbacks == 1);
    }
}

// A stray "._Notes" (a file, or a link to one or to nothing) is never replaced, and the
// fork it would have blocked is not lost: the native form picks a name whose companion is
// free too, as the AppleDouble form does.
TEST(ForkWriter, NativeFallbackNeverReplacesACompanionNorLosesTheFork) {
    // Kind 0 plants a regular file, kind 1 a link to an existing file and kind 2 a link to
    // nothing.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        tt::TempDir dir;
        fs::path stray = dir / "._Notes";
        if (kind == 0) tt::writeFile(stray, std::string("theirs"));
        if (kind == 1) tt::writeFile(dir / "target", std::string("theirs"));
        if (kind >= 1) fs::create_symlink(kind == 1 ? "target" : "nowhere", stray);
        MacFile f = sampleFile();
        auto result = ForkWriter::write(f, dir.path(), ForkFormat::native, noAttributes);
        // "Notes" itself is free, but its companion name is not, so the pair moves together to
        // "Notes copy". This differs from the numbered names that unique gives.
        EXPECT_EQ(result, (ForkWriter::Result{{dir / "Notes copy"}, 1}));
        EXPECT_EQ(tt::readFile(dir / "Notes copy"), f.data);
        auto companion = AppleDouble::decode(tt::readFile(dir / "._Notes copy"), "Notes copy", {});
        ASSERT_TRUE(companion);
        EXPECT_EQ(companion->resource, f.resource);
        EXPECT_EQ(companion->type(), f.type());
        EXPECT_FALSE(fs::exists(dir / "Notes"));
        // Looks at the link itself rather than its target, so it also holds for the dangling one.
        EXPECT_EQ(fs::is_symlink(stray), kind >= 1);
        // Kind 2 has no content to read. For kind 1 the read goes through the link, proving that
        // the target was not overwritten either.
        if (kind != 2) {
            EXPECT_EQ(tt::readFile(stray), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
        }
    }
}

TEST(ForkWriter, MacBinaryReadsBackHereAndInMacutils) {
    tt::TempDir dir;
    tt::writeFile(dir / "Notes.bin", std::string("theirs"));
    MacFile f = sampleFile();
    auto result = ForkWriter::write(f, dir.path(), ForkFormat::macBinary);
    // Only the name on disk gets the number; the name inside the MacBinary header is still
    // "Notes", as the macsave output below confirms.
    fs::path bin = dir / "Notes 2.bin";
    EXPECT_EQ(result, (ForkWriter::Result{{bin}, 0}));
    EXPECT_EQ(tt::readFile(dir / "Notes.bin"), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
    EXPECT_EQ(mtime(bin), f.modified->time_since_epoch().count());

    auto back = MacBinary::decode(tt::readFile(bin));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data, f.data);
    EXPECT_EQ(back->resource, f.resource);
    EXPECT_EQ(back->created, f.created);

    tt::RunOptions options;
    // macsave unpacks into its working directory, so this keeps its files in the temporary folder,
    // where the checks below look for them.
    options.cwd = dir.path();
    options.input = tt::readFile(bin);
    auto r = tt::runOk({"macsave", "-3", "-l"}, options);
    EXPECT_NE(r.err.find("name=\"Notes\", type=TEXT, author=ttxt"), std::string::npos) << r.err;
    EXPECT_EQ(tt::readFile(dir / "Notes.data"), f.data);
    EXPECT_EQ(tt::readFile(dir / "Notes.rsrc"), f.resource);
}

TEST(ForkWriter, AppleDoublePairs) {
    tt::TempDir dir;
    tt::writeFile(dir / "._Notes", std::string("stray"));
    MacFile f = sampleFile();
    auto result = ForkWriter::write(f, dir.path(), ForkFormat::appleDouble);
    // Unlike the native form, AppleDouble lists the companion as a written file, after the data
    // file, and counts no fallback because the companion is part of the format.
    EXPECT_EQ(result, (ForkWriter::Result{{dir / "Notes copy", dir / "._Notes copy"}, 0}));
    EXPECT_FALSE(fs::exists(dir / "Notes"));
    EXPECT_EQ(tt::readFile(dir / "._Notes"), (Bytes{'s', 't', 'r', 'a', 'y'}));

    MacFile data = ForkWriter::readNative(dir / "Notes copy");
    // The two halves are joined here: name and data come from the data file, while the resource
    // fork, type and creation date come from the companion.
    auto pair = AppleDouble::decode(tt::readFile(dir / "._Notes copy"), data.name, data.data);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->name, "Notes copy");
    EXPECT_EQ(pair->data, f.data);
    EXPECT_EQ(pair->resource, f.resource);
    EXPECT_EQ(pair->type(), FourCC("TEXT"));
    EXPECT_EQ(pair->created, f.created);
    EXPECT_EQ(data.modified, f.modified);
}

TEST(ForkWriter, DataOnlyNeverOverwrites) {
    tt::TempDir dir;
    tt::writeFile(dir / "Read Me.txt", std::string("theirs"));
    MacFile f = sampleFile("Read Me.txt");
    auto result = ForkWriter::write(f, dir.path(), ForkFormat::dataOnly);
    EXPECT_EQ(result, (ForkWriter::Result{{dir / "Read Me 2.txt"}, 0}));
    EXPECT_EQ(tt::readFile(dir / "Read Me 2.txt"), f.data);
    EXPECT_EQ(tt::readFile(dir / "Read Me.txt"), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
    // The exact listing also shows that the dropped resource fork and finder info left no
    // companion behind.
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"Read Me.txt", "Read Me 2.txt"}));
}

TEST(ForkWriter, NamesFromForeignVolumesStayInTheFolder) {
    tt::TempDir outer;
    // The target is one level down, so a name that climbed out through ".." would land in outer,
    // where the last listing would reveal it.
    fs::path folder = outer / "out";
    fs::create_directory(folder);
    // The formats share one folder and repeat the same names, so later writes also meet names
    // already taken, and the shortened long name must still fit once it has been made unique.
    for (ForkFormat format : allForkFormats) {
        for (std::string name : {std::string("../\u0301x"), std::string(".."),
                                 std::string("/\u0301/\u0301"), std::string(400, 'z') + ".txt"}) {
            MacFile f = sampleFile(name);
            auto result = ForkWriter::write(f, folder, format, noAttributes);
            for (const auto& path : result.written) {
                EXPECT_EQ(path.parent_path(), folder) << path;
                EXPECT_LE(path.filename().string().size(), 255u);
            }
        }
    }
    EXPECT_EQ(listing(outer.path()), (std::set<std::string>{"out"}));
    // Native results leave out their companions, so the folder itself is read to check those names
    // too; the "._" prefix costs two bytes of the 255.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_LE(e.path().filename().string().size(), 255u);
}

TEST(ForkWriter, ReadNativeOfAPlainFile) {
    tt::TempDir dir;
    tt::writeFile(dir / "plain.txt", std::string("hello"));
    MacFile f = ForkWriter::readNative(dir / "plain.txt");
    EXPECT_EQ(f.name, "plain.txt");
    EXPECT_EQ(f.data, (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(f.resource.empty());
    EXPECT_EQ(f.finder, FinderInfo{});
    // With no companion present, the date can come only from the file itself.
    EXPECT_TRUE(f.modified);
    // A missing file is an error, not an empty MacFile.
    EXPECT_THROW(ForkWriter::readNative(dir / "missing"), DiskError);
}

TEST(ForkWriter, ReadNativeTakesWhatTheAttributesLackFromTheCompanion) {
    tt::TempDir dir;
    MacFile paint;
    paint.name = "Sketch";
    paint.resource = Bytes(300, 0x42);
    paint.finder = FinderInfo::make(FourCC("PNTG"), FourCC("MPNT"));
    tt::writeFile(dir / "Sketch", std::string("pixels"));
    // The main file has no attributes of its own, so the fork, type and creator checked below must
    // come from this companion, while the data still comes from "Sketch".
    tt::writeFile(dir / "._Sketch", AppleDouble::encode(paint, false));
    MacFile f = ForkWriter::readNative(dir / "Sketch");
    EXPECT_EQ(f.data, (Bytes{'p', 'i', 'x', 'e', 'l', 's'}));
    EXPECT_EQ(f.resource, paint.resource);
    EXPECT_EQ(f.type(), FourCC("PNTG"));
    EXPECT_EQ(f.creator(), FourCC("MPNT"));
    // A companion that is no AppleDouble file changes nothing.
    tt::writeFile(dir / "._plain", std::string("not a header"));
    tt::writeFile(dir / "plain", std::string("x"));
    // An undecodable companion must not make the read throw; the file is treated as having no
    // forks.
    MacFile plain = ForkWriter::readNative(dir / "plain");
    EXPECT_TRUE(plain.resource.empty());
    EXPECT_EQ(plain.finder, FinderInfo{});
}

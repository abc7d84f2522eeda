// The forks beside a file's data: the extended attributes and the "._" AppleDouble companion.
#include "bytes/Bytes.h"
#include "support/TestSupport.h"
#include "volumes/FinderInfo.h"
#include "volumes/MacFile.h"
#include "wrappers/AppleDouble.h"
#include "wrappers/SideFork.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

using namespace tamsel;
namespace tt = tamsel::testing;
namespace fs = std::filesystem;

namespace {

Bytes companion(const Bytes& fork, FourCC type) {
    MacFile f;
    f.resource = fork;
    f.finder = FinderInfo::make(type, FourCC("dCpy"));
    return AppleDouble::encode(f, false);
}

void setAttribute(const fs::path& file, const std::string& name, ByteSpan value) {
    // Linux accepts attributes of this kind only under the "user." prefix, so it is added here.
    // ASSERT_EQ returns from the enclosing function, which is why this helper must be void; a
    // failure leaves the helper but not the calling test.
    ASSERT_EQ(::setxattr(file.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0), 0)
        << "user attributes are needed here";
}

Bytes finderInfo(FourCC type) {
    auto b = FinderInfo::make(type, FourCC("dCpy")).bytes();
    return Bytes(b.begin(), b.end());
}

TEST(SideFork, AttributesAndCompanion) {
    tt::TempDir dir;
    fs::path file = dir / "Disk.img";
    tt::writeFile(file, Bytes(10, 0));
    EXPECT_EQ(SideFork::appleDoubleURL(file), dir / "._Disk.img");
    // With neither attributes nor companion present, the lookups give an empty result and don't
    // throw.
    EXPECT_FALSE(SideFork::native(file, 100));
    EXPECT_FALSE(SideFork::finderInfo(file));
    EXPECT_FALSE(SideFork::appleDouble(file, 100));

    setAttribute(file, "com.apple.ResourceFork", Bytes(200, 7));
    setAttribute(file, "com.apple.FinderInfo", finderInfo(FourCC("dimg")));
    EXPECT_EQ(SideFork::native(file, 200), Bytes(200, 7));
    EXPECT_FALSE(SideFork::native(file, 199)); // over the limit
    EXPECT_EQ(SideFork::finderInfo(file)->type, FourCC("dimg"));

    Bytes fork(5000, 3);
    tt::writeFile(SideFork::appleDoubleURL(file), companion(fork, FourCC("rohd")));
    auto side = SideFork::appleDouble(file, 5000);
    ASSERT_TRUE(side);
    // companion() sets no name, so this one has to come from the path of the file beside it.
    EXPECT_EQ(side->name, "Disk.img");
    EXPECT_EQ(side->resource, fork);
    EXPECT_TRUE(side->data.empty());
    // The limit here is 704. Even with 4096 bytes allowed on top it comes to 4800, less than the
    // fork alone.
    EXPECT_FALSE(SideFork::appleDouble(file, 5000 - 4096 - 200)); // companion too large
}

} // namespace

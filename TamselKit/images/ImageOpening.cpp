// Opening any file as a disk image: the side forks, the container chain and its advice.
#include "images/DiskImage.h"

#include "bytes/ByteReader.h"
#include "bytes/DiskError.h"
#include "bytes/FileSource.h"
#include "bytes/OpeningBudget.h"
#include "images/DiskCopy42.h"
#include "images/NDIFSource.h"
#include "images/UDIFSource.h"
#include "wrappers/AppleDouble.h"
#include "wrappers/BinHex.h"
#include "wrappers/MacBinary.h"
#include "wrappers/SideFork.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace tamsel {

namespace {

// Depth counts from 0 and the test is inclusive, so wrappers are opened at depths 0, 1 and 2. At
// depth 3 the chain still tries the image formats but no further wrapper.
constexpr std::int64_t deepestWrapper = 2;
// A resource fork longer than this inside a MacBinary, AppleSingle or AppleDouble file is treated
// as absent, which bounds the memory a claimed length can take.
constexpr std::int64_t forkLimit = NDIFSource::maxForkBytes;
constexpr std::int64_t macBinaryHeader = 128;
// A volume's signature starts at byte 1024, so a data fork of 1024 bytes or fewer cannot hold one.
constexpr std::int64_t smallestWrappedImage = 1025;
// The bytes "koly", which open the trailer in the last 512 bytes of a UDIF file.
constexpr std::uint32_t kolyMagic = 0x6B6F6C79;
constexpr std::int64_t udifTrailer = 512;
constexpr std::uint32_t appleSingleMagic = 0x00051600;
constexpr std::uint32_t appleDoubleMagic = 0x00051607;
// Limits the entry table to 64 * 12 = 768 bytes.
constexpr std::int64_t maxAppleSingleEntries = 64;
// Format detection reads this much, so a large file that is not BinHex is not loaded whole.
constexpr std::int64_t binHexHead = 8192;

const std::string macBinaryNote =
    "This image was wrapped in MacBinary; Morvane opened the image inside it.";
const std::string appleSingleNote =
    "This image was wrapped in AppleSingle; Morvane opened the image inside it.";
const std::string binHexNote =
    "This image was wrapped in BinHex; Morvane opened the image inside it.";

const std::string partlyListedNote =
    "Some folders couldn\u2019t be listed: the image claims far more data than a real disk "
    "holds, so it may be damaged. They are shown empty.";

std::string inQuotes(const std::string& name) {
    return "\u201C" + name + "\u201D";
}

// Like the other advice functions, this builds the error and leaves the throw to its caller.
DiskError diskCopy6Advice(const std::string& name) {
    return DiskError::unsupported(
        inQuotes(name) +
        " is a Disk Copy 6 image, but its resource fork (where the block map lives) didn\u2019t "
        "come with it. Download it again as .bin, .hqx or .sit, or copy it from the original "
        "disk with a Mac, then open that.");
}

DiskError companionAdvice(const std::string& name) {
    return DiskError::unsupported(
        inQuotes(name) +
        " didn\u2019t open on its own. If it\u2019s a Disk Copy 6 image, its block "
        "map is in " +
        inQuotes("._" + name) +
        " beside it: open both together (select both in the "
        "Open dialog, pressing Ctrl+H to show the hidden ._ file, or drag both onto the "
        "window).");
}

DiskError blockMapOnlyAdvice(const std::string& name) {
    // "._Disk.img" gives "Disk.img"; a name without the prefix is used unchanged for both files.
    std::string base = name.starts_with("._") ? name.substr(2) : name;
    return DiskError::unsupported(
        inQuotes(name) + " holds only the block map of the Disk Copy 6 image " + inQuotes(base) +
        ". Open both together: select " + inQuotes(base) +
        " and this file in the Open dialog "
        "(press Ctrl+H to show hidden files) or drag both onto the window.");
}

DiskError noImageInBinHex(const std::string& name) {
    return DiskError::unsupported(inQuotes(name) +
                                  " is a BinHex file without a disk image inside.");
}

// The fallback volume name of NDIF and raw disks: the name without its last extension.
std::string withoutExtension(const std::string& name) {
    // "System 7.5.img" gives "System 7.5".
    return fs::path(name).stem().string();
}

// The Disk Copy 6 block map in a resource fork, if any.
std::optional<Bytes> blockMapIn(const std::optional<Bytes>& fork) {
    // A missing fork and a fork without a block map look the same to callers, which then go on to
    // the other formats.
    if (!fork) return std::nullopt;
    return NDIFSource::blockMap(*fork);
}

// A read that only tests for a format: a failure counts as no match.
std::optional<Bytes> testRead(const ByteSource& source, std::int64_t offset, std::int64_t count) {
    try {
        return source.readUpTo(offset, count);
    } catch (const DiskError&) {
        return std::nullopt;
    }
}

std::int64_t windowLength(const ByteSource& source, std::int64_t offset, std::int64_t length) {
    // Cuts a claimed length to what the source has left. With 1,000 bytes, offset 128 and length
    // 2,000 give 872, and an offset of 1,200 gives 0, not a negative length.
    return std::max<std::int64_t>(0, std::min(source.size() - offset, length));
}

DiskImage openNDIF(const ByteSourcePtr& data, const Bytes& blockMap, const std::string& name,
                   std::vector<std::string> notes) {
    // A block map settles the format: errors from here on leave openNDIF() and the data is not
    // tried as another container.
    auto source = std::make_shared<NDIFSource>(data, blockMap);
    return DiskImage(name, DiskImage::Container::ndif,
                     DiskImage::volumes(source, withoutExtension(name)), std::move(notes));
}

// The image inside a wrapper, with the wrapper's note before the inner notes.
DiskImage unwrapped(const DiskImage& inner, const std::string& note) {
    // DiskImage has no setters, so a new one is built that shares the volumes. With MacBinary
    // inside BinHex the BinHex note comes first, in the order the layers were removed.
    std::vector<std::string> notes{note};
    notes.insert(notes.end(), inner.notes().begin(), inner.notes().end());
    return DiskImage(inner.name(), inner.container(), inner.volumes(), std::move(notes));
}

DiskImage chain(const ByteSourcePtr& source, const std::string& name,
                const std::optional<Bytes>& fork, std::int64_t depth);

// Runs the chain on a wrapped disk; its failure is dropped, the wrapper decides what to say.
std::optional<DiskImage> inner(const ByteSourcePtr& disk, const std::string& name,
                               std::int64_t depth) {
    try {
        // No fork is passed because the wrapper has already searched its own for a block map.
        // Adding one to the depth is what ends the recursion.
        return chain(disk, name, std::nullopt, depth + 1);
    } catch (const DiskError&) {
        return std::nullopt;
    }
}

// A source shorter than eight bytes cannot equal the magic, so it needs no separate length check.
bool isEncrypted(const ByteSource& source) {
    auto head = testRead(source, 0, 8);
    static const Bytes magic = {'e', 'n', 'c', 'r', 'c', 'd', 's', 'a'};
    return head && *head == magic;
}

std::optional<DiskImage> diskCopy42(const ByteSourcePtr& source, const std::string& name) {
    auto header = DiskCopy42::header(*source);
    if (!header) {
        // Throwing ends the chain, so a cut-off floppy is reported as truncated and not probed as
        // a raw disk with a header in front.
        if (DiskCopy42::isTruncated(*source)) throw DiskError::truncated("DiskCopy floppy image");
        return std::nullopt;
    }
    std::int64_t offset = DiskCopy42::headerSize;
    // The window leaves out the header and the tags, so byte 0 of the disk is the first sector's
    // first byte.
    auto disk = std::make_shared<SliceSource>(source, offset,
                                              windowLength(*source, offset, header->dataSize));
    std::vector<std::string> notes;
    // The checksums yield remarks and nothing more. If reading for them fails, the notes stay
    // empty and the volumes are still probed.
    try {
        notes = header->verify(*source);
    } catch (const DiskError&) {
    }
    return DiskImage(name, DiskImage::Container::diskCopy42, DiskImage::volumes(disk, "Untitled"),
                     std::move(notes));
}

std::optional<DiskImage> udif(const ByteSourcePtr& source, const std::string& name) {
    // Keeps the trailer's offset from becoming negative.
    if (source->size() < udifTrailer) return std::nullopt;
    auto trailer = testRead(*source, source->size() - udifTrailer, 4);
    // The length is checked before u32(0) because four bytes must be there to read.
    if (!trailer || trailer->size() < 4 || ByteReader(*trailer).u32(0) != kolyMagic)
        return std::nullopt;
    // Past the magic there is no fallback: an error in the UDIF structure or its volumes goes to
    // the caller of the chain.
    auto disk = std::make_shared<UDIFSource>(source);
    return DiskImage(name, DiskImage::Container::udif, DiskImage::volumes(disk, "Untitled"), {});
}

std::optional<DiskImage> macBinary(const ByteSourcePtr& source, const std::string& name,
                                   std::int64_t depth) {
    auto head = testRead(*source, 0, macBinaryHeader);
    if (!head) return std::nullopt;
    auto header = MacBinary::header(*head);
    if (!header || header->dataLength < smallestWrappedImage) return std::nullopt;
    auto disk = std::make_shared<SliceSource>(
        source, macBinaryHeader, windowLength(*source, macBinaryHeader, header->dataLength));
    std::optional<Bytes> fork;
    if (header->resourceLength >= 1 && header->resourceLength <= forkLimit) {
        // The resource fork starts at the next multiple of 128 after the data. A data length of
        // 409,684 rounds up to 409,728, which puts the fork at 409,856.
        std::int64_t at = macBinaryHeader + (header->dataLength + 127) / 128 * 128;
        // An unreadable fork counts as none, so the data fork still gets its chance.
        try {
            fork = source->read(at, header->resourceLength);
        } catch (const DiskError&) {
        }
    }
    // The block map goes first because it tells how the data fork is to be read; without it the
    // bytes are tried as an image in their own right.
    if (auto map = blockMapIn(fork)) return openNDIF(disk, *map, name, {macBinaryNote});
    if (auto found = inner(disk, name, depth)) return unwrapped(*found, macBinaryNote);
    // The Finder type is consulted last: a file typed as Disk Copy 6 whose data opens without a
    // map needs no advice.
    if (NDIFSource::isNDIFType(header->finder)) throw diskCopy6Advice(name);
    // Returning nothing lets the chain continue with the other wrappers and finally the raw disk.
    return std::nullopt;
}

// What the entries of an AppleSingle or AppleDouble file point at.
struct AppleEntries {
    // Tells AppleSingle, which carries the data itself, from AppleDouble, which accompanies a
    // separate data file. Both share the layout read below.
    bool single = false;
    ByteSourcePtr data;
    std::optional<Bytes> fork;
    std::optional<FinderInfo> finder;
};

std::optional<AppleEntries> appleEntries(const ByteSourcePtr& source) {
    try {
        // The fixed header is 26 bytes, with the magic at 0 and the entry count in its last two
        // bytes.
        ByteReader head = source->reader(0, 26);
        std::uint32_t magic = head.u32(0);
        if (magic != appleSingleMagic && magic != appleDoubleMagic) return std::nullopt;
        std::int64_t count = head.u16(24);
        if (count > maxAppleSingleEntries) return std::nullopt;
        ByteReader table = source->reader(26, count * 12);
        AppleEntries found;
        found.single = magic == appleSingleMagic;
        for (std::int64_t i = 0; i < count; ++i) {
            std::uint32_t id = table.u32(i * 12);
            std::int64_t offset = table.u32(i * 12 + 4), length = table.u32(i * 12 + 8);
            // One entry that runs past the end rejects the whole file, whatever its id. The sum of
            // two 32-bit values fits easily in 64 bits.
            if (offset + length > source->size()) return std::nullopt;
            // Ids 1, 2 and 9 are the data fork, the resource fork and the Finder information;
            // other entries are passed over. When an id repeats, the later usable entry replaces
            // the earlier.
            if (id == 1) {
                found.data = std::make_shared<SliceSource>(source, offset,
                                                           windowLength(*source, offset, length));
            } else if (id == 2 && length <= forkLimit) {
                found.fork = testRead(*source, offset, length);
            } else if (id == 9) {
                // An AppleDouble file may keep extended attributes behind the 32 bytes of Finder
                // information, so no more than those are read.
                auto bytes = testRead(*source, offset, std::min<std::int64_t>(length, 32));
                found.finder = bytes ? std::optional(FinderInfo::fromBytes(*bytes)) : std::nullopt;
            }
        }
        return found;
    } catch (const DiskError&) {
        return std::nullopt;
    }
}

bool isNDIFType(const std::optional<FinderInfo>& finder) {
    return finder && NDIFSource::isNDIFType(*finder);
}

std::optional<DiskImage> appleSingle(const ByteSourcePtr& source, const std::string& name,
                                     std::int64_t depth) {
    auto entries = appleEntries(source);
    if (!entries) return std::nullopt;
    if (!entries->single) {
        // A "._" companion opened on its own: it can only point at the image it belongs to.
        if (blockMapIn(entries->fork) || isNDIFType(entries->finder))
            throw blockMapOnlyAdvice(name);
        return std::nullopt;
    }
    // Without a data entry there is no disk to look at, whatever the fork holds.
    if (!entries->data) return std::nullopt;
    if (auto map = blockMapIn(entries->fork))
        return openNDIF(entries->data, *map, name, {appleSingleNote});
    if (auto found = inner(entries->data, name, depth)) return unwrapped(*found, appleSingleNote);
    if (isNDIFType(entries->finder)) throw diskCopy6Advice(name);
    return std::nullopt;
}

std::optional<DiskImage> binHex(const ByteSourcePtr& source, const std::string& name,
                                std::int64_t depth) {
    // Checked before the rest because decoding needs the complete text in memory.
    if (source->size() > DiskImage::maxBinHexSize) return std::nullopt;
    auto head = testRead(*source, 0, binHexHead);
    if (!head || !BinHex::detect(*head)) return std::nullopt;
    auto file = BinHex::decode(source->all());
    // Once the head is recognised as BinHex, this function returns an image or throws; the text is
    // not handed on to be probed as a raw disk.
    if (!file) throw noImageInBinHex(name);
    // Data and resource are moved out of `file`, but its Finder information stays and is still
    // needed for the type test below.
    auto disk = std::make_shared<DataSource>(std::move(file->data));
    std::optional<Bytes> fork = std::move(file->resource);
    if (auto map = blockMapIn(fork)) return openNDIF(disk, *map, name, {binHexNote});
    if (auto found = inner(disk, name, depth)) return unwrapped(*found, binHexNote);
    if (NDIFSource::isNDIFType(file->finder)) throw diskCopy6Advice(name);
    throw noImageInBinHex(name);
}

DiskImage chain(const ByteSourcePtr& source, const std::string& name,
                const std::optional<Bytes>& fork, std::int64_t depth) {
    // The fork is tested before the contents of the source. It can be present at depth 0 only,
    // since inner() passes none.
    if (auto map = blockMapIn(fork)) return openNDIF(source, *map, name, {});
    if (isEncrypted(*source))
        throw DiskError::unsupported(
            "This disk image is encrypted. Decrypt it first with its password (for example "
            "with vfdecrypt), then open the decrypted copy.");
    // Image formats come before wrappers, and each helper has three outcomes: an image ends the
    // chain, nothing moves it on, and an error stops it.
    if (auto found = diskCopy42(source, name)) return *found;
    if (auto found = udif(source, name)) return *found;
    if (depth <= deepestWrapper) {
        if (auto found = macBinary(source, name, depth)) return *found;
        if (auto found = appleSingle(source, name, depth)) return *found;
        if (auto found = binHex(source, name, depth)) return *found;
    }
    // The last resort has no signature of its own. A file that matched nothing above ends here,
    // and the error for an unrecognised disk comes from volumes().
    return DiskImage(name, DiskImage::Container::raw,
                     DiskImage::volumes(source, withoutExtension(name)), {});
}

} // namespace

DiskImage DiskImage::open(const ByteSourcePtr& source, const std::string& name,
                          const std::optional<Bytes>& resourceFork) {
    // Both objects live until the function returns, so they span the nested wrappers too. The
    // scope is declared second and therefore destroyed before the budget it was given.
    OpeningBudget budget;
    OpeningBudget::Scope scope(budget);
    DiskImage image = chain(source, name, resourceFork, 0);
    bool partly = std::any_of(image.volumes().begin(), image.volumes().end(),
                              [](const VolumePtr& v) { return v->partlyListed(); });
    if (!partly) return image;
    std::vector<std::string> notes = image.notes();
    // Added once for the whole image, after the notes of wrappers and checksums, however many
    // volumes are partly listed.
    notes.push_back(partlyListedNote);
    return DiskImage(image.name(), image.container(), image.volumes(), std::move(notes));
}

DiskImage DiskImage::open(const std::filesystem::path& path) {
    ByteSourcePtr source = FileSource::open(path);
    std::string name = path.filename().string();
    std::optional<Bytes> fork = SideFork::native(path, forkLimit);
    std::optional<FinderInfo> finder = SideFork::finderInfo(path);
    // The companion is consulted when the file's own fork has no block map. If it can be read, it
    // replaces fork and Finder information together, even when it has no map either.
    if (!blockMapIn(fork)) {
        if (auto companion = SideFork::appleDouble(path, forkLimit)) {
            fork = std::move(companion->resource);
            finder = companion->finder;
        }
    }
    try {
        return open(source, name, fork);
    } catch (const DiskError&) {
        // With a block map at hand the failure concerns the image itself, so advice about a
        // missing fork would mislead.
        if (blockMapIn(fork)) throw;
        std::error_code error;
        // The companion exists but could not be read as one, so the user is asked to open both
        // files. The error_code form of exists() reports trouble as false and does not throw over
        // the failure being handled.
        if (!SideFork::appleDouble(path, forkLimit) &&
            fs::exists(SideFork::appleDoubleURL(path), error))
            throw companionAdvice(name);
        if (isNDIFType(finder)) throw diskCopy6Advice(name);
        // Without a better explanation the original error goes on unchanged.
        throw;
    }
}

} // namespace tamsel

#include "ArchiveLoad.h"

#include "Converter.h"
#include "bytes/FileSource.h"
#include "volumes/FilesVolume.h"
#include "wrappers/BinHex.h"
#include "wrappers/ForkWriter.h"
#include "wrappers/MacBinary.h"

#include <exception>
#include <memory>
#include <system_error>

#include <sys/stat.h>

namespace tamsel::Archive {

namespace {

DiskImage oneFile(const std::string& name, DiskImage::Container container, const MacFile& file) {
    std::vector<VolumePtr> volumes{std::make_shared<FilesVolume>(name, std::vector<MacFile>{file})};
    return DiskImage(name, container, std::move(volumes), {});
}

} // namespace

DiskImage load(const std::filesystem::path& path) {
    std::exception_ptr first;
    try {
        return DiskImage::open(path);
    } catch (...) {
        first = std::current_exception();
    }

    // Only a regular file of known size takes the loose-file road: a pipe or a device would
    // be read to its end, which may never come. Large files that are no disk image (films,
    // archives) are never read whole; the size is that of the file actually opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::rethrow_exception(first);
    if (st.st_size >= maxLooseFileSize) std::rethrow_exception(first);

    MacFile file;
    try {
        std::shared_ptr<FileSource> source = FileSource::open(path);
        if (source->size() >= maxLooseFileSize) std::rethrow_exception(first);
        file = ForkWriter::readNative(*source, path);
    } catch (...) {
        std::rethrow_exception(first);
    }

    const std::string name = path.filename().string();
    if (BinHex::detect(file.data)) {
        // A decoder error names what is wrong with the text, so it stands in for the first.
        std::optional<MacFile> decoded = BinHex::decode(file.data);
        if (!decoded) std::rethrow_exception(first);
        return oneFile(name, DiskImage::Container::binHex, *decoded);
    }
    if (std::optional<MacFile> decoded = MacBinary::decode(file.data))
        return oneFile(name, DiskImage::Container::macBinary, *decoded);
    // A document behind a password opens too, so that it can say why it can't be converted.
    if (Converter::formats(file).empty() && !Converter::passwordProblem(file)) std::rethrow_exception(first);
    return oneFile(name, DiskImage::Container::files, file);
}

} // namespace tamsel::Archive

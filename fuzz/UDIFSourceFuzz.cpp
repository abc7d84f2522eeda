// The trailer, property list and block tables of a UDIF image, then reads of the chunks
// they list (chunks over 16 MiB decoded are left alone to keep runs fast). Each chunk is
// read whole by one source (decoded straight into the reader's buffer) and in two pieces by
// another (decoded through the cache): both must give the same bytes or the same error.
#include "bytes/DiskError.h"
#include "images/UDIFSource.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

using namespace tamsel;

// The bytes of [at, at + count), or the error that reading them threw.
struct Outcome {
    Bytes bytes;
    std::optional<DiskError> error;
};

Outcome whole(const UDIFSource& source, std::int64_t at, std::int64_t count) {
    try {
        return {source.read(at, count), std::nullopt};
    } catch (const DiskError& e) {
        return {{}, e};
    }
}

Outcome inPieces(const UDIFSource& source, std::int64_t at, std::int64_t count) {
    try {
        std::int64_t first = count / 3;
        Bytes bytes = source.read(at, first);
        Bytes rest = source.read(at + first, count - first);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return {bytes, std::nullopt};
    } catch (const DiskError& e) {
        return {{}, e};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = std::make_shared<DataSource>(Bytes(data, data + size));
    if (!UDIFSource::detect(*file)) return 0;
    try {
        UDIFSource source(file);
        UDIFSource other(file);
        const auto& chunks = source.chunks();
        for (std::size_t i = 0; i < std::min<std::size_t>(chunks.size(), 32); ++i) {
            if (chunks[i].sectors > 32768) continue;
            std::int64_t at = chunks[i].sector * 512;
            std::int64_t count = std::min(source.size() - at, chunks[i].sectors * 512);
            Outcome a = whole(source, at, count);
            Outcome b = inPieces(other, at, count);
            if (a.error != b.error) __builtin_trap();
            if (!a.error && (a.bytes != b.bytes || a.bytes.size() != static_cast<std::size_t>(count)))
                __builtin_trap();
        }
    } catch (const DiskError&) {
    }
    return 0;
}

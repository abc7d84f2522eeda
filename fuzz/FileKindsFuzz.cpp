// The input is read through ByteReader: type, creator, then the name as Mac OS Roman.
#include "bytes/ByteReader.h"
#include "bytes/DiskError.h"
#include "bytes/MacRoman.h"
#include "volumes/FileKinds.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel;
    ByteReader r(ByteSpan(data, size));
    try {
        FourCC type(r.u32(0));
        FourCC creator(r.u32(4));
        // The type fills bytes 0 to 3 and the creator 4 to 7, so the name's length byte sits at 8.
        std::string name = r.pascal(8, 255);
        DiskNode node;
        node.name = name;
        node.finder = FinderInfo::make(type, creator);
        FileKinds::describe(node);
        FileKinds::symbol(node);
        FileKinds::classify(name, type);
        // The same name again with no type or creator, so the name alone must do.
        FileKinds::describe(name, std::nullopt, std::nullopt);
        // The whole input goes in as text, so the constructor meets strings of other lengths than
        // four.
        FourCC(MacRoman::string(r.bytes()));
    } catch (const DiskError&) {
    }
    return 0;
}

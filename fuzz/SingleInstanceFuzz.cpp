// The message a later launch sends over the local socket: any bytes, never a crash, and
// whatever is accepted is absolute paths.
#include "SingleInstance.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray message(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (auto files = tamsel::readSingleInstanceMessage(message)) {
        for (const auto& file : *files) {
            if (!file.is_absolute()) std::abort();
        }
    }
    return 0;
}

// Links: UpdateBanner
// Release notes come from the network: the cleaner must take any text, stay linear, never grow
// the text, and, on short inputs, give exactly what the seven patterns give one after another.
#include "../UpdateBanner/tests/ReleaseNotesOracle.h"
#include "UpdateBannerLogic.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the format the update names.
    std::optional<QString> format;
    switch (data[0] % 4) {
    case 0: break;
    case 1: format = QStringLiteral("html"); break;
    case 2: format = QStringLiteral("HTML"); break;
    case 3: format = QStringLiteral("plain-text"); break;
    }
    QString description =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    QString text = tamsel::UpdateBannerLogic::releaseNotesText(description, format);
    if (text.size() > description.size()) __builtin_trap();
    if (data[0] % 4 != 3 && !text.isEmpty()) {
        // No blank lines and no line that starts or ends with a space or tab.
        for (QStringView line : QStringView(text).split(u'\n')) {
            if (line.isEmpty()) __builtin_trap();
            if (line.front() == u' ' || line.front() == u'\t' || line.back() == u' ' ||
                line.back() == u'\t')
                __builtin_trap();
        }
    }
    if (tamsel::UpdateBannerLogic::decodeEntities(description).size() > description.size())
        __builtin_trap();

    if (size < 4096) {
        if (text != tamsel::oracle::releaseNotesText(description, format)) __builtin_trap();
        if (tamsel::UpdateBannerLogic::decodeEntities(description) !=
            tamsel::oracle::decodeEntities(description))
            __builtin_trap();
    }
    return 0;
}

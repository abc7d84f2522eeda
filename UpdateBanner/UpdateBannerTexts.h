// The banner's own texts: a compiled-in table keyed by the English wording, with one column per
// language the banner carries (English only for now). A key with placeholders (%1, %2) is
// looked up whole, then filled in by the caller.
#pragma once

#include <QString>
#include <QStringView>

namespace tamsel::UpdateBannerTexts {

// The text for `english` in `language` ("en", "es", ...). A language the table lacks, or a key
// without a translation, gives the English text.
QString text(const char* english, QStringView language);

// Whether the table holds `english` as a key.
bool has(const char* english);

}  // namespace tamsel::UpdateBannerTexts

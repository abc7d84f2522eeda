#pragma once

#include "Sheet.h"

#include <optional>

namespace tamsel {

// Names the document libraries with their versions, licences and source links, and shows the
// licence texts. The Mozilla licence's full text sits in a closed disclosure when it could be
// read; the Boost licence is always shown.
class AcknowledgementsView : public Sheet {
    Q_OBJECT
  public:
    // With the licence text read once from the program's share/morvane/ folder.
    explicit AcknowledgementsView(QWidget* parent = nullptr);
    // With the given licence text, none leaving the disclosure out.
    AcknowledgementsView(const std::optional<QString>& mozillaLicense, QWidget* parent);
};

} // namespace tamsel

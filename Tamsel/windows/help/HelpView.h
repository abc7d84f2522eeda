#pragma once

#include "Sheet.h"

namespace tamsel {

// The help: a title and the help's sections, each a heading and a selectable body that an
// assistive reader reads as one item. Done (or Return) closes it; the presenter clears its
// flag on finished().
class HelpView : public Sheet {
    Q_OBJECT
  public:
    explicit HelpView(QWidget* parent = nullptr);
};

} // namespace tamsel

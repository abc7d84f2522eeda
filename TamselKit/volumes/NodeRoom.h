#pragma once

#include "volumes/DiskNode.h"

#include <vector>

namespace tamsel {

// Readers that know how many nodes a list will hold reserve room for them and call this: the
// pages of that room are made ready in one request rather than one fault each as the nodes
// are written (a volume of tens of thousands of files otherwise takes thousands of faults).
void prepareRoom(std::vector<DiskNode>& nodes);

} // namespace tamsel

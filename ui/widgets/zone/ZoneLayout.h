#pragma once

#include "ui/widgets/zone/Zone.h"

namespace zgui {

/// Gives every zone of a complete tree its box, depth and overflow.
void layOutZones(Zone& root, const TextMeasurer& measurer);

} // namespace zgui

#pragma once

namespace morvane {

/// Whether the caller is the sculpt thread of a `SculptLayerManager`, which alone changes its level sets.
bool isSculptThread();

} // namespace morvane

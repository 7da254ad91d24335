#pragma once

#include <cstddef>
#include <span>

#include "sculpt/volume/file/LoadContext.h"

namespace morvane {

/// Reads the next layer file of a document, of any format, into a layer, on the sculpt thread. The surface follows when
/// the context ends. A file that is damaged, or too large for the pools, gives false and leaves the layer as it was.
[[nodiscard]] bool loadSculptLevelSet(SculptLayer& layer, std::span<const std::byte> bytes, LoadContext& context);

} // namespace morvane

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "sculpt/volume/file/LoadContext.h"

namespace morvane {

/// Reads the next layer file of a document, of any format, into a layer, on the sculpt thread. The surface follows when
/// the context ends. A file that is damaged, or too large for the pools, gives false and leaves the layer as it was.
[[nodiscard]] bool loadSculptLevelSet(SculptLayer& layer, std::span<const std::byte> bytes, LoadContext& context);

/// Gives the next bytes of a file into `into`: as many as are left, up to the span's size.
using ReadNextBytes = std::function<size_t(std::span<std::byte> into)>;

/// The most bytes that a layer file of a document of `documentSchema` can take by what it states about itself, read
/// from its start a piece at a time without holding it: the header and the sections of the current format, the block
/// count of the older ones. None when its start is no layer file that `loadSculptLevelSet` reads. For a file kept
/// compressed, whose stated size need not be what it holds.
std::optional<uint64_t> largestLayerFileSize(const ReadNextBytes& read, int documentSchema);

} // namespace morvane

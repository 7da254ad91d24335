#pragma once

#include "engine/image/Image.h"

namespace morvane {

/// Reads the content of a DDS file: a 2D image, a cube map or a volume, with its mip levels. Empty for a damaged file,
/// an array, and a format that the engine lacks.
Image decodeDds(std::span<const std::byte> file);

} // namespace morvane

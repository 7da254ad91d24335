#pragma once

#include <optional>

#include "engine/core/Result.h"
#include "engine/image/Image.h"

namespace morvane {

class Path;

/// Reads the content of a DDS file: a 2D image, a cube map or a volume, with its mip levels. Empty for a damaged file,
/// an array, and a format that the engine lacks.
Image decodeDds(std::span<const std::byte> file);
/// The image of the DDS file at `path`, or nothing: silently for a file that cannot be read, with a warning for one
/// whose content `decodeDds` cannot read.
std::optional<Image> loadDdsFile(const Path& path);

/// The DDS file of a 2D image or a cube map, with its mip levels, in a format that the plain header names by its
/// channel masks or a format code. Empty for any other image.
std::vector<std::byte> encodeDds(const Image& image);
/// Replaces the file at `path` with the image's DDS file; an image that `encodeDds` refuses is an error.
Result writeDds(const Image& image, const Path& path);

} // namespace morvane

#pragma once

#include <string_view>

#include "engine/core/Result.h"
#include "engine/math/Vec.h"

namespace morvane {

class BlockMap;
class Path;

/// Writes one 8-bit grey PNG file for each slice along z of the box [min, max) of voxels: -2 and beyond black, 0
/// mid-grey, 2 and beyond (and every missing block) white. Slices come in slabs of 8, so a depth that is not a multiple
/// of 8 still writes whole slabs. `folder` gets the files, named by `pattern` with the slice number in a "{}".
Result savePngStack(const BlockMap& blocks, Vec3i min, Vec3i max, const Path& folder, std::string_view pattern);

} // namespace morvane

#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Path.h"

namespace morvane::test {

struct LayerVoxels {
    uint64_t fingerprint = 0;
    int blocks = 0;
    bool operator==(const LayerVoxels&) const = default;
};

/// The voxels of each layer of a scene file, in the order of the file's slots. Empty when it cannot be read.
std::vector<LayerVoxels> layerVoxels(const Path& file);

} // namespace morvane::test

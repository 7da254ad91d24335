#pragma once

#include <memory>

#include <openvdb/version.h>

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
class GridBase;
}
} // namespace openvdb

namespace morvane {
class SculptState;
}

namespace zq::volumeio {

/// The state's distances as a float level-set grid in voxel coordinates, background 2 voxels outside, saved as half
/// floats. Only the blocks that hold the surface are written; the flood fill signs the rest.
std::shared_ptr<openvdb::GridBase> sculptStateToVdbGrid(const morvane::SculptState& state);

} // namespace zq::volumeio

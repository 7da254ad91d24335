#include "libs/veltrix/contouring/detail/LevelSets.h"

#include <openvdb/tools/SignedFloodFill.h>

namespace veltrix::contouring::detail {

template <typename Grid>
typename Grid::Ptr create_level_set(double voxel_size, double half_width) {
    return openvdb::createLevelSet<Grid>(voxel_size, half_width);
}

template <typename Grid>
void flood_fill_and_prune(Grid& grid) {
    openvdb::tools::signedFloodFill(grid.tree());
    grid.tree().prune(0);
}

template openvdb::FloatGrid::Ptr create_level_set<openvdb::FloatGrid>(double, double);
template openvdb::DoubleGrid::Ptr create_level_set<openvdb::DoubleGrid>(double, double);
template void flood_fill_and_prune<openvdb::FloatGrid>(openvdb::FloatGrid&);
template void flood_fill_and_prune<openvdb::DoubleGrid>(openvdb::DoubleGrid&);

} // namespace veltrix::contouring::detail

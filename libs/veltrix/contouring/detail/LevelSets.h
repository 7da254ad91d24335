#pragma once

#include <openvdb/openvdb.h>

namespace veltrix::contouring::detail {

/// An empty level set of the voxel size and band half width (in voxels). Grids are made and finished in this one
/// source file: every file that constructs a grid compiles all of the grid's and the tree's virtual members.
template <typename Grid>
typename Grid::Ptr create_level_set(double voxel_size, double half_width);
/// Gives the inactive values the sign of the side they lie on, then merges uniform nodes into tiles.
template <typename Grid>
void flood_fill_and_prune(Grid& grid);

extern template openvdb::FloatGrid::Ptr create_level_set<openvdb::FloatGrid>(double, double);
extern template openvdb::DoubleGrid::Ptr create_level_set<openvdb::DoubleGrid>(double, double);
extern template void flood_fill_and_prune<openvdb::FloatGrid>(openvdb::FloatGrid&);
extern template void flood_fill_and_prune<openvdb::DoubleGrid>(openvdb::DoubleGrid&);

} // namespace veltrix::contouring::detail

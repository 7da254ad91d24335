#include "libs/veltrix/contouring/detail/LevelSets.h"

#include <openvdb/tools/SignedFloodFill.h>

// OpenVDB's library holds these grids and trees compiled, with every member that making a level set uses: linking
// to them spares this file compiling all their virtual members again.
extern template class openvdb::Grid<openvdb::FloatTree>;
extern template class openvdb::Grid<openvdb::DoubleTree>;
extern template class openvdb::tree::Tree<openvdb::FloatTree::RootNodeType>;
extern template class openvdb::tree::Tree<openvdb::DoubleTree::RootNodeType>;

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

#pragma once

namespace morvane {

class CompactLevelSet;
struct DenseGrid;

/// Fills `grid` with the complete signed-distance field of a level set made from a stamp's meshes. Voxel (i, j, k)
/// lands in cell (i + 64, j + 64, k + 64); distances within two cells of the surface are kept, and every other cell is
/// solved by fast sweeping with the side the level set gives it. The level set may span at most `grid.size` - 128
/// voxels per axis; it is only read.
void createStamp(DenseGrid& grid, const CompactLevelSet& levelSet);

} // namespace morvane

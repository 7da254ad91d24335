#pragma once

#include <vector>

#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "sculpt/render/SculptSurfaceRenderer.h"

namespace morvane {

class SculptState;

/// A box of the debug drawing, in the layer's voxels.
struct SculptDebugBox {
    Aabb3f box;
    color4 color;
};

/// The colours of the debug drawing. A block's colour shows how many states share it: one, two, or more.
inline constexpr color4 kLayerBoundsColor{1, 0.85f, 0.1f, 1};
inline constexpr color4 kBatchBoundsColor{0.1f, 0.9f, 0.95f, 1};
inline constexpr color4 kOctreeLevelColors[] = {
    {0.9f, 0.2f, 0.15f, 1}, {0.2f, 0.8f, 0.2f, 1}, {0.2f, 0.4f, 0.95f, 1}, {0.9f, 0.8f, 0.2f, 1}};
inline constexpr color4 kBlockShareColors[] = {{0.3f, 0.9f, 0.3f, 1}, {0.95f, 0.75f, 0.2f, 1}, {0.95f, 0.2f, 0.2f, 1}};

/// What the debug drawing shows of a state for the flags that choose it: the bounds of its surface ("Layer Bounds"),
/// those of each chunk that is drawn as one batch ("Batch Bounds"), the blocks of its surface at each level of detail
/// ("Octree") and its voxel blocks, coloured by how many states share each ("Block Ref Counts"). The other flags draw
/// nothing here. Any thread, while the state is held.
std::vector<SculptDebugBox> sculptDebugBoxes(const SculptState& state, SculptDebugFlags flags);

} // namespace morvane

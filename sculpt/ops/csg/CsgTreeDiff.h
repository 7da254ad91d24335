#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/containers/Cow.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/math/Aabb.h"
#include "sculpt/ops/csg/CsgTree.h"
#include "sculpt/volume/BlockKey.h"

namespace morvane {

class ComposedProgressTracker;
class SculptLevelSet;

/// Remembers, for each cell of an octree over a layer, a hash of the part of the CSG tree that it was written from, so
/// that the next tree is evaluated only where it differs. Copies share the octree until one of them changes, as the
/// states of a layer do.
class CsgTreeDiff {
public:
    /// What has to change in the layer. No block is named twice.
    struct UpdateCmd {
        std::vector<BlockKey> erase;
        std::vector<BlockKey> inside;
        std::vector<BlockKey> compute;
        /// For each of `compute`, the part of the tree that matters there.
        std::vector<std::vector<CsgElement>> programs;
    };

    /// Describes an empty layer of `resolution` voxels per unit; by default, no layer at all.
    explicit CsgTreeDiff(float resolution = 0) : m_resolution(resolution) {}

    float resolution() const { return m_resolution; }

    /// Comes to describe `tree`. It fails, and stays as it is, for a tree that is malformed, reaches beyond the voxel
    /// domain or would fill more than any machine can hold.
    ResultOf<UpdateCmd> apply(const CsgTree& tree);

private:
    class Refiner;
    struct OctNodeBundle;

    enum class CellState : uint8_t { Inside, Surface, Outside };

    struct OctNode {
        /// Zero until the cell has been classified by itself.
        uint64_t hash = 0;
        /// Of a surface cell that is larger than a block.
        cow<OctNodeBundle> children;
        CellState state = CellState::Outside;
    };

    float m_resolution;
    /// The nodes of the layer that are not wholly outside.
    OpenAddressingMap<NodeKey, OctNode> m_cells;
    /// The tree that the cells describe, shared with whoever made it. A tree that differs from it only in some
    /// primitives is compared with it where those primitives reach.
    std::shared_ptr<const CsgTree> m_tree;
    /// For each primitive of `m_tree`, a box that its solid lies in.
    std::shared_ptr<const std::vector<Aabb3f>> m_primitiveBoxes = std::make_shared<const std::vector<Aabb3f>>();
};

/// Makes the layer's blocks the tree's solid, and leaves its surface to be refreshed. `diff` must describe the layer as
/// it is; with a diff of another resolution, as a default one is, the layer is written anew. If it fails or is
/// cancelled, neither has changed.
Result applyCsgTree(SculptLevelSet& levelSet, CsgTreeDiff& diff, const CsgTree& tree,
                    ComposedProgressTracker* progress = nullptr);

} // namespace morvane

#pragma once

#include <array>
#include <functional>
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

/// How the evaluation of a tree colours the blocks that it computes. All but the first show, in the voxels, how the
/// evaluation went.
enum class CsgColorPolicy : uint8_t {
    /// The primitives' own colours, blended by the operations.
    Uniform,
    /// The Turbo colour map at the share of the tree's primitives that a block's part of the tree keeps.
    PruneRate,
    /// One colour for all the blocks of one application, another for the next.
    MaskMap,
    /// A colour for each distinct part of the tree that blocks keep.
    MinTreeHash,
};
inline constexpr int kCsgColorPolicyCount = 4;

/// What one application of a tree did.
struct ApplyCsgDebugData {
    /// Over the computed blocks, of (primitives that the block's part of the tree keeps) / (primitives of the tree).
    /// 0 when no block was computed.
    double avgPruneRate = 0;
    double maxPruneRate = 0;
    double minPruneRate = 1;
    /// Nanoseconds of the whole application, and of finding what each cell keeps of the tree.
    int64_t totalTicks = 0;
    int64_t pruneTicks = 0;
    std::vector<BlockKey> erase;
    std::vector<BlockKey> inside;
    std::vector<BlockKey> compute;
};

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

    /// A cell of the octree, in voxels.
    struct CellView {
        Vec3i origin;
        int size = 0;
        /// 0 wholly inside the solid, 1 on its surface, 2 wholly outside.
        int state = 0;
        uint64_t hash = 0;
    };

    /// Describes an empty layer of `resolution` voxels per unit, whose blocks are coloured by `policy`; by default,
    /// no layer at all.
    explicit CsgTreeDiff(float resolution = 0, CsgColorPolicy policy = CsgColorPolicy::Uniform)
        : m_resolution(resolution), m_colorPolicy(policy) {}

    float resolution() const { return m_resolution; }
    CsgColorPolicy colorPolicy() const { return m_colorPolicy; }

    /// Each top-level cell, followed by its descendants, each cell before its eight parts. Not while it is being
    /// applied.
    void forEachCell(const std::function<void(const CellView&)>& visit) const;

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
    CsgColorPolicy m_colorPolicy;
    /// The nodes of the layer that are not wholly outside.
    OpenAddressingMap<NodeKey, OctNode> m_cells;
    /// The tree that the cells describe, shared with whoever made it. A tree that differs from it only in some
    /// primitives is compared with it where those primitives reach.
    std::shared_ptr<const CsgTree> m_tree;
    /// For each primitive of `m_tree`, a box that its solid lies in.
    std::shared_ptr<const std::vector<Aabb3f>> m_primitiveBoxes = std::make_shared<const std::vector<Aabb3f>>();
};

/// Makes the layer's blocks the tree's solid, and leaves its surface to be refreshed. `diff` must describe the layer as
/// it is; with a diff of another resolution or colour policy, as a default one is, the layer is written anew. If it
/// fails or is cancelled, neither has changed. Given `debug`, it tells what it did there.
Result applyCsgTree(SculptLevelSet& levelSet, CsgTreeDiff& diff, const CsgTree& tree,
                    ComposedProgressTracker* progress = nullptr, CsgColorPolicy policy = CsgColorPolicy::Uniform,
                    ApplyCsgDebugData* debug = nullptr);

} // namespace morvane

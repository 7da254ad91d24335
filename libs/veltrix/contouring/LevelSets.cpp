/*
 * Helpers for building a narrow-band level set from pieces: create an empty grid, merge partial
 * trees into it, then give the untouched space its sign. The merge is a TBB reduction whose body,
 * `TreeMerger`, starts on the caller's tree and splits off bodies with temporary trees of their
 * own. Flood filling belongs after the merge, when the whole band is in one tree.
 */
#include "libs/veltrix/contouring/detail/LevelSets.h"

#include <openvdb/tools/SignedFloodFill.h>
#include <tbb/parallel_reduce.h>

namespace veltrix::contouring::detail {

template <typename Grid>
typename Grid::Ptr create_level_set(double voxel_size, double half_width) {
    // `half_width` counts voxels, so the background is the product: voxels of 0.5 and a half width
    // of 3 give 1.5.
    return openvdb::createLevelSet<Grid>(voxel_size, half_width);
}

template <typename Grid>
void flood_fill_and_prune(Grid& grid) {
    // The fill comes first: it gives inactive values the sign of the band around them, which
    // leaves uniform nodes for `prune` to collapse. Tolerance 0 merges only equal values.
    openvdb::tools::signedFloodFill(grid.tree());
    grid.tree().prune(0);
}

TreeMerger::TreeMerger(openvdb::FloatTree& target, std::span<openvdb::FloatTree* const> sources)
    : m_owns_tree(false), m_tree(&target), m_sources(sources) {}

// A split body starts from an empty tree with the same background, so its unset voxels mean the
// same as the target's. It owns that tree and deletes it once joined.
TreeMerger::TreeMerger(TreeMerger& other, tbb::split)
    : m_owns_tree(true), m_tree(new openvdb::FloatTree(other.m_tree->background())), m_sources(other.m_sources) {}

TreeMerger::~TreeMerger() {
    if (m_owns_tree) delete m_tree;
}

// Merging takes nodes out of the source trees, so they must not be used for their contents
// afterwards.
void TreeMerger::operator()(const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i)
        m_tree->merge(*m_sources[i], openvdb::MERGE_ACTIVE_STATES);
}

void TreeMerger::join(TreeMerger& right) {
    m_tree->merge(*right.m_tree, openvdb::MERGE_ACTIVE_STATES);
}

void merge_trees(openvdb::FloatTree& target, std::span<openvdb::FloatTree* const> sources) {
    // A few trees to a task: each merge moves whole nodes, so a task of one tree would mostly be scheduling.
    constexpr size_t kTreesPerTask = 4;
    TreeMerger merger(target, sources);
    tbb::parallel_reduce(tbb::blocked_range<size_t>(0, sources.size(), kTreesPerTask), merger);
}

template openvdb::FloatGrid::Ptr create_level_set<openvdb::FloatGrid>(double, double);
template openvdb::DoubleGrid::Ptr create_level_set<openvdb::DoubleGrid>(double, double);
template void flood_fill_and_prune<openvdb::FloatGrid>(openvdb::FloatGrid&);
template void flood_fill_and_prune<openvdb::DoubleGrid>(openvdb::DoubleGrid&);

} // namespace veltrix::contouring::detail

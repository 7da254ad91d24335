#pragma once

#include <span>

#include <openvdb/openvdb.h>
#include <tbb/blocked_range.h>

namespace veltrix::contouring::detail {

/// An empty level set of the voxel size and band half width (in voxels). Grids are made and finished in this one
/// source file: every file that constructs a grid compiles all of the grid's and the tree's virtual members.
template <typename Grid>
typename Grid::Ptr create_level_set(double voxel_size, double half_width);
/// Gives the inactive values the sign of the side they lie on, then merges uniform nodes into tiles.
template <typename Grid>
void flood_fill_and_prune(Grid& grid);

/// The reduction body that moves the active values of many float trees into one: the first body fills the target
/// tree it is given, a split body fills an empty tree of its own with the same background, and a join moves the right
/// body's tree into the left's.
class TreeMerger {
public:
    TreeMerger(openvdb::FloatTree& target, std::span<openvdb::FloatTree* const> sources);
    TreeMerger(TreeMerger& other, tbb::split);
    ~TreeMerger();
    TreeMerger(const TreeMerger&) = delete;
    TreeMerger& operator=(const TreeMerger&) = delete;

    void operator()(const tbb::blocked_range<size_t>& range);
    void join(TreeMerger& right);

private:
    bool m_owns_tree;
    openvdb::FloatTree* m_tree;
    std::span<openvdb::FloatTree* const> m_sources;
};

/// Moves the active values and tiles of every source into `target` where it is inactive, merging in parallel; the
/// sources are left empty.
void merge_trees(openvdb::FloatTree& target, std::span<openvdb::FloatTree* const> sources);

extern template openvdb::FloatGrid::Ptr create_level_set<openvdb::FloatGrid>(double, double);
extern template openvdb::DoubleGrid::Ptr create_level_set<openvdb::DoubleGrid>(double, double);
extern template void flood_fill_and_prune<openvdb::FloatGrid>(openvdb::FloatGrid&);
extern template void flood_fill_and_prune<openvdb::DoubleGrid>(openvdb::DoubleGrid&);

} // namespace veltrix::contouring::detail

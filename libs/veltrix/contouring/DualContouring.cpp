/*
 * Turns a scalar field into a triangle mesh by wrapping a level-set grid as the single leaf of an
 * expression tree and passing that tree to `render_dual_mesh`. The public entry point picks a
 * route by the field's kind: stored float and double grids are read directly, function fields are
 * first sampled into a float grid, and a `VeskField` does its own contouring. A clause holds the
 * grid by reference and creates oracles, which answer range, value and gradient queries in world
 * space by mapping them to index space. Because nothing here owns the grid on their behalf, it has
 * to stay alive until meshing has returned.
 */
#include "libs/veltrix/contouring/DualContouring.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <openvdb/math/Maps.h>
#include <openvdb/tools/Count.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tree/NodeManager.h>
#include <spdlog/spdlog.h>
#include <tbb/blocked_range.h>

#include "libs/veltrix/contouring/VeskField.h"
#include "libs/veltrix/contouring/detail/GridFields.h"
#include "libs/veltrix/contouring/detail/SampleField.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix::contouring::detail {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

/// Boxes that reach into at most this many leaves find them through the accessor.
constexpr uint64_t kFewLeaves = 64;

/// The range of the active values of a tree inside an inclusive index box; active tiles are not visited. Runs as the
/// grid library's top-down reduction, which descends only into nodes that overlap the box.
template <typename Tree>
struct MinMaxOverBBox {
    using Value = typename Tree::ValueType;

    openvdb::CoordBBox box;
    // Both bounds mean nothing while `count` is 0; readers check the count first, since the zeros
    // here would otherwise pass for real values.
    Value minimum{};
    Value maximum{};
    uint64_t count = 0;

    MinMaxOverBBox(const openvdb::CoordBBox& query) : box(query) {}
    // The splitting constructor of a parallel reduction: the new body takes over the box alone and
    // starts with a count of 0, so values already gathered by `other` are not counted twice when
    // `join` brings the two together.
    MinMaxOverBBox(const MinMaxOverBBox& other, tbb::split) : box(other.box) {}

    // The first value sets both bounds, whatever its sign. Comparing it with the initial zeros
    // instead would turn a range of 0.5 to 1 into 0 to 1 and suggest a surface where there is
    // none.
    void add(Value v) {
        if (count++ == 0) {
            minimum = maximum = v;
            return;
        }
        if (minimum > v) minimum = v;
        if (v > maximum) maximum = v;
    }

    // The root carries no test of its own; returning true lets the reduction go on to its
    // children.
    bool operator()(const typename Tree::RootNodeType&, size_t) { return true; }

    template <typename Node>
    bool operator()(const Node& node, size_t) {
        // Returning false keeps the reduction out of this node's whole subtree, which is what
        // makes a query cheaper than a scan of the tree.
        if (!node.getNodeBoundingBox().hasOverlap(box)) return false;
        // Values are read at leaf level alone. Inner nodes merely steer the descent, so an active
        // tile stored in one adds nothing to the range.
        if constexpr (Node::LEVEL == 0)
            for (auto it = node.cbeginValueOn(); it; ++it)
                if (box.isInside(it.getCoord())) add(*it);
        return true;
    }

    void join(const MinMaxOverBBox& other) {
        // A body that met no active value still has zeros as its bounds, so it must not take part;
        // likewise, an empty receiver copies the other's bounds rather than comparing with its
        // own.
        if (other.count == 0) return;
        if (count == 0) {
            minimum = other.minimum;
            maximum = other.maximum;
        } else {
            if (other.minimum < minimum) minimum = other.minimum;
            if (other.maximum > maximum) maximum = other.maximum;
        }
        count += other.count;
    }

    void run(const Tree& tree) {
        // The node manager lists nodes level by level as the descent reaches them, so pruned
        // branches are not collected. The reduction is threaded, with a grain size of one node,
        // and leaves its result in this object.
        openvdb::tree::DynamicNodeManager<const Tree> nodes(tree);
        nodes.reduceTopDown(*this, true, 1, 1);
    }

    /// The same over the leaves that the accessor finds, for a box that spans few of them: walking the nodes would
    /// pass over every child of each one to find those few.
    template <typename Accessor>
    void run_over_leaves(const Accessor& accessor) {
        using Leaf = typename Tree::LeafNodeType;
        const int dim = int(Leaf::DIM);
        // Clearing the low bits rounds down to a leaf origin, for negative coordinates as well:
        // with leaves 8 wide, 5 becomes 0 and -3 becomes -8. A box from 5 to 17 thus probes the
        // origins 0, 8 and 16.
        for (int x = box.min().x() & ~(dim - 1); x <= box.max().x(); x += dim)
            for (int y = box.min().y() & ~(dim - 1); y <= box.max().y(); y += dim)
                for (int z = box.min().z() & ~(dim - 1); z <= box.max().z(); z += dim) {
                    const Leaf* leaf = accessor.probeConstLeaf(openvdb::Coord(x, y, z));
                    // A region without a leaf is a tile or background, which the node walk leaves
                    // out too, so both ways give the same range.
                    if (!leaf) continue;
                    openvdb::CoordBBox part = leaf->getNodeBoundingBox();
                    // The outer leaves usually stick out of the box; clipping keeps their voxels
                    // beyond it out of the range.
                    part.intersect(box);
                    for (int i = part.min().x(); i <= part.max().x(); ++i)
                        for (int j = part.min().y(); j <= part.max().y(); ++j)
                            for (int k = part.min().z(); k <= part.max().z(); ++k) {
                                const openvdb::Index offset = Leaf::coordToOffset(openvdb::Coord(i, j, k));
                                if (leaf->isValueOn(offset)) add(leaf->getValue(offset));
                            }
                }
    }

    /// How many leaves the box reaches into along all three axes.
    uint64_t leaves_spanned() const {
        // Counts the leaf origins that `run_over_leaves` would probe, whether or not a leaf exists
        // there. With leaves 8 wide, an axis from 5 to 17 gives (16 - 0) / 8 + 1 = 3, and the same
        // span on all three axes gives 27.
        const int dim = int(Tree::LeafNodeType::DIM);
        uint64_t count = 1;
        for (int k = 0; k < 3; ++k)
            count *= uint64_t((box.max()[k] & ~(dim - 1)) - (box.min()[k] & ~(dim - 1))) / uint64_t(dim) + 1;
        return count;
    }
};

/// Answers a tree's queries from a level-set grid: ranges from its active values, trilinear values, and unit
/// gradients in world space when features are asked for.
template <typename Grid>
class GridOracleStorage final : public Oracle {
public:
    using Tree = typename Grid::TreeType;
    using Value = typename Grid::ValueType;

    GridOracleStorage(const Grid& grid, bool with_feats)
        : m_tree(grid.tree()),
          m_accessor(grid.getConstAccessor()),
          m_map(grid.transform().baseMap()->copy()),
          m_with_feats(with_feats) {
        // The range scan visits the whole tree for the sake of one log line, so it runs at trace
        // level only.
        if (logger().should_log(spdlog::level::trace)) {
            const auto range = openvdb::tools::minMax(m_tree, true);
            logger().trace("oracle tree background {} min {} max {}", m_tree.background(), range.min(), range.max());
        }
        m_tree.evalActiveVoxelBoundingBox(m_active_bbox);
        logger().trace("active_bbox min [{}, {}, {}] max [{}, {}, {}]", m_active_bbox.min().x(),
                       m_active_bbox.min().y(), m_active_bbox.min().z(), m_active_bbox.max().x(),
                       m_active_bbox.max().y(), m_active_bbox.max().z());
    }

    ~GridOracleStorage() override {
        // The summary is raised to a warning if any gradient query met a non-finite or zero
        // gradient. The norms print as -1 when no usable gradient was computed.
        const bool all_ok = !m_saw_non_finite && !m_saw_zero;
        const auto level = all_ok ? spdlog::level::trace : spdlog::level::warn;
        logger().log(level, "oracle num_feats {} min_norm {:1.1e} max_norm {:1.1e} all_finite {} all_non_zero {}",
                     m_num_feats, m_min_norm, m_max_norm, !m_saw_non_finite, !m_saw_zero);
    }

    // Maps the two corners to index space, takes the range of the active voxels in the box around
    // them, and falls back to the value at the box's centre if there are none.
    Interval eval_interval(const Point3f& lower, const Point3f& upper) override {
        const openvdb::Vec3d a = to_index(lower);
        const openvdb::Vec3d b = to_index(upper);
        openvdb::CoordBBox box;
        for (int k = 0; k < 3; ++k) {
            // Rounding outwards takes in the lattice points that trilinear interpolation reads for
            // positions between the corners: 1.3 to 2.6 becomes 1 to 3. The min and max are needed
            // because a map that mirrors an axis swaps the corners' order.
            box.min()[k] = int(std::floor(std::min(a[k], b[k])));
            box.max()[k] = int(std::ceil(std::max(a[k], b[k])));
        }
        MinMaxOverBBox<Tree> range(box);
        // Up to 64 leaves, such as a block of 4 × 4 × 4, are probed one by one; 5 × 4 × 4 makes 80
        // and goes to the threaded reduction.
        if (range.leaves_spanned() <= kFewLeaves)
            range.run_over_leaves(m_accessor);
        else
            range.run(m_tree);
        if (range.count > 0) {
            const bool nan = std::isnan(double(range.minimum)) || std::isnan(double(range.maximum));
            return Interval::of(float(range.minimum), float(range.maximum), nan);
        }
        // No active value: the box lies wholly inside or outside the band, where every value has the sign of the
        // inactive value at its centre, so the box holds no surface.
        logger().trace("query_bbox min [{}, {}, {}] max [{}, {}, {}] overlap {}", box.min().x(), box.min().y(),
                       box.min().z(), box.max().x(), box.max().y(), box.max().z(), box.hasOverlap(m_active_bbox));
        // The centre is rounded to the nearest voxel, with halves going up: 3 to 6 gives 5, and -4
        // to -1 gives -2. Adding as doubles avoids integer overflow for far-off corners.
        openvdb::Coord centre;
        for (int k = 0; k < 3; ++k)
            centre[k] = int(std::floor((double(box.min()[k]) + double(box.max()[k])) * 0.5 + 0.5));
        logger().trace("center [{}, {}, {}] is_on {}", centre.x(), centre.y(), centre.z(), m_tree.isValueOn(centre));
        const float inactive = float(m_accessor.getValue(centre));
        return Interval::of(inactive, inactive, std::isnan(inactive));
    }

    float eval_point(const Point3f& p) override {
        return float(openvdb::tools::BoxSampler::sample(m_accessor, to_index(p)));
    }

    // Differentiates the same trilinear interpolant that `eval_point` samples, carries the result
    // to world space and normalises it. A zero vector stands for "no gradient", which the mesher's
    // error function absorbs without adding a plane.
    Point3f eval_features(const Point3f& p) override {
        if (!m_with_feats) return {0, 0, 0};
        const openvdb::Vec3d x = to_index(p);
        // Floor rather than truncation keeps the fractions within 0 to 1 below zero: -0.25 lies in
        // cell -1 with a fraction of 0.75.
        const openvdb::Coord cell(int(std::floor(x[0])), int(std::floor(x[1])), int(std::floor(x[2])));
        const double u = x[0] - cell[0], v = x[1] - cell[1], w = x[2] - cell[2];
        const auto g = [&](int a, int b, int c) { return double(m_accessor.getValue(cell.offsetBy(a, b, c))); };
        // Each component is the difference along its own axis, blended bilinearly over the two
        // others. At the cell's lower corner, where u, v and w are 0, the first component reduces
        // to g(1, 0, 0) - g(0, 0, 0).
        const openvdb::Vec3d index_gradient(
            ((g(1, 0, 1) - g(0, 0, 1)) * w + (g(1, 0, 0) - g(0, 0, 0)) * (1 - w)) * (1 - v) +
                ((g(1, 1, 1) - g(0, 1, 1)) * w + (g(1, 1, 0) - g(0, 1, 0)) * (1 - w)) * v,
            ((g(0, 1, 1) - g(0, 0, 1)) * w + (g(0, 1, 0) - g(0, 0, 0)) * (1 - w)) * (1 - u) +
                ((g(1, 1, 1) - g(1, 0, 1)) * w + (g(1, 1, 0) - g(1, 0, 0)) * (1 - w)) * u,
            ((g(0, 0, 1) - g(0, 0, 0)) * (1 - v) + (g(0, 1, 1) - g(0, 1, 0)) * v) * (1 - u) +
                ((g(1, 0, 1) - g(1, 0, 0)) * (1 - v) + (g(1, 1, 1) - g(1, 1, 0)) * v) * u);
        // The grid's map may rotate or stretch: the world gradient is the inverse Jacobian's transpose applied.
        const openvdb::Vec3d world = m_map->applyIJT(index_gradient, x);
        // The finiteness test follows the narrowing to float, so a double too large for a float is
        // caught as well.
        const Point3f gradient{float(world[0]), float(world[1]), float(world[2])};
        if (!std::isfinite(gradient[0]) || !std::isfinite(gradient[1]) || !std::isfinite(gradient[2])) {
            m_saw_non_finite = true;
            return {0, 0, 0};
        }
        const float length =
            std::sqrt(gradient[0] * gradient[0] + gradient[1] * gradient[1] + gradient[2] * gradient[2]);
        // Very small components can also end up here, as their squares underflow to 0 in float;
        // the early return avoids a division by zero.
        if (length == 0) {
            m_saw_zero = true;
            return {0, 0, 0};
        }
        // The count must still be 0 when the first gradient arrives, so that it replaces the
        // initial -1; a plain minimum would stay at -1 for good. Hence the increment comes last.
        m_min_norm = m_num_feats == 0 ? length : std::min(m_min_norm, length);
        m_max_norm = m_num_feats == 0 ? length : std::max(m_max_norm, length);
        ++m_num_feats;
        return {gradient[0] / length, gradient[1] / length, gradient[2] / length};
    }

private:
    openvdb::Vec3d to_index(const Point3f& p) const {
        return m_map->applyInverseMap(openvdb::Vec3d(double(p[0]), double(p[1]), double(p[2])));
    }

    const Tree& m_tree;
    // An accessor caches the nodes it visited last, which speeds up the eight neighbouring reads
    // of a sample but makes it unfit for sharing between threads.
    typename Grid::ConstAccessor m_accessor;
    openvdb::CoordBBox m_active_bbox;
    openvdb::math::MapBase::Ptr m_map;
    bool m_with_feats;
    bool m_saw_non_finite = false;
    bool m_saw_zero = false;
    float m_min_norm = -1;
    float m_max_norm = -1;
    uint64_t m_num_feats = 0;
};

/// A tree leaf over a level-set grid, which must outlive it and every oracle made from it.
template <typename Grid>
class GridOracleClause final : public OracleClause {
public:
    GridOracleClause(const Grid& grid, const bool with_feats) : m_grid(grid), m_with_feats(with_feats) {
        // `eval_interval` reads the sign of inactive values as inside or outside, a meaning that a
        // level set gives them and other grid classes need not.
        VELTRIX_ASSERT(grid.getGridClass() == openvdb::GridClass::GRID_LEVEL_SET);
    }
    std::unique_ptr<Oracle> get_oracle() const override {
        // Each call builds a new oracle with its own accessor and statistics, so oracles from one
        // clause have just the grid in common.
        return std::make_unique<GridOracleStorage<Grid>>(m_grid, m_with_feats);
    }
    std::string name() const override {
        return fmt::format("GridOracleClause<{},{}>", m_grid.valueType(), m_with_feats ? "with_feats" : "no_feats");
    }

private:
    const Grid& m_grid;
    bool m_with_feats;
};

template <typename Grid>
BoundingBox grid_bbox(const Grid& grid) {
    openvdb::CoordBBox active;
    // Without active voxels the box collapses to the origin instead of passing on the inverted box
    // that the library uses for "empty".
    if (!grid.tree().evalActiveVoxelBoundingBox(active)) return {{0, 0, 0}, {0, 0, 0}};
    active.expand(int(std::ceil(std::abs(grid.background()))));
    // The result is the axis-aligned box around the transformed index box, so it still covers the
    // grid when the transform rotates.
    const openvdb::BBoxd world = grid.transform().indexToWorld(active);
    return {{float(world.min()[0]), float(world.min()[1]), float(world.min()[2])},
            {float(world.max()[0]), float(world.max()[1]), float(world.max()[2])}};
}

ExpressionTree oracle_tree(std::unique_ptr<const OracleClause> clause) {
    // The mesher expects its tree flattened and optimised, so both grid routes build theirs
    // through here.
    return ExpressionTree::oracle(std::move(clause)).flatten().optimize();
}

template <typename Grid>
Mesh field_to_mesh_dual_contouring_grid(const Grid& grid, const DualContouringOptions& options) {
    const BoundingBox bbox = grid_bbox(grid);
    // The box is checked before any tree is built; a grid without active voxels arrives here with
    // its all-zero box.
    check_contour_box(bbox);
    logger().debug("retrieving underlying grid without resampling");
    const ExpressionTree tree = oracle_tree(std::make_unique<GridOracleClause<Grid>>(grid, options.hard_edges));
    // The voxels are used as they are, yet `edge_length` still sets the octree's cells and must be
    // positive: an extent of 10 with an edge of 0.3 is cut into 34 cells of about 0.294.
    return render_dual_mesh(tree, bbox, options);
}

Mesh field_to_mesh_dual_contouring_general(const ScalarField& field, const BoundingBox& bbox,
                                           const DualContouringOptions& options) {
    // This pointer owns the sampled grid, while the tree refers to it by reference. Declared
    // before the tree, it is destroyed after it.
    const openvdb::FloatGrid::Ptr grid = sample_function_field(field, bbox, options.edge_length);
    const ExpressionTree tree =
        oracle_tree(std::make_unique<GridOracleClause<openvdb::FloatGrid>>(*grid, options.hard_edges));
    return render_dual_mesh(tree, bbox, options);
}

} // namespace

std::unique_ptr<const OracleClause> make_grid_oracle_clause(const openvdb::GridBase& grid, bool with_feats) {
    // The type check has to come before the cast, which is static and verifies nothing itself.
    if (grid.isType<openvdb::FloatGrid>())
        return std::make_unique<GridOracleClause<openvdb::FloatGrid>>(static_cast<const openvdb::FloatGrid&>(grid),
                                                                      with_feats);
    if (grid.isType<openvdb::DoubleGrid>())
        return std::make_unique<GridOracleClause<openvdb::DoubleGrid>>(static_cast<const openvdb::DoubleGrid&>(grid),
                                                                       with_feats);
    throw Error("Only float and double grids can be contoured");
}

BoundingBox compute_grid_bbox(const openvdb::GridBase& grid) {
    if (grid.isType<openvdb::FloatGrid>()) return grid_bbox(static_cast<const openvdb::FloatGrid&>(grid));
    if (grid.isType<openvdb::DoubleGrid>()) return grid_bbox(static_cast<const openvdb::DoubleGrid&>(grid));
    throw Error("Only float and double grids can be contoured");
}

} // namespace veltrix::contouring::detail

namespace veltrix::contouring {

SurfaceMesh<float, uint32_t> field_to_mesh_dual_contouring(const ScalarField& field,
                                                           const DualContouringOptions& options) {
    using namespace detail;
    // The grid library's types must be registered before grids are made or used; repeated calls
    // have no further effect.
    openvdb::initialize();
    // Errors of the sampling and of the grid library reach the caller as they were raised.
    if (const auto* grid = listed_grid<openvdb::FloatGrid>(field))
        return field_to_mesh_dual_contouring_grid(*grid, options);
    if (const auto* grid = listed_grid<openvdb::DoubleGrid>(field))
        return field_to_mesh_dual_contouring_grid(*grid, options);
    // A function field brings its own box, and its `edge_length` serves twice: as the sampling
    // voxel and as the mesher's cell.
    if (const BoundingBox* box = function_field_box(field))
        return field_to_mesh_dual_contouring_general(field, *box, options);
    if (const auto* vesk = dynamic_cast<const VeskField*>(&field)) return vesk->dual_contour(options);
    // An unsupported kind of field yields an empty mesh and no error, whereas
    // `make_grid_oracle_clause` throws for a grid type it cannot read.
    return SurfaceMesh<float, uint32_t>(3);
}

} // namespace veltrix::contouring

/*
 * Checks how detail::sample_field turns a function over a box into an OpenVDB float grid, and how
 * detail::merge_trees gathers many source trees into one. A field that records its queries shows
 * which points were sampled, while a sphere and non-finite constants show which values stay active
 * and what fills the rest. The last test merges the same input twice, once through merge_trees and
 * once by driving TreeMerger's split, call and join steps by hand, and holds both to the same
 * expectations.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <openvdb/openvdb.h>

#include "libs/veltrix/contouring/ScalarField.h"
#include "libs/veltrix/contouring/detail/LevelSets.h"
#include "libs/veltrix/contouring/detail/SampleField.h"
#include "libs/veltrix/contouring/tests/TestFields.h"
#include "libs/veltrix/core/testing/TestMeshes.h"

using namespace veltrix;
using namespace veltrix::contouring;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;

namespace {

/// Records every point it is asked for and answers a constant.
class RecordingField : public BatchedFunction<float> {
public:
    explicit RecordingField(float value) : m_value(value) {}
    // Points arrive as interleaved x, y, z, so point i starts at p[3 * i] and p must hold three
    // floats per entry of values. The set folds repeated queries into one, so a comparison tells
    // which points were asked for but not how often.
    void operator()(std::span<const float> p, std::span<float> values) const override {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < values.size(); ++i) {
            m_points.insert({p[3 * i], p[3 * i + 1], p[3 * i + 2]});
            values[i] = m_value;
        }
    }
    std::set<std::tuple<float, float, float>> points() const {
        std::lock_guard lock(m_mutex);
        return m_points;
    }

private:
    float m_value;
    // The call operator is const, so the lock and the set it fills have to be mutable.
    mutable std::mutex m_mutex;
    mutable std::set<std::tuple<float, float, float>> m_points;
};

} // namespace

// The index range rounds outward to whole voxels: a box collapsed to 2 with voxel size 1 gives one
// sample, while one collapsed to 0.5 gives indices 0 and 1 per axis, hence 8 points. The
// coordinates in the table can be compared exactly because they are all exact in binary floating
// point.
TEST(SampleField, SamplesEveryVoxelCentreThatCoversTheBox) {
    openvdb::initialize();
    const struct {
        BoundingBox box;
        float voxel_size;
        std::vector<float> coordinates;
    } cases[] = {{{{0, 0, 0}, {1, 1, 1}}, 0.5f, {0, 0.5f, 1}},
                 {{{-1, -1, -1}, {1, 1, 1}}, 1, {-1, 0, 1}},
                 {{{2, 2, 2}, {2, 2, 2}}, 1, {2}},
                 {{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}}, 1, {0, 1}}};
    for (const auto& c : cases) {
        const RecordingField function(0);
        const detail::BatchedFunctionField<BatchedFunction<float>, 0> field(function, c.box);
        const openvdb::FloatGrid::Ptr grid = detail::sample_field(field, c.box, c.voxel_size, 3);
        ASSERT_TRUE(grid);
        std::set<std::tuple<float, float, float>> expected;
        for (const float x : c.coordinates)
            for (const float y : c.coordinates)
                for (const float z : c.coordinates)
                    expected.insert({x, y, z});
        EXPECT_EQ(function.points(), expected) << c.voxel_size;
        EXPECT_EQ(grid->background(), 3 * c.voxel_size);
        EXPECT_EQ(grid->getName(), "distance");
        EXPECT_EQ(grid->activeVoxelCount(), expected.size()) << "a zero is a surface value, kept";
    }

    {
        // The index range comes of the corners divided by the voxel size in single precision: 0.7 / 0.1 is 7 and
        // 1.1 / 0.1 is 11 there, where the same division in double gives 6.99... and 11.00...
        const BoundingBox box{{0.7f, 0.7f, 0.7f}, {1.1f, 1.1f, 1.1f}};
        const RecordingField function(0);
        const detail::BatchedFunctionField<BatchedFunction<float>, 0> field(function, box);
        const openvdb::FloatGrid::Ptr grid = detail::sample_field(field, box, 0.1f, 3);
        ASSERT_TRUE(grid);
        // Indices 7 through 11 inclusive make five per axis, 125 points. Rounding the double
        // quotients outward would reach from 6 to 12 and sample seven per axis.
        constexpr size_t kPerAxis = 5;
        EXPECT_EQ(function.points().size(), kPerAxis * kPerAxis * kPerAxis);
        const openvdb::CoordBBox active = grid->evalActiveVoxelBoundingBox();
        EXPECT_EQ(active.min(), openvdb::Coord(7));
        EXPECT_EQ(active.max(), openvdb::Coord(11));
    }

    const RecordingField function(0);
    const detail::BatchedFunctionField<BatchedFunction<float>, 0> field(function, BoundingBox{{0, 0, 0}, {1, 1, 1}});
    const char* conditions[] = {"coord_delta.x() > 0", "coord_delta.y() > 0", "coord_delta.z() > 0"};
    // One axis at a time runs from 1 down to 0 while the other two keep a valid extent, so the
    // failure text has to name the condition of that very axis.
    for (int axis = 0; axis < 3; ++axis) {
        std::array<float, 3> low{0, 0, 0}, high{1, 1, 1};
        low[axis] = 1;
        high[axis] = 0;
        EXPECT_THAT(failure_text([&] { detail::sample_field(field, BoundingBox{low, high}, 1, 3); }),
                    HasSubstr(conditions[axis]));
    }
}

TEST(SampleField, KeepsOnlyTheFiniteNarrowBandAndFillsTheSidesWithTheBackground) {
    openvdb::initialize();
    const BoundingBox box{{-2, -2, -2}, {2, 2, 2}};
    const fixtures::Sphere sphere(1);
    const detail::ScalarFunctionField<ScalarFunction<float>, 0> field(sphere, box);
    const openvdb::FloatGrid::Ptr grid = detail::sample_field(field, box, 0.1f, 3);
    ASSERT_TRUE(grid);
    const float background = grid->background();
    EXPECT_FLOAT_EQ(background, 0.3f);
    size_t active = 0;
    for (auto voxel = grid->cbeginValueOn(); voxel; ++voxel) {
        ++active;
        EXPECT_LT(std::abs(*voxel), background);
    }
    // The shell between radii 0.7 and 1.3 has a volume near 7.77, or roughly 7,800 voxels of side
    // 0.1. The loose floor of 1000 keeps the loop above from passing on an empty grid.
    EXPECT_GT(active, 1000u);
    const auto accessor = grid->getConstAccessor();
    // The origin has distance -1 and index 19 has 1.9 - 1 = 0.9. Both lie outside the 0.3 band, so
    // only the sign of the background tells the two sides apart.
    EXPECT_EQ(accessor.getValue(openvdb::Coord(0, 0, 0)), -background) << "inside";
    EXPECT_EQ(accessor.getValue(openvdb::Coord(19, 0, 0)), background) << "outside";

    // Non-finite samples leave no active voxel. The origin reads plus background even for negative
    // infinity, so such a value does not mark its surroundings as inside.
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()}) {
        const RecordingField broken(value);
        const detail::BatchedFunctionField<BatchedFunction<float>, 1> broken_field(broken, box);
        const openvdb::FloatGrid::Ptr empty = detail::sample_field(broken_field, box, 0.5f, 3);
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->activeVoxelCount(), 0u) << value;
        EXPECT_EQ(empty->getConstAccessor().getValue(openvdb::Coord(0, 0, 0)), empty->background()) << value;
    }
}

// Each source brings two active values and the result starts with one of its own, so 2 * 40 + 1 =
// 81 must be active at the end. The sources must end up without active values: the merge consumes
// them.
TEST(SampleField, MergingTheWorkersTreesMovesEveryActiveValueIntoTheResult) {
    constexpr int kTrees = 40;
    const auto expect_merged = [](const openvdb::FloatTree& result,
                                  const std::vector<std::unique_ptr<openvdb::FloatTree>>& trees) {
        EXPECT_EQ(result.activeVoxelCount(), openvdb::Index64(2 * kTrees + 1));
        EXPECT_EQ(result.getValue(openvdb::Coord(-7, -7, -7)), 0.25f);
        EXPECT_EQ(result.background(), 1.5f);
        for (int t = 0; t < kTrees; ++t) {
            EXPECT_EQ(result.getValue(openvdb::Coord(t * 200, -t, 3)), float(t) / 100) << t;
            EXPECT_EQ(result.getValue(openvdb::Coord(t * 200, -t, 4)), -float(t) / 100) << t;
            EXPECT_EQ(trees[size_t(t)]->activeVoxelCount(), 0u) << t;
        }
    };
    // The sources are plain pointers into trees, which keeps the ownership and so has to outlive
    // the merge.
    const auto make_trees = [](std::vector<std::unique_ptr<openvdb::FloatTree>>& trees,
                               std::vector<openvdb::FloatTree*>& sources) {
        // The two voxels at z 3 and 4 share a leaf, so a source holds one leaf with two values.
        // Tree 0 stores zeros, which count as active all the same because setValue also switches
        // the voxel on.
        for (int t = 0; t < kTrees; ++t) {
            trees.push_back(std::make_unique<openvdb::FloatTree>(1.5f));
            // Voxels far apart land in leaves and inner nodes of their own.
            trees.back()->setValue(openvdb::Coord(t * 200, -t, 3), float(t) / 100);
            trees.back()->setValue(openvdb::Coord(t * 200, -t, 4), -float(t) / 100);
            sources.push_back(trees.back().get());
        }
    };

    // The reduction as a whole.
    {
        std::vector<std::unique_ptr<openvdb::FloatTree>> trees;
        std::vector<openvdb::FloatTree*> sources;
        make_trees(trees, sources);
        openvdb::FloatTree result(1.5f);
        result.setValue(openvdb::Coord(-7, -7, -7), 0.25f);
        detail::merge_trees(result, sources);
        expect_merged(result, trees);
    }
    // A split body collects its half into a tree of its own, which the join hands to the first.
    {
        std::vector<std::unique_ptr<openvdb::FloatTree>> trees;
        std::vector<openvdb::FloatTree*> sources;
        make_trees(trees, sources);
        openvdb::FloatTree result(1.5f);
        result.setValue(openvdb::Coord(-7, -7, -7), 0.25f);
        detail::TreeMerger left(result, sources);
        {
            detail::TreeMerger right(left, tbb::split());
            left(tbb::blocked_range<size_t>(0, kTrees / 2));
            right(tbb::blocked_range<size_t>(kTrees / 2, kTrees));
            // Before the join just the left half has reached the result: 20 trees of two values
            // plus the seed value make 41, which is kTrees + 1.
            EXPECT_EQ(result.activeVoxelCount(), openvdb::Index64(kTrees + 1));
            left.join(right);
        }
        expect_merged(result, trees);
    }
}

/*
 * Checks that point clouds for a query lie on the surfaces of the layers they come from and keep
 * to the point budget. The points come either straight from a node through
 * FormBigData::sampleSurfacePoints or from the selected instances through gatherPointCloud. The
 * second way reads the instance cache, so a test must settle the fixture, select its nodes and
 * update the cache before it gathers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/instances/InstanceCache.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/shapesearch/PointCloudGathering.h"

namespace zq::shape_search {
namespace {

using morvane::Pose;
using morvane::Vec3;

// Reads the flat cloud as x, y, z triples; the bound i + 2 leaves out an incomplete triple at the
// end.
std::vector<Vec3> pointsOf(const std::vector<float>& cloud) {
    std::vector<Vec3> points;
    for (size_t i = 0; i + 2 < cloud.size(); i += 3)
        points.emplace_back(cloud[i], cloud[i + 1], cloud[i + 2]);
    return points;
}

TEST(PointCloudGathering, AMeshSmallerThanItsBudgetGivesEachVertexAsOftenAsItFits) {
    std::vector<Vec3> vertices;
    for (int i = 0; i < 100; ++i)
        vertices.emplace_back(float(i), 0, 0);
    std::vector<float> cloud;
    // Vertex i is scaled by 2 and moved by 5 along y, so it lands at (2i, 5, 0) and its x tells
    // which vertex it was. A budget of 400 over 100 vertices gives each of them 400 / 100 = 4
    // times.
    sampleMeshVertices(vertices, Pose(morvane::Quat(), Vec3(0, 5, 0), 2), 400, cloud);
    std::map<float, int> times;
    for (const Vec3& p : pointsOf(cloud)) {
        EXPECT_EQ(p.y, 5);
        ++times[p.x];
    }
    ASSERT_EQ(times.size(), 100u);
    for (const auto& [x, count] : times)
        EXPECT_EQ(count, 4) << "vertex at " << x / 2;
}

TEST(PointCloudGathering, ALayerIsSampledOnItsSurfaceWhetherFromTheCacheOrFromItsNode) {
    morvane::test::EditorFixture fixture;
    constexpr float kRadius = 0.25f;
    const Pose placed(morvane::Quat(), Vec3(1, 2, 3), 2);
    const NodeRef sphere = fixture.addSphere(placed, kRadius);
    const NodeRef group = fixture.group({fixture.addSphere(Pose(morvane::Quat(), Vec3(-3, 0, 0), 1), kRadius)});
    fixture.settle();
    fixture.select({sphere});
    // gatherPointCloud reads the selection from the cache and not from the graph, so the cache
    // must be updated after the select.
    fixture.editor.updateInstanceCache();

    // From the node: its own surface, placed by the pose given.
    const std::vector<float> fromNode = FormBigData::sampleSurfacePoints(fixture.graph, sphere, placed);
    const std::vector<Vec3> points = pointsOf(fromNode);
    ASSERT_GE(points.size(), size_t(kPointBudget)) << "the coarsest level that has the budget's vertices";
    // The pose scales the radius too: 0.25 * 2 = 0.5 around the placed centre. The tolerance
    // leaves room for the meshed surface not being an exact sphere.
    for (const Vec3& p : points)
        ASSERT_NEAR(morvane::length(p - placed.position), kRadius * placed.scale, 0.05f);
    EXPECT_TRUE(FormBigData::sampleSurfacePoints(fixture.graph, group, placed).empty()) << "a group is not sampled";

    // From the cache, in the frame of the layer's own pose: the same vertices, brought back to the layer's units.
    const std::vector<float> fromCache = gatherPointCloud(fixture.editor.instanceCache(), placed);
    const std::vector<float> unplaced = FormBigData::sampleSurfacePoints(fixture.graph, sphere, Pose::identity());
    ASSERT_EQ(fromCache.size(), unplaced.size()) << "one selected instance takes the whole budget";
    for (size_t i = 0; i < fromCache.size(); ++i)
        ASSERT_NEAR(fromCache[i], unplaced[i], 1e-4f);
}

TEST(PointCloudGathering, ACsgTreeIsSampledOnTheSurfaceItEvaluatesTo) {
    morvane::test::EditorFixture fixture;
    const NodeRef tree = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, fixture.kResolution);
    constexpr float kHalfExtent = 0.25f;
    fixture.addPrimitive(tree, PrimClass::Cuboid, Vec3(kHalfExtent));
    fixture.settle();

    const Pose placed(morvane::Quat(), Vec3(1, 2, 3), 2);
    const std::vector<Vec3> points = pointsOf(FormBigData::sampleSurfacePoints(fixture.graph, tree, placed));
    ASSERT_GE(points.size(), size_t(kPointBudget));
    for (const Vec3& p : points) {
        // Undoes the pose, which has no rotation, to get back to the box's own frame. There a
        // point lies on a face when its largest absolute coordinate is the half extent: (0.25,
        // 0.1, -0.2) gives 0.25.
        const Vec3 local = (p - placed.position) / placed.scale;
        const float outermost = std::max({std::abs(local.x), std::abs(local.y), std::abs(local.z)});
        ASSERT_NEAR(outermost, kHalfExtent, 0.05f) << "on a face of the box";
    }
}

TEST(PointCloudGathering, ALayerWithoutSculptDataGivesNoPoints) {
    morvane::test::EditorFixture fixture;
    const NodeRef layer = fixture.addSphere(Pose::identity(), 0.25f);
    fixture.settle();
    // Puts an empty form in place of the sphere's, so the node is still a layer but has nothing to
    // sample.
    fixture.graph.setForm(layer, {});
    EXPECT_TRUE(FormBigData::sampleSurfacePoints(fixture.graph, layer, Pose::identity()).empty());
}

TEST(PointCloudGathering, OnlySelectedVisibleInstancesShareTheBudgetByTheVolumesOfTheirBoxes) {
    morvane::test::EditorFixture fixture;
    const NodeRef big = fixture.addSphere(Pose(morvane::Quat(), Vec3(-2, 0, 0), 1), 0.3f);
    const NodeRef small = fixture.addSphere(Pose(morvane::Quat(), Vec3(2, 0, 0), 1), 0.2f);
    const NodeRef hidden = fixture.addSphere(Pose(morvane::Quat(), Vec3(0, 4, 0), 1), 0.3f);
    fixture.settle();
    fixture.select({big, small, hidden});
    {
        // The step is held only for this block, so it has ended before the cache is updated below.
        auto step = fixture.step();
        fixture.graph.setHidden(hidden, true);
    }
    fixture.editor.updateInstanceCache();
    const InstanceCache& cache = fixture.editor.instanceCache();
    // The instances are told apart by the x of their poses, -2 and 2. Those values are exact in
    // float, so they can serve as map keys here and in the lookups below.
    std::map<float, double> volumeAt;
    double total = 0;
    for (int32_t i = 0; i < cache.count(); ++i) {
        if (!cache.selected[i] || cache.hidden[i]) continue;
        const Vec3 extent = cache.sceneBounds[i].max - cache.sceneBounds[i].min;
        volumeAt[cache.pose[i].position.x] = double(extent.x) * extent.y * extent.z;
        total += volumeAt[cache.pose[i].position.x];
    }
    ASSERT_EQ(volumeAt.size(), 2u);

    size_t left = 0, right = 0;
    // The spheres do not reach x = 0, so the sign of x tells which layer a point came from. The
    // hidden one sits at y = 4, well above the limit of 1.
    for (const Vec3& p : pointsOf(gatherPointCloud(cache, Pose::identity()))) {
        EXPECT_LT(p.y, 1) << "the hidden layer gives nothing";
        (p.x < 0 ? left : right) += 1;
    }
    // Each layer gives at least its share of the budget, and less than twice it (the sampling strides whole
    // vertices).
    const double leftBudget = volumeAt[-2] / total * kPointBudget, rightBudget = volumeAt[2] / total * kPointBudget;
    EXPECT_GE(double(left), std::floor(leftBudget + 0.5));
    EXPECT_LT(double(left), 2 * leftBudget);
    EXPECT_GE(double(right), std::floor(rightBudget + 0.5));
    EXPECT_LT(double(right), 2 * rightBudget);

    // With nothing selected there is no volume to share the budget by, and the cloud must come out
    // empty.
    fixture.select({});
    fixture.editor.updateInstanceCache();
    EXPECT_TRUE(gatherPointCloud(fixture.editor.instanceCache(), Pose::identity()).empty());
}

} // namespace
} // namespace zq::shape_search

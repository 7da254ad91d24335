#include "editor/document/testing/TestScene.h"
#include "editor/export/ExportEstimates.h"
#include "editor/export/ExportPayloadBuilder.h"
#include "engine/core/async/ProcessExecutors.h"

#include <gtest/gtest.h>

namespace zq::exporter {
namespace {

struct ExportEstimates : testing::Test, TestScene {
    const RealtimePoolScope workers{4};

    /// The counts by instance, from a volume payload as the export screens build it.
    std::vector<uint32_t> estimate(meshio::ExportOptions options) {
        refresh();
        options.fileFormat = meshio::FileFormat::vdb;
        std::shared_ptr<ProgressTracker> tracker;
        PayloadResult payload = buildExportPayload(graph, cache, options, tracker).get();
        EXPECT_TRUE(payload.ok());
        std::vector<uint32_t> counts(size_t(cache.count()), 0);
        estimatePayloadPolyCount(**payload, options, counts);
        return counts;
    }

    int32_t instanceOf(NodeRef node) const { return cache.instancesOf(node).front(); }
};

TEST_F(ExportEstimates, TheTargetIsSharedByAreaScaleAndDetail) {
    const NodeRef large = addBall(2);
    const NodeRef twin = addBall(2, {}, Pose::fromPosition({6, 0, 0}));
    const NodeRef tiny = addBall(0.05f, {}, Pose::fromPosition({-6, 0, 0}));
    meshio::ExportOptions options;
    options.targetTris = 10000;
    auto counts = estimate(options);
    const uint32_t same = counts[instanceOf(large)];
    EXPECT_NEAR(double(same), double(counts[instanceOf(twin)]), 1.0);
    EXPECT_NEAR(double(same), 5000, 200);
    EXPECT_GE(counts[instanceOf(tiny)], 6u);
    EXPECT_LT(counts[instanceOf(tiny)], 50u);

    graph.setExportDetail(large, {.topoDetail = 1});
    counts = estimate(options);
    EXPECT_NEAR(double(counts[instanceOf(large)]) / counts[instanceOf(twin)], 2.0, 0.05);

    options.topology = meshio::ExportTopology::RawMesh;
    options.targetTris = 12;
    counts = estimate(options);
    EXPECT_GT(counts[instanceOf(twin)], 1000u);
}

TEST_F(ExportEstimates, InstancesOfOneLeafShareTheCountOfTheLargerScale) {
    const NodeRef platonic = addPlatonic();
    addBall(1, platonic);
    const NodeRef small = addLink(platonic, {}, Pose::fromPosition({4, 0, 0}));
    const NodeRef big = addLink(platonic, {}, {Quat(), Vec3(-6, 0, 0), 2});
    addBall(2, {}, Pose::fromPosition({0, 8, 0}));
    meshio::ExportOptions options;
    options.targetTris = 9000;
    const auto counts = estimate(options);
    const int32_t first = cache.instancesOf(small).front() + 2, second = cache.instancesOf(big).front() + 2;
    EXPECT_EQ(counts[size_t(first)], counts[size_t(second)]);
    EXPECT_GT(counts[size_t(first)], 2000u);
}

TEST_F(ExportEstimates, CountsFollowContentAndVisibility) {
    addBall(1);
    const NodeRef hidden = addBall(1, {}, Pose::fromPosition({3, 0, 0}));
    graph.setHidden(hidden, true);
    refresh();
    meshio::ExportOptions options;
    options.includeHidden = false;
    const ExportPolygonCounts visible = countExportPolygons(cache, options);
    options.includeHidden = true;
    const ExportPolygonCounts all = countExportPolygons(cache, options);
    EXPECT_GT(visible.triangles, 0u);
    EXPECT_EQ(all.triangles, 2 * visible.triangles);
    EXPECT_EQ(all.selectedTriangles, 0u);
    EXPECT_EQ(all.models, 0u);
}

TEST_F(ExportEstimates, AnEmptyPayloadGivesTheLeastCount) {
    meshio::Payload payload;
    auto& empty = payload.addLeaf(std::make_unique<volumeio::LayerMorvanePayload>("empty", meshio::LeafDetail()));
    payload.root().entries.push_back({.name = "empty", .leaf = &empty, .instance = 1});
    std::vector<uint32_t> counts(3, 99);
    estimatePayloadPolyCount(payload, meshio::ExportOptions(), counts);
    EXPECT_EQ(counts, (std::vector<uint32_t>{99, 6, 99}));
}

} // namespace
} // namespace zq::exporter

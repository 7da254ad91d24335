/*
 * Checks both estimates on small scenes. The payload estimate is compared with counts worked out
 * independently from wholly extracted surfaces, and also through the proportions it should keep
 * between instances. The direct count is checked against content, visibility, selection and
 * format. Scenes are edited through the graph and refreshed before the cache is read, because the
 * code under test sees the cache rather than the edits.
 */
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/testing/TestScene.h"
#include "editor/export/ExportEstimates.h"
#include "editor/export/ExportPayloadBuilder.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "exchange/export/ExportMeshProcessor.h"
#include "sculpt/mesher/SurfaceExtraction.h"

#include <gtest/gtest.h>

namespace zq::exporter {
namespace {

struct ExportEstimates : testing::Test, TestScene {
    const RealtimePoolScope workers{4};

    /// The counts by instance, from a volume payload as the export screens build it.
    std::vector<uint32_t> estimate(meshio::ExportOptions options) {
        refresh();
        // Leaves of a volume payload carry the states that the estimate measures. Mesh leaves have
        // none, so the estimate would find no surface in them.
        options.fileFormat = meshio::FileFormat::vdb;
        std::shared_ptr<ProgressTracker> tracker;
        PayloadResult payload = buildExportPayload(graph, cache, options, tracker).get();
        EXPECT_TRUE(payload.ok());
        // Instances without an entry, such as groups, keep this 0.
        std::vector<uint32_t> counts(size_t(cache.count()), 0);
        estimatePayloadPolyCount(**payload, options, counts);
        return counts;
    }

    // The first instance will do for a node that is placed once; a node reached through links has
    // several.
    int32_t instanceOf(NodeRef node) const { return cache.instancesOf(node).front(); }
};

/// The counts straight from the surfaces extracted whole: the weights from the level-2 triangles, the raw counts from
/// the level-0 ones.
std::vector<uint32_t> extractedCounts(const meshio::Payload& payload, const meshio::ExportOptions& options,
                                      size_t instances) {
    const auto stateOf = [](const meshio::LeafPayload* leaf) {
        const auto* volume = dynamic_cast<const volumeio::LayerMorvanePayload*>(leaf);
        return volume && volume->state ? &*volume->state : nullptr;
    };
    // `operator[]` starts a missing scale at 0, as the estimate does.
    std::map<const meshio::LeafPayload*, float> scale;
    for (const auto& node : payload.nodes)
        for (const meshio::InstanceEntry& entry : node->entries)
            scale[entry.leaf] = std::max(scale[entry.leaf], std::abs(entry.pose.scale));
    std::map<const meshio::LeafPayload*, double> weight;
    std::map<const meshio::LeafPayload*, uint32_t> raw;
    double total = 0;
    for (const auto& leaf : payload.leaves) {
        const SculptState* state = stateOf(leaf.get());
        // Leaves without a state get no entry, and the lookups further down then read 0 for them.
        if (!state) continue;
        raw[leaf.get()] = uint32_t(extractSurfaceMesh(*state, 0).triangleCount());
        const MeshPosColor surface = extractSurfaceMesh(*state, 2);
        double sum = 0;
        for (size_t t = 0; t + 2 < surface.indices.size(); t += 3) {
            const Vec3 a = surface.vertices[surface.indices[t]].position;
            sum += double(length(cross(surface.vertices[surface.indices[t + 1]].position - a,
                                       surface.vertices[surface.indices[t + 2]].position - a)));
        }
        const auto* volume = static_cast<const volumeio::LayerMorvanePayload*>(leaf.get());
        // Multiplied in the same order as in the estimate and summed in the same leaf order, so
        // that rounding agrees and the test can ask for equal counts.
        weight[leaf.get()] = std::ldexp(1.0, volume->detail.topology) * sum * scale[leaf.get()];
        total += weight[leaf.get()];
    }
    const bool rawMesh = options.topology.value() == meshio::ExportTopology::RawMesh;
    // Reads the triangle target alone, so this helper suits the triangle and raw topologies but
    // not quads.
    const uint32_t target = meshio::clampedPolygonTarget(options.targetTris.value());
    std::vector<uint32_t> counts(instances, 0);
    for (const auto& node : payload.nodes)
        for (const meshio::InstanceEntry& entry : node->entries) {
            const uint32_t shared = std::max(meshio::kSmallestPolygonTarget,
                                             uint32_t(double(target) * (total > 0 ? weight[entry.leaf] / total : 0)));
            // `at` throws for an instance out of range, where the estimate would quietly skip it.
            counts.at(entry.instance) = rawMesh ? raw[entry.leaf] : shared;
        }
    return counts;
}

// The scene brings together what the weights depend on: a link at scale 2 that shares a ball, a
// layer at topology detail 1 and one at scale 0.5. Both topologies run on it, so the shared target
// and the raw counts are each compared.
TEST_F(ExportEstimates, CountsEqualThoseOfTheExtractedSurfaces) {
    const NodeRef platonic = addPlatonic();
    addBall(1.5f, platonic);
    addLink(platonic, {}, {Quat(), Vec3(-6, 0, 0), 2});
    const NodeRef detailed = addBall(0.7f, {}, Pose::fromPosition({5, 0, 0}));
    addBall(0.3f, {}, {Quat(), Vec3(0, 5, 0), 0.5f});
    graph.setExportDetail(detailed, {.topoDetail = 1});
    refresh();
    for (const meshio::ExportTopology topology : {meshio::ExportTopology::Triangles, meshio::ExportTopology::RawMesh}) {
        meshio::ExportOptions options;
        options.fileFormat = meshio::FileFormat::vdb;
        options.topology = topology;
        options.targetTris = 7777;
        std::shared_ptr<ProgressTracker> tracker;
        PayloadResult payload = buildExportPayload(graph, cache, options, tracker).get();
        ASSERT_TRUE(payload.ok());
        std::vector<uint32_t> counts(size_t(cache.count()), 0);
        estimatePayloadPolyCount(**payload, options, counts);
        EXPECT_EQ(counts, extractedCounts(**payload, options, counts.size()));
        // Keeps the comparison from passing merely because both sides fell to the minimum or to
        // zero.
        EXPECT_GT(*std::ranges::max_element(counts), 1000u);
    }
}

// Two equal balls split the target of 10000 into about 5000 each, less the little that the tiny
// ball takes. Raising one of them to topology detail 1 doubles its weight, so its count becomes
// twice its twin's.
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
    // The lower bound is the least count a leaf may get, which applies however small its share is.
    EXPECT_GE(counts[instanceOf(tiny)], 6u);
    EXPECT_LT(counts[instanceOf(tiny)], 50u);

    graph.setExportDetail(large, {.topoDetail = 1});
    counts = estimate(options);
    EXPECT_NEAR(double(counts[instanceOf(large)]) / counts[instanceOf(twin)], 2.0, 0.05);

    options.topology = meshio::ExportTopology::RawMesh;
    // A target this low would hold the counts down if raw meshes heeded it. More than 1000
    // triangles show that they do not.
    options.targetTris = 12;
    counts = estimate(options);
    EXPECT_GT(counts[instanceOf(twin)], 1000u);
}

// Both links place the ball from one leaf, which is weighed at the larger scale of 2. The instance
// at scale 1 therefore reports the same count as the one at scale 2.
TEST_F(ExportEstimates, InstancesOfOneLeafShareTheCountOfTheLargerScale) {
    const NodeRef platonic = addPlatonic();
    addBall(1, platonic);
    const NodeRef small = addLink(platonic, {}, Pose::fromPosition({4, 0, 0}));
    const NodeRef big = addLink(platonic, {}, {Quat(), Vec3(-6, 0, 0), 2});
    // Competes for the target, so that the shared leaf does not simply receive all of it.
    addBall(2, {}, Pose::fromPosition({0, 8, 0}));
    meshio::ExportOptions options;
    options.targetTris = 9000;
    const auto counts = estimate(options);
    // The ball's instance comes two places after that of the link it is reached through.
    const int32_t first = cache.instancesOf(small).front() + 2, second = cache.instancesOf(big).front() + 2;
    EXPECT_EQ(counts[size_t(first)], counts[size_t(second)]);
    EXPECT_GT(counts[size_t(first)], 2000u);
}

// The two balls are alike, so taking in the hidden one must exactly double the triangles. With
// nothing selected and no models in the scene, the other totals stay 0.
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
    EXPECT_EQ(all.meshes, 0u);
}

TEST_F(ExportEstimates, ModelsCountByVisibilityAndSelectionAndNotForAVolume) {
    // Adds a model node with a small torus as its mesh. The count goes by instances of models, so
    // the torus's own triangles do not matter.
    const auto addModel = [&](const Pose& pose) {
        MeshData mesh;
        test::addTorus(mesh, {}, 1, 0.25f, 12);
        const NodeRef model = add(NodeType::Model, {}, pose);
        graph.setModel(model, ModelBigData::instance().create(std::make_shared<Mesh>(std::move(mesh))));
        return model;
    };
    const NodeRef ball = addBall(1);
    const NodeRef chosen = addModel(Pose::fromPosition({4, 0, 0}));
    addModel(Pose::fromPosition({-4, 0, 0}));
    // Hidden and selected at once, so that the visibility and selection rules can be told apart in
    // the cases below.
    const NodeRef hidden = addModel(Pose::fromPosition({0, 4, 0}));
    graph.setHidden(hidden, true);
    graph.setSelected(chosen, true);
    graph.setSelected(hidden, true);
    refresh();
    // The ball is the only layer, so this is the triangle count expected wherever the ball is part
    // of the content.
    const uint64_t ballTriangles = countExportPolygons(cache, meshio::ExportOptions()).triangles;
    ASSERT_GT(ballTriangles, 0u);

    struct Case {
        const char* what;
        meshio::Content content;
        bool includeHidden;
        meshio::FileFormat format;
        uint64_t models, selectedModels, triangles;
    };
    // Of three models, two are selected and one of those two is hidden. Visible only leaves 2 with
    // 1 selected, the selection has 2, and the visible selection has 1. The ball is unselected, so
    // both selections count 0 triangles, while a volume drops the models and keeps the ball.
    const Case cases[] = {
        {"everything", meshio::Content::AllLayers, true, meshio::FileFormat::usd, 3, 2, ballTriangles},
        {"visible only", meshio::Content::AllLayers, false, meshio::FileFormat::usd, 2, 1, ballTriangles},
        {"selection", meshio::Content::Selection, true, meshio::FileFormat::usd, 2, 2, 0},
        {"visible selection", meshio::Content::Selection, false, meshio::FileFormat::glb, 1, 1, 0},
        {"volume", meshio::Content::AllLayers, true, meshio::FileFormat::vdb, 0, 0, ballTriangles},
    };
    for (const Case& each : cases) {
        meshio::ExportOptions options;
        options.content = each.content;
        options.includeHidden = each.includeHidden;
        options.fileFormat = each.format;
        const ExportPolygonCounts counts = countExportPolygons(cache, options);
        EXPECT_EQ(counts.meshes, each.models) << each.what;
        EXPECT_EQ(counts.selectedMeshes, each.selectedModels) << each.what;
        EXPECT_EQ(counts.triangles, each.triangles) << each.what;
        // The ball is not selected in any of these cases, and models never add triangles.
        EXPECT_EQ(counts.selectedTriangles, 0u) << each.what;
    }

    // A selected layer counts among the selected triangles as well.
    graph.setSelected(ball, true);
    refresh();
    const ExportPolygonCounts counts = countExportPolygons(cache, meshio::ExportOptions());
    EXPECT_EQ(counts.selectedTriangles, ballTriangles);
    EXPECT_EQ(counts.triangles, ballTriangles);
}

// The leaf has no state, so the total weight is 0 and the share must come out as 0 rather than as
// a division by zero. The minimum then lifts the count to 6.
TEST_F(ExportEstimates, AnEmptyPayloadGivesTheLeastCount) {
    meshio::Payload payload;
    auto& empty = payload.addLeaf(std::make_unique<volumeio::LayerMorvanePayload>("empty", meshio::LeafDetail()));
    payload.root().entries.push_back({.name = "empty", .leaf = &empty, .instance = 1});
    // Filled with 99 to show that slots without an entry are left untouched: only instance 1 is
    // placed, so only the middle one changes.
    std::vector<uint32_t> counts(3, 99);
    estimatePayloadPolyCount(payload, meshio::ExportOptions(), counts);
    EXPECT_EQ(counts, (std::vector<uint32_t>{99, 6, 99}));
}

} // namespace
} // namespace zq::exporter

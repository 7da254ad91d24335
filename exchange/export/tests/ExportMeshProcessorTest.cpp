/*
 * Runs processExportMeshes over small scenes of spheres and checks facet budgets, quads, UV tiles,
 * colours, reuse of the previous result, cancellation and failure. SphereScene builds the payload,
 * a test sets the options and calls the processor, and the outcome is read through the scene's
 * layer pointers, because the processor replaces the meshes inside the payload. The tests that
 * remesh open a RealtimePoolScope before that call. The processor can take meshes from the export
 * before, so the reuse test depends on the order of its own calls.
 */
#include "exchange/export/ExportMeshProcessor.h"

#include "engine/core/async/ProcessExecutors.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numeric>
#include <set>
#include <thread>

namespace meshio {
namespace {

using morvane::Pose;
using morvane::Vec3;

/// A payload of layer meshes, each a unit sphere of 5,120 triangles placed once at its own scale.
struct SphereScene {
    // Owns the leaves, which are handed over as unique pointers.
    Payload payload;
    // Borrowed pointers in the order of adding, valid only while the payload lives. The tests
    // index them to find a sphere again after processing.
    std::vector<LayerMeshPayload*> layers;

    // Adds a sphere of 5,120 triangles (20 faces split four times, 20 * 4^4) and one entry that
    // places it. The returned reference lets a test repaint or replace the mesh before the export.
    LayerMeshPayload& add(uint64_t material, LeafDetail detail = {}, float scale = 1, Vec3 position = {}) {
        auto leaf = std::make_unique<LayerMeshPayload>("Layer" + std::to_string(layers.size()), material, detail);
        leaf->mesh = veltrix::fixtures::icosphere(4);
        LayerMeshPayload& added = payload.addLeaf(std::move(leaf));
        // The scale goes into the entry's pose and not into the mesh, so the vertices stay at
        // radius 1 whatever the scale, and largestRadiusError holds for each layer.
        payload.root().entries.push_back(
            {.name = added.name, .pose = {{}, position, scale}, .leaf = &added, .instance = uint32_t(layers.size())});
        // Comes last because the name and the instance number both read the count before this
        // layer: the first sphere is "Layer0" with instance 0.
        layers.push_back(&added);
        return added;
    }
};

// Sets only the triangle budget. The topology keeps its default, under which the export goes
// through the Decimate stage.
ExportOptions decimation(uint32_t target) {
    ExportOptions options;
    options.targetTris = target;
    return options;
}

// Gives how far the worst vertex lies from the unit sphere around the origin. Only vertices are
// measured, so the flattening inside large facets does not count, and a mesh without vertices
// gives 0.
float largestRadiusError(const ExportMesh& mesh) {
    float worst = 0;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        worst = std::max(worst, std::abs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 1));
    }
    return worst;
}

// Gives the worst deviation from length 1 among the vertex normals, which must be a plain float
// attribute and not an indexed one.
float largestNormalLengthError(const ExportMesh& mesh) {
    float worst = 0;
    const auto normals = mesh.get_attribute<float>("normals").get_all();
    // Adding 2 on the left keeps the test right for an empty attribute, where size() - 2 would
    // wrap round to a huge unsigned number.
    for (size_t v = 0; v + 2 < normals.size(); v += 3)
        worst = std::max(worst, std::abs(std::hypot(normals[v], normals[v + 1], normals[v + 2]) - 1));
    return worst;
}

/// The UDIM tiles, numbered from 0, that a mesh's facets lie in; a facet must lie inside one tile.
std::set<int> tilesOf(const ExportMesh& mesh) {
    std::set<int> tiles;
    const auto& uvs = mesh.get_indexed_attribute<float>("st");
    const auto values = uvs.values().get_all();
    const auto indices = uvs.indices().get_all();
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        // The mean of the corners picks the tile, because a corner on a border belongs to two
        // tiles: u = 1 is both the right edge of tile 0 and the left edge of tile 1.
        float u = 0, v = 0;
        const uint32_t begin = mesh.get_facet_corner_begin(f), end = mesh.get_facet_corner_end(f);
        for (uint32_t c = begin; c < end; ++c) {
            u += values[indices[c] * 2] / float(end - begin);
            v += values[indices[c] * 2 + 1] / float(end - begin);
        }
        // Ten tiles make a row, as UDIMs number them: a centre at (2.4, 1.3) gives 2 + 10 * 1 =
        // 12. Chart centres left of 0 give a negative tile, which the caller rejects.
        const int tile = int(std::floor(u)) + 10 * int(std::floor(v));
        // Both borders are allowed, so a chart may touch the edge of its tile but not cross it.
        for (uint32_t c = begin; c < end; ++c) {
            EXPECT_GE(values[indices[c] * 2], std::floor(u));
            EXPECT_LE(values[indices[c] * 2], std::floor(u) + 1);
            EXPECT_GE(values[indices[c] * 2 + 1], std::floor(v));
            EXPECT_LE(values[indices[c] * 2 + 1], std::floor(v) + 1);
        }
        tiles.insert(tile);
    }
    return tiles;
}

TEST(ExportMeshProcessor, RawMeshesAreLeftAsTheyAre) {
    SphereScene scene;
    scene.add(0);
    ExportOptions options;
    // Raw meshes skip the remeshing, so the facet count stays at 5,120 and the tracker is still at
    // stage 0 after a successful call.
    options.topology = ExportTopology::RawMesh;
    auto tracker = std::make_shared<ExportProgressTracker>(options);
    EXPECT_TRUE(processExportMeshes(scene.payload, options, tracker));
    EXPECT_EQ(scene.layers[0]->mesh.get_num_facets(), 5120u);
    EXPECT_EQ(tracker->currentStage(), 0);
}

TEST(ExportMeshProcessor, TheSceneSharesOneBudgetAndDetailShiftsIt) {
    const morvane::RealtimePoolScope workers(4);
    SphereScene scene;
    // One step of topology detail doubles the sphere's size as the budget sees it. By area the
    // 2,000 triangles then split 4 to 1, about 1,600 to 400, which leaves room above the factor of
    // 3 tested below.
    scene.add(0, {.topology = 1});
    scene.add(0, {}, 1, Vec3(3, 0, 0));
    ExportOptions options = decimation(2000);
    // Keeps the normals that the mesh came with, so the length check below sees normals that were
    // carried through the scaling and not fresh ones.
    options.recomputeNormals = ComputeNormals::UseExisting;
    auto tracker = std::make_shared<ExportProgressTracker>(options);
    ASSERT_TRUE(processExportMeshes(scene.payload, options, tracker));
    // Without UVs the decimation is the last stage that the tracker reports; with them it is
    // Unwrap.
    EXPECT_EQ(tracker->currentStage(), int(ExportStage::Decimate));

    const uint32_t finer = scene.layers[0]->mesh.get_num_facets(), coarser = scene.layers[1]->mesh.get_num_facets();
    // The target is an upper limit for the scene as a whole, and at least nine tenths of it must
    // be used.
    EXPECT_LE(finer + coarser, 2000u);
    EXPECT_GE(finer + coarser, 1800u);
    // Twice the size under the budget: four times the area, so about four times the facets.
    EXPECT_GT(finer, 3 * coarser);
    for (const LayerMeshPayload* layer : scene.layers) {
        EXPECT_LT(largestRadiusError(layer->mesh), 0.02f);
        // Normals that went through the detail's scaling come back unit length.
        EXPECT_LT(largestNormalLengthError(layer->mesh), 1e-5f);
    }
}

TEST(ExportMeshProcessor, OutOfRangeTargetsAreClamped) {
    const morvane::RealtimePoolScope workers(4);
    SphereScene scene;
    scene.add(0);
    // A budget of 0 must still give a closed surface, and four triangles are the fewest that can
    // close one.
    ExportOptions options = decimation(0);
    // Far above the range of adaptivity. The export has to succeed with it and not fail on the
    // value.
    options.adaptiveAmount = 7;
    ASSERT_TRUE(processExportMeshes(scene.payload, options, nullptr));
    EXPECT_GE(scene.layers[0]->mesh.get_num_facets(), 4u);
    EXPECT_LE(scene.layers[0]->mesh.get_num_facets(), 6u);
    // The largest unsigned count comes down to the largest signed 32-bit one, so it cannot turn
    // negative when it is held as an int.
    EXPECT_EQ(clampedPolygonTarget(0xffffffffu), 0x7fffffffu);
    // NaN needs a case of its own: it compares false with both limits, so a clamp made of
    // comparisons alone would let it through.
    EXPECT_EQ(clampedAdaptivity(NAN), 0.0f);

    ExportOptions unset = decimation(100);
    // The topology is optional and has to be set. An unset one leaves the processor as an
    // exception, unlike a failure inside the decimation, which comes back as a Result.
    unset.topology.reset();
    EXPECT_THROW(static_cast<void>(processExportMeshes(scene.payload, unset, nullptr)), std::bad_optional_access);
}

TEST(ExportMeshProcessor, QuadsReplaceTheTriangles) {
    const morvane::RealtimePoolScope workers(4);
    SphereScene scene;
    scene.add(0);
    ExportOptions options;
    options.topology = ExportTopology::Quads;
    options.targetQuadCount = 1000;
    ASSERT_TRUE(processExportMeshes(scene.payload, options, nullptr));
    const ExportMesh& mesh = scene.layers[0]->mesh;
    // The quad count is a goal and not a limit, so the test takes 20 percent on either side of
    // 1,000.
    EXPECT_GE(mesh.get_num_facets(), 800u);
    EXPECT_LE(mesh.get_num_facets(), 1200u);
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
        ASSERT_EQ(mesh.get_facet_vertices(f).size(), 4u);
}

TEST(ExportMeshProcessor, ASharedQuadBudgetGivesTheLargerOfTwoSpheresMoreOfItAndTheMoreCurvedOneMoreThanItsArea) {
    // Shared, the scene is first decimated as one, by the parallel engine, to find each mesh's share; apart, each mesh
    // takes the share of its area.
    const morvane::RealtimePoolScope workers(4);
    // The smaller sphere's facets from both runs, indexed by the bool: 0 for apart, 1 for shared.
    uint32_t smallerShare[2] = {};
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "apart");
        SphereScene scene;
        scene.add(0);
        // Three times the scale is nine times the area, so a split by area gives about 100 quads
        // to the small sphere and 900 to this one.
        scene.add(0, {}, 3, Vec3(5, 0, 0));
        ExportOptions options;
        options.topology = ExportTopology::Quads;
        options.targetQuadCount = 1000;
        options.globalAdaptivity = shared;
        ASSERT_TRUE(processExportMeshes(scene.payload, options, nullptr));
        uint32_t total = 0;
        for (const LayerMeshPayload* layer : scene.layers) {
            for (uint32_t f = 0; f < layer->mesh.get_num_facets(); ++f)
                ASSERT_EQ(layer->mesh.get_facet_vertices(f).size(), 4u);
            total += layer->mesh.get_num_facets();
        }
        EXPECT_GE(total, 800u);
        EXPECT_LE(total, 1200u);
        // Far below the 9 to 1 of the areas, because the shared run moves quads to the small
        // sphere and has to pass as well.
        EXPECT_GT(scene.layers[1]->mesh.get_num_facets(), 2 * scene.layers[0]->mesh.get_num_facets());
        smallerShare[shared] = scene.layers[0]->mesh.get_num_facets();
    }
    // The smaller sphere bends three times as sharply: a decimation of the whole keeps more of it.
    EXPECT_GT(smallerShare[true], smallerShare[false] * 5 / 4);
}

TEST(ExportMeshProcessor, EachMaterialUnwrapsIntoATileOfItsOwnWithUdimsAndIntoTheFirstWithout) {
    const morvane::RealtimePoolScope workers(4);
    // The last number is the most tiles that a scene may use. With UDIMs it is one for each
    // material plus the extra ones: 3 + 2 = 5. The 99 extra ones count as ten, 2 + 10 = 12, and
    // having no material counts as a material. Without UDIMs the extra tiles have no effect and
    // one tile is left.
    const struct {
        std::vector<uint64_t> materials;
        bool udims;
        int32_t extraTiles;
        size_t tiles;
    } cases[] = {
        {{7, 7}, false, 0, 1}, {{1, 2, 3}, true, 2, 5}, {{1, kNoMaterial}, true, 99, 12}, {{1, 2}, false, 5, 1}};
    for (const auto& c : cases) {
        SphereScene scene;
        for (size_t i = 0; i < c.materials.size(); ++i)
            scene.add(c.materials[i], {}, 1, Vec3(3 * float(i), 0, 0));
        ExportOptions options = decimation(1000);
        options.enableUv = true;
        options.enableUdims = c.udims;
        options.additionalUvTiles = c.extraTiles;
        auto tracker = std::make_shared<ExportProgressTracker>(options);
        ASSERT_TRUE(processExportMeshes(scene.payload, options, tracker));
        EXPECT_EQ(tracker->currentStage(), int(ExportStage::Unwrap));
        // Gathers the tiles of all layers, since the limit applies to the scene and not to one
        // mesh.
        std::set<int> all;
        std::set<uint64_t> seenMaterials;
        for (const LayerMeshPayload* layer : scene.layers) {
            const std::set<int> tiles = tilesOf(layer->mesh);
            for (const int tile : tiles) {
                EXPECT_GE(tile, 0);
                EXPECT_LT(tile, int(c.tiles));
            }
            all.insert(tiles.begin(), tiles.end());
        }
        // With UDIMs materials never share a tile; without, every chart lies in the first, and each material's
        // charts fill it for its own texture.
        if (c.udims && c.materials[0] != c.materials[1])
            for (const int tile : tilesOf(scene.layers[0]->mesh))
                EXPECT_FALSE(tilesOf(scene.layers[1]->mesh).contains(tile));
        // An upper limit only: charts need not reach each tile that the options allow.
        EXPECT_LE(all.size(), c.tiles);
    }
}

/// Vertex colours that jump between black and white in bands, as sharp paint strokes do.
void paintBands(ExportMesh& mesh) {
    // Three floats for each vertex in vertex order, the layout that the attribute below is created
    // with. Red and green are opposites, so each band edge jumps by a full 1 in both.
    std::vector<float> colours;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        const float band = std::sin(9 * p[0]) * std::cos(7 * p[1]) > 0 ? 1.0f : 0.0f;
        colours.insert(colours.end(), {band, 1 - band, p[2] > 0 ? 1.0f : 0.0f});
    }
    mesh.create_attribute<float>("displayColor", veltrix::AttributeElement::Vertex, veltrix::AttributeUsage::Color, 3,
                                 colours);
}

TEST(ExportMeshProcessor, ColoursThatTheRemeshersInterpolateStayInTheirRange) {
    const morvane::RealtimePoolScope workers(4);
    // Both remeshers blend colours between vertices, and at jumps from 0 to 1 a blend that
    // overshoots would show as a value outside that range.
    for (const ExportTopology topology : {ExportTopology::Triangles, ExportTopology::Quads}) {
        SphereScene scene;
        paintBands(scene.add(0).mesh);
        ExportOptions options = decimation(512);
        options.topology = topology;
        options.targetQuadCount = 256;
        options.colorFormat = ColorFormat::VertexOrMesh;
        options.enableUv = true;
        ASSERT_TRUE(processExportMeshes(scene.payload, options, nullptr));
        const ExportMesh& mesh = scene.layers[0]->mesh;
        ASSERT_TRUE(mesh.has_attribute("displayColor"));
        const veltrix::AttributeId id = mesh.get_attribute_id("displayColor");
        // The processing may leave the colours per vertex or indexed, so the values are read in
        // whichever form the mesh has.
        const auto values = mesh.is_attribute_indexed(id) ? mesh.get_indexed_attribute<float>(id).values().get_all()
                                                          : mesh.get_attribute<float>(id).get_all();
        // Has to stop the test here, because minmax on an empty range is undefined.
        ASSERT_FALSE(values.empty());
        const auto [low, high] = std::ranges::minmax(values);
        EXPECT_GE(low, 0.0f) << optionText(topology, "ExportTopology");
        EXPECT_LE(high, 1.0f) << optionText(topology, "ExportTopology");
        EXPECT_GT(high, 0.5f) << "the paint survives";
    }
}

TEST(ExportMeshProcessor, AnotherExportOfTheSameSceneAndProcessingTakesTheMeshesOfTheLastOne) {
    const morvane::RealtimePoolScope workers(4);
    // Builds a new scene for each call, exports it and returns copies of the meshes, as the scene
    // ends with the call. The log is captured inside, so the count covers this one export. The
    // paint fills the 2,562 vertices of the sphere, 10 * 4^4 + 2, with one value.
    const auto exportOnce = [](const ExportOptions& options, float paint) {
        SphereScene scene;
        scene.add(0).mesh.create_attribute<float>("displayColor", veltrix::AttributeElement::Vertex,
                                                  veltrix::AttributeUsage::Color, 3,
                                                  std::vector<float>(3 * 2562, paint));
        scene.add(1, {}, 1, Vec3(3, 0, 0));
        const morvane::test::LogCapture log;
        EXPECT_TRUE(processExportMeshes(scene.payload, options, nullptr));
        std::vector<ExportMesh> meshes;
        for (const LayerMeshPayload* layer : scene.layers)
            meshes.push_back(layer->mesh);
        return std::pair{meshes, log.count("Export meshes taken from the previous export")};
    };
    ExportOptions options = decimation(1200);
    options.colorFormat = ColorFormat::VertexOrMesh;
    options.enableUv = true;
    // This call puts the meshes in place that the next one takes. Another export between the two
    // would break the expectation.
    const auto [first, reusedFirst] = exportOnce(options, 0.5f);
    const auto [second, reusedSecond] = exportOnce(options, 0.5f);
    EXPECT_EQ(reusedSecond, 1) << "the same scene, processed the same way";
    ASSERT_EQ(second.size(), first.size());
    for (size_t m = 0; m < first.size(); ++m) {
        EXPECT_EQ(second[m].get_num_facets(), first[m].get_num_facets());
        // Positions are compared exactly, without a tolerance, because reused meshes are the same
        // data and not a second computation.
        const auto a = first[m].get_vertex_to_position().get_all(), b = second[m].get_vertex_to_position().get_all();
        EXPECT_TRUE(std::ranges::equal(a, b));
        EXPECT_TRUE(second[m].has_attribute("st"));
    }

    // Anything that the processing reads, changed, processes again.
    ExportOptions fewer = options;
    fewer.targetTris = 800;
    ExportOptions noUvs = options;
    noUvs.enableUv = false;
    for (const auto& [changed, paint, what] :
         {std::tuple{fewer, 0.5f, "the target"}, {noUvs, 0.5f, "the UVs"}, {options, 0.25f, "one layer's paint"}})
        EXPECT_EQ(exportOnce(changed, paint).second, 0) << what;
}

// Sums the area of the facets in UV space from their first three corners, so the mesh must consist
// of triangles. The absolute value counts mirrored facets too: corners (0,0), (1,0), (0,1) give
// 0.5 in either direction.
double uvArea(const ExportMesh& mesh) {
    const auto& uvs = mesh.get_indexed_attribute<float>("st");
    const auto values = uvs.values().get_all();
    const auto indices = uvs.indices().get_all();
    double area = 0;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const uint32_t c = mesh.get_facet_corner_begin(f);
        const float* a = &values[indices[c] * 2];
        const float* b = &values[indices[c + 1] * 2];
        const float* d = &values[indices[c + 2] * 2];
        area += std::abs((b[0] - a[0]) * (d[1] - a[1]) - (d[0] - a[0]) * (b[1] - a[1])) / 2;
    }
    return area;
}

TEST(ExportMeshProcessor, AStepOfUvDetailQuadruplesTheChartArea) {
    const morvane::RealtimePoolScope workers(4);
    SphereScene scene;
    // One step of UV detail doubles lengths in the chart, hence four times the area. Both spheres
    // use material 5, so their charts share a texture and a common scale, without which the ratio
    // would say nothing.
    scene.add(5, {.uv = 1});
    scene.add(5, {}, 1, Vec3(3, 0, 0));
    ExportOptions options = decimation(2000);
    options.enableUv = true;
    ASSERT_TRUE(processExportMeshes(scene.payload, options, nullptr));
    EXPECT_NEAR(uvArea(scene.layers[0]->mesh) / uvArea(scene.layers[1]->mesh), 4.0, 0.4);
    // The detail may enlarge the charts only; the positions still have to lie on the unit sphere.
    EXPECT_LT(largestRadiusError(scene.layers[0]->mesh), 0.02f);
}

TEST(ExportMeshProcessor, ACancelledExportLeavesThePayload) {
    const morvane::RealtimePoolScope workers(4);
    SphereScene scene;
    scene.add(0);
    const ExportOptions options = decimation(100);
    auto tracker = std::make_shared<ExportProgressTracker>(options);
    const morvane::Cancellable cancel;
    tracker->setCancellable(cancel);
    // Cancelled before the export starts, so the processor has to notice it by itself and return
    // an aborted result with the mesh untouched.
    cancel.cancel();
    const morvane::Result result = processExportMeshes(scene.payload, options, tracker);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.isAborted());
    EXPECT_EQ(scene.layers[0]->mesh.get_num_facets(), 5120u);
}

TEST(ExportMeshProcessor, ACancelDuringTheDecimationStopsItShortOfItsShare) {
    const morvane::RealtimePoolScope workers(4);
    SphereScene scene;
    LayerMeshPayload& layer = scene.add(0);
    // 20 * 4^7 = 327,680 triangles, so that the decimation lasts long enough for a thread that
    // looks once a millisecond to catch it.
    layer.mesh = veltrix::fixtures::icosphere(7);
    const uint32_t facets = layer.mesh.get_num_facets();
    const ExportOptions options = decimation(100);
    auto tracker = std::make_shared<ExportProgressTracker>(options);
    const morvane::Cancellable cancel;
    tracker->setCancellable(cancel);
    // Waits for the Decimate stage and then cancels. The join returns only once that stage has
    // been seen, so the options must lead the export into it.
    std::thread canceller([&] {
        while (tracker->currentStage() != int(ExportStage::Decimate))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel.cancel();
    });
    const morvane::Result result = processExportMeshes(scene.payload, options, tracker);
    canceller.join();
    EXPECT_TRUE(result.isAborted());
    // The decimation stops short, at whatever speed the machine runs: cancelled as it begins, it has done less than
    // half of its share of the export when the processor returns.
    const std::vector<float> weights = ExportProgressTracker::stageWeights(options);
    // The weights are relative, so they are divided by their sum before being compared with
    // progress. With weights 1, 3 and 4 and the decimation second, it starts at 1/8, has a share
    // of 3/8, and the limit is 1/8 + 3/16 = 5/16.
    const float total = std::accumulate(weights.begin(), weights.end(), 0.0f);
    const float decimationStart =
        std::accumulate(weights.begin(), weights.begin() + int(ExportStage::Decimate), 0.0f) / total;
    const float decimationShare = weights[int(ExportStage::Decimate)] / total;
    EXPECT_LT(tracker->progress(), decimationStart + decimationShare / 2);
    EXPECT_EQ(layer.mesh.get_num_facets(), facets);
}

TEST(ExportMeshProcessor, AFailingDecimationIsReportedAndLeavesThePayload) {
    const morvane::RealtimePoolScope workers(4);
    SphereScene scene;
    LayerMeshPayload& layer = scene.add(0);
    // Colours that the decimation's attribute policy cannot read.
    layer.mesh.create_attribute<int8_t>("displayColor", veltrix::AttributeElement::Vertex,
                                        veltrix::AttributeUsage::Color, 3,
                                        std::vector<int8_t>(size_t(layer.mesh.get_num_vertices()) * 3, 1));
    ExportOptions options = decimation(100);
    // Asks for vertex colours, which makes the decimation deal with the attribute created above.
    options.colorFormat = ColorFormat::VertexOrMesh;
    morvane::test::LogCapture log(morvane::LogLevel::Severe);
    const morvane::Result result = processExportMeshes(scene.payload, options, nullptr);
    ASSERT_FALSE(result);
    // The exception raised inside comes back as a failed Result with its own error, is logged
    // once, and leaves the mesh at its 5,120 facets.
    EXPECT_TRUE(result.error().is("Error.ExportDecimation"));
    EXPECT_EQ(log.count("An exception was raised during decimation"), 1);
    EXPECT_EQ(layer.mesh.get_num_facets(), 5120u);
}

TEST(ExportMeshProcessor, DensityIsTheLongestSideOverTheMeanEdge) {
    const ExportMesh cube = veltrix::fixtures::cube_quads();
    // On a cube the longest side and the mean edge are equal, so the quotient is 1.
    EXPECT_FLOAT_EQ(_get_mesh_density(cube), 1.0f);
    // Has to exist before the call that raises the assertion. A mesh without vertices has no edge
    // to average, so it asserts once and gives 0.
    const morvane::test::ExpectAssertion invalid("Invalid mesh passed to _get_mesh_density", 1);
    EXPECT_EQ(_get_mesh_density(ExportMesh(3)), 0.0f);
}

} // namespace
} // namespace meshio

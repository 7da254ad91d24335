/*
 * Checks the step that turns sculpted layers into export meshes. computeMeshes takes the layers'
 * states and reference poses and returns one mesh for each layer, in the order given, with the
 * mesher and attributes that the options choose; toSurfaceMesh and colorSurfaceMeshFromSculptState
 * are also tested alone. The layers are level sets of analytic spheres, so positions, normals and
 * colours can be compared with exact values. Mesh positions count in units of the layer's
 * resolution and are multiplied by it before they are compared with a radius.
 */
#include "exchange/export/ExportMeshing.h"
#include "exchange/export/SurfaceMeshConversion.h"

#include "engine/core/async/ParallelFor.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <span>
#include <vector>

namespace zq::exporter {
namespace {

using morvane::Pose;
using morvane::Quat;
using morvane::Vec3;

constexpr float kRadius = 30;
// Colours are packed with alpha in the highest byte and red in the lowest, so 0xff0000ff is opaque
// red.
constexpr uint32_t kGrey = 0xff808080;
constexpr uint32_t kRed = 0xff0000ff;

// A sphere around the origin, red where x is positive and grey elsewhere, so the sign of x tells
// which colour a vertex should have.
std::unique_ptr<morvane::SculptLevelSet> paintedSphere() {
    morvane::test::AnalyticShape shape = morvane::test::analyticSphere(kRadius);
    shape.color = [](const Vec3& p) { return p.x > 0 ? kRed : kGrey; };
    return morvane::test::makeMeshedLevelSet(shape);
}

// Reads the three floats of vertex v from an attribute that is stored without gaps.
Vec3 vectorAt(std::span<const float> values, uint32_t v) {
    return {values[v * 3], values[v * 3 + 1], values[v * 3 + 2]};
}

TEST(ExportMeshing, MarchingCubesGiveTheSphereInTheLayersFrameWithRadialNormals) {
    const morvane::RealtimePoolScope workers(4);
    const auto layer = paintedSphere();
    const float r = layer->state()->resolution;
    meshio::ExportOptions options;
    options.mesher = meshio::Mesher::MarchingCubes;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    // A turn of 0.8 radians about x, an offset and a negative scale. Both meshes still have to
    // pass the same checks in the layer's own frame, so the pose must not reach the vertices.
    const Pose mirror{Quat(std::cos(0.4f), Vec3(std::sin(0.4f), 0, 0)), Vec3(5, 6, 7), -3};
    const auto meshes = computeMeshes({layer->state(), layer->state()}, {Pose(), mirror}, options, nullptr);
    ASSERT_TRUE(meshes);
    ASSERT_EQ(meshes->size(), 2u);
    for (const meshio::ExportMesh& mesh : *meshes) {
        ASSERT_GT(mesh.get_num_facets(), 1000u);
        const auto normals = mesh.get_attribute<float>("normals").get_all();
        const auto colors = mesh.get_attribute<float>("displayColor").get_all();
        float worstDistance = 0, worstDegrees = 0;
        for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
            const Vec3 p = vectorAt(mesh.get_vertex_to_position().get_all(), v) * r;
            worstDistance = std::max(worstDistance, std::abs(length(p) - kRadius));
            // For an exact sphere the normal equals the direction from the centre. The cosine is
            // capped at 1 below because rounding can push it just above, where acos gives NaN, and
            // std::max would then drop that vertex unseen.
            const float cosine = dot(normalize(p), vectorAt(normals, v));
            worstDegrees = std::max(worstDegrees, std::acos(std::min(cosine, 1.0f)) * 180 / 3.14159265f);
            // Vertices within 2 of the border are left out, as the colours blend there. The limit
            // of 0.5 tells red at 1 from grey only in linear encoding, where grey is about 0.22;
            // in sRGB grey would be about 0.506 and pass for red.
            if (std::abs(p.x) > 2) EXPECT_EQ(vectorAt(colors, v).x > 0.5f, p.x > 0);
        }
        EXPECT_LT(worstDistance, 0.05f);
        EXPECT_LT(worstDegrees, 2.0f);
    }
    // A mirroring reference pose leaves the facets' winding as the layer has it.
    EXPECT_EQ((*meshes)[0].get_num_facets(), (*meshes)[1].get_num_facets());
    EXPECT_EQ((*meshes)[0].get_facet_vertices(7)[1], (*meshes)[1].get_facet_vertices(7)[1]);
}

TEST(ExportMeshing, ColoursAreLinearOrSrgbAndOptionsDecideTheAttributes) {
    // One triangle with a grey, a white and a black vertex. Three floats make a colour, so
    // elements 0, 3 and 6 below are their red channels.
    morvane::MeshPosNormalColor mesh;
    for (const uint32_t color : {0xff808080u, 0xffffffffu, 0xff000000u})
        mesh.vertices.push_back(
            {.position = Vec3(float(mesh.vertices.size())), .normal = Vec3(0, 0, 1), .color = color});
    mesh.indices = {0, 1, 2};
    meshio::ExportOptions options;
    // Normals and colours are both switched off here, so the mesh must carry neither attribute
    // even though the source has both.
    options.computeSdfNormals = false;
    options.colorFormat = meshio::ColorFormat::None;
    const meshio::ExportMesh bare = toSurfaceMesh(mesh, options);
    EXPECT_FALSE(bare.has_attribute("normals") || bare.has_attribute("displayColor"));

    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    // The two greys are one value in two encodings: 0.5059 decoded with the sRGB curve is 0.2195.
    // White and black are 1 and 0 in both.
    const struct {
        meshio::ColorEncoding encoding;
        float grey;
    } cases[] = {{meshio::ColorEncoding::Linear, 0.2195f}, {meshio::ColorEncoding::SRGB, 0.5059f}};
    for (const auto& [encoding, grey] : cases) {
        options.colorEncoding = encoding;
        const meshio::ExportMesh colored = toSurfaceMesh(mesh, options);
        const auto colors = colored.get_attribute<float>("displayColor").get_all();
        EXPECT_NEAR(colors[0], grey, 1e-4f);
        EXPECT_NEAR(colors[3], 1.0f, 1e-6f);
        EXPECT_EQ(colors[6], 0.0f);
    }
}

TEST(ExportMeshing, StateColoursReachAnotherMeshersVertices) {
    const auto layer = paintedSphere();
    const float r = layer->state()->resolution;
    // Built by hand and not by a mesher, with positions divided by the resolution as computeMeshes
    // gives them.
    meshio::ExportMesh mesh(3);
    mesh.add_vertex({(kRadius - 0.2f) / r, 0.3f / r, 0});
    // Lies 4 outside the surface on the red side, where the state has no colour to give, so its
    // red channel is expected to be 0 and not 1.
    mesh.add_vertex({(kRadius + 4) / r, 0, 0});
    mesh.add_vertex({-(kRadius - 0.2f) / r, 0.3f / r, 0});
    mesh.add_triangle(0, 1, 2);
    colorSurfaceMeshFromSculptState(*layer->state(), mesh, meshio::ColorEncoding::SRGB);
    const auto colors = mesh.get_attribute<float>("displayColor").get_all();
    EXPECT_NEAR(colors[0], 1.0f, 1e-5f);
    EXPECT_EQ(colors[3], 0.0f);
    // Element 7 is the green channel of the third vertex. Green tells grey from red there, since
    // it would be 0 in red.
    EXPECT_NEAR(colors[7], 0.5059f, 1e-3f);
}

// Gives the worst distance of a vertex from a sphere around the origin, in the units of the
// radius. An empty mesh gives 0, so the callers check the facet count first.
float largestRadiusError(const meshio::ExportMesh& mesh, float resolution, float radius = kRadius) {
    float worst = 0;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        worst = std::max(worst, std::abs(length(Vec3(p[0], p[1], p[2]) * resolution) - radius));
    }
    return worst;
}

// Stops at the first facet with another number of corners. A mesh without facets counts as all
// triangles.
bool allTriangles(const meshio::ExportMesh& mesh) {
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
        if (mesh.get_facet_vertices(f).size() != 3) return false;
    return true;
}

TEST(ExportMeshing, DualMarchingCubesKeepPolygonsOnlyForRawMeshes) {
    const morvane::RealtimePoolScope workers(4);
    const auto layer = paintedSphere();
    const float r = layer->state()->resolution;
    meshio::ExportOptions options;
    options.mesher = meshio::Mesher::DualMarchingCubes;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    // Raw export keeps the polygons as the mesher makes them. The same layer exported as triangles
    // below must have them split.
    options.topology = meshio::ExportTopology::RawMesh;
    const auto raw = computeMeshes({layer->state()}, {Pose()}, options, nullptr);
    ASSERT_TRUE(raw);
    const meshio::ExportMesh& polygons = raw->front();
    ASSERT_GT(polygons.get_num_facets(), 1000u);
    EXPECT_FALSE(allTriangles(polygons));
    EXPECT_LT(largestRadiusError(polygons, r), 0.1f);
    EXPECT_TRUE(polygons.has_attribute("normals") && polygons.has_attribute("displayColor"));

    options.topology = meshio::ExportTopology::Triangles;
    options.colorFormat = meshio::ColorFormat::None;
    const auto triangles = computeMeshes({layer->state()}, {Pose()}, options, nullptr);
    ASSERT_TRUE(triangles);
    EXPECT_TRUE(allTriangles(triangles->front()));
    EXPECT_FALSE(triangles->front().has_attribute("displayColor"));

    auto tracker = std::make_shared<morvane::SimpleProgressTracker>();
    const morvane::Cancellable cancel;
    tracker->setCancellable(cancel);
    // Cancelled before the call, so the mesher must return an aborted result instead of meshes.
    cancel.cancel();
    EXPECT_TRUE(computeMeshes({layer->state()}, {Pose()}, options, tracker).isAborted());
}

TEST(ExportMeshing, DualContouringMeshesTheSphereEvenWithATinyEdge) {
    constexpr float kSmall = 10;
    const auto layer = morvane::test::makeMeshedLevelSet(morvane::test::analyticSphere(kSmall));
    const float r = layer->state()->resolution;
    meshio::ExportOptions options;
    options.mesher = meshio::Mesher::DualContouring;
    options.computeSdfNormals = false;
    // Taken literally in the sphere's units, this would ask for some twenty million edges across a
    // width of 20. The mesher has to hold it to a workable length and still finish with a sphere.
    options.contourEdgeLength = 1e-6f;
    const auto meshes = computeMeshes({layer->state()}, {Pose()}, options, nullptr);
    ASSERT_TRUE(meshes);
    ASSERT_GT(meshes->front().get_num_facets(), 1000u);
    EXPECT_LT(largestRadiusError(meshes->front(), r, kSmall), 0.25f);
}

/// Every value that a mesh carries, as bits: positions, corners, normals and colours.
std::vector<uint32_t> bitsOf(const meshio::ExportMesh& mesh) {
    // Bits and not floats, because float comparison treats 0 and -0 as equal and NaN as unequal to
    // itself. Either would blur a test for identical output.
    std::vector<uint32_t> bits;
    const auto append = [&](std::span<const float> values) {
        for (const float value : values)
            bits.push_back(std::bit_cast<uint32_t>(value));
    };
    append(mesh.get_vertex_to_position().get_all());
    const auto corners = mesh.get_corner_to_vertex().get_all();
    bits.insert(bits.end(), corners.begin(), corners.end());
    // An absent attribute adds nothing, so two lists can be compared only if their meshes were
    // made with the same options.
    for (const char* name : {"normals", "displayColor"})
        if (mesh.has_attribute(name)) append(mesh.get_attribute<float>(name).get_all());
    return bits;
}

// The layer is large enough (over 65,536 vertices and triangles) that the repair sorts and walks them in parts on the
// workers.
TEST(ExportMeshing, TheMeshesAreTheSameBitForBitOnOneTwoOrEightWorkers) {
    // Twice the usual radius gives about four times the surface. The centre is moved off the
    // origin, so the sphere does not sit symmetrically on the grid.
    morvane::test::AnalyticShape shape = morvane::test::analyticSphere(2 * kRadius, Vec3(0.3f, -0.2f, 0.1f));
    shape.color = [](const Vec3& p) { return p.x > 0 ? kRed : p.y > 0 ? kGrey : 0xff00ff00u; };
    const auto layer = morvane::test::makeMeshedLevelSet(shape);
    // Guards the size that the test depends on: should the extraction ever give fewer vertices,
    // this fails instead of the test passing without the divided work.
    ASSERT_GT(morvane::extractSurfaceMesh(*layer->state(), 0).vertices.size(), 65'536u);
    meshio::ExportOptions options;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    options.computeSdfNormals = true;
    for (const auto mesher : {meshio::Mesher::MarchingCubes, meshio::Mesher::DualMarchingCubes}) {
        options.mesher = mesher;
        std::vector<uint32_t> reference;
        for (const uint32_t workers : {1u, 2u, 8u}) {
            // The calling thread works too, so the pool gets one thread fewer than the count
            // wanted: 8 workers are 7 threads and the caller, and 1 worker is an empty pool.
            const morvane::RealtimePoolScope pool(workers - 1);
            ASSERT_EQ(morvane::parallelWorkerCount(), workers);
            const auto meshes = computeMeshes({layer->state()}, {Pose()}, options, nullptr);
            ASSERT_TRUE(meshes);
            ASSERT_GT(meshes->front().get_num_facets(), 100'000u);
            std::vector<uint32_t> bits = bitsOf(meshes->front());
            // The first pass, on one worker, sets the reference for the others. It cannot be empty
            // afterwards, because the facet count has been asserted above.
            if (reference.empty())
                reference = std::move(bits);
            else
                EXPECT_TRUE(bits == reference) << "mesher " << int(mesher) << " on " << workers << " workers";
        }
    }
}

TEST(ExportMeshing, ALayerWithoutBlocksGivesAnEmptyMeshBesideTheOthers) {
    const morvane::RealtimePoolScope workers(4);
    // A level set without a shape. It must not fail the export or be dropped, or the meshes would
    // no longer line up with the layers by index.
    const morvane::SculptLevelSet empty = morvane::test::makeMeshedLevelSet();
    const auto sphere = paintedSphere();
    meshio::ExportOptions options;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    options.computeSdfNormals = true;
    for (const auto mesher :
         {meshio::Mesher::MarchingCubes, meshio::Mesher::DualMarchingCubes, meshio::Mesher::DualContouring}) {
        options.mesher = mesher;
        const auto meshes = computeMeshes({empty.state(), sphere->state()}, {Pose(), Pose()}, options, nullptr);
        ASSERT_TRUE(meshes) << int(mesher);
        ASSERT_EQ(meshes->size(), 2u);
        EXPECT_EQ((*meshes)[0].get_num_vertices(), 0u) << int(mesher);
        EXPECT_EQ((*meshes)[0].get_num_facets(), 0u) << int(mesher);
        EXPECT_GT((*meshes)[1].get_num_facets(), 1000u) << int(mesher);
    }
}

TEST(ExportMeshing, NoStatesGiveNoMeshesAndTheDualMeshersStillReportTheirTimes) {
    // The options stay at their defaults, from which the expected lines take the level of detail
    // Highest and the edge length 1.
    meshio::ExportOptions options;
    const struct {
        meshio::Mesher mesher;
        const char* summary;
    } cases[] = {
        {meshio::Mesher::MarchingCubes, nullptr},
        {meshio::Mesher::DualMarchingCubes,
         "Dual Marching Cubes, LOD(unused)Highest, edge length 1. Total clock time:"},
        {meshio::Mesher::DualContouring, "Dual contouring, LOD(unused)Highest, edge length 1. Sculpt to vdb:"},
    };
    for (const auto& [mesher, summary] : cases) {
        // Declared inside the loop, so that each mesher starts with an empty log and the count of
        // 1 belongs to it alone.
        const morvane::test::LogCapture log;
        options.mesher = mesher;
        const auto none = computeMeshes({}, {}, options, nullptr);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty());
        // Marching cubes write no such line, which is why a null summary expects a count of 0.
        EXPECT_EQ(log.count("Dual "), summary ? 1 : 0) << int(mesher);
        if (summary) EXPECT_TRUE(log.contains(summary)) << int(mesher);
    }
    // Higher levels are coarser: High is 1 and Lowest is 3.
    EXPECT_EQ(surfaceLevelOf(meshio::LOD::Lowest), 3);
    EXPECT_EQ(surfaceLevelOf(meshio::LOD::High), 1);
}

TEST(ExportMeshing, TheDualMeshersWarnOfWhatTheyLeaveOutAndAnUnknownMesherFallsBack) {
    meshio::ExportOptions options;
    options.computeSdfNormals = true;
    // Dual marching cubes warn only of a level of detail other than Highest. Dual contouring does
    // so too, and in addition warns once that it leaves out the SDF normals that the options ask
    // for.
    const struct {
        meshio::Mesher mesher;
        meshio::LOD lod;
        const char* lodWarning;
        int sdfWarnings;
    } cases[] = {
        {meshio::Mesher::DualMarchingCubes, meshio::LOD::Highest, nullptr, 0},
        {meshio::Mesher::DualMarchingCubes, meshio::LOD::Medium, "yet for dual marching cubes", 0},
        {meshio::Mesher::DualContouring, meshio::LOD::Highest, nullptr, 1},
        {meshio::Mesher::DualContouring, meshio::LOD::Low, "yet for dual contouring", 1},
    };
    for (const auto& [mesher, lod, lodWarning, sdfWarnings] : cases) {
        options.mesher = mesher;
        options.rawMeshLod = lod;
        const morvane::test::LogCapture log;
        // The warnings follow from the options alone, so no layer is needed to bring them out.
        ASSERT_TRUE(computeMeshes({}, {}, options, nullptr));
        EXPECT_EQ(log.count("LOD support"), lodWarning ? 1 : 0) << int(mesher) << " " << int(lod);
        if (lodWarning) EXPECT_TRUE(log.contains(lodWarning));
        EXPECT_EQ(log.count("SDF normal not"), sdfWarnings) << int(mesher);
        EXPECT_TRUE(log.contains("LOD(unused)" + morvane::enumName(lod))) << int(mesher) << " " << int(lod);
    }

    // A value outside the enumeration. It has to raise the assertion once and then go on with
    // marching cubes, which gives a successful, empty result for no layers.
    options.mesher = meshio::Mesher(7);
    const morvane::test::ExpectAssertion unknown("Requested unknown mesher: INVALID(7). Reverting to marching cubes.",
                                                 1);
    const auto fallen = computeMeshes({}, {}, options, nullptr);
    ASSERT_TRUE(fallen);
    EXPECT_TRUE(fallen->empty());
}

} // namespace
} // namespace zq::exporter

/*
 * Exports sphere scenes through the editor and has other programs read the files back: admesh,
 * MeshLab, Blender and a glTF validator run under node. Each test builds its layers, waits until
 * the sculpt work is done, exports, and then compares what the reader reports with the known
 * geometry, paint or materials. Blender's results come as JSON, either a "SCENE " line in its
 * output or a detail file that blenderDetail parses. The fixture supplies the worker pool, the
 * registered mesh writers and a temporary folder that is removed after each test.
 */
#include <gtest/gtest.h>

#include <map>
#include <numbers>
#include <set>

#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/export/ExportPresets.h"
#include "engine/core/async/ProcessExecutors.h"
#include "exchange/export/ExportMeshing.h"
#include "exchange/formats/MeshWriters.h"
#include "libs/usd/FileFormat.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ReaderPrograms.h"

namespace zq {
namespace {

using test::numberAfter;
using test::readers;
using test::run;

/// What Blender's own importer makes of each mesh object of the file, vertex by vertex and face by face.
nlohmann::json blenderDetail(const Path& file, const Path& detail) {
    // The import script gets the file to read and the path for its detail JSON after the "--",
    // where Blender stops reading arguments itself.
    const std::string out = run("blender --background --factory-startup --python '" + readers() +
                                "/blender-import.py' -- '" + file.toString() + "' '" + detail.toString() + "'");
    const auto text = detail.readAll();
    // Callers reuse one detail path for several formats, so a file being there doesn't prove that
    // this run wrote it; the "SCENE " line is required as well. On failure the null result is
    // stopped by the callers' is_object() check.
    if (out.find("SCENE ") == std::string::npos || !text) {
        ADD_FAILURE() << out;
        return nullptr;
    }
    // With exceptions off, malformed text gives a discarded value, which is_object() rejects too.
    return nlohmann::json::parse(*text, nullptr, false);
}

/// How far a mesh strays from a sphere about the origin, at its vertices and its face centres.
double largestSphereDistance(std::span<const Vec3> points, std::span<const uint32_t> triangles, double radius) {
    double largest = 0;
    const auto measure = [&](const Vec3& p) { largest = std::max(largest, std::abs(double(length(p)) - radius)); };
    // Only points that a triangle refers to are measured, so a point list may hold unused vertices
    // without affecting the result.
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const Vec3 a = points[triangles[t]], b = points[triangles[t + 1]], c = points[triangles[t + 2]];
        measure(a), measure(b), measure(c);
        // Vertices can lie exactly on the sphere while the flat face cuts below it. For an
        // octahedron in a unit sphere the vertices are off by 0, but the face centres by about
        // 0.42.
        measure((a + b + c) / 3);
    }
    return largest;
}

/// A painted byte as an export with sRGB colours writes it: the gamma of the paint undone, then the sRGB curve.
double srgbOfPaint(uint32_t byte) {
    // Byte 32 is 0.125 as stored, about 0.0104 in linear light and about 0.102 on the sRGB curve.
    // That is some six byte steps from where it began, so a skipped conversion would show in the
    // dark channels.
    const double linear = std::pow(double(byte) / 255, 2.2);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

struct SphereExport : ::testing::Test, morvane::test::EditorFixture {
    const RealtimePoolScope workers{4};
    const Path folder{PathRoot::TempDirectory, "sphere-export-readers"};

    SphereExport() {
        // A static local runs its initialiser once per process, so the writers are registered once
        // although the fixture is built anew for each test.
        static const bool writers = [] {
            formats::registerMeshWriters(usd::formatRegistry());
            return true;
        }();
        EXPECT_TRUE(writers);
    }
    // Runs after failed tests too. The result is dropped because a failed clean-up says nothing
    // about the export.
    ~SphereExport() override { static_cast<void>(folder.deleteDirectory()); }
};

TEST_F(SphereExport, ASphereOfOneMetreInMillimetresIsOneClosedPartTwoMetresAcrossByOthersReaders) {
    constexpr double kRadius = 1;
    addSphere({}, float(kRadius));
    // The sphere is sculpted asynchronously, so the export has to wait for the work to finish and
    // for a frame to follow.
    runtime.manager().waitUntilIdle();
    EditorFixture::frame();
    meshio::ExportOptions options;
    options.fileFormat = meshio::FileFormat::stl;
    options.unit = meshio::Unit::Millimeters;
    options.mesher = meshio::Mesher::MarchingCubes;
    const Path stl = (folder / "sphere.stl").toRawExternal();
    options.path = stl;
    const Result exported = editor.exportScene(options).get();
    ASSERT_TRUE(exported) << exported.error().text();

    const std::string admesh = run("admesh '" + stl.toString() + "'");
    // One part, with no normal to fix and no facet to reverse, means that the surface arrived
    // connected and consistently wound.
    EXPECT_EQ(numberAfter(admesh, "Number of parts\\s*:"), 1) << admesh;
    EXPECT_EQ(numberAfter(admesh, "Normals fixed\\s*:"), 0) << admesh;
    EXPECT_EQ(numberAfter(admesh, "Facets reversed\\s*:"), 0) << admesh;
    for (const char* axis : {"X", "Y", "Z"}) {
        const double low = numberAfter(admesh, std::string("Min ") + axis + " ="),
                     high = numberAfter(admesh, std::string("Max ") + axis + " =");
        // A radius of 1 m is a diameter of 2000 mm; the tolerance is 0.1 percent of it.
        EXPECT_NEAR(high - low, 2000, 2) << axis << "\n" << admesh;
    }
    // About 4.19e9 cubic millimetres. An extent check alone would pass a shape with dents or
    // holes, so the volume must agree within 1 percent.
    const double volume = 4.0 / 3.0 * std::numbers::pi * std::pow(kRadius * 1000, 3);
    EXPECT_NEAR(numberAfter(admesh, "Volume\\s*:"), volume, 0.01 * volume) << admesh;

    // Asserted before the program is started, so a missing display is reported as such and not as
    // a bad mesh.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "meshlabserver needs an X server; scripts/test starts one";
    const std::string meshlab =
        run("meshlabserver -i '" + stl.toString() + "' -s '" + std::string(FORMWELL_MESH_READERS) + "/measure.mlx'");
    EXPECT_NE(meshlab.find("Mesh is two-manifold"), std::string::npos) << meshlab;
    EXPECT_NE(meshlab.find("Mesh has 0 holes"), std::string::npos) << meshlab;
    // Genus 0, together with no holes and a two-manifold surface, describes a closed sphere
    // without handles.
    EXPECT_EQ(numberAfter(meshlab, "Genus is"), 0) << meshlab;
}

TEST_F(SphereExport, InGlbTheSphereIsTwoMetresAcrossWhateverUnitWasChosen) {
    addSphere({}, 1.0f);
    runtime.manager().waitUntilIdle();
    EditorFixture::frame();
    // glTF lengths are metres by definition, so the chosen unit must not scale the numbers: 2 is
    // expected each time, not 2000 for millimetres.
    for (const meshio::Unit unit : {meshio::Unit::Millimeters, meshio::Unit::Meters, meshio::Unit::Feet}) {
        meshio::ExportOptions options;
        options.fileFormat = meshio::FileFormat::glb;
        options.unit = unit;
        options.mesher = meshio::Mesher::MarchingCubes;
        options.topology = meshio::ExportTopology::RawMesh;
        const Path glb = (folder / "sphere.glb").toRawExternal();
        options.path = glb;
        ASSERT_TRUE(editor.exportScene(options).get());
        // Blender's own glTF importer, in metres.
        const std::string out =
            run("blender --background --factory-startup --python '" + std::string(FORMWELL_MESH_READERS) +
                "/blender-import.py' -- '" + glb.toString() + "'");
        // The JSON follows the tag on the same line, and 6 is the length of "SCENE ". Should no
        // newline follow, the count becomes huge and substr stops at the end of the text.
        const size_t line = out.find("SCENE ");
        ASSERT_NE(line, std::string::npos) << out;
        const nlohmann::json scene = nlohmann::json::parse(out.substr(line + 6, out.find('\n', line) - line - 6));
        std::vector<nlohmann::json> meshes;
        for (const nlohmann::json& object : scene["objects"])
            if (object["type"] == "MESH") meshes.push_back(object);
        ASSERT_EQ(meshes.size(), 1u) << scene.dump();
        const nlohmann::json& sphere = meshes.front();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(sphere["max"][k].get<double>() - sphere["min"][k].get<double>(), 2, 0.002)
                << enumName(unit) << " axis " << k;
    }
}

TEST_F(SphereExport, DecimatedToABudgetThePaintedBodyStaysAsNearTheSphereAsThePeersAndKeepsItsHalves) {
    // Painted in two colours, either side of x = 0.
    constexpr float kRadius = 1.5f;
    // The lowest byte is red, as the channel loop below reads them: kWarm is 208, 96, 32 and kCool
    // is 48, 128, 192.
    constexpr uint32_t kWarm = 0xff2060d0, kCool = 0xffc08030;
    NodeRef body;
    {
        // The braces destroy the undo step before the sculpt work is submitted.
        auto undoStep = step("Add body");
        body = editor.addLayer(undoStep, {}, kResolution);
    }
    // Lengths inside the layer are multiplied by kResolution, so the radius is scaled here,
    // whereas the exported points are compared with the plain kRadius.
    morvane::test::AnalyticShape shape = morvane::test::analyticSphere(kRadius * kResolution);
    shape.color = [](const Vec3& p) { return p.x > 0 ? kWarm : kCool; };
    // The shape is captured by value because the work may run after this statement has returned.
    editor.sculptLayers().submit(graph.getForm(body)->layer, [shape](SculptLevelSet& set) {
        morvane::test::addShape(set, shape);
        set.refreshSurface();
    });
    // The published state is read directly further down, so the painted sphere must be complete by
    // then.
    runtime.manager().waitUntilIdle();
    settle();

    meshio::ExportOptions options;
    options.targetTris = 25000;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    options.colorEncoding = meshio::ColorEncoding::SRGB;
    // The peer decimates the same mesh, as the export makes it, to the same count.
    const auto meshed =
        exporter::computeMeshes({graph.getForm(body)->layer->publishedState()}, {Pose()}, options, nullptr);
    ASSERT_TRUE(meshed);
    const meshio::ExportMesh& whole = meshed->front();
    // A flat list of floats, three per vertex; the indices are flat as well, three per triangle.
    const auto wholePositions = whole.get_vertex_to_position().get_all();
    const auto wholeIndices = whole.get_corner_to_vertex().get_all();
    // More than 250000 facets are needed, so that reaching 25000 is at least a tenfold reduction
    // and the comparison means something.
    ASSERT_GT(whole.get_num_facets(), 10u * *options.targetTris);

    for (const meshio::FileFormat format : {meshio::FileFormat::glb, meshio::FileFormat::fbx}) {
        const std::string formatName(enumName(format));
        options.fileFormat = format;
        const Path file = (folder / ("body" + meshio::extensionForFormat(format))).toRawExternal();
        options.path = file;
        const Result exported = editor.exportScene(options).get();
        ASSERT_TRUE(exported) << formatName << ": " << exported.error().text();
        const nlohmann::json detail = blenderDetail(file, folder / "detail.json");
        ASSERT_TRUE(detail.is_object() && detail.size() == 1) << formatName << ": " << detail.dump().substr(0, 400);
        const nlohmann::json& read = detail.begin().value();

        std::vector<Vec3> points;
        for (const nlohmann::json& point : read["points"])
            points.emplace_back(point[0].get<float>(), point[1].get<float>(), point[2].get<float>());
        std::vector<uint32_t> triangles;
        for (const nlohmann::json& face : read["faces"]) {
            // The three-index steps below depend on this: a quad would shift all the triangles
            // after it.
            ASSERT_EQ(face["vertices"].size(), 3u) << formatName;
            for (const nlohmann::json& vertex : face["vertices"])
                triangles.push_back(vertex.get<uint32_t>());
        }
        const size_t count = triangles.size() / 3;
        // The budget is an upper limit, and at least 90 percent of it has to be used: 22500 of
        // 25000.
        EXPECT_GE(count, 22500u) << formatName;
        EXPECT_LE(count, 25000u) << formatName;

        std::vector<uint32_t> simplified(wholeIndices.size());
        // meshopt_simplify may need room for as many indices as it was given, so the buffer starts
        // at full size and is cut to the returned length.
        float peerError = 0;
        // The target is the count the export really reached, not the budget, in indices and hence
        // times 3. The error limit of 1.0 is loose, so that the count decides where it stops.
        simplified.resize(meshopt_simplify(simplified.data(), wholeIndices.data(), wholeIndices.size(),
                                           wholePositions.data(), wholePositions.size() / 3, 3 * sizeof(float),
                                           3 * count, 1.0f, 0, &peerError));
        ASSERT_LE(simplified.size(), 3 * count);
        // With far fewer triangles the peer would stray further from the sphere and be too easy to
        // beat.
        ASSERT_GE(simplified.size(), 3 * count * 9 / 10) << "the peer reaches nearly the same count";
        // Simplifying keeps the original vertex numbering, so all the points are needed, though
        // only those still in use are measured.
        std::vector<Vec3> peerPoints;
        for (size_t v = 0; v + 2 < wholePositions.size(); v += 3)
            peerPoints.emplace_back(wholePositions[v], wholePositions[v + 1], wholePositions[v + 2]);
        const double ours = largestSphereDistance(points, triangles, kRadius);
        const double peers = largestSphereDistance(peerPoints, simplified, kRadius);
        // Both errors are in metres from the same ideal sphere, each the worst vertex or face
        // centre.
        EXPECT_LE(ours, peers) << formatName << ": the peer's " << simplified.size() / 3 << " triangles";

        // Away from the seam, every vertex has its half's paint.
        const nlohmann::json& colors = read["colors"];
        ASSERT_EQ(colors.size(), points.size()) << formatName;
        size_t checked = 0;
        for (size_t v = 0; v < points.size(); ++v) {
            // In this narrow band around x = 0 a vertex may carry a blend of both paints, so
            // neither colour can be demanded.
            if (std::abs(points[v].x) < 2 / kResolution) continue;
            ASSERT_TRUE(colors[v].is_array()) << formatName << ": no colour at vertex " << v;
            const uint32_t paint = points[v].x > 0 ? kWarm : kCool;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(colors[v][k].get<double>(), srgbOfPaint(paint >> (8 * k) & 0xff), 1.0 / 255)
                    << formatName << " vertex " << v << " channel " << k;
            ++checked;
        }
        // Makes sure that the skipped band stays small; without it the loop could pass having
        // compared hardly anything.
        EXPECT_GT(checked, points.size() * 9 / 10) << formatName;
    }
}

// Decimated, quad-remeshed, unwrapped or by the game-engine preset, a sharply painted sphere's glTF passes the Khronos
// validator, its interpolated colours in range; a second format of the same processing takes the first one's meshes.
TEST_F(SphereExport, EveryProcessedGltfOfAPaintedSpherePassesTheValidator) {
    constexpr float kRadius = 1.5f;
    NodeRef body;
    {
        auto undoStep = step("Add body");
        body = editor.addLayer(undoStep, {}, kResolution);
    }
    // The paint function below divides x by kResolution to get back to metres. A stripe is then pi
    // / 9, about 0.35 m wide, which puts some eight or nine across the 3 m sphere.
    morvane::test::AnalyticShape shape = morvane::test::analyticSphere(kRadius * kResolution);
    // Stripes of black and white, whose edges a remesher's colour fit overshoots.
    shape.color = [](const Vec3& p) { return std::sin(9 * p.x / kResolution) > 0 ? 0xffffffffu : 0xff000000u; };
    editor.sculptLayers().submit(graph.getForm(body)->layer, [shape](SculptLevelSet& set) {
        morvane::test::addShape(set, shape);
        set.refreshSurface();
    });
    runtime.manager().waitUntilIdle();
    settle();

    meshio::ExportOptions painted;
    painted.colorFormat = meshio::ColorFormat::VertexOrMesh;
    // Each variant starts as a copy of the painted options, so vertex colours are asked for unless
    // the preset changes them.
    meshio::ExportOptions decimated = painted, quads = painted, unwrapped = painted, preset = painted;
    decimated.useRatio = true;
    decimated.targetRatio = 0.1f;
    quads.topology = meshio::ExportTopology::Quads;
    quads.targetQuadCount = 5000;
    unwrapped.targetTris = 20000;
    unwrapped.enableUv = true;
    // Looked up by file stem, so the test doesn't depend on the order of the preset list.
    const auto game = std::ranges::find_if(exportPresetList(),
                                           [](const ExportPresetEntry& p) { return p.file.stem() == "GameEngine"; });
    ASSERT_NE(game, exportPresetList().end());
    ASSERT_TRUE(applyExportPreset(*game, preset));
    const struct {
        const char* name;
        meshio::ExportOptions options;
        meshio::FileFormat format;
        // How many times the log must say that meshes were taken from the previous export. The
        // gltf case expects 1 and must stay right after the glb case with the same processing
        // options.
        int reused;
    } variants[] = {{"decimated", decimated, meshio::FileFormat::glb, 0},
                    {"decimated", decimated, meshio::FileFormat::gltf, 1},
                    {"quads", quads, meshio::FileFormat::glb, 0},
                    {"unwrapped", unwrapped, meshio::FileFormat::glb, 0},
                    {"preset", preset, meshio::FileFormat::glb, 0}};
    for (const auto& variant : variants) {
        meshio::ExportOptions options = variant.options;
        options.fileFormat = variant.format;
        const std::string name = variant.name + meshio::extensionForFormat(variant.format);
        const Path file = (folder / name).toRawExternal();
        options.path = file;
        // A new capture per export, so a reuse message from an earlier variant isn't counted
        // again.
        const morvane::test::LogCapture log;
        const Result exported = editor.exportScene(options).get();
        ASSERT_TRUE(exported) << name << ": " << exported.error().text();
        EXPECT_EQ(log.count("Export meshes taken from the previous export"), variant.reused) << name;
        // If node or the script fails, its output isn't JSON; parsing then gives a discarded value
        // and the assertion below reports it without an exception.
        const nlohmann::json report = nlohmann::json::parse(
            run("node '" + readers() + "/validate-gltf.mjs' '" + file.toString() + "'"), nullptr, false);
        ASSERT_TRUE(report.is_object()) << "the validator runs; scripts/test installs it";
        EXPECT_EQ(report["errors"], 0) << name << " " << report.dump();
        EXPECT_EQ(report["warnings"], 0) << name << " " << report.dump();
    }
}

TEST_F(SphereExport, QuadRemeshedToABudgetEveryFaceThatBlenderReadsHasFourCorners) {
    addSphere({}, 0.75f);
    settle();
    for (const meshio::FileFormat format : {meshio::FileFormat::obj, meshio::FileFormat::fbx}) {
        const std::string formatName(enumName(format));
        meshio::ExportOptions options;
        options.fileFormat = format;
        options.topology = meshio::ExportTopology::Quads;
        options.targetQuadCount = 10000;
        const Path file = (folder / ("quads" + meshio::extensionForFormat(format))).toRawExternal();
        options.path = file;
        const Result exported = editor.exportScene(options).get();
        ASSERT_TRUE(exported) << formatName << ": " << exported.error().text();
        const nlohmann::json detail = blenderDetail(file, folder / "detail.json");
        ASSERT_TRUE(detail.is_object() && detail.size() == 1) << formatName << ": " << detail.dump().substr(0, 400);
        const nlohmann::json& faces = detail.begin().value()["faces"];
        // The quad count is a goal and not a limit, so 20 percent either way is accepted. The
        // lower bound also keeps the check on corners from passing on an empty list.
        EXPECT_GE(faces.size(), 8000u) << formatName;
        EXPECT_LE(faces.size(), 12000u) << formatName;
        EXPECT_TRUE(std::ranges::all_of(faces, [](const nlohmann::json& face) { return face["vertices"].size() == 4; }))
            << formatName;
    }
}

TEST_F(SphereExport, UnwrappedIntoUdimsEachMaterialHasATileOfItsOwnAndUvDetailScalesTheCharts) {
    // Twins of one material, one of them with a finer UV detail, and two layers of two other materials.
    const auto withMaterial = [&](NodeRef layer, const char* name) {
        graph.setName(layer, LocId::format("Zq.Name_s", name));
        MaterialList::Entry entry;
        entry.name = LocId::format("Zq.Name_s", std::string(name) + "Material");
        // Every call adds an entry of its own, so the three calls below make three materials.
        graph.setMaterial(layer, MaterialList::makeWritable(graph.sharedMaterials()).addMaterial(entry));
        return layer;
    };
    const NodeRef plain = withMaterial(addSphere(Pose::fromPosition({-1, 0, 0}), 0.25f), "Plain");
    const NodeRef fine = addSphere(Pose::fromPosition({-0.3f, 0, 0}), 0.25f);
    graph.setName(fine, LocId::format("Zq.Name_s", "Fine"));
    // Takes over Plain's material instead of adding one, so four layers share three materials.
    graph.setMaterial(fine, graph.getMaterial(plain));
    // Both twins have radius 0.25, so any difference in chart area comes from this setting alone.
    // One step doubles the chart lengths and so gives four times the area, which is checked at the
    // end.
    graph.setExportDetail(fine, {.topoDetail = 0, .uvDetail = 1});
    withMaterial(addSphere(Pose::fromPosition({0.4f, 0, 0}), 0.2f), "Second");
    withMaterial(addSphere(Pose::fromPosition({1, 0, 0}), 0.2f), "Third");
    settle();

    for (const meshio::FileFormat format : {meshio::FileFormat::glb, meshio::FileFormat::fbx}) {
        const std::string formatName(enumName(format));
        meshio::ExportOptions options;
        options.fileFormat = format;
        options.enableUv = true;
        options.enableUdims = true;
        // Three materials and two extra tiles make five, hence the tile < 5 below.
        options.additionalUvTiles = 2;
        const Path file = (folder / ("tiles" + meshio::extensionForFormat(format))).toRawExternal();
        options.path = file;
        const Result exported = editor.exportScene(options).get();
        ASSERT_TRUE(exported) << formatName << ": " << exported.error().text();
        const nlohmann::json detail = blenderDetail(file, folder / "detail.json");
        ASSERT_TRUE(detail.is_object() && detail.size() == 4) << formatName << ": " << detail.dump().substr(0, 400);

        // Tile 1001 + t spans u from t to t + 1, with v from 0 to 1.
        std::map<int, std::set<std::string>> materialsOfTile;
        std::map<std::string, double> chartArea;
        for (const auto& [name, mesh] : detail.items()) {
            for (const nlohmann::json& face : mesh["faces"]) {
                ASSERT_TRUE(face.contains("uvArea")) << formatName << " " << name << ": no UV map";
                const double low = face["uvMin"][0].get<double>(), high = face["uvMax"][0].get<double>();
                // The lowest u picks the tile: a face from u = 2.3 to 2.9 is in tile 2, which is
                // UDIM 1003. The assertion then demands that the whole face stays inside that
                // square, give or take the slack.
                const int tile = int(std::floor(low));
                constexpr double kSlack = 1e-4;
                ASSERT_TRUE(tile >= 0 && tile < 5 && high <= tile + 1 + kSlack && face["uvMin"][1] >= -kSlack &&
                            face["uvMax"][1] <= 1 + kSlack)
                    << formatName << " " << name << ": " << face.dump();
                const nlohmann::json& slots = mesh["materials"];
                const size_t slot = face["material"].get<size_t>();
                // The face holds an index into its own mesh's material list, so tiles are compared
                // by material name, which is comparable across meshes.
                ASSERT_TRUE(slot < slots.size() && slots[slot].is_string()) << formatName << " " << name;
                materialsOfTile[tile].insert(slots[slot].get<std::string>());
                // Blender names the mesh object below the layer's node "<layer>.001".
                chartArea[name.substr(0, name.find('.'))] += face["uvArea"].get<double>();
            }
        }
        // The extra tiles go to materials too, but no tile holds two.
        std::set<std::string> materials;
        for (const auto& [tile, inTile] : materialsOfTile) {
            EXPECT_EQ(inTile.size(), 1u) << formatName << " tile " << 1001 + tile;
            materials.insert(inTile.begin(), inTile.end());
        }
        // Without this, materials missing from the file would go unnoticed, as the loop above
        // looks only at tiles that have faces.
        EXPECT_EQ(materials.size(), 3u) << formatName;
        // Guards the division below, and catches a missing name as well, since looking one up in
        // the map creates it with area 0.
        ASSERT_GT(chartArea["Plain"], 0) << formatName;
        EXPECT_NEAR(chartArea["Fine"] / chartArea["Plain"], 4, 0.4) << formatName;
    }
}

TEST_F(SphereExport, ItsTopStaysUpInBlenderForEveryAxisConvention) {
    // A body with a small ball on its top, so that the top can be told in another program.
    addSphere({}, 0.3f);
    // The ball spans z from 0.4 to 0.6 and the body ends at 0.3, so they stay separate meshes with
    // a clear gap between them.
    addSphere(Pose::fromPosition({0, 0, 0.5f}), 0.1f);
    runtime.manager().waitUntilIdle();
    EditorFixture::frame();
    for (const meshio::FileFormat format : {meshio::FileFormat::glb, meshio::FileFormat::fbx})
        for (const meshio::AxisConvention convention :
             {meshio::AxisConvention::Auto, meshio::AxisConvention::ForceYUp_XRight_mZForward,
              meshio::AxisConvention::ForceZUp_XRight_YForward}) {
            const std::string what = std::string(enumName(format)) + " " + std::string(enumName(convention));
            meshio::ExportOptions options;
            options.fileFormat = format;
            options.axisConvention = convention;
            options.mesher = meshio::Mesher::MarchingCubes;
            options.topology = meshio::ExportTopology::RawMesh;
            const Path file = (folder / ("top" + meshio::extensionForFormat(format))).toRawExternal();
            options.path = file;
            ASSERT_TRUE(editor.exportScene(options).get()) << what;
            const std::string out = run("blender --background --factory-startup --python '" + readers() +
                                        "/blender-import.py' -- '" + file.toString() + "'");
            const size_t line = out.find("SCENE ");
            ASSERT_NE(line, std::string::npos) << what << "\n" << out;
            const nlohmann::json scene = nlohmann::json::parse(out.substr(line + 6, out.find('\n', line) - line - 6));
            std::vector<nlohmann::json> meshes;
            for (const nlohmann::json& object : scene["objects"])
                if (object["type"] == "MESH") meshes.push_back(object);
            ASSERT_EQ(meshes.size(), 2u) << what << "\n" << scene.dump();
            const auto span = [](const nlohmann::json& mesh) {
                return mesh["max"][0].get<double>() - mesh["min"][0].get<double>();
            };
            // Sorted by width along x, the ball at 0.2 comes before the body at 0.6, so the test
            // needs neither object names nor file order.
            std::ranges::sort(meshes, {}, span);
            const nlohmann::json &ball = meshes[0], &body = meshes[1];
            // Blender's world is Z-up: the ball sits above the body and over its middle.
            EXPECT_GT(ball["min"][2].get<double>(), body["max"][2].get<double>() - 0.01) << what;
            // Minimum plus maximum is twice the centre, so 0.02 allows the centres to differ by
            // 0.01.
            for (int k = 0; k < 2; ++k)
                EXPECT_NEAR(ball["min"][k].get<double>() + ball["max"][k].get<double>(),
                            body["min"][k].get<double>() + body["max"][k].get<double>(), 0.02)
                    << what << " axis " << k;
        }
}

} // namespace
} // namespace zq

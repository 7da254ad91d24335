/*
 * Exports one small scene in four file formats and has independent programs read the files back,
 * to check that each object lands where the editor shows it. The fixture builds the layers and
 * measures their boxes in two ways: from the drawn surface and from the export's own mesher. The
 * test first holds these two against each other within a voxel, then uses the mesher's boxes as
 * the reference for each file. Blender reads GLB, FBX and OBJ, admesh reads STL, and GLB also goes
 * through a validator. Layer edits run in the background, so the scene has to settle and the
 * instance cache be updated before anything is measured.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/editing/testing/EditorFixture.h"
#include "engine/core/async/ProcessExecutors.h"
#include "exchange/export/ExportMeshing.h"
#include "exchange/formats/MeshWriters.h"
#include "libs/usd/FileFormat.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/mesher/testing/TestMeshes.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "tests/support/ReaderPrograms.h"

namespace zq {
namespace {

using morvane::test::readObj;
using test::numberAfter;
using test::readers;
using test::run;

/// What Blender's own importer makes of the file; null when it could not read it.
nlohmann::json importInBlender(const Path& file) {
    // Factory startup keeps a user's own Blender settings out of the result. What follows the bare
    // "--" is left for the script, which gets the file's path there.
    const std::string out = run("blender --background --factory-startup --python '" + readers() +
                                "/blender-import.py' -- '" + file.toString() + "'");
    // Blender prints its own messages around the script's, so the result is found by its marker.
    // The JSON starts six characters on, the length of "SCENE ", and ends at the line break.
    const size_t line = out.find("SCENE ");
    if (line == std::string::npos) {
        ADD_FAILURE() << out;
        return nullptr;
    }
    // Parsing without exceptions turns broken JSON into a discarded value. Like the null above, it
    // is no object, so the caller's is_object() check catches both.
    return nlohmann::json::parse(out.substr(line + 6, out.find('\n', line) - line - 6), nullptr, false);
}

struct Box {
    Vec3 min, max;
};

Box boxOf(const nlohmann::json& object) {
    Box box;
    for (int k = 0; k < 3; ++k) {
        box.min[k] = object["min"][k].get<float>();
        box.max[k] = object["max"][k].get<float>();
    }
    return box;
}

/// Whether the boxes agree within `share` of the expected one's largest extent, on every side.
bool sameBox(const Box& read, const Aabb3f& expected, float share) {
    // One tolerance serves all three axes, so a flat box is not held to a tighter limit on its
    // thin side. With a share of 0.005, a box whose longest side is 0.5 may be off by 0.0025 on
    // each face.
    const float tolerance = share * maxComponent(expected.max - expected.min);
    for (int k = 0; k < 3; ++k)
        if (std::abs(read.min[k] - expected.min[k]) > tolerance || std::abs(read.max[k] - expected.max[k]) > tolerance)
            return false;
    return true;
}

std::string describe(const Aabb3f& box) {
    return fmt::format("({}, {}, {}) to ({}, {}, {})", box.min.x, box.min.y, box.min.z, box.max.x, box.max.y,
                       box.max.z);
}

/// Two painted layers, one of them linked and the other under a group that mirrors it, and the bunny converted into
/// a third.
struct SceneExport : ::testing::Test, morvane::test::EditorFixture {
    const RealtimePoolScope workers{4};
    const Path folder{PathRoot::TempDirectory, "scene-export-readers"};

    SceneExport() {
        // A function-local static registers the writers once for the process, however many
        // fixtures are made.
        static const bool writers = [] {
            formats::registerMeshWriters(usd::formatRegistry());
            return true;
        }();
        EXPECT_TRUE(writers);
    }
    ~SceneExport() override { static_cast<void>(folder.deleteDirectory()); }

    // The paint bucket works on the selection, so this replaces whatever was selected before.
    void paint(NodeRef layer, uint32_t color) {
        select({layer});
        editor.paintBucketSelection(step("Paint"), color);
        settle();
    }
    void name(NodeRef node, std::string_view text) { graph.setName(node, LocId::format("Zq.Name_s", text)); }

    // Scales the mesh so that its longest side is `across` in the layer's own unit, converts it to
    // a level set and joins that to a new, empty layer. Returns only when the background edit is
    // done, so the caller can measure the layer at once.
    NodeRef addBunny(const Pose& pose, float across) {
        MeshPosColor bunny = readObj("/usr/share/glmark2/models/bunny.obj", 1);
        EXPECT_GT(bunny.triangleCount(), 0u) << "glmark2-data's bunny";
        Aabb3f box = Aabb3f::empty();
        for (const ColoredVertex& vertex : bunny.vertices)
            box.extend(vertex.position);
        NodeRef layer;
        {
            // The inner scope ends the undo step's life before the voxel edit is submitted.
            auto undoStep = step("Add bunny");
            layer = editor.addLayer(undoStep, pose, kResolution);
        }
        // Vertices have to be in voxels for the conversion, and kResolution voxels make one layer
        // unit. At a resolution of 100, say, a mesh 2 units long gets the factor 30 and spans 60
        // voxels, which is 0.6 across.
        const float voxels = across * kResolution / maxComponent(box.max - box.min);
        const Vec3 centre = (box.min + box.max) / 2;
        for (ColoredVertex& vertex : bunny.vertices)
            vertex.position = (vertex.position - centre) * voxels;
        // The compact level set covers just the mesh's own bounds, so the mesh is moved into that
        // frame first. The same bounds.min goes to apply() below, which puts the result back
        // around the layer's centre.
        const VoxelBox bounds = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&bunny});
        translateMeshes({&bunny}, bounds.min);
        auto converted = std::make_shared<CompactLevelSet>(bounds.size());
        EXPECT_TRUE(converted->convertMeshes({&bunny}));
        // The edit runs later in the layer manager, so it holds the converted set by shared
        // pointer and the offset by value. Neither depends on this function's locals.
        editor.sculptLayers().submit(graph.getForm(layer)->layer, [converted, at = bounds.min](SculptLevelSet& set) {
            apply(set, *converted, at, ApplyMode::Union);
            set.refreshSurface();
        });
        // The submitted edit must be finished before the fixture settles, or the layer could still
        // be read without the bunny.
        runtime.manager().waitUntilIdle();
        settle();
        return layer;
    }

    /// The layer's drawn surface where the instance stands, in the scene.
    Aabb3f drawnBox(const Pose& placement, NodeRef layer) {
        const SculptState& state = stateOf(layer);
        Aabb3f box = Aabb3f::empty();
        // Extracted vertices are in voxels; dividing by the resolution brings them to the layer's
        // unit, which the placement expects. Transforming every vertex, not the corners of a local
        // box, keeps the result tight when the placement turns the layer.
        for (const ColoredVertex& vertex : extractSurfaceMesh(state).vertices)
            box.extend(placement.transformPoint(vertex.position / state.resolution));
        return box;
    }

    /// The layer as the export's mesher makes it, where the instance stands, in the scene.
    Aabb3f meshedBox(const Pose& placement, NodeRef layer, const meshio::ExportOptions& options) {
        // Meshed with an identity pose and placed afterwards by the caller's pose, so that the box
        // depends on the mesher but not on how the exporter places instances. One state goes in,
        // so the front mesh is the layer's.
        const auto meshes =
            zq::exporter::computeMeshes({graph.getForm(layer)->layer->publishedState()}, {Pose()}, options, nullptr);
        Aabb3f box = Aabb3f::empty();
        if (!meshes) {
            ADD_FAILURE() << meshes.error().text();
            return box;
        }
        const meshio::ExportMesh& mesh = meshes->front();
        for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
            const auto p = mesh.get_position(v);
            box.extend(placement.transformPoint({p[0], p[1], p[2]}));
        }
        return box;
    }
};

TEST_F(SceneExport, LinkedMirroredAndConvertedLayersOpenInOthersReadersWhereTheEditorShowsThem) {
    const NodeRef ball = addSphere(Pose::fromPosition({-1, 0, 0}), 0.25f);
    paint(ball, 0xff2020e0);
    name(ball, "Ball");
    // The parts stand well apart, because the check further down wants each box to match exactly
    // one object in the file.
    const Pose firstAt = Pose::fromPosition({0, 0.75f, 0}), secondAt = Pose::fromPosition({0, -0.75f, 0});
    const NodeRef first = link(ball, firstAt);
    select({first});
    editor.copySelection();
    // Copying a link and pasting it gives a second link to the same target, which the assertion
    // below confirms. The file's shared mesh depends on this.
    const NodeRef second = editor.pasteClipboard(step("Paste"), *editor.clipboard()).front().node;
    editor.setSceneFromNode(second, secondAt);
    ASSERT_EQ(graph.linkTarget(second), graph.linkTarget(first));

    const NodeRef knob = addSphere(Pose::fromPosition({0.2f, 0.1f, 0}), 0.15f);
    paint(knob, 0xffe02020);
    name(knob, "Knob");
    const NodeRef mirror = group({knob});
    name(mirror, "Mirror");
    // Turned through the centre of the scene and moved, as the gizmo's mirror does.
    const Pose mirroring{Quat(), Vec3(1, 0, 0), -1};
    select({mirror});
    // transformFocused acts on the focus and not on the selection, so the focus is taken from the
    // selected group first and cleared afterwards.
    focusFromSelection(graph);
    editor.transformFocused(step("Mirror"), mirroring);
    editor.clearFocusAndCopyIndex();
    const NodeRef bunny = addBunny(Pose::fromPosition({1.2f, 0, 0}), 0.6f);
    name(bunny, "Bunny");
    // Stops here if the conversion left the layer empty, since the box comparisons below would
    // mean nothing.
    ASSERT_GT(volumeOf(bunny), 0);
    select({});
    settle();
    editor.updateInstanceCache();
    // Each layer's surface, as the export meshes it, where the editor places each of its instances. The default
    // mesher, dual marching cubes, puts a vertex in each cell at the mean of the cell's edge crossings, where the
    // drawn surface has its vertices on the crossings: a feature a voxel thin, such as the tip of the bunny's ear,
    // ends up to a voxel short of the drawn tip, and never more.
    const meshio::ExportOptions meshing;
    ASSERT_EQ(meshing.mesher, meshio::Mesher::DualMarchingCubes);
    std::vector<Aabb3f> shown;
    const InstanceCache& cache = editor.instanceCache();
    for (int32_t i = 0; i < cache.count(); ++i) {
        // Entries without a form have no layer to mesh, and meshedBox reads the form without
        // checking it.
        if (!cache.formEntry[i]) continue;
        shown.push_back(meshedBox(cache.pose[i], cache.node[i], meshing));
        const Aabb3f drawn = drawnBox(cache.pose[i], cache.node[i]);
        // A voxel's size in the scene is the instance's scale over the resolution. The mirrored
        // knob has a negative scale, hence the absolute value.
        const float voxel = std::abs(cache.pose[i].scale) / stateOf(cache.node[i]).resolution;
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(std::abs(shown.back().min[k] - drawn.min[k]), voxel) << describe(shown.back());
            EXPECT_LE(std::abs(shown.back().max[k] - drawn.max[k]), voxel) << describe(shown.back());
        }
    }
    // The ball seen through its two links, the mirrored knob and the bunny.
    ASSERT_EQ(shown.size(), 4u);
    // The STL reader reports a single box for the whole file, so that format is compared with the
    // union.
    Aabb3f all = Aabb3f::empty();
    for (const Aabb3f& box : shown)
        all.extend(box);
    // Each shown instance is one object of the file, where the editor shows it.
    const auto placedAsShown = [&](const std::vector<nlohmann::json>& meshes, const std::string& format) {
        ASSERT_EQ(meshes.size(), shown.size()) << format;
        for (const Aabb3f& box : shown)
            EXPECT_EQ(std::ranges::count_if(
                          meshes, [&](const nlohmann::json& mesh) { return sameBox(boxOf(mesh), box, 0.005f); }),
                      1)
                << format << ": " << describe(box);
    };

    for (const meshio::FileFormat format :
         {meshio::FileFormat::glb, meshio::FileFormat::fbx, meshio::FileFormat::obj, meshio::FileFormat::stl}) {
        const std::string formatName(enumName(format));
        meshio::ExportOptions options;
        options.fileFormat = format;
        options.fixNormals = meshio::FixNormals::Enabled;
        const Path file = (folder / ("scene" + meshio::extensionForFormat(format))).toRawExternal();
        options.path = file;
        // Waits for the export to finish, so the readers below find a complete file.
        const Result exported = editor.exportScene(options).get();
        ASSERT_TRUE(exported) << formatName << ": " << exported.error().text();
        if (format == meshio::FileFormat::stl) {
            // Everything baked in place, Z up.
            const std::string admesh = run("admesh '" + file.toString() + "'");
            // STL holds bare triangles with no objects, so instances are counted as connected
            // parts. No reversed facets means that the winding is consistent, the mirrored knob's
            // included.
            EXPECT_EQ(numberAfter(admesh, "Number of parts"), 4) << admesh;
            EXPECT_EQ(numberAfter(admesh, "Facets reversed"), 0) << admesh;
            EXPECT_EQ(numberAfter(admesh, "Degenerate facets"), 0) << admesh;
            const Aabb3f read{{float(numberAfter(admesh, "Min X =")), float(numberAfter(admesh, "Min Y =")),
                               float(numberAfter(admesh, "Min Z ="))},
                              {float(numberAfter(admesh, "Max X =")), float(numberAfter(admesh, "Max Y =")),
                               float(numberAfter(admesh, "Max Z ="))}};
            EXPECT_TRUE(sameBox({read.min, read.max}, all, 0.005f)) << describe(read) << " against " << describe(all);
            continue;
        }
        const nlohmann::json scene = importInBlender(file);
        ASSERT_TRUE(scene.is_object()) << formatName;
        std::vector<nlohmann::json> meshes;
        std::map<std::string, std::string> parentOf;
        for (const nlohmann::json& object : scene["objects"]) {
            // Objects of every type are recorded, since a parent such as "Mirror" need not be a
            // mesh. An object without a parent gets an empty string.
            parentOf[object["name"]] = object["parent"].is_string() ? object["parent"].get<std::string>() : "";
            if (object["type"] == "MESH") meshes.push_back(object);
        }
        if (format == meshio::FileFormat::obj) {
            // Baked in place, an object for each instance, side by side: OBJ has no hierarchy.
            placedAsShown(meshes, formatName);
            // The signed volume is positive only when the triangles face outwards, so a mirrored
            // copy left unturned would show up as negative.
            for (const nlohmann::json& mesh : meshes)
                EXPECT_GT(mesh["signedVolume"].get<double>(), 0) << mesh["name"];
            continue;
        }
        placedAsShown(meshes, formatName);
        // The hierarchy and the names; the two links share one mesh; the mirrored copy is its own, turned outwards.
        EXPECT_EQ(parentOf["Knob"], "Mirror") << formatName;
        // Counts objects by the mesh they use. Four objects over three meshes gives 2, 1 and 1,
        // where the 2 is the ball's pair of links.
        std::map<std::string, int> users;
        for (const nlohmann::json& mesh : meshes) {
            ++users[mesh["mesh"]];
            EXPECT_GT(mesh["signedVolume"].get<double>(), 0) << formatName << " " << mesh["name"];
        }
        // The mirrored surface is an object of its own below "Knob", so it is looked up by its own
        // name.
        const auto mirrored =
            std::ranges::find_if(meshes, [](const nlohmann::json& mesh) { return mesh["name"] == "Knob_mirrored"; });
        ASSERT_NE(mirrored, meshes.end()) << formatName << " " << scene.dump();
        EXPECT_EQ(parentOf["Knob_mirrored"], "Knob");
        EXPECT_EQ(users.size(), 3u) << formatName << ": the two links of the ball share one mesh";
        EXPECT_TRUE(std::ranges::any_of(users, [](const auto& used) { return used.second == 2; })) << formatName;
        if (format == meshio::FileFormat::glb) {
            // run() merges the error output in, so a validator that fails to start gives text that
            // is not JSON and stops at the assertion below.
            const nlohmann::json report = nlohmann::json::parse(
                run("node '" + readers() + "/validate-gltf.mjs' '" + file.toString() + "'"), nullptr, false);
            ASSERT_TRUE(report.is_object()) << "the validator runs; scripts/test installs it";
            EXPECT_EQ(report["errors"], 0) << report.dump();
            EXPECT_EQ(report["warnings"], 0) << report.dump();
        }
    }
}

} // namespace
} // namespace zq

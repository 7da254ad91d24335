/*
 * Tests the export from a payload to a file by format: paths and extensions, colours, refusals,
 * cancellation, mirrored copies and volumes. Most tests pass a `StageDouble` as the writer, so
 * they can check what would have been written, or that nothing was, without making a file. The
 * payloads come from `spherePayload` and the options from `rawOptions`, whose raw topology asks
 * for no remeshing. The tests that leave the writer out, and the volume test, work on real files
 * in a temporary folder.
 */
#include "exchange/export/ExportByFormat.h"
#include "exchange/volumes/VdbMetadata.h"

#include "engine/core/PendingFile.h"
#include "engine/core/async/ProcessExecutors.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/ExpectAssertion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace meshio {
namespace {

using morvane::Path;
using morvane::PathRoot;
using morvane::Pose;

/// Stands in for the scene description export, and keeps what it was handed.
struct StageDouble {
    // Counts the calls, so a test can tell a refusal before writing (0) from an export that
    // reached the writer.
    int calls = 0;
    Path path;
    ExportOptions options;
    std::vector<std::string> leafNames;
    std::vector<bool> hasColors;

    // The function keeps a pointer to this object, so the double must stay in place until the
    // export returns. Names and colour flags are appended, not replaced, which is why tests that
    // compare them use a new double for each export.
    StageExport writer() {
        return [this](Payload&& payload, const Path& output, std::string, const ExportOptions& written,
                      std::shared_ptr<ExportProgressTracker>) -> morvane::Result {
            ++calls;
            path = output;
            options = written;
            for (const auto& leaf : payload.leaves) {
                leafNames.push_back(leaf->name);
                const auto* layer = dynamic_cast<const LayerMeshPayload*>(leaf.get());
                // False for a leaf that is not a layer mesh as well as for one without colours.
                hasColors.push_back(layer && layer->mesh.has_attribute("displayColor"));
            }
            return {};
        };
    }
};

// One sphere named "Body" with a colour at each vertex, placed by `pose`. Tests pass odd poses,
// such as a negative or NaN scale, to reach the export's checks.
std::unique_ptr<Payload> spherePayload(const Pose& pose = {}) {
    auto payload = std::make_unique<Payload>();
    auto leaf = std::make_unique<LayerMeshPayload>("Body", kNoMaterial, LeafDetail());
    leaf->mesh = veltrix::fixtures::icosphere(3);
    // Three channels for each vertex, all 0.5: the tests ask whether colours are there, not what
    // they are.
    const std::vector<float> colors(size_t(leaf->mesh.get_num_vertices()) * 3, 0.5f);
    leaf->mesh.create_attribute<float>("displayColor", veltrix::AttributeElement::Vertex,
                                       veltrix::AttributeUsage::Color, 3, colors);
    // The payload owns the leaf from here on and `leaf` is null after the move, so the scene entry
    // takes its pointer from the returned reference.
    LeafPayload& added = payload->addLeaf(std::move(leaf));
    payload->root().entries.push_back({.name = "Body", .pose = pose, .leaf = &added});
    return payload;
}

// Sets just format, topology and path; a test adds whatever else its steps read.
ExportOptions rawOptions(FileFormat format, std::string_view path) {
    ExportOptions options;
    options.fileFormat = format;
    options.topology = ExportTopology::RawMesh;
    options.path = Path(PathRoot::RawExternal, path);
    return options;
}

TEST(ExportByFormat, TheStageGetsThePathWithAnExtensionOfTheFormat) {
    const struct {
        FileFormat format;
        const char* path;
        const char* written;
    } cases[] = {{FileFormat::glb, "/tmp/out/scene.usda", "/tmp/out/scene.glb"},
                 {FileFormat::stl, "/tmp/out/scene", "/tmp/out/scene.stl"},
                 {FileFormat::usdz, "/tmp/out.d/scene.GLB", "/tmp/out.d/scene.usdz"},
                 // An extension that the user chose for the format stays.
                 {FileFormat::usd, "/tmp/out/head.usdc", "/tmp/out/head.usdc"},
                 {FileFormat::usd, "/tmp/out/head.USDA", "/tmp/out/head.usda"},
                 {FileFormat::usdc, "/tmp/out/head.usda", "/tmp/out/head.usdc"},
                 {FileFormat::obj, "/tmp/out/head.OBJ", "/tmp/out/head.obj"}};
    // A new double for each case, so that one call is expected each time and no path is left from
    // the case before.
    for (const auto& [format, path, written] : cases) {
        StageDouble stage;
        ASSERT_TRUE(exportPayloadToFile(spherePayload(), rawOptions(format, path), nullptr, stage.writer()));
        ASSERT_EQ(stage.calls, 1);
        EXPECT_EQ(stage.path.toString(), written);
        // The writers that decode colours are told how they are encoded; the USD files are not.
        EXPECT_EQ(stage.options.customLayerData->contains("colorEncoding"),
                  format == FileFormat::glb || format == FileFormat::obj);
    }
}

// The same coloured sphere goes through three colour settings: the options' initial one drops the
// colours, `VertexOrMesh` keeps them, and `Auto` fails.
TEST(ExportByFormat, ColoursAreDroppedOrKeptAndAutoIsRefused) {
    ExportOptions options = rawOptions(FileFormat::usda, "/tmp/scene.usda");
    StageDouble dropped;
    ASSERT_TRUE(exportPayloadToFile(spherePayload(), options, nullptr, dropped.writer()));
    EXPECT_EQ(dropped.hasColors, std::vector<bool>{false});

    options.colorFormat = ColorFormat::VertexOrMesh;
    StageDouble kept;
    ASSERT_TRUE(exportPayloadToFile(spherePayload(), options, nullptr, kept.writer()));
    EXPECT_EQ(kept.hasColors, std::vector<bool>{true});

    options.colorFormat = ColorFormat::Auto;
    StageDouble refused;
    // Declared before the export it covers, since it has to be in place when the assertion fires.
    const morvane::test::ExpectAssertion assertion("Color format 0", 1);
    EXPECT_FALSE(exportPayloadToFile(spherePayload(), options, nullptr, refused.writer()));
    // The refusal must come before the writer is called, not merely be returned after it.
    EXPECT_EQ(refused.calls, 0);
}

// One double serves all the refusals here, so its count of 0 at the end speaks for every case,
// whichever check stopped it.
TEST(ExportByFormat, NothingIsWrittenForBadPayloadsFormatsOrACancel) {
    StageDouble stage;
    const ExportOptions options = rawOptions(FileFormat::obj, "/tmp/scene.obj");
    EXPECT_TRUE(exportPayloadToFile(std::make_unique<Payload>(), options, nullptr, stage.writer())
                    .error()
                    .is("Error.NothingToExport"));
    // A scene of models alone has nothing that a VDB file holds, and is told so.
    auto models = std::make_unique<Payload>();
    // The payload is as empty as the one before; this count alone turns the general error into the
    // one about models and VDB.
    models->modelsLeftOut = 1;
    EXPECT_TRUE(
        exportPayloadToFile(std::move(models), rawOptions(FileFormat::vdb, "/tmp/scene.vdb"), nullptr, stage.writer())
            .error()
            .is("Error.NothingToExportModelsAsVdb"));
    // A target that is a folder is told as one, for meshes and volumes alike, and nothing is written.
    const std::filesystem::path folders = std::filesystem::temp_directory_path() / "folder-targets";
    // The folder bears the very name of the file to be written, with the right extension, so no
    // change of extension can lead the export past it.
    for (const auto& [format, name] : {std::pair{FileFormat::obj, "scene.obj"}, {FileFormat::vdb, "scene.vdb"}}) {
        std::filesystem::create_directories(folders / name);
        const morvane::Result refused = exportPayloadToFile(
            spherePayload(), rawOptions(format, (folders / name).string()), nullptr, stage.writer());
        ASSERT_FALSE(refused) << name;
        EXPECT_STREQ(refused.error().id(), "Error.ExportTargetIsFolder_s");
        EXPECT_NE(std::string(refused.error().text()).find("it is a folder"), std::string::npos);
    }
    EXPECT_EQ(stage.calls, 0);

    // The NaN sits in the pose's translation while the mesh itself is finite. The error must name
    // the layer, so that the user can find it.
    const morvane::Result nonFinite =
        exportPayloadToFile(spherePayload({{}, {NAN, 0, 0}, 1}), options, nullptr, stage.writer());
    ASSERT_FALSE(nonFinite);
    EXPECT_STREQ(nonFinite.error().id(), "Error.ExportNonFinite_s");
    EXPECT_NE(std::string(nonFinite.error().text()).find("Body"), std::string::npos);

    // The reverse case: a sound pose, and one infinite coordinate, the y of vertex 3, in the mesh.
    auto broken = spherePayload();
    dynamic_cast<LayerMeshPayload&>(*broken->leaves[0]).mesh.ref_position(3)[1] = INFINITY;
    EXPECT_FALSE(exportPayloadToFile(std::move(broken), options, nullptr, stage.writer()));

    {
        const morvane::test::ExpectAssertion assertion("Unimplemented export format 'igs'", 1);
        EXPECT_FALSE(
            exportPayloadToFile(spherePayload(), rawOptions(FileFormat::igs, "/tmp/a.igs"), nullptr, stage.writer()));
    }

    // The tracker gets the cancellable first and the cancel comes after, so this also shows that
    // the two share their state. The payload is a good one, so the cancel is the sole reason to
    // stop.
    auto tracker = std::make_shared<ExportProgressTracker>(options);
    const morvane::Cancellable cancel;
    tracker->setCancellable(cancel);
    cancel.cancel();
    EXPECT_TRUE(exportPayloadToFile(spherePayload(), options, tracker, stage.writer()).isAborted());
    EXPECT_EQ(stage.calls, 0);
}

// Two cases in which the payload's kind or placement decides the path: a mirrored layer mesh, and
// a scene of models.
TEST(ExportByFormat, FixedNormalsSendMirroredCopiesAndModelsSkipTheProcessor) {
    const morvane::RealtimePoolScope workers(4);
    ExportOptions options = rawOptions(FileFormat::fbx, "/tmp/scene.fbx");
    options.fixNormals = FixNormals::Enabled;
    StageDouble mirrored;
    // A scale of -2 mirrors the sphere. The list must hold one name, so the mirrored copy takes
    // the place of the original and does not come beside it.
    ASSERT_TRUE(exportPayloadToFile(spherePayload({{}, {}, -2}), options, nullptr, mirrored.writer()));
    EXPECT_EQ(mirrored.leafNames, std::vector<std::string>{"Body_mirrored"});

    // A payload of models alone never enters the decimation.
    auto models = std::make_unique<Payload>();
    LeafPayload& model =
        models->addLeaf(std::make_unique<StaticMeshPayload>("Bunny", Path(PathRoot::RawExternal, "/b.usdz")));
    models->root().entries.push_back({.name = "Bunny", .leaf = &model});
    // Triangles with a target would call for decimation if there were a layer mesh; with a model
    // alone the export must succeed without it.
    options.topology = ExportTopology::Triangles;
    options.targetTris = 0;
    auto tracker = std::make_shared<ExportProgressTracker>(options);
    StageDouble stage;
    ASSERT_TRUE(exportPayloadToFile(std::move(models), options, tracker, stage.writer()));
    // The stage reached shows that the export went on to writing, and the name below that the
    // model arrived there unchanged.
    EXPECT_EQ(tracker->currentStage(), int(ExportStage::CreateStage));
    EXPECT_EQ(stage.leafNames, std::vector<std::string>{"Bunny"});
}

// No writer is passed, so the export's own one runs. The path ends in ".txt" and the text is read
// from "scene.usda", which checks the change of extension on a real file.
TEST(ExportByFormat, TheSceneDescriptionExportWritesTheFile) {
    const morvane::RealtimePoolScope workers(4);
    const Path folder(PathRoot::TempDirectory, "written");
    ASSERT_TRUE(folder.createDirectory());
    ExportOptions options = rawOptions(FileFormat::usda, (folder / "scene.txt").toString());
    ASSERT_TRUE(exportPayloadToFile(spherePayload(), options, nullptr));
    const auto text = (folder / "scene.usda").readAll();
    ASSERT_TRUE(text);
    // The layer's name in the text shows that the scene was written, not just an empty file.
    EXPECT_NE(text->find("Body"), std::string::npos);
    EXPECT_TRUE(folder.deleteDirectory());
}

// An export that fails must leave the target as it was, byte for byte. The NaN scale brings the
// failure about.
TEST(ExportByFormat, ARefusedExportLeavesTheOldFileAndNothingBeside) {
    const Path folder(PathRoot::TempDirectory, "kept");
    ASSERT_TRUE(folder.createDirectory());
    const Path target = folder / "scene.usda";
    ASSERT_TRUE(morvane::replaceFile(target, std::string_view("#usda 1.0\n(the user's file)\n")).ok());
    const ExportOptions options = rawOptions(FileFormat::usda, target.toString());
    EXPECT_FALSE(exportPayloadToFile(spherePayload({{}, {0, 0, 0}, NAN}), options, nullptr));
    EXPECT_EQ(target.readAll(), "#usda 1.0\n(the user's file)\n");
    // One file means the old one alone: no temporary or half-written file stays in the folder.
    EXPECT_EQ(folder.listFiles().size(), 1u);
    EXPECT_TRUE(folder.deleteDirectory());
}

} // namespace
} // namespace meshio

namespace meshio {
namespace {

// A volume payload in VDB format goes straight to the volume file. The double is passed along just
// to show that the mesh writer is not called.
TEST(ExportByFormat, VolumesGoToTheVolumeFileUnmeshed) {
    const morvane::RealtimePoolScope workers(4);
    const Path folder(PathRoot::TempDirectory, "volumes");
    ASSERT_TRUE(folder.createDirectory());
    auto payload = std::make_unique<Payload>();
    auto& leaf = payload->addLeaf(std::make_unique<zq::volumeio::LayerMorvanePayload>("Ball", LeafDetail()));
    // The leaf carries a sculpt state made from an analytic sphere instead of a mesh, so there is
    // nothing here for a mesh writer to take.
    leaf.state = morvane::test::makeShapeLevelSet(morvane::test::analyticSphere(6))->state();
    payload->root().entries.push_back({.name = "Ball", .pose = Pose::identity(), .leaf = &leaf});
    StageDouble stage;
    const ExportOptions options = rawOptions(FileFormat::vdb, (folder / "ball.vdb").toString());
    ASSERT_TRUE(exportPayloadToFile(std::move(payload), options, nullptr, stage.writer()));
    EXPECT_EQ(stage.calls, 0);
    // Reading the metadata back proves that the file exists and opens as a VDB file, and the key
    // below that the exporter's own entries are in it.
    const auto metadata = zq::volumeio::readVdbMetadata(folder / "ball.vdb");
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->contains("exporter"));
    EXPECT_TRUE(folder.deleteDirectory());
}

} // namespace
} // namespace meshio

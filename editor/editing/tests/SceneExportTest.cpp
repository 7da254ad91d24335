/*
 * Exports small sculpted scenes to text scene files and checks the files, the returned Result and
 * the optional dump. Each test builds a scene, settles it, fills options through usdaTo and waits
 * on the future-like value of exportScene. An ExportProgressTracker is passed along where a test
 * needs to cancel, follow the stages or read the dump. Mesh sizes are judged by counting faces in
 * the text, and the material is read back through the usd library.
 */
#include "editor/editing/tests/EditorTest.h"
#include "engine/core/PendingFile.h"
#include "engine/core/async/ProcessExecutors.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/stage/Stage.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

namespace zq {
namespace {

struct SceneExport : EditorTest {
    const RealtimePoolScope workers{4};
    // The running test's name is part of the folder, so tests do not find each other's files.
    const Path folder{PathRoot::TempDirectory,
                      std::string("exports-") + testing::UnitTest::GetInstance()->current_test_info()->name()};

    // The result is dropped because a test that ended early may have made no folder to delete.
    ~SceneExport() override { static_cast<void>(folder.deleteDirectory()); }

    // The text format is what lets faceCount search the result as a string. Topology stays at its
    // default here, and tests that want the raw mesh as their measure set RawMesh themselves.
    meshio::ExportOptions usdaTo(const Path& path) {
        meshio::ExportOptions options;
        options.fileFormat = meshio::FileFormat::usda;
        options.path = path;
        options.mesher = meshio::Mesher::MarchingCubes;
        return options;
    }
};

/// The triangles of the meshes that a text scene description holds.
size_t faceCount(const std::string& text) {
    // An array has one entry per face, so its faces are its commas plus one: "[3, 3, 3]" has two
    // commas and gives 3. This relies on arrays not being empty, since "[]" would give 1. The
    // search goes on from at + 1, so the arrays of several meshes add up.
    size_t faces = 0;
    for (size_t at = text.find("faceVertexCounts = ["); at != std::string::npos;
         at = text.find("faceVertexCounts = [", at + 1)) {
        const size_t end = text.find(']', at);
        faces += size_t(std::count(text.begin() + long(at), text.begin() + long(end), ',')) + 1;
    }
    return faces;
}

TEST_F(SceneExport, WritesTheSceneIntoAFolderItMakes) {
    addSphere({}, 0.5f);
    settle();
    // Neither the test's folder nor "deep" exists yet, so the export has to make two levels.
    const Path target = folder / "deep" / "scene.usda";
    meshio::ExportOptions options = usdaTo(target);
    options.topology = meshio::ExportTopology::RawMesh;
    const Result result = editor.exportScene(options).get();
    ASSERT_TRUE(result) << result.error().text();
    const auto text = target.readAll();
    ASSERT_TRUE(text);
    EXPECT_GT(faceCount(*text), 1000u);
}

TEST_F(SceneExport, TheFileCarriesTheMaterialAsTheUserSetIt) {
    const NodeRef ball = addSphere({}, 0.5f);
    const MaterialHandle material =
        MaterialList::makeWritable(graph.sharedMaterials())
            .addMaterial({.name = LocId::literal("Glass"), .ior = 1.8f, .metallic = 0.25f, .roughness = 0.125f});
    graph.setMaterial(ball, material);
    settle();
    const Path target = folder / "glass.usda";
    ASSERT_TRUE(editor.exportScene(usdaTo(target)).get());

    auto stage = usd::Stage::open(target.toString());
    ASSERT_TRUE(stage.ok());
    std::optional<usd::Shader> surface;
    // The material's name becomes part of the prim path, so the shader is found by the end of its
    // path, whatever the levels above it are called.
    for (const usd::Prim& prim : (*stage)->traverse())
        if (prim.path().text().ends_with("/Glass/PreviewSurface")) surface.emplace(prim);
    ASSERT_TRUE(surface);
    const struct {
        const char* input;
        float value;
    } inputs[] = {{"ior", 1.8f}, {"metallic", 0.25f}, {"roughness", 0.125f}};
    for (const auto& [input, value] : inputs) {
        auto written = surface->input(input).get();
        ASSERT_TRUE(written && written->get<float>()) << input;
        // Compared exactly. 0.25 and 0.125 have exact binary forms but 1.8f has not, so the text
        // must carry enough digits for the same float to come back.
        EXPECT_EQ(*written->get<float>(), value) << input;
    }
}

TEST_F(SceneExport, ARatioBecomesTheTargetOfTheSameContent) {
    addSphere({}, 0.5f);
    settle();
    meshio::ExportOptions options = usdaTo(folder / "ratio.usda");
    options.useRatio = true;
    options.targetRatio = 0.25f;
    ASSERT_TRUE(editor.exportScene(options).get());
    // The same scene without decimation gives the face count that the ratio is measured against.
    meshio::ExportOptions raw = usdaTo(folder / "raw.usda");
    raw.topology = meshio::ExportTopology::RawMesh;
    ASSERT_TRUE(editor.exportScene(raw).get());
    const double kept =
        double(faceCount(*(folder / "ratio.usda").readAll())) / double(faceCount(*(folder / "raw.usda").readAll()));
    // The target is an upper limit, and the result may fall short of it by a tenth: 0.9 * 0.25 =
    // 0.225. For a raw mesh of 10000 faces, 2250 to 2500 pass.
    EXPECT_GE(kept, 0.225);
    EXPECT_LE(kept, 0.25);
}

TEST_F(SceneExport, BadDestinationsAndCancelsWriteNothing) {
    addSphere();
    settle();
    {
        // Each expectation lives only as long as its block, so the message it names belongs to the
        // one export inside.
        const ExpectAssertion assertion("No file destination passed", 1);
        EXPECT_FALSE(editor.exportScene(usdaTo(Path())).get());
    }

    ASSERT_TRUE(folder.createDirectory());
    const Path blocker = folder / "file";
    ASSERT_TRUE(replaceFile(blocker, std::string_view("x")).ok());
    {
        // Here the target's direct parent exists but is a file, which gives another message than a
        // parent that has yet to be made.
        const ExpectAssertion assertion("is a file", 1);
        EXPECT_FALSE(editor.exportScene(usdaTo(blocker / "scene.usda")).get());
    }
    {
        // The missing folder would have to be made inside the file.
        const ExpectAssertion assertion("unspecified error", 1);
        EXPECT_FALSE(editor.exportScene(usdaTo(blocker / "inside" / "scene.usda")).get());
    }

    const Path target = folder / "cancelled.usda";
    meshio::ExportOptions options = usdaTo(target);
    options.dumpSettingsAndStatsToFile = true;
    auto tracker = std::make_shared<meshio::ExportProgressTracker>(options);
    const Cancellable cancel;
    tracker->setCancellable(cancel);
    // The token is handed to the tracker first and cancelled afterwards, yet before the export
    // starts. The abort must therefore come before either the scene or the dump is created.
    cancel.cancel();
    EXPECT_TRUE(editor.exportScene(options, tracker).get().isAborted());
    EXPECT_FALSE(target.exists());
    EXPECT_FALSE(meshio::ExportProgressTracker::dumpPath(target).exists());
}

// File names are bytes: a folder named in another encoding than UTF-8, as older systems name them, takes the export
// as any other, and its name reaches the log with the bytes that are not UTF-8 replaced.
TEST_F(SceneExport, AFolderWhoseNameIsNotUtf8TakesTheExport) {
    addSphere();
    settle();
    // The single byte e9 starts a longer sequence in UTF-8, and no continuation byte follows it,
    // so the name is not valid UTF-8.
    const Path target = folder / "caf\xe9" / "scene.usda";
    meshio::ExportOptions options = usdaTo(target);
    options.dumpSettingsAndStatsToFile = true;
    {
        auto tracker = std::make_shared<meshio::ExportProgressTracker>(options);
        Result result;
        // An exception is checked apart from an error Result, since turning such a name into text
        // must not throw out of the export.
        ASSERT_NO_THROW(result = editor.exportScene(options, tracker).get());
        EXPECT_TRUE(result) << result.error().text();
    }
    EXPECT_TRUE(target.isFile());
    const std::string dump = meshio::ExportProgressTracker::dumpPath(target).readAll().value_or("");
    // ef bf bd is the UTF-8 form of the replacement character U+FFFD, so the one bad byte of the
    // name becomes three in the dump.
    EXPECT_NE(dump.find("caf\xef\xbf\xbd/scene.usda"), std::string::npos) << dump.substr(0, 400);
}

TEST_F(SceneExport, ACancelDuringTheDecimationStopsTheExportThereAndLeavesTheOldFile) {
    // Large enough that its decimation lasts well beyond the moment the watcher sees it start.
    addSphere({}, 1.5f);
    settle();
    ASSERT_TRUE(folder.createDirectory());
    const Path target = folder / "kept.usda";
    constexpr std::string_view kOld = "the file from before";
    // The earlier content lets the end of the test tell an untouched file from one that was
    // replaced or removed.
    ASSERT_TRUE(replaceFile(target, kOld).ok());
    meshio::ExportOptions options = usdaTo(target);
    options.targetTris = 20000;
    options.dumpSettingsAndStatsToFile = true;
    auto tracker = std::make_shared<meshio::ExportProgressTracker>(options);
    const Cancellable cancel;
    tracker->setCancellable(cancel);
    // The lambda holds tracker and cancel by reference, and destroying a thread that has not been
    // joined ends the process. So no ASSERT, which would return early, may stand between here and
    // the join.
    std::thread watcher([&] {
        // Less-than rather than not-equal: if the stage moves past Decimate between two polls, the
        // loop still ends.
        while (tracker->currentStage() < int(meshio::ExportStage::Decimate))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel.cancel();
    });
    const Result result = editor.exportScene(options, tracker).get();
    watcher.join();
    EXPECT_TRUE(result.isAborted()) << (result ? "finished" : result.error().text());
    // The decimation stopped inside the library, and nothing after it ran.
    EXPECT_EQ(tracker->currentStage(), int(meshio::ExportStage::Decimate));
    const std::vector<float> weights = meshio::ExportProgressTracker::stageWeights(options);
    // The share of progress reached once the decimation is complete. The + 1 includes its own
    // weight, as the end of the range is exclusive: with weights 1, 1, 2 and Decimate at index 1,
    // this is 2 / 4 = 0.5.
    const float decimated =
        std::accumulate(weights.begin(), weights.begin() + int(meshio::ExportStage::Decimate) + 1, 0.0f) /
        std::accumulate(weights.begin(), weights.end(), 0.0f);
    // Progress short of that share shows that the decimation was cut off midway and did not merely
    // finish before the cancel was noticed.
    EXPECT_LT(tracker->progress(), decimated - 1e-4f);
    EXPECT_EQ(target.readAll().value(), kOld);
    EXPECT_FALSE(meshio::ExportProgressTracker::dumpPath(target).exists());
    // Only the old file is left, so no temporary file stays behind either.
    EXPECT_EQ(folder.listFiles().size(), 1u);
}

TEST_F(SceneExport, TheDumpBeginsWithTheOptionsAndEndsWithTheFinish) {
    addSphere();
    settle();
    const Path target = folder / "dumped.usda";
    meshio::ExportOptions options = usdaTo(target);
    options.topology = meshio::ExportTopology::RawMesh;
    options.dumpSettingsAndStatsToFile = true;
    {
        // The test's own reference to the tracker ends with this block, before the dump is read.
        auto tracker = std::make_shared<meshio::ExportProgressTracker>(options);
        ASSERT_TRUE(editor.exportScene(options, tracker).get());
    }
    const std::string dump = meshio::ExportProgressTracker::dumpPath(target).readAll().value();
    EXPECT_NE(dump.find("Starting mesh export with options: {"), std::string::npos);
    // The text found before the first line break means the options are on the very first line,
    // even if something such as a prefix precedes them.
    EXPECT_LT(dump.find("Starting mesh export with options"), dump.find("\n"));
    EXPECT_TRUE(dump.ends_with("Export finished\n"));
}

} // namespace
} // namespace zq

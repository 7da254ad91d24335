/*
 * Converts an imported cube into a sculpted form while another job occupies the sculpt thread.
 * That job ends once a progress tracker says that the model's package has been read, or after a
 * minute, and notes which of the two happened. The test thus passes only if reading does not have
 * to wait for the sculpt thread. Conversion itself is checked by the blocks in the published
 * state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/testing/TestScene.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/mesh/Mesh.h"
#include "engine/resource/ResMan.h"
#include "exchange/meshio/UsdImport.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace zq {
namespace {

/// A closed unit cube, standing for the package that an imported model keeps.
constexpr std::string_view kCubeStage = R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
    def Mesh "Cube" {
        int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
        int[] faceVertexIndices = [0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0), (0, 0, 1), (1, 0, 1), (0, 1, 1), (1, 1, 1)]
    }
}
)";

TEST(ModelConversion, AModelIsReadAgainFromItsPackageWhileTheSculptThreadGoesOnWithOtherWork) {
    const AsyncPoolScope pool(2);
    ResMan resources;
    TestScene scene;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "model-conversion-cube.usda";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the import opens it.
    std::ofstream(file) << kCubeStage;
    meshio::ImportOptions options;
    options.path = Path::external(file.string());
    // The import makes no package of its own; the file written above is handed to the model as its
    // package instead.
    options.keepUsdSnapshot = false;
    ResultOf<meshio::ImportedMesh> imported = meshio::importMesh(options);
    ASSERT_TRUE(imported.ok()) << imported.error().text();
    // The store deletes the package with the model.
    const ModelHandle model =
        ModelBigData::instance().create(std::move(imported.value().mesh), Path::external(file.string()),
                                        std::make_shared<const ModelMaterials>(std::move(imported.value().materials)));

    // Work of another layer holds the sculpt thread until the package has been read again, or for a minute.
    const auto reading = std::make_shared<SimpleProgressTracker>();
    // Set by the blocking job and read by the test thread, hence atomic.
    std::atomic<bool> readMeanwhile = false;
    scene.runtime.manager().enqueue([&] {
        // The deadline turns a read that waits for this very job into a failed expectation instead
        // of a deadlock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (reading->progress() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Judged by the progress and not by the loop ending, since the loop also ends at the
        // deadline.
        readMeanwhile = reading->progress() >= 1;
    });
    meshio::ImportOptions subdivision;
    subdivision.subdivideAdaptive = true;
    subdivision.subdivideDensity = TestScene::kResolution;
    PendingForm pending =
        FormBigData::instance().createFromModel(scene.runtime.manager(), *model.get(), TestScene::kResolution,
                                                std::make_shared<ComposedProgressTracker>(), subdivision, reading);
    // Longer than the blocking job's minute, so when the read had to wait, the expectation below
    // can still report it.
    ASSERT_TRUE(pending.filled.waitFor(std::chrono::minutes(2)));
    EXPECT_TRUE(readMeanwhile) << "the package was read while the sculpt thread was busy";
    ASSERT_TRUE(pending.filled.get());
    // The published state is read only after all queued sculpt work is done.
    scene.runtime.manager().waitUntilIdle();
    EXPECT_GT(pending.form->layer->publishedState()->blocks.blockCount(), 0u) << "the cube was converted";
}

} // namespace
} // namespace zq

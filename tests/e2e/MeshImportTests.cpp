#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/SceneFiles.h"
#include "tests/e2e/harness/RunningApp.h"

namespace morvane::test {
namespace {

// Where the widgets stand in a window of 1680 × 1000: the File menu and its entry, and the import dialog, which stands
// in the middle of the window.
constexpr Vec2i kWindowSize{1680, 1000};
constexpr Vec2i kFileMenu{27, 16};
constexpr Vec2i kImportMeshEntry{67, 292};
constexpr Vec2i kChooseFile{720, 381};
constexpr Vec2i kImportButton{992, 662};

constexpr std::string_view kDialogOpened = "Dialog opened: ImportMenu";
/// The last stage of an import that read the file and made its model; a failure logs the toast that it shows instead.
constexpr std::string_view kImported = "Stage Snapshot(5) finished";
constexpr std::string_view kFailed = "Import of ";
/// Where the dialog's button and file choice stand when it converts to a sculpt layer: its options make it taller.
constexpr Vec2i kChooseFileForLayer{720, 331};
constexpr Vec2i kImportButtonForLayer{992, 711};
constexpr std::string_view kConvertedToLayer = "Stage ConvertToMorvane(6) finished";
/// The view between the tool panel and the outliner, below the toasts.
constexpr PixelArea kView{{360, 150}, {1360, 920}};

/// Opens the import dialog, takes the file that the file dialog answers with, and imports it until the log shows
/// `ended` or a failure. Gives the log's mark from the click that imports.
size_t importThroughDialog(RunningApp& app, Vec2i chooseFile, Vec2i importButton, std::string_view ended) {
    size_t mark = app.log().size();
    app.click(kFileMenu);
    app.click(kImportMeshEntry);
    app.waitForLog(kDialogOpened, mark);
    app.click(chooseFile);
    mark = app.log().size();
    app.click(importButton);
    app.waitUntil("the end of the import", [&] {
        return app.log().find(ended, mark) != std::string::npos || app.log().find(kFailed, mark) != std::string::npos;
    });
    return mark;
}

TEST(MeshImport, AMeshFileImportsThroughTheReaderThatTheInstallationHoldsBesideTheProgram) {
    const Desktop desktop;
    const Installation installation;
    const Path mesh = installation.workFolder() / "tetrahedron.obj";
    writeFile(mesh, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    installation.answerFileDialogs({mesh});

    RunningApp app(desktop, installation, {"--novr"});
    desktop.resize(app.window(), kWindowSize);
    app.closeWelcome();
    const size_t mark = importThroughDialog(app, kChooseFile, kImportButton, kImported);
    const std::string ending = app.log().substr(mark);
    EXPECT_EQ(ending.find(kFailed), std::string::npos) << ending.substr(ending.find(kFailed));
    EXPECT_NE(ending.find("Found mesh: "), std::string::npos);
    app.waitForFrames(2);
    app.screenshot().save("e2e-mesh-import");
    // The scene has changed, and closing would ask about it.
    app.kill();
}

/// A unit cube whose faces +x, +y and +z are wound inward when `mixed`, as some exporters write them.
std::string cubeObj(bool mixed) {
    std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
    obj += "f 1 4 3 2\nf 1 2 6 5\nf 1 5 8 4\n";
    obj += mixed ? "f 8 7 6 5\nf 3 7 8 4\nf 6 7 3 2\n" : "f 5 6 7 8\nf 4 8 7 3\nf 2 3 7 6\n";
    return obj;
}

struct LayerImport {
    Screenshot empty, converted;
    std::string log;
    /// Of the scene saved after the import.
    uintmax_t sceneBytes = 0;
    std::vector<LayerVoxels> layers;
};

/// Imports the file as a sculpt layer, as the dialog offers, shows the scene before and after, and saves it.
LayerImport importAsLayer(std::string_view name, const std::string& content) {
    const Desktop desktop;
    const Installation installation;
    installation.setPreferences("import.asMorvane: true\n");
    const Path mesh = installation.workFolder() / name;
    const Path scene = installation.workFolder() / "scene.zelt";
    writeFile(mesh, content);
    installation.answerFileDialogs({mesh, scene});

    RunningApp app(desktop, installation, {"--novr"});
    desktop.resize(app.window(), kWindowSize);
    app.closeWelcome();
    LayerImport result;
    app.waitForFrames(2);
    result.empty = app.screenshot();
    const size_t mark = importThroughDialog(app, kChooseFileForLayer, kImportButtonForLayer, kConvertedToLayer);
    // The camera turns to the new layer and comes to rest.
    result.converted = app.waitUntilRedrawn(result.empty, kView);
    result.log = app.log().substr(mark);
    const size_t saving = app.log().size();
    app.tap("ctrl+s");
    app.waitForLog("Toast: Scene saved.", saving);
    app.kill();
    result.sceneBytes = std::filesystem::file_size(scene.toString());
    result.layers = layerVoxels(scene);
    return result;
}

// A closed mesh is the solid that it bounds, whatever the winding of its faces: a cube with three faces wound inward
// converts as the same cube wound outward does, by the rays of the watertight conversion.
TEST(MeshImport, ACubeWoundBothWaysBecomesTheLayerOfTheCubeWoundOutward) {
    const LayerImport outward = importAsLayer("outward.obj", cubeObj(false));
    const LayerImport mixed = importAsLayer("mixed.obj", cubeObj(true));
    outward.converted.save("e2e-cube-wound-outward");
    mixed.converted.save("e2e-cube-wound-both-ways");
    for (const LayerImport* import : {&outward, &mixed}) {
        EXPECT_EQ(import->log.find(kFailed), std::string::npos) << import->log;
        EXPECT_NE(import->log.find(kConvertedToLayer), std::string::npos);
        EXPECT_EQ(import->log.find("switching to non-manifold process"), std::string::npos);
    }
    const int viewPixels = (kView.end.x - kView.corner.x) * (kView.end.y - kView.corner.y);
    // The cube fills a good part of the view, and the two look alike to within a few pixels of noise.
    EXPECT_GT(differingPixels(outward.empty, outward.converted, kView), viewPixels / 5);
    EXPECT_LT(differingPixels(outward.converted, mixed.converted, kView), viewPixels / 200);
    // The layers hold as many blocks, and the scenes take about as much room.
    ASSERT_EQ(mixed.layers.size(), outward.layers.size());
    for (size_t layer = 0; layer < outward.layers.size(); ++layer)
        EXPECT_EQ(mixed.layers[layer].blocks, outward.layers[layer].blocks) << layer;
    EXPECT_LT(double(mixed.sceneBytes), 1.25 * double(outward.sceneBytes));
}

} // namespace
} // namespace morvane::test

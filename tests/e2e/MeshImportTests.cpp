#include <gtest/gtest.h>

#include "tests/e2e/harness/RunningApp.h"

namespace morvane::test {
namespace {

// Where the widgets stand in a window of 1680 × 1000: the File menu and its entry, and the import dialog, which stands
// in the middle of the window.
constexpr Vec2i kWindowSize{1680, 1000};
constexpr Vec2i kFileMenu{27, 16};
constexpr Vec2i kImportMeshEntry{67, 324};
constexpr Vec2i kChooseFile{720, 381};
constexpr Vec2i kImportButton{992, 662};

constexpr std::string_view kDialogOpened = "Dialog opened: ImportMenu";
/// The last stage of an import that read the file and made its model; a failure logs the toast that it shows instead.
constexpr std::string_view kImported = "Stage Snapshot(5) finished";
constexpr std::string_view kFailed = "Import of ";

TEST(MeshImport, AMeshFileImportsThroughTheReaderThatTheInstallationHoldsBesideTheProgram) {
    const Desktop desktop;
    const Installation installation;
    const Path mesh = installation.workFolder() / "tetrahedron.obj";
    writeFile(mesh, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    installation.answerFileDialogs({mesh});

    RunningApp app(desktop, installation, {"--novr"});
    desktop.resize(app.window(), kWindowSize);
    app.closeWelcome();
    size_t mark = app.log().size();
    app.click(kFileMenu);
    app.click(kImportMeshEntry);
    app.waitForLog(kDialogOpened, mark);
    app.click(kChooseFile);
    mark = app.log().size();
    app.click(kImportButton);
    app.waitUntil("the end of the import", [&] {
        return app.log().find(kImported, mark) != std::string::npos ||
               app.log().find(kFailed, mark) != std::string::npos;
    });
    const std::string ending = app.log().substr(mark);
    EXPECT_EQ(ending.find(kFailed), std::string::npos) << ending.substr(ending.find(kFailed));
    EXPECT_NE(ending.find("Found mesh: "), std::string::npos);
    app.waitForFrames(2);
    app.screenshot().save("e2e-mesh-import");
    // The scene has changed, and closing would ask about it.
    app.kill();
}

} // namespace
} // namespace morvane::test

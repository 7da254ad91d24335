#include <gmock/gmock.h>

#include "engine/core/Text.h"
#include "tests/e2e/harness/RunningApp.h"

namespace morvane::test {
namespace {

// Where the widgets stand in a window of 1680 × 1000, the size the desktop's screens are laid out for.
constexpr Vec2i kWindowSize{1680, 1000};
constexpr Vec2i kCentre{840, 500};
constexpr Vec2i kExportTab{227, 51};
constexpr Vec2i kConfirmSelection{739, 917};
constexpr Vec2i kConfirmScene{688, 921};
// The scene export dialog.
constexpr Vec2i kPresetPicker{809, 182};
constexpr Vec2i kApplyPreset{997, 182};
constexpr Vec2i kFlattenHierarchy{663, 697};
constexpr Vec2i kExportButton{936, 883};
constexpr Vec2i kGameEngineEntry{744, 318};

constexpr std::string_view kDialogOpened = "Dialog opened: ExportMenu";
constexpr std::string_view kSelectionExported = "Toast: The selection was exported.";
constexpr std::string_view kSceneExported = "Toast: The scene was exported.";

/// A cube stamped into the new scene's layer, and the Export mode.
void stampAndEnterExport(RunningApp& app) {
    app.moveTo(kCentre);
    app.tap("g");
    app.tap("space");
    app.click(kExportTab);
}

/// The settings file's value of a key, as "export.format: 1" holds it.
std::string storedSetting(const Installation& installation, std::string_view key) {
    for (const std::string& line : splitString(installation.propertyFile().readAll().value_or(""), '\n'))
        if (line.starts_with(std::string(key) + ": ")) return line.substr(key.size() + 2);
    return {};
}

TEST(ExportDialog, TheGameEnginePresetChangesOnlyWhatItSetsAndTheChoicesStayAfterARestart) {
    const Desktop desktop;
    const Installation installation;
    const Path scene = installation.workFolder() / "Cube.zelt";
    const Path first = installation.workFolder() / "Cube.glb";
    const Path second = installation.workFolder() / "Cube again.glb";
    installation.answerFileDialogs({first, scene, second});
    {
        RunningApp app(desktop, installation, {"--novr"});
        desktop.resize(app.window(), kWindowSize);
        app.closeWelcome();
        stampAndEnterExport(app);
        size_t mark = app.log().size();
        app.click(kConfirmSelection);
        app.waitForLog(kDialogOpened, mark);
        app.moveTo(kCentre);
        app.screenshot().save("e2e-export-dialog-opened");
        // A choice of the user's that the preset says nothing about, then the preset.
        app.click(kFlattenHierarchy);
        app.click(kPresetPicker);
        app.screenshot().save("e2e-export-dialog-presets");
        app.click(kGameEngineEntry);
        app.click(kApplyPreset);
        app.moveTo(kCentre);
        app.screenshot().save("e2e-export-dialog-game-engine");

        mark = app.log().size();
        app.click(kExportButton);
        app.waitForLog(kSelectionExported, mark);
        EXPECT_EQ(first.readAll().value_or("").substr(0, 4), "glTF");
        mark = app.log().size();
        app.tap("ctrl+s");
        app.waitForLog("Toast: Scene saved.", mark);
        EXPECT_EQ(app.quit(), 0);
    }
    // What the preset sets, and the user's own choice beside it.
    EXPECT_EQ(storedSetting(installation, "export.format"), "1");
    EXPECT_EQ(storedSetting(installation, "export.axisConvention"), "1");
    EXPECT_EQ(storedSetting(installation, "export.enableUvs"), "true");
    EXPECT_EQ(storedSetting(installation, "export.colorEncoding"), "2");
    EXPECT_EQ(storedSetting(installation, "export.fixNormals"), "0");
    EXPECT_EQ(storedSetting(installation, "export.flattenHierarchy2"), "true");

    RunningApp app(desktop, installation, {"--novr", scene.toString()});
    desktop.resize(app.window(), kWindowSize);
    app.waitForLog("Toast: Scene opened.");
    app.click(kExportTab);
    // Nothing is selected in the opened scene: the whole scene goes, through the dialog as it was left.
    size_t mark = app.log().size();
    app.click(kConfirmScene);
    app.waitForLog(kDialogOpened, mark);
    app.moveTo(kCentre);
    app.screenshot().save("e2e-export-dialog-after-restart");
    mark = app.log().size();
    app.click(kExportButton);
    app.waitForLog(kSceneExported, mark);
    EXPECT_EQ(second.readAll().value_or("").substr(0, 4), "glTF");
    EXPECT_EQ(storedSetting(installation, "export.flattenHierarchy2"), "true");
    EXPECT_EQ(app.quit(), 0);
}

} // namespace
} // namespace morvane::test

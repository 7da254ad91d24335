#include <gmock/gmock.h>

#include <algorithm>

#include "engine/core/Text.h"
#include "tests/e2e/harness/RunningApp.h"

namespace morvane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Where the widgets stand in a window of 1680 × 1000, the size the desktop's screens are laid out for.
constexpr Vec2i kWindowSize{1680, 1000};
constexpr Vec2i kCentre{840, 500};
constexpr Vec2i kModelTab{84, 51};
constexpr Vec2i kExportTab{227, 51};
constexpr Vec2i kConfirmSelection{739, 934};
constexpr Vec2i kConfirmScene{688, 938};
// The scene export dialog.
constexpr Vec2i kPresetPicker{809, 195};
constexpr Vec2i kApplyPreset{997, 195};
// Once the settings are scrolled to their foot.
constexpr Vec2i kFlattenHierarchy{663, 621};
constexpr Vec2i kExportButton{936, 883};
constexpr Vec2i kGameEngineEntry{744, 331};
// More than the settings take to scroll from one end to the other.
constexpr int kNotchesPastTheSettings = 20;
// The bottom bar, the header's panel buttons, the outliner and the asset panel.
constexpr Vec2i kNewLayerButton{1597, 978};
constexpr Vec2i kResolutionUp{1037, 980};
constexpr Vec2i kAssetsPanelButton{1584, 56};
constexpr Vec2i kOutlinerButton{1656, 56};
constexpr Vec2i kOutlinerRows[] = {{1440, 164}, {1440, 197}, {1440, 230}};
constexpr Vec2i kGroupAndCreateUnderTheGuide{1527, 571};
constexpr Vec2i kGroupAndCreateUnderTheGrid{1527, 559};
constexpr Vec2i kAssetOptions{1585, 123};
constexpr Vec2i kChooseAll{1486, 231};
constexpr Vec2i kExportChosen{1527, 609};
// The batch's progress entry above the bottom bar: its panel, and the close button at its end.
constexpr Vec2i kProgressPanel{1000, 897};
constexpr Vec2i kCancelProgress{1012, 916};

constexpr std::string_view kDialogOpened = "Dialog opened: ExportMenu";
constexpr std::string_view kSelectionExported = "Toast: The selection was exported.";
constexpr std::string_view kSceneExported = "Toast: The scene was exported.";
constexpr std::string_view kAssetsExported = "Toast: The assets were exported.";
constexpr std::string_view kBatchCancelled = "Toast: The export was cancelled.";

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

/// The export options that the export begun after `mark` logs as it starts: the JSON object, one key to a line.
std::string exportOptionsLogged(RunningApp& app, size_t mark) {
    const size_t from = app.waitForLog("Starting mesh export with options: ", mark);
    const size_t end = app.waitForLog("\n}", from);
    return app.log().substr(from, end - from);
}

TEST(ExportDialog, TheGameEnginePresetChangesOnlyWhatItSetsAndTheChoicesLastUntilTheProgramEnds) {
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
        // A choice of the user's that the preset says nothing about, among the options at the foot, then the preset.
        app.scroll(-kNotchesPastTheSettings);
        app.screenshot().save("e2e-export-dialog-options");
        app.click(kFlattenHierarchy);
        app.moveTo(kCentre);
        app.scroll(kNotchesPastTheSettings);
        app.click(kPresetPicker);
        app.screenshot().save("e2e-export-dialog-presets");
        app.click(kGameEngineEntry);
        app.click(kApplyPreset);
        app.moveTo(kCentre);
        app.screenshot().save("e2e-export-dialog-game-engine");

        mark = app.log().size();
        app.click(kExportButton);
        const std::string options = exportOptionsLogged(app, mark);
        app.waitForLog(kSelectionExported, mark);
        EXPECT_EQ(first.readAll().value_or("").substr(0, 4), "glTF");
        // What the preset sets, and the user's own choice beside it.
        EXPECT_THAT(options, HasSubstr("\"FileFormat\": \"glb\""));
        EXPECT_THAT(options, HasSubstr("\"AxisConvention\": \"ForceYUp_XRight_mZForward\""));
        EXPECT_THAT(options, HasSubstr("\"FlattenHierarchy\": true"));
        mark = app.log().size();
        app.tap("ctrl+s");
        app.waitForLog("Toast: Scene saved.", mark);
        EXPECT_EQ(app.quit(), 0);
    }
    // The dialog's choices were the run's own: the stored export settings keep their values, not the choices.
    const std::pair<std::string_view, std::string_view> choices[] = {
        {"export.format", "1"},        {"export.axisConvention", "1"}, {"export.enableUvs", "true"},
        {"export.colorEncoding", "2"}, {"export.fixNormals", "0"},     {"export.flattenHierarchy2", "true"}};
    for (const auto& [key, choice] : choices)
        EXPECT_NE(storedSetting(installation, key), choice) << key;

    RunningApp app(desktop, installation, {"--novr", scene.toString()});
    desktop.resize(app.window(), kWindowSize);
    app.waitForLog("Toast: Scene opened.");
    app.click(kExportTab);
    // Nothing is selected in the opened scene: the whole scene goes, through the dialog as the settings give it.
    size_t mark = app.log().size();
    app.click(kConfirmScene);
    app.waitForLog(kDialogOpened, mark);
    app.moveTo(kCentre);
    app.screenshot().save("e2e-export-dialog-after-restart");
    mark = app.log().size();
    app.click(kExportButton);
    const std::string options = exportOptionsLogged(app, mark);
    app.waitForLog(kSceneExported, mark);
    EXPECT_THAT(options, HasSubstr("\"FlattenHierarchy\": false"));
    EXPECT_THAT(options, Not(HasSubstr("\"FileFormat\": \"glb\"")));
    EXPECT_NE(storedSetting(installation, "export.flattenHierarchy2"), "true")
        << "the first run's choice stays unstored";
    EXPECT_EQ(app.quit(), 0);
}

TEST(ExportBatch, CancellingTheProgressEntryDuringTheFirstOfThreeAssetsWritesNeitherOfTheOthers) {
    const Desktop desktop;
    const Installation installation;
    RunningApp app(desktop, installation, {"--novr"});
    desktop.resize(app.window(), kWindowSize);
    app.closeWelcome();
    // The first layer at eight times the resolution, so that its export takes a while; the Export mode's bottom bar
    // holds the resolution's buttons where the Model mode's holds others.
    app.moveTo(kCentre);
    app.tap("g");
    app.tap("space");
    app.click(kExportTab);
    for (int doubling = 0; doubling < 3; ++doubling) {
        const size_t mark = app.log().size();
        app.click(kResolutionUp);
        app.waitForLog("Toast: Resolution increased.", mark);
        app.waitForLog("changeResolutionLevelSet: ", mark);
    }
    app.click(kModelTab);
    for (int layer = 1; layer < 3; ++layer) {
        const size_t mark = app.log().size();
        app.click(kNewLayerButton);
        app.moveTo(kCentre);
        app.tap("space");
        app.waitForLog("Toast: The new layer has its first material.", mark);
    }
    app.click(kExportTab);
    app.click(kOutlinerButton);
    for (int layer = 0; layer < 3; ++layer) {
        app.click(kOutlinerRows[layer]);
        app.click(kAssetsPanelButton);
        app.click(layer == 0 ? kGroupAndCreateUnderTheGuide : kGroupAndCreateUnderTheGrid);
        app.click(kOutlinerButton);
    }
    app.click(kAssetsPanelButton);
    app.click(kAssetOptions);
    app.click(kChooseAll);
    app.moveTo(kCentre);
    const Path exports = installation.userDataFolder() / "Exports";
    const Path files[] = {exports / "Group 2/Group 2.usd", exports / "Group 3/Group 3.usd",
                          exports / "Group 4/Group 4.usd"};
    size_t mark = app.log().size();
    app.click(kExportChosen);
    // Assets go by name: the first is the large layer's.
    mark = app.waitForLog("Starting mesh export with options", mark);
    app.waitUntil("the batch's progress entry", [&] {
        const Vec3i colour = app.screenshot().at(kProgressPanel);
        return colour.z > 150 && colour.x < 100;
    });
    app.screenshot().save("e2e-export-batch-during");
    EXPECT_EQ(app.log().find("Export finished", mark), std::string::npos) << "the first asset is still being written";
    app.click(kCancelProgress);
    // The batch's one toast tells how the export under way ended: cut short, or whole.
    size_t toast = std::string::npos;
    app.waitUntil("the batch's toast", [&] {
        for (const std::string_view text : {kBatchCancelled, kAssetsExported})
            toast = std::min(toast, app.log().find(text, mark));
        return toast != std::string::npos;
    });
    app.moveTo(kCentre);
    app.screenshot().save("e2e-export-batch-cancelled");
    EXPECT_FALSE(files[1].exists());
    EXPECT_FALSE(files[2].exists());
    EXPECT_TRUE(!files[0].exists() || files[0].readAll().value_or("").starts_with("PXR-USDC"))
        << "the first file is whole or not there at all";
    EXPECT_EQ(app.log().find("Toast: ", toast + 1), std::string::npos) << "one toast";
    EXPECT_EQ(app.log().find("Starting mesh export with options", mark), std::string::npos) << "no other export began";
    EXPECT_THAT(app.log().substr(mark), testing::Not(testing::ContainsRegex(R"(\[[FSE]\]: )")));
    installation.answerFileDialogs({installation.workFolder() / "Three cubes.zelt"});
    mark = app.log().size();
    app.tap("ctrl+s");
    app.waitForLog("Toast: Scene saved.", mark);
    EXPECT_EQ(app.quit(), 0);
}

} // namespace
} // namespace morvane::test

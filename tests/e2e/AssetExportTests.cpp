#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "engine/core/Text.h"
#include "tests/e2e/harness/RunningApp.h"
#include "tests/support/ReaderPrograms.h"

namespace morvane::test {
namespace {

// Where the widgets stand in a window of 1680 × 1000, the size the desktop's screens are laid out for.
constexpr Vec2i kWindowSize{1680, 1000};
constexpr Vec2i kCentre{840, 500};
constexpr Vec2i kExportTab{227, 51};
constexpr Vec2i kAssetsPanelButton{1584, 56};
constexpr Vec2i kOutlinerButton{1656, 56};
constexpr Vec2i kFirstOutlinerRow{1440, 164};
constexpr Vec2i kSecondOutlinerRow{1440, 197};
constexpr Vec2i kNewLayerButton{1597, 978};
// The asset panel's action moves down once the guide has given way to the grid.
constexpr Vec2i kGroupAndCreateUnderTheGuide{1527, 571};
constexpr Vec2i kGroupAndCreateUnderTheGrid{1527, 559};
constexpr Vec2i kFirstSwatch{1440, 196};
constexpr Vec2i kSecondSwatch{1522, 196};
constexpr Vec2i kExportChosen{1527, 609};
constexpr Vec2i kFileFormatPicker{253, 360};
constexpr Vec2i kFbxEntry{170, 400};
constexpr Vec2i kGlbEntry{170, 432};
// What each step redraws: the panel at the right, one of its rows, the asset settings at the left, the window.
constexpr PixelArea kSidePanel{{1395, 110}, {1660, 620}};
constexpr PixelArea kSettingsPanel{{20, 100}, {410, 600}};
constexpr PixelArea kWholeWindow{{0, 0}, kWindowSize};
constexpr int kRowHalfHeight = 12;
// The overwrite prompt.
constexpr Vec2i kDontAskAgain{639, 503};
constexpr Vec2i kCancelPrompt{776, 578};
constexpr Vec2i kVersionUp{880, 578};
constexpr Vec2i kOverwrite{996, 578};

constexpr std::string_view kExported = "Toast: The assets were exported.";
constexpr std::string_view kPromptOpened = "Dialog opened: ExportOverwriteMenu";
constexpr std::string_view kPromptClosed = "Dialog closed: ExportOverwriteMenu";

std::string head(const Path& file, size_t bytes) {
    return file.readAll().value_or("").substr(0, bytes);
}

PixelArea rowAt(Vec2i row) {
    return {{kSidePanel.corner.x, row.y - kRowHalfHeight}, {kSidePanel.end.x, row.y + kRowHalfHeight}};
}

/// Clicks, and waits until the click has changed what the area shows.
Screenshot clickAndWatch(RunningApp& app, Vec2i position, PixelArea area,
                         RunningApp::Button button = RunningApp::Button::Left) {
    const Screenshot before = app.screenshot();
    app.click(position, button);
    return app.waitUntilRedrawn(before, area);
}

/// The artist's way through the desktop: a cube stamped into each of two layers, each layer grouped into an asset and
/// named, the first written as GLB and the second as FBX, and both chosen.
void makeChairAndTable(RunningApp& app) {
    app.moveTo(kCentre);
    app.tap("g");
    app.tap("space");
    const size_t mark = app.log().size();
    app.click(kNewLayerButton);
    app.moveTo(kCentre);
    app.tap("space");
    app.waitForLog("Toast: The new layer has its first material.", mark);

    // Each step waits until the window shows what it did: the panel that a button brings up, the new asset's
    // swatch, the row's name opened for editing, the typed name, and the name closed again.
    const auto groupAndName = [&](Vec2i row, Vec2i action, const std::string& name) {
        clickAndWatch(app, row, rowAt(row));
        clickAndWatch(app, kAssetsPanelButton, kSidePanel);
        clickAndWatch(app, action, kSidePanel);
        Screenshot shown = clickAndWatch(app, kOutlinerButton, kSidePanel);
        app.doubleClick(row);
        shown = app.waitUntilRedrawn(shown, rowAt(row));
        app.type(name);
        shown = app.waitUntilRedrawn(shown, rowAt(row));
        app.tap("Return");
        app.waitUntilRedrawn(shown, rowAt(row));
    };
    clickAndWatch(app, kExportTab, kWholeWindow);
    clickAndWatch(app, kOutlinerButton, kSidePanel);
    groupAndName(kFirstOutlinerRow, kGroupAndCreateUnderTheGuide, "Chair");
    groupAndName(kSecondOutlinerRow, kGroupAndCreateUnderTheGrid, "Table");
    clickAndWatch(app, kAssetsPanelButton, kSidePanel);

    const auto pickFormat = [&](Vec2i swatch, Vec2i entry) {
        clickAndWatch(app, swatch, kSettingsPanel);
        clickAndWatch(app, kFileFormatPicker, kSettingsPanel);
        clickAndWatch(app, entry, kSettingsPanel);
    };
    // Assets are listed by name.
    pickFormat(kFirstSwatch, kGlbEntry);
    pickFormat(kSecondSwatch, kFbxEntry);
    app.holdKey("ctrl");
    clickAndWatch(app, kFirstSwatch, kSettingsPanel);
    app.releaseKey("ctrl");
}

/// Presses the export of the chosen assets and waits for the batch's toast.
size_t exportChosen(RunningApp& app) {
    const size_t mark = app.log().size();
    app.click(kExportChosen);
    app.waitForLog(kExported, mark);
    return mark;
}

TEST(AssetExport, TwoAssetsGoOutInOneBatchAndAnExportAgainAsksBeforeItReplacesThem) {
    const Desktop desktop;
    const Installation installation;
    const Path scene = installation.workFolder() / "Chair and table.zelt";
    installation.answerFileDialogs({scene});
    const Path exports = installation.userDataFolder() / "Exports";
    const Path chair = exports / "Chair/Chair.glb";
    const Path table = exports / "Table/Table.fbx";
    {
        RunningApp app(desktop, installation, {"--novr"});
        desktop.resize(app.window(), kWindowSize);
        app.closeWelcome();
        makeChairAndTable(app);
        app.screenshot().save("e2e-export-assets-chosen");

        const size_t batch = exportChosen(app);
        EXPECT_EQ(head(chair, 4), "glTF");
        EXPECT_EQ(head(table, 18), "Kaydara FBX Binary");
        // One toast for the batch, and nothing went wrong while it held the document.
        EXPECT_EQ(app.log().find(kExported, batch + 1), app.log().rfind(kExported));
        EXPECT_THAT(app.log().substr(batch), testing::Not(testing::ContainsRegex(R"(\[[FSE]\]: )")));
        const nlohmann::json report = nlohmann::json::parse(
            zq::test::run("node '" + zq::test::readers() + "/validate-gltf.mjs' '" + chair.toString() + "'"), nullptr,
            false);
        ASSERT_TRUE(report.is_object()) << "the validator runs; scripts/test installs it";
        EXPECT_EQ(report["errors"], 0) << report.dump();
        EXPECT_GT(zq::test::facesInBlender(chair.toString()), 0);
        EXPECT_GT(zq::test::facesInBlender(table.toString()), 0);

        // Both files are there: the prompt asks, and Version up writes beside them.
        size_t mark = app.log().size();
        app.click(kExportChosen);
        app.waitForLog(kPromptOpened, mark);
        app.moveTo(kCentre);
        app.waitForFrames(2);
        app.screenshot().save("e2e-export-overwrite-prompt-dark");
        mark = app.log().size();
        app.click(kVersionUp);
        app.waitForLog(kExported, mark);
        EXPECT_EQ(head(exports / "Chair/Chair_0.glb", 4), "glTF");
        EXPECT_EQ(head(exports / "Table/Table_0.fbx", 18), "Kaydara FBX Binary");

        clickAndWatch(app, kFirstSwatch, kWholeWindow, RunningApp::Button::Right).save("e2e-export-context-menu-dark");
        app.tap("Escape");

        // Don't ask, and replace: the third export asks nothing and replaces both again.
        writeFile(chair, "old");
        mark = app.log().size();
        app.click(kExportChosen);
        app.waitForLog(kPromptOpened, mark);
        clickAndWatch(app, kDontAskAgain,
                      {kDontAskAgain - Vec2i(kRowHalfHeight), kDontAskAgain + Vec2i(kRowHalfHeight)});
        mark = app.log().size();
        app.click(kOverwrite);
        app.waitForLog(kExported, mark);
        EXPECT_EQ(head(chair, 4), "glTF");
        writeFile(chair, "old");
        mark = exportChosen(app);
        EXPECT_EQ(app.log().find(kPromptOpened, mark), std::string::npos);
        EXPECT_EQ(head(chair, 4), "glTF");
        EXPECT_EQ(exports.join("Chair").listFiles("*.glb").size(), 2u);
        EXPECT_EQ(exports.join("Table").listFiles("*.fbx").size(), 2u);
        mark = app.log().size();
        app.tap("ctrl+s");
        app.waitForLog("Toast: Scene saved.", mark);
        EXPECT_EQ(app.quit(), 0);
    }

    // The same screens in the light theme, asking again.
    std::string settings;
    for (const std::string& line : splitString(installation.propertyFile().readAll().value_or(""), '\n'))
        if (!line.starts_with("settings.theme:") && !line.starts_with("settings.exportOverwriteAsk:"))
            settings += line + "\n";
    writeFile(installation.propertyFile(), settings + "settings.theme: 0\nsettings.exportOverwriteAsk: true\n");
    RunningApp app(desktop, installation, {"--novr", scene.toString()});
    desktop.resize(app.window(), kWindowSize);
    app.waitForLog("Toast: Scene opened.");
    clickAndWatch(app, kExportTab, kWholeWindow);
    const size_t mark = app.log().size();
    app.click(kExportChosen);
    app.waitForLog(kPromptOpened, mark);
    app.moveTo(kCentre);
    app.waitForFrames(2);
    app.screenshot().save("e2e-export-overwrite-prompt-light");
    const size_t cancelled = app.log().size();
    app.click(kCancelPrompt);
    app.waitForLog(kPromptClosed, cancelled);
    clickAndWatch(app, kFirstSwatch, kWholeWindow, RunningApp::Button::Right).save("e2e-export-context-menu-light");
    app.tap("Escape");
    EXPECT_EQ(app.quit(), 0);
}

} // namespace
} // namespace morvane::test

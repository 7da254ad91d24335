/*
 * Drives screens described in JSON: the open file dialog swapping to such a screen while
 * showDynamicJson() is true, and atoms that read the open document's materials and the tools'
 * colour. Each test gives a GuiDriver a callback that builds one frame, then inspects the texts,
 * the draw list or the state that the widgets wrote. Editor state reaches the evaluated atoms
 * through a ScreenServicesLoan held during the frame, or through the GuiAccessibleState passed to
 * the dialog. The setting, the switch, the signals and the path roots are shared by the process,
 * so the dialog tests set them back at their end.
 */
#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/panels/ScreenServicesLoan.h"
#include "editor/panels/files/OpenFileDialog.h"
#include "editor/panels/materials/MaterialButton.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/File.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Product.h"
#include "engine/gpu/testing/GpuTest.h"
#include "tests/support/LogCapture.h"
#include "ui/render/ColorPickerView.h"
#include "ui/screens/JsonScreen.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

// The switch is flipped both ways while one dialog stays open: a single frame after each change
// must show the other screen's title and no longer the previous one.
TEST(DynamicOpenFile, WhileTheSwitchIsOnTheBrowserDrawsTheScreenOfItsFile) {
    morvane::settings::useInAppFileDialog.set(true);
    OpenFileDialog dialog;
    zgui::test::GuiDriver driver{[&] {
                                     // Signals are published ahead of the dialog's drawing, so a
                                     // raise() made between frames needs a frame() before its
                                     // effect can be checked.
                                     g_signals.publish();
                                     dialog._add(GuiAccessibleState{});
                                 },
                                 {1680, 1000}};
    raise(Signal::OpenFileDialog, DialogAction::Open);
    driver.frame();
    driver.frame();
    ASSERT_TRUE(dialog.isOpen());
    EXPECT_TRUE(driver.shows("Select a file"));

    // The capture starts after the dialog has opened, so the empty log expected below speaks for
    // the frame that draws the screen from its file.
    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    showDynamicJson() = true;
    driver.frame();
    EXPECT_TRUE(driver.shows("Open a scene"));
    EXPECT_TRUE(driver.shows("Bear.zeltscene"));
    EXPECT_FALSE(driver.shows("Select a file"));
    EXPECT_EQ(log.lines(), std::vector<std::string>());

    showDynamicJson() = false;
    driver.frame();
    EXPECT_TRUE(driver.shows("Select a file"));
    EXPECT_FALSE(driver.shows("Open a scene"));
    // The close request is published by the next frame, which has to run while the dialog and the
    // driver still exist.
    raise(Signal::OpenFileDialog, DialogAction::Close);
    driver.frame();
    morvane::settings::useInAppFileDialog.set(false);
}

/// The material swatches that a screen draws, evaluated in a frame of the application: with the open document's
/// materials lent, or without.
struct LentMaterials : ::testing::Test, morvane::test::EditorFixture {
    // Draws two material buttons and returns the reference of each Custom item in drawing order.
    // The first button asks for index 1 and the second gives no index, which stands for the first
    // material, so a document with two materials yields the second one and then the first.
    std::vector<uint64_t> swatches(bool lend) {
        const Json forest = Json::parse(R"([["CustomButton", "Material", 1], ["CustomButton", "Material"]])");
        zgui::test::GuiDriver screen([&] {
            // Declared outside the condition and ahead of the evaluator, so that a loan, when
            // there is one, covers the whole evaluation and ends with the frame.
            std::optional<ScreenServicesLoan> lent;
            if (lend) lent.emplace(GuiAccessibleState{.editor = &editor});
            EvaluatorImpl evaluator(zgui::gui(), 1);
            evaluator.evalForest(forest);
        });
        std::vector<uint64_t> shown;
        for (const zgui::DrawItem& item : screen.drawList().items)
            if (item.look.kind == zgui::LookKind::Custom) shown.push_back(item.look.customReference);
        return shown;
    }
};

// The call without a loan comes after the one with it, so it also shows that nothing lent stays
// behind. Each of the two buttons then fails to construct, which gives the two logged warnings and
// no swatch.
TEST_F(LentMaterials, AScreenShowsTheOpenDocumentsMaterialsOnlyWhileAFrameLendsThem) {
    const MaterialHandle second = MaterialList::makeWritable(graph.sharedMaterials()).addDefaultMaterial();
    const MaterialHandle first = graph.materials().getUsedHandles().front();
    // With equal handles the check of the order below could not tell index 1 from the missing
    // index.
    ASSERT_NE(first, second);
    EXPECT_EQ(swatches(true), (std::vector{materialSwatchKey(second), materialSwatchKey(first)}));

    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    EXPECT_TRUE(swatches(false).empty());
    EXPECT_EQ(log.count("ctor failed: "), 2);
}

/// Moves the shipped data folder into this process's temporary folder for as long as it lives.
struct DataFolderInTemp {
    // Changes the DataDirectory entry of a standard layout and keeps the other roots where they
    // are. The roots belong to the process, so paths used by other code follow the move too.
    DataFolderInTemp() {
        morvane::FolderLayout layout = morvane::FolderLayout::standard();
        for (auto& entry : layout.entries)
            if (entry.root == morvane::PathRoot::DataDirectory)
                entry = {entry.root, morvane::BaseLocation::Temp, "data"};
        EXPECT_TRUE(morvane::initPathRoots(layout, morvane::kApplicationName).ok());
    }
    // Starts from a fresh standard layout instead of a remembered one, so the standard roots are
    // in force afterwards whatever was set before.
    ~DataFolderInTemp() {
        EXPECT_TRUE(morvane::initPathRoots(morvane::FolderLayout::standard(), morvane::kApplicationName).ok());
    }
};

// Goes the whole way from a file on disk to the swatches: the draft is written where
// openFileScreen() points, and one frame with the switch on must read it and find the materials of
// the editor given to the dialog.
TEST_F(LentMaterials, TheBrowsersDraftScreenShowsTheOpenDocumentsMaterials) {
    const MaterialHandle second = MaterialList::makeWritable(graph.sharedMaterials()).addDefaultMaterial();
    const MaterialHandle first = graph.materials().getUsedHandles().front();
    morvane::settings::useInAppFileDialog.set(true);
    OpenFileDialog dialog;
    zgui::test::GuiDriver driver{[&] {
                                     g_signals.publish();
                                     dialog._add(GuiAccessibleState{.editor = &editor});
                                 },
                                 {1680, 1000}};
    raise(Signal::OpenFileDialog, DialogAction::Open);
    driver.frame();
    driver.frame();
    ASSERT_TRUE(dialog.isOpen());

    std::vector<uint64_t> shown;
    {
        // A designer's draft of the browser that shows the document's materials.
        const DataFolderInTemp data;
        // Asked for after the data folder has moved, so that the write lands in the temporary
        // folder and not on the shipped screen.
        const Path draft = openFileScreen();
        {
            // The inner block ends the file object's life before the frame below reads the draft.
            const auto file = draft.open(morvane::OpenMode::Write);
            ASSERT_TRUE(file && file->writeAll(R"([["CustomButton", "Material", 1], ["CustomButton", "Material"]])"));
        }
        const morvane::test::LogCapture log(morvane::LogLevel::Warning);
        // The switch is on for exactly one frame and off again before the data folder moves back,
        // so the closing frame further down does not look for the draft.
        showDynamicJson() = true;
        driver.frame();
        showDynamicJson() = false;
        EXPECT_EQ(log.lines(), std::vector<std::string>());
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.look.kind == zgui::LookKind::Custom) shown.push_back(item.look.customReference);
    }
    EXPECT_EQ(shown, (std::vector{materialSwatchKey(second), materialSwatchKey(first)}));
    raise(Signal::OpenFileDialog, DialogAction::Close);
    driver.frame();
    morvane::settings::useInAppFileDialog.set(false);
}

/// A screen's colour atoms in a frame of the application, whose tools paint with the first of the program's colours,
/// and whose overlays hold those colours in their colour picker view.
struct LentColours : morvane::test::GpuTest, morvane::test::EditorFixture {
    // The rendering system shares the fixture's picker view, so the palette that a frame lends and
    // the one that the test edits are the same nine colours.
    LentColours() { rendering.colorPickerView = picker; }
    ~LentColours() override {
        settings::lastPickedSrgb.set(savedColor);
        sessionState.deleteFile();
    }

    // Read before the coordinator exists and put back by the destructor, because an edit of the
    // tools' colour also writes this setting.
    const color3 savedColor = settings::lastPickedSrgb.get();
    Path sessionState = Path::createTempFile("session", ".json").value();
    Coordinator coordinator{editor, false, sessionState};
    const std::shared_ptr<morvane::ColorPickerView> picker = std::make_shared<morvane::ColorPickerView>(device);
    // An alias into the picker view, so it has to be declared after the picker.
    std::array<hsvcolor, 9>& palette = picker->palette;
    GuiRenderingSystem rendering;
    // The palette in place while nothing is lent, kept to check that a frame puts it back.
    hsvcolor* screensOwn = screenServices().palette;
    const Json forest = Json::parse(R"([["ColorAreaAtom", {"ColorPaletteIndex": 0}],
                                        ["ValBarAtom", {"ColorPaletteIndex": 3}]])");
    // Declared last because its callback uses the members above; it is therefore also destroyed
    // first.
    zgui::test::GuiDriver screen{[this] {
        const ScreenServicesLoan lent(
            GuiAccessibleState{.editor = &editor, .coordinator = &coordinator, .rendering = &rendering});
        EvaluatorImpl evaluator(zgui::gui(), 1);
        evaluator.evalForest(forest);
    }};
};

// Follows two palette slots in both directions. Slot 0, the colour area, reads and writes the
// coordinator's tool colour; slot 3, the value bar, reads and writes the picker view's palette.
TEST_F(LentColours, TheFirstColourOfAScreenIsTheToolsColourAndItsEditsPaintWithTheTools) {
    const hsvcolor toolColor{.hue = 2 / 3.f, .saturation = 0.5f, .value = 0.25f};
    coordinator.toolShared().colorHsv = toolColor;
    screen.frame();
    const auto area = std::ranges::find(screen.drawList().items, zgui::LookKind::ColorArea,
                                        [](const zgui::DrawItem& item) { return item.look.kind; });
    ASSERT_NE(area, screen.drawList().items.end());
    EXPECT_EQ(area->look.pickedColor, toolColor);
    EXPECT_EQ(screenServices().palette, screensOwn);

    // The far top corner is the most saturated and brightest.
    screen.click(screen.boxesOf(zgui::LookKind::ColorArea).at(0).max - Vec2(1));
    const hsvcolor picked = coordinator.toolShared().colorHsv;
    // The click lands one unit inside the corner, so saturation and value come close to 1 without
    // having to reach it, while the hue must stay what the tool had.
    EXPECT_NEAR(picked.saturation, 1, 0.02f);
    EXPECT_NEAR(picked.value, 1, 0.02f);
    EXPECT_FLOAT_EQ(picked.hue, 2 / 3.f);
    EXPECT_EQ(settings::lastPickedSrgb.get(), hsvToRgb(picked));

    // The other colours are the program's, which the colour picker view holds: the screen shows what another panel
    // left there, and they stay as the screen leaves them.
    const hsvcolor leftByAPanel{.hue = 0.1f, .saturation = 0.75f, .value = 0.5f};
    palette[3] = leftByAPanel;
    screen.frame();
    const auto bar = std::ranges::find(screen.drawList().items, zgui::LookKind::ValBar,
                                       [](const zgui::DrawItem& item) { return item.look.kind; });
    ASSERT_NE(bar, screen.drawList().items.end());
    EXPECT_EQ(bar->look.pickedColor, leftByAPanel);
    const std::vector<Rect2f> bars = screen.boxesOf(zgui::LookKind::ValBar);
    ASSERT_EQ(bars.size(), 1u);
    // One unit inside the right end, at half height, the bar stands for a value close to 1: slot 3
    // goes from 0.5 to about 1 and keeps its hue of 0.1.
    screen.click({bars[0].max.x - 1, bars[0].center().y});
    EXPECT_NEAR(palette[3].value, 1, 0.02f);
    EXPECT_FLOAT_EQ(palette[3].hue, leftByAPanel.hue);
    // The edit of slot 3 must not spill into the tools' colour. Slot 0 of the view's palette also
    // holds the colour picked earlier, so that edit reached both places.
    EXPECT_EQ(palette[0], picked);
    EXPECT_EQ(coordinator.toolShared().colorHsv, picked);
}

} // namespace
} // namespace zq

/*
 * Drives the JSON scratchpad through the dialog host and checks that a value switched in one
 * reference file decides what another shows. The value lives in a named cell outside the dialog,
 * which is how it passes between files and outlasts a close. Opening and closing go through a
 * signal that the driver's drawing function publishes at the start of a frame.
 */
#include <gtest/gtest.h>

#include "editor/panels/DialogHost.h"
#include "ui/screens/ScreenValues.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

/// The scratchpad as the dialog host shows it, opened and closed by its signal.
class JsonScratchpad : public testing::Test {
protected:
    void SetUp() override { toggle(DialogAction::Open); }
    void TearDown() override {
        toggle(DialogAction::Close);
        dismissDialogs();
    }
    void toggle(DialogAction action) {
        // Raising the signal shows nothing by itself; the frames that follow publish it and draw
        // the result.
        raise(Signal::DevDialogJsonScratchpad, action);
        driver.frame();
        driver.frame();
    }
    /// Chooses the reference file in the scratchpad's picker.
    void choose(std::string_view file) {
        // The picker is found by the file name it shows now; clicking that opens the list where
        // the new file is clicked.
        driver.click(shownFile());
        driver.click(file);
        driver.frame();
    }
    // Returns the first drawn text that ends in .json, or an empty string when none is drawn.
    std::string shownFile() const {
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (std::string_view(item.text.text.text()).ends_with(".json")) return item.text.text.text();
        return {};
    }

    zgui::test::GuiDriver driver{[] {
                                     g_signals.publish();
                                     _guiDialogs(GuiAccessibleState{});
                                 },
                                 {1680, 1000},
                                 {840, -500}};
};

TEST_F(JsonScratchpad, ASwitchInOneFileTurnsTheSelectOfAnotherAndKeepsItsValueWhenTheScratchpadCloses) {
    ASSERT_FALSE(shownFile().empty()) << "the scratchpad shows its picker";
    choose("checkboxes.json");
    ASSERT_TRUE(driver.shows("Grid"));
    // The starting value is read, not assumed, so the test works from either state. If it was
    // false, the click makes it true and select.json must show "The grid is on".
    const bool before = *NamedCellStore::findOrCreate<bool>("Grid");
    driver.click("Grid");
    EXPECT_EQ(*NamedCellStore::find<bool>("Grid"), !before);

    choose("select.json");
    const char* branch = before ? "The grid is off" : "The grid is on";
    EXPECT_TRUE(driver.shows(branch));

    toggle(DialogAction::Close);
    EXPECT_FALSE(driver.shows(branch));
    toggle(DialogAction::Open);
    EXPECT_EQ(shownFile(), "select.json");
    EXPECT_TRUE(driver.shows(branch));
}

} // namespace
} // namespace zq

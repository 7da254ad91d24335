/*
 * Draws the reference screens through the evaluator and checks the result from several sides:
 * against the same screen written in code, for memory growth, for warnings, for widget ids and for
 * state shared between files. Most tests pass a draw callback to a driver and then inspect its
 * draw list, its zones or the captured log. Where warnings matter, the log capture is created
 * before the driver, so that it also hears what is logged while the driver is being constructed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/HeapUse.h"
#include "tests/support/LogCapture.h"
#include "ui/screens/JsonScreen.h"
#include "ui/screens/testing/EveryKindInCode.h"
#include "ui/screens/tests/ScreenTesting.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using morvane::PathRoot;
using morvane::test::LogCapture;
using namespace zgui;
using zgui::test::GuiDriver;

// Both the evaluated screen and its twin in code count from this id, so that differing ids cannot
// come from different starting points.
constexpr uint64_t kFirstId = 5000;
const Path kReferenceFolder{PathRoot::DataDirectory, "json/reference"};

class ReferenceScreens : public test::LentScreenServices {};

TEST_F(ReferenceScreens, EveryKindDrawsAsTheSameScreenWrittenInCode) {
    const auto document = loadJson(kReferenceFolder.join("every-kind.json"));
    ASSERT_TRUE(document.ok()) << document.error().text();
    const LogCapture log(morvane::LogLevel::Warning);
    // Declared outside the block because it is compared after the first driver has been destroyed.
    DrawList evaluated;
    uint64_t widgets = 0;
    {
        GuiDriver driver([&] {
            EvaluatorImpl evaluator(gui(), kFirstId);
            evaluator.evalForest(document.value());
            // The evaluator moves nextId on as it hands out ids, so the difference is the number
            // used: ending at 5140 would give 140.
            widgets = evaluator.nextId - kFirstId;
        });
        evaluated = driver.drawList();
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>());
    // Keeps the comparison below from passing on two nearly empty screens.
    EXPECT_GE(widgets, 140u);
    GuiDriver twin([] { test::everyKindInCode(kFirstId); });
    test::expectSameDrawLists(evaluated, twin.drawList());
}

TEST_F(ReferenceScreens, EvaluatingEveryKindAgainAndAgainTakesNoMoreMemory) {
    const Path file = kReferenceFolder.join("every-kind.json");
    GuiDriver driver([&] { evalPath(file, gui(), 1); });
    // The first frames make the cells, the interned texts and the zones that later frames reuse. The texts that the
    // zones keep change length with their values, so a few bytes come and go; an allocation kept by each evaluation
    // would add 10,000 of them.
    const auto mostInUseOver = [&](int frames) {
        // The peak is compared rather than the last reading, since usage goes up and down from
        // frame to frame.
        uint64_t most = 0;
        for (int frame = 0; frame < frames; ++frame) {
            driver.frame();
            most = std::max(most, morvane::test::heapBytesInUse());
        }
        return most;
    };
    constexpr uint64_t kComingAndGoing = 256;
    // Must run before the long measurement, because its peak includes the warm-up and becomes the
    // baseline. With a peak of 1,000,000 bytes, the later frames may reach 1,000,256.
    const uint64_t first = mostInUseOver(100);
    EXPECT_LE(mostInUseOver(10'000), first + kComingAndGoing);
}

TEST_F(ReferenceScreens, EveryReferenceScreenDrawsWithoutAWarning) {
    const auto files = kReferenceFolder.listFiles("*.json");
    // Without this, an empty folder would let the loop pass without checking a single screen.
    ASSERT_GE(files.size(), 14u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename());
        // A new capture for each file ties a warning to the file named in the trace.
        const LogCapture log(morvane::LogLevel::Warning);
        GuiDriver driver([&] { evalPath(file, gui(), 1); });
        EXPECT_EQ(log.lines(), std::vector<std::string>());
        EXPECT_GT(driver.drawList().items.size(), 1u);
        // Their headings are translation ids, which show their English text.
        for (const DrawItem& item : driver.drawList().items)
            EXPECT_FALSE(std::string_view(item.text.text.text()).starts_with("Screens.")) << item.text.text.text();
    }
}

TEST_F(ReferenceScreens, TheOpenFileScreenDrawsWithoutAWarningAtItsOwnSeed) {
    const LogCapture log(morvane::LogLevel::Warning);
    GuiDriver driver([] { evalOpenFileScreen(gui()); });
    EXPECT_EQ(log.lines(), std::vector<std::string>());
    EXPECT_TRUE(driver.shows("Open a scene"));
    EXPECT_TRUE(driver.shows("Bear.zeltscene"));
    // Its ids start where the seed puts them, apart from those of the dialog around it.
    bool found = false;
    const auto expected = firstIdOf(openFileScreen(), kOpenFileScreenSeed);
    // A std::function because the lambda calls itself by name to walk down through the children.
    std::function<void(const Zone&)> visit = [&](const Zone& zone) {
        found |= zone.id == expected;
        for (const Zone& child : zone.children())
            visit(child);
    };
    visit(*gui().engine().laidOutRoot());
    EXPECT_TRUE(found);
    // Shows that the id depends on the seed; otherwise finding it above would not prove that the
    // screen used its own.
    EXPECT_NE(expected, firstIdOf(openFileScreen(), 1));
}

TEST_F(ReferenceScreens, ASwitchInOneFileTurnsASelectInAnother) {
    const auto checkboxes = kReferenceFolder.join("checkboxes.json");
    const auto select = kReferenceFolder.join("select.json");
    // Both files are drawn in the same frame with different seeds, 1 and 2, so the cell named Grid
    // is what links them.
    GuiDriver driver([&] {
        evalPath(checkboxes, gui(), 1);
        evalPath(select, gui(), 2);
    });
    // Read only once the driver exists, and used as the starting point so that the test holds for
    // either initial value. If it is true, the text must go from "The grid is on" to "The grid is
    // off".
    const bool before = *NamedCellStore::find<bool>("Grid");
    EXPECT_TRUE(driver.shows(before ? "The grid is on" : "The grid is off"));
    driver.click(driver.boxOf("Grid").center());
    // The cell shows that the click was stored, and the text below shows that the other file
    // follows it.
    EXPECT_EQ(*NamedCellStore::find<bool>("Grid"), !before);
    EXPECT_TRUE(driver.shows(before ? "The grid is off" : "The grid is on"));
}

} // namespace
} // namespace zq

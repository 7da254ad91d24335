/*
 * Feeds a running program keys, wheel notches and clicks, and checks from its log how they arrive
 * and how its frames are timed. The input tests note the log's length, act, and pass that mark to
 * entries, which picks out what was logged from there on. The last test measures frames with a
 * stopwatch instead.
 */
#include <gmock/gmock.h>

#include "engine/core/Clock.h"
#include "engine/core/Text.h"
#include "tests/e2e/harness/RunningApp.h"

namespace morvane::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

/// What follows `prefix` in the lines after `mark`.
std::vector<std::string> entries(RunningApp& app, size_t mark, std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& line : splitString(app.log().substr(mark), '\n')) {
        // The prefix may stand anywhere in a line: one that ends in "Input: wheel at 120" gives
        // "120".
        if (const size_t at = line.find(prefix); at != std::string::npos)
            found.push_back(line.substr(at + prefix.size()));
    }
    return found;
}

TEST(Frames, KeysAndTheWheelArriveWithTheirOwnModifiers) {
    const Desktop desktop;
    const Installation installation;
    RunningApp app(desktop, installation);
    app.moveTo({800, 500});

    app.holdKey("ctrl");
    size_t mark = app.log().size();
    app.tap("z");
    app.releaseKey("ctrl");
    app.tap("z");
    app.type("7");
    EXPECT_THAT(entries(app, mark, "Input: edit code "),
                ElementsAre("0x10000163", "0x1000005a", "0x0000007a", "0x10000037", "0x00000037"));

    mark = app.log().size();
    app.scroll(3);
    // The wheel's values are a running position, not steps: three notches of 120 end at 360.
    EXPECT_THAT(entries(app, mark, "Input: wheel at "), ElementsAre("120", "240", "360"));
}

TEST(Frames, ClicksWithinOneLongFrameAreSeenOneByOne) {
    const Desktop desktop;
    const Installation installation;
    RunningApp app(desktop, installation);
    const Vec2i origin = desktop.position(app.window());
    const size_t mark = app.log().size();

    app.stallDuring([&] {
        for (const int x : {700, 900}) {
            // xdotool takes screen coordinates while the log gives the window's, hence the added
            // origin.
            desktop.xdotool({"mousemove", std::to_string(origin.x + x), std::to_string(origin.y + 400), "click",
                             "--delay", "100", "2", "sleep", "0.1"});
        }
    });
    const size_t end = app.waitForLog("Input: button Release Middle at 900, 400\n");

    EXPECT_THAT(entries(app, mark, "Input: button "),
                ElementsAre("Press Middle at 700, 400", "Release Middle at 700, 400", "Press Middle at 900, 400",
                            "Release Middle at 900, 400"));
    const size_t press = app.waitForLog("Input: button Press Middle at 900, 400\n");
    // A frame is logged between the last press and its release, so the two were not taken in one
    // frame.
    EXPECT_LT(app.waitForLog("Frame ", press), end);
    // However long the stall was, the updates are told of a tenth of a second.
    std::vector<std::string> frameTimes = entries(app, mark, "done: dt ");
    // The times compare as text, which sorts like numbers while one digit stands before the point.
    EXPECT_EQ(*std::ranges::max_element(frameTimes), "0.1000");
}

TEST(Frames, TheRateOverrideHoldsTheFramesBack) {
    const Desktop desktop;
    const Installation installation;
    installation.setPreferences("app.targetRefreshOverride: 30\n");
    RunningApp app(desktop, installation);

    // A busy machine only makes it slower. Each sleep is cut to whole milliseconds.
    const Stopwatch stopwatch;
    app.waitForFrames(30);
    // Thirty frames of 33.3 ms, each allowed 1 ms less, make about 0.97 s.
    EXPECT_GE(stopwatch.seconds(), 30 * (1.0 / 30 - 0.001));
}

} // namespace
} // namespace morvane::test

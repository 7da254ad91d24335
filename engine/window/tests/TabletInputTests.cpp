#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/platform/ChildProcess.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/input/InputDevice.h"
#include "engine/window/input/TabletInputWrangler.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedVariable.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoTablet = "Tablet input not available: no tablets";

/// Clicks inside the window with the test display's pointer, as a user's mouse would.
void clickInside(const Window& window) {
    const auto clicker = platform::ChildProcess::start(
        {.arguments = {"xdotool", "mousemove", "--window", std::to_string(window.nativeHandle()), "40", "30", "sleep",
                       "0.1", "click", "1"}});
    ASSERT_TRUE(clicker);
    ASSERT_EQ(clicker->wait(10s), 0) << clicker->errorOutput();
}

// The display of the tests has no tablet. The source's own connection must leave the window library its clicks: only
// one client may take a window's presses.
TEST(TabletInput, WithoutATabletTheSourceSaysSoOnceAndTheMouseStillClicks) {
    const test::LogCapture log;
    settings::windowVisible.set(true);
    PlatformWindowManager windows;
    ASSERT_TRUE(windows.createWindow("Tablet"));
    EXPECT_FALSE(windows.tablet().isActive());

    clickInside(windows.window());
    bool pressed = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         !pressed && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
        windows.pumpMessages();
        pressed = windows.mouse().isDown(MouseButton::Left);
    }
    EXPECT_TRUE(pressed);
    EXPECT_EQ(log.count(kNoTablet), 1);
    EXPECT_EQ(queryPenStatus().contact, PenContact::None);
    EXPECT_TRUE(makeTouchInputDevice().absolutePositions.empty());
}

TEST(TabletInput, TheSourceStaysOffWhenAskedTo) {
    const test::LogCapture log;
    settings::wintabFail.set(true);
    PlatformWindowManager windows;
    ASSERT_TRUE(windows.createWindow("Tablet"));
    settings::wintabFail.set(false);
    EXPECT_FALSE(windows.tablet().isActive());
    EXPECT_TRUE(log.contains("Tablet: intentional failure; see Config Property 'debug.wintabFail'"));
    EXPECT_FALSE(log.contains(kNoTablet));
}

TEST(TabletInput, ASourceThatCannotStartIsReportedAsAFailureAndOneTurnedOffIsNot) {
    analytics::test::RecordingAnalytics analytics;
    {
        const test::ScopedVariable display("DISPLAY", ":1999");
        TabletInputWrangler tablet;
        tablet.open(0);
        EXPECT_FALSE(tablet.isActive());
    }
    ASSERT_EQ(analytics.types(), std::vector<std::string>{"error/startup-failure"});
    const analytics::Event& event = analytics.events[0];
    EXPECT_EQ(*event.find("event.workflow"), "STABILITY");
    EXPECT_EQ(*event.find("event.subcategory"), "InputDevice");
    EXPECT_EQ(*event.find("vendor", analytics::kDimensionsScope), "wacom");
    EXPECT_EQ(*event.find("message", analytics::kDimensionsScope), "the display has no X input extension 2.2");

    analytics.events.clear();
    settings::wintabFail.set(true);
    TabletInputWrangler tablet;
    tablet.open(0);
    settings::wintabFail.set(false);
    EXPECT_TRUE(analytics.events.empty());
}

TEST(TabletInput, DevicesReadTheInjectedPenAndFingers) {
    PlatformWindowManager windows;
    windows.createHeadlessWindow({800, 600});
    PenState pen{.inRange = true, .touching = true, .barrel = true, .x = 12.7f, .y = 30.2f, .pressure = 0.5f};
    pen.tiltX = 0.3f;
    pen.tiltY = 0.4f;
    windows.tablet().inject({.pen = pen, .fingers = {{3, 10, 20}, {5, 30.5f, 40}}});

    const InputDevice device = makePenInputDevice();
    EXPECT_EQ(device.getAbsolutePosition(PenInputs::Position), Vec2(12, 30));
    EXPECT_EQ(device.getUnsignedAnalog(PenInputs::Pressure), 0.5f);
    EXPECT_FLOAT_EQ(device.getSignedAnalog(PenInputs::Tilt), 0.5f);
    EXPECT_FLOAT_EQ(device.getSignedAnalog(PenInputs::Rotation), std::atan2(0.4f, 0.3f));
    EXPECT_TRUE(device.getButton(PenInputs::First));
    EXPECT_EQ(queryPenStatus().contact, PenContact::Touching);

    const InputDevice touch = makeTouchInputDevice();
    ASSERT_EQ(touch.absolutePositions.size(), 2u);
    EXPECT_EQ(touch.absolutePositions[1].name, "FingerPos_1");
    EXPECT_EQ(touch.getAbsolutePosition(1), Vec2(30.5f, 40));

    // Out of range, what the pen last said means nothing.
    pen.inRange = false;
    windows.tablet().inject({.pen = pen});
    const InputDevice away = makePenInputDevice();
    EXPECT_EQ(away.getAbsolutePosition(PenInputs::Position), Vec2());
    EXPECT_EQ(away.getSignedAnalog(PenInputs::Tilt), 0);
    EXPECT_EQ(away.getSignedAnalog(PenInputs::Rotation), 0);
    EXPECT_FALSE(away.getButton(PenInputs::First));
    EXPECT_EQ(queryPenStatus().contact, PenContact::None);
}

} // namespace
} // namespace morvane

/*
 * Checks how pen and touch input starts, what it logs and reports when it cannot, how the input
 * devices read its state, and how its events end the window's rest. Tests that call createWindow()
 * use the real test display, and one of them needs xdotool; the others inject states into a
 * headless window or work on a wrangler or an event directly. A scripted source stands in for the
 * tablet where the order of events matters: send() queues a state, the wrangler polls it, and the
 * test reads the result. The setting wintabFail is shared by the tests, so it is turned on just
 * around the opening of a tablet.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Expected once where no tablet is found, and expected to be absent where the tablet was turned
// off, since the two reasons must not be mixed up.
constexpr const char* kNoTablet = "WinTab not available: no tablets";

/// Clicks inside the window with the test display's pointer, as a user's mouse would.
void clickInside(const Window& window) {
    // One xdotool run does three things in turn: it moves the pointer to (40, 30) measured from
    // the window's corner, sleeps 0.1 seconds, and clicks button 1.
    const auto clicker = platform::ChildProcess::start(
        {.arguments = {"xdotool", "mousemove", "--window", std::to_string(window.nativeHandle()), "40", "30", "sleep",
                       "0.1", "click", "1"}});
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(clicker);
    ASSERT_EQ(clicker->wait(10s), 0) << clicker->errorOutput();
}

// The display of the tests has no tablet. The source's own connection must leave the window library its clicks: only
// one client may take a window's presses.
TEST(TabletInput, WithoutATabletTheSourceSaysSoOnceAndTheMouseStillClicks) {
    // Created before the window, so that it catches what the start logs.
    const test::LogCapture log;
    settings::windowVisible.set(true);
    PlatformWindowManager windows;
    ASSERT_TRUE(windows.createWindow("Tablet"));
    EXPECT_FALSE(windows.tablet().isActive());

    clickInside(windows.window());
    bool pressed = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 2min;
         !pressed && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
        // The button is read after every pump, because the click's release follows soon and a
        // later frame may show the button up again.
        windows.pumpMessages();
        pressed = windows.mouse().isDown(MouseButton::Left);
    }
    EXPECT_TRUE(pressed);
    // Counted after all the pumping, so a message repeated in each frame would fail here too.
    EXPECT_EQ(log.count(kNoTablet), 1);
    EXPECT_EQ(queryPenStatus().contact, PenContact::None);
    EXPECT_TRUE(makeTouchInputDevice().absolutePositions.empty());
}

// What the log of a start shows of the window's input: the sources in the order that they start, after the window.
TEST(TabletInput, TheWindowLogsItsInputSourcesInTheOrderThatTheyStart) {
    const test::LogCapture log;
    PlatformWindowManager windows;
    ASSERT_TRUE(windows.createWindow("Tablet"));

    std::vector<std::string> steps;
    for (const std::string& line : log.lines()) {
        for (const char* step :
             {"Create window", "Initialize WindowsPenInputWrangler", "Initialize WintabInputWrangler",
              "Initialize MouseInputWrangler", "Setup window message loop"}) {
            // Lines that match no step are skipped and a step logged twice is added twice, so the
            // comparison below checks the order and that each step is logged once.
            if (line.find(step) != std::string::npos) steps.push_back(step);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"Create window", "Initialize WindowsPenInputWrangler",
                                               "Initialize WintabInputWrangler", "Initialize MouseInputWrangler",
                                               "Setup window message loop"}));
}

TEST(TabletInput, TurnedOffTheTabletSaysSoAndNotThatTabletsAreMissing) {
    const test::LogCapture log;
    settings::wintabFail.set(true);
    PlatformWindowManager windows;
    ASSERT_TRUE(windows.createWindow("Tablet"));
    // Opening the window is what reads the setting, so it can be put back before the checks.
    settings::wintabFail.set(false);
    EXPECT_FALSE(windows.tablet().isActive());
    EXPECT_TRUE(log.contains("Wintab: intentional failure; see Config Property 'debug.wintabFail'"));
    EXPECT_FALSE(log.contains(kNoTablet));
}

TEST(TabletInput, ASourceThatCannotStartIsReportedAsAFailureAndOneTurnedOffIsNot) {
    // Has to exist before the wrangler opens, so that it records the failure event.
    analytics::test::RecordingAnalytics analytics;
    {
        // The start is expected to fail on this display. The block limits the override to the
        // first half of the test.
        const test::ScopedVariable display("DISPLAY", ":1999");
        TabletInputWrangler tablet;
        tablet.open(0, nullptr);
        EXPECT_FALSE(tablet.isActive());
    }
    // Exactly one event is required, which also makes the access to the first element below valid.
    ASSERT_EQ(analytics.types(), std::vector<std::string>{"error/startup-failure"});
    const analytics::Event& event = analytics.events[0];
    EXPECT_EQ(*event.find("event.workflow"), "STABILITY");
    EXPECT_EQ(*event.find("event.subcategory"), "InputDevice");
    EXPECT_EQ(*event.find("vendor", analytics::kDimensionsScope), "wacom");
    EXPECT_EQ(*event.find("message", analytics::kDimensionsScope), "the display has no X input extension 2.2");

    // Leaves only events of the second opening to be counted. Being turned off is a choice and not
    // a failure, so none may come.
    analytics.events.clear();
    settings::wintabFail.set(true);
    TabletInputWrangler tablet;
    tablet.open(0, nullptr);
    settings::wintabFail.set(false);
    EXPECT_TRUE(analytics.events.empty());
}

TEST(TabletInput, TheFailureEventCarriesTheVendorAndTheMessageOnlyWhenGiven) {
    const struct {
        std::optional<std::string_view> vendor, message;
    } cases[] = {
        {std::nullopt, std::nullopt}, {"wacom", std::nullopt}, {std::nullopt, "no driver"}, {"wacom", "no driver"}};
    for (const auto& [vendor, message] : cases) {
        const analytics::Event event = makeInputDeviceStartupFailureEvent(vendor, message);
        EXPECT_EQ(*event.find("event.subtype"), "startup-failure");
        const std::string* vendorShown = event.find("vendor", analytics::kDimensionsScope);
        const std::string* messageShown = event.find("message", analytics::kDimensionsScope);
        // find() gives null for a field that the event lacks, which is mapped to nullopt. A field
        // that is present but empty would therefore not pass for one that was left out.
        EXPECT_EQ(vendorShown ? std::optional<std::string_view>(*vendorShown) : std::nullopt, vendor);
        EXPECT_EQ(messageShown ? std::optional<std::string_view>(*messageShown) : std::nullopt, message);
    }
}

TEST(TabletInput, DevicesReadTheInjectedPenAndFingers) {
    PlatformWindowManager windows;
    windows.createHeadlessWindow({800, 600});
    // The fractions matter: the pen's position is expected as (12, 30), so 12.7 is cut and not
    // rounded to 13. Fingers keep theirs, as the 30.5 below shows.
    PenState pen{.inRange = true, .touching = true, .x = 12.7f, .y = 30.2f, .pressure = 0.5f};
    pen.buttons[0] = true;
    pen.tiltX = 0.3f;
    pen.tiltY = 0.4f;
    windows.tablet().inject({.pen = pen, .fingers = {{3, 10, 20}, {5, 30.5f, 40}}});

    const InputDevice device = makePenInputDevice();
    EXPECT_EQ(device.getAbsolutePosition(PenInputs::Position), Vec2(12, 30));
    EXPECT_EQ(device.getUnsignedAnalog(PenInputs::Pressure), 0.5f);
    // Tilt is the length of the two tilts together, the root of 0.09 + 0.16, which is 0.5.
    // Rotation is the direction of the same pair, with tiltY as the first argument of atan2.
    EXPECT_FLOAT_EQ(device.getSignedAnalog(PenInputs::Tilt), 0.5f);
    EXPECT_FLOAT_EQ(device.getSignedAnalog(PenInputs::Rotation), std::atan2(0.4f, 0.3f));
    EXPECT_TRUE(device.getButton(PenInputs::First)) << "the tip is the first button";
    EXPECT_FALSE(device.getButton(PenInputs::Second));
    EXPECT_EQ(queryPenStatus().contact, PenContact::Touching);

    const InputDevice touch = makeTouchInputDevice();
    ASSERT_EQ(touch.absolutePositions.size(), 2u);
    // The number in the name is the finger's place in the list, counted from 0, and not the 5 that
    // it was injected with.
    EXPECT_EQ(touch.absolutePositions[1].name, "FingerPos_1");
    EXPECT_EQ(touch.getAbsolutePosition(1), Vec2(30.5f, 40));

    // The barrel button alone, with the tip up.
    PenState barrel = pen;
    // The copy still has touching set, so the first button is shown to follow buttons[0] and not
    // the contact.
    barrel.buttons[0] = false;
    barrel.barrel = barrel.buttons[1] = true;
    windows.tablet().inject({.pen = barrel});
    EXPECT_FALSE(makePenInputDevice().getButton(PenInputs::First));
    EXPECT_TRUE(makePenInputDevice().getButton(PenInputs::Second));

    // Out of range, what the pen last said means nothing.
    pen.inRange = false;
    // Only inRange has changed. Position, tilts and buttons[0] still hold their old values, yet
    // the device has to answer with zeros and no button.
    windows.tablet().inject({.pen = pen});
    const InputDevice away = makePenInputDevice();
    EXPECT_EQ(away.getAbsolutePosition(PenInputs::Position), Vec2());
    EXPECT_EQ(away.getSignedAnalog(PenInputs::Tilt), 0);
    EXPECT_EQ(away.getSignedAnalog(PenInputs::Rotation), 0);
    EXPECT_FALSE(away.getButton(PenInputs::First));
    EXPECT_EQ(queryPenStatus().contact, PenContact::None);
}

/// A source whose events the test sends, each with the state that it leaves the tablet in.
class ScriptedTabletSource final : public TabletSource {
public:
    // The lock is let go before the notification, so a thread woken by it does not run straight
    // into a held mutex.
    void send(TabletState state) {
        {
            const std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(state));
        }
        m_changed.notify_all();
    }
    /// How many events `poll` has read.
    size_t read() const {
        const std::lock_guard lock(m_mutex);
        return m_read;
    }

    // Takes all queued states in order, so the last one stays and those before it are overwritten,
    // while read() counts every one. Three queued states raise the count by 3 and leave the third.
    // The result is false even when something was read.
    bool poll() override {
        const std::lock_guard lock(m_mutex);
        for (TabletState& state : m_events)
            m_state = std::move(state);
        m_read += m_events.size();
        m_events.clear();
        return false;
    }
    // Leaves the events in the queue for poll(), so another call before that poll returns at once.
    bool waitForEvents() override {
        std::unique_lock lock(m_mutex);
        // The condition is checked before sleeping and after each wake-up, so an event sent before
        // the wait began is not missed and a spurious wake-up does not end it.
        m_changed.wait(lock, [this] { return m_interrupted || !m_events.empty(); });
        // Takes the interruption back as it reports it: this call gives false, even with events
        // queued, and the next one waits as usual.
        return !std::exchange(m_interrupted, false);
    }
    void interruptWait() override {
        {
            const std::lock_guard lock(m_mutex);
            // Set under the lock, or it could fall between the waiter's check and its sleep, and
            // the notification would be lost.
            m_interrupted = true;
        }
        m_changed.notify_all();
    }
    void takeTouches(bool take) override { m_takesTouches = take; }
    bool takesTouches() const { return m_takesTouches; }
    // Refers to the source's own state, which the next poll() with events overwrites.
    const TabletState& state() const override { return m_state; }
    std::span<const TabletDevice> devices() const override { return m_devices; }
    void setDevices(std::vector<TabletDevice> devices) { m_devices = std::move(devices); }
    // Hands a failure over once; after that the text is empty, which stands for no failure.
    std::string takeReadFailure() override { return std::exchange(m_readFailure, {}); }
    /// The next poll's reading of the pen fails so, leaving the state as it was.
    void failReading(std::string why) { m_readFailure = std::move(why); }

private:
    // Starts as true, so a test that finds false knows that the wrangler asked for it.
    bool m_takesTouches = true;
    // Guards the queue, the count and the interruption. It is mutable because read() is const and
    // locks it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TabletState> m_events;
    size_t m_read = 0;
    bool m_interrupted = false;
    TabletState m_state;
    std::vector<TabletDevice> m_devices{{.id = 12, .kind = TabletDevice::Kind::Pen}};
    std::string m_readFailure;
};

TEST(TabletInput, AFailedReadingOfThePenIsAWarningOnceAndKeepsWhatThePenDidBefore) {
    const test::LogCapture log;
    auto owned = std::make_unique<ScriptedTabletSource>();
    // Taken before the ownership moves to the wrangler, and usable for as long as the wrangler
    // keeps this source.
    ScriptedTabletSource& source = *owned;
    TabletInputWrangler tablet;
    tablet.open(std::move(owned), nullptr);
    // penDevice names the pen with id 12 that the scripted source lists by default.
    const TabletState touching{.pen = {.inRange = true, .touching = true, .x = 40, .y = 30, .pressure = 0.5f},
                               .penDevice = 12};
    source.send(touching);
    tablet.pump();

    source.failReading("BadDevice, invalid or uninitialized input device");
    tablet.pump();
    // The first pump has taken the failure, so this one finds none, and the warning is counted
    // once.
    tablet.pump();
    EXPECT_EQ(tablet.state(), touching);
    EXPECT_EQ(log.count("[W]: BadDevice, invalid or uninitialized input device"), 1);
}

// The window's rest waits on the tablet's connection too: a pen that comes into range ends it at once, and events
// that leave the tablet as it was, such as the pointer's moves over other windows, are read and the rest goes on.
TEST(TabletInput, ThePensEventsEndTheWindowsRestAtOnceUnlessTheyChangeNothing) {
    using Clock = std::chrono::steady_clock;
    PlatformWindowManager windows;
    windows.createHeadlessWindow({800, 600});
    auto owned = std::make_unique<ScriptedTabletSource>();
    ScriptedTabletSource& source = *owned;
    // The callback is how the source's events reach a window that is resting. Where a test passes
    // null instead, no window rests and the test calls pump() where it needs one.
    windows.tablet().open(std::move(owned), [&windows] { windows.window().wake(); });
    // Discards any activity left from the creation and the opening, so that the checks below see
    // only what the source sends.
    windows.takeActivity();

    // An empty state equals the one that the tablet starts with, so it is an event without a
    // change.
    source.send({});
    constexpr auto kRest = 100ms;
    // It is not certain which rest will read the event, so rests are repeated until one has, for
    // up to 30 seconds. Each of them must last its full 100 ms, including the one in which the
    // event arrives.
    for (const auto deadline = Clock::now() + 30s; source.read() == 0 && Clock::now() < deadline;) {
        const auto started = Clock::now();
        windows.waitForInput(kRest);
        EXPECT_GE(Clock::now() - started, kRest);
    }
    EXPECT_EQ(source.read(), 1u);
    EXPECT_FALSE(windows.takeActivity());

    constexpr auto kLongRest = 120s;
    source.send({.pen = {.inRange = true, .x = 40, .y = 30}, .penDevice = 12});
    const auto started = Clock::now();
    windows.waitForInput(kLongRest);
    // The limit of 60 seconds leaves room for a slow machine and still cannot be met by a rest
    // that ran its full 120.
    EXPECT_LT(Clock::now() - started, kLongRest / 2);
    EXPECT_EQ(source.read(), 2u);
    EXPECT_TRUE(windows.takeActivity());
}

// Turned off, the tablet still serves the pen, as the window system's pointer reports it; the fingers stay the
// window system's, whatever the program asks for.
TEST(TabletInput, TurnedOffTheTabletServesThePenAloneAndLeavesTheFingersToTheWindowSystem) {
    const test::LogCapture log;
    auto owned = std::make_unique<ScriptedTabletSource>();
    ScriptedTabletSource& source = *owned;
    // Replaces the default pen before the opening, so the wrangler finds a touch screen only.
    source.setDevices({{.id = 12, .kind = TabletDevice::Kind::Touch}});
    settings::wintabFail.set(true);
    TabletInputWrangler tablet;
    tablet.open(std::move(owned), nullptr);
    settings::wintabFail.set(false);
    EXPECT_TRUE(log.contains("Wintab: intentional failure; see Config Property 'debug.wintabFail'"));
    EXPECT_FALSE(log.contains(kNoTablet));
    EXPECT_FALSE(source.takesTouches());
    EXPECT_FALSE(tablet.isActive()) << "a touch screen alone serves no pen";

    source.setDevices({{.id = 12, .kind = TabletDevice::Kind::Touch}, {.id = 14, .kind = TabletDevice::Kind::Pen}});
    // The program asks for the fingers, and the source must not be told to take them while the
    // tablet was opened turned off.
    tablet.takeTouches(true);
    EXPECT_FALSE(source.takesTouches());
    // The scripted source sends its finger whatever it was told about touches, so the wrangler
    // itself has to leave it out while it passes the pen on.
    source.send({.pen = {.inRange = true, .touching = true, .x = 40, .y = 30, .pressure = 0.5f},
                 .fingers = {{3, 10, 20}},
                 .penDevice = 14});
    tablet.pump();
    EXPECT_TRUE(tablet.isActive());
    EXPECT_EQ(tablet.state().pen.pressure, 0.5f);
    EXPECT_TRUE(tablet.state().pen.inRange);
    EXPECT_TRUE(tablet.state().fingers.empty());

    // Opened again with the tablet on, the fingers are the program's once more.
    auto again = std::make_unique<ScriptedTabletSource>();
    ScriptedTabletSource& second = *again;
    // The wrangler now owns another source, so the first reference is not used from here on. The
    // setting is off again, and this opening must not remember the refusal.
    tablet.open(std::move(again), nullptr);
    second.send({.fingers = {{3, 10, 20}}});
    tablet.pump();
    EXPECT_EQ(tablet.state().fingers.size(), 1u);
    // The source begins by taking touches, so false is asked for first; only then does the true
    // below show that the request is passed on.
    tablet.takeTouches(false);
    EXPECT_FALSE(second.takesTouches());
    tablet.takeTouches(true);
    EXPECT_TRUE(second.takesTouches());
}

} // namespace
} // namespace morvane

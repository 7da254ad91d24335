/*
 * Injects pen and finger states into the window's tablet and checks the inputs, gesture reports
 * and developer text that follow from them. An injected state is delivered by the next pump, read
 * by the binder's update and then seen by the checks, so each helper injects and runs one frame.
 * Movements and pinches are differences between successive frames, which makes the order of the
 * calls part of each test. The mouse is driven beside the tablet to show which device has the say
 * when both report.
 */
#include <gmock/gmock.h>

#include "editor/input/InputBinder.h"
#include "editor/input/PenAndMouseView.h"
#include "editor/input/ShortcutManager.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedUser.h"

namespace zq {
namespace {

using enum NamedInput;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// Half the height is 250 pixels, the unit of mapped positions: (750, 125) lies 250 right of the
// centre and 125 above it, which gives (1, 0.5).
constexpr Vec2i kWindow{1000, 500};

class PenAndTouch : public testing::Test {
protected:
    PenAndTouch() {
        windows.createHeadlessWindow(kWindow);
        ShortcutManager::instance().reloadShortcuts();
        frame();
    }
    // The setting is global and outlives the fixture, so it is put back here, where it also
    // happens if a test stops early at a failed assertion.
    ~PenAndTouch() override { morvane::settings::enableMultitouch.set(true); }

    void frame() {
        windows.pumpMessages();
        binder.update();
        g_signals.publish();
    }

    /// A frame in which the pen reads so.
    void pen(PenState state) {
        // The state holds no fingers, so a pen frame also lifts any that were down. In the same
        // way a finger frame carries a default pen.
        windows.tablet().inject({.pen = state});
        frame();
    }
    /// A frame with these fingers down, in pixels.
    void fingers(std::vector<Vec2> positions) {
        // A finger's index serves as its id, so the first position in the list is the same finger
        // from one frame to the next.
        TabletState state;
        for (size_t i = 0; i < positions.size(); ++i)
            state.fingers.push_back({uint32_t(i), positions[i].x, positions[i].y});
        windows.tablet().inject(state);
        frame();
    }

    static PenState hovering(Vec2 at) { return {.inRange = true, .hovering = true, .x = at.x, .y = at.y}; }
    static PenState touching(Vec2 at, float pressure) {
        return {.inRange = true, .touching = true, .x = at.x, .y = at.y, .pressure = pressure};
    }

    PlatformWindowManager windows;
    test::ScriptedUser user{windows.input()};
    InputBinder binder;
};

TEST_F(PenAndTouch, AHoveringPenMovesThePointerAndOnlyItsPressureActs) {
    pen(hovering({750, 125}));
    EXPECT_EQ(binder.vector(PointerPosition), (Vec2{1, 0.5f}));
    // The logical position stays in pixels from the window's corner, with just y negated.
    EXPECT_EQ(binder.vector(PointerLogical), (Vec2{750, -125}));
    EXPECT_EQ(binder.value(PrimaryActionDesktop), 0);
    EXPECT_FALSE(binder.isDown(PrimaryAction));

    // The tip holds the mouse's left button down as well; the pressure says how much.
    user.press(MouseButton::Left);
    // Button and pen act together, and the pressure of 0.5 must win over the full 1 that the
    // button alone would give.
    pen(touching({750, 125}, 0.5f));
    EXPECT_TRUE(binder.isDown(PrimaryAction));
    EXPECT_EQ(binder.value(PrimaryActionDesktop), 0.5f);
    EXPECT_EQ(binder.value(PrimaryAction), 0.5f);
    EXPECT_EQ(binder.value(StrokeParamA), 0.5f);

    // Without the pen, the button alone presses fully.
    pen({});
    // The button is still held from above, so this is its own value once the pen has gone.
    EXPECT_EQ(binder.value(PrimaryAction), 1);
    EXPECT_EQ(binder.vector(PointerLogical), (Vec2{0, 0}));
}

TEST_F(PenAndTouch, APenMovesThePointerByItsMappedPositionsAndTheMouseByWindowHeights) {
    pen(hovering({500, 250}));
    pen(hovering({550, 200}));
    // 50 pixels over half the height, 250, make 0.2. The mouse below makes the same move and gets
    // 50 / 500 = 0.1.
    EXPECT_EQ(binder.vector(PointerDelta), (Vec2{0.2f, 0.2f}));

    // An empty pen state takes the pen out of range, so that the mouse moves the pointer again.
    pen({});
    user.moveTo({500, 250});
    frame();
    user.moveTo({550, 200});
    frame();
    EXPECT_EQ(binder.vector(PointerDelta), (Vec2{0.1f, 0.1f}));

    PenState eraser = hovering({550, 200});
    eraser.inverted = eraser.eraser = true;
    eraser.tiltX = 0.3f;
    eraser.tiltY = 0.4f;
    pen(eraser);
    EXPECT_TRUE(binder.isDown(PenInverted));
    // The y of the tilt is the length of the two tilts, the root of 0.09 + 0.16, and the twist is
    // their direction.
    EXPECT_FLOAT_EQ(binder.vector(PenTilt).y, 0.5f);
    EXPECT_FLOAT_EQ(binder.value(PenTwist), std::atan2(0.4f, 0.3f));
}

TEST_F(PenAndTouch, OneFingerOrbitsAndTwoPanAndPinch) {
    fingers({{500, 250}});
    EXPECT_TRUE(binder.isDown(CameraModifier));
    EXPECT_TRUE(binder.isDown(CameraOrbit));
    EXPECT_FALSE(binder.isDown(CameraPan));
    EXPECT_EQ(binder.vector(PointerPosition), (Vec2{0, 0}));

    // A second finger moves the centre, which is no gesture.
    fingers({{500, 250}, {600, 250}});
    // The centre jumps from 500 to 550, which would read as a movement of 0.2 if a change in the
    // number of fingers did not restart the measuring.
    EXPECT_EQ(binder.vector(PointerDelta), (Vec2{0, 0}));
    EXPECT_TRUE(binder.isDown(CameraPan));
    EXPECT_FALSE(binder.isDown(CameraOrbit));

    fingers({{500, 200}, {600, 200}});
    // Both fingers rise by 50 pixels, 50 / 250 = 0.2, and stay 100 apart, so there is movement
    // without zoom.
    EXPECT_EQ(binder.vector(PointerDelta), (Vec2{0, 0.2f}));
    EXPECT_EQ(binder.value(CameraZoomIn), 0);

    // Apart by 40 pixels, the spread grows by 0.08; by far more, the zoom stops at 0.1 a frame.
    fingers({{480, 200}, {620, 200}});
    // The distance grows from 100 to 140, and 40 / 500 = 0.08. Zooming out reads the same amount
    // with its sign turned.
    EXPECT_FLOAT_EQ(binder.value(CameraZoomIn), 0.08f);
    EXPECT_FLOAT_EQ(binder.value(CameraZoomOut), -0.08f);
    fingers({{100, 200}, {900, 200}});
    // From 140 to 800 pixels would be 660 / 500 = 1.32, so the limit applies; going back to 140
    // meets the same limit the other way.
    EXPECT_FLOAT_EQ(binder.value(CameraZoomIn), 0.1f);
    fingers({{480, 200}, {620, 200}});
    EXPECT_FLOAT_EQ(binder.value(CameraZoomOut), 0.1f);

    // The wheel that a touch pad makes of the fingers does not zoom as well.
    user.scroll(2);
    fingers({{480, 200}, {620, 200}});
    EXPECT_EQ(binder.value(CameraZoomIn), 0);
    EXPECT_EQ(binder.value(ScrollDeltaDesktop), 0);
    // The wheel is kept from zoom and scrolling but not thrown away: it still reaches this input.
    EXPECT_TRUE(binder.isDown(MoreCopies));
}

TEST_F(PenAndTouch, SwitchingMultiTouchOffLiftsTheFingers) {
    fingers({{500, 250}});
    // Without this the checks at the end could pass because no finger had ever registered.
    ASSERT_TRUE(binder.isDown(CameraOrbit));
    morvane::settings::enableMultitouch.set(false);
    // Nothing new is injected, so the setting alone must make the fingers disappear.
    frame();
    EXPECT_THAT(binder.touch().absolutePositions, IsEmpty());
    EXPECT_FALSE(binder.isDown(CameraOrbit));
    EXPECT_FALSE(binder.isDown(CameraModifier));
}

TEST_F(PenAndTouch, GesturesAreReportedOnceARunAndTheMouseMakesNone) {
    analytics::test::RecordingAnalytics analytics;
    // A left drag drives the camera's orbit too, so this would be reported if the gesture were
    // judged by the input and not by the device.
    user.press(MouseButton::Left);
    for (const int x : {100, 300, 500}) {
        user.moveTo({x, 100});
        frame();
    }
    user.release(MouseButton::Left);
    frame();
    EXPECT_THAT(analytics.events, IsEmpty());

    for (const float x : {100, 150, 200})
        fingers({{x, 100}});
    // The fingers stay 100 pixels apart while their centre moves, which makes a pan and no zoom.
    for (const float x : {100, 150, 200})
        fingers({{x, 100}, {x + 100, 100}});
    // The centre stays at 300 while the distance grows from 200 to 500, which makes a zoom and no
    // second pan report.
    for (const float spread : {100, 150, 200, 250})
        fingers({{300 - spread, 100}, {300 + spread, 100}});
    // The match is exact in number and order: ten finger frames give one detection and one report
    // for each kind of gesture.
    EXPECT_THAT(analytics.types(), ElementsAre("info/detection", "success/multitouch-orbit", "success/multitouch-pan",
                                               "success/multitouch-zoom"));
    EXPECT_EQ(*analytics.events[0].find("vendor", analytics::kDimensionsScope), "unspecified");
    EXPECT_EQ(*analytics.events[0].find("device_name", analytics::kDimensionsScope), "multitouch");
    EXPECT_EQ(*analytics.events[1].find("event.workflow"), "AUTHORING");
}

TEST_F(PenAndTouch, TheDeveloperViewShowsEachDevice) {
    PenAndMouseView view;
    // The finger has id 7 but is listed as Finger 0 below, so the view numbers fingers by their
    // place in the list.
    windows.tablet().inject({.pen = touching({40, 60}, 0.25f), .fingers = {{7, 10, 20}}});
    frame();
    const std::vector<std::string> lines = view.lines(binder);
    EXPECT_THAT(lines, Contains("Pos: (40, 60)"));
    EXPECT_THAT(lines, Contains("Contact: In Contact"));
    EXPECT_THAT(lines, Contains("Pressure: 0.25"));
    EXPECT_THAT(lines, Contains("Button 6: UP"));
    EXPECT_THAT(lines, Contains("Finger 0: (10.000000, 20.000000)"));
    EXPECT_THAT(lines, Contains("Finger 1: No Contact"));
    EXPECT_THAT(lines, Contains("Finger 2: No Contact"));

    // Two clicks at the same spot are queued together; the later frames play them out and the
    // second becomes a double click.
    user.click({5, 5});
    user.click({5, 5});
    int32_t lastPress = -1, doubleClick = -1;
    bool wasDown = false;
    // The loop works out the expected frame numbers from the binder itself and calls the view in
    // the same frames, so both watch the same sequence of states.
    for (int i = 0; i < 6; ++i) {
        frame();
        const bool down = binder.mouse().getButton(MouseInputs::Left);
        // Only the change from up to down counts, so holding the button over several frames does
        // not move the number on.
        if (down && !wasDown) lastPress = binder.frameCounter();
        if (binder.mouse().getButton(MouseInputs::DoubleClick)) doubleClick = binder.frameCounter();
        wasDown = down;
        view.lines(binder);
    }
    // Both numbers start at -1, so this stops the test if no double click came within the six
    // frames.
    ASSERT_GT(doubleClick, 0);
    // No frame has run since the loop, so the view must remember the numbers after the button has
    // gone up.
    EXPECT_THAT(view.lines(binder), Contains(fmt::format("Single Frame: {}", lastPress)));
    EXPECT_THAT(view.lines(binder), Contains(fmt::format("Double Frame: {}", doubleClick)));
}

} // namespace
} // namespace zq

/*
 * Feeds hand-made headset snapshots and scripted mouse, wheel and key events into an InputBinder
 * and checks which named inputs come out down, with what values, poses and label places. Most
 * tests share one cycle: edit the fixture's headset, run frame(), read the binder. The binder
 * remembers the frame before (what was held, who has the work, the last pose), so the number and
 * order of frame() calls is part of what each test checks. Some tests need no fixture and call the
 * label checks or StickDirections directly. Settings outlive a test, so whatever a test changes
 * there is put back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "editor/input/InputBinder.h"
#include "editor/input/NamedInputInfo.h"
#include "editor/input/ShortcutManager.h"
#include "editor/settings/VrSettings.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/Clock.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedUser.h"
#include "tests/support/ExpectAssertion.h"

namespace zq {
namespace {

using enum NamedInput;
using morvane::VrHandInput;
using morvane::XrInputType;
using testing::ElementsAre;
namespace settings = morvane::settings;

// Indices into headset.hands by physical side. Which side is primary is a separate matter, decided
// by settings::isLeftHanded3d; with it off, the right hand is primary and the left is support.
constexpr int kLeft = 0, kRight = 1;

// Starts each test with a focused session, two located controllers and one frame already run, so
// the headset has the work before the test's first line.
class SpatialBinder : public testing::Test {
protected:
    SpatialBinder() {
        windows.createHeadlessWindow({800, 600});
        ShortcutManager::instance().reloadShortcuts();
        headset.session = headset.live = headset.focused = true;
        // A controller whose grip is not valid counts as lost and its controls read as released,
        // so without these flags the button tests would see nothing pressed.
        for (VrHandInput& hand : headset.hands)
            hand.gripValid = hand.aimValid = true;
        // The two grips lie evenly about x = 0, so their midpoint is (0, 0.4, 1). The test of the
        // head placed from the controllers relies on that point, and others compare with the right
        // hand's position.
        headset.hands[kLeft].gripPose = Pose::fromPosition({-0.2f, 0.4f, 1});
        headset.hands[kRight].gripPose = Pose::fromPosition({0.2f, 0.4f, 1});
        // This first frame has everything at rest, so a control that a test then holds is a change
        // against it and counts as a fresh press.
        frame();
    }
    // Done here rather than at the end of a test, so that it also happens after a failed ASSERT.
    // The binder itself turns the setting on when the left hand holds a stylus.
    ~SpatialBinder() override { settings::isLeftHanded3d.set(false); }

    // Runs one turn of input. The snapshot is handed over and the window's messages are pumped
    // before update(), so one update sees controller and mouse changes made for the same frame.
    // Tests edit headset and call this; an edit has no effect until then.
    void frame() {
        binder.setSpatialSnapshot(headset);
        windows.pumpMessages();
        binder.update();
        g_signals.publish();
    }

    // Moved by hand, and only in the stylus test, where the time between presses and the length of
    // a hold matter.
    morvane::ManualClock clock;
    PlatformWindowManager windows;
    // Built from windows, so it has to stay declared after it: members are constructed in the
    // order of declaration.
    test::ScriptedUser user{windows.input()};
    InputBinder binder;
    // Kept between frames: a button or trigger that a test sets stays held in each later frame
    // until the test clears it.
    SpatialSnapshot headset;
};

TEST_F(SpatialBinder, TheHeadsetTakesTheWorkWhenItIsShownAndTheMouseTakesItBack) {
    EXPECT_TRUE(binder.isDown(SpatialInputInUse));
    EXPECT_FALSE(binder.isDown(PointerInputInUse));
    user.moveTo({400, 300});
    frame();
    // By this second move there is an earlier position to have moved from, and the check comes
    // after it.
    user.moveTo({410, 300});
    frame();
    EXPECT_FALSE(binder.isDown(SpatialInputInUse));
    EXPECT_TRUE(binder.isDown(PointerInputInUse));
    // A button of a controller brings it back, while the session has the focus: one held as the focus comes back
    // does once it is pressed again.
    headset.focused = false;
    // Pressed while the session lacks the focus, and left held across its return, so the frame
    // after that has no new press to offer.
    headset.hands[kLeft].buttons = morvane::kVrButtonLower;
    frame();
    EXPECT_FALSE(binder.isDown(SpatialInputInUse));
    headset.focused = true;
    frame();
    EXPECT_FALSE(binder.isDown(SpatialInputInUse));
    // The release needs a frame of its own. Without it the binder would see the same button bit in
    // two successive frames, and so no new press.
    headset.hands[kLeft].buttons = 0;
    frame();
    headset.hands[kLeft].buttons = morvane::kVrButtonLower;
    frame();
    EXPECT_TRUE(binder.isDown(SpatialInputInUse));
}

TEST_F(SpatialBinder, APausedHeadsetLeavesTheWorkToTheDeskUntilItShowsTheSceneAgain) {
    ASSERT_TRUE(binder.isDown(SpatialInputInUse));
    headset.paused = true;
    frame();
    EXPECT_TRUE(binder.isDown(PointerInputInUse)) << "pausing the headset stops its view";
    // While paused, a button of a controller does not take the work.
    headset.hands[kRight].buttons = morvane::kVrButtonLower;
    frame();
    EXPECT_TRUE(binder.isDown(PointerInputInUse));
    // Let go while still paused, so that what takes the work back below is the view's return and
    // not a press.
    headset.hands[kRight].buttons = 0;
    frame();
    headset.paused = false;
    frame();
    EXPECT_TRUE(binder.isDown(SpatialInputInUse)) << "the view that starts again takes it";
}

TEST_F(SpatialBinder, TheTriggersLabelShowsInEveryFrameOfTheControllersWhetherOrNotItIsRead) {
    ASSERT_TRUE(binder.isDown(SpatialInputInUse));
    frame();
    // The array is indexed by place and holds the input whose label is asked for there. Nothing in
    // this test has read PrimaryAction, so the request does not depend on a read.
    EXPECT_EQ(binder.tooltipRequests()[size_t(SpatialTooltipMap::TriggerPrimary)], PrimaryAction);
    // At the desk, no label is asked for.
    user.moveTo({400, 300});
    frame();
    user.moveTo({420, 300});
    frame();
    ASSERT_TRUE(binder.isDown(PointerInputInUse));
    // The place's entry is empty again, not left over from the last frame in which the controllers
    // were in use.
    EXPECT_FALSE(binder.tooltipRequests()[size_t(SpatialTooltipMap::TriggerPrimary)]);
}

TEST(ControllerPlaces, AnInputWithAPlaceOnTheControllersButNoLabelIsReported) {
    std::array<NamedInputState, kNamedInputCount> inputs{};
    inputs[size_t(OpenPalette)].tooltipLocation = SpatialTooltipMap::ButtonBottomSecondary;
    // Runs before any assertion is expected: OpenPalette has a label, so its place must pass
    // without a report.
    reportUnlabelledPlaces(inputs);
    inputs[size_t(SceneGrab)].tooltipLocation = SpatialTooltipMap::GripPrimary;
    // SceneGrab is driven by the grips yet has no label, which is why the binding table further
    // down gives its place as None. OpenPalette keeps its place for the second call and must still
    // go unreported.
    const morvane::test::ExpectAssertion unlabelled(
        "SceneGrab: is assigned to an Xr mesh locator GripPrimary but has no NamedInputInfo", 1);
    reportUnlabelledPlaces(inputs);
}

TEST(ControllerPlaces, AnInputOrAPlaceOutsideTheirTablesIsReportedAndAnsweredAsNone) {
    {
        // The index in the text is kNamedInputCount itself, one past the last input, so this
        // number has to change with the number of inputs. The inner blocks end each expectation
        // before the next one begins.
        const morvane::test::ExpectAssertion badIndex("Bad index 134", 1);
        const NamedInputInfo& info = namedInputInfo(NamedInput(kNamedInputCount));
        // The first input's entry, which has no label.
        EXPECT_EQ(&info, &namedInputInfo(SecondaryAction));
    }
    {
        // None belongs to neither hand; the function reports it and then still answers false.
        const morvane::test::ExpectAssertion missing("Missing case for None", 1);
        EXPECT_FALSE(isPrimaryLocation(SpatialTooltipMap::None));
    }
    EXPECT_TRUE(isPrimaryLocation(SpatialTooltipMap::SystemPrimary));
    EXPECT_FALSE(isPrimaryLocation(SpatialTooltipMap::SystemSecondary));
}

TEST_F(SpatialBinder, AControllerButtonHeldSinceTheMouseTookTheWorkDoesNotTakeItBack) {
    // The palette's button held, and the mouse clicks the desktop meanwhile.
    headset.hands[kLeft].buttons = morvane::kVrButtonLower;
    frame();
    ASSERT_TRUE(binder.isDown(SpatialInputInUse));
    user.moveTo({400, 300});
    frame();
    user.moveTo({420, 300});
    frame();
    EXPECT_TRUE(binder.isDown(PointerInputInUse));
    user.press(morvane::MouseButton::Left);
    frame();
    user.release(morvane::MouseButton::Left);
    frame();
    // A further frame with nothing new in it, to show that the button still held does not take the
    // work once the click is over.
    frame();
    EXPECT_TRUE(binder.isDown(PointerInputInUse)) << "the click's release and what follows are the desktop's";
    // A press that comes after brings the headset back.
    headset.hands[kLeft].buttons = 0;
    // Letting go is a change of the controller too, but not one that takes the work.
    frame();
    EXPECT_TRUE(binder.isDown(PointerInputInUse));
    // A different button from the one that was held: a fresh press is what counts, not a repeat of
    // the earlier one.
    headset.hands[kLeft].buttons = morvane::kVrButtonUpper;
    frame();
    EXPECT_TRUE(binder.isDown(SpatialInputInUse));
}

TEST_F(SpatialBinder, EachHandsButtonsDriveTheirInputsAndLabelTheirPlaces) {
    // Each row holds one control of one hand and names an input that it must drive, with the place
    // to be labelled for it. Half a pull of a trigger or grip is enough to count as down. A place
    // of None means that the input goes down without a label.
    const struct {
        int hand;
        uint16_t buttons;
        float trigger, grip;
        NamedInput input;
        SpatialTooltipMap location;
    } cases[] = {
        {kRight, morvane::kVrButtonLower, 0, 0, SwitchToolPolarity, SpatialTooltipMap::ButtonBottomPrimary},
        {kRight, morvane::kVrButtonUpper, 0, 0, Selection, SpatialTooltipMap::ButtonTopPrimary},
        {kRight, 0, 0, 0.5f, CameraModifierVR, SpatialTooltipMap::GripPrimary},
        {kLeft, morvane::kVrButtonLower, 0, 0, OpenPalette, SpatialTooltipMap::ButtonBottomSecondary},
        {kLeft, morvane::kVrButtonLower, 0, 0, FlipGesture, SpatialTooltipMap::ButtonBottomSecondary},
        {kLeft, 0, 0.5f, 0, GripAdjust, SpatialTooltipMap::TriggerSecondary},
        {kLeft, 0, 0, 0.5f, CameraModifierVR2, SpatialTooltipMap::GripSecondary},
        {kLeft, morvane::kVrButtonMenu, 0, 0, ToggleToolLog, SpatialTooltipMap::None},
    };
    for (const auto& [hand, buttons, trigger, grip, input, location] : cases) {
        headset.hands[hand].buttons = buttons;
        headset.hands[hand].trigger = trigger;
        headset.hands[hand].grip = grip;
        frame();
        // This read has to come before the label check. OpenPalette and FlipGesture share the left
        // lower button and each row expects its own input at that place, so the label goes to the
        // input that was read in this frame.
        EXPECT_TRUE(binder.isDown(input)) << enumName(input);
        EXPECT_EQ(binder.state(input).tooltipLocation, location) << enumName(input);
        if (location != SpatialTooltipMap::None)
            EXPECT_EQ(binder.tooltipRequests()[size_t(location)], input) << enumName(input);
        // Puts the hand back to its defaults but for the grip pose and its validity. If gripValid
        // were dropped as well, the controller would count as lost, and the input would go up for
        // that reason instead of because its control was let go.
        headset.hands[hand] = {.gripPose = headset.hands[hand].gripPose, .gripValid = true};
        frame();
        EXPECT_FALSE(binder.isDown(input)) << enumName(input);
    }
    // A left-handed user holds the tool in the left hand.
    settings::isLeftHanded3d.set(true);
    headset.hands[kLeft].buttons = morvane::kVrButtonLower;
    frame();
    EXPECT_TRUE(binder.isDown(SwitchToolPolarity));
    EXPECT_FALSE(binder.isDown(OpenPalette));
}

// Checks both ways: for each combination of controls, the listed inputs in its row must be down
// and the remaining ones must be up. A binding that is added, moved or dropped therefore needs its
// row changed here, and a newly bound input belongs in kControllerInputs, or a stray press of it
// goes unnoticed.
TEST_F(SpatialBinder, EachControllerButtonDrivesExactlyTheInputsOfItsRowsAndLabelsTheirPlaces) {
    using enum SpatialTooltipMap;
    // Every input that the bindings give to a button, a trigger or a grip of the controllers.
    constexpr NamedInput kControllerInputs[] = {SecondaryAction,
                                                SecondaryActionSpatial,
                                                OpenPalette,
                                                GripAdjust,
                                                SupportTool3D,
                                                ShiftModifier,
                                                CommandModifierAngleSnap,
                                                QuickCopyModifier,
                                                SwitchToolPolarity,
                                                Selection,
                                                Cancel,
                                                Delete,
                                                Hide,
                                                ShowAll,
                                                ScopeDirect,
                                                SceneGrab,
                                                CameraModifierVR,
                                                CameraModifierVR2,
                                                FlipGesture,
                                                Resize,
                                                ResizeUniform,
                                                ResizeUniformInPlaneModifier,
                                                GizmoReset,
                                                GizmoToggle,
                                                ToggleToolLog,
                                                AnchorReset,
                                                ToolApply,
                                                BooleanApply};
    // A place of None says that the input is driven by the control but is not labelled on it.
    struct Bound {
        NamedInput input;
        SpatialTooltipMap place;
    };
    struct Controls {
        uint16_t buttons = 0;
        float trigger = 0, grip = 0;
    };
    const std::vector<Bound> kUpper{{SecondaryAction, None},
                                    {SecondaryActionSpatial, None},
                                    {Selection, ButtonTopPrimary},
                                    {Resize, ButtonTopPrimary},
                                    {ToolApply, ButtonTopPrimary}};
    // BooleanApply is a chord: it is absent from the row of the upper button alone and from that
    // of the trigger alone, and comes only with both held.
    std::vector<Bound> withBooleanApply = kUpper;
    withBooleanApply.push_back({BooleanApply, None});
    // An empty bound means that nothing from kControllerInputs may go down, not that the control
    // is idle: the primary trigger drives PrimaryAction, which is not in that list. ResizeUniform
    // is listed but in no row, so it must stay up throughout; it takes a longer hold of the
    // stylus's upper button. Both sticks together add AnchorReset to GizmoReset and do not replace
    // it.
    const struct {
        const char* source;
        Controls primary, support;
        bool stylus;
        std::vector<Bound> bound;
    } cases[] = {
        {"primary lower",
         {.buttons = morvane::kVrButtonLower},
         {},
         false,
         {{SwitchToolPolarity, ButtonBottomPrimary},
          {Cancel, ButtonBottomPrimary},
          {Delete, ButtonBottomPrimary},
          {Hide, ButtonBottomPrimary},
          {ShowAll, ButtonBottomPrimary}}},
        {"primary upper", {.buttons = morvane::kVrButtonUpper}, {}, false, kUpper},
        {"primary trigger with the upper button",
         {.buttons = morvane::kVrButtonUpper, .trigger = 0.5f},
         {},
         false,
         withBooleanApply},
        {"primary trigger", {.trigger = 0.5f}, {}, false, {}},
        {"primary stick", {.buttons = morvane::kVrButtonStick}, {}, false, {{GizmoReset, None}}},
        {"primary menu", {.buttons = morvane::kVrButtonMenu}, {}, false, {}},
        {"primary grip", {.grip = 0.5f}, {}, false, {{SceneGrab, None}, {CameraModifierVR, GripPrimary}}},
        {"support lower",
         {},
         {.buttons = morvane::kVrButtonLower},
         false,
         {{OpenPalette, ButtonBottomSecondary}, {FlipGesture, ButtonBottomSecondary}}},
        {"support upper",
         {},
         {.buttons = morvane::kVrButtonUpper},
         false,
         {{CommandModifierAngleSnap, ButtonTopSecondary}, {GizmoToggle, ButtonTopSecondary}}},
        {"support stick", {}, {.buttons = morvane::kVrButtonStick}, false, {}},
        {"support menu", {}, {.buttons = morvane::kVrButtonMenu}, false, {{ToggleToolLog, None}}},
        {"support trigger",
         {},
         {.trigger = 0.5f},
         false,
         {{GripAdjust, TriggerSecondary},
          {SupportTool3D, TriggerSecondary},
          {ShiftModifier, None},
          {QuickCopyModifier, TriggerSecondary},
          {ScopeDirect, TriggerSecondary},
          {ResizeUniformInPlaneModifier, TriggerSecondary}}},
        {"support grip", {}, {.grip = 0.5f}, false, {{SceneGrab, None}, {CameraModifierVR2, GripSecondary}}},
        {"both sticks",
         {.buttons = morvane::kVrButtonStick},
         {.buttons = morvane::kVrButtonStick},
         false,
         {{GizmoReset, None}, {AnchorReset, None}}},
        // The stylus's barrel buttons: the lower grips, the upper selects and applies, and no row of the primary
        // controller's own buttons is labelled on it.
        {"stylus lower barrel",
         {.buttons = morvane::kVrButtonLower},
         {},
         true,
         {{SceneGrab, None}, {CameraModifierVR, ButtonBottomPrimary}}},
        {"stylus upper barrel",
         {.buttons = morvane::kVrButtonUpper},
         {},
         true,
         {{Selection, ButtonTopPrimary}, {ToolApply, ButtonTopPrimary}}},
    };
    for (const auto& [source, primary, support, stylus, bound] : cases) {
        SCOPED_TRACE(source);
        // Writes all three controls, so whatever a row leaves out goes to rest and nothing carries
        // over from the row before.
        const auto hold = [&](VrHandInput& hand, const Controls& controls) {
            hand.buttons = controls.buttons;
            hand.trigger = controls.trigger;
            hand.grip = controls.grip;
        };
        // Set for each row, so the hand returns to a plain controller wherever stylus is false.
        // The stylus is in the right hand, which is already primary, so the hands do not change
        // roles.
        headset.hands[kRight].inputType = stylus ? XrInputType::LogiPen : XrInputType::Touch;
        hold(headset.hands[kRight], primary);
        hold(headset.hands[kLeft], support);
        frame();
        for (const NamedInput input : kControllerInputs) {
            // Finds the row's entry by its input. The end iterator means that the input is not
            // bound here, and then it must be up and its place is not looked at.
            const auto row = std::ranges::find(bound, input, &Bound::input);
            EXPECT_EQ(binder.isDown(input), row != bound.end()) << enumName(input);
            if (row != bound.end()) EXPECT_EQ(binder.state(input).tooltipLocation, row->place) << enumName(input);
        }
        // A frame with both hands at rest separates the rows. Neighbours can share a button, as
        // the two rows with the primary upper button do, and each should start from a fresh press.
        hold(headset.hands[kRight], {});
        hold(headset.hands[kLeft], {});
        frame();
    }
}

TEST_F(SpatialBinder, TheMenusFollowTheWheelOrThePrimaryStickWhicheverGoesFurtherAndTheirKeysSteadily) {
    // A wheel step of 120 units is worth 1, so 36 give 0.3, and a positive turn counts as up and
    // as right at once. The larger source wins for each direction: in the first row up is 0.5 from
    // the stick and right is 0.3 from the wheel. A held key gives 0.3 and replaces the stick in
    // its own direction, so up reads 0.3 there although the stick is at 0.5, while the stick's
    // push to another side still counts.
    const struct {
        int wheelUnits;
        Vec2 stick;
        std::optional<KeyCode> key;
        float up, down, right, left;
    } cases[] = {
        // A stick at 0.55 is at half its travel beyond the dead zone.
        {36, {0, 0.55f}, {}, 0.5f, 0, 0.3f, 0},
        {120, {0, 0.55f}, {}, 1, 0, 1, 0},
        {-36, {0, -0.55f}, {}, 0, 0.5f, 0, 0.3f},
        {36, {0.55f, 0}, {}, 0.3f, 0, 0.5f, 0},
        {0, {-0.55f, 0}, {}, 0, 0, 0, 0.5f},
        {0, {0, 0.55f}, KeyCode::Up, 0.3f, 0, 0, 0},
        {0, {0.55f, 0}, KeyCode::Left, 0, 0, 0.5f, 0.3f},
    };
    for (const auto& [wheelUnits, stick, key, up, down, right, left] : cases) {
        SCOPED_TRACE(testing::Message() << wheelUnits << " " << stick.x << " " << stick.y);
        if (key) {
            // The press gets a frame to itself, so the value read below is that of a key already
            // held, not of the moment it went down.
            user.press(*key);
            frame();
        }
        windows.input().push(WheelEvent{wheelUnits});
        headset.hands[kRight].joyX = stick.x;
        headset.hands[kRight].joyY = stick.y;
        frame();
        EXPECT_NEAR(binder.value(AmGuiUp), up, 1e-6);
        EXPECT_NEAR(binder.value(AmGuiDown), down, 1e-6);
        EXPECT_NEAR(binder.value(AmGuiRight), right, 1e-6);
        EXPECT_NEAR(binder.value(AmGuiLeft), left, 1e-6);
        if (key) user.release(*key);
        // Back to rest with a frame of its own; the wheel event belonged to the frame before and
        // must not add to the next row.
        headset.hands[kRight].joyX = headset.hands[kRight].joyY = 0;
        frame();
    }
}

TEST_F(SpatialBinder, APressTakenForOneInputOfAButtonIsNoneOfTheOthersThatTheButtonServes) {
    constexpr NamedInput kSameButton[] = {SwitchToolPolarity, Cancel, Hide, ShowAll};
    headset.hands[kRight].buttons = morvane::kVrButtonLower;
    frame();
    ASSERT_TRUE(binder.takeButtonPress(Delete));
    EXPECT_EQ(binder.tooltipRequests()[size_t(SpatialTooltipMap::ButtonBottomPrimary)], Delete) << "labelled for it";
    // Taking the press removes only the moment of pressing from the inputs that share the button.
    // They still read as down, because the button is in fact held.
    for (const NamedInput input : kSameButton) {
        EXPECT_TRUE(binder.isDown(input)) << enumName(input);
        EXPECT_FALSE(binder.wasPressed(input)) << enumName(input);
    }
    EXPECT_FALSE(binder.takeButtonPress(Delete)) << "taken once";
    // The other hand's buttons, and the next press of this one, are their own.
    headset.hands[kLeft].buttons = morvane::kVrButtonLower;
    // One frame carries the right hand's release and the left hand's press of the same button bit,
    // which shows that a taken press is remembered for its own hand and not for the bit.
    headset.hands[kRight].buttons = 0;
    frame();
    EXPECT_TRUE(binder.wasPressed(OpenPalette));
    headset.hands[kRight].buttons = morvane::kVrButtonLower;
    frame();
    // These three reads follow one another in the same frame: unlike takeButtonPress, wasPressed
    // leaves the press to the other inputs of the button.
    EXPECT_TRUE(binder.wasPressed(SwitchToolPolarity));
    EXPECT_TRUE(binder.wasPressed(Delete)) << "a plain read takes its own press only";
    EXPECT_TRUE(binder.wasPressed(Hide));
}

TEST_F(SpatialBinder, TriggersMapBetweenTheirDeadZonesAndSticksBetweenTheirs) {
    // The trigger is mapped from 0.1..0.86 to 0..1 and clamped: 0.48 gives (0.48 - 0.1) / 0.76 =
    // 0.5. StrokeParamA is checked against the raw pull, without the dead zone.
    const struct {
        float trigger, expected;
    } triggers[] = {{0.1f, 0}, {0.05f, 0}, {0.48f, 0.5f}, {0.86f, 1}, {1, 1}};
    for (const auto& [trigger, expected] : triggers) {
        headset.hands[kRight].trigger = trigger;
        frame();
        EXPECT_NEAR(binder.value(PrimaryActionSpatial), expected, 1e-6) << trigger;
        EXPECT_NEAR(binder.value(PrimaryAction), expected, 1e-6) << trigger;
        EXPECT_FLOAT_EQ(binder.value(StrokeParamA), trigger);
    }
    // With the lower end at the top, only a full trigger is a full stroke; the range never closes up.
    settings::triggerDeadZoneMin.set(1);
    // The lower end is now above the upper one, which is still 0.86. The value has to stay
    // defined, with no division by an empty range: 0.999 is nothing and 1 is full.
    for (const auto& [trigger, expected] : {std::pair{1.f, 1.f}, std::pair{0.999f, 0.f}}) {
        headset.hands[kRight].trigger = trigger;
        frame();
        EXPECT_EQ(binder.value(PrimaryActionSpatial), expected) << trigger;
    }
    // An upper end below the lower one leaves a step from nothing to all.
    settings::triggerDeadZoneMin.set(0.5f);
    settings::triggerDeadZoneMax.set(0.2f);
    // With the ends at 0.5 and 0.2 the lower end decides: exactly 0.5 still gives 0, and just
    // beyond it the value is 1.
    for (const auto& [trigger, expected] : {std::pair{0.5f, 0.f}, std::pair{0.51f, 1.f}}) {
        headset.hands[kRight].trigger = trigger;
        frame();
        EXPECT_EQ(binder.value(PrimaryActionSpatial), expected) << trigger;
    }
    // The values that the first table above was worked out with. The checks before this are
    // EXPECTs, which do not end the test, so a failed one does not keep these lines from running.
    settings::triggerDeadZoneMax.set(0.86f);
    settings::triggerDeadZoneMin.set(0.1f);

    // The stick's dead zone is 0.1 with full travel at 1: (0.55 - 0.1) / 0.9 = 0.5. Below, 0.09
    // lies inside it and must give exactly 0.
    headset.hands[kRight].joyY = 0.55f;
    frame();
    EXPECT_NEAR(binder.value(ScaleCursorUp), 0.5f, 1e-6);
    EXPECT_EQ(binder.value(ScaleCursorDown), 0);
    EXPECT_TRUE(binder.isDown(QuickTweakNode));
    headset.hands[kRight].joyY = 0.09f;
    frame();
    EXPECT_EQ(binder.value(ScaleCursorUp), 0);
}

TEST_F(SpatialBinder, WithAdvancedControlsTheThumbRestsForceGivesTheStrokeItsStrengthOnASmoothCurve) {
    // A scope guard: a shared_ptr made with a deleter calls it even for a null pointer, so the
    // setting returns to its default however the test ends.
    const std::shared_ptr<void> restore(
        nullptr, [](void*) { settings::advancedControls.set(settings::advancedControls.defaultValue()); });
    // Differs from each strength in the table, so a value that still came from the trigger could
    // not pass for the thumb rest's.
    constexpr float kTrigger = 0.7f;
    headset.hands[kRight].trigger = kTrigger;
    headset.hands[kRight].hasExtraAnalogs = true;
    // Below 0.02 nothing; from there the curve 6x^5 - 15x^4 + 10x^3 over x = (force - 0.02) / 0.58, full from 0.6.
    const struct {
        // For a force of 0.165, x = 0.145 / 0.58 = 0.25 and the curve gives 0.00586 - 0.05859 +
        // 0.15625 = 0.10352. At 0.31, x is 0.5 and so is the strength.
        float force, strength;
    } cases[] = {{0.01f, 0}, {0.02f, 0}, {0.165f, 0.103516f}, {0.31f, 0.5f}, {0.6f, 1}, {0.9f, 1}};
    settings::advancedControls.set(true);
    for (const auto& [force, strength] : cases) {
        headset.hands[kRight].restForce = force;
        frame();
        EXPECT_NEAR(binder.value(StrokeParamA), strength, 1e-5) << force;
        EXPECT_EQ(binder.state(StrokeParamA).tooltipLocation, SpatialTooltipMap::ThumbRestPrimary) << force;
    }
    // The trigger gives the strength without the setting, and on a controller that reports no such force.
    headset.hands[kRight].restForce = 0.31f;
    settings::advancedControls.set(false);
    frame();
    EXPECT_FLOAT_EQ(binder.value(StrokeParamA), kTrigger);
    settings::advancedControls.set(true);
    // The setting is on again and only the controller's support is missing, so each of the two
    // conditions is shown to be needed by itself.
    headset.hands[kRight].hasExtraAnalogs = false;
    frame();
    EXPECT_FLOAT_EQ(binder.value(StrokeParamA), kTrigger);
}

TEST_F(SpatialBinder, WithAdvancedControlsTheTriggerSlideTunesTheStrokeWhileAFingerRestsOnTheTrigger) {
    const std::shared_ptr<void> restore(
        nullptr, [](void*) { settings::advancedControls.set(settings::advancedControls.defaultValue()); });
    settings::advancedControls.set(true);
    // The stylus tip's force of a Pro controller is another sensor, which tunes nothing here.
    for (VrHandInput& hand : headset.hands) {
        hand.hasExtraAnalogs = true;
        hand.stylusForce = 0.9f;
    }
    // From half way along the slide, 1.2 times as fast, up to 1.
    const struct {
        // For a slide of 0.8, (0.8 - 0.5) * 1.2 = 0.36, and at the very end 0.6. Short of half way
        // the result is 0, not negative. The last row repeats 0.8 without the finger on the
        // trigger, and the slide then counts for nothing.
        float slide;
        bool fingerOnTrigger;
        float tune;
    } cases[] = {{0.8f, true, 0.36f}, {0.3f, true, 0}, {0.95f, true, 0.54f}, {1, true, 0.6f}, {0.8f, false, 0}};
    for (const auto& [slide, fingerOnTrigger, tune] : cases) {
        // Both hands get the same slide and touch, since TuneParamA and TuneParamB are read
        // together below.
        for (VrHandInput& hand : headset.hands) {
            hand.triggerSlide = slide;
            hand.touches = fingerOnTrigger ? morvane::kVrTouchTrigger : 0;
        }
        frame();
        EXPECT_NEAR(binder.value(TuneParamA), tune, 1e-5) << slide << " " << fingerOnTrigger;
        EXPECT_NEAR(binder.value(TuneParamB), tune, 1e-5) << slide << " " << fingerOnTrigger;
    }
}

TEST_F(SpatialBinder, TheSupportSticksSidesUndoOrRedoAndTakeACopyOffOrAddOne) {
    // A full push to a side drives two inputs at once, a copy count and a history step. At -0.3
    // the stick has left its dead zone but is not far enough over to press a direction.
    const struct {
        float x;
        bool fewer, more;
    } pushes[] = {{-1, true, false}, {1, false, true}, {0, false, false}, {-0.3f, false, false}};
    for (const auto& [x, fewer, more] : pushes) {
        headset.hands[kLeft].joyX = x;
        frame();
        EXPECT_EQ(binder.isDown(FewerCopies), fewer) << x;
        EXPECT_EQ(binder.isDown(Undo), fewer) << x;
        EXPECT_EQ(binder.isDown(MoreCopies), more) << x;
        EXPECT_EQ(binder.isDown(Redo), more) << x;
        // Back to the centre for a frame, so the direction is let go before the next push and does
        // not hold the opposite one off.
        headset.hands[kLeft].joyX = 0;
        frame();
    }
    // The primary stick's sides tune the brush instead.
    headset.hands[kRight].joyX = 1;
    frame();
    EXPECT_FALSE(binder.isDown(MoreCopies));
}

// Tests the class by itself. Each update() carries on from the ones before, through the direction
// that is down and the furthest value it has reached, so the order of the calls matters.
TEST(StickDirections, APushOfFortyThreeHundredthsPressesOneDirectionWithHysteresis) {
    StickDirections stick;
    stick.update({0, 0.42f});
    EXPECT_FALSE(stick.isDown(StickDirections::Up));
    stick.update({0, 0.43f});
    EXPECT_TRUE(stick.isDown(StickDirections::Up));
    // Going to the end raises the value that the release is measured from. The direction then lets
    // go at 0.96, although that is far beyond the 0.43 that pressed it.
    stick.update({0, 1});
    stick.update({0, 0.98f});
    EXPECT_TRUE(stick.isDown(StickDirections::Up));
    // Mapped, 0.05 below the highest value reached lets go.
    stick.update({0, 0.96f});
    EXPECT_FALSE(stick.isDown(StickDirections::Up));

    StickDirections diagonal;
    // Both axes are equally far over and past the threshold, but only one direction may go down,
    // and Up wins over Right.
    diagonal.update({0.8f, 0.8f});
    EXPECT_TRUE(diagonal.isDown(StickDirections::Up));
    EXPECT_FALSE(diagonal.isDown(StickDirections::Right));
    // While one is down the others press only at the end of their travel.
    diagonal.update({0.99f, 0.8f});
    EXPECT_FALSE(diagonal.isDown(StickDirections::Right));
}

TEST_F(SpatialBinder, TheStylusHandBecomesDominantAndItsBarrelButtonsSwitchGrabAndPolarity) {
    // Created before the first frame with a stylus, so that the detection event is recorded.
    analytics::test::RecordingAnalytics analytics;
    headset.hands[kLeft].inputType = XrInputType::LogiPen;
    frame();
    EXPECT_TRUE(settings::isLeftHanded3d.get());
    // The frame before changed the dominant hand; this one lets the new roles settle with nothing
    // held before the barrel button is pressed.
    frame();
    headset.hands[kLeft].buttons = morvane::kVrButtonLower;
    frame();
    EXPECT_TRUE(binder.isDown(CameraModifierVR));
    EXPECT_EQ(binder.state(CameraModifierVR).tooltipLocation, SpatialTooltipMap::ButtonBottomPrimary);
    // Lower on the primary hand means Cancel with an ordinary controller; on the stylus the same
    // bit acts as the grip.
    EXPECT_FALSE(binder.isDown(Cancel));

    // Each step moves the clock by 0.05 and runs one frame, so the presses below have a definite
    // spacing and length.
    const auto upper = [&](bool down) {
        headset.hands[kLeft].buttons = down ? morvane::kVrButtonUpper : 0;
        clock.advance(0.05);
        frame();
    };
    // Press, release, press: the second press comes 0.1 after the first, and this double press is
    // what switches the polarity.
    upper(true);
    upper(false);
    upper(true);
    EXPECT_TRUE(binder.isDown(SwitchToolPolarity));
    upper(false);
    upper(true);
    // The third press is held for six more steps, 0.3 on the clock, by which time it counts as a
    // hold and drives ResizeUniform. ToolApply is down along with it.
    for (int i = 0; i < 6; ++i)
        upper(true);
    EXPECT_TRUE(binder.isDown(ResizeUniform));
    EXPECT_TRUE(binder.isDown(ToolApply));
    upper(false);
    EXPECT_FALSE(binder.isDown(ResizeUniform));

    // The stylus is reported once in a run, however many frames it leads.
    ASSERT_THAT(analytics.types(), ElementsAre("info/detection"));
    // The ASSERT above ends the test unless exactly one event was recorded, so events[0] exists
    // here.
    EXPECT_EQ(*analytics.events[0].find("vendor", analytics::kDimensionsScope), "Logitech");
    EXPECT_EQ(*analytics.events[0].find("device_name", analytics::kDimensionsScope), "logipen");
}

TEST_F(SpatialBinder, AControllerThatIsLostKeepsItsLastPoseLetsGoOfItsControlsAndAHeadlessHeadsetPlacesTheHead) {
    // Held on both controllers as the right one is lost: the runtime still reports what its buttons last did.
    for (VrHandInput& hand : headset.hands) {
        hand.trigger = hand.grip = 1;
        hand.joyX = 0.9f;
        hand.buttons = morvane::kVrButtonLower | morvane::kVrButtonUpper;
    }
    frame();
    // One input for each control held on the right hand: trigger, grip, stick, lower button and
    // upper button, so that a control that fails to let go is named.
    const NamedInput rightHeld[] = {PrimaryAction, CameraModifierVR, HardnessUp, Cancel, ToolApply};
    for (const NamedInput input : rightHeld)
        ASSERT_TRUE(binder.isDown(input)) << fmt::format("{}", input);
    EXPECT_EQ(binder.state(RugFromPrimaryDevice).pose.position, Vec3(0.2f, 0.4f, 1));
    headset.hands[kRight].gripValid = false;
    // A position far from the real one: if the binder took a pose that is not valid, the
    // comparison below would show it.
    headset.hands[kRight].gripPose = Pose::fromPosition({9, 9, 9});
    frame();
    EXPECT_EQ(binder.state(RugFromPrimaryDevice).pose.position, Vec3(0.2f, 0.4f, 1));
    for (const NamedInput input : rightHeld)
        EXPECT_FALSE(binder.isDown(input)) << fmt::format("{}", input);
    EXPECT_EQ(binder.value(PrimaryActionSpatial), 0);
    EXPECT_TRUE(binder.isDown(OpenPalette) && binder.isDown(CameraModifierVR2) && binder.isDown(GripAdjust))
        << "the support controller, still located, holds on";
    // Losing one controller does not hand the work to the desk.
    EXPECT_TRUE(binder.isDown(SpatialInputInUse));
    for (VrHandInput& hand : headset.hands) {
        hand.trigger = hand.grip = hand.joyX = 0;
        hand.buttons = 0;
    }

    headset.hands[kRight].gripValid = true;
    // The original position again, since the head's place below is worked out from the midpoint of
    // both grips.
    headset.hands[kRight].gripPose = Pose::fromPosition({0.2f, 0.4f, 1});
    headset.controllersOnly = true;
    frame();
    // Behind the controllers' midpoint, looking at it, 0.3 above it.
    const Pose head = binder.state(RugFromHeadset).pose;
    // The midpoint is (0, 0.4, 1). One unit back along y and 0.3 up along z gives (0, -0.6, 1.3).
    EXPECT_NEAR(length(head.position - Vec3(0, -0.6f, 1.3f)), 0, 1e-5);
    EXPECT_NEAR(length(head.yAxis() - Vec3(0, 1, 0)), 0, 1e-5);
    EXPECT_EQ(head, binder.calibratedHead());
}

TEST_F(SpatialBinder, WithoutASessionNoControllerActs) {
    headset.hands[kRight].buttons = morvane::kVrButtonLower;
    headset.hands[kRight].trigger = 1;
    // The hands stay valid and their controls held, so only the missing session can be what keeps
    // them from acting.
    headset.session = headset.live = headset.focused = false;
    frame();
    EXPECT_FALSE(binder.isDown(SwitchToolPolarity));
    EXPECT_EQ(binder.value(PrimaryActionSpatial), 0);
    EXPECT_FALSE(binder.isDown(SpatialInputInUse));
}

TEST_F(SpatialBinder, WhileTheSessionIsNotFocusedTheTriggersGripsAndSticksReadAtRestAndThePosesStay) {
    // The record keeps what it last read, a trigger and a grip held and a stick pushed as the focus went.
    for (VrHandInput& hand : headset.hands) {
        hand.trigger = hand.grip = 1;
        hand.joyX = hand.joyY = -1;
    }
    frame();
    ASSERT_TRUE(binder.isDown(PrimaryActionSpatial) && binder.isDown(SceneGrab) && binder.isDown(ScaleCursorDown));
    headset.focused = false;
    // The poses go along with the focus here, so the last valid one has to be kept, as checked
    // below.
    for (VrHandInput& hand : headset.hands)
        hand.gripValid = false;
    frame();
    for (const NamedInput input : {PrimaryActionSpatial, PrimaryAction, StrokeParamA, StrokeParamB, SceneGrab,
                                   GripAdjust, ScaleCursorDown, HardnessDown, QuickTuneParameterDown})
        EXPECT_FALSE(binder.isDown(input)) << fmt::format("{}", input);
    // Losing the focus counts as a release, so whatever waits for the trigger to be let go is told
    // so and does not hang on to a stroke.
    EXPECT_TRUE(binder.wasReleased(PrimaryActionSpatial));
    EXPECT_EQ(binder.pose(RugFromPrimaryDevice), Pose::fromPosition({0.2f, 0.4f, 1}));
    EXPECT_TRUE(binder.isDown(SpatialInputInUse)) << "the headset still shows the scene";
}

TEST_F(SpatialBinder, AControlHeldAsTheFocusComesBackActsOnlyOnceItHasBeenLetGo) {
    // The system's menu may be closed by a pull of the trigger or a press of a button, which then is still held; a
    // headset taken off and put back on loses its session and gets a new one, with the trigger perhaps still held
    // from the stroke that the loss ended.
    const struct {
        const char* name;
        // Holds or lets go of the one control that the case is about; the same function serves for
        // every press and release in the loop.
        std::function<void(VrHandInput&, bool)> hold;
        NamedInput input;
    } cases[] = {
        {"primary trigger", [](VrHandInput& hand, bool on) { hand.trigger = on ? 1.f : 0.f; }, PrimaryAction},
        {"support grip", [](VrHandInput& hand, bool on) { hand.grip = on ? 1.f : 0.f; }, CameraModifierVR2},
        {"support stick", [](VrHandInput& hand, bool on) { hand.joyX = on ? -1.f : 0.f; }, Undo},
        {"primary upper button", [](VrHandInput& hand, bool on) { hand.buttons = on ? morvane::kVrButtonUpper : 0; },
         ToolApply},
    };
    // Runs each case both ways: the focus alone goes and returns, or the session ends in between
    // and a new one starts.
    for (const bool sessionLost : {false, true}) {
        const char* away = sessionLost ? "session lost" : "system menu";
        for (const auto& [name, hold, input] : cases) {
            // The hand comes from the first word of the case's name, so that text is more than a
            // label: a name that does not begin with "primary" picks the left hand.
            VrHandInput& hand = headset.hands[std::string_view(name).starts_with("primary") ? kRight : kLeft];
            hold(hand, true);
            frame();
            EXPECT_TRUE(binder.isDown(input) || binder.wasPressed(input)) << name << ": held before they are taken";
            headset.focused = false;
            if (sessionLost) {
                headset.session = headset.live = false;
                frame();
                EXPECT_FALSE(binder.isDown(input)) << name << ", " << away << ": without a session";
                // The session returns without the focus, so the frame that follows checks the same
                // state in both variants.
                headset.session = headset.live = true;
            }
            frame();
            EXPECT_FALSE(binder.isDown(input)) << name << ", " << away << ": while the controllers are taken";
            headset.focused = true;
            // Several frames, because the control must be ignored for as long as it is held and
            // not merely in the first frame after the focus returns.
            for (int held = 0; held < 3; ++held) {
                frame();
                EXPECT_FALSE(binder.isDown(input) || binder.wasPressed(input)) << name << ", " << away << ": held";
            }
            // The release is given a frame, which is what frees the control; the press after it is
            // then an ordinary one.
            hold(hand, false);
            frame();
            hold(hand, true);
            frame();
            EXPECT_TRUE(binder.wasPressed(input)) << name << ", " << away << ": pressed again";
            hold(hand, false);
            frame();
            frame();
        }
    }
}

} // namespace
} // namespace zq

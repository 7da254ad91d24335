/*
 * Checks how raw tablet, touch and pointer events become the state of one pen and a list of
 * fingers. The device descriptions are first classified into pens, erasers and touch screens with
 * their usable axes; each event is then decoded against those devices and the previous state,
 * giving the next state. Nothing here needs a display or hardware, since devices and events are
 * plain records. Most tests build a state with one sequence of events and continue from it with
 * another, so what carries over from event to event is tested as much as what changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "engine/platform/TabletInput.h"

namespace morvane {
namespace {

using Kind = TabletEventRecord::Kind;
using Touch = TabletDeviceRecord::TouchMode;
constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Devices as a tablet's, a touch screen's and a mouse's drivers describe them.
const std::vector<TabletDeviceRecord> kDevices = {
    // A master pointer reports the touch class of the touch screen behind it: the screen is counted once.
    {.id = 2, .name = "Virtual core pointer", .touchMode = Touch::Direct},
    {.id = 4, .name = "Virtual core XTEST pointer", .isSlavePointer = true},
    {.id = 9,
     .name = "Studio Tablet Pen stylus",
     .type = "STYLUS",
     .isSlavePointer = true,
     .axes = {{"Abs X", 0, 0, 44800},
              {"Abs Y", 1, 0, 29600},
              {"Abs Pressure", 2, 0, 65535},
              {"Abs Tilt X", 3, -64, 63},
              {"Abs Tilt Y", 4, -64, 63},
              {"Abs Wheel", 5, -900, 899}}},
    {.id = 10,
     .name = "Studio Tablet Pen eraser",
     .type = "ERASER",
     .isSlavePointer = true,
     .axes = {{"Abs X", 0, 0, 44800}, {"Abs Y", 1, 0, 29600}, {"Abs Pressure", 2, 0, 65535}}},
    {.id = 11,
     .name = "Tablet Monitor Pen (0)",
     .isSlavePointer = true,
     .axes = {{"Abs Pressure", 2, 0, 1024}, {"Abs Tilt X", 3, -90, 90}, {"Abs Tilt Y", 4, -90, 90}}},
    // Axes whose range has no width say nothing.
    {.id = 12,
     .name = "Cheap Pen",
     .isSlavePointer = true,
     .axes = {{"Abs Pressure", 2, 0, 0}, {"Abs Tilt X", 3, 5, 5}, {"Abs Tilt Y", 4, 7, -7}}},
    {.id = 13, .name = "USB Optical Mouse", .isSlavePointer = true, .axes = {{"Rel X", 0, -1, -1}}},
    {.id = 14, .name = "Panel Touchscreen", .isSlavePointer = true, .touchMode = Touch::Direct},
    {.id = 15, .name = "Laptop Touchpad", .isSlavePointer = true, .touchMode = Touch::Dependent},
};

// Tells where the pointer is and names no device. The tests pair it with a pen's event, because a
// pen counts as in range only while the pointer is in the window.
const TabletEventRecord kOverWindow{.kind = Kind::Pointer, .x = 300.5, .y = 200.25, .inWindow = true};

// Feeds the events in order, each one decoded from the state that the one before it left. The
// starting state is taken by value, so a test can branch several times from the same earlier
// state.
TabletState run(std::vector<TabletEventRecord> events, TabletState state = {}) {
    const std::vector<TabletDevice> devices = classifyTabletDevices(kDevices);
    for (const TabletEventRecord& event : events)
        state = decodeTabletEvent(devices, std::move(state), event);
    return state;
}

// Each pair is an axis number, as listed for the device in kDevices, and its raw reading in that
// axis's own units.
TabletEventRecord motion(int device, std::vector<std::pair<int, double>> values) {
    return {.kind = Kind::Motion, .sourceId = device, .values = std::move(values)};
}

TabletEventRecord button(int device, Kind kind, int number) {
    return {.kind = kind, .sourceId = device, .button = number};
}

TEST(TabletDecoder, DevicesAreKnownByTheirAxesAndTools) {
    const std::vector<TabletDevice> devices = classifyTabletDevices(kDevices);
    // Five of the nine devices remain: the master pointer, the XTEST pointer, the mouse and the
    // touch pad are left out. The loop below indexes `expected` by this size, so a wrong count has
    // to stop the test here.
    ASSERT_EQ(devices.size(), 5u);
    const struct {
        int id;
        TabletDevice::Kind kind;
        bool pressure, tilt, rotation;
    } expected[] = {{9, TabletDevice::Kind::Pen, true, true, true},
                    {10, TabletDevice::Kind::Eraser, true, false, false},
                    {11, TabletDevice::Kind::Pen, true, true, false},
                    {12, TabletDevice::Kind::Pen, false, false, false},
                    {14, TabletDevice::Kind::Touch, false, false, false}};
    for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        // Devices keep the order in which they were described, which is why both lists can be
        // walked with one index.
        EXPECT_EQ(devices[i].id, expected[i].id);
        EXPECT_EQ(devices[i].kind, expected[i].kind);
        EXPECT_EQ(devices[i].pressure.present(), expected[i].pressure);
        EXPECT_EQ(devices[i].tiltX.present() && devices[i].tiltY.present(), expected[i].tilt);
        EXPECT_EQ(devices[i].rotation.present(), expected[i].rotation);
    }
}

TEST(TabletDecoder, AxesAreScaledByTheirRangesAndClampedIntoThem) {
    // Pressure runs from 0 to 1, and tilt and rotation are in radians. Device 11 gives 512 / 1024
    // = 0.5, and its tilt of 90 degrees is pi / 2. The wheel of device 9 spans -900 to 899, a
    // width of 1799, so a reading of 0 is 900 / 1799 of a full turn, or 900 * pi / 899.5. Readings
    // beyond a range stop at its end: the wheel then gives 2 * pi and does not wrap round to 0.
    const struct {
        const char* what;
        int device;
        std::vector<std::pair<int, double>> values;
        float pressure, tiltX, tiltY, rotation;
    } cases[] = {
        {"half pressure, tilted a quarter turn", 11, {{2, 512}, {3, 90}, {4, -45}}, 0.5f, kPi / 2, -kPi / 4, 0},
        {"a full turn's half on the wheel",
         9,
         {{2, 65535}, {3, 0}, {4, 30}, {5, 0}},
         1,
         0,
         30 * kPi / 180,
         900 * kPi / 899.5},
        {"beyond every range",
         9,
         {{2, 1e9}, {3, -500}, {4, 500}, {5, 1e6}},
         1,
         -64 * kPi / 180,
         63 * kPi / 180,
         2 * kPi},
        {"below every range", 11, {{2, -20}, {3, -1e300}, {4, 1e300}}, 0, -kPi / 2, kPi / 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PenState pen = run({motion(c.device, c.values), kOverWindow}).pen;
        EXPECT_NEAR(pen.pressure, c.pressure, 1e-6);
        EXPECT_NEAR(pen.tiltX, c.tiltX, 1e-6);
        EXPECT_NEAR(pen.tiltY, c.tiltY, 1e-6);
        EXPECT_NEAR(pen.rotation, c.rotation, 1e-5);
        EXPECT_TRUE(pen.inRange);
        // Both coordinates have an exact float value, so they can be compared without a tolerance.
        EXPECT_EQ(pen.x, 300.5f);
        EXPECT_EQ(pen.y, 200.25f);
    }
}

TEST(TabletDecoder, ContactFollowsPressureAndTheTipWithoutAPressureAxis) {
    const TabletState hovering = run({motion(9, {{2, 0}}), kOverWindow});
    EXPECT_TRUE(hovering.pen.hovering);
    EXPECT_FALSE(hovering.pen.touching);

    // No pointer event is sent here: being over the window carries over from `hovering`.
    const TabletState pressing = run({motion(9, {{2, 300}}), button(9, Kind::Press, 1)}, hovering);
    EXPECT_TRUE(pressing.pen.touching);
    EXPECT_FALSE(pressing.pen.hovering);
    // Button numbers start at 1 and the array at 0, so button 1 is buttons[0].
    EXPECT_TRUE(pressing.pen.buttons[0]);

    // Values that an event leaves out, or that are not numbers, keep their last reading.
    const TabletState kept = run({motion(9, {{3, 30}}), motion(9, {{2, kNaN}, {4, kNaN}})}, pressing);
    // The first motion leaves pressure out and the second gives it as not a number, so 300 / 65535
    // stands. The vertical tilt never had a usable reading and stays 0.
    EXPECT_FLOAT_EQ(kept.pen.pressure, 300.f / 65535);
    EXPECT_NEAR(kept.pen.tiltX, kPi / 6, 1e-6);
    EXPECT_EQ(kept.pen.tiltY, 0);

    // The pressure axis of device 12 runs from 0 to 0, so the reading of 5000 cannot be scaled and
    // is not used. The tip button stands in for it: full pressure while pressed, none once
    // released.
    const TabletState cheap = run({motion(12, {{2, 5000}, {3, 5}}), kOverWindow, button(12, Kind::Press, 1)});
    EXPECT_EQ(cheap.pen.pressure, 1);
    EXPECT_TRUE(cheap.pen.touching);
    EXPECT_FALSE(cheap.pen.hasTilt);
    EXPECT_EQ(cheap.pen.tiltX, 0);
    const TabletState lifted = run({button(12, Kind::Release, 1)}, cheap);
    EXPECT_EQ(lifted.pen.pressure, 0);
    EXPECT_TRUE(lifted.pen.hovering);
}

TEST(TabletDecoder, ButtonsAndTheEraserEnd) {
    const PenState barrel = run({motion(9, {}), kOverWindow, button(9, Kind::Press, 2)}).pen;
    EXPECT_TRUE(barrel.barrel);
    EXPECT_EQ(barrel.buttons, (std::array<bool, 5>{false, true, false, false, false}));
    EXPECT_FALSE(barrel.eraser);

    // The inner call leaves button 2 held. Button 3 then goes down before button 2 comes up, so
    // each must be tracked by itself, and button 3 does not count as the barrel button.
    const PenState upper = run({button(9, Kind::Press, 3), button(9, Kind::Release, 2)},
                               run({motion(9, {}), kOverWindow, button(9, Kind::Press, 2)}))
                               .pen;
    EXPECT_FALSE(upper.barrel);
    EXPECT_EQ(upper.buttons, (std::array<bool, 5>{false, false, true, false, false}));

    // Turning the pen over brings the eraser's device; its buttons start afresh.
    const PenState eraser = run({motion(10, {{2, 65535}})}, run({button(9, Kind::Press, 2), kOverWindow})).pen;
    EXPECT_TRUE(eraser.eraser);
    EXPECT_TRUE(eraser.inverted);
    EXPECT_FALSE(eraser.barrel);
    EXPECT_EQ(eraser.pressure, 1);
}

TEST(TabletDecoder, ThePenLeavesWithTheWindowOrForAnotherDevice) {
    const TabletState pen = run({motion(9, {{2, 1000}}), kOverWindow});
    ASSERT_TRUE(pen.pen.inRange);

    const TabletState outside = run({{.kind = Kind::Pointer, .x = -5, .y = 20, .inWindow = false}}, pen);
    EXPECT_FALSE(outside.pen.inRange);
    EXPECT_FALSE(outside.pen.hovering);

    // The mouse, the XTEST pointer, the touch screen and a number that no device has: motion from
    // any of them ends the pen's presence, though the pointer is still over the window. A
    // `penDevice` of 0 means that there is no pen.
    for (const int other : {13, 4, 14, 99}) {
        SCOPED_TRACE(other);
        const TabletState moved = run({motion(other, {{0, 3}}), kOverWindow}, pen);
        EXPECT_FALSE(moved.pen.inRange);
        EXPECT_EQ(moved.penDevice, 0);
        EXPECT_EQ(moved.pen.pressure, 0);
    }
    // Lifted away from the tablet, the pen leaves; another pen's leaving changes nothing, and its coming takes over.
    const TabletState lifted = run({{.kind = Kind::ProximityOut, .sourceId = 9}}, pen);
    EXPECT_FALSE(lifted.pen.inRange);
    EXPECT_EQ(lifted.penDevice, 0);
    // The whole state is compared, so an event about device 11 may not alter anything while device
    // 9 is the pen.
    EXPECT_EQ(run({{.kind = Kind::ProximityOut, .sourceId = 11}}, pen), pen);
    const TabletState other = run({{.kind = Kind::ProximityIn, .sourceId = 11}}, pen);
    EXPECT_EQ(other.penDevice, 11);
    EXPECT_TRUE(other.pen.inRange);
    // Device 9 was pressing with a reading of 1000. The new pen hovers, so that pressure has not
    // been passed on to it.
    EXPECT_TRUE(other.pen.hovering);

    // A button of a device that is no pen says nothing about the pen's.
    EXPECT_EQ(run({button(99, Kind::Press, 1)}, pen).pen.buttons[0], false);
}

TEST(TabletDecoder, FingersComeAndGoByTheirNumbers) {
    const auto touch = [](Kind kind, std::uint32_t id, double x, double y, int device = 14) {
        return TabletEventRecord{.kind = kind, .sourceId = device, .x = x, .y = y, .touchId = id};
    };
    // Finger 9 is updated without having begun, which must not add it to the list.
    const TabletState two = run({touch(Kind::TouchBegin, 7, 10, 20), touch(Kind::TouchBegin, 8, 30, 40),
                                 touch(Kind::TouchUpdate, 7, 11, 21), touch(Kind::TouchUpdate, 9, 50, 50)});
    EXPECT_EQ(two.fingers, (std::vector<TouchPoint>{{7, 11, 21}, {8, 30, 40}}));

    // Finger 8's update has a usable y of 3 but an x that is not a number. The update is dropped
    // as a whole, so the finger stays at 30, 40 and does not move to 30, 3.
    const TabletState one = run({touch(Kind::TouchEnd, 7, 0, 0), touch(Kind::TouchUpdate, 8, kNaN, 3)}, two);
    EXPECT_EQ(one.fingers, (std::vector<TouchPoint>{{8, 30, 40}}));

    // Touches of a touch pad, of an unknown device and of the pen are no fingers on the screen.
    const TabletState ignored = run({touch(Kind::TouchBegin, 1, 5, 5, 15), touch(Kind::TouchBegin, 2, 5, 5, 77),
                                     touch(Kind::TouchBegin, 3, 5, 5, 9)},
                                    one);
    EXPECT_EQ(ignored.fingers, one.fingers);

    // A hundred fingers begin and none ends, so the list has to stop growing at its limit. Finger
    // 150 also has a y that is not a number, and no such position may be stored.
    std::vector<TabletEventRecord> hundred;
    for (std::uint32_t id = 100; id < 200; ++id)
        hundred.push_back(touch(Kind::TouchBegin, id, id, id == 150 ? kNaN : id));
    const TabletState many = run(hundred);
    EXPECT_EQ(many.fingers.size(), kMaxTouchPoints);
    for (const TouchPoint& finger : many.fingers)
        EXPECT_TRUE(std::isfinite(finger.x) && std::isfinite(finger.y));
}

} // namespace
} // namespace morvane

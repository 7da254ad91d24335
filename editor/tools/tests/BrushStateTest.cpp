/*
 * Checks how a brush picks its shape from a palette and how keys and scaling change its size and
 * hardness. The brush works on a shape, a format and parameters that the caller owns and binds, so
 * the tests write to those variables and read the results there. The size tests play whole frames
 * through an input binder and an interaction arbiter on a manual clock; the others call the brush
 * and its helper functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/tools/brush/BrushState.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Clock.h"
#include "engine/window/PlatformWindowManager.h"
#include "tests/support/ExpectAssertion.h"

namespace zq {
namespace {

using enum NamedInput;

// The bound shape is a position in this list, not a class: with {10, 0, 1} a shape of 2 means the
// last entry, class 1, the cuboid.
BrushState paletteOf(std::initializer_list<int32_t> classes) {
    std::vector<BrushShapeEntry> entries;
    for (const int32_t primClass : classes)
        entries.push_back(makeShapeOption(primClass, true));
    return BrushState(std::move(entries), 0);
}

/// A brush whose size keys are driven frame by frame on a clock that stands still in between.
struct SizeControls : testing::Test {
    // The brush is bound to the fixture's own members, so a test sets a size by assigning
    // `params`. One frame without keys runs before the first test frame.
    SizeControls() {
        windows.createHeadlessWindow({640, 480});
        brush.bind(&shape, &format, &params);
        step(1.0 / 60, {});
    }

    /// One frame of `seconds` with these inputs held.
    void step(double seconds, std::initializer_list<NamedInput> held, float* hardness = nullptr, bool snap = false,
              float factor = 1) {
        // The order is that of a frame: time moves first, then the binder takes in the input, and
        // the brush reads it after the arbiter has begun its frame. Held inputs are written
        // between update and finishFrame, and again in each frame.
        clock.advance(seconds);
        windows.pumpMessages();
        binder.update();
        for (const NamedInput input : held)
            binder.state(input).down = true;
        binder.finishFrame();
        arbiter.beginFrame();
        brush.updateSize(binder, arbiter, {.factor = factor, .snap = snap, .hardness = hardness});
    }

    morvane::ManualClock clock;
    morvane::PlatformWindowManager windows;
    InputBinder binder;
    InteractionArbiter arbiter;
    BrushState brush = paletteOf({10, 0, 1});
    int32_t shape = 2, format = 0;
    ShapeParams params;
};

TEST_F(SizeControls, HoldingTheSizeKeyGrowsTheBrushByTheSameFactorAtAnyFrameRate) {
    for (const double framesPerSecond : {30.0, 120.0}) {
        params = {.halfExtent = Vec3(1)};
        // Half a second at either rate: 15 frames at 30 per second, 60 frames at 120. The growth
        // has to multiply up to the same e^2, about 7.39.
        for (int frame = 0; frame < int(framesPerSecond / 2); ++frame)
            step(1 / framesPerSecond, {ScaleCursorUp});
        // e^(4 t) for a full press held t = 0.5 s.
        EXPECT_NEAR(params.halfExtent.x, std::exp(2.0), 1e-3) << framesPerSecond;
        EXPECT_EQ(params.halfExtent.x, params.halfExtent.z);
    }
}

TEST_F(SizeControls, WithSnapTheSizeStepsThroughQuartersBetweenPowersOfTwo) {
    params = {.halfExtent = Vec3(1)};
    std::set<float> sizes;
    for (int frame = 0; frame < 60 && params.halfExtent.x < 2.5f; ++frame) {
        step(1.0 / 60, {ScaleCursorUp}, nullptr, true);
        // Sizes are gathered in every frame, so one that is not a step would show up in the set.
        // The step is a quarter of the power of two below: 0.25 from 1 to 2, then 0.5 from 2 on,
        // which is why 2.5 follows 2. These values are exact as floats and can be compared as
        // such.
        sizes.insert(params.halfExtent.x);
    }
    EXPECT_EQ(sizes, (std::set<float>{1, 1.25f, 1.5f, 1.75f, 2, 2.5f}));
}

TEST_F(SizeControls, AUniformScaleOfTheFrameResizesTheBrushOnceOnTopOfTheSizeKeys) {
    // A frame's uniform scale is applied once, whether or not the size keys change the size in that frame, and whether
    // or not a snapped size holds it.
    const float keyGrowth = std::exp(4.f / 60);
    // One frame of the key grows the size by e^(4/60), about 1.069. Without snap that comes on top
    // of the scale, 3 * 1.069 = 3.21. With snap the steps near 3 are 0.5 apart, and so small a
    // growth does not leave the step at 3.
    const struct {
        std::initializer_list<NamedInput> held;
        bool snap;
        float expected;
    } cases[] = {{{}, false, 3}, {{ScaleCursorUp}, false, 3 * keyGrowth}, {{ScaleCursorUp}, true, 3}};
    for (const auto& [held, snap, expected] : cases) {
        params = {.halfExtent = Vec3(1)};
        step(1.0 / 60, held, nullptr, snap, 3);
        EXPECT_NEAR(params.halfExtent.x, expected, 1e-5f) << snap << " " << held.size();
        EXPECT_EQ(params.halfExtent.x, params.halfExtent.y);
    }
}

TEST_F(SizeControls, HardnessFollowsItsKeysWithinZeroAndOneAndNoKeyActsOverThePalette) {
    float hardness = 0.75f;
    // Half a second of the key moves hardness by 0.5, so 0.75 would reach 1.25 and is held at 1.
    // The way down then starts from 1 and ends at 0.5; had the excess been kept, it would end at
    // 0.75.
    for (int frame = 0; frame < 30; ++frame)
        step(1.0 / 60, {HardnessUp}, &hardness);
    EXPECT_EQ(hardness, 1);
    for (int frame = 0; frame < 30; ++frame)
        step(1.0 / 60, {HardnessDown}, &hardness);
    EXPECT_NEAR(hardness, 0.5f, 1e-5);

    // With the palette active the same keys are held as before, but neither hardness nor size may
    // follow them.
    arbiter.setAwake(Interaction::Palette);
    arbiter.activate(Interaction::Palette, {});
    params = {.halfExtent = Vec3(1)};
    for (int frame = 0; frame < 30; ++frame)
        step(1.0 / 60, {HardnessDown, ScaleCursorUp}, &hardness);
    EXPECT_NEAR(hardness, 0.5f, 1e-5);
    EXPECT_EQ(params.halfExtent, Vec3(1));
}

// Zero has no power of two below it to take steps from. The size has to stay exactly zero; a NaN
// would fail the comparison as well.
TEST_F(SizeControls, ASizeThatCannotBeSnappedIsLeftAsItIs) {
    params = {.halfExtent = Vec3(0)};
    for (int frame = 0; frame < 10; ++frame)
        step(1.0 / 60, {ScaleCursorUp}, nullptr, true);
    EXPECT_EQ(params.halfExtent, Vec3(0));
}

TEST(BrushShapes, EntriesTakeTheirNameAndIconFromTheClass) {
    const BrushShapeEntry prism = makeShapeOption(3, true);
    EXPECT_TRUE(prism.name.is("Literal.ShapePrism"));
    EXPECT_EQ(prism.icon, 156);
    EXPECT_FALSE(makeShapeOption(9, true).flagB);
    // Stands before the call it covers. An unknown class is reported, yet an entry still comes
    // back, with no icon and an empty name.
    morvane::test::ExpectAssertion invalid("Invalid PrimClass");
    const BrushShapeEntry unknown = makeShapeOption(13, true);
    EXPECT_EQ(unknown.icon, 0);
    EXPECT_TRUE(unknown.name.empty());
}

TEST(BrushShapes, TheStampAndParametricStampEntriesCarryTheirOwnFlags) {
    // The palette holds neither of the stamp classes, so the entries checked below come from the
    // source kind and not from the list.
    BrushState brush = paletteOf({0});
    struct Case {
        BrushSource source;
        PrimClass primClass;
        bool flagA, flagB;
    };
    for (const auto& [source, primClass, flagA, flagB] :
         {Case{BrushSource::Stamp, PrimClass::Stamp, false, true},
          Case{BrushSource::ParametricStamp, PrimClass::ParametricStamp, true, true}}) {
        brush.setSourceKind(source);
        const BrushShapeEntry& entry = brush.currentEntry();
        EXPECT_EQ(entry.primClass, primClass);
        EXPECT_EQ(entry.flagA, flagA) << int(primClass);
        EXPECT_EQ(entry.flagB, flagB) << int(primClass);
    }
}

TEST(BrushShapes, PickingARoundShapeEvensItsFootprintAndResetKeepsTheSize) {
    BrushState brush = paletteOf({1, 4, 0});
    int32_t shape = 0, format = 0;
    ShapeParams params{.halfExtent = {0.1f, 0.05f, 0.2f}};
    brush.bind(&shape, &format, &params);

    // Position 2 is class 0, which leaves the extents as they are.
    brush.selectPrimitive(2);
    EXPECT_EQ(params.halfExtent, Vec3(0.1f, 0.05f, 0.2f));
    // Position 1 is class 4, a round shape: x and y become equal at the larger of the two, so y
    // goes from 0.05 to 0.1, while z stays 0.2.
    brush.selectPrimitive(1);
    EXPECT_EQ(shape, 1);
    EXPECT_EQ(params.halfExtent, Vec3(0.1f, 0.1f, 0.2f));

    params.taper = 0.5f;
    // Taper returns to 0, but the size does not return to its default: x grows from 0.1 to the
    // largest extent, 0.2.
    brush.resetShapeParameters();
    EXPECT_EQ(params.taper, 0);
    EXPECT_FLOAT_EQ(params.halfExtent.x, 0.2f);
    EXPECT_FLOAT_EQ(params.halfExtent.z, 0.2f);
}

TEST(BrushShapes, TheBrushStampsItsChosenShapeAtThePose) {
    BrushState brush = paletteOf({10, 0, 1});
    int32_t shape = 2, format = 0;
    ShapeParams params;
    brush.bind(&shape, &format, &params);
    EXPECT_EQ(brush.primClass(), PrimClass::Cuboid);
    const Pose pose = Pose::fromPosition({1, 2, 3});
    const auto [function, placed] = brush.makeSdFunction(pose, pose);
    EXPECT_EQ(function.func, SdFunction::makeCuboid(Vec3(0.0625f)).func);
    EXPECT_EQ(placed, pose);
    // The point lies 0.25 from the centre along z and the cuboid reaches 0.0625, so the distance
    // is 0.1875. The inverse of the pose takes the point into the shape's own space.
    EXPECT_FLOAT_EQ(function.signedDistanceAt(placed.inverse(), {1, 2, 3.25f}), 0.25f - 0.0625f);
}

TEST(BrushShapes, AnUnknownSourceFallsBackToTheFirstEntryOfThePalette) {
    BrushState brush = paletteOf({10, 0, 1});
    // Shape 2 alone would give the cuboid. With format 5, which is no known source, the shape is
    // disregarded and the first entry, the spline, is used.
    int32_t shape = 2, format = 5;
    ShapeParams params;
    brush.bind(&shape, &format, &params);
    EXPECT_EQ(brush.primClass(), PrimClass::Spline);
}

TEST(BrushShapes, ChoosingAPlacementSoundsTheGizmoComingOrGoingAndAsksForTheChangeOnlyWhenItIsOne) {
    const AudioSession session{AudioDevice::Output::Loopback};
    // The sounds are checked through the text trace, so it is switched on for the test and off
    // again at its end.
    setNoiseMakerDebug(true);
    const struct {
        PlacementMode current, requested;
        const char* heard;
    } cases[] = {
        {PlacementMode::Free, PlacementMode::Gizmo, "MISC_GIZMO_APPEAR\n"},
        {PlacementMode::Gizmo, PlacementMode::Surface, "MISC_GIZMO_DISAPPEAR\n"},
        {PlacementMode::Surface, PlacementMode::Free, ""},
        {PlacementMode::Gizmo, PlacementMode::Gizmo, ""},
    };
    for (const bool spatial : {false, true}) {
        for (const auto& [current, requested, heard] : cases) {
            SCOPED_TRACE(testing::Message() << spatial << " " << int(current) << " to " << int(requested));
            BrushState brush = paletteOf({0});
            // The other kind of input keeps a placement of its own, which is not the one that changes.
            brush.setPlacement(!spatial, PlacementMode::Gizmo);
            brush.setPlacement(spatial, current);
            // A raised signal can be seen only after a publish and is gone after the next. This
            // one clears what the case before left behind, and the one after the call brings out
            // what the call raised.
            g_signals.publish();
            // The trace goes on growing over the cases, so only the text behind this length
            // belongs to the present one.
            const size_t before = soundEventTrace().size();
            setPlacementMode(brush, spatial, requested);
            EXPECT_EQ(soundEventTrace().substr(before), heard);
            g_signals.publish();
            if (current == requested)
                EXPECT_FALSE(g_signals.isSet(Signal::SetPlacementMode));
            else
                EXPECT_TRUE(g_signals.isSetTo({Signal::SetPlacementMode, requested}));
            // The brush takes the change from the signal, on the next update of the tools.
            EXPECT_EQ(brush.placementMode(spatial), current);
        }
    }
    g_signals.publish();
    setNoiseMakerDebug(false);
}

TEST(BrushShapes, ExponentialDragIgnoresSmallAmounts) {
    float value = 2;
    // Too small an amount does nothing at all, even over a whole second.
    applyExponentialDrag(value, 0.01f, 1);
    EXPECT_EQ(value, 2);
    // The rate goes with the square of the amount and keeps its sign: half a press gives 4 * 0.25
    // * 0.1 = 0.1 in the exponent, where a full press over the same time gives 0.4.
    applyExponentialDrag(value, -0.5f, 0.1f);
    EXPECT_FLOAT_EQ(value, 2 * std::exp(-0.1f));
}

TEST(BrushShapes, AKeyHeldThroughOneSlowFrameGrowsTheBrushAsMuchAsThroughATenthOfASecond) {
    float slow = 1, tenth = 1;
    // The time of one call is cut off at a tenth of a second, so 2.5 s also gives e^0.4, about
    // 1.49, and not e^10.
    applyExponentialDrag(slow, 1, 2.5f);
    applyExponentialDrag(tenth, 1, 0.1f);
    EXPECT_FLOAT_EQ(slow, tenth);
    EXPECT_FLOAT_EQ(tenth, std::exp(0.4f));
}

} // namespace
} // namespace zq

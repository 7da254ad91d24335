#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "editor/tools/tests/SlabFixture.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace morvane::test {
namespace {

using zq::ToolName;

struct PenPressure : testing::Test, SlabFixture {
    /// A stroke of the pen from `from` to `to` in `steps` frames, pressing as hard as `pressure` or hovering. The tip
    /// also holds the mouse's left button down, as a tablet's driver makes it.
    void penStroke(Vec3 from, Vec3 to, int steps, std::optional<float> pressure) {
        const auto penAt = [&](Vec3 point) {
            const Vec2i pixel = pixelAt(point);
            user.moveTo(pixel);
            windows.tablet().inject({.pen = {.inRange = true,
                                             .hovering = !pressure,
                                             .touching = pressure.has_value(),
                                             .x = float(pixel.x),
                                             .y = float(pixel.y),
                                             .pressure = pressure.value_or(0)}});
        };
        penAt(from);
        frames(1);
        if (pressure) user.press(MouseButton::Left);
        frames(1);
        for (int step = 1; step <= steps; ++step) {
            penAt(lerp(from, to, float(step) / steps));
            frames(1);
            easedPressure = coordinator->toolShared().strokeParamA;
        }
        if (pressure) user.release(MouseButton::Left);
        windows.tablet().inject({});
        runInput();
    }

    static constexpr Vec3 kStart{0, -kFace, 0}, kEnd{0.012f, -kFace, 0};
    /// The pressure that the tools read in the stroke's last frame, eased in from the touch.
    float easedPressure = 0;
};

// With a least pressure of 0.05, a pressure p makes a pressure factor of 0.05 + 0.95 p: the dab is the one that the
// mouse lays at full pressure with that strength setting. The pen's half pressure reaches the tools eased in from the
// touch, so its dab lays its factor at the pressure of that frame.
TEST_F(PenPressure, APensPressureScalesTheDabAsTheToolsLeastPressureSays) {
    selectAtFullStrength(ToolName::Raise);
    const uint64_t slab = blocksFingerprint();

    constexpr float kLeast = 0.05f;
    coordinator->pressureMin.setForTool(ToolName::Raise, kLeast);
    penStroke(kStart, kEnd, 1, 0.5f);
    const uint64_t penDab = blocksFingerprint();
    EXPECT_NE(penDab, slab);
    EXPECT_NE(easedPressure, 0.5f) << "the pressure is still easing in";
    ASSERT_TRUE(editor.undo());
    runInput();

    coordinator->pressureMin.setForTool(ToolName::Raise, 1.0f);
    coordinator->strength.setForTool(ToolName::Raise, kLeast + (1 - kLeast) * easedPressure);
    oneDab();
    EXPECT_EQ(blocksFingerprint(), penDab);
    ASSERT_TRUE(editor.undo());
    runInput();

    coordinator->strength.setForTool(ToolName::Raise, 0.5f);
    oneDab();
    EXPECT_NE(blocksFingerprint(), penDab);
    ASSERT_TRUE(editor.undo());
    runInput();
    EXPECT_EQ(blocksFingerprint(), slab);
}

// The pressure that the tools read follows the mouse's button, held as a full press, or the pen's pressure, by the
// same easing every frame: it closes the share 1 - 0.005^dt of its distance to the press, and eases out again once
// the press is let go.
TEST_F(PenPressure, TheStrokesPressureEasesTowardsTheMouseButtonOrThePenFrameByFrame) {
    selectAtFullStrength(ToolName::Raise);
    const float follow = 1 - std::pow(0.005f, float(frameSeconds));
    const float& eased = coordinator->toolShared().strokeParamA;
    const auto expectEasing = [&](float target, const char* what) {
        for (int frame = 0; frame < 4; ++frame) {
            const float before = eased;
            frames(1);
            EXPECT_NEAR(eased, before + (target - before) * follow, 1e-5f) << what << ", frame " << frame;
        }
    };
    for (const std::optional<float> pen : {std::optional<float>(), std::optional(0.5f)}) {
        SCOPED_TRACE(pen ? "pen" : "mouse");
        const Vec2i pixel = pixelAt(kStart);
        user.moveTo(pixel);
        // Let go, it has eased out to nothing.
        for (int frame = 0; frame < 600 && eased > 1e-4f; ++frame)
            frames(1);
        ASSERT_LE(eased, 1e-4f);
        if (pen)
            windows.tablet().inject(
                {.pen = {
                     .inRange = true, .touching = true, .x = float(pixel.x), .y = float(pixel.y), .pressure = *pen}});
        user.press(MouseButton::Left);
        frames(1);
        ASSERT_GT(eased, 0) << "the press reached the tools";
        expectEasing(pen.value_or(1), "pressed");
        EXPECT_LT(eased, pen.value_or(1) * 0.5f) << "still easing in";
        user.release(MouseButton::Left);
        windows.tablet().inject({});
        frames(1);
        expectEasing(0, "let go");
        runInput();
    }
}

TEST_F(PenPressure, AHoveringPenLaysNoDab) {
    selectAtFullStrength(ToolName::Raise);
    const uint64_t slab = blocksFingerprint();
    const size_t steps = editor.undoStack().top();
    penStroke(kStart, {0.05f, -kFace, 0}, 6, std::nullopt);
    EXPECT_EQ(blocksFingerprint(), slab);
    EXPECT_EQ(editor.undoStack().top(), steps);
}

} // namespace
} // namespace morvane::test

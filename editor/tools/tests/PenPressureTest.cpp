#include <gtest/gtest.h>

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

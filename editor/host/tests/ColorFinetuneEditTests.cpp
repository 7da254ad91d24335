/*
 * Checks the fine-tuning of a colour by keys and mouse motion, and the history of saved colours
 * that each widget keeps. The arithmetic is tested through the static finetuned(), which needs no
 * window. The history is tested in a headless ImGui context over whole frames, because saving
 * depends on a key's state from one frame to the next.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/host/ColorFinetuneEdit.h"
#include "engine/devui/testing/HeadlessImGui.h"

namespace morvane::test {
namespace {

using zq::ColorFinetuneEdit;
using Mode = ColorFinetuneEdit::Mode;

TEST(ColorFinetuneEdit, AHeldKeyWithoutMotionKeepsTheColourAndADragMovesTheSaturation) {
    for (const Mode mode : {Mode::Hsv, Mode::Jch, Mode::Ucs}) {
        for (const color3 start : {color3{1.0f, 0.869f, 0.811f}, color3{0.2f, 0.4f, 0.7f}, color3{0.5f, 0.5f, 0.5f}}) {
            // Held for many frames, the colour must not creep.
            color3 held = start;
            // Each result is the next input, so a conversion to the mode's space and back that was
            // off by a single bit could add up. That is why the comparison is exact. The hue key
            // stays down while the value key alternates.
            for (int frame = 0; frame < 200; ++frame)
                held = ColorFinetuneEdit::finetuned(held, mode, {0, 0}, true, frame % 2 == 0);
            EXPECT_EQ(held.r, start.r) << int(mode);
            EXPECT_EQ(held.g, start.g) << int(mode);
            EXPECT_EQ(held.b, start.b) << int(mode);
        }
    }

    // A grey has no saturation; 8000 pixels to the right give it all, at the grey's value and hue 0.
    const color3 grey{0.5f, 0.5f, 0.5f};
    // Motion to the right has to act on the saturation whichever of the two keys is down.
    for (const auto [hueKey, valueKey] : {std::pair{true, false}, {false, true}}) {
        const color3 red = ColorFinetuneEdit::finetuned(grey, Mode::Hsv, {8000, 0}, hueKey, valueKey);
        EXPECT_NEAR(red.r, 0.5f, 1e-6f);
        EXPECT_NEAR(red.g, 0, 1e-6f);
        EXPECT_NEAR(red.b, 0, 1e-6f);
    }
    // Key 2 lowers the value as the mouse goes down.
    const color3 darker = ColorFinetuneEdit::finetuned(grey, Mode::Hsv, {0, 800}, false, true);
    EXPECT_NEAR(darker.r, 0.4f, 1e-6f);
}

TEST(ColorFinetuneEdit, RSavesTheColourOfEveryWidgetOnceAndAnEmptyHistoryTakesTheCurrentOne) {
    HeadlessImGui context{{800, 600}};
    ColorFinetuneEdit bottom, top;
    color3 low{0.1f, 0.2f, 0.3f}, high{0.7f, 0.8f, 0.9f};
    // One whole ImGui frame with both widgets in it. The key is set before NewFrame(), which reads
    // the input state for the frame.
    const auto frame = [&](bool saveKey) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.KeysDown['R'] = saveKey;
        ImGui::NewFrame();
        ImGui::Begin("Background");
        bottom.edit("Bottom Color", low);
        top.edit("Top Color", high);
        ImGui::End();
        ImGui::Render();
    };
    // No key is down yet, so the one entry in each history is the colour it started from.
    frame(false);
    ASSERT_EQ(bottom.history.size(), 1u);
    ASSERT_EQ(top.history.size(), 1u);
    // Held over two frames, the key counts as one press: each history grows from one entry to two,
    // not three.
    frame(true);
    frame(true);
    frame(false);
    ASSERT_EQ(bottom.history.size(), 2u);
    ASSERT_EQ(top.history.size(), 2u);
    EXPECT_EQ(bottom.history.back().b, low.b);
    EXPECT_EQ(top.history.back().b, high.b);
}

} // namespace
} // namespace morvane::test

/*
 * Checks a slider whose value follows a power of the knob's position, first as arithmetic and then
 * as a live ImGui widget. The mapping test runs both directions over one table of cases, so the
 * two functions have to be inverses. The window tests play mouse and keyboard input frame by frame
 * into a headless context and read back the value, the change flag and the drawn text. They draw
 * with the mouse outside first, because a point on the track can only be computed once the slider
 * has been laid out.
 */
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/devui/ImGuiSlider.h"
#include "engine/devui/testing/DeveloperWindowText.h"
#include "engine/devui/testing/HeadlessImGui.h"

namespace morvane::test {
namespace {

TEST(PowerSlider, TheValueGrowsWithThePowerOfThePositionAndEachFindsTheOther) {
    struct Case {
        float position, minimum, maximum, power, value;
    };
    // The value is minimum + (maximum - minimum) * position^power: from 1 to 100 with power 2, the
    // middle gives 1 + 99 * 0.25 = 25.75.
    for (const Case c :
         {Case{0, 0, 20, 2, 0}, Case{0.5f, 0, 20, 2, 5}, Case{1, 0, 20, 2, 20}, Case{0.1f, 0, 20, 2, 0.2f},
          Case{0.5f, 1, 100, 2, 25.75f}, Case{0.5f, 1, 1000, 10, 1 + 999 / 1024.0f}, Case{0.25f, -1, 1, 1, -0.5f}}) {
        EXPECT_NEAR(powerSliderValue(c.position, c.minimum, c.maximum, c.power), c.value, 1e-4f) << c.position;
        EXPECT_NEAR(powerSliderPosition(c.value, c.minimum, c.maximum, c.power), c.position, 1e-4f) << c.value;
    }
    // Past either end the value lies at that end of the track.
    EXPECT_EQ(powerSliderPosition(30, 0, 20, 2), 1);
    EXPECT_EQ(powerSliderPosition(-3, 0, 20, 2), 0);
    EXPECT_EQ(powerSliderValue(1.5f, 0, 20, 2), 20);
}

/// The "Brightness" slider, 0 to 20 with power 2, on a track 300 wide in a window of its own.
class PowerSliderInWindow : public testing::Test {
protected:
    static constexpr float kWidth = 300;

    void frame(ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 200});
        ImGui::Begin("Lights");
        ImGui::PushItemWidth(kWidth);
        // Gathered with |= because a test looks at the flag after several frames, and a later
        // frame without a change would otherwise clear it.
        changed |= imguiSliderFloatPower("Brightness", &brightness, 0, 20, "%3.3f", 2);
        // Has to follow the slider directly, since ImGui keeps the rectangle of the last item
        // only.
        frameMin = ImGui::GetItemRectMin();
        ImGui::PopItemWidth();
        ImGui::End();
        ImGui::Render();
    }
    /// A point on the track, `share` of the way along the frame.
    ImVec2 onTrack(float share) const {
        return {frameMin.x + kWidth * share, frameMin.y + ImGui::GetFrameHeight() / 2};
    }

    HeadlessImGui context{{800, 600}};
    DeveloperWindowText text;
    float brightness = 12;
    bool changed = false;
    ImVec2 frameMin;
};

TEST_F(PowerSliderInWindow, APressAtTheMiddleOfTheTrackSetsTheValueOfThePowerAndShowsItInItsFormat) {
    frame({-1, -1}, false);
    frame({-1, -1}, false);
    EXPECT_THAT(text.lastFrame(), testing::HasSubstr("\n12.000 "));
    EXPECT_FALSE(changed);

    // Relies on frameMin from the frames above; before them it is still zero.
    const ImVec2 middle = onTrack(0.5f);
    frame(middle, false);
    // ImGui takes a click from the change of MouseDown between frames, so the press needs a frame
    // with the button up before it.
    frame(middle, true);
    frame(middle, false);
    frame(middle, false);
    EXPECT_TRUE(changed);
    EXPECT_NEAR(brightness, 5, 1e-3f) << "20 times the square of a half";
    EXPECT_THAT(text.lastFrame(), testing::HasSubstr("\n5.000 "));
}

TEST_F(PowerSliderInWindow, AValueTypedAfterACtrlClickIsTakenAsItIs) {
    constexpr int kEnter = 13;
    ImGuiIO& io = ImGui::GetIO();
    // ImGui looks up Enter through KeyMap as an index into KeysDown, so the key has to be mapped
    // before it can be pressed below.
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    frame({-1, -1}, false);
    frame({-1, -1}, false);
    // A plain click here would set 20 * 0.15^2 = 0.45, far enough from 12 to show if the click
    // moved the knob.
    const ImVec2 point = onTrack(0.15f);
    frame(point, false);
    io.KeyCtrl = true;
    frame(point, true);
    io.KeyCtrl = false;
    frame(point, false);
    EXPECT_EQ(brightness, 12) << "the click starts the typing and moves nothing";
    // The field opens with the whole value selected, so that what is typed replaces it.
    for (const char typed : std::string_view("7.5"))
        io.AddInputCharacter(typed);
    frame(point, false);
    io.KeysDown[kEnter] = true;
    frame(point, false);
    io.KeysDown[kEnter] = false;
    frame(point, false);
    EXPECT_FLOAT_EQ(brightness, 7.5f);
}

} // namespace
} // namespace morvane::test

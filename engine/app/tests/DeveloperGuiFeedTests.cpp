#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/app/DeveloperGuiFeed.h"
#include "engine/window/input/InternalKeyboardWrangler.h"
#include "engine/window/input/MouseInputWrangler.h"

namespace morvane::test {
namespace {

/// A Dear ImGui context with one window under the pointer, so that the GUI wants the input.
class DeveloperGuiFeedTest : public testing::Test {
protected:
    DeveloperGuiFeedTest() : context(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {800, 600};
        io.DeltaTime = 1.0f / 60;
        // As the back-end maps them: the GUI's own navigation and editing keys.
        io.KeyMap[ImGuiKey_Delete] = static_cast<int>(KeyCode::Delete);
        io.KeyMap[ImGuiKey_Escape] = static_cast<int>(KeyCode::Escape);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        mouse.position = {100, 100};
    }
    ~DeveloperGuiFeedTest() override { ImGui::DestroyContext(context); }

    /// Three frames: the window appears, the pointer comes to rest on it, and the feed sees that.
    void settle() {
        for (int i = 0; i < 3; ++i)
            frame();
    }

    void frame() {
        feed.feed(mouse, keyboard);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 400});
        ImGui::Begin("Panel");
        ImGui::TextUnformatted("under the pointer");
        ImGui::End();
        ImGui::Render();
        keyboard.endFrame();
    }

    ImGuiContext* context;
    DeveloperGuiFeed feed;
    MouseInputWrangler mouse;
    InternalKeyboardWrangler keyboard;
};

TEST_F(DeveloperGuiFeedTest, EveryKeyOfTheKeyboardReachesTheGuiThatWantsTheInputAndNoneWhenItDoesNot) {
    settle();
    ASSERT_TRUE(feed.wantsInput());
    // Digits and letters that the GUI has no navigation for, read by developer panels for their own keys.
    const KeyCode keys[] = {KeyCode::Digit1, KeyCode::Digit2, KeyCode::R, KeyCode::F5, KeyCode::Delete};
    for (const KeyCode key : keys)
        keyboard.onKey(key, InputButtonAction::Press);
    frame();
    for (const KeyCode key : keys)
        EXPECT_TRUE(ImGui::GetIO().KeysDown[static_cast<int>(key)]) << static_cast<int>(key);
    EXPECT_FALSE(ImGui::GetIO().KeysDown[static_cast<int>(KeyCode::Digit3)]);

    for (const KeyCode key : keys)
        keyboard.onKey(key, InputButtonAction::Release);
    frame();
    for (const KeyCode key : keys)
        EXPECT_FALSE(ImGui::GetIO().KeysDown[static_cast<int>(key)]) << static_cast<int>(key);

    // Away from every window, the keys are the application's alone.
    mouse.position = {700, 500};
    settle();
    ASSERT_FALSE(feed.wantsInput());
    keyboard.onKey(KeyCode::Digit1, InputButtonAction::Press);
    frame();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[static_cast<int>(KeyCode::Digit1)]);
}

} // namespace
} // namespace morvane::test

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/devui/testing/DeveloperWindowText.h"
#include "engine/devui/testing/HeadlessImGui.h"

namespace morvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

/// Two windows: one that shows the state above a folded tree node, and one with a line of its own.
void frame(const char* state) {
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({400, 300});
    ImGui::Begin("Texts");
    ImGui::Text("Session state: %s", state);
    if (ImGui::TreeNode("Folded")) {
        ImGui::TextUnformatted("inside");
        ImGui::TreePop();
    }
    ImGui::End();
    ImGui::SetNextWindowPos({420, 0});
    ImGui::Begin("Other");
    ImGui::TextUnformatted("a  wide gap");
    ImGui::End();
    ImGui::Render();
}

TEST(DeveloperWindowText, EachFrameIsReadAloneWithTheBlanksBetweenItsWordsAndOnlyWhatIsDrawn) {
    HeadlessImGui context{{800, 600}};
    DeveloperWindowText text;
    EXPECT_EQ(text.lastFrame(), "");
    frame("first");
    EXPECT_THAT(text.lastFrame(), HasSubstr("Session state: first\n"));
    EXPECT_THAT(text.lastFrame(), HasSubstr("Folded\n"));
    EXPECT_THAT(text.lastFrame(), Not(HasSubstr("inside"))) << "the folded node draws nothing";
    frame("second");
    EXPECT_THAT(text.lastFrame(), HasSubstr("Session state: second\n"));
    // A window that sizes itself to its content is first drawn in its second frame.
    EXPECT_THAT(text.lastFrame(), HasSubstr("a  wide gap\n"));
    EXPECT_THAT(text.lastFrame(), Not(HasSubstr("first")));
}

} // namespace
} // namespace morvane::test

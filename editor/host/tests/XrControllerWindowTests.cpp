#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/feedback/ControllerModels.h"
#include "editor/host/XrControllerWindow.h"
#include "engine/devui/testing/HeadlessImGui.h"

namespace morvane::test {
namespace {

using zq::ControllerModels;

/// The window alone, 400 wide, with its "Tint" the first item.
class XrControllerWindow : public testing::Test {
protected:
    void frame(ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({400, 300});
        ImGui::Begin("XR Control and Tooltips");
        tintStart = ImGui::GetCursorScreenPos();
        fieldsWidth = ImGui::CalcItemWidth();
        zq::drawXrControllerDebugPanel(controllers);
        ImGui::End();
        ImGui::Render();
    }
    /// A point near the start of the fourth field, the alpha.
    ImVec2 onAlpha() const {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float field = (fieldsWidth - 3 * style.ItemInnerSpacing.x) / 4;
        return {tintStart.x + 3 * (field + style.ItemInnerSpacing.x) + 4, tintStart.y + ImGui::GetFrameHeight() / 2};
    }

    HeadlessImGui context{{800, 600}};
    ControllerModels controllers;
    ImVec2 tintStart;
    float fieldsWidth = 0;
};

TEST_F(XrControllerWindow, TheTintMovesATenthForEachPixelDraggedAndStaysBetweenZeroAndOne) {
    frame({-1, -1}, false);
    frame({-1, -1}, false);
    ImVec2 at = onAlpha();
    frame(at, false);
    // A press holds the value where it was: it is not set from where the pointer stands in the field.
    frame(at, true);
    frame(at, true);
    EXPECT_EQ(controllers.controllerTint.a, 0);

    const struct {
        float moved, alpha;
    } steps[] = {{5, 0.5f}, {2, 0.7f}, {10, 1}, {-3, 0.7f}};
    for (const auto& [moved, alpha] : steps) {
        at.x += moved;
        frame(at, true);
        EXPECT_NEAR(controllers.controllerTint.a, alpha, 1e-6f) << moved;
    }
    frame(at, false);
    EXPECT_EQ(controllers.controllerTint.r, 1);
    EXPECT_EQ(controllers.controllerTint.g, 1);
    EXPECT_EQ(controllers.controllerTint.b, 1);
}

} // namespace
} // namespace morvane::test

#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/devui/ImGuiText.h"
#include "engine/devui/testing/HeadlessImGui.h"

namespace {

/// Counts how often a line that shows it is formatted.
struct Counted {
    int* formatted;
};

} // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
    auto format(const Counted& counted, fmt::format_context& context) const {
        ++*counted.formatted;
        return fmt::formatter<std::string_view>::format("counted", context);
    }
};

namespace morvane {
namespace {

class ImGuiText : public testing::Test {
protected:
    /// Lays out `body` in a window of its own, open or collapsed.
    template <class Body>
    void frame(Body body, bool collapsed = false) {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowCollapsed(collapsed);
        ImGui::SetNextWindowSize({700, 500});
        ImGui::Begin("Text under test");
        body();
        ImGui::End();
        ImGui::Render();
    }

    test::HeadlessImGui context{{800, 600}};
};

TEST_F(ImGuiText, ABadFormatShowsWhatWasWrongAndLongTextsShowWhole) {
    // A negative width is only found while formatting.
    float shownWidth = 0, expectedWidth = 0;
    frame([&] {
        imguiTextFmt("{:{}}", "x", -1);
        shownWidth = ImGui::GetItemRectSize().x;
        expectedWidth = ImGui::CalcTextSize("OOPS: negative width").x;
    });
    EXPECT_GT(expectedWidth, 0);
    EXPECT_FLOAT_EQ(shownWidth, expectedWidth);

    frame([&] {
        imguiLabelTextFmt("Value##id", "{:{}}", "x", -1);
        shownWidth = ImGui::GetItemRectSize().x;
        expectedWidth = ImGui::CalcItemWidth() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize("Value").x;
    });
    // The label after the value's frame, without what follows its "##".
    EXPECT_FLOAT_EQ(shownWidth, expectedWidth);

    // Beyond the 500 bytes that the line keeps at hand.
    const std::string line(600, 'w');
    frame([&] {
        imguiTextFmt("{}", line);
        shownWidth = ImGui::GetItemRectSize().x;
        expectedWidth = ImGui::CalcTextSize(line.c_str()).x;
    });
    EXPECT_FLOAT_EQ(shownWidth, expectedWidth);
}

TEST_F(ImGuiText, AWindowThatSkipsItsItemsFormatsNothing) {
    int formatted = 0;
    const auto lines = [&] {
        imguiTextFmt("{}", Counted{&formatted});
        imguiLabelTextFmt("Label", "{}", Counted{&formatted});
    };
    frame(lines);
    EXPECT_EQ(formatted, 2);
    // It takes a frame for a window to fold.
    frame(lines, true);
    formatted = 0;
    frame(lines, true);
    EXPECT_EQ(formatted, 0);
}

} // namespace
} // namespace morvane

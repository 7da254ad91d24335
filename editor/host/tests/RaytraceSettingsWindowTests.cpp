/*
 * Tests the raytrace settings window from its small helpers up to a drawn frame. Two tables cover
 * the check on output paths and the snapping of pixel cycles. The other tests use an editor
 * fixture and a camera: one follows an output text into the still's path and into the refusal to
 * save, the other draws the window without a display and reads back its text.
 */
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editor/camera/OrbitCamera.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/RaytraceSettingsWindow.h"
#include "engine/devui/testing/DeveloperWindowText.h"
#include "engine/devui/testing/HeadlessImGui.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(RaytraceSettingsWindow, AnOutputFileMustStayInsideItsRoot) {
    struct Case {
        const char* text;
        bool inside;
    };
    // What counts is the depth along the way: "Images/../raytrace" goes 1, 0, 1 and stays inside,
    // while "Images/../../x" goes 1, 0, -1 and leaves. Backslashes separate folders too, and an
    // empty text is the root itself.
    for (const Case c : {Case{"Images/raytrace", true}, Case{"Images/../raytrace", true}, Case{"./a/./b", true},
                         Case{"", true}, Case{"..", false}, Case{"../raytrace", false}, Case{"Images/../../x", false},
                         Case{"a\\..\\..\\x", false}, Case{"a/b/../../../x", false}})
        EXPECT_EQ(staysInsideRoot(c.text), c.inside) << c.text;
}

TEST(RaytraceSettingsWindow, PixelCyclesMoveBetweenPowersOfTwoInTheDirectionOfTheSlider) {
    struct Case {
        uint32_t old, moved, expected;
    };
    // Moving up takes the next power of two above, moving down the next below: 100 becomes 128
    // when coming from 64, but 64 when coming from 128. An unmoved value stays, and 0 is raised to
    // 1.
    for (const Case c : {Case{1, 3, 4}, Case{4, 5, 8}, Case{8, 7, 4}, Case{4, 3, 2}, Case{2, 2, 2}, Case{2, 0, 1},
                         Case{64, 100, 128}, Case{128, 100, 64}, Case{1, 1, 1}})
        EXPECT_EQ(snappedPixelCycle(c.old, c.moved), c.expected) << c.old << " -> " << c.moved;
}

TEST(RaytraceSettingsWindow, AStillGoesUnderTheUsersAssetsAndOneWhoseOutputLeavesThemIsRefusedBeforeItStarts) {
    EditorFixture fixture;
    OrbitCamera camera;
    RaytraceSettingsWindow window;
    EXPECT_EQ(window.still().path, Path(PathRoot::UserAssetsDirectory, "Images/raytrace"));
    EXPECT_EQ(window.still().width, 512u);
    EXPECT_EQ(window.still().sampleCount, 10u);

    window.setOutputText("Images/../../outside");
    // The save is refused because of the rejected text, even though the still's path remains a
    // valid one.
    EXPECT_FALSE(window.saveScreengrab(fixture.editor, camera, {}));
    EXPECT_FALSE(window.progress());
    // The path keeps the last one that stayed inside.
    EXPECT_EQ(window.still().path, Path(PathRoot::UserAssetsDirectory, "Images/raytrace"));
    window.setOutputText("Stills/mine");
    EXPECT_EQ(window.still().path, Path(PathRoot::UserAssetsDirectory, "Stills/mine"));
}

TEST(RaytraceSettingsWindow, TheSpotLightSectionEndsTheStudioSectionAndIsHiddenWithIt) {
    EditorFixture fixture;
    OrbitCamera camera;
    RaytraceSettingsWindow window;
    HeadlessImGui context{{800, 3000}};
    DeveloperWindowText text;
    const auto frame = [&](bool studioOpen) {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({780, 2900});
        ImGui::Begin("Gfx");
        // ImGui keeps a header's open state in the storage of the current window, under an ID made
        // from that window. This must therefore come after Begin() and before the header is drawn.
        ImGui::GetStateStorage()->SetInt(ImGui::GetID("Studio Directionals"), studioOpen);
        window.draw(fixture.editor, camera, {});
        ImGui::End();
        ImGui::Render();
    };
    // Each state is drawn for two frames, and only the text of the last one is read.
    frame(false);
    frame(false);
    const std::string closed = text.lastFrame();
    EXPECT_NE(closed.find("Studio Directionals\n"), std::string::npos) << closed;
    EXPECT_NE(closed.find("IBL\n"), std::string::npos) << closed;
    EXPECT_EQ(closed.find("Spot Light"), std::string::npos) << closed;

    frame(true);
    frame(true);
    const std::string open = text.lastFrame();
    const size_t rim = open.find("Rim  Light"), ambient = open.find(" ambient\n"), spot = open.find("Spot Light\n"),
                 ibl = open.find("IBL\n");
    // A missing rim or ambient text fails the comparisons below as well, because npos is the
    // greatest size_t.
    ASSERT_NE(spot, std::string::npos) << open;
    EXPECT_LT(rim, ambient) << open;
    EXPECT_LT(ambient, spot) << open;
    EXPECT_LT(spot, ibl) << open;
}

} // namespace
} // namespace morvane::test

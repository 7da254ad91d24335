#include <gtest/gtest.h>

#include "editor/camera/OrbitCamera.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/RaytraceSettingsWindow.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(RaytraceSettingsWindow, AnOutputFileMustStayInsideItsRoot) {
    struct Case {
        const char* text;
        bool inside;
    };
    for (const Case c : {Case{"Images/raytrace", true}, Case{"Images/../raytrace", true}, Case{"./a/./b", true},
                         Case{"", true}, Case{"..", false}, Case{"../raytrace", false}, Case{"Images/../../x", false},
                         Case{"a\\..\\..\\x", false}, Case{"a/b/../../../x", false}})
        EXPECT_EQ(staysInsideRoot(c.text), c.inside) << c.text;
}

TEST(RaytraceSettingsWindow, PixelCyclesMoveBetweenPowersOfTwoInTheDirectionOfTheSlider) {
    struct Case {
        uint32_t old, moved, expected;
    };
    for (const Case c : {Case{1, 3, 4}, Case{4, 5, 8}, Case{8, 7, 4}, Case{4, 3, 2}, Case{2, 2, 2}, Case{2, 0, 1},
                         Case{64, 100, 128}, Case{128, 100, 64}, Case{1, 1, 1}})
        EXPECT_EQ(snappedPixelCycle(c.old, c.moved), c.expected) << c.old << " -> " << c.moved;
}

TEST(RaytraceSettingsWindow, AStillGoesToTheScratchFolderAndOneWhoseOutputLeavesItIsRefusedBeforeItStarts) {
    EditorFixture fixture;
    OrbitCamera camera;
    RaytraceSettingsWindow window;
    EXPECT_EQ(window.still().path, Path(PathRoot::Scratch, "Images/raytrace"));
    EXPECT_EQ(window.still().width, 512u);
    EXPECT_EQ(window.still().sampleCount, 10u);

    window.setOutputText("Images/../../outside");
    EXPECT_FALSE(window.saveScreengrab(fixture.editor, camera));
    EXPECT_FALSE(window.progress());
    // The path keeps the last one that stayed inside.
    EXPECT_EQ(window.still().path, Path(PathRoot::Scratch, "Images/raytrace"));
    window.setOutputText("Stills/mine");
    EXPECT_EQ(window.still().path, Path(PathRoot::Scratch, "Stills/mine"));
}

} // namespace
} // namespace morvane::test

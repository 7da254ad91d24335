/*
 * Opens the developer windows of a running editor and checks that their controls and content
 * follow the editor's state. A driver works the ImGui menus and controls by name, frames() lets
 * the editor draw, and the tests then read flags, timer records or pixels. Where the effect shows
 * in the scene, two pictures are compared, often only right of the window so that its own changes
 * do not count. Shared settings are reached by reference, so the tests that change them for a
 * picture put them back by hand.
 */
#include <set>

#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editor/camera/OrbitCamera.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/host/Core.h"
#include "editor/host/NodeGraphDumps.h"
#include "editor/input/ToolLog.h"
#include "editor/settings/DevTweaks.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Timers.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/SceneGraph.h"
#include "tests/app/DeveloperWindowsTest.h"
#include "ui/render/PatchRenderer.h"
#include "ui/signals/Payloads.h"
#include "ui/signals/Signal.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The editor in the developer configuration with the menu bar shown, for the windows whose content the editor's own
/// frame draws: timers, the arbiter, the colour test, the document's dumps and statistics, the status lines.
class FrameViews : public DeveloperWindowsTest {
protected:
    FrameViews() : DeveloperWindowsTest({.window = {1280, 900}}) {}

    bool drawn(const char* title) {
        // ImGui knows no window by a title that was never drawn. Active is cleared when a frame
        // starts and set again when the window is drawn, while WasActive keeps the last frame's
        // value; taking either makes the answer hold between frames too.
        const ImGuiWindow* window = ImGui::FindWindowByName(title);
        return window && (window->Active || window->WasActive);
    }
};

TEST_F(FrameViews, EachOpensFromItsMenuAndTheFrameDrawsIt) {
    // A ball, so that the dumps have a layer to list.
    constexpr int32_t kSpherePaletteEntry = 1;
    editor->core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    editor->user().tap({KeyCode::Space});
    // The ball is made on the sculpt thread, so its work must end before the dumps are read.
    editor->settleSculpting();

    Core::DeveloperWindowFlags& flags = editor->core().developerWindows;
    const struct {
        const char* menu;
        const char* id;
        const char* title;
        // A pointer to the member that the menu entry switches, or null for a window that has no
        // flag to check here. The menu and the id open a window, while the title finds it in
        // ImGui.
        bool Core::DeveloperWindowFlags::* flag;
    } windows[] = {{"Profiling", "Zq::CPU Timing", "In-app timers", &Core::DeveloperWindowFlags::showInAppTimers},
                   {"Formwell", "Zq::Arbiter", "Arbiter", &Core::DeveloperWindowFlags::showArbiter},
                   {"Formwell", "Zq::ColorPicker", "ColorPicker", &Core::DeveloperWindowFlags::showColorPickerDebug},
                   {"Formwell", "Zq::Node Graph", "Node Graph", &Core::DeveloperWindowFlags::showNodeGraph},
                   {"Formwell", "Zq::Instance Cache", "Instance Cache", &Core::DeveloperWindowFlags::showInstanceCache},
                   {"Formwell", "Zq::Status", "Status", &Core::DeveloperWindowFlags::showStatus},
                   {"Formwell", "Zq::Noise Maker", "Noise Maker", &Core::DeveloperWindowFlags::noiseMakerDebugFlag},
                   {"Formwell", "Zq::Scene Stats", "Scene Stats", nullptr},
                   {"Formwell", "Zq::Stamp", "Stamp", nullptr}};
    for (const auto& [menu, id, title, flag] : windows) {
        driver().openWindow(menu, id);
        frames(3);
        // The flag and the drawing are checked separately: a flag can be set without its window
        // ever being drawn.
        if (flag) EXPECT_TRUE(flags.*flag) << title;
        EXPECT_TRUE(drawn(title)) << title;
        // The colour test draws two windows from one flag, so the second is looked for in this
        // case alone.
        if (flag == &Core::DeveloperWindowFlags::showColorPickerDebug)
            EXPECT_TRUE(drawn("Preview")) << "the colour test's second window";
        screenshot(fmt::format("frame-view-{}", title));
        // One at a time, so that each picture shows its own.
        driver().toggleWindow(menu, id);
        // Lets the closing take effect before the flag is read and the next window is opened.
        frames(2);
        if (flag) EXPECT_FALSE(flags.*flag) << title;
    }
}

TEST_F(FrameViews, TheNodeGraphsLabelsShowInTheSceneAndGrowWithTheirText) {
    constexpr int32_t kSpherePaletteEntry = 1;
    editor->core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    editor->user().tap({KeyCode::Space});
    editor->settleSculpting();
    driver().openWindow("Formwell", "Zq::Node Graph");
    frames(3);
    // The picture to compare with, taken once the window and its labels have been drawn for a few
    // frames.
    const PixelImage shortLabels = editor->screen();
    screenshot("frame-view-node-graph-labels");
    // The layer's row gains its instance count and form handle.
    driver().activate("Node Graph", {"show instance and handle info"});
    frames(3);
    // If the switch were missed, the two pictures would be alike and the failure below would point
    // at the labels instead.
    ASSERT_TRUE(editor->core().developerWindows.showInstanceInfo);
    const PixelImage longLabels = editor->screen();
    screenshot("frame-view-node-graph-long-labels");
    // Only the scene right of the window, where the layer's row runs on.
    const ImGuiWindow* window = ImGui::FindWindowByName("Node Graph");
    ASSERT_NE(window, nullptr);
    // Counting starts one column past the window's right edge, so neither the ticked box nor the
    // longer row inside the window adds to the number.
    const size_t changed = differingPixels(shortLabels, longLabels, 0.05f, uint32_t(window->Rect().Max.x) + 1);
    EXPECT_GT(changed, 200u) << "the longer label inks more of the scene";
}

TEST_F(FrameViews, TheInstanceDumpMarksTheRowsThatASelectedLinkShows) {
    constexpr int32_t kSpherePaletteEntry = 1;
    editor->core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    editor->user().tap({KeyCode::Space});
    editor->settleSculpting();
    Editor& document = editor->core().editor();
    NodeGraph& graph = document.graph();
    {
        // All edits to the graph go through this one group and are committed together, before the
        // dump is opened.
        std::optional<EditorXaGroup> group = EditorXaGroup::open(document, "Link");
        ASSERT_TRUE(group);
        const NodeRef layer = document.getActiveLayer();
        // The order matters: the layer alone is selected, the focus is taken from that selection,
        // and only then are the links made. The focus is cleared again before the second link is
        // added.
        document.clearSelection(*group);
        document.selectNode(*group, {layer});
        focusFromSelection(graph);
        const NodeRef link = document.makeLinks(*group).front();
        document.clearFocusAndCopyIndex();
        // A second link to the same target, placed at the root, so that the linked content is
        // shown twice.
        graph.createNode(NodeType::Link, graph.root(), graph.linkTarget(link));
        document.clearSelection(*group);
        // Only the first link is selected, yet rows under both are to be marked, since the two
        // show the same prototype.
        document.selectNode(*group, {link});
        group->commit();
    }
    driver().openWindow("Formwell", "Zq::Instance Cache");
    frames(3);
    ASSERT_TRUE(editor->core().developerWindows.showInstanceCache);
    // The linked prototype and what it holds, under each of its two links.
    std::vector<NodeRef> marked;
    // Walks the cache by index, because the label is made for a row and one node may have several
    // rows.
    for (int32_t i = 0; i < document.instanceCache().count(); ++i)
        if (instanceDumpLabel(document, i).ends_with(" ∎")) marked.push_back(document.instanceCache().node[i]);
    // Every marked node shows once under each link, so the rows come in pairs: a prototype with
    // one child gives 2 + 2 = 4.
    EXPECT_EQ(marked.size() % 2, 0u);
    // Zero is even too and would also pass the loop below, so an empty result has to be ruled out
    // here.
    ASSERT_FALSE(marked.empty());
    for (const NodeRef node : marked)
        EXPECT_NE(graph.type(node), NodeType::Link) << "the links' own rows are not marked";
    screenshot("frame-view-instance-cache-link-marks");
}

TEST_F(FrameViews, TheFocusingMetricsShowTheFramedBoxInTheSceneWhileTheirTweakIsOn) {
    stampABall();
    // The request is only noted here; the frames after it carry it out and give the view time to
    // come to rest before any picture is taken.
    OrbitCamera::requestFocus();
    frames(30);
    ASSERT_TRUE(editor->core().camera().lastFraming()) << "the start-up scene's content was framed";
    driver().openWindow("Formwell", "Zq::Dev Tweaks");
    // The section is opened before the first picture, so that the two pictures differ by the tweak
    // and not by the window's layout.
    driver().activate("Dev Tweaks", {"Zindle Camera"});
    frames(3);
    const PixelImage plain = editor->screen();
    driver().activate("Dev Tweaks", {"Zindle Camera", "show focusing metrics"});
    frames(3);
    // The value is kept and the tweak turned off before anything is asserted, so a failed check
    // does not leave the metrics on for later tests.
    const bool shown = devTweaks().showFocusingMetrics;
    const PixelImage metrics = editor->screen();
    screenshot("frame-view-focusing-metrics");
    devTweaks().showFocusingMetrics = false;
    ASSERT_TRUE(shown);
    const ImGuiWindow* window = ImGui::FindWindowByName("Dev Tweaks");
    ASSERT_NE(window, nullptr);
    const auto rightOfWindow = uint32_t(window->Rect().Max.x) + 1;
    const size_t changed = differingPixels(plain, metrics, 0.05f, rightOfWindow);
    EXPECT_GT(changed, 1000u) << "the box and the faint sphere around the content";
    frames(3);
    const PixelImage off = editor->screen();
    // Some flicker is allowed: if 5000 pixels changed with the tweak on, fewer than 500 may still
    // differ once it is off.
    EXPECT_LT(differingPixels(plain, off, 0.05f, rightOfWindow), changed / 10) << "they go with their tweak";
}

TEST_F(FrameViews, TheTimersShowTheFrameJustEndedAndKeepNoEarlierFrame) {
    driver().openWindow("Profiling", "Zq::CPU Timing");
    frames(3);
    // After a frame of the editor, the records are those of that frame alone: the core's scope and those inside it.
    const auto recordsOfOneFrame = [&] {
        frames(1);
        return Timers::records().size();
    };
    const size_t first = recordsOfOneFrame();
    // The limit leaves room for frames that do more work, but not for records that pile up. With
    // 30 records a frame it is 68, and a list that was never emptied would hold 90 by the third
    // frame.
    for (int frame = 0; frame < 20; ++frame)
        EXPECT_LE(recordsOfOneFrame(), 2 * first + 8);
    const auto core = std::ranges::find_if(
        Timers::records(), [](const TimerRecord& record) { return std::string_view(record.name) == "Core"; });
    ASSERT_NE(core, Timers::records().end());
    // Depth 0 belongs to the frame's scope. It is still open at this point and so has no record of
    // its own yet.
    EXPECT_EQ(core->depth, 1u) << "inside the frame's own scope";
    EXPECT_TRUE(Timers::hasOpenScopes()) << "the frame's scope lasts until the next one starts";
}

TEST_F(FrameViews, AFrameTimesTheDocumentUpdateTheHoverAndTheInstancesDrawn) {
    frames(2);
    // Each record's call path, from the outermost closed scope in: records close after the scopes nested in them.
    const std::span<const TimerRecord> records = Timers::records();
    // A set, because a scope that runs several times in a frame gives the same path each time.
    std::set<std::string> paths;
    for (size_t index = 0; index < records.size(); ++index) {
        std::string path = records[index].name;
        uint32_t depth = records[index].depth;
        // The parent is the next later record with a smaller depth. From Clear at depth 4 the walk
        // takes Detect Hits at 3, passes over siblings at 3 or deeper, then takes Core Update at 2
        // and Core at 1, which gives Core/Core Update/Detect Hits/Clear.
        for (size_t later = index + 1; later < records.size() && depth > 0; ++later)
            if (records[later].depth < depth) {
                path = std::string(records[later].name) + "/" + path;
                // Lowering the depth to that of the parent makes the walk look for the grandparent
                // next.
                depth = records[later].depth;
            }
        paths.insert(std::move(path));
    }
    for (const char* expected :
         {"Core/Core Update", "Core/Core Update/Detect Hits", "Core/Core Update/Detect Hits/Clear",
          "Core/Core Update/Update Hover State", "Core/Core Update/Update Hover State/Clear Hovered",
          "Core/Core Update/Update Hover State/Set Hovered From Hits", "Core/Instances Draw", "Core/New Message Frame",
          "Core/Interface", "Core/Noisemaker", "Core/LevelSet bad block Debug Draw", "Core/Lights",
          "Core/Debug/Warp Debug Draw"})
        EXPECT_TRUE(paths.contains(expected)) << expected;
}

TEST_F(FrameViews, ANewSceneIsTimedInsideTheFrameThatThrowsTheOldOneAway) {
    frames(2);
    // Searches anew on every call, because each frame replaces the records and an iterator from an
    // earlier frame would no longer be valid.
    const auto timedReset = [] {
        return std::ranges::find_if(Timers::records(), [](const TimerRecord& record) {
            return std::string_view(record.name) == "zq::Core::reset";
        });
    };
    // No reset may be on record yet, or the loop below would end at once on an old one.
    ASSERT_EQ(timedReset(), Timers::records().end());
    raise(Signal::Scene, SceneEvent::New);
    // The command is read in the frame after it was raised, and the document is replaced in the frame after that.
    for (int frame = 0; frame < 10 && timedReset() == Timers::records().end(); ++frame)
        frames(1);
    // The loop stops in the very frame that holds the record, as one more frame would drop it.
    const auto reset = timedReset();
    ASSERT_NE(reset, Timers::records().end());
    // The frame's scope has depth 0 and the core's has depth 1, so a reset run directly by the
    // core has depth 2.
    EXPECT_EQ(reset->depth, 2u) << "inside the core's own scope";
}

TEST_F(FrameViews, TheGfxWindowsAutoFocusSwitchStartsOnAndTurnsOff) {
    Core::DeveloperWindowFlags& flags = editor->core().developerWindows;
    // The default is asserted first, since activating the box only flips it.
    ASSERT_TRUE(flags.autoFocusOnLevelLoad);
    driver().openWindow("Formwell", "Zq::Gfx");
    frames(2);
    screenshot("frame-view-gfx-auto-focus");
    driver().activate("Gfx", {"Auto focus on level load"});
    frames(1);
    EXPECT_FALSE(flags.autoFocusOnLevelLoad);
}

TEST_F(FrameViews, AFrozenCullingCameraShowsItsFrustumWhileTheViewFollowsTheDesktopCamera) {
    // A reference to the settings that the renderer itself uses, so what the window changes is
    // seen here, and what is written here acts on the next frame.
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    ASSERT_FALSE(live.freezeCulling);
    driver().openWindow("Formwell", "Zq::Gfx");
    driver().activate("Gfx", {"Debug Viz"});
    driver().activate("Gfx", {"Freeze Culling And LOD Camera"});
    ASSERT_TRUE(live.freezeCulling);
    // The window is closed before the first picture, so that the pictures compared below hold the
    // scene without it.
    driver().toggleWindow("Formwell", "Zq::Gfx");
    frames(3);
    const PixelImage before = editor->screen();

    // The camera turns with the mouse while Alt is held.
    ScriptedUser& user = editor->user();
    user.moveTo({500, 600});
    user.press(KeyCode::LeftAlt);
    user.press(MouseButton::Left);
    user.moveTo({620, 560});
    user.release(MouseButton::Left);
    user.release(KeyCode::LeftAlt);
    editor->settle();
    frames(3);
    const PixelImage frozen = editor->screen();
    screenshot("frame-view-frozen-culling-camera");
    // Only the freeze is lifted and the camera stays where it is, so this picture has the same
    // view as the frozen one and serves as its baseline.
    live.freezeCulling = false;
    frames(3);
    const PixelImage unfrozen = editor->screen();

    // Blue must be above 0.1 and more than four times red and green: (0.05, 0.05, 0.4) counts,
    // (0.1, 0.1, 0.3) does not.
    const auto frustumBlue = [](const PixelImage::Pixel& pixel) {
        return pixel[2] > 0.1f && pixel[2] > 4 * pixel[0] && pixel[2] > 4 * pixel[1];
    };
    size_t moved = 0, blueFrozen = 0, blueUnfrozen = 0;
    for (size_t pixel = 0; pixel < frozen.pixels.size(); ++pixel) {
        // The comparison gives a bool, which adds 0 or 1 to the count.
        moved += !pixelNear(before.pixels[pixel], frozen.pixels[pixel], 0.02f);
        blueFrozen += frustumBlue(frozen.pixels[pixel]);
        blueUnfrozen += frustumBlue(unfrozen.pixels[pixel]);
    }
    EXPECT_GT(moved, 1000u) << "the view follows the desktop camera";
    // The scene may have blue pixels of its own, so the frustum has to add more than 200 to those
    // of the unfrozen picture.
    EXPECT_GT(blueFrozen, blueUnfrozen + 200) << "the frozen camera's frustum is drawn from where the camera went";
}

TEST_F(FrameViews, TheGfxDebugVizSectionSetsTheFramesDebugViews) {
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    // A copy of all the settings, written back at the end in one go, whatever the clicks below
    // have changed.
    const RenderFrameInfo defaults = live;
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Gfx");
    // The section lies below the window's first view, after the others: scrolled as far as it goes.
    const auto scrollDown = [&] {
        constexpr float kFarDown = 1e6f;
        // ImGui limits a scroll target to the window's real range when it next draws the window,
        // so a huge value means the bottom and needs frames to take effect.
        ImGui::SetScrollY(ImGui::FindWindowByName("Gfx"), kFarDown);
        frames(2);
    };
    windows.activate("Gfx", {"Debug Viz"});
    // Scrolling comes after the section is opened, because its content first has to add to the
    // height.
    scrollDown();
    windows.activate("Gfx", {"No Sculpt"});
    EXPECT_TRUE(live.noSculpt);
    // The first activation opens the list, the second picks an entry from it.
    windows.activate("Gfx", {"SceneDebugModeVisualize"});
    windows.activate("Gfx", {"SceneDebugModeVisualize", "Normals"});
    EXPECT_EQ(live.debugVisualization, SceneDebugModeVisualize::Normals);
    windows.activate("Gfx", {"SceneDebugModeVisualize", "Light Grid"});
    // This entry comes from the same list as Normals but is checked through a flag of its own.
    EXPECT_TRUE(live.showLightGrid);
    scrollDown();
    windows.activate("Gfx", {"Culling Bounding Boxes"});
    EXPECT_TRUE(live.showCullingBounds);
    windows.activate("Gfx", {"Enable HZB Culling"});
    // Culling is on at the start, so this click turns it off, unlike the other boxes here.
    EXPECT_FALSE(live.hzbCulling);
    windows.activate("Gfx", {"HZB Visualization"});
    // The section just opened makes the content longer again, so the bottom has moved.
    scrollDown();
    windows.activate("Gfx", {"HZB Visualization", "Visualize HZB Depth Pyramid"});
    EXPECT_TRUE(live.showDepthPyramid);
    frames(2);
    screenshot("frame-view-gfx-debug-viz");
    live = defaults;
}

TEST_F(FrameViews, StatusListsThisFramesLinesOnly) {
    driver().openWindow("Formwell", "Zq::Status");
    frames(3);
    const std::vector<LoggedMessage>& lines = editor->core().statusLines();
    // Three frames have been drawn and there is still one line, so the list does not grow from
    // frame to frame. It is asserted because the next lines index into it.
    ASSERT_THAT(lines, testing::SizeIs(1));
    EXPECT_THAT(lines[0].text, testing::StartsWith("Instance count: "));
    // A message counted on from an earlier frame would have repeats above 0.
    EXPECT_EQ(lines[0].repeats, 0);
    EXPECT_TRUE(drawn("Status"));
}

TEST_F(FrameViews, ThePatchDemoDrawsTheAskedPatchesAndSwitchesTheRenderersWireframe) {
    constexpr std::string_view kTitle = "Patch renderer UI";
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Patch renderer UI");
    // A control below the window's fold takes no activation: the window is made tall enough for them all.
    ImGui::SetWindowPos(kTitle.data(), ImVec2(40, 24));
    ImGui::SetWindowSize(kTitle.data(), ImVec2(640, 860));
    // The new position and size are used when the window is next drawn, so the frames come before
    // the first activation.
    frames(2);
    const PixelImage before = editor->screen();
    for (const char* patch : {"Instantiate rounded box", "Button", "Switch", "Show progress", "Show slider", "Panel"}) {
        windows.activate(kTitle, {patch});
        // Confirms that the click landed on the control meant, since the picture check below
        // covers all the patches together and would not notice one missing.
        EXPECT_EQ(ImGui::GetCurrentContext()->LastActiveId, DeveloperWindowDriver::controlId(kTitle, {patch})) << patch;
    }
    frames(2);
    screenshot("frame-view-patch-renderer-ui");
    const PixelImage after = editor->screen();
    // Only the right half is compared, to look at the patches in the scene more than at the boxes
    // ticked in the window.
    const size_t changed = differingPixels(before, after, 0.02f, after.width / 2);
    EXPECT_GT(changed, 1000u) << "the patches stand right of the window, in the scene";

    PatchRenderer& patches = *GuiRenderingSystem::instance()->patchRenderer;
    windows.activate(kTitle, {"Wireframe mode"});
    EXPECT_TRUE(patches.wireframe);
    screenshot("frame-view-patch-renderer-ui-wireframe");
    // The second activation also leaves the renderer as it was found.
    windows.activate(kTitle, {"Wireframe mode"});
    EXPECT_FALSE(patches.wireframe);

    driver().openWindow("Formwell", "Zq::Framed image");
    driver().activate("Framed image", {"Framed Image"});
    frames(2);
    EXPECT_TRUE(drawn("Framed image"));
    screenshot("frame-view-framed-image");
}

TEST_F(FrameViews, F1StartsTheToolLogAndF1AgainStopsIt) {
    ToolLog& log = ToolLog::instance();
    // The log is a single shared object and F1 flips its state, so it is set to off first to give
    // the two taps a known start.
    log.setLogging(false);
    editor->user().tap({KeyCode::F1});
    frames(3);
    EXPECT_TRUE(log.isLogging());
    editor->user().tap({KeyCode::F1});
    frames(3);
    EXPECT_FALSE(log.isLogging());
}

} // namespace
} // namespace morvane::test

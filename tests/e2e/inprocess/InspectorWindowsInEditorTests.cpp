/*
 * In-process tests that run the whole editor and work its developer windows with scripted clicks,
 * then check pixels of the drawn frame, the settings the windows write, the document or the files
 * left on disk. A test usually opens a window by menu and id, draws frames so that ImGui creates
 * and lays it out, sizes it so that its controls are on screen, activates controls by label, and
 * draws more frames before it reads the result. Picture tests compare a frame from before the
 * change with one from after it, often only right of the window, whose own widgets change too.
 * Much of the state they touch belongs to the process and not to the fixture, such as the render
 * settings, the developer tweaks and the debug lights, so tests put back what they changed.
 */
#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/formwell/EditorUIAppItemsSystem.h"
#include "editor/camera/OrbitCamera.h"
#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/host/CameraToolsWindow.h"
#include "editor/host/Core.h"
#include "editor/host/CsgDebugPanel.h"
#include "editor/host/FalloffCurvesWindow.h"
#include "editor/host/LevelSetDebugger.h"
#include "editor/input/ToolLog.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/warp/WarpTool.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/PendingFile.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/samples/RenderSamples.h"
#include "engine/devui/testing/DeveloperWindowDriver.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/program/BindingSlotRegistry.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/image/ImageFile.h"
#include "engine/math/TurboColormap.h"
#include "engine/reflect/BinaryArchiveWriter.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/ValueCodec.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/lights/DebugSpotLight.h"
#include "engine/render/ssao/Ssao.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/ops/brush/OpStatsHistory.h"
#include "sculpt/ops/csg/CsgUpdateHistory.h"
#include "sculpt/ops/warp/WarpDebug.h"
#include "sculpt/render/SculptMeshDebugger.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/DeveloperWindowsTest.h"
#include "tests/support/LogCapture.h"
#include "ui/signals/Signal.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The editor in the developer configuration with the menu bar shown, for the windows that look inside the process,
/// the device and the sculpt engine.
class InspectorWindows : public DeveloperWindowsTest {
protected:
    // The window's size is fixed because the tests reckon in its pixels: a panel 420 wide leaves
    // the scene free from column 421, and one placed at y 20 with a height of 860 ends at 880,
    // above the lower edge at 900.
    InspectorWindows() : DeveloperWindowsTest({.window = {1280, 900}}) {}

    /// Clicks item `index` of the combo box whose list is open, one line of text a row.
    void pickFromCombo(int index) {
        // ImGui names the popup of a combo box by its nesting depth, so this finds the list of a
        // combo that is not opened from inside another combo.
        const ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
        // The window object outlives the closing of the list, hence the test of Active. A failure
        // returns from this helper alone, and the calling test goes on.
        ASSERT_TRUE(list && list->Active) << "no list open";
        const float row = ImGui::GetTextLineHeightWithSpacing();
        // Aims at the middle of the row: item 0 lies half a row below the top padding, item 2 two
        // and a half rows. Scrolling is not reckoned with, so the item has to be in the list's
        // first view.
        click({list->Pos.x + list->Size.x / 2, list->Pos.y + list->WindowPadding.y + (float(index) + 0.5f) * row});
        frames(2);
    }

    /// Opens Dev Tweaks on its "Visuals" section, which the brush's switches are in, with the preview's own box of
    /// the brush's resolution off so that it hides no other box.
    DeveloperWindowDriver openBrushVisuals() {
        // The setting stays off after the call. Callers read its value before they call this and
        // write it back at their end.
        settings::showResolutionOnPreview.set(false);
        DeveloperWindowDriver windows = driver();
        windows.openWindow("Formwell", "Zq::Dev Tweaks");
        // ImGui sizes a window by name only once that window exists, so a frame has to be drawn
        // between opening it and the call below.
        frames(1);
        ImGui::SetWindowSize("Dev Tweaks", {420, 600});
        // Opens the section's header; the switches inside it are then reached by the path of the
        // header and their own label.
        windows.activate("Dev Tweaks", {"Visuals"});
        frames(2);
        return windows;
    }
};

// The table pairs the menu and id that open a window with the title that ImGui knows it by. The
// two can differ: the id "crash" opens the window titled "Test crash".
TEST_F(InspectorWindows, EachOpensFromItsMenuAndDraws) {
    const struct {
        const char* menu;
        const char* id;
        const char* title;
    } windows[] = {{"Profiling", "memory usage", "Memory Usage"},
                   {"Profiling", "system profiling", "System Profiling"},
                   {"Profiling", "cpu profiling", "CPU Profiling"},
                   {"Profiling", "sculpting engine memory usage", "Sculpting Engine Memory Usage"},
                   {"Profiling", "sculpting engine rendering stats", "Sculpting Engine Rendering Stats"},
                   {"Misc", "Render Samples", "Render Samples"},
                   {"Misc", "crash", "Test crash"},
                   {"Misc", "software rasterizer", "Test Software Rasterizer"},
                   {"Formwell", "Zq::Sculpt Stats", "Sculpt Stats"},
                   {"Formwell", "Zq::LevelSet Debugger", "LevelSet Debugger"},
                   {"Formwell", "Zq::Primitive Layer", "Primitive Layer"},
                   {"Formwell", "Zq::Camera", "Camera"},
                   {"Formwell", "Zq::Falloff Curves", "Falloff Curves"},
                   {"Formwell", "Zq::Boolean Op Stats", "Boolean Op Stats"},
                   {"Formwell", "Zq::Dev Tweaks", "Dev Tweaks"}};
    for (const auto& [menu, id, title] : windows) {
        // The windows are not closed again, so the later ones also have to open while all the
        // earlier ones are being drawn.
        driver().openWindow(menu, id);
        for (int frame = 0; frame < 3; ++frame)
            editor->frame();
        // Null here means that no window of this title was ever begun, which also catches a title
        // that no longer matches its row.
        const ImGuiWindow* window = ImGui::FindWindowByName(title);
        ASSERT_NE(window, nullptr) << title;
        // ImGui moves Active into WasActive when a new frame starts. Accepting either makes the
        // check independent of where between two frames it runs.
        EXPECT_TRUE(window->Active || window->WasActive) << title;
        // The window opened last is drawn over the others.
        screenshot(fmt::format("inspector-{}", id));
    }
}

// No window is opened here: the slots have to be there as soon as the fixture's editor is up.
TEST_F(InspectorWindows, TheSculptEnginesBuffersHaveTheirSlotsOnceTheEditorRuns) {
    // Two of them no program declares, so only the sculpt engine's windows give them a slot.
    const BindingSlotRegistry::Snapshot slots =
        RenderDeviceSystem::instance()->device()->programRegistry().bindingSlots().snapshot();
    // Slots are kept in one table for each kind of binding, so the uniform buffer below is looked
    // up in a table of its own.
    const auto& storage = slots.table(BindingKind::StorageBuffer).slots;
    for (const char* name : {"u_cmds", "u_vertices", "Buffer_SbCmds"})
        EXPECT_TRUE(storage.contains(name)) << name;
    EXPECT_TRUE(slots.table(BindingKind::UniformBuffer).slots.contains("Uniform_CopyCommandOffset"));
}

// A shell script stands in as the configured profiler and leaves one line in a file for each time
// it is started, so the number of starts can be counted from outside the editor.
TEST_F(InspectorWindows, LaunchTracyStartsTheConfiguredProfilerOnceForEachTickAndUnticksItself) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    const fs::path folder = fs::temp_directory_path() / fmt::format("profiler-{}", ::getpid());
    fs::create_directories(folder);
    const fs::path program = folder / "profiler";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before it is made executable. "$0.runs" is the script's own path with a suffix, which is the
    // "profiler.runs" that the counter below reads.
    std::ofstream(program) << "#!/bin/sh\necho started >> \"$0.runs\"\n";
    // A file made by a stream is not executable, and the editor could not start it without this.
    fs::permissions(program, fs::perms::owner_all);
    // A shared_ptr built with a deleter calls it even for a null pointer. The setting and the
    // folder are therefore cleaned up however the test is left, a failed assertion included.
    const std::shared_ptr<void> restore(nullptr, [folder](void*) {
        settings::profilerProgram.set("");
        fs::remove_all(folder);
    });
    settings::profilerProgram.set(program.string());
    const auto started = [&] {
        // Before the first start there is no such file: the stream fails to open, the loop does
        // not run and the count is 0.
        std::ifstream lines(folder / "profiler.runs");
        size_t count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line == "started";
        return count;
    };
    // The script writes in its own time, after the click has returned, so the count is polled
    // every 10 ms. After 30 seconds the count reached so far is returned, and a start that never
    // came shows as a wrong number instead of a hang.
    const auto waitForRuns = [&](size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (started() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return started();
    };

    DeveloperWindowDriver windows = driver();
    for (size_t tick = 1; tick <= 2; ++tick) {
        windows.openWindow("Profiling", "launch tracy");
        frames(2);
        // The entry has to be off again by itself, or the second round's opening would have
        // nothing to tick.
        EXPECT_FALSE(EditorUISystem::instance()->isVisible("launch tracy")) << tick;
        EXPECT_EQ(waitForRuns(tick), tick);
    }
    // Frames without a tick start nothing more.
    frames(3);
    // Compared without waiting for more: two ticks were made, so a third line would mean that a
    // frame without a tick started the program.
    EXPECT_EQ(started(), 2u);
}

// The request lives in a marker that outlasts the notice: closing the notice must leave it, and
// switching the entry off must remove it.
TEST_F(InspectorWindows, EnableProfilingKeepsTheRequestInItsMarkerAndSaysOnceThatItWaitsForTheNextStart) {
    constexpr const char* kNotice = "Profiling";
    // ImGui still finds a window by name after it has closed, so being found is not enough and
    // Active has to be asked as well.
    const auto noticeShows = [&] {
        const ImGuiWindow* notice = ImGui::FindWindowByName(kNotice);
        return notice && notice->Active;
    };
    DeveloperWindowDriver windows = driver();
    // A marker left from before would make the check after the click pass without the click having
    // done anything.
    ASSERT_FALSE(isProfilingMarkerPresent());
    windows.openWindow("Profiling", "enable profiling");
    frames(2);
    EXPECT_TRUE(isProfilingMarkerPresent());
    ASSERT_TRUE(noticeShows());
    screenshot("enable-profiling-notice");
    // OK dismisses the notice and does not withdraw the request, which the marker check two lines
    // down confirms.
    windows.activate(kNotice, {"OK"});
    frames(2);
    EXPECT_FALSE(noticeShows());
    EXPECT_TRUE(isProfilingMarkerPresent());

    // The second toggle withdraws the request and must do so without a notice. It also leaves no
    // marker behind for whatever starts next.
    windows.toggleWindow("Profiling", "enable profiling");
    frames(2);
    EXPECT_FALSE(isProfilingMarkerPresent());
    EXPECT_FALSE(noticeShows());
}

// Choosing the item that is already chosen changes no selection, so a list that reacted to changes
// alone would fail in the second round.
TEST_F(InspectorWindows, ChoosingTheRenderSampleThatRunsAgainFromItsListRunsItAgain) {
    constexpr std::string_view kPushConstants = "PushConstants";
    // The item's number is looked up by name, so adding or reordering samples does not break the
    // test as long as the list follows the order of these names.
    const int item = int(std::ranges::find(kRenderSampleNames, kPushConstants) - kRenderSampleNames.begin());
    std::atomic<uint32_t>& sum = renderSampleResults().pushConstantsSum;
    // The result belongs to the process, and a sum left by an earlier run would end the wait below
    // at once.
    sum = 0;
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Misc", "Render Samples");
    frames(2);
    for (const char* run : {"the first run", "the run after choosing it again"}) {
        windows.choose("Render Samples", {"Sample"}, item, kPushConstants);
        // Waits for the sample's result rather than for a fixed number of frames; the second
        // argument names the run that is awaited.
        editor->frameUntil([&] { return sum.load() == 6; }, run);
        frames(2);
        screenshot("inspector-render-samples-push-constants");
        // Zeroed after the extra frames, so that in the second round the sum can come back only
        // from a new run.
        sum = 0;
    }
}

TEST_F(InspectorWindows, BooleanOpStatsShowsTheRecordsAndClearsThem) {
    OpStatsHistory& history = OpStatsHistory::instance();
    // The history is shared by the process and may already hold operations; cleared, it shows
    // exactly the two records made here.
    history.clear();
    // The four kinds of block add up to the total: 4 × 16 = 64 here, and 8 + 8 + 16 = 32 in the
    // second record, which names no blocks far inside.
    history.append({.blocks = 64,
                    .disjoint = 16,
                    .farInside = 16,
                    .farOutside = 16,
                    .fullEvaluation = 16,
                    .duration = 20'000'000});
    history.append({.blocks = 32, .disjoint = 8, .farOutside = 8, .fullEvaluation = 16, .duration = 40'000'000});

    constexpr std::string_view kTitle = "Boolean Op Stats";
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Boolean Op Stats");
    frames(3);
    screenshot("inspector-boolean-op-stats");
    windows.activate(kTitle, {"Clear Op History"});
    EXPECT_EQ(history.count(), 0u);
    screenshot("inspector-boolean-op-stats-cleared");
}

TEST_F(InspectorWindows, DevTweaksSetTheSwitchesThatTheEditorReads) {
    constexpr std::string_view kTitle = "Dev Tweaks";
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Dev Tweaks");
    frames(2);
    // The controls used below sit in these three sections, which have to be open before anything
    // in them can be activated.
    for (const char* section : {"Zindle Camera", "Interface", "Gizmo"})
        windows.activate(kTitle, {section});
    screenshot("inspector-dev-tweaks");
    // A copy and not a reference: devTweaks() hands out the live values, which the clicks below
    // change.
    const DevTweaks before = devTweaks();
    windows.activate(kTitle, {"Zindle Camera", "clamp pitch"});
    windows.activate(kTitle, {"Gizmo", "hide back facing handles"});
    windows.activate(kTitle, {"Interface", "Eye-ray (dot)"});
    // The outcome is copied and the live values are put back before any check, so that a failure
    // does not leave altered tweaks for the tests that follow.
    const DevTweaks after = devTweaks();
    devTweaks() = before;
    EXPECT_FALSE(before.disableClampPitch);
    EXPECT_TRUE(after.disableClampPitch);
    // False after one click, so this switch is expected to start on, unlike the pitch switch
    // above, which goes from off to on.
    EXPECT_FALSE(after.hideBackFacingHandles);
    // This value and the two after it are what the single press of "Eye-ray (dot)" has to leave:
    // one button sets several tweaks together.
    EXPECT_EQ(after.slopProjectForward, 320);
    EXPECT_EQ(after.slopBackProject, 300);
    EXPECT_FALSE(after.useSurfaceProjectRay);
}

TEST_F(InspectorWindows, TheToolLogKeepsAnEntryForEachFrameWhileLoggingAndItsChartsAreDrawn) {
    ToolLog& log = ToolLog::instance();
    const uint32_t before = log.count();
    log.setLogging(true);
    ASSERT_TRUE(log.isLogging());
    // Counted again after logging is switched on, so that the entries of the ten frames are
    // measured from here. The check below that it is no less than before shows that switching on
    // discards nothing.
    const uint32_t started = log.count();
    editor->user().moveTo({500, 400});
    frames(10);
    // The log holds at most kCapacity entries, after which the count stands still. Started 4 short
    // of the capacity, ten frames would add 4 and not 10.
    EXPECT_EQ(log.count(), std::min(started + 10, ToolLog::kCapacity));
    EXPECT_GE(started, before);
    // The entry written last is the one before the write position. Adding the capacity first keeps
    // the unsigned subtraction from wrapping: at write position 0 the sum gives kCapacity - 1, the
    // last place of the ring.
    const ToolLogEntry& newest = log.entries()[(log.writePosition() + ToolLog::kCapacity - 1) % ToolLog::kCapacity];
    EXPECT_GT(newest.time, 0);
    EXPECT_NE(newest.stateColor, 0u);

    driver().openWindow("Formwell", "Zq::Tool Log");
    frames(2);
    EXPECT_TRUE(editor->core().developerWindows.showToolLog);
    screenshot("inspector-tool-log");
    // Logging is stopped with the window still open, so the frames that follow also show that
    // drawing the charts adds no entries.
    log.setLogging(false);
    const uint32_t stopped = log.count();
    frames(3);
    EXPECT_EQ(log.count(), stopped);
}

/// The main view binds its targets for the debugger whether they hold one sample a pixel, as on a software device, or
/// several.
class RenderTargetDebuggerInEditor : public DeveloperWindowsTest, public testing::WithParamInterface<uint32_t> {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can already be
    // used here to choose the samples of the editor's view.
    RenderTargetDebuggerInEditor() : DeveloperWindowsTest({.window = {1280, 900}, .viewSamples = GetParam()}) {}
};

TEST_P(RenderTargetDebuggerInEditor, DrawsTheChosenTargetOverTheViewAndNothingWhenOff) {
    stampABall();
    // Until the new layer has faded in.
    for (int frame = 0; frame < 60; ++frame)
        editor->frame();

    // A reference to the live settings: a mode written here takes effect with the next frames,
    // without going through a window.
    RenderFrameInfo& settings = SceneGraph::instance()->renderSettings();
    // Sets a mode, draws two frames with it and returns the screen. The sample count goes into the
    // picture's name, since both instances of the test would otherwise write the same files.
    const auto screenIn = [&](RenderTargetDebugMode mode, const char* picture) {
        settings.renderTargetDebugMode = mode;
        for (int frame = 0; frame < 2; ++frame)
            editor->frame();
        screenshot(fmt::format("{}-{}-samples", picture, GetParam()));
        return editor->screen();
    };
    const PixelImage off = screenIn(RenderTargetDebugMode::Off, "render-target-debugger-off");
    const PixelImage depth = screenIn(RenderTargetDebugMode::Depth, "render-target-debugger-depth");
    const PixelImage objects = screenIn(RenderTargetDebugMode::ObjectIds, "render-target-debugger-objects");
    // Comes last both to show that the view recovers and to leave the shared setting at Off.
    const PixelImage again = screenIn(RenderTargetDebugMode::Off, "render-target-debugger-off-again");
    const uint32_t x = off.width / 2, y = off.height / 2;
    // Grey means that the three channels agree within 0.01. Black passes too, so the depth check
    // also asks for a brightness above 0.05.
    const auto grey = [](const PixelImage::Pixel& pixel) {
        return std::abs(pixel[0] - pixel[1]) < 0.01f && std::abs(pixel[1] - pixel[2]) < 0.01f;
    };
    // The sky has no depth and no object; the ball has both.
    EXPECT_TRUE(pixelNear(depth.at(4, off.height - 4), {0, 0, 0, 1}));
    EXPECT_TRUE(grey(depth.at(x, y)) && depth.at(x, y)[0] > 0.05f);
    EXPECT_TRUE(pixelNear(objects.at(4, off.height - 4), {0, 0, 0, 1}));
    // Depth is drawn in grey and object ids in colour. Asking for a colour also rules out the
    // black of a pixel without an object.
    EXPECT_FALSE(grey(objects.at(x, y)));
    EXPECT_FALSE(pixelNear(off.at(x, y), depth.at(x, y)));
    EXPECT_TRUE(pixelNear(again.at(x, y), off.at(x, y), 0.02f));
}

// One sample and four, so that the debugger is tried both with a plain target and with a
// multisampled one.
INSTANTIATE_TEST_SUITE_P(SampleCounts, RenderTargetDebuggerInEditor, testing::Values(1u, 4u));

TEST_F(InspectorWindows, TheDecimationViewerShowsTheSelectedLayersMeshInTheScene) {
    stampABall();
    {
        // The group goes out of scope at the end of this block, before the frame below is drawn
        // with the new selection.
        auto group = zq::EditorXaGroup::open(editor->core().editor(), "Select");
        editor->core().editor().selectAllInScope(*group);
    }
    editor->frame();

    driver().openWindow("Formwell", "Zq::Decimation Viewer");
    driver().activate("Decimation Viewer", {"Decimate"});
    for (int frame = 0; frame < 3; ++frame)
        editor->frame();
    screenshot("inspector-decimation-viewer");
    // The viewer's result is found through the scene graph's plugins, told apart by their dynamic
    // type. The count must be exactly one, so a debugger registered twice fails as well as a
    // missing one.
    const auto debuggers = std::ranges::count_if(SceneGraph::instance()->plugins(), [](ISceneGraphPlugin* plugin) {
        return dynamic_cast<SculptMesh::Debugger*>(plugin) != nullptr;
    });
    EXPECT_EQ(debuggers, 1);
}

TEST_F(InspectorWindows, TheFalloffCurvesWindowPlotsACurveAndListsTheTable) {
    // The current tool has no curve of its own here, so the window is shown for the smooth curve directly.
    constexpr int32_t kSmooth = 1;
    // The function registered below refers to this local object, so the window has to be hidden
    // again before the test returns. That is what the toggle at the end is for.
    zq::FalloffCurvesWindow window;
    EditorUISystem::instance()->registerWindow("falloff curve under test", "Misc", "Falloff curve under test", [&] {
        window.guiFalloffCurves(*RenderDeviceSystem::instance()->device(), kSmooth);
    });
    driver().openWindow("Misc", "falloff curve under test");
    editor->frame();
    // Kept to compare after more frames: an equal handle shows that the texture was reused and not
    // created again.
    const auto firstPlot = window.plotTexture().platform();
    ASSERT_TRUE(firstPlot);
    for (int frame = 0; frame < 3; ++frame)
        editor->frame();
    screenshot("inspector-falloff-curves");
    const ImGuiWindow* shown = ImGui::FindWindowByName("Falloff curve under test");
    ASSERT_NE(shown, nullptr);
    // The content is taller than the plot by itself, so something is laid out besides it.
    EXPECT_GT(shown->ContentSize.y, float(zq::FalloffCurvesWindow::kPlotSize));
    // The plot made on the first frame is the one that later frames refill.
    EXPECT_EQ(window.plotTexture().platform(), firstPlot);
    const PixelImage plot = readPixels(window.plotTexture());
    // The same curve computed without the window gives the expected texels; the texture is read
    // back from the device and compared with them one by one.
    const std::vector<uint32_t> expected = zq::FalloffCurvesWindow::plot(kSmooth);
    // The loop below indexes both pictures by one counter, so their sizes must agree first.
    ASSERT_EQ(plot.pixels.size(), expected.size());
    for (size_t texel = 0; texel < expected.size(); ++texel) {
        // Looks at the lowest byte alone and takes anything but zero as white, since the plot is
        // expected to hold nothing but black and white.
        const float white = (expected[texel] & 0xff) ? 1.0f : 0.0f;
        // Asserts rather than expects, so that a wrong plot is reported at its first bad texel and
        // not once for each.
        ASSERT_TRUE(pixelNear(plot.pixels[texel], {white, white, white, 1})) << texel;
    }
    driver().toggleWindow("Misc", "falloff curve under test");
    editor->frame();
}

// Builds a small tree, recolours it by way of the colour mapping and checks the history of
// evaluations, then turns the overlays on and looks for their pixels beside the window.
TEST_F(InspectorWindows, ThePrimitiveLayerRecoloursTheTreesAndDrawsTheirOctreeAndTheLastUpdateInTheScene) {
    zq::Editor& document = editor->core().editor();
    zq::NodeGraph& graph = document.graph();
    // A tree's evaluation is asked for in a frame whose sculpt queue is empty, which a busy machine can put off past
    // the moment the sculpt thread first goes idle.
    const auto settleTrees = [&] {
        // Sculpting is settled at least once, and again for as long as the document still waits
        // for an update. Settling a single time could return before the evaluation was even asked
        // for.
        do
            editor->settleSculpting();
        while (document.awaitsCsgUpdate());
    };
    {
        auto group = zq::EditorXaGroup::open(document, "Add primitives");
        const zq::NodeRef tree = document.addCsgTree(*group, graph.root(), Pose::fromPosition({0.6f, 0, 0}));
        group->checkpoint();
        // The ellipsoid's centre lies 0.12 from the cuboid's along each axis, within the half
        // extent of 0.15, so subtracting it bites off a corner and the tree really combines two
        // shapes.
        for (const auto& [type, offset, op] :
             {std::tuple{zq::PrimClass::Cuboid, 0.f, zq::CsgOperation::Union},
              std::tuple{zq::PrimClass::Ellipsoid, 0.12f, zq::CsgOperation::Subtract}}) {
            const zq::NodeRef primitive = graph.createNode(zq::NodeType::Primitive, tree);
            graph.setPrimitive(primitive, {.type = type, .params = {.halfExtent = Vec3(0.15f)}});
            graph.setLocalPose(primitive, Pose::fromPosition({0.6f + offset, offset, offset}));
            graph.setCsgParams(primitive, {.op = op});
        }
    }
    settleTrees();
    // Drops the evaluation that building the tree caused. The counts of 1 and 2 further down then
    // stand for the two recolourings alone.
    csgUpdateHistory().clear();
    driver().openWindow("Formwell", "Zq::Primitive Layer");
    frames(1);
    // Tall enough that its switches are drawn, and so can be activated.
    ImGui::SetWindowSize("Primitive Layer", {640, 860});
    frames(2);
    // Taken with the window open and its overlays off; it serves both for finding the colour bar
    // and as the picture to compare the overlays with.
    const PixelImage plain = editor->screen();
    {
        // The colour bar shows its sRGB bytes as they are: read back as linear light, the window's image holds the
        // Turbo map at each texel.
        const ImGuiWindow* panel = ImGui::FindWindowByName("Primitive Layer");
        ASSERT_NE(panel, nullptr);
        constexpr uint32_t kBar = zq::CsgDebugPanel::kTurboBarWidth;
        // Tests whether the bar starts at this pixel. Every 73rd texel is enough to tell the
        // gradient from other content and keeps the search over the whole window short.
        const auto barAt = [&](uint32_t left, uint32_t y) {
            for (uint32_t texel = 0; texel < kBar; texel += 73) {
                // Dividing by the width less one maps the first texel to 0 and the last to 1, the
                // two ends of the colour map.
                const auto [red, green, blue] = turboColor(float(texel) / float(kBar - 1));
                if (!pixelNear(plain.at(left + texel, y), {red, green, blue, 1}, 0.02f)) return false;
            }
            return true;
        };
        bool found = false;
        // The last start from which a full bar still fits within both the panel and the screen, so
        // barAt reads no pixel beyond them.
        const uint32_t right = std::min(uint32_t(panel->Rect().Max.x), plain.width) - kBar;
        // The panel's edge may lie above the screen, and a negative float must not be converted to
        // an unsigned number, hence the floor at 0. Both loops end at the first match.
        for (uint32_t y = uint32_t(std::max(panel->Rect().Min.y, 0.f)); y < plain.height && !found; ++y)
            for (uint32_t left = uint32_t(std::max(panel->Rect().Min.x, 0.f)); left < right && !found; ++left)
                found = barAt(left, y);
        EXPECT_TRUE(found) << "the Turbo colour bar";
    }

    // As the colour mapping's combo does it.
    zq::csgColorMapping() = CsgColorPolicy::PruneRate;
    // Writing the mapping alone recolours nothing that has already been evaluated. Marked dirty,
    // the tree is evaluated anew with the new colours.
    zq::markCsgTreesDirty(graph, graph.root());
    settleTrees();
    // One tree in the graph, marked once, gives one record.
    EXPECT_EQ(csgUpdateHistory().count(), 1u);
    driver().activate("Primitive Layer", {"Show hash-octree"});
    driver().activate("Primitive Layer", {"Show update cmd compute"});
    frames(3);
    const PixelImage shown = editor->screen();
    screenshot("inspector-primitive-layer-overlays");
    // The same clicks as above switch the overlays off again; the window's switches toggle.
    driver().activate("Primitive Layer", {"Show hash-octree"});
    driver().activate("Primitive Layer", {"Show update cmd compute"});
    // The mapping is shared by the process, so it goes back to the uniform colour, and this second
    // evaluation makes the second record.
    zq::csgColorMapping() = CsgColorPolicy::Uniform;
    zq::markCsgTreesDirty(graph, graph.root());
    settleTrees();
    EXPECT_EQ(csgUpdateHistory().count(), 2u);

    const ImGuiWindow* window = ImGui::FindWindowByName("Primitive Layer");
    ASSERT_NE(window, nullptr);
    // Counts from the column right of the window, where the switches' own ticks cannot add to the
    // difference.
    EXPECT_GT(differingPixels(plain, shown, 0.05f, uint32_t(window->Rect().Max.x) + 1), 1000u)
        << "the recoloured tree and the boxes of its cells";
}

TEST_F(InspectorWindows, TheGfxSpotLightSectionClampsItsShadowQualityAndPrintsItsSettings) {
    driver().openWindow("Formwell", "Zq::Gfx");
    frames(1);
    ImGui::SetWindowSize("Gfx", {560, 860});
    // The section ends the studio lights' section, below the window's first view: scrolled as far as it goes.
    const auto scrollDown = [&] {
        // Far beyond any content: ImGui limits the scroll to the furthest position when it next
        // lays the window out, which is why frames follow.
        constexpr float kFarDown = 1e6f;
        ImGui::SetScrollY(ImGui::FindWindowByName("Gfx"), kFarDown);
        frames(2);
    };
    // Scrolled again after each header is opened, because the opened section adds content below
    // and moves the end further down.
    scrollDown();
    driver().activate("Gfx", {"Studio Directionals"});
    scrollDown();
    driver().activate("Gfx", {"Spot Light"});
    scrollDown();
    screenshot("inspector-gfx-spot-light");

    // Static because ImGui takes a plain function pointer for the clipboard, so the lambda cannot
    // capture and needs storage that it can name.
    static std::string copied;
    ImGuiIO& io = ImGui::GetIO();
    // The editor's own handler is kept and put back straight after the click, so that nothing else
    // of the session lands in the test's string.
    const auto setClipboard = std::exchange(io.SetClipboardTextFn, [](void*, const char* text) { copied = text; });
    driver().activate("Gfx", {"print"});
    io.SetClipboardTextFn = setClipboard;
    // Writes a value past the control, as if it had been typed, and reads it again after a frame:
    // drawing the section is what brings it into range.
    const auto qualityAfterDrawing = [&](int typed) {
        debugSpotLightSettings().shadowQuality = typed;
        frames(1);
        return debugSpotLightSettings().shadowQuality;
    };
    // 20 is above the range and comes back as 15, 3 is below it and comes back as 10.
    const int highest = qualityAfterDrawing(20), lowest = qualityAfterDrawing(3);
    debugSpotLightSettings() = {};

    // The numbers have six decimals, as printf writes a float by default, so a brightness of 1.7
    // reads 1.700000.
    EXPECT_EQ(copied, "brightness: 1.700000 color 1.000000 0.869000 0.811000");
    EXPECT_EQ(highest, 15);
    EXPECT_EQ(lowest, 10);
}

// Four pictures are compared in pairs that differ in the spot light alone, first with dynamic
// lights off and then with them on. The first pair must match and the second must not.
TEST_F(InspectorWindows, TheSpotLightLightsTheSculptureOnceTheFramesDynamicLightsAreOn) {
    // A ball in the middle of the view, and the window out of its way.
    stampABall();
    driver().openWindow("Formwell", "Zq::Gfx");
    frames(1);
    ImGui::SetWindowPos("Gfx", {0, 20});
    ImGui::SetWindowSize("Gfx", {420, 600});
    frames(3);
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    // Read before any click, since the first pair of pictures means something only if the editor
    // starts without dynamic lights.
    const bool startsWithout = live.noDynamicLights;
    // Without the dynamic lights the spot light, which the editor adds to every frame, reaches nothing.
    const PixelImage unlit = editor->screen();
    // Brightness 0 takes the spot light out of the picture and leaves the rest as it was.
    // Assigning a default-constructed value afterwards brings the light back.
    debugSpotLightSettings().brightness = 0;
    frames(3);
    const PixelImage unlitWithoutTheSpot = editor->screen();
    debugSpotLightSettings() = {};

    driver().activate("Gfx", {"Global Directional Light"});
    // The switch says "No", so clicking it turns the flag off and the lights on.
    driver().activate("Gfx", {"No Dynamic Lights"});
    const bool turnedOn = !live.noDynamicLights;
    frames(3);
    const PixelImage lit = editor->screen();
    screenshot("inspector-gfx-spot-light-on-the-sculpture");
    debugSpotLightSettings().brightness = 0;
    frames(3);
    // Turning dynamic lights on brings in the directional light too. Comparing with this picture,
    // and not with the unlit one, leaves the spot light's share by itself.
    const PixelImage sunAlone = editor->screen();
    debugSpotLightSettings() = {};
    // Written back directly as true, the value that startsWithout is expected to confirm as the
    // initial one.
    live.noDynamicLights = true;

    EXPECT_TRUE(startsWithout);
    EXPECT_TRUE(turnedOn);
    constexpr uint32_t kRightOfTheWindow = 421;
    // A few pixels may differ between two frames of the same scene, so the limit is 50 rather than
    // none.
    EXPECT_LT(differingPixels(unlit, unlitWithoutTheSpot, 0.02f, kRightOfTheWindow), 50u)
        << "no dynamic light reaches the frame";
    EXPECT_GT(differingPixels(sunAlone, lit, 0.02f, kRightOfTheWindow), 1000u) << "the spot light on the ball";
}

TEST_F(InspectorWindows, TheGfxLightingAndPostSectionsEditTheValuesThatTheFrameIsDrawnWith) {
    stampABall();
    driver().openWindow("Formwell", "Zq::Gfx");
    frames(1);
    ImGui::SetWindowPos("Gfx", {0, 20});
    ImGui::SetWindowSize("Gfx", {420, 860});
    frames(3);
    const StudioLightingSettings lighting = settings::studioLighting.get();
    const bool occlusion = settings::enableAmbientOcclusion.get();
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    const bool toneMapped = live.toneMapEnabled;
    // Each section is opened, used and closed again, so that the next one's controls are on screen.
    const auto inSection = [&](std::string_view header, std::string_view control, std::string_view scope = {},
                               const char* shot = nullptr) {
        driver().activate("Gfx", {header});
        if (scope.empty())
            driver().activate("Gfx", {control});
        else
            driver().activate("Gfx", {scope, control});
        frames(3);
        const PixelImage picture = editor->screen();
        if (shot) screenshot(shot);
        driver().activate("Gfx", {header});
        return picture;
    };
    const PixelImage before = editor->screen();

    // The first call turns the view on and the second turns it off; the value is read in between.
    // It must be off again before the occlusion itself is switched.
    inSection("SSAO", "show just AO");
    const bool justOcclusion = Ssao::tuning().showJustAo;
    inSection("SSAO", "show just AO");
    inSection("SSAO", "ssao");
    const bool occlusionSwitched = settings::enableAmbientOcclusion.get() != occlusion;
    // "On" alone does not say which light is meant, so the group's label is given as its scope.
    // That label has two spaces and must be matched exactly.
    const PixelImage withoutKey =
        inSection("Studio Directionals", "On", "Key  Light", "inspector-gfx-studio-key-light-off");
    const bool keyOff = !settings::studioLighting.get().keyLightEnable;
    // The fill light's flag must be as it was, which shows that the click reached the key light's
    // switch and not the same label in another group.
    const bool fillKept = settings::studioLighting.get().filLightEnable == lighting.filLightEnable;
    // The stored lighting is written back as a whole, followed by the occlusion, and not undone
    // click by click.
    settings::studioLighting.set(lighting);
    settings::enableAmbientOcclusion.set(occlusion);
    frames(3);
    // Serves twice: it has to match the picture from the start, and it is the one that the picture
    // without tone mapping is compared with.
    const PixelImage restored = editor->screen();
    const PixelImage untoned = inSection("Post", "Tonemap", {}, "inspector-gfx-post-without-tone-mapping");
    const bool toneMapSwitched = live.toneMapEnabled != toneMapped;
    live.toneMapEnabled = toneMapped;
    GridRenderer& grid = *GuiRenderingSystem::instance()->gridRenderer;
    const bool bounded = !grid.infinite;
    inSection("Ground plane", "Infinite grid", {}, "inspector-gfx-ground-plane");
    const bool madeInfinite = grid.infinite;
    // Undoes the click from the saved value: a grid that began finite has bounded true, so
    // infinite becomes false again.
    grid.infinite = !bounded;

    EXPECT_TRUE(justOcclusion);
    EXPECT_FALSE(Ssao::tuning().showJustAo);
    EXPECT_TRUE(occlusionSwitched);
    EXPECT_TRUE(keyOff);
    EXPECT_TRUE(fillKept);
    EXPECT_TRUE(toneMapSwitched);
    EXPECT_TRUE(bounded);
    EXPECT_TRUE(madeInfinite);
    constexpr uint32_t kRightOfTheWindow = 421;
    EXPECT_GT(differingPixels(restored, withoutKey, 0.02f, kRightOfTheWindow), 1000u)
        << "the ball without its key light";
    EXPECT_LT(differingPixels(before, restored, 0.02f, kRightOfTheWindow), 50u) << "the lights and occlusion restored";
    EXPECT_GT(differingPixels(restored, untoned, 0.02f, kRightOfTheWindow), 1000u)
        << "the picture without tone mapping";
}

TEST_F(InspectorWindows, TheBackgroundColoursAreFineTunedWithTheirKeysWhileTheirPopupIsOpen) {
    driver().openWindow("Formwell", "Zq::Gfx");
    frames(1);
    ImGui::SetWindowPos("Gfx", {0, 20});
    ImGui::SetWindowSize("Gfx", {420, 860});
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    // Saved as a copy, because the reference above gives the live settings, which the next line
    // overwrites.
    const color3 bottom = live.bgColorLo;
    // A colour that nothing else in the window has, so that its button can be found on the screen.
    live.bgColorLo = {1, 0, 1};
    driver().activate("Gfx", {"Background"});
    frames(3);
    const PixelImage window = editor->screen();
    std::optional<Vec2i> button;
    // Searches the rectangle that the window was given, columns 0 to 419 and rows 20 to 879. The
    // first hit in reading order is the button's top left, and 4 pixels further in each direction
    // is well inside it.
    for (uint32_t y = 20; y < 880 && !button; ++y)
        for (uint32_t x = 0; x < 420 && !button; ++x)
            if (pixelNear(window.at(x, y), {1, 0, 1, 1}, 0.02f)) button = Vec2i(int(x) + 4, int(y) + 4);
    // Without the button there is no point to move to, and the optional must not be read when it
    // is empty.
    ASSERT_TRUE(button) << "the button of \"Bottom Color\"";

    // Resting the pointer on the button is enough to bring up the popup; no click is made.
    editor->user().moveTo(*button);
    frames(3);
    screenshot("inspector-gfx-bottom-color-popup");
    // Key 2 lowers the value as the pointer goes down, by one for 8000 pixels.
    editor->user().press(KeyCode::Digit2);
    frames(2);
    // 400 pixels at one for 8000 is 0.05, which takes the value from 1 to 0.95. Hue and saturation
    // are kept, so red and blue fall together and green stays 0.
    editor->user().moveTo(*button + Vec2i(0, 400));
    frames(2);
    editor->user().release(KeyCode::Digit2);
    frames(2);
    // Copied before the old colour is put back, so the checks work on the copy.
    const color3 tuned = live.bgColorLo;
    live.bgColorLo = bottom;
    EXPECT_NEAR(tuned.r, 0.95f, 0.001f);
    EXPECT_NEAR(tuned.g, 0, 0.001f);
    EXPECT_NEAR(tuned.b, 0.95f, 0.001f);
}

TEST_F(InspectorWindows, TheWarpsDebugListsAreDrawnInTheWorldUntilTheyAreEmptied) {
    frames(2);
    const PixelImage plain = editor->screen();
    // Replaces whatever the store holds with these lists under a null key. The boxes alone decide
    // whether anything is stored, so lists without a box count as empty, and calling it with {}
    // clears the store.
    const auto setLists = [](warp::DebugLists lists) {
        // Held over both the clearing and the filling, so that no other holder of the lock can see
        // the store between the two.
        const std::lock_guard lock(warp::debugLock());
        warp::debugStore().clear();
        if (!lists.boxes.empty()) warp::debugStore()[nullptr] = std::move(lists);
    };
    // Half a radian about the y axis, so that one of the boxes is drawn turned and the other, with
    // the identity matrix, along the axes.
    const Mat3 axes = quatToMatrix3(Pose{quatFromAxisAngle({0, 1, 0}, 0.5f), {}, 1});
    setLists({.spheres = {{{0.4f, 0, 0}, 0.15f}},
              .boxes = {{{axes, {0, 0.3f, 0}, Vec3(0.1f)}, warp::kDebugGreen},
                        {{Mat3(), {-0.3f, 0, 0}, {0.05f, 0.2f, 0.05f}}, warp::kDebugMagenta}},
              .vertices = {{{0, -0.3f, 0}, warp::kDebugRed}},
              .spans = {{{-0.4f, -0.2f, 0}, {0.4f, -0.2f, 0}, warp::kDebugBlue}}});
    frames(2);
    const PixelImage shown = editor->screen();
    screenshot("inspector-warp-debug-lists");
    setLists({});
    frames(2);
    const PixelImage emptied = editor->screen();

    const size_t drawn = differingPixels(plain, shown, 0.05f);
    EXPECT_GT(drawn, 500u) << "the boxes, the sphere and the span";
    // Measured against what was drawn and not against a fixed count: at most a tenth of the lists'
    // pixels may still differ.
    EXPECT_LT(differingPixels(plain, emptied, 0.05f), drawn / 10);
}

// Follows one saved warp through the whole window: loaded and locked, drawn in each of its views,
// left alone by a drag, saved again byte for byte, and unlocked with the space bar.
TEST_F(InspectorWindows, TheWarpToolDebugLocksTheDeformersOfTheCurrentWarpAndDrawsTheirFields) {
    // A grab at the start-up ball, slid and turned, as the rigid warp would have saved it.
    MoveToolState saved;
    saved.ToolUseKelvinlets = false;
    saved.ToolInnerOuterRadius = {0.05f, 0.2f};
    // One deformer as a pair of poses, before and after: it moves by 0.12 in x and 0.04 in z and
    // turns by 0.6 radians about y. The count of poses below has to agree with this one entry.
    saved.Deformers = {{Pose::fromPosition({0, -0.1f, 0}),
                        Pose{normalize(quatFromAxisAngle({0, 1, 0}, 0.6f)), {0.12f, -0.1f, 0.04f}, 1}}};
    saved.ToolNumPoses = 1;
    BinaryArchiveWriter writer;
    writer.write(saved);
    // Kept for the rest of the test, which compares the file with exactly these bytes, first to
    // show it untouched and later to show it saved alike.
    const std::vector<std::byte> bytes = writer.takeBytes();
    const Path file(PathRoot::UserAssetsDirectory, "LockedWarpDeformers/state_inelastic.bin");
    // The file must be in place before "Load locked deformers" is pressed, since that is where the
    // state comes from.
    ASSERT_TRUE(replaceFile(file, bytes));

    g_signals.raise({Signal::ChangeTool, ToolName::InelasticWarp});
    frames(2);
    Coordinator& coordinator = *editor->core().coordinator();
    // The cast below is not checked at run time, so the name has to confirm the tool's type first.
    ASSERT_EQ(coordinator.currentToolName(), ToolName::InelasticWarp);
    auto& warp = static_cast<WarpTool&>(coordinator.currentTool());
    // The tool draws its views while the pointer is over the scene, where it could begin a stroke.
    editor->user().moveTo(editor->pixelNear({0.3f, 0, -0.25f}));
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Warp Tool Debug");
    frames(1);
    // Tall enough that the tool's section is drawn, and so can be activated.
    ImGui::SetWindowSize("Warp Tool Debug", {420, 560});
    frames(2);
    // Saving is offered only while the deformers are locked: the file keeps what it holds.
    windows.activateAbsent("Warp Tool Debug", {"Save locked deformers"});
    // Equal bytes show that nothing was written over the file while no deformers were locked.
    EXPECT_EQ(file.readAll(), std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    windows.activate("Warp Tool Debug", {"Load locked deformers"});
    EXPECT_TRUE(warp.deformersLocked());
    EXPECT_EQ(warp.lockedState().Deformers, saved.Deformers);
    frames(2);
    const PixelImage plain = editor->screen();

    const struct {
        const char* label;
        // A pointer to the member lets the one loop below read the flag that belongs to each
        // label.
        bool WarpTool::FieldViews::* flag;
        const char* screenshot;
    } views[] = {{"Visualize Displacement Field", &WarpTool::FieldViews::showDisplacementField,
                  "inspector-warp-displacement-field"},
                 {"Visualize Hedgehogs", &WarpTool::FieldViews::showHedgehogs, "inspector-warp-hedgehogs"},
                 {"Visualize Pathlines", &WarpTool::FieldViews::showPathlines, "inspector-warp-pathlines"}};
    // Each view is switched off before the next goes on, so every picture is compared with the
    // plain one and shows a single view.
    for (const auto& [label, flag, name] : views) {
        SCOPED_TRACE(label);
        windows.activate("Warp Tool Debug", {label});
        EXPECT_TRUE(warp.fieldViews().*flag);
        frames(2);
        EXPECT_GT(differingPixels(plain, editor->screen(), 0.05f), 300u);
        screenshot(name);
        windows.activate("Warp Tool Debug", {label});
        EXPECT_FALSE(warp.fieldViews().*flag);
    }
    frames(2);
    EXPECT_LT(differingPixels(plain, editor->screen(), 0.05f), 100u) << "the views are gone";

    // A drag over a ball while the deformers are locked moves nothing, and leaves the poses, each on the ball's
    // surface and turned to it, that the screw curve runs between.
    zq::Editor& document = editor->core().editor();
    const zq::NodeRef layer = document.getActiveLayer();
    // Shapes are given to the layer in voxels, so the ball's radius in scene units is multiplied
    // by this.
    const float resolution = document.graph().getForm(layer)->layer->publishedState()->resolution;
    constexpr float kBall = 0.15f;
    {
        std::optional<EditorXaGroup> group = EditorXaGroup::open(document, "Ball");
        const FormAPI form = document.getFormAPI(group, layer);
        form.addMorvane({.shape = SdFunction::makeSphere(kBall * resolution), .pose = Pose()});
        form.updateSurface();
    }
    editor->settleSculpting();
    // A fingerprint of the published blocks stands for the whole surface, so one comparison after
    // the drag tells whether any of it moved.
    const uint64_t ball = fingerprint(document.graph().getForm(layer)->layer->publishedState()->blocks);
    ScriptedUser& user = editor->user();
    // The point of the ball's near side at this x, in the plane z = 0: for x = -0.1 it is y =
    // -√(0.0225 - 0.01), about -0.112. It needs |x| to be no more than the radius of 0.15.
    const auto onBall = [&](float x) { return Vec3(x, -std::sqrt(kBall * kBall - x * x), 0); };
    user.moveTo(editor->pixelNear(onBall(-0.1f)));
    frames(2);
    user.press(MouseButton::Left);
    // Eight steps of 0.025 take the pointer from x = -0.1 to 0.1, with a frame for each so that
    // the stroke gets points along the way.
    for (int step = 1; step <= 8; ++step) {
        user.moveTo(editor->pixelNear(onBall(-0.1f + 0.025f * float(step))));
        frames(1);
    }
    user.release(MouseButton::Left);
    frames(2);
    EXPECT_TRUE(warp.deformersLocked());
    // Settled before the comparison, so that a change still on its way to the published state
    // would be seen.
    editor->settleSculpting();
    EXPECT_EQ(fingerprint(document.graph().getForm(layer)->layer->publishedState()->blocks), ball);
    // A curve needs two poses, and the next line reads the first and the last, so an empty list
    // has to stop the test here.
    ASSERT_GE(warp.strokePoses().size(), 2u);
    EXPECT_GT(length(warp.strokePoses().back().position - warp.strokePoses().front().position), 0.1f);
    // The drag leaves something of its own on the screen, so the screw curve is compared with this
    // picture and not with the earlier plain one.
    const PixelImage dragged = editor->screen();
    windows.activate("Warp Tool Debug", {"Visualize Screw Curve"});
    frames(2);
    EXPECT_GT(differingPixels(dragged, editor->screen(), 0.05f), 100u);
    screenshot("inspector-warp-screw-curve");
    windows.activate("Warp Tool Debug", {"Visualize Screw Curve"});

    // The tool's state is the locked one, so it saves what was loaded; the space bar unlocks.
    ASSERT_TRUE(file.remove());
    windows.activate("Warp Tool Debug", {"Save locked deformers"});
    EXPECT_EQ(file.readAll(), std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // With the keyboard back with the scene.
    ImGui::SetWindowFocus(nullptr);
    frames(1);
    editor->user().press(KeyCode::Space);
    frames(2);
    // The press does not unlock yet; the lock is given up when the key is let go.
    EXPECT_TRUE(warp.deformersLocked()) << "at the release";
    editor->user().release(KeyCode::Space);
    frames(2);
    EXPECT_FALSE(warp.deformersLocked());
}

// Compares the scene with the box off, on and off again; the last comparison shows that the
// outline goes away with its switch.
TEST_F(InspectorWindows, ShowBrushBoundsOutlinesTheBrushThatTheGizmoHolds) {
    // The start-up brush lies on the gizmo at the origin; the pointer rests beside it, over the scene. A ball, whose
    // box stands out from it, where the start-up cube's box would lie on its edges.
    frames(2);
    ASSERT_TRUE(editor->core().coordinator());
    Coordinator& coordinator = *editor->core().coordinator();
    BrushState* brush = coordinator.toolShared().brushState;
    ASSERT_TRUE(brush);
    const std::vector<BrushShapeEntry>& palette = brush->primitives();
    // The ball is found by its class, so the test does not depend on its place in the palette. The
    // assertion keeps the end iterator from becoming an index.
    const auto ball = std::ranges::find(palette, PrimClass::Ellipsoid, &BrushShapeEntry::primClass);
    ASSERT_NE(ball, palette.end());
    brush->selectPrimitive(int32_t(ball - palette.begin()));
    // The preview's own box of the brush's resolution lies on the same edges.
    const bool resolutionBox = settings::showResolutionOnPreview.get();
    editor->user().moveTo(editor->pixelNear({0.3f, 0, -0.2f}));
    DeveloperWindowDriver windows = openBrushVisuals();
    const PixelImage plain = editor->screen();
    screenshot("inspector-brush-without-bounds");
    windows.activate("Dev Tweaks", {"Visuals", "show brush bounds"});
    EXPECT_TRUE(devTweaks().showBrushBounds);
    frames(2);
    const PixelImage bounds = editor->screen();
    screenshot("inspector-brush-bounds");
    // Right of the window only: the box's edges around the brush.
    EXPECT_GT(differingPixels(plain, bounds, 0.05f, 500), 100u);
    windows.activate("Dev Tweaks", {"Visuals", "show brush bounds"});
    EXPECT_FALSE(devTweaks().showBrushBounds);
    frames(2);
    // Counted from the same column as above, and few enough pixels that no edge of the box can
    // still be there.
    EXPECT_LT(differingPixels(plain, editor->screen(), 0.05f, 500), 20u);
    settings::showResolutionOnPreview.set(resolutionBox);
}

TEST_F(InspectorWindows, ShowBrushBoundsOutlinesTheMirroredCopyOfTheCursorToo) {
    // The brush on the gizmo left of the scene's middle; its mirror image across the layer's plane stands right of it,
    // where the gizmo's own box does not reach.
    frames(2);
    Coordinator& coordinator = *editor->core().coordinator();
    zq::Editor& document = editor->core().editor();
    const zq::NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    editor->core().graph().setSymmetries(layer, {.mirrorEnable = true});
    // A quarter to the left puts the mirror image at x = 0.25, with the mirror plane at x = 0
    // between the two.
    coordinator.toolShared().sceneFromGizmo = Pose::fromPosition({-0.25f, 0, 0});
    const bool resolutionBox = settings::showResolutionOnPreview.get();
    editor->user().moveTo(editor->pixelNear({0, 0, -0.3f}));
    DeveloperWindowDriver windows = openBrushVisuals();
    const PixelImage plain = editor->screen();
    windows.activate("Dev Tweaks", {"Visuals", "show brush bounds"});
    ASSERT_TRUE(devTweaks().showBrushBounds);
    frames(2);
    const PixelImage bounds = editor->screen();
    screenshot("inspector-brush-bounds-mirrored");
    windows.activate("Dev Tweaks", {"Visuals", "show brush bounds"});
    frames(2);
    settings::showResolutionOnPreview.set(resolutionBox);

    const Vec2i mirrored = editor->pixelNear({0.25f, 0, 0});
    const Vec2i brush = editor->pixelNear({-0.25f, 0, 0});
    // A third of the distance between the brush and its image on the screen. With 300 pixels
    // between them the square reaches 100 to each side of the image, and so stays 200 from the
    // middle of the brush itself.
    const int32_t reach = (mirrored.x - brush.x) / 3;
    // Fails when the two fall together or change sides, in which case the square below would be
    // too small or empty to show anything.
    ASSERT_GT(reach, 10);
    size_t outlined = 0;
    // The square is cut off at the edges of the screen, so that no pixel outside the pictures is
    // read.
    for (int32_t y = std::max(0, mirrored.y - reach); y < std::min(int32_t(plain.height), mirrored.y + reach); ++y)
        for (int32_t x = mirrored.x - reach; x < std::min(int32_t(plain.width), mirrored.x + reach); ++x)
            outlined += !pixelNear(plain.at(uint32_t(x), uint32_t(y)), bounds.at(uint32_t(x), uint32_t(y)), 0.05f);
    EXPECT_GT(outlined, 50u) << "the box of the mirror image";
}

TEST_F(InspectorWindows, TheLevelSetDebuggerSlicesTheChosenLayerAndColoursItsDistances) {
    frames(2);
    zq::Editor& document = editor->core().editor();
    const zq::NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    const std::shared_ptr<SculptLayer> sculpt = document.graph().getForm(layer)->layer;
    const float resolution = sculpt->publishedState()->resolution;
    constexpr float kRadius = 0.1f;
    {
        std::optional<EditorXaGroup> group = EditorXaGroup::open(document, "Ball");
        const FormAPI form = document.getFormAPI(group, layer);
        form.addMorvane({.shape = SdFunction::makeSphere(kRadius * resolution), .pose = Pose()});
        form.updateSurface();
    }
    editor->settleSculpting();
    // Where a voxel of the slice across y, through the ball's centre, appears.
    const Pose sceneFromVoxel =
        document.instanceCache().pose[document.instanceCache().instancesOf(layer)[0]] * Pose::fromScale(1 / resolution);
    // Voxel coordinates in the slice y = 0 go through the layer's pose and the scale of one over
    // the resolution to the scene, and from there to the pixel.
    const auto pixelOf = [&](float x, float z) { return editor->pixelNear(sceneFromVoxel.transformPoint({x, 0, z})); };
    const auto colourAt = [&](const PixelImage& picture, Vec2i pixel) {
        return picture.at(uint32_t(pixel.x), uint32_t(pixel.y));
    };

    LevelSetDebuggerSettings& settings = levelSetDebugger().settings();
    // A copy of the values, while settings is a reference to those that the debugger draws with.
    const LevelSetDebuggerSettings before = settings;
    // A region twice the ball's size, across y at its centre, by distance.
    const int reach = int(2 * kRadius * resolution);
    settings.minX = settings.minY = -reach;
    settings.maxX = settings.maxY = reach;
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::LevelSet Debugger");
    frames(1);
    ImGui::SetWindowSize("LevelSet Debugger", {460, 700});
    frames(2);
    const PixelImage plain = editor->screen();

    // The layer picked from the list as a developer picks it: the list opens, and its item is chosen.
    windows.activate("LevelSet Debugger", {"Layer to Visualize"});
    // Item 0 is the entry for no layer, which the end of the test picks to switch the slices off,
    // so the first layer is item 1.
    pickFromCombo(1);
    const PixelImage isovalues = editor->screen();
    screenshot("inspector-level-set-isovalues");
    EXPECT_GT(differingPixels(plain, isovalues, 0.05f, 500), 1000u);
    // Inside cool, outside warm, beyond the band as within it: the slices lie over the ball's surface.
    const float inside = 0.5f * kRadius * resolution, outside = 1.5f * kRadius * resolution;
    const auto centre = colourAt(isovalues, pixelOf(inside, 0));
    const auto beyond = colourAt(isovalues, pixelOf(outside, 0));
    // Channels are in the order red, green, blue: inside, blue must outweigh red by 1.3 times, and
    // outside the other way round.
    EXPECT_GT(centre[2], 1.3f * centre[0]) << "inside";
    EXPECT_GT(beyond[0], 1.3f * beyond[2]) << "outside";

    // A sound distance field: its gradient is one voxel a voxel in the band around the surface.
    settings.visualizationMode = 2;
    settings.gridMode = 0;
    frames(2);
    screenshot("inspector-level-set-gradient-errors");
    // Half a voxel inside the surface, where the band of exact distances is certain to reach.
    const auto band = colourAt(editor->screen(), pixelOf(kRadius * resolution - 0.5f, 0));
    EXPECT_GT(band[1], 2 * band[0]) << "green, not red";

    // Off again, the slices go.
    settings = before;
    windows.activate("LevelSet Debugger", {"Layer to Visualize"});
    pickFromCombo(0);
    EXPECT_LT(differingPixels(plain, editor->screen(), 0.05f, 500), 50u);
}

TEST_F(InspectorWindows, TheLevelSetDebuggerWritesEachVoxelsDistanceWhereItsVoxelsAreLargeOnScreen) {
    frames(2);
    zq::Editor& document = editor->core().editor();
    // A coarse layer beside the start-up one: its voxels span tens of pixels.
    constexpr float kResolution = 16, kRadius = 0.2f;
    zq::NodeRef coarse;
    {
        std::optional<EditorXaGroup> group = EditorXaGroup::open(document, "Coarse ball");
        coarse = document.addLayer(group, Pose(), kResolution);
        const FormAPI form = document.getFormAPI(group, coarse);
        // 0.2 × 16 gives a radius of 3.2 voxels, which the region from -8 to 8 set below encloses.
        form.addMorvane({.shape = SdFunction::makeSphere(kRadius * kResolution), .pose = Pose()});
        form.updateSurface();
    }
    editor->settleSculpting();
    LevelSetDebuggerSettings& settings = levelSetDebugger().settings();
    const LevelSetDebuggerSettings before = settings;
    // The struct is replaced as a whole, so settings not named here fall back to their defaults
    // and nothing set earlier shows in the pictures.
    settings = {.gridMode = 1, .isocontoursMode = 2, .printMode = 0, .minX = -8, .maxX = 8, .minY = -8, .maxY = 8};
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::LevelSet Debugger");
    frames(1);
    ImGui::SetWindowSize("LevelSet Debugger", {460, 700});
    frames(2);
    // The coarse layer is the last in the list.
    const std::span<const int32_t> instances = document.instanceCache().instancesOf(coarse);
    // The layer must stand in the scene exactly once, as the loop below takes its first instance
    // as the place in the list.
    ASSERT_EQ(instances.size(), 1u);
    // Counts the layers listed up to and including the coarse one. Since item 0 is the entry for
    // none, the count is itself the item's number: with one layer before it the coarse one is item
    // 2. The order of the conditions keeps a null entry from being followed.
    int item = 0;
    for (int32_t instance = 0; instance <= instances[0]; ++instance)
        item += document.instanceCache().inScope[instance] && document.instanceCache().formEntry[instance] &&
                document.instanceCache().formEntry[instance]->layer;
    windows.activate("LevelSet Debugger", {"Layer to Visualize"});
    pickFromCombo(item);
    const PixelImage unwritten = editor->screen();
    screenshot("inspector-level-set-grid-contours");

    // The one change between the two pictures, so that the difference counted is the printed
    // digits.
    settings.printMode = 1;
    frames(2);
    const PixelImage written = editor->screen();
    screenshot("inspector-level-set-printed");
    // The digits, black in each voxel's cell.
    EXPECT_GT(differingPixels(unwritten, written, 0.05f, 500), 500u);

    settings.visualizationMode = 0;
    settings.printMode = 0;
    settings.planeSlice = 3;
    frames(2);
    screenshot("inspector-level-set-normals-all-planes");
    EXPECT_GT(differingPixels(written, editor->screen(), 0.05f, 500), 1000u);
    // The debugger's settings outlive the test, and the list is put back on its first entry for
    // the same reason.
    settings = before;
    windows.activate("LevelSet Debugger", {"Layer to Visualize"});
    pickFromCombo(0);
}

TEST_F(InspectorWindows, ACameraPickedOrEditedInTheCameraWindowTakesTheViewAtOnceOnlyWhileTheViewportMatches) {
    Editor& document = editor->core().editor();
    // Adds a perspective camera in a group of its own, so that each is a separate edit. The
    // returned reference is needed for the first camera alone, whose lens is read later.
    const auto addCamera = [&](float fov, Vec3 position) {
        auto group = EditorXaGroup::open(document, "Add camera");
        CameraConfig config = CameraConfig::perspective();
        config.fov = fov;
        // Upright, and without depth of field.
        config.aspect = 0.5f;
        // The sign is the switch: a negative distance turns depth of field off and keeps the
        // number. "Use DOF" below therefore brings back 3.
        config.focusDistance = -3;
        return document.addCamera(*group, Pose::fromPosition(position), config);
    };
    const NodeRef first = addCamera(30, {0, -2, 0.5f});
    addCamera(70, {1, -3, 0.25f});
    frames(2);

    constexpr std::string_view kTitle = "Camera";
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Camera");
    frames(2);
    const OrbitCamera& view = editor->core().camera();
    // The cameras are listed by number from 0, so this picks the second, with a field of view of
    // 70. The viewport matches from the start, so the view follows at once.
    windows.activate(kTitle, {"1"});
    EXPECT_EQ(view.getCameraConfig().fov, 70);
    EXPECT_EQ(view.getPose().position, Vec3(1, -3, 0.25f));
    screenshot("camera-window-second-picked");

    // Clears the match, after which picking a camera only selects it and "Set Camera" is needed to
    // move the view.
    windows.activate(kTitle, {"Match Viewport"});
    windows.activate(kTitle, {"0"});
    EXPECT_EQ(view.getCameraConfig().fov, 70) << "the view stays until it is set";
    windows.activate(kTitle, {"Set Camera"});
    EXPECT_EQ(view.getCameraConfig().fov, 30);
    EXPECT_EQ(view.getPose().position, Vec3(0, -2, 0.5f));
    // Set again for the edits below, which are expected to reach the view.
    windows.activate(kTitle, {"Match Viewport"});

    // An upright camera offers its aspect as 1:x; turning it sideways gives the reciprocal, offered as x:1.
    windows.activate(kTitle, {"Current Camera"});
    screenshot("camera-window-lens");
    windows.activateAbsent(kTitle, {"x:1"});
    // The distance is offered only with depth of field on, which this camera does not have yet.
    windows.activateAbsent(kTitle, {"Focus Distance"});
    windows.activate(kTitle, {"Vertical Aspect"});
    // The reciprocal of 0.5. From here on the aspect is at least 1, so the field for 1:x has to be
    // gone.
    EXPECT_EQ(document.graph().getCameraConfig(first).aspect, 2);
    windows.activateAbsent(kTitle, {"1:x"});
    // While the viewport matches, an edit of the lens takes the view at once.
    windows.activate(kTitle, {"Use DOF"});
    // The edit is looked for in two places: in the document's camera and, because the viewport
    // matches, in the view as well.
    EXPECT_EQ(document.graph().getCameraConfig(first).focusDistance, 3);
    EXPECT_EQ(view.getCameraConfig().focusDistance, 3);
    screenshot("camera-window-lens-edited");
}

TEST_F(InspectorWindows, TheCaptureButtonsOfTheCameraWindowGiveWayUntilTheStillsOfTheSeriesAreWritten) {
    stampABall();
    Editor& document = editor->core().editor();
    NodeRef camera;
    {
        // Square, for the smallest still that the series takes.
        CameraConfig config = CameraConfig::perspective();
        config.aspect = 1;
        auto group = EditorXaGroup::open(document, "Add camera");
        camera = document.addCamera(*group, Pose::fromPosition({0, -1, 0}), config);
    }
    frames(2);
    const Path normals(PathRoot::Scratch, fmt::format("cam__{}_normal.png", camera.index));
    // A still left by an earlier run would satisfy the check for its existence at the end.
    normals.deleteFile();

    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Camera");
    frames(2);
    windows.activate("Camera", {"Capture All Scene Cameras"});
    // The series is pending straight after the click, before another frame is drawn, and the
    // capture buttons have to be gone for as long as it is.
    ASSERT_TRUE(cameraToolsWindow().capturesWait(document));
    windows.activateAbsent("Camera", {"Capture Screenshots All Round"});
    // The still of 50 samples takes about a minute on the processors.
    for (int frame = 0; frame < 1'000'000 && cameraToolsWindow().capturesWait(document); ++frame)
        frames(1);
    // The wait above ends after a fixed number of frames even if the series does not, so a series
    // that hangs fails here.
    ASSERT_TRUE(normals.exists()) << normals.toString();
    const std::optional<std::string> png = normals.readAll();
    ASSERT_TRUE(png);
    const Image still = decodeImage(std::as_bytes(std::span(*png)));
    // The square aspect set above gives equal sides, and the pixel positions used below count on
    // 512.
    ASSERT_EQ(still.width(), 512u);
    ASSERT_EQ(still.height(), 512u);
    // The camera faces the ball from a metre away: its normals fill the middle of the still, and nothing its corner.
    const std::span<const uint8_t> pixels = still.channels<uint8_t>();
    const auto brightness = [&](uint32_t x, uint32_t y) {
        // Pixels are four bytes each, row after row; three are taken and alpha is left out, which
        // would otherwise make the empty corner look bright.
        const std::span<const uint8_t> pixel = pixels.subspan((size_t(y) * still.width() + x) * 4, 3);
        return int(pixel[0]) + int(pixel[1]) + int(pixel[2]);
    };
    EXPECT_GT(brightness(256, 256), 60);
    EXPECT_EQ(brightness(4, 4), 0);
}

// Two cameras are needed: the second still is begun long after the ball is hidden, so it would
// come out empty if the series read the live scene.
TEST_F(InspectorWindows, EveryStillOfASeriesShowsTheSceneAsItWasWhenTheSeriesStarted) {
    stampABall();
    Editor& document = editor->core().editor();
    const NodeRef ball = document.getActiveLayer();
    ASSERT_TRUE(ball);
    std::vector<NodeRef> cameras;
    {
        CameraConfig config = CameraConfig::perspective();
        config.aspect = 1;
        auto group = EditorXaGroup::open(document, "Add cameras");
        // Both cameras look at the ball from the same side at slightly different distances, so the
        // same middle pixel can be checked in both stills.
        for (const float distance : {1.0f, 1.2f})
            cameras.push_back(document.addCamera(*group, Pose::fromPosition({0, -distance, 0}), config));
    }
    frames(2);
    std::vector<Path> normals;
    for (const NodeRef camera : cameras) {
        normals.emplace_back(PathRoot::Scratch, fmt::format("cam__{}_normal.png", camera.index));
        normals.back().deleteFile();
    }

    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Camera");
    frames(2);
    windows.activate("Camera", {"Capture All Scene Cameras"});
    ASSERT_TRUE(cameraToolsWindow().capturesWait(document));
    // Hidden while the first still renders, the ball leaves the view, and not the series.
    document.graph().setHidden(ball, true);
    frames(2);
    // Makes sure that the hiding has really reached the renderer while the series is still under
    // way, or the stills would prove nothing.
    ASSERT_TRUE(SculptSurfaceRenderer::instance()->layerInstances().empty()) << "the view shows no layer";
    for (int frame = 0; frame < 1'000'000 && cameraToolsWindow().capturesWait(document); ++frame)
        frames(1);
    for (const Path& file : normals) {
        ASSERT_TRUE(file.exists()) << file.toString();
        const std::optional<std::string> png = file.readAll();
        ASSERT_TRUE(png);
        const Image still = decodeImage(std::as_bytes(std::span(*png)));
        ASSERT_EQ(still.width(), 512u);
        // The middle pixel: row 256 of 512 pixels plus 256 columns, times four bytes, starts at
        // byte 525312. The check of the width above makes the fixed 512 valid.
        const std::span<const uint8_t> middle = still.channels<uint8_t>().subspan((256 * size_t(512) + 256) * 4, 3);
        EXPECT_GT(int(middle[0]) + int(middle[1]) + int(middle[2]), 60) << file.toString();
    }
}

TEST_F(InspectorWindows, ASeriesOfASceneWhoseLayersAreEmptyWarnsThatThereIsNothingToTraceAndWritesNothing) {
    Editor& document = editor->core().editor();
    NodeRef camera;
    {
        CameraConfig config = CameraConfig::perspective();
        config.aspect = 1;
        auto group = EditorXaGroup::open(document, "Add camera");
        camera = document.addCamera(*group, Pose::fromPosition({0, -1, 0}), config);
    }
    frames(2);
    // The renderer does hold an instance of the layer, although the layer has no surface. The
    // series can therefore not tell from the instances alone that there is nothing to trace.
    ASSERT_FALSE(SculptSurfaceRenderer::instance()->layerInstances().empty()) << "the new scene's layer, empty";
    const Path normals(PathRoot::Scratch, fmt::format("cam__{}_normal.png", camera.index));
    normals.deleteFile();

    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Camera");
    frames(2);
    // Starts listening after the window is open, so that the warnings counted are those from the
    // click onward.
    const LogCapture log(LogLevel::Warning);
    windows.activate("Camera", {"Capture All Scene Cameras"});
    for (int frame = 0; frame < 1'000'000 && cameraToolsWindow().capturesWait(document); ++frame)
        frames(1);
    // Exactly one: the whole series gives up with a single warning.
    EXPECT_EQ(log.count("Unable to get renderables"), 1);
    EXPECT_FALSE(normals.exists());
}

TEST_F(InspectorWindows, ARotatingSeriesWhoseCameraFileCannotBeWrittenWarnsAndRendersNothing) {
    stampABall();
    ScriptedDialogs dialogs;
    // Needs TMPDIR in the environment. The name has two dots on purpose, so that cutting off one
    // extension leaves "Chair.final" and cutting at the first dot would give another folder.
    const Path document = Path::external(std::string(std::getenv("TMPDIR")) + "/Chair.final.zelt");
    // The answer has to be queued before saving opens the dialog that takes it.
    dialogs.willChoose({document.toString()});
    ASSERT_TRUE(editor->core().saveDocument({.saveAs = true, .forceDialog = true}));
    frames(2);

    // The series of a titled scene is named by the day and the file's name without its last extension. A folder
    // stands where its camera file goes, for the day of the click and for the next, should midnight fall between.
    const auto seriesFolder = [](std::chrono::system_clock::time_point when) {
        const std::time_t time = std::chrono::system_clock::to_time_t(when);
        std::tm local{};
        localtime_r(&time, &local);
        return Path(PathRoot::Scratch, fmt::format("{:04d}-{:02d}-{:02d}_Chair.final", local.tm_year + 1900,
                                                   local.tm_mon + 1, local.tm_mday));
    };
    const auto now = std::chrono::system_clock::now();
    std::vector<Path> folders{seriesFolder(now)};
    // An hour ahead is another day only in the last hour before midnight, so usually one folder is
    // prepared and at 23:30 two.
    if (const Path next = seriesFolder(now + std::chrono::hours(1)); !(next == folders.front()))
        folders.push_back(next);
    for (const Path& folder : folders) {
        // Emptied first, because the end of the test counts the entries exactly.
        std::filesystem::remove_all(folder.toString());
        // A folder under the file's name makes opening it for writing fail, whatever rights the
        // test runs with, which taking away permissions would not do for root.
        ASSERT_TRUE((folder / "rotcam__camdata.txt").createDirectory());
    }

    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Camera");
    frames(2);
    const LogCapture log(LogLevel::Warning);
    windows.activate("Camera", {"Capture Screenshots All Round"});
    // Needs no assertion that the series is pending: if it has already given up at the click, the
    // loop simply does not run.
    for (int frame = 0; frame < 1'000'000 && cameraToolsWindow().capturesWait(editor->core().editor()); ++frame)
        frames(1);
    EXPECT_EQ(log.count("Unable to open file for writing"), 1);
    for (const Path& folder : folders) {
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.toString()))
            ++entries;
        // The one entry is the folder made above. A still or any other file of the series would
        // raise the count.
        EXPECT_EQ(entries, 1u) << "only the folder in the camera file's place, and no still, in " << folder.toString();
        std::filesystem::remove_all(folder.toString());
    }
}

TEST_F(InspectorWindows, ASeriesStillRenderingWhenTheEditorEndsEndsWithIt) {
    stampABall();
    Editor& document = editor->core().editor();
    {
        CameraConfig config = CameraConfig::perspective();
        config.aspect = 1;
        auto group = EditorXaGroup::open(document, "Add camera");
        document.addCamera(*group, Pose::fromPosition({0, -1, 0}), config);
        // A second camera gives the series more to do, so that it is still under way when the
        // editor is taken down.
        document.addCamera(*group, Pose::fromPosition({0, -2, 0}), config);
    }
    frames(2);
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Camera");
    frames(2);
    windows.activate("Camera", {"Capture All Scene Cameras"});
    frames(2);
    // Without work pending at this moment, ending the editor would not put the series to the test.
    ASSERT_TRUE(cameraToolsWindow().capturesWait(document));
    // An engine assertion, such as a promise of the series broken at the end, fails the test.
    editor.reset();
}

} // namespace
} // namespace morvane::test

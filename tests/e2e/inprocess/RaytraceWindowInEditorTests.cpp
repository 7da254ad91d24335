#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/host/DeveloperRenderToggles.h"
#include "editor/host/RaytraceSettingsWindow.h"
#include "editor/settings/ViewSettings.h"
#include "engine/image/ImageFile.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/render/SceneGraph.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/render/SculptViewTrace.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/DeveloperWindowsTest.h"

namespace morvane::test {
namespace {

using namespace zq;

class RaytraceWindow : public DeveloperWindowsTest {
protected:
    // Tall enough for the whole developer menu.
    RaytraceWindow() : DeveloperWindowsTest({.window = {900, 1040}}) {}
    ~RaytraceWindow() override {
        if (SceneGraph* graph = SceneGraph::instance()) graph->renderSettings() = RenderFrameInfo();
        setBuildRaytraceDataWhileSculpting(false);
        developerRenderToggles() = {};
        settings::enableRaytrace.set(settings::enableRaytrace.defaultValue());
        if (SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance()) renderer->mergeIndicesPath = false;
    }

    Editor& document() { return editor->core().editor(); }

    /// A layer holding a sphere to trace, its surface made.
    void addSphere() {
        NodeRef layer;
        {
            auto group = EditorXaGroup::open(document(), "Add Layer");
            layer = document().addLayer(*group, Pose::identity(), 100, false);
        }
        document().sculptLayers().submit(document().graph().getForm(layer)->layer, [](SculptLevelSet& levelSet) {
            addShape(levelSet, analyticSphere(20));
            levelSet.refreshSurface();
        });
        editor->settleSculpting();
    }

    /// The Gfx window in Trace, scrolled down to "Save Screengrab"; null when the window does not open.
    ImGuiWindow* openTraceControls() {
        driver().openWindow("Formwell", "Zq::Gfx");
        frames(2);
        driver().activate("Gfx", {"Ray tracing"});
        driver().activate("Gfx", {"Trace"});
        // The button lies below the window's fold, where a control takes no activation, until the window scrolls down.
        ImGuiWindow* window = ImGui::FindWindowByName("Gfx");
        if (window) ImGui::SetScrollY(window, window->ScrollMax.y);
        frames(2);
        return window;
    }

    /// Back to the rasterised view, which the tests that follow in this process draw with.
    void leaveTrace(ImGuiWindow& window) {
        ImGui::SetScrollY(&window, 0);
        frames(2);
        driver().activate("Gfx", {"Forward"});
    }
};

TEST_F(RaytraceWindow, TraceShowsTheSettingsAndSaveScreengrabWritesTheStill) {
    addSphere();

    driver().openWindow("Formwell", "Zq::Gfx");
    frames(2);
    driver().activate("Gfx", {"Ray tracing"});
    EXPECT_EQ(SceneGraph::instance()->renderSettings().renderMode, RenderMode::Forward);
    driver().activate("Gfx", {"Trace"});
    EXPECT_TRUE(developerRayTracing());
    frames(2);
    EXPECT_EQ(SceneGraph::instance()->renderSettings().renderMode, RenderMode::Trace);
    // The trace controls show only in Trace.
    EXPECT_NE(ImGui::FindWindowByName("Gfx"), nullptr);
    driver().activate("Gfx", {"Build raytracing acceleration structures while sculpting"});
    EXPECT_TRUE(buildRaytraceDataWhileSculpting());

    // A small still, to keep the test short.
    RaytraceSnapshotSettings& still = raytraceSettingsWindow().still();
    still.width = 96;
    still.height = 64;
    still.sampleCount = 4;
    const Path base(PathRoot::UserAssetsDirectory, "Images/raytrace");
    for (const char* file : {"raytrace.png", "raytrace_normal.png", "raytrace_depth.png"})
        (base.parent() / file).deleteFile();
    // "Debug Viz" lies below the window's fold under the open trace controls, where a control takes no activation,
    // until the window scrolls down to it.
    ImGuiWindow* window = ImGui::FindWindowByName("Gfx");
    ASSERT_NE(window, nullptr);
    ImGui::SetScrollY(window, window->ScrollMax.y);
    frames(2);
    driver().activate("Gfx", {"Debug Viz"});
    frames(2);
    EXPECT_NE(window->StateStorage.GetInt(DeveloperWindowDriver::controlId("Gfx", {"Debug Viz"}), 0), 0)
        << "Debug Viz stayed closed";
    screenshot("developer-gfx-ray-tracing");
    // "Save Screengrab", offered with the alternate view, stands at the top of the window scrolled so.
    const bool altView = feature::altView.get();
    feature::altView.set(true);
    editor->settleRaytracePrograms();
    const std::shared_ptr<RaytraceStillProgress> before = raytraceSettingsWindow().progress();
    driver().activate("Gfx", {"Save Screengrab"});
    feature::altView.set(altView);
    ASSERT_NE(raytraceSettingsWindow().progress(), before);
    // Back to the rasterised view, whose frames are quick; the still goes on a band at a time between them. Its
    // switch stands at the top of the window.
    ImGui::SetScrollY(window, 0);
    frames(2);
    driver().activate("Gfx", {"Forward"});
    EXPECT_FALSE(developerRayTracing());
    // The still's files are written one after another, the colour first and the depth last.
    const auto written = [&] {
        for (const char* file : {"raytrace.png", "raytrace_normal.png", "raytrace_depth.png"})
            if (!(base.parent() / file).exists()) return false;
        return true;
    };
    for (int frame = 0; frame < 20000 && !written(); ++frame)
        frames(1);
    EXPECT_TRUE((base.parent() / "raytrace.png").exists());
    EXPECT_TRUE((base.parent() / "raytrace_normal.png").exists());
    EXPECT_TRUE((base.parent() / "raytrace_depth.png").exists());
}

TEST_F(RaytraceWindow, SaveScreengrabIsOfferedOnlyWithTheAlternateView) {
    addSphere();
    RaytraceSnapshotSettings& still = raytraceSettingsWindow().still();
    still.width = 16;
    still.height = 16;
    still.sampleCount = 1;

    ImGuiWindow* window = openTraceControls();
    ASSERT_NE(window, nullptr);
    const bool altView = feature::altView.get();
    feature::altView.set(false);
    const std::shared_ptr<RaytraceStillProgress> before = raytraceSettingsWindow().progress();
    driver().activateAbsent("Gfx", {"Save Screengrab"});
    EXPECT_EQ(raytraceSettingsWindow().progress(), before);

    feature::altView.set(true);
    driver().activate("Gfx", {"Save Screengrab"});
    feature::altView.set(altView);
    EXPECT_NE(raytraceSettingsWindow().progress(), before);
    leaveTrace(*window);
    EXPECT_FALSE(developerRayTracing());
}

TEST_F(RaytraceWindow, WhileThePreferenceForbidsTheTracedViewTraceEndsAndStaysEnded) {
    driver().openWindow("Formwell", "Zq::Gfx");
    frames(2);
    driver().activate("Gfx", {"Ray tracing"});
    driver().activate("Gfx", {"Trace"});
    frames(2);
    ASSERT_EQ(SceneGraph::instance()->renderSettings().renderMode, RenderMode::Trace);

    settings::enableRaytrace.set(false);
    frames(2);
    EXPECT_EQ(SceneGraph::instance()->renderSettings().renderMode, RenderMode::Forward);
    EXPECT_FALSE(developerRayTracing());
    // Allowed again, the view waits to be asked again.
    settings::enableRaytrace.set(true);
    frames(2);
    EXPECT_EQ(SceneGraph::instance()->renderSettings().renderMode, RenderMode::Forward);
    driver().activate("Gfx", {"Trace"});
    frames(2);
    EXPECT_EQ(SceneGraph::instance()->renderSettings().renderMode, RenderMode::Trace);
    driver().activate("Gfx", {"Forward"});
}

TEST_F(RaytraceWindow, TheLightAndSculptSwitchesReachWhatEachFrameReads) {
    driver().openWindow("Formwell", "Zq::Gfx");
    frames(2);
    ImGui::SetWindowSize("Gfx", ImVec2(620, 980));
    frames(2);
    // One section open at a time, so that its controls stand above the window's fold.
    driver().activate("Gfx", {"Global Directional Light"});
    driver().activate("Gfx", {"No Sun"});
    driver().activate("Gfx", {"No Diffuse (& IBL)"});
    driver().activate("Gfx", {"No Specular (& IBL)"});
    driver().activate("Gfx", {"No Dynamic Lights"});
    screenshot("developer-gfx-global-light");
    const DeveloperRenderToggles& toggles = developerRenderToggles();
    EXPECT_TRUE(toggles.noSun && toggles.noDiffuse && toggles.noSpecular);
    EXPECT_FALSE(SceneGraph::instance()->renderSettings().noDynamicLights);
    driver().activate("Gfx", {"Global Directional Light"});

    driver().activate("Gfx", {"IBL"});
    driver().activate("Gfx", {"No Ambient IBL"});
    driver().activate("Gfx", {"No Specular IBL"});
    screenshot("developer-gfx-ibl");
    EXPECT_TRUE(toggles.noAmbientIbl && toggles.noSpecularIbl);
    driver().activate("Gfx", {"IBL"});

    driver().activate("Gfx", {"Sculpt"});
    for (const char* label : {"Wireframe", "Batch Bounds", "Octree", "Block Ref Counts", "Layer Bounds",
                              "Use Merged Indices Path", "Override Lod"})
        driver().activate("Gfx", {label});
    screenshot("developer-gfx-sculpt");
    EXPECT_TRUE(toggles.wireframe && toggles.batchBounds && toggles.octree && toggles.blockRefCounts &&
                toggles.layerBounds && toggles.overrideLod);
    EXPECT_TRUE(SculptSurfaceRenderer::instance()->mergeIndicesPath);
    // The word of this frame's debug drawing, which the renderer keeps until the frame has been rendered.
    EXPECT_EQ(sculptDebugFlags(toggles, false), SculptDebugFlags::Wireframe | SculptDebugFlags::BatchBounds |
                                                    SculptDebugFlags::Octree | SculptDebugFlags::BlockRefCounts |
                                                    SculptDebugFlags::LayerBounds);
    driver().activate("Gfx", {"Sculpt"});

    driver().activate("Gfx", {"Background"});
    driver().activate("Gfx", {"Ground plane"});
    screenshot("developer-gfx-background-and-ground");
    driver().activate("Gfx", {"Background"});
    driver().activate("Gfx", {"Ground plane"});

    // The mip level's slider ends at the last level of the main view's pyramid, and so does the level, with its tree
    // open or closed.
    SceneGraph::instance()->renderSettings().hzbMipLevel = 99;
    driver().activate("Gfx", {"Debug Viz"});
    frames(2);
    ASSERT_GT(toggles.depthPyramidLevels, 1);
    EXPECT_EQ(SceneGraph::instance()->renderSettings().hzbMipLevel, toggles.depthPyramidLevels - 1);
    SceneGraph::instance()->renderSettings().hzbMipLevel = 99;
    driver().activate("Gfx", {"HZB Visualization"});
    driver().activate("Gfx", {"HZB Visualization", "Visualize HZB Depth Pyramid"});
    screenshot("developer-gfx-depth-pyramid");
    ASSERT_GT(toggles.depthPyramidLevels, 1);
    EXPECT_EQ(SceneGraph::instance()->renderSettings().hzbMipLevel, toggles.depthPyramidLevels - 1);
    SceneGraph::instance()->renderSettings().showDepthPyramid = false;
    driver().activate("Gfx", {"Debug Viz"});

    driver().activate("Gfx", {"show side by side VR on desktop"});
    EXPECT_TRUE(toggles.sideBySide);
}

TEST_F(RaytraceWindow, ViewRtDrawsTheChosenTargetOfTheRasterisedViewOverIt) {
    addSphere();
    driver().openWindow("Formwell", "Zq::Gfx");
    frames(2);
    ImGui::SetWindowSize("Gfx", ImVec2(620, 980));
    driver().activate("Gfx", {"Debug Viz"});
    const auto choose = [&](RenderTargetDebugMode mode, const char* item) {
        driver().choose("Gfx", {"View RT"}, static_cast<int>(mode), item);
    };
    // The window is put away before each picture, so that the view shows whole; the choice stays.
    const auto picture = [&](const char* name) {
        driver().toggleWindow("Formwell", "Zq::Gfx");
        frames(2);
        screenshot(name);
        const PixelImage image = editor->screen();
        driver().toggleWindow("Formwell", "Zq::Gfx");
        frames(2);
        return image;
    };
    const PixelImage off = picture("view-rt-none");
    choose(RenderTargetDebugMode::Depth, "Depth");
    EXPECT_EQ(SceneGraph::instance()->renderSettings().renderTargetDebugMode, RenderTargetDebugMode::Depth);
    const PixelImage depth = picture("view-rt-depth");
    choose(RenderTargetDebugMode::Off, "None");
    EXPECT_EQ(SceneGraph::instance()->renderSettings().renderTargetDebugMode, RenderTargetDebugMode::Off);
    const PixelImage again = picture("view-rt-none-again");

    const Vec2 centre = editor->pixelAt({});
    const auto x = static_cast<uint32_t>(centre.x), y = static_cast<uint32_t>(centre.y);
    const PixelImage::Pixel& sphere = depth.at(x, y);
    // The sphere's depth shows as a grey; the empty sky has none.
    EXPECT_LT(std::abs(sphere[0] - sphere[1]) + std::abs(sphere[1] - sphere[2]), 0.02f);
    EXPECT_GT(sphere[0], 0.05f);
    EXPECT_TRUE(pixelNear(depth.at(4, depth.height - 4), {0, 0, 0, 1}));
    EXPECT_FALSE(pixelNear(off.at(x, y), sphere));
    EXPECT_TRUE(pixelNear(again.at(x, y), off.at(x, y), 0.02f));
}

/// A still is traced with the record that the window's frames are drawn with, so that the switches of the window that
/// black out the sun, and with it the environment's light, darken the still as they darken the window.
TEST_F(RaytraceWindow, SaveScreengrabTracesTheStillWithTheSwitchesOfTheWindowsFrames) {
    addSphere();
    setBuildRaytraceDataWhileSculpting(true);
    RaytraceSnapshotSettings& still = raytraceSettingsWindow().still();
    const RaytraceSnapshotSettings kept = still;
    still.width = 32;
    still.height = 32;
    still.sampleCount = 1;
    still.writeAlbedo = still.writeDepth = still.writeNormal = still.writeHdr = false;

    ImGuiWindow* window = openTraceControls();
    ASSERT_NE(window, nullptr);
    const bool altView = feature::altView.get();
    feature::altView.set(true);
    editor->settleRaytracePrograms();
    // The sum of the colour channels of the still saved under `name`.
    const auto brightnessOfStill = [&](const std::string& name) -> double {
        raytraceSettingsWindow().setOutputText("Images/" + name);
        const Path file(PathRoot::UserAssetsDirectory, "Images/" + name + ".png");
        file.deleteFile();
        const std::shared_ptr<RaytraceStillProgress> before = raytraceSettingsWindow().progress();
        driver().activate("Gfx", {"Save Screengrab"});
        if (raytraceSettingsWindow().progress() == before) return -1;
        // The still is written once it has been traced, a file at a time.
        Image picture;
        for (int frame = 0; frame < 20000 && picture.empty(); ++frame) {
            frames(1);
            if (const std::optional<std::string> png = file.readAll())
                picture = convertToRgba8(decodeImage(std::as_bytes(std::span(*png))));
        }
        double sum = 0;
        const std::span<const uint8_t> channels = picture.channels<uint8_t>();
        for (size_t i = 0; i < channels.size(); ++i)
            if (i % 4 != 3) sum += channels[i];
        return picture.empty() ? -1 : sum;
    };
    const double lit = brightnessOfStill("sun-on");
    developerRenderToggles().noSun = true;
    const double unlit = brightnessOfStill("sun-off");
    feature::altView.set(altView);
    raytraceSettingsWindow().setOutputText("Images/raytrace");
    still = kept;
    ASSERT_GT(lit, 0);
    ASSERT_GE(unlit, 0);
    // The trace is the same for the same record, so that any light taken away shows.
    EXPECT_LT(unlit, lit * 0.99) << "No Sun left the still as bright as before";
    leaveTrace(*window);
}

TEST_F(RaytraceWindow, EndingTheEditorWhileAStillRendersEndsTheStillAndFreesItsBuffers) {
    addSphere();
    setBuildRaytraceDataWhileSculpting(true);
    frames(2);

    // Far more samples than the test's frames can trace: the still is under way when the editor ends, and the device
    // then finds none of its buffers alive.
    RaytraceSnapshotSettings& still = raytraceSettingsWindow().still();
    still.width = 96;
    still.height = 64;
    still.sampleCount = 100000;
    editor->settleRaytracePrograms();
    ASSERT_TRUE(raytraceSettingsWindow().saveScreengrab(
        document(), editor->core().camera(),
        [&](RenderFrameInfo& frame, double seconds) { editor->app().fillRenderFrameInfo(frame, seconds); }));
    frames(4);
    ASSERT_TRUE(raytraceSettingsWindow().progress());
    EXPECT_LT(raytraceSettingsWindow().progress()->done, 1);
}

} // namespace
} // namespace morvane::test

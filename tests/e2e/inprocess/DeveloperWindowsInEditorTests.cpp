/*
 * Runs a whole editor with its developer windows and works them by simulated pointer, keys and
 * menus, then checks settings, globals, files, dialogs, undo steps and screen pixels. The editor
 * starts with the menu bar hidden, so a test that needs a developer window presses F12 first and
 * then works through driver(). Menus and the host know a window by its id, such as "Zq::Spaces",
 * while ImGui and activate() know it by its title, "Spaces". Windows draw and answer frame by
 * frame, so frames() or settle() has to run between an action and the reading of its result.
 * Settings and switches live outside the fixture, so tests put back values that they change.
 */
#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>

#include "editor/camera/OrbitCamera.h"
#include "editor/camera/SteadiCamera.h"
#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/recording/RecordingFile.h"
#include "editor/editing/recording/SculptRecorder.h"
#include "editor/feedback/DebugSpaces.h"
#include "editor/feedback/HapticProfiles.h"
#include "editor/host/Core.h"
#include "editor/host/HapticProfileEditor.h"
#include "editor/host/StampSlicePreview.h"
#include "editor/input/ShortcutFile.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/ImportMeshDialog.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/ExportDefaults.h"
#include "editor/settings/ShapeSearchSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/gizmo/GizmoHandles.h"
#include "editor/tools/stamps/StampCache.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Text.h"
#include "engine/core/Utf8.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/ImmediateDrawSystem.h"
#include "engine/devui/testing/DeveloperWindowDriver.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/convert/MeshToSdfProfile.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/kernels/StampGrid.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/ops/warp/WarpDebug.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/DeveloperWindowsTest.h"
#include "tests/support/LogCapture.h"
#include "ui/signals/Payloads.h"

namespace morvane::test {
namespace {

using namespace zq;

/// Room for the menu bar and a window or two, and tall enough for the whole of the developer menu "Formwell".
constexpr Vec2i kWindow{900, 1000};

/// The editor in the developer configuration, whose developer windows a test works through their menus.
class DeveloperWindows : public DeveloperWindowsTest {
protected:
    // The menu bar starts hidden whatever the configuration, so the same F12 press can be tried in
    // both of them.
    explicit DeveloperWindows(bool developer = true)
        : DeveloperWindowsTest({.window = kWindow, .developer = developer, .showMenuBar = false}) {}

    /// Presses the close button in the title bar of the window with that title, and runs two frames.
    void clickCloseButton(const char* title) {
        // The lookup gives null for a title that ImGui has not drawn yet. A failed ASSERT leaves
        // this helper alone, not the test that called it.
        const ImGuiWindow* window = ImGui::FindWindowByName(title);
        ASSERT_NE(window, nullptr) << title;
        ASSERT_TRUE(window->HasCloseButton) << title;
        const ImRect bar = window->TitleBarRect();
        // The button is taken as a square of the font's height at the bar's right end, inside the
        // frame padding. With the bar ending at 400, a padding of 4 and a font size of 13, the
        // click lands at x = 400 - 4 - 6.5 = 389.5.
        const float side = ImGui::GetFontSize();
        click({bar.Max.x - ImGui::GetStyle().FramePadding.x - side / 2, (bar.Min.y + bar.Max.y) / 2});
        frames(2);
    }
};

// The same editor and helpers with the developer configuration off, for what must stay out of the
// user's reach there.
class StandardConfiguration : public DeveloperWindows {
protected:
    StandardConfiguration() : DeveloperWindows(false) {}
};

/// The colours of the x, y and z arrows' heads in every space's frame.
constexpr color4 kAxisColors[] = {{0.835f, 0.369f, 0, 1}, {0, 0.62f, 0.451f, 1}, {0.337f, 0.706f, 0.914f, 1}};

// Neither the system nor its drawing object is checked for null here, so call this while the
// editor runs.
PrimitiveDraw& primitiveDraw() {
    return *PrimitiveDrawSystem::instance()->primitiveDraw();
}

// Compares by position in the flat pixel arrays, within pixelNear's default tolerance. Both
// pictures must have the same size: the loop runs over the first one's pixels and indexes the
// second with them.
int countDifferentPixels(const PixelImage& a, const PixelImage& b) {
    int different = 0;
    for (size_t pixel = 0; pixel < a.pixels.size(); ++pixel)
        different += !pixelNear(a.pixels[pixel], b.pixels[pixel]);
    return different;
}

// The picture taken before the first F12 serves twice: the bar must change it, and the second F12
// must bring it back to the pixel, even with a window open in between.
TEST_F(DeveloperWindows, F12ShowsTheMenuBarOverTheInterfaceAndHidesItAgain) {
    const PixelImage before = editor->screen();
    pressF12();
    EXPECT_TRUE(host().isShown());
    ASSERT_TRUE(host().menuTitleRectangle("Formwell"));
    // The threshold below is 900 * 10 = 9000 changed pixels, as many as ten full rows of the
    // window hold.
    const PixelImage shown = editor->screen();
    // The bar runs along the top of the window.
    EXPECT_GT(countDifferentPixels(before, shown), kWindow.x * 10);

    // The setting keeps the id with its prefix, whereas ImGui finds the same window under the bare
    // title.
    driver().openWindow("Formwell", "Zq::Pastrune");
    frames(2);
    EXPECT_THAT(settings::visibleDeveloperWindows.get(), testing::ElementsAre("Zq::Pastrune"));
    EXPECT_NE(ImGui::FindWindowByName("Pastrune"), nullptr);
    screenshot("developer-pastrune");

    // The window that was opened has to vanish together with the bar, or the pictures would differ
    // where it stood.
    pressF12();
    EXPECT_FALSE(host().isShown());
    EXPECT_EQ(countDifferentPixels(before, editor->screen()), 0);
}

// A client of its own counts its draw calls: three frames must give three, and further frames
// after its removal none.
TEST_F(DeveloperWindows, EveryImmediatePanelDrawsOnceAFrameInsideTheDeveloperFrame) {
    struct Panel final : ImmediateDrawSystem::Client {
        int drawn = 0, drawnOutsideTheFrame = 0;
        void draw() override {
            ++drawn;
            // ImGui accepts windows only between the start and the end of its frame, so a call
            // outside is counted and left without drawing.
            if (!EditorUISystem::isFrameOpen()) {
                ++drawnOutsideTheFrame;
                return;
            }
            // The position applies to the next Begin, so it has to be set before it.
            ImGui::SetNextWindowPos({300, 300});
            ImGui::Begin("Immediate panel");
            ImGui::TextUnformatted("Drawn by its own client");
            // ImGui wants an End for each Begin, whatever Begin returned.
            ImGui::End();
        }
    } panel;
    ImmediateDrawSystem& panels = *ImmediateDrawSystem::instance();
    // The counts are read from this same object, which lives on the test's stack. It is therefore
    // removed before the first ASSERT that could end the test early.
    panels.addClient(panel);
    frames(3);
    panels.removeClient(panel);
    EXPECT_EQ(panel.drawn, 3);
    EXPECT_EQ(panel.drawnOutsideTheFrame, 0);
    const ImGuiWindow* window = ImGui::FindWindowByName("Immediate panel");
    ASSERT_NE(window, nullptr);
    // ImGui sets WasActive at the start of a frame from whether the window was drawn in the frame
    // before, so it takes more than one drawn frame to become true.
    EXPECT_TRUE(window->WasActive);
    screenshot("immediate-panel");
    // These frames run without the client, so the count has to stay at three.
    frames(2);
    EXPECT_EQ(panel.drawn, 3);
}

// Checks the press at three levels: the core's own flag, the host's state and the picture, which
// must not differ in a single pixel.
TEST_F(StandardConfiguration, F12ShowsNothing) {
    const PixelImage before = editor->screen();
    pressF12();
    EXPECT_FALSE(editor->core().showDebugToolBar);
    EXPECT_FALSE(host().isShown());
    EXPECT_EQ(countDifferentPixels(before, editor->screen()), 0);
}

// Looks the windows up by id and compares the heights of their menu rows, so a missing entry and
// one out of place both fail.
TEST_F(DeveloperWindows, TheEditorsMenuOffersEachWindowUnderItsIdInItsPlace) {
    pressF12();
    // The order is the menu's, which is not strictly alphabetical: "Pastrune" stands before "Gfx"
    // and "Upres" before "Tool Log". A new window belongs here at the place where the menu shows
    // it.
    constexpr const char* kTitles[] = {"Arbiter",
                                       "Boolean Op Stats",
                                       "Build/Feature flags",
                                       "Camera",
                                       "ColorPicker",
                                       "Decimation Viewer",
                                       "Dev Tweaks",
                                       "Falloff Curves",
                                       "Framed image",
                                       "Pastrune",
                                       "Gfx",
                                       "Gizmo",
                                       "Haptics",
                                       "Instance Cache",
                                       "Keyboard",
                                       "Vuviziv",
                                       "LevelSet Debugger",
                                       "Logging",
                                       "Mesh IO",
                                       "Somnar Debugger",
                                       "Node Graph",
                                       "Noise Maker",
                                       "Patch renderer UI",
                                       "ProgressTrackers",
                                       "Pen and Mouse",
                                       "Primitive Layer",
                                       "Scene Stats",
                                       "Shortcut Management",
                                       "Sculpt Op Recording",
                                       "Sculpt Stats",
                                       "SteadiCamera",
                                       "Spaces",
                                       "Stamp",
                                       "Status",
                                       "Upres",
                                       "Tool Log",
                                       "Tool Shared",
                                       "UI Style Editor",
                                       "Undo Redo Stacks",
                                       "VrUtil",
                                       "Warp Tool Debug",
                                       "XrControls Tooltips",
                                       "ZoneGui Debug"};
    // The frame after the click lets the menu lay out its rows, whose rectangles are asked for
    // next. A failed ASSERT in here ends the lambda and not the test.
    const auto openMenu = [&](const char* menu) {
        const auto title = host().menuTitleRectangle(menu);
        ASSERT_TRUE(title) << menu;
        click(title->centre());
        frames(1);
    };
    openMenu("Formwell");
    // Starting from the window's top edge, each row must begin strictly lower than the last one,
    // so two entries at the same height fail too.
    float above = 0;
    for (const char* title : kTitles) {
        const auto item = host().menuItemRectangle(fmt::format("Zq::{}", title));
        ASSERT_TRUE(item) << title;
        EXPECT_GT(item->min.y, above) << title << " follows the one before it";
        above = item->min.y;
    }
    screenshot("developer-formwell-menu");
    openMenu("Profiling");
    EXPECT_TRUE(host().menuItemRectangle("Zq::CPU Timing")) << "In-app timers";
}

// Goes through the windows one after the other in a single editor. The switches they set are
// globals and stored settings, so a part puts its own back before later parts and other tests read
// them.
TEST_F(DeveloperWindows, TheSwitchWindowsSetWhatTheirPartsRead) {
    pressF12();
    DeveloperWindowDriver windows = driver();

    windows.openWindow("Formwell", "Zq::Spaces");
    // The brush stands where the pointer rests over the view, below the window.
    editor->user().moveTo(kWindow / 2 + Vec2i(0, 150));
    // The pointer is at (450, 650) now; settling lets the editor take up that place before the
    // switches are worked.
    editor->settle();
    // One switch is turned on by hand so that "clear" has something to turn off. The full
    // comparison below, in which Scope is expected off, shows that it did.
    debugSpaceSwitches[DebugSpace::Scope] = true;
    windows.activate("Spaces", {"clear"});
    frames(2);
    // The reference picture, with no space shown; it is compared again after the second "clear".
    const PixelImage before = editor->screen();
    windows.activate("Spaces", {"tools"});
    windows.activate("Spaces", {"ZindleCamera"});
    // "tools" stands for four spaces at once, the pointer, the two pips and the cursor, while the
    // camera's space has a switch of its own.
    std::array<bool, kDebugSpaceCount> expected{};
    for (const DebugSpace space : {DebugSpace::Pointer, DebugSpace::PipStarting, DebugSpace::PipSnapped,
                                   DebugSpace::Cursor, DebugSpace::ZindleCamera})
        expected[size_t(space)] = true;
    // The whole array is compared, so a switch turned on by mistake fails as well as one left off.
    EXPECT_EQ(debugSpaceSwitches.on, expected);
    frames(2);
    // The brush's frames stand where it rests, drawn over the view; the window changes only its own switches.
    const ImGuiWindow* spaces = ImGui::FindWindowByName("Spaces");
    ASSERT_NE(spaces, nullptr);
    // Counts the pixels that differ by more than 0.02 and whose centres, half a pixel in from
    // their corners, lie outside the window. The window is left out because its check boxes change
    // with the switches.
    const auto changedOutsideTheWindow = [&](const PixelImage& a, const PixelImage& b) {
        int changed = 0;
        for (uint32_t y = 0; y < a.height; ++y)
            for (uint32_t x = 0; x < a.width; ++x)
                changed += !spaces->Rect().Contains(ImVec2(float(x) + 0.5f, float(y) + 0.5f)) &&
                           !pixelNear(a.at(x, y), b.at(x, y), 0.02f);
        return changed;
    };
    const PixelImage after = editor->screen();
    EXPECT_GT(changedOutsideTheWindow(before, after), 200);
    // Each frame drawn once where its space is, in the order of the spaces: the shafts and the dashes beyond the tips
    // in its colour, the heads in the axes' colours, the dash in the place of the spaces before it that are on.
    std::vector<PrimitiveVertex> drawn;
    // The copy is queued on the main thread and taken while the next frame runs, so `drawn` holds
    // nothing until frames(1) has returned. It is captured by reference and must outlive that
    // frame.
    mainThreadExecutor().add([&] { drawn = primitiveDraw().lists().layer(DebugDrawPass::Opaque).vertices; });
    frames(1);
    // The slot is the number of spaces that are on before this one. PipStarting is on as well and
    // takes slot 1, which is why PipSnapped has 2 though PipStarting itself is not looked at.
    for (const auto& [space, slot] : {std::pair{DebugSpace::Pointer, 0},
                                      {DebugSpace::PipSnapped, 2},
                                      {DebugSpace::Cursor, 3},
                                      {DebugSpace::ZindleCamera, 4}}) {
        SCOPED_TRACE(kDebugSpaceNames[size_t(space)]);
        const uint32_t color = packColorRGBA8(debugSpaceColors[size_t(space)]);
        // Twelve vertices over three axes make four an axis in the space's colour, two for the
        // shaft and two for the dash.
        EXPECT_EQ(std::ranges::count(drawn, color, &PrimitiveVertex::color), 12) << "three shafts and three dashes";
        // The space's vertices lie in one run that begins with the first in its colour. The run
        // needs 3 axes * 9 vertices = 27, which the ASSERT secures before the pointer arithmetic
        // below.
        const auto first = std::ranges::find(drawn, color, &PrimitiveVertex::color);
        ASSERT_GE(drawn.end() - first, 27);
        for (size_t axis = 0; axis < 3; ++axis) {
            // Within an axis's nine vertices, 0 is where the arrow starts, 1 belongs to the head
            // and 7 to the dash.
            const PrimitiveVertex* arrow = &*first + 9 * axis;
            EXPECT_EQ(arrow[1].color, packColorRGBA8(kAxisColors[axis])) << "axis " << axis;
            EXPECT_EQ(arrow[7].color, color) << "axis " << axis;
            // The dash's distance from the start is taken relative to that of the head's vertex,
            // so the arrow's length on the screen or in the scene does not matter.
            const float dash =
                length(arrow[7].position - arrow[0].position) / length(arrow[1].position - arrow[0].position);
            // The dashes are laid out in sixteenths of the arrow's length beyond its tip, with
            // this vertex half a step into its slot. For slot 2 the ratio is 1 + 2.5 / 16 =
            // 1.15625, which gives back 2.5.
            EXPECT_NEAR((dash - 1) * 16, slot + 0.5f, 1e-2f) << "axis " << axis;
        }
    }
    windows.activate("Spaces", {"clear"});
    frames(2);
    EXPECT_EQ(changedOutsideTheWindow(before, editor->screen()), 0) << "the frames go with their switches";
    windows.activate("Spaces", {"tools"});
    frames(2);
    screenshot("developer-spaces");
    // Leaves all the spaces off, since the last "tools" was pressed just for the screenshot.
    debugSpaceSwitches.on.fill(false);

    windows.openWindow("Formwell", "Zq::Somnar Debugger");
    // Sets the starting point in which the window leaves "Clean Stamp" out.
    settings::discretizeParametricStamps.set(false);
    // Hidden while stamps are not discretised.
    windows.activateAbsent("Somnar Debugger", {"Clean Stamp"});
    // Still true, so the attempt on the hidden item changed nothing; the same item does change the
    // setting once "Discretize Brush" is on.
    EXPECT_TRUE(settings::cleanDiscretizedStamps.get());
    windows.activate("Somnar Debugger", {"Discretize Brush"});
    EXPECT_TRUE(settings::discretizeParametricStamps.get());
    windows.activate("Somnar Debugger", {"Clean Stamp"});
    EXPECT_FALSE(settings::cleanDiscretizedStamps.get());
    settings::cleanDiscretizedStamps.set(true);
    settings::discretizeParametricStamps.set(false);

    // The steadied camera's settings show only while it is on.
    windows.openWindow("Formwell", "Zq::SteadiCamera");
    // A reference to the live values: the assignment of {} at the end of this part resets the
    // camera's tuning itself.
    SteadiCameraTuning& steadied = steadiCameraDebugValues();
    ASSERT_FALSE(steadied.enabled);
    windows.activateAbsent("SteadiCamera", {"Freeze"});
    EXPECT_FALSE(steadied.freeze) << "not drawn";
    windows.activate("SteadiCamera", {"Enable SteadiCamera"});
    ASSERT_TRUE(steadied.enabled);
    windows.activate("SteadiCamera", {"Freeze"});
    EXPECT_TRUE(steadied.freeze);
    screenshot("developer-steadicamera");
    steadied = {};

    windows.openWindow("Formwell", "Zq::Upres");
    // The method in use is kept before the press, because the press replaces it.
    const UpresMethod method = getUpresMethod();
    windows.activate("Upres", {"linear"});
    EXPECT_EQ(getUpresMethod(), UpresMethod::Linear);
    setUpresMethod(method);

    windows.openWindow("Formwell", "Zq::Warp Tool Debug");
    windows.activate("Warp Tool Debug", {"Apply Move"});
    // This switch starts on, so one press turns it off and the test turns it on again by hand. The
    // two logging switches further down start off and are pressed twice, which tries both
    // directions.
    EXPECT_FALSE(warp::warpDebugSwitches().applyMove);
    warp::warpDebugSwitches().applyMove = true;
    windows.activate("Warp Tool Debug", {"Mesh to SDF profiling"});
    EXPECT_TRUE(meshToSdfProfiling);
    windows.activate("Warp Tool Debug", {"Sculpt timing logs"});
    EXPECT_TRUE(sculptTimingLogsEnabled);
    screenshot("developer-warp-tool-debug");
    windows.activate("Warp Tool Debug", {"Mesh to SDF profiling"});
    EXPECT_FALSE(meshToSdfProfiling);
    windows.activate("Warp Tool Debug", {"Sculpt timing logs"});
    EXPECT_FALSE(sculptTimingLogsEnabled);

    // Whichever flag comes first is taken, so the check asks for a change from its former value
    // rather than for a fixed one.
    const FeatureFlag& flag = featureFlags().front();
    const bool was = flag.property->get();
    windows.openWindow("Formwell", "Zq::Build/Feature flags");
    // The flag's name picks its row, and "##on" the box in it: ImGui keeps the text after ## out
    // of the label but uses it for the identity.
    windows.activate("Build/Feature flags", {std::string(flag.name), "##on"});
    EXPECT_NE(flag.property->get(), was);
    flag.property->set(was);
    screenshot("developer-feature-flags");

    // The keyboard panel asks for itself in every frame while its window is open, and captures what is typed.
    windows.openWindow("Formwell", "Zq::Keyboard");
    // Opening the window was enough to raise the request; nothing in the test sets it.
    EXPECT_TRUE(settings::debugInternalKeyboard.get());
    frames(2);
    KeyboardCapture& capture = editor->app().windows().keyboard().capture;
    windows.activate("Keyboard", {"Start Capture"});
    EXPECT_TRUE(capture.capturing);
    // Goes in as characters rather than as key presses, which suits signs whose keys depend on the
    // keyboard layout.
    editor->user().type(U"#%");
    editor->settle();
    EXPECT_EQ(utf32ToUtf8(capture.text), "#%");
    frames(2);
    screenshot("developer-keyboard");
    windows.activate("Keyboard", {"Stop Capture"});
    EXPECT_FALSE(capture.capturing);
    // Closes the window through the menu that opened it. The frames that follow run without the
    // panel, so nobody renews the request.
    windows.toggleWindow("Formwell", "Zq::Keyboard");
    frames(2);
    EXPECT_FALSE(settings::debugInternalKeyboard.get()) << "the request ends with the window";
    capture = {};

    // The shape search's settings, of which only this window offers both libraries at once.
    windows.openWindow("Formwell", "Zq::Vuviziv");
    frames(2);
    windows.activate("Vuviziv", {"use fake remote repo"});
    EXPECT_TRUE(settings::useFakeRemoteRepository.get());
    windows.activate("Vuviziv", {"Database Choice"});
    // ImGui names the popup of a combo box by its depth among the open popups, so the first level
    // is "##Combo_00". The window object outlasts its closing, hence the check of Active.
    const ImGuiWindow* choices = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(choices && choices->Active) << "the choices are listed";
    screenshot("developer-vuviziv");
    const float row = ImGui::GetTextLineHeightWithSpacing();
    // Aims at the middle of the third row, index 2: two and a half rows below the list's padding.
    // With rows of 17 pixels that is 42.5, between the row's edges at 34 and 51.
    click({choices->Pos.x + choices->Size.x / 2, choices->Pos.y + choices->WindowPadding.y + 2.5f * row});
    frames(2);
    EXPECT_EQ(settings::databaseChoice.get(), 2) << "Any";
    settings::databaseChoice.set(0);
    settings::useFakeRemoteRepository.set(false);

    // The import dialog's adaptive subdivision, whose edge length shows only while it is on.
    windows.openWindow("Formwell", "Zq::Mesh IO");
    frames(2);
    // Kept because the press toggles the option: the check then holds whichever way it stood.
    const bool adaptive = importDialogOptions().subdivideAdaptive;
    windows.activate("Mesh IO", {"Adaptive"});
    EXPECT_NE(importDialogOptions().subdivideAdaptive, adaptive);
    screenshot("developer-mesh-io");
    importDialogOptions().subdivideAdaptive = adaptive;

    // Below it, the mesher's own parameters: the level of detail without a mesher, the contouring ones for its mesher.
    meshio::ExportOptions& defaults = meshio::exportDefaults();
    // `defaults` refers to the live options and `stored` is a copy, with which they are put back
    // as a whole at the end.
    const meshio::ExportOptions stored = defaults;
    // Without a mesher the window offers the normals and hides the hard edges. Choosing Dual
    // Contouring turns this round, and each side is tried both when shown and when absent.
    defaults.mesher.reset();
    defaults.computeSdfNormals = false;
    defaults.contourHardEdges = false;
    frames(2);
    windows.activateAbsent("Mesh IO", {"hard edges"});
    windows.activate("Mesh IO", {"Compute sdf normals"});
    EXPECT_EQ(defaults.computeSdfNormals, true);
    windows.choose("Mesh IO", {"Mesher: "}, 1, "Dual Contouring");
    EXPECT_EQ(defaults.mesher, meshio::Mesher::DualContouring);
    windows.activateAbsent("Mesh IO", {"Compute sdf normals"});
    windows.activateAbsent("Mesh IO", {"LOD"});
    windows.activate("Mesh IO", {"hard edges"});
    EXPECT_EQ(defaults.contourHardEdges, true);
    screenshot("developer-mesh-io-contouring");
    defaults = stored;

    windows.openWindow("Formwell", "Zq::Gizmo");
    // The core carries a flag of its own for this window, which opening it has to raise.
    EXPECT_TRUE(editor->core().developerWindows.showGizmoTuning);
    windows.activate("Gizmo", {"show hitzones"});
    EXPECT_TRUE(showGizmoHitZones);
    screenshot("developer-gizmo");
    showGizmoHitZones = false;

    // These two windows are opened and pictured without being worked; their items have tests of
    // their own or none here. The file name drops the four characters of "Zq::".
    for (const char* id : {"Zq::Shortcut Management", "Zq::Undo Redo Stacks"}) {
        windows.openWindow("Formwell", id);
        frames(2);
        screenshot(fmt::format("developer-{}", std::string_view(id).substr(4)));
    }
}

// The method in use can differ from the stored one. The window shows the first, and this checks
// that drawing it does not write it over the second.
TEST_F(DeveloperWindows, TheUpresWindowShowsTheMethodInUseAndStoresOnlyAPressedChoice) {
    const bool smart = feature::smartUpres.get();
    const UpresMethod stored = settings::upresMethod.get();
    // With the learned methods off, a stored learned method is in use as the mesh re-conversion.
    feature::smartUpres.set(false);
    // The stored method is set after the feature is turned off, so that the pair is in place
    // before the window first draws.
    settings::upresMethod.set(UpresMethod::BetterMLP);
    pressF12();
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Upres");
    // Enough frames for a window that wrote back what it shows to have done so by now.
    frames(3);
    EXPECT_EQ(settings::upresMethod.get(), UpresMethod::BetterMLP) << "showing the window stored what it shows";
    EXPECT_EQ(getUpresMethod(), UpresMethod::Legacy);

    // A press is a real choice, so here the stored setting has to follow.
    windows.activate("Upres", {"tricubic"});
    frames(2);
    EXPECT_EQ(settings::upresMethod.get(), UpresMethod::Cubic);
    settings::upresMethod.set(stored);
    feature::smartUpres.set(smart);
}

// The same key is typed twice, first during the capture and then after it. The current tool tells
// whether the shortcut saw it, and the captured text whether the panel did.
TEST_F(DeveloperWindows, WhileTheKeyboardWindowCapturesTheTypingNoShortcutSeesItAndItsCloseButtonClosesIt) {
    pressF12();
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Keyboard");
    frames(2);
    Coordinator& coordinator = *editor->core().coordinator();
    const ToolName tool = coordinator.currentToolName();
    KeyboardCapture& capture = editor->app().windows().keyboard().capture;
    windows.activate("Keyboard", {"Start Capture"});
    ASSERT_TRUE(capture.capturing);
    // Over the view, below the window, where the keys are the editor's.
    editor->user().moveTo(Vec2i(kWindow.x / 2, kWindow.y - 150));
    editor->settle();
    // The switch of the brush's polarity, which would turn it into its opposite tool.
    editor->user().typeOnKeys(U"x");
    editor->settle();
    EXPECT_EQ(utf32ToUtf8(capture.text), "x");
    EXPECT_EQ(coordinator.currentToolName(), tool) << "the capture has the keys";
    screenshot("developer-keyboard-capturing");
    // The text stays when the capture stops, which the last comparison of this part relies on.
    windows.activate("Keyboard", {"Stop Capture"});
    ASSERT_FALSE(capture.capturing);
    // The button that was pressed keeps the keys until it is gone.
    frames(2);
    editor->user().typeOnKeys(U"x");
    editor->settle();
    EXPECT_NE(coordinator.currentToolName(), tool) << "the same key is a shortcut again";
    // Still one "x": the second one went to the shortcut and was not added to the text.
    EXPECT_EQ(utf32ToUtf8(capture.text), "x");

    // The window's title bar is the panel's, with the close button that the other developer windows have.
    clickCloseButton("Keyboard");
    // Closing has to reach three places: the host's list of windows, the panel's request and
    // ImGui's own window.
    EXPECT_FALSE(host().isVisible("Zq::Keyboard"));
    EXPECT_FALSE(settings::debugInternalKeyboard.get());
    // ImGui keeps the window object after it closes, so the lookup still finds it and Active tells
    // that it is no longer drawn.
    EXPECT_EQ(ImGui::FindWindowByName("Keyboard")->Active, false);
    capture = {};
}

// Here "Stop Capture" is not pressed: closing the window by itself has to end the capture. Both
// ways of closing go through the same steps.
TEST_F(DeveloperWindows, TheKeyboardWindowClosedWhileItCapturesGivesTheKeysBack) {
    pressF12();
    DeveloperWindowDriver windows = driver();
    Coordinator& coordinator = *editor->core().coordinator();
    KeyboardCapture& capture = editor->app().windows().keyboard().capture;
    // Opens the window anew in each round, since the round before has closed it.
    const auto startCapture = [&] {
        windows.openWindow("Formwell", "Zq::Keyboard");
        frames(2);
        windows.activate("Keyboard", {"Start Capture"});
        ASSERT_TRUE(capture.capturing);
    };
    // The keys reach the editor's shortcuts when the pointer is over the view, so it is moved
    // there and settled before they are typed.
    const auto typeOverTheView = [&](std::u32string_view keys) {
        editor->user().moveTo(Vec2i(kWindow.x / 2, kWindow.y - 150));
        editor->settle();
        editor->user().typeOnKeys(keys);
        editor->settle();
    };

    // Closed by its own close button, and closed through its menu.
    for (const bool byCloseButton : {true, false}) {
        SCOPED_TRACE(byCloseButton ? "close button" : "menu");
        startCapture();
        if (byCloseButton)
            clickCloseButton("Keyboard");
        else
            windows.toggleWindow("Formwell", "Zq::Keyboard");
        frames(2);
        ASSERT_FALSE(host().isVisible("Zq::Keyboard"));
        // The flag itself has to drop, or the keys would go on to a panel that is no longer there.
        EXPECT_FALSE(capture.capturing);
        typeOverTheView(U"2");
        EXPECT_EQ(coordinator.currentToolName(), ToolName::Erase) << "2 chooses its tool";
        // The text has been empty since the round began, so a single key taken by the closed
        // window would show.
        EXPECT_EQ(utf32ToUtf8(capture.text), "") << "the closed window took the key";
        // Going back to the first tool proves a second shortcut, and lets the next round start
        // from a tool that "2" has to change.
        typeOverTheView(U"1");
        EXPECT_EQ(coordinator.currentToolName(), ToolName::Morvane);
        capture = {};
    }
    screenshot("developer-keyboard-closed-while-capturing");
}

// The same wheel turn is made over the window and beside it. How far the camera moved tells which
// of the two took it.
TEST_F(DeveloperWindows, TheWheelOverAWindowScrollsItAndNothingBehindIt) {
    pressF12();
    driver().openWindow("Formwell", "Zq::Pen and Mouse");
    frames(2);
    const ImGuiWindow* window = ImGui::FindWindowByName("Pen and Mouse");
    ASSERT_NE(window, nullptr);
    // Without rows out of sight the window could not scroll, and the check of its scroll position
    // would mean nothing.
    ASSERT_GT(window->ScrollMax.y, 0) << "the window has rows to scroll to";
    OrbitCamera& camera = editor->core().camera();
    // Gives the distance that the camera moved for one turn of the wheel. The position is read
    // after the pointer has arrived, so what the move itself causes is left out.
    const auto wheelAt = [&](Vec2 point) {
        // The windows learn where the pointer rests in the frame after it has moved.
        editor->user().moveTo(Vec2i(int(point.x), int(point.y)));
        frames(2);
        const Vec3 before = camera.getPose().position;
        // Negative turns go down the list. The window stands at its top, where a turn the other
        // way would not move it.
        editor->user().scroll(-2);
        editor->settle();
        return distance(camera.getPose().position, before);
    };

    const ImVec2 middle = window->Rect().GetCenter();
    EXPECT_EQ(wheelAt({middle.x, middle.y}), 0) << "the view behind the window zoomed";
    EXPECT_GT(window->Scroll.y, 0) << "the window scrolls";
    screenshot("developer-wheel-over-window");
    // Beside the window, and clear of the panels, the wheel is the view's.
    const Vec2 overTheView = Vec2(kWindow) * 0.6f;
    // The point is 0.6 * (900, 1000) = (540, 600), and it has to be clear of the window for the
    // turn to be the view's.
    ASSERT_FALSE(window->Rect().Contains({overTheView.x, overTheView.y}));
    EXPECT_GT(wheelAt(overTheView), 0);
}

// Repeats one drag with three combinations of button and key that would sculpt, turn the camera or
// turn the lights if they began over the view.
TEST_F(DeveloperWindows, ADragThatStartsOnAWindowIsTheWindowsAloneUntilItsButtonIsLetGo) {
    pressF12();
    driver().openWindow("Formwell", "Zq::Pen and Mouse");
    frames(2);
    ImGuiWindow* window = ImGui::FindWindowByName("Pen and Mouse");
    ASSERT_NE(window, nullptr);
    ASSERT_GT(window->ScrollMax.y, 0) << "the window has a scroll bar to drag";
    Editor& document = editor->core().editor();
    // The group is made for this statement alone and closes with it, so the ball is complete
    // before the loop reads the undo stack.
    addBall(document, EditorXaGroup::open(document, "Ball"), document.getActiveLayer());
    editor->settle();
    OrbitCamera& camera = editor->core().camera();
    // The drag leaves the window's scroll bar for the middle of the view, where the ball lies under the brush.
    const ImVec2 grab = ImGui::GetWindowScrollbarRect(window, ImGuiAxis_Y).GetCenter();
    const Vec2 start{grab.x, grab.y};
    const Vec2 end = Vec2(kWindow) * 0.5f;
    // The drag has to end outside the window; otherwise it would not show that the window keeps a
    // pointer that has left it.
    ASSERT_FALSE(window->Rect().Contains({end.x, end.y}));

    struct Drag {
        const char* what;
        MouseButton button;
        std::optional<KeyCode> held;
    };
    // A stroke of the brush, a turn of the camera, a turn of the lights.
    for (const Drag& drag :
         {Drag{"plain", MouseButton::Left, std::nullopt}, Drag{"with Alt", MouseButton::Left, KeyCode::LeftAlt},
          Drag{"with Shift", MouseButton::Right, KeyCode::LeftShift}}) {
        // Names the combination in the messages of failures within this round.
        SCOPED_TRACE(drag.what);
        // Read anew in each round, so a change made by one drag is not blamed on the next.
        const size_t steps = document.undoStack().top();
        const Pose view = camera.getPose();
        editor->user().moveTo(Vec2i(int(start.x), int(start.y)));
        // ImGui needs the frames to learn which window the pointer is over; a press decides by
        // that whose drag it is.
        frames(2);
        // The key goes down and is settled before the button, so the press finds it already held.
        if (drag.held) editor->user().press(*drag.held);
        editor->settle();
        editor->user().press(drag.button);
        editor->settle();
        // Eight equal steps, the last of which lands on the end point since 8 / 8 = 1. The checks
        // run at each step, on the window and beyond it.
        constexpr int kSteps = 8;
        for (int step = 1; step <= kSteps; ++step) {
            const Vec2 point = start + (end - start) * (float(step) / kSteps);
            editor->user().moveTo(Vec2i(int(point.x), int(point.y)));
            editor->settle();
            EXPECT_TRUE(g_arbiter->isRunning(Interaction::DevUI)) << "step " << step;
            // Asks for every interaction but the window's own, so one that starts in mid-drag is
            // caught at its step and named.
            for (size_t index = 0; index < kInteractionCount; ++index)
                if (const auto other = Interaction(index); other != Interaction::DevUI)
                    EXPECT_FALSE(g_arbiter->isRunning(other)) << enumName(other) << " at step " << step;
        }
        // The button goes first, so the drag ends with the key still held.
        editor->user().release(drag.button);
        if (drag.held) editor->user().release(*drag.held);
        frames(3);
        // Sculpting may finish after the frames, so it is waited for; a stroke that came late
        // would otherwise escape the count of undo steps.
        editor->settleSculpting();
        EXPECT_FALSE(g_arbiter->isRunning(Interaction::DevUI)) << "the window lets go with the button";
        EXPECT_EQ(document.undoStack().top(), steps) << "the brush made a stroke";
        EXPECT_FALSE(document.undoStack().isGroupOpen());
        // An exact comparison, which a turn of any size fails.
        EXPECT_EQ(camera.getPose(), view) << "the camera moved";
    }
}

TEST_F(DeveloperWindows, TheHapticsWindowEditsTheProfilesAndCopiesTheTableInRegistrationOrder) {
    pressF12();
    // Chooses a known set and builds its table, because the checks below count on its size, its
    // order and a profile without a pattern.
    setHapticProfileSet(HapticProfileSet::Basic);
    buildHapticProfiles();
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::Haptics");
    frames(2);
    EXPECT_NE(ImGui::FindWindowByName("Haptics"), nullptr);

    // A profile opened and given a pattern is written back into the table.
    const std::string name(hapticProfileNames()[2]);
    ASSERT_TRUE(findHapticProfile(name));
    // The profile has to start without a pattern, or the four samples found later would not prove
    // that the button added them.
    ASSERT_TRUE(findHapticProfile(name)->envelope.empty());
    // The first path opens the profile's header, whose label equals its identity; the buttons
    // inside are then reached by the name and their own label.
    windows.activate("Haptics", {name, name});
    windows.activate("Haptics", {name, "Add Pattern"});
    EXPECT_THAT(findHapticProfile(name)->envelope, testing::ElementsAre(1, 0.5f, 0, 0.2f));
    screenshot("developer-haptics");

    // What the window hands to the clipboard; the program's back-end passes it on to the display's.
    static std::string copied;
    ImGuiIO& io = ImGui::GetIO();
    const auto setClipboard = std::exchange(io.SetClipboardTextFn, [](void*, const char* text) { copied = text; });
    // The button follows all the profiles' headers, below the window's first view: scrolled as far as it goes.
    constexpr float kFarDown = 1e6f;
    ImGui::SetScrollY(ImGui::FindWindowByName("Haptics"), kFarDown);
    frames(2);
    windows.activate("Haptics", {"Copy Config to Clipboard"});
    io.SetClipboardTextFn = setClipboard;
    // The text ends with a line break, which is cut off before splitting so that no empty line is
    // counted at the end.
    ASSERT_TRUE(copied.ends_with('\n'));
    const std::vector<std::string> lines = splitString(std::string_view(copied).substr(0, copied.size() - 1), '\n');
    ASSERT_EQ(lines.size(), 74u);
    // Line and name are compared at the same index, so a right set in a wrong order fails.
    for (size_t line = 0; line < lines.size(); ++line)
        EXPECT_THAT(lines[line], testing::HasSubstr(fmt::format("\"{}\"", hapticProfileNames()[line])));
    // The pattern given above decides the form of the line; once it is removed, the table no
    // longer has this profile as HAP_PULSE.
    EXPECT_THAT(lines[2], testing::StartsWith("HAP_PULSE("));

    // A slot repeats the pattern's last sample; without its pattern the profile is a plain vibration again, and a
    // custom frequency starts from the lowest that the editor keeps.
    ImGui::SetScrollY(ImGui::FindWindowByName("Haptics"), 0);
    frames(2);
    windows.activate("Haptics", {name, "Add Slot"});
    EXPECT_THAT(findHapticProfile(name)->envelope, testing::ElementsAre(1, 0.5f, 0, 0.2f, 0.2f));
    windows.activate("Haptics", {name, "Remove Pattern"});
    EXPECT_THAT(findHapticProfile(name)->envelope, testing::IsEmpty());
    EXPECT_THAT(hapticProfileTableText(), testing::Not(testing::HasSubstr(fmt::format("HAP_PULSE(\"{}\"", name))));
    // -1 stands for no frequency of its own; the box then raises it to 1.
    EXPECT_EQ(findHapticProfile(name)->frequency, -1);
    windows.activate("Haptics", {name, "Custom Freq"});
    EXPECT_EQ(findHapticProfile(name)->frequency, 1);
    // Builds the table again, which drops the edits made here.
    buildHapticProfiles();
}

// Answers for the file dialog and for the question are laid down before each press, as the export
// asks for both while the press is being handled.
TEST_F(DeveloperWindows, TheShortcutExportsAskForATextFileAndWhetherToReplaceOne) {
    ScriptedDialogs dialogs;
    pressF12();
    driver().openWindow("Formwell", "Zq::Shortcut Management");
    frames(2);
    constexpr std::string_view kPanel = "Shortcut Management";
    const Path exported(PathRoot::TempDirectory, "exported.txt");
    // The file has to exist beforehand for the question about replacing it to come up; its text
    // shows later whether it was touched.
    ASSERT_TRUE(replaceFile(exported, "kept\n"));

    // Declining to replace the file that is there leaves it as it was.
    dialogs.willChoose({exported.toString()});
    dialogs.willConfirm(false);
    driver().activate(kPanel, {"Export Current"});
    ASSERT_EQ(dialogs.requests.size(), 1u);
    // Refers into the list of requests, to which the next export adds, so it is read before that
    // one.
    const FileDialogRequest& asked = dialogs.requests.back();
    EXPECT_EQ(asked.mode, FileDialogRequest::Mode::Save);
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_THAT(asked.filters.front().patterns, testing::ElementsAre("*.txt"));
    EXPECT_THAT(asked.initialPath, testing::EndsWith("/shortcuts.txt"));
    EXPECT_EQ(exported.readAll(), "kept\n");
    ASSERT_EQ(dialogs.questions.size(), 1u);
    // The question has to name the file that is at stake.
    EXPECT_THAT(dialogs.questions.front(), testing::HasSubstr("exported.txt"));

    // A name without an extension is given ".txt", and the file reads back as the shortcuts that are bound.
    dialogs.willChoose({Path(PathRoot::TempDirectory, "exported").toString()});
    // A yes is needed here too: with the extension added, the chosen name is that of the file
    // already there.
    dialogs.willConfirm(true);
    driver().activate(kPanel, {"Export All"});
    EXPECT_THAT(dialogs.requests.back().initialPath, testing::EndsWith("/shortcuts-all.txt"));
    const ShortcutFile file = readShortcutFile(exported);
    EXPECT_TRUE(file.allLinesValid);
    // One line for each signal the program knows, so this export is not limited to those that have
    // a shortcut.
    EXPECT_EQ(file.bindings.size(), allSignalPayloads().size());

    // The defaults are those bound out of the box, whatever the user has changed since.
    ShortcutManager& shortcuts = ShortcutManager::instance();
    // Kept in a variable because `changed` points into it.
    const std::vector<SignalPayload> pairs = shortcuts.knownPairs();
    const auto changed =
        std::ranges::find_if(pairs, [&](SignalPayload pair) { return shortcuts.defaultShortcutOf(pair).isBound(); });
    ASSERT_NE(changed, pairs.end());
    // Taking a shortcut away from a pair that has one by default makes the current bindings differ
    // from the defaults. An export of the wrong ones would then be noticed.
    shortcuts.setShortcut(*changed, Shortcut{});
    dialogs.willChoose({exported.toString()});
    dialogs.willConfirm(true);
    driver().activate(kPanel, {"Export Default"});
    EXPECT_THAT(dialogs.requests.back().initialPath, testing::EndsWith("/shortcuts-default.txt"));
    const ShortcutFile defaults = readShortcutFile(exported);
    EXPECT_TRUE(defaults.allLinesValid);
    ASSERT_FALSE(defaults.bindings.empty());
    for (const ShortcutBinding& binding : defaults.bindings)
        EXPECT_EQ(binding.shortcut, shortcuts.defaultShortcutOf(binding.pair)) << int(binding.pair.signal);
    // Pairs without a default shortcut are not written, so the count is that of the bound ones
    // alone.
    EXPECT_EQ(defaults.bindings.size(), size_t(std::ranges::count_if(shortcuts.knownPairs(), [&](SignalPayload pair) {
                  return shortcuts.defaultShortcutOf(pair).isBound();
              })));
    // The shortcuts are shared by the whole program, so the change is undone before the next test.
    shortcuts.resetShortcutToDefault(*changed);
    exported.deleteFile();
}

TEST_F(DeveloperWindows, OpenSaveFolderShowsTheUsersShortcutsAndBeforeTheirFirstSaveTheirFolder) {
    ScriptedDialogs dialogs;
    pressF12();
    driver().openWindow("Formwell", "Zq::Shortcut Management");
    frames(2);
    constexpr std::string_view kPanel = "Shortcut Management";
    const Path file = ShortcutManager::userShortcutsPath();
    // The first half depends on there being no saved file yet.
    ASSERT_FALSE(file.exists());

    driver().activate(kPanel, {"Open save folder"});
    // The list of opened paths grows over the test, so the second comparison has the folder first
    // and then the file.
    EXPECT_THAT(dialogs.opened, testing::ElementsAre(file.parent().toString()));
    driver().activate(kPanel, {"Save"});
    ASSERT_TRUE(file.isFile());
    driver().activate(kPanel, {"Open save folder"});
    EXPECT_THAT(dialogs.opened, testing::ElementsAre(file.parent().toString(), file.toString()));
    // Removed again, so that the file does not break the condition at the start of this test.
    file.deleteFile();
}

// Compares the layer before, after three recorded dabs, after undoing them and after the replay.
// The replay must give the same voxels, yet count as one step.
TEST_F(DeveloperWindows, SculptOpRecordingRecordsDabsAndRunsThemAgainAsOneUndoStep) {
    ScriptedDialogs dialogs;
    pressF12();
    driver().openWindow("Formwell", "Zq::Sculpt Op Recording");
    frames(2);
    constexpr std::string_view kPanel = "Sculpt Op Recording";
    Editor& document = editor->core().editor();
    const NodeRef layer = document.getActiveLayer();
    // A fingerprint of the published blocks stands for the shape. It is taken once sculpting has
    // settled, since the published state may lag behind the commands.
    const auto voxels = [&] { return fingerprint(document.graph().getForm(layer)->layer->publishedState()->blocks); };
    const auto dab = [&](float x) {
        // The group lives until the lambda ends, so it holds both calls below and makes each dab
        // one undo step.
        std::optional<EditorXaGroup> group = EditorXaGroup::open(document, "Dab");
        const FormAPI form = document.getFormAPI(group, layer);
        const float resolution = document.graph().getForm(layer)->layer->publishedState()->resolution;
        // Radius and place are multiplied by the layer's resolution. At a resolution of 100 the
        // ball would have a radius of 5 and stand 20 up, so it keeps its size in the scene
        // whatever the resolution.
        form.addMorvane({.shape = SdFunction::makeSphere(0.05f * resolution),
                         .pose = Pose::fromPosition(Vec3(x, 0.2f, 0) * resolution)});
        form.updateSurface();
    };
    const uint64_t before = voxels();

    driver().activate(kPanel, {"Start"});
    ASSERT_TRUE(sculptRecorder().isActive());
    for (int index = 0; index < 3; ++index)
        dab(0.05f * float(index));
    // The recording stops after the dabs have been worked through, and the fingerprint to compare
    // with is the finished one.
    editor->settleSculpting();
    const uint64_t sculpted = voxels();
    driver().activate(kPanel, {"Stop"});
    EXPECT_FALSE(sculptRecorder().isActive());
    // The document has no file.
    const Path recording(PathRoot::LogDirectory, "sculptrec.zqrec");
    // Without a document's file to go by, the recording is written to the log folder under a fixed
    // name.
    ASSERT_TRUE(recording.isFile());
    screenshot("developer-sculpt-op-recording");

    // A damaged recording is reported, and changes neither the scenario nor the document.
    const Path damaged(PathRoot::TempDirectory, "damaged.zqrec");
    ASSERT_TRUE(replaceFile(damaged, R"({"commands":[{"impl":{},"varianttype":"Union"}],"scene":""})"));
    // Includes the three dabs, none of them undone yet; the count after the replay is worked out
    // from it.
    const size_t steps = document.undoStack().size();
    dialogs.willChoose({damaged.toString()});
    driver().activate(kPanel, {"Select scenario"});
    // A scenario that cannot be read must not leave a step behind.
    EXPECT_EQ(document.undoStack().size(), steps);
    screenshot("developer-sculpt-op-recording-damaged");

    // Back to the state before the recording, which then plays again.
    for (int undo = 0; undo < 3; ++undo)
        document.undo();
    editor->settleSculpting();
    // The replay has to start from the very voxels on which the dabs were made, or its result
    // could not be compared.
    ASSERT_EQ(voxels(), before);
    dialogs.willChoose({recording.toString()});
    driver().activate(kPanel, {"Select scenario"});
    // Starts after the scenario has been chosen, so just the lines of the run are counted.
    LogCapture log;
    driver().activate(kPanel, {"Run scenario"});
    editor->settleSculpting();
    frames(2);
    EXPECT_EQ(voxels(), sculpted);
    // Two operations for each of the three dabs.
    EXPECT_EQ(log.count("Op "), 6);
    // Undoing took three steps off and the run put one on. With 4 steps before, that is 4 - 3 + 1
    // = 2.
    EXPECT_EQ(document.undoStack().top(), steps - 3 + 1);
    // A single undo takes back the whole run, all three dabs.
    document.undo();
    editor->settleSculpting();
    EXPECT_EQ(voxels(), before);
    recording.deleteFile();
}

TEST_F(DeveloperWindows, TheStampWindowShowsTheSliceOfTheActiveStampInItsOwnColours) {
    // A ball, whose colour words are all opaque yellow: inside orange and outside blue in the distance picture.
    auto ball = std::make_unique<StampDenseGrid>();
    // The grid needs its memory before the ball can be written into it.
    ball->allocate();
    ASSERT_TRUE(ball->rebuildFromSdf(SdFunction::makeSphere(1)).ok());
    const Path file(PathRoot::TempDirectory, "slice-preview.zeltstamp");
    // The cache loads stamps from files, so the ball goes through one, with the thumbnail made
    // from the same grid.
    ASSERT_TRUE(writeStampFile(*ball, makeThumbnail(*ball), file).ok());
    StampCache& stamps = editor->core().coordinator()->toolShared().stampCache;
    stamps.selectStamp(file);
    // The stamp loads in the background while frames run. The deadline keeps a load that does not
    // end from hanging the test; the ASSERT below then reports it.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         stamps.isBusy() && std::chrono::steady_clock::now() < deadline;)
        frames(1);
    ASSERT_TRUE(stamps.activeGrid());

    pressF12();
    driver().openWindow("Formwell", "Zq::Stamp");
    frames(2);
    const ImGuiWindow* window = ImGui::FindWindowByName("Stamp");
    ASSERT_NE(window, nullptr);
    // Numbers of pixels in the window by their colour. The limits for orange and yellow exclude
    // each other, as green stays below a fifth of red in the one and above 0.8 in the other.
    struct Seen {
        int orange = 0, blue = 0, yellow = 0, swapped = 0;
    };
    const auto look = [&] {
        const PixelImage screen = editor->screen();
        Seen seen;
        for (uint32_t y = 0; y < screen.height; ++y)
            for (uint32_t x = 0; x < screen.width; ++x) {
                // Tests the pixel's centre, so the view beside the window adds nothing to the
                // counts.
                if (!window->Rect().Contains(ImVec2(float(x) + 0.5f, float(y) + 0.5f))) continue;
                const auto [red, green, blue, alpha] = screen.at(x, y);
                const bool noBlue = blue < 0.02f;
                seen.orange += red > 0.3f && green > 0.005f && green < 0.2f * red && noBlue;
                seen.yellow += red > 0.8f && green > 0.8f && noBlue;
                // Pure blue alone: with red or green above 0.02, a pixel is not taken for the
                // space around the ball.
                seen.blue += blue > 0.3f && red < 0.02f && green < 0.02f;
                // Yellow or orange with red and blue exchanged.
                seen.swapped += blue > 0.8f && green > 0.8f && red < 0.02f;
            }
        return seen;
    };
    // The slice sweeps the grid a step a frame; within half a sweep it passes through the ball.
    Seen seen = look();
    // Two full sweeps at most, ending at the first slice that shows orange. The checks below use
    // the picture of that frame.
    for (int frame = 0; frame < 2 * StampSlicePreview::kSliceCount && seen.orange == 0; ++frame) {
        frames(1);
        seen = look();
    }
    screenshot("developer-stamp-slice");
    EXPECT_GT(seen.orange, 100) << "the ball's inside";
    EXPECT_GT(seen.blue, 1000) << "the space around it";
    EXPECT_GT(seen.yellow, 10000) << "the colour picture";
    // Yellow, (1, 1, 0), would become (0, 1, 1) with red and blue exchanged. One such pixel is
    // enough to fail.
    EXPECT_EQ(seen.swapped, 0);
    file.deleteFile();
}

} // namespace
} // namespace morvane::test

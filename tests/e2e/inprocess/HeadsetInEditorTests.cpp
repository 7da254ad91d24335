#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <variant>

#include "editor/camera/CameraHoverPreview.h"
#include "editor/camera/SteadiCamera.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/forms/SculptCommand.h"
#include "editor/document/stores/MaterialList.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/stores/ModelImport.h"
#include "editor/editing/Editor.h"
#include "editor/editing/clipboard/ClipboardEntry.h"
#include "editor/feedback/ControllerModels.h"
#include "editor/feedback/DebugSpaces.h"
#include "editor/feedback/GizmoRenderer.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/GuideVisuals.h"
#include "editor/feedback/HapticProfiles.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/host/Core.h"
#include "editor/host/DeveloperRenderToggles.h"
#include "editor/host/FormwellSystem.h"
#include "editor/host/HapticProfileEditor.h"
#include "editor/host/LevelSetDebugger.h"
#include "editor/host/RaytraceSettingsWindow.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/input/NamedInputInfo.h"
#include "editor/input/ToolLog.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/panels/camera/RenderOutput.h"
#include "editor/panels/files/OpenFileDialog.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/DocumentSettings.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/EditorDocumentId.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/brush/BrushState.h"
#include "editor/tools/commands/ProgressTasks.h"
#include "editor/tools/gizmo/GizmoParams.h"
#include "editor/tools/gizmo/ResizeGizmo.h"
#include "editor/tools/gizmo/TransformGizmo.h"
#include "editor/tools/shared/ToolShared.h"
#include "editor/tools/surface/FlattenTool.h"
#include "editor/tools/surface/SurfaceTool.h"
#include "editor/tools/warp/WarpTool.h"
#include "engine/analytics/AnalyticsSettings.h"
#include "engine/app/App.h"
#include "engine/app/DeadLockWatchDog.h"
#include "engine/audio/SoundEvent.h"
#include "engine/audio/testing/StartedSoundEvents.h"
#include "engine/core/Clock.h"
#include "engine/core/Hash.h"
#include "engine/core/Timers.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/testing/DeveloperWindowDriver.h"
#include "engine/devui/testing/DeveloperWindowText.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/HeadsetBinding.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/image/ImageFile.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/mesh/Material.h"
#include "engine/render/mesh/MeshMaterials.h"
#include "engine/render/ssao/Ssao.h"
#include "engine/render/view/MainSceneView.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/brush/OpStatsHistory.h"
#include "sculpt/render/RaytraceSettings.h"
#include "sculpt/render/SculptMeshDebugger.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/render/SculptViewTrace.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/InEditorTest.h"
#include "tests/app/UsageEvents.h"
#include "tests/e2e/inprocess/HeadsetPalettePoints.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/render/PatchRenderer.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;
using nlohmann::json;

/// The ball that the first stamp leaves at the origin, in metres.
constexpr float kBall = 0.0625f;
/// The shared brush's palette begins with the swept sphere.
constexpr int32_t kSpherePaletteEntry = 1;
/// Half a metre behind the ball, in the headset's own axes: +z there is the engine's -y.
constexpr float kHeadDistance = 0.5f;
constexpr float kIpd = 0.064f;
constexpr uint32_t kEyeWidth = 320, kEyeHeight = 240;
/// Of the left eye: left, right, up and down, in radians. The right eye's is its mirror image.
constexpr float kFov[4] = {-0.80f, 0.70f, 0.72f, -0.76f};

struct Capture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool differs(const Capture& other, uint32_t x, uint32_t y) const {
        const size_t at = (size_t(y) * width + x) * 4;
        int difference = 0;
        for (int channel = 0; channel < 3; ++channel)
            difference = std::max(difference, std::abs(int(rgba[at + channel]) - int(other.rgba[at + channel])));
        return difference > 12;
    }
    /// The ball's clay, against the grey of the room and of the background.
    bool isBrown(uint32_t x, uint32_t y) const {
        const size_t at = (size_t(y) * width + x) * 4;
        return rgba[at] > 40 && int(rgba[at]) > int(rgba[at + 2]) + 15;
    }
};

Capture readCapture(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    const Image image = decodeImage(std::as_bytes(std::span(bytes)));
    Capture capture{image.width(), image.height()};
    const auto channels = image.channels<uint8_t>();
    capture.rgba.assign(channels.begin(), channels.end());
    return capture;
}

/// The share of the pixels of one eye, in a capture of both, whose darkest and brightest channels `counts` accepts.
template <class Counts>
float shareOfEye(const Capture& eyes, uint32_t eye, Counts counts) {
    size_t counted = 0;
    for (uint32_t y = 0; y < kEyeHeight; ++y)
        for (uint32_t x = 0; x < kEyeWidth; ++x) {
            const uint8_t* rgb = &eyes.rgba[(size_t(y) * eyes.width + eye * kEyeWidth + x) * 4];
            counted += counts(std::min({rgb[0], rgb[1], rgb[2]}), std::max({rgb[0], rgb[1], rgb[2]})) ? 1 : 0;
        }
    return float(counted) / float(kEyeWidth * kEyeHeight);
}

/// How many pixels of each eye differ between two captures of both eyes.
std::array<int, 2> changedPerEye(const Capture& shown, const Capture& without) {
    std::array<int, 2> changed{};
    for (int eye = 0; eye < 2; ++eye)
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x)
                changed[eye] += shown.differs(without, eye * kEyeWidth + x, y);
    return changed;
}

/// How far the ray through the middle of a pixel of one eye passes from the ball's centre, and how far one pixel
/// reaches at the ball, both in metres.
struct RayMiss {
    float distance;
    float pixelReach;
    /// Along the ray to where it first meets the ball, when it does.
    float frontDistance;
    /// Of a length along the ray, the share that runs straight ahead of the eye.
    float forwardShare;
};

RayMiss rayMiss(int eye, uint32_t x, uint32_t y) {
    const float left = eye == 0 ? kFov[0] : -kFov[1], right = eye == 0 ? kFov[1] : -kFov[0];
    const float tanLeft = std::tan(left), tanRight = std::tan(right);
    const float tanUp = std::tan(kFov[2]), tanDown = std::tan(kFov[3]);
    // The headset's axes: x right, y up, looking down -z; the ball at the origin.
    const Vec3 origin{(eye == 0 ? -0.5f : 0.5f) * kIpd, 0, kHeadDistance};
    const Vec3 direction = normalize(Vec3{tanLeft + (tanRight - tanLeft) * (x + 0.5f) / kEyeWidth,
                                          tanUp - (tanUp - tanDown) * (y + 0.5f) / kEyeHeight, -1});
    const Vec3 toCentre = -origin;
    const float along = dot(toCentre, direction);
    const float distance = length(toCentre - along * direction);
    const float front = along - std::sqrt(std::max(kBall * kBall - distance * distance, 0.0f));
    return {distance, along * (tanRight - tanLeft) / kEyeWidth, front, -direction.z};
}

/// What `shown` changes in one eye against `plain`: the pixels well inside the ball, those of them whose blue exceeds
/// their red by more than `margin` over what `plain` had, and the pixels well beside the ball that differ.
struct BallTint {
    int inside = 0, bluer = 0, changedOutside = 0;
};
BallTint ballTint(const Capture& shown, const Capture& plain, int eye, int margin) {
    BallTint tint;
    for (uint32_t y = 0; y < kEyeHeight; ++y)
        for (uint32_t x = 0; x < kEyeWidth; ++x) {
            const RayMiss miss = rayMiss(eye, x, y);
            const size_t at = (size_t(y) * shown.width + eye * kEyeWidth + x) * 4;
            if (miss.distance < kBall - miss.pixelReach) {
                ++tint.inside;
                const int blueOverRed = int(shown.rgba[at + 2]) - int(shown.rgba[at]);
                tint.bluer += blueOverRed > int(plain.rgba[at + 2]) - int(plain.rgba[at]) + margin;
            } else if (miss.distance > kBall + miss.pixelReach) {
                tint.changedOutside += shown.differs(plain, eye * kEyeWidth + x, y);
            }
        }
    return tint;
}

json headsetScript(int captureFrame) {
    return {{"head", {{"position", {0, 0, kHeadDistance}}, {"orientation", {0, 0, 0, 1}}}},
            {"ipd", kIpd},
            {"recommendedWidth", kEyeWidth},
            {"recommendedHeight", kEyeHeight},
            {"fov", {{"left", kFov[0]}, {"right", kFov[1]}, {"up", kFov[2]}, {"down", kFov[3]}}},
            {"captures", {{"frames", {captureFrame}}}}};
}

/// The headset read again at each sync, so that the frames to capture can be named as a test goes.
json rereadHeadsetScript() {
    json script = headsetScript(0);
    script["captures"]["frames"] = json::array();
    script["reloadEachSync"] = true;
    return script;
}

/// The headset read again at each sync, without captures, with a touch controller held still in the right hand.
json rightControllerScript(const Pose& grip) {
    json script = headsetScript(0);
    script.erase("captures");
    script["reloadEachSync"] = true;
    script["hands"]["right"] = {{"profile", "/interaction_profiles/oculus/touch_controller"},
                                {"grip", scriptPose(grip)}};
    return script;
}

/// While it lives, the headset starts its sessions without a head, with its controllers alone.
struct ControllersOnly {
    ControllersOnly() { settings::vrHeadless.set(true); }
    ~ControllersOnly() { settings::vrHeadless.set(false); }
};

/// `rightControllerScript` with a stylus in the right hand in place of the controller.
json rightStylusScript(const Pose& grip) {
    json script = rightControllerScript(grip);
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_MND_headless",
                            "XR_LOGITECH_mx_ink_stylus_interaction"};
    script["hands"]["right"]["profile"] = "/interaction_profiles/logitech/mx_ink_stylus_logitech";
    return script;
}

/// Runs `count` frames, and answers the overlays of each pass that the last of them drew.
std::array<PrimitiveList, kDebugDrawPassCount> overlaysAfterFrames(EditorHarness& editor, int count) {
    std::array<PrimitiveList, kDebugDrawPassCount> drawn;
    for (int frame = 0; frame < count; ++frame) {
        mainThreadExecutor().add([&] { drawn = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layers; });
        editor.frame();
    }
    return drawn;
}

/// Runs `count` frames, and answers the vertices of the opaque overlays that the last of them drew.
std::vector<PrimitiveVertex> opaqueVerticesAfterFrames(EditorHarness& editor, int count) {
    return overlaysAfterFrames(editor, count)[size_t(DebugDrawPass::Opaque)].vertices;
}

/// A touch controller held still in the left hand, with `values` on its inputs.
void holdSupportController(json& script, const json& values) {
    script["hands"]["left"] = {{"profile", "/interaction_profiles/oculus/touch_controller"},
                               {"grip", scriptPose(Pose::fromPosition({-0.25f, 0.3f, -0.2f}))},
                               {"inputs", {{{"frame", 0}, {"values", values}}}}};
}

/// Adds a camera to the document at `pose` as one undo step, named `name` unless that is empty.
NodeRef addCameraAt(Editor& document, const Pose& pose, const CameraConfig& config, std::string_view name = {}) {
    std::optional<EditorXaGroup> group = EditorXaGroup::open(document, "Add camera");
    if (!group) return {};
    const NodeRef camera = document.addCamera(*group, pose, config);
    if (camera && !name.empty()) document.graph().setName(camera, LocId::literal(name));
    return camera;
}

/// The left controller with its X button, which opens the palette, held or not.
void holdPaletteButton(json& script, bool held) {
    holdSupportController(script, {{"/input/x/click", held ? 1 : 0}});
}

/// `script` with the right controller's trigger pulled by `trigger`, and a touch controller held at `grip` in the left
/// hand with its lower button touched or held.
json withSupportButton(json script, float trigger, const Pose& grip, bool touched, bool held) {
    script["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}}}}};
    script["hands"]["left"] = {
        {"profile", "/interaction_profiles/oculus/touch_controller"},
        {"grip", scriptPose(grip)},
        {"inputs",
         {{{"frame", 0}, {"values", {{"/input/x/touch", touched ? 1 : 0}, {"/input/x/click", held ? 1 : 0}}}}}}};
    return script;
}

void runFrames(EditorHarness& editor, int count) {
    for (int frame = 0; frame < count; ++frame)
        editor.frame();
}

/// Runs frames until the headset has seen `frame` of its frames, within a bound far above what that takes.
void runToHeadsetFrame(SimulatedHeadset& headset, EditorHarness& editor, size_t frame) {
    while (headset.logLines("frame").size() < frame && editor.framesRun() < 3000)
        editor.frame();
}

/// Carries the right controller's grip, over a few steps of `steer`, until its tip stands at the origin of the scope's
/// child `node`, where the hands have carried the scene.
void bringTheTipTo(EditorHarness& editor, NodeRef node, Pose& rightGrip, const std::function<void(int)>& steer) {
    const Editor& document = editor.core().editor();
    const ToolShared& tools = editor.core().coordinator()->toolShared();
    for (int step = 0; step < 3; ++step) {
        const Pose roomFromScene = editor.core().grabCamera().scenePose();
        const Vec3 origin = (document.sceneFromScope() * document.graph().getLocalPose(node)).position;
        rightGrip.position += roomFromScene.transformPoint(origin) - tools.applicator3D.pointerPose().position;
        steer(3);
    }
}

/// Runs frames until the headset's session is visible; false when it does not come.
bool runUntilVisible(EditorHarness& editor) {
    while (!gVrUtil->isSessionVisible() && editor.framesRun() < 100)
        editor.frame();
    return gVrUtil->isSessionVisible();
}

/// Runs frames until the headset's session has the focus; false when it does not come.
bool runUntilFocused(EditorHarness& editor) {
    while (gVrUtil->m_sessionState != XR_SESSION_STATE_FOCUSED && editor.framesRun() < 100)
        editor.frame();
    return gVrUtil->m_sessionState == XR_SESSION_STATE_FOCUSED;
}

/// The number of the frame that the headset drew last.
int64_t lastHeadsetFrame(const SimulatedHeadset& headset) {
    return headset.logLines("frame").back()["frame"].get<int64_t>();
}

/// Runs the editor until the headset has drawn `frame`.
void runUntilHeadsetFrame(EditorHarness& editor, const SimulatedHeadset& headset, int64_t frame) {
    while (lastHeadsetFrame(headset) < frame && editor.framesRun() < 3000)
        editor.frame();
}

/// Both hands take touch controllers five frames after `now`, the left one resting at `leftGrip`. The right one, at
/// `x` and `z` in the room, touches its stick, squeezes from `now` + 20 and lifts the scene by 0.3 m over frames
/// `now` + 40 to 100, from 0.15 m below the head's height to 0.15 m above it. A test adds what follows.
void liftTheSceneWithTheRightHand(json& script, int64_t now, const json& leftGrip, double x, double z) {
    const json touch = "/interaction_profiles/oculus/touch_controller";
    script["hands"] = {
        {"left", {{"profile", touch}, {"grip", {{"position", leftGrip}}}}},
        {"right",
         {{"profile", touch},
          {"grip",
           {{{"frame", now + 40}, {"position", {x, -0.15, z}}}, {{"frame", now + 100}, {"position", {x, 0.15, z}}}}},
          {"inputs",
           {{{"frame", now + 10}, {"values", {{"/input/thumbstick/touch", 1}}}},
            {{"frame", now + 20}, {"values", {{"/input/thumbstick/touch", 1}, {"/input/squeeze/value", 1}}}}}}}}};
    // The runtime tells the program that both hands now hold controllers.
    script["events"] = {{{"frame", now + 5}, {"type", "profileChange"}, {"hand", "left"}, {"profile", touch}},
                        {{"frame", now + 5}, {"type", "profileChange"}, {"hand", "right"}, {"profile", touch}}};
}

/// What the right controller presses on the palette: the frontmost item that shows this text or this icon.
using PaletteTarget = std::variant<std::string_view, SvgIcon>;

std::optional<Vec3> palettePointOf(const PaletteTarget& target) {
    if (const SvgIcon* icon = std::get_if<SvgIcon>(&target)) return palettePointOfIcon(*icon);
    const std::string_view text = std::get<std::string_view>(target);
    return palettePointOn([&](const zgui::DrawItem& item) { return std::string_view(item.text.text.text()) == text; });
}

std::string describe(const PaletteTarget& target) {
    if (const SvgIcon* icon = std::get_if<SvgIcon>(&target)) return "icon " + std::to_string(int(*icon));
    return std::string(std::get<std::string_view>(target));
}

/// The headset's user works the palette: the left controller holds it open before the eyes, and the right one aims at
/// each of `targets` on it in turn and pulls its trigger there; with `restOn` it then rests on that one. While the
/// palette shows, the window keeps only its menus. The hands go behind the head at the end, and `script` is the
/// headset's again, with the palette closed.
void workThePalette(EditorHarness& editor, SimulatedHeadset& headset, const json& script,
                    std::initializer_list<PaletteTarget> targets, std::optional<PaletteTarget> restOn = {}) {
    const json touch = "/interaction_profiles/oculus/touch_controller";
    Pose rightGrip{Quat(), {0.2f, 0.3f, -0.3f}, 1};
    float trigger = 0;
    // The runtime tells the program that both hands hold controllers.
    const int64_t now = lastHeadsetFrame(headset);
    json taken = {{{"frame", now + 2}, {"type", "profileChange"}, {"hand", "left"}, {"profile", touch}},
                  {{"frame", now + 2}, {"type", "profileChange"}, {"hand", "right"}, {"profile", touch}}};
    // Each step is steered until what it waits for is seen, within as many frames as a step may take.
    constexpr int kLongestStep = 60;
    const auto steerUntil = [&](bool paletteHeld, const std::function<bool()>& done) {
        json steered = script;
        steered["reloadEachSync"] = true;
        steered["events"] = std::exchange(taken, json::array());
        steered["hands"]["left"] = {
            {"profile", touch},
            {"grip", scriptPose({normalize(quatFromAxisAngle({1, 0, 0}, 1.2f)), {0.16f, 0.42f, 0.02f}, 1})},
            {"inputs", {{{"frame", 0}, {"values", {{"/input/x/click", paletteHeld ? 1 : 0}}}}}}};
        steered["hands"]["right"] = {{"profile", touch},
                                     {"grip", scriptPose(rightGrip)},
                                     {"inputs", {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}}}}}}};
        headset.setScript(steered);
        bool met = false;
        for (int frame = 0; !met && frame < kLongestStep; ++frame) {
            editor.frame();
            met = done();
        }
        return met;
    };
    // The palette, or a list that it opened, stands where it stays once it shows the target in the same place in two
    // frames running.
    std::optional<Vec3> lastSeen;
    const auto showsStill = [&](const PaletteTarget& target) {
        const std::optional<Vec3> seen =
            g_arbiter->isRunning(Interaction::Palette) ? palettePointOf(target) : std::nullopt;
        return std::exchange(lastSeen, seen) == seen && seen;
    };
    const auto aimAt = [&](const PaletteTarget& target) {
        if (!lastSeen || lastSeen != palettePointOf(target)) steerUntil(true, [&] { return showsStill(target); });
        const std::optional<Vec3> point = palettePointOf(target);
        EXPECT_TRUE(point) << describe(target) << " is on the palette";
        if (!point) return false;
        const Vec3 out = paletteSurface()->rugFromSurface.zAxis();
        rightGrip = gripAimingAt(rightGrip, interfaceAim(), *point, out, 0.25f);
        // The binder sees the controller aim from there.
        const Vec3 aimFrom = *point + out * 0.25f;
        const auto aimsFromThere = [&] { return length(interfaceAim().position - aimFrom) < 1e-3f; };
        EXPECT_TRUE(steerUntil(true, aimsFromThere)) << "the controller aims at " << describe(target);
        return true;
    };
    const PaletteTarget& first = *targets.begin();
    ASSERT_TRUE(steerUntil(true, [&] { return showsStill(first); })) << "the palette opens on " << describe(first);
    // The trigger is pulled until the program reads it pulled, and let go until it reads it let go.
    const auto pulled = [] { return gVrUtil->m_handInput[1].trigger == 1; };
    for (const PaletteTarget& target : targets) {
        if (!aimAt(target)) return;
        trigger = 1;
        EXPECT_TRUE(steerUntil(true, pulled)) << "the trigger pulled at " << describe(target);
        trigger = 0;
        EXPECT_TRUE(steerUntil(true, [&] { return !pulled(); })) << "the trigger let go at " << describe(target);
    }
    if (restOn && !aimAt(*restOn)) return;
    if (restOn) return;
    EXPECT_TRUE(steerUntil(false, [] { return !g_arbiter->isRunning(Interaction::Palette); })) << "the palette closes";
    json behind = script;
    behind["reloadEachSync"] = true;
    for (const char* hand : {"left", "right"})
        behind["hands"][hand] = {{"profile", touch}, {"grip", {{"position", {0.3, 0, 0.9}}}}};
    headset.setScript(behind);
    runFrames(editor, 3);
    headset.setScript(script);
    runFrames(editor, 3);
}

/// The mouse takes the work from the headset for the stamp of a ball at the origin, then puts the brush on surfaces and
/// leaves the view, so that with the pointer over none no brush shows beside the ball.
void stampBallWithTheMouse(EditorHarness& editor) {
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    editor.core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    editor.user().tap({KeyCode::Space});
    editor.settle();
    editor.settleSculpting();
    editor.user().tap({KeyCode::B});
    editor.user().moveTo({2, 2});
    editor.settle();
}

/// Runs the editor until the headset shows the scene, then stamps the ball with the mouse.
void stampBallOnceShown(EditorHarness& editor) {
    ASSERT_TRUE(runUntilVisible(editor));
    editor.frame();
    stampBallWithTheMouse(editor);
}

/// Asks a headset whose script is read again at each sync for a capture a few frames on, and runs the editor until it
/// is written, with `beforeEachFrame` run before every frame. Gives the file of the image that `prefix` names: "frame"
/// as rendered, "seen" as the wearer sees it.
std::filesystem::path captureSoon(EditorHarness& editor, SimulatedHeadset& headset, json& script,
                                  const std::filesystem::path& folder, const std::string& prefix = "frame",
                                  const std::function<void()>& beforeEachFrame = {}) {
    const int64_t captured = lastHeadsetFrame(headset) + 3;
    script["captures"]["frames"] = {captured};
    headset.setScript(script);
    const auto done = [&] {
        return std::ranges::any_of(headset.logLines("capture"),
                                   [&](const json& line) { return line["capture"] == captured; });
    };
    while (!done() && editor.framesRun() < 2000) {
        if (beforeEachFrame) beforeEachFrame();
        editor.frame();
    }
    EXPECT_TRUE(done()) << "frame " << captured;
    return folder / (prefix + "_" + std::to_string(captured) + ".png");
}

/// The shapes that a frame gives the gizmo renderer in a colour of the buttons' plates, resting, touched or pressed:
/// each label's box and leader.
std::vector<GizmoInstance> buttonPlateShapes(EditorHarness& editor) {
    std::vector<GizmoInstance> shapes;
    std::set<uint32_t> fills;
    for (const ElementState state : {ElementState::Default, ElementState::Hovered, ElementState::Down})
        fills.insert(packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipBg, state)));
    mainThreadExecutor().add([&] {
        for (const GizmoInstance& shape : GuiRenderingSystem::instance()->gizmoRenderer->gizmos)
            if (fills.contains(shape.color)) shapes.push_back(shape);
    });
    editor.frame();
    return shapes;
}

/// Keeps both eyes of a frame soon after, with the headset scripted as `script`, under `name` among the test images.
void keepEyes(SimulatedHeadset& headset, EditorHarness& editor, json script, const std::string& name) {
    script["captures"]["folder"] = headset.folder().string();
    const std::filesystem::path capture = captureSoon(editor, headset, script, headset.folder());
    ASSERT_TRUE(std::filesystem::exists(capture));
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(capture, images.toString() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
}

/// A capture soon after, as `captureSoon` takes it, kept under `name` among the test images for a person to look at.
Capture keptCapture(EditorHarness& editor, SimulatedHeadset& headset, json& script, const std::filesystem::path& folder,
                    std::string_view name, const std::function<void()>& beforeEachFrame = {}) {
    const std::filesystem::path file = captureSoon(editor, headset, script, folder, "frame", beforeEachFrame);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    EXPECT_TRUE(images.createDirectory());
    std::filesystem::copy_file(file, images.toString() + "/" + std::string(name) + ".png",
                               std::filesystem::copy_options::overwrite_existing);
    return readCapture(file);
}

/// Runs the editor until both controller models have loaded, with the anchors of their buttons.
void waitForControllerAnchors(EditorHarness& editor) {
    const auto loaded = [&] {
        return std::ranges::all_of(editor.core().controllerModels().models(),
                                   [](const ControllerModel& model) { return model.anchors[0] != Pose::identity(); });
    };
    for (int frame = 0; frame < 600 && !loaded(); ++frame)
        editor.frame();
}

/// The icons on the triggers of the left and the right controller.
std::array<SvgIcon, 2> triggerIcons(EditorHarness& editor) {
    std::array<SvgIcon, 2> icons{};
    for (const ControllerModel& model : editor.core().controllerModels().models())
        icons[size_t(model.hand)] = model.triggerIcon;
    return icons;
}

/// A ball in the active layer, which is selected, with the move tool asked for. Null without an active layer.
NodeRef selectABallForTheMoveTool(EditorHarness& editor) {
    Editor& document = editor.core().editor();
    const NodeRef layer = document.getActiveLayer();
    if (!layer) return {};
    if (auto group = EditorXaGroup::open(document, "Ball")) addBall(document, *group, layer);
    editor.settleSculpting();
    if (auto group = EditorXaGroup::open(document, "Select")) document.selectNode(*group, {layer});
    editor.core().coordinator()->switchTool(document, ToolName::Move);
    return layer;
}

/// The developer windows of the editor, opened through their menus, with the menu bar shown by F12.
DeveloperWindowDriver developerWindows(EditorHarness& editor) {
    DeveloperWindowDriver windows(*EditorUISystem::instance(),
                                  {.click =
                                       [&editor](Vec2 point) {
                                           editor.user().moveTo(Vec2i(int(point.x), int(point.y)));
                                           editor.settle();
                                           editor.user().press(MouseButton::Left);
                                           editor.settle();
                                           editor.user().release(MouseButton::Left);
                                           editor.settle();
                                       },
                                   .frames =
                                       [&editor](int count) {
                                           for (int frame = 0; frame < count; ++frame)
                                               editor.frame();
                                       }});
    editor.user().tap({KeyCode::F12});
    editor.settle();
    editor.frame();
    return windows;
}

struct HeadsetInEditor : testing::Test {
    HeadsetInEditor() { settings::vr.set(true); }
    ~HeadsetInEditor() override { settings::vr.set(false); }

    std::filesystem::path folder = std::filesystem::path(std::getenv("TMPDIR")) / "headset";
};

/// A headset that shows the scene and takes no pictures, beside a window tall enough for the whole developer menu,
/// whose home button shows while this lives.
struct HeadsetWithDeveloperMenu {
    explicit HeadsetWithDeveloperMenu(const std::filesystem::path& folder) : headset(folder, script) {}
    ~HeadsetWithDeveloperMenu() { settings::enableImguiHomeButton.set(false); }

    const bool homeButton = (settings::enableImguiHomeButton.set(true), true);
    json script = [] {
        json script = headsetScript(0);
        script.erase("captures");
        return script;
    }();
    SimulatedHeadset headset;
    EditorHarness editor{{640, 720}};
};

TEST_F(HeadsetInEditor, EachEyeSeesTheBallWithinAPixelOfItsProjection) {
    // The ball is captured once it stands, and the empty scene after its undo, from the same place.
    constexpr int kBallFrame = 300, kEmptyFrame = 400;
    json script = headsetScript(kBallFrame);
    script["captures"]["frames"] = {kBallFrame, kEmptyFrame};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(VrUtil::hasSystem());
    // The headset takes the work when it is first shown; the mouse takes it back for the stamp at the origin.
    ASSERT_TRUE(runUntilVisible(editor));
    editor.frame();
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    editor.core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    editor.user().tap({KeyCode::Space});
    editor.settle();
    editor.settleSculpting();
    // On surfaces, with the pointer over none, no brush or gizmo shows beside the ball.
    editor.user().tap({KeyCode::B});
    editor.user().moveTo({2, 2});
    editor.settle();
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(editor.core().editor().undo());
    editor.settle();
    editor.settleSculpting();
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 1000)
        editor.frame();

    const auto frames = headset.logLines("frame");
    ASSERT_GE(frames.size(), size_t(kBallFrame));
    const Capture ball = readCapture(folder / "frame_300.png");
    const Capture empty = readCapture(folder / "frame_400.png");
    ASSERT_EQ(ball.width, 2 * kEyeWidth);
    ASSERT_EQ(ball.height, kEyeHeight);
    for (int eye = 0; eye < 2; ++eye) {
        int inside = 0, wrong = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y) {
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const RayMiss miss = rayMiss(eye, x, y);
                const bool drawn = ball.differs(empty, eye * kEyeWidth + x, y);
                const bool expected = miss.distance < kBall;
                inside += expected;
                // A pixel may go either way only within a pixel of the outline.
                if (drawn != expected && std::fabs(miss.distance - kBall) > miss.pixelReach) ++wrong;
            }
        }
        EXPECT_GT(inside, 500) << "eye " << eye;
        EXPECT_EQ(wrong, 0) << "eye " << eye << ": pixels more than a pixel away from the outline";
    }

    // The layer's depth places the ball where each eye sees it, read as the headset reads it: from the depth info's
    // range, with the reciprocal of the distance linear in the depth.
    const auto captures = headset.logLines("capture");
    const auto ballCapture =
        std::ranges::find_if(captures, [](const json& line) { return line["capture"] == kBallFrame; });
    ASSERT_NE(ballCapture, captures.end());
    ASSERT_FALSE(ballCapture->value("depthFile", "").empty()) << "the layer carries the eyes' depth";
    std::ifstream depthFile(ballCapture->value("depthFile", ""), std::ios::binary);
    std::vector<float> depth(size_t(ball.width) * ball.height);
    depthFile.read(reinterpret_cast<char*>(depth.data()), std::streamsize(depth.size() * sizeof(float)));
    ASSERT_TRUE(depthFile) << "a depth for every pixel";
    const auto frame = std::ranges::find_if(frames, [](const json& line) { return line["frame"] == kBallFrame; });
    ASSERT_NE(frame, frames.end());
    for (int eye = 0; eye < 2; ++eye) {
        const json& info = (*frame)["layers"][0]["views"][eye]["depth"];
        ASSERT_TRUE(info.is_object()) << "eye " << eye;
        const float nearZ = info["nearZ"], farZ = info["farZ"], minDepth = info["minDepth"],
                    maxDepth = info["maxDepth"];
        int measured = 0, wrong = 0;
        float worst = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y) {
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const RayMiss miss = rayMiss(eye, x, y);
                // Away from the outline, where the surface faces the eye.
                if (miss.distance > 0.8f * kBall) continue;
                const float stored = depth[size_t(y) * ball.width + eye * kEyeWidth + x];
                const float share = (stored - minDepth) / (maxDepth - minDepth);
                const float distance = 1 / (1 / nearZ + share * (1 / farZ - 1 / nearZ));
                const float expected = miss.frontDistance * miss.forwardShare;
                // Within a voxel of the analytic sphere, as the surface is meshed from voxels of 1/512 m, and
                // the change of depth over half a pixel, as the depth comes from the pixel's first sample.
                const float slope = miss.distance / std::sqrt(kBall * kBall - miss.distance * miss.distance);
                const float allowed = 1.0f / 512 + 0.5f * miss.pixelReach * slope;
                worst = std::max(worst, std::fabs(distance - expected) / allowed);
                ++measured;
                if (std::fabs(distance - expected) > allowed) ++wrong;
            }
        }
        EXPECT_GT(measured, 300) << "eye " << eye;
        EXPECT_EQ(wrong, 0) << "eye " << eye << ": the worst is " << worst << " of what is allowed";
    }
}

TEST_F(HeadsetInEditor, TraceShowsEachEyeItsOwnTracedPictureOfTheBallAndStartsItAgainInEveryFrame) {
    settings::enableImguiHomeButton.set(true);
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    // Tall enough for the developer window's trace controls.
    EditorHarness editor{{640, 720}};
    ASSERT_TRUE(VrUtil::hasSystem());
    stampBallOnceShown(editor);
    const Capture raster = readCapture(captureSoon(editor, headset, script, folder));

    // The tracer's own occlusion in place of its shading: an open ball shows white where the rasterised one is clay.
    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::Gfx");
    runFrames(editor, 2);
    windows.activate("Gfx", {"Ray tracing"});
    windows.activate("Gfx", {"Trace"});
    // What the window's "AO debug" sets.
    currentRayTraceSettings().aoDebug = 1;
    ASSERT_TRUE(developerRayTracing());
    const auto restore = std::unique_ptr<DeveloperWindowDriver, void (*)(DeveloperWindowDriver*)>(
        &windows, [](DeveloperWindowDriver* driver) {
            currentRayTraceSettings().aoDebug = 0;
            driver->activate("Gfx", {"Forward"});
            settings::enableImguiHomeButton.set(false);
        });
    const SculptViewTrace& trace = *SculptSurfaceRenderer::instance()->viewTrace();
    while (!trace.tracing() && editor.framesRun() < 3000)
        editor.frame();
    ASSERT_TRUE(trace.tracing()) << "the ball's ray-tracing data was never built";
    const std::filesystem::path tracedFile = captureSoon(editor, headset, script, folder);
    const Capture traced = readCapture(tracedFile);
    keepEyes(headset, editor, script, "headset-traced-ball.png");
    ASSERT_EQ(traced.width, 2 * kEyeWidth);
    ASSERT_EQ(traced.height, kEyeHeight);

    const auto isWhite = [&](uint32_t x, uint32_t y) {
        const size_t at = (size_t(y) * traced.width + x) * 4;
        const auto [low, high] = std::minmax({traced.rgba[at], traced.rgba[at + 1], traced.rgba[at + 2]});
        return low > 150 && high - low < 16;
    };
    for (int eye = 0; eye < 2; ++eye) {
        int inside = 0, notTraced = 0, wrongOutside = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y) {
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const RayMiss miss = rayMiss(eye, x, y);
                const uint32_t column = eye * kEyeWidth + x;
                if (miss.distance < kBall - miss.pixelReach) {
                    ++inside;
                    EXPECT_TRUE(raster.isBrown(column, y)) << "eye " << eye << " at " << x << ", " << y;
                    notTraced += !isWhite(column, y);
                } else if (miss.distance > kBall + miss.pixelReach) {
                    // Beyond the ball both views leave the room as the rasteriser draws it.
                    wrongOutside += traced.differs(raster, column, y);
                }
            }
        }
        EXPECT_GT(inside, 500) << "eye " << eye;
        EXPECT_EQ(notTraced, 0) << "eye " << eye << ": pixels of the ball that the tracer did not draw";
        EXPECT_EQ(wrongOutside, 0) << "eye " << eye << ": pixels more than a pixel outside the ball that changed";
    }

    // The eyes move with the head however still it is held, so samples of earlier frames are never added up: each
    // frame's picture is a first sample, while the frames go on counting.
    const RaytraceAccumulation* accumulation = trace.accumulationOf(*editor.app().views()->mainView());
    ASSERT_TRUE(accumulation);
    const uint32_t framesBefore = accumulation->frameCounter;
    std::vector<uint32_t> indices;
    while (accumulation->frameCounter < framesBefore + 4 && editor.framesRun() < 3000) {
        editor.frame();
        if (indices.size() < accumulation->frameCounter - framesBefore)
            indices.push_back(accumulation->accumulationIndex);
    }
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 0, 0}));
}

namespace morvane::test {
namespace {

TEST_F(HeadsetInEditor, TheWindowMirrorsTheFirstEyeAndTheDeveloperWindowsShowTheControllersAndTheFrameTiming) {
    settings::enableImguiHomeButton.set(true);
    json script = headsetScript(0);
    script.erase("captures");
    script["hands"] = {
        {"left",
         {{"profile", "/interaction_profiles/oculus/touch_controller"},
          {"grip", {{"position", {-0.2, -0.1, 0.2}}}},
          {"inputs", {{{"frame", 0}, {"values", {{"/input/x/click", 1}, {"/input/trigger/value", 0.5}}}}}}}}};
    // The eyes look from between them, a little to the left and down; the window shows where.
    script["eyeGaze"] = {{"position", {0, 0, kHeadDistance}}, {"orientation", {-0.0998, 0.0998, 0.0100, 0.9900}}};
    SimulatedHeadset headset(folder, script);
    // Tall enough for the whole developer menu, whose lower items the driver must reach.
    EditorHarness editor{{640, 720}};
    for (int frame = 0; frame < 20; ++frame)
        editor.frame();
    ASSERT_TRUE(gVrUtil->isSessionVisible());
    EXPECT_EQ(gVrUtil->m_handInput[0].buttons, kVrButtonLower);
    EXPECT_FLOAT_EQ(gVrUtil->m_handInput[0].trigger, 0.5f);
    EXPECT_TRUE(gVrUtil->m_handInput[0].gripValid);
    EXPECT_EQ(gVrUtil->m_eyeGazeConfidence[0], 1.0f);
    EXPECT_NEAR(gVrUtil->m_eyeGaze[1].position.y, -kHeadDistance, 1e-5f) << "the headset's z is the engine's -y";

    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::VrUtil");
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-vr-util-input");
    const ImGuiWindow* window = ImGui::FindWindowByName("VR Util Input");
    ASSERT_TRUE(window && window->Active) << "the window is drawn";
    // The menu's window that asks for it is its frame: the rows lie within it.
    const ImGuiWindow* frame = ImGui::FindWindowByName("VrUtil");
    ASSERT_TRUE(frame && frame->Active);
    const auto rectangle = [](const ImGuiWindow& shown) {
        return std::array{shown.Pos.x, shown.Pos.y, shown.Size.x, shown.Size.y};
    };
    EXPECT_EQ(rectangle(*frame), rectangle(*window));

    // The session brings frame timing, which the system profile plots: four plots of 90 pixels under its controls.
    windows.openWindow("Profiling", "system profiling");
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-system-profiling");
    const ImGuiWindow* profile = ImGui::FindWindowByName("System Profiling");
    ASSERT_TRUE(profile && profile->Active) << "the profile is drawn";
    EXPECT_GT(profile->ContentSize.y, 4 * 90.0f);
    settings::enableImguiHomeButton.set(false);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// Of a pixel of the window: whether it shows the scene rather than the black round a mirrored picture.
bool showsScene(const PixelImage& image, uint32_t x, uint32_t y) {
    const auto& pixel = image.at(x, y);
    return std::max({pixel[0], pixel[1], pixel[2]}) > 0.002f;
}

TEST_F(HeadsetInEditor, TheWindowIsFilledWithTheFirstEyeUnlessTheUserAsksForItWhole) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    for (int frame = 0; frame < 20; ++frame)
        editor.frame();
    ASSERT_TRUE(gVrUtil->isSessionVisible());
    // The eye of 4 : 3, cropped above and below, fills the wider window to its edges.
    const PixelImage filled = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-filled");
    for (const auto [x, y] : {std::pair{2u, 200u}, {637u, 200u}, {320u, 2u}, {320u, 397u}})
        EXPECT_TRUE(showsScene(filled, x, y)) << x << ", " << y;

    settings::letterboxVr.set(true);
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    const PixelImage whole = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-letterboxed");
    settings::letterboxVr.set(false);
    // Whole, it stands in the middle, with black beside it.
    EXPECT_FALSE(showsScene(whole, 2, 200));
    EXPECT_FALSE(showsScene(whole, 637, 200));
    EXPECT_TRUE(showsScene(whole, 320, 2));
}

TEST_F(HeadsetInEditor, SideBySideMirrorsBothEyesInTheWindow) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    for (int frame = 0; frame < 20; ++frame)
        editor.frame();
    ASSERT_TRUE(gVrUtil->isSessionVisible());
    settings::letterboxVr.set(true);
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    // Whole, one eye of 4 : 3 stands in the middle of the wider window, with black beside it.
    const PixelImage oneEye = editor.screen();
    EXPECT_FALSE(showsScene(oneEye, 10, 200));
    EXPECT_TRUE(showsScene(oneEye, 320, 60));

    developerRenderToggles().sideBySide = true;
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    // Both, 8 : 3, fill its width, with black above and below.
    const PixelImage bothEyes = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-side-by-side");
    developerRenderToggles().sideBySide = false;
    settings::letterboxVr.set(false);
    EXPECT_TRUE(showsScene(bothEyes, 10, 200));
    EXPECT_FALSE(showsScene(bothEyes, 320, 60));
    EXPECT_FALSE(showsScene(bothEyes, 320, 340));
}

/// Of each call that the headset reports to its queue probe, in how many the device's queue was locked as it began.
struct QueueLockAtCalls {
    struct Count {
        int locked = 0;
        int calls = 0;
    };

    static void probe(const char* call, void* context) {
        auto& self = *static_cast<QueueLockAtCalls*>(context);
        // Asked on another thread, since the calling thread may be the one that holds the lock.
        const bool locked =
            std::async(std::launch::async, [&self] { return !tryLockDeviceQueue(*self.device).owns_lock(); }).get();
        Count& count = self.counts[call];
        count.locked += locked;
        ++count.calls;
    }

    const RenderDevice* device = gRenderDevice;
    std::map<std::string, Count> counts;
};

TEST_F(HeadsetInEditor, TheHeadsetUsesTheDevicesQueueOnlyUnderItsLockAndWaitsWithoutIt) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{320, 240}};
    ASSERT_TRUE(runUntilVisible(editor));
    runFrames(editor, 4);
    // The sculpt thread and the uploads submit under the same lock: once they are done, only the frame's own
    // calls can hold it while the probe counts.
    editor.settleSculpting();
    editor.settle();

    QueueLockAtCalls lockAtCalls;
    ASSERT_TRUE(headset.setQueueProbe(&QueueLockAtCalls::probe, &lockAtCalls));
    constexpr int kFrames = 6;
    runFrames(editor, kFrames);
    ASSERT_TRUE(headset.setQueueProbe(nullptr, nullptr));

    const struct {
        const char* call;
        bool locked;
    } cases[] = {
        {"xrAcquireSwapchainImage", true},
        {"xrReleaseSwapchainImage", true},
        {"xrBeginFrame", true},
        {"xrEndFrame", true},
        {"xrWaitSwapchainImage", false},
        {"xrWaitFrame", false},
    };
    for (const auto& [call, locked] : cases) {
        const QueueLockAtCalls::Count count = lockAtCalls.counts[call];
        EXPECT_GE(count.calls, kFrames) << call;
        EXPECT_EQ(count.locked, locked ? count.calls : 0) << call;
    }
}

TEST_F(HeadsetInEditor, TheGfxWindowsOpenXrTreeTellsTheStateOfTheSession) {
    settings::enableImguiHomeButton.set(true);
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 720}};
    ASSERT_TRUE(runUntilFocused(editor));
    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::Gfx");
    windows.activate("Gfx", {"OpenXR"});
    const DeveloperWindowText text;
    runFrames(editor, 2);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-gfx-session-state");
    EXPECT_THAT(text.lastFrame(), testing::HasSubstr("Session state: XR_SESSION_STATE_FOCUSED\n"));

    // The headset takes the focus away: the state shown follows.
    gVrUtil->m_sessionState = XR_SESSION_STATE_VISIBLE;
    runFrames(editor, 2);
    EXPECT_THAT(text.lastFrame(), testing::HasSubstr("Session state: XR_SESSION_STATE_VISIBLE\n"));
    gVrUtil->m_sessionState = XR_SESSION_STATE_FOCUSED;
    settings::enableImguiHomeButton.set(false);
}

TEST_F(HeadsetInEditor, TheGfxWindowsStillSeesTheBallFromTheHeadWhereverTheHandsCarriedIt) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    setBuildRaytraceDataWhileSculpting(true);
    RaytraceSnapshotSettings& still = raytraceSettingsWindow().still();
    const std::unique_ptr<RaytraceSnapshotSettings, std::function<void(RaytraceSnapshotSettings*)>> restore(
        &still, [kept = still](RaytraceSnapshotSettings* settings) {
            *settings = kept;
            setBuildRaytraceDataWhileSculpting(false);
            raytraceSettingsWindow().setOutputText("Images/raytrace");
        });
    // The hands have the input, so the window shows what the head sees; the ball is made without the mouse.
    while ((!VrUtil::hasFocusedSession() || !inputBinder().isDown(NamedInput::SpatialInputInUse)) &&
           editor.framesRun() < 3000)
        editor.frame();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    NodeRef layer;
    {
        auto group = EditorXaGroup::open(document, "Add Layer");
        layer = document.addLayer(*group, Pose::identity(), 100, false);
    }
    document.sculptLayers().submit(document.graph().getForm(layer)->layer, [](SculptLevelSet& levelSet) {
        addShape(levelSet, analyticSphere(5));
        levelSet.refreshSurface();
    });
    editor.settleSculpting();
    editor.frame();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    still.width = 64;
    still.height = 48;
    still.sampleCount = 1;
    still.writeAlbedo = still.writeDepth = still.writeNormal = still.writeHdr = false;
    editor.settleRaytracePrograms();

    // The horizontal middle of the pixels that stand out from the still's corners, as a share of its width, and how
    // many there are; none when no still was written.
    struct Seen {
        double middle = 0;
        int pixels = 0;
    };
    const auto traceStill = [&](const std::string& name) -> Seen {
        raytraceSettingsWindow().setOutputText("Images/" + name);
        const Path file(PathRoot::UserAssetsDirectory, "Images/" + name + ".png");
        file.deleteFile();
        if (!raytraceSettingsWindow().saveScreengrab(
                editor.core().editor(), editor.core().camera(),
                [&](RenderFrameInfo& frame, double seconds) { editor.app().fillRenderFrameInfo(frame, seconds); }))
            return {};
        Image picture;
        for (int frame = 0; frame < 20000 && picture.empty(); ++frame) {
            editor.frame();
            if (const std::optional<std::string> png = file.readAll())
                picture = convertToRgba8(decodeImage(std::as_bytes(std::span(*png))));
        }
        if (picture.empty()) return {};
        const std::span<const uint8_t> channels = picture.channels<uint8_t>();
        const auto at = [&](uint32_t x, uint32_t y, int channel) {
            return int(channels[(size_t(y) * picture.width() + x) * 4 + channel]);
        };
        const uint32_t w = picture.width(), h = picture.height();
        Seen seen;
        double across = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                int distance = 0;
                for (int c = 0; c < 3; ++c) {
                    const int corner = (at(0, 0, c) + at(w - 1, 0, c) + at(0, h - 1, c) + at(w - 1, h - 1, c)) / 4;
                    distance += std::abs(at(x, y, c) - corner);
                }
                if (distance < 60) continue;
                ++seen.pixels;
                across += (x + 0.5) / w;
            }
        seen.middle = seen.pixels ? across / seen.pixels : 0;
        return seen;
    };
    GrabCamera& hands = editor.core().grabCamera();
    const Pose held = hands.scenePose();
    const Seen ahead = traceStill("headset-still-ahead");
    // A tenth of a metre to the right, half a metre ahead of the head, carries the ball a fifth of the way across.
    hands.setScenePose({held.rotation, held.position + Vec3(0.1f, 0, 0), held.scale});
    editor.frame();
    const Seen carried = traceStill("headset-still-carried");
    hands.setScenePose(held);
    std::printf("[ measured ] the ball covers %d pixels about %.3f ahead and %d about %.3f carried\n", ahead.pixels,
                ahead.middle, carried.pixels, carried.middle);
    ASSERT_GT(ahead.pixels, 100) << "the still does not see the ball in front of the head";
    EXPECT_NEAR(ahead.middle, 0.5, 0.08) << "the ball stands straight ahead of the head";
    ASSERT_GT(carried.pixels, 100);
    EXPECT_GT(carried.middle, ahead.middle + 0.1) << "the still did not follow the scene that the hands carried";
}

TEST_F(HeadsetInEditor, TheSteadiedCamerasFrustumShowsInTheEyesWhenAsked) {
    // The steadied camera is held where the head starts; at frame 60 the head steps back and up, out of its frustum,
    // and sees its lines from outside. Frame 120 is captured with the lines and frame 160 without.
    constexpr int64_t kWithLines = 120, kWithout = 160;
    json script = headsetScript(0);
    script["head"] =
        json::array({{{"frame", 59}, {"position", {0, 0, kHeadDistance}}, {"orientation", {0, 0, 0, 1}}},
                     {{"frame", 60}, {"position", {0.3, 0.4, kHeadDistance + 1}}, {"orientation", {0, 0, 0, 1}}}});
    script["captures"]["frames"] = {kWithLines, kWithout};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto headsetFrame = [&] {
        const std::vector<json> frames = headset.logLines("frame");
        return frames.empty() ? int64_t(0) : frames.back()["frame"].get<int64_t>();
    };
    steadiCameraDebugValues().enabled = true;
    while (headsetFrame() < 30 && editor.framesRun() < 2000)
        editor.frame();
    steadiCameraDebugValues().freeze = true;
    steadiCameraDebugValues().visualizeFrustum = true;
    while (headsetFrame() < kWithLines + 2 && editor.framesRun() < 2000)
        editor.frame();
    steadiCameraDebugValues().visualizeFrustum = false;
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 2000)
        editor.frame();
    steadiCameraDebugValues() = {};
    ASSERT_EQ(headset.logLines("capture").size(), 2u);
    const Capture with = readCapture(folder / ("frame_" + std::to_string(kWithLines) + ".png"));
    const Capture without = readCapture(folder / ("frame_" + std::to_string(kWithout) + ".png"));
    const std::array<int, 2> changed = changedPerEye(with, without);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(kWithLines) + ".png"),
                               images.toString() + "/headset-steadied-frustum.png",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_GT(changed[0], 50);
    EXPECT_GT(changed[1], 50);
}

TEST_F(HeadsetInEditor, TheSteadiedWindowShowsTheFirstEyeInItsBottomLeftCornerWhenAskedAndTakesTheDesktopsOcclusion) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    for (int frame = 0; frame < 20; ++frame)
        editor.frame();
    ASSERT_TRUE(gVrUtil->isSessionVisible());
    steadiCameraDebugValues().enabled = true;
    for (int frame = 0; frame < 5; ++frame)
        editor.frame();
    steadiCameraDebugValues().freeze = true;
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    const PixelImage steadied = editor.screen();

    // The eye of 320 × 240, a quarter of the window high: 100 pixels, and 133 wide, at the bottom left.
    constexpr uint32_t kCornerWidth = 133, kCornerTop = 300;
    const auto expectEyeInCorner = [&](const PixelImage& without, const std::string& png) {
        steadiCameraDebugValues().showInBottomLeft = true;
        for (int frame = 0; frame < 3; ++frame)
            editor.frame();
        const PixelImage withEye = editor.screen();
        savePng(*editor.app().offscreenWindow()->colorTexture(), png);
        steadiCameraDebugValues().showInBottomLeft = false;
        const auto differs = [&](uint32_t x, uint32_t y) {
            const auto& a = without.at(x, y);
            const auto& b = withEye.at(x, y);
            return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])}) > 0.02f;
        };
        size_t inside = 0, outside = 0;
        for (uint32_t y = 0; y < withEye.height; ++y)
            for (uint32_t x = 0; x < withEye.width; ++x)
                (x < kCornerWidth && y >= kCornerTop ? inside : outside) += differs(x, y) ? 1 : 0;
        // Of the eye's picture, the ball straight ahead stands out from the background, in the middle of the corner.
        EXPECT_GT(inside, 100u);
        EXPECT_EQ(outside, 0u) << "nothing beside the corner changes";
        EXPECT_TRUE(differs(kCornerWidth / 2, kCornerTop + 50));
        EXPECT_FALSE(differs(kCornerWidth / 2, kCornerTop - 30));
    };
    {
        SCOPED_TRACE("the steadied view");
        expectEyeInCorner(steadied, "headset-steadied-eye-in-corner");
    }

    // The steadied view takes the desktop's occlusion, not the headset's: here it shows the occlusion alone, white
    // where nothing hides the sky, while the eye in the corner keeps its shading.
    steadiCameraDebugValues().showInBottomLeft = true;
    settings::enableAmbientOcclusion.set(true);
    settings::enableAmbientOcclusionInVR.set(false);
    Ssao::tuning().showJustAo = true;
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    const PixelImage occlusion = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-steadied-occlusion");
    Ssao::tuning() = {};
    settings::enableAmbientOcclusion.set(settings::enableAmbientOcclusion.defaultValue());
    settings::enableAmbientOcclusionInVR.set(settings::enableAmbientOcclusionInVR.defaultValue());
    steadiCameraDebugValues().showInBottomLeft = false;
    // A point of the background, inside the steadied picture and clear of the interface, and one of the corner.
    EXPECT_GT(occlusion.at(180, 250)[0], 0.7f);
    EXPECT_LT(steadied.at(180, 250)[0], 0.1f);
    EXPECT_LT(occlusion.at(20, 320)[0], 0.1f);

    // While the steadied camera is on, the corner shows the eye over a camera of the scene that the window follows.
    Editor& document = editor.core().editor();
    const NodeRef followed =
        addCameraAt(document, Pose::fromPosition({0.08f, -0.5f, 0.05f}), CameraConfig::perspective());
    editor.core().camera().possess(followed, document.graph());
    // The camera sees the picture of what it sees, hung in the room, which takes some frames to settle.
    for (int frame = 0; frame < 10; ++frame)
        editor.frame();
    ASSERT_TRUE(editor.core().camera().possessedNode().isSameHandle(followed));
    // Moved while the hands work the scene, the camera takes the window's view along, and following it records no step.
    const Pose moved{quatFromAxisAngle(Vec3::unitZ(), 0.2f), {0.1f, -0.6f, 0.05f}, 1};
    {
        auto group = EditorXaGroup::open(document, "Move camera");
        group->checkpoint();
        document.setSceneFromNode(followed, moved);
    }
    const size_t steps = document.undoStack().size();
    editor.frame();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    EXPECT_LT(distance(editor.core().camera().getPose().position, moved.position), 1e-4f);
    EXPECT_GT(std::abs(dot(editor.core().camera().getPose().rotation, moved.rotation)), 1 - 1e-6f);
    EXPECT_EQ(document.undoStack().size(), steps);
    for (int frame = 0; frame < 10; ++frame)
        editor.frame();
    const PixelImage camera = editor.screen();
    size_t changed = 0;
    for (size_t pixel = 0; pixel < camera.pixels.size(); ++pixel)
        changed += camera.pixels[pixel] != steadied.pixels[pixel] ? 1 : 0;
    EXPECT_GT(changed, 1000u) << "the window shows the camera's view";
    {
        SCOPED_TRACE("a followed camera");
        expectEyeInCorner(camera, "headset-camera-eye-in-corner");
    }
    steadiCameraDebugValues() = {};
}

TEST_F(HeadsetInEditor, TheHeadsetsOwnOcclusionSettingShadesBothEyesAndTheDesktopsLeavesThemAlone) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));
    const auto capture = [&](std::string_view name) { return keptCapture(editor, headset, script, folder, name); };
    // The occlusion shown alone is white where nothing hides the sky, which is most of each eye here.
    const auto whiteShare = [](const Capture& eyes, uint32_t eye) {
        return shareOfEye(eyes, eye, [](uint8_t darkest, uint8_t) { return darkest > 180; });
    };
    Ssao::tuning().showJustAo = true;
    settings::enableAmbientOcclusion.set(true);
    settings::enableAmbientOcclusionInVR.set(false);
    const Capture desktopsOnly = capture("headset-occlusion-desktop-setting");
    settings::enableAmbientOcclusion.set(false);
    settings::enableAmbientOcclusionInVR.set(true);
    const Capture headsets = capture("headset-occlusion-headset-setting");
    Ssao::tuning() = {};
    settings::enableAmbientOcclusion.set(settings::enableAmbientOcclusion.defaultValue());
    settings::enableAmbientOcclusionInVR.set(settings::enableAmbientOcclusionInVR.defaultValue());
    for (uint32_t eye = 0; eye < 2; ++eye) {
        EXPECT_LT(whiteShare(desktopsOnly, eye), 0.01f) << "eye " << eye;
        EXPECT_GT(whiteShare(headsets, eye), 0.5f) << "eye " << eye;
    }
}

TEST_F(HeadsetInEditor, EachSceneLayerOfThePrimitivesShowsInBothEyesAndWhatIsOverTheFinishedPictureOnlyOnTheDesktop) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));
    PrimitiveDraw& draw = *PrimitiveDrawSystem::instance()->primitiveDraw();
    // The layer over the finished picture is drawn as over a window on the screen.
    const bool hadDesktopWindow = std::exchange(draw.desktopWindowExists, true);
    constexpr color4 kGreen{0, 1, 0, 1};
    // A box about the scene's origin, where the desktop camera looks and before both eyes, drawn anew in every frame.
    const auto drawBox = [&](DebugDrawPass layer) {
        draw.addBox({Vec3(-0.1f), Vec3(0.1f)}, Mat4::identity(), kGreen, layer);
    };
    const auto greenShareOfEye = [](const Capture& eyes, uint32_t eye) {
        size_t green = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const uint8_t* rgb = &eyes.rgba[(size_t(y) * eyes.width + eye * kEyeWidth + x) * 4];
                // Tone mapping lightens the box in the scene; over the picture it stays as it was drawn.
                green += rgb[1] > rgb[0] + 60 && rgb[1] > rgb[2] + 60;
            }
        return float(green) / float(kEyeWidth * kEyeHeight);
    };
    const auto eyesWith = [&](DebugDrawPass layer, std::string_view name) {
        return keptCapture(editor, headset, script, folder, name, [&] { drawBox(layer); });
    };

    // On each layer of the scene, the box stands before both eyes; over the finished picture, it is in neither.
    const struct {
        DebugDrawPass layer;
        std::string_view image;
    } inTheScene[] = {{DebugDrawPass::Opaque, "headset-box-in-the-scene"},
                      {DebugDrawPass::Gizmo, "headset-box-as-a-gizmo"},
                      {DebugDrawPass::Alpha, "headset-box-translucent"},
                      {DebugDrawPass::ObjectUI, "headset-box-on-an-object"}};
    for (const auto& [layer, image] : inTheScene) {
        const Capture eyes = eyesWith(layer, image);
        for (uint32_t eye = 0; eye < 2; ++eye)
            EXPECT_GT(greenShareOfEye(eyes, eye), 0.02f) << image << ", eye " << eye;
    }
    const Capture overThePicture = eyesWith(DebugDrawPass::Screen, "headset-box-over-the-picture");
    for (uint32_t eye = 0; eye < 2; ++eye)
        EXPECT_EQ(greenShareOfEye(overThePicture, eye), 0.f) << "eye " << eye;

    // Paused, the headset leaves the window to the desktop's camera, and the box shows over its picture.
    App::instance()->vrPaused = true;
    for (int frame = 0; frame < 3; ++frame) {
        drawBox(DebugDrawPass::Screen);
        editor.frame();
    }
    const PixelImage window = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "desktop-box-over-the-picture");
    App::instance()->vrPaused = false;
    draw.desktopWindowExists = hadDesktopWindow;
    const Vec2 origin = editor.pixelAt({});
    EXPECT_TRUE(pixelNear(window.at(uint32_t(origin.x), uint32_t(origin.y)), {0, 1, 0, 1}, 0.05f));
}

TEST_F(HeadsetInEditor, UndoingAChangeOfResolutionFlashesTheCellsOnTheBallInBothEyes) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_NO_FATAL_FAILURE(stampBallOnceShown(editor));
    Editor& document = editor.core().editor();
    const size_t steps = document.undoStack().top();
    const RenderFrameInfo& render = SceneGraph::instance()->renderSettings();
    const auto flashGone = [&] {
        editor.frameUntil([&] { return render.resolutionFlash.strength == 0; }, "the flash fades");
        editor.settleSculpting();
    };
    raise(Signal::ResolutionChange, StepDirection::Decrease);
    editor.frameUntil([&] { return document.undoStack().top() == steps + 1; }, "the change of resolution");
    flashGone();

    ASSERT_TRUE(document.undo());
    // The flash lasts an eighth of a second and a capture comes three frames on.
    const Capture flashed = keptCapture(editor, headset, script, folder, "headset-undo-resolution-flash");
    EXPECT_EQ(render.resolutionFlash.color, 0xffeb8025u);
    flashGone();
    const Capture settled = readCapture(captureSoon(editor, headset, script, folder));
    for (int eye = 0; eye < 2; ++eye) {
        const auto [inside, bluer, changedOutside] = ballTint(flashed, settled, eye, 4);
        EXPECT_GT(inside, 500) << "eye " << eye;
        EXPECT_GT(bluer, inside * 9 / 10) << "eye " << eye << ": pixels of the ball that the flash tinted";
        EXPECT_EQ(changedOutside, 0) << "eye " << eye << ": pixels beside the ball that changed";
    }
}

TEST_F(HeadsetInEditor, ShowLinkedCopiesPapersTheSelectedBallWithTheLinkSymbolInBothEyes) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_NO_FATAL_FAILURE(stampBallOnceShown(editor));
    Editor& document = editor.core().editor();
    ASSERT_TRUE(document.getActiveLayer()) << "the stamped layer is selected";
    // The selection shows as such with the move tool.
    editor.core().coordinator()->switchTool(document, ToolName::Move);
    editor.settleSculpting();
    const RenderFrameInfo& render = SceneGraph::instance()->renderSettings();
    const Capture plain = readCapture(captureSoon(editor, headset, script, folder));
    ASSERT_EQ(render.wallpaperOpacity, 0.f);

    // The ray resting on a link command keeps the symbols on the selection for as long as it rests there.
    const Capture papered =
        keptCapture(editor, headset, script, folder, "headset-link-highlight", [] { raise(Signal::ShowLinks); });
    EXPECT_EQ(render.wallpaperIcon, int32_t(SvgIcon::LinkBreakAction));
    EXPECT_GT(render.wallpaperOpacity, 0.5f);
    for (int eye = 0; eye < 2; ++eye) {
        const auto [inside, bluer, changedOutside] = ballTint(papered, plain, eye, 12);
        EXPECT_GT(inside, 500) << "eye " << eye;
        // The symbols' strokes cover a share of the ball in the accent colour and leave the rest of it as it was.
        EXPECT_GT(bluer, inside / 30) << "eye " << eye << ": pixels of the ball under the symbols' strokes";
        EXPECT_LT(bluer, inside * 9 / 10) << "eye " << eye << ": the symbols paper the ball, they do not wash it";
        EXPECT_EQ(changedOutside, 0) << "eye " << eye << ": pixels beside the ball that changed";
    }
}

TEST_F(HeadsetInEditor, TheCurrentResolutionShowsItsCellsOnTheBallInBothEyes) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_NO_FATAL_FAILURE(stampBallOnceShown(editor));
    const RenderFrameInfo& render = SceneGraph::instance()->renderSettings();
    const Capture plain = readCapture(captureSoon(editor, headset, script, folder));
    ASSERT_EQ(render.resolutionFlash.strength, 0.f);

    // What a ray resting on the resolution raises in every frame shows the layer's cells, where the headset sees the
    // ball.
    const Capture cells = keptCapture(editor, headset, script, folder, "headset-resolution-highlight",
                                      [] { raise(Signal::ShowCurrentResolution); });
    EXPECT_GT(render.resolutionFlash.strength, 0.5f);
    for (int eye = 0; eye < 2; ++eye) {
        const auto [inside, bluer, changedOutside] = ballTint(cells, plain, eye, 12);
        EXPECT_GT(inside, 500) << "eye " << eye;
        EXPECT_GT(bluer, inside / 30) << "eye " << eye << ": pixels of the ball that the cells tint";
        EXPECT_EQ(changedOutside, 0) << "eye " << eye << ": pixels beside the ball that changed";
    }
}

TEST_F(HeadsetInEditor, TheRenderTargetDebuggerCoversBothEyes) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));
    const auto capture = [&](std::string_view name) { return keptCapture(editor, headset, script, folder, name); };
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    const Capture plain = capture("headset-render-target-debugger-off");
    live.renderTargetDebugMode = RenderTargetDebugMode::Depth;
    const Capture depth = capture("headset-render-target-debugger-depth");
    live.renderTargetDebugMode = RenderTargetDebugMode::Off;
    // The sky, which fills most of each eye, has no depth and shows black, where it has a colour of its own.
    const auto blackShare = [](const Capture& eyes, uint32_t eye) {
        return shareOfEye(eyes, eye, [](uint8_t, uint8_t brightest) { return brightest < 4; });
    };
    for (uint32_t eye = 0; eye < 2; ++eye) {
        EXPECT_LT(blackShare(plain, eye), 0.01f) << "eye " << eye;
        EXPECT_GT(blackShare(depth, eye), 0.5f) << "eye " << eye;
    }
}

TEST_F(HeadsetInEditor, LayerBoundsDrawsTheBoxOfTheBallsLayerAroundItInBothEyes) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_NO_FATAL_FAILURE(stampBallOnceShown(editor));
    const std::shared_ptr<void> restore(nullptr, [](void*) { developerRenderToggles().layerBounds = false; });
    const Capture plain = readCapture(captureSoon(editor, headset, script, folder));
    developerRenderToggles().layerBounds = true;
    const Capture bounded = keptCapture(editor, headset, script, folder, "headset-layer-bounds");
    // The box's pure red, which neither the clay nor the room comes near.
    const auto isBoundsColor = [](const Capture& eyes, uint32_t x, uint32_t y) {
        const uint8_t* rgb = &eyes.rgba[(size_t(y) * eyes.width + x) * 4];
        return rgb[0] > 128 && rgb[1] * 5 < rgb[0] && rgb[2] * 5 < rgb[0];
    };
    for (uint32_t eye = 0; eye < 2; ++eye) {
        int red = 0, redBefore = 0;
        Vec2 ballLow(kInfinity), ballHigh(-kInfinity), boxLow(kInfinity), boxHigh(-kInfinity);
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const uint32_t column = eye * kEyeWidth + x;
                const Vec2 pixel{float(x), float(y)};
                if (const RayMiss miss = rayMiss(int(eye), x, y); miss.distance < kBall - miss.pixelReach) {
                    ballLow = min(ballLow, pixel);
                    ballHigh = max(ballHigh, pixel);
                }
                redBefore += isBoundsColor(plain, column, y);
                if (!isBoundsColor(bounded, column, y)) continue;
                ++red;
                boxLow = min(boxLow, pixel);
                boxHigh = max(boxHigh, pixel);
            }
        EXPECT_EQ(redBefore, 0) << "eye " << eye;
        EXPECT_GT(red, 100) << "eye " << eye;
        // The box stands round the ball that this eye sees, on every side, and not far beyond it.
        const Vec2 reach = ballHigh - ballLow;
        EXPECT_TRUE(boxLow.x <= ballLow.x && boxLow.y <= ballLow.y && boxHigh.x >= ballHigh.x &&
                    boxHigh.y >= ballHigh.y)
            << "eye " << eye;
        EXPECT_TRUE(boxLow.x > ballLow.x - reach.x && boxLow.y > ballLow.y - reach.y &&
                    boxHigh.x < ballHigh.x + reach.x && boxHigh.y < ballHigh.y + reach.y)
            << "eye " << eye;
    }
}

TEST_F(HeadsetInEditor, TheOcclusionReachesAsFarInTheDocumentWhateverTheScaleTheHandsGaveIt) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilFocused(editor));
    const RenderFrameInfo& frame = SceneGraph::instance()->renderSettings();
    EXPECT_EQ(frame.documentScale, 1);
    GrabCamera& hands = editor.core().grabCamera();
    for (const float scale : {3.0f, 0.25f}) {
        Pose scene = hands.scenePose();
        scene.scale = scale;
        hands.setScenePose(scene);
        editor.frame();
        EXPECT_FLOAT_EQ(frame.documentScale, scale);
    }
}

TEST_F(HeadsetInEditor, TheStudioLightsTurnWithTheSceneThatTheHandsTurned) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    stampBallOnceShown(editor);
    ASSERT_TRUE(runUntilFocused(editor));
    const auto capture = [&](std::string_view name) { return keptCapture(editor, headset, script, folder, name); };
    GrabCamera& hands = editor.core().grabCamera();
    const Pose held = hands.scenePose();
    const Capture before = capture("headset-lights-before-the-turn");
    // Half a turn about the line from the head to the ball leaves the ball where it was, as it was: only the studio
    // lights turn with the scene, and light it from the other side.
    hands.setScenePose({quatFromAxisAngle({0, 1, 0}, kPi) * held.rotation, held.position, held.scale});
    const Capture turned = capture("headset-lights-after-the-turn");
    hands.setScenePose(held);

    int ball = 0, relit = 0;
    for (uint32_t y = 0; y < kEyeHeight; ++y)
        for (uint32_t x = 0; x < kEyeWidth; ++x) {
            if (!before.isBrown(x, y) || !turned.isBrown(x, y)) continue;
            ++ball;
            relit += before.differs(turned, x, y) ? 1 : 0;
        }
    std::printf("[ measured ] %d of the ball's %d pixels in the first eye changed with the turn\n", relit, ball);
    ASSERT_GT(ball, 500);
    EXPECT_GT(relit, ball / 3);
}

TEST_F(HeadsetInEditor, AGripCarriesTheSceneAndTheControllersShowInBothEyes) {
    // The right hand squeezes from frame 20 and lifts its controller by 0.3 m over frames 40 to 100.
    constexpr int kCaptureFrame = 160;
    json script = headsetScript(kCaptureFrame);
    const json touch = "/interaction_profiles/oculus/touch_controller";
    script["hands"] = {
        {"left", {{"profile", touch}, {"grip", {{"position", {-0.08, -0.05, 0.25}}}}}},
        {"right",
         {{"profile", touch},
          {"grip",
           {{{"frame", 40}, {"position", {0.08, -0.15, 0.25}}}, {{"frame", 100}, {"position", {0.08, 0.15, 0.25}}}}},
          {"inputs", {{{"frame", 20}, {"values", {{"/input/squeeze/value", 1}}}}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    while (headset.logLines("capture").empty() && editor.framesRun() < 400)
        editor.frame();
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    EXPECT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    EXPECT_TRUE(inputBinder().isDown(NamedInput::CameraModifierVR));
    // The headset's +y is the engine's +z.
    const Pose scene = editor.core().grabCamera().scenePose();
    EXPECT_NEAR(scene.position.z, 0.3f, 1e-3);
    EXPECT_NEAR(scene.position.x, 0, 1e-3);
    EXPECT_NEAR(scene.position.y, 0, 1e-3);
    EXPECT_FLOAT_EQ(scene.scale, 1);
    // Kept for a look: both eyes, side by side.
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(kCaptureFrame) + ".png"),
                               images.toString() + "/headset-controllers.png",
                               std::filesystem::copy_options::overwrite_existing);
    // The window shows the steadied camera's view while it is on; kept for a look beside the eyes.
    steadiCameraDebugValues().enabled = true;
    for (int frame = 0; frame < 5; ++frame)
        editor.frame();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-steadied-window");
    steadiCameraDebugValues() = {};
    ASSERT_EQ(editor.core().controllerModels().models().size(), 2u);
    for (const ControllerModel& model : editor.core().controllerModels().models())
        EXPECT_NE(model.anchors[0], Pose::identity())
            << "the model of hand " << model.hand << " (" << model.mesh.path().toString() << ") has "
            << (model.mesh.hasFailed() ? "failed"
                : model.mesh.get()     ? "loaded"
                                       : "not loaded yet");
    // Each button shows the icon of the input bound to it, as the interface draws that icon.
    const auto shapesOf = [](const PrimitiveDraw& draw) {
        std::set<float> shapes;
        const GlyphGeometry& glyphs = draw.lists().glyphs;
        for (const GlyphRun& run : draw.lists().cell(GlyphProgramSet::Picture, GlyphPass::Scene).runs)
            for (uint32_t i = run.firstIndex; i < run.firstIndex + run.indexCount; ++i)
                shapes.insert(glyphs.vertices[glyphs.indices[i]].banding.z);
        return shapes;
    };
    FontSystem fonts;
    PrimitiveDraw onControllers{fonts}, bound{fonts};
    editor.core().controllerModels().draw(inputBinder(), 0, nullptr, &onControllers, nullptr);
    for (const std::optional<NamedInput>& input : inputBinder().tooltipRequests())
        if (input)
            if (const std::optional<int32_t> slot = zq::SvgIconTable::instance().find(namedInputInfo(*input).icon))
                bound.addIcon(*slot, {}, {1, 1}, 0xFFFFFFFF);
    // The triggers show the tool and the smoothing that they work instead.
    for (const ControllerModel& model : editor.core().controllerModels().models())
        if (const std::optional<int32_t> slot = zq::SvgIconTable::instance().find(model.triggerIcon))
            bound.addIcon(*slot, {}, {1, 1}, 0xFFFFFFFF);
    const std::set<float> shown = shapesOf(onControllers), expected = shapesOf(bound);
    ASSERT_FALSE(shown.empty());
    for (const float shape : shown)
        EXPECT_TRUE(expected.contains(shape)) << "a controller shows an icon of no bound input";
    // Each icon lies on its button: the middle of what it draws is at one of the buttons' places on the controllers.
    std::vector<Vec3> buttons;
    for (const ControllerModel& model : editor.core().controllerModels().models())
        for (const Pose& anchor : model.anchors)
            if (anchor != Pose::identity())
                buttons.push_back((ControllerModels::handPose(inputBinder(), model.hand) * anchor).position);
    const GlyphGeometry& iconGlyphs = onControllers.lists().glyphs;
    for (const GlyphRun& run : onControllers.lists().cell(GlyphProgramSet::Picture, GlyphPass::Scene).runs) {
        Vec3 low(kInfinity), high(-kInfinity);
        for (uint32_t i = run.firstIndex; i < run.firstIndex + run.indexCount; ++i) {
            const Vec3 corner =
                transformPoint(run.transform, Vec3(iconGlyphs.vertices[iconGlyphs.indices[i]].position, 0));
            low = min(low, corner);
            high = max(high, corner);
        }
        const Vec3 middle = (low + high) / 2;
        float nearest = kInfinity;
        for (const Vec3& button : buttons)
            nearest = std::min(nearest, distance(middle, button));
        EXPECT_LT(nearest, 0.002f) << "an icon " << nearest * 1000 << " mm from the nearest button";
    }
    // They draw with their files' materials: the body's dark grey and the controls' near black.
    for (const ControllerModel& model : editor.core().controllerModels().models()) {
        ASSERT_TRUE(model.mesh.get());
        const std::shared_ptr<const MeshMaterialList> materials = meshMaterials(*model.mesh.get());
        ASSERT_TRUE(materials);
        std::vector<color4> colors;
        for (const ResRef<Material>& material : *materials)
            if (const auto* surface = dynamic_cast<const DefaultMaterial*>(material.get()))
                colors.push_back(surface->diffuseColor);
        const auto has = [&](color4 wanted) {
            return std::ranges::any_of(colors, [&](color4 color) {
                return std::abs(color.r - wanted.r) < 0.01f && std::abs(color.g - wanted.g) < 0.01f &&
                       std::abs(color.b - wanted.b) < 0.01f;
            });
        };
        EXPECT_TRUE(has({0.18f, 0.19f, 0.21f})) << model.mesh.path().toString();
        EXPECT_TRUE(has({0.05f, 0.05f, 0.06f})) << model.mesh.path().toString();
    }

    // The right hand's trigger works the tool, and moves the brush's gizmo once the hand's brush sits on one. The left
    // hand's holds the smoothing, which a brush on the gizmo does not take from it.
    const Coordinator& coordinator = *editor.core().coordinator();
    ASSERT_FALSE(coordinator.isApplyInputMode());
    const SvgIcon tool = SvgIcon(coordinator.currentTool().iconId());
    EXPECT_NE(tool, SvgIcon::ToolMove);
    EXPECT_EQ(triggerIcons(editor), (std::array{SvgIcon::ToolSmooth, tool}));
    setPlacementMode(*coordinator.toolShared().brushState, true, PlacementMode::Gizmo);
    editor.settle();
    ASSERT_TRUE(coordinator.isApplyInputMode());
    // The frame that puts the brush on the gizmo read the support trigger before; the next one no longer does.
    editor.frame();
    EXPECT_EQ(triggerIcons(editor), (std::array{SvgIcon::Placeholder, SvgIcon::ToolMove}));
}

/// The keys of a grip that takes each pose at its frame.
json gripKeys(const std::vector<std::pair<int, Pose>>& poses) {
    json keys = json::array();
    for (const auto& [frame, pose] : poses) {
        json key = scriptPose(pose);
        key["frame"] = frame;
        keys.push_back(key);
    }
    return keys;
}

/// Both hands hold touch controllers and squeeze from frame 20; each grip follows the keys that `grip` gives for the
/// hand's place along x, -0.1 for the left and 0.1 for the right.
json bothGripsScript(const std::function<json(float)>& grip) {
    json script = headsetScript(0);
    script.erase("captures");
    const json touch = "/interaction_profiles/oculus/touch_controller";
    const json squeeze = {{{"frame", 20}, {"values", {{"/input/squeeze/value", 1}}}}};
    script["hands"] = {{"left", {{"profile", touch}, {"grip", grip(-0.1f)}, {"inputs", squeeze}}},
                       {"right", {{"profile", touch}, {"grip", grip(0.1f)}, {"inputs", squeeze}}}};
    return script;
}

TEST_F(HeadsetInEditor,
       BothGripsTurnTheSceneAboutTheLineBetweenTheHandsByTheShareOfTheirTurnAlongItAndScaleItByTheirSpread) {
    // Both hands squeeze from frame 20. At frame 60 each turns a quarter about an axis at 45 degrees to the line
    // between them, where it stands; over frames 150 to 200 they draw apart to twice their distance.
    const Quat turn = quatFromAxisAngle(normalize(Vec3(1, 0, 1)), kPi / 2);
    const json script = bothGripsScript([&](float x) {
        return gripKeys({{59, {Quat::identity(), Vec3(x, -0.25f, 0), 1}},
                         {60, {turn, Vec3(x, -0.25f, 0), 1}},
                         {150, {turn, Vec3(x, -0.25f, 0), 1}},
                         {200, {turn, Vec3(2 * x, -0.25f, 0), 1}}});
    });
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto headsetFrame = [&] {
        const std::vector<json> frames = headset.logLines("frame");
        return frames.empty() ? int64_t(0) : frames.back()["frame"].get<int64_t>();
    };
    const auto runUntil = [&](int64_t frame) {
        while (headsetFrame() < frame && editor.framesRun() < 2000)
            editor.frame();
        ASSERT_GE(headsetFrame(), frame);
    };
    // The devices' points lie off the grips: they follow the turn, and the scene goes with their midpoint.
    const auto devicesMidpoint = [] {
        return (inputBinder().pose(NamedInput::RugFromPrimaryDevice).position +
                inputBinder().pose(NamedInput::RugFromSupportDevice).position) *
               0.5f;
    };
    runUntil(50);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::CameraModifierVR));
    ASSERT_TRUE(inputBinder().isDown(NamedInput::CameraModifierVR2));
    const Pose held = editor.core().grabCamera().scenePose();
    const Vec3 middleHeld = devicesMidpoint();
    runUntil(140);
    // The scene turns about the line by the turn's projection on it: a quarter turn over the square root of two.
    const Pose turned = editor.core().grabCamera().scenePose();
    const Pose moved = turned * held.inverse();
    EXPECT_NEAR(rotationAngle(moved.rotation), kPi / 2 / std::sqrt(2.f), 5e-4);
    EXPECT_NEAR(std::abs(normalize(moved.rotation.xyz()).x), 1, 1e-4);
    EXPECT_NEAR(length(moved.transformPoint(middleHeld) - devicesMidpoint()), 0, 1e-4);
    EXPECT_NEAR(moved.scale, 1, 1e-4);
    runUntil(300);
    const Pose spread = editor.core().grabCamera().scenePose();
    EXPECT_NEAR(spread.scale / turned.scale, 2, 1e-3);
    EXPECT_NEAR(rotationAngle(spread.rotation * turned.rotation.inverse()), 0, 1e-4);
}

/// Keeps the scene upright while it lives.
struct KeptUpright {
    KeptUpright() { settings::spatialKeepSceneUpright.set(true); }
    ~KeptUpright() { settings::spatialKeepSceneUpright.set(false); }
};

TEST_F(HeadsetInEditor, KeptUprightBothGripsTurnTheSceneOnlyAboutTheVertical) {
    const KeptUpright upright;
    // Both hands squeeze from frame 20. At frame 60 each rolls a quarter about an axis at 45 degrees to the level line
    // between them; over frames 150 to 200 the line swings by a twelfth of a turn about the vertical.
    const Quat roll = quatFromAxisAngle(normalize(Vec3(1, 0, 1)), kPi / 2);
    constexpr float kSwing = kPi / 6;
    const json script = bothGripsScript([&](float x) {
        // The scene's up is the room's +z: the swing takes +x towards +y.
        const Vec3 swung(x * std::cos(kSwing), -0.25f + x * std::sin(kSwing), 0);
        return gripKeys({{59, {Quat::identity(), Vec3(x, -0.25f, 0), 1}},
                         {60, {roll, Vec3(x, -0.25f, 0), 1}},
                         {150, {roll, Vec3(x, -0.25f, 0), 1}},
                         {200, {roll, swung, 1}}});
    });
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto runUntil = [&](size_t frame) { runToHeadsetFrame(headset, editor, frame); };
    runUntil(50);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::CameraModifierVR));
    ASSERT_TRUE(inputBinder().isDown(NamedInput::CameraModifierVR2));
    const Pose held = editor.core().grabCamera().scenePose();
    // The roll about the level line would tilt the scene: kept upright, it turns it not at all.
    runUntil(140);
    const Pose rolled = editor.core().grabCamera().scenePose();
    EXPECT_NEAR(rotationAngle(rolled.rotation * held.rotation.inverse()), 0, 1e-4);
    // The swing of the line about the vertical still turns the scene with it.
    runUntil(300);
    const Quat swung = editor.core().grabCamera().scenePose().rotation * rolled.rotation.inverse();
    EXPECT_NEAR(rotationAngle(swung), kSwing, 1e-3);
    EXPECT_NEAR(normalize(swung.xyz()).z, 1, 1e-4);
}

/// Touch controllers in both hands, each at its grip with its grip squeezed as far as its value, read again at each
/// sync: a test steers them frame by frame.
struct GrabInHeadset : HeadsetInEditor {
    json script() const {
        json steered = rightControllerScript(right);
        // A touch of the stick makes the controllers the input in use.
        steered["hands"]["right"]["inputs"] = {
            {{"frame", 0}, {"values", {{"/input/thumbstick/touch", 1}, {"/input/squeeze/value", rightSqueeze}}}}};
        steered["hands"]["left"] = {{"profile", "/interaction_profiles/oculus/touch_controller"},
                                    {"grip", scriptPose(left)},
                                    {"inputs", {{{"frame", 0}, {"values", {{"/input/squeeze/value", leftSqueeze}}}}}}};
        return steered;
    }
    /// One frame with the hands as they are now.
    void step() {
        headset.setScript(script());
        editor.frame();
    }
    GrabState state() { return editor.core().grabCamera().state(); }
    Pose scene() { return editor.core().grabCamera().scenePose(); }

    Pose right = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    Pose left = Pose::fromPosition({-0.25f, 0.3f, -0.2f});
    float rightSqueeze = 0, leftSqueeze = 0;
    SimulatedHeadset headset{folder, script()};
    EditorHarness editor{{640, 400}};
};

TEST_F(GrabInHeadset, AFlungSceneCoastsOnAfterTheGripLetsGoSlowingEveryFrameUntilItStops) {
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    // The right grip takes hold and flings the scene up, a centimetre a frame, and lets go at full speed.
    rightSqueeze = 1;
    for (int frame = 0; frame < 40; ++frame) {
        right.position.z += 0.01f;
        step();
    }
    ASSERT_EQ(state(), GrabState::Primary);
    const SimilarityLog flung = editor.core().grabCamera().coastVelocity();
    ASSERT_GT(flung.translation.z, 0.005f) << "the grab's motion of a frame";
    const Pose released = scene();
    rightSqueeze = 0;
    // Each frame moves the scene on by the motion of a frame, which fades with a time constant of 0.15 s, until a
    // frame's motion is too small to see.
    const float fade = std::exp(-float(EditorHarness::kFrameSeconds) / 0.15f);
    Vec3 expected = released.position;
    int coasting = 0;
    for (SimilarityLog motion = flung;
         3 * length(motion.rotation) + length(motion.translation) + std::abs(motion.logScale) > 0.0003f;
         motion = motion * fade, ++coasting)
        expected += motion.translation;
    ASSERT_GT(coasting, 10);
    float height = released.position.z;
    for (int frame = 0; frame < coasting; ++frame) {
        step();
        ASSERT_EQ(state(), GrabState::Coasting) << "frame " << frame;
        EXPECT_GT(scene().position.z, height) << "frame " << frame;
        height = scene().position.z;
    }
    EXPECT_LT(distance(scene().position, expected), 1e-4f);
    EXPECT_GT(scene().position.z - released.position.z, 0.05f) << "it coasts well past where the hand let go";
    step();
    EXPECT_EQ(state(), GrabState::Idle);
    const Pose rest = scene();
    runFrames(editor, 10);
    EXPECT_EQ(scene(), rest);
}

TEST_F(GrabInHeadset, TheHandLeftHoldingAfterTwoLetsTheSceneBeForAFrameBeforeItCarriesIt) {
    runFrames(editor, 20);
    rightSqueeze = leftSqueeze = 1;
    for (int frame = 0; frame < 20; ++frame)
        step();
    ASSERT_EQ(state(), GrabState::Both);
    const Pose held = scene();
    // The right lets go as the left sets off sideways, five millimetres a frame.
    rightSqueeze = 0;
    std::vector<GrabState> states;
    std::optional<Vec3> leftAtHold;
    for (int frame = 0; frame < 40; ++frame) {
        left.position.x += 0.005f;
        step();
        states.push_back(state());
        // Until the left takes hold again, the scene stays where both hands held it.
        if (!leftAtHold) EXPECT_EQ(scene(), held) << "frame " << frame;
        if (!leftAtHold && frame > 0 && state() == GrabState::Support)
            leftAtHold = inputBinder().pose(NamedInput::RugFromSupportDevice).position;
    }
    // The frame of the release only takes the left hand's place; 0.03 s of the frames' 1/60 s each hold it off for
    // one frame; then it takes hold anew.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], GrabState::Support);
    EXPECT_NE(states[1], GrabState::Support);
    EXPECT_EQ(states[2], GrabState::Support);
    ASSERT_TRUE(leftAtHold);
    // Held still, the left hand has carried the scene by what it moved since it took hold, and not by the steps
    // before.
    for (int frame = 0; frame < 60; ++frame)
        step();
    const Vec3 carried = scene().position - held.position;
    EXPECT_LT(distance(carried, inputBinder().pose(NamedInput::RugFromSupportDevice).position - *leftAtHold), 1e-4f);
    EXPECT_GT(carried.x, 0.1f);
}

TEST_F(HeadsetInEditor, WithTheHeadsetLeftOutTheControllersAloneCarryTheSceneFrameByFrame) {
    // Controllers without a headset: the session has no picture and ends no frame. The right thumb touches the lower
    // button from frame 5, which makes the controllers the input in use; the hand squeezes from frame 20 and lifts its
    // controller by 0.3 m over frames 40 to 100.
    const ControllersOnly controllersOnly;
    json script = headsetScript(0);
    script.erase("captures");
    script["hands"]["right"] = {
        {"profile", "/interaction_profiles/oculus/touch_controller"},
        {"grip",
         {{{"frame", 40}, {"position", {0.08, -0.15, 0.25}}}, {{"frame", 100}, {"position", {0.08, 0.15, 0.25}}}}},
        {"inputs",
         {{{"frame", 5}, {"values", {{"/input/a/touch", 1}}}},
          {{"frame", 20}, {"values", {{"/input/a/touch", 1}, {"/input/squeeze/value", 1}}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 15);
    ASSERT_TRUE(gVrUtil && gVrUtil->isHeadless());
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    EXPECT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    const float start = inputBinder().pose(NamedInput::RugFromPrimaryDevice).position.z;
    runFrames(editor, 150);
    EXPECT_TRUE(inputBinder().isDown(NamedInput::CameraModifierVR));
    // The headset's +y is the engine's +z.
    EXPECT_NEAR(inputBinder().pose(NamedInput::RugFromPrimaryDevice).position.z - start, 0.3f, 1e-3);
    const Pose scene = editor.core().grabCamera().scenePose();
    EXPECT_NEAR(scene.position.z, 0.3f, 1e-3);
    EXPECT_NEAR(scene.position.x, 0, 1e-3);
    EXPECT_NEAR(scene.position.y, 0, 1e-3);
    const auto sessions = headset.logLines("session");
    ASSERT_FALSE(sessions.empty());
    EXPECT_EQ(sessions.back()["session"], "headless");
    EXPECT_TRUE(headset.logLines("frame").empty());
}

TEST_F(HeadsetInEditor, WhileTheHeadsetCannotTellWhereItIsTheEyesAreDrawnFromWhereTheyWereAndShowTheSceneAsItIsNow) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    stampBallOnceShown(editor);
    // The share of the pixels where each eye sees the ball that show clay.
    const auto ballShown = [&] {
        const Capture drawn = readCapture(captureSoon(editor, headset, script, folder));
        int ball = 0, clay = 0;
        for (int eye = 0; eye < 2; ++eye)
            for (uint32_t y = 0; y < kEyeHeight; ++y)
                for (uint32_t x = 0; x < kEyeWidth; ++x)
                    if (rayMiss(eye, x, y).distance < 0.8f * kBall) {
                        ++ball;
                        clay += drawn.isBrown(eye * kEyeWidth + x, y);
                    }
        return float(clay) / float(std::max(ball, 1));
    };
    EXPECT_GT(ballShown(), 0.99f);
    // The headset keeps its turn but loses its place, and the ball is undone meanwhile.
    script["positionValid"] = false;
    headset.setScript(script);
    runFrames(editor, 5);
    ASSERT_FALSE(gVrUtil->frameViewsValid());
    ASSERT_TRUE(editor.core().editor().undo());
    editor.settle();
    editor.settleSculpting();
    EXPECT_LT(ballShown(), 0.01f);
}

TEST_F(HeadsetInEditor, AControllerThatOnlyTheSecondEyeSeesShowsWholeInThatEye) {
    // The left controller is held 1 m ahead and 0.95 m to the right, beyond the first eye's right edge and well
    // within the second's; from frame 180 it goes behind the head. The right one stays behind the head throughout.
    constexpr int kHeldFrame = 160, kGoneFrame = 260;
    json script = headsetScript(kHeldFrame);
    script["captures"]["frames"] = {kHeldFrame, kGoneFrame};
    const json touch = "/interaction_profiles/oculus/touch_controller";
    const json behind = {0, -0.3, 0.9};
    script["hands"] = {
        {"left",
         {{"profile", touch},
          {"grip", {{{"frame", 180}, {"position", {0.95, 0, -0.5}}}, {{"frame", 200}, {"position", behind}}}}}},
        {"right", {{"profile", touch}, {"grip", {{"position", behind}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 600)
        editor.frame();
    ASSERT_EQ(headset.logLines("capture").size(), 2u);
    ASSERT_EQ(editor.core().controllerModels().models().size(), 2u);

    const Capture held = readCapture(folder / ("frame_" + std::to_string(kHeldFrame) + ".png"));
    const Capture gone = readCapture(folder / ("frame_" + std::to_string(kGoneFrame) + ".png"));
    ASSERT_EQ(held.width, 2 * kEyeWidth);
    const std::array<int, 2> changed = changedPerEye(held, gone);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(kHeldFrame) + ".png"),
                               images.toString() + "/headset-controller-in-second-eye.png",
                               std::filesystem::copy_options::overwrite_existing);
    // At a metre the controller's body covers some 250 of the second eye's pixels; the icons on its buttons alone, a
    // dozen.
    EXPECT_EQ(changed[0], 0) << "the controller lies wholly outside the first eye";
    EXPECT_GT(changed[1], 150) << "the second eye shows the controller's body";
}

TEST_F(HeadsetInEditor, AControllerThatTheHeadsetNeverLocatedIsNotDrawn) {
    // The right controller stays behind the head; the headset never locates the left one. The eyes are captured with
    // the models shown, then with them hidden: neither capture may show a controller.
    constexpr int kShownFrame = 160, kHiddenFrame = 200;
    json script = headsetScript(kShownFrame);
    script["captures"]["frames"] = {kShownFrame, kHiddenFrame};
    script["hands"] = {
        {"right",
         {{"profile", "/interaction_profiles/oculus/touch_controller"}, {"grip", {{"position", {0, -0.3, 0.9}}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    while (headset.logLines("capture").empty() && editor.framesRun() < 600)
        editor.frame();
    ASSERT_EQ(headset.logLines("capture").size(), 1u);
    const auto& models = editor.core().controllerModels().models();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_TRUE(models[0].mesh.get() && models[1].mesh.get()) << "both models have loaded by the first capture";
    settings::handModelShow.set(false);
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 600)
        editor.frame();
    settings::handModelShow.set(true);
    ASSERT_EQ(headset.logLines("capture").size(), 2u);

    const Capture shown = readCapture(folder / ("frame_" + std::to_string(kShownFrame) + ".png"));
    const Capture hidden = readCapture(folder / ("frame_" + std::to_string(kHiddenFrame) + ".png"));
    int changed = 0;
    for (uint32_t y = 0; y < shown.height; ++y)
        for (uint32_t x = 0; x < shown.width; ++x)
            changed += shown.differs(hidden, x, y);
    EXPECT_EQ(changed, 0) << "a model stands where the headset never saw its controller";
}

TEST_F(HeadsetInEditor, EachHandTakesTheModelOfItsControllersKindAndAnotherControllerInTheHandBringsItsOwn) {
    // A touch controller in the left hand and an index controller in the right.
    json script = headsetScript(0);
    script.erase("captures");
    script["reloadEachSync"] = true;
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth",
                            "XR_LOGITECH_mx_ink_stylus_interaction"};
    holdSupportController(script, json::object());
    script["hands"]["right"] = {{"profile", "/interaction_profiles/valve/index_controller"},
                                {"grip", scriptPose(Pose::fromPosition({0.25f, 0.3f, -0.2f}))}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto models = [&] {
        std::vector<std::string> files;
        for (const ControllerModel& model : editor.core().controllerModels().models())
            files.push_back(std::filesystem::path(model.mesh.path().toString()).filename().string());
        return files;
    };
    const std::vector<std::string> controllers{"QuestLeft.glb", "KnucklesRight.glb"};
    editor.frameUntil([&] { return models() == controllers; }, "the models of a touch and an index controller");

    // The right hand puts its controller down and takes up a stylus: the right model follows, the left stays.
    script["hands"]["right"]["profile"] = "/interaction_profiles/logitech/mx_ink_stylus_logitech";
    headset.setScript(script);
    const std::vector<std::string> withStylus{"QuestLeft.glb", "PenRot.glb"};
    editor.frameUntil([&] { return models() == withStylus; }, "the stylus's model in the right hand");
}

TEST_F(HeadsetInEditor, WithCullingFrozenAtTheHeadWhatOnlyTheSecondEyeSeesStaysAndWhatComesIntoViewLaterDoesNot) {
    // As above, the left controller comes beyond the first eye's right edge and within the second's for frames 140 to
    // 200. Then the head turns a quarter to its left, and the same controller comes 1.5 m ahead of it for frames 240
    // to 270, into a view that the frozen culling no longer follows. Otherwise it stays behind the head, and the right
    // one, whose brush no culling takes, stays there throughout.
    constexpr int kBefore = 120, kHeld = 180, kAhead = 260, kAway = 320;
    json script = headsetScript(kBefore);
    script["captures"]["frames"] = {kBefore, kHeld, kAhead, kAway};
    const float half = std::numbers::sqrt2_v<float> / 2;
    script["head"] = {{{"frame", 200}, {"position", {0, 0, kHeadDistance}}, {"orientation", {0, 0, 0, 1}}},
                      {{"frame", 220}, {"position", {0, 0, kHeadDistance}}, {"orientation", {0, half, 0, half}}}};
    const json touch = "/interaction_profiles/oculus/touch_controller";
    const json behind = {0, -0.3, 0.9};
    json left = json::array();
    for (const auto& [from, to, where] :
         {std::tuple{140, 200, json{0.95, 0, -0.5}}, std::tuple{240, 270, json{-1.5, 0, kHeadDistance}}}) {
        left.push_back({{"frame", from - 10}, {"position", behind}});
        left.push_back({{"frame", from}, {"position", where}});
        left.push_back({{"frame", to}, {"position", where}});
        left.push_back({{"frame", to + 10}, {"position", behind}});
    }
    script["hands"] = {{"left", {{"profile", touch}, {"grip", left}}},
                       {"right", {{"profile", touch}, {"grip", {{"position", behind}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    const std::shared_ptr<void> thaw(nullptr, [&live](void*) { live.freezeCulling = false; });
    // Frozen once the headset shows the scene, whose frame camera is then the one that culls.
    ASSERT_TRUE(runUntilVisible(editor));
    editor.frame();
    ASSERT_LT(headset.logLines("frame").size(), size_t(kBefore));
    live.freezeCulling = true;
    while (headset.logLines("capture").size() < 4 && editor.framesRun() < 800)
        editor.frame();
    ASSERT_EQ(headset.logLines("capture").size(), 4u);
    ASSERT_EQ(editor.core().controllerModels().models().size(), 2u);

    const auto capture = [&](int frame) { return readCapture(folder / ("frame_" + std::to_string(frame) + ".png")); };
    const std::array<int, 2> secondEye = changedPerEye(capture(kHeld), capture(kBefore));
    EXPECT_EQ(secondEye[0], 0) << "the controller lies wholly outside the first eye";
    EXPECT_GT(secondEye[1], 150) << "the head's frozen camera takes in the second eye's view";
    // What came into view after the freeze is culled: of the controller only the icons on its buttons stay, which are
    // drawn apart from the meshes and are a few pixels at this distance; its body would cover some eighty.
    const std::array<int, 2> turnedTo = changedPerEye(capture(kAhead), capture(kAway));
    EXPECT_LT(turnedTo[0], 20);
    EXPECT_LT(turnedTo[1], 20);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(kHeld) + ".png"),
                               images.toString() + "/headset-frozen-culling-second-eye.png",
                               std::filesystem::copy_options::overwrite_existing);
}
} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// Every number in the value is finite.
bool allFinite(const json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) return std::ranges::all_of(value, [](const json& item) { return allFinite(item); });
    return true;
}

TEST_F(HeadsetInEditor, AStrokeAGrabAndADuplicateFromThePaletteInTheHeadsetLeaveADocumentThatOpensOnTheDesktop) {
    // The right controller strokes 0.2 m along x with the trigger pulled, then both hands draw the scene out to twice
    // its size, and the palette duplicates the stroked layer. The headset's +y is the engine's +z and its +z the
    // engine's -y.
    constexpr float kReach = 0.2f, kRadius = 0.0625f;
    const json touch = "/interaction_profiles/oculus/touch_controller";
    const auto at = [](int frame, float x, float z) { return json{{"frame", frame}, {"position", {x, 0, z}}}; };
    const auto values = [](int frame, json set) { return json{{"frame", frame}, {"values", std::move(set)}}; };
    json script = headsetScript(100);
    // The script is read again at each sync, so that the palette's steps can be steered once the timeline is over.
    script["reloadEachSync"] = true;
    script["hands"] = {
        {"left",
         {{"profile", touch},
          {"grip", {at(200, -0.1f, 0.2f), at(260, -0.25f, 0.2f)}},
          {"inputs", {values(180, {{"/input/squeeze/value", 1}}), values(300, {{"/input/squeeze/value", 0}})}}}},
        {"right",
         {{"profile", touch},
          {"grip", {at(60, 0, 0.2f), at(120, kReach, 0.2f), at(200, kReach, 0.2f), at(260, 0.35f, 0.2f)}},
          {"inputs",
           {values(50, {{"/input/trigger/value", 1}}), values(140, {{"/input/trigger/value", 0}}),
            values(180, {{"/input/squeeze/value", 1}}), values(300, {{"/input/squeeze/value", 0}})}}}}};
    SimulatedHeadset headset(folder, script);
    ScriptedDialogs dialogs;
    EditorHarness editor{{640, 400}};
    editor.core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    const auto runTo = [&](size_t frame) { runToHeadsetFrame(headset, editor, frame); };
    const auto volumeOf = [](const SculptState& state) { return meshVolume(state) / std::pow(state.resolution, 3); };
    const auto volume = [&] {
        editor.settleSculpting();
        const Editor& document = editor.core().editor();
        return volumeOf(*document.graph().getForm(document.getActiveLayer())->layer->publishedState());
    };
    TransactionStack& undo = editor.core().editor().undoStack();
    const size_t before = undo.top();

    runTo(170);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    const double swept =
        4.0 / 3 * std::numbers::pi * std::pow(kRadius, 3) + std::numbers::pi * kRadius * kRadius * kReach;
    const double stroked = volume();
    EXPECT_NEAR(stroked, swept, 0.02 * swept);
    // Kept for a look: both eyes in the middle of the stroke, with the tail and the tip.
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / "frame_100.png", images.toString() + "/headset-stroke.png",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(undo.top(), before + 1);

    runTo(310);
    EXPECT_NEAR(editor.core().grabCamera().scenePose().scale, 2, 0.01);
    EXPECT_EQ(volume(), stroked) << "the grab changed the document";
    EXPECT_EQ(undo.top(), before + 1);
    // One step takes the stroke back, and one brings it again.
    ASSERT_TRUE(editor.core().editor().undo());
    EXPECT_EQ(volume(), 0);
    ASSERT_TRUE(editor.core().editor().redo());
    EXPECT_NEAR(volume(), stroked, 1e-9);

    // From here the hands are steered: X holds the palette open on the left hand, and the right controller aims at
    // Duplicate and pulls its trigger, which duplicates the stroked layer in one step.
    Editor& document = editor.core().editor();
    if (auto group = EditorXaGroup::open(document, "Select")) document.selectAllInScope(*group);
    const auto layerCount = [&] { return document.graph().children(document.scopeNode()).toVector().size(); };
    ASSERT_EQ(layerCount(), 1u);
    const size_t beforeDuplicate = undo.top();
    workThePalette(editor, headset, script, {SvgIcon::Duplicate});
    editor.settle();
    ASSERT_EQ(layerCount(), 2u);
    EXPECT_EQ(undo.top(), beforeDuplicate + 1);
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(layerCount(), 1u);
    ASSERT_TRUE(document.redo());
    EXPECT_EQ(layerCount(), 2u);

    // X opens the palette again and the trigger presses its quick save. The headset shows no desktop dialog: the new
    // document goes to the save folder under its dated name, and to the next free number when that is taken.
    const Path saveFolder = document.getSaveFolder();
    const auto scenesSaved = [&] { return saveFolder.listFiles("*.zelt"); };
    ASSERT_TRUE(scenesSaved().empty());
    workThePalette(editor, headset, script, {SvgIcon::Disk});
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         document.hasUnsavedChangesToFile() && std::chrono::steady_clock::now() < deadline;)
        editor.waitingFrame();
    editor.settle();
    ASSERT_FALSE(document.hasUnsavedChangesToFile()) << "the palette's quick save did not save";
    EXPECT_TRUE(dialogs.requests.empty()) << "a save dialog stood on the desktop";
    const std::vector<Path> saved = scenesSaved();
    ASSERT_EQ(saved.size(), 1u);
    const Path file = saved.front();
    EXPECT_TRUE(file.filename().starts_with(LocId("FileBrowser.Untitled").text())) << file.toString();
    EXPECT_EQ(document.documentId().titledPath, file);
    // Save As still asks, even in the headset; this one is cancelled and writes nothing.
    dialogs.willChoose({});
    raise(Signal::Scene, SceneEvent::TopBarSaveAs);
    for (int frame = 0; frame < 3 && dialogs.requests.empty(); ++frame)
        editor.frame();
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(scenesSaved().size(), 1u);
    // The saved document on the desktop: the stroke, and only finite numbers in its records.
    const ResultOf<std::vector<std::string>> names = listSubfiles(file);
    ASSERT_TRUE(names.ok());
    int records = 0;
    for (const std::string& name : *names) {
        if (!name.ends_with(".json")) continue;
        const ResultOf<json> record = readJsonSubfile(file, name);
        ASSERT_TRUE(record.ok()) << name;
        EXPECT_TRUE(allFinite(*record)) << name;
        ++records;
    }
    EXPECT_GT(records, 0);
    editor.core().openScene(file);
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         g_arbiter->isBlockingAll() && std::chrono::steady_clock::now() < deadline;)
        editor.waitingFrame();
    editor.settle();
    editor.settleSculpting();
    const Editor& opened = editor.core().editor();
    const std::vector<NodeRef> layers = opened.graph().children(opened.scopeNode()).toVector();
    ASSERT_EQ(layers.size(), 2u) << "the stroked layer and its duplicate";
    for (const NodeRef layer : layers)
        EXPECT_NEAR(volumeOf(*opened.graph().getForm(layer)->layer->publishedState()), stroked, 1e-3 * stroked);
}

TEST_F(HeadsetInEditor, AtTheStartTheFirstTriggerClosesTheWelcomeAndTheNextTriggerStrokeAddsTheSweptClayAsOneStep) {
    // The start ends on the welcome dialog, which stands before the head: a pull outside it closes it, and the scene
    // waits for the dialog in that frame. The next pull strokes 0.2 m along x, the engine's axes scripted as the
    // headset's.
    constexpr float kReach = 0.2f, kRadius = 0.0625f;
    const json touch = "/interaction_profiles/oculus/touch_controller";
    json script = headsetScript(-1);
    script["reloadEachSync"] = true;
    const auto rightHand = [&](Vec3 grip, float trigger) {
        script["hands"]["right"] = {{"profile", touch},
                                    {"grip", scriptPose(Pose::fromPosition(grip))},
                                    {"inputs", {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}}}}}}};
    };
    const Vec3 start{0, -0.2f, 0};
    rightHand(start, 0);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}, true};
    const auto steer = [&](Vec3 grip, float trigger, int frames, std::optional<size_t> capture = {}) {
        rightHand(grip, trigger);
        script["captures"]["frames"] = capture ? json::array({*capture}) : json::array();
        headset.setScript(script);
        for (int frame = 0; frame < frames; ++frame)
            editor.frame();
    };
    while ((gVrUtil->m_sessionState != XR_SESSION_STATE_FOCUSED || !WelcomeDialog::instance().isOpen() ||
            !inputBinder().isDown(NamedInput::SpatialInputInUse)) &&
           editor.framesRun() < 3000)
        editor.frame();
    ASSERT_TRUE(WelcomeDialog::instance().isOpen());
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    editor.core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    Editor& document = editor.core().editor();
    const auto volume = [&] {
        editor.settleSculpting();
        const SculptState& state = *document.graph().getForm(document.getActiveLayer())->layer->publishedState();
        return meshVolume(state) / std::pow(state.resolution, 3);
    };
    const size_t before = document.undoStack().top();

    steer(start, 1, 3);
    steer(start, 0, 3);
    EXPECT_FALSE(WelcomeDialog::instance().isOpen());
    EXPECT_EQ(volume(), 0);
    EXPECT_EQ(document.undoStack().top(), before);
    EXPECT_FALSE(document.hasUnsavedChanges());

    constexpr int kSteps = 30;
    steer(start, 1, 2);
    for (int step = 1; step <= kSteps; ++step)
        steer(start + Vec3(kReach * step / kSteps, 0, 0), 1, 1);
    steer(start + Vec3(kReach, 0, 0), 1, 3);
    steer(start + Vec3(kReach, 0, 0), 0, 3);
    const double swept =
        4.0 / 3 * std::numbers::pi * std::pow(kRadius, 3) + std::numbers::pi * kRadius * kRadius * kReach;
    EXPECT_NEAR(volume(), swept, 0.02 * swept);
    EXPECT_EQ(document.undoStack().top(), before + 1);
    // The title's mark.
    EXPECT_TRUE(document.hasUnsavedChanges());

    // Kept for a look: both eyes with the clay laid, once the headset has written them.
    const size_t shown = headset.logLines("frame").back()["frame"].get<size_t>() + 2;
    steer(start + Vec3(kReach, 0, 0), 0, 6, shown);
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    const std::vector<json> captures = headset.logLines("capture");
    ASSERT_FALSE(captures.empty());
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(captures.back()["file"].get<std::string>(), images.toString() + "/headset-clay.png",
                               std::filesystem::copy_options::overwrite_existing);
}

/// The editor started with the headset, up to the welcome that stands before the head, with the right controller
/// below the head; `steer` moves it and sets its trigger for a number of frames.
struct WelcomeInHeadset {
    explicit WelcomeInHeadset(const std::filesystem::path& folder) : headset(folder, (rightHand(start, 0), script)) {
        while ((gVrUtil->m_sessionState != XR_SESSION_STATE_FOCUSED || !WelcomeDialog::instance().isOpen() ||
                !inputBinder().isDown(NamedInput::SpatialInputInUse)) &&
               editor.framesRun() < 3000)
            editor.frame();
    }
    /// `upper` holds the controller's upper button, the secondary button of the interface.
    void rightHand(const Pose& grip, float trigger, bool upper = false) {
        script["hands"]["right"] = {
            {"profile", "/interaction_profiles/oculus/touch_controller"},
            {"grip", scriptPose(grip)},
            {"inputs",
             {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}, {"/input/b/click", upper ? 1 : 0}}}}}}};
    }
    void steer(const Pose& grip, float trigger, int frames, bool upper = false) {
        rightHand(grip, trigger, upper);
        headset.setScript(script);
        for (int frame = 0; frame < frames; ++frame)
            editor.frame();
    }
    /// Aims the controller at a text shown on a surface in the room and presses the trigger, or the upper button, until
    /// the program reads it; false when the room shows no such text.
    bool pressAt(const std::string& text, bool upper = false) {
        const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
        const auto shown = std::ranges::find_if(
            list.items, [&](const zgui::DrawItem& item) { return item.space && item.text.text.text() == text; });
        if (shown == list.items.end()) return false;
        const SpatialSurface& surface = FormwellSystem::instance()->gui()->spatialSurfaces()[size_t(*shown->space)];
        const Vec3 point = surface.rugFromSurface.transformPoint(
            {shown->contentBox.center() - surface.placement.origin, shown->depth});
        aim = gripAimingAt(aim, interfaceAim(), point, surface.rugFromSurface.zAxis(), 0.25f);
        steer(aim, 0, 4);
        steer(aim, upper ? 0.0f : 1.0f, 3, upper);
        steer(aim, 0, 3);
        editor.settle();
        return true;
    }
    /// Saves the document as `file`, answering the desktop's save dialog.
    void saveSceneAs(const Path& file) {
        ScriptedDialogs dialogs;
        dialogs.willChoose({file.toString()});
        ASSERT_TRUE(editor.core().saveDocument({.saveAs = true, .forceDialog = true}));
        for (int frame = 0; frame < 600 && !file.isFile(); ++frame)
            editor.waitingFrame();
        ASSERT_TRUE(file.isFile());
    }
    /// Frames until the editor has opened a titled scene and nothing waits for it any more, for at most five minutes.
    void waitForTitledScene() {
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             (g_arbiter->isBlockingAll() || !editor.core().editor().documentId().titledPath) &&
             std::chrono::steady_clock::now() < deadline;)
            editor.waitingFrame();
        editor.settle();
    }
    /// Keeps both eyes of the frame after next as `name`.png in the test images, for a look.
    void keepLook(const std::string& name) {
        const size_t kept = headset.logLines("capture").size();
        json captured = script;
        captured["captures"]["frames"] = json::array({headset.logLines("frame").back()["frame"].get<size_t>() + 2});
        headset.setScript(captured);
        while (headset.logLines("capture").size() <= kept && editor.framesRun() < 5000)
            editor.frame();
        headset.setScript(script);
        const std::vector<json> captures = headset.logLines("capture");
        ASSERT_GT(captures.size(), kept);
        const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
        ASSERT_TRUE(images.createDirectory());
        std::filesystem::copy_file(captures.back()["file"].get<std::string>(), images.toString() + "/" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    /// Sweeps the sphere 0.2 m along x with the trigger held, and gives the volume that the active layer then holds.
    double strokeVolume() {
        editor.core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
        constexpr int kSteps = 30;
        steer(start, 1, 2);
        for (int step = 1; step <= kSteps; ++step)
            steer(start * Pose::fromPosition({kReach * step / kSteps, 0, 0}), 1, 1);
        steer(start * Pose::fromPosition({kReach, 0, 0}), 1, 3);
        steer(start * Pose::fromPosition({kReach, 0, 0}), 0, 3);
        editor.settleSculpting();
        const Editor& document = editor.core().editor();
        const SculptState& state = *document.graph().getForm(document.getActiveLayer())->layer->publishedState();
        return meshVolume(state) / std::pow(state.resolution, 3);
    }

    /// Closes the welcome with a pull of the trigger, takes the sphere and holds a stroke out at `reached`; gives the
    /// top of the undo stack from before the stroke.
    size_t holdAStrokeAtReach() {
        steer(start, 1, 3);
        steer(start, 0, 3);
        editor.core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
        const size_t before = editor.core().editor().undoStack().top();
        steer(start, 1, 2);
        steer(reached, 1, 4);
        return before;
    }

    static constexpr float kReach = 0.2f, kRadius = 0.0625f;
    const double swept =
        4.0 / 3 * std::numbers::pi * std::pow(kRadius, 3) + std::numbers::pi * kRadius * kRadius * kReach;
    const Pose start = Pose::fromPosition({0, -0.2f, 0});
    const Pose reached = start * Pose::fromPosition({kReach, 0, 0});
    /// Where `pressAt` last aimed from.
    Pose aim = start;
    json script = [] {
        json script = headsetScript(-1);
        script["reloadEachSync"] = true;
        return script;
    }();
    SimulatedHeadset headset;
    EditorHarness editor{{640, 400}, true};
};

TEST_F(HeadsetInEditor, TheFrontToastRidesThePrimaryHandInThePlaneOfTheNoticesAndTheNextComesForwardForItsOwnTime) {
    constexpr float kTipBack = 1.0f;
    WelcomeInHeadset start(folder);
    // A pull outside the welcome closes it.
    start.steer(start.aim, 1, 3);
    start.steer(start.aim, 0, 3);
    GuiToaster& toaster = GuiToaster::instance();
    toaster.clear();
    const LocString saved("@The scene was saved"), failed("@The file could not be written");
    toaster.toast(ToastVariant::Informative, saved);
    toaster.toast(ToastVariant::Negative, failed);
    const double raised = Clock::seconds();
    start.steer(start.aim, 0, 4);
    const auto inRoom = [](const LocString& text) -> std::optional<zgui::DrawItem> {
        for (const zgui::DrawItem& item : FormwellSystem::instance()->gui()->lastFrame().items)
            if (item.space && item.text.text.text() == text.text()) return item;
        return std::nullopt;
    };
    const auto kindOf = [](const zgui::DrawItem& item) {
        return FormwellSystem::instance()->gui()->spatialSurfaces()[size_t(*item.space)].placement.kind;
    };
    // The more urgent one shows first, alone, with its close button in its row.
    const std::optional<zgui::DrawItem> front = inRoom(failed);
    ASSERT_TRUE(front) << "the headset shows the toast";
    EXPECT_EQ(kindOf(*front), zgui::SpaceKind::PrimaryHand);
    EXPECT_FALSE(inRoom(saved));
    EXPECT_TRUE(std::ranges::any_of(FormwellSystem::instance()->gui()->lastFrame().items, [&](const auto& item) {
        return item.space == front->space && item.look.icon == SvgIcon::PanelClose &&
               item.contentBox.min.x >= front->contentBox.max.x &&
               std::abs(item.contentBox.center().y - front->contentBox.center().y) < front->contentBox.height();
    }));
    // The window lifts a toast 32 units in front of what it stands below; the headset leaves it in that plane.
    EXPECT_LT(front->depth, 32);
    // Held out ahead of the head and tipped back, the hand shows the toast's face to the eyes.
    start.steer({quatFromAxisAngle({1, 0, 0}, kTipBack), {0, -0.15f, -0.35f}, 1}, 0, 3);
    start.keepLook("headset-toast");

    // After its five seconds the next one comes forward, with five of its own from then.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         inRoom(failed) && std::chrono::steady_clock::now() < deadline;)
        start.steer(start.aim, 0, 1);
    EXPECT_GE(Clock::seconds() - raised, 5);
    const std::optional<zgui::DrawItem> next = inRoom(saved);
    ASSERT_TRUE(next) << "the next toast comes forward";
    EXPECT_EQ(kindOf(*next), zgui::SpaceKind::PrimaryHand);
    ASSERT_EQ(toaster.queue().size(), 1u);
    EXPECT_GT(toaster.queue().front().expirySeconds, Clock::seconds() + 4);
    toaster.clear();
}

TEST_F(HeadsetInEditor, AfterNewIsClickedInTheWelcomeTheFirstTriggerStrokeAddsTheSweptClay) {
    // The mouse brings the desktop's interface and its welcome to the window, and clicks New, which leaves the
    // desktop's brush waiting at a gizmo for Apply; the first pull of the trigger after it brings back the controllers
    // and strokes with the headset's free brush.
    WelcomeInHeadset start(folder);
    EditorHarness& editor = start.editor;
    ASSERT_TRUE(WelcomeDialog::instance().isOpen());
    editor.user().moveTo({300, 200});
    editor.settle();
    editor.user().moveTo({320, 210});
    editor.settle();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    clickAt(editor, findDrawnText("WelcomeMenu/New"));
    ASSERT_FALSE(WelcomeDialog::instance().isOpen());
    const Editor& document = editor.core().editor();
    ASSERT_TRUE(editor.core().coordinator()->isApplyInputMode());
    const size_t before = document.undoStack().top();

    EXPECT_NEAR(start.strokeVolume(), start.swept, 0.02 * start.swept);
    EXPECT_EQ(document.undoStack().top(), before + 1);
    // The title's mark.
    EXPECT_TRUE(document.hasUnsavedChanges());
}

TEST_F(HeadsetInEditor, AfterTheTriggerChoosesNewInTheWelcomeTheNextTriggerStrokeAddsTheSweptClay) {
    WelcomeInHeadset start(folder);
    EditorHarness& editor = start.editor;
    ASSERT_TRUE(WelcomeDialog::instance().isOpen());
    // The controller aims at New on the welcome's surface in the room and pulls.
    const std::string& title = wqt::lookup("WelcomeMenu/New");
    const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
    const auto shown =
        std::ranges::find_if(list.items, [&](const zgui::DrawItem& item) { return item.text.text.text() == title; });
    ASSERT_NE(shown, list.items.end());
    ASSERT_TRUE(shown->space);
    const SpatialSurface& surface = FormwellSystem::instance()->gui()->spatialSurfaces()[size_t(*shown->space)];
    const Vec3 onNew =
        surface.rugFromSurface.transformPoint({shown->contentBox.center() - surface.placement.origin, shown->depth});
    const Pose aiming = gripAimingAt(start.start, interfaceAim(), onNew, surface.rugFromSurface.zAxis(), 0.25f);
    start.steer(aiming, 0, 4);
    start.steer(aiming, 1, 3);
    start.steer(aiming, 0, 3);
    editor.settle();
    ASSERT_FALSE(WelcomeDialog::instance().isOpen());
    const Editor& document = editor.core().editor();
    const size_t before = document.undoStack().top();
    start.steer(start.start, 0, 4);

    EXPECT_NEAR(start.strokeVolume(), start.swept, 0.02 * start.swept);
    EXPECT_EQ(document.undoStack().top(), before + 1);
    EXPECT_TRUE(document.hasUnsavedChanges());
}

TEST_F(HeadsetInEditor, AStrokeHeldAsTheSystemMenuTakesTheControllersEndsThereAndAPullThatClosesItLaysNothing) {
    // The runtime gives no input while its own menu has the controllers: the trigger held as the menu opened may be
    // let go in it unseen, so the stroke ends where the controllers went, and does not resume when they come back.
    WelcomeInHeadset start(folder);
    EditorHarness& editor = start.editor;
    const size_t before = start.holdAStrokeAtReach();
    ASSERT_FALSE(WelcomeDialog::instance().isOpen());
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool));
    const Editor& document = editor.core().editor();
    const Pose& reached = start.reached;

    const auto steerUntil = [&](const auto& done) {
        while (!done() && editor.framesRun() < 3000)
            start.steer(reached, 1, 1);
        return done();
    };
    start.script["events"] = {{{"frame", lastHeadsetFrame(start.headset) + 1}, {"type", "focusLost"}}};
    ASSERT_TRUE(steerUntil([] { return gVrUtil->m_sessionState == XR_SESSION_STATE_VISIBLE; }));
    start.steer(reached, 1, 10);
    editor.settleSculpting();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool)) << "the stroke still runs behind the system's menu";
    EXPECT_EQ(document.undoStack().top(), before + 1);

    // The menu goes with the trigger let go: nothing more is laid. A script read again fires its events again, so each
    // holds only the last.
    start.script["events"] = {{{"frame", lastHeadsetFrame(start.headset) + 1}, {"type", "focusRegained"}}};
    start.rightHand(reached, 0);
    start.headset.setScript(start.script);
    while (gVrUtil->m_sessionState != XR_SESSION_STATE_FOCUSED && editor.framesRun() < 3000)
        editor.frame();
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    start.steer(reached, 0, 4);
    editor.settleSculpting();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool));
    EXPECT_EQ(document.undoStack().top(), before + 1);

    // The menu is closed by a pull of the trigger, still held as the focus comes back: that pull was the menu's, and
    // lays nothing until the trigger is let go and pulled again.
    start.script["events"] = {{{"frame", lastHeadsetFrame(start.headset) + 1}, {"type", "focusLost"}}};
    ASSERT_TRUE(steerUntil([] { return gVrUtil->m_sessionState == XR_SESSION_STATE_VISIBLE; }));
    start.steer(reached, 1, 3);
    start.script["events"] = {{{"frame", lastHeadsetFrame(start.headset) + 1}, {"type", "focusRegained"}}};
    start.headset.setScript(start.script);
    while (gVrUtil->m_sessionState != XR_SESSION_STATE_FOCUSED && editor.framesRun() < 3000)
        editor.frame();
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    start.steer(reached, 1, 6);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool)) << "the menu's pull strokes";
    start.steer(reached, 0, 2);
    start.steer(reached, 1, 4);
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Tool)) << "a pull of the trigger after it strokes";
    start.steer(reached, 0, 4);
    editor.settleSculpting();
    EXPECT_EQ(document.undoStack().top(), before + 2);
}

TEST_F(HeadsetInEditor, AStrokeHeldAsTheSessionIsLostEndsThereAndTheTriggerStillHeldInTheNextSessionLaysNothing) {
    // The headset is taken off mid-stroke and put back on: the runtime loses the session and makes a new one once it
    // finds the headset again, with the trigger perhaps still held from the stroke that the loss ended.
    WelcomeInHeadset start(folder);
    EditorHarness& editor = start.editor;
    const size_t before = start.holdAStrokeAtReach();
    ASSERT_FALSE(WelcomeDialog::instance().isOpen());
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool));
    const Editor& document = editor.core().editor();
    const Pose& reached = start.reached;

    // The search for the headset after a loss waits on the clock, not on frames; a loaded machine can take minutes.
    const auto frameUntil = [&](const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            editor.frame();
        return done();
    };
    start.script["events"] = {{{"frame", lastHeadsetFrame(start.headset) + 1}, {"type", "lossPending"}}};
    start.headset.setScript(start.script);
    // A slow frame can tear the lost session down and find the headset again within itself: the session is gone
    // once the one that was lost is no longer held, whether or not a new one stands in its place yet.
    const XrSession lost = gVrUtil->m_session;
    ASSERT_TRUE(frameUntil([lost] { return gVrUtil->m_session != lost; }));
    // Each session counts its own frames: the loss must not fire again in the next one.
    start.script["events"] = json::array();
    start.headset.setScript(start.script);
    editor.settleSculpting();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool)) << "the stroke still runs without a session";
    EXPECT_EQ(document.undoStack().top(), before + 1);

    ASSERT_TRUE(frameUntil([] { return gVrUtil->m_sessionState == XR_SESSION_STATE_FOCUSED; }));
    start.steer(reached, 1, 6);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool)) << "the trigger held from the lost session strokes";
    start.steer(reached, 0, 2);
    start.steer(reached, 1, 4);
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Tool)) << "a pull of the trigger after it strokes";
    start.steer(reached, 0, 4);
    editor.settleSculpting();
    EXPECT_EQ(document.undoStack().top(), before + 2);
}

TEST_F(HeadsetInEditor, AStrokeWhoseControllerTheHeadsetNoLongerLocatesEndsWhereTheControllerWasLastSeen) {
    // The controller leaves the headset's sight, or is switched off, with its trigger still held: the runtime goes on
    // reporting the trigger but no longer locates the controller, whose pose stands where it was last seen.
    WelcomeInHeadset start(folder);
    EditorHarness& editor = start.editor;
    const size_t before = start.holdAStrokeAtReach();
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool));
    const Editor& document = editor.core().editor();
    const Pose seen = inputBinder().pose(NamedInput::RugFromPrimaryDevice);

    start.rightHand(start.reached * Pose::fromPosition({0.1f, 0, 0}), 1);
    start.script["hands"]["right"].erase("grip");
    start.headset.setScript(start.script);
    for (int frame = 0; frame < 6; ++frame)
        editor.frame();
    editor.settleSculpting();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool)) << "the stroke goes on from where the controller was lost";
    EXPECT_EQ(document.undoStack().top(), before + 1) << "the stroke ends as one step";
    EXPECT_EQ(inputBinder().value(NamedInput::PrimaryAction), 0);
    EXPECT_EQ(inputBinder().pose(NamedInput::RugFromPrimaryDevice), seen);
    EXPECT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse)) << "the headset still shows the scene";
}

TEST_F(HeadsetInEditor, InTheHeadsetTheWelcomesOpenShowsTheBrowserWhoseTriggerGoesThroughFoldersAndOpensAChosenScene) {
    // A scene in the save folder, where the browser starts, and an untitled document in its place.
    WelcomeInHeadset start(folder);
    EditorHarness& editor = start.editor;
    ASSERT_TRUE(WelcomeDialog::instance().isOpen());
    const Path file = defaultSaveFolder() / "Bust.zelt";
    ASSERT_TRUE(file.parent().createDirectory());
    ASSERT_NO_FATAL_FAILURE(start.saveSceneAs(file));
    // A folder beside it, with a scene of its own.
    const Path drafts = file.parent() / "Drafts";
    ASSERT_TRUE(drafts.createDirectory());
    ASSERT_TRUE(file.copyTo(drafts / "Old.zelt"));
    editor.core().reset();
    editor.settle();
    const Editor& document = editor.core().editor();
    ASSERT_FALSE(document.documentId().titledPath);

    const auto pullAt = [&](const std::string& text) { return start.pressAt(text); };
    ASSERT_TRUE(pullAt(wqt::lookup("WelcomeMenu/Open")));
    ASSERT_TRUE(OpenFileDialog::instance().isOpen()) << "the headset opens the program's own browser";
    ASSERT_FALSE(WelcomeDialog::instance().isOpen());

    // Kept for a look: the browser before the head.
    ASSERT_NO_FATAL_FAILURE(start.keepLook("headset-browser"));

    const std::string& open = wqt::lookup("VRFile.Open");
    const FileBrowser& browser = OpenFileDialog::instance().browser();
    const auto listed = [&] {
        std::vector<std::string> names;
        for (const FileEntry& entry : browser.listing())
            names.push_back(entry.path.filename());
        return names;
    };
    ASSERT_TRUE(pullAt(file.filename())) << "the scene is listed";
    EXPECT_EQ(browser.selectedFile().toString(), file.toString());
    // Going into a folder shows it read afresh with nothing chosen, so that the Open button does nothing.
    ASSERT_TRUE(pullAt("Drafts")) << "the folder is listed";
    EXPECT_EQ(browser.currentFolder().toString(), drafts.toString());
    EXPECT_FALSE(browser.hasSelectedFile());
    EXPECT_EQ(listed(), std::vector<std::string>{"Old.zelt"});
    ASSERT_TRUE(pullAt(open));
    EXPECT_TRUE(OpenFileDialog::instance().isOpen());
    EXPECT_FALSE(editor.core().editor().documentId().titledPath);
    // The folder above it, by its name in the path or among the favourites, leads back.
    ASSERT_TRUE(pullAt(file.parent().filename()));
    EXPECT_EQ(browser.currentFolder().toString(), file.parent().toString());
    EXPECT_FALSE(browser.hasSelectedFile());
    EXPECT_EQ(listed(), (std::vector<std::string>{"Drafts", file.filename()}));

    ASSERT_TRUE(pullAt(file.filename()));
    EXPECT_TRUE(OpenFileDialog::instance().isOpen()) << "choosing a file keeps the browser";
    ASSERT_TRUE(pullAt(open));
    start.waitForTitledScene();
    EXPECT_FALSE(OpenFileDialog::instance().isOpen());
    ASSERT_TRUE(editor.core().editor().documentId().titledPath);
    EXPECT_EQ(editor.core().editor().documentId().titledPath->toString(), file.toString());
    static_cast<void>(file.remove());
    std::filesystem::remove_all(drafts.toString());
}

TEST_F(HeadsetInEditor, TheWelcomesRecentScenesTakeTheTriggerAndTheirMenuOpensAtTheUpperButtonAndRemovesOne) {
    // Two saved scenes among the recent ones; the welcome stands before the head on its links.
    WelcomeInHeadset start(folder);
    EditorHarness& editor = start.editor;
    ASSERT_TRUE(WelcomeDialog::instance().isOpen());
    const Path bust = defaultSaveFolder() / "Bust.zelt", torso = defaultSaveFolder() / "Torso.zelt";
    ASSERT_TRUE(bust.parent().createDirectory());
    const std::shared_ptr<void> cleanup(nullptr, [&](void*) {
        settings::recentDocuments.set({});
        settings::selectedWelcomeTab.set(0);
        static_cast<void>(bust.remove());
        static_cast<void>(torso.remove());
    });
    ASSERT_NO_FATAL_FAILURE(start.saveSceneAs(bust));
    ASSERT_TRUE(bust.copyTo(torso));
    editor.core().reset();
    editor.settle();
    settings::selectedWelcomeTab.set(0);
    settings::recentDocuments.set({torso.toString(), bust.toString()});
    editor.settle();
    ASSERT_TRUE(WelcomeDialog::instance().isOpen());
    ASSERT_FALSE(editor.core().editor().documentId().titledPath);

    // The trigger on the tab shows the recent scenes by name, and keeps the choice of tab.
    ASSERT_TRUE(start.pressAt(wqt::lookup("Tt.WelcomeMenu.RecentTab")));
    EXPECT_EQ(settings::selectedWelcomeTab.get(), 1);
    const std::string& remove = wqt::lookup("WelcomeMenu.RecentMenuItem.Remove");
    EXPECT_FALSE(start.pressAt(remove)) << "a menu stood open before it was asked for";

    // The upper button on a scene opens its menu in the room.
    ASSERT_TRUE(start.pressAt("Torso", true)) << "the recent tab lists the scene by its name";
    const std::string& showIt = wqt::lookup("WelcomeMenu.RecentItemMenu.ShowInFileBrowser");
    const zgui::DrawList& shown = FormwellSystem::instance()->gui()->lastFrame();
    EXPECT_TRUE(std::ranges::any_of(shown.items, [&](const zgui::DrawItem& item) {
        return item.space && item.text.text.text() == showIt;
    })) << "the menu stands in the room";
    // Kept for a look: the recent tab with the scene's menu before the head.
    ASSERT_NO_FATAL_FAILURE(start.keepLook("headset-welcome-recent"));
    {
        // Its first entry hands the scene to the desktop's file manager, and closes the menu.
        ScriptedDialogs desktop;
        ASSERT_TRUE(start.pressAt(showIt));
        EXPECT_EQ(desktop.opened, std::vector<std::string>{torso.toString()});
        EXPECT_FALSE(start.pressAt(remove)) << "the menu stayed open";
    }

    // Its Remove takes that scene off the list alone.
    ASSERT_TRUE(start.pressAt("Torso", true));
    ASSERT_TRUE(start.pressAt(remove));
    EXPECT_EQ(settings::recentDocuments.get(), std::vector<std::string>{bust.toString()});
    EXPECT_FALSE(start.pressAt("Torso")) << "the removed scene is still listed";
    EXPECT_TRUE(WelcomeDialog::instance().isOpen());
    EXPECT_TRUE(torso.isFile()) << "removing it from the list deleted the file";

    // The trigger on the other opens it, and the welcome goes.
    ASSERT_TRUE(start.pressAt("Bust"));
    start.waitForTitledScene();
    EXPECT_FALSE(WelcomeDialog::instance().isOpen());
    ASSERT_TRUE(editor.core().editor().documentId().titledPath);
    EXPECT_EQ(editor.core().editor().documentId().titledPath->toString(), bust.toString());
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// Where two captures differ in one eye above `rows`: how many pixels, and the box that holds them.
struct Difference {
    int pixels = 0;
    uint32_t left = kEyeWidth, top = kEyeHeight, right = 0, bottom = 0;

    float aspect() const { return pixels ? float(right + 1 - left) / float(bottom + 1 - top) : 0; }
};

Difference differenceInEye(const Capture& a, const Capture& b, int eye, uint32_t rows) {
    Difference difference;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < kEyeWidth; ++x) {
            if (!a.differs(b, eye * kEyeWidth + x, y)) continue;
            ++difference.pixels;
            difference.left = std::min(difference.left, x), difference.right = std::max(difference.right, x);
            difference.top = std::min(difference.top, y), difference.bottom = std::max(difference.bottom, y);
        }
    return difference;
}

float brightness(const PixelImage::Pixel& pixel) {
    return pixel[0] + pixel[1] + pixel[2];
}

TEST_F(HeadsetInEditor, TheWindowShowsWhatTheChosenCameraSeesWhichBothEyesSeeAsAPictureOrTheSteadiedView) {
    // The head stands above the ball, so that the ball lies below the pictures that hang ahead at head height.
    json script = rereadHeadsetScript();
    script["head"]["position"] = {0, 0.3, kHeadDistance};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    editor.core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    editor.user().tap({KeyCode::Space});
    editor.settle();
    editor.settleSculpting();
    // A camera half a metre before the ball looks along its +y axis, a little to the right of the ball and above it,
    // so that it sees the ball to the left of its middle and below it.
    constexpr Vec3 kCamera{0.08f, -0.5f, 0.05f};
    Editor& document = editor.core().editor();
    const NodeRef facing = addCameraAt(document, Pose::fromPosition(kCamera), CameraConfig::perspective(), "Facing");
    FormwellSystem::instance()->gui()->setSupportMenu(AppMode::Model, SupportMenu::Viewport);
    // On surfaces, with the pointer over none, no brush or gizmo shows beside the ball.
    editor.user().tap({KeyCode::B});
    editor.user().moveTo({2, 2});
    editor.settle();

    const auto capture = [&] { return readCapture(captureSoon(editor, headset, script, folder)); };
    const Capture before = capture();
    const PixelImage mirrored = editor.screen();
    EXPECT_TRUE(document.refArt.refArts.empty());

    // Opens the list of desktop views of the viewport panel beside the palette where it shows `shown`, picks `entry`,
    // and lets it take.
    const auto chooseDesktopView = [&](std::string_view shown, std::string_view entry) {
        workThePalette(editor, headset, script, {shown, entry});
        runFrames(editor, 3);
    };
    const std::string preview = wqt::lookup("Setting.Camera.CameraPreview"),
                      fast = wqt::lookup("Setting.Camera.DesktopFast"),
                      steadied = wqt::lookup("Setting.Camera.DesktopSteadied");

    // The viewport panel lists the headset's views and the scene's camera; choosing the camera follows it.
    chooseDesktopView(preview, "Facing");
    ASSERT_TRUE(editor.core().camera().possessedNode().isSameHandle(facing));
    ASSERT_EQ(document.refArt.refArts.size(), 1u);
    const RefArt& live = document.refArt.refArts.front();
    EXPECT_TRUE(live.live);
    ASSERT_TRUE(live.texture.get());
    EXPECT_EQ(live.texture->width(), 640u);
    EXPECT_EQ(live.texture->height(), 400u);
    savePng(*live.texture.get(), "headset-live-image-texture");

    // The window shows the camera's view, with its lens of 45 degrees from top to bottom: the ball where the camera
    // sees its centre, where the headset's first eye saw nothing.
    const PixelImage followed = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-live-image-window");
    const float halfHeight = std::tan(toRadians(45.f) / 2), aspect = 640.f / 400;
    const auto ballX = uint32_t(320 * (1 - kCamera.x / -kCamera.y / (halfHeight * aspect)));
    const auto ballY = uint32_t(200 * (1 + kCamera.z / -kCamera.y / halfHeight));
    EXPECT_GT(brightness(followed.at(ballX, ballY)), brightness(followed.at(ballX, 10)) + 0.1f);
    EXPECT_GT(std::abs(brightness(followed.at(ballX, ballY)) - brightness(mirrored.at(ballX, ballY))), 0.1f);

    // Each eye sees the picture where it hangs, ahead at head height. The ball, its gizmo and the pointer's marks lie
    // more than 26 degrees below the middle of the view, under the rows that are compared.
    constexpr uint32_t kRowsAboveTheBall = 165;
    const std::filesystem::path shownFile = captureSoon(editor, headset, script, folder);
    const Capture shown = readCapture(shownFile);
    for (int eye = 0; eye < 2; ++eye) {
        const Difference picture = differenceInEye(before, shown, eye, kRowsAboveTheBall);
        EXPECT_GT(picture.pixels, 100) << "eye " << eye;
        // The picture has the window's shape, in pixels that the eye's field of view makes wider than they are tall.
        const float pixelsPerTanX = kEyeWidth / (std::tan(kFov[1]) - std::tan(kFov[0]));
        const float pixelsPerTanY = kEyeHeight / (std::tan(kFov[2]) - std::tan(kFov[3]));
        EXPECT_NEAR(picture.aspect(), 640.f / 400 * pixelsPerTanX / pixelsPerTanY, 0.15f)
            << "eye " << eye << ": " << picture.left << ", " << picture.top << " to " << picture.right << ", "
            << picture.bottom;
        // The ball shows to the left of the picture's middle and below it, as the camera sees it.
        Vec2 ball;
        int ballPixels = 0;
        for (uint32_t y = picture.top; y <= picture.bottom; ++y)
            for (uint32_t x = picture.left; x <= picture.right; ++x)
                if (shown.isBrown(eye * kEyeWidth + x, y)) ball += Vec2(float(x), float(y)), ++ballPixels;
        ASSERT_GT(ballPixels, 4) << "eye " << eye;
        ball /= float(ballPixels);
        EXPECT_LT(ball.x, float(picture.left + picture.right) / 2 - 2) << "eye " << eye;
        EXPECT_GT(ball.y, float(picture.top + picture.bottom) / 2 + 1) << "eye " << eye;
    }
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(shownFile, images.toString() + "/headset-live-image.png",
                               std::filesystem::copy_options::overwrite_existing);

    // The headset's own view again: the picture goes, and the window mirrors the first eye.
    chooseDesktopView("Facing", fast);
    EXPECT_FALSE(editor.core().camera().possessedNode());
    EXPECT_TRUE(document.refArt.refArts.empty());
    EXPECT_LT(std::abs(brightness(editor.screen().at(ballX, ballY)) - brightness(mirrored.at(ballX, ballY))), 0.02f);
    const Capture after = capture();
    for (int eye = 0; eye < 2; ++eye)
        EXPECT_EQ(differenceInEye(before, after, eye, kRowsAboveTheBall).pixels, 0) << "eye " << eye;

    // The steadied view shows the scene from a calm camera that looks down a little more widely than the eye; the
    // headset's view mirrors the eye again.
    // Of the scene between the tool panel and the viewport panel, under the header and over the bottom bar.
    const auto pixelsUnlikeTheMirror = [&] {
        const PixelImage shownNow = editor.screen();
        int count = 0;
        for (uint32_t y = 40; y < 360; ++y)
            for (uint32_t x = 160; x < 500; ++x)
                count += std::abs(brightness(shownNow.at(x, y)) - brightness(mirrored.at(x, y))) > 0.05f;
        return count;
    };
    chooseDesktopView(fast, steadied);
    EXPECT_TRUE(steadiedDesktopView());
    EXPECT_GT(pixelsUnlikeTheMirror(), 2000);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-steadied-from-the-panel");
    chooseDesktopView(steadied, fast);
    EXPECT_FALSE(steadiedDesktopView());
    EXPECT_EQ(pixelsUnlikeTheMirror(), 0);

    // The hands take the work back and lift the scene by 0.3 m: the camera goes with the scene, so the window sees
    // the ball where it saw it before.
    chooseDesktopView(fast, "Facing");
    const int64_t now = lastHeadsetFrame(headset);
    liftTheSceneWithTheRightHand(script, now, {-0.08, -0.05, 0.25}, 0.08, 0.25);
    headset.setScript(script);
    // To the lift's last key, and on until the scene stands where the hand took it.
    runUntilHeadsetFrame(editor, headset, now + 100);
    const auto lifted = [&] { return std::abs(editor.core().grabCamera().scenePose().position.z - 0.3f) < 0.01f; };
    for (int frame = 0; frame < 30 && !lifted(); ++frame)
        editor.frame();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_NEAR(editor.core().grabCamera().scenePose().position.z, 0.3f, 0.01f);
    ASSERT_TRUE(editor.core().camera().possessedNode().isSameHandle(facing));
    const PixelImage carried = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-live-image-carried");
    EXPECT_GT(brightness(carried.at(ballX, ballY)), brightness(carried.at(ballX, 10)) + 0.1f);
}

TEST_F(HeadsetInEditor, TheChosenCamerasPictureTakesTheOutputSizeWhileItIsOnAndTheDeskGetsTheWindowsOwnBack) {
    // A wide output, switched on in an earlier Capture session.
    const struct OutputSize {
        OutputSize() {
            settings::renderOutputResolution.set({800, 400});
            settings::useCustomRenderResolution.set(true);
        }
        ~OutputSize() {
            settings::useCustomRenderResolution.set(false);
            settings::renderOutputResolution.set({1920, 1080});
        }
    } output;
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    // The ball at the origin, which a camera half a metre before it sees in the middle of its picture.
    stampBallOnceShown(editor);
    Editor& document = editor.core().editor();
    const NodeRef facing =
        addCameraAt(document, Pose::fromPosition({0, -0.5f, 0}), CameraConfig::perspective(), "Facing");
    FormwellSystem::instance()->gui()->setSupportMenu(AppMode::Model, SupportMenu::Viewport);
    const std::string preview = wqt::lookup("Setting.Camera.CameraPreview"),
                      fast = wqt::lookup("Setting.Camera.DesktopFast");
    const auto chooseDesktopView = [&](std::string_view shown, std::string_view entry) {
        workThePalette(editor, headset, script, {shown, entry});
        runFrames(editor, 3);
    };

    // The camera's picture, in the window and hanging in the headset, has the output's size and shape, also once the
    // palette that shows the size has closed.
    chooseDesktopView(preview, "Facing");
    ASSERT_TRUE(editor.core().camera().possessedNode().isSameHandle(facing));
    ASSERT_EQ(document.refArt.refArts.size(), 1u);
    const RefArt& live = document.refArt.refArts.front();
    ASSERT_TRUE(live.texture.get());
    EXPECT_EQ(live.texture->width(), 800u);
    EXPECT_EQ(live.texture->height(), 400u);
    // Shown whole in the window, the ball as round as the camera sees it, not stretched to another shape.
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-camera-at-output-size");
    const PixelImage window = editor.screen();
    uint32_t left = window.width, right = 0, top = window.height, bottom = 0;
    for (uint32_t y = 0; y < window.height; ++y)
        for (uint32_t x = 0; x < window.width; ++x)
            if (const PixelImage::Pixel& pixel = window.at(x, y);
                pixel[0] > 0.02f && pixel[0] > 1.5f * pixel[2] + 0.01f) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GT(bottom, top + 20) << "the ball shows";
    EXPECT_NEAR(float(right - left) / float(bottom - top), 1, 0.06f)
        << left << ", " << top << " to " << right << ", " << bottom;

    // The headset's own view in the window takes the window's size again, and so does the desk's once the headset is
    // paused, the camera still chosen.
    chooseDesktopView("Facing", fast);
    EXPECT_FALSE(customRenderSize().use) << "with the headset's own view";
    chooseDesktopView(fast, "Facing");
    ASSERT_TRUE(editor.core().camera().possessedNode().isSameHandle(facing));
    EXPECT_TRUE(customRenderSize().use);
    App::instance()->vrPaused = true;
    runFrames(editor, 3);
    EXPECT_FALSE(customRenderSize().use) << "at the desk, in Model mode";
    App::instance()->vrPaused = false;
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// The middle of the clay's pixels in one eye of a capture, in that eye's pixels; none where hardly any shows.
std::optional<Vec2> clayInEye(const Capture& capture, int eye) {
    constexpr int kFewestPixels = 20;
    Vec2 sum;
    int pixels = 0;
    for (uint32_t y = 0; y < kEyeHeight; ++y)
        for (uint32_t x = 0; x < kEyeWidth; ++x)
            if (capture.isBrown(eye * kEyeWidth + x, y)) sum += Vec2(float(x), float(y)), ++pixels;
    if (pixels < kFewestPixels) return std::nullopt;
    return sum / float(pixels);
}

/// The same of the window, whose colours are linear.
/// The mean place of the clay in the window, from `firstRow` down.
std::optional<Vec2> clayInWindow(const PixelImage& image, uint32_t firstRow = 0) {
    constexpr int kFewestPixels = 20;
    Vec2 sum;
    int pixels = 0;
    for (uint32_t y = firstRow; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const PixelImage::Pixel& pixel = image.at(x, y);
            if (pixel[0] > 0.02f && pixel[0] > 1.5f * pixel[2] + 0.01f) sum += Vec2(float(x), float(y)), ++pixels;
        }
    if (pixels < kFewestPixels) return std::nullopt;
    return sum / float(pixels);
}

/// Where the first layer is drawn in the world.
Pose drawnLayer() {
    const std::vector<SculptLayerInstance>& instances = SculptSurfaceRenderer::instance()->layerInstances();
    return instances.empty() ? Pose() : instances.front().scenePose;
}

void expectSamePlace(const Pose& actual, const Pose& expected, std::string_view what) {
    EXPECT_LT(distance(actual.position, expected.position), 1e-4f) << what;
    EXPECT_GT(std::abs(dot(actual.rotation, expected.rotation)), 1 - 1e-6f) << what;
    EXPECT_NEAR(actual.scale, expected.scale, 1e-5f) << what;
}

TEST_F(HeadsetInEditor, AnOrthographicCameraThatTheWindowLooksThroughStillStandsInTheEyes) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));

    // Half a metre ahead of the head, looking up; the window takes its view, which hangs in the room as a picture.
    Editor& document = editor.core().editor();
    const NodeRef flat =
        addCameraAt(document, Pose::fromPosition({0, 0.05f, 0}), CameraConfig{.camType = CameraType::Orthographic});
    editor.core().camera().possess(flat, document.graph());
    runFrames(editor, 10);
    ASSERT_TRUE(editor.core().camera().possessedNode().isSameHandle(flat));
    ASSERT_TRUE(isVrActive());

    // The window would see its body from inside; the wearer sees it from outside, in both eyes: the eyes differ where
    // it stands from the eyes with it hidden, the window still looking through it.
    const Capture shown = keptCapture(editor, headset, script, folder, "headset-orthographic-camera-looked-through");
    document.graph().setHidden(flat, true);
    runFrames(editor, 10);
    ASSERT_TRUE(editor.core().camera().possessedNode().isSameHandle(flat));
    const Capture hidden = readCapture(captureSoon(editor, headset, script, folder));
    const std::array<int, 2> changed = changedPerEye(shown, hidden);
    EXPECT_GT(changed[0], 50);
    EXPECT_GT(changed[1], 50);
}

TEST_F(HeadsetInEditor, ACameraThatTheMoveToolHasSelectedShowsTheEdgesOfWhatItSeesInBothEyesWhereTheSceneIsCarried) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilFocused(editor));

    // Ahead of the head and to its right, turned to look to the left across the eyes: what it sees reaches a metre
    // that way, over the left half of each eye, where nothing else stands.
    Editor& document = editor.core().editor();
    const NodeRef camera = addCameraAt(document, {quatFromAxisAngle(Vec3::unitZ(), kHalfPi), {0.15f, -0.1f, 0}, 1},
                                       CameraConfig::perspective());
    editor.core().coordinator()->setTool(ToolName::Move);
    runFrames(editor, 10);
    const Capture plain = keptCapture(editor, headset, script, folder, "headset-camera-not-selected");
    {
        auto group = EditorXaGroup::open(document, "Select camera");
        document.selectNode(*group, {camera});
    }
    runFrames(editor, 4);
    const Capture selected = keptCapture(editor, headset, script, folder, "headset-camera-selected");
    // The camera while selected, and its edges, take its accent colours, bright blues. Of the columns of an eye from
    // `first` on: how many pixels are such, and their mean row.
    struct Blue {
        int count = 0;
        float row = 0;
    };
    const auto blueOf = [](const Capture& eyes, uint32_t eye, uint32_t first, uint32_t end) {
        Blue blue;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = first; x < end; ++x) {
                const uint8_t* rgb = &eyes.rgba[(size_t(y) * eyes.width + eye * kEyeWidth + x) * 4];
                if (rgb[2] > 150 && rgb[2] > rgb[0] + 60) {
                    ++blue.count;
                    blue.row += float(y);
                }
            }
        if (blue.count > 0) blue.row /= float(blue.count);
        return blue;
    };
    // The left half of each eye shows only the edges; the camera stands in the right half, and the edges meet at its
    // lens, just beside the left half's last columns.
    constexpr uint32_t kMiddle = kEyeWidth / 2, kNearLens = kMiddle - 30;
    for (uint32_t eye = 0; eye < 2; ++eye) {
        EXPECT_EQ(blueOf(plain, eye, 0, kMiddle).count, 0) << "eye " << eye;
        EXPECT_GT(blueOf(selected, eye, 0, kMiddle).count, 40) << "eye " << eye;
    }

    // The hands lift the scene by 8 cm: the edges rise with the camera in both eyes.
    editor.core().grabCamera().setScenePose(Pose::fromPosition({0, 0, 0.08f}));
    runFrames(editor, 4);
    const Capture lifted = keptCapture(editor, headset, script, folder, "headset-camera-selected-scene-lifted");
    for (uint32_t eye = 0; eye < 2; ++eye) {
        const float edgesRise =
            blueOf(selected, eye, kNearLens, kMiddle).row - blueOf(lifted, eye, kNearLens, kMiddle).row;
        const float cameraRises =
            blueOf(selected, eye, kMiddle, kEyeWidth).row - blueOf(lifted, eye, kMiddle, kEyeWidth).row;
        EXPECT_GT(cameraRises, 15) << "eye " << eye;
        EXPECT_NEAR(edgesRise, cameraRises, 4) << "eye " << eye;
    }
}

TEST_F(HeadsetInEditor, AModelTheMoveToolHasSelectedTakesTheSelectionsTintInBothEyesWhereTheSceneIsCarried) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilFocused(editor));

    // A white ring of 5 cm, a quarter of a metre ahead of the head, facing it.
    MeshData data;
    addTorus(data, {}, 0.05f, 0.015f, 24);
    data.materials = {std::nullopt};
    const auto materials = std::make_shared<const ModelMaterials>(ModelMaterials{makeMaterialRef(
        std::make_unique<DefaultMaterial>(DefaultMaterialParams{.diffuseColor = {1, 1, 1, 1}}), "white ring")});
    std::vector<ModelAndInstances> models;
    models.push_back({"ring",
                      ModelBigData::instance().create(std::make_shared<Mesh>(std::move(data)), {}, materials),
                      {Pose{quatFromAxisAngle(Vec3::unitX(), kHalfPi), {0, -0.25f, 0}, 1}}});
    Editor& document = editor.core().editor();
    NodeRef ring;
    {
        auto group = EditorXaGroup::open(document, "Add ring");
        ring = document.addModels(*group, {}, std::move(models));
        document.clearSelection(*group);
    }
    ASSERT_TRUE(ring);
    editor.core().coordinator()->setTool(ToolName::Move);
    runFrames(editor, 10);
    // Of each eye: the pixels of the ring, lit more than the background, and of those the bluish ones, with their mean
    // row.
    struct Ring {
        int lit = 0, blue = 0;
        float row = 0;
    };
    const auto ringOf = [](const Capture& eyes, uint32_t eye) {
        Ring ring;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const uint8_t* rgb = &eyes.rgba[(size_t(y) * eyes.width + eye * kEyeWidth + x) * 4];
                if (std::max({rgb[0], rgb[1], rgb[2]}) < 60) continue;
                ++ring.lit;
                ring.row += float(y);
                ring.blue += rgb[2] > rgb[0] + 40 ? 1 : 0;
            }
        if (ring.lit > 0) ring.row /= float(ring.lit);
        return ring;
    };
    const Capture plain = keptCapture(editor, headset, script, folder, "headset-model-not-selected");
    {
        auto group = EditorXaGroup::open(document, "Select ring");
        document.selectNode(*group, {ring});
    }
    runFrames(editor, 4);
    const Capture selected = keptCapture(editor, headset, script, folder, "headset-model-selected");
    editor.core().grabCamera().setScenePose(Pose::fromPosition({0, 0, 0.05f}));
    runFrames(editor, 4);
    const Capture lifted = keptCapture(editor, headset, script, folder, "headset-model-selected-scene-lifted");
    for (uint32_t eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(testing::Message() << "eye " << eye);
        const Ring before = ringOf(plain, eye), chosen = ringOf(selected, eye), carried = ringOf(lifted, eye);
        ASSERT_GT(before.lit, 300);
        EXPECT_LT(before.blue, before.lit / 20) << "white while not selected";
        EXPECT_GT(chosen.blue, chosen.lit / 2) << "tinted while selected";
        // Five centimetres at a quarter of a metre: some 25 rows.
        EXPECT_GT(chosen.row - carried.row, 15) << "it rises with the scene";
        EXPECT_GT(carried.blue, carried.lit / 2);
    }
}

TEST_F(HeadsetInEditor, InstanceBoundsStandRoundTheBallInBothEyesWhereTheHandsCarriedTheScene) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_NO_FATAL_FAILURE(stampBallOnceShown(editor));
    ASSERT_TRUE(runUntilFocused(editor));
    const std::shared_ptr<void> restore(nullptr, [](void*) { devTweaks().showInstanceBounds = false; });
    // Lifted by 8 cm, some 25 rows of each eye.
    editor.core().grabCamera().setScenePose(Pose::fromPosition({0, 0, 0.08f}));
    runFrames(editor, 4);
    const Capture plain = readCapture(captureSoon(editor, headset, script, folder));
    devTweaks().showInstanceBounds = true;
    const Capture bounded = keptCapture(editor, headset, script, folder, "headset-instance-bounds");
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(testing::Message() << "eye " << eye);
        const std::optional<Vec2> clay = clayInEye(plain, eye);
        ASSERT_TRUE(clay);
        // The box's white, where the eye showed no white before.
        int white = 0;
        Vec2 sum, low(kInfinity), high(-kInfinity);
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const size_t at = (size_t(y) * bounded.width + uint32_t(eye) * kEyeWidth + x) * 4;
                const auto isWhite = [&](const Capture& eyes) {
                    return std::min({eyes.rgba[at], eyes.rgba[at + 1], eyes.rgba[at + 2]}) > 200;
                };
                if (!isWhite(bounded) || isWhite(plain)) continue;
                ++white;
                const Vec2 pixel{float(x), float(y)};
                sum += pixel;
                low = min(low, pixel);
                high = max(high, pixel);
            }
        ASSERT_GT(white, 100);
        EXPECT_TRUE(low.x < clay->x && clay->x < high.x && low.y < clay->y && clay->y < high.y);
        // The box is centred on the ball, as far as its axes from the ball's centre let the mean stray.
        EXPECT_LT(length(sum / float(white) - *clay), 6.f) << (sum / float(white)).x << ", " << (sum / float(white)).y;
    }
}

TEST_F(HeadsetInEditor, TheMouseLeavesTheSceneWhereTheHandsCarriedItInTheEyesInTheWindowAndInTheCameraPreview) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilFocused(editor));
    stampBallWithTheMouse(editor);
    // A camera half a metre before the ball looks at it along its +y axis.
    constexpr Vec3 kCamera{0, -0.5f, 0};
    Editor& document = editor.core().editor();
    ASSERT_TRUE(addCameraAt(document, Pose::fromPosition(kCamera), CameraConfig::perspective(), "Facing"));
    editor.settle();
    const Pose resting = drawnLayer();
    const std::optional<Vec2> restingInEye = clayInEye(readCapture(captureSoon(editor, headset, script, folder)), 0);
    ASSERT_TRUE(restingInEye);

    // The right hand squeezes and lifts the scene by 0.3 m, holds still, lets go and goes behind the head, where its
    // brush leaves the eyes to the ball.
    const int64_t now = lastHeadsetFrame(headset);
    const json behind = {0.3, 0, 0.9};
    liftTheSceneWithTheRightHand(script, now, behind, 0.3, 0.1);
    json& right = script["hands"]["right"];
    right["grip"].push_back({{"frame", now + 140}, {"position", {0.3, 0.15, 0.1}}});
    right["grip"].push_back({{"frame", now + 160}, {"position", behind}});
    right["inputs"].push_back(
        {{"frame", now + 120}, {"values", {{"/input/thumbstick/touch", 1}, {"/input/squeeze/value", 0}}}});
    headset.setScript(script);
    runUntilHeadsetFrame(editor, headset, now + 200);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    const Pose carried = editor.core().grabCamera().scenePose();
    ASSERT_NEAR(carried.position.z, 0.3f, 0.01f);
    const Pose carriedLayer = drawnLayer();
    expectSamePlace(carriedLayer, carried * resting, "the layer goes with the hands");
    const std::filesystem::path carriedFile = captureSoon(editor, headset, script, folder);
    const Capture carriedEyes = readCapture(carriedFile);
    const PixelImage carriedWindow = editor.screen();
    ASSERT_TRUE(clayInWindow(carriedWindow));

    // The mouse takes the work: the scene stays where the hands left it, in both eyes and in the window that mirrors
    // the first one.
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    editor.user().moveTo({2, 2});
    editor.settle();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    expectSamePlace(editor.core().grabCamera().scenePose(), carried, "the grab");
    expectSamePlace(drawnLayer(), carriedLayer, "the layer");
    expectSamePlace(inputBinder().pose(NamedInput::RugFromScene), carried, "the tools' scene");
    const std::filesystem::path mouseFile = captureSoon(editor, headset, script, folder);
    const Capture mouseEyes = readCapture(mouseFile);
    for (int eye = 0; eye < 2; ++eye) {
        const std::optional<Vec2> before = clayInEye(carriedEyes, eye), after = clayInEye(mouseEyes, eye);
        ASSERT_TRUE(before && after) << "eye " << eye;
        EXPECT_LT(length(*after - *before), 1.f) << "eye " << eye << ": " << after->x << ", " << after->y;
    }
    // The ball was lifted well above where it rested.
    EXPECT_LT(clayInEye(mouseEyes, 0)->y, restingInEye->y - 40);
    // The mouse brings the window's menus, over the top of the picture: the clay is compared below them.
    float menusEnd = 0;
    for (const zgui::DrawItem& item : zgui::gui().engine().drawList().items)
        if (!item.space) menusEnd = std::max(menusEnd, windowBoxOf(item).max.y);
    const auto belowMenus = uint32_t(std::ceil(menusEnd));
    const PixelImage window = editor.screen();
    const std::optional<Vec2> mouseInWindow = clayInWindow(window, belowMenus),
                              carriedInWindow = clayInWindow(carriedWindow, belowMenus);
    ASSERT_TRUE(mouseInWindow && carriedInWindow);
    EXPECT_LT(length(*mouseInWindow - *carriedInWindow), 1.f) << mouseInWindow->x << ", " << mouseInWindow->y;
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    for (const auto& [file, name] : {std::pair{carriedFile, "by-the-hands"}, std::pair{mouseFile, "with-the-mouse"}})
        std::filesystem::copy_file(file, images.toString() + "/headset-carried-scene-" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-carried-scene-window");

    // The viewport panel's camera, rested on in its list of the window's views, is previewed from where the scene
    // carries it, and sees the ball in the middle of its picture.
    FormwellSystem::instance()->gui()->setSupportMenu(AppMode::Model, SupportMenu::Viewport);
    editor.frame();
    ASSERT_NO_FATAL_FAILURE(
        workThePalette(editor, headset, script, {wqt::lookup("Setting.Camera.CameraPreview")}, "Facing"));
    CameraHoverPreview& preview = editor.core().cameraPreview();
    constexpr int kDwellFrames = 40;
    for (int frame = 0; frame < kDwellFrames && !preview.target(); ++frame)
        editor.frame();
    editor.frame();
    ASSERT_TRUE(preview.target()) << "the preview shows";
    expectSamePlace(preview.camera().eyePose, carried * Pose::fromPosition(kCamera), "the preview's camera");
    const PixelImage picture = readPixels(*preview.target()->colorTexture());
    const uint32_t row = picture.height / 2;
    EXPECT_FALSE(pixelNear(picture.at(picture.width / 2, row), picture.at(2, row), 0.02f)) << "the ball in the middle";
    savePng(*preview.target()->colorTexture(), "headset-carried-scene-camera-preview");
}

TEST_F(HeadsetInEditor, TheDotAtThePivotOfTheMousesCameraStandsWhereTheHandsCarriedTheScene) {
    // The right hand lifts the scene by 0.3 m and lets go; then the mouse turns the camera with Alt held.
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilFocused(editor));
    const int64_t now = lastHeadsetFrame(headset);
    liftTheSceneWithTheRightHand(script, now, {-0.3, 0, 0.1}, 0.3, 0.1);
    script["hands"]["right"]["inputs"].push_back(
        {{"frame", now + 120}, {"values", {{"/input/thumbstick/touch", 1}, {"/input/squeeze/value", 0}}}});
    headset.setScript(script);
    runUntilHeadsetFrame(editor, headset, now + 160);
    const Pose carried = editor.core().grabCamera().scenePose();
    ASSERT_NEAR(carried.position.z, 0.3f, 0.01f);

    ScriptedUser& user = editor.user();
    user.moveTo({100, 100});
    editor.settle();
    user.moveTo({200, 200});
    editor.settle();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    // While the headset has the focus the window shows no view, and the mouse has only its menus: Alt starts no turn.
    user.press(KeyCode::LeftAlt);
    editor.settle();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Camera));
    EXPECT_FALSE(FormwellSystem::instance()->gui()->isOutOfReach());
    user.release(KeyCode::LeftAlt);
    editor.settle();
    // The turn starts on the window's view while the headset has lost the focus, and goes on once it has it again.
    gVrUtil->m_sessionState = XR_SESSION_STATE_VISIBLE;
    runFrames(editor, 3);
    ASSERT_TRUE(FormwellSystem::instance()->gui()->isOutOfReach()) << "the pointer rests on the view";
    user.press(KeyCode::LeftAlt);
    user.press(MouseButton::Left);
    user.moveTo({240, 200});
    editor.settle();
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Camera));
    gVrUtil->m_sessionState = XR_SESSION_STATE_FOCUSED;
    user.moveTo({250, 200});
    editor.settle();
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Camera));

    // Once it has faded in, the dot is drawn at the pivot as the scene stands in the room, as large as a gizmo handle
    // there shows it.
    const auto fade = [&] {
        const float* fade = editor.core().guides().markerFade(markerKey("CameraPivotPos"));
        return fade ? *fade : 0.f;
    };
    while (fade() < 1 && editor.framesRun() < 3000)
        editor.frame();
    ASSERT_EQ(fade(), 1);
    // So are the axes of the camera's own space, once the developers' Spaces window shows it.
    debugSpaceSwitches[DebugSpace::ZindleCamera] = true;
    const std::shared_ptr<void> hideSpace(nullptr, [](void*) { debugSpaceSwitches[DebugSpace::ZindleCamera] = false; });
    std::vector<PrimitiveVertex> drawn;
    mainThreadExecutor().add([&] {
        drawn = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Opaque).vertices;
    });
    editor.frame();
    const OrbitCamera& camera = editor.core().camera();
    expectSamePlace(editor.core().grabCamera().scenePose(), carried, "the mouse leaves the scene where it was");
    const Vec3 pivot = carried.transformPoint(camera.pivot());
    const float radius = 0.0025f * editor.core().coordinator()->toolShared().gizmoHandles.viewScale(camera.pivot()) *
                         std::abs(carried.scale);
    ASSERT_GT(radius, 0);
    size_t onTheDot = 0;
    for (const PrimitiveVertex& vertex : drawn)
        onTheDot += std::abs(distance(vertex.position, pivot) - radius) < 1e-4f ? 1 : 0;
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-carried-pivot-dot");
    EXPECT_GT(onTheDot, 20u) << "of " << drawn.size() << " vertices, about " << pivot.x << ", " << pivot.y << ", "
                             << pivot.z;
    const Vec3 eye = carried.transformPoint(camera.getPose().position);
    EXPECT_TRUE(std::ranges::any_of(
        drawn, [&](const PrimitiveVertex& vertex) { return distance(vertex.position, eye) < 1e-4f; }))
        << "the camera's axes start at " << eye.x << ", " << eye.y << ", " << eye.z;
    user.release(MouseButton::Left);
    user.release(KeyCode::LeftAlt);
    editor.settle();
}

TEST_F(HeadsetInEditor, PausedOrUnfocusedTheSceneLiesOnTheDeskAndAWindowInTheHeadsetsSteadSeesItAsTheDesktopDoes) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilFocused(editor));
    stampBallWithTheMouse(editor);
    const Pose resting = drawnLayer();
    // The hands carried the scene off, turned it and made it twice as large.
    const Pose carried{normalize(quatFromAxisAngle({0, 0, 1}, 0.5f)), {0.1f, 0.6f, -0.2f}, 2};
    editor.core().grabCamera().setScenePose(carried);
    runFrames(editor, 3);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    expectSamePlace(drawnLayer(), carried * resting, "with the mouse in the headset");

    const struct {
        const char* state;
        std::function<void(bool)> enter;
        bool carriedThere;
        /// The window shows the desktop camera's view rather than the first eye's.
        bool desktopView;
    } cases[] = {
        {"paused", [](bool on) { App::instance()->vrPaused = on; }, false, true},
        {"unfocused",
         [](bool on) { gVrUtil->m_sessionState = on ? XR_SESSION_STATE_VISIBLE : XR_SESSION_STATE_FOCUSED; }, false,
         false},
        {"stood in for by the window", [](bool on) { settings::fakeHeadless.set(on); }, true, true},
    };
    for (const auto& [state, enter, carriedThere, desktopView] : cases) {
        enter(true);
        runFrames(editor, 3);
        const Pose worldFromScene = carriedThere ? carried : Pose();
        expectSamePlace(drawnLayer(), worldFromScene * resting, state);
        expectSamePlace(inputBinder().pose(NamedInput::RugFromScene), worldFromScene, state);
        if (desktopView) {
            // The ball of the first stamp stands at the scene's origin, where the desktop camera sees it.
            const PixelImage window = editor.screen();
            savePng(*editor.app().offscreenWindow()->colorTexture(),
                    std::string("headset-scene-") + (carriedThere ? "stood-in-for" : "paused"));
            const std::optional<Vec2> ball = clayInWindow(window);
            ASSERT_TRUE(ball) << state;
            EXPECT_LT(length(*ball - editor.pixelAt({})), 2.f) << state << ": " << ball->x << ", " << ball->y;
        }
        enter(false);
        runFrames(editor, 3);
        expectSamePlace(drawnLayer(), carried * resting, std::string("after ") + state);
    }
}

TEST_F(HeadsetInEditor, StoodInForByTheWindowWithTheControllersInUseTheWindowShowsTheSceneFromTheHead) {
    json script = rereadHeadsetScript();
    // Without the headset's picture the head stands behind the two controllers, looking between them: here from a
    // little to the right of the scene's origin, which the desktop camera keeps in the middle of the window.
    const auto holdControllers = [&](float supportTrigger) {
        const json touch = "/interaction_profiles/oculus/touch_controller";
        script["hands"]["right"] = {{"profile", touch}, {"grip", {{"position", {0.4, 0, 0.3}}}}};
        script["hands"]["left"] = {
            {"profile", touch},
            {"grip", {{"position", {-0.2, 0, 0.3}}}},
            {"inputs", {{{"frame", 0}, {"values", {{"/input/trigger/value", supportTrigger}}}}}}};
    };
    holdControllers(0);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilFocused(editor));
    stampBallWithTheMouse(editor);
    // The move tool shows no brush at the controller, which would look like clay.
    editor.core().coordinator()->switchTool(editor.core().editor(), ToolName::Move);
    struct StoodInFor {
        StoodInFor() { settings::fakeHeadless.set(true); }
        ~StoodInFor() { settings::fakeHeadless.set(false); }
    } stoodInFor;
    runFrames(editor, 5);
    // A pull of the support hand's trigger gives the controllers the input.
    for (const float trigger : {1.f, 0.f}) {
        holdControllers(trigger);
        headset.setScript(script);
        runFrames(editor, 5);
    }
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));

    const PixelImage window = editor.screen();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-stood-in-for-controllers");
    const Vec3 origin = inputBinder().pose(NamedInput::RugFromScene).transformPoint({});
    const Vec4 clip = editor.core().grabCamera().mirrorCamera().viewProjection * Vec4(origin, 1);
    const std::optional<Vec2> ball = clayInWindow(window);
    ASSERT_TRUE(ball);
    const Vec2 fromHead{(clip.x / clip.w + 1) / 2 * float(window.width),
                        (clip.y / clip.w + 1) / 2 * float(window.height)};
    EXPECT_LT(length(*ball - fromHead), 3.f)
        << ball->x << ", " << ball->y << " for " << fromHead.x << ", " << fromHead.y;
    EXPECT_GT(length(*ball - editor.pixelAt({})), 20.f) << "the window does not show the desktop camera's view";
}

TEST_F(HeadsetInEditor, ThePatchDemosBoxStandsInTheSceneWhereTheHandsCarriedItAndItsWireframeShowsInBothEyes) {
    settings::enableImguiHomeButton.set(true);
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    // Tall enough for the whole developer menu.
    EditorHarness editor{{640, 720}};
    ASSERT_TRUE(runUntilFocused(editor));
    // The demo's box lies flat in the scene, a metre along x, 2 by 1 across at half size. The hands made the scene a
    // fifth as large and stood it up with the box straight ahead of the head, facing the eyes.
    constexpr float kSceneScale = 0.2f;
    editor.core().grabCamera().setScenePose({quatFromAxisAngle({1, 0, 0}, kPi / 2), {-kSceneScale, 0, 0}, kSceneScale});
    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::Patch renderer UI");
    runFrames(editor, 2);
    const Capture without = readCapture(captureSoon(editor, headset, script, folder));
    windows.activate("Patch renderer UI", {"Instantiate rounded box"});
    const std::filesystem::path shown = captureSoon(editor, headset, script, folder);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(shown, images.toString() + "/headset-patch-demo.png",
                               std::filesystem::copy_options::overwrite_existing);
    const Difference box = differenceInEye(without, readCapture(shown), 0, kEyeHeight);
    ASSERT_GT(box.pixels, 500);
    // Straight ahead of the head, as the first eye sees it from left of the head's middle, 0.2 by 0.1 m across at
    // half a metre.
    const float tanLeft = std::tan(kFov[0]), tanRight = std::tan(kFov[1]);
    const float tanUp = std::tan(kFov[2]), tanDown = std::tan(kFov[3]);
    const float pixelsPerTanX = kEyeWidth / (tanRight - tanLeft), pixelsPerTanY = kEyeHeight / (tanUp - tanDown);
    const float aheadX = (kIpd / 2 / kHeadDistance - tanLeft) * pixelsPerTanX, aheadY = tanUp * pixelsPerTanY;
    EXPECT_NEAR(float(box.left + box.right + 1) / 2, aheadX, 4.f);
    EXPECT_NEAR(float(box.top + box.bottom + 1) / 2, aheadY, 4.f);
    EXPECT_NEAR(float(box.right + 1 - box.left), 0.2f / kHeadDistance * pixelsPerTanX, 8.f);
    // The second eye, whose field is the first's mirror image, sees it from right of the head's middle.
    const Difference second = differenceInEye(without, readCapture(shown), 1, kEyeHeight);
    EXPECT_GT(second.pixels, 500);
    const float secondAheadX = (-kIpd / 2 / kHeadDistance + tanRight) * pixelsPerTanX;
    EXPECT_NEAR(float(second.left + second.right + 1) / 2, secondAheadX, 4.f);
    EXPECT_NEAR(float(second.top + second.bottom + 1) / 2, aheadY, 4.f);

    // In wireframe mode both eyes see the lines of the box's grids where they saw the box, with the background between
    // them. Near enough for the cells of its face's grid to be some pixels across, the box is three times as large.
    editor.core().grabCamera().setScenePose(
        {quatFromAxisAngle({1, 0, 0}, kPi / 2), {-3 * kSceneScale, 0, 0}, 3 * kSceneScale});
    const Capture solid = readCapture(captureSoon(editor, headset, script, folder));
    windows.activate("Patch renderer UI", {"Wireframe mode"});
    ASSERT_TRUE(GuiRenderingSystem::instance()->patchRenderer->wireframe);
    const std::filesystem::path lines = captureSoon(editor, headset, script, folder);
    std::filesystem::copy_file(lines, images.toString() + "/headset-patch-demo-wireframe.png",
                               std::filesystem::copy_options::overwrite_existing);
    const Capture wire = readCapture(lines);
    for (const int eye : {0, 1}) {
        SCOPED_TRACE(eye);
        const Difference whole = differenceInEye(without, solid, eye, kEyeHeight);
        const Difference between = differenceInEye(solid, wire, eye, kEyeHeight);
        EXPECT_GT(between.pixels, whole.pixels / 20);
        EXPECT_GE(between.left, whole.left);
        EXPECT_LE(between.right, whole.right + 1);
        EXPECT_GE(between.top, whole.top);
        EXPECT_LE(between.bottom, whole.bottom + 1);
        uint32_t background = 0;
        for (uint32_t y = between.top; y <= between.bottom; ++y)
            for (uint32_t x = between.left; x <= between.right; ++x)
                background +=
                    wire.differs(solid, eye * kEyeWidth + x, y) && !wire.differs(without, eye * kEyeWidth + x, y);
        EXPECT_GT(background, uint32_t(whole.pixels / 80)) << "the background shows between the lines";
    }
    windows.activate("Patch renderer UI", {"Wireframe mode"});
    EXPECT_FALSE(GuiRenderingSystem::instance()->patchRenderer->wireframe);
    settings::enableImguiHomeButton.set(false);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(HeadsetInEditor, TheTopBarPausesTheHeadsetWhoseSessionGoesOnWithoutAPictureAndResumesIt) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{960, 540}};
    ASSERT_TRUE(runUntilFocused(editor));
    // The mouse takes the work back from the headset.
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    ASSERT_TRUE(findDrawnText("Menu.Vr.Status.active"));
    const auto layersSince = [&](size_t first) {
        std::vector<size_t> counts;
        const auto frames = headset.logLines("frame");
        for (size_t i = first; i < frames.size(); ++i)
            counts.push_back(frames[i]["layers"].size());
        return counts;
    };

    clickAt(editor, findDrawnIcon(zgui::SvgIcon::PauseCircle));
    ASSERT_TRUE(App::instance()->vrPaused);
    const size_t paused = headset.logLines("frame").size();
    for (int frame = 0; frame < 5; ++frame)
        editor.frame();
    // The session keeps its frames, and its focus, but the headset is given no picture.
    const std::vector<size_t> whilePaused = layersSince(paused);
    ASSERT_GE(whilePaused.size(), size_t(5));
    EXPECT_TRUE(std::ranges::all_of(whilePaused, [](size_t layers) { return layers == 0; }));
    EXPECT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    EXPECT_TRUE(findDrawnText("Menu.Vr.Status.paused"));

    clickAt(editor, findDrawnIcon(zgui::SvgIcon::PlayCircle));
    EXPECT_FALSE(App::instance()->vrPaused);
    const size_t resumed = headset.logLines("frame").size();
    for (int frame = 0; frame < 5; ++frame)
        editor.frame();
    const std::vector<size_t> afterResume = layersSince(resumed);
    ASSERT_FALSE(afterResume.empty());
    EXPECT_GT(afterResume.back(), size_t(0));
    // The headset that shows the scene again has the work, and the window shows no menus until the mouse takes it.
    EXPECT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    EXPECT_FALSE(findDrawnText("Menu.Vr.Status.active"));
    editor.user().moveTo({100, 100});
    editor.settle();
    EXPECT_TRUE(findDrawnText("Menu.Vr.Status.active"));

    // The pause command does the same while the headset has the focus, and only then.
    const auto command = [&](Signal signal) {
        raise(signal);
        for (int frame = 0; frame < 3; ++frame)
            editor.frame();
        return App::instance()->vrPaused;
    };
    EXPECT_TRUE(command(Signal::TogglePauseVRWithFKey));
    EXPECT_FALSE(command(Signal::TogglePauseVR));
    gVrUtil->m_sessionState = XR_SESSION_STATE_VISIBLE;
    EXPECT_FALSE(command(Signal::TogglePauseVR));
}

TEST_F(HeadsetInEditor, TheTopBarStartsVrForAProgramStartedWithoutIt) {
    settings::vr.set(false);
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{960, 540}};
    runFrames(editor, 3);
    ASSERT_FALSE(gVrUtil);
    ASSERT_TRUE(findDrawnText("Menu.Vr.Status.undetected"));
    clickAt(editor, findDrawnIcon(zgui::SvgIcon::Cancel));
    ASSERT_TRUE(VrUtil::hasSystem());
    // The headset found by the press gets its session, as one found at the start would.
    EXPECT_TRUE(runUntilFocused(editor));
    EXPECT_EQ(headset.logLines("session").size(), 1u);
}

TEST_F(HeadsetInEditor, TheTopBarRestartsAHeadsetWhoseSessionTheRuntimeEnded) {
    json script = headsetScript(0);
    script.erase("captures");
    // The user leaves VR from the runtime's own menu.
    script["events"] = {{{"frame", 30}, {"type", "exit"}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{960, 540}};
    ASSERT_TRUE(runUntilFocused(editor));
    editor.frameUntil([] { return gVrUtil->m_exiting; }, "the runtime to end the session");
    EXPECT_EQ(gVrUtil->m_session, XR_NULL_HANDLE);
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    // The headset went with its session: the bar offers to look for it again.
    EXPECT_TRUE(findDrawnText("Menu.Vr.Status.undetected"));
    runFrames(editor, 10);
    EXPECT_EQ(headset.logLines("session").size(), 1u) << "an ended session is not made again unasked";

    clickAt(editor, findDrawnIcon(zgui::SvgIcon::Refresh));
    EXPECT_FALSE(gVrUtil->m_exiting);
    ASSERT_TRUE(runUntilFocused(editor));
    EXPECT_EQ(headset.logLines("session").size(), 2u) << "the press made one session";
    const size_t restarted = headset.logLines("frame").size();
    runFrames(editor, 5);
    const auto frames = headset.logLines("frame");
    ASSERT_GT(frames.size(), restarted);
    EXPECT_GT(frames.back()["layers"].size(), size_t(0)) << "the new session is given its picture";
    editor.user().moveTo({100, 100});
    editor.settle();
    EXPECT_TRUE(findDrawnText("Menu.Vr.Status.active"));
}

TEST_F(HeadsetInEditor, InHeadlessModeTheTopBarSaysTheControllersWorkTheWindowUntilThePauseWhichItSaysFirst) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{960, 540}};
    struct Headless {
        Headless() { settings::fakeHeadless.set(true); }
        ~Headless() { settings::fakeHeadless.set(false); }
    } headless;
    ASSERT_TRUE(runUntilFocused(editor));
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    EXPECT_TRUE(findDrawnText("Menu.Vr.Status.spatial"));
    EXPECT_FALSE(findDrawnText("Menu.Vr.Status.active"));

    clickAt(editor, findDrawnIcon(zgui::SvgIcon::PauseCircle));
    ASSERT_TRUE(App::instance()->vrPaused);
    EXPECT_TRUE(findDrawnText("Menu.Vr.Status.paused"));
    EXPECT_FALSE(findDrawnText("Menu.Vr.Status.spatial"));
    clickAt(editor, findDrawnIcon(zgui::SvgIcon::PlayCircle));
    EXPECT_FALSE(App::instance()->vrPaused);
    editor.user().moveTo({100, 100});
    editor.settle();
    EXPECT_TRUE(findDrawnText("Menu.Vr.Status.spatial"));
}

TEST_F(HeadsetInEditor, TheHeadsetsFramesTraceAndSoDoTheWindowsWhileItIsPaused) {
    settings::enableImguiHomeButton.set(true);
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 720}};
    ASSERT_TRUE(runUntilVisible(editor));
    Editor& document = editor.core().editor();
    const NodeRef layer = document.getActiveLayer();
    addBall(document, EditorXaGroup::open(document, "Ball"), layer);
    editor.settleSculpting();
    const auto traced = [&] { return document.graph().getForm(layer)->layer->publishedState()->raytrace != nullptr; };

    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::Gfx");
    runFrames(editor, 2);
    windows.activate("Gfx", {"Ray tracing"});
    windows.activate("Gfx", {"Trace"});
    ASSERT_TRUE(developerRayTracing());
    editor.frameUntil(traced, "the layer's tracing data, built for the headset's frames");
    EXPECT_EQ(SceneGraph::instance()->renderSettings().renderMode, RenderMode::Trace) << "the choice stays";

    // Paused, the headset shows nothing: the window's frames trace, and keep the data.
    App::instance()->vrPaused = true;
    runFrames(editor, 30);
    EXPECT_TRUE(traced());
    App::instance()->vrPaused = false;
    runFrames(editor, 3);
    EXPECT_TRUE(traced());
    // Back to rasterising, the data goes.
    windows.activate("Gfx", {"Forward"});
    editor.frameUntil([&] { return !traced(); }, "the tracing data to go");
    settings::enableImguiHomeButton.set(false);
}

TEST_F(HeadsetInEditor, WhileTheHeadsetShowsTheSceneAMinimisedWindowsFramesGoOnUntilTheHeadsetIsPaused) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilFocused(editor));
    Editor& document = editor.core().editor();
    const auto requestNewDocumentOverABall = [&] {
        addBall(document, EditorXaGroup::open(document, "Ball"), document.getActiveLayer());
        runFrames(editor, 3);
        EXPECT_TRUE(document.undoStack().canUndo());
        editor.core().requestNewDocument();
        runFrames(editor, 5);
        return !document.undoStack().canUndo();
    };
    editor.app().windows().window().setSize({0, 0});
    const size_t minimised = headset.logLines("frame").size();
    EXPECT_TRUE(requestNewDocumentOverABall()) << "the headset's frame goes on as a whole";
    const auto frames = headset.logLines("frame");
    ASSERT_GT(frames.size(), minimised);
    EXPECT_GT(frames.back()["layers"].size(), size_t(0)) << "the headset is still given its picture";

    App::instance()->vrPaused = true;
    runFrames(editor, 1);
    const size_t paused = headset.logLines("frame").size();
    EXPECT_FALSE(requestNewDocumentOverABall()) << "a paused headset shows nothing, and the window is minimised";
    EXPECT_EQ(headset.logLines("frame").size(), paused) << "frames were drawn for neither the headset nor the window";
    App::instance()->vrPaused = false;
    runFrames(editor, 3);
    EXPECT_GT(headset.logLines("frame").size(), paused) << "the headset's frames go on once it is no longer paused";
    EXPECT_FALSE(document.undoStack().canUndo()) << "the request waited for the headset to show the scene again";
}

TEST_F(HeadsetInEditor, WithTheWindowMinimisedBothEyesStillShowTheBall) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_NO_FATAL_FAILURE(stampBallOnceShown(editor));
    editor.app().windows().window().setSize({0, 0});
    runFrames(editor, 3);
    ASSERT_TRUE(editor.app().windows().isMinimised());
    const Capture eyes = keptCapture(editor, headset, script, folder, "headset-window-minimised");
    for (uint32_t eye = 0; eye < 2; ++eye) {
        int inside = 0, clay = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const RayMiss miss = rayMiss(int(eye), x, y);
                if (miss.distance >= kBall - 2 * miss.pixelReach) continue;
                ++inside;
                clay += eyes.isBrown(eye * kEyeWidth + x, y);
            }
        ASSERT_GT(inside, 100) << "eye " << eye;
        EXPECT_GT(clay, inside * 9 / 10) << "eye " << eye;
    }
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(HeadsetInEditor,
       InHeadlessModeTheSessionKeepsItsFramesAndTheControllersAreRemindedEveryFiveMinutesThatTheHeadsetShowsNothing) {
    constexpr size_t kPullFrame = 40, kFramesSeen = 80;
    json script = headsetScript(0);
    script.erase("captures");
    script["hands"] = {{"right",
                        {{"profile", "/interaction_profiles/oculus/touch_controller"},
                         {"grip", {{"position", {0.2, -0.1, 0.2}}}},
                         {"inputs",
                          {{{"frame", 0}, {"values", {{"/input/trigger/value", 0}}}},
                           {{"frame", kPullFrame}, {"values", {{"/input/trigger/value", 1}}}}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{960, 540}};
    // The editor starts with the stored preferences.
    struct Headless {
        Headless() { settings::fakeHeadless.set(true); }
        ~Headless() { settings::fakeHeadless.set(false); }
    } headless;
    while (headset.logLines("frame").size() < kFramesSeen && editor.framesRun() < 1000)
        editor.frame();
    // The session's frames go on, without a picture, so the controllers keep working the scene.
    const auto frames = headset.logLines("frame");
    ASSERT_GE(frames.size(), kFramesSeen);
    EXPECT_TRUE(
        std::all_of(frames.end() - 20, frames.end(), [](const json& frame) { return frame["layers"].empty(); }));
    EXPECT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    const auto reminders = [] {
        return std::ranges::count_if(GuiToaster::instance().queue(),
                                     [](const auto& toast) { return toast.text.is("Toast.VR.HeadlessReminder"); });
    };
    EXPECT_EQ(reminders(), 1);
    for (int frame = 0; frame < 30; ++frame)
        editor.frame();
    // The headset shows nothing: the window, which shows the scene, shows the toast.
    EXPECT_TRUE(findDrawnText("Toast.VR.HeadlessReminder"));
    EXPECT_EQ(reminders(), 1) << "the reminder waits five minutes to come again";

    // Five minutes on, while the controllers still have the work, it comes once more.
    const std::string told = fmt::format("Toast: {}", LocId("Toast.VR.HeadlessReminder"));
    const LogCapture log;
    editor.frame(301);
    editor.frame();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    EXPECT_EQ(log.count(told), 1);
}

TEST_F(HeadsetInEditor, APausedHeadsetLeavesItsControllersOutOfTheWindowsView) {
    // Both controllers at the scene's origin, which the window's camera looks at while the headset is paused.
    json script = headsetScript(0);
    script.erase("captures");
    const json touch = "/interaction_profiles/oculus/touch_controller";
    script["hands"] = {{"left", {{"profile", touch}, {"grip", scriptPose(Pose::fromPosition({-0.04f, 0, 0}))}}},
                       {"right", {{"profile", touch}, {"grip", scriptPose(Pose::fromPosition({0.04f, 0, 0}))}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto modelsLoaded = [&] {
        const std::vector<ControllerModel>& models = editor.core().controllerModels().models();
        return models.size() == 2 &&
               std::ranges::all_of(models, [](const ControllerModel& model) { return model.mesh.get() != nullptr; });
    };
    while (!(gVrUtil->isSessionVisible() && modelsLoaded()) && editor.framesRun() < 1000)
        editor.frame();
    ASSERT_TRUE(modelsLoaded());
    // The frame's profile shows the hands' drawing while they are drawn, and not while the headset is paused.
    const auto handsTimed = [&] {
        editor.frame();
        return std::ranges::any_of(
            Timers::records(), [](const TimerRecord& record) { return std::string_view(record.name) == "drawHands"; });
    };
    EXPECT_TRUE(handsTimed());

    App::instance()->vrPaused = true;
    runFrames(editor, 5);
    EXPECT_FALSE(handsTimed());
    const PixelImage withModels = editor.screen();
    settings::handModelShow.set(false);
    runFrames(editor, 5);
    const PixelImage withoutModels = editor.screen();
    settings::handModelShow.set(true);
    App::instance()->vrPaused = false;
    ASSERT_EQ(withModels.pixels.size(), withoutModels.pixels.size());
    int different = 0;
    for (size_t pixel = 0; pixel < withModels.pixels.size(); ++pixel)
        different += !pixelNear(withModels.pixels[pixel], withoutModels.pixels[pixel], 0.02f);
    EXPECT_EQ(different, 0) << "the window shows the paused headset's controllers";
}

TEST_F(HeadsetInEditor, TheNodeGraphDumpStandsBeyondTheSupportHandAndGoesWithIt) {
    settings::enableImguiHomeButton.set(true);
    // The dump is opened with the mouse; the left controller's trigger takes the work back. That controller is held up
    // 20 cm before the eyes, on the left and then on the right.
    constexpr int kPullFrame = 200, kLeftFrame = 240, kMoveFrame = 250, kRightFrame = 300;
    json script = headsetScript(kLeftFrame);
    script["captures"]["frames"] = {kLeftFrame, kRightFrame};
    const Vec3 left{-0.12f, 0.05f, kHeadDistance - 0.2f}, right{0.06f, 0.05f, kHeadDistance - 0.2f};
    script["hands"] = {{"left",
                        {{"profile", "/interaction_profiles/oculus/touch_controller"},
                         {"grip",
                          {{{"frame", kMoveFrame - 1}, {"position", {left.x, left.y, left.z}}},
                           {{"frame", kMoveFrame}, {"position", {right.x, right.y, right.z}}}}},
                         {"inputs",
                          {{{"frame", 0}, {"values", {{"/input/trigger/value", 0}}}},
                           {{"frame", kPullFrame}, {"values", {{"/input/trigger/value", 1}}}},
                           {{"frame", kPullFrame + 5}, {"values", {{"/input/trigger/value", 0}}}}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));
    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::Node Graph");
    // The support hand as the editor saw it at each place.
    std::optional<Pose> leftGrip, rightGrip;
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 1000) {
        editor.frame();
        const size_t frame = headset.logLines("frame").size();
        if (frame > kPullFrame + 20 && frame < kMoveFrame - 2)
            leftGrip = inputBinder().pose(NamedInput::RugFromSupportDevice);
        if (frame > kMoveFrame + 5) rightGrip = inputBinder().pose(NamedInput::RugFromSupportDevice);
    }
    ASSERT_TRUE(editor.core().developerWindows.showNodeGraph);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(leftGrip && rightGrip);
    const Capture atLeft = readCapture(folder / ("frame_" + std::to_string(kLeftFrame) + ".png"));
    const Capture atRight = readCapture(folder / ("frame_" + std::to_string(kRightFrame) + ".png"));
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(kLeftFrame) + ".png"),
                               images.toString() + "/headset-node-graph-dump.png",
                               std::filesystem::copy_options::overwrite_existing);

    // Where the dump begins in the left eye; the engine's (x, y, z) is the headset's (x, z, -y).
    const float tanLeft = std::tan(kFov[0]), tanRight = std::tan(kFov[1]);
    const float tanUp = std::tan(kFov[2]), tanDown = std::tan(kFov[3]);
    const auto dumpOrigin = [&](const Pose& grip) {
        const Vec3 origin = grip.transformPoint({0.02f, 0.15f, 0.08f});
        const Vec3 fromEye = Vec3{origin.x, origin.z, -origin.y} - Vec3{-0.5f * kIpd, 0, kHeadDistance};
        return Vec2{(fromEye.x / -fromEye.z - tanLeft) / (tanRight - tanLeft) * kEyeWidth,
                    (tanUp - fromEye.y / -fromEye.z) / (tanUp - tanDown) * kEyeHeight};
    };
    const auto changedNear = [&](Vec2 point) {
        int changed = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x)
                changed += atLeft.differs(atRight, x, y) && std::abs(x + 0.5f - point.x) < 25 &&
                           std::abs(y + 0.5f - point.y) < 25;
        return changed;
    };
    // The dump leaves where it stood beyond the hand on the left, and stands there beyond it on the right.
    EXPECT_GT(changedNear(dumpOrigin(*leftGrip)), 10);
    EXPECT_GT(changedNear(dumpOrigin(*rightGrip)), 10);
}

TEST_F(HeadsetInEditor, WithTheMouseTheNodeGraphDumpStandsBeforeTheCameraWhereTheHandsCarriedTheScene) {
    HeadsetWithDeveloperMenu room(folder);
    EditorHarness& editor = room.editor;
    ASSERT_TRUE(runUntilFocused(editor));
    stampBallWithTheMouse(editor);
    Editor& document = editor.core().editor();
    {
        std::optional<EditorXaGroup> group = EditorXaGroup::open(document, "Select");
        ASSERT_TRUE(group);
        const std::vector<NodeRef> children = document.childrenInScope(ChildFilter::All);
        ASSERT_EQ(children.size(), 1u) << "the ball";
        document.clearSelection(*group);
        document.selectNode(*group, {children.front()});
        group->commit();
    }
    // The hands made the scene a fifth as large, turned it and carried it aside before the mouse took the work.
    const Pose scene{quatFromAxisAngle({0, 0, 1}, 0.7f), {0.3f, -0.2f, 0.1f}, 0.2f};
    editor.core().grabCamera().setScenePose(scene);
    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::Node Graph");
    runFrames(editor, 3);
    ASSERT_TRUE(editor.core().developerWindows.showNodeGraph);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    std::vector<PrimitiveVertex> drawn;
    Pose camera;
    mainThreadExecutor().add([&] {
        drawn = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Opaque).vertices;
        camera = editor.core().camera().getPose();
    });
    runFrames(editor, 1);
    windows.toggleWindow("Formwell", "Zq::Node Graph");
    runFrames(editor, 1);
    settings::enableImguiHomeButton.set(false);

    // The selected layer's row is outlined in its plane, half a unit of the scene ahead of the camera, which the scene
    // carries: in the camera's frame every corner of the outline lies that far ahead.
    const uint32_t outlines[] = {packColorRGBA8(color4{0.35f, 0.35f, 0.7f, 1}),
                                 packColorRGBA8(color4{0.5f, 0.5f, 1, 1})};
    const Pose cameraInRoom = scene * camera;
    int corners = 0;
    for (const PrimitiveVertex& vertex : drawn)
        if (std::ranges::count(outlines, vertex.color) > 0) {
            ++corners;
            const Vec3 seen = cameraInRoom.inverseTransformPoint(vertex.position);
            EXPECT_NEAR(seen.y, 0.5f, 0.01f) << seen.x << ", " << seen.y << ", " << seen.z;
        }
    EXPECT_GE(corners, 8) << "the outline of the selected layer's row";
}

TEST_F(HeadsetInEditor, EachJointOfATrackedHandShowsAsAMarkerInTheEyes) {
    // A bare left hand held up 15 cm before the eyes, its palm towards them, until frame 200; then out of view.
    constexpr int kTrackedFrame = 150, kLostFrame = 260;
    json script = headsetScript(kTrackedFrame);
    script["captures"]["frames"] = {kTrackedFrame, kLostFrame};
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_EXT_hand_tracking"};
    const float half = std::sqrt(0.5f);
    script["handTracking"] = {
        {"left",
         {{"palm", {{"position", {0, -0.05, kHeadDistance - 0.15}}, {"orientation", {half, 0, 0, half}}}},
          {"active", {{{"frame", 0}, {"active", true}}, {{"frame", 200}, {"active", false}}}}}}};
    feature::handTracking.set(true);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    ASSERT_TRUE(gVrUtil->m_handTrackingActive);
    const std::array<VrHandJoint, kHandJointCount> joints = gVrUtil->m_handJoints;
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 1000)
        editor.frame();
    EXPECT_FALSE(gVrUtil->m_handTrackingActive);
    feature::handTracking.set(false);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(kTrackedFrame) + ".png"),
                               images.toString() + "/headset-hand-joints.png",
                               std::filesystem::copy_options::overwrite_existing);

    const Capture tracked = readCapture(folder / ("frame_" + std::to_string(kTrackedFrame) + ".png"));
    const Capture lost = readCapture(folder / ("frame_" + std::to_string(kLostFrame) + ".png"));
    ASSERT_EQ(tracked.width, 2 * kEyeWidth);
    // Where each joint falls in the left eye: the engine's (x, y, z) is the headset's (x, z, -y).
    const float tanLeft = std::tan(kFov[0]), tanRight = std::tan(kFov[1]);
    const float tanUp = std::tan(kFov[2]), tanDown = std::tan(kFov[3]);
    std::vector<Vec2> projected;
    for (const VrHandJoint& joint : joints) {
        ASSERT_TRUE(joint.poseValid);
        const Vec3 fromEye = Vec3{joint.pose.position.x, joint.pose.position.z, -joint.pose.position.y} -
                             Vec3{-0.5f * kIpd, 0, kHeadDistance};
        projected.push_back({(fromEye.x / -fromEye.z - tanLeft) / (tanRight - tanLeft) * kEyeWidth,
                             (tanUp - fromEye.y / -fromEye.z) / (tanUp - tanDown) * kEyeHeight});
    }
    int changed = 0, astray = 0;
    std::vector<bool> marked(projected.size(), false);
    for (uint32_t y = 0; y < kEyeHeight; ++y) {
        for (uint32_t x = 0; x < kEyeWidth; ++x) {
            if (!tracked.differs(lost, x, y)) continue;
            ++changed;
            const Vec2 pixel{x + 0.5f, y + 0.5f};
            bool near = false;
            for (size_t joint = 0; joint < projected.size(); ++joint) {
                if (length(pixel - projected[joint]) > 3) continue;
                near = marked[joint] = true;
            }
            astray += !near;
        }
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(astray, 0) << "pixels changed away from every joint";
    EXPECT_EQ(std::ranges::count(marked, true), std::ssize(projected)) << "a marker at each joint";
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(HeadsetInEditor, TheHapticTestbedPlaysItsPulseSamplesAndEnvelopeStraightOnTheChosenController) {
    settings::enableImguiHomeButton.set(true);
    json script = headsetScript(0);
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_haptic_pcm",
                            "XR_FB_haptic_amplitude_envelope"};
    const json touch = "/interaction_profiles/oculus/touch_controller";
    script["hands"] = {{"left", {{"profile", touch}, {"grip", {{"position", {-0.2, -0.1, 0.2}}}}}},
                       {"right", {{"profile", touch}, {"grip", {{"position", {0.2, -0.1, 0.2}}}}}}};
    SimulatedHeadset headset(folder, script);
    // The test bed answers to neither the user's haptics switch nor their strength; with the switch off, nothing
    // else vibrates.
    const bool enabled = settings::hapticsEnabled.get();
    const float strength = settings::hapticStrength.get();
    settings::hapticsEnabled.set(false);
    settings::hapticStrength.set(0.25f);
    hapticTestbed() = {};
    EditorHarness editor{{640, 720}};
    for (int frame = 0; frame < 20; ++frame)
        editor.frame();
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    EXPECT_EQ(hapticProfileSet(), HapticProfileSet::Envelope) << "a headset with envelopes takes their profiles";

    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::Haptics");
    windows.activate("Haptics", {"Haptic Testbed"});
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-haptic-testbed");
    const auto before = headset.logLines("haptic").size();
    windows.activate("Haptics", {"Pulse"});
    hapticTestbed().output = 1;
    windows.activate("Haptics", {"PCM Test"});
    windows.activate("Haptics", {"Amp Test"});
    const auto haptics = headset.logLines("haptic");
    ASSERT_EQ(haptics.size(), before + 3) << "each button played once";
    const json& pulse = haptics[before];
    EXPECT_EQ(pulse["outputs"], json({"/user/hand/left/output/haptic"}));
    EXPECT_FLOAT_EQ(pulse["amplitude"].get<float>(), 1);
    EXPECT_FLOAT_EQ(pulse["frequency"].get<float>(), 300);
    EXPECT_NEAR(pulse["duration"].get<double>(), 1e8, 2);
    // "900100942942": twelve samples over 0.1 s, '9' the highest and '0' the lowest.
    const json& pcm = haptics[before + 1];
    EXPECT_EQ(pcm["outputs"], json({"/user/hand/right/output/haptic"}));
    ASSERT_EQ(pcm["samples"].size(), 12u);
    EXPECT_FLOAT_EQ(pcm["samples"][0].get<float>(), 0.95f);
    EXPECT_FLOAT_EQ(pcm["samples"][1].get<float>(), -0.95f);
    EXPECT_FLOAT_EQ(pcm["samples"][7].get<float>(), 4.0f / 9 * 1.9f - 0.95f);
    EXPECT_NEAR(pcm["sampleRate"].get<float>(), 120, 1e-3);
    const json& envelope = haptics[before + 2];
    ASSERT_EQ(envelope["amplitudes"].size(), 12u);
    EXPECT_FLOAT_EQ(envelope["amplitudes"][0].get<float>(), 1);
    EXPECT_FLOAT_EQ(envelope["amplitudes"][1].get<float>(), 0);
    EXPECT_FLOAT_EQ(envelope["amplitudes"][3].get<float>(), 1.0f / 9);
    // An empty buffer has no samples to play: the PCM test stops the output instead.
    hapticTestbed().buffer = {};
    windows.activate("Haptics", {"PCM Test"});
    const auto stops = headset.logLines("hapticStop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]["hapticStop"], "right_haptic");
    EXPECT_EQ(headset.logLines("haptic").size(), before + 3) << "nothing more was played";
    settings::hapticsEnabled.set(enabled);
    settings::hapticStrength.set(strength);
    setHapticProfileSet(HapticProfileSet::Basic);
    buildHapticProfiles();
    settings::enableImguiHomeButton.set(false);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(HeadsetInEditor, TheInputWindowsButtonStartsAndStopsTheEyeTrackerThatFollowsEachEye) {
    settings::enableImguiHomeButton.set(true);
    json script = headsetScript(0);
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_eye_tracking_social"};
    script["eyeTracking"] = {{"left", {{"position", {-0.032, 0, kHeadDistance}}, {"confidence", 0.9}}},
                             {"right", {{"position", {0.032, 0, kHeadDistance}}, {"confidence", 0.7}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 720}};
    for (int frame = 0; frame < 20; ++frame)
        editor.frame();
    ASSERT_TRUE(gVrUtil->isSessionVisible());
    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::VrUtil");
    editor.frame();
    EXPECT_EQ(gVrUtil->m_eyeTracker, XR_NULL_HANDLE);
    EXPECT_EQ(gVrUtil->m_eyeGazeConfidence[0], 0.0f);
    windows.activate("VR Util Input", {"Start Eye Tracking"});
    ASSERT_NE(gVrUtil->m_eyeTracker, XR_NULL_HANDLE);
    editor.frame();
    EXPECT_FLOAT_EQ(gVrUtil->m_eyeGazeConfidence[0], 0.9f);
    EXPECT_FLOAT_EQ(gVrUtil->m_eyeGazeConfidence[1], 0.7f);
    EXPECT_NEAR(gVrUtil->m_eyeGaze[1].position.x, 0.032f, 1e-5f);
    // Tall enough for the whole window in the picture.
    if (ImGuiWindow* window = ImGui::FindWindowByName("VR Util Input")) window->Size = window->SizeFull = {600, 660};
    editor.frame();
    editor.frame();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-eye-tracking");
    windows.activate("VR Util Input", {"Start Eye Tracking"});
    EXPECT_EQ(gVrUtil->m_eyeTracker, XR_NULL_HANDLE) << "the same button stops it";
    EXPECT_EQ(headset.logLines("eyeTracker").size(), 2u);
    settings::enableImguiHomeButton.set(false);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// The names in the headset events that reached the endpoint, in order.
std::vector<std::string> headsetNamesAt(FaultServer& server) {
    std::vector<std::string> names;
    for (const json& event : ingestedEvents(server))
        if (event.value("event.subcategory", "") == "Headset" && event.value("event.subtype", "") == "type")
            names.push_back(json::parse(event["x4r.dimensions"].get<std::string>())["system_name"]);
    return names;
}

/// The milliseconds that the closing event of `subtype` ("vr-time" or "desktop-time") reported; -1 when none came.
double timedMillisecondsAt(FaultServer& server, std::string_view subtype) {
    for (const json& event : ingestedEvents(server))
        if (event.value("event.subcategory", "") == "Headset" && event.value("event.subtype", "") == subtype)
            return json::parse(event["x4r.measures"].get<std::string>())["event_duration_ms"].get<double>();
    return -1;
}

// Time in the headset is the time of the frames in which it shows the scene to a user who has not paused it; the
// frames before its session shows anything, those in which the window stands in for it and those while it is paused
// count as time at the desk.
TEST_F(HeadsetInEditor, OnlyTheFramesInWhichTheHeadsetShowsTheSceneCountAsTimeInIt) {
    constexpr int kShownFrames = 6, kStoodInForFrames = 3, kPausedFrames = 5;
    constexpr double kComingUpSeconds = 0.05, kShownSeconds = 0.09, kStoodInForSeconds = 0.08, kPausedSeconds = 0.07;
    FaultServer server;
    settings::ingestUrl.set(server.url("/ingest"));
    settings::shareUsageData.set(true);
    struct StoodInFor {
        ~StoodInFor() { settings::fakeHeadless.set(false); }
    } restore;
    // Switched on once the editor has started, so that its session comes up over the test's own frames.
    SimulatedHeadset headset(folder, {{"systemName", "Test Visor 3"}, {"systemAfterRequests", 40}});
    {
        EditorHarness editor{{320, 200}};
        ASSERT_FALSE(VrUtil::hasSystem());
        int runningUnseen = 0;
        while (!(VrUtil::hasSystem() && gVrUtil->isSessionVisible()) && editor.framesRun() < 300) {
            editor.frame(kComingUpSeconds);
            runningUnseen += VrUtil::hasSystem() && gVrUtil->isSessionRunning() && !gVrUtil->isSessionVisible();
        }
        ASSERT_TRUE(gVrUtil->isSessionVisible());
        ASSERT_GT(runningUnseen, 0) << "the session ran before it showed anything";
        for (int frame = 0; frame < kShownFrames; ++frame)
            editor.frame(kShownSeconds);
        settings::fakeHeadless.set(true);
        for (int frame = 0; frame < kStoodInForFrames; ++frame)
            editor.frame(kStoodInForSeconds);
        settings::fakeHeadless.set(false);
        App::instance()->vrPaused = true;
        for (int frame = 0; frame < kPausedFrames; ++frame)
            editor.frame(kPausedSeconds);
        ASSERT_TRUE(gVrUtil->isSessionVisible()) << "the paused session goes on";
        quitAsTheUser(editor);
    }
    // The frame that found the session shown counts too.
    EXPECT_NEAR(timedMillisecondsAt(server, "vr-time"), 1000 * (kComingUpSeconds + kShownFrames * kShownSeconds), 1.5);
    EXPECT_GE(timedMillisecondsAt(server, "desktop-time"),
              1000 * (kStoodInForFrames * kStoodInForSeconds + kPausedFrames * kPausedSeconds));
    settings::ingestUrl.set("");
    settings::shareUsageData.set(false);
}

/// The milliseconds that the placement-mode event of `mode`, in the headset or at the desk, reported; -1 when none
/// came.
double placementMillisecondsAt(FaultServer& server, std::string_view mode, bool headset) {
    for (const json& event : ingestedEvents(server)) {
        if (event.value("event.subtype", "") != "placement-mode") continue;
        const json dimensions = json::parse(event.value("x4r.dimensions", "{}"));
        const json vr = dimensions.value("vr_mode", json());
        const bool inHeadset = vr == true || vr == "true";
        if (dimensions.value("placement_mode", "") == mode && inHeadset == headset)
            return json::parse(event["x4r.measures"].get<std::string>())["event_duration_ms"].get<double>();
    }
    return -1;
}

// While the headset shows the scene and the controllers have the work, each frame's time goes to the brush's
// placement for the controllers, whatever the placement for the mouse; free placement counts as well in the headset.
TEST_F(HeadsetInEditor, WhileTheControllersWorkInTheHeadsetEachFrameCountsForTheirPlacementOfTheBrush) {
    constexpr double kSeconds = 0.04;
    constexpr int kGizmoFrames = 3, kSurfaceFrames = 5, kFreeFrames = 2;
    FaultServer server;
    settings::ingestUrl.set(server.url("/ingest"));
    settings::shareUsageData.set(true);
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    {
        EditorHarness editor{{320, 200}};
        ASSERT_TRUE(runUntilVisible(editor));
        ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
        BrushState& brush = *editor.core().coordinator()->toolShared().brushState;
        const struct {
            PlacementMode controllers, mouse;
            int frames;
        } runs[] = {{PlacementMode::Gizmo, PlacementMode::Surface, kGizmoFrames},
                    {PlacementMode::Surface, PlacementMode::Gizmo, kSurfaceFrames},
                    {PlacementMode::Free, PlacementMode::Surface, kFreeFrames}};
        for (const auto& [controllers, mouse, frames] : runs) {
            brush.setPlacement(true, controllers);
            brush.setPlacement(false, mouse);
            for (int frame = 0; frame < frames; ++frame)
                editor.frame(kSeconds);
        }
        ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse)) << "the keys that quit leave the work there";
        quitAsTheUser(editor);
    }
    EXPECT_NEAR(placementMillisecondsAt(server, "Gizmo", true), 1000 * kGizmoFrames * kSeconds, 1.5);
    EXPECT_NEAR(placementMillisecondsAt(server, "Surface", true), 1000 * kSurfaceFrames * kSeconds, 1.5);
    // Free also has the frames before the first run and those that quit.
    EXPECT_GE(placementMillisecondsAt(server, "Free", true), 1000 * kFreeFrames * kSeconds);
    settings::ingestUrl.set("");
    settings::shareUsageData.set(false);
}

TEST_F(HeadsetInEditor, TheHeadsetIsDescribedByItsNameOnceItIsFoundAndOnlyToAUserWhoShares) {
    const struct {
        const char* name;
        json script;
        bool sharing;
        std::vector<std::string> sent;
        bool byTopBar = false;
    } cases[] = {
        {"at the start", {{"systemName", "Test Visor 3"}}, true, {"Test Visor 3"}},
        // A headset switched on later is described when it appears; one that gives no name is undetected.
        {"switched on later", {{"systemName", ""}, {"systemAfterRequests", 3}}, true, {"undetected"}},
        {"without consent", {{"systemName", "Test Visor 3"}}, false, {}},
        // So is one that the top bar's button finds for a program started without VR.
        {"found by the top bar", {{"systemName", "Test Visor 3"}}, true, {"Test Visor 3"}, true},
    };
    for (const auto& [name, script, sharing, sent, byTopBar] : cases) {
        FaultServer server;
        settings::ingestUrl.set(server.url("/ingest"));
        settings::shareUsageData.set(sharing);
        settings::vr.set(!byTopBar);
        SimulatedHeadset headset(folder, script);
        LogCapture log;
        {
            EditorHarness editor{byTopBar ? Vec2i{960, 540} : Vec2i{320, 200}};
            if (byTopBar) {
                runFrames(editor, 3);
                ASSERT_FALSE(gVrUtil) << name;
                clickAt(editor, findDrawnIcon(zgui::SvgIcon::Cancel));
            }
            while (!VrUtil::hasSystem() && editor.framesRun() < 20)
                editor.frame();
            ASSERT_TRUE(VrUtil::hasSystem()) << name;
            for (int frame = 0; frame < 5; ++frame)
                editor.frame();
            EXPECT_EQ(sendHeldUsageEvents(editor, server), sharing) << name;
            EXPECT_EQ(headsetNamesAt(server), sent) << name;
            quitAsTheUser(editor);
        }
        EXPECT_EQ(
            log.contains("Not valid to call _logHeadsetSystemName() without a headset or before it is initialized"),
            script["systemName"] == "")
            << name;
    }
    settings::ingestUrl.set("");
    settings::shareUsageData.set(false);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(HeadsetInEditor, AControllerTurningAGizmoRingShowsARingThroughItsTipInBothEyes) {
    constexpr int kRing = 4;
    const json touch = "/interaction_profiles/oculus/touch_controller";
    json script = headsetScript(0);
    script.erase("captures");
    script["reloadEachSync"] = true;
    // The head looks down at the ring from above and in front, close enough for the thin ring to show.
    script["head"] = {{"position", {0, 0.25, 0.25}}, {"orientation", {-0.3827, 0, 0, 0.9239}}};
    script["recommendedWidth"] = 640;
    script["recommendedHeight"] = 480;
    // The right controller, steered frame by frame, in the room's axes; the headset knows it from the start.
    Pose rightGrip{Quat(), {0.25f, 0.3f, -0.2f}, 1};
    script["hands"]["right"] = {{"profile", touch}, {"grip", scriptPose(rightGrip)}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ToolShared& tools = editor.core().coordinator()->toolShared();
    float trigger = 0;
    std::optional<int64_t> capture;
    const auto steer = [&](int frames) {
        json steered = script;
        steered["hands"]["right"] = {{"profile", touch},
                                     {"grip", scriptPose(rightGrip)},
                                     {"inputs", {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}}}}}}};
        if (capture) steered["captures"] = {{"frames", {*capture}}};
        headset.setScript(steered);
        for (int frame = 0; frame < frames; ++frame)
            editor.frame();
    };
    steer(20);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    // The brush waits on the gizmo in the headset too.
    ASSERT_TRUE(tools.brushState);
    tools.brushState->setPlacement(true, PlacementMode::Gizmo);
    steer(5);

    const uint64_t ring = axisRotateHandleId(kRing);
    const auto visualOf = [&](uint64_t id) -> std::optional<GizmoVisual> {
        const std::vector<GizmoVisual>& drawn = editor.core().coordinator()->visuals().gizmo;
        const auto found = std::ranges::find(drawn, id, &GizmoVisual::id);
        return found == drawn.end() ? std::nullopt : std::optional(*found);
    };
    const auto item = [&](std::string_view name) { return uint64_t{gizmoColorSeed(ring)} << 32 | hashId(name); };
    // Moves the controller until its tip stands at the ring's point at `angle`, in the ring's frame of this frame.
    const auto tipTo = [&](float angle) {
        for (int step = 0; step < 3; ++step) {
            const std::optional<GizmoVisual> shown = visualOf(ring);
            ASSERT_TRUE(shown);
            const float radius = shown->shape.params[0];
            const Vec3 wanted = editor.core().grabCamera().scenePose().transformPoint(
                shown->pose.transformPoint({radius * std::cos(angle), radius * std::sin(angle), 0}));
            rightGrip.position += wanted - tools.applicator3D.pointerPose().position;
            steer(3);
        }
    };
    tipTo(0);
    EXPECT_EQ(tools.gizmoHandles.hovered, ring) << "the tip touches the ring";
    Editor& document = editor.core().editor();
    const size_t steps = document.undoStack().top();
    const Pose unturned = tools.sceneFromGizmo;
    trigger = 1;
    steer(3);
    ASSERT_EQ(tools.gizmoHandles.active, ring);
    // A quarter turn, a little at a time, about the ring's axis through the gizmo's centre.
    const Vec3 axis = tools.sceneFromGizmo.rotation.rotate({0, 0, 1});
    const auto turnAQuarter = [&] {
        for (int step = 1; step <= 6; ++step) {
            const Vec3 tip = tools.applicator3D.pointerPose().position;
            const Pose turn{quatFromAxisAngle(axis, 0.25f), {}, 1};
            const Vec3 centre = editor.core().grabCamera().scenePose().transformPoint(tools.sceneFromGizmo.position);
            rightGrip.position += (centre + turn.rotation.rotate(tip - centre)) - tip;
            steer(2);
        }
    };
    const auto angleOf = [](const Quat& rotation) { return 2 * std::acos(std::clamp(std::abs(rotation.w), 0.f, 1.f)); };
    turnAQuarter();
    ASSERT_EQ(tools.gizmoHandles.active, ring);
    EXPECT_GT(angleOf(tools.sceneFromGizmo.rotation), 0.5f) << "it turned";
    ASSERT_TRUE(visualOf(item("VRRotationRing")));
    ASSERT_TRUE(visualOf(item("RotationInputPip")));
    // The dot stands at the tip, and the thin ring passes through it.
    const Vec3 tipInScene =
        editor.core().grabCamera().scenePose().inverse().transformPoint(tools.applicator3D.pointerPose().position);
    const GizmoVisual through = *visualOf(item("VRRotationRing"));
    EXPECT_LT(distance(visualOf(item("RotationInputPip"))->pose.position, tipInScene), 1e-4f);
    EXPECT_NEAR(distance(through.pose.position, tipInScene), through.shape.params[0], 1e-4f);

    // Kept for a look: both eyes while the ring turns.
    capture = lastHeadsetFrame(headset) + 3;
    steer(1);
    while (headset.logLines("capture").empty() && editor.framesRun() < 2000)
        steer(1);
    const auto captures = headset.logLines("capture");
    ASSERT_FALSE(captures.empty());
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(captures.back()["file"].get<std::string>(),
                               images.toString() + "/headset-gizmo-ring.png",
                               std::filesystem::copy_options::overwrite_existing);
    trigger = 0;
    steer(3);
    EXPECT_FALSE(visualOf(item("VRRotationRing"))) << "gone with the release";

    // The turn is one step, and undoing it turns the gizmo back.
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    ASSERT_NE(document.undoStack().newestApplied(), nullptr);
    EXPECT_EQ(document.undoStack().newestApplied()->name(), "SculptGizmo");
    ASSERT_TRUE(document.undo());
    steer(2);
    EXPECT_NEAR(std::abs(dot(tools.sceneFromGizmo.rotation, unturned.rotation)), 1, 1e-5f);
    EXPECT_NEAR(distance(tools.sceneFromGizmo.position, unturned.position), 0, 1e-5f);

    // In the scene's axes the ring turns the brush, and the gizmo is back on those axes once the ring is let go.
    raise(Signal::ChangeGizmoSpace, GizmoSpace::Global);
    steer(3);
    ASSERT_EQ(editor.core().coordinator()->gizmoSpace(), GizmoSpace::Global);
    ASSERT_LT(angleOf(tools.sceneFromGizmo.rotation), 1e-3f);
    const Quat brushBefore = tools.sceneFromCursor.rotation;
    tipTo(0);
    trigger = 1;
    steer(3);
    ASSERT_EQ(tools.gizmoHandles.active, ring);
    turnAQuarter();
    trigger = 0;
    steer(3);
    EXPECT_LT(angleOf(tools.sceneFromGizmo.rotation), 1e-3f) << "the gizmo keeps the scene's axes";
    EXPECT_GT(angleOf(tools.sceneFromCursor.rotation * brushBefore.conjugate()), 0.5f) << "the brush turned";
}

TEST_F(HeadsetInEditor, AFaceOfTheBrushOnTheGizmoDraggedByTheTipMovesAloneAndWithTheSupportTriggerHeldBothFacesMove) {
    const json touch = "/interaction_profiles/oculus/touch_controller";
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    // Both hands from the start: the support hand's trigger is the symmetric modifier.
    script["hands"]["left"] = {{"profile", touch}, {"grip", scriptPose(Pose::fromPosition({-0.25f, 0.3f, -0.2f}))}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    Pose rightGrip = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    float trigger = 0, supportTrigger = 0;
    const auto steer = [&](int frames) {
        script["hands"]["right"]["grip"] = scriptPose(rightGrip);
        script["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}}}}};
        script["hands"]["left"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/trigger/value", supportTrigger}}}}};
        headset.setScript(script);
        runFrames(editor, frames);
    };
    steer(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ToolShared& tools = editor.core().coordinator()->toolShared();
    ASSERT_TRUE(tools.brushState);
    tools.brushState->setPlacement(true, PlacementMode::Gizmo);
    steer(5);
    ASSERT_EQ(tools.brushState->primClass(), PrimClass::Cuboid);

    constexpr float kDrag = 0.02f;
    const struct {
        bool symmetric;
        /// Of the x half extent and of the gizmo, for a drag of the +x face by `kDrag` outwards.
        float grown, moved;
    } cases[] = {{false, kDrag / 2, kDrag / 2}, {true, kDrag, 0}};
    for (const auto& [symmetric, grown, moved] : cases) {
        const Vec3 before = tools.brushState->shapeParams()->halfExtent;
        const Pose gizmoBefore = tools.sceneFromGizmo;
        const Pose box =
            withUnitScale(tools.sceneFromGizmo) * withUnitScale(tools.brushState->makeSdFunction({}, {}).pose);
        const Pose roomFromScene = editor.core().grabCamera().scenePose();
        const Vec3 face = roomFromScene.transformPoint(resizeHandlePose(0, box, abs(before)).position);
        for (int step = 0; step < 3; ++step) {
            rightGrip.position += face - tools.applicator3D.pointerPose().position;
            steer(3);
        }
        ASSERT_EQ(tools.gizmoHandles.hovered, resizeHandleId(0)) << symmetric;
        supportTrigger = symmetric ? 1 : 0;
        steer(2);
        trigger = 1;
        steer(3);
        ASSERT_EQ(tools.gizmoHandles.active, resizeHandleId(0)) << symmetric;
        const Vec3 outwards = roomFromScene.rotation.rotate(box.rotation.rotate({1, 0, 0}));
        constexpr int kSteps = 10;
        for (int step = 0; step < kSteps; ++step) {
            rightGrip.position += outwards * (kDrag / kSteps);
            steer(2);
        }
        trigger = 0;
        steer(3);
        supportTrigger = 0;
        steer(3);
        const Vec3 after = tools.brushState->shapeParams()->halfExtent;
        EXPECT_NEAR(after.x - before.x, grown, 1e-3f) << symmetric;
        EXPECT_EQ(after.y, before.y) << symmetric;
        EXPECT_EQ(after.z, before.z) << symmetric;
        EXPECT_NEAR(distance(tools.sceneFromGizmo.position, gizmoBefore.position), moved, 1e-3f) << symmetric;
    }
}

TEST_F(HeadsetInEditor,
       WithTheMoveToolOnTheGizmoTheTipDrawsTheSelectionAlongTheArrowAndScalesItByTheKnobEachAsOneStep) {
    Pose rightGrip = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    json script = rightControllerScript(rightGrip);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    float trigger = 0;
    const auto steer = [&](int frames) {
        script["hands"]["right"]["grip"] = scriptPose(rightGrip);
        script["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}}}}};
        headset.setScript(script);
        runFrames(editor, frames);
    };
    steer(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    const NodeRef layer = selectABallForTheMoveTool(editor);
    ASSERT_TRUE(layer);
    Coordinator& coordinator = *editor.core().coordinator();
    steer(5);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Move);
    ToolShared& tools = coordinator.toolShared();
    ASSERT_TRUE(tools.brushState);
    const NodeGraph& graph = document.graph();
    const auto ballAt = [&] { return graph.getLocalPose(layer).position; };
    const TransactionStack& history = document.undoStack();

    // On the gizmo: the tip touches the arrow of x, and the trigger draws the selection along that axis only.
    tools.brushState->setPlacement(true, PlacementMode::Gizmo);
    steer(5);
    ASSERT_TRUE(tools.gizmoBox);
    const Vec3 gizmoStart = ballAt();
    const uint64_t arrow = axisTranslateHandleId(0);
    for (int step = 0; step < 3; ++step) {
        const Pose roomFromScene = editor.core().grabCamera().scenePose();
        const Vec3 tip = roomFromScene.transformPoint(
            axisTranslateHandlePose(tools.sceneFromGizmo, *tools.gizmoBox, tools.gizmoHandles, 0).position);
        rightGrip.position += tip - tools.applicator3D.pointerPose().position;
        steer(3);
    }
    ASSERT_EQ(tools.gizmoHandles.hovered, arrow) << "the tip touches the arrow";
    const size_t steps = history.top();
    trigger = 1;
    steer(3);
    ASSERT_EQ(tools.gizmoHandles.active, arrow);
    const Pose roomFromScene = editor.core().grabCamera().scenePose();
    const Vec3 along = roomFromScene.rotation.rotate(tools.sceneFromGizmo.rotation.rotate({1, 0, 0}));
    constexpr float kDrag = 0.04f;
    for (int step = 0; step < 8; ++step) {
        // Also a little across the arrow, which it does not follow.
        rightGrip.position += along * (kDrag / 8) + Vec3(0, 0.002f, 0);
        steer(2);
    }
    trigger = 0;
    steer(4);
    const Vec3 moved = tools.sceneFromGizmo.rotation.inverse().rotate(ballAt() - gizmoStart);
    EXPECT_NEAR(moved.x, kDrag / roomFromScene.scale, 2e-3f);
    EXPECT_NEAR(moved.y, 0, 1e-4f);
    EXPECT_NEAR(moved.z, 0, 1e-4f);
    EXPECT_EQ(history.top(), steps + 1);

    // The knob: the tip carried out along its line scales the selection about the gizmo's origin. It is found where
    // it is drawn, in the room, for it faces the head and so moves whenever the scene does.
    const uint64_t knob = uniformScaleHandleId();
    const auto knobInRoom = [&]() -> std::optional<Vec3> {
        const std::vector<GizmoVisual>& drawn = coordinator.visuals().gizmo;
        const auto found = std::ranges::find(drawn, knob, &GizmoVisual::id);
        if (found == drawn.end()) return std::nullopt;
        return editor.core().grabCamera().scenePose().transformPoint(found->pose.position);
    };
    for (int step = 0; step < 3; ++step) {
        const std::optional<Vec3> at = knobInRoom();
        ASSERT_TRUE(at) << "the knob is drawn in the headset";
        rightGrip.position += *at - tools.applicator3D.pointerPose().position;
        steer(3);
    }
    ASSERT_EQ(tools.gizmoHandles.hovered, knob) << "the tip touches the knob";
    const float scaleBefore = std::abs(graph.getLocalPose(layer).scale);
    const size_t stepsBeforeScaling = history.top();
    const Vec3 origin = editor.core().grabCamera().scenePose().transformPoint(tools.sceneFromGizmo.position);
    const Vec3 start = tools.applicator3D.pointerPose().position;
    trigger = 1;
    steer(3);
    ASSERT_EQ(tools.gizmoHandles.active, knob);
    // Half as far again from the gizmo's origin along the knob's line, and as far across it, which does not count.
    constexpr int kSteps = 8;
    const Vec3 outwards = (start - origin) * 0.5f;
    const Vec3 across = normalize(cross(outwards, Vec3(0, 1, 0))) * length(outwards);
    for (int step = 0; step < kSteps; ++step) {
        rightGrip.position += (outwards + across) / float(kSteps);
        steer(2);
    }
    trigger = 0;
    steer(4);
    EXPECT_NEAR(std::abs(graph.getLocalPose(layer).scale) / scaleBefore, 1.5f, 0.01f);
    EXPECT_EQ(history.top(), stepsBeforeScaling + 1);
}

TEST_F(HeadsetInEditor, WithTheMoveToolTheLowerButtonHidesTheChildUnderTheTipWithTheSupportTriggerHeldOrElseDeletesIt) {
    Pose rightGrip = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    float supportTrigger = 0, lowerButton = 0;
    const auto script = [&] {
        json held = rightControllerScript(rightGrip);
        held["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/a/click", lowerButton}}}}};
        holdSupportController(held, {{"/input/trigger/value", supportTrigger}});
        return held;
    };
    SimulatedHeadset headset(folder, script());
    EditorHarness editor{{640, 400}};
    const auto steer = [&](int frames) {
        headset.setScript(script());
        runFrames(editor, frames);
    };
    const auto press = [&] {
        lowerButton = 1;
        steer(3);
        lowerButton = 0;
        steer(3);
    };
    steer(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    const NodeRef layer = selectABallForTheMoveTool(editor);
    ASSERT_TRUE(layer);
    if (auto group = EditorXaGroup::open(document, "Deselect")) document.clearSelection(*group);
    Coordinator& coordinator = *editor.core().coordinator();
    steer(5);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Move);
    ToolShared& tools = coordinator.toolShared();
    ASSERT_TRUE(tools.brushState);
    ASSERT_EQ(tools.brushState->placementMode(true), PlacementMode::Free);
    const NodeGraph& graph = document.graph();
    const TransactionStack& history = document.undoStack();
    const size_t steps = history.top();
    const Pose away = rightGrip;
    const auto tipIntoTheBall = [&] { bringTheTipTo(editor, layer, rightGrip, steer); };

    // With the support trigger held the button hides what the tip is in.
    tipIntoTheBall();
    ASSERT_TRUE(tools.frameFeedback.anyHovered) << "the tip is in the ball";
    supportTrigger = 1;
    steer(2);
    press();
    EXPECT_TRUE(graph.isHidden(layer));
    EXPECT_TRUE(graph.contains(layer));
    EXPECT_EQ(history.top(), steps + 1);

    // Aiming at nothing, with the support trigger still held, it shows everything again.
    rightGrip = away;
    steer(5);
    ASSERT_FALSE(tools.frameFeedback.anyHovered);
    press();
    EXPECT_FALSE(graph.isHidden(layer));
    EXPECT_TRUE(graph.isSelected(layer)) << "what shows again is selected";
    EXPECT_EQ(history.top(), steps + 2);

    // Without the support trigger it deletes what the tip is in.
    supportTrigger = 0;
    tipIntoTheBall();
    ASSERT_TRUE(tools.frameFeedback.anyHovered);
    press();
    EXPECT_FALSE(graph.contains(layer));
    EXPECT_EQ(history.top(), steps + 3);
}

TEST_F(HeadsetInEditor, WithTheMoveToolHeldFreeAFlipPutsTheGizmoAroundTheChildUnderTheTipNotAroundTheSelection) {
    Pose rightGrip = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    SimulatedHeadset headset(folder, rightControllerScript(rightGrip));
    EditorHarness editor{{640, 400}};
    const auto steer = [&](int frames) {
        headset.setScript(rightControllerScript(rightGrip));
        runFrames(editor, frames);
    };
    steer(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    NodeGraph& graph = document.graph();
    const NodeRef hovered = selectABallForTheMoveTool(editor);
    ASSERT_TRUE(hovered);
    // A second ball, selected, apart from the one that the tip will be in.
    NodeRef selected;
    if (auto group = EditorXaGroup::open(document, "Apart")) {
        group->checkpoint();
        selected = graph.duplicate(hovered);
        graph.setLocalPose(selected, Pose::fromPosition({-0.3f, 0, 0}));
        graph.setLocalPose(hovered, Pose::fromPosition({0, 0, 0.3f}));
        document.clearSelection(*group);
        document.selectNode(*group, {selected});
    }
    editor.settleSculpting();
    Coordinator& coordinator = *editor.core().coordinator();
    steer(5);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Move);
    ToolShared& tools = coordinator.toolShared();
    ASSERT_EQ(tools.brushState->placementMode(true), PlacementMode::Free);
    ASSERT_EQ(tools.brushState->placementMode(false), PlacementMode::Gizmo) << "the desktop's is the gizmo";
    bringTheTipTo(editor, hovered, rightGrip, steer);
    ASSERT_TRUE(graph.isHovered(hovered)) << "the tip is in the ball";
    ASSERT_FALSE(graph.isHovered(selected));

    raise(Signal::Flip);
    steer(1);
    const Vec3 hoveredCentre = (document.sceneFromScope() * graph.getLocalPose(hovered)).position;
    EXPECT_LT(distance(tools.sceneFromGizmo.position, hoveredCentre), 0.1f * kBall)
        << "around the ball under the tip, not the selected one";
    const Vec3 flipped =
        (document.sceneFromScopeNode().inverse() * document.sceneFromScope() * graph.getLocalPose(selected)).position;
    EXPECT_NEAR(flipped.x, 0.3f, 1e-4f) << "the flip carried the selected ball across the scope's YZ plane";
}

TEST_F(HeadsetInEditor, ATipWhoseRayStartsInsideACameraHoversTheCamera) {
    Pose rightGrip = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    SimulatedHeadset headset(folder, rightControllerScript(rightGrip));
    EditorHarness editor{{640, 400}};
    const auto steer = [&](int frames) {
        headset.setScript(rightControllerScript(rightGrip));
        runFrames(editor, frames);
    };
    steer(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_FALSE(inputBinder().isDown(NamedInput::PointerInputInUse));
    Editor& document = editor.core().editor();
    NodeRef camera;
    if (auto group = EditorXaGroup::open(document, "Camera"))
        camera = document.addCamera(*group, Pose::identity(), CameraConfig::perspective());
    ASSERT_TRUE(camera);
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(document, ToolName::Move);
    steer(5);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Move);

    // The camera's box hangs below its origin: put its middle where the tip is, so that the tip's ray starts in it.
    const ToolShared& tools = coordinator.toolShared();
    const Pose sceneFromRoom = editor.core().grabCamera().scenePose().inverse();
    const Vec3 tip = sceneFromRoom.transformPoint(tools.applicator3D.pointerPose().position);
    document.setSceneFromNode(camera, Pose::fromPosition(tip + Vec3(0, 0.075f, 0)));
    steer(3);
    EXPECT_EQ(document.hoverState().inScopeHit.node, camera);
    EXPECT_EQ(document.graph().hovered(camera), HoverMode::Hit);
}

TEST_F(HeadsetInEditor, WithTheMoveToolThePrimaryStickPushedAsAGrabStartsWidensTheBlendOfTheGrabbedPrimitive) {
    Pose rightGrip = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    float trigger = 0, stick = 0;
    const auto script = [&] {
        json held = rightControllerScript(rightGrip);
        held["hands"]["right"]["inputs"] = {
            {{"frame", 0}, {"values", {{"/input/trigger/value", trigger}, {"/input/thumbstick/x", stick}}}}};
        return held;
    };
    SimulatedHeadset headset(folder, script());
    EditorHarness editor{{640, 400}};
    const auto steer = [&](int frames) {
        headset.setScript(script());
        runFrames(editor, frames);
    };
    steer(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    NodeGraph& graph = editor.core().graph();
    NodeRef tree, box;
    {
        auto step = EditorXaGroup::open(document, "Tree");
        tree = document.addCsgTree(*step, graph.root(), {});
        step->checkpoint();
        box = graph.createNode(NodeType::Primitive, tree);
        graph.setPrimitive(box, {.type = PrimClass::Cuboid, .params = {.halfExtent = Vec3(kBall)}});
        graph.setCsgParams(box, {.op = CsgOperation::Union});
        ASSERT_TRUE(document.scopeIn(*step, {tree}));
    }
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(document, ToolName::Move);
    steer(5);
    editor.settleSculpting();
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Move);
    ToolShared& tools = coordinator.toolShared();
    ASSERT_EQ(tools.brushState->placementMode(true), PlacementMode::Free);
    bringTheTipTo(editor, box, rightGrip, steer);
    ASSERT_TRUE(tools.frameFeedback.anyHovered) << "the tip is in the box";
    const Pose before = graph.getLocalPose(box);
    const size_t steps = document.undoStack().top();

    // Pushed to the right as the trigger grabs, the stick widens the blend for as long as it is held.
    stick = 1;
    trigger = 1;
    steer(20);
    ASSERT_TRUE(graph.isFocused(box)) << "the grab holds the box";
    const float during = graph.getCsgParams(box).blendingRadius;
    steer(20);
    stick = 0;
    steer(3);
    trigger = 0;
    steer(4);
    const float widened = graph.getCsgParams(box).blendingRadius;
    EXPECT_GT(during, 0);
    EXPECT_GT(widened, during) << "the blend went on widening while the stick was held";
    // A grab that changes the blend does not scale.
    EXPECT_NEAR(absScale(graph.getLocalPose(box)), absScale(before), 1e-5f);
    EXPECT_EQ(document.undoStack().top(), steps + 1) << "the grab and its blend are one step";
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(graph.getCsgParams(box).blendingRadius, 0);
}

TEST_F(HeadsetInEditor, AStylusAimsTheToolAlongItsBarrelInTheHandThatHoldsItAndAControllerAlongItsSide) {
    const json touch = "/interaction_profiles/oculus/touch_controller";
    const json stylus = "/interaction_profiles/logitech/mx_ink_stylus_logitech";
    const struct {
        const char* name;
        json left, right;
        bool stylusHeld, leftHanded;
        Vec3 along;
    } cases[] = {
        {"controllers", touch, touch, false, false, {-1, 0, 0}},
        {"a stylus on the right", touch, stylus, true, false, {0, 1, 0}},
        {"a stylus on the left", stylus, touch, true, true, {0, 1, 0}},
    };
    for (const auto& [name, left, right, stylusHeld, leftHanded, along] : cases) {
        json script = headsetScript(0);
        script.erase("captures");
        script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth",
                                "XR_LOGITECH_mx_ink_stylus_interaction"};
        // Each hand held turned, so that the barrel and the side point different ways in the room.
        const Quat turn = normalize(quatFromAxisAngle(normalize(Vec3{1, 2, 3}), 0.7f));
        script["hands"]["left"] = {{"profile", left}, {"grip", scriptPose({turn, {-0.25f, 0.3f, -0.2f}, 1})}};
        script["hands"]["right"] = {{"profile", right}, {"grip", scriptPose({turn, {0.25f, 0.3f, -0.2f}, 1})}};
        SimulatedHeadset headset(folder, script);
        // As the application starts: the settings come from their files, which keep what changes.
        readSettingsFiles();
        {
            EditorHarness editor{{640, 400}};
            runFrames(editor, 20);
            ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse)) << name;
            EXPECT_EQ(settings::isLeftHanded3d.get(), leftHanded) << name << ": the stylus's hand leads";
            const ToolShared::Applicator3D& applicator = editor.core().coordinator()->toolShared().applicator3D;
            EXPECT_EQ(applicator.stylus, stylusHeld) << name;
            const Pose pointer = applicator.pointerPose();
            const Vec3 expected = normalize(pointer.rotation.rotate(along * pointer.scale));
            EXPECT_LT(distance(applicator.ray().direction, expected), 1e-4f) << name;
            quitAsTheUser(editor);
        }
        // The hand that the stylus chose is kept in the user's settings file.
        {
            const std::string file = Path(PathRoot::PreferenceDirectory, "Formwell.props").toString();
            const std::string kept = [&] {
                std::ifstream props(file);
                return std::string(std::istreambuf_iterator<char>(props), {});
            }();
            // The next test starts from no file, as this one did.
            std::filesystem::remove(file);
            std::smatch found;
            std::regex_search(kept, found, std::regex(R"(settings\.isLeftHanded3d:\s*(\w+))"));
            ASSERT_FALSE(found.empty()) << name << ":\n" << kept.substr(0, 400);
            EXPECT_EQ(found[1].str(), leftHanded ? "true" : "false") << name;
        }
        settings::isLeftHanded3d.set(false);
    }
}

TEST_F(HeadsetInEditor, WithAStylusInTheDominantHandTheSettingsInTheRoomLeaveTheHandToTheStylus) {
    // A stylus in the right hand, a controller in the left.
    json script = headsetScript(0);
    script.erase("captures");
    script["reloadEachSync"] = true;
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth",
                            "XR_LOGITECH_mx_ink_stylus_interaction"};
    holdSupportController(script, json::object());
    const auto hold = [&](const Pose& grip) {
        script["hands"]["right"] = {{"profile", "/interaction_profiles/logitech/mx_ink_stylus_logitech"},
                                    {"grip", scriptPose(grip)}};
    };
    Pose grip = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    hold(grip);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));

    // The dialog floats in the room; the stylus comes to rest on its Left.
    raise(Signal::PreferencesMenu, DialogAction::Open);
    const auto inRoom = [](const char* id) -> std::optional<zgui::DrawItem> {
        const std::string& text = wqt::lookup(id);
        for (const zgui::DrawItem& item : FormwellSystem::instance()->gui()->lastFrame().items)
            if (item.space && item.text.text.text() == text) return item;
        return std::nullopt;
    };
    editor.frameUntil([&] { return inRoom("Setting.Handedness.Choice.Left").has_value(); }, "the handedness row");
    const zgui::DrawItem left = *inRoom("Setting.Handedness.Choice.Left");
    const SpatialSurface& surface = FormwellSystem::instance()->gui()->spatialSurfaces()[size_t(*left.space)];
    const Vec3 point =
        surface.rugFromSurface.transformPoint({left.contentBox.center() - surface.placement.origin, left.depth});
    grip = gripAimingAt(grip, interfaceAim(), point, surface.rugFromSurface.zAxis(), 0.25f);
    hold(grip);
    headset.setScript(script);
    // Well past the tooltip's delay, it says that the stylus chose the hand.
    constexpr int kTooltipFrames = 300;
    const auto tooltipShown = [&] {
        return inRoom("Tt.Preferences/HandednessFromOS") || inRoom("Tt.Preferences/Handedness");
    };
    for (int frame = 0; frame < kTooltipFrames && !tooltipShown(); ++frame)
        editor.frame();
    EXPECT_TRUE(inRoom("Tt.Preferences/HandednessFromOS"));
    EXPECT_FALSE(inRoom("Tt.Preferences/Handedness"));
    EXPECT_FALSE(settings::isLeftHanded3d.get());
    quitAsTheUser(editor);
}

TEST_F(HeadsetInEditor, TheSupportHandsUpperButtonSnapsAGizmoRingsTurnWhileHeldAndLeavesTheBrushOnTheGizmo) {
    constexpr int kRing = 4;
    const json touch = "/interaction_profiles/oculus/touch_controller";
    json script = headsetScript(0);
    script.erase("captures");
    script["reloadEachSync"] = true;
    script["head"] = {{"position", {0, 0.25, 0.25}}, {"orientation", {-0.3827, 0, 0, 0.9239}}};
    Pose rightGrip{Quat(), {0.25f, 0.3f, -0.2f}, 1};
    bool snapHeld = false;
    float trigger = 0;
    const auto hands = [&] {
        json steered = script;
        steered["hands"]["right"] = {{"profile", touch},
                                     {"grip", scriptPose(rightGrip)},
                                     {"inputs", {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}}}}}}};
        steered["hands"]["left"] = {{"profile", touch},
                                    {"grip", scriptPose(Pose::fromPosition({-0.25f, 0.3f, -0.2f}))},
                                    {"inputs", {{{"frame", 0}, {"values", {{"/input/y/click", snapHeld ? 1 : 0}}}}}}};
        return steered;
    };
    SimulatedHeadset headset(folder, hands());
    EditorHarness editor{{640, 400}};
    ToolShared& tools = editor.core().coordinator()->toolShared();
    const auto steer = [&](int frames) {
        headset.setScript(hands());
        runFrames(editor, frames);
    };
    steer(20);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(tools.brushState);
    tools.brushState->setPlacement(true, PlacementMode::Gizmo);
    steer(5);

    const uint64_t ring = axisRotateHandleId(kRing);
    const auto ringShown = [&] {
        const std::vector<GizmoVisual>& drawn = editor.core().coordinator()->visuals().gizmo;
        const auto found = std::ranges::find(drawn, ring, &GizmoVisual::id);
        return found == drawn.end() ? std::nullopt : std::optional(*found);
    };
    for (int step = 0; step < 3; ++step) {
        const std::optional<GizmoVisual> shown = ringShown();
        ASSERT_TRUE(shown);
        const Vec3 wanted = editor.core().grabCamera().scenePose().transformPoint(
            shown->pose.transformPoint({shown->shape.params[0], 0, 0}));
        rightGrip.position += wanted - tools.applicator3D.pointerPose().position;
        steer(3);
    }
    ASSERT_EQ(tools.gizmoHandles.hovered, ring) << "the tip touches the ring";
    trigger = 1;
    steer(3);
    ASSERT_EQ(tools.gizmoHandles.active, ring);
    const Quat start = tools.sceneFromGizmo.rotation;
    // Turns the tip about the ring's centre, a little at a time, and gives the whole turn since the grab, in degrees.
    const auto turnTip = [&](float radians, int steps) {
        for (int step = 0; step < steps; ++step) {
            const Pose before = tools.sceneFromGizmo;
            const Vec3 tip = tools.applicator3D.pointerPose().position;
            const Quat turn = quatFromAxisAngle(before.rotation.rotate({0, 0, 1}), radians / float(steps));
            const Vec3 centre = editor.core().grabCamera().scenePose().transformPoint(before.position);
            rightGrip.position += (centre + turn.rotate(tip - centre)) - tip;
            steer(2);
        }
        const Quat since = tools.sceneFromGizmo.rotation * start.inverse();
        return 2 * std::acos(std::clamp(std::abs(since.w), 0.f, 1.f)) * 180 / kPi;
    };
    const auto offWholeSteps = [](float degrees) {
        const auto off = [degrees](float step) { return std::abs(degrees - step * std::round(degrees / step)); };
        return std::min(off(15), off(22.5f));
    };

    snapHeld = true;
    steer(2);
    const float snapped = turnTip(1.25f, 10);
    EXPECT_GT(snapped, 60) << "it turned";
    EXPECT_LT(offWholeSteps(snapped), 0.2f) << snapped << " degrees: whole steps while the button is held";
    EXPECT_TRUE(tools.isGizmoPlacement()) << "the press that snaps does not take the brush off the gizmo";

    snapHeld = false;
    steer(2);
    const float free = turnTip(0.2f, 4);
    EXPECT_GT(offWholeSteps(free), 1) << free << " degrees: let go, the turn follows the tip again";
    ASSERT_EQ(tools.gizmoHandles.active, ring);
    trigger = 0;
    steer(3);
    EXPECT_TRUE(tools.isGizmoPlacement());
}

/// The headset with the right controller, which it knows from the start, and the add-material tool's sphere waiting
/// on the gizmo in the hand; `steer` runs frames with the controller's trigger, upper button and stick press as set.
struct GizmoBrushInHeadset {
    explicit GizmoBrushInHeadset(const std::filesystem::path& folder) : headset(folder, script()) {
        steer(20);
        EXPECT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
        EXPECT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
        EXPECT_EQ(coordinator().currentToolName(), ToolName::Morvane);
        ToolShared& tools = coordinator().toolShared();
        tools.sharedBrushState.selectPrimitive(kSpherePaletteEntry);
        if (tools.brushState) tools.brushState->setPlacement(true, PlacementMode::Gizmo);
        steer(3);
        EXPECT_TRUE(coordinator().isApplyInputMode());
    }
    json script() const {
        json script = headsetScript(0);
        script.erase("captures");
        script["reloadEachSync"] = true;
        script["hands"]["right"] = {{"profile", "/interaction_profiles/oculus/touch_controller"},
                                    {"grip", scriptPose(Pose::fromPosition({0.1f, -0.1f, 0}))},
                                    {"inputs",
                                     {{{"frame", 0},
                                       {"values",
                                        {{"/input/trigger/value", trigger},
                                         {"/input/b/click", upperHeld ? 1 : 0},
                                         {"/input/thumbstick/click", stickHeld ? 1 : 0}}}}}}};
        return script;
    }
    void steer(int frames) {
        headset.setScript(script());
        runFrames(editor, frames);
    }
    Coordinator& coordinator() { return *editor.core().coordinator(); }
    double activeVolume() {
        editor.settleSculpting();
        const Editor& document = editor.core().editor();
        const SculptState& state = *document.graph().getForm(document.getActiveLayer())->layer->publishedState();
        return meshVolume(state) / std::pow(state.resolution, 3);
    }

    float trigger = 0;
    bool upperHeld = false, stickHeld = false;
    SimulatedHeadset headset;
    EditorHarness editor{{640, 400}};
};

TEST_F(HeadsetInEditor, WithTheBrushOnTheGizmoTheTriggerAddsNothingAndTheUpperButtonStampsTheBrushAsOneStep) {
    GizmoBrushInHeadset hand(folder);
    EXPECT_EQ(inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonTopPrimary)], NamedInput::ToolApply)
        << "the upper button is labelled for it";
    const Editor& document = hand.editor.core().editor();
    const size_t before = document.undoStack().top();

    hand.trigger = 1;
    hand.steer(4);
    hand.trigger = 0;
    hand.steer(4);
    EXPECT_EQ(hand.activeVolume(), 0) << "the trigger does not apply a brush that waits on the gizmo";
    EXPECT_EQ(document.undoStack().top(), before);

    hand.upperHeld = true;
    hand.steer(3);
    hand.upperHeld = false;
    hand.steer(4);
    const double ball = 4.0 / 3 * std::numbers::pi * std::pow(kBall, 3);
    EXPECT_NEAR(hand.activeVolume(), ball, 0.03 * ball);
    EXPECT_EQ(document.undoStack().top(), before + 1);
    EXPECT_TRUE(hand.coordinator().isApplyInputMode()) << "the brush stays on the gizmo";

    // Kept for a look: both eyes with the stamped ball under the gizmo.
    json captured = hand.script();
    const std::filesystem::path shot = captureSoon(hand.editor, hand.headset, captured, folder);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(shot, images.toString() + "/headset-gizmo-stamp.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HeadsetInEditor, EachPressOfThePrimaryStickTurnsTheGizmoOntoItsSpaceAndThenMovesItOntoTheSpacesOrigin) {
    GizmoBrushInHeadset hand(folder);
    ToolShared& tools = hand.coordinator().toolShared();
    // The new layer stands at the scene's origin: the gizmo's space, with the gizmo turned and away from it.
    const Pose turned{normalize(quatFromAxisAngle(normalize(Vec3{1, 2, 3}), 0.6f)), {0.05f, -0.02f, 0.03f}, 1};
    tools.sceneFromGizmo = turned;
    const auto press = [&] {
        hand.stickHeld = true;
        hand.steer(2);
        hand.stickHeld = false;
        hand.steer(2);
    };
    hand.steer(4);
    ASSERT_EQ(tools.sceneFromGizmo, turned) << "it waits for the press";
    press();
    EXPECT_LT(distance(tools.sceneFromGizmo.rotation.xyz(), Vec3(0)), 1e-5f) << "on the space's axes";
    EXPECT_EQ(tools.sceneFromGizmo.position, turned.position) << "where it was";
    press();
    EXPECT_LT(length(tools.sceneFromGizmo.position), 1e-5f) << "on the space's origin";
}

TEST_F(HeadsetInEditor, TheSupportControllerCarriesItsMarkerWhileThePaletteCanOpenAndWhileItIsOpen) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    holdPaletteButton(script, false);
    script["recommendedWidth"] = 640;
    script["recommendedHeight"] = 480;
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const ToolShared& tools = editor.core().coordinator()->toolShared();
    std::vector<PrimitiveVertex> drawn;
    const auto drawFrames = [&](int count) { drawn = opaqueVerticesAfterFrames(editor, count); };
    // The marker is a capsule 1.5 cm long that hangs from the support hand.
    const auto markerDrawn = [&] {
        const Vec3 hand = tools.supportHandPose.position;
        return std::ranges::any_of(
            drawn, [&](const PrimitiveVertex& vertex) { return distance(vertex.position, hand) < 0.025f; });
    };
    drawFrames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(g_arbiter->isActive(Interaction::Palette)) << "the palette can open";
    EXPECT_TRUE(markerDrawn());

    // Kept for a look: the marker under the left controller in both eyes.
    json captured = script;
    const std::filesystem::path shot = captureSoon(editor, headset, captured, folder);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(shot, images.toString() + "/headset-support-marker.png",
                               std::filesystem::copy_options::overwrite_existing);

    holdPaletteButton(script, true);
    headset.setScript(script);
    drawFrames(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    EXPECT_TRUE(markerDrawn()) << "the open palette leaves it";

    // The scene turned, moved and enlarged in the room: the marker still hangs from the hand, and not from where the
    // hand's room position would stand if it were taken for the scene's.
    editor.core().grabCamera().setScenePose({quatFromAxisAngle({0, 0, 1}, 0.6f), {0.1f, 0.2f, -0.1f}, 2});
    drawFrames(3);
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    ASSERT_GT(roomFromScene.scale, 1.5f);
    EXPECT_TRUE(markerDrawn()) << "the marker goes with the hand";
    const Vec3 misplaced = roomFromScene.transformPoint(tools.supportHandPose.position);
    ASSERT_GT(distance(misplaced, tools.supportHandPose.position), 0.1f);
    EXPECT_FALSE(std::ranges::any_of(
        drawn, [&](const PrimitiveVertex& vertex) { return distance(vertex.position, misplaced) < 0.05f; }));
}

TEST_F(HeadsetInEditor, TheSpacesOfTheHandsStandAtTheControllersAndGoWithThem) {
    Pose primary = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    json script = rightControllerScript(primary);
    holdSupportController(script, json::object());
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    std::vector<PrimitiveVertex> drawn;
    const auto drawFrames = [&](int count) { drawn = opaqueVerticesAfterFrames(editor, count); };
    // A space's frame is three arrows of nine vertices, each starting at the space's origin in the space's colour.
    const auto origin = [&](DebugSpace space) -> std::optional<Vec3> {
        const uint32_t color = packColorRGBA8(debugSpaceColors[size_t(space)]);
        for (size_t at = 0; at + 27 <= drawn.size(); ++at)
            if (drawn[at].color == color && drawn[at + 1].color != color && drawn[at + 9].color == color &&
                drawn[at + 18].color == color && drawn[at + 9].position == drawn[at].position &&
                drawn[at + 18].position == drawn[at].position)
                return drawn[at].position;
        return std::nullopt;
    };
    const DebugSpace hands[] = {DebugSpace::PrimaryZuro, DebugSpace::SupportPointer};
    drawFrames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    for (const DebugSpace space : hands)
        EXPECT_FALSE(origin(space)) << kDebugSpaceNames[size_t(space)] << " is drawn while it is off";

    // The scene stands turned and enlarged in the room, as the hands may have left it: the hands' spaces stay with
    // them.
    editor.core().grabCamera().setScenePose({quatFromAxisAngle({0, 0, 1}, 0.6f), {0.1f, 0.2f, -0.1f}, 2});
    for (const DebugSpace space : hands)
        debugSpaceSwitches[space] = true;
    drawFrames(2);
    ASSERT_GT(inputBinder().pose(NamedInput::RugFromScene).scale, 1.5f);
    // Where the tools hold each hand in the room: the primary controller, and the support one at its palette's grip.
    const ToolShared& tools = editor.core().coordinator()->toolShared();
    const Vec3 held[] = {tools.applicator3D.handPose.position, tools.supportHandPose.position};
    std::array<Vec3, 2> before;
    for (size_t hand = 0; hand < 2; ++hand) {
        SCOPED_TRACE(kDebugSpaceNames[size_t(hands[hand])]);
        const std::optional<Vec3> at = origin(hands[hand]);
        ASSERT_TRUE(at);
        EXPECT_LT(distance(*at, held[hand]), 1e-4f);
        before[hand] = *at;
    }

    // The primary controller goes 10 cm forward: its space goes with it, and the support hand's stays.
    const Vec3 carried{0, 0.1f, 0};
    primary.position += carried;
    script["hands"]["right"]["grip"] = scriptPose(primary);
    headset.setScript(script);
    drawFrames(3);
    const std::optional<Vec3> primaryNow = origin(DebugSpace::PrimaryZuro);
    const std::optional<Vec3> supportNow = origin(DebugSpace::SupportPointer);
    ASSERT_TRUE(primaryNow && supportNow);
    EXPECT_LT(distance(*primaryNow, before[0] + carried), 1e-3f);
    EXPECT_LT(distance(*supportNow, before[1]), 1e-3f);
    debugSpaceSwitches.on.fill(false);
}

TEST_F(HeadsetInEditor, TheTailsDotsLeadToTheTipAndWhileATaskHoldsTheToolsOnlyTheSpinnerStandsAboveTheController) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    holdPaletteButton(script, false);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const ToolShared& tools = editor.core().coordinator()->toolShared();
    std::vector<PrimitiveVertex> points, solids;
    const auto drawFrames = [&](int count) {
        const std::array<PrimitiveList, kDebugDrawPassCount> drawn = overlaysAfterFrames(editor, count);
        points = drawn[size_t(DebugDrawPass::Gizmo)].vertices;
        solids = drawn[size_t(DebugDrawPass::Opaque)].vertices;
    };
    const auto near = [](const std::vector<PrimitiveVertex>& drawn, Vec3 at, float reach) {
        return std::ranges::any_of(
            drawn, [&](const PrimitiveVertex& vertex) { return distance(vertex.position, at) < reach; });
    };
    drawFrames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    const std::vector<Vec3> tail = tools.applicator3D.tailPoints;
    ASSERT_GE(tail.size(), 3u);
    // Every point of the tail but the tip shows as a dot, which is far smaller than the gaps between them.
    const float dot = 2 * absScale(tools.applicator3D.handScenePose) * toolSharedTuning().tailRadiusElbow;
    for (size_t index = 0; index + 1 < tail.size(); ++index)
        EXPECT_TRUE(near(points, tail[index], dot)) << "tail point " << index << " of " << tail.size();
    EXPECT_TRUE(near(solids, tools.supportHandPose.position, 0.025f)) << "the support controller's marker";

    // A task that holds the tools: the spinner alone, a ring of 1.5 cm above the controller's head.
    bool done = false;
    g_arbiter->blockAllUntil([&] { return done; });
    drawFrames(3);
    ASSERT_GT(tools.blockedTime, 0);
    const Pose top = tools.applicator3D.handScenePose * Pose::fromPosition({0, 0.0458f, 0});
    ASSERT_FALSE(points.empty());
    for (const PrimitiveVertex& vertex : points)
        ASSERT_LT(distance(vertex.position, top.position), 0.02f) << "only the spinner is drawn";
    EXPECT_FALSE(near(solids, tools.supportHandPose.position, 0.025f)) << "the marker waits for the task";
    done = true;
    drawFrames(3);
    EXPECT_EQ(tools.blockedTime, 0);
    EXPECT_TRUE(near(points, tail.front(), dot)) << "the tail comes back once the task is done";
}

TEST_F(HeadsetInEditor, WhileATaskHoldsTheToolsTheSpinnerTurnsAtTheStylussTipAndAboveAController) {
    for (const bool stylus : {false, true}) {
        SCOPED_TRACE(stylus ? "stylus" : "controller");
        const Pose grip = Pose::fromPosition({0.25f, 0.3f, -0.2f});
        SimulatedHeadset headset(folder, stylus ? rightStylusScript(grip) : rightControllerScript(grip));
        EditorHarness editor{{640, 400}};
        const ToolShared& tools = editor.core().coordinator()->toolShared();
        runFrames(editor, 20);
        ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
        ASSERT_EQ(tools.applicator3D.stylus, stylus);
        bool done = false;
        g_arbiter->blockAllUntil([&] { return done; });
        const std::vector<PrimitiveVertex> drawn =
            overlaysAfterFrames(editor, 3)[size_t(DebugDrawPass::Gizmo)].vertices;
        ASSERT_GT(tools.blockedTime, 0);
        ASSERT_FALSE(drawn.empty());
        // A ring of 1.5 cm: at the stylus's own frame, or 4.6 cm above the controller's.
        const Pose frame = tools.applicator3D.handScenePose * (stylus ? Pose{} : Pose::fromPosition({0, 0.0458f, 0}));
        for (const PrimitiveVertex& vertex : drawn)
            ASSERT_LT(distance(vertex.position, frame.position), 0.02f) << "only the spinner, about its centre";
        done = true;
        runFrames(editor, 3);
    }
}

TEST_F(HeadsetInEditor, WithTheBrushOnTheGizmoTheControllerShowsItsPickRayAndWhileASamplerRunsItsDashedRay) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ToolShared& tools = editor.core().coordinator()->toolShared();
    std::vector<PrimitiveVertex> solids, lines;
    const auto drawFrames = [&](int count) {
        const std::array<PrimitiveList, kDebugDrawPassCount> drawn = overlaysAfterFrames(editor, count);
        solids = drawn[size_t(DebugDrawPass::Gizmo)].vertices;
        lines = drawn[size_t(DebugDrawPass::Alpha)].vertices;
    };
    // The vertices drawn within `reach` of `at`.
    const auto near = [](const std::vector<PrimitiveVertex>& drawn, Vec3 at, float reach) {
        return std::ranges::count_if(
            drawn, [&](const PrimitiveVertex& vertex) { return distance(vertex.position, at) < reach; });
    };
    drawFrames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_EQ(editor.core().coordinator()->currentToolName(), ToolName::Morvane);
    const float radius = absScale(tools.applicator3D.handScenePose) * toolSharedTuning().pointerRadius;

    // On the gizmo, the tool's tip is the gizmo's pick ray, a capsule along the controller's ray, and the tools' tip
    // offset is the move tool's.
    tools.brushState->setPlacement(true, PlacementMode::Gizmo);
    drawFrames(3);
    ASSERT_TRUE(tools.isGizmoPlacement());
    EXPECT_EQ(tools.pointerRayKind, PointerRayKind::PickRay);
    EXPECT_EQ(tools.applicator3D.toolGroup, kToolOffsetMove);
    const PointerRay pick = tools.applicator3D.pointerRay(Pose());
    ASSERT_GT(pick.radius, 4 * radius);
    const Vec3 pickEnd = pick.origin + pick.direction * (pick.radius - radius / 4);
    EXPECT_GT(near(solids, pickEnd, 1.5f * radius), 0) << "the capsule of the pick ray, at its far end";
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, script, "headset-gizmo-pick-ray.png"));

    // The colour sampler takes the tip: a dashed ray runs from it, and the ray picks what is hovered.
    raise(Signal::ColorSample);
    drawFrames(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::ColorSample));
    EXPECT_EQ(tools.pointerRayKind, PointerRayKind::HandleRay);
    EXPECT_TRUE(tools.publishPointerRay);
    const Ray aim = tools.applicator3D.ray(Pose());
    // The first dash of a centimetre, and the first gap after it.
    EXPECT_GT(near(lines, aim.at(0.005f), 0.006f), 0) << "the dashed ray";
    EXPECT_EQ(near(lines, aim.at(0.015f), 0.004f), 0) << "a gap between dashes";
    EXPECT_EQ(near(solids, pickEnd, 1.5f * radius), 0) << "the pick ray is gone";
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, script, "headset-sampler-ray.png"));
}

TEST_F(HeadsetInEditor, TheSupportUpperButtonPutsTheHandsBrushOnTheGizmoWhereItIsAndTakesItBackOff) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    bool upperHeld = false;
    const auto held = [&] {
        json steered = script;
        holdSupportController(steered, {{"/input/y/click", upperHeld ? 1 : 0}});
        return steered;
    };
    SimulatedHeadset headset(folder, held());
    EditorHarness editor{{640, 400}};
    const ToolShared& tools = editor.core().coordinator()->toolShared();
    const auto steer = [&](int frames) {
        headset.setScript(held());
        runFrames(editor, frames);
    };
    steer(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(tools.brushState);
    const BrushState& brush = *tools.brushState;
    ASSERT_EQ(brush.placementMode(true), PlacementMode::Free);
    const PlacementMode desk = brush.placementMode(false);
    const Pose cursor = tools.sceneFromCursor;

    upperHeld = true;
    steer(3);
    EXPECT_EQ(brush.placementMode(true), PlacementMode::Gizmo);
    EXPECT_LT(distance(tools.sceneFromGizmo.position, cursor.position), 1e-5f)
        << "the gizmo takes the brush where it was";
    EXPECT_NEAR(std::abs(dot(tools.sceneFromGizmo.rotation, cursor.rotation)), 1, 1e-5f);
    upperHeld = false;
    steer(3);
    EXPECT_EQ(brush.placementMode(true), PlacementMode::Gizmo) << "one press, one change";
    upperHeld = true;
    steer(3);
    EXPECT_EQ(brush.placementMode(true), PlacementMode::Free) << "back to the hand";
    EXPECT_EQ(brush.placementMode(false), desk) << "the desktop's placement is its own";
}

TEST_F(HeadsetInEditor, TheSupportTriggerAtTheToolsTipDragsItAndThePrimaryLowerButtonPutsItBack) {
    const json touch = "/interaction_profiles/oculus/touch_controller";
    // For a left-handed user the hands change places, and the tip still goes where the support hand takes it.
    for (const bool leftHanded : {false, true}) {
        settings::isLeftHanded3d.set(leftHanded);
        const std::shared_ptr<void> restore(nullptr, [](void*) { settings::isLeftHanded3d.set(false); });
        const char* const user = leftHanded ? "left-handed" : "right-handed";
        json script = headsetScript(0);
        script.erase("captures");
        script["reloadEachSync"] = true;
        const float side = leftHanded ? -1.f : 1.f;
        const Pose primaryGrip = Pose::fromPosition({0.25f * side, 0.3f, -0.2f});
        Vec3 supportHand{-0.25f * side, 0.3f, -0.2f};
        float supportTrigger = 0;
        bool lowerHeld = false;
        const auto hands = [&] {
            json steered = script;
            const char* const lowerButton = leftHanded ? "/input/x/click" : "/input/a/click";
            steered["hands"][leftHanded ? "left" : "right"] = {
                {"profile", touch},
                {"grip", scriptPose(primaryGrip)},
                {"inputs", {{{"frame", 0}, {"values", {{lowerButton, lowerHeld ? 1 : 0}}}}}}};
            steered["hands"][leftHanded ? "right" : "left"] = {
                {"profile", touch},
                {"grip", scriptPose(Pose::fromPosition(supportHand))},
                {"inputs", {{{"frame", 0}, {"values", {{"/input/trigger/value", supportTrigger}}}}}}};
            return steered;
        };
        SimulatedHeadset headset(folder, hands());
        EditorHarness editor{{640, 400}};
        Coordinator& coordinator = *editor.core().coordinator();
        const ToolShared& tools = coordinator.toolShared();
        std::vector<PrimitiveVertex> translucent;
        const auto steer = [&](int frames) {
            headset.setScript(hands());
            translucent = overlaysAfterFrames(editor, frames)[size_t(DebugDrawPass::Alpha)].vertices;
        };
        // The ball that marks the tip within the support hand's reach: vertices at its radius about the tip.
        const auto gripMarkerVertices = [&] {
            const float radius = kGripReach * absScale(tools.applicator3D.handScenePose);
            return std::ranges::count_if(translucent, [&](const PrimitiveVertex& vertex) {
                return std::abs(distance(vertex.position, tools.pointerScenePose.position) - radius) < 0.05f * radius;
            });
        };
        steer(20);
        ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse)) << user;
        const ToolName tool = coordinator.currentToolName();
        const int32_t group = getToolGroup(tool);
        const Pose rest = tools.applicator3D.toolOffsets[0][size_t(group)];
        ASSERT_EQ(rest, Pose::fromPosition(tools.applicator3D.resetPosition())) << user;
        EXPECT_FALSE(g_arbiter->isActive(Interaction::GripAdjust)) << user << ": the support hand is far from the tip";
        EXPECT_EQ(gripMarkerVertices(), 0) << user << ": no marker out of reach";

        // The support controller's tip onto the tool's tip, in the room.
        for (int step = 0; step < 3; ++step) {
            supportHand += tools.applicator3D.pointerPose().position - tools.supportPointerPose.position;
            steer(3);
        }
        ASSERT_LT(distance(tools.supportPointerPose.position, tools.applicator3D.pointerPose().position), 1e-3f)
            << user;
        ASSERT_TRUE(g_arbiter->isActive(Interaction::GripAdjust)) << user << ": the tip is within reach";
        EXPECT_GT(gripMarkerVertices(), 12) << user << ": the ball about the tip shows that the trigger may take it";
        const StartedSoundEvents started;
        supportTrigger = 1;
        steer(3);
        ASSERT_TRUE(g_arbiter->isRunning(Interaction::GripAdjust)) << user;
        // The adjustment is heard from its start for as long as it lasts.
        const NoiseMaker& noise = editor.core().noiseMaker();
        EXPECT_EQ(started.count(SoundEvent::MISC_TOOL_APPLICATOR_EDIT), 1) << user;
        EXPECT_TRUE(noise.applicatorSoundSlot().exists()) << user;
        EXPECT_EQ(noise.applicatorVolume(), 1) << user;

        // The support hand carries the tip along with it, in steps.
        const Vec3 tipBefore = tools.applicator3D.pointerPose().position;
        const Vec3 moved{0.02f, 0.01f, -0.015f};
        for (int step = 0; step < 5; ++step) {
            supportHand += moved / 5;
            steer(2);
        }
        const Vec3 tipAfter = tools.applicator3D.pointerPose().position;
        EXPECT_LT(distance(tipAfter - tipBefore, moved), 1e-3f) << user << ": the tip went with the support hand";
        EXPECT_NE(tools.applicator3D.toolOffsets[0][size_t(group)], rest) << user;

        // The primary controller's lower button puts the tip back where it began, and ends the adjustment: it does
        // nothing else that the same button does.
        const size_t steps = editor.core().editor().undoStack().top();
        lowerHeld = true;
        steer(3);
        EXPECT_EQ(tools.applicator3D.toolOffsets[0][size_t(group)], rest) << user;
        EXPECT_FALSE(g_arbiter->isRunning(Interaction::GripAdjust)) << user;
        EXPECT_FALSE(noise.applicatorSoundSlot().exists()) << user << ": its sound ends with it";
        EXPECT_EQ(coordinator.currentToolName(), tool) << user << ": the press switches no tool";
        lowerHeld = false;
        supportTrigger = 0;
        steer(3);
        EXPECT_EQ(editor.core().editor().undoStack().top(), steps) << user;
        EXPECT_EQ(coordinator.currentToolName(), tool) << user;
        quitAsTheUser(editor);
    }
}

TEST_F(HeadsetInEditor, TheSupportTriggerAwayFromTheTipHoldsTheSmoothingToolButNotForABrushAppliedByItsOwnButton) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    float supportTrigger = 0;
    const auto hands = [&] {
        holdSupportController(script, {{"/input/trigger/value", supportTrigger}});
        return script;
    };
    SimulatedHeadset headset(folder, hands());
    EditorHarness editor{{640, 400}};
    Coordinator& coordinator = *editor.core().coordinator();
    const auto steer = [&](int frames) {
        headset.setScript(hands());
        runFrames(editor, frames);
    };
    steer(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    const ToolName tool = coordinator.currentToolName();
    ASSERT_EQ(coordinator.currentTool().supportTool(), ToolName::Smooth);
    ASSERT_FALSE(g_arbiter->isActive(Interaction::GripAdjust)) << "the support hand is far from the tip";

    supportTrigger = 1;
    steer(3);
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::SupportTool));
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Smooth);
    supportTrigger = 0;
    steer(3);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::SupportTool));
    EXPECT_EQ(coordinator.currentToolName(), tool);

    // A brush on the gizmo is applied with its own button, and the support trigger then takes no smoothing.
    setPlacementMode(*coordinator.toolShared().brushState, true, PlacementMode::Gizmo);
    steer(2);
    ASSERT_TRUE(coordinator.isApplyInputMode());
    supportTrigger = 1;
    steer(3);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::SupportTool));
    EXPECT_EQ(coordinator.currentToolName(), tool);
    supportTrigger = 0;
    steer(2);
    quitAsTheUser(editor);
}

TEST_F(HeadsetInEditor, ATriggerEasedBackStopsAFullPressureStrokeUntilItIsLetGoButNotAPressureSensitiveOne) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    float trigger = 0;
    const auto hands = [&] {
        script["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}}}}};
        return script;
    };
    SimulatedHeadset headset(folder, hands());
    EditorHarness editor{{640, 400}};
    Coordinator& coordinator = *editor.core().coordinator();
    const ToolShared& tools = coordinator.toolShared();
    const auto pullTo = [&](float value) {
        trigger = value;
        headset.setScript(hands());
        runFrames(editor, 3);
        return tools.isStrokeTriggered(*g_arbiter);
    };
    pullTo(0);
    runFrames(editor, 17);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    const ToolName tool = coordinator.currentToolName();
    ASSERT_EQ(coordinator.currentTool().pressureMin(0), 1.0f);

    EXPECT_TRUE(pullTo(1));
    EXPECT_FALSE(pullTo(0.6f)) << "eased back by more than the hysteresis";
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(tool))) << "the trigger is still held";
    EXPECT_TRUE(tools.strokeStopped);
    EXPECT_FALSE(pullTo(1)) << "pulled again without being let go";
    pullTo(0);
    EXPECT_TRUE(pullTo(1)) << "a new pull after the trigger was let go";
    pullTo(0);

    // A tool whose pressure follows the trigger keeps applying as it eases back.
    coordinator.pressureMin.setForTool(tool, 0.05f);
    EXPECT_TRUE(pullTo(1));
    EXPECT_TRUE(pullTo(0.6f));
    pullTo(0);
    coordinator.pressureMin.setForTool(tool, 1.0f);
}

TEST_F(HeadsetInEditor, ThePaletteButtonHeldDuringAStrokeFlipsTheBrushAcrossTheAxisTheSupportHandMovedAlong) {
    settings::showTooltips3D.set(true);
    const std::shared_ptr<void> restore(
        nullptr, [](void*) { settings::showTooltips3D.set(settings::showTooltips3D.defaultValue()); });
    // Both controllers, the support one in the left hand, known to the headset from the start.
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    holdPaletteButton(script, false);
    script["recommendedWidth"] = 640;
    script["recommendedHeight"] = 480;
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    Coordinator& coordinator = *editor.core().coordinator();
    ToolShared& tools = coordinator.toolShared();
    float trigger = 0;
    bool buttonTouched = false, buttonHeld = false;
    // The support controller a hand's breadth below and before the eyes, tipped back about its x axis so that its
    // buttons face them.
    const Quat tippedBack = normalize(quatFromAxisAngle({1, 0, 0}, 1.7f));
    Vec3 leftHand{-0.04f, -0.25f, -0.06f};
    const auto steered = [&] {
        return withSupportButton(script, trigger, {tippedBack, leftHand, 1}, buttonTouched || buttonHeld, buttonHeld);
    };
    const auto steer = [&](int frames) {
        headset.setScript(steered());
        runFrames(editor, frames);
    };
    steer(20);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    coordinator.switchTool(editor.core().editor(), ToolName::Morvane);
    steer(3);
    waitForControllerAnchors(editor);
    ASSERT_TRUE(tools.flipEnabled);
    const int owner = int(ToolName::Morvane);
    // The button's label names what its press does: outside a stroke it opens the palette.
    const auto label = [] { return inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonBottomSecondary)]; };
    EXPECT_EQ(label(), NamedInput::OpenPalette);

    trigger = 1;
    steer(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, owner)) << "the stroke runs";
    EXPECT_EQ(label(), NamedInput::FlipGesture) << "during the stroke the press is the gesture's";
    // The thumb resting on the button during the stroke brings up its plate, which names the gesture; the label
    // waits for the thumb to rest a moment before it grows in.
    buttonTouched = true;
    steer(45);
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, steered(), "headset-flip-plate.png"));
    EXPECT_EQ(buttonPlateShapes(editor).size(), 2u) << "the plate stands by the support controller's button";
    const float handedness = tools.sceneFromCursor.scaleSign();
    buttonHeld = true;
    steer(3);
    ASSERT_TRUE(tools.flipState.active) << "the press during the stroke is the gesture's, not the palette's";
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Palette));
    EXPECT_EQ(tools.flipState.fade, 0) << "the hand has not moved yet";
    EXPECT_EQ(label(), NamedInput::FlipGesture);

    // The support hand moves 7 cm along the room's x axis, which its controller, held level, shares.
    leftHand.x += 0.07f;
    steer(3);
    ASSERT_TRUE(tools.flipState.active);
    EXPECT_EQ(tools.flipState.axis, 0);
    EXPECT_EQ(tools.flipState.fade, 1) << "past the threshold the other axes have faded";
    EXPECT_EQ(tools.sceneFromCursor.scaleSign(), handedness) << "nothing flips while the button is held";

    // Kept for a look: both eyes with the arrows at the hand and the brush, and the label at the hand. The held
    // button has no plate.
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, steered(), "headset-flip-gesture.png"));
    EXPECT_TRUE(buttonPlateShapes(editor).empty()) << "a pressed button shows no plate";
    // The second picture is of its own frame: the hand has moved and the arrows stand where it was.
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    const Capture plate = readCapture(images.toString() + "/headset-flip-plate.png");
    const Capture gesture = readCapture(images.toString() + "/headset-flip-gesture.png");
    ASSERT_EQ(gesture.width, plate.width);
    int changed = 0;
    for (uint32_t y = 0; y < plate.height; ++y)
        for (uint32_t x = 0; x < plate.width; ++x)
            changed += gesture.differs(plate, x, y);
    EXPECT_GT(changed, 1000);

    buttonHeld = false;
    buttonTouched = false;
    steer(3);
    EXPECT_FALSE(tools.flipState.active);
    EXPECT_LT(tools.flipOffset.scale, 0) << "the release mirrors the brush";
    EXPECT_EQ(tools.sceneFromCursor.scaleSign(), -handedness);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Palette)) << "and opened no palette";
    trigger = 0;
    steer(3);
    EXPECT_EQ(tools.sceneFromCursor.scaleSign(), -handedness) << "the brush stays mirrored between strokes";

    // The next stroke starts unmirrored.
    trigger = 1;
    steer(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, owner));
    EXPECT_EQ(tools.flipOffset, Pose());
    EXPECT_EQ(tools.sceneFromCursor.scaleSign(), handedness);
    trigger = 0;
    steer(3);
}

TEST_F(HeadsetInEditor, AFlipGestureHeldAsTheMouseTakesTheInputKeepsItsArrowsInTheEyesAndMirrorsTheBrushWhenLetGo) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    holdPaletteButton(script, false);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    Coordinator& coordinator = *editor.core().coordinator();
    ToolShared& tools = coordinator.toolShared();
    float trigger = 0;
    bool buttonHeld = false;
    Vec3 leftHand{-0.04f, -0.25f, -0.06f};
    const auto steered = [&] {
        return withSupportButton(script, trigger, Pose::fromPosition(leftHand), buttonHeld, buttonHeld);
    };
    const auto steer = [&](int frames) {
        headset.setScript(steered());
        runFrames(editor, frames);
    };
    // The arrows of the frame before, and whether any of them stands at the tip of the arrow along the hand's x axis.
    std::vector<PrimitiveVertex> arrows;
    const auto drawFrames = [&](int count) {
        for (int frame = 0; frame < count; ++frame) {
            mainThreadExecutor().add([&] {
                arrows = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Alpha).vertices;
            });
            editor.frame();
        }
    };
    const auto arrowAtHand = [&] {
        const Pose scene = editor.core().grabCamera().scenePose();
        const Vec3 tip = scene.transformPoint(tools.flipState.handFrame.transformPoint({0.05f, 0, 0}));
        return std::ranges::any_of(arrows, [&](const PrimitiveVertex& v) { return distance(v.position, tip) < 0.01f; });
    };
    steer(20);
    coordinator.switchTool(editor.core().editor(), ToolName::Morvane);
    steer(3);
    waitForControllerAnchors(editor);
    trigger = 1;
    steer(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Morvane)));
    buttonHeld = true;
    steer(3);
    ASSERT_TRUE(tools.flipState.active);
    leftHand.x += 0.07f;
    steer(3);
    ASSERT_EQ(tools.flipState.axis, 0);
    drawFrames(2);
    ASSERT_TRUE(arrowAtHand()) << "with the controllers in use the arrows stand at the support hand";
    const float handedness = tools.flipOffset.scaleSign();

    // The mouse takes the input while the button is still held: the gesture goes on, and so do its arrows.
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    ASSERT_FALSE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    drawFrames(3);
    ASSERT_TRUE(tools.flipState.active);
    EXPECT_TRUE(arrowAtHand()) << "the gesture still held shows its arrows in the headset";
    // Kept for a look: the arrows and the label at the support hand in both eyes, with the mouse in use.
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, steered(), "headset-flip-mouse.png"));

    // Let go, it mirrors the brush though the controllers no longer have the input, and its arrows go.
    trigger = 0;
    buttonHeld = false;
    steer(1);
    drawFrames(2);
    EXPECT_FALSE(tools.flipState.active);
    EXPECT_EQ(tools.flipOffset.scaleSign(), -handedness);
    EXPECT_FALSE(arrowAtHand());
}

TEST_F(HeadsetInEditor, TheGizmosArrowThatPointsAtTheHeadStaysInBothEyes) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    script["recommendedWidth"] = 640;
    script["recommendedHeight"] = 480;
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ToolShared& tools = editor.core().coordinator()->toolShared();
    const auto frames = [&](int count) { runFrames(editor, count); };
    frames(20);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(tools.brushState);
    tools.brushState->setPlacement(true, PlacementMode::Gizmo);
    frames(5);

    // The head looks at the brush along one of the gizmo's axes: that arrow points straight back at it, which on
    // the desktop would hide it.
    const Pose sceneFromRoom = editor.core().grabCamera().scenePose().inverse();
    const Vec3 head = sceneFromRoom.transformPoint(inputBinder().pose(NamedInput::RugFromHeadset).position);
    const Pose gizmo = tools.sceneFromGizmo;
    const Vec3 towardsHead = normalize(head - gizmo.position);
    int facing = -1;
    for (int index = 0; index < kAxisSides; ++index)
        if (dot(gizmo.rotation.rotate(axisOfSide(index)), towardsHead) > 0.99f) facing = index;
    ASSERT_GE(facing, 0) << "an arrow points at the head";
    const uint64_t arrow = axisTranslateHandleId(facing);
    EXPECT_TRUE(tools.gizmoHandles.hasHitZone(arrow));
    const std::vector<GizmoVisual>& drawn = editor.core().coordinator()->visuals().gizmo;
    EXPECT_NE(std::ranges::find(drawn, arrow, &GizmoVisual::id), drawn.end()) << "drawn";

    // Kept for a look: both eyes, with the arrow's tip towards them.
    json captured = script;
    const std::filesystem::path shot = captureSoon(editor, headset, captured, folder);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(shot, images.toString() + "/headset-gizmo-arrow.png",
                               std::filesystem::copy_options::overwrite_existing);

    // Turned so that one side faces somewhat away from the head and another almost straight away: the mouse's
    // threshold would hide both, the headset keeps the first one's ring and pad.
    const Pose headInScene = sceneFromRoom * inputBinder().pose(NamedInput::RugFromHeadset);
    const Vec3 backward = -normalize(headInScene.rotation.rotate({0, headInScene.scaleSign(), 0}));
    const Vec3 side = normalize(cross(backward, std::abs(backward.z) < 0.9f ? Vec3::unitZ() : Vec3::unitX()));
    const float tilt = 0.384f;
    const Vec3 x = -std::cos(tilt) * backward + std::sin(tilt) * side;
    const Vec3 y = std::sin(tilt) * backward + std::cos(tilt) * side;
    tools.sceneFromGizmo.rotation = normalize(quatFromBasis(x, y, cross(x, y)));
    frames(3);
    int halfAway = 0, straightAway = 0;
    for (int index = 0; index < kAxisSides; ++index) {
        const float facing = dot(tools.sceneFromGizmo.rotation.rotate(axisOfSide(index)), backward);
        const bool shown = tools.gizmoHandles.hasHitZone(axisRotateHandleId(index));
        EXPECT_EQ(tools.gizmoHandles.hasHitZone(planarTranslateHandleId(index)), shown) << index;
        if (facing > -0.88f && facing < gizmoParams().backFacingThreshold - 0.02f) {
            ++halfAway;
            EXPECT_TRUE(shown) << "side " << index << " faces the head by " << facing;
        } else if (facing < -0.91f) {
            ++straightAway;
            EXPECT_FALSE(shown) << "side " << index << " faces the head by " << facing;
        }
    }
    EXPECT_EQ(halfAway, 1);
    EXPECT_EQ(straightAway, 1);
}

TEST_F(HeadsetInEditor, TheLowerButtonIsLabelledForPolarityAndInvertsASurfaceToolOrTurnsAddingIntoErasingAndBack) {
    const json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto frames = [&](int count) { runFrames(editor, count); };
    frames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    const auto label = [] { return inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonBottomPrimary)]; };
    // The crease and the flatten tool name the same button for their own modes.
    for (const ToolName tool : {ToolName::Crease, ToolName::Flatten, ToolName::Buildup}) {
        coordinator.switchTool(editor.core().editor(), tool);
        frames(3);
        EXPECT_EQ(label(), NamedInput::SwitchToolPolarity) << enumName(tool);
    }

    // The lower button of the right controller turns the buildup into a dig.
    const auto& buildup = static_cast<const SurfaceTool&>(*coordinator.tool(ToolName::Buildup));
    ASSERT_EQ(buildup.polarityInverted, 0);
    const auto press = [&](bool down) {
        json pressed = script;
        pressed["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/a/click", down ? 1 : 0}}}}};
        headset.setScript(pressed);
        frames(3);
    };
    press(true);
    press(false);
    EXPECT_EQ(buildup.polarityInverted, 1);
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Buildup);

    // On the flatten tool it turns flattening down into filling up, and back.
    coordinator.switchTool(editor.core().editor(), ToolName::Flatten);
    frames(3);
    const auto& flatten = static_cast<const FlattenTool&>(*coordinator.tool(ToolName::Flatten));
    using SurfaceDeformation::DeformationMode;
    for (const DeformationMode mode : {DeformationMode::FlattenBelow, DeformationMode::FlattenAbove}) {
        press(true);
        press(false);
        EXPECT_EQ(flatten.mode, mode);
    }
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Flatten);

    // The same button turns the add tool into the eraser and back, each press once, and leaves the split tool be.
    const struct {
        ToolName from, to;
    } turns[] = {
        {ToolName::Morvane, ToolName::Erase}, {ToolName::Erase, ToolName::Morvane}, {ToolName::Split, ToolName::Split}};
    for (const auto& [from, to] : turns) {
        SCOPED_TRACE(enumName(from));
        coordinator.switchTool(editor.core().editor(), from);
        frames(3);
        ASSERT_EQ(coordinator.currentToolName(), from);
        if (from != to) EXPECT_EQ(label(), NamedInput::SwitchToolPolarity);
        press(true);
        press(false);
        EXPECT_EQ(coordinator.currentToolName(), to);
    }
}

/// A headset whose right hand stands where a test puts it and gives the inputs it is told, beside a small window.
struct RightHandInTheRoom {
    RightHandInTheRoom(const std::filesystem::path& folder, json handScript)
        : script(std::move(handScript)), headset(folder, script) {}

    /// From the next frame on the hand is at `at` with these input values; then `frames` frames run.
    void steer(Vec3 at, const json& values, int frames) {
        script["hands"]["right"]["grip"] = scriptPose(Pose::fromPosition(at));
        script["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", values}}};
        headset.setScript(script);
        runFrames(editor, frames);
    }
    /// Frames run with the hand at `at` and these input values until the stroke's pressure, which eases towards its
    /// input over time, has reached it.
    void settlePressure(Vec3 at, const json& values) {
        // Far more frames than the easing takes however slowly they come; within this of its input it has arrived.
        constexpr int kMostFrames = 3000;
        constexpr float kArrived = 0.002f;
        const ToolShared& shared = editor.core().coordinator()->toolShared();
        const auto distance = [&] {
            return std::abs(shared.strokeParamA - inputBinder().value(NamedInput::StrokeParamA));
        };
        steer(at, values, 1);
        for (int frame = 0; frame < kMostFrames && distance() > kArrived; ++frame)
            steer(at, values, 1);
        ASSERT_LE(distance(), kArrived) << "the stroke's pressure reaches its input";
    }
    /// The volume of the active layer's surface in the scene's units, once the sculpt thread is done.
    double activeLayerVolume() {
        editor.settleSculpting();
        const Editor& document = editor.core().editor();
        const SculptState& state = *document.graph().getForm(document.getActiveLayer())->layer->publishedState();
        return meshVolume(state) / std::pow(state.resolution, 3);
    }

    json script;
    SimulatedHeadset headset;
    EditorHarness editor{{640, 400}};
};

/// While it lives, the controllers that feel force read their thumb rests for the stroke's pressure.
struct AdvancedControls {
    AdvancedControls() { settings::advancedControls.set(true); }
    ~AdvancedControls() { settings::advancedControls.set(false); }
};

/// A right controller whose thumb rest feels force, with the advanced controls on, where a test puts it.
struct ThumbRestInTheRoom : AdvancedControls, RightHandInTheRoom {
    ThumbRestInTheRoom(const std::filesystem::path& folder, const Pose& grip)
        : RightHandInTheRoom(folder, script(grip)) {}

    /// The hand at `at`, the trigger and the rest's force at these values, for `frames` frames.
    void steer(Vec3 at, float trigger, float rest, int frames) {
        RightHandInTheRoom::steer(at, inputs(trigger, rest), frames);
    }
    static json inputs(float trigger, float rest) {
        return {{"/input/trigger/value", trigger}, {"/input/thumbrest/force", rest}};
    }

private:
    static json script(const Pose& grip) {
        json script = rightControllerScript(grip);
        script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_touch_controller_pro"};
        script["hands"]["right"]["profile"] = "/interaction_profiles/facebook/touch_controller_pro";
        return script;
    }
};

/// A right controller held still in front of the viewer, whose thumbstick the test pushes.
struct ThumbstickInTheRoom : RightHandInTheRoom {
    explicit ThumbstickInTheRoom(const std::filesystem::path& folder)
        : RightHandInTheRoom(folder, rightControllerScript(Pose::fromPosition(kHand))) {}

    /// The stick touched and pushed to `push`; then `frames` frames run.
    void stick(Vec2 push, int frames) {
        steer(kHand, {{"/input/thumbstick/touch", 1}, {"/input/thumbstick/x", push.x}, {"/input/thumbstick/y", push.y}},
              frames);
    }
    /// Runs with the stick at rest until the controllers may have taken the work; whether they did.
    bool takesTheWork() {
        stick({}, 20);
        return inputBinder().isDown(NamedInput::SpatialInputInUse);
    }

    static inline const Vec3 kHand{0.25f, 0.3f, -0.2f};
};

TEST_F(HeadsetInEditor, TheSurfaceToolsStrokeOverTheBallWithTheTriggerAndTheirPolarityButtonTurnsWhatTheyDo) {
    // A ball stamped at the controller's tip, then a stroke with the tip on its side, across it, with each tool; the
    // lower button in between turns the tool's dabs the other way.
    RightHandInTheRoom room(folder, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})));
    EditorHarness& editor = room.editor;
    const auto steer = [&](Vec3 grip, float trigger, bool lower, int frames) {
        room.steer(grip, {{"/input/trigger/value", trigger}, {"/input/a/click", lower ? 1 : 0}}, frames);
    };
    const Vec3 grip{0.25f, 0.3f, -0.2f};
    steer(grip, 0, false, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    Editor& document = editor.core().editor();
    const auto volume = [&] { return room.activeLayerVolume(); };
    steer(grip, 1, false, 3);
    steer(grip, 0, false, 3);
    ASSERT_NEAR(volume(), 4.0 / 3 * std::numbers::pi * std::pow(kBall, 3), 0.02 * std::pow(kBall, 3));

    // The change in volume of a stroke, and that it is one step.
    const auto stroke = [&] {
        const double before = volume();
        const size_t top = document.undoStack().top();
        const Vec3 side = grip + Vec3(kBall, 0, 0);
        steer(side, 0, false, 3);
        constexpr int kSteps = 20;
        for (int step = 0; step <= kSteps; ++step)
            steer(side + Vec3(0, 0, 0.06f * (float(step) / kSteps - 0.5f)), 1, false, 1);
        steer(side, 0, false, 3);
        // A dab that the busy sculpt thread still owes at the release is made once the thread is free, and ends the
        // stroke's step.
        for (int frame = 0; document.undoStack().top() != top + 1 && frame < 600; ++frame) {
            document.sculptLayers().waitUntilIdle();
            steer(side, 0, false, 1);
        }
        EXPECT_EQ(document.undoStack().top(), top + 1);
        return (volume() - before) / before;
    };
    const struct {
        ToolName tool;
        /// Of the ball's volume, by a stroke before and after the press: each at least this much, with its sign.
        double first, second;
    } cases[] = {
        {ToolName::Buildup, 0.005, -0.005},
        {ToolName::Crease, 0.001, -0.001},
        // Down to the plane under the brush, then up to it over the flat that the first stroke left.
        {ToolName::Flatten, -0.01, 0.001},
    };
    for (const auto& [tool, first, second] : cases) {
        coordinator.switchTool(document, tool);
        steer(grip, 0, false, 3);
        ASSERT_EQ(coordinator.currentToolName(), tool);
        const auto changed = [](double change, double least) { return least > 0 ? change > least : change < least; };
        std::vector<SurfaceDeformation::Desc> dabs;
        setSculptCommandListener([&](const SculptCommand& command) {
            if (const auto* dab = std::get_if<SurfaceDeformationCmd>(&command)) dabs.push_back(dab->desc);
        });
        const double added = stroke();
        setSculptCommandListener({});
        EXPECT_TRUE(changed(added, first)) << int(tool) << ": " << added;
        // The headset's crease brush is held free, off the surface: each dab takes the surface's closest point, and
        // lays its alpha in the plane measured there.
        if (tool == ToolName::Crease) {
            EXPECT_FALSE(dabs.empty());
            for (const SurfaceDeformation::Desc& dab : dabs) {
                EXPECT_TRUE(dab.anchorDeformerOnClosestPoint);
                EXPECT_TRUE(dab.heightTexture && dab.heightTexture->alignToPlane);
            }
        }
        steer(grip, 0, true, 3);
        steer(grip, 0, false, 3);
        const double turned = stroke();
        EXPECT_TRUE(changed(turned, second)) << int(tool) << " after the press: " << turned;
    }
}

TEST_F(HeadsetInEditor,
       ASurfaceBrushShowsAtTheTipInBothEyesRedAfterThePolarityButtonAndTheFlatteningPlaneWhileItStrokes) {
    // A ball stamped at the controller's tip; then the tip on the side of the ball that faces the eyes.
    RightHandInTheRoom room(folder, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})));
    EditorHarness& editor = room.editor;
    const auto steer = [&](Vec3 grip, float trigger, bool lower, int frames) {
        room.steer(grip, {{"/input/trigger/value", trigger}, {"/input/a/click", lower ? 1 : 0}}, frames);
    };
    const Vec3 grip{0.25f, 0.3f, -0.2f};
    steer(grip, 0, false, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    Editor& document = editor.core().editor();
    steer(grip, 1, false, 3);
    steer(grip, 0, false, 3);
    editor.settleSculpting();
    const Vec3 centre = coordinator.toolShared().pointerScenePose.position;
    const Vec3 facing = grip + normalize(Vec3(0, 0, kHeadDistance) - centre) * kBall;

    // The pixels of each eye that are near white, and those that are plainly red.
    struct Seen {
        int white = 0, red = 0;
    };
    const auto seen = [&](const char* name) {
        const Capture capture = keptCapture(editor, room.headset, room.script, folder, name);
        std::array<Seen, 2> eyes{};
        for (uint32_t eye = 0; eye < 2; ++eye)
            for (uint32_t y = 0; y < kEyeHeight; ++y)
                for (uint32_t x = 0; x < kEyeWidth; ++x) {
                    const uint8_t* rgb = &capture.rgba[(size_t(y) * capture.width + eye * kEyeWidth + x) * 4];
                    eyes[eye].white += std::min({rgb[0], rgb[1], rgb[2]}) > 150;
                    eyes[eye].red += int(rgb[0]) > int(rgb[1]) + 80 && int(rgb[0]) > int(rgb[2]) + 80;
                }
        return eyes;
    };
    coordinator.switchTool(document, ToolName::Buildup);
    steer(facing, 0, false, 5);
    const auto adding = seen("headset-buildup-brush");
    steer(facing, 0, true, 3);
    steer(facing, 0, false, 3);
    ASSERT_EQ(static_cast<const SurfaceTool&>(*coordinator.tool(ToolName::Buildup)).polarityInverted, 1);
    const auto digging = seen("headset-buildup-brush-sub");
    steer(facing, 1, false, 3);
    const auto stroking = seen("headset-buildup-stroking");
    steer(facing, 0, false, 5);
    for (size_t eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye);
        EXPECT_GT(adding[eye].white, 150) << "the brush's outline at the tip";
        EXPECT_LT(adding[eye].red, 3);
        EXPECT_GT(digging[eye].red, 15) << "in Sub mode the brush fills red";
        EXPECT_LT(4 * stroking[eye].white, adding[eye].white) << "no brush while it strokes";
    }

    // Held still on the ball, the flatten tool shows the plane that it measured there.
    coordinator.switchTool(document, ToolName::Flatten);
    steer(facing, 0, false, 5);
    steer(facing, 1, false, 5);
    auto& flatten = static_cast<FlattenTool&>(*coordinator.tool(ToolName::Flatten));
    ASSERT_TRUE(flatten.visualizePlane);
    const Capture plane = keptCapture(editor, room.headset, room.script, folder, "headset-flattening-plane");
    flatten.visualizePlane = false;
    const Capture without = keptCapture(editor, room.headset, room.script, folder, "headset-flattening-no-plane");
    for (const int changed : changedPerEye(plane, without))
        EXPECT_GT(changed, 20);
    steer(facing, 0, false, 5);
}

TEST_F(HeadsetInEditor, TheEraserStrokesAwayTheBallsSideWithTheTriggerAsOneStepAndItsLivePreviewKeepsOnlyTheLastDab) {
    // A ball stamped at the controller's tip, then the eraser drawn with the tip on its side, across it; with the live
    // preview every dab erases from the ball as it was before the stroke, so only the last one stays.
    RightHandInTheRoom room(folder, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})));
    EditorHarness& editor = room.editor;
    const auto steer = [&](Vec3 grip, float trigger, int frames) {
        room.steer(grip, {{"/input/trigger/value", trigger}}, frames);
    };
    const Vec3 grip{0.25f, 0.3f, -0.2f};
    steer(grip, 0, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    Editor& document = editor.core().editor();
    const auto volume = [&] { return room.activeLayerVolume(); };
    steer(grip, 1, 3);
    steer(grip, 0, 3);
    const double ball = volume();
    ASSERT_NEAR(ball, 4.0 / 3 * std::numbers::pi * std::pow(kBall, 3), 0.02 * std::pow(kBall, 3));

    coordinator.switchTool(document, ToolName::Erase);
    steer(grip, 0, 3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Erase);
    // The share of the ball that a stroke takes away, and that the stroke is one step.
    const auto stroke = [&] {
        const size_t top = document.undoStack().top();
        const Vec3 side = grip + Vec3(kBall, 0, 0);
        steer(side, 0, 3);
        constexpr int kSteps = 20;
        // Each step finds the sculpt thread idle, so that the last application spans one step of the way however
        // busy the machine is.
        for (int step = 0; step <= kSteps; ++step) {
            document.sculptLayers().waitUntilIdle();
            steer(side + Vec3(0, 0, 0.06f * (float(step) / kSteps - 0.5f)), 1, 1);
        }
        steer(side, 0, 3);
        EXPECT_EQ(document.undoStack().top(), top + 1);
        return (ball - volume()) / ball;
    };
    const double swept = stroke();
    // A ball of the brush's size centred on the ball's surface takes 5/16 of it; the sweep takes more.
    EXPECT_GT(swept, 0.35) << swept;
    ASSERT_TRUE(document.undo());
    EXPECT_NEAR(volume(), ball, 0.01 * ball) << "the undo gives the ball back";

    settings::experimentalLiveErasePreview.set(true);
    const double lastDab = stroke();
    settings::experimentalLiveErasePreview.set(false);
    EXPECT_GT(lastDab, 0.2) << lastDab;
    EXPECT_LT(lastDab, swept - 0.1) << lastDab << " of " << swept
                                    << ": the live preview keeps only the last dab of the sweep";
}

TEST_F(HeadsetInEditor, AddingASingleShapeLaysOneBallWhereTheTriggerReachesItsEndAndNoneAsItIsCarriedOn) {
    // The trigger eased in while the hand moves lays nothing; the frame it reaches its end lays one ball there, and
    // carrying it on, held, lays no more: one ball, one step.
    RightHandInTheRoom room(folder, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})));
    EditorHarness& editor = room.editor;
    const Vec3 grip{0.25f, 0.3f, -0.2f};
    room.steer(grip, {{"/input/trigger/value", 0}}, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    coordinator.toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    bool& single = *coordinator.single.entry(ToolName::Morvane, InputType::Spatial);
    const std::shared_ptr<void> restore(nullptr, [&](void*) { single = false; });
    single = true;
    Editor& document = editor.core().editor();
    const size_t top = document.undoStack().top();

    // Each frame whether the stroke applied in it.
    std::vector<bool> applied;
    const auto steer = [&](Vec3 at, float trigger, int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            room.steer(at, {{"/input/trigger/value", trigger}}, 1);
            applied.push_back(coordinator.toolShared().isStrokeTriggered(*g_arbiter));
        }
    };
    const Vec3 along{0.1f, 0, 0};
    steer(grip, 0.3f, 3);
    steer(grip + along * 0.5f, 0.7f, 3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Morvane))) << "the stroke is held";
    EXPECT_EQ(std::ranges::count(applied, true), 0) << "nothing is laid before the trigger's end";
    EXPECT_EQ(room.activeLayerVolume(), 0);
    applied.clear();
    steer(grip + along, 1, 3);
    for (int step = 1; step <= 6; ++step)
        steer(grip + along * (1 + step / 6.f), 1, 1);
    steer(grip + along * 2.f, 0, 3);
    EXPECT_EQ(std::ranges::count(applied, true), 1) << "only the frame in which the trigger reached its end";
    EXPECT_LT(std::ranges::find(applied, true) - applied.begin(), 3) << "where it reached its end";
    const double ball = 4.0 / 3 * std::numbers::pi * std::pow(kBall, 3);
    EXPECT_NEAR(room.activeLayerVolume(), ball, 0.02 * ball) << "one ball, not a sweep";
    EXPECT_EQ(document.undoStack().top(), top + 1);
}

/// Gives the add tool a round brush and a least pressure of a half, which goes back to full when what it returns is
/// dropped.
std::shared_ptr<void> addBallsFromHalfPressure(Coordinator& coordinator) {
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    coordinator.toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    coordinator.pressureMin.setForTool(ToolName::Morvane, 0.5f);
    return {nullptr, [&](void*) { coordinator.pressureMin.setForTool(ToolName::Morvane, 1.0f); }};
}

/// For an add stroke held still from a least pressure of a half: the ball that it has laid once `release` let go, and
/// the cursor's pressed brush beside the ghost of the full one, are as large as the pressure of this frame makes them.
void expectTheBallOfThisPressure(RightHandInTheRoom& room, const std::function<void()>& release) {
    const Coordinator& coordinator = *room.editor.core().coordinator();
    const float size = 0.5f + 0.5f * coordinator.toolShared().strokeParamA;
    const std::vector<ToolVisualInstance> shown = coordinator.visuals().shapes;
    release();
    const double pressed = std::pow(size, 3) * 4.0 / 3 * std::numbers::pi * std::pow(kBall, 3);
    EXPECT_NEAR(room.activeLayerVolume(), pressed, 0.02 * pressed);
    ASSERT_EQ(shown.size(), 2u) << "the pressed brush and the full one";
    EXPECT_NEAR(std::abs(shown[0].pose.scale / shown[1].pose.scale), size, 1e-3f);
}

TEST_F(HeadsetInEditor, TheTriggersPullSizesTheAddedBallBetweenTheToolsLeastPressureAndFull) {
    // With a least pressure of a half, a trigger held half way lays the ball at about three quarters of its size, and
    // a full pull at all of it; the cursor shows the pressed size and, as a ghost, the full one. The pressure eases in
    // as the trigger is pulled, so the ball grows to the size of the pull while it is held.
    RightHandInTheRoom room(folder, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})));
    EditorHarness& editor = room.editor;
    const Vec3 grip{0.25f, 0.3f, -0.2f};
    const auto steer = [&](float trigger, int frames) {
        room.steer(grip, {{"/input/trigger/value", trigger}}, frames);
    };
    const auto settle = [&](float trigger) { room.settlePressure(grip, {{"/input/trigger/value", trigger}}); };
    steer(0, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    const std::shared_ptr<void> restore = addBallsFromHalfPressure(coordinator);
    Editor& document = editor.core().editor();
    const double ball = 4.0 / 3 * std::numbers::pi * std::pow(kBall, 3);

    ASSERT_NO_FATAL_FAILURE(settle(0));
    ASSERT_NO_FATAL_FAILURE(settle(0.5f));
    ASSERT_NEAR(coordinator.toolShared().strokeParamA, 0.5f, 0.01f) << "the trigger's pull as it stands";
    {
        SCOPED_TRACE("a half pull");
        expectTheBallOfThisPressure(room, [&] { steer(0, 3); });
    }

    ASSERT_TRUE(document.undo());
    ASSERT_NO_FATAL_FAILURE(settle(1));
    steer(0, 3);
    EXPECT_NEAR(room.activeLayerVolume(), ball, 0.02 * ball) << "a full pull";
}

TEST_F(HeadsetInEditor, WithAdvancedControlsTheThumbRestNotTheTriggerSizesTheAddedBall) {
    // On controllers whose thumb rests feel force, the rest under the primary thumb says how hard a stroke presses;
    // the trigger only starts and ends it. With a least pressure of a half, the ball that a pull lays is half its
    // size with the rest untouched, three quarters with the rest half pressed, and whole with the rest pressed down,
    // however far the trigger is pulled; the cursor shows that size beside the ghost of the full one.
    const Vec3 grip{0.25f, 0.3f, -0.2f};
    ThumbRestInTheRoom room(folder, Pose::fromPosition(grip));
    EditorHarness& editor = room.editor;
    room.steer(grip, 0, 0, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    const ToolShared& shared = coordinator.toolShared();
    const std::shared_ptr<void> restore = addBallsFromHalfPressure(coordinator);
    Editor& document = editor.core().editor();

    // The rest's force of 0.31 lies half way up its curve.
    const struct {
        float trigger, rest, pressure;
    } presses[] = {{1, 0, 0}, {1, 0.31f, 0.5f}, {0.5f, 0.6f, 1}};
    for (const auto& [trigger, rest, pressure] : presses) {
        SCOPED_TRACE(testing::Message() << "trigger " << trigger << ", rest " << rest);
        ASSERT_NO_FATAL_FAILURE(room.settlePressure(grip, ThumbRestInTheRoom::inputs(0, rest)));
        const size_t top = document.undoStack().top();
        room.steer(grip, trigger, rest, 4);
        ASSERT_NEAR(shared.strokeParamA, pressure, 0.01f);
        ASSERT_NEAR(shared.primaryAmount, trigger, 0.05f);
        expectTheBallOfThisPressure(room, [&] { room.steer(grip, 0, rest, 3); });
        ASSERT_GT(document.undoStack().top(), top);
        ASSERT_TRUE(document.undo());
    }
}

TEST_F(HeadsetInEditor, AStylusUpperBarrelHeldLongSizesTheBrushByHowFarItIsCarriedAndIsLabelledForIt) {
    // A stylus in the dominant hand: its upper barrel button held past a quarter second resizes the free brush, which
    // grows e-fold for each fifth of a metre that the stylus is carried outward, toward the dominant hand's side of
    // the room, while it is held. A left-handed user holds it in the left hand, and carries it to the left to grow it.
    for (const bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        settings::isLeftHanded3d.set(leftHanded);
        const std::shared_ptr<void> restore(nullptr, [](void*) { settings::isLeftHanded3d.set(false); });
        const char* const hand = leftHanded ? "left" : "right";
        const float outward = leftHanded ? -1.f : 1.f;
        Vec3 at{0.25f * outward, 0.3f, -0.2f};
        json script = rightStylusScript(Pose::fromPosition(at));
        if (leftHanded) {
            script["hands"]["left"] = script["hands"]["right"];
            script["hands"].erase("right");
        }
        SimulatedHeadset headset(folder, script);
        EditorHarness editor{{640, 400}};
        const auto steer = [&](Vec3 to, bool held, int frames) {
            script["hands"][hand]["grip"] = scriptPose(Pose::fromPosition(to));
            script["hands"][hand]["inputs"] = {
                {{"frame", 0}, {"values", {{"/input/cluster_back_logitech/click", held ? 1 : 0}}}}};
            headset.setScript(script);
            runFrames(editor, frames);
        };
        steer(at, false, 20);
        ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
        const ToolShared& shared = editor.core().coordinator()->toolShared();
        ASSERT_TRUE(shared.brushState && shared.brushState->shapeParams());
        ASSERT_EQ(shared.placementMode(), PlacementMode::Free);
        const ShapeParams& shape = *shared.brushState->shapeParams();
        const Vec3 before = shape.halfExtent;
        EXPECT_EQ(inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonTopPrimary)],
                  NamedInput::ResizeUniform);

        // Held still until the hold counts as long: the size stays.
        for (int frame = 0; frame < 600 && !inputBinder().isDown(NamedInput::ResizeUniform); ++frame)
            steer(at, true, 1);
        ASSERT_TRUE(inputBinder().isDown(NamedInput::ResizeUniform));
        EXPECT_EQ(shape.halfExtent, before);
        const float from = inputBinder().pose(NamedInput::RugFromPrimaryDevice).position.x;
        constexpr int kSteps = 10;
        for (int step = 0; step < kSteps; ++step) {
            at.x += 0.008f * outward;
            steer(at, true, 2);
        }
        const float carried = inputBinder().pose(NamedInput::RugFromPrimaryDevice).position.x - from;
        steer(at, false, 3);
        EXPECT_NEAR(carried, 0.08f * outward, 0.01f);
        const float factor = std::exp(5 * outward * carried);
        EXPECT_GT(factor, 1.3f) << "carried outward, the brush grows";
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(shape.halfExtent[axis] / before[axis], factor, 1e-3f) << axis;

        // Once the button is up, carrying the stylus leaves the size alone.
        const Vec3 sized = shape.halfExtent;
        steer(at + Vec3(0.05f * outward, 0, 0), false, 4);
        EXPECT_EQ(shape.halfExtent, sized);
    }
}

TEST_F(HeadsetInEditor, OnTheGizmoTheStylusBarrelHeldLongLeavesTheSizeAndOffItSizesOnlyByTheCarrySinceThen) {
    // On the gizmo the barrel button applies the brush, whose size the gizmo's handles keep. The stylus is followed
    // meanwhile, so that a brush taken off the gizmo with the button still held grows only by the carry from then on.
    const Vec3 start{0.25f, 0.3f, -0.2f};
    Vec3 at = start;
    json script = rightStylusScript(Pose::fromPosition(at));
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto steer = [&](Vec3 to, bool held, int frames) {
        script["hands"]["right"]["grip"] = scriptPose(Pose::fromPosition(to));
        script["hands"]["right"]["inputs"] = {
            {{"frame", 0}, {"values", {{"/input/cluster_back_logitech/click", held ? 1 : 0}}}}};
        headset.setScript(script);
        runFrames(editor, frames);
    };
    steer(at, false, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ToolShared& shared = editor.core().coordinator()->toolShared();
    ASSERT_TRUE(shared.brushState && shared.brushState->shapeParams());
    shared.brushState->setPlacement(true, PlacementMode::Gizmo);
    steer(at, false, 3);
    ASSERT_EQ(shared.placementMode(), PlacementMode::Gizmo);
    const ShapeParams& shape = *shared.brushState->shapeParams();
    const Vec3 before = shape.halfExtent;

    for (int frame = 0; frame < 600 && !inputBinder().isDown(NamedInput::ResizeUniform); ++frame)
        steer(at, true, 1);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::ResizeUniform));
    for (int step = 0; step < 5; ++step) {
        at.x += 0.01f;
        steer(at, true, 2);
    }
    EXPECT_EQ(shape.halfExtent, before) << "on the gizmo the stylus does not size the brush";

    // Off the gizmo, still held: the carry from here on sizes it.
    const float from = inputBinder().pose(NamedInput::RugFromPrimaryDevice).position.x;
    shared.brushState->setPlacement(true, PlacementMode::Free);
    steer(at, true, 2);
    ASSERT_EQ(shared.placementMode(), PlacementMode::Free);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::ResizeUniform));
    EXPECT_EQ(shape.halfExtent, before) << "taken off the gizmo where it stands, the brush keeps its size";
    for (int step = 0; step < 5; ++step) {
        at.x += 0.008f;
        steer(at, true, 2);
    }
    const float carried = inputBinder().pose(NamedInput::RugFromPrimaryDevice).position.x - from;
    steer(at, false, 3);
    ASSERT_GT(carried, 0.03f);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(shape.halfExtent[axis] / before[axis], std::exp(5 * carried), 1e-3f) << axis;
}

TEST_F(HeadsetInEditor, ThePrimaryStickGrowsAndShrinksTheBrushExponentiallyAndSidewaysTunesTheHardness) {
    // Up and down the stick drags the size by e^(4 a |a|) per second, a being how far the stick leans past the size
    // control's own dead zone; sideways it moves the hardness of a tool that has one by a per second.
    ThumbstickInTheRoom room(folder);
    EditorHarness& editor = room.editor;
    ASSERT_TRUE(room.takesTheWork());
    Coordinator& coordinator = *editor.core().coordinator();
    const ToolShared& shared = coordinator.toolShared();
    ASSERT_TRUE(shared.brushState && shared.brushState->shapeParams());
    ASSERT_EQ(shared.placementMode(), PlacementMode::Free);
    // What the binder made of the stick this frame, in one direction less the other, past the control's dead zone.
    const auto lean = [](NamedInput towards, NamedInput away) {
        const float value = inputBinder().value(towards) - inputBinder().value(away);
        return std::copysign(std::clamp((std::abs(value) - 0.3f) / 0.7f, 0.f, 1.f), value);
    };

    const ShapeParams& shape = *shared.brushState->shapeParams();
    for (const float push : {0.8f, -0.65f}) {
        SCOPED_TRACE(push);
        const Vec3 before = shape.halfExtent;
        double exponent = 0;
        for (int frame = 0; frame < 12; ++frame) {
            room.stick({0, push}, 1);
            // Each frame counts for at most a tenth of a second.
            const float amount = lean(NamedInput::ScaleCursorUp, NamedInput::ScaleCursorDown);
            exponent += 4 * amount * std::abs(amount) * std::min(inputBinder().frameDeltaSeconds(), 0.1f);
        }
        ASSERT_GT(std::abs(exponent), 0.01) << "the stick reached the brush";
        room.stick({}, 3);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(shape.halfExtent[axis] / before[axis], std::exp(exponent), 1e-3) << axis;
    }

    coordinator.switchTool(editor.core().editor(), ToolName::Flatten);
    room.stick({}, 5);
    const float* hardness = coordinator.hardness.entry(ToolName::Flatten, coordinator.inputType());
    ASSERT_TRUE(hardness);
    ASSERT_TRUE(shared.brushState && shared.brushState->shapeParams());
    const ShapeParams& flattening = *shared.brushState->shapeParams();
    for (const float push : {-0.7f, 0.5f}) {
        SCOPED_TRACE(push);
        const double start = *hardness;
        double expected = start;
        const Vec3 size = flattening.halfExtent;
        for (int frame = 0; frame < 8; ++frame) {
            room.stick({push, 0}, 1);
            expected = std::clamp(
                expected + lean(NamedInput::HardnessUp, NamedInput::HardnessDown) * inputBinder().frameDeltaSeconds(),
                0.0, 1.0);
        }
        room.stick({}, 3);
        EXPECT_GT(std::abs(expected - start), 0.005) << "the stick reached the hardness";
        EXPECT_NEAR(*hardness, expected, 1e-4);
        EXPECT_EQ(flattening.halfExtent, size) << "a sideways push leaves the size alone";
    }
}

TEST_F(HeadsetInEditor, WithTheGridSnapOnThePrimaryStickStepsTheBrushThroughQuartersBetweenPowersOfTwo) {
    // The palette's grid snap holds the size on quarter steps between powers of two: a gentle push gathers its growth
    // over several frames, until the next step is reached and the size jumps to it.
    ThumbstickInTheRoom room(folder);
    EditorHarness& editor = room.editor;
    ASSERT_TRUE(room.takesTheWork());
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.snapOptions().gridSnapOn = true;
    const std::shared_ptr<void> restore(nullptr, [&](void*) { coordinator.snapOptions().gridSnapOn = false; });
    const ToolShared& shared = coordinator.toolShared();
    ASSERT_TRUE(shared.brushState && shared.brushState->shapeParams());
    const ShapeParams& shape = *shared.brushState->shapeParams();
    const float start = shape.halfExtent.x;
    const auto onAQuarterStep = [](float size) {
        const float quarter = std::ldexp(0.25f, std::ilogb(size));
        return std::abs(size / quarter - std::round(size / quarter)) < 1e-4f;
    };
    ASSERT_TRUE(onAQuarterStep(start));
    std::vector<float> sizes{start};
    int framesAtASize = 0, longestAtASize = 0;
    for (int frame = 0; frame < 90 && sizes.size() < 5; ++frame) {
        room.stick({0, 0.7f}, 1);
        if (shape.halfExtent.x == sizes.back()) {
            longestAtASize = std::max(longestAtASize, ++framesAtASize);
            continue;
        }
        sizes.push_back(shape.halfExtent.x);
        framesAtASize = 0;
    }
    room.stick({}, 3);
    ASSERT_GE(sizes.size(), 4u) << "the stick reached the brush";
    for (size_t at = 1; at < sizes.size(); ++at) {
        EXPECT_TRUE(onAQuarterStep(sizes[at])) << sizes[at];
        EXPECT_FLOAT_EQ(sizes[at], sizes[at - 1] + std::ldexp(0.25f, std::ilogb(sizes[at - 1])))
            << "one step at a time";
    }
    EXPECT_GT(longestAtASize, 2) << "the growth gathers over frames before a step";
    EXPECT_EQ(shape.halfExtent.y, shape.halfExtent.x);
}

TEST_F(HeadsetInEditor, AStickPushedAslantSizesOrTunesTheBrushByTheAxisThatLeftRestFirstUntilItIsBackAtRest) {
    ThumbstickInTheRoom room(folder);
    EditorHarness& editor = room.editor;
    ASSERT_TRUE(room.takesTheWork());
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(editor.core().editor(), ToolName::Flatten);
    room.stick({}, 5);
    const float* hardness = coordinator.hardness.entry(ToolName::Flatten, coordinator.inputType());
    ASSERT_TRUE(hardness);
    const ToolShared& shared = coordinator.toolShared();
    ASSERT_TRUE(shared.brushState && shared.brushState->shapeParams());
    const ShapeParams& shape = *shared.brushState->shapeParams();

    // Both axes leave rest together: the vertical one wins, and only the size moves, also once the stick swings over
    // to the side, until both axes are back at rest.
    const float startHardness = *hardness;
    const Vec3 startSize = shape.halfExtent;
    room.stick({0.6f, 0.6f}, 10);
    EXPECT_GT(shape.halfExtent.x, startSize.x * 1.01f) << "the size grows";
    room.stick({0.9f, 0.1f}, 10);
    EXPECT_EQ(*hardness, startHardness) << "the hardness stays while the size holds the stick";
    const Vec3 sized = shape.halfExtent;
    room.stick({}, 3);
    EXPECT_EQ(shape.halfExtent, sized);

    // From rest, the same sideways push tunes the hardness and leaves the size.
    room.stick({0.9f, 0.1f}, 10);
    room.stick({}, 3);
    EXPECT_GT(std::abs(*hardness - startHardness), 0.01f) << "the hardness moves";
    EXPECT_EQ(shape.halfExtent, sized);
}

TEST_F(HeadsetInEditor,
       WithAdvancedControlsTheThumbRestsPressTheStrokesTheMenuButtonSwitchesTheToolLogAndATouchTakesTheWork) {
    const json pro = "/interaction_profiles/facebook/touch_controller_pro";
    json script = headsetScript(0);
    script.erase("captures");
    script["reloadEachSync"] = true;
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_touch_controller_pro"};
    const auto steer = [&](const json& right, const json& left) {
        script["hands"]["right"] = {{"profile", pro},
                                    {"grip", scriptPose(Pose::fromPosition({0.25f, 0.3f, -0.2f}))},
                                    {"inputs", {{{"frame", 0}, {"values", right}}}}};
        script["hands"]["left"] = {{"profile", pro},
                                   {"grip", scriptPose(Pose::fromPosition({-0.25f, 0.3f, -0.2f}))},
                                   {"inputs", {{{"frame", 0}, {"values", left}}}}};
    };
    steer(json::object(), json::object());
    settings::advancedControls.set(true);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto run = [&](const json& right, const json& left, int frames) {
        steer(right, left);
        headset.setScript(script);
        runFrames(editor, frames);
    };
    run(json::object(), json::object(), 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));

    // Full from a force of 0.6 on the curve of the rests; the trigger's slide, which counts only while the finger is
    // on the trigger, tunes the stroke. The force on a stylus tip is another sensor.
    run({{"/input/thumbrest/force", 0.6},
         {"/input/trigger/touch", 1},
         {"/input/trigger/slide_fb", 0.9},
         {"/input/stylus_fb/force", 0.2}},
        {{"/input/thumbrest/force", 0.31}, {"/input/trigger/slide_fb", 0.9}}, 3);
    EXPECT_FLOAT_EQ(inputBinder().value(NamedInput::StrokeParamA), 1);
    EXPECT_EQ(inputBinder().state(NamedInput::StrokeParamA).tooltipLocation, SpatialTooltipMap::ThumbRestPrimary);
    EXPECT_NEAR(inputBinder().value(NamedInput::TuneParamA), (0.9f - 0.5f) * 1.2f, 1e-4f);
    EXPECT_NEAR(inputBinder().value(NamedInput::StrokeParamB), 0.5f, 1e-4f) << "half way along the curve";
    EXPECT_EQ(inputBinder().value(NamedInput::TuneParamB), 0) << "no finger on the support trigger";
    run(json::object(), json::object(), 3);

    // The support hand's menu button switches the tools' log, in the frame after the press.
    const bool logging = ToolLog::instance().isLogging();
    run(json::object(), {{"/input/menu/click", 1}}, 3);
    EXPECT_NE(ToolLog::instance().isLogging(), logging);
    run(json::object(), json::object(), 3);
    run(json::object(), {{"/input/menu/click", 1}}, 3);
    EXPECT_EQ(ToolLog::instance().isLogging(), logging);
    run(json::object(), json::object(), 3);

    // The mouse takes the work; a thumb laid on a rest gives it back.
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    run(json::object(), {{"/input/thumbrest/touch", 1}}, 3);
    EXPECT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    settings::advancedControls.set(false);
}

TEST_F(HeadsetInEditor, ThePaletteButtonIsLabelledOpenOrClosedAndHeldOpenLeavesTheToolFreeOnlyForABrushOnTheGizmo) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    holdPaletteButton(script, false);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    const auto label = [] { return inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonBottomSecondary)]; };
    Coordinator& coordinator = *editor.core().coordinator();
    const int owner = int(coordinator.currentToolName());
    // Each opening of the palette is heard once, and so is each closing.
    const StartedSoundEvents started;
    long openings = 0;
    for (const PlacementMode placement : {PlacementMode::Free, PlacementMode::Gizmo}) {
        coordinator.toolShared().sharedBrushState.setPlacement(true, placement);
        if (const std::optional<BrushState*> own = coordinator.currentTool().brushState(); own && *own)
            (*own)->setPlacement(true, placement);
        const bool onGizmo = placement == PlacementMode::Gizmo;
        const char* brush = onGizmo ? "on the gizmo" : "free";
        holdPaletteButton(script, false);
        headset.setScript(script);
        runFrames(editor, 3);
        ASSERT_EQ(coordinator.isApplyInputMode(), onGizmo);
        ASSERT_FALSE(g_arbiter->isRunning(Interaction::Palette));
        EXPECT_EQ(started.count(SoundEvent::PALETTE_MENU_MAIN_CLOSE), openings) << brush;
        EXPECT_EQ(label(), NamedInput::OpenPalette) << "while the palette is closed, the brush " << brush;
        holdPaletteButton(script, true);
        headset.setScript(script);
        runFrames(editor, 3);
        ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
        EXPECT_EQ(started.count(SoundEvent::PALETTE_MENU_MAIN_OPEN), ++openings) << brush;
        EXPECT_EQ(label(), NamedInput::OpenPalette) << "while the palette is held open, the brush " << brush;
        // A brush on the gizmo is applied with its own button, which the palette leaves free; the press that opened
        // the palette starts no flip of the brush.
        EXPECT_EQ(g_arbiter->isActive(Interaction::Tool, owner), onGizmo) << brush;
        EXPECT_FALSE(coordinator.toolShared().flipState.active) << brush;
    }

    // A dialog that opens while the palette is held closes the palette, cancelled, and the held button opens none.
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    WelcomeDialog::instance().setOpen(true);
    for (int frame = 0; frame < 10 && g_arbiter->isRunning(Interaction::Palette); ++frame)
        editor.frame();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Palette));
    EXPECT_TRUE(g_arbiter->wasCanceled(Interaction::Palette));
    runFrames(editor, 3);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Palette));
    WelcomeDialog::instance().setOpen(false);
}

TEST_F(HeadsetInEditor, TheDistanceJumpsFoundStandOnTheirLayerWhereTheHandsCarriedTheSceneWithTheWindowClosed) {
    SimulatedHeadset headset(folder, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})));
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    const NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    if (auto group = EditorXaGroup::open(document, "Ball")) addBall(document, *group, layer);
    editor.settleSculpting();
    // The layer stands away from the scene's origin, and the hands have carried and enlarged the scene.
    if (auto group = EditorXaGroup::open(document, "Move")) {
        group->checkpoint();
        document.setSceneFromNode(layer, Pose::fromPosition({0.1f, 0, 0}));
    }
    runFrames(editor, 2);
    const Pose carried{normalize(quatFromAxisAngle({0, 0, 1}, 0.5f)), {0.2f, -0.1f, 0.3f}, 2};
    editor.core().grabCamera().setScenePose(carried);

    // Every step of the ball's distances counts at a tolerance of nothing; the window is never opened.
    LevelSetDebugger& debugger = levelSetDebugger();
    debugger.setTolerance(0);
    const InstanceCache& cache = document.instanceCache();
    const cow<SculptState> state = document.graph().getForm(layer)->layer->publishedState();
    debugger.findDistanceJumps(state, cache.pose[cache.instancesOf(layer)[0]]);
    debugger.setTolerance(LevelSetDebugger::kDefaultTolerance);
    ASSERT_FALSE(debugger.badPairs().empty());
    const Discontinuity first = debugger.badPairs().front();

    std::vector<PrimitiveVertex> drawn;
    const auto drawFrame = [&] {
        mainThreadExecutor().add([&] {
            drawn = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Opaque).vertices;
        });
        runFrames(editor, 1);
    };
    drawFrame();
    ASSERT_EQ(editor.core().grabCamera().scenePose(), carried);
    const Pose worldFromVoxel = carried * Pose::fromPosition({0.1f, 0, 0}) * Pose::fromScale(1 / state->resolution);
    const Vec3 start = worldFromVoxel.transformPoint(Vec3(first.voxel) + Vec3(0.5f));
    const Vec3 end = worldFromVoxel.transformPoint(Vec3(first.neighbour) + Vec3(0.5f));
    const auto drawnAt = [&](Vec3 point) {
        return std::ranges::any_of(
            drawn, [&](const PrimitiveVertex& vertex) { return distance(vertex.position, point) < 1e-4f; });
    };
    EXPECT_TRUE(drawnAt(start) && drawnAt(end)) << "the first pair's line, from voxel centre to voxel centre";
    // Kept for a look: the lines over the ball in the eyes.
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})),
                                     "headset-distance-jumps.png"));

    // Another search that finds nothing takes the lines away.
    debugger.findDistanceJumps(state, cache.pose[cache.instancesOf(layer)[0]]);
    ASSERT_TRUE(debugger.badPairs().empty());
    drawFrame();
    EXPECT_FALSE(drawnAt(start));
}

TEST_F(HeadsetInEditor, TheBooleansExitStageBlocksStandInTheScopeWhereTheHandsCarriedTheScene) {
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        OpStatsHistory::exitStageMask.store(0);
        BoolOpDebugRecords::instance().replace({}, Pose());
    });
    SimulatedHeadset headset(folder, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})));
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    const NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    if (auto group = EditorXaGroup::open(document, "Ball")) addBall(document, *group, layer);
    editor.settleSculpting();
    // The scope is a group that stands away from the scene's origin, and the hands have carried and enlarged the
    // scene.
    if (auto group = EditorXaGroup::open(document, "Group")) {
        document.selectNode(*group, {layer});
        const NodeRef grouped = document.groupSelection(*group, Pose::fromPosition({0.1f, 0, 0}));
        ASSERT_TRUE(grouped);
        ASSERT_TRUE(document.scopeIn(*group, {grouped}));
    }
    runFrames(editor, 2);
    const Pose sceneFromScope = document.sceneFromScopeNode();
    ASSERT_GT(length(sceneFromScope.position), 0.05f) << "the group stands away from the origin";
    const Pose carried{normalize(quatFromAxisAngle({0, 0, 1}, 0.5f)), {0.2f, -0.1f, 0.3f}, 2};
    editor.core().grabCamera().setScenePose(carried);

    // A block evaluated in full and one found far inside, in voxels of 1/64 of a unit; only the first stage is asked
    // for.
    const Pose layerFromVoxels = Pose::fromScale(1 / 64.f);
    BoolOpDebugRecords::instance().replace(
        {{{8, 0, -8}, BlockExitStage::FullEvaluation}, {{0, 16, 0}, BlockExitStage::FarInside}}, layerFromVoxels);
    OpStatsHistory::exitStageMask.store(static_cast<uint32_t>(BlockExitStage::FullEvaluation));
    std::vector<PrimitiveVertex> drawn;
    const auto drawFrame = [&] {
        mainThreadExecutor().add([&] {
            drawn = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Opaque).vertices;
        });
        runFrames(editor, 1);
    };
    drawFrame();
    ASSERT_EQ(editor.core().grabCamera().scenePose(), carried);

    const Pose worldFromVoxel = carried * sceneFromScope * layerFromVoxels;
    const auto drawnAt = [&](Vec3 voxel) {
        const Vec3 point = worldFromVoxel.transformPoint(voxel);
        return std::ranges::any_of(
            drawn, [&](const PrimitiveVertex& vertex) { return distance(vertex.position, point) < 1e-4f; });
    };
    // From the centre of the block's first voxel to that of its last.
    EXPECT_TRUE(drawnAt(Vec3(8, 0, -8) + Vec3(0.5f)) && drawnAt(Vec3(8, 0, -8) + Vec3(7.5f)))
        << "the evaluated block's box";
    EXPECT_FALSE(drawnAt(Vec3(0, 16, 0) + Vec3(0.5f))) << "a block of a stage that was not asked for";
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})),
                                     "headset-boolean-exit-stages.png"));

    // With no stage asked for, nothing is drawn.
    OpStatsHistory::exitStageMask.store(0);
    drawFrame();
    EXPECT_FALSE(drawnAt(Vec3(8, 0, -8) + Vec3(0.5f)));
}

TEST_F(HeadsetInEditor, TheDecimationViewersMeshStandsWhereTheHandsCarriedTheSceneAndOnTheDeskWhileTheHeadsetIsPaused) {
    HeadsetWithDeveloperMenu room(folder);
    EditorHarness& editor = room.editor;
    ASSERT_TRUE(runUntilFocused(editor));
    stampBallWithTheMouse(editor);
    Editor& document = editor.core().editor();
    if (auto group = EditorXaGroup::open(document, "Select")) document.selectAllInScope(*group);
    const Pose carried{normalize(quatFromAxisAngle({0, 0, 1}, 0.5f)), {0.1f, 0.6f, -0.2f}, 2};
    editor.core().grabCamera().setScenePose(carried);
    runFrames(editor, 3);

    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::Decimation Viewer");
    runFrames(editor, 2);
    windows.activate("Decimation Viewer", {"Decimate"});
    runFrames(editor, 3);
    const auto plugins = SceneGraph::instance()->plugins();
    const auto found = std::ranges::find_if(
        plugins, [](ISceneGraphPlugin* plugin) { return dynamic_cast<SculptMesh::Debugger*>(plugin) != nullptr; });
    ASSERT_NE(found, plugins.end()) << "the layer's mesh was never made";
    const SculptMesh::Debugger& debugger = *dynamic_cast<SculptMesh::Debugger*>(*found);
    expectSamePlace(debugger.viewPose, carried, "while the headset shows the scene");

    App::instance()->vrPaused = true;
    runFrames(editor, 3);
    expectSamePlace(debugger.viewPose, Pose(), "while the headset is paused");
    App::instance()->vrPaused = false;
    runFrames(editor, 3);
    expectSamePlace(debugger.viewPose, carried, "once the headset goes on");
    windows.toggleWindow("Formwell", "Zq::Decimation Viewer");
}

TEST_F(HeadsetInEditor, TheBrushsBoundsOutlineItWhereTheHandsCarriedTheScene) {
    SimulatedHeadset headset(folder, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})));
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    ToolShared& tools = coordinator.toolShared();
    ASSERT_TRUE(tools.brushState);
    // A round brush, which its box stands clear of.
    tools.sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    tools.brushState->setPlacement(true, PlacementMode::Gizmo);
    devTweaks().showBrushBounds = true;
    // The hands carried the scene off, turned it and drew it out to twice its size.
    const Pose carried{normalize(quatFromAxisAngle({0, 0, 1}, 0.6f)), {0.1f, 0.05f, -0.1f}, 2};
    editor.core().grabCamera().setScenePose(carried);
    runFrames(editor, 3);
    std::vector<PrimitiveVertex> drawn;
    mainThreadExecutor().add([&] {
        drawn = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Opaque).vertices;
    });
    runFrames(editor, 1);
    ASSERT_EQ(editor.core().grabCamera().scenePose(), carried);

    // The brush's boxes stand where its shapes do: each corner carried from the scene into the room, and nothing in
    // their colour anywhere else.
    const std::vector<ToolVisualInstance>& shapes = coordinator.visuals().shapes;
    ASSERT_FALSE(shapes.empty());
    std::vector<Vec3> corners;
    for (const ToolVisualInstance& shape : shapes)
        for (int corner = 0; corner < 8; ++corner)
            corners.push_back(carried.transformPoint(shape.pose.transformPoint(
                {corner & 1 ? shape.boundMax.x : shape.boundMin.x, corner & 2 ? shape.boundMax.y : shape.boundMin.y,
                 corner & 4 ? shape.boundMax.z : shape.boundMin.z})));
    const auto near = [](Vec3 a) { return [a](const auto& b) { return distance(a, b) < 1e-4f; }; };
    int outlined = 0;
    for (const PrimitiveVertex& vertex : drawn) {
        if (vertex.color != packColorRGBA8(kBrushBoundsColor)) continue;
        ++outlined;
        EXPECT_TRUE(std::ranges::any_of(corners, near(vertex.position))) << "a box stands apart from the brush";
    }
    for (const Vec3 corner : corners)
        EXPECT_TRUE(std::ranges::any_of(drawn, near(corner), &PrimitiveVertex::position)) << "a corner is not outlined";
    EXPECT_GE(outlined, 8);
    // Kept for a look: the outline around the brush in the eyes.
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f})),
                                     "headset-brush-bounds.png"));
    devTweaks().showBrushBounds = false;
}

TEST_F(HeadsetInEditor, TheBrushsFormShowsAtTheControllerInBothEyes) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    runFrames(editor, 3);
    ASSERT_EQ(coordinator.visuals().mode, ToolVisualMode::Form);
    ASSERT_FALSE(coordinator.visuals().shapes.empty());
    const Capture shown = keptCapture(editor, headset, script, folder, "headset-brush-form");

    // The same frame without the renderer of the tools' shapes: what differs is the brush's form.
    ToolVisual& visual = *GuiRenderingSystem::instance()->toolVisual;
    mainThreadExecutor().add([&] { SceneGraph::instance()->removePlugin(visual); });
    const Capture without = keptCapture(editor, headset, script, folder, "headset-brush-form-hidden");
    mainThreadExecutor().add([&] { SceneGraph::instance()->addPlugin(visual); });
    runFrames(editor, 1);
    ASSERT_EQ(shown.width, 2 * kEyeWidth);
    const std::array<int, 2> changed = changedPerEye(shown, without);
    for (int eye = 0; eye < 2; ++eye)
        EXPECT_GT(changed[size_t(eye)], 100) << "eye " << eye;
}

/// Runs the editor until the headset's controllers are its input, and gives the active layer a ball at the scene's
/// origin.
void startWithBall(EditorHarness& editor) {
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    addBall(document, EditorXaGroup::open(document, "Ball"), document.getActiveLayer(), kBall);
    editor.settleSculpting();
}

/// Starts with the ball in its layer, `ball`, and makes the move tool current with nothing selected, its controllers'
/// placement free.
void startTheMoveToolWithTheBall(EditorHarness& editor, const std::function<void(int)>& steer, NodeRef& ball) {
    ASSERT_NO_FATAL_FAILURE(startWithBall(editor));
    Editor& document = editor.core().editor();
    ball = document.getActiveLayer();
    ASSERT_TRUE(ball);
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(document, ToolName::Move);
    if (auto group = EditorXaGroup::open(document, "Deselect")) document.clearSelection(*group);
    steer(3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Move);
    const ToolShared& shared = coordinator.toolShared();
    ASSERT_TRUE(shared.brushState);
    ASSERT_EQ(shared.brushState->placementMode(true), PlacementMode::Free);
}

/// Puts the right controller's grip back at `from`, then moves it along its aim until its tip stops just short of the
/// ball at the scene's origin, within the reach at which the tip picks what lies along its aim.
void aimTheTipJustShortOfTheBall(Pose& right, const Pose& from, const ToolShared& shared,
                                 const std::function<void(int)>& steer) {
    right = from;
    steer(3);
    const Pose room = inputBinder().pose(NamedInput::RugFromScene);
    const Ray pointing = shared.activeApplicator().ray(Pose());
    const float tipReach = shared.activeApplicator().pointerRay(room.inverse()).radius * room.scale;
    right.position +=
        room.transformPoint({}) - (kBall * room.scale + tipReach / 2) * pointing.direction - pointing.origin;
    steer(5);
    ASSERT_TRUE(shared.frameFeedback.anyHovered) << "the right controller aims at the ball";
}

/// The move tool with the ball in its layer, nothing selected and the controllers' placement free: a touch controller
/// in the right hand whose trigger and lower button the test sets, and one held still in the left hand whose trigger
/// and stick it sets.
struct MoveToolInHeadset : HeadsetInEditor {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startTheMoveToolWithTheBall(editor, steer, ball));
        start = editor.core().editor().graph().getLocalPose(ball).position;
    }

    /// The headset with the hands as the test has set them.
    json script() const {
        json held = rightControllerScript(right);
        held["hands"]["right"]["inputs"] = {
            {{"frame", 0}, {"values", {{"/input/trigger/value", trigger}, {"/input/a/click", lowerButton}}}}};
        holdSupportController(held, {{"/input/trigger/value", supportTrigger}, {"/input/thumbstick/x", supportStick}});
        return held;
    }
    /// The children of the scope, where the ball's layer and its copies stand.
    std::vector<NodeRef> layers() {
        const Editor& document = editor.core().editor();
        return document.graph().children(document.scopeNode()).toVector();
    }

    Pose right = Pose::fromPosition({0.1f, 0, 0.3f});
    /// Where the right grip started, from which `aimTheTipJustShortOfTheBall` aims again.
    const Pose aimFrom = right;
    float trigger = 0, lowerButton = 0, supportTrigger = 0, supportStick = 0;
    SimulatedHeadset headset{folder, script()};
    EditorHarness editor{{640, 400}};
    /// From the next frame on the hands are as the test has set them; then `count` frames run.
    const std::function<void(int)> steer = [this](int count) {
        headset.setScript(script());
        runFrames(editor, count);
    };
    NodeRef ball;
    /// The ball's place in its scope before the test moved it.
    Vec3 start;
};

/// Moves the right controller's grip until its ray starts a little before the ball and runs through its centre.
void aimThroughTheBall(Pose& right, const ToolShared& shared) {
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const Ray pointing = shared.activeApplicator().ray(Pose());
    right.position += roomFromScene.transformPoint({}) - 4 * kBall * pointing.direction - pointing.origin;
}

/// A right controller in front of the viewer, and what the overlays drew in the last frame that it ran.
struct RightHandOverlays {
    explicit RightHandOverlays(const std::filesystem::path& folder) : headset(folder, script) {}

    /// From the next frame on the hand is at `right`; then `count` frames run.
    void steer(int count) {
        script = rightControllerScript(right);
        headset.setScript(script);
        const std::array<PrimitiveList, kDebugDrawPassCount> drawn = overlaysAfterFrames(editor, count);
        solids = drawn[size_t(DebugDrawPass::Gizmo)].vertices;
        lines = drawn[size_t(DebugDrawPass::Alpha)].vertices;
    }

    Pose right = Pose::fromPosition({0.1f, 0, 0.3f});
    json script = rightControllerScript(right);
    SimulatedHeadset headset;
    EditorHarness editor{{640, 400}};
    std::vector<PrimitiveVertex> solids, lines;
};

TEST_F(HeadsetInEditor, FromTheSurfaceTheSupportUpperButtonBringsTheGizmoToTheBrushOnlyWhileTheRayMeetsTheBall) {
    Pose right = Pose::fromPosition({0.1f, 0, 0.3f});
    bool upperHeld = false;
    const auto held = [&] {
        json steered = rightControllerScript(right);
        holdSupportController(steered, {{"/input/y/click", upperHeld ? 1 : 0}});
        return steered;
    };
    SimulatedHeadset headset(folder, held());
    EditorHarness editor{{640, 400}};
    const auto steer = [&](int frames) {
        headset.setScript(held());
        runFrames(editor, frames);
    };
    ASSERT_NO_FATAL_FAILURE(startWithBall(editor));
    ToolShared& tools = editor.core().coordinator()->toolShared();
    steer(3);
    aimThroughTheBall(right, tools);
    const Pose onBall = right;
    // The ray through the ball, or carried aside off it after it met the ball, where the brush waits.
    const struct {
        Vec3 aside;
        bool meetsBall;
    } cases[] = {{{0.01f, 0, 0.01f}, true}, {{0.4f, 0, 0.3f}, false}};
    for (const auto& [aside, meetsBall] : cases) {
        SCOPED_TRACE(meetsBall ? "on the ball" : "off the ball");
        ASSERT_TRUE(tools.brushState);
        tools.brushState->setPlacement(true, PlacementMode::Surface);
        right = onBall;
        steer(3);
        right.position += aside;
        steer(3);
        ASSERT_EQ(tools.placementMode(), PlacementMode::Surface);
        tools.sceneFromGizmo = Pose::fromPosition({0.3f, 0.2f, -0.2f});
        const Pose before = tools.sceneFromGizmo, cursor = tools.sceneFromCursor;
        ASSERT_LT(length(cursor.position), 1.2f * kBall) << "the brush lies on the ball";
        ASSERT_GT(distance(cursor.position, before.position), 0.1f);
        upperHeld = true;
        steer(3);
        upperHeld = false;
        EXPECT_EQ(tools.placementMode(), PlacementMode::Gizmo);
        if (meetsBall)
            EXPECT_LT(distance(tools.sceneFromGizmo.position, cursor.position), 1e-5f)
                << "the gizmo takes the brush where it lies";
        else
            EXPECT_EQ(tools.sceneFromGizmo.position, before.position) << "the gizmo stays where it was";
        steer(3);
    }
}

TEST_F(HeadsetInEditor, TheSmoothingBrushShrinksAsTheControllersTipNearsTheSurfaceItAimsAt) {
    Pose right = Pose::fromPosition({0.1f, 0, 0.3f});
    SimulatedHeadset headset(folder, rightControllerScript(right));
    EditorHarness editor{{640, 400}};
    const auto steer = [&](int count) {
        headset.setScript(rightControllerScript(right));
        runFrames(editor, count);
    };
    ASSERT_NO_FATAL_FAILURE(startWithBall(editor));
    Editor& document = editor.core().editor();
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(document, ToolName::Smooth);
    steer(3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Smooth);
    const ToolShared& shared = coordinator.toolShared();
    aimThroughTheBall(right, shared);
    steer(3);
    const Pose aimFrom = right;

    // The brush lies on the ball, `away` in the room before the tip along the aim.
    const auto cursorWidth = [&](float away) {
        right = aimFrom;
        steer(2);
        const Pose room = inputBinder().pose(NamedInput::RugFromScene);
        const Ray pointing = shared.activeApplicator().ray(Pose());
        right.position += room.transformPoint({}) - (kBall * room.scale + away) * pointing.direction - pointing.origin;
        steer(5);
        const std::vector<ToolVisualInstance>& shapes = coordinator.visuals().shapes;
        EXPECT_EQ(shapes.size(), 1u) << away;
        if (shapes.empty()) return 0.f;
        EXPECT_NEAR(distance(shapes.front().pose.position, Vec3()), kBall, 2.f / 512) << away << ": on the ball";
        return absScale(shapes.front().pose) * (shapes.front().boundMax.x - shapes.front().boundMin.x);
    };
    // Held off by more than the fade's reach the brush has its whole size; at the tip hardly a tenth of it.
    const float whole = cursorWidth(0.6f);
    ASSERT_GT(whole, 0);
    EXPECT_NEAR(cursorWidth(0.5f) / whole, 1, 1e-3f);
    // Kept for a look: the whole brush on the ball, and then the small one at the tip.
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, rightControllerScript(right), "headset-smooth-brush-far.png"));
    EXPECT_LT(cursorWidth(0.02f) / whole, 0.1f);
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, rightControllerScript(right), "headset-smooth-brush-near.png"));
}

TEST_F(HeadsetInEditor, WithAdvancedControlsTheThumbRestNotTheTriggerPressesTheSmoothingStroke) {
    // On controllers whose thumb rests feel force, the rest under the primary thumb says how hard a stroke presses,
    // eased in as it is pressed; the trigger only starts and ends the stroke. Along the crease between two balls a
    // stroke with the trigger pulled and the rest untouched smooths at the tool's least pressure, hardly at all;
    // pressed on the rest it fills the crease.
    const Vec3 grip{0.25f, 0.3f, -0.2f};
    ThumbRestInTheRoom room(folder, Pose::fromPosition(grip));
    EditorHarness& editor = room.editor;
    const auto steer = [&](Vec3 at, float trigger, float rest, int frames) { room.steer(at, trigger, rest, frames); };
    steer(grip, 0, 0, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    const ToolShared& shared = coordinator.toolShared();
    coordinator.toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    Editor& document = editor.core().editor();
    // Two balls a radius apart, each stamped at the tip at its whole size.
    std::vector<Vec3> centres;
    for (const Vec3 at : {grip, grip + Vec3(0, 0, kBall)}) {
        steer(at, 1, 0.6f, 10);
        centres.push_back(shared.pointerScenePose.position);
        steer(at, 0, 0, 3);
    }
    const double ball = 4.0 / 3 * std::numbers::pi * std::pow(kBall, 3);
    ASSERT_GT(room.activeLayerVolume(), 1.5 * ball);

    coordinator.switchTool(document, ToolName::Smooth);
    steer(grip, 0, 0, 3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Smooth);
    coordinator.strength.setForTool(ToolName::Smooth, 1.0f);
    const std::shared_ptr<void> strength(nullptr,
                                         [&](void*) { coordinator.strength.setForTool(ToolName::Smooth, 0.5f); });
    // The controller aims, from half a metre away so that the brush has its whole size, at the point of the crease
    // that faces it; a stroke runs along the crease.
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const Ray pointing = shared.activeApplicator().ray(Pose());
    const Vec3 axis = normalize(centres[1] - centres[0]);
    const Vec3 aim = roomFromScene.inverse().rotation.rotate(pointing.direction);
    const Vec3 facing = -normalize(aim - dot(aim, axis) * axis);
    const Vec3 crease = (centres[0] + centres[1]) / 2 + facing * (std::sqrt(0.75f) * kBall);
    const Vec3 aimFrom = grip + roomFromScene.transformPoint(crease) - 0.5f * pointing.direction - pointing.origin;
    const Vec3 along = roomFromScene.rotation.rotate(normalize(cross(axis, facing)));
    // How deep the crease lies below where the balls' outsides would meet.
    const auto creaseDepth = [&] {
        editor.settleSculpting();
        const Vec3 outside = (centres[0] + centres[1]) / 2 + facing * kBall;
        Ray ray{.origin = outside + facing * kBall, .direction = -facing};
        const std::optional<SurfaceHit> hit = document.raycastSurface(ray, false);
        return hit ? distance(hit->position, outside) : 0.f;
    };
    // How much a stroke along the crease fills it, as one step.
    const auto stroke = [&](float rest) {
        const float before = creaseDepth();
        const size_t top = document.undoStack().top();
        // The eased pressure follows the rest at the pace of the frames: the stroke sets out once it has come to the
        // rest's, however long the frames take.
        room.settlePressure(aimFrom, ThumbRestInTheRoom::inputs(0, rest));
        constexpr int kSteps = 40;
        for (int step = 0; step <= kSteps; ++step)
            steer(aimFrom + along * (0.03f * (float(step) / kSteps - 0.5f)), 1, rest, 1);
        steer(aimFrom, 0, 0, 3);
        for (int frame = 0; document.undoStack().top() != top + 1 && frame < 600; ++frame) {
            document.sculptLayers().waitUntilIdle();
            steer(aimFrom, 0, 0, 1);
        }
        EXPECT_EQ(document.undoStack().top(), top + 1);
        return before - creaseDepth();
    };
    ASSERT_GT(creaseDepth(), 0.005f) << "the balls meet in a crease";
    const float untouched = stroke(0);
    EXPECT_NEAR(inputBinder().value(NamedInput::StrokeParamA), 0, 1e-6f);
    ASSERT_TRUE(document.undo());
    const float pressed = stroke(0.6f);
    EXPECT_GT(pressed, 0.001f) << "pressed on the rest the stroke fills the crease";
    EXPECT_LT(std::abs(untouched), pressed / 4) << "with the trigger alone it smooths hardly at all";
}

TEST_F(MoveToolInHeadset, TheTriggerCarriesTheBallItAimsAtAndTheSupportHandLaysCopiesOutAlongTheWay) {
    // Nothing selected: the trigger grabs what the controller aims at.
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    ToolShared& shared = editor.core().coordinator()->toolShared();
    TransactionStack& history = document.undoStack();

    // The support stick steps the count of copies: to the right, from the one copy that the support trigger made,
    // it gives -2, which repeats the motion once beyond the grab; to the left it gives 2, which lays one copy halfway.
    const struct {
        float stick;
        std::array<float, 3> shares;
        const char* picture;
    } cases[] = {{1, {0, 1, 2}, "headset-move-copies-beyond.png"},
                 {-1, {0, 0.5f, 1}, "headset-move-copies-between.png"}};
    for (const auto& [stick, shares, picture] : cases) {
        SCOPED_TRACE(picture);
        // The tip picks what lies within its reach along its aim: it stops just short of the ball.
        ASSERT_NO_FATAL_FAILURE(aimTheTipJustShortOfTheBall(right, aimFrom, shared, steer));
        const size_t steps = history.top();
        const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);

        // The support trigger held as the trigger is pulled leaves a copy where the ball was.
        supportTrigger = 1;
        steer(2);
        trigger = 1;
        steer(2);
        ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Move)));
        EXPECT_EQ(layers().size(), 2u);
        supportTrigger = 0;
        steer(2);
        const Vec3 reach{0.08f, 0, 0};
        for (int step = 0; step < 8; ++step) {
            right.position += reach / 8;
            steer(1);
        }
        supportStick = stick;
        steer(2);
        supportStick = 0;
        steer(2);
        EXPECT_EQ(layers().size(), 3u);
        ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, script(), picture));
        trigger = 0;
        steer(4);

        // The nodes move once the grab ends, by what the hand travelled, carried into the scene.
        const Vec3 travelled = roomFromScene.inverse().rotation.rotate(reach) / roomFromScene.scale;
        std::vector<float> along;
        for (const NodeRef layer : layers()) {
            along.push_back(dot(graph.getLocalPose(layer).position - start, travelled) / dot(travelled, travelled));
            EXPECT_TRUE(graph.isSelected(layer)) << "a grab that leaves copies selects them all";
            EXPECT_EQ(graph.copyIdx(layer), kNoCopy);
        }
        std::ranges::sort(along);
        ASSERT_EQ(along.size(), 3u);
        for (size_t i = 0; i < shares.size(); ++i)
            EXPECT_NEAR(along[i], shares[i], 0.02f) << i;
        EXPECT_EQ(history.top(), steps + 1) << "the grab and its copies are one step";
        ASSERT_TRUE(document.undo());
        editor.settleSculpting();
        steer(2);
        ASSERT_EQ(layers().size(), 1u);
        EXPECT_EQ(graph.getLocalPose(layers().front()).position, start);
        if (auto group = EditorXaGroup::open(document, "Deselect")) document.clearSelection(*group);
    }
}

TEST_F(MoveToolInHeadset, DuringAGrabTheSupportTriggerStampsTheBallWhereItIsAndTheLowerButtonDeletesTheGrab) {
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    ToolShared& shared = editor.core().coordinator()->toolShared();
    TransactionStack& history = document.undoStack();
    const auto aimAtTheBall = [&] { aimTheTipJustShortOfTheBall(right, aimFrom, shared, steer); };
    const Vec3 reach{0.06f, 0, 0};
    const auto carry = [&](Vec3 by) {
        for (int step = 0; step < 6; ++step) {
            right.position += by / 6;
            steer(1);
        }
    };
    const auto press = [&](float& button) {
        button = 1;
        steer(2);
        button = 0;
        steer(2);
    };

    // A press of the support trigger half way leaves the ball there and carries on with a copy of it.
    ASSERT_NO_FATAL_FAILURE(aimAtTheBall());
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const size_t steps = history.top();
    trigger = 1;
    steer(2);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Move)));
    carry(reach / 2);
    press(supportTrigger);
    EXPECT_EQ(layers().size(), 2u) << "the press stamped the ball and the grab holds its copy";
    carry(reach / 2);
    trigger = 0;
    steer(4);
    const Vec3 travelled = roomFromScene.inverse().rotation.rotate(reach) / roomFromScene.scale;
    std::vector<float> along;
    for (const NodeRef layer : layers())
        along.push_back(dot(graph.getLocalPose(layer).position - start, travelled) / dot(travelled, travelled));
    std::ranges::sort(along);
    ASSERT_EQ(along.size(), 2u);
    EXPECT_NEAR(along[0], 0.5f, 0.03f) << "stamped half way";
    EXPECT_NEAR(along[1], 1, 0.03f) << "the copy went on to the end of the carry";
    EXPECT_EQ(history.top(), steps + 1) << "the grab and its stamp are one step";
    ASSERT_TRUE(document.undo());
    editor.settleSculpting();
    steer(2);
    ASSERT_EQ(layers().size(), 1u);
    if (auto group = EditorXaGroup::open(document, "Deselect")) document.clearSelection(*group);

    // The lower button during the grab deletes what the grab holds.
    ASSERT_NO_FATAL_FAILURE(aimAtTheBall());
    trigger = 1;
    steer(2);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Move)));
    carry(reach / 2);
    press(lowerButton);
    EXPECT_TRUE(layers().empty()) << "the grabbed ball is gone";
    trigger = 0;
    steer(4);
    EXPECT_TRUE(layers().empty());
}

TEST_F(MoveToolInHeadset, AGrabbedMirroredOrRadialBallStaysOnItsPlaneOrAxis) {
    Editor& document = editor.core().editor();
    NodeGraph& graph = document.graph();
    const ToolShared& shared = editor.core().coordinator()->toolShared();
    // In the scope node's frame, where the planes and axes of the symmetries lie.
    const Pose scope = document.sceneFromScopeNode();
    const Vec3 startInScope = (scope.inverse() * graph.getLocalPose(ball)).position;

    // A mirrored node keeps to its plane (x = 0 of the scope's frame), a radial one to its axis (z), and one that is
    // both only slides along that axis; without either it goes wherever the hand takes it.
    const struct {
        LayerSymmetry symmetry;
        Vec3 kept;
    } cases[] = {{{}, {1, 1, 1}},
                 {{.mirrorEnable = true}, {0, 1, 1}},
                 {{.radialEnable = true}, {0, 0, 1}},
                 {{.mirrorEnable = true, .radialEnable = true}, {0, 0, 1}}};
    for (const auto& [symmetry, kept] : cases) {
        SCOPED_TRACE(fmt::format("mirror {} radial {}", symmetry.mirrorEnable, symmetry.radialEnable));
        if (auto group = EditorXaGroup::open(document, "Symmetry")) {
            group->checkpoint();
            graph.setSymmetries(ball, symmetry);
        }
        ASSERT_NO_FATAL_FAILURE(aimTheTipJustShortOfTheBall(right, aimFrom, shared, steer));
        const Pose room = inputBinder().pose(NamedInput::RugFromScene);
        trigger = 1;
        steer(2);
        ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Move)));
        const Vec3 reach{0.05f, 0.04f, 0.03f};
        for (int step = 0; step < 8; ++step) {
            right.position += reach / 8;
            steer(1);
        }
        trigger = 0;
        steer(4);

        const Vec3 travelled = scope.inverse().rotation.rotate(room.inverse().rotation.rotate(reach)) / room.scale;
        const Vec3 moved = (scope.inverse() * graph.getLocalPose(ball)).position - startInScope;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(moved[axis], kept[axis] * travelled[axis], 0.02f * length(travelled)) << "axis " << axis;
        ASSERT_TRUE(document.undo());
        editor.settleSculpting();
        steer(2);
        if (auto group = EditorXaGroup::open(document, "Deselect")) document.clearSelection(*group);
    }
}

TEST_F(HeadsetInEditor, TheSupportSticksClickAndThenTheTriggerTakeTheColourOfTheBallThatThePointerMeets) {
    const Pose left = Pose::fromPosition({-0.25f, 0.3f, -0.2f});
    Pose right = Pose::fromPosition({0.1f, 0, 0.3f});
    const auto script = [&](const json& leftInputs, const json& rightInputs) {
        json held = rightControllerScript(right);
        held["hands"]["left"] = {{"profile", "/interaction_profiles/oculus/touch_controller"},
                                 {"grip", scriptPose(left)},
                                 {"inputs", leftInputs}};
        held["hands"]["right"]["inputs"] = rightInputs;
        return held;
    };
    SimulatedHeadset headset(folder, script(json::array(), json::array()));
    EditorHarness editor{{640, 400}};
    const auto frames = [&](int count) { runFrames(editor, count); };
    ASSERT_NO_FATAL_FAILURE(startWithBall(editor));
    Editor& document = editor.core().editor();
    ToolShared& shared = editor.core().coordinator()->toolShared();
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    aimThroughTheBall(right, shared);
    headset.setScript(script(json::array(), json::array()));
    frames(5);
    Ray aimed = shared.activeApplicator().ray(roomFromScene.inverse());
    const std::optional<SurfaceHit> ball = document.raycastSurface(aimed, false);
    ASSERT_TRUE(ball) << "the right controller points at the ball";

    shared.setColorRgb({0, 0, 1});
    const auto click = [&](const char* path, bool left) {
        const json down = {{{"frame", 0}, {"values", {{path, 1}}}}};
        const json up = {{{"frame", 0}, {"values", {{path, 0}}}}};
        headset.setScript(left ? script(down, json::array()) : script(json::array(), down));
        frames(3);
        headset.setScript(left ? script(up, json::array()) : script(json::array(), up));
        frames(3);
    };
    click("/input/thumbstick/click", true);
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::ColorSample));
    click("/input/trigger/value", false);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::ColorSample));
    const color3 sampled = shared.brushColorRgb();
    EXPECT_NEAR(sampled.r, ball->color.r, 0.02f);
    EXPECT_NEAR(sampled.g, ball->color.g, 0.02f);
    EXPECT_NEAR(sampled.b, ball->color.b, 0.02f);
}

// Runs frames until no interaction blocks the others any more, then lets the sculpt thread catch up.
void settleAfterTheStroke(EditorHarness& editor) {
    for (int frame = 0; frame < 600 && g_arbiter->isBlockingAll(); ++frame)
        runFrames(editor, 1);
    editor.settleSculpting();
    EXPECT_FALSE(g_arbiter->isBlockingAll());
}

TEST_F(HeadsetInEditor, AWarpBegunOnTheSurfaceDragsTheBrushHeldFreeAndTurnedHalfAboutItsAxisAndPutsItBackAfter) {
    Pose right = Pose::fromPosition({0.1f, 0, 0.3f});
    const auto script = [&](float trigger, float stick = 0) {
        json held = rightControllerScript(right);
        held["hands"]["right"]["inputs"] = {
            {{"frame", 0}, {"values", {{"/input/trigger/value", trigger}, {"/input/thumbstick/y", stick}}}}};
        return held;
    };
    SimulatedHeadset headset(folder, script(0));
    EditorHarness editor{{640, 400}};
    const auto frames = [&](int count) { runFrames(editor, count); };
    ASSERT_NO_FATAL_FAILURE(startWithBall(editor));
    Editor& document = editor.core().editor();
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(document, ToolName::ElasticWarp);
    frames(3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::ElasticWarp);
    const auto& warp = dynamic_cast<const WarpTool&>(*coordinator.tool(ToolName::ElasticWarp));
    ToolShared& shared = coordinator.toolShared();
    ASSERT_TRUE(shared.brushState);
    const BrushState& brush = *shared.brushState;
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Surface});
    frames(3);
    ASSERT_EQ(brush.placementMode(true), PlacementMode::Surface);
    // A warp's pitch follows its strength, from 0.7 to 1.3.
    float* strength = coordinator.strength.entry(ToolName::ElasticWarp, coordinator.inputType());
    ASSERT_TRUE(strength);
    *strength = 0.25f;

    // The right controller's ray runs through the ball's centre from a little before it, and the trigger drags the
    // surface under it sideways.
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const Ray pointing = shared.activeApplicator().ray(Pose());
    aimThroughTheBall(right, shared);
    headset.setScript(script(0));
    frames(5);
    Ray aimed = shared.activeApplicator().ray(roomFromScene.inverse());
    ASSERT_TRUE(document.raycastSurface(aimed, false)) << "the right controller points at the ball";
    const size_t before = document.undoStack().top();
    const Vec3 side = normalize(cross(pointing.direction, Vec3::unitZ()));
    const Quat halfTurn = quatFromAxisAngle({0, 0, 1}, kPi);
    // The warp applies once, at the end of the drag: its sound starts with the drag and goes on through it.
    ASSERT_TRUE(warp.single());
    const StartedSoundEvents started;
    const NoiseMaker& noise = editor.core().noiseMaker();
    int dragged = 0;
    for (int step = 0; step <= 12; ++step) {
        headset.setScript(script(1));
        frames(1);
        right.position += side * 0.003f;
        if (!g_arbiter->isRunning(Interaction::Tool, int(ToolName::ElasticWarp))) continue;
        ++dragged;
        EXPECT_TRUE(noise.toolSoundSlot().exists()) << step;
        EXPECT_EQ(brush.placementMode(true), PlacementMode::Free) << step;
        ASSERT_FALSE(warp.strokePoses().empty());
        const Quat expected = shared.sceneFromCursor.rotation * halfTurn;
        EXPECT_NEAR(std::abs(dot(warp.strokePoses().back().rotation, expected)), 1, 1e-5f) << step;
    }
    EXPECT_NEAR(noise.strokePitch(), 0.85f, 1e-5f);
    EXPECT_GE(dragged, 10);

    // The stick pushed up while the drag runs grows what the brush holds, by e^(4 s) over s seconds, and leaves the
    // brush its size.
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::ElasticWarp)));
    const auto brushSize = [&] { return brush.makeSdFunction({}, {}).function.bound().max; };
    const Vec3 sized = brushSize();
    EXPECT_NEAR(std::abs(warp.strokePoses().back().scale), 1, 1e-5f);
    for (int step = 0; step < 6; ++step) {
        const float held = std::abs(warp.strokePoses().back().scale);
        headset.setScript(script(1, 1));
        frames(1);
        const float seconds = inputBinder().frameDeltaSeconds();
        ASSERT_GT(seconds, 0);
        const float grown = std::abs(warp.strokePoses().back().scale) / held;
        if (step > 0) EXPECT_NEAR(grown, std::exp(4 * std::min(seconds, 0.1f)), 1e-4f) << step;
    }
    EXPECT_GT(std::abs(warp.strokePoses().back().scale), 1.05f);
    EXPECT_EQ(brushSize(), sized);
    headset.setScript(script(0));
    frames(3);
    settleAfterTheStroke(editor);
    EXPECT_EQ(brush.placementMode(true), PlacementMode::Surface);
    EXPECT_EQ(document.undoStack().top(), before + 1) << "the drag is one warp";
    EXPECT_EQ(started.count(SoundEvent::TOOL_WARP), 1) << "and is heard as one";
    EXPECT_FALSE(noise.toolSoundSlot().exists()) << "its sound ends with it";
}

TEST_F(HeadsetInEditor, AWarpAimedAtTheSurfaceShowsADashedLineFromTheTipToWhereTheRayMeetsTheBall) {
    RightHandOverlays view(folder);
    EditorHarness& editor = view.editor;
    Pose& right = view.right;
    const std::vector<PrimitiveVertex>&solids = view.solids, &lines = view.lines;
    const auto steer = [&](int count) { view.steer(count); };
    const auto near = [](const std::vector<PrimitiveVertex>& drawn, Vec3 at, float reach) {
        return std::ranges::count_if(
            drawn, [&](const PrimitiveVertex& vertex) { return distance(vertex.position, at) < reach; });
    };
    ASSERT_NO_FATAL_FAILURE(startWithBall(editor));
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(editor.core().editor(), ToolName::ElasticWarp);
    steer(3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::ElasticWarp);
    const ToolShared& shared = coordinator.toolShared();
    ASSERT_TRUE(shared.brushState);

    // Held free, the brush stands at the tip, and no aim line leaves it.
    ASSERT_EQ(shared.brushState->placementMode(true), PlacementMode::Free);
    aimThroughTheBall(right, shared);
    steer(10);
    ASSERT_EQ(shared.pointerRayKind, PointerRayKind::Aim);
    const Ray free = shared.activeApplicator().ray(inputBinder().pose(NamedInput::RugFromScene).inverse());
    const float freeDash = 0.01f * absScale(shared.applicator3D.handScenePose);
    EXPECT_EQ(near(lines, shared.previousPointerScenePose.position + free.direction * (freeDash / 2), freeDash), 0)
        << "a free brush draws no aim line";

    // On the surface, the ray meets the ball, and a dashed line runs from the tip to where it meets it.
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Surface});
    steer(10);
    ASSERT_EQ(shared.brushState->placementMode(true), PlacementMode::Surface);
    ASSERT_TRUE(shared.rawStrokePose) << "the ray meets the ball";
    const float s = absScale(shared.applicator3D.handScenePose);
    const float h = s * toolSharedTuning().pointerRadius, dash = 0.01f * s;
    const Vec3 tip = shared.previousPointerScenePose.position, met = shared.rawStrokePose->position;
    ASSERT_GT(distance(tip, met), 4 * dash) << "the ball stands well beyond the tip";
    const Vec3 along = normalize(met - tip);
    EXPECT_GT(near(lines, tip + along * (dash / 2), dash * 0.6f), 0) << "the first dash";
    EXPECT_EQ(near(lines, tip + along * (dash * 1.5f), dash * 0.4f), 0) << "the gap after it";
    EXPECT_GT(near(lines, tip + along * (dash * 2.5f), dash * 0.6f), 0) << "the second dash";
    // A dot where the ray meets the ball, smaller than the tip's.
    EXPECT_GT(near(solids, met, h * 0.3f), 0) << "the dot on the surface";
    ASSERT_NO_FATAL_FAILURE(keepEyes(view.headset, editor, view.script, "headset-warp-aim.png"));
}

TEST_F(HeadsetInEditor, ASamplersDashedRayThatMeetsTheBallStopsThereWithADotAndStaysOpaqueToItsEnd) {
    RightHandOverlays view(folder);
    EditorHarness& editor = view.editor;
    Pose& right = view.right;
    const std::vector<PrimitiveVertex>&solids = view.solids, &lines = view.lines;
    const auto steer = [&](int count) { view.steer(count); };
    ASSERT_NO_FATAL_FAILURE(startWithBall(editor));
    const ToolShared& shared = editor.core().coordinator()->toolShared();
    aimThroughTheBall(right, shared);
    steer(5);
    raise(Signal::ColorSample);
    steer(5);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::ColorSample));
    ASSERT_EQ(shared.pointerRayKind, PointerRayKind::HandleRay);
    const std::optional<HoverState::Surface>& hit = editor.core().editor().hoverState().hitSurface;
    ASSERT_TRUE(hit) << "the ray meets the ball";
    const float s = absScale(shared.applicator3D.handScenePose);
    EXPECT_TRUE(std::ranges::any_of(solids, [&](const PrimitiveVertex& vertex) {
        return std::abs(distance(vertex.position, hit->position) - 0.002f * s) < 0.0005f * s;
    })) << "the dot where the ray meets the ball";
    // No dash runs on past the ball, and those that reach it are as opaque as the first.
    const Ray ray = shared.activeApplicator().ray(inputBinder().pose(NamedInput::RugFromScene).inverse());
    const float reach = distance(hit->position, ray.origin);
    ASSERT_FALSE(lines.empty());
    float farthest = 0;
    uint32_t farColor = 0, nearColor = 0;
    float nearest = reach;
    for (const PrimitiveVertex& vertex : lines) {
        const float along = dot(vertex.position - ray.origin, ray.direction);
        if (along > farthest) farthest = along, farColor = vertex.color;
        if (along < nearest) nearest = along, nearColor = vertex.color;
    }
    EXPECT_LT(farthest, reach + 0.011f * s) << "the last dash ends at the ball";
    EXPECT_GT(farthest, reach - 0.021f * s) << "and the dashes reach it";
    EXPECT_EQ(farColor >> 24, nearColor >> 24) << "the line does not fade";
    ASSERT_NO_FATAL_FAILURE(keepEyes(view.headset, editor, view.script, "headset-sampler-hit.png"));
}

TEST_F(HeadsetInEditor, AWarpDraggedWithTheTriggerPartlyPulledEasesAfterTheControllerAndAtFullPullKeepsUp) {
    Pose right = Pose::fromPosition({0.1f, 0, 0.3f});
    const auto script = [&](float trigger) {
        json held = rightControllerScript(right);
        held["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/trigger/value", trigger}}}}};
        return held;
    };
    SimulatedHeadset headset(folder, script(0));
    EditorHarness editor{{640, 400}};
    const auto frames = [&](int count) { runFrames(editor, count); };
    ASSERT_NO_FATAL_FAILURE(startWithBall(editor));
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(editor.core().editor(), ToolName::ElasticWarp);
    frames(3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::ElasticWarp);
    const auto& warp = dynamic_cast<const WarpTool&>(*coordinator.tool(ToolName::ElasticWarp));
    const ToolShared& shared = coordinator.toolShared();
    ASSERT_TRUE(shared.brushState);
    ASSERT_EQ(shared.brushState->placementMode(true), PlacementMode::Free);
    headset.setScript(script(1));
    frames(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::ElasticWarp)));

    // How far the grabbed point follows one step of the controller, as a share of the step, in the first frame that
    // sees the step. The bound comes with it: in that frame the drag may follow no further than the easing allows in
    // the time the frame took, however slow the machine is.
    constexpr float kRetentionPerSecond = 0.001f;
    const auto follows = [&](float trigger, float pull) -> std::pair<float, float> {
        headset.setScript(script(trigger));
        // The controller at rest until the drag has caught up with it.
        frames(40);
        for (int attempt = 0; attempt < 50; ++attempt) {
            const Stopwatch span;
            frames(1);
            const Vec3 pointer = shared.pointerScenePose.position;
            const Vec3 grabbed = warp.strokePoses().back().position;
            right.position.x += 0.01f;
            headset.setScript(script(trigger));
            frames(1);
            const float step = distance(shared.pointerScenePose.position, pointer);
            const float seconds = float(span.seconds());
            if (!(step > 0) || seconds > 0.25f) {
                frames(40);
                continue;
            }
            const float kept = std::pow(kRetentionPerSecond, seconds) * (1 - pull * pull);
            return {distance(warp.strokePoses().back().position, grabbed) / step, 1 - kept};
        }
        ADD_FAILURE() << "no frame saw the controller's step within a quarter of a second";
        return {0, 0};
    };
    // Half of the trigger's travel past its dead zone: the drag eases after the controller.
    const float halfPull = settings::triggerDeadZoneMin.get() +
                           0.5f * (settings::triggerDeadZoneMax.get() - settings::triggerDeadZoneMin.get());
    const auto [eased, most] = follows(halfPull, 0.5f);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::ElasticWarp)));
    EXPECT_GT(eased, 0.05f) << "the drag moves";
    EXPECT_LE(eased, most + 0.02f) << "and eases";
    // Pulled all the way, it keeps up with the controller.
    const auto [full, all] = follows(1, 1);
    EXPECT_EQ(all, 1);
    EXPECT_NEAR(full, 1, 1e-3f);

    headset.setScript(script(0));
    frames(3);
    settleAfterTheStroke(editor);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(HeadsetInEditor, TheWindowsMirrorOfTheHeadsetAsksForVrAndAStartWithoutItGoesOnAtTheDesk) {
    settings::useMirrorTexture.set(true);
    for (const bool vr : {false, true}) {
        settings::vr.set(vr);
        SimulatedHeadset headset(folder, headsetScript(0));
        ExpectAssertion refused("You are trying to use gVrUtil when VR is disabled", vr ? 0 : 1);
        EditorHarness editor{{320, 200}};
        for (int frame = 0; frame < 5; ++frame)
            ASSERT_TRUE(editor.frame()) << vr;
        EXPECT_EQ(VrUtil::hasSystem(), vr);
    }
    settings::useMirrorTexture.set(false);
}

TEST_F(HeadsetInEditor, AHeadsetFoundAtTheStartWhoseSessionCannotStartEndsTheProgramAsARenderingFailure) {
    json script = headsetScript(0);
    script.erase("captures");
    script["failCalls"] = {{"xrCreateSwapchain", XR_ERROR_RUNTIME_FAILURE}};
    SimulatedHeadset headset(folder, script);
    LogCapture log;
    ManualClock clock;
    zq::VireoApp app(EditorHarness::kDefaultSize);
    EXPECT_EQ(app.init(), ExitCode::RenderingFailed);
    EXPECT_EQ(log.count("Exit Requested. Reason: Failed to configure Rendering Code: -4"), 1);
    EXPECT_FALSE(app.step()) << "no frame runs after the start";
    EXPECT_TRUE(headset.logLines("layers").empty()) << "the headset is shown nothing";
}

TEST_F(HeadsetInEditor, AHeadsetSwitchedOnAfterTheStartWhoseSessionCannotStartLeavesTheDesktopGoingOn) {
    json script = headsetScript(0);
    script.erase("captures");
    script["systemAfterRequests"] = 3;
    script["failCalls"] = {{"xrCreateSwapchain", XR_ERROR_RUNTIME_FAILURE}};
    SimulatedHeadset headset(folder, script);
    LogCapture log;
    EditorHarness editor{{320, 200}};
    // Its session is tried once it appears, and again at each frame after.
    constexpr std::string_view kRefused = "the headset session could not start (the colour swapchain)";
    while (!log.contains(kRefused) && editor.framesRun() < 20)
        ASSERT_TRUE(editor.frame()) << "the desktop goes on";
    ASSERT_TRUE(log.contains(kRefused)) << "the headset appeared after the start and its session was tried";
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_TRUE(editor.frame()) << "the desktop goes on";
    EXPECT_EQ(log.count("Exit Requested. Reason: Failed to configure Rendering Code: -4"), 0);
}

TEST_F(HeadsetInEditor, TheStopLetsGoOfThePassthroughLayerThenTheSessionAndLastTheRuntimeEachOnce) {
    json script = headsetScript(0);
    script.erase("captures");
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_passthrough"};
    script["passthroughCapabilities"] = 3;
    SimulatedHeadset headset(folder, script);
    size_t running = 0;
    {
        EditorHarness editor{{320, 200}};
        ASSERT_TRUE(runUntilFocused(editor));
        ASSERT_EQ(headset.logLines("passthroughLayer").size(), 1u)
            << "the session has a passthrough layer to let go of";
        running = headset.log().size();
    }
    EXPECT_EQ(gVrUtil, nullptr);
    // What the headset was told once the program stopped, in order.
    std::vector<std::string> released;
    const std::vector<json> lines = headset.log();
    for (size_t line = running; line < lines.size(); ++line)
        for (const char* key : {"passthroughLayer", "sessionDestroyed", "instanceDestroyed", "frame"})
            if (lines[line].contains(key)) released.push_back(key);
    EXPECT_EQ(released, (std::vector<std::string>{"passthroughLayer", "sessionDestroyed", "instanceDestroyed"}));
    EXPECT_EQ(headset.logLines("passthroughLayer").back()["passthroughLayer"], "destroyed");
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// The room that the simulated headset's cameras see, as it tiles it behind the scene, at a pixel of the captured
/// image of both eyes.
bool isRoom(const Capture& seen, uint32_t x, uint32_t y) {
    constexpr uint32_t kTile = 40;
    const uint8_t room[3] = {(x / kTile + y / kTile) % 2 ? uint8_t(196) : uint8_t(92), 148, 84};
    const size_t at = (size_t(y) * seen.width + x) * 4;
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(int(seen.rgba[at + channel]) - int(room[channel])) > 2) return false;
    return true;
}

TEST_F(HeadsetInEditor, TheSteadiedCameraStartsAtTheHeadEachTimeItComesBack) {
    json script = headsetScript(0);
    script.erase("captures");
    script["reloadEachSync"] = true;
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{320, 200}};
    ASSERT_TRUE(runUntilVisible(editor));
    const std::shared_ptr<void> restore(nullptr, [](void*) { steadiCameraDebugValues() = {}; });
    steadiCameraDebugValues().enabled = true;
    runFrames(editor, 5);
    const auto head = [] { return (gVrUtil->m_eyePose[0].position + gVrUtil->m_eyePose[1].position) / 2; };
    // How far the calm camera stands from the middle of the eyes.
    const auto offHead = [&] { return distance(editor.app().steadiCamera().current().position, head()); };
    ASSERT_LT(offHead(), 1e-4f);
    auto stepAside = [&, side = 1.f]() mutable {
        script["head"]["position"] = {side * 0.6f, 0, kHeadDistance};
        side = -side;
        headset.setScript(script);
    };
    const struct {
        const char* what;
        std::function<void(bool)> away;
    } cases[] = {{"paused", [](bool away) { App::instance()->vrPaused = away; }},
                 {"switched off", [](bool away) { steadiCameraDebugValues().enabled = !away; }},
                 {"without a window",
                  [&](bool away) { editor.app().windows().window().setSize(away ? Vec2i() : Vec2i(320, 200)); }}};
    for (const auto& [what, away] : cases) {
        const Vec3 before = head();
        away(true);
        stepAside();
        runFrames(editor, 5);
        EXPECT_EQ(editor.app().steadiCamera().current(), Pose::identity()) << what << ": no calm camera meanwhile";
        away(false);
        runFrames(editor, 1);
        ASSERT_GT(distance(head(), before), 0.5f) << what << ": the head stepped aside meanwhile";
        EXPECT_LT(offHead(), 1e-4f) << what << ": the camera eases from where it was left";
        runFrames(editor, 2);
    }
    // Held on, it eases after a head that steps aside.
    stepAside();
    runFrames(editor, 2);
    EXPECT_GT(offHead(), 0.1f);
}

TEST_F(HeadsetInEditor, APausedHeadsetsCamerasWaitForItToShowTheSceneAgainBeforeTheyFollowTheSwitch) {
    json script = headsetScript(0);
    script.erase("captures");
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_passthrough"};
    script["passthroughCapabilities"] = 3;
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{320, 200}};
    ASSERT_TRUE(runUntilVisible(editor));
    const auto switches = [&] {
        std::vector<std::string> calls;
        for (const json& line : headset.logLines("passthrough"))
            if (line["passthrough"] != "created") calls.push_back(line["passthrough"]);
        return calls;
    };
    settings::passthrough.set(true);
    runFrames(editor, 3);
    EXPECT_EQ(switches(), std::vector<std::string>{"started"});
    for (const bool fakeHeadless : {false, true}) {
        if (fakeHeadless)
            settings::fakeHeadless.set(true);
        else
            App::instance()->vrPaused = true;
        settings::passthrough.set(!settings::passthrough.get());
        runFrames(editor, 3);
        EXPECT_EQ(switches().size(), fakeHeadless ? 2u : 1u) << "nothing is called while the headset shows nothing";
        settings::fakeHeadless.set(false);
        App::instance()->vrPaused = false;
        runFrames(editor, 3);
    }
    settings::passthrough.set(false);
    runFrames(editor, 3);
    EXPECT_EQ(switches(), (std::vector<std::string>{"started", "paused", "started", "paused"}))
        << "one call for each change, once the headset shows the scene";
}

TEST_F(HeadsetInEditor, PassthroughShowsTheCamerasAroundTheSculptWhileItIsOnAndTheSkyWhileItIsOff) {
    // A headset that blends by alpha and has the cameras' layer as well; the script is read again at each sync, so
    // that the frames to capture can be named as the test goes.
    json script = rereadHeadsetScript();
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_passthrough"};
    script["passthroughCapabilities"] = 3;
    script["blendModes"] = {1, 3};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    stampBallOnceShown(editor);

    // What the wearer sees a few frames after passthrough is switched, and the models the controllers take for it.
    std::vector<std::string> models;
    const auto seen = [&](bool on) {
        settings::passthrough.set(on);
        for (int frame = 0; frame < 3; ++frame)
            editor.frame();
        for (const ControllerModel& model : editor.core().controllerModels().models())
            models.push_back(std::filesystem::path(model.mesh.path().toString()).filename().string());
        return captureSoon(editor, headset, script, folder, "seen");
    };
    // Off as it starts, on, and off again.
    const std::filesystem::path offFile = seen(false), onFile = seen(true), offAgainFile = seen(false);
    // With the room around them the controllers are drawn as the models made to be seen against it.
    EXPECT_EQ(models, (std::vector<std::string>{"QuestLeft.glb", "QuestRight.glb", "PassthroughLeft.glb",
                                                "PassthroughRight.glb", "QuestLeft.glb", "QuestRight.glb"}));
    settings::passthrough.set(false);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    // Kept for a look: both eyes, side by side, as the wearer sees them.
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(onFile, images.toString() + "/headset-passthrough-on.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(offFile, images.toString() + "/headset-passthrough-off.png",
                               std::filesystem::copy_options::overwrite_existing);

    const struct {
        const char* name;
        Capture capture;
        bool cameras;
    } cases[] = {{"off", readCapture(offFile), false},
                 {"on", readCapture(onFile), true},
                 {"off again", readCapture(offAgainFile), false}};
    for (const auto& [name, capture, cameras] : cases) {
        ASSERT_EQ(capture.width, 2 * kEyeWidth) << name;
        for (int eye = 0; eye < 2; ++eye) {
            int around = 0, roomAround = 0, ball = 0, clay = 0;
            for (uint32_t y = 0; y < kEyeHeight; ++y) {
                for (uint32_t x = 0; x < kEyeWidth; ++x) {
                    const RayMiss miss = rayMiss(eye, x, y);
                    const uint32_t at = eye * kEyeWidth + x;
                    if (miss.distance > kBall + 2 * miss.pixelReach) {
                        ++around;
                        roomAround += isRoom(capture, at, y);
                    } else if (miss.distance < 0.8f * kBall) {
                        ++ball;
                        clay += capture.isBrown(at, y) && !isRoom(capture, at, y);
                    }
                }
            }
            EXPECT_GT(ball, 300) << name << ", eye " << eye;
            EXPECT_EQ(clay, ball) << name << ", eye " << eye << ": the sculpt hides the room behind it";
            if (cameras)
                EXPECT_GT(roomAround, around * 95 / 100) << name << ", eye " << eye << ": of " << around;
            else
                EXPECT_EQ(roomAround, 0) << name << ", eye " << eye;
        }
        if (cameras) continue;
        // Without the room the sky stands behind the sculpt, and in both eyes alike.
        int behind = 0, unlike = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y) {
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                if (rayMiss(0, x, y).distance < 2 * kBall || rayMiss(1, x, y).distance < 2 * kBall) continue;
                ++behind;
                const size_t first = (size_t(y) * capture.width + x) * 4, second = first + kEyeWidth * 4;
                for (int channel = 0; channel < 3; ++channel)
                    if (std::abs(int(capture.rgba[first + channel]) - int(capture.rgba[second + channel])) > 12) {
                        ++unlike;
                        break;
                    }
            }
        }
        EXPECT_GT(behind, int(kEyeWidth * kEyeHeight) / 2) << name;
        EXPECT_EQ(unlike, 0) << name << ": of " << behind;
    }
}

TEST_F(HeadsetInEditor, TheToolLogsChartsStandBesideTheSupportHand) {
    settings::enableImguiHomeButton.set(true);
    json script = rereadHeadsetScript();
    const json touch = "/interaction_profiles/oculus/touch_controller";
    // The support hand is held well away from the scene's origin, and turned, so that the charts' place tells.
    const float half = std::numbers::sqrt2_v<float> / 2;
    script["hands"] = {
        {"left",
         {{"profile", touch}, {"grip", {{"position", {-0.35, 0.2, 0.1}}, {"orientation", {0, half, 0, half}}}}}},
        {"right", {{"profile", touch}, {"grip", {{"position", {0.08, -0.05, 0.25}}}}}}};
    SimulatedHeadset headset(folder, script);
    // Tall enough for the whole developer menu.
    EditorHarness editor{{640, 720}};
    while (gVrUtil->m_sessionState != XR_SESSION_STATE_FOCUSED && editor.framesRun() < 400)
        editor.frame();
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    runFrames(editor, 10);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));

    ToolLog& log = ToolLog::instance();
    log.setLogging(true);
    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::Tool Log");
    runFrames(editor, 3);
    ASSERT_TRUE(editor.core().developerWindows.showToolLog);
    // The two value charts share one frame; the corners of their boxes are outlined in the same light grey.
    std::vector<PrimitiveVertex> drawn;
    Pose support;
    mainThreadExecutor().add([&] {
        drawn = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Gizmo).vertices;
        support = inputBinder().pose(NamedInput::RugFromSupportDevice);
    });
    runFrames(editor, 1);
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, script, "headset-tool-log-charts.png"));
    log.setLogging(false);
    editor.core().developerWindows.showToolLog = false;
    settings::enableImguiHomeButton.set(false);

    constexpr uint32_t outline = 0xfff0f0f0;
    Vec3 sum;
    int corners = 0;
    for (const PrimitiveVertex& vertex : drawn)
        if (vertex.color == outline) {
            sum += vertex.position;
            ++corners;
        }
    ASSERT_EQ(corners, 16) << "two boxes of eight corners";
    // Upright beside the hand, a tenth of a metre above it: the middle of the boxes, a quarter of a metre tall.
    const Pose charts = support * Pose{Quat(half, half, 0, 0), {0, 0.1f, 0}, 1};
    const Vec3 expected = charts.transformPoint({0, 0.125f, 0});
    const Vec3 centre = sum / float(corners);
    EXPECT_LT(length(centre - expected), 1e-3f) << fmt::format("({}, {}, {}) for ({}, {}, {})", centre.x, centre.y,
                                                               centre.z, expected.x, expected.y, expected.z);
    EXPECT_GT(length(support.position), 0.3f);
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST_F(HeadsetInEditor, TheColourTestsPreviewStandsInTheSceneWhereTheHandsCarriedIt) {
    settings::enableImguiHomeButton.set(true);
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    // Tall enough for the whole developer menu.
    EditorHarness editor{{640, 720}};
    ASSERT_TRUE(runUntilFocused(editor));
    // The hands made the scene a fifth as large and turned it about the line of sight, a little to the right of it.
    const Pose scene{quatFromAxisAngle({0, 1, 0}, 0.3f), {0.05f, 0, 0}, 0.2f};
    editor.core().grabCamera().setScenePose(scene);
    DeveloperWindowDriver windows = developerWindows(editor);
    windows.openWindow("Formwell", "Zq::ColorPicker");
    runFrames(editor, 3);
    ASSERT_TRUE(editor.core().developerWindows.showColorPickerDebug);
    std::vector<PrimitiveVertex> drawn;
    mainThreadExecutor().add([&] {
        drawn = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Opaque).vertices;
    });
    runFrames(editor, 1);
    const std::filesystem::path shown = captureSoon(editor, headset, script, folder);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(shown, images.toString() + "/headset-colour-test-preview.png",
                               std::filesystem::copy_options::overwrite_existing);
    windows.toggleWindow("Formwell", "Zq::ColorPicker");
    runFrames(editor, 1);
    settings::enableImguiHomeButton.set(false);

    // The preview's grey backdrop, a box two units across, a third of a unit from its origin in the scene.
    const uint32_t backdrop = packColorRGBA8(color4{0.3f, 0.3f, 0.3f, 1});
    Vec3 sum;
    int corners = 0;
    for (const PrimitiveVertex& vertex : drawn)
        if (vertex.color == backdrop) {
            sum += vertex.position;
            ++corners;
        }
    ASSERT_GT(corners, 0);
    const Vec3 centre = sum / float(corners), expected = scene.transformPoint({0, 0.3f, 0});
    EXPECT_LT(length(centre - expected), 1e-4f) << fmt::format("({}, {}, {}) for ({}, {}, {})", centre.x, centre.y,
                                                               centre.z, expected.x, expected.y, expected.z);
}

TEST_F(HeadsetInEditor, AButtonsLabelStandsOnAPlateOfItsOwnWhileTheThumbRestsOnTheButton) {
    settings::showTooltips3D.set(true);
    const std::shared_ptr<void> restore(
        nullptr, [](void*) { settings::showTooltips3D.set(settings::showTooltips3D.defaultValue()); });
    // The right controller a hand's breadth below and before the eyes, tipped back so that its buttons face them.
    json script = rightControllerScript({normalize(quatFromAxisAngle({1, 0, 0}, 1.7f)), {0.04f, -0.25f, -0.06f}, 1});
    script["recommendedWidth"] = 640;
    script["recommendedHeight"] = 480;
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto frames = [&](int count) { runFrames(editor, count); };
    frames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    editor.core().coordinator()->switchTool(editor.core().editor(), ToolName::Buildup);
    frames(3);
    waitForControllerAnchors(editor);
    ASSERT_EQ(inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonBottomPrimary)],
              NamedInput::SwitchToolPolarity);

    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    const auto capture = [&](bool touched, const std::string& name) {
        json shown = script;
        shown["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/a/touch", touched ? 1 : 0}}}}};
        // A label waits for the thumb to rest a moment before it grows in.
        const int64_t captured = lastHeadsetFrame(headset) + 40;
        shown["captures"] = {{"frames", {captured}}};
        headset.setScript(shown);
        const auto written = [&]() -> std::optional<json> {
            for (const json& line : headset.logLines("capture"))
                if (line["capture"] == captured) return line;
            return std::nullopt;
        };
        for (const auto until = editor.framesRun() + 2000; !written() && editor.framesRun() < until;)
            editor.frame();
        const std::optional<json> line = written();
        if (!line) return Capture{};
        const std::string file = images.toString() + "/" + name + ".png";
        std::filesystem::copy_file((*line)["file"].get<std::string>(), file,
                                   std::filesystem::copy_options::overwrite_existing);
        return readCapture(file);
    };
    const Capture resting = capture(false, "headset-button-unlabelled");
    EXPECT_TRUE(buttonPlateShapes(editor).empty()) << "no label, no box";
    const Capture labelled = capture(true, "headset-button-labelled");
    ASSERT_GT(resting.width, 0u);
    ASSERT_EQ(labelled.width, resting.width);
    const std::vector<GizmoInstance> shapes = buttonPlateShapes(editor);
    ASSERT_EQ(shapes.size(), 2u) << "the touched button's label: its box and its leader";
    EXPECT_EQ(shapes[0].kind, int32_t(SdFuncType::RoundedCuboid));
    EXPECT_EQ(shapes[1].kind, int32_t(SdFuncType::Capsule));
    // The plate and its text take the tooltip's resting colours, though the thumb rests on the button.
    const uint32_t restingFill =
        packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipBg, ElementState::Default));
    const uint32_t restingInk =
        packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipText, ElementState::Default));
    ASSERT_NE(restingFill,
              packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipBg, ElementState::Hovered)));
    for (const GizmoInstance& shape : shapes) {
        EXPECT_EQ(shape.color, restingFill);
        EXPECT_EQ(shape.hiddenColor, restingInk);
    }
    // The leader runs from the box towards the button under the thumb, on the right controller.
    const ControllerModel& rightModel = editor.core().controllerModels().models()[1];
    const Vec3 button = (ControllerModels::handPose(inputBinder(), 1) * rightModel.anchors[0]).position;
    EXPECT_LT(distance(shapes[1].pose.position, button), distance(shapes[0].pose.position, button));
    EXPECT_LT(distance(shapes[1].pose.position, button), 0.03f) << "the label stands a little off its button";

    // In the left eye, what the touch brought: its extent, of which the plate takes most, the text the rest.
    const auto isToken = [&](ThemeColorToken token, int tolerance, uint32_t x, uint32_t y) {
        const color4 wanted = ElementStateColors::fromToken(token, ElementState::Default);
        const size_t at = (size_t(y) * labelled.width + x) * 4;
        const float channels[3] = {wanted.r, wanted.g, wanted.b};
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(labelled.rgba[at + c]) - int(255 * channels[c] + 0.5f)) > tolerance) return false;
        return true;
    };
    uint32_t left = labelled.width, right = 0, top = labelled.height, bottom = 0;
    for (uint32_t y = 0; y < labelled.height; ++y)
        for (uint32_t x = 0; x < labelled.width / 2; ++x)
            if (labelled.differs(resting, x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_LT(left, right) << "the touch showed no label";
    // Of the pixels that the touch changed: beside the plate's corners the box holds the controller and the room.
    int plated = 0, lettered = 0, area = 0;
    for (uint32_t y = top; y <= bottom; ++y)
        for (uint32_t x = left; x <= right; ++x) {
            if (!labelled.differs(resting, x, y)) continue;
            ++area;
            plated += isToken(ThemeColorToken::TooltipBg, 24, x, y);
            lettered += isToken(ThemeColorToken::TooltipText, 48, x, y);
        }
    EXPECT_GT(right - left, bottom - top) << "a label is wider than tall";
    EXPECT_GT(5 * plated, 3 * area) << plated << " of " << area << " in " << left << "," << top << " to " << right
                                    << "," << bottom;
    EXPECT_GT(20 * lettered, area) << "the text shows before its plate: " << lettered << " of " << area;
}

TEST_F(HeadsetInEditor, AButtonsLabelFadesWithTheThumbAlsoWhileTheToolAsksNothingOfTheButton) {
    settings::showTooltips3D.set(true);
    const std::shared_ptr<void> restore(
        nullptr, [](void*) { settings::showTooltips3D.set(settings::showTooltips3D.defaultValue()); });
    // The right controller below and before the eyes, tipped back so that its buttons face them.
    json script = rightControllerScript({normalize(quatFromAxisAngle({1, 0, 0}, 1.7f)), {0.04f, -0.25f, -0.06f}, 1});
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    waitForControllerAnchors(editor);
    Coordinator& coordinator = *editor.core().coordinator();
    const auto touchB = [&](bool touched) {
        script["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/b/touch", touched ? 1 : 0}}}}};
        headset.setScript(script);
    };
    const auto use = [&](ToolName tool) { coordinator.switchTool(editor.core().editor(), tool); };
    const auto topButton = [] { return inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonTopPrimary)]; };
    // Whether a label, its box and its leader, showed in each frame, from the last one drawn on.
    const auto labelled = [&](int frames) {
        std::vector<bool> shown;
        for (int frame = 0; frame < frames; ++frame)
            shown.push_back(!buttonPlateShapes(editor).empty());
        return shown;
    };
    // Long enough for a label to grow in whole, or to fade out as far as it goes.
    constexpr int kWhole = 30;

    // The move tool selects with B, whose label grows in under the thumb.
    use(ToolName::Move);
    touchB(true);
    runFrames(editor, kWhole);
    ASSERT_EQ(topButton(), NamedInput::Selection);
    EXPECT_EQ(labelled(1), std::vector<bool>{true});
    // A surface brush asks nothing of B, which then has no label; the thumb lifted meanwhile fades it all the same,
    // so that back on the move tool the untouched button shows no label, not even for a frame.
    use(ToolName::Buildup);
    runFrames(editor, 3);
    ASSERT_EQ(topButton(), std::nullopt);
    touchB(false);
    runFrames(editor, kWhole);
    use(ToolName::Move);
    EXPECT_EQ(labelled(4), std::vector<bool>(4, false)) << "a label flashed on an untouched button";
    runFrames(editor, kWhole);

    // The thumb that rests on B while the brush asks nothing of it brings its label in meanwhile: back on the move
    // tool it shows at once.
    use(ToolName::Buildup);
    touchB(true);
    runFrames(editor, kWhole);
    ASSERT_EQ(topButton(), std::nullopt);
    use(ToolName::Move);
    EXPECT_EQ(labelled(4), (std::vector<bool>{false, true, true, true}))
        << "the label grew in again from where it had faded to";
    EXPECT_EQ(topButton(), NamedInput::Selection);
}

TEST_F(HeadsetInEditor, AStickDirectionShowsPressedOnTheControllerOnlyOnceItsLatchPressesIt) {
    // The right controller below and before the eyes, tipped back so that its stick faces them, the thumb on the stick.
    json script = rightControllerScript({normalize(quatFromAxisAngle({1, 0, 0}, 1.7f)), {0.04f, -0.25f, -0.06f}, 1});
    script["recommendedWidth"] = 640;
    script["recommendedHeight"] = 480;
    const auto push = [&](float up) {
        script["hands"]["right"]["inputs"] = {
            {{"frame", 0}, {"values", {{"/input/thumbstick/touch", 1}, {"/input/thumbstick/y", up}}}}};
    };
    push(0);
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    waitForControllerAnchors(editor);
    const auto up = size_t(SpatialTooltipMap::UpPrimary);
    ASSERT_EQ(inputBinder().tooltipRequests()[up], NamedInput::ScaleCursorUp) << "the brush's size is on the stick";
    EXPECT_EQ(controllerButtonState(inputBinder(), SpatialTooltipMap::UpPrimary), ElementState::Hovered);

    // Past the dead zone the brush already grows, but the direction is pressed only where its latch presses it.
    const struct {
        float amount;
        ElementState shown;
        const char* look;
    } pushes[] = {{0.3f, ElementState::Hovered, "headset-stick-up-short"},
                  {0.6f, ElementState::Down, "headset-stick-up-pressed"}};
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    for (const auto& [amount, shown, look] : pushes) {
        SCOPED_TRACE(amount);
        push(amount);
        headset.setScript(script);
        runFrames(editor, 4);
        EXPECT_GT(inputBinder().value(NamedInput::ScaleCursorUp), 0);
        EXPECT_EQ(inputBinder().tooltipRequests()[up], NamedInput::ScaleCursorUp);
        EXPECT_EQ(controllerButtonState(inputBinder(), SpatialTooltipMap::UpPrimary), shown);
        std::filesystem::copy_file(captureSoon(editor, headset, script, folder),
                                   images.toString() + "/" + look + ".png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(HeadsetInEditor, TheSupportSticksUndoIconShowsInTheEyesOnlyOnceThereIsAStepToUndo) {
    // The left controller a hand's breadth below and before the eyes, tipped back so that its stick faces them.
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    script["hands"]["left"] = {
        {"profile", "/interaction_profiles/oculus/touch_controller"},
        {"grip", scriptPose({normalize(quatFromAxisAngle({1, 0, 0}, 1.7f)), {-0.04f, -0.25f, -0.06f}, 1})}};
    script["recommendedWidth"] = 640;
    script["recommendedHeight"] = 480;
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto frames = [&](int count) { runFrames(editor, count); };
    frames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    waitForControllerAnchors(editor);
    Editor& document = editor.core().editor();
    // A fresh document: nothing to undo, nothing to redo.
    document.newDocument();
    frames(5);
    ASSERT_FALSE(document.undoStack().canUndo());
    ASSERT_FALSE(document.undoStack().canRedo());
    const auto undoNamed = [] {
        return inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::LeftSecondary)] == NamedInput::Undo;
    };
    EXPECT_FALSE(undoNamed());

    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    const auto capture = [&](const std::string& name) {
        const std::string file = images.toString() + "/" + name + ".png";
        std::filesystem::copy_file(captureSoon(editor, headset, script, folder), file,
                                   std::filesystem::copy_options::overwrite_existing);
        return readCapture(file);
    };
    const Capture nothingToUndo = capture("headset-stick-nothing-to-undo");

    // A step that changes nothing that shows: only the stick's icon may come.
    if (auto group = EditorXaGroup::open(document, "Unchanged")) group->checkpoint();
    ASSERT_TRUE(document.undoStack().canUndo());
    const Capture oneToUndo = capture("headset-stick-one-to-undo");
    EXPECT_TRUE(undoNamed());
    ASSERT_GT(nothingToUndo.width, 0u);
    ASSERT_EQ(oneToUndo.width, nothingToUndo.width);

    // In the left eye, the icon: a small patch in the text colour of the controller's labels.
    const color4 ink = ElementStateColors::fromToken(ThemeColorToken::TooltipText);
    uint32_t left = oneToUndo.width, right = 0, top = oneToUndo.height, bottom = 0;
    int changed = 0, inked = 0;
    for (uint32_t y = 0; y < oneToUndo.height; ++y)
        for (uint32_t x = 0; x < oneToUndo.width / 2; ++x) {
            if (!oneToUndo.differs(nothingToUndo, x, y)) continue;
            ++changed;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
            const size_t at = (size_t(y) * oneToUndo.width + x) * 4;
            const float channels[3] = {ink.r, ink.g, ink.b};
            bool close = true;
            for (int c = 0; c < 3; ++c)
                close &= std::abs(int(oneToUndo.rgba[at + c]) - int(255 * channels[c] + 0.5f)) <= 64;
            inked += close;
        }
    ASSERT_GT(changed, 10) << "the undo icon did not come";
    EXPECT_LT(right - left, oneToUndo.width / 8) << "more than the icon changed";
    EXPECT_LT(bottom - top, oneToUndo.height / 6) << "more than the icon changed";
    EXPECT_GT(4 * inked, changed) << inked << " of " << changed << " in " << left << "," << top << " to " << right
                                  << "," << bottom;
}

/// The right controller held still in the headset, and the noise maker's developer window, which opens from the
/// developer windows' home button: the button is turned on before the editor starts and off again after the test.
struct NoiseMakerInHeadset : HeadsetInEditor {
    ~NoiseMakerInHeadset() override {
        editor.core().developerWindows.noiseMakerDebugFlag = false;
        settings::enableImguiHomeButton.set(settings::enableImguiHomeButton.defaultValue());
    }

    /// The controller at `grip`, with its trigger pulled as far as `trigger` and its grip squeezed as far as
    /// `squeeze`.
    json script() const {
        json steered = rightControllerScript(grip);
        steered["hands"]["right"]["inputs"] = {
            {{"frame", 0}, {"values", {{"/input/trigger/value", trigger}, {"/input/squeeze/value", squeeze}}}}};
        return steered;
    }
    /// Gives the headset `grip` and `trigger` as they are now.
    void steer() { headset.setScript(script()); }
    /// Runs until the controller is in use.
    void takeController() {
        runFrames(editor, 20);
        ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    }
    void openWindow() {
        developerWindows(editor).openWindow("Formwell", "Zq::Noise Maker");
        ASSERT_TRUE(editor.core().developerWindows.noiseMakerDebugFlag);
    }
    /// Takes the controller and opens the window, whose trace keeps the sounds and where they were placed, then closes
    /// the welcome with the first pull of the trigger. `steerRest` gives the headset the script of the hands at rest.
    void takeControllerWithWindow(const std::function<void()>& steerRest) {
        steerRest();
        ASSERT_NO_FATAL_FAILURE(takeController());
        ASSERT_NO_FATAL_FAILURE(openWindow());
        for (const float pulled : {1.f, 0.f}) {
            trigger = pulled;
            steerRest();
            runFrames(editor, 5);
        }
    }

    const bool homeButton = (settings::enableImguiHomeButton.set(true), true);
    Pose grip = Pose::fromPosition({0.25f, 0.3f, -0.2f});
    float trigger = 0, squeeze = 0;
    SimulatedHeadset headset{folder, script()};
    EditorHarness editor{{640, 400}};
};

TEST_F(NoiseMakerInHeadset, TheNoiseMakersWindowMarksTheHandsAndTheToolInTheRoomWhileItIsOpen) {
    ASSERT_NO_FATAL_FAILURE(takeController());
    std::vector<PrimitiveVertex> drawn;
    const auto drawFrame = [&] {
        mainThreadExecutor().add([&] {
            drawn = PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Opaque).vertices;
        });
        runFrames(editor, 1);
    };
    // A corner of the small box that stands at the right hand.
    const auto markedHand = [&] {
        const Vec3 corner = inputBinder().pose(NamedInput::RugFromPrimaryDevice).position + Vec3(0.01f);
        return std::ranges::any_of(
            drawn, [&](const PrimitiveVertex& vertex) { return distance(vertex.position, corner) < 1e-4f; });
    };
    drawFrame();
    EXPECT_FALSE(markedHand());

    ASSERT_NO_FATAL_FAILURE(openWindow());
    drawFrame();
    EXPECT_TRUE(editor.core().noiseMaker().headsetLive());
    EXPECT_TRUE(markedHand());

    // Kept for a look: the marks in the eyes.
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, script(), "headset-noise-maker-marks.png"));

    // Closed, with the developer windows put away.
    editor.core().developerWindows.noiseMakerDebugFlag = false;
    settings::enableImguiHomeButton.set(settings::enableImguiHomeButton.defaultValue());
    drawFrame();
    EXPECT_FALSE(markedHand());
}

TEST_F(NoiseMakerInHeadset, AGripThatCarriesTheSceneIsHeardOnceAsItTakesHoldAndOnceAsItLetsGo) {
    ASSERT_NO_FATAL_FAILURE(takeController());
    // The trace holds what the audio device was given to play, a line to a sound; it drops its oldest lines.
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // The first pull of the trigger closes the welcome.
    for (const float pulled : {1.f, 0.f}) {
        trigger = pulled;
        steer();
        runFrames(editor, 5);
    }
    std::vector<std::string> heard;
    const auto frameHeard = [&] {
        const std::string before = soundEventTrace();
        editor.frame();
        const std::string& after = soundEventTrace();
        size_t kept = 0;
        while (kept < before.size() && !after.starts_with(std::string_view(before).substr(kept)))
            ++kept;
        std::istringstream added(after.substr(before.size() - kept));
        for (std::string line; std::getline(added, line);)
            heard.push_back(line);
    };
    squeeze = 1;
    for (int frame = 0; frame < 20; ++frame) {
        grip.position.z += 0.005f;
        steer();
        frameHeard();
    }
    ASSERT_TRUE(inputBinder().isDown(NamedInput::CameraModifierVR));
    ASSERT_NE(editor.core().grabCamera().state(), GrabState::Idle) << "the grip holds the scene";
    EXPECT_GT(editor.core().grabCamera().scenePose().position.z, 0.05f) << "the grip carried the scene";
    squeeze = 0;
    steer();
    for (int frame = 0; frame < 10; ++frame)
        frameHeard();
    std::string played;
    for (const std::string& line : heard)
        played += line + "; ";
    EXPECT_EQ(std::ranges::count(heard, "MISC_MANIPULATE_GRAB"), 1) << played;
    EXPECT_EQ(std::ranges::count(heard, "MISC_MANIPULATE_RELEASE"), 1) << played;
}

TEST_F(NoiseMakerInHeadset, TheGridsClickIsHeardInTheRoomWhereTheStrokeLandsOnTheGrid) {
    ASSERT_NO_FATAL_FAILURE(takeController());
    const ToolShared& tools = editor.core().coordinator()->toolShared();
    editor.core().coordinator()->snapOptions().gridSnapOn = true;
    // The noise maker's window keeps the trace of the sounds and of where they were placed.
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // The first pull of the trigger closes the welcome. The stroke of the next clicks as it crosses cells of some
    // centimetres, 2 mm a frame along x.
    for (const float pulled : {1.f, 0.f, 1.f}) {
        trigger = pulled;
        steer();
        runFrames(editor, 5);
    }
    constexpr std::string_view kClick = "MISC_GRID_SNAP\n";
    int clicks = 0;
    for (int frame = 0; frame < 60; ++frame) {
        grip.position.x += 0.002f;
        steer();
        const std::string before = soundEventTrace();
        editor.frame();
        const std::string& after = soundEventTrace();
        if (after == before || !after.ends_with(kClick)) continue;
        ++clicks;
        const Vec3 landed =
            inputBinder().pose(NamedInput::RugFromScene).transformPoint(tools.snappedStrokePose.position);
        ASSERT_FALSE(tracedSoundPoses().empty());
        EXPECT_LT(distance(tracedSoundPoses().front().position, landed), 1e-4f) << "click " << clicks;
    }
    trigger = 0;
    steer();
    runFrames(editor, 3);
    EXPECT_GT(clicks, 1);
}

// The scope's sounds come from the head: leaving a group, and a scope-out that the top of the scene refuses.
TEST_F(NoiseMakerInHeadset, TheSupportSticksScopeOutSoundsAtTheHeadAndSoDoesItsRefusalAtTheTop) {
    const auto holdStick = [&](float y) {
        json held = script();
        holdSupportController(held, {{"/input/thumbstick/y", y}});
        headset.setScript(held);
    };
    ASSERT_NO_FATAL_FAILURE(takeControllerWithWindow([&] { holdStick(0); }));
    Editor& document = editor.core().editor();
    NodeRef group;
    if (auto step = EditorXaGroup::open(document, "Group")) {
        document.selectAllInScope(*step);
        group = document.groupSelection(*step, Pose());
    }
    ASSERT_TRUE(group);
    ASSERT_TRUE(document.scopeIn(EditorXaGroup::open(document, "In"), {group}));
    if (auto step = EditorXaGroup::open(document, "None")) document.clearSelection(*step);
    editor.core().coordinator()->setTool(ToolName::Move);
    runFrames(editor, 4);
    const auto pushDown = [&](std::string_view sound) {
        holdStick(-1);
        bool heard = false;
        for (int frame = 0; frame < 10 && !heard; ++frame) {
            const std::string before = soundEventTrace();
            editor.frame();
            heard = soundEventTrace() != before && soundEventTrace().ends_with(fmt::format("{}\n", sound));
        }
        ASSERT_TRUE(heard) << sound << ": " << soundEventTrace();
        ASSERT_FALSE(tracedSoundPoses().empty());
        EXPECT_LT(
            distance(tracedSoundPoses().front().position, inputBinder().pose(NamedInput::RugFromHeadset).position),
            1e-4f)
            << sound;
        holdStick(0);
        runFrames(editor, 4);
    };
    pushDown("MISC_GROUP_EXIT");
    EXPECT_EQ(document.scopeNode(), document.graph().root());
    pushDown("MISC_ERROR");
    EXPECT_EQ(document.scopeNode(), document.graph().root());
}

// A command's sound comes from where its hand is in the frame that runs the command, while both hands sweep apart
// 3 cm a frame: the support stick's undo, refused in a fresh document, is heard at the primary hand, and an undo that
// runs at the support hand.
TEST_F(NoiseMakerInHeadset, ACommandIsHeardFromWhereItsHandIsInTheFrameThatRunsIt) {
    Pose support = Pose::fromPosition({-0.25f, 0.3f, -0.2f});
    const auto steerBoth = [&](float stickX) {
        json held = script();
        holdSupportController(held, {{"/input/thumbstick/x", stickX}});
        held["hands"]["left"]["grip"] = scriptPose(support);
        headset.setScript(held);
    };
    ASSERT_NO_FATAL_FAILURE(takeControllerWithWindow([&] { steerBoth(0); }));
    Editor& document = editor.core().editor();
    document.newDocument();
    runFrames(editor, 4);
    // Every sound of the frame is placed, so the newest poses are those of its lines, newest first: the undo's
    // selection change follows it.
    const auto pushLeft = [&](std::string_view sound, NamedInput hand) {
        std::optional<size_t> newer;
        for (int frame = 0; frame < 10 && !newer; ++frame) {
            grip.position.x += 0.03f;
            support.position.x -= 0.03f;
            steerBoth(-1);
            const std::string before = soundEventTrace();
            editor.frame();
            // The trace drops its oldest lines to make room.
            const std::string& after = soundEventTrace();
            size_t kept = 0;
            while (kept < before.size() && !after.starts_with(std::string_view(before).substr(kept)))
                ++kept;
            std::vector<std::string> lines;
            std::istringstream added(after.substr(before.size() - kept));
            for (std::string line; std::getline(added, line);)
                lines.push_back(line);
            if (const auto at = std::ranges::find(lines, sound); at != lines.end())
                newer = size_t(lines.end() - at) - 1;
        }
        ASSERT_TRUE(newer) << sound << ": " << soundEventTrace();
        ASSERT_LT(*newer, tracedSoundPoses().size());
        EXPECT_LT(distance(tracedSoundPoses()[*newer].position, inputBinder().pose(hand).position), 1e-4f) << sound;
        steerBoth(0);
        runFrames(editor, 4);
    };
    ASSERT_FALSE(document.undoStack().canUndo());
    pushLeft("MISC_BLOCKED", NamedInput::RugFromPrimaryDevice);
    if (auto step = EditorXaGroup::open(document, "Group")) {
        document.selectAllInScope(*step);
        document.groupSelection(*step, Pose());
    }
    runFrames(editor, 2);
    ASSERT_TRUE(document.undoStack().canUndo());
    pushLeft("MISC_UNDO", NamedInput::RugFromSupportDevice);
}

// An operation's panel on the hand that its owner stops refreshing is completed by the interface in the next frame,
// and its end is heard once, at the support controller, where the toasts' sounds are placed.
TEST_F(NoiseMakerInHeadset, AnOperationThatStopsBeingRefreshedEndsOnceHeardAtTheSupportController) {
    json held = script();
    holdSupportController(held, json::object());
    headset.setScript(held);
    ASSERT_NO_FATAL_FAILURE(takeController());
    ASSERT_NO_FATAL_FAILURE(openWindow());
    GuiProgress& progress = GuiProgress::instance();
    GuiProgress::Id job;
    for (int frame = 0; frame < 4; ++frame) {
        progress.update(job, {.title = LocString::literal("Baking")});
        editor.frame();
    }
    ASSERT_EQ(progress.entries().size(), 1u) << "the panel stays while it is refreshed";
    ASSERT_TRUE(progress.entries().front().hum.isPlaying()) << "and hums";

    const StartedSoundEvents started;
    editor.frame();
    EXPECT_TRUE(progress.entries().empty()) << "the frame after the last refresh ends it";
    ASSERT_EQ(started.count(SoundEvent::TOAST_PROGRESS_COMPLETE), 1);
    ASSERT_FALSE(tracedSoundPoses().empty());
    EXPECT_LT(
        distance(tracedSoundPoses().front().position, inputBinder().pose(NamedInput::RugFromSupportDevice).position),
        1e-4f);
    runFrames(editor, 4);
    EXPECT_EQ(started.count(SoundEvent::TOAST_PROGRESS_COMPLETE), 1) << "heard once";
}

TEST_F(HeadsetInEditor, TheGridsStepFollowsTheControllersSizeInTheSceneThatTheHandsGrewInPowersOfTwo) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    editor.core().coordinator()->snapOptions().gridSnapOn = true;
    const ToolShared& tools = editor.core().coordinator()->toolShared();
    // A twentieth of the controller's size in the scene, rounded to a power of two and halved.
    const struct {
        float sceneGrownBy;
        float step;
    } cases[] = {{1, 1.f / 32}, {2, 1.f / 64}, {3, 1.f / 128}, {0.5f, 1.f / 16}};
    for (const auto& [grownBy, step] : cases) {
        editor.core().grabCamera().setScenePose(Pose::fromScale(grownBy));
        runFrames(editor, 3);
        EXPECT_FLOAT_EQ(tools.gridSnap.cellSize, step) << "the scene grown by " << grownBy;
    }
}

TEST_F(HeadsetInEditor, TheControllersKeepTheirColourInTheEyesWhichTheSceneOutsideTheScopeLoses) {
    constexpr int kCaptureFrame = 60;
    json script = headsetScript(kCaptureFrame);
    const json touch = "/interaction_profiles/oculus/touch_controller";
    script["hands"] = {{"left", {{"profile", touch}, {"grip", {{"position", {-0.08, -0.05, 0.25}}}}}},
                       {"right", {{"profile", touch}, {"grip", {{"position", {0.08, -0.05, 0.25}}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ControllerModels& controllers = editor.core().controllerModels();
    const color4 plain = controllers.controllerTint;
    controllers.controllerTint = {1, 0, 0, 1};
    while (headset.logLines("capture").empty() && editor.framesRun() < 400)
        editor.frame();
    controllers.controllerTint = plain;
    ASSERT_FALSE(headset.logLines("capture").empty());
    const Capture eyes = readCapture(folder / ("frame_" + std::to_string(kCaptureFrame) + ".png"));
    // Greyed out as the scene outside the scope is, the red would be a dark brown.
    size_t red = 0;
    for (uint32_t y = 0; y < eyes.height; ++y)
        for (uint32_t x = 0; x < eyes.width; ++x) {
            const uint8_t* pixel = &eyes.rgba[(size_t(y) * eyes.width + x) * 4];
            red += pixel[0] > 160 && pixel[1] < 60 ? 1 : 0;
        }
    EXPECT_GT(red, 500u);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(kCaptureFrame) + ".png"),
                               images.toString() + "/headset-red-controllers.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HeadsetInEditor, TheGridLiesOnTheScenesGroundBelowTheEyesInBothEyes) {
    // The head stands 0.3 m above the scene's ground and looks level at the horizon; the frames to capture are named
    // as the test goes, once without the grid and once with it.
    constexpr float kHeadHeight = 0.3f;
    json script = rereadHeadsetScript();
    script["head"]["position"] = {0, kHeadHeight, kHeadDistance};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));
    const auto seen = [&](GridDisplay grid) {
        settings::gridDisplayType.set(grid);
        // Long enough for the grid to fade in whole.
        for (int frame = 0; frame < 20; ++frame)
            editor.frame();
        return captureSoon(editor, headset, script, folder);
    };
    const std::filesystem::path withoutFile = seen(GridDisplay::None), withFile = seen(GridDisplay::InfiniteGrid);
    settings::gridDisplayType.set(settings::gridDisplayType.defaultValue());
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(withFile, images.toString() + "/headset-grid.png",
                               std::filesystem::copy_options::overwrite_existing);
    const Capture without = readCapture(withoutFile), with = readCapture(withFile);
    ASSERT_EQ(with.width, 2 * kEyeWidth);

    // The rows whose rays run level: the horizon, which the ground never rises above.
    const float tanUp = std::tan(kFov[2]), tanDown = std::tan(kFov[3]);
    const auto horizon = uint32_t(float(kEyeHeight) * tanUp / (tanUp - tanDown));
    for (int eye = 0; eye < 2; ++eye) {
        int above = 0, below = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                if (!with.differs(without, eye * kEyeWidth + x, y)) continue;
                if (y + 4 < horizon) ++above;
                if (y > horizon + 4) ++below;
            }
        EXPECT_EQ(above, 0) << "eye " << eye << ": the grid shows above the horizon";
        EXPECT_GT(below, 200) << "eye " << eye << ": the grid shows below the eyes";
    }
}

TEST_F(HeadsetInEditor, TheMirrorGlyphFramesTheBallInBothEyes) {
    // The head looks at the ball from the scene's +x side, across the mirror's plane, which the front sees edge on.
    json script = rereadHeadsetScript();
    script["head"] = {{"position", {kHeadDistance, 0, 0}}, {"orientation", {0, 0.7071068, 0, 0.7071068}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_NO_FATAL_FAILURE(stampBallOnceShown(editor));
    const GuideVisuals& guides = editor.core().guides();
    const Capture plain = readCapture(captureSoon(editor, headset, script, folder));
    ASSERT_EQ(guides.fade(GuideVisuals::Guide::MirrorGlyph), 0);

    // Asked for in every frame, up to and past the capture.
    for (int frame = 0; frame < 10; ++frame) {
        raise(Signal::ShowBrushMirror);
        editor.frame();
    }
    ASSERT_EQ(guides.fade(GuideVisuals::Guide::MirrorGlyph), 1);
    const Capture glyph =
        keptCapture(editor, headset, script, folder, "headset-mirror-glyph", [] { raise(Signal::ShowBrushMirror); });
    EXPECT_EQ(guides.fade(GuideVisuals::Guide::MirrorGlyph), 1);
    // The brackets of the mirror's plane stand at the corners of the ball's box, with the icon in the middle: what
    // changed spans the ball, which is some 30 pixels across, in each eye.
    for (int eye = 0; eye < 2; ++eye) {
        uint32_t top = kEyeHeight, bottom = 0, left = kEyeWidth, right = 0, changed = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x)
                if (glyph.differs(plain, eye * kEyeWidth + x, y)) {
                    ++changed;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_GT(changed, 40u) << "eye " << eye;
        EXPECT_LT(top + 25, bottom) << "eye " << eye << ": the brackets stand above and below the ball";
        EXPECT_LT(left + 25, right) << "eye " << eye << ": the brackets stand either side of the ball";
    }
}

TEST_F(HeadsetInEditor, TheRadialGlyphTurnsToTheHeadThatLooksAtItFromTheSide) {
    // The head looks at the ball from the scene's +x side, across the desktop camera's line of sight, which comes from
    // the front.
    json script = rereadHeadsetScript();
    script["head"] = {{"position", {kHeadDistance, 0, 0}}, {"orientation", {0, 0.7071068, 0, 0.7071068}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    stampBallOnceShown(editor);
    const Capture plain = readCapture(captureSoon(editor, headset, script, folder));

    // Asked for in every frame, up to and past the capture.
    const GuideVisuals& guides = editor.core().guides();
    for (int frame = 0; frame < 10; ++frame) {
        raise(Signal::ShowBrushRadial);
        editor.frame();
    }
    ASSERT_EQ(guides.fade(GuideVisuals::Guide::RadialGlyph), 1);
    const int64_t captured = lastHeadsetFrame(headset) + 3;
    script["captures"]["frames"] = {captured};
    headset.setScript(script);
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 2000) {
        raise(Signal::ShowBrushRadial);
        editor.frame();
    }
    const std::filesystem::path glyphFile = folder / ("frame_" + std::to_string(captured) + ".png");
    ASSERT_TRUE(std::filesystem::exists(glyphFile));
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(glyphFile, images.toString() + "/headset-radial-glyph.png",
                               std::filesystem::copy_options::overwrite_existing);
    const Capture glyph = readCapture(glyphFile);
    // The arrow stands upright along the scene's z axis. Turned to the head, its tail's barbs open across the line of
    // sight, about a fifth as wide as the glyph is tall; turned to the desktop's camera, which looks from the front,
    // they would open along the head's line of sight and show half as wide, little more than the shaft.
    for (int eye = 0; eye < 2; ++eye) {
        uint32_t top = kEyeHeight, bottom = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x)
                if (glyph.differs(plain, eye * kEyeWidth + x, y)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_LT(top + 40, bottom) << "eye " << eye << ": the arrow shows along the ball";
        const uint32_t tailRows = (bottom - top) / 12;
        uint32_t widest = 0;
        for (uint32_t y = bottom - tailRows; y <= bottom; ++y) {
            uint32_t left = kEyeWidth, right = 0;
            for (uint32_t x = 0; x < kEyeWidth; ++x)
                if (glyph.differs(plain, eye * kEyeWidth + x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            if (left <= right) widest = std::max(widest, right - left + 1);
        }
        EXPECT_GT(widest * 7, bottom - top) << "eye " << eye << ": the tail is " << widest << " pixels wide under "
                                            << bottom - top << " pixels of glyph";
    }
}

TEST_F(HeadsetInEditor, TheDepthPyramidsPictureShowsEachEyesPyramidInTheLowerLeftOfTheImageOrOverThatEyesHalf) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    stampBallOnceShown(editor);
    const Capture plain = readCapture(captureSoon(editor, headset, script, folder));
    RenderFrameInfo& live = SceneGraph::instance()->renderSettings();
    live.showDepthPyramid = true;
    live.hzbMipLevel = 0;
    live.hzbVisualizationMode = HzbVisualizationMode::PictureInPicture;
    const Capture picture = keptCapture(editor, headset, script, folder, "headset-depth-pyramids");
    live.hzbVisualizationMode = HzbVisualizationMode::Fullscreen;
    const Capture fullscreen = keptCapture(editor, headset, script, folder, "headset-depth-pyramids-fullscreen");
    live.showDepthPyramid = false;
    ASSERT_EQ(picture.width, 2 * kEyeWidth);
    ASSERT_EQ(fullscreen.width, 2 * kEyeWidth);

    // The image holds both eyes side by side: the pyramids take its lower half, a quarter of its width each, which is
    // all of the first eye's lower half; the upper half and the second eye keep the scene.
    const auto changedIn = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        int changed = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                changed += picture.differs(plain, x, y);
        return changed;
    };
    const uint32_t half = kEyeHeight / 2, quarter = picture.width / 4;
    const int pixels = int(quarter * half);
    EXPECT_GT(changedIn(0, half, quarter, kEyeHeight), pixels / 2) << "the first eye's pyramid";
    EXPECT_GT(changedIn(quarter, half, 2 * quarter, kEyeHeight), pixels / 2) << "the second eye's pyramid";
    EXPECT_EQ(changedIn(0, 0, picture.width, half - 1), 0);
    EXPECT_EQ(changedIn(2 * quarter, 0, picture.width, kEyeHeight), 0);

    // Over the whole image each eye's half shows that eye's own pyramid: the near ball stands out of the far
    // background just where the eye sees it, and the clay is shown nowhere.
    for (int eye = 0; eye < 2; ++eye) {
        int ball = 0, ballShown = 0, around = 0, aroundShown = 0, clay = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y) {
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const RayMiss miss = rayMiss(eye, x, y);
                const uint32_t at = eye * kEyeWidth + x;
                const size_t texel = (size_t(y) * fullscreen.width + at) * 4;
                const bool shown = *std::max_element(&fullscreen.rgba[texel], &fullscreen.rgba[texel + 3]) > 40;
                clay += fullscreen.isBrown(at, y);
                if (miss.distance < 0.8f * kBall) {
                    ++ball;
                    ballShown += shown;
                } else if (miss.distance > kBall + 2 * miss.pixelReach) {
                    ++around;
                    aroundShown += shown;
                }
            }
        }
        EXPECT_GT(ball, 300) << "eye " << eye;
        EXPECT_GT(ballShown, ball * 95 / 100) << "eye " << eye << ": of " << ball;
        EXPECT_LT(aroundShown, around / 100) << "eye " << eye << ": of " << around;
        EXPECT_EQ(clay, 0) << "eye " << eye;
    }
}

TEST_F(HeadsetInEditor, TheOutlineOfASelectedMemberOfACsgTreeShowsAroundItInBothEyes) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));
    // A box at the scene's origin, where the eyes look, with a ball taken out of its side.
    Editor& document = editor.core().editor();
    NodeGraph& graph = editor.core().graph();
    NodeRef tree, ball;
    {
        auto step = EditorXaGroup::open(document, "Tree");
        tree = document.addCsgTree(*step, graph.root(), {});
        step->checkpoint();
        const NodeRef box = graph.createNode(NodeType::Primitive, tree);
        graph.setPrimitive(box, {.type = PrimClass::Cuboid, .params = {.halfExtent = Vec3(kBall)}});
        graph.setCsgParams(box, {.op = CsgOperation::Union});
        ball = graph.createNode(NodeType::Primitive, tree);
        graph.setPrimitive(ball, {.type = PrimClass::Ellipsoid, .params = {.halfExtent = Vec3(kBall / 2)}});
        graph.setCsgParams(ball, {.op = CsgOperation::Subtract});
        graph.setLocalPose(ball, Pose::fromPosition({kBall, 0, 0}));
        ASSERT_TRUE(document.scopeIn(*step, {tree}));
    }
    editor.user().moveTo({2, 2});
    editor.settle();
    editor.settleSculpting();
    const Capture plain = keptCapture(editor, headset, script, folder, "headset-csg-member");
    {
        auto step = EditorXaGroup::open(document, "Select");
        document.selectNode(*step, {ball});
    }
    // A member's outline is worked out early in a frame, which a loaded machine may need a few for.
    std::vector<PreviewVertex> outline;
    for (int frame = 0; frame < 100 && outline.empty(); ++frame) {
        mainThreadExecutor().add([&] { outline = GuiRenderingSystem::instance()->primitivePreview->vertices; });
        editor.frame();
    }
    ASSERT_FALSE(outline.empty());
    const Capture outlined = keptCapture(editor, headset, script, folder, "headset-csg-member-outlined");
    ASSERT_EQ(outlined.width, 2 * kEyeWidth);

    // The lines stand round the member, which lies within a ball's reach of the origin, in each eye; nothing else
    // changes.
    for (int eye = 0; eye < 2; ++eye) {
        int near = 0, far = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y) {
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const RayMiss miss = rayMiss(eye, x, y);
                if (!outlined.differs(plain, eye * kEyeWidth + x, y)) continue;
                if (miss.distance < 2 * kBall + 2 * miss.pixelReach)
                    ++near;
                else
                    ++far;
            }
        }
        EXPECT_GT(near, 40) << "eye " << eye;
        EXPECT_EQ(far, 0) << "eye " << eye;
    }
}

/// The column of an eye's pixels through which the eye sees the scene's origin, on the row at its height.
uint32_t columnOfTheOrigin(int eye) {
    const float tanUp = std::tan(kFov[2]), tanDown = std::tan(kFov[3]);
    const auto row = uint32_t(tanUp / (tanUp - tanDown) * kEyeHeight);
    uint32_t nearest = 0;
    for (uint32_t x = 1; x < kEyeWidth; ++x)
        if (rayMiss(eye, x, row).distance < rayMiss(eye, nearest, row).distance) nearest = x;
    return nearest;
}

TEST_F(HeadsetInEditor, ALabelAndASpriteAtTheScenesOriginStandWhereEachEyeSeesTheOrigin) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));
    // The move tool, which draws no cursor of its own round the origin.
    editor.core().coordinator()->switchTool(editor.core().editor(), ToolName::Move);
    editor.settle();
    const Capture plain = keptCapture(editor, headset, script, folder, "headset-no-label");
    // Magenta, turned to the eyes, which look along the scene's +y: a label over everything, and a sprite.
    const auto sceneMatrix = [&](const Quat& turn) {
        return editor.core().grabCamera().scenePose().toMatrix() * Pose::fromRotation(turn).toMatrix();
    };
    const struct {
        const char* name;
        std::function<void(PrimitiveDraw&)> draw;
    } drawn[] = {
        {"headset-label",
         [&](PrimitiveDraw& draw) {
             draw.addText("HEADSET", {.flags = TextFlags::Centered,
                                      .matrix = sceneMatrix(quatFromAxisAngle({0, 0, 1}, kPi)),
                                      .colors = {.fill = 0xFFFF00FF},
                                      .size = 0.03f,
                                      .pass = GlyphPass::AlwaysOnScene});
         }},
        {"headset-sprite",
         [&](PrimitiveDraw& draw) {
             draw.addSprite(gRenderDevice->defaultWhiteTexture(),
                            {.matrix = sceneMatrix(quatFromAxisAngle({1, 0, 0}, kHalfPi)),
                             .halfExtents = {0.03f, 0.02f},
                             .color = {1, 0, 1, 1}});
         }},
    };
    for (const auto& [name, draw] : drawn) {
        const Capture shown = keptCapture(editor, headset, script, folder, name,
                                          [&] { mainThreadExecutor().add([&] { draw(*g_primitiveDraw); }); });
        ASSERT_EQ(shown.width, 2 * kEyeWidth);
        // Each eye sees the origin from its own side: the two columns lie some fifty pixels apart.
        for (int eye = 0; eye < 2; ++eye) {
            double sum = 0;
            int count = 0;
            for (uint32_t y = 0; y < kEyeHeight; ++y)
                for (uint32_t x = 0; x < kEyeWidth; ++x)
                    if (shown.differs(plain, eye * kEyeWidth + x, y)) sum += x, ++count;
            ASSERT_GT(count, 50) << name << ", eye " << eye;
            EXPECT_NEAR(sum / count, columnOfTheOrigin(eye), 4) << name << ", eye " << eye;
        }
    }
}

TEST_F(HeadsetInEditor, TheSelectionOutlineRingsTheBallInBothEyes) {
    json script = rereadHeadsetScript();
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    ASSERT_TRUE(runUntilVisible(editor));
    Editor& document = editor.core().editor();
    const NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    if (auto group = EditorXaGroup::open(document, "Ball")) addBall(document, *group, layer);
    editor.settleSculpting();
    editor.core().coordinator()->switchTool(document, ToolName::Move);
    if (auto group = EditorXaGroup::open(document, "Deselect")) document.clearSelection(*group);
    editor.settle();
    const Capture plain = keptCapture(editor, headset, script, folder, "headset-ball-unselected");
    if (auto group = EditorXaGroup::open(document, "Select")) document.selectNode(*group, {layer});
    editor.settle();
    const Capture selected = keptCapture(editor, headset, script, folder, "headset-ball-selected");
    ASSERT_EQ(selected.width, 2 * kEyeWidth);
    // Outside the ball's silhouette, within a few pixels of it, the outline changes what each eye saw.
    constexpr float kAddedBall = 0.05f;
    for (int eye = 0; eye < 2; ++eye) {
        int ring = 0, around = 0, clay = 0, inside = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const RayMiss miss = rayMiss(eye, x, y);
                if (miss.distance < 0.9f * kAddedBall) {
                    // The ball's light clay against the dark room.
                    const uint8_t* rgb = &plain.rgba[(size_t(y) * plain.width + eye * kEyeWidth + x) * 4];
                    ++inside;
                    clay += std::min({rgb[0], rgb[1], rgb[2]}) > 80;
                }
                const float beyond = (miss.distance - kAddedBall) / miss.pixelReach;
                if (beyond < 0.5f || beyond > 2.5f) continue;
                ++around;
                ring += selected.differs(plain, eye * kEyeWidth + x, y);
            }
        ASSERT_GT(10 * clay, 9 * inside) << "eye " << eye << " sees the ball where it stands";
        EXPECT_GT(2 * ring, around) << "eye " << eye << ": " << ring << " of the " << around
                                    << " pixels round the ball";
    }
}

TEST_F(HeadsetInEditor, TheLowerButtonSaysCancelWhileATaskThatCanStopIsShownAndItsPressStopsIt) {
    // The right controller below and before the eyes, its buttons turned to them, where the progress shows at the hand.
    json script = rightControllerScript({normalize(quatFromAxisAngle({1, 0, 0}, 1.7f)), {0.04f, -0.25f, -0.06f}, 1});
    script["recommendedWidth"] = 640;
    script["recommendedHeight"] = 480;
    holdSupportController(script, json::object());
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto frames = [&](int count) { runFrames(editor, count); };
    frames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Coordinator& coordinator = *editor.core().coordinator();
    // The move tool with nothing selected reads nothing else on the lower button; the brushes switch their polarity
    // there.
    Editor& document = editor.core().editor();
    coordinator.switchTool(document, ToolName::Move);
    if (auto group = EditorXaGroup::open(document, "None")) document.clearSelection(*group);
    frames(3);
    const auto label = [] { return inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonBottomPrimary)]; };
    EXPECT_EQ(label(), std::nullopt) << "no task, no cancel";

    const auto fixed = std::make_shared<SimpleProgressTracker>(0.25f);
    Promise<Unit> fixedDone = coordinator._addProgressTask(fixed, "File.ImportProgress", kShowProgressAtOnce);
    frames(3);
    EXPECT_EQ(label(), std::nullopt) << "a task that cannot stop offers no cancel";
    fixedDone.setValue(Unit{});
    frames(2);

    const auto stoppable = std::make_shared<SimpleProgressTracker>(0.5f);
    stoppable->setCancellable(Cancellable());
    Promise<Unit> done = coordinator._addProgressTask(stoppable, "File.ExportProgress", kShowProgressAtOnce);
    frames(3);
    EXPECT_EQ(label(), NamedInput::Cancel);
    EXPECT_FALSE(stoppable->isCancelled());
    // Kept for a look: the progress at the hand, in both eyes.
    ASSERT_NO_FATAL_FAILURE(keepEyes(headset, editor, script, "headset-progress-cancel.png"));

    json pressed = script;
    pressed["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/a/click", 1}}}}};
    headset.setScript(pressed);
    frames(3);
    EXPECT_TRUE(stoppable->isCancelled()) << "the press asks the task to stop";
    ASSERT_EQ(coordinator.progressTasks().size(), 1u) << "the task stays until its work says it is done";
    headset.setScript(script);
    frames(2);
    done.setValue(Unit{});
    frames(2);
    EXPECT_TRUE(coordinator.progressTasks().empty());
    EXPECT_EQ(label(), std::nullopt);
}

} // namespace
} // namespace morvane::test

TEST_F(HeadsetInEditor, AButtonReadOnlyForItsPressNamesWhatItDoesOnTheController) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    holdSupportController(script, json::object());
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto frames = [&](int count) { runFrames(editor, count); };
    frames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    const NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    if (auto group = EditorXaGroup::open(document, "Ball")) addBall(document, *group, layer);
    editor.settleSculpting();

    const struct {
        const char* what;
        ToolName tool;
        bool selected;
        json support;
        SpatialTooltipMap place;
        NamedInput label;
    } cases[] = {
        {"the move tool on a selection", ToolName::Move, true, json::object(), SpatialTooltipMap::ButtonBottomPrimary,
         NamedInput::Delete},
        {"the move tool on a selection with the copy trigger held",
         ToolName::Move,
         true,
         {{"/input/trigger/value", 1}},
         SpatialTooltipMap::ButtonBottomPrimary,
         NamedInput::Hide},
        {"the move tool on nothing with the copy trigger held",
         ToolName::Move,
         false,
         {{"/input/trigger/value", 1}},
         SpatialTooltipMap::ButtonBottomPrimary,
         NamedInput::ShowAll},
        {"a brush", ToolName::Buildup, false, json::object(), SpatialTooltipMap::ButtonTopSecondary,
         NamedInput::GizmoToggle},
        {"a brush", ToolName::Buildup, false, json::object(), SpatialTooltipMap::LeftSecondary, NamedInput::Undo},
        {"a brush", ToolName::Buildup, false, json::object(), SpatialTooltipMap::UpSecondary,
         NamedInput::ScopeModifier},
        {"a brush", ToolName::Buildup, false, json::object(), SpatialTooltipMap::DownSecondary, NamedInput::ScopeOut},
        {"a shaped brush", ToolName::Morvane, false, json::object(), SpatialTooltipMap::ButtonTopPrimary,
         NamedInput::Resize},
        {"scoping",
         ToolName::Buildup,
         false,
         {{"/input/thumbstick/y", 1}},
         SpatialTooltipMap::TriggerSecondary,
         NamedInput::ScopeDirect},
    };
    Coordinator& coordinator = *editor.core().coordinator();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + enumName(c.label));
        coordinator.switchTool(document, c.tool);
        if (auto group = EditorXaGroup::open(document, "Select")) document.selectNode(*group, {layer}, c.selected);
        json held = script;
        holdSupportController(held, c.support);
        headset.setScript(held);
        frames(5);
        EXPECT_EQ(inputBinder().tooltipRequests()[size_t(c.place)], c.label);
        headset.setScript(script);
        frames(5);
    }

    BrushState& brush = *coordinator.toolShared().brushState;
    const SvgIcon buildup = SvgIcon(coordinator.tool(ToolName::Buildup)->iconId());

    // The right hand holds the tool; the left trigger's icon goes with the input that it works in that frame.
    const json pressed{{"/input/trigger/value", 1}};
    const struct {
        const char* what;
        ToolName tool;
        bool onGizmo;
        json support;
        std::optional<NamedInput> label;
        std::array<SvgIcon, 2> icons;
    } triggers[] = {
        {"a brush",
         ToolName::Buildup,
         false,
         json::object(),
         NamedInput::SupportTool3D,
         {SvgIcon::ToolSmooth, buildup}},
        // Held, the support trigger lends the smoothing to the tool hand's trigger too.
        {"a brush while smoothing",
         ToolName::Buildup,
         false,
         pressed,
         NamedInput::SupportTool3D,
         {SvgIcon::ToolSmooth, SvgIcon::ToolSmooth}},
        {"the move tool",
         ToolName::Move,
         false,
         json::object(),
         NamedInput::QuickCopyModifier,
         {SvgIcon::Duplicate, SvgIcon::ToolMove}},
        {"the move tool while copying",
         ToolName::Move,
         false,
         pressed,
         NamedInput::QuickCopyModifier,
         {SvgIcon::Duplicate, SvgIcon::ToolMove}},
        {"a brush on the gizmo",
         ToolName::Buildup,
         true,
         json::object(),
         std::nullopt,
         {SvgIcon::Placeholder, SvgIcon::ToolMove}},
        {"a brush on the gizmo with the trigger pressed",
         ToolName::Buildup,
         true,
         pressed,
         std::nullopt,
         {SvgIcon::Placeholder, SvgIcon::ToolMove}},
        {"a brush with the palette open, which keeps the support trigger from the tool",
         ToolName::Buildup,
         false,
         {{"/input/x/click", 1}},
         std::nullopt,
         {SvgIcon::Placeholder, buildup}},
        {"the move tool with the palette open",
         ToolName::Move,
         false,
         {{"/input/x/click", 1}},
         std::nullopt,
         {SvgIcon::Placeholder, SvgIcon::ToolMove}},
    };
    for (const auto& c : triggers) {
        SCOPED_TRACE(c.what);
        coordinator.switchTool(document, c.tool);
        setPlacementMode(brush, true, c.onGizmo ? PlacementMode::Gizmo : PlacementMode::Surface);
        frames(5);
        ASSERT_EQ(coordinator.isApplyInputMode(), c.onGizmo);
        json held = script;
        holdSupportController(held, c.support);
        headset.setScript(held);
        frames(5);
        EXPECT_EQ(inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::TriggerSecondary)], c.label);
        EXPECT_EQ(triggerIcons(editor), c.icons);
        headset.setScript(script);
        frames(5);
    }
    setPlacementMode(brush, true, PlacementMode::Surface);

    // Redo is named only once there is a step to redo.
    const auto redoNamed = [] {
        return inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::RightSecondary)] == NamedInput::Redo;
    };
    ASSERT_FALSE(document.undoStack().canRedo());
    EXPECT_FALSE(redoNamed());
    ASSERT_TRUE(document.undo());
    frames(5);
    ASSERT_TRUE(document.undoStack().canRedo());
    EXPECT_TRUE(redoNamed());

    // The legacy palette, held open, turns its pages with the primary stick, whose sides say so.
    settings::vrLegacyPalette.set(true);
    const std::shared_ptr<void> restore(
        nullptr, [](void*) { settings::vrLegacyPalette.set(settings::vrLegacyPalette.defaultValue()); });
    json open = script;
    holdPaletteButton(open, true);
    headset.setScript(open);
    frames(5);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    EXPECT_EQ(inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::LeftPrimary)], NamedInput::MenuPageLeft);
    EXPECT_EQ(inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::RightPrimary)], NamedInput::MenuPageRight);
}

TEST_F(HeadsetInEditor, TheMoveToolsLowerButtonSaysHideOnItsPlateWhileTheCopyTriggerIsHeldOverASelection) {
    settings::showTooltips3D.set(true);
    const std::shared_ptr<void> restore(
        nullptr, [](void*) { settings::showTooltips3D.set(settings::showTooltips3D.defaultValue()); });
    // The right controller below and before the eyes, its buttons turned to them; the left one holds its trigger.
    json script = rightControllerScript({normalize(quatFromAxisAngle({1, 0, 0}, 1.7f)), {0.04f, -0.25f, -0.06f}, 1});
    script["recommendedWidth"] = 640;
    script["recommendedHeight"] = 480;
    holdSupportController(script, {{"/input/trigger/value", 1}});
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto frames = [&](int count) { runFrames(editor, count); };
    frames(20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(selectABallForTheMoveTool(editor));
    waitForControllerAnchors(editor);

    json touched = script;
    touched["hands"]["right"]["inputs"] = {{{"frame", 0}, {"values", {{"/input/a/touch", 1}}}}};
    // A label waits for the thumb to rest a moment before it grows in.
    touched["captures"] = {{"frames", {headset.logLines("frame").size() + 40}}};
    headset.setScript(touched);
    frames(45);
    EXPECT_EQ(inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonBottomPrimary)], NamedInput::Hide);
    const auto captures = headset.logLines("capture");
    ASSERT_FALSE(captures.empty());
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(captures.back()["file"].get<std::string>(),
                               images.toString() + "/headset-hide-label.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HeadsetInEditor, ACopyKeepsWhereTheHeadStoodInTheScopeOfTheSceneThatTheHandsCarried) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(selectABallForTheMoveTool(editor));
    // The hands have turned the scene a quarter turn, carried it aside and grown it.
    editor.core().grabCamera().setScenePose(Pose{quatFromAxisAngle({0, 0, 1}, 1.57f), {0.3f, 0.1f, -0.2f}, 1.5f});
    runFrames(editor, 3);
    Editor& document = editor.core().editor();
    raise(Signal::Copy);
    runFrames(editor, 3);
    ASSERT_TRUE(document.clipboard());
    const Pose head =
        inputBinder().pose(NamedInput::RugFromScene).inverse() * inputBinder().pose(NamedInput::RugFromHeadset);
    const Pose expected = document.sceneFromScope().inverse() * head;
    const Pose& kept = document.clipboard()->viewPose;
    EXPECT_LT(distance(kept.position, expected.position), 1e-5f);
    EXPECT_LT(distance(kept.rotation.xyz(), expected.rotation.xyz()), 1e-5f);
    EXPECT_NEAR(kept.scale, expected.scale, 1e-5f);
    // Not where the desktop's camera stands, which the headset's view does not move.
    EXPECT_GT(distance(editor.core().camera().getPose().position, head.position), 0.1f);
}

TEST_F(HeadsetInEditor, WithTheControllersInUseAndThePaletteShutOnlyFlipAndTheClipboardTakeTheirCommands) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_FALSE(inputBinder().isDown(NamedInput::PointerInputInUse));
    Editor& document = editor.core().editor();
    const NodeRef layer = selectABallForTheMoveTool(editor);
    ASSERT_TRUE(layer);
    runFrames(editor, 3);
    const size_t before = document.undoStack().top();
    // Outside the palette the wearer gave none of these: a key of the desk does, but it hands the work to the desk.
    for (const Signal ignored : {Signal::Hide, Signal::Duplicate, Signal::Delete})
        raise(ignored);
    runFrames(editor, 3);
    EXPECT_TRUE(document.graph().contains(layer));
    EXPECT_FALSE(document.graph().isHidden(layer));
    EXPECT_EQ(document.graph().children(document.scopeNode()).toVector().size(), 1u);
    EXPECT_EQ(document.undoStack().top(), before);

    raise(Signal::Flip);
    runFrames(editor, 3);
    EXPECT_LT(document.graph().getLocalPose(layer).scale, 0) << "the flip is a command of the move tool's own";
    EXPECT_EQ(document.undoStack().top(), before + 1);
    raise(Signal::Copy);
    runFrames(editor, 3);
    EXPECT_TRUE(document.clipboard());
}

TEST_F(HeadsetInEditor, APasteInTheHeadsetIsOneStepThatSelectsTheCopyAndKeepsWhereTheHeadThenStood) {
    json script = rightControllerScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runFrames(editor, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Editor& document = editor.core().editor();
    const NodeRef layer = selectABallForTheMoveTool(editor);
    ASSERT_TRUE(layer);
    // The ball's layer wears a material that a new scene lacks, which the paste brings along and then copies anew.
    if (auto group = EditorXaGroup::open(document, "Clay"))
        document.graph().setMaterial(layer, MaterialList::makeWritable(document.graph().sharedMaterials())
                                                .addMaterial({.name = LocId::literal("clay"), .roughness = 0.3f}));
    runFrames(editor, 3);
    raise(Signal::Copy);
    runFrames(editor, 3);
    ASSERT_TRUE(document.clipboard());
    const Pose copiedAt = document.clipboard()->viewPose;

    document.newDocument();
    // The hands carry the new scene aside and turn it before the paste.
    editor.core().grabCamera().setScenePose(Pose{quatFromAxisAngle({0, 0, 1}, 0.8f), {-0.2f, 0.1f, 0.1f}, 0.7f});
    runFrames(editor, 3);
    const size_t before = document.undoStack().top();
    raise(Signal::Paste);
    runFrames(editor, 1);
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         g_arbiter->isBlockingAll() && std::chrono::steady_clock::now() < deadline;)
        editor.waitingFrame();
    editor.settle();

    const std::vector<NodeRef> pasted = document.childrenInScope(ChildFilter::Selected);
    ASSERT_EQ(pasted.size(), 1u) << "the copy is the selection";
    EXPECT_EQ(document.graph().type(pasted.front()), NodeType::Layer);
    EXPECT_EQ(editor.core().coordinator()->currentToolName(), ToolName::Move);
    EXPECT_EQ(document.undoStack().top(), before + 1);
    EXPECT_EQ(document.undoStack().newestApplied()->name(), "ClipboardPaste");
    // The copy's material came along, and the clipboard now holds the pasted copy, taken where the head stood at the
    // paste in the carried scene.
    ASSERT_TRUE(document.clipboard());
    const Pose head =
        inputBinder().pose(NamedInput::RugFromScene).inverse() * inputBinder().pose(NamedInput::RugFromHeadset);
    const Pose expected = document.sceneFromScope().inverse() * head;
    const Pose& kept = document.clipboard()->viewPose;
    EXPECT_LT(distance(kept.position, expected.position), 1e-5f);
    EXPECT_LT(distance(kept.rotation.xyz(), expected.rotation.xyz()), 1e-5f);
    EXPECT_NEAR(kept.scale, expected.scale, 1e-5f);
    EXPECT_GT(distance(kept.position, copiedAt.position), 0.05f) << "not where the head stood at the copy";
}

TEST_F(HeadsetInEditor, AStrokeHeldInTheHeadsetEndsAsOneStepWhenTheMouseTakesTheWorkBack) {
    // The right controller strokes with the trigger pulled, and holds it while the mouse moves on the desktop.
    const auto at = [](int frame, float x) { return json{{"frame", frame}, {"position", {x, 0, 0.2f}}}; };
    json script = headsetScript(0);
    script.erase("captures");
    script["hands"]["right"] = {{"profile", "/interaction_profiles/oculus/touch_controller"},
                                {"grip", {at(60, 0), at(400, 0.2f)}},
                                {"inputs", {json{{"frame", 50}, {"values", {{"/input/trigger/value", 1}}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto runTo = [&](size_t frame) { runToHeadsetFrame(headset, editor, frame); };
    TransactionStack& undo = editor.core().editor().undoStack();
    const size_t before = undo.top();
    runTo(100);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(undo.isGroupOpen()) << "the stroke has begun";
    // The headset's trigger is no longer read, so its release would never come: the stroke ends with the hand-over,
    // and leaves nothing open that would hold every later change and a quit.
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    ASSERT_FALSE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    runTo(headset.logLines("frame").size() + 10);
    EXPECT_FALSE(undo.isGroupOpen());
    EXPECT_EQ(undo.top(), before + 1);
}

TEST_F(HeadsetInEditor, AStylusTipPressedOnTheAirStrokesWhileItsForceHoldsAndEndsTheStrokeAsOneStepWhenLifted) {
    // The stylus in the right hand presses its tip from frame 50 to frame 150 while it is carried to the right.
    const auto at = [](int frame, float x) { return json{{"frame", frame}, {"position", {x, 0, 0.2f}}}; };
    const auto force = [](int frame, float value) {
        return json{{"frame", frame}, {"values", {{"/input/tip_logitech/force", value}}}};
    };
    json script = headsetScript(0);
    script.erase("captures");
    script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth",
                            "XR_LOGITECH_mx_ink_stylus_interaction"};
    script["hands"]["right"] = {{"profile", "/interaction_profiles/logitech/mx_ink_stylus_logitech"},
                                {"grip", {at(60, 0), at(150, 0.2f)}},
                                {"inputs", {force(50, 0.8f), force(150, 0)}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto runTo = [&](size_t frame) { runToHeadsetFrame(headset, editor, frame); };
    TransactionStack& undo = editor.core().editor().undoStack();
    const size_t before = undo.top();
    runTo(100);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PrimaryAction)) << "the tip's force presses";
    EXPECT_TRUE(undo.isGroupOpen()) << "the stroke has begun and holds while the tip presses";
    runTo(140);
    EXPECT_TRUE(undo.isGroupOpen()) << "the stroke still holds";
    runTo(170);
    EXPECT_FALSE(undo.isGroupOpen());
    EXPECT_EQ(undo.top(), before + 1);
}

TEST_F(HeadsetInEditor, TwoQuickPressesOfTheStylusUpperBarrelTurnTheAddToolIntoTheEraseToolAndBack) {
    // A stylus in the right hand: its upper barrel button pressed twice within a quarter second switches the tool to
    // its partner, where a controller would use its lower button.
    json script = rightStylusScript(Pose::fromPosition({0.25f, 0.3f, -0.2f}));
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    Coordinator& coordinator = *editor.core().coordinator();
    const auto upper = [&](bool held, int frames) {
        script["hands"]["right"]["inputs"] = {
            {{"frame", 0}, {"values", {{"/input/cluster_back_logitech/click", held ? 1 : 0}}}}};
        headset.setScript(script);
        runFrames(editor, frames);
    };
    upper(false, 20);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    coordinator.switchTool(editor.core().editor(), ToolName::Morvane);
    upper(false, 3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Morvane);

    // Each press and release takes a frame of `seconds`.
    const auto pressTwice = [&](double seconds) {
        for (const bool held : {true, false, true, false}) {
            script["hands"]["right"]["inputs"] = {
                {{"frame", 0}, {"values", {{"/input/cluster_back_logitech/click", held ? 1 : 0}}}}};
            headset.setScript(script);
            editor.frame(seconds);
        }
        upper(false, 2);
    };
    pressTwice(0.02);
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Erase);
    pressTwice(0.02);
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    // Presses half a second apart are two single presses.
    pressTwice(0.5);
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Morvane);
}

TEST_F(HeadsetInEditor, WithTheHeadsetLeftOutTheHeadIsPlacedBehindTheControllersAndBothStickClicksPlaceItAgain) {
    const ControllersOnly controllersOnly;
    json script = headsetScript(0);
    script.erase("captures");
    script["reloadEachSync"] = true;
    const json touch = "/interaction_profiles/oculus/touch_controller";
    const auto hold = [&](float x, bool clicks) {
        const json values = {{"/input/thumbstick/click", clicks ? 1 : 0}};
        script["hands"]["left"] = {{"profile", touch},
                                   {"grip", scriptPose(Pose::fromPosition({x - 0.4f, 0.3f, 0.2f}))},
                                   {"inputs", {{{"frame", 0}, {"values", values}}}}};
        script["hands"]["right"] = {{"profile", touch},
                                    {"grip", scriptPose(Pose::fromPosition({x, 0.3f, 0.2f}))},
                                    {"inputs", {{{"frame", 0}, {"values", values}}}}};
    };
    hold(0.2f, false);
    LogCapture log;
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const auto run = [&](float x, bool clicks, int frames) {
        hold(x, clicks);
        headset.setScript(script);
        runFrames(editor, frames);
    };
    run(0.2f, false, 20);
    ASSERT_TRUE(gVrUtil && gVrUtil->isHeadless());
    EXPECT_EQ(log.count("VR Controllers are valid"), 1);

    // The head stands a metre behind the controllers' midpoint and 0.3 above it, looking at it.
    const auto headAt = [] { return inputBinder().pose(NamedInput::RugFromHeadset); };
    const auto behindTheControllers = [] {
        const Vec3 middle = (inputBinder().pose(NamedInput::RugFromPrimaryDevice).position +
                             inputBinder().pose(NamedInput::RugFromSupportDevice).position) /
                            2;
        return middle + Vec3(0, -1, 0.3f);
    };
    const Vec3 placed = behindTheControllers();
    EXPECT_NEAR(length(headAt().position - placed), 0, 1e-4f);
    EXPECT_NEAR(length(headAt().yAxis() - Vec3(0, 1, 0)), 0, 1e-4f);
    EXPECT_EQ(log.count("Calibrated Head"), 1);

    // Carried aside, the head stays where it was placed, until both sticks are clicked together.
    run(0.6f, false, 3);
    EXPECT_NEAR(length(headAt().position - placed), 0, 1e-4f);
    run(0.6f, true, 3);
    run(0.6f, false, 3);
    EXPECT_NEAR(length(headAt().position - behindTheControllers()), 0, 1e-4f);
    EXPECT_NEAR(length(headAt().position - placed), 0.4f, 1e-3f);
    EXPECT_GE(log.count("Calibrated Head"), 2);
}

TEST_F(HeadsetInEditor, AFrameThatTheWatchdogReportedAsAHangLogsTheHeadsetsFrameSubmissionWhenItEnds) {
    json script = headsetScript(0);
    script.erase("captures");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor;
    ASSERT_TRUE(runUntilFocused(editor));

    const LogCapture log;
    App::DeadLockWatchDog watchdog;
    // The main thread finishes no frame: the second silent period is a hang. The sixth would end the process, so the
    // wait gives up well before it.
    const auto giveUp = std::chrono::steady_clock::now() + 4 * App::DeadLockWatchDog::kPeriod;
    while (!log.contains("Hang detected on Main Thread (2 seconds)") && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(log.contains("Hang detected on Main Thread (2 seconds)"));
    EXPECT_FALSE(log.contains("HeadsetUtil::logSubmissionState"));

    watchdog.frameFinished();
    EXPECT_EQ(log.count("[S]: HeadsetUtil::logSubmissionState XR runtime hung"), 1);
}

} // namespace
} // namespace morvane::test

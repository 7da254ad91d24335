#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <any>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ranges>

#include <fmt/format.h>

#include "editor/camera/CameraHoverPreview.h"
#include "editor/camera/GrabCamera.h"
#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/editing/Editor.h"
#include "editor/editing/nodes/Assets.h"
#include "editor/editing/nodes/RefArtManager.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/GuideVisuals.h"
#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiActions.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/panels/files/OpenFileDialog.h"
#include "editor/panels/preferences/PreferencesDialog.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/EditorDocumentId.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/PreferenceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "editor/tools/brush/BrushState.h"
#include "editor/tools/move/MoveTool.h"
#include "editor/tools/shared/Applicator3D.h"
#include "editor/tools/shared/ToolShared.h"
#include "editor/tools/stamps/StampCache.h"
#include "editor/tools/stamps/VolumeShapeSource.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "editor/tools/surface/SmoothTool.h"
#include "editor/tools/surface/SurfaceTool.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/app/App.h"
#include "engine/audio/SoundEvent.h"
#include "engine/audio/testing/StartedSoundEvents.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/image/Image.h"
#include "engine/image/ImageFile.h"
#include "engine/math/Color.h"
#include "engine/math/Quat.h"
#include "engine/math/Snapping.h"
#include "engine/platform/FileOperationHook.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "engine/render/SceneGraph.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/XrPoses.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "tests/app/InEditorTest.h"
#include "tests/e2e/inprocess/HeadsetPalettePoints.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/Portals.h"
#include "ui/render/StampRenderer.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/ArbiterBlockAllDialog.h"
#include "ui/widgets/notices/Feedback.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/notices/GuiToaster.h"
#include "ui/widgets/zone/ZoneDebug.h"

namespace morvane::test {
namespace {

using namespace zq;
using nlohmann::json;

constexpr uint32_t kEyeWidth = 480, kEyeHeight = 360;
/// The palette's hand, held out half a metre before the eyes and turned so that the palette faces them.
const Pose kSupportHand{normalize(quatFromAxisAngle({1, 0, 0}, 1.2f)), {0.16f, 0.42f, 0.02f}, 1};
/// The other hand rests low and to the right until it aims.
const Pose kRestingHand{Quat(), {0.2f, 0.3f, -0.3f}, 1};
/// How far the controller carries a camera that it holds, in metres.
constexpr Vec3 kCameraCarry{0.05f, 0, 0};
/// The controller aims from this far before what it presses, in metres: beyond the reach of a touch.
constexpr float kAimDistance = 0.25f;
/// The most frames that a step waits for what it brings about; it takes one to three.
constexpr int kLongestStep = 60;

struct Capture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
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

/// The pixels of one eye that differ between two captures.
int differingPixels(const Capture& a, const Capture& b, int eye) {
    int count = 0;
    for (uint32_t y = 0; y < kEyeHeight; ++y)
        for (uint32_t x = 0; x < kEyeWidth; ++x) {
            const size_t at = (size_t(y) * a.width + eye * kEyeWidth + x) * 4;
            int difference = 0;
            for (int channel = 0; channel < 3; ++channel)
                difference = std::max(difference, std::abs(int(a.rgba[at + channel]) - int(b.rgba[at + channel])));
            count += difference > 12;
        }
    return count;
}

/// The headset with the palette held open in the left hand, steered frame by frame: the test moves the right
/// controller to aim at what the palette shows and pulls its trigger.
/// Keeps the capture of `frame` for a look, both eyes side by side, as `name`.png beside the tests.
void keepCapture(const std::filesystem::path& folder, int64_t frame, const std::string& name) {
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(frame) + ".png"),
                               images.toString() + "/" + name + ".png",
                               std::filesystem::copy_options::overwrite_existing);
}

/// Whether the last frame drew an item that `matches` on the surface that follows the primary hand.
bool drawnOnPrimaryHand(const std::function<bool(const zgui::DrawItem&)>& matches) {
    const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
    return std::ranges::any_of(list.items, [&](const zgui::DrawItem& item) {
        return item.space && list.spaces[size_t(*item.space)].kind == zgui::SpaceKind::PrimaryHand && matches(item);
    });
}

/// The same for a text as it is shown.
bool shownOnPrimaryHand(std::string_view text) {
    return drawnOnPrimaryHand([&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
}

bool textOnPrimaryHand(const char* id) {
    return shownOnPrimaryHand(wqt::lookup(id));
}

/// The room's point at the middle of the frontmost item of a surface in the room that `matches`, with the way that
/// surface faces.
std::optional<std::pair<Vec3, Vec3>> roomPointOn(const std::function<bool(const zgui::DrawItem&)>& matches);

/// An item that shows `text` as it stands.
std::function<bool(const zgui::DrawItem&)> showing(std::string text) {
    return [text = std::move(text)](const zgui::DrawItem& item) { return item.text.text.text() == text; };
}

/// The menu button at the end of the row that shows `name` in the room, on the same surface.
std::function<bool(const zgui::DrawItem&)> menuButtonOf(const std::string& name) {
    const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
    const auto label = std::ranges::find_if(
        list.items, [&](const zgui::DrawItem& item) { return item.space && item.text.text.text() == name; });
    if (label == list.items.end()) return [](const zgui::DrawItem&) { return false; };
    const Vec2 row = label->borderBox.center();
    const std::optional<size_t> space = label->space;
    return [row, space](const zgui::DrawItem& item) {
        return item.space == space && item.look.icon == SvgIcon::MoreHorizontal &&
               std::abs(item.borderBox.center().y - row.y) < 8 && item.borderBox.center().x > row.x;
    };
}

struct HeadsetPaletteInEditor : testing::Test {
    HeadsetPaletteInEditor() = default;
    /// With `stylus`, the primary hand holds a stylus, whose tip's force is the trigger, in place of a controller.
    explicit HeadsetPaletteInEditor(bool stylus) : stylus(stylus) {}
    ~HeadsetPaletteInEditor() override {
        settings::vr.set(false);
        settings::spatialKeepSceneUpright.set(false);
        settings::fakeHeadless.set(false);
        settings::isLeftHanded3d.set(false);
        settings::handModelShow.set(true);
        settings::enableImguiHomeButton.set(false);
    }

    json script() const {
        const json touch = "/interaction_profiles/oculus/touch_controller";
        json captures = json::array();
        for (const int64_t frame : captureFrames)
            captures.push_back(frame);
        const char *support = leftHanded ? "right" : "left", *primary = leftHanded ? "left" : "right";
        const char *paletteButton = leftHanded ? "/input/a/click" : "/input/x/click",
                   *selectButton = leftHanded ? "/input/y/click" : "/input/b/click",
                   *lowerButton = leftHanded ? "/input/x/click" : "/input/a/click";
        const json primaryInputs =
            stylus ? json{{"/input/tip_logitech/force", trigger},
                          {"/input/cluster_back_logitech/click", selectHeld ? 1 : 0}}
                   : json{{"/input/trigger/value", trigger},   {"/input/thumbstick/y", stick},
                          {"/input/thumbstick/x", stickAside}, {"/input/thumbstick/click", stickClicked ? 1 : 0},
                          {selectButton, selectHeld ? 1 : 0},  {lowerButton, lowerHeld ? 1 : 0}};
        json scripted = {
            {"reloadEachSync", true},
            {"head", scriptPose(head)},
            {"recommendedWidth", kEyeWidth},
            {"recommendedHeight", kEyeHeight},
            {"captures", {{"frames", captures}}},
            {"hands",
             {{support,
               {{"profile", touch},
                {"grip", scriptPose(leftHand)},
                {"inputs",
                 {{{"frame", 0},
                   {"values",
                    {{paletteButton, paletteHeld ? 1 : 0},
                     {"/input/thumbstick/y", supportStick},
                     {"/input/thumbstick/x", supportStickAside},
                     {"/input/trigger/value", supportTrigger}}}}}}}},
              {primary,
               {{"profile", stylus ? json("/interaction_profiles/logitech/mx_ink_stylus_logitech") : touch},
                {"grip", scriptPose(rightHand)},
                {"inputs", {{{"frame", 0}, {"values", primaryInputs}}}}}}}}};
        if (stylus)
            scripted["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth",
                                      "XR_LOGITECH_mx_ink_stylus_interaction"};
        return scripted;
    }
    /// Frames until the headset's session is visible.
    void startSession() {
        while (!gVrUtil->isSessionVisible() && editor.framesRun() < 200)
            editor.frame();
        ASSERT_TRUE(gVrUtil->isSessionVisible());
        steer(10);
    }
    /// Frames until the headset shows the scene and the controllers have the user.
    void enterHeadset() {
        ASSERT_NO_FATAL_FAILURE(startSession());
        ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    }
    /// Two assets, each a group around a layer of its own, named as given.
    std::vector<NodeRef> addAssets(const std::vector<std::pair<float, const char*>>& placed) {
        Editor& document = editor.core().editor();
        std::vector<NodeRef> assetNodes;
        for (const auto& [x, name] : placed) {
            auto group = EditorXaGroup::open(document, "Asset");
            EXPECT_TRUE(group);
            if (!group) break;
            group->checkpoint();
            const NodeRef layer =
                document.addLayer(*group, Pose::fromPosition({x, 0, 0}), Editor::kDefaultResolution, false);
            document.clearSelection(*group);
            document.selectNode(*group, {layer});
            const NodeRef asset = document.groupSelection(*group, Pose::fromPosition({x, 0, 0}));
            document.graph().setName(asset, LocId::format("Zq.Name_s", name));
            assets::makeAsset(document.graph(), asset);
            document.clearSelection(*group);
            group->commit();
            assetNodes.push_back(asset);
        }
        return assetNodes;
    }
    /// A ball in the new document's layer, which would otherwise go as an empty one once a copy takes the selection;
    /// the scope's layers are then selected.
    void selectABall() {
        Editor& document = editor.core().editor();
        if (const NodeRef layer = document.getActiveLayer())
            addBall(document, EditorXaGroup::open(document, "Ball"), layer);
        editor.settleSculpting();
        if (auto group = EditorXaGroup::open(document, "Select")) document.selectAllInScope(*group);
    }
    /// A ball in the new document's layer at the origin and one in a new layer at `at`, which is returned, in one step;
    /// with `selected` both layers are then selected, else neither.
    NodeRef addTwoBalls(Vec3 at, bool selected) {
        Editor& document = editor.core().editor();
        NodeRef second;
        if (auto step = EditorXaGroup::open(document, "Balls")) {
            addBall(document, *step, document.getActiveLayer());
            second = document.addLayer(*step, Pose::fromPosition(at), Editor::kDefaultResolution, false);
            addBall(document, *step, second);
            if (selected)
                document.selectAllInScope(*step);
            else
                document.clearSelection(*step);
        }
        editor.settleSculpting();
        return second;
    }
    /// A ball in the new document's `layer`, in a `group` of its own, whose scope is then entered.
    void enterAGroupAroundABall(NodeRef layer, NodeRef& group) {
        Editor& document = editor.core().editor();
        ASSERT_TRUE(layer);
        addBall(document, EditorXaGroup::open(document, "Ball"), layer);
        editor.settleSculpting();
        if (auto step = EditorXaGroup::open(document, "Group")) {
            document.selectAllInScope(*step);
            group = document.groupSelection(*step, Pose());
        }
        ASSERT_TRUE(group);
        ASSERT_TRUE(document.scopeIn(EditorXaGroup::open(document, "In"), {group}));
    }
    /// A ball in the new document's layer at the origin, `near`, and one in a layer of `farResolution` 0.3 to its
    /// right, `far`. The headset's session starts with the Move tool current; the mouse comes to rest over the far
    /// ball, where the desktop would pick it, and then the trigger takes the input back to the controllers. The eyes
    /// step back from the balls, which stand where the session started them, to look at the near one.
    void twoBallsUnderTheMouse(float farResolution = Editor::kDefaultResolution) {
        Editor& document = editor.core().editor();
        near = document.getActiveLayer();
        ASSERT_TRUE(near);
        if (auto step = EditorXaGroup::open(document, "Balls")) {
            addBall(document, *step, near);
            far = document.addLayer(*step, Pose::fromPosition({0.3f, 0, 0}), farResolution, false);
            addBall(document, *step, far);
        }
        ASSERT_TRUE(far);
        editor.settleSculpting();
        ASSERT_NO_FATAL_FAILURE(startSession());
        editor.core().coordinator()->setTool(ToolName::Move);
        editor.user().moveTo({2, 2});
        editor.settle();
        editor.user().moveTo(editor.pixelNear({0.3f, 0, 0}));
        editor.settle();
        ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
        pullTrigger();
        ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
        if (auto step = EditorXaGroup::open(document, "None")) document.clearSelection(*step);
        const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
        const Vec3 ball = roomFromScene.transformPoint({});
        head.position = ball + Vec3{0.1f, -0.45f, 0.15f};
        head.rotation = normalize(quatFromTo(Vec3::unitY(), normalize(ball - head.position)));
        steer(4);
        ASSERT_TRUE(inputBinder().pose(NamedInput::RugFromScene) == roomFromScene);
        ASSERT_EQ(document.graph().children(document.scopeNode()).toVector().size(), 2u);
    }
    /// Two balls, the document's layer at the origin as `near` and a new one 0.3 along x as `far`, neither selected,
    /// before the eyes with the move tool in the headset.
    void standBeforeTwoBallsWithTheMoveTool() {
        Editor& document = editor.core().editor();
        near = document.getActiveLayer();
        ASSERT_TRUE(near);
        far = addTwoBalls({0.3f, 0, 0}, false);
        ASSERT_TRUE(far);
        ASSERT_NO_FATAL_FAILURE(enterHeadset());
        editor.core().coordinator()->setTool(ToolName::Move);
        // The eyes step back from the balls, which stand where the session started them.
        head.position = inputBinder().pose(NamedInput::RugFromScene).transformPoint({}) + Vec3{0.1f, -0.45f, 0.15f};
        steer(4);
    }
    /// Moves the right controller until its tip stands just before the ball of `layer`, on the ray's way to its
    /// centre, where the tip reaches it.
    void tipAtTheBallOf(NodeRef layer) {
        const Editor& document = editor.core().editor();
        const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
        const float ballRadius = 0.05f * std::abs(roomFromScene.scale);
        const Vec3 ball = roomFromScene.transformPoint(document.graph().getLocalPose(layer).position);
        const Ray pointing = editor.core().coordinator()->toolShared().activeApplicator().ray(Pose());
        rightHand.position += ball - (ballRadius + 0.01f) * pointing.direction - pointing.origin;
        steer(4);
        ASSERT_EQ(document.hoverState().inScopeHit.node, layer);
    }
    /// Moves the right controller until its ray runs through the near ball's centre from `gap` metres before its
    /// surface, where the session started the balls.
    void aimTheTipAtTheNearBall(float gap) {
        const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
        const Vec3 ball = roomFromScene.transformPoint({});
        const float radius = 0.05f * std::abs(roomFromScene.scale);
        const Ray pointing = editor.core().coordinator()->toolShared().activeApplicator().ray(Pose());
        rightHand.position += ball - (radius + gap) * pointing.direction - pointing.origin;
        steer(4);
    }
    /// A camera 40 cm before the near ball, looking at it along its +y axis, which the controller's tip goes into
    /// and carries 5 cm to the side with the trigger held, until its picture shows.
    void carryACamera() {
        Editor& document = editor.core().editor();
        NodeRef camera;
        if (auto group = EditorXaGroup::open(document, "Add camera")) {
            CameraConfig config = CameraConfig::perspective();
            config.aspect = 1.5f;
            camera = document.addCamera(*group, Pose::fromPosition({0, -0.4f, 0}), config);
        }
        ASSERT_TRUE(camera);
        steer(4);
        CameraHoverPreview& preview = editor.core().cameraPreview();
        EXPECT_FALSE(preview.active);

        // The controller's tip goes into the camera's body, just behind its lens.
        const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
        const Vec3 body = roomFromScene.transformPoint({0, -0.45f, 0});
        ToolShared& shared = editor.core().coordinator()->toolShared();
        const Ray pointing = shared.activeApplicator().ray(Pose());
        rightHand.position += body - 0.01f * pointing.direction - pointing.origin;
        steer(4);
        ASSERT_EQ(document.hoverState().inScopeHit.node, camera);

        trigger = 1;
        steer(3);
        ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Move)));
        rightHand.position += kCameraCarry;
        steer(20);
        ASSERT_TRUE(preview.active) << "the carried camera shows what it sees";
        ASSERT_TRUE(preview.target());
    }
    void steer(int frames = 4) {
        headset.setScript(script());
        for (int frame = 0; frame < frames; ++frame)
            editor.frame();
    }
    /// Hangs `pictures` in the room once the headset shows it, with the palette's hand low and to the left, clear of
    /// them; returns when all are read.
    void hangPictures(std::span<const Path> pictures) {
        supportHand = {kSupportHand.rotation, {-0.45f, 0.35f, -0.3f}, 1};
        while (!gVrUtil->isSessionVisible() && editor.framesRun() < 200)
            editor.frame();
        ASSERT_TRUE(gVrUtil->isSessionVisible());
        steer(10);
        holdSupportHand();
        Editor& document = editor.core().editor();
        ASSERT_EQ(RefArtManager::import(pictures, document).added, pictures.size());
        const auto allRead = [&] {
            return std::ranges::all_of(document.refArt.refArts,
                                       [](const RefArt& image) { return image.texture.get(); });
        };
        while (!allRead() && editor.framesRun() < 1000)
            editor.frame();
        ASSERT_TRUE(allRead());
    }

    GuiCore& gui() const { return *FormwellSystem::instance()->gui(); }
    const SpatialSurface* palette() const { return paletteSurface(); }
    std::optional<Vec3> pointOfIcon(SvgIcon icon) const { return palettePointOfIcon(icon); }
    /// Steers until the tooltip with the text `id` stands in the room, for as long as the slowest step takes.
    bool tooltipComesUp(const char* id) {
        const std::string& text = wqt::lookup(id);
        const auto shown = [&] {
            return findDrawn([&](const zgui::DrawItem& item) { return item.space && item.text.text.text() == text; })
                .has_value();
        };
        for (int frame = 0; frame < kLongestStep && !shown(); ++frame)
            steer(1);
        return shown();
    }

    std::optional<Vec3> pointOfText(const char* id) const {
        const std::string& text = wqt::lookup(id);
        return palettePointOn([&text](const zgui::DrawItem& item) { return item.text.text.text() == text; });
    }

    /// Holds the left controller so that the binder sees it at `supportHand`, through the grip's offset.
    void holdSupportHand() {
        const Pose gripOffset = leftHand.inverse() * inputBinder().pose(NamedInput::RugFromSupportDevice);
        leftHand = supportHand * gripOffset.inverse();
        steer();
    }
    /// Puts the right controller `kAimDistance` before the point on the side that the surface faces (the palette's
    /// by default), pointing at it. The binder sees the scripted pose through the grip's offset, read off the last
    /// frame.
    /// Steers until the binder sees the controller aim from there.
    void aimAt(Vec3 point, std::optional<Vec3> facing = {}) {
        const Vec3 out = facing.value_or(palette()->rugFromSurface.zAxis());
        rightHand = gripAimingAt(rightHand, interfaceAim(), point, out, kAimDistance);
        const Vec3 aimFrom = point + out * kAimDistance;
        for (int frame = 0; frame < kLongestStep; ++frame) {
            steer(1);
            if (length(interfaceAim().position - aimFrom) < 1e-3f) return;
        }
        ADD_FAILURE() << "the controller does not aim from where it was put";
    }
    /// Holds the palette open with its button until it shows, standing where it stays in two frames running.
    void openPalette() {
        paletteHeld = true;
        std::optional<Pose> placed;
        for (int frame = 0; frame < kLongestStep; ++frame) {
            steer(1);
            const std::optional<Pose> now = palette() ? std::optional(palette()->rugFromSurface) : std::nullopt;
            if (now && now == placed) break;
            placed = now;
        }
        ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
        ASSERT_NE(palette(), nullptr);
    }
    /// Opens the room's file browser from the palette's file menu, and lets the palette go.
    void openFileBrowser() {
        holdSupportHand();
        paletteHeld = true;
        steer(10);
        const std::optional<Vec3> fileMenu = pointOfIcon(SvgIcon::Hamburger);
        ASSERT_TRUE(fileMenu);
        aimAt(*fileMenu);
        pullTrigger();
        const std::optional<Vec3> open = pointOfText("VRFile.Open");
        ASSERT_TRUE(open) << "the file menu opened";
        aimAt(*open);
        pullTrigger();
        paletteHeld = false;
        steer(10);
    }
    /// Layers of these names, each with a ball of clay of `radius`, added in one step and left unselected.
    std::vector<NodeRef> addLayersWithClay(const std::vector<std::string>& names, float radius = 0.05f) {
        Editor& document = editor.core().editor();
        std::vector<NodeRef> layers;
        auto group = EditorXaGroup::open(document, "Layers");
        if (!group) return layers;
        group->checkpoint();
        for (const std::string& name : names) {
            const NodeRef layer = document.addLayer(*group, Pose(), Editor::kDefaultResolution, false);
            document.graph().setName(layer, LocId::format("Zq.Name_s", name));
            addBall(document, group, layer, radius);
            layers.push_back(layer);
        }
        document.clearSelection(*group);
        group->commit();
        // The document's first layer, left empty, goes once the new clay is made: let it go before a row is aimed at,
        // as the rows below it move up then.
        editor.settleSculpting();
        editor.frameUntil(
            [&] { return document.graph().children(document.scopeNode()).toVector().size() == layers.size(); },
            "the empty first layer to go");
        return layers;
    }
    /// Drags the row of one of three layers onto a group's row on the palette, which puts the layer into the group,
    /// and then with the dominant hand's stick pressed in drags another, which paints the selection and moves nothing.
    /// Keeps a look at the first drag as `look`.
    void dragOutlinerRowsOntoAGroup(const std::string& look);
    /// Shows the outliner in the palette's support column and opens the palette.
    void openOutlinerOnPalette() {
        gui().setSupportMenu(AppMode::Model, SupportMenu::Outliner);
        holdSupportHand();
        paletteHeld = true;
        steer(10);
        ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    }
    /// Enters the headset with a ball in the new document's selected `layer`, and holds the palette open.
    void openPaletteOnASelectedBall(NodeRef& layer) {
        ASSERT_NO_FATAL_FAILURE(enterHeadset());
        selectABall();
        layer = editor.core().editor().getActiveLayer();
        ASSERT_TRUE(layer);
        holdSupportHand();
        ASSERT_NO_FATAL_FAILURE(openPalette());
    }
    /// Aims at the palette's `icon` and pulls the trigger on it.
    void pressIcon(SvgIcon icon) {
        const std::optional<Vec3> point = pointOfIcon(icon);
        ASSERT_TRUE(point) << "the palette shows icon " << int(icon);
        aimAt(*point);
        pullTrigger();
    }
    /// Clears the open keypad with its clear key and presses `keys` on it, each named by the text it shows.
    void typeOnKeypad(std::initializer_list<const char*> keys) {
        ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Cancel));
        for (const char* key : keys) {
            const std::optional<Vec3> point = palettePointOn(
                [key](const zgui::DrawItem& item) { return item.text.text.text() == std::string_view(key); });
            ASSERT_TRUE(point) << key;
            aimAt(*point);
            pullTrigger();
        }
    }
    void pullTrigger() {
        trigger = 1;
        steer(3);
        trigger = 0;
        steer(3);
    }
    /// Aims at what the room shows that `matches`, named `what`, and pulls the trigger at it.
    void pullOn(const std::function<bool(const zgui::DrawItem&)>& matches, const std::string& what) {
        const auto point = roomPointOn(matches);
        ASSERT_TRUE(point) << "the room shows " << what;
        aimAt(point->first, point->second);
        pullTrigger();
        steer(2);
    }
    int64_t lastFrame() const {
        const auto frames = headset.logLines("frame");
        return frames.empty() ? -1 : frames.back()["frame"].get<int64_t>();
    }
    /// Frames until `done`, for at most five minutes; whether it came.
    bool waitFor(const std::function<bool()>& done) {
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             !done() && std::chrono::steady_clock::now() < deadline;)
            editor.waitingFrame();
        return done();
    }
    /// The interface's text for the localisation id `id`, where it is drawn.
    static std::function<bool(const zgui::DrawItem&)> drawnText(const char* id) {
        return [text = wqt::lookup(id)](const zgui::DrawItem& item) { return item.text.text.text() == text; };
    }

    /// Keeps both eyes of a frame a little ahead as `name`.png, for a look.
    void keepLook(const std::string& name) {
        const size_t kept = headset.logLines("capture").size();
        const int64_t frame = lastFrame() + 3;
        captureFrames.insert(frame);
        steer(6);
        while (headset.logLines("capture").size() <= kept && editor.framesRun() < 1000)
            editor.frame();
        ASSERT_NO_FATAL_FAILURE(keepCapture(folder, frame, name));
    }

    /// Keeps a look at `point` with the head moved a third of the way to it, and then puts the head back.
    void keepLookFromNear(const std::string& name, Vec3 point) {
        const Pose eyes = head;
        head.position = point + (head.position - point) * 0.35f;
        head.rotation = normalize(quatFromTo(Vec3::unitY(), normalize(point - head.position)));
        keepLook(name);
        head = eyes;
    }

    /// Before the editor starts, which enters the headset only when asked to.
    bool vrAsked = (settings::vr.set(true), true);
    std::filesystem::path folder = std::filesystem::path(std::getenv("TMPDIR")) / "headset-palette";
    bool paletteHeld = false;
    float trigger = 0, stick = 0, supportStick = 0;
    /// The primary hand's stick pushed to the right (positive) or left.
    float stickAside = 0;
    /// The support hand's stick pushed to the right (positive) or left, and its trigger.
    float supportStickAside = 0, supportTrigger = 0;
    bool selectHeld = false, stickClicked = false;
    /// The primary hand's lower button.
    bool lowerHeld = false;
    /// A left-handed user holds the palette in the right hand: `leftHand` is then the right controller's grip and
    /// `rightHand` the left's, and each hand's buttons are the other's.
    bool leftHanded = false;
    const bool stylus = false;
    Pose supportHand = kSupportHand;
    Pose leftHand = kSupportHand;
    Pose rightHand = kRestingHand;
    Pose head;
    NodeRef near, far;
    std::set<int64_t> captureFrames;
    SimulatedHeadset headset{folder, script()};
    EditorHarness editor{{640, 400}};
};

TEST_F(HeadsetPaletteInEditor, TheControllerDuplicatesFromThePaletteAndTurnsASwitchOfItsFileMenu) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    const size_t layers = document.graph().children(document.scopeNode()).toVector().size();
    ASSERT_GE(layers, 1u);
    EXPECT_EQ(palette(), nullptr);
    holdSupportHand();
    EXPECT_LT(length(inputBinder().pose(NamedInput::RugFromSupportDevice).position - kSupportHand.position), 1e-3f);

    // The X button holds the palette open on the left hand.
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const int64_t openFrame = lastFrame() + 3;
    captureFrames.insert(openFrame);
    steer(6);

    // Aimed at Duplicate, the trigger duplicates the selection in one step of the history.
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Duplicate));
    editor.settle();
    EXPECT_EQ(document.graph().children(document.scopeNode()).toVector().size(), 2 * layers);
    ASSERT_TRUE(document.undo());
    editor.frame();
    EXPECT_EQ(document.graph().children(document.scopeNode()).toVector().size(), layers);

    // The file menu opens from the home strip, and its switch keeps the scene upright.
    ASSERT_FALSE(settings::spatialKeepSceneUpright.get());
    const std::optional<Vec3> fileMenu = pointOfIcon(SvgIcon::Hamburger);
    ASSERT_TRUE(fileMenu);
    aimAt(*fileMenu);
    pullTrigger();
    const std::optional<Vec3> upright = pointOfText("Preferences.Spatial.KeepSceneUpright");
    ASSERT_TRUE(upright) << "the file menu opened";
    aimAt(*upright);
    pullTrigger();
    EXPECT_TRUE(settings::spatialKeepSceneUpright.get());

    // Let go, the palette is gone from both eyes.
    paletteHeld = false;
    rightHand = kRestingHand;
    steer(10);
    EXPECT_EQ(palette(), nullptr);
    const int64_t closedFrame = lastFrame() + 3;
    captureFrames.insert(closedFrame);
    steer(6);
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 1000)
        editor.frame();
    // Kept for a look: both eyes, side by side.
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(openFrame) + ".png"),
                               images.toString() + "/headset-palette.png",
                               std::filesystem::copy_options::overwrite_existing);
    const Capture open = readCapture(folder / ("frame_" + std::to_string(openFrame) + ".png"));
    const Capture closed = readCapture(folder / ("frame_" + std::to_string(closedFrame) + ".png"));
    ASSERT_EQ(open.width, 2 * kEyeWidth);
    for (int eye = 0; eye < 2; ++eye)
        EXPECT_GT(differingPixels(open, closed, eye), int(kEyeWidth * kEyeHeight / 20)) << "eye " << eye;
}

TEST_F(HeadsetPaletteInEditor, ThePalettesLinksAndClipboardButtonsOpenTheirPopoversAtTheTriggerWhoseButtonsAct) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.setTool(ToolName::Move);
    selectABall();
    steer(3);
    ASSERT_EQ(document.feedback().selectedLinkCount, 0);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());

    // The links button opens its choices at the trigger's press; making a link turns the selection into links.
    ASSERT_FALSE(pointOfText("Action.MakeLink"));
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::LinkGeneric));
    const std::optional<Vec3> makeLink = pointOfText("Action.MakeLink");
    ASSERT_TRUE(makeLink) << "the links popover opened";
    aimAt(*makeLink);
    pullTrigger();
    editor.settle();
    EXPECT_GT(document.feedback().selectedLinkCount, 0);
    const std::optional<Vec3> unlink = pointOfText("Action.Unlink");
    ASSERT_TRUE(unlink) << "the popover stays open with the links selected";
    aimAt(*unlink);
    pullTrigger();
    editor.settle();
    EXPECT_EQ(document.feedback().selectedLinkCount, 0);

    // The clipboard button's popover holds the copy, which fills the clipboard for a paste.
    ASSERT_FALSE(pointOfIcon(SvgIcon::ClipboardCopy));
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::ClipboardPaste));
    ASSERT_TRUE(pointOfIcon(SvgIcon::ClipboardCut)) << "the clipboard popover opened";
    ASSERT_EQ(clipboardActionState(document, ToolName::Move, AppMode::Model).pasteMode, PasteMode::Unavailable);
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::ClipboardCopy));
    EXPECT_NE(clipboardActionState(document, ToolName::Move, AppMode::Model).pasteMode, PasteMode::Unavailable);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-clipboard-popover"));
}

TEST_F(HeadsetPaletteInEditor, TheLowerButtonClosesAPopoverOfThePaletteAndDeletesNothing) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    editor.core().coordinator()->setTool(ToolName::Move);
    selectABall();
    steer(3);
    const NodeRef ball = document.getActiveLayer();
    ASSERT_TRUE(ball);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::LinkGeneric));
    ASSERT_TRUE(pointOfText("Action.MakeLink")) << "the links popover opened";
    const size_t steps = document.undoStack().top();

    // The cancel of the controllers, as Esc on the keys, goes to the open popover and to no tool.
    lowerHeld = true;
    steer(3);
    lowerHeld = false;
    steer(3);
    EXPECT_FALSE(pointOfText("Action.MakeLink")) << "the popover closed";
    EXPECT_TRUE(pointOfIcon(SvgIcon::LinkGeneric)) << "the palette stays";
    EXPECT_TRUE(document.graph().contains(ball));
    EXPECT_EQ(document.undoStack().top(), steps);
}

TEST_F(HeadsetPaletteInEditor, ANewLayerChosenOnThePaletteIsAddedInOneStepAndClosesThePalette) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    // The new document's layer holds clay, so that a new one is wanted.
    selectABall();
    const size_t layers = document.graph().children(document.scopeNode()).toVector().size();
    const size_t steps = document.undoStack().top();
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());

    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Morvane));
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Palette)) << "the choice closes the palette";
    EXPECT_EQ(palette(), nullptr);
    EXPECT_EQ(document.graph().children(document.scopeNode()).toVector().size(), layers + 1);
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    const NodeRef added = document.getActiveLayer();
    ASSERT_TRUE(added);
    EXPECT_TRUE(document.graph().getForm(added)->isNew) << "the new layer waits for its first clay";
    EXPECT_EQ(editor.core().coordinator()->currentToolName(), ToolName::Morvane);
    paletteHeld = false;
    steer(4);
}

TEST_F(HeadsetPaletteInEditor, ANewLayerFollowsTheControllersCursorUntilTheTriggerGivesItItsFirstClay) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Morvane));
    paletteHeld = false;
    steer(4);
    const NodeRef added = document.getActiveLayer();
    ASSERT_TRUE(added);
    ASSERT_TRUE(document.graph().getForm(added)->isNew);
    const ToolShared& tools = editor.core().coordinator()->toolShared();
    const auto layerInScene = [&] {
        return (document.sceneFromScope() * document.graph().getLocalPose(added)).position;
    };

    // The controller carries the cursor, and the empty layer with it.
    const Vec3 before = layerInScene();
    rightHand.position += Vec3(0.05f, 0.03f, -0.02f);
    steer(6);
    EXPECT_GT(distance(layerInScene(), before), 0.02f) << "the layer went with the controller";
    EXPECT_LT(distance(layerInScene(), tools.sceneFromCursor.position), 1e-4f) << "the layer stands at the cursor";

    // The trigger's clay lands there, and the layer stays where it got it.
    trigger = 1;
    steer(6);
    trigger = 0;
    steer(4);
    editor.settleSculpting();
    steer(2);
    ASSERT_FALSE(document.graph().getForm(added)->isNew) << "the stroke gave the layer its clay";
    const Vec3 sculpted = layerInScene();
    rightHand.position += Vec3(-0.06f, 0, 0.03f);
    steer(6);
    EXPECT_GT(distance(tools.sceneFromCursor.position, sculpted), 0.02f);
    EXPECT_EQ(layerInScene(), sculpted) << "a layer with clay no longer follows";
}

TEST_F(HeadsetPaletteInEditor, TheTriggerOnAShapeOfThePalettesPrimitiveGridAddsThatPrimitiveInOneStep) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    const size_t steps = document.undoStack().top();
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());

    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::PrimitiveGroup));
    ASSERT_TRUE(pointOfText("Action.AddPrimitivePopover.Title")) << "the grid opened on the palette";
    for (const SvgIcon shape :
         {SvgIcon::ShapeSphere, SvgIcon::ShapeCube, SvgIcon::ShapeCylinder, SvgIcon::ShapeWedge, SvgIcon::ShapeNgon,
          SvgIcon::ShapeCapsule, SvgIcon::ShapeEgg, SvgIcon::ShapeGouge, SvgIcon::ShapeTorus})
        EXPECT_TRUE(pointOfIcon(shape)) << "shape icon " << int(shape);
    EXPECT_EQ(document.undoStack().top(), steps) << "opening the grid changes nothing";

    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::ShapeTorus));
    EXPECT_FALSE(palette() && pointOfText("Action.AddPrimitivePopover.Title")) << "the choice closes the grid";
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    // The torus stands in a new CSG tree, which is now the scope.
    EXPECT_EQ(document.graph().type(document.scopeNode()), NodeType::DynamicCsgTree);
    const std::vector<NodeRef> shapes = document.graph().children(document.scopeNode()).toVector();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(document.graph().getPrimitive(shapes.front()).type, PrimClass::Torus);
    paletteHeld = false;
    steer(4);
}

TEST_F(HeadsetPaletteInEditor,
       InsideACsgTreeThePalettesMoveOptionsChangeThePrimitivesClassAndPutItsShapeBackEachAsOneStep) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    NodeGraph& graph = document.graph();
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::PrimitiveGroup));
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::ShapeCube));
    paletteHeld = false;
    steer(4);
    ASSERT_EQ(graph.type(document.scopeNode()), NodeType::DynamicCsgTree);
    const std::vector<NodeRef> shapes = graph.children(document.scopeNode()).toVector();
    ASSERT_EQ(shapes.size(), 1u);
    const NodeRef cube = shapes.front();
    if (auto step = EditorXaGroup::open(document, "Select")) {
        document.clearSelection(*step);
        document.selectNode(*step, {cube});
    }
    // A cube whose footprint is not square, so that a round class has to tie it.
    if (auto step = EditorXaGroup::open(document, "Stretch")) {
        step->checkpoint();
        PrimitiveParams record = graph.getPrimitive(cube);
        record.params.halfExtent = {0.03f, 0.05f, 0.02f};
        graph.setPrimitive(cube, record);
    }
    ASSERT_EQ(editor.core().coordinator()->currentToolName(), ToolName::Move);
    const size_t steps = document.undoStack().top();

    ASSERT_NO_FATAL_FAILURE(openPalette());
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-primitive-properties"));
    const std::optional<Vec3> picker = pointOfText("Label.SelectShape");
    ASSERT_TRUE(picker) << "the move tool's options show the selected primitive's class";
    EXPECT_TRUE(pointOfText("Label.PrimitiveColorVignette")) << "and its colour";
    aimAt(*picker);
    pullTrigger();
    EXPECT_EQ(document.undoStack().top(), steps) << "opening the class grid changes nothing";
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::ShapeCapsule));
    EXPECT_EQ(graph.getPrimitive(cube).type, PrimClass::Capsule);
    EXPECT_EQ(graph.getPrimitive(cube).params.halfExtent, Vec3(0.05f, 0.05f, 0.02f)) << "a capsule is round";
    ASSERT_EQ(document.undoStack().top(), steps + 1);
    EXPECT_EQ(document.undoStack().newestApplied()->name(), "Change Prim Class");

    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Revert));
    EXPECT_EQ(graph.getPrimitive(cube).type, PrimClass::Capsule) << "the reset keeps the class";
    EXPECT_TRUE(graph.getPrimitive(cube).params == ShapeParams{});
    ASSERT_EQ(document.undoStack().top(), steps + 2);
    EXPECT_EQ(document.undoStack().newestApplied()->name(), "Reset primitive");
    paletteHeld = false;
    steer(4);
}

TEST_F(HeadsetPaletteInEditor, APaletteToolButtonChoosesItsToolAndInsideACsgTreeOnlyTheMoveToolCanBeChosen) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    Coordinator& coordinator = *editor.core().coordinator();
    const auto flatten = SvgIcon(coordinator.tool(ToolName::Flatten)->iconId());
    const analytics::test::RecordingAnalytics analytics;
    const auto toolsChosen = [&] { return std::ranges::count(analytics.types(), std::string("select/tool")); };
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    ASSERT_NO_FATAL_FAILURE(pressIcon(flatten));
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Flatten);
    ASSERT_EQ(toolsChosen(), 1);
    const auto chosen = std::ranges::find_if(analytics.events, [](const analytics::Event& event) {
        return event.find("tool_name", analytics::kDimensionsScope) != nullptr;
    });
    ASSERT_NE(chosen, analytics.events.end());
    EXPECT_EQ(*chosen->find("tool_name", analytics::kDimensionsScope), "tool-flatten");
    paletteHeld = false;
    steer(3);

    // A CSG tree takes primitives, which only the move tool places: it takes over, and the other buttons choose
    // nothing.
    {
        auto step = EditorXaGroup::open(document, "Tree");
        ASSERT_TRUE(step);
        const NodeRef tree = document.addCsgTree(*step, document.scopeNode(), {}, Editor::kDefaultResolution);
        ASSERT_TRUE(document.scopeIn(*step, {tree}));
    }
    steer(3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Move);
    ASSERT_FALSE(coordinator.toolAvailable(ToolName::Flatten));
    ASSERT_NO_FATAL_FAILURE(openPalette());
    ASSERT_NO_FATAL_FAILURE(pressIcon(flatten));
    steer(3);
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Move);
    EXPECT_EQ(toolsChosen(), 1) << "the button of an unavailable tool chooses nothing";
}

TEST_F(HeadsetPaletteInEditor,
       TheToolsOptionsNameTheToolAndTabsAmongItsGroupChooseTheToolThatTheGroupsButtonThenShows) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    const auto iconOf = [&](ToolName tool) { return SvgIcon(coordinator.tool(tool)->iconId()); };
    const auto shown = [](SvgIcon icon) {
        const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
        return std::ranges::count_if(list.items, [&](const zgui::DrawItem& item) {
            return item.space && list.spaces[size_t(*item.space)].kind == zgui::SpaceKind::SupportHand &&
                   item.look.icon == icon;
        });
    };
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    // The name of the tool heads its options.
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    EXPECT_TRUE(pointOfText("Tool.Morvane.Name"));
    EXPECT_EQ(shown(iconOf(ToolName::Split)), 0) << "the removing group's button shows the erase tool";

    // The removing group's tools stand in tabs under the name of the one chosen.
    ASSERT_NO_FATAL_FAILURE(pressIcon(iconOf(ToolName::Erase)));
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Erase);
    EXPECT_TRUE(pointOfText("Tool.Erase.Name"));
    EXPECT_EQ(shown(iconOf(ToolName::Erase)), 2) << "the group's button and its tab";
    EXPECT_EQ(shown(iconOf(ToolName::Split)), 1);
    EXPECT_EQ(shown(iconOf(ToolName::Crop)), 1);

    // A tab chooses its tool, which the group's button then stands for.
    ASSERT_NO_FATAL_FAILURE(pressIcon(iconOf(ToolName::Split)));
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Split);
    EXPECT_TRUE(pointOfText("Tool.Split.Name"));
    EXPECT_EQ(shown(iconOf(ToolName::Split)), 2);
    EXPECT_EQ(shown(iconOf(ToolName::Erase)), 1);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-tool-tabs"));

    // The smoothing tool is alone in its group, which gets no tabs.
    ASSERT_NO_FATAL_FAILURE(pressIcon(iconOf(ToolName::Smooth)));
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Smooth);
    EXPECT_TRUE(pointOfText("Tool.Smooth.Name"));
    EXPECT_EQ(shown(iconOf(ToolName::Smooth)), 1);
    EXPECT_EQ(shown(iconOf(ToolName::Split)), 1) << "the removing group still stands for the split tool";
}

TEST_F(HeadsetPaletteInEditor, ALeftHandedUserHoldsThePaletteInTheRightHandAndDuplicatesWithTheLeftTrigger) {
    settings::isLeftHanded3d.set(true);
    leftHanded = true;
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    const size_t layers = document.graph().children(document.scopeNode()).toVector().size();
    holdSupportHand();
    // The right controller's A button holds the palette open on the right hand, inwards of it as a right-handed
    // user's stands inwards of the left.
    ASSERT_NO_FATAL_FAILURE(openPalette());
    EXPECT_LT(palette()->rugFromSurface.position.x, kSupportHand.position.x - 0.02f);
    const int64_t openFrame = lastFrame() + 3;
    captureFrames.insert(openFrame);

    // The left controller aims, and its trigger presses Duplicate.
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Duplicate));
    editor.settle();
    EXPECT_EQ(document.graph().children(document.scopeNode()).toVector().size(), 2 * layers);
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    ASSERT_NO_FATAL_FAILURE(keepCapture(folder, openFrame, "headset-palette-left-handed"));
}

/// The primary hand's tip held `height` in front of the palette's Duplicate and turned away from the palette, so that
/// its ray meets nothing: only a touch can press the button. Beyond a touch the trigger duplicates nothing; within one
/// it duplicates the selection.
void expectTheTipTouchesThePalette(HeadsetPaletteInEditor& test, const std::string& look) {
    ASSERT_NO_FATAL_FAILURE(test.enterHeadset());
    Editor& document = test.editor.core().editor();
    test.selectABall();
    const auto layersNow = [&] { return document.graph().children(document.scopeNode()).toVector().size(); };
    const size_t layers = layersNow();
    test.holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(test.openPalette());
    const std::optional<Vec3> duplicate = test.pointOfIcon(SvgIcon::Duplicate);
    ASSERT_TRUE(duplicate);
    const Vec3 out = test.palette()->rugFromSurface.zAxis();
    const auto holdTheTip = [&](float height) {
        const Vec3 tip = *duplicate + out * height;
        test.rightHand = gripAimingAt(test.rightHand, interfaceAim(), tip, -out, 0);
        for (int frame = 0; frame < kLongestStep && distance(interfaceAim().position, tip) >= 1e-3f; ++frame)
            test.steer(1);
        ASSERT_LT(distance(interfaceAim().position, tip), 1e-3f)
            << "the tip stands " << height << " m before the palette";
        ASSERT_GT(dot(interfaceAim().yAxis(), out), 0.9999f) << "and points away from it";
        const Ray toolsRay = test.editor.core().coordinator()->toolShared().activeApplicator().ray(Pose());
        ASSERT_LT(distance(toolsRay.origin, tip), 1e-3f) << "the interface's tip is the tools'";
    };
    ASSERT_NO_FATAL_FAILURE(holdTheTip(0.16f));
    test.pullTrigger();
    test.editor.settle();
    EXPECT_EQ(layersNow(), layers) << "a tip beyond a touch pressed the button";
    ASSERT_NO_FATAL_FAILURE(holdTheTip(0.05f));
    ASSERT_NO_FATAL_FAILURE(test.keepLook(look));
    test.pullTrigger();
    test.editor.settle();
    EXPECT_EQ(layersNow(), 2 * layers) << "the touch on Duplicate duplicated the selection";
}

TEST_F(HeadsetPaletteInEditor, TheLeftHandsControllerTipTouchingAPaletteButtonPressesItAndOneBeyondATouchDoesNot) {
    settings::isLeftHanded3d.set(true);
    leftHanded = true;
    expectTheTipTouchesThePalette(*this, "headset-palette-touch-left-handed");
}

struct HeadsetStylusPaletteInEditor : HeadsetPaletteInEditor {
    HeadsetStylusPaletteInEditor() : HeadsetPaletteInEditor(true) {}
};

TEST_F(HeadsetStylusPaletteInEditor, TheStylusTipTouchingAPaletteButtonPressesItAndOneBeyondATouchDoesNot) {
    expectTheTipTouchesThePalette(*this, "headset-palette-touch-stylus");
    EXPECT_TRUE(editor.core().coordinator()->toolShared().applicator3D.stylus) << "the tools took the stylus's tip";
}

TEST_F(HeadsetPaletteInEditor, APaletteButtonActsOnTheTriggersPressAndNotAgainOnItsRelease) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    const auto layersNow = [&] { return document.graph().children(document.scopeNode()).toVector().size(); };
    const size_t layers = layersNow();
    ASSERT_GE(layers, 1u);
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_NE(palette(), nullptr);
    const int64_t shownFrame = lastFrame() + 3;
    captureFrames.insert(shownFrame);

    const std::optional<Vec3> duplicate = pointOfIcon(SvgIcon::Duplicate);
    ASSERT_TRUE(duplicate);
    aimAt(*duplicate);
    trigger = 1;
    steer(3);
    editor.settle();
    EXPECT_EQ(layersNow(), 2 * layers) << "the press alone duplicated the selection";
    trigger = 0;
    steer(3);
    editor.settle();
    EXPECT_EQ(layersNow(), 2 * layers) << "the release did not duplicate it again";

    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    keepCapture(folder, shownFrame, "headset-palette-press");
}

TEST_F(HeadsetPaletteInEditor, TheSecondaryPressThatTheOpenPaletteSeesIsTakenFromTheRestOfTheFrame) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_NE(palette(), nullptr);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));

    selectHeld = true;
    headset.setScript(script());
    bool down = false;
    for (int frame = 0; frame < kLongestStep && !down; ++frame) {
        editor.frame();
        down = inputBinder().isDown(NamedInput::SecondaryActionSpatial);
    }
    ASSERT_TRUE(down);
    // The frame in which the button went down is over: the interface took its press, and none was left behind it.
    const NamedInputState& secondary = inputBinder().state(NamedInput::SecondaryActionSpatial);
    EXPECT_FALSE(secondary.pressed);
    EXPECT_TRUE(secondary.taken);
    selectHeld = false;
    steer(3);
}

TEST_F(HeadsetPaletteInEditor, WhileTheMouseRestsOnADeveloperWindowTheTriggerChoosesNothingOnADialog) {
    settings::enableImguiHomeButton.set(true);
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    // F12 shows the developer windows' menu bar along the window's top.
    editor.user().tap({KeyCode::F12});
    editor.settle();
    steer(2);
    const std::optional<EditorUISystem::ScreenRectangle> menu = EditorUISystem::instance()->menuTitleRectangle("Misc");
    ASSERT_TRUE(menu) << "the menu bar shows";
    raise(Signal::WelcomeMenu, DialogAction::Open);
    steer(10);
    ASSERT_TRUE(WelcomeDialog::instance().isOpen());

    // The mouse comes to rest on the menu bar, and a press of the palette's button, which opens no palette while a
    // dialog stands, gives the controllers the user again.
    editor.user().moveTo(Vec2i(int(menu->centre().x), int(menu->centre().y)));
    editor.settle();
    steer(2);
    ASSERT_TRUE(App::instance()->guiWantsInput()) << "the menu bar has the mouse";
    paletteHeld = true;
    steer(3);
    paletteHeld = false;
    steer(3);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(App::instance()->guiWantsInput());
    ASSERT_TRUE(inputBinder().isDown(NamedInput::WindowHovered));

    // The controller aims at the dialog's New, which stands in the room, and pulls the trigger.
    const std::string& title = wqt::lookup("WelcomeMenu/New");
    const zgui::DrawList& list = gui().lastFrame();
    const auto shown =
        std::ranges::find_if(list.items, [&](const zgui::DrawItem& item) { return item.text.text.text() == title; });
    ASSERT_NE(shown, list.items.end());
    ASSERT_TRUE(shown->space) << "the dialog stands in the room";
    const SpatialSurface& surface = gui().spatialSurfaces()[size_t(*shown->space)];
    aimAt(surface.rugFromSurface.transformPoint({shown->contentBox.center() - surface.placement.origin, shown->depth}),
          surface.rugFromSurface.zAxis());
    pullTrigger();
    EXPECT_TRUE(WelcomeDialog::instance().isOpen()) << "the trigger chose New";

    // The mouse is nudged off the menu bar, a few pixels a frame, too little to take the user from the controllers.
    // Resting on nothing that takes it, it leaves the same aim and trigger to choose New.
    constexpr int kNudge = 3;
    const Vec2i below(int(menu->centre().x), int(menu->max.y) + 20);
    for (Vec2i at(int(menu->centre().x), int(menu->centre().y)); at.y < below.y;) {
        at.y = std::min(at.y + kNudge, below.y);
        editor.user().moveTo(at);
        editor.settle();
    }
    steer(2);
    ASSERT_FALSE(App::instance()->guiWantsInput());
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    pullTrigger();
    EXPECT_FALSE(WelcomeDialog::instance().isOpen());
}

TEST_F(HeadsetPaletteInEditor, TheTriggerOnThePaletteIsTheInterfacesUntilLetGoAndAddsNoMaterial) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const Editor& document = editor.core().editor();
    const Coordinator& coordinator = *editor.core().coordinator();
    const ToolName tool = coordinator.currentToolName();
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const size_t before = document.undoStack().top();
    // Near a corner of the palette, clear of its buttons.
    const SpatialSurface& surface = *palette();
    const Vec2 corner = lerp(surface.bounds.min, surface.bounds.max, 0.03f) - surface.placement.origin;
    aimAt(surface.rugFromSurface.transformPoint({corner, 0}));
    ASSERT_FALSE(gui().isOutOfReach()) << "the ray rests on the palette";

    trigger = 1;
    steer(3);
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Interface)) << "the interface holds the trigger";
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool));
    // The palette let go first leaves the trigger to the interface until it is let go too.
    paletteHeld = false;
    steer(3);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Palette));
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Interface));
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool));
    trigger = 0;
    steer(3);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Interface));
    editor.settleSculpting();
    EXPECT_EQ(document.undoStack().top(), before) << "no stroke added material";
    EXPECT_EQ(coordinator.currentToolName(), tool);
}

TEST_F(HeadsetPaletteInEditor, WhileThePaletteIsHeldOpenTheTriggersAimedBesideItAreTheInterfacesAndReachNoScene) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const Editor& document = editor.core().editor();
    Coordinator& coordinator = *editor.core().coordinator();
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const size_t before = document.undoStack().top();
    // Well beyond a corner of the palette, in its plane: nothing of the interface lies there.
    const SpatialSurface& surface = *palette();
    const Vec2 beside = lerp(surface.bounds.min, surface.bounds.max, -0.6f) - surface.placement.origin;
    aimAt(surface.rugFromSurface.transformPoint({beside, 0}));
    ASSERT_FALSE(gui().toolkit().isPointerOnWidget()) << "the ray rests on no widget";
    EXPECT_FALSE(gui().isOutOfReach()) << "the palette held open keeps the pointer";

    for (const ToolName tool : {ToolName::Morvane, ToolName::Move}) {
        SCOPED_TRACE(int(tool));
        coordinator.setTool(tool);
        steer(2);
        trigger = 1;
        steer(3);
        EXPECT_TRUE(g_arbiter->isRunning(Interaction::Interface)) << "the interface holds the trigger";
        EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool));
        trigger = 0;
        steer(3);
        EXPECT_FALSE(g_arbiter->isRunning(Interaction::Interface));
    }
    coordinator.setTool(ToolName::Morvane);
    steer(2);
    supportTrigger = 1;
    steer(3);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::SupportTool)) << "the support trigger switches to no other tool";
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    supportTrigger = 0;
    steer(3);
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    editor.settleSculpting();
    EXPECT_EQ(document.undoStack().top(), before) << "no stroke added material";

    // A brush on the gizmo is applied with its own button, beside the palette as well; the trigger stays the
    // interface's.
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Gizmo));
    ASSERT_TRUE(coordinator.isApplyInputMode());
    // The palette opened anew lets the brush run beside it.
    paletteHeld = false;
    steer(3);
    ASSERT_NO_FATAL_FAILURE(openPalette());
    aimAt(palette()->rugFromSurface.transformPoint({beside, 0}));
    ASSERT_FALSE(gui().toolkit().isPointerOnWidget());
    trigger = 1;
    steer(3);
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Interface));
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool));
    trigger = 0;
    steer(3);
    selectHeld = true;
    steer(3);
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Morvane)))
        << "the brush applies beside the palette";
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    selectHeld = false;
    steer(3);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool));
}

TEST_F(HeadsetPaletteInEditor, TheSupportStickScopesOutAndAScopingClickEntersWhatTheControllerAimsAtButNotNothing) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const NodeRef layer = document.getActiveLayer();
    NodeRef group;
    ASSERT_NO_FATAL_FAILURE(enterAGroupAroundABall(layer, group));
    if (auto step = EditorXaGroup::open(document, "None")) document.clearSelection(*step);
    editor.core().coordinator()->setTool(ToolName::Move);
    // The right hand points away from the ball, so that nothing is under it.
    rightHand = Pose{normalize(quatFromAxisAngle({1, 0, 0}, -1.5f)), kRestingHand.position, 1};
    steer(6);
    ASSERT_EQ(document.scopeNode(), group);
    ASSERT_EQ(document.hoverState().inScopeHit.node, NodeRef());
    const Vec3 ballInScene = (document.sceneFromScope() * document.graph().getLocalPose(layer)).position;

    const auto flick = [&](float direction) {
        supportStick = direction;
        steer(4);
        supportStick = 0;
        steer(4);
    };
    // Up and back is a scoping click; over nothing, the headset's does not leave as the desktop's would.
    flick(1);
    EXPECT_EQ(document.scopeNode(), group);
    flick(-1);
    EXPECT_EQ(document.scopeNode(), document.graph().root());

    // Aimed at the ball, the controller picks what the click enters: the group that holds it.
    const Vec3 ball = inputBinder().pose(NamedInput::RugFromScene).transformPoint(ballInScene);
    // The right controller moves until its ray runs through the ball from a little before it.
    const Ray pointing = editor.core().coordinator()->toolShared().activeApplicator().ray(Pose());
    rightHand.position += ball - 0.2f * pointing.direction - pointing.origin;
    steer(4);
    flick(1);
    EXPECT_EQ(document.scopeNode(), group);
}

TEST_F(HeadsetPaletteInEditor,
       TheSupportTriggerUnderTheScopingStickJumpsIntoTheScopeOfWhatTheControllerAimsAtAndPicksIt) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    Coordinator& coordinator = *editor.core().coordinator();
    const NodeRef layer = document.getActiveLayer();
    NodeRef group;
    ASSERT_NO_FATAL_FAILURE(enterAGroupAroundABall(layer, group));
    const Vec3 ballInScene = (document.sceneFromScope() * graph.getLocalPose(layer)).position;
    if (auto step = EditorXaGroup::open(document, "Out")) {
        ASSERT_TRUE(document.scopeOut(*step));
        document.clearSelection(*step);
    }
    coordinator.setTool(ToolName::Move);
    rightHand = Pose{normalize(quatFromAxisAngle({1, 0, 0}, -1.5f)), kRestingHand.position, 1};
    steer(4);
    ASSERT_EQ(document.scopeNode(), graph.root());

    // The right controller's tip stands just before the ball, on the ray's way to its centre: at the top the group
    // is under it.
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const Vec3 ball = roomFromScene.transformPoint(ballInScene);
    const float ballRadius = 0.05f * std::abs(roomFromScene.scale);
    const Ray pointing = coordinator.toolShared().activeApplicator().ray(Pose());
    rightHand.position += ball - (ballRadius + 0.01f) * pointing.direction - pointing.origin;
    steer(4);
    ASSERT_EQ(document.hoverState().inScopeHit.node, group);

    // The stick held up scopes; the support trigger then goes straight to the layer's scope, where the layer is
    // picked for the sculpt tool chosen last, and the scoping is over without a click of its own.
    supportStick = 1;
    steer(4);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Scoping));
    supportTrigger = 1;
    steer(4);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Scoping));
    supportTrigger = 0;
    supportStick = 0;
    steer(4);
    EXPECT_EQ(document.scopeNode(), group);
    EXPECT_TRUE(graph.isSelected(layer));
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Morvane);
}

TEST_F(HeadsetPaletteInEditor, TheSupportStickLeavesASculptToolsLayerOrGroupAndWithTheBrushOnTheGizmoKeepsItSelected) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    Coordinator& coordinator = *editor.core().coordinator();
    const NodeRef layer = document.getActiveLayer();
    NodeRef group;
    ASSERT_NO_FATAL_FAILURE(enterAGroupAroundABall(layer, group));
    const auto sculptWith = [&](bool layerSelected, PlacementMode placement) {
        if (auto step = EditorXaGroup::open(document, "Selection")) {
            document.clearSelection(*step);
            if (layerSelected) document.selectNode(*step, {layer});
        }
        coordinator.setTool(ToolName::Raise);
        steer(4);
        ASSERT_EQ(coordinator.currentToolName(), ToolName::Raise);
        coordinator.toolShared().brushState->setPlacement(true, placement);
        steer(2);
    };
    const auto stepOut = [&] {
        supportStick = -1;
        steer(4);
        supportStick = 0;
        steer(4);
    };

    // The stick leaves the active layer before the group, and hands the layer to the move tool. A brush held free
    // leaves nothing selected; one on the gizmo, which the layer's selection carries, keeps the layer selected.
    for (const auto& [placement, kept] :
         {std::pair{PlacementMode::Free, false}, std::pair{PlacementMode::Gizmo, true}}) {
        ASSERT_NO_FATAL_FAILURE(sculptWith(true, placement));
        stepOut();
        EXPECT_EQ(document.scopeNode(), group) << int(placement);
        EXPECT_EQ(graph.isSelected(layer), kept) << int(placement);
        EXPECT_EQ(coordinator.currentToolName(), ToolName::Move) << int(placement);
    }

    // With nothing selected the stick steps out of the group, which a brush on the gizmo then selects.
    ASSERT_NO_FATAL_FAILURE(sculptWith(false, PlacementMode::Gizmo));
    stepOut();
    EXPECT_EQ(document.scopeNode(), graph.root());
    EXPECT_TRUE(graph.isSelected(group));
}
TEST_F(HeadsetPaletteInEditor, TheMoveToolHoversAndGrabsWhatTheControllersTipReachesAndNotWhatTheMouseIsOver) {
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse());
    Editor& document = editor.core().editor();
    ASSERT_EQ(document.hoverState().inScopeHit.node, NodeRef()) << "the resting controller reaches nothing";
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const Vec3 ball = roomFromScene.transformPoint({});
    const ToolShared& shared = editor.core().coordinator()->toolShared();
    // Aimed from further than the tip reaches, the ball is not hovered.
    aimTheTipAtTheNearBall(0.1f);
    EXPECT_EQ(document.hoverState().inScopeHit.node, NodeRef());
    aimTheTipAtTheNearBall(0.01f);
    EXPECT_EQ(document.hoverState().inScopeHit.node, near);
    EXPECT_TRUE(shared.frameFeedback.anyHovered);
    const int64_t hoverFrame = lastFrame() + 3;
    captureFrames.insert(hoverFrame);
    steer(6);

    // The trigger grabs the hovered ball, which goes where the controller carries it; the far one stays.
    const Vec3 nearBefore = document.graph().getLocalPose(near).position;
    const Vec3 farBefore = document.graph().getLocalPose(far).position;
    trigger = 1;
    steer(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Move)));
    const Vec3 carried{0, 0, 0.1f};
    rightHand.position += carried;
    steer(10);
    trigger = 0;
    steer(4);
    editor.settle();
    const Pose sceneFromRoom = roomFromScene.inverse();
    const Vec3 expected =
        nearBefore + sceneFromRoom.transformPoint(ball + carried) - sceneFromRoom.transformPoint(ball);
    EXPECT_LT(length(document.graph().getLocalPose(near).position - expected), 0.01f * length(expected - nearBefore));
    EXPECT_EQ(document.graph().getLocalPose(far).position, farBefore);

    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    keepCapture(folder, hoverFrame, "headset-move-hover");
}

TEST_F(HeadsetPaletteInEditor, AGrabWithTheSupportTriggerHeldLeavesACopyAndTheSupportStickLaysOutMoreAsOneStep) {
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse());
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const Vec3 ball = roomFromScene.transformPoint({});
    aimTheTipAtTheNearBall(0.01f);
    ASSERT_EQ(document.hoverState().inScopeHit.node, near);
    const auto& move = dynamic_cast<const zq::MoveTool&>(*editor.core().coordinator()->tool(ToolName::Move));
    const auto layers = [&] { return graph.children(document.scopeNode()).toVector(); };
    const Vec3 start = graph.getLocalPose(near).position;
    const size_t steps = document.undoStack().top();

    // The support trigger is the copy modifier: held as the trigger grabs, it leaves a copy where the grab began.
    supportTrigger = 1;
    steer(3);
    trigger = 1;
    steer(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Move)));
    EXPECT_EQ(move.copyCount(), 1);
    EXPECT_EQ(layers().size(), 3u);
    const Vec3 carried{0, 0, 0.1f};
    rightHand.position += carried;
    steer(10);
    // For a right-handed user the support stick's push to the left lays out one more copy between.
    supportStickAside = -1;
    steer(3);
    supportStickAside = 0;
    steer(3);
    EXPECT_EQ(move.copyCount(), 2);
    EXPECT_EQ(layers().size(), 4u);
    EXPECT_EQ(document.undoStack().top(), steps) << "the stick undid nothing during the grab";
    trigger = 0;
    steer(4);
    supportTrigger = 0;
    steer(2);
    editor.settle();

    const Pose sceneFromRoom = roomFromScene.inverse();
    const Vec3 end = start + sceneFromRoom.transformPoint(ball + carried) - sceneFromRoom.transformPoint(ball);
    const std::vector<NodeRef> made = layers();
    ASSERT_EQ(made.size(), 4u);
    // The grabbed ball at the end, a copy where it began and one halfway; the three are the selection.
    const auto standsAt = [&](const Vec3& place) {
        const float close = 0.01f * length(end - start);
        return std::ranges::count_if(made, [&](NodeRef layer) {
            return graph.isSelected(layer) && distance(graph.getLocalPose(layer).position, place) < close;
        });
    };
    EXPECT_LT(distance(graph.getLocalPose(near).position, end), 0.01f * length(end - start));
    EXPECT_EQ(standsAt(end), 1);
    EXPECT_EQ(standsAt(start), 1);
    EXPECT_EQ(standsAt((start + end) / 2), 1);
    EXPECT_FALSE(graph.isSelected(far));
    EXPECT_EQ(document.undoStack().top(), steps + 1);
}

TEST_F(HeadsetPaletteInEditor, ALeftHandedUsersSupportStickLaysOutMoreCopiesPushedToTheRightAndFewerToTheLeft) {
    settings::isLeftHanded3d.set(true);
    leftHanded = true;
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse());
    Editor& document = editor.core().editor();
    aimTheTipAtTheNearBall(0.01f);
    ASSERT_EQ(document.hoverState().inScopeHit.node, near);
    const auto& move = dynamic_cast<const zq::MoveTool&>(*editor.core().coordinator()->tool(ToolName::Move));
    supportTrigger = 1;
    steer(3);
    trigger = 1;
    steer(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Move)));
    ASSERT_EQ(move.copyCount(), 1);
    rightHand.position += Vec3{0, 0, 0.1f};
    steer(10);
    // The support stick is now in the right hand: outward, to the right, is one more copy, and inward one fewer.
    for (const auto& [aside, count] : {std::pair{1.0f, 2}, std::pair{-1.0f, 1}}) {
        supportStickAside = aside;
        steer(3);
        supportStickAside = 0;
        steer(3);
        EXPECT_EQ(move.copyCount(), count) << "pushed " << aside;
        EXPECT_EQ(document.graph().children(document.scopeNode()).toVector().size(), size_t(count + 2));
    }
    trigger = 0;
    steer(4);
    supportTrigger = 0;
    steer(2);
}

TEST_F(HeadsetPaletteInEditor, TheMoveToolsLowerButtonHidesWithTheSupportTriggerHeldShowsAllOverNothingAndElseDeletes) {
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse());
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    const auto aimAtTheNearBall = [&] {
        aimTheTipAtTheNearBall(0.01f);
        ASSERT_EQ(document.hoverState().inScopeHit.node, near);
    };
    const auto pressLower = [&] {
        lowerHeld = true;
        steer(3);
        lowerHeld = false;
        steer(3);
    };
    const size_t steps = document.undoStack().top();

    ASSERT_NO_FATAL_FAILURE(aimAtTheNearBall());
    supportTrigger = 1;
    steer(3);
    pressLower();
    EXPECT_TRUE(graph.isHidden(near)) << "hidden with the support trigger held";
    EXPECT_FALSE(graph.isHidden(far));
    EXPECT_EQ(document.undoStack().top(), steps + 1);

    // Aimed at nothing, the same press shows all again.
    rightHand = kRestingHand;
    steer(4);
    ASSERT_EQ(document.hoverState().inScopeHit.node, NodeRef());
    pressLower();
    EXPECT_FALSE(graph.isHidden(near)) << "shown again over nothing";
    EXPECT_EQ(document.undoStack().top(), steps + 2);

    // Without the support trigger the press deletes what the tip reaches.
    supportTrigger = 0;
    steer(3);
    ASSERT_NO_FATAL_FAILURE(aimAtTheNearBall());
    pressLower();
    EXPECT_FALSE(graph.contains(near));
    EXPECT_TRUE(graph.contains(far));
    EXPECT_EQ(document.undoStack().top(), steps + 3);
}

TEST_F(HeadsetPaletteInEditor, ThePalettesOptionsLetTheMoveToolsFreeGrabLeaveTheSymmetryAndTurnTheCreasesMode) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.setTool(ToolName::Move);
    steer(3);
    auto& move = static_cast<MoveTool&>(*coordinator.tool(ToolName::Move));
    ASSERT_EQ((*move.brushState())->placementMode(true), PlacementMode::Free) << "the hand grabs freely";
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());

    // The free grab of the hand offers the symmetry setting, each pull of the trigger on it turning it over.
    ASSERT_TRUE(move.preserveSymmetry);
    for (const bool kept : {false, true}) {
        const std::optional<Vec3> symmetry = pointOfText("Palette.Tool.PreserveSymmetry");
        ASSERT_TRUE(symmetry) << "the move tool's options show the symmetry setting";
        aimAt(*symmetry);
        pullTrigger();
        EXPECT_EQ(move.preserveSymmetry, kept);
    }
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-move-tool-symmetry"));

    // The crease tool's two modes stand in its options, and the one aimed at is taken.
    coordinator.setTool(ToolName::Crease);
    steer(3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Crease);
    EXPECT_FALSE(pointOfText("Palette.Tool.PreserveSymmetry"));
    const auto& crease = static_cast<const SurfaceTool&>(*coordinator.tool(ToolName::Crease));
    ASSERT_EQ(crease.polarityInverted, 0);
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::SmoothFill));
    EXPECT_EQ(crease.polarityInverted, 1) << "the crease fills";
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-crease-tool-modes"));
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::SmoothFlatten));
    EXPECT_EQ(crease.polarityInverted, 0) << "the crease flattens again";
}

TEST_F(HeadsetPaletteInEditor, ThePalettesSmoothingOptionsChooseWhatItSmoothsAndHowItIsPacedOrTheWayTheOldOneMoves) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.setTool(ToolName::Smooth);
    steer(3);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Smooth);
    auto& smooth = static_cast<SmoothTool&>(*coordinator.tool(ToolName::Smooth));
    int32_t& pacing = *coordinator.strokeMode.entry(ToolName::Smooth, InputType::Spatial);
    ASSERT_EQ(pacing, 0);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    // A choice of a picker that the trigger opens, taken by the trigger.
    const auto choose = [&](const char* shown, const char* choice) {
        const std::optional<Vec3> picker = pointOfText(shown);
        ASSERT_TRUE(picker) << shown;
        aimAt(*picker);
        pullTrigger();
        const std::optional<Vec3> entry = pointOfText(choice);
        ASSERT_TRUE(entry) << choice;
        aimAt(*entry);
        pullTrigger();
    };

    // What it smooths, and its pacing by the way the brush goes, with the spacing of that.
    EXPECT_TRUE(pointOfText("Tool.Smooth.StrokeHeading"));
    EXPECT_TRUE(pointOfText("Setting.Spacing"));
    EXPECT_FALSE(pointOfText("Setting.Rate"));
    ASSERT_NO_FATAL_FAILURE(choose("Tool.Smooth.EffectSurfaceAndColor", "Tool.Smooth.EffectColorOnly"));
    EXPECT_EQ(smooth.effect, SurfaceDeformation::SmoothEffect::Color);
    // Paced by time, it shows the rate in place of the spacing.
    ASSERT_NO_FATAL_FAILURE(choose("Tool.Smooth.ModeMovementBased", "Tool.Smooth.RateMovementBased"));
    EXPECT_EQ(pacing, 1) << "the headset's pacing";
    steer(3);
    EXPECT_TRUE(pointOfText("Setting.Rate"));
    EXPECT_FALSE(pointOfText("Setting.Spacing"));
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-smooth-tool-options"));

    // The old smoothing offers only the way the surface may move, and the one aimed at is taken.
    settings::enableNewSmooth.set(false);
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        settings::enableNewSmooth.set(true);
        pacing = 0;
        smooth.effect = SurfaceDeformation::SmoothEffect::ShapeAndColor;
    });
    steer(3);
    EXPECT_FALSE(pointOfText("Tool.Smooth.StrokeHeading"));
    EXPECT_TRUE(pointOfText("Tool.Smooth.Mode"));
    ASSERT_EQ(smooth.mode, SmoothUtils::Direction::Average);
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::SmoothFlatten));
    EXPECT_EQ(smooth.mode, SmoothUtils::Direction::Flatten);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-old-smooth-tool-options"));
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::SmoothAverage));
    EXPECT_EQ(smooth.mode, SmoothUtils::Direction::Average);
}

TEST_F(HeadsetPaletteInEditor, ThePalettesMoveToolOffersStrokeSmoothingWhoseTogglesTheTriggerTurnsEachOffTheOther) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.setTool(ToolName::Move);
    steer(3);
    ASSERT_EQ(coordinator.inputType(), InputType::Spatial);
    bool& lazy = *coordinator.lazy.entry(ToolName::Move, InputType::Spatial);
    bool& steady = *coordinator.steady.entry(ToolName::Move, InputType::Spatial);
    lazy = steady = false;
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());

    // A drag by the hand follows a shaky path, so the move tool's options offer smoothing it in the room.
    ASSERT_TRUE(pointOfText("ShapeParams.Smoothing")) << "the move tool's options show the smoothing in the headset";
    const std::optional<Vec3> lazyToggle = pointOfText("ShapeParams.Lazy");
    ASSERT_TRUE(lazyToggle);
    aimAt(*lazyToggle);
    pullTrigger();
    EXPECT_TRUE(lazy);
    EXPECT_FALSE(steady);
    const std::optional<Vec3> steadyToggle = pointOfText("ShapeParams.Steady");
    ASSERT_TRUE(steadyToggle);
    aimAt(*steadyToggle);
    pullTrigger();
    EXPECT_TRUE(steady);
    EXPECT_FALSE(lazy) << "steadying turns the lazy string off";
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-move-tool-smoothing"));
}

TEST_F(HeadsetPaletteInEditor, ThePrimaryStickPushedOverABallGrowsItOrShrinksItEachPushAsOneStep) {
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse());
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    aimTheTipAtTheNearBall(0.01f);
    ASSERT_EQ(document.hoverState().inScopeHit.node, near);
    const auto scaleOf = [&](NodeRef node) { return graph.getLocalPose(node).scale; };
    const auto push = [&](float value) {
        stick = value;
        steer(20);
        stick = 0;
        steer(4);
        editor.settle();
    };
    const size_t steps = document.undoStack().top();
    const float before = scaleOf(near);
    push(1);
    EXPECT_GT(scaleOf(near), 1.1f * before) << "pushed up, the ball the tip reaches grows";
    EXPECT_EQ(scaleOf(far), 1) << "and the other stays";
    EXPECT_FALSE(graph.isFocused(near));
    EXPECT_EQ(document.undoStack().top(), steps + 1);

    // One undo takes the whole push back.
    ASSERT_TRUE(document.undo());
    editor.settle();
    EXPECT_EQ(scaleOf(near), before);

    aimTheTipAtTheNearBall(0.01f);
    ASSERT_EQ(document.hoverState().inScopeHit.node, near);
    push(-1);
    EXPECT_LT(scaleOf(near), before / 1.1f) << "pushed down, it shrinks";
    EXPECT_EQ(document.undoStack().top(), steps + 1);
}

TEST_F(HeadsetPaletteInEditor, ACameraThatTheControllerCarriesShowsWhatItSeesTiltedOnThePrimaryHand) {
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse());
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    ASSERT_NO_FATAL_FAILURE(carryACamera());
    CameraHoverPreview& preview = editor.core().cameraPreview();
    // Seen from where the hand carries it, which the picture follows steadied: along the carry, and not past it.
    const Vec3 moved = preview.camera().eyePose.position - roomFromScene.transformPoint({0, -0.4f, 0});
    EXPECT_GT(dot(moved, normalize(kCameraCarry)), 0.5f * length(kCameraCarry));
    EXPECT_LT(length(moved), length(kCameraCarry) + 0.01f);

    // The picture stands on the primary hand, turned 45 degrees about its x axis towards the user.
    const zgui::DrawList& list = gui().lastFrame();
    const Texture* picture = preview.target()->colorTexture();
    const auto shown = std::ranges::find_if(list.items, [&](const zgui::DrawItem& item) {
        return item.look.picture.texture == picture && item.space &&
               list.spaces[size_t(*item.space)].kind == zgui::SpaceKind::PrimaryHand;
    });
    ASSERT_NE(shown, list.items.end()) << "the picture is drawn on the primary hand";
    const zgui::SpatialPlacement& space = list.spaces[size_t(*shown->space)];
    EXPECT_NEAR(space.placement.rotation.w, std::cos(kPi / 8), 1e-5f);
    EXPECT_NEAR(space.placement.rotation.x, std::sin(kPi / 8), 1e-5f);
    const PixelImage seen = readPixels(*picture);
    EXPECT_FALSE(pixelNear(seen.at(seen.width / 2, seen.height / 2), seen.at(2, seen.height / 2), 0.02f))
        << "the ball stands in the middle of what the camera sees";
    // Kept for a look from further back, at the hand with the picture above it.
    const Vec3 hand = inputBinder().pose(NamedInput::RugFromPrimaryDevice).position;
    head.position = hand + Vec3{0.15f, -0.45f, 0.2f};
    head.rotation = normalize(quatFromTo(Vec3::unitY(), normalize(hand + Vec3{0, 0, 0.1f} - head.position)));
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-camera-preview"));

    trigger = 0;
    steer(4);
    EXPECT_FALSE(preview.active) << "let go, the camera shows nothing more";
}

TEST_F(HeadsetPaletteInEditor, TheRayRestingOnACameraOfThePalettesViewListShowsWhatTheCameraSeesOnThePalette) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    ASSERT_EQ(addLayersWithClay({"Ball"}).size(), 1u);
    // A camera 40 cm before the ball, looking at it along its +y axis.
    if (auto group = EditorXaGroup::open(document, "Add camera")) {
        const NodeRef camera =
            document.addCamera(*group, Pose::fromPosition({0, -0.4f, 0}), CameraConfig::perspective());
        document.graph().setName(camera, LocId::literal("Facing"));
        group->commit();
    }
    gui().setSupportMenu(AppMode::Model, SupportMenu::Viewport);
    // The controllers' models are drawn with the scene, and the camera sees them beside the ball as it sees the ball:
    // this is about the panels, which the hand holds among them.
    settings::handModelShow.set(false);
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));

    // The list of views that the window can show, with the scene's camera among them.
    const std::optional<Vec3> list = pointOfText("Setting.Camera.CameraPreview");
    ASSERT_TRUE(list) << "the palette's viewport panel offers the window's views";
    aimAt(*list);
    pullTrigger();
    const std::optional<Vec3> facing =
        palettePointOn([](const zgui::DrawItem& item) { return item.text.text.text() == std::string_view("Facing"); });
    ASSERT_TRUE(facing) << "the list offers the camera";
    aimAt(*facing);

    const CameraHoverPreview& preview = editor.core().cameraPreview();
    const auto pictureOnPalette = [&]() -> const zgui::DrawItem* {
        const Texture* picture = preview.target() ? preview.target()->colorTexture() : nullptr;
        const zgui::DrawList& shown = gui().lastFrame();
        for (const zgui::DrawItem& item : shown.items)
            if (picture && item.look.picture.texture == picture && item.space &&
                shown.spaces[size_t(*item.space)].kind == zgui::SpaceKind::SupportHand)
                return &item;
        return nullptr;
    };
    const int64_t start = editor.framesRun();
    while (!pictureOnPalette() && editor.framesRun() < start + 600)
        steer(1);
    ASSERT_TRUE(pictureOnPalette()) << "the camera's picture stands on the palette while the ray rests on it";
    const PixelImage seen = readPixels(*preview.target()->colorTexture());
    EXPECT_FALSE(pixelNear(seen.at(seen.width / 2, seen.height / 2), seen.at(2, seen.height / 2), 0.02f))
        << "the ball stands in the middle of what the camera sees";
    // The camera sees the scene alone: none of the panels that float in the room before the user. Away from the ball,
    // whose edge lies about 110 pixels from the middle, each row is the sky at its own edge.
    constexpr float kBeyondTheBall = 130;
    // In linear light: the palette's darkest panels stand about 0.01 above the sky.
    constexpr float kSkyTolerance = 0.006f;
    int notSky = 0;
    for (uint32_t y = 0; y < seen.height; ++y)
        for (uint32_t x = 0; x < seen.width; ++x)
            if (length(Vec2(float(x), float(y)) - Vec2(float(seen.width), float(seen.height)) * 0.5f) >
                    kBeyondTheBall &&
                !pixelNear(seen.at(x, y), seen.at(0, y), kSkyTolerance))
                ++notSky;
    EXPECT_LT(notSky, int(seen.width * seen.height / 100)) << "the palette stands in the camera's picture";
    savePng(*preview.target()->colorTexture(), "headset-view-list-camera-picture");
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-view-list-camera-preview"));

    // Chosen, the camera's still size shows under its lens; outside Capture mode it is not switched on or off here.
    pullTrigger();
    const int64_t chosen = editor.framesRun();
    while (!pointOfText("Render.Output.Heading") && editor.framesRun() < chosen + 600)
        steer(1);
    ASSERT_TRUE(pointOfText("Render.Output.Heading")) << "the chosen camera's size block";
    EXPECT_TRUE(pointOfText("Render.Output.Width"));
    EXPECT_FALSE(pointOfText("Render.Output.UseCustomResolution")) << "only Capture mode switches the size";
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-view-list-camera-chosen"));
}

TEST_F(HeadsetPaletteInEditor, ThePalettesAddCameraFollowsTheNewCameraWhoseLensTheRayThenChangesAsOneStep) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    gui().setSupportMenu(AppMode::Model, SupportMenu::Viewport);
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    EXPECT_FALSE(editor.core().camera().possessedNode());

    // The add button stands on the row of the list of the window's views.
    const std::string& list = wqt::lookup("Setting.Camera.CameraPreview");
    const auto addButton = [&]() -> std::optional<Vec3> {
        const zgui::DrawList& drawn = gui().lastFrame();
        const auto row = std::ranges::find_if(
            drawn.items, [&](const zgui::DrawItem& item) { return item.space && item.text.text.text() == list; });
        if (row == drawn.items.end()) return std::nullopt;
        return palettePointOn([&](const zgui::DrawItem& item) {
            return item.look.icon == SvgIcon::Plus && item.space == row->space &&
                   std::abs(item.contentBox.center().y - row->contentBox.center().y) < row->borderBox.height();
        });
    };
    const std::optional<Vec3> add = addButton();
    ASSERT_TRUE(add) << "the viewport panel on the palette offers a new camera";
    const size_t steps = document.undoStack().top();
    aimAt(*add);
    pullTrigger();

    const NodeRef added = document.graph().resolve(document.lastAddedCamera);
    ASSERT_TRUE(added) << "the press added a camera";
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    EXPECT_EQ(document.undoStack().newestApplied()->name(), "Add Camera");
    EXPECT_TRUE(editor.core().camera().possessedNode().isSameHandle(added)) << "the window follows the new camera";
    const std::string name = document.graph().getDisplayName(added).text();
    EXPECT_TRUE(palettePointOn([&](const zgui::DrawItem& item) { return item.text.text.text() == name; }))
        << "the list shows the new camera";

    // The followed camera's lens stands on the palette; its projection switch is the document's, one step a change.
    ASSERT_EQ(document.graph().getCameraConfig(added).camType, CameraType::Perspective);
    const std::optional<Vec3> perspective = pointOfText("Setting.Camera.Perspective");
    ASSERT_TRUE(perspective) << "the lens of the followed camera";
    aimAt(*perspective);
    pullTrigger();
    EXPECT_EQ(document.graph().getCameraConfig(added).camType, CameraType::Orthographic);
    EXPECT_EQ(editor.core().camera().getCameraConfig().camType, CameraType::Orthographic)
        << "the window looks through the changed lens";
    EXPECT_EQ(document.undoStack().top(), steps + 2);
    EXPECT_EQ(document.undoStack().newestApplied()->name(), "Viewport UI");
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-palette-added-camera"));
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.graph().getCameraConfig(added).camType, CameraType::Perspective);
}

TEST_F(HeadsetPaletteInEditor, InHeadlessModeACameraThatTheControllerCarriesShowsWhatItSeesInTheWindow) {
    // The headset shows nothing: the window is where the controllers' scene is seen.
    settings::fakeHeadless.set(true);
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse());
    ASSERT_NO_FATAL_FAILURE(carryACamera());
    CameraHoverPreview& preview = editor.core().cameraPreview();
    const Texture* picture = preview.target()->colorTexture();
    const zgui::DrawList& list = gui().lastFrame();
    const auto shown = std::ranges::find_if(
        list.items, [&](const zgui::DrawItem& item) { return item.look.picture.texture == picture && !item.space; });
    ASSERT_NE(shown, list.items.end()) << "the picture is drawn flat in the window";
    EXPECT_GT(windowBoxOf(*shown).size().y, 0);
    const PixelImage seen = readPixels(*picture);
    EXPECT_FALSE(pixelNear(seen.at(seen.width / 2, seen.height / 2), seen.at(2, seen.height / 2), 0.02f))
        << "the ball stands in the middle of what the camera sees";

    trigger = 0;
    steer(4);
    EXPECT_FALSE(findDrawn([&](const zgui::DrawItem& item) { return item.look.picture.texture == picture; }));
}

TEST_F(HeadsetPaletteInEditor, WhileTheHeadsetShowsTheSceneACameraThatTheMouseMovesIsPreviewedOnTheHandAlone) {
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse());
    Editor& document = editor.core().editor();
    NodeRef camera;
    if (auto group = EditorXaGroup::open(document, "Add camera"))
        camera = document.addCamera(*group, Pose::fromPosition({0, -0.4f, 0}), CameraConfig::perspective());
    ASSERT_TRUE(camera);
    // The mouse takes the camera by its body and carries it.
    BrushState& brush = *editor.core().coordinator()->toolShared().brushState;
    const PlacementMode desktopPlacement = brush.placementMode(false);
    brush.setPlacement(false, PlacementMode::Free);
    // The headset still shows the scene, but another program has taken its input: the window keeps its desk, whose
    // view the mouse works in. While the headset has the focus, the window has only its menus.
    gVrUtil->m_sessionState = XR_SESSION_STATE_VISIBLE;
    ScriptedUser& user = editor.user();
    user.moveTo(editor.pixelNear({0, -0.45f, 0}));
    steer(4);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    ASSERT_EQ(document.hoverState().inScopeHit.node, camera);
    user.press(MouseButton::Left);
    steer(2);
    for (int step = 1; step <= 6; ++step) {
        user.moveTo(editor.pixelNear({0.1f * float(step) / 6, -0.45f, 0}));
        steer(1);
    }
    steer(2);
    const CameraHoverPreview& preview = editor.core().cameraPreview();
    ASSERT_TRUE(preview.active && preview.target()) << "the carried camera is previewed";
    const Texture* picture = preview.target()->colorTexture();
    const zgui::DrawList& list = gui().lastFrame();
    const auto shownIn = [&](std::optional<zgui::SpaceKind> kind) {
        return std::ranges::count_if(list.items, [&](const zgui::DrawItem& item) {
            if (item.look.picture.texture != picture) return false;
            return kind ? item.space && list.spaces[size_t(*item.space)].kind == *kind : !item.space;
        });
    };
    EXPECT_EQ(shownIn(zgui::SpaceKind::PrimaryHand), 1) << "on the primary hand, where the headset shows it";
    EXPECT_EQ(shownIn(std::nullopt), 0) << "not flat in the window as well";
    savePng(*editor.app().offscreenWindow()->colorTexture(), "headset-visible-mouse-carries-camera-window");
    user.release(MouseButton::Left);
    steer(2);
    gVrUtil->m_sessionState = XR_SESSION_STATE_FOCUSED;
    brush.setPlacement(false, desktopPlacement);
}

TEST_F(HeadsetPaletteInEditor, TheMouseTakingTheInputBackShowsTheApplyButtonOfTheDesksPlacementFromItsFirstFrame) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    ASSERT_NE(coordinator.currentToolName(), ToolName::Move) << "a tool that the apply button applies";
    BrushState& brush = *coordinator.toolShared().brushState;
    const PlacementMode desk = brush.placementMode(false), hands = brush.placementMode(true);
    // The hands' brush waits on the gizmo, the desk's follows the pointer.
    brush.setPlacement(true, PlacementMode::Gizmo);
    brush.setPlacement(false, PlacementMode::Free);
    // The headset shows the scene without its input, so the window keeps its desk for the mouse.
    gVrUtil->m_sessionState = XR_SESSION_STATE_VISIBLE;
    steer(4);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    const std::string& apply = wqt::lookup("ActionsMenu.Booleans.BooleanApply");
    const auto applyInWindow = [&] {
        return findDrawn([&](const zgui::DrawItem& item) { return !item.space && item.text.text.text() == apply; })
            .has_value();
    };

    // The window's interface is drawn before the tools see that the mouse has the input.
    editor.user().moveTo(editor.pixelNear({0.2f, 0, 0}));
    int deskFrames = 0;
    for (int frame = 0; frame < kLongestStep && deskFrames < 3; ++frame) {
        steer(1);
        if (!inputBinder().isDown(NamedInput::PointerInputInUse)) continue;
        ++deskFrames;
        EXPECT_FALSE(applyInWindow()) << "desk frame " << deskFrames << " shows the hands' placement";
    }
    ASSERT_EQ(deskFrames, 3) << "the mouse took the input back";
    brush.setPlacement(false, PlacementMode::Gizmo);
    steer(2);
    EXPECT_TRUE(applyInWindow()) << "the desk's own gizmo placement shows it";

    brush.setPlacement(false, desk);
    brush.setPlacement(true, hands);
    gVrUtil->m_sessionState = XR_SESSION_STATE_FOCUSED;
}

TEST_F(HeadsetPaletteInEditor, WhileTheHeadsetHasTheFocusTheWindowKeepsOnlyItsMenusAndThoseOnlyForTheMouse) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const auto inWindow = [](const char* id) {
        const std::string& text = wqt::lookup(id);
        return findDrawn([&](const zgui::DrawItem& item) { return !item.space && item.text.text.text() == text; })
            .has_value();
    };
    // The menus, the header's mode tabs and the bottom bar's scope path.
    const auto bars = [&] {
        return std::array{inWindow("Menu.File.Title"), inWindow("Setting.ModelMode"), inWindow("Scope.Title")};
    };
    using Shown = std::array<bool, 3>;
    EXPECT_EQ(bars(), (Shown{false, false, false})) << "the controllers have the work";

    editor.user().moveTo({200, 200});
    editor.settle();
    editor.user().moveTo({220, 200});
    editor.settle();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    EXPECT_EQ(bars(), (Shown{true, false, false})) << "the mouse has the menus while the headset has the focus";

    raise(Signal::TogglePauseVR);
    steer(4);
    ASSERT_TRUE(App::instance()->vrPaused);
    EXPECT_EQ(bars(), (Shown{true, true, true})) << "paused, the window is the desk's";
    raise(Signal::TogglePauseVR);
    steer(4);
    EXPECT_EQ(bars(), (Shown{false, false, false})) << "shown again, the headset takes the work";
}

TEST_F(HeadsetPaletteInEditor, EachSamplerTakesWhatTheControllersRayMeetsAndNotWhatTheMouseIsOver) {
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse(Editor::kDefaultResolution / 2));
    Editor& document = editor.core().editor();
    const auto resolutionOf = [&](NodeRef layer) {
        return document.graph().getForm(layer)->layer->publishedState()->resolution;
    };
    const float nearResolution = resolutionOf(near);
    ASSERT_NE(resolutionOf(far), nearResolution);
    // The right controller's ray runs through the near ball's centre from 20 cm before it.
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const Ray pointing = editor.core().coordinator()->toolShared().activeApplicator().ray(Pose());
    rightHand.position += roomFromScene.transformPoint({}) - 0.2f * pointing.direction - pointing.origin;
    steer(4);
    int64_t samplingFrame = 0;
    const ToolShared& shared = editor.core().coordinator()->toolShared();
    std::optional<uint32_t> swatch;
    const auto sample = [&](Signal signal, Interaction interaction) {
        raise(signal);
        steer(4);
        EXPECT_TRUE(g_arbiter->isRunning(interaction));
        EXPECT_EQ(document.hoverState().inScopeHit.node, near) << "the sampler hovers what the controller aims at";
        // The hand says which sampler has the trigger; the colour's shows the colour that the ray meets.
        EXPECT_EQ(textOnPrimaryHand("Message.ColorPickerActive"), interaction == Interaction::ColorSample);
        EXPECT_EQ(textOnPrimaryHand("Message.ResolutionPickerActive"), interaction == Interaction::ResolutionSample);
        if (interaction == Interaction::ColorSample) {
            ASSERT_TRUE(shared.sampledColor) << "the ray meets the near ball";
            const uint32_t under = packColorRGBA8(color4(*shared.sampledColor, 1));
            EXPECT_TRUE(drawnOnPrimaryHand([&](const zgui::DrawItem& item) { return item.background == under; }))
                << "a swatch of the colour under the ray";
            swatch = under;
        }
        samplingFrame = lastFrame() + 3;
        captureFrames.insert(samplingFrame);
        steer(6);
        pullTrigger();
        EXPECT_FALSE(g_arbiter->isRunning(interaction));
    };

    // The depth sample focuses where the ray meets the near ball's surface.
    sample(Signal::DepthSample, Interaction::DepthSample);
    EXPECT_NEAR(length(lastDepthSample().point), 0.05f, 0.01f);

    // The colour sample gives the brush the colour that its swatch showed.
    sample(Signal::ColorSample, Interaction::ColorSample);
    ASSERT_TRUE(swatch);
    EXPECT_EQ(packColorRGBA8(color4(shared.brushColorRgb(), 1)), *swatch);
    EXPECT_FALSE(textOnPrimaryHand("Message.ColorPickerActive")) << "the message goes with the sampler";

    // The resolution sample gives the selected far layer the near one's resolution.
    if (auto step = EditorXaGroup::open(document, "Far")) document.selectNode(*step, {far});
    steer(2);
    sample(Signal::ResolutionSample, Interaction::ResolutionSample);
    editor.settle();
    editor.settleSculpting();
    EXPECT_NEAR(resolutionOf(far), nearResolution, 1e-3f * nearResolution);
    EXPECT_EQ(resolutionOf(near), nearResolution);

    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 1000)
        editor.frame();
    keepCapture(folder, samplingFrame, "headset-resolution-sample");
}

TEST_F(HeadsetPaletteInEditor, TheBrushWaitsWhereItWasWhileTheColourOrResolutionSamplerHasTheControllersTip) {
    ASSERT_NO_FATAL_FAILURE(twoBallsUnderTheMouse());
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.setTool(ToolName::Morvane);
    steer(4);
    const ToolShared& shared = coordinator.toolShared();
    // How far the brush goes as the controller moves 4 cm aside.
    const auto brushTravel = [&] {
        const Vec3 before = shared.sceneFromCursor.position;
        rightHand.position += Vec3{0.04f, 0, 0};
        steer(4);
        return distance(shared.sceneFromCursor.position, before);
    };
    ASSERT_GT(brushTravel(), 0.01f) << "the brush follows the controller";

    // The depth sample leaves the brush with the controller; the other two take its tip until the trigger ends them.
    const struct {
        Signal signal;
        Interaction sampler;
        bool brushWaits;
    } cases[] = {{Signal::ColorSample, Interaction::ColorSample, true},
                 {Signal::ResolutionSample, Interaction::ResolutionSample, true},
                 {Signal::DepthSample, Interaction::DepthSample, false}};
    for (const auto& [signal, sampler, brushWaits] : cases) {
        const std::string name = fmt::format("{}", sampler);
        raise(signal);
        steer(4);
        ASSERT_TRUE(g_arbiter->isRunning(sampler)) << name;
        const float travel = brushTravel();
        if (brushWaits)
            EXPECT_EQ(travel, 0) << name;
        else
            EXPECT_GT(travel, 0.01f) << name;
        pullTrigger();
        ASSERT_FALSE(g_arbiter->isRunning(sampler)) << name;
        EXPECT_GT(brushTravel(), 0.01f) << name << ": the brush follows the controller again";
    }
}

TEST_F(HeadsetPaletteInEditor, TheToolsViewerIsTheHeadWhileTheHeadsetShowsTheSceneAlsoWhenTheMouseHasTheInput) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const ToolShared& shared = editor.core().coordinator()->toolShared();
    const auto head = [&] {
        return inputBinder().pose(NamedInput::RugFromScene).inverse() * inputBinder().pose(NamedInput::RugFromHeadset);
    };
    const auto viewerFrom = [&](const Pose& pose) {
        return distance(shared.placementGuide.viewPose.position, pose.position);
    };
    EXPECT_LT(viewerFrom(head()), 1e-4f);
    ASSERT_GT(distance(head().position, editor.core().camera().getPose().position), 0.01f);

    // The mouse takes the input from the controllers; the headset still shows the scene to whoever wears it.
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    steer(2);
    EXPECT_LT(viewerFrom(head()), 1e-4f);

    // A headset that shows nothing leaves the view to the desktop's camera.
    settings::fakeHeadless.set(true);
    steer(2);
    EXPECT_LT(viewerFrom(editor.core().camera().getPose()), 1e-4f);
}

TEST_F(HeadsetPaletteInEditor, AQuickSaveInTheHeadsetThatCannotPutTheSceneInPlaceIsToldUntilSeen) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    ScriptedDialogs dialogs;
    Editor& document = editor.core().editor();
    const Path saveFolder = document.getSaveFolder();
    const size_t scenesBefore = saveFolder.listFiles("*.zelt").size();
    // The disk refuses the new document its name.
    const platform::FileOperationHook refuse([](platform::FileOperation operation, std::string_view path) {
        return operation != platform::FileOperation::Rename || !path.ends_with(".zelt");
    });
    const auto failureShown = [] {
        return std::ranges::any_of(GuiToaster::instance().queue(), [](const GuiToaster::Toast& toast) {
            return toast.variant == ToastVariant::Negative && toast.length == ToastLength::UntilDismissed;
        });
    };
    ASSERT_FALSE(failureShown());
    raise(Signal::QuickSave);
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         !failureShown() && std::chrono::steady_clock::now() < deadline;)
        editor.waitingFrame();
    ASSERT_TRUE(failureShown()) << "a failed quick save went untold";
    EXPECT_TRUE(dialogs.requests.empty()) << "a save dialog stood on the desktop";
    EXPECT_EQ(saveFolder.listFiles("*.zelt").size(), scenesBefore);
    EXPECT_EQ(document.documentId().type, EditorDocumentId::Type::Untitled);
    EXPECT_FALSE(std::ranges::any_of(GuiToaster::instance().queue(),
                                     [](const GuiToaster::Toast& toast) { return toast.text.is("File.ToastSaveOk"); }));
}

TEST_F(HeadsetPaletteInEditor, ThePalettesToolButtonsAreLargerThanThoseOfTheOlderPalette) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.setTool(ToolName::Move);
    const auto paint = std::ranges::find_if(coordinator.toolGroups(), [](const ToolGroup& group) {
        return std::ranges::find(group.tools, ToolName::Paint) != group.tools.end();
    });
    ASSERT_NE(paint, coordinator.toolGroups().end());
    const auto icon = SvgIcon(coordinator.tool(paint->shownTool())->iconId());
    // The icon of a group that does not hold the current tool, drawn once on the palette: on its button.
    const auto buttonHeight = [&] {
        const zgui::DrawList& list = gui().lastFrame();
        float height = 0;
        for (const zgui::DrawItem& item : list.items)
            if (item.space && item.look.icon == icon) height = std::max(height, std::abs(item.borderBox.size().y));
        return height;
    };
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_NE(palette(), nullptr);
    const float large = buttonHeight();
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-palette-tool-buttons"));

    settings::vrLegacyPalette.set(true);
    steer(6);
    const float older = buttonHeight();
    settings::vrLegacyPalette.set(false);
    ASSERT_GT(older, 0) << "the older palette shows the group";
    EXPECT_GT(large, older);
}

TEST_F(HeadsetPaletteInEditor, TheToolsGridLaysTheToolButtonsInColumnsAndEachStillChoosesItsTool) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const std::shared_ptr<void> restore(nullptr, [](void*) { settings::vrToolsGrid.set(false); });
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.setTool(ToolName::Move);
    // The icons of the groups that do not hold the current tool, each drawn once on the palette: on its button.
    std::vector<SvgIcon> icons;
    for (const ToolGroup& group : coordinator.toolGroups())
        if (std::ranges::find(group.tools, ToolName::Move) == group.tools.end())
            icons.push_back(SvgIcon(coordinator.tool(group.shownTool())->iconId()));
    ASSERT_GE(icons.size(), 3u);
    // The tools stand at the palette's left edge; an icon may show again further right, as the tool panel's own.
    const auto columns = [&] {
        std::vector<std::optional<float>> lefts(icons.size());
        for (const zgui::DrawItem& item : gui().lastFrame().items) {
            const auto icon = std::ranges::find(icons, item.look.icon);
            if (!item.space || icon == icons.end()) continue;
            std::optional<float>& left = lefts[size_t(icon - icons.begin())];
            left = std::min(left.value_or(FLT_MAX), item.borderBox.min.x);
        }
        std::vector<float> distinct;
        for (const std::optional<float>& left : lefts) {
            EXPECT_TRUE(left) << "every tool group has its button";
            if (left && std::ranges::find(distinct, *left) == distinct.end()) distinct.push_back(*left);
        }
        return distinct.size();
    };
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    EXPECT_EQ(columns(), 1u);

    settings::vrToolsGrid.set(true);
    steer(6);
    EXPECT_EQ(columns(), 3u);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-palette-tools-grid"));
    const auto flatten = SvgIcon(coordinator.tool(ToolName::Flatten)->iconId());
    ASSERT_NO_FATAL_FAILURE(pressIcon(flatten));
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Flatten);
    paletteHeld = false;
    steer(3);
}

TEST_F(HeadsetPaletteInEditor, TheOlderPalettesActionsTabSwitchesTheReferenceImagesOff) {
    settings::vrLegacyPalette.set(true);
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const Editor& document = editor.core().editor();
    ASSERT_TRUE(document.showRefArt);
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_NE(palette(), nullptr);
    const auto press = [&](std::optional<Vec3> point, const char* what) {
        ASSERT_TRUE(point) << what << " is on the palette";
        aimAt(*point);
        pullTrigger();
    };
    ASSERT_NO_FATAL_FAILURE(press(pointOfText("ActionsMenu.TopHeader"), "the actions tab"));
    ASSERT_NO_FATAL_FAILURE(press(pointOfIcon(SvgIcon::VisibleOn), "the visibility page's tab"));
    const std::optional<Vec3> refArt = pointOfText("Setting.ShowRefArt");
    ASSERT_TRUE(refArt) << "the visibility page shows the reference images' switch";
    aimAt(*refArt);
    const int64_t aimed = lastFrame() + 3;
    captureFrames.insert(aimed);
    steer(6);
    pullTrigger();
    EXPECT_FALSE(document.showRefArt);
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    keepCapture(folder, aimed, "headset-actions-visibility");
    settings::vrLegacyPalette.set(false);
}

std::vector<SoundEvent> g_heardOnThePalette;

TEST_F(HeadsetPaletteInEditor, TheOlderPalettesPrimaryStickTurnsItsPageAndEachTurnIsHeardOnce) {
    settings::vrLegacyPalette.set(true);
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        settings::vrLegacyPalette.set(false);
        setSoundEventObserver(nullptr);
    });
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const auto showsActions = [&] { return pointOfText("ActionsMenu.ActionsHeader").has_value(); };
    ASSERT_FALSE(showsActions()) << "the palette opens on the tools";
    g_heardOnThePalette.clear();
    setSoundEventObserver([](SoundEvent event) { g_heardOnThePalette.push_back(event); });
    const auto pages = [] { return std::ranges::count(g_heardOnThePalette, SoundEvent::PALETTE_MENU_MAIN_PAGE); };
    const auto push = [&](float aside) {
        stickAside = aside;
        steer(4);
        stickAside = 0;
        steer(4);
    };

    push(-1);
    EXPECT_TRUE(showsActions()) << "left of the tools lie the actions";
    EXPECT_EQ(pages(), 1);
    push(1);
    EXPECT_FALSE(showsActions()) << "right of the actions lie the tools";
    EXPECT_EQ(pages(), 2);
    // The trigger on the tab that is already shown turns nothing.
    const std::optional<Vec3> toolsTab = pointOfText("Tool.Panel.Name");
    ASSERT_TRUE(toolsTab) << "the tools' tab is on the palette";
    ASSERT_NO_FATAL_FAILURE(aimAt(*toolsTab));
    pullTrigger();
    EXPECT_FALSE(showsActions());
    EXPECT_EQ(pages(), 2);
}

TEST_F(HeadsetPaletteInEditor, TheSupportStickPushedLeftUndoesAndRightRedoesAndEachSaysSoOrThatItCannot) {
    const std::shared_ptr<void> restore(nullptr, [](void*) { setSoundEventObserver(nullptr); });
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    document.undoStack().clear();
    const std::vector<NodeRef> clay = addLayersWithClay({"Clay"});
    ASSERT_EQ(clay.size(), 1u);
    const auto hasClay = [&] { return document.graph().contains(clay.front()); };
    ASSERT_TRUE(hasClay());
    ASSERT_TRUE(document.undoStack().canUndo());
    ASSERT_FALSE(document.undoStack().canRedo());

    g_heardOnThePalette.clear();
    setSoundEventObserver([](SoundEvent event) { g_heardOnThePalette.push_back(event); });
    const auto push = [&](float aside) {
        g_heardOnThePalette.clear();
        supportStickAside = aside;
        steer(4);
        supportStickAside = 0;
        steer(4);
        return std::vector<SoundEvent>(g_heardOnThePalette);
    };
    // For a right-handed user the support stick's left is undo and its right redo; one push takes one step.
    const struct {
        float aside;
        bool clay;
        SoundEvent heard;
        const char* what;
    } pushes[] = {{-1, false, SoundEvent::MISC_UNDO, "undo"},
                  {-1, false, SoundEvent::MISC_BLOCKED, "undo with nothing left to undo"},
                  {1, true, SoundEvent::MISC_REDO, "redo"},
                  {1, true, SoundEvent::MISC_BLOCKED, "redo with nothing left to redo"}};
    for (const auto& [aside, expected, heard, what] : pushes) {
        SCOPED_TRACE(what);
        const std::vector<SoundEvent> sounds = push(aside);
        EXPECT_EQ(hasClay(), expected);
        EXPECT_EQ(std::ranges::count(sounds, heard), 1);
    }
}

TEST_F(HeadsetPaletteInEditor, TheMousesPointerHidesWhileTheControllersHaveTheUserAndShowsWhenTheMouseMoves) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Window& window = PlatformWindowManager::instance()->window();
    editor.frame();
    EXPECT_EQ(window.cursorMode(), CursorMode::Hidden);
    editor.user().moveTo({100, 100});
    editor.settle();
    editor.user().moveTo({200, 200});
    editor.settle();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    EXPECT_EQ(window.cursorMode(), CursorMode::Normal);
    // A pull of the trigger gives the work back to the controllers, and the pointer goes again.
    pullTrigger();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    EXPECT_EQ(window.cursorMode(), CursorMode::Hidden);
}

TEST_F(HeadsetPaletteInEditor, WhileTheHeadsetShowsTheSceneTheEditorModelsAndTheOtherModesWaitForTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Core& core = editor.core();
    EXPECT_EQ(core.appMode(), AppMode::Model);
    raise(Signal::ChangeMode, AppMode::Export);
    steer(2);
    EXPECT_EQ(core.appMode(), AppMode::Model) << "the headset shows the scene";

    // Paused, the headset shows nothing, and the desktop chooses the mode again.
    raise(Signal::TogglePauseVR);
    steer(4);
    ASSERT_TRUE(App::instance()->vrPaused);
    EXPECT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse)) << "a paused headset leaves the work to the desk";
    pullTrigger();
    EXPECT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse)) << "and its controllers do not take it back";
    raise(Signal::ChangeMode, AppMode::Export);
    steer(2);
    EXPECT_EQ(core.appMode(), AppMode::Export);

    // Shown again, the scene is modelled, and the palette offers the model's panels.
    raise(Signal::TogglePauseVR);
    steer(4);
    ASSERT_FALSE(App::instance()->vrPaused);
    EXPECT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse)) << "the headset's view takes the work again";
    EXPECT_EQ(core.appMode(), AppMode::Model);
    addAssets({{0.f, "Chair"}});
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    EXPECT_FALSE(pointOfText("Label.SupportAssets")) << "the asset panel is the Export mode's";
}

TEST_F(HeadsetPaletteInEditor, InHeadlessModeWithCtrlHeldTheTriggerChoosesASecondAssetOnThePaletteBesideTheFirst) {
    // The headset shows nothing, and the controllers work the scene that the window shows, in any mode.
    settings::fakeHeadless.set(true);
    ASSERT_NO_FATAL_FAILURE(startSession());
    Editor& document = editor.core().editor();
    const std::vector<NodeRef> assetNodes = addAssets({{-0.3f, "Chair"}, {0.3f, "Table"}});
    ASSERT_EQ(assetNodes.size(), 2u);
    raise(Signal::ChangeMode, AppMode::Export);
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    ASSERT_EQ(editor.core().appMode(), AppMode::Export);
    EXPECT_TRUE(pointOfText("Label.SupportAssets")) << "the palette shows the Export mode's panel";

    // A swatch stands over its asset's name.
    const auto swatchOf = [&](const char* name) {
        const zgui::DrawList& list = gui().lastFrame();
        const auto label = std::ranges::find_if(list.items, [&](const zgui::DrawItem& item) {
            return item.space && std::strcmp(item.text.text.text(), name) == 0;
        });
        EXPECT_NE(label, list.items.end()) << name << " is on the palette";
        const Vec2 under = label == list.items.end() ? Vec2() : label->borderBox.center();
        return palettePointOn([under](const zgui::DrawItem& item) {
            const Vec2 size = item.borderBox.size();
            return std::abs(std::abs(size.x) - 74) < 1 && std::abs(std::abs(size.y) - 74) < 1 &&
                   std::abs(item.borderBox.center().x - under.x) < 1 && item.borderBox.center().y > under.y;
        });
    };
    const auto chosen = [&] {
        return std::vector<bool>{document.graph().getAssetRecord(assetNodes[0])->isChosen,
                                 document.graph().getAssetRecord(assetNodes[1])->isChosen};
    };
    const auto press = [&](const char* name, bool ctrl) {
        const std::optional<Vec3> swatch = swatchOf(name);
        ASSERT_TRUE(swatch) << name;
        aimAt(*swatch);
        if (ctrl) editor.user().press(KeyCode::LeftCtrl);
        pullTrigger();
        if (ctrl) editor.user().release(KeyCode::LeftCtrl);
        steer(2);
    };
    press("Chair", false);
    EXPECT_EQ(chosen(), (std::vector<bool>{true, false}));
    press("Table", true);
    EXPECT_EQ(chosen(), (std::vector<bool>{true, true})) << "with Ctrl held the trigger adds to the chosen";
    press("Table", true);
    EXPECT_EQ(chosen(), (std::vector<bool>{true, false})) << "and takes a chosen one out";
    press("Table", false);
    EXPECT_EQ(chosen(), (std::vector<bool>{false, true})) << "without it, the pressed asset is the only one";
}

TEST_F(HeadsetPaletteInEditor, ThePrimaryHandsMessagesStandAheadOfItsControllerAndALittleAboveIt) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    // Held up before the eyes and turned towards them, as the palette's hand is.
    rightHand = Pose{
        normalize(quatFromAxisAngle({0, 0, 1}, 0.3f) * quatFromAxisAngle({1, 0, 0}, 1.2f)), {0.1f, 0.4f, -0.1f}, 1};
    showToast(ToastVariant::Informative, "Toast.VR.HeadlessReminder");
    steer(4);
    const std::vector<SpatialSurface>& surfaces = gui().spatialSurfaces();
    const auto hand = std::ranges::find_if(
        surfaces, [](const SpatialSurface& surface) { return surface.placement.kind == zgui::SpaceKind::PrimaryHand; });
    ASSERT_NE(hand, surfaces.end());
    // Ten centimetres ahead of the controller and two above it, in the controller's own axes.
    const Pose controller = inputBinder().pose(NamedInput::RugFromPrimaryDevice);
    const Vec3 expected = controller.position + controller.rotation.rotate(Vec3{0, 0.1f, 0.02f});
    EXPECT_LT(length(hand->rugFromSurface.position - expected), 1e-4f);
    EXPECT_GT(std::abs(dot(hand->rugFromSurface.rotation, controller.rotation)), 1 - 1e-5f) << "turned as the hand";

    ASSERT_NO_FATAL_FAILURE(keepLook("headset-primary-hand-toast"));
}

TEST_F(HeadsetPaletteInEditor, WhileTheHeadsetShowsNothingTheInterfacesViewerIsTheDesktopCameraWhereTheSceneStands) {
    settings::fakeHeadless.set(true);
    ASSERT_NO_FATAL_FAILURE(startSession());
    holdSupportHand();
    paletteHeld = true;
    steer(4);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    Core& core = editor.core();
    core.grabCamera().setScenePose(Pose{normalize(quatFromAxisAngle({0, 0, 1}, 0.5f)), {0.1f, 0.6f, -0.2f}, 2});
    editor.frame();
    const Pose scene = core.grabCamera().scenePose(), camera = core.camera().getPose();
    const Pose head = core.interfacePoses().head;
    const Vec3 expected = scene.transformPoint(camera.position);
    EXPECT_GT(length(expected - camera.position), 0.05f) << "the scene has been carried away from the room's origin";
    EXPECT_LT(length(head.position - expected), 1e-4f);
    EXPECT_NEAR(head.scale, scene.scale * camera.scale, 1e-5f);
}

TEST_F(HeadsetPaletteInEditor, BelowTheToolsThePalettePutsTheHandsBrushOnSurfacesOrFree) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_NE(palette(), nullptr);
    const Coordinator& coordinator = *editor.core().coordinator();
    const BrushState& brush = *coordinator.toolShared().brushState;
    // The hand holds the brush free; the desktop's placement is the mouse's own.
    ASSERT_EQ(brush.placementMode(true), PlacementMode::Free);
    const PlacementMode desktop = brush.placementMode(false);
    for (const auto& [icon, mode] :
         {std::pair{SvgIcon::ConstraintSurface, PlacementMode::Surface},
          std::pair{SvgIcon::Gizmo, PlacementMode::Gizmo}, std::pair{SvgIcon::Hand, PlacementMode::Free}}) {
        const std::optional<Vec3> choice = pointOfIcon(icon);
        ASSERT_TRUE(choice) << "the palette offers " << int(icon);
        aimAt(*choice);
        pullTrigger();
        EXPECT_EQ(brush.placementMode(true), mode);
        EXPECT_EQ(brush.placementMode(false), desktop);
    }
}

TEST_F(HeadsetPaletteInEditor,
       ThePalettesLocksHoldAStrokeToTheAxisOrThePlaneWhereTheTriggerWasPulledAndItsAngleSnapTurnsIt) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    const ToolShared& tools = coordinator.toolShared();
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    ASSERT_EQ(tools.brushState->placementMode(true), PlacementMode::Free);
    Coordinator::SnapOptions& constraints = coordinator.snapOptions();
    // The hand goes off on a slant, which a lock along the line or across it takes apart.
    const Vec3 slant{0.01f, 0.005f, 0.0075f};
    for (const bool line : {true, false}) {
        SCOPED_TRACE(line ? "the line" : "the plane");
        constraints = {.lineLockOn = line, .planeLockOn = !line};
        rightHand = kRestingHand;
        steer(4);
        // Until the trigger is pulled the stroke follows the hand, which is where the lock then holds it.
        const Pose anchor = tools.snappedStrokePose;
        const Vec3 axis = anchor.rotation.rotate({0, 0, anchor.scaleSign()});
        trigger = 1;
        steer(2);
        for (int step = 1; step <= 6; ++step) {
            rightHand.position += slant;
            steer(2);
            const Pose& locked = tools.snappedStrokePose;
            const Vec3 off = locked.position - anchor.position;
            const float along = dot(off, axis);
            EXPECT_LT(length(line ? off - along * axis : along * axis), 1e-5f) << step;
            EXPECT_NEAR(std::abs(dot(locked.rotation, anchor.rotation)), 1, 1e-6f) << step;
            EXPECT_EQ(locked.scale, anchor.scale) << step;
        }
        EXPECT_GT(distance(tools.snappedStrokePose.position, anchor.position), 0.01f) << "the stroke went along";
        if (line) ASSERT_NO_FATAL_FAILURE(keepLook("headset-line-lock"));
        trigger = 0;
        steer(4);
        // Let go, the stroke follows the hand again, off the line or the plane.
        const Vec3 free = tools.snappedStrokePose.position - anchor.position;
        const float freeAlong = dot(free, axis);
        EXPECT_GT(length(line ? free - freeAlong * axis : freeAlong * axis), 1e-3f);
    }

    // The angle snap turns the stroke in eighths of a turn about the layer's axes, which the hand's own turn is not.
    Pose sceneFromLayer;
    ASSERT_TRUE(editor.core().editor().getActiveLayer(&sceneFromLayer));
    const auto onSteps = [&] {
        const Quat inLayer = sceneFromLayer.rotation.inverse() * tools.snappedStrokePose.rotation;
        return std::abs(dot(snapRotation(inLayer, 8), inLayer)) > 1 - 1e-6f;
    };
    constraints = {};
    rightHand = {normalize(quatFromAxisAngle(normalize(Vec3{1, 2, 3}), 0.3f) * kRestingHand.rotation),
                 kRestingHand.position, 1};
    steer(4);
    ASSERT_FALSE(onSteps()) << "the hand is turned off the steps";
    constraints = {.rotationSnapOn = true, .rotationSnapSteps = 8};
    steer(4);
    EXPECT_TRUE(onSteps());
}

TEST_F(HeadsetPaletteInEditor, TheLocksGuideRunsAlongTheStrokeOfItsOwnFrameWhileTheHandTurnsWithTheTriggerReleased) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    const ToolShared& tools = coordinator.toolShared();
    ASSERT_EQ(tools.brushState->placementMode(true), PlacementMode::Free);
    Coordinator::SnapOptions& constraints = coordinator.snapOptions();
    // The directions of the segments that the frame drew centred on the stroke pose, read before the frame renders.
    const auto guidesOfNextFrame = [&] {
        std::vector<Vec3> directions;
        Pose stroke;
        mainThreadExecutor().add([&] {
            stroke = tools.snappedStrokePose;
            const PrimitiveList& list =
                PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Opaque);
            for (size_t index = 0; index + 1 < list.lineIndices.size(); index += 2) {
                const Vec3 a = list.vertices[list.lineIndices[index]].position;
                const Vec3 b = list.vertices[list.lineIndices[index + 1]].position;
                if (distance(0.5f * (a + b), stroke.position) < 1e-5f && distance(a, b) > 0)
                    directions.push_back(normalize(a - b));
            }
        });
        editor.frame();
        return std::pair{stroke, directions};
    };
    const Quat turns[] = {normalize(quatFromAxisAngle({1, 0, 0}, 0.5f)), normalize(quatFromAxisAngle({0, 1, 0}, -0.8f)),
                          normalize(quatFromAxisAngle({0, 0, 1}, 0.7f))};
    for (const bool line : {true, false}) {
        SCOPED_TRACE(line ? "the line" : "the plane");
        constraints = {.lineLockOn = line, .planeLockOn = !line};
        rightHand = kRestingHand;
        steer(4);
        for (const Quat& turn : turns) {
            rightHand.rotation = turn * kRestingHand.rotation;
            headset.setScript(script());
            // The hand's new turn reaches the stroke within a few frames; each of them must show its own axes.
            for (int frame = 0; frame < 3; ++frame) {
                const auto [stroke, drawn] = guidesOfNextFrame();
                const float sign = stroke.scaleSign();
                const std::vector<Vec3> expected = line ? std::vector<Vec3>{stroke.rotation.rotate({0, 0, sign})}
                                                        : std::vector<Vec3>{stroke.rotation.rotate({sign, 0, 0}),
                                                                            stroke.rotation.rotate({0, sign, 0})};
                ASSERT_EQ(drawn.size(), expected.size()) << frame;
                for (size_t axis = 0; axis < expected.size(); ++axis)
                    EXPECT_NEAR(std::abs(dot(drawn[axis], expected[axis])), 1, 1e-4f) << frame << ", axis " << axis;
            }
        }
    }
    constraints = {};
}

TEST_F(HeadsetPaletteInEditor, TheFileMenuStandsBeforeThePaletteAndARayFromAboveTakesTheSwitchThatItMeets) {
    while (!gVrUtil->isSessionVisible() && editor.framesRun() < 200)
        editor.frame();
    ASSERT_TRUE(gVrUtil->isSessionVisible());
    steer(10);
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_NE(palette(), nullptr);
    const std::optional<Vec3> fileMenu = pointOfIcon(SvgIcon::Hamburger);
    ASSERT_TRUE(fileMenu);
    aimAt(*fileMenu);
    pullTrigger();
    rightHand = kRestingHand;
    steer();
    const std::optional<Vec3> upright = pointOfText("Preferences.Spatial.KeepSceneUpright");
    ASSERT_TRUE(upright) << "the file menu opened";
    // The menu floats in front of the palette's face, by more than the 12 units of its lift.
    const Vec3 lift = palette()->rugFromSurface.inverseTransformPoint(*upright) -
                      palette()->rugFromSurface.inverseTransformPoint(*fileMenu);
    EXPECT_GT(lift.z, 12);
    const int64_t shownFrame = lastFrame() + 3;
    captureFrames.insert(shownFrame);
    steer(6);

    // Aimed steeply down at the switch, the ray crosses the palette's own face some 24 units lower.
    const Pose& surface = palette()->rugFromSurface;
    ASSERT_FALSE(settings::spatialKeepSceneUpright.get());
    aimAt(*upright, normalize(surface.zAxis() + 1.2f * surface.yAxis()));
    pullTrigger();
    EXPECT_TRUE(settings::spatialKeepSceneUpright.get());

    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(shownFrame) + ".png"),
                               images.toString() + "/headset-file-menu.png",
                               std::filesystem::copy_options::overwrite_existing);
}

/// A grey picture of 64 × 32 pixels, for a reference image.
Path writePicture(const std::filesystem::path& file) {
    const Path picture = Path::external(file.string());
    Image pixels({.format = PixelFormat::RGBA8, .width = 64, .height = 32});
    for (std::byte& byte : pixels.storage())
        byte = std::byte{200};
    EXPECT_TRUE(writePng(pixels, picture));
    return picture;
}

TEST_F(HeadsetPaletteInEditor, AGrabbedReferenceImageFollowsTheHandAndOneUndoPutsItBack) {
    // A picture to hang in the room, read as the document reads it.
    const Path picture = writePicture(folder / "reference.png");
    ASSERT_NO_FATAL_FAILURE(hangPictures(std::span(&picture, 1)));
    Editor& document = editor.core().editor();
    const Pose placed = document.refArt.refArts.front().parentFromLocal;

    // The image hangs where its pose puts it, in the room's interface units.
    const float metresPerUnit = spatialGuiScale();
    const Vec3 centre = placed.position * metresPerUnit;
    const Vec3 facing = placed.rotation.rotate(Vec3::unitZ());
    paletteHeld = true;
    const int64_t shownFrame = lastFrame() + 3;
    captureFrames.insert(shownFrame);
    steer(6);
    aimAt(centre, facing);
    EXPECT_FALSE(gui().isOutOfReach()) << "the ray rests on the picture";

    // Held with the trigger, it follows the hand 10 cm to the right, and stays there when let go.
    const size_t steps = document.undoStack().top();
    trigger = 1;
    steer(3);
    rightHand.position += Vec3(0.1f, 0, 0);
    // The hand's smoothing follows a move at 0.591 Hz: 6 % of the way a frame.
    steer(150);
    EXPECT_TRUE(document.refArt.refArts.front().moving);
    EXPECT_NEAR((document.refArt.refArts.front().moveOffset.position.x) * metresPerUnit, 0.1f, 1e-3f);

    // The thumbstick pushed full up enlarges it by e^0.05 a frame, about where the hand holds it.
    stick = 1;
    steer(6);
    const float before = document.refArt.refArts.front().moveOffset.scale;
    editor.frame();
    EXPECT_NEAR(document.refArt.refArts.front().moveOffset.scale / before, std::exp(0.05f), 1e-4f);
    // Pushed part of the way, it grows by the share of the push beyond the stick's rest: 0.55 is half of the way past
    // the controller's own dead zone, and that half is two sevenths of the way past the gesture's.
    const auto growthAt = [&](float push) {
        stick = push;
        steer(3);
        const float from = document.refArt.refArts.front().moveOffset.scale;
        editor.frame();
        return document.refArt.refArts.front().moveOffset.scale / from;
    };
    EXPECT_NEAR(growthAt(0.55f), std::exp(0.05f * 2 / 7), 1e-4f);
    EXPECT_FLOAT_EQ(growthAt(0.3f), 1) << "within the gesture's dead zone";
    stick = 0;
    steer(4);
    const float grown = document.refArt.refArts.front().moveOffset.scale;
    EXPECT_GT(grown, std::exp(0.2f));

    trigger = 0;
    steer(4);
    const RefArt& image = document.refArt.refArts.front();
    EXPECT_FALSE(image.moving);
    EXPECT_FLOAT_EQ(image.parentFromLocal.scale, grown * placed.scale);
    EXPECT_EQ(document.undoStack().top(), steps + 1) << "the move is one step";
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.refArt.refArts.front().parentFromLocal.position, placed.position);

    // Kept for a look: the picture ahead in both eyes, the palette low on the left.
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(shownFrame) + ".png"),
                               images.toString() + "/headset-reference-image.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HeadsetPaletteInEditor, AGrabbedReferenceImageTrailsASlideOfTheHandButKeepsUpWithAQuickTurn) {
    const Path picture = writePicture(folder / "reference.png");
    ASSERT_NO_FATAL_FAILURE(hangPictures(std::span(&picture, 1)));
    Editor& document = editor.core().editor();
    const Pose placed = document.refArt.refArts.front().parentFromLocal;
    const float metresPerUnit = spatialGuiScale();
    paletteHeld = true;
    steer(6);
    aimAt(placed.position * metresPerUnit, placed.rotation.rotate(Vec3::unitZ()));
    trigger = 1;
    steer(3);
    ASSERT_TRUE(document.refArt.refArts.front().moving);

    // The share of the way that the steadied hand goes in a frame, at a cutoff in hertz.
    const float seconds = inputBinder().frameDeltaSeconds();
    const auto shareAt = [seconds](float hertz) { return 1 / (1 + 1 / (6.2831855f * hertz * seconds)); };
    const auto offset = [&] { return document.refArt.refArts.front().moveOffset; };
    const Pose held = rightHand;

    // A slide does not turn the hand, and the image follows it at the grab's cutoff at rest, 0.591 Hz, frame by frame.
    rightHand.position += Vec3(0.1f, 0, 0);
    const float atRest = shareAt(0.591f);
    for (int frame = 1; frame <= 3; ++frame) {
        steer(1);
        EXPECT_NEAR(offset().position.x * metresPerUnit, 0.1f * (1 - std::pow(1 - atRest, float(frame))), 1e-4f)
            << frame;
    }

    // A quick turn of 0.3 radians raises the cutoff by 100 Hz for each radian of the smoothed turn, whose own cutoff
    // is 1 Hz: the image turns several times the share of the way that it slid.
    rightHand = held;
    steer(200);
    const Quat before = offset().rotation;
    rightHand.rotation = normalize(quatFromAxisAngle(held.rotation.rotate(Vec3::unitZ()), 0.3f) * held.rotation);
    steer(1);
    const float turned = rotationAngle(offset().rotation * before.conjugate()) / 0.3f;
    EXPECT_NEAR(turned, shareAt(0.591f + 100 * shareAt(1) * 0.3f), 2e-3f);
    EXPECT_GT(turned, 4 * atRest);
    steer(200);
    EXPECT_NEAR(rotationAngle(offset().rotation * before.conjugate()), 0.3f, 1e-3f) << "and it settles on the hand";
    EXPECT_TRUE(document.refArt.refArts.front().moving);
}

TEST_F(HeadsetPaletteInEditor, AReferenceImageHeldWhenTheControllersLoseTheWorkStaysWhereTheHandTookItAsOneStep) {
    const Path picture = writePicture(folder / "reference.png");
    ASSERT_NO_FATAL_FAILURE(hangPictures(std::span(&picture, 1)));
    Editor& document = editor.core().editor();
    const Pose placed = document.refArt.refArts.front().parentFromLocal;
    const float metresPerUnit = spatialGuiScale();
    const RefArt& image = document.refArt.refArts.front();
    paletteHeld = true;
    steer(6);
    aimAt(placed.position * metresPerUnit, placed.rotation.rotate(Vec3::unitZ()));

    // Grabs the image and carries it 10 cm to the right; returns how far it went in the image's units.
    const auto carry = [&] {
        trigger = 1;
        steer(3);
        rightHand.position += Vec3(0.1f, 0, 0);
        steer(150);
        EXPECT_TRUE(image.moving);
        const float carried = image.moveOffset.position.x;
        EXPECT_NEAR(carried * metresPerUnit, 0.1f, 1e-3f);
        return carried;
    };
    const auto expectKept = [&](float carried, size_t steps, const char* when) {
        EXPECT_FALSE(image.moving) << when;
        EXPECT_FALSE(document.refArtDragGroup) << when << ": the step is committed";
        EXPECT_NEAR(image.parentFromLocal.position.x - placed.position.x, carried, 1e-3f / metresPerUnit)
            << when << ": the image stays where the hand took it";
        EXPECT_NEAR(image.parentFromLocal.position.y, placed.position.y, 1e-3f / metresPerUnit) << when;
        EXPECT_EQ(document.undoStack().top(), steps + 1) << when << ": the move is one step";
    };

    // Still held when the headset is paused.
    size_t steps = document.undoStack().top();
    float carried = carry();
    raise(Signal::TogglePauseVR);
    steer(4);
    ASSERT_TRUE(App::instance()->vrPaused);
    expectKept(carried, steps, "paused");
    // Shown again with the trigger let go, the image does not go back.
    trigger = 0;
    raise(Signal::TogglePauseVR);
    steer(6);
    ASSERT_FALSE(App::instance()->vrPaused);
    expectKept(carried, steps, "shown again");
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(image.parentFromLocal.position, placed.position);

    // Still held when the mouse takes the work: its pointer is no hand, and the image does not leap after it.
    aimAt(placed.position * metresPerUnit, placed.rotation.rotate(Vec3::unitZ()));
    steps = document.undoStack().top();
    carried = carry();
    editor.user().moveTo({200, 200});
    editor.settle();
    editor.user().moveTo({220, 200});
    editor.settle();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::PointerInputInUse));
    expectKept(carried, steps, "the mouse has the work");
    trigger = 0;
    steer(4);
    expectKept(carried, steps, "let go");
}

TEST_F(HeadsetPaletteInEditor, ASweepSelectsTwoImagesAndGrabbingOneCarriesBoth) {
    const std::array pictures{writePicture(folder / "left.png"), writePicture(folder / "right.png")};
    ASSERT_NO_FATAL_FAILURE(hangPictures(pictures));
    Editor& document = editor.core().editor();
    std::vector<RefArt>& images = document.refArt.refArts;
    // Side by side, 0.4 m apart, as a step of its own.
    const float metresPerUnit = spatialGuiScale();
    if (auto group = EditorXaGroup::open(document, "Place")) {
        group->checkpoint();
        images[0].parentFromLocal.position.x = -0.2f / metresPerUnit;
        images[1].parentFromLocal.position = images[0].parentFromLocal.position + Vec3(0.4f / metresPerUnit, 0, 0);
    }
    const std::array placed{images[0].parentFromLocal, images[1].parentFromLocal};
    const auto centreOf = [&](size_t index) { return placed[index].position * metresPerUnit; };
    const Vec3 facing = placed[0].rotation.rotate(Vec3::unitZ());

    paletteHeld = true;
    steer(6);
    // A press of B on the left image selects it alone; held and swept onto the right one, it selects that too. While
    // the palette is open over images, B says so on the controller.
    aimAt(centreOf(0), facing);
    const auto upperButtonLabel = [] {
        return inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonTopPrimary)];
    };
    EXPECT_EQ(upperButtonLabel(), NamedInput::Selection);
    selectHeld = true;
    steer(3);
    EXPECT_TRUE(images[0].selected);
    EXPECT_FALSE(images[1].selected);
    aimAt(centreOf(1), facing);
    selectHeld = false;
    steer(3);
    EXPECT_TRUE(images[0].selected && images[1].selected);

    // Grabbing the right one carries both.
    trigger = 1;
    steer(3);
    rightHand.position += Vec3(0, 0, 0.1f);
    steer(150);
    trigger = 0;
    steer(4);
    for (size_t index = 0; index < 2; ++index) {
        EXPECT_NEAR((images[index].parentFromLocal.position.z - placed[index].position.z) * metresPerUnit, 0.1f, 1e-3f)
            << index;
        EXPECT_NEAR(images[index].parentFromLocal.position.x, placed[index].position.x, 1) << index;
    }
    ASSERT_TRUE(document.undo());
    for (size_t index = 0; index < 2; ++index)
        EXPECT_EQ(document.refArt.refArts[index].parentFromLocal.position, placed[index].position) << index;

    // While images are selected the palette shows the actions on them in place of its main page. The undo took the
    // selection back with the move.
    images[0].selected = images[1].selected = true;
    // Held up before the eyes, so that the capture shows the page.
    supportHand = kSupportHand;
    holdSupportHand();
    steer(2);
    EXPECT_FALSE(pointOfIcon(SvgIcon::Duplicate));
    const std::optional<Vec3> group = pointOfIcon(SvgIcon::GroupAction);
    ASSERT_TRUE(group) << "the actions page is shown";
    const int64_t pageFrame = lastFrame() + 3;
    captureFrames.insert(pageFrame);
    const size_t steps = document.undoStack().top();
    aimAt(*group);
    pullTrigger();
    EXPECT_EQ(images[0].group, 0);
    EXPECT_EQ(images[1].group, 0);
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    // Done lets the images go, and the main page comes back.
    const std::optional<Vec3> done = pointOfText("Action.Done");
    ASSERT_TRUE(done);
    aimAt(*done);
    pullTrigger();
    EXPECT_FALSE(images[0].selected || images[1].selected);
    EXPECT_TRUE(pointOfIcon(SvgIcon::Duplicate));
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    const Path kept = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(kept.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(pageFrame) + ".png"),
                               kept.toString() + "/headset-reference-actions.png",
                               std::filesystem::copy_options::overwrite_existing);
}

std::optional<std::pair<Vec3, Vec3>> roomPointOn(const std::function<bool(const zgui::DrawItem&)>& matches) {
    const GuiCore& core = *FormwellSystem::instance()->gui();
    const zgui::DrawList& list = core.lastFrame();
    for (size_t index = list.items.size(); index-- > 0;) {
        const zgui::DrawItem& item = list.items[index];
        if (!item.space || list.spaces[size_t(*item.space)].kind != zgui::SpaceKind::World || !matches(item)) continue;
        const SpatialSurface& surface = core.spatialSurfaces()[size_t(*item.space)];
        return std::pair{
            surface.rugFromSurface.transformPoint({item.contentBox.center() - surface.placement.origin, item.depth}),
            surface.rugFromSurface.zAxis()};
    }
    return std::nullopt;
}

TEST_F(HeadsetPaletteInEditor, AnImagePinnedFromThePaletteStaysWhereItHangsAndThenGoesWithTheScene) {
    // At an interface larger than its usual size, and with the scene turned, moved and three times its size, so that
    // the room, the interface's units and the scene differ in each.
    const std::shared_ptr<void> restore(nullptr, [](void*) { settings::uiScale3d.set(1); });
    settings::uiScale3d.set(1.5f);
    const Path picture = writePicture(folder / "reference.png");
    ASSERT_NO_FATAL_FAILURE(hangPictures(std::span(&picture, 1)));
    Editor& document = editor.core().editor();
    GrabCamera& hands = editor.core().grabCamera();
    const Pose scene{quatFromAxisAngle(Vec3::unitZ(), 0.6f), {0.2f, 0.1f, -0.3f}, 3};
    hands.setScenePose(scene);
    steer(2);
    const Texture* texture = document.refArt.refArts.front().texture.get();
    const auto drawnImage = [texture] {
        return roomPointOn([texture](const zgui::DrawItem& item) { return item.look.picture.texture == texture; });
    };
    const std::optional<std::pair<Vec3, Vec3>> hung = drawnImage();
    ASSERT_TRUE(hung) << "the image is drawn in the room";

    // B on the image selects it, and the palette shows the actions on it.
    paletteHeld = true;
    steer(6);
    aimAt(hung->first, hung->second);
    selectHeld = true;
    steer(3);
    selectHeld = false;
    steer(3);
    ASSERT_TRUE(document.refArt.refArts.front().selected);
    supportHand = kSupportHand;
    holdSupportHand();
    steer(2);
    const std::optional<Vec3> pin = pointOfText("Setting.RefArtPinToScene");
    ASSERT_TRUE(pin) << "the palette shows the image's actions";
    const size_t steps = document.undoStack().top();
    aimAt(*pin);
    pullTrigger();
    ASSERT_TRUE(document.refArt.refArts.front().pinToScene);
    EXPECT_EQ(document.undoStack().top(), steps + 1) << "the pin is one step";
    const std::optional<std::pair<Vec3, Vec3>> pinned = drawnImage();
    ASSERT_TRUE(pinned);
    EXPECT_LT(length(pinned->first - hung->first), 1e-3f) << "pinning leaves the image where it hung";
    EXPECT_GT(dot(normalize(pinned->second), normalize(hung->second)), 0.9999f);

    // Pinned, it goes with the scene when the hands carry the scene, and stays there whatever the interface's size.
    hands.setScenePose({scene.rotation, scene.position + Vec3(0, 0, 0.25f), scene.scale});
    settings::uiScale3d.set(1);
    steer(2);
    const std::optional<std::pair<Vec3, Vec3>> carried = drawnImage();
    ASSERT_TRUE(carried);
    EXPECT_LT(length(carried->first - (hung->first + Vec3(0, 0, 0.25f))), 1e-3f);
    paletteHeld = false;
    steer(3);
}

TEST_F(HeadsetPaletteInEditor, WhileThePaletteIsHeldOpenThePrimaryStickLeavesTheBrushsSizeAndItsHardness) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(editor.core().editor(), ToolName::Flatten);
    steer(4);
    const ToolShared& tools = coordinator.toolShared();
    ASSERT_TRUE(tools.brushState && tools.brushState->shapeParams());
    const ShapeParams& shape = *tools.brushState->shapeParams();
    const float* hardness = coordinator.hardness.entry(ToolName::Flatten, coordinator.inputType());
    ASSERT_TRUE(hardness);
    const auto push = [&](Vec2 lean) {
        stickAside = lean.x;
        stick = lean.y;
        steer(10);
        stickAside = stick = 0;
        steer(3);
    };

    ASSERT_NO_FATAL_FAILURE(openPalette());
    const Vec3 size = shape.halfExtent;
    const float firm = *hardness;
    push({0, 0.9f});
    push({0.9f, 0});
    EXPECT_EQ(shape.halfExtent, size) << "the stick is the palette's while it is open";
    EXPECT_EQ(*hardness, firm);

    paletteHeld = false;
    steer(4);
    push({0, 0.9f});
    EXPECT_GT(shape.halfExtent.x, size.x * 1.05f) << "put away, the stick sizes the brush again";
    push({-0.9f, 0});
    EXPECT_LT(*hardness, firm - 0.05f);
}

TEST_F(HeadsetPaletteInEditor,
       HoldingBTheLeftHandStretchesTheBrushOrWithTheSupportTriggerItsDepthAloneAndBothEyesShowIt) {
    while (!gVrUtil->isSessionVisible() && editor.framesRun() < 200)
        editor.frame();
    ASSERT_TRUE(gVrUtil->isSessionVisible());
    steer(10);
    Coordinator& coordinator = *editor.core().coordinator();
    BrushState& brush = coordinator.toolShared().sharedBrushState;
    // The shared brush's palette holds the cuboid third.
    brush.selectPrimitive(2);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    // The brush ahead at arm's length, the left hand 25 cm to its left.
    rightHand = {Quat(), {0.1f, 0.45f, -0.1f}, 1};
    leftHand = {Quat(), {-0.15f, 0.45f, -0.1f}, 1};
    steer(6);
    const ShapeParams& shape = *brush.shapeParams();
    const Vec3 before = shape.halfExtent;
    const Pose startTip = coordinator.toolShared().supportPointerScenePose;

    // B on the right controller holds the quick-tune; the left hand draws 6 cm further out.
    selectHeld = true;
    steer(4);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::ShapeQuickTune));
    EXPECT_NEAR(distance(shape.halfExtent, before), 0, 1e-5f) << "resting hands change nothing";
    for (int step = 1; step <= 6; ++step) {
        leftHand.position.x -= 0.01f;
        steer(2);
    }
    const int64_t shownFrame = lastFrame() + 3;
    captureFrames.insert(shownFrame);
    steer(6);
    ASSERT_TRUE(brush.reshapePreview());
    const Pose brushPose = coordinator.toolShared().sceneFromCursor;
    const Vec3 moved = coordinator.toolShared().supportPointerScenePose.position - startTip.position;
    const Vec3 along = brushPose.inverseTransformVector(moved);
    const Vec3 signs = brush.quickTune().cornerSigns;
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(shape.halfExtent[axis], before[axis] + along[axis] * signs[axis], 1e-3f) << axis;
    EXPECT_GT(shape.halfExtent.x * shape.halfExtent.y * shape.halfExtent.z, before.x * before.y * before.z);

    // Let go, the brush keeps its size; the hands go on without it.
    selectHeld = false;
    steer(3);
    const Vec3 reshaped = shape.halfExtent;
    leftHand.position.x += 0.06f;
    steer(3);
    EXPECT_EQ(shape.halfExtent, reshaped);
    EXPECT_FALSE(brush.reshapePreview());

    // Held again with the support trigger pulled, the left hand moves the box's depth alone, wherever it goes; the
    // quick-tune keeps the support hand from the smoothing tool.
    selectHeld = true;
    steer(4);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::ShapeQuickTune));
    supportTrigger = 1;
    steer(3);
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::SupportTool));
    EXPECT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    EXPECT_EQ(inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::TriggerSecondary)],
              NamedInput::ResizeUniformInPlaneModifier)
        << "the support trigger is labelled for it";
    const Pose depthTip = coordinator.toolShared().supportPointerScenePose;
    for (int step = 1; step <= 6; ++step) {
        leftHand.position += Vec3(-0.01f, 0.01f, 0.01f);
        steer(2);
    }
    steer(4);
    const Vec3 depthMove = coordinator.toolShared().sceneFromCursor.inverseTransformVector(
        coordinator.toolShared().supportPointerScenePose.position - depthTip.position);
    const Vec3 depthSigns = brush.quickTune().cornerSigns;
    ASSERT_GT(std::abs(depthMove.z * depthSigns.z), 0.01f) << "the hand moved along the depth";
    EXPECT_FLOAT_EQ(shape.halfExtent.x, reshaped.x);
    EXPECT_FLOAT_EQ(shape.halfExtent.y, reshaped.y);
    EXPECT_NEAR(shape.halfExtent.z, reshaped.z + depthMove.z * depthSigns.z, 1e-3f);
    supportTrigger = 0;
    selectHeld = false;
    steer(4);

    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    const Path kept = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(kept.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(shownFrame) + ".png"),
                               kept.toString() + "/headset-reshape.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HeadsetPaletteInEditor, HoldingBWithTheCurveBrushTheLeftTipCarriesItsEndAndTheLeftStickTunesItsTaperAndPinch) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    const ToolShared& tools = coordinator.toolShared();
    BrushState& brush = coordinator.toolShared().sharedBrushState;
    // The shared brush's palette ends with the curve.
    brush.selectPrimitive(int32_t(brush.primitives().size()) - 1);
    ASSERT_EQ(brush.primClass(), PrimClass::CubicBezier);
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    rightHand = {Quat(), {0.1f, 0.45f, -0.1f}, 1};
    leftHand = {Quat(), {-0.15f, 0.45f, -0.1f}, 1};
    steer(6);
    ShapeParams& shape = *brush.shapeParams();
    shape.taper = shape.pinch = 0.5f;
    const size_t steps = editor.core().editor().undoStack().top();

    selectHeld = true;
    steer(4);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::ShapeQuickTune));
    // The curve runs along z of the brush's frame turned a quarter about y, from the brush to the left hand's tip.
    const Pose quarterTurn{Quat(0.70710677f, 0, 0.70710677f, 0), {}, 1};
    const auto expectTheEndAtTheLeftTip = [&](const char* when) {
        const Vec3 tip =
            (tools.snappedStrokePose * quarterTurn).inverse().transformPoint(tools.supportPointerScenePose.position);
        EXPECT_LT(distance(shape.endpoint.position, tip), 1e-4f) << when;
    };
    expectTheEndAtTheLeftTip("at the start");
    for (int step = 1; step <= 5; ++step) {
        leftHand.position += Vec3(-0.01f, 0.01f, 0.005f);
        steer(2);
    }
    const int64_t shownFrame = lastFrame() + 3;
    captureFrames.insert(shownFrame);
    steer(6);
    expectTheEndAtTheLeftTip("once the left hand has moved");

    // What the binder made of the support stick this frame, past the quick-tune's own dead zone.
    const auto lean = [](NamedInput towards, NamedInput away) {
        const float value = inputBinder().value(towards) - inputBinder().value(away);
        return std::copysign(std::clamp((std::abs(value) - 0.3f) / 0.7f, 0.f, 1.f), value);
    };
    // Right thins the curve's far end, up pinches it, each at 2.5 per second at full lean.
    const struct {
        float aside, up;
        float ShapeParams::* tuned;
        float sign;
    } pushes[] = {{0.9f, 0, &ShapeParams::taper, -1}, {0, 0.8f, &ShapeParams::pinch, 1}};
    for (const auto& [aside, up, tuned, sign] : pushes) {
        SCOPED_TRACE(aside);
        const float start = shape.*tuned;
        float expected = start;
        supportStickAside = aside;
        supportStick = up;
        for (int frame = 0; frame < 8; ++frame) {
            steer(1);
            const float amount = aside != 0
                                     ? lean(NamedInput::QuickTuneParameter2Up, NamedInput::QuickTuneParameter2Down)
                                     : lean(NamedInput::QuickTuneParameterUp, NamedInput::QuickTuneParameterDown);
            expected = std::clamp(expected + sign * 2.5f * amount * inputBinder().frameDeltaSeconds(), 0.f, 1.f);
        }
        supportStickAside = supportStick = 0;
        steer(3);
        EXPECT_GT(std::abs(expected - start), 0.01f) << "the stick reached the curve";
        EXPECT_NEAR(shape.*tuned, expected, 1e-4f);
    }
    EXPECT_EQ(editor.core().editor().undoStack().top(), steps) << "the stick undid nothing during the quick-tune";

    // Let go, the curve keeps its end while the left hand goes on.
    selectHeld = false;
    steer(3);
    const Pose kept = shape.endpoint;
    leftHand.position.x -= 0.05f;
    steer(3);
    EXPECT_EQ(shape.endpoint.position, kept.position);

    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(shownFrame) + ".png"),
                               images.toString() + "/headset-curve-quick-tune.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HeadsetPaletteInEditor, HoldingBWithTheNgonBrushTheArrowKeysStepItsSides) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    BrushState& brush = coordinator.toolShared().sharedBrushState;
    const auto ngon = std::ranges::find(brush.primitives(), PrimClass::Ngon, &BrushShapeEntry::primClass);
    ASSERT_NE(ngon, brush.primitives().end());
    brush.selectPrimitive(int32_t(ngon - brush.primitives().begin()));
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Morvane);
    // Turned so that the brush shows the headset its end face.
    rightHand = {normalize(quatFromAxisAngle({1, 0, 0}, 1.5f)), {0.1f, 0.45f, -0.1f}, 1};
    leftHand = {Quat(), {-0.15f, 0.45f, -0.1f}, 1};
    steer(6);
    const ShapeParams& shape = *brush.shapeParams();
    const uint32_t sides = shape.sideCount;
    const auto tap = [&](KeyCode key) {
        editor.user().tap({key});
        steer(3);
    };

    tap(KeyCode::Up);
    EXPECT_EQ(shape.sideCount, sides) << "without the quick-tune the keys leave the brush alone";
    selectHeld = true;
    steer(4);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::ShapeQuickTune));
    tap(KeyCode::Up);
    tap(KeyCode::Up);
    EXPECT_EQ(shape.sideCount, sides + 2);
    const int64_t shownFrame = lastFrame() + 3;
    captureFrames.insert(shownFrame);
    steer(6);
    tap(KeyCode::Down);
    EXPECT_EQ(shape.sideCount, sides + 1);
    selectHeld = false;
    steer(3);
    EXPECT_EQ(shape.sideCount, sides + 1) << "let go, the brush keeps its sides";

    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(shownFrame) + ".png"),
                               images.toString() + "/headset-ngon-sides.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HeadsetPaletteInEditor, ThePaletteAndTheDialogsAreAimedWithTheToolsPointerFromItsTip) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    const auto layersNow = [&] { return document.graph().children(document.scopeNode()).toVector().size(); };
    const size_t layers = layersNow();
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());

    // The tools' pointer, whose tip stands at the palette's own offset while the palette is open, is put so that its
    // ray runs into Duplicate from beyond a touch.
    const ToolShared& shared = editor.core().coordinator()->toolShared();
    const auto toolsRay = [&shared] { return shared.activeApplicator().ray(Pose()); };
    const auto aimTheToolsRay = [&](Vec3 point, Vec3 out) {
        const Ray ray = toolsRay();
        const Pose grip = inputBinder().pose(NamedInput::RugFromPrimaryDevice);
        const Pose toolsAim{normalize(quatFromTo(grip.yAxis(), ray.direction) * grip.rotation), ray.origin, 1};
        rightHand = gripAimingAt(rightHand, toolsAim, point, out, kAimDistance);
        steer(4);
        ASSERT_LT(distance(toolsRay().origin, point + out * kAimDistance), 1e-3f);
        ASSERT_GT(dot(toolsRay().direction, -out), 0.9999f);
    };
    const std::optional<Vec3> duplicate = pointOfIcon(SvgIcon::Duplicate);
    ASSERT_TRUE(duplicate);
    ASSERT_NO_FATAL_FAILURE(aimTheToolsRay(*duplicate, palette()->rugFromSurface.zAxis()));
    EXPECT_EQ(shared.applicator3D.toolGroup, kToolOffsetPalette);
    // The interface aims from the tools' tip along their ray, and the trigger presses what that ray meets.
    const Pose aim = editor.core().interfacePoses().pointer;
    EXPECT_LT(distance(aim.position, toolsRay().origin), 1e-4f);
    EXPECT_GT(dot(aim.yAxis(), toolsRay().direction), 0.9999f);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-palette-tools-aim"));
    pullTrigger();
    editor.settle();
    EXPECT_EQ(layersNow(), 2 * layers) << "the press on Duplicate duplicated the selection";

    // With the palette let go, a dialog's leader, the ray drawn to it, starts at the tip and runs along the tools' ray.
    paletteHeld = false;
    rightHand = kRestingHand;
    raise(Signal::WelcomeMenu, DialogAction::Open);
    steer(10);
    const std::string& title = wqt::lookup("WelcomeMenu/New");
    const auto shown = std::ranges::find_if(gui().lastFrame().items,
                                            [&](const zgui::DrawItem& item) { return item.text.text.text() == title; });
    ASSERT_NE(shown, gui().lastFrame().items.end());
    ASSERT_TRUE(shown->space);
    const size_t space = size_t(*shown->space);
    const SpatialSurface dialog = gui().spatialSurfaces()[space];
    const Vec3 target = dialog.rugFromSurface.transformPoint({dialog.bounds.center() - dialog.placement.origin, 0});
    ASSERT_NO_FATAL_FAILURE(aimTheToolsRay(target, dialog.rugFromSurface.zAxis()));
    const std::optional<zgui::SpatialPlacement::Leader>& leader = gui().lastFrame().spaces[space].leader;
    ASSERT_TRUE(leader) << "the tools' ray meets the dialog";
    const Pose& dialogFrame = gui().spatialSurfaces()[space].rugFromSurface;
    const Vec3 start = dialogFrame.transformPoint(leader->start), end = dialogFrame.transformPoint(leader->end);
    EXPECT_LT(distance(start, toolsRay().origin), 1e-3f);
    EXPECT_LT(distance(end, target), 1e-3f);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-dialog-tools-ray"));
}

/// The developer windows' menu offers every window, and the zone inspector's window starts open, before the editor
/// registers them.
struct ZoneInspectorOpenAtStart {
    ZoneInspectorOpenAtStart() {
        settings::enableImguiHomeButton.set(true);
        settings::visibleDeveloperWindows.set({"Zq::ZoneGui Debug"});
    }
    ~ZoneInspectorOpenAtStart() { settings::visibleDeveloperWindows.set({}); }
};

struct HeadsetZoneInspector : ZoneInspectorOpenAtStart, HeadsetPaletteInEditor {};

/// The pixels of each eye in the inspector's yellow of a zone's border, which the eyes' lighting and the line's thin
/// edges darken: red and green alike and bright, little blue.
std::array<int, 2> borderPixels(const Capture& capture) {
    static_assert(zgui::OutlineColors::kBorder == 0xff00ffff, "opaque yellow");
    std::array<int, 2> counts{};
    for (int eye = 0; eye < 2; ++eye)
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const uint8_t* pixel = &capture.rgba[(size_t(y) * capture.width + eye * kEyeWidth + x) * 4];
                const int red = pixel[0], green = pixel[1], blue = pixel[2];
                counts[size_t(eye)] += red > 100 && green > 100 && std::abs(red - green) < 40 && blue * 5 < red * 3;
            }
    return counts;
}

// With the developer tool bar and the zone inspector shown, F1 chooses the zone that the controller's ray rests on,
// and the inspector frames it where it stands: on the palette, in both eyes.
TEST_F(HeadsetZoneInspector, F1ChoosesThePaletteButtonUnderTheRayAndBothEyesSeeItFramed) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    raise(Signal::ToggleDebugToolBar);
    steer(3);
    ASSERT_TRUE(EditorUISystem::instance()->isShown());
    ASSERT_TRUE(editor.core().developerWindows.zoneGuiDebugFlag) << "the inspector's window is open";
    // The inspector's window is made small in the window's upper left corner, as a developer drags it, and the mouse
    // rests in the opposite corner, clear of it; the trigger then gives the controllers the user again.
    if (ImGuiWindow* window = ImGui::FindWindowByName("ZoneGui Debug")) {
        window->Pos = {0, 40};
        window->Size = window->SizeFull = {240, 160};
    }
    editor.user().moveTo({630, 390});
    editor.settle();
    steer(2);
    ASSERT_FALSE(App::instance()->guiWantsInput());
    pullTrigger();
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const std::optional<Vec3> duplicate = pointOfIcon(SvgIcon::Duplicate);
    ASSERT_TRUE(duplicate);
    ASSERT_NO_FATAL_FAILURE(aimAt(*duplicate));
    const auto look = [&](const std::string& name) {
        keepLook(name);
        return readCapture(folder / ("frame_" + std::to_string(*captureFrames.rbegin()) + ".png"));
    };
    const std::array<int, 2> before = borderPixels(look("headset-zone-inspector-unchosen"));

    editor.user().tap({KeyCode::F1});
    editor.settle();
    steer(3);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse)) << "a key leaves the work with the controllers";
    // The chosen zone's frame lies on the palette's surface, around the button that the ray meets.
    const zgui::DrawList& list = gui().lastFrame();
    ASSERT_FALSE(list.outlines.empty()) << "F1 chose the zone under the ray";
    const SpatialSurface* surface = palette();
    ASSERT_NE(surface, nullptr);
    const auto onPalette = std::ranges::find_if(list.outlines, [&](const zgui::DebugOutline& outline) {
        if (!outline.space) return false;
        const zgui::SpatialPlacement& space = list.spaces[size_t(*outline.space)];
        if (space.kind != zgui::SpaceKind::SupportHand) return false;
        const Vec3 middle = surface->rugFromSurface.transformPoint({outline.box.center() - space.origin, 0});
        return distance(middle, *duplicate) < 0.02f;
    });
    EXPECT_NE(onPalette, list.outlines.end()) << "the frame stands around the aimed button on the palette";
    const std::array<int, 2> after = borderPixels(look("headset-zone-inspector"));
    for (int eye = 0; eye < 2; ++eye)
        EXPECT_GT(after[size_t(eye)], before[size_t(eye)] + 20) << "eye " << eye << " sees the frame";
}

TEST_F(HeadsetPaletteInEditor, ADialogFloatsBeforeTheEyesAndTheWindowShowsItNot) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    raise(Signal::WelcomeMenu, DialogAction::Open);
    const int64_t shownFrame = lastFrame() + 6;
    captureFrames.insert(shownFrame);
    steer(10);
    // The welcome dialog stands on a surface in the room, about 0.72 m ahead of the eyes and 0.14 m below them: 1470.9
    // and 294.2 of the interface's units.
    const std::string& title = wqt::lookup("WelcomeMenu/New");
    const zgui::DrawList& list = gui().lastFrame();
    const auto shown =
        std::ranges::find_if(list.items, [&](const zgui::DrawItem& item) { return item.text.text.text() == title; });
    ASSERT_NE(shown, list.items.end());
    ASSERT_TRUE(shown->space) << "the window shows no dialog while the controllers are in use";
    const SpatialSurface& surface = gui().spatialSurfaces()[size_t(*shown->space)];
    EXPECT_EQ(surface.placement.kind, zgui::SpaceKind::World);
    const Vec3 ahead = surface.rugFromSurface.position;
    EXPECT_NEAR(ahead.y, 1500 / std::sqrt(1.04f) * spatialGuiScale(), 1e-3f);
    EXPECT_NEAR(ahead.z, -300 / std::sqrt(1.04f) * spatialGuiScale(), 1e-3f);
    EXPECT_NEAR(ahead.x, 0, 1e-3f);
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(shownFrame) + ".png"),
                               images.toString() + "/headset-dialog.png",
                               std::filesystem::copy_options::overwrite_existing);

    // Aimed at the dialog, the controller's ray leads from the hand to where it meets it.
    const Vec2 middle = surface.bounds.center() - surface.placement.origin;
    const Vec3 target = surface.rugFromSurface.transformPoint({middle, 0});
    const size_t space = size_t(*shown->space);
    rightHand = gripAimingAt(rightHand, interfaceAim(), target, surface.rugFromSurface.zAxis(), kAimDistance);
    const int64_t aimedFrame = lastFrame() + 6;
    captureFrames.insert(aimedFrame);
    steer(10);
    const zgui::DrawList& aimed = gui().lastFrame();
    ASSERT_LT(space, aimed.spaces.size());
    const std::optional<zgui::SpatialPlacement::Leader>& leader = aimed.spaces[space].leader;
    ASSERT_TRUE(leader);
    const Pose& dialogFrame = gui().spatialSurfaces()[space].rugFromSurface;
    EXPECT_LT(distance(dialogFrame.transformPoint(leader->end), target), 0.01f);
    EXPECT_LT(distance(dialogFrame.transformPoint(leader->start), target), kAimDistance + 0.01f);
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 1000)
        editor.frame();
    keepCapture(folder, aimedFrame, "headset-dialog-ray");
}

TEST_F(HeadsetPaletteInEditor, DialogsWithoutAPlacementOfTheirOwnStandOnTheDialogPanelInFrontOfThoseOpenBefore) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const auto drawnWith = [&](const std::string& text) {
        const zgui::DrawList& list = gui().lastFrame();
        const auto found =
            std::ranges::find_if(list.items, [&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
        return found == list.items.end() ? nullptr : &*found;
    };
    raise(Signal::WelcomeMenu, DialogAction::Open);
    steer(10);
    const zgui::DrawItem* welcome = drawnWith(wqt::lookup("WelcomeMenu/New"));
    ASSERT_TRUE(welcome && welcome->space);
    const int panelSpace = *welcome->space;

    // A question that holds the scene while it waits, drawn in the layer that its owner keeps armed; and the partner's
    // greeting. Neither dialog carries a placement of its own, so each sits where the toolkit puts any such dialog: on
    // the surface that it is drawn on, one step of depth in front of the dialog opened before it.
    const std::string question = "Keep both materials?";
    raise(Signal::VantorWelcomeMenu, DialogAction::Open);
    for (int frame = 0; frame < 10; ++frame) {
        ArbiterBlockAllDialog::instance().arm(
            [&] { zgui::gui().add(zgui::Body{.label = LocString::literal(question)}); });
        steer(1);
    }
    const zgui::DrawItem* asked = drawnWith(question);
    const zgui::DrawItem* greeting = drawnWith(wqt::lookup("VantorWelcomeMenu/Discord"));
    welcome = drawnWith(wqt::lookup("WelcomeMenu/New"));
    ASSERT_TRUE(asked && greeting && welcome);
    for (const zgui::DrawItem* item : {asked, greeting}) {
        ASSERT_TRUE(item->space) << "the window shows no dialog while the controllers are in use";
        EXPECT_EQ(*item->space, panelSpace);
    }
    const SpatialSurface& panel = gui().spatialSurfaces()[size_t(panelSpace)];
    EXPECT_EQ(panel.placement.kind, zgui::SpaceKind::World);
    EXPECT_NEAR(panel.rugFromSurface.position.y, 1500 / std::sqrt(1.04f) * spatialGuiScale(), 1e-3f);
    // The welcome dialog was open first; the host adds the question's layer, and then the greeting, after it.
    EXPECT_FLOAT_EQ(asked->depth, 2 * zgui::kFloatingDepth);
    EXPECT_FLOAT_EQ(greeting->depth - welcome->depth, zgui::kFloatingDepth * 2);
}

TEST_F(HeadsetPaletteInEditor, TheSettingsAndAProgressPanelShowTheirSlidersAndBarInBothEyes) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    GuiProgress::Id job = GuiProgress::instance().start(LocString::literal("Baking"));
    GuiProgress::instance().update(job, {.fraction = 0.4f});
    const bool shortcutsShown = feature::shortcutsUI.get();
    feature::shortcutsUI.set(true);
    raise(Signal::PreferencesMenu, DialogAction::Open);
    // The sliders and the bar stand on surfaces in the room once the dialog shows.
    const auto shownInRoom = [&](zgui::LookKind kind) {
        return std::ranges::any_of(gui().lastFrame().items,
                                   [kind](const zgui::DrawItem& item) { return item.look.kind == kind && item.space; });
    };
    const auto allShown = [&] { return shownInRoom(zgui::LookKind::Slider) && shownInRoom(zgui::LookKind::Progress); };
    while (!allShown() && editor.framesRun() < 1000)
        editor.frame();
    ASSERT_TRUE(allShown());
    // The controllers have no keys: the keyboard's tab is left out of the strip in the room, even where the build
    // offers it.
    const auto tabShown = [&](const char* label) {
        const std::string& text = wqt::lookup(label);
        return std::ranges::any_of(gui().lastFrame().items, [&](const zgui::DrawItem& item) {
            return item.space && item.text.text.text() == text;
        });
    };
    EXPECT_TRUE(tabShown("Preferences.Spatial"));
    EXPECT_FALSE(tabShown("Preferences.Keyboard"));
    feature::shortcutsUI.set(shortcutsShown);
    const int64_t shownFrame = lastFrame() + 6;
    captureFrames.insert(shownFrame);
    steer(10);
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    ASSERT_FALSE(headset.logLines("capture").empty());
    GuiProgress::instance().complete(job);
    const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    ASSERT_TRUE(images.createDirectory());
    std::filesystem::copy_file(folder / ("frame_" + std::to_string(shownFrame) + ".png"),
                               images.toString() + "/headset-settings.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HeadsetPaletteInEditor, ThePreferencesResetInTheRoomGivesEachItsDefaultAndTheirCancelWhatTheyOpenedWith) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    // The headset's own settings stand away from their defaults when the dialog opens.
    settings::letterboxVr.set(!settings::letterboxVr.defaultValue());
    settings::showTooltips3D.set(!settings::showTooltips3D.defaultValue());
    settings::hapticStrength.set(0.25f);
    settings::volume3d.set(0.3f);
    settings::triggerDeadZoneMin.set(0.2f);
    const std::span<BaseProperty* const> preferences = preferenceSettings();
    std::vector<std::any> opened;
    for (const BaseProperty* setting : preferences)
        opened.push_back(setting->getAsAny());
    raise(Signal::PreferencesMenu, DialogAction::Open);

    // The dialog's buttons stand in the room, and the controller aims at each and pulls the trigger on it.
    const auto pressInRoom = [&](const char* id) {
        const std::string& text = wqt::lookup(id);
        const auto drawn = [&]() -> std::optional<zgui::DrawItem> {
            for (const zgui::DrawItem& item : gui().lastFrame().items)
                if (item.space && item.text.text.text() == text) return item;
            return std::nullopt;
        };
        for (int frame = 0; frame < kLongestStep && !drawn(); ++frame)
            steer(1);
        const std::optional<zgui::DrawItem> button = drawn();
        ASSERT_TRUE(button) << id << " stands in the room";
        const SpatialSurface& surface = gui().spatialSurfaces()[size_t(*button->space)];
        aimAt(surface.rugFromSurface.transformPoint(
                  {button->contentBox.center() - surface.placement.origin, button->depth}),
              surface.rugFromSurface.zAxis());
        pullTrigger();
    };
    ASSERT_NO_FATAL_FAILURE(pressInRoom("Dialog.Reset"));
    for (const BaseProperty* setting : preferences)
        EXPECT_TRUE(holdsDefault(*setting)) << setting->name();
    EXPECT_TRUE(PreferencesDialog::instance().isOpen());

    ASSERT_NO_FATAL_FAILURE(pressInRoom("Dialog.Cancel"));
    EXPECT_FALSE(PreferencesDialog::instance().isOpen());
    for (size_t index = 0; index < preferences.size(); ++index)
        EXPECT_TRUE(holdsValue(*preferences[index], opened[index])) << preferences[index]->name();
    EXPECT_EQ(settings::hapticStrength.get(), 0.25f);
    EXPECT_EQ(settings::letterboxVr.get(), !settings::letterboxVr.defaultValue());
    resetToDefaults(preferences);
}

/// The pixels of one eye that lean towards the hue of a packed colour: wherever one of its channels exceeds another,
/// the pixel's does by at least a third as much. Text and edges blend what they cross, so few pixels keep the colour
/// itself.
int pixelsTintedLike(const Capture& capture, int eye, uint32_t color) {
    const auto channel = [](uint32_t packed, int index) { return int((packed >> (8 * index)) & 0xFF); };
    int count = 0;
    for (uint32_t y = 0; y < capture.height; ++y)
        for (uint32_t x = 0; x < kEyeWidth; ++x) {
            const size_t at = (size_t(y) * capture.width + eye * kEyeWidth + x) * 4;
            bool tinted = true;
            for (int high = 0; high < 3; ++high)
                for (int low = 0; low < 3; ++low) {
                    const int excess = channel(color, high) - channel(color, low);
                    if (excess > 0)
                        tinted &= 3 * (int(capture.rgba[at + high]) - int(capture.rgba[at + low])) >= excess;
                }
            count += tinted;
        }
    return count;
}

TEST_F(HeadsetPaletteInEditor, ASlidersNumberPressedInTheRoomOpensWithAllOfItsTextSelectedInBothEyes) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    raise(Signal::PreferencesMenu, DialogAction::Open);
    // The number beside the last slider in the room, clear of the palette's hand: a text on the track's row, past its
    // end.
    const auto numberOfASlider = [&]() -> std::optional<zgui::DrawItem> {
        const zgui::DrawList& list = gui().lastFrame();
        for (const zgui::DrawItem& track : std::views::reverse(list.items)) {
            if (track.look.kind != zgui::LookKind::Slider || !track.space) continue;
            for (const zgui::DrawItem& item : list.items)
                if (item.space == track.space && item.look.kind == zgui::LookKind::Text && *item.text.text.text() &&
                    item.contentBox.min.x >= track.borderBox.max.x &&
                    std::abs(item.contentBox.center().y - track.borderBox.center().y) < track.borderBox.height())
                    return item;
        }
        return std::nullopt;
    };
    while (!numberOfASlider() && editor.framesRun() < 1000)
        editor.frame();
    const std::optional<zgui::DrawItem> number = numberOfASlider();
    ASSERT_TRUE(number);
    const SpatialSurface& surface = gui().spatialSurfaces()[size_t(*number->space)];
    const Vec3 target =
        surface.rugFromSurface.transformPoint({number->contentBox.center() - surface.placement.origin, number->depth});
    const Vec3 facing = surface.rugFromSurface.zAxis();
    // The eyes see the number before the controller comes, and after it has gone back to rest.
    const int64_t shownFrame = lastFrame() + 3;
    captureFrames.insert(shownFrame);
    steer(6);
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    ASSERT_NO_FATAL_FAILURE(aimAt(target, facing));
    pullTrigger();
    rightHand = kRestingHand;
    steer(6);
    const zgui::DrawList& opened = gui().lastFrame();
    const auto edited = std::ranges::find_if(
        opened.items, [](const zgui::DrawItem& item) { return item.space && item.text.selection.has_value(); });
    ASSERT_NE(edited, opened.items.end()) << "the press opened the number for editing";
    const std::string_view text = edited->text.text.text();
    EXPECT_EQ(edited->text.selection->start, 0);
    EXPECT_EQ(edited->text.selection->end, int(text.size()));
    const uint32_t selection = edited->content;
    const int64_t openedFrame = lastFrame() + 3;
    captureFrames.insert(openedFrame);
    steer(6);
    while (headset.logLines("capture").size() < 2 && editor.framesRun() < 1000)
        editor.frame();
    ASSERT_EQ(headset.logLines("capture").size(), 2u);

    const Capture shown = readCapture(folder / ("frame_" + std::to_string(shownFrame) + ".png"));
    const Capture editing = readCapture(folder / ("frame_" + std::to_string(openedFrame) + ".png"));
    for (const int eye : {0, 1}) {
        const int before = pixelsTintedLike(shown, eye, selection), after = pixelsTintedLike(editing, eye, selection);
        EXPECT_GT(after, before + 5) << "eye " << eye << ": " << before << " then " << after;
    }
    ASSERT_NO_FATAL_FAILURE(keepCapture(folder, openedFrame, "headset-number-selected"));
}

TEST_F(HeadsetPaletteInEditor, TheRayOpensThePreferencesSpatialTabInTheRoomAndTurnsItsSwitches) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    raise(Signal::PreferencesMenu, DialogAction::Open);
    // The frontmost item of the floating dialog that shows `id`, in the room, with the way its surface faces.
    const auto onDialog = [&](const char* id) -> std::optional<std::pair<Vec3, Vec3>> {
        const std::string& text = wqt::lookup(id);
        const zgui::DrawList& list = gui().lastFrame();
        for (size_t index = list.items.size(); index-- > 0;) {
            const zgui::DrawItem& item = list.items[index];
            if (!item.space || item.text.text.text() != text ||
                list.spaces[size_t(*item.space)].kind == zgui::SpaceKind::SupportHand)
                continue;
            const SpatialSurface& surface = gui().spatialSurfaces()[size_t(*item.space)];
            return std::pair{surface.rugFromSurface.transformPoint(
                                 {item.contentBox.center() - surface.placement.origin, item.depth}),
                             surface.rugFromSurface.zAxis()};
        }
        return std::nullopt;
    };
    const auto choose = [&](const char* id) {
        std::optional<std::pair<Vec3, Vec3>> at;
        for (int frame = 0; frame < kLongestStep && !(at = onDialog(id)); ++frame)
            steer(1);
        ASSERT_TRUE(at) << id << " stands in the room";
        aimAt(at->first, at->second);
        pullTrigger();
    };
    // The tab, which then heads its own content under the same title.
    ASSERT_NO_FATAL_FAILURE(choose("Preferences.Spatial"));
    ASSERT_FALSE(settings::spatialKeepSceneUpright.get());
    ASSERT_NO_FATAL_FAILURE(choose("Preferences.Spatial.KeepSceneUpright"));
    EXPECT_TRUE(settings::spatialKeepSceneUpright.get()) << "the hands now turn the scene only about the vertical";
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-preferences-spatial"));
    ASSERT_NO_FATAL_FAILURE(choose("Preferences.Spatial.KeepSceneUpright"));
    EXPECT_FALSE(settings::spatialKeepSceneUpright.get());
}

TEST_F(HeadsetPaletteInEditor, TheHeadsetsInterfaceScaleDraggedInTheRoomTakesItsValueWhenTheTriggerLetsGo) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const std::shared_ptr<void> restore(nullptr, [](void*) { settings::uiScale3d.set(1); });
    settings::uiScale3d.set(1);
    raise(Signal::PreferencesMenu, DialogAction::Open);
    // The headset's scale is the second of the General tab's two, on the row of its label.
    const std::string& label = wqt::lookup("Preferences.UiScale.Label");
    const auto headsetScaleTrack = [&]() -> std::optional<zgui::DrawItem> {
        const zgui::DrawList& list = gui().lastFrame();
        std::vector<const zgui::DrawItem*> labels;
        for (const zgui::DrawItem& item : list.items)
            if (item.space && item.text.text.text() == label) labels.push_back(&item);
        if (labels.size() != 2) return std::nullopt;
        for (const zgui::DrawItem& item : list.items)
            if (item.look.kind == zgui::LookKind::Slider && item.space == labels[1]->space &&
                item.contentBox.min.x >= labels[1]->contentBox.max.x &&
                std::abs(item.contentBox.center().y - labels[1]->contentBox.center().y) < item.borderBox.height())
                return item;
        return std::nullopt;
    };
    while (!headsetScaleTrack() && editor.framesRun() < 1000)
        editor.frame();
    const std::optional<zgui::DrawItem> track = headsetScaleTrack();
    ASSERT_TRUE(track);
    const SpatialSurface surface = gui().spatialSurfaces()[size_t(*track->space)];
    const Pose dialog = surface.rugFromSurface;
    const auto inRoom = [&](Vec2 point) {
        return dialog.transformPoint({point - surface.placement.origin, track->depth});
    };
    const Vec3 facing = dialog.zAxis();
    const Vec2 middle = track->contentBox.center();
    ASSERT_NO_FATAL_FAILURE(aimAt(inRoom(middle), facing));
    trigger = 1;
    steer(3);
    // Held past the track's far end and beyond the dialog, as a hand overshoots, the slider follows the ray to the
    // largest scale, and the interface keeps its own.
    const Vec2 beyond{surface.bounds.max.x + track->contentBox.width(), middle.y};
    ASSERT_FALSE(surface.bounds.contains(beyond));
    ASSERT_NO_FATAL_FAILURE(aimAt(inRoom(beyond), facing));
    steer(3);
    const auto shownOnTheRow = [&](std::string_view text) {
        return std::ranges::any_of(gui().lastFrame().items, [&](const zgui::DrawItem& item) {
            return item.space == track->space && item.text.text.text() == text &&
                   std::abs(item.contentBox.center().y - middle.y) < track->borderBox.height();
        });
    };
    EXPECT_TRUE(shownOnTheRow("1.25"));
    EXPECT_EQ(settings::uiScale3d.get(), 1.f) << "nothing changes while the trigger holds the slider";
    EXPECT_EQ(gui().spatialSurfaces()[size_t(*track->space)].rugFromSurface, dialog);
    trigger = 0;
    steer(3);
    EXPECT_FLOAT_EQ(settings::uiScale3d.get(), 1.25f);
    EXPECT_EQ(settings::uiScale2d.get(), 1.f) << "the desktop keeps its scale";
}

/// What the scene's views were last given to draw of the interface's previews, read as the frame collects what it
/// draws: the headset's eyes draw these lists, and the window's interface only its own.
class DrawnPreviews : public ISceneGraphPlugin {
public:
    DrawnPreviews() { SceneGraph::instance()->addPlugin(*this); }

    void collectRenderables(const RenderFrameInfo&, std::vector<Renderable*>&) override {
        const GuiRenderingSystem& overlays = *GuiRenderingSystem::instance();
        spheres = overlays.materialSphereRenderer->spheres3d;
        materials = overlays.materialSphereRenderer->materials;
        thumbnails = overlays.stampRenderer->thumbnails3d;
        pickerVertices = overlays.colorPickerView->inScene.vertices;
        atlas = overlays.stampRenderer->atlas != nullptr;
        portals = overlays.portals->portals3d;
        patches = overlays.patchRenderer->instances(PatchRenderer::List::Portal);
    }

    /// The id of the portal whose panel a point of the room lies over, seen along the panel's z axis; 0 for none.
    uint32_t portalUnder(Vec3 point) const {
        for (size_t index = 0; index < portals.size(); ++index) {
            const PortalInstance& portal = portals[index];
            const Vec3 local = transformPoint(inverse(portal.transform), point);
            const Vec2 outside = max(abs(Vec2(local.x, local.y)) - portal.innerHalfSize, Vec2());
            if (length(outside) <= portal.cornerRadius) return uint32_t(index + 1);
        }
        return 0;
    }

    std::vector<MaterialSphereInstance> spheres;
    std::unordered_map<uint64_t, SculptMaterialParams> materials;
    std::vector<StampThumbnailInstance> thumbnails;
    std::vector<ColorPickerVertex> pickerVertices;
    bool atlas = false;
    std::vector<PortalInstance> portals;
    /// The solid shapes that stand in the room.
    std::vector<PatchInstance> patches;
};

/// The palette's items of the last frame that match, with the room's pose of the palette's surface.
std::vector<zgui::DrawItem> paletteItems(const std::function<bool(const zgui::DrawItem&)>& matches) {
    std::vector<zgui::DrawItem> found;
    const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
    for (const zgui::DrawItem& item : list.items)
        if (item.space && list.spaces[size_t(*item.space)].kind == zgui::SpaceKind::SupportHand && matches(item))
            found.push_back(item);
    return found;
}

/// The point of the room in the palette surface's units, with z out of its face.
Vec3 onPalette(Vec3 point) {
    const SpatialSurface& surface = *paletteSurface();
    return surface.rugFromSurface.inverseTransformPoint(point) + Vec3(surface.placement.origin, 0);
}

/// Whether `point` of the palette's units lies over an item's content box, and in front of the face it stands on.
bool standsOn(const zgui::DrawItem& item, Vec3 point) {
    const Rect2f& box = item.contentBox;
    return point.x >= box.min.x && point.x <= box.max.x && point.y >= box.min.y && point.y <= box.max.y &&
           point.z > item.depth - item.thickness / 2;
}

/// The solid pieces of the room that stand on an item of the interface in the room, in its background colour, each at
/// its place on the item's surface, with z out of its face.
std::vector<std::pair<PatchInstance, Vec3>> solidsOn(const DrawnPreviews& drawn, const zgui::DrawItem& item) {
    const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
    const SpatialSurface& surface = FormwellSystem::instance()->gui()->spatialSurfaces().at(size_t(*item.space));
    std::vector<std::pair<PatchInstance, Vec3>> found;
    for (const PatchInstance& instance : drawn.patches) {
        const Vec3 at = surface.rugFromSurface.inverseTransformPoint(instance.model.translation()) +
                        Vec3(list.spaces.at(size_t(*item.space)).origin, 0);
        const Rect2f& box = item.borderBox;
        if (instance.colorA == item.background && at.x >= box.min.x && at.x <= box.max.x && at.y >= box.min.y &&
            at.y <= box.max.y)
            found.emplace_back(instance, at);
    }
    return found;
}

TEST_F(HeadsetPaletteInEditor, TheFollowedCamerasFieldOfViewSliderAndNearPlaneWorkOnThePalette) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    NodeRef camera;
    if (auto group = EditorXaGroup::open(document, "Add camera"))
        camera = document.addCamera(*group, Pose::fromPosition({0, -0.4f, 0}), CameraConfig::perspective());
    ASSERT_TRUE(camera);
    const NodeGraph& graph = document.graph();
    editor.core().camera().possess(camera, graph);
    gui().setSupportMenu(AppMode::Model, SupportMenu::Viewport);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const auto newestStep = [&] { return document.undoStack().newestApplied()->name(); };
    const auto shownOnPalette = [&](const std::string& text) {
        return !paletteItems([&](const zgui::DrawItem& item) { return item.text.text.text() == text; }).empty();
    };
    ASSERT_TRUE(shownOnPalette("45° / 43 mm")) << "the field of view reads as an angle with its focal length";

    // In perspective the near plane's button is off: the trigger on it opens nothing.
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Settings));
    EXPECT_FALSE(pointOfText("Setting.Camera.Near"));

    // The field of view's track, the slider nearest below its label, dragged right with the trigger held.
    const SpatialSurface& surface = *palette();
    const auto inRoom = [&](const zgui::DrawItem& item, Vec2 at) {
        return surface.rugFromSurface.transformPoint({at - surface.placement.origin, item.depth});
    };
    const std::string& fovLabel = wqt::lookup("Setting.Camera.FOV");
    const std::vector<zgui::DrawItem> labels =
        paletteItems([&](const zgui::DrawItem& item) { return item.text.text.text() == fovLabel; });
    ASSERT_EQ(labels.size(), 1u) << "the followed camera's field of view stands on the palette";
    std::optional<zgui::DrawItem> track;
    for (const zgui::DrawItem& slider :
         paletteItems([](const zgui::DrawItem& item) { return item.look.kind == zgui::LookKind::Slider; }))
        if (slider.contentBox.max.y <= labels.front().contentBox.min.y &&
            (!track || slider.contentBox.max.y > track->contentBox.max.y))
            track = slider;
    ASSERT_TRUE(track);
    const auto alongTrack = [&](float fraction) {
        return inRoom(*track,
                      {lerp(track->contentBox.min.x, track->contentBox.max.x, fraction), track->contentBox.center().y});
    };
    const size_t steps = document.undoStack().top();
    const float startFraction = (45 - 6.87f) / (120 - 6.87f);
    aimAt(alongTrack(startFraction));
    trigger = 1;
    steer(3);
    for (int step = 1; step <= 5; ++step)
        aimAt(alongTrack(startFraction + 0.08f * float(step)));
    trigger = 0;
    steer(3);
    const float widened = graph.getCameraConfig(camera).fov;
    EXPECT_GT(widened, 70) << "the camera's field of view follows the ray along the track";
    EXPECT_EQ(editor.core().camera().getCameraConfig().fov, widened) << "the view looks through the widened lens";
    EXPECT_GT(document.undoStack().top(), steps);
    EXPECT_EQ(newestStep(), "Viewport UI");
    EXPECT_FALSE(shownOnPalette("45° / 43 mm"));

    // Orthographic, the field of view stays and the near plane's button opens its slider on the palette.
    const std::optional<Vec3> perspective = pointOfText("Setting.Camera.Perspective");
    ASSERT_TRUE(perspective);
    aimAt(*perspective);
    pullTrigger();
    ASSERT_EQ(graph.getCameraConfig(camera).camType, CameraType::Orthographic);
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Settings));
    steer(4);
    EXPECT_TRUE(pointOfText("Setting.Camera.Near")) << "the near plane's popover stands on the palette";
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-palette-near-plane"));
    EXPECT_EQ(graph.getCameraConfig(camera).fov, widened);
}

TEST_F(HeadsetPaletteInEditor, TheEnvironmentPanelsLightsBackgroundAndGroundAreSetWithTheRayOnThePalette) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const StudioLightingSettings lighting = settings::studioLighting.get();
    const bool customBackground = settings::envTheme.get();
    const GridDisplay grid = settings::gridDisplayType.get();
    const std::shared_ptr<void> restore(nullptr, [=](void*) {
        settings::studioLighting.set(lighting);
        settings::envTheme.set(customBackground);
        settings::gridDisplayType.set(grid);
    });
    gui().setSupportMenu(AppMode::Model, SupportMenu::Environment);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const auto press = [&](const char* id) {
        const std::optional<Vec3> point = pointOfText(id);
        ASSERT_TRUE(point) << "the palette shows " << id;
        aimAt(*point);
        pullTrigger();
    };

    // The key light's tab, and its switch.
    ASSERT_NO_FATAL_FAILURE(press("Setting.Light.Key"));
    ASSERT_TRUE(pointOfText("Setting.Light.CastShadows")) << "the key light's controls show";
    ASSERT_NO_FATAL_FAILURE(press("Setting.Light.On"));
    EXPECT_EQ(settings::studioLighting.get().keyLightEnable, !lighting.keyLightEnable)
        << "the switch turns the key light and the setting keeps it";

    // The background's own colour.
    ASSERT_NO_FATAL_FAILURE(press("Setting.Background"));
    ASSERT_NO_FATAL_FAILURE(press("Setting.Background.CustomColor"));
    EXPECT_EQ(settings::envTheme.get(), !customBackground);

    // The ground's grid, from the picker's list.
    ASSERT_NO_FATAL_FAILURE(press("Setting.Ground"));
    const GridDisplay other = grid == GridDisplay::OriginOnly ? GridDisplay::None : GridDisplay::OriginOnly;
    static const char* const kGridLabels[] = {"Setting.GridDisplay.None", "Setting.GridDisplay.OriginOnly",
                                              "Setting.GridDisplay.InfiniteGrid"};
    ASSERT_NO_FATAL_FAILURE(press(kGridLabels[size_t(grid)]));
    ASSERT_NO_FATAL_FAILURE(press(kGridLabels[size_t(other)]));
    EXPECT_EQ(settings::gridDisplayType.get(), other);

    // The key light's colour swatch, at the end of its row, opens the picker on the palette.
    ASSERT_NO_FATAL_FAILURE(press("Setting.Lights"));
    const std::string& colourLabel = wqt::lookup("Label.ColorSupport");
    const std::vector<zgui::DrawItem> labels =
        paletteItems([&](const zgui::DrawItem& item) { return item.text.text.text() == colourLabel; });
    ASSERT_EQ(labels.size(), 1u) << "one colour row shows for the key light";
    const Rect2f row = labels.front().contentBox;
    const std::optional<Vec3> swatch = palettePointOn([&](const zgui::DrawItem& item) {
        return item.look.kind == zgui::LookKind::RoundedBox && item.contentBox.min.x > row.max.x &&
               item.contentBox.min.y < row.max.y && item.contentBox.max.y > row.min.y;
    });
    ASSERT_TRUE(swatch) << "the colour row ends in its swatch";
    aimAt(*swatch);
    pullTrigger();
    steer(4);
    EXPECT_TRUE(pointOfText("Setting.Light.Hue")) << "the light's colour picker stands on the palette";
    EXPECT_FALSE(
        paletteItems([](const zgui::DrawItem& item) { return item.look.kind == zgui::LookKind::HueBar; }).empty());
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-palette-environment-key-light-colour"));
}

TEST_F(HeadsetPaletteInEditor, ASelectedCamerasLensShowsInThePalettesMoveOptionsWhereTheRayChoosesItsAspectInOneStep) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    editor.core().coordinator()->setTool(ToolName::Move);
    gui().setSupportMenu(AppMode::Model, SupportMenu::None);
    NodeRef camera;
    if (auto group = EditorXaGroup::open(document, "Add camera")) {
        CameraConfig config = CameraConfig::perspective();
        config.aspect = 1.9f;
        camera = document.addCamera(*group, Pose::fromPosition({0, -0.4f, 0}), config);
        document.clearSelection(*group);
        document.selectNode(*group, {camera});
    }
    ASSERT_TRUE(camera);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const size_t steps = document.undoStack().top();
    const auto pointOfShown = [](const std::string& text) {
        return palettePointOn([&text](const zgui::DrawItem& item) { return item.text.text.text() == text; });
    };
    ASSERT_TRUE(pointOfShown("45° / 43 mm")) << "the move tool's options show the selected camera's lens";
    EXPECT_EQ(document.undoStack().top(), steps) << "showing the camera changes nothing";
    EXPECT_EQ(graph.getCameraConfig(camera).aspect, 1.9f);

    // An aspect that no preset has shows 16 : 9, which becomes the camera's once the ray chooses it from the list.
    const std::optional<Vec3> aspect = pointOfShown("16 : 9");
    ASSERT_TRUE(aspect) << "the aspect picker stands on the palette";
    aimAt(*aspect);
    pullTrigger();
    const std::optional<Vec3> entry = pointOfShown("16 : 9");
    ASSERT_TRUE(entry);
    aimAt(*entry);
    pullTrigger();
    steer(2);
    EXPECT_FLOAT_EQ(graph.getCameraConfig(camera).aspect, 16.f / 9);
    ASSERT_EQ(document.undoStack().top(), steps + 1);
    EXPECT_EQ(document.undoStack().newestApplied()->name(), "Node Inspector UI");
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-palette-selected-camera-lens"));
}

TEST_F(HeadsetPaletteInEditor, TheOutlinersSettingsCheckBoxIsASolidOnThePaletteThatTheTriggerTicks) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const bool limited = settings::limitToScope.get();
    const std::shared_ptr<void> restore(nullptr, [limited](void*) { settings::limitToScope.set(limited); });
    DrawnPreviews drawn;
    ASSERT_NO_FATAL_FAILURE(openOutlinerOnPalette());
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Settings));
    const auto box = [] {
        const std::vector<zgui::DrawItem> boxes =
            paletteItems([](const zgui::DrawItem& item) { return item.look.kind == zgui::LookKind::Checkbox; });
        return boxes.size() == 1 ? std::optional(boxes.front()) : std::nullopt;
    };
    ASSERT_TRUE(box()) << "the outliner's settings show their check box";

    // It is a bevelled box rounded on every corner, front and back, whose rim falls a unit and a quarter, standing on
    // its panel and shown through that panel's portal alone.
    const std::vector<std::pair<PatchInstance, Vec3>> solids = solidsOn(drawn, *box());
    const auto corners = std::ranges::count_if(solids, [](const std::pair<PatchInstance, Vec3>& solid) {
        return solid.first.patchId == uint32_t(Patch::CornerFill);
    });
    EXPECT_EQ(corners, 8);
    for (const auto& [instance, at] : solids) {
        if (instance.patchId == uint32_t(Patch::CornerFill)) EXPECT_NEAR(2 - instance.shadingVector.z, 1.25f, 1e-5f);
        EXPECT_NE(instance.flags >> 8, 0u);
        EXPECT_EQ(instance.flags >> 8, drawn.portalUnder(instance.model.translation()));
    }

    // The trigger on it ticks it, and it shows its check mark.
    aimAt(*palettePointOn([](const zgui::DrawItem& item) { return item.look.kind == zgui::LookKind::Checkbox; }));
    pullTrigger();
    EXPECT_NE(settings::limitToScope.get(), limited);
    steer(10);
    ASSERT_TRUE(box());
    EXPECT_GT(box()->animatedPosition.x, 0.75f) << "the box shows the check";
    ASSERT_NO_FATAL_FAILURE(keepLookFromNear("headset-outliner-check-box", *pointOfIcon(SvgIcon::Settings)));
}

TEST_F(HeadsetPaletteInEditor, ADialogsButtonsStandInTheRoomAsPillsWithRoundEnds) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    DrawnPreviews drawn;
    raise(Signal::PreferencesMenu, DialogAction::Open);
    const std::string& ok = wqt::lookup("Dialog.Ok");
    // The buttons of the dialog, which stands before the eyes.
    const auto pills = [&] {
        std::vector<zgui::DrawItem> found;
        for (const zgui::DrawItem& item : gui().lastFrame().items)
            if (item.space && item.look.kind == zgui::LookKind::Pill && item.background) found.push_back(item);
        return found;
    };
    const auto okShown = [&] {
        return std::ranges::any_of(gui().lastFrame().items, [&](const zgui::DrawItem& item) {
            return item.space && item.text.text.text() == ok;
        });
    };
    for (int frame = 0; frame < kLongestStep && !okShown(); ++frame)
        steer(1);
    steer(2);
    const std::vector<zgui::DrawItem> buttons = pills();
    ASSERT_GE(buttons.size(), 3u) << "reset, cancel and ok";
    for (const zgui::DrawItem& button : buttons) {
        // Its round ends are the button's: a disc's quarters and their rims, front and back, and none of a box's
        // square corners, rimmed three quarters of a unit.
        const std::vector<std::pair<PatchInstance, Vec3>> solids = solidsOn(drawn, button);
        const auto count = [&](Patch patch) {
            return std::ranges::count_if(solids, [patch](const std::pair<PatchInstance, Vec3>& solid) {
                return solid.first.patchId == uint32_t(patch);
            });
        };
        EXPECT_EQ(count(Patch::CircularCornerFill), 8);
        EXPECT_EQ(count(Patch::CornerFill), 0);
        for (const auto& [instance, at] : solids)
            if (instance.patchId == uint32_t(Patch::CircularCornerFill))
                EXPECT_NEAR(2 - instance.shadingVector.z, 0.75f, 1e-5f);
    }
    const zgui::DrawItem& last = buttons.back();
    const SpatialSurface& surface = gui().spatialSurfaces().at(size_t(*last.space));
    ASSERT_NO_FATAL_FAILURE(keepLookFromNear(
        "headset-dialog-buttons",
        surface.rugFromSurface.transformPoint({last.borderBox.center() - surface.placement.origin, last.depth})));
    raise(Signal::PreferencesMenu, DialogAction::Close);
    steer(4);
}

TEST_F(HeadsetPaletteInEditor, BesideThePaletteTheTriggerPutsAMovedToolBackOnTheHandAndTurnsTheGizmosSpace) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    Coordinator& coordinator = *editor.core().coordinator();
    ToolShared::Applicator3D& applicator = coordinator.toolShared().applicator3D;
    const size_t group = size_t(getToolGroup(coordinator.currentToolName()));
    ASSERT_EQ(coordinator.toolShared().brushState->placementMode(true), PlacementMode::Free);

    // A free tool at its own place on the hand: a panel beside the palette offers to put it back, and only then. The
    // brush's own reset, on the palette's page, has the same icon.
    const auto resets = [] {
        std::vector<Rect2f> boxes;
        for (const zgui::DrawItem& item :
             paletteItems([](const zgui::DrawItem& item) { return item.look.icon == SvgIcon::Revert; }))
            boxes.push_back(item.contentBox);
        return boxes;
    };
    const std::vector<Rect2f> pageResets = resets();
    const Pose home = applicator.toolOffsets[0][group];
    applicator.toolOffsets[0][group] = Pose::fromPosition({-0.04f, 0.07f, 0.01f});
    steer();
    ASSERT_EQ(resets().size(), pageResets.size() + 1) << "the tool's reset stands beside the palette";
    const std::optional<Vec3> revert = palettePointOn([&](const zgui::DrawItem& item) {
        return item.look.icon == SvgIcon::Revert &&
               std::ranges::none_of(pageResets, [&](const Rect2f& box) { return box.intersects(item.contentBox); });
    });
    ASSERT_TRUE(revert);
    aimAt(*revert);
    pullTrigger();
    EXPECT_EQ(applicator.toolOffsets[0][group], home);
    EXPECT_EQ(resets().size(), pageResets.size());

    // With the gizmo, the panel holds the gizmo's spaces and its reset instead.
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Gizmo));
    ASSERT_EQ(coordinator.toolShared().brushState->placementMode(true), PlacementMode::Gizmo);
    const std::vector<zgui::DrawItem> gizmoResets =
        paletteItems([](const zgui::DrawItem& item) { return item.look.icon == SvgIcon::ResetRotate; });
    ASSERT_EQ(gizmoResets.size(), 1u);
    ASSERT_NE(coordinator.gizmoSpace(), GizmoSpace::Global);
    // The support column's environment entry has the same icon; the panel's stands in the reset's column.
    const Rect2f column = gizmoResets.front().contentBox;
    const std::optional<Vec3> global = palettePointOn([&column](const zgui::DrawItem& item) {
        return item.look.icon == SvgIcon::GizmoSpaceGlobal && item.contentBox.min.x < column.max.x &&
               item.contentBox.max.x > column.min.x;
    });
    ASSERT_TRUE(global);
    aimAt(*global);
    const int64_t aimed = lastFrame() + 3;
    captureFrames.insert(aimed);
    steer(6);
    pullTrigger();
    EXPECT_EQ(coordinator.gizmoSpace(), GizmoSpace::Global);
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    ASSERT_NO_FATAL_FAILURE(keepCapture(folder, aimed, "headset-gizmo-panel"));

    // The panel's reset: one pull turns the gizmo onto the scene's axes and leaves it where it stands, the next takes
    // it to the scene's origin.
    const Pose turned{quatFromAxisAngle({0, 0, 1}, 0.5f), {0.05f, 0.02f, 0}, 1};
    coordinator.toolShared().sceneFromGizmo = turned;
    const std::optional<Vec3> reset =
        palettePointOn([](const zgui::DrawItem& item) { return item.look.icon == SvgIcon::ResetRotate; });
    ASSERT_TRUE(reset);
    aimAt(*reset);
    // The ray resting on it brings up its tooltip in the room: what the reset does, and what its two pulls do.
    EXPECT_TRUE(tooltipComesUp("Action.GizmoReset.Label"));
    EXPECT_TRUE(tooltipComesUp("Action.GizmoResetVR.Tooltip"));
    ASSERT_NO_FATAL_FAILURE(keepLookFromNear("headset-gizmo-reset-tooltip", *reset));
    pullTrigger();
    steer(4);
    const Pose once = coordinator.toolShared().sceneFromGizmo;
    EXPECT_NEAR(std::abs(once.rotation.w), 1, 1e-6f);
    EXPECT_NEAR(distance(once.position, turned.position), 0, 1e-6f) << "the first pull only turns it";
    pullTrigger();
    steer(4);
    EXPECT_NEAR(length(coordinator.toolShared().sceneFromGizmo.position), 0, 1e-6f);
}

/// A stylus in the primary hand, the left one of a left-handed user, has a place of its own for each tool: the reset
/// beside the palette puts the stylus's back and leaves the controllers' alone.
void expectTheResetPutsBackTheStylussTip(HeadsetPaletteInEditor& test) {
    ASSERT_NO_FATAL_FAILURE(test.enterHeadset());
    test.holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(test.openPalette());
    Coordinator& coordinator = *test.editor.core().coordinator();
    ToolShared::Applicator3D& applicator = coordinator.toolShared().applicator3D;
    ASSERT_TRUE(applicator.stylus) << "the tools took the stylus";
    ASSERT_EQ(coordinator.toolShared().brushState->placementMode(true), PlacementMode::Free);
    const size_t group = size_t(getToolGroup(coordinator.currentToolName()));
    const auto isRevert = [](const zgui::DrawItem& item) { return item.look.icon == SvgIcon::Revert; };
    std::vector<Rect2f> pageResets;
    for (const zgui::DrawItem& item : paletteItems(isRevert))
        pageResets.push_back(item.contentBox);

    const Pose moved = Pose::fromPosition({-0.04f, 0.07f, 0.01f});
    applicator.toolOffsets[0][group] = moved;
    applicator.toolOffsets[1][group] = moved;
    test.steer();
    const std::optional<Vec3> revert = palettePointOn([&](const zgui::DrawItem& item) {
        return isRevert(item) &&
               std::ranges::none_of(pageResets, [&](const Rect2f& box) { return box.intersects(item.contentBox); });
    });
    ASSERT_TRUE(revert) << "the tool's reset stands beside the palette";
    test.aimAt(*revert);
    test.pullTrigger();
    EXPECT_EQ(applicator.toolOffsets[1][group], Pose::fromPosition({0, 0.032f, 0}));
    EXPECT_EQ(applicator.toolOffsets[0][group], moved) << "the controllers' place is not the stylus's";
}

TEST_F(HeadsetStylusPaletteInEditor, TheStylusUpperButtonPaintsTheSelectionOverWhatTheTipReaches) {
    const Editor& document = editor.core().editor();
    ASSERT_NO_FATAL_FAILURE(standBeforeTwoBallsWithTheMoveTool());
    ASSERT_TRUE(editor.core().coordinator()->toolShared().applicator3D.stylus);
    EXPECT_EQ(inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonTopPrimary)], NamedInput::Selection)
        << "the idle move tool names the stylus's select button";
    const auto tipAt = [this](NodeRef layer) { tipAtTheBallOf(layer); };
    const size_t steps = document.undoStack().top();
    ASSERT_NO_FATAL_FAILURE(tipAt(near));
    selectHeld = true;
    steer(3);
    ASSERT_NO_FATAL_FAILURE(tipAt(far));
    selectHeld = false;
    steer(3);
    EXPECT_TRUE(document.graph().isSelected(near));
    EXPECT_TRUE(document.graph().isSelected(far)) << "the held button paints what the tip passes";
    EXPECT_EQ(document.undoStack().top(), steps + 1) << "the stroke is one step";
}

TEST_F(HeadsetStylusPaletteInEditor, BesideThePaletteTheStylusPutsItsOwnMovedToolBack) {
    expectTheResetPutsBackTheStylussTip(*this);
}

TEST_F(HeadsetStylusPaletteInEditor, BesideThePaletteALeftHandedUsersStylusPutsItsOwnMovedToolBack) {
    settings::isLeftHanded3d.set(true);
    leftHanded = true;
    expectTheResetPutsBackTheStylussTip(*this);
}

/// With the move tool on the gizmo, the gizmo's panel beside the palette: its edge on the hand's side stands 112 units
/// from the palette's origin towards the page, and its middle 460 below the origin, clear of the page's panels.
void expectTheGizmosPanelBesideThePage(HeadsetPaletteInEditor& test, const std::string& look) {
    ASSERT_NO_FATAL_FAILURE(test.enterHeadset());
    test.editor.core().coordinator()->setTool(ToolName::Move);
    test.holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(test.openPalette());
    ASSERT_NO_FATAL_FAILURE(test.pressIcon(SvgIcon::Gizmo));
    const Coordinator& coordinator = *test.editor.core().coordinator();
    ASSERT_EQ(coordinator.currentToolName(), ToolName::Move);
    ASSERT_EQ(coordinator.toolShared().brushState->placementMode(true), PlacementMode::Gizmo);
    ASSERT_NO_FATAL_FAILURE(test.keepLook(look));

    const std::vector<zgui::DrawItem> resets =
        paletteItems([](const zgui::DrawItem& item) { return item.look.icon == SvgIcon::ResetRotate; });
    ASSERT_EQ(resets.size(), 1u) << "the gizmo's panel shows";
    const std::vector<zgui::DrawItem> panels =
        paletteItems([](const zgui::DrawItem& item) { return item.look.kind == zgui::LookKind::Panel; });
    const auto gizmoPanel =
        std::ranges::find_if(panels, [&](const zgui::DrawItem& panel) { return panel.portal == resets[0].portal; });
    ASSERT_NE(gizmoPanel, panels.end());
    const Rect2f box = gizmoPanel->borderBox;
    // The page and its panels stand on the far side of the hand: towards -x for the right-handed.
    const float side = settings::isLeftHanded3d.get() ? -1.0f : 1.0f;
    const Vec2 origin = paletteSurface()->placement.origin;
    EXPECT_NEAR((side > 0 ? box.max.x : box.min.x) - origin.x, -112 * side, 0.01f);
    EXPECT_NEAR(box.center().y - origin.y, -460, 0.01f);
    for (const zgui::DrawItem& panel : panels)
        if (panel.portal != gizmoPanel->portal)
            EXPECT_FALSE(panel.borderBox.intersects(box))
                << "a panel of the page at x " << panel.borderBox.min.x - origin.x << " y "
                << panel.borderBox.min.y - origin.y;
}

TEST_F(HeadsetPaletteInEditor, TheGizmosPanelStandsBesideThePageOfTheRightHandedsPalette) {
    expectTheGizmosPanelBesideThePage(*this, "headset-gizmo-side-panel");
}

TEST_F(HeadsetPaletteInEditor, TheGizmosPanelStandsBesideThePageOfTheLeftHandedsPalette) {
    settings::isLeftHanded3d.set(true);
    leftHanded = true;
    expectTheGizmosPanelBesideThePage(*this, "headset-gizmo-side-panel-left-handed");
}

TEST_F(HeadsetPaletteInEditor, TheOlderPalettesFileStripStandsAboveItsPageAndItsMenuOpensThePreferences) {
    settings::vrLegacyPalette.set(true);
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_NE(palette(), nullptr);
    // Welcome, quick save and the file menu stand in a strip of their own, clear of the page's tabs.
    const auto box = [](const std::function<bool(const zgui::DrawItem&)>& matches) {
        const std::vector<zgui::DrawItem> found = paletteItems(matches);
        return found.empty() ? std::optional<Rect2f>() : std::optional(found.back().contentBox);
    };
    const auto iconBox = [&](SvgIcon icon) {
        return box([icon](const zgui::DrawItem& item) { return item.look.icon == icon; });
    };
    const std::string& toolsTab = wqt::lookup("Tool.Panel.Name");
    const std::optional<Rect2f> tabs =
        box([&toolsTab](const zgui::DrawItem& item) { return item.text.text.text() == toolsTab; });
    ASSERT_TRUE(tabs);
    for (const SvgIcon icon : {SvgIcon::Home, SvgIcon::Disk, SvgIcon::Hamburger}) {
        const std::optional<Rect2f> button = iconBox(icon);
        ASSERT_TRUE(button) << "icon " << int(icon) << " is on the palette";
        EXPECT_FALSE(button->intersects(*tabs)) << "icon " << int(icon);
    }

    const std::optional<Vec3> fileMenu = pointOfIcon(SvgIcon::Hamburger);
    aimAt(*fileMenu);
    pullTrigger();
    const std::optional<Vec3> preferences = pointOfText("Menu.File.Preferences");
    ASSERT_TRUE(preferences) << "the file menu opened";
    EXPECT_TRUE(pointOfText("VRFile.Open"));
    EXPECT_TRUE(pointOfText("Menu.File.NewScene"));
    // The older palette's menu holds the three commands alone.
    EXPECT_FALSE(pointOfText("Preferences.Spatial.KeepSceneUpright"));
    aimAt(*preferences);
    const int64_t aimed = lastFrame() + 3;
    captureFrames.insert(aimed);
    steer(6);
    pullTrigger();
    steer(6);
    const std::string& spatialTab = wqt::lookup("Preferences.Spatial");
    EXPECT_TRUE(std::ranges::any_of(gui().lastFrame().items, [&](const zgui::DrawItem& item) {
        return item.space && item.text.text.text() == spatialTab;
    })) << "the preferences stand in the room";
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    keepCapture(folder, aimed, "headset-older-palette-file-menu");
    settings::vrLegacyPalette.set(false);
}

TEST_F(HeadsetPaletteInEditor, ThePalettesTabsTurnAtTheTriggersPressAndTheSelectedTabsMarkerFollows) {
    settings::vrLegacyPalette.set(true);
    const std::shared_ptr<void> restore(nullptr, [](void*) { settings::vrLegacyPalette.set(false); });
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());

    // The strip's track runs under both tabs, and the marker in front of it under the selected one alone.
    const zgui::ColorTable& colors = zgui::colorTableForTheme(zq::widgetTheme(settings::theme.get()));
    const auto barsOf = [&](zgui::ColorToken token) {
        return paletteItems([&](const zgui::DrawItem& item) {
            return item.look.kind == zgui::LookKind::Bar && item.background == colors[token];
        });
    };
    const auto tabText = [](const char* id) {
        const std::vector<zgui::DrawItem> texts = paletteItems(drawnText(id));
        return texts.empty() ? Rect2f::empty() : texts.front().borderBox;
    };
    // A bar two units thick, lower on the palette than the text, and at least as long.
    const auto marksUnder = [&](const zgui::DrawItem& bar, const Rect2f& text) {
        return bar.borderBox.min.x <= text.min.x && text.max.x <= bar.borderBox.max.x &&
               std::abs(bar.borderBox.max.y - bar.borderBox.min.y) == 2 && bar.borderBox.center().y < text.min.y &&
               bar.borderBox.center().y > text.min.y - 20;
    };
    const auto expectMarker = [&](const char* selected, const char* other) {
        const Rect2f chosen = tabText(selected), passed = tabText(other);
        const std::vector<zgui::DrawItem> tracks = barsOf(zgui::ColorToken::gray_200),
                                          markers = barsOf(zgui::ColorToken::gray_800);
        const auto track = std::ranges::find_if(
            tracks, [&](const zgui::DrawItem& bar) { return marksUnder(bar, chosen) && marksUnder(bar, passed); });
        ASSERT_NE(track, tracks.end()) << "the strip's track runs under both tabs";
        const auto marker = std::ranges::find_if(markers, [&](const zgui::DrawItem& bar) {
            return std::abs(bar.borderBox.center().y - track->borderBox.center().y) < 1;
        });
        ASSERT_NE(marker, markers.end()) << "the strip shows the selected tab's marker";
        EXPECT_TRUE(marksUnder(*marker, chosen)) << selected;
        EXPECT_FALSE(marksUnder(*marker, passed)) << other;
        EXPECT_GT(marker->depth, track->depth) << "the marker stands in front of the track";
    };
    ASSERT_NO_FATAL_FAILURE(expectMarker("Tool.Panel.Name", "ActionsMenu.TopHeader"));

    // A tab turns at the press, as the palette's buttons act: the page shows before the trigger lets go.
    const std::optional<Vec3> actions = pointOfText("ActionsMenu.TopHeader");
    ASSERT_TRUE(actions);
    aimAt(*actions);
    ASSERT_FALSE(pointOfText("ActionsMenu.ActionsHeader"));
    trigger = 1;
    steer(3);
    EXPECT_TRUE(pointOfText("ActionsMenu.ActionsHeader")) << "the press turned to the actions";
    ASSERT_NO_FATAL_FAILURE(expectMarker("ActionsMenu.TopHeader", "Tool.Panel.Name"));
    ASSERT_NO_FATAL_FAILURE(keepLookFromNear("headset-older-palette-tabs", *actions));
    trigger = 0;
    steer(3);
    EXPECT_TRUE(pointOfText("ActionsMenu.ActionsHeader")) << "the release turned nothing back";

    // The small tabs over the adding tool's shapes, where the session starts, turn at the press as well.
    settings::vrLegacyPalette.set(false);
    steer(4);
    const BrushState& brush = *editor.core().coordinator()->toolShared().brushState;
    ASSERT_EQ(brush.brushFormat(), 0);
    const std::optional<Vec3> stamps = pointOfText("Palette.Tool.BrushFormat.Stamp");
    ASSERT_TRUE(stamps) << "the palette shows the tool's shape tabs";
    aimAt(*stamps);
    trigger = 1;
    steer(3);
    EXPECT_EQ(brush.brushFormat(), 1) << "the press chose the stamps";
    ASSERT_NO_FATAL_FAILURE(keepLookFromNear("headset-palette-detail-tabs", *stamps));
    trigger = 0;
    steer(3);
    EXPECT_EQ(brush.brushFormat(), 1);
}

TEST_F(HeadsetPaletteInEditor, TheOlderPalettesSnapTogglesBesideTheSupportMenuTurnTheGridAndTheAngleSnapsOverEach) {
    const std::shared_ptr<void> restore(nullptr, [](void*) { settings::vrLegacyPalette.set(false); });
    settings::vrLegacyPalette.set(true);
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const Coordinator::SnapOptions& constraints = editor.core().coordinator()->snapOptions();
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::ConstraintGrid));
    EXPECT_TRUE(constraints.gridSnapOn);
    EXPECT_FALSE(constraints.rotationSnapOn);
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::ConstraintAngle));
    EXPECT_TRUE(constraints.gridSnapOn);
    EXPECT_TRUE(constraints.rotationSnapOn);
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::ConstraintGrid));
    EXPECT_FALSE(constraints.gridSnapOn);
    EXPECT_TRUE(constraints.rotationSnapOn);

    // The current palette keeps them among its quick actions alone.
    settings::vrLegacyPalette.set(false);
    steer(2);
    EXPECT_EQ(paletteItems([](const zgui::DrawItem& item) { return item.look.icon == SvgIcon::ConstraintGrid; }).size(),
              1u);
    paletteHeld = false;
    steer(3);
}

TEST_F(HeadsetPaletteInEditor, ANumberOfThePaletteIsTypedOnTheKeypadOfItsPopover) {
    while (!gVrUtil->isSessionVisible() && editor.framesRun() < 200)
        editor.frame();
    ASSERT_TRUE(gVrUtil->isSessionVisible());
    steer(10);
    // The brush's polygon has a number of sides, which its options in the palette show.
    BrushState& brush = editor.core().coordinator()->toolShared().sharedBrushState;
    const auto polygon = std::ranges::find(brush.primitives(), PrimClass::Ngon, &BrushShapeEntry::primClass);
    ASSERT_NE(polygon, brush.primitives().end());
    brush.selectPrimitive(int32_t(polygon - brush.primitives().begin()));
    brush.shapeParams()->sideCount = 7;
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_NE(palette(), nullptr);
    const std::optional<Vec3> sides = pointOfText("ShapeParams.Sides");
    ASSERT_TRUE(sides) << "the palette shows the polygon's options";
    // The field's value stands below its label.
    const std::optional<Vec3> value = palettePointOn([&](const zgui::DrawItem& item) {
        return item.text.text.text() == std::string_view("7") && onPalette(*sides).y > item.contentBox.max.y;
    });
    ASSERT_TRUE(value);
    aimAt(*value);
    pullTrigger();

    // The popover holds a key for each digit, the sign and the point, on the palette, and no field to type into.
    ASSERT_TRUE(pointOfText("Dialog.Ok")) << "the popover opened";
    for (const char* key : {"0", "1", "2", "3", "4", "5", "6", "8", "9", "±", "."})
        EXPECT_FALSE(paletteItems([key](const zgui::DrawItem& item) {
                         return item.text.text.text() == std::string_view(key);
                     }).empty())
            << key;
    EXPECT_FALSE(gui().isEditingText());
    const int64_t shownFrame = lastFrame() + 3;
    captureFrames.insert(shownFrame);
    steer(6);

    // Clear, 1, 2 and OK give the polygon twelve sides.
    ASSERT_NO_FATAL_FAILURE(typeOnKeypad({"1", "2"}));
    EXPECT_FALSE(paletteItems([](const zgui::DrawItem& item) {
                     return item.text.text.text() == std::string_view("12");
                 }).empty())
        << "the popover shows what the keys typed";
    EXPECT_EQ(brush.shapeParams()->sideCount, 7u) << "nothing is stored before OK";
    const std::optional<Vec3> ok = pointOfText("Dialog.Ok");
    ASSERT_TRUE(ok);
    aimAt(*ok);
    pullTrigger();
    EXPECT_EQ(brush.shapeParams()->sideCount, 12u);
    EXPECT_FALSE(pointOfText("Dialog.Ok")) << "OK closed the popover";

    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    keepCapture(folder, shownFrame, "headset-keypad");
}

TEST_F(HeadsetPaletteInEditor, ThePalettesMaterialSwatchesStampPreviewsAndColourPickerStandOnItInTheEyes) {
    while (!gVrUtil->isSessionVisible() && editor.framesRun() < 200)
        editor.frame();
    ASSERT_TRUE(gVrUtil->isSessionVisible());
    steer(10);
    DrawnPreviews drawn;
    ToolShared& tools = editor.core().coordinator()->toolShared();
    BrushState& brush = tools.sharedBrushState;
    gui().setSupportMenu(AppMode::Model, SupportMenu::Material);
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    ASSERT_NE(palette(), nullptr);

    // Each swatch of the material panel is a sphere of its material, on its button's face.
    const auto ofKind = [](zgui::CustomButtonType type) {
        return paletteItems([type](const zgui::DrawItem& item) {
            return item.look.kind == zgui::LookKind::Custom && item.look.customType == type;
        });
    };
    const std::vector<zgui::DrawItem> swatches = ofKind(zgui::CustomButtonType::Material);
    ASSERT_FALSE(swatches.empty()) << "the palette shows the material panel";
    ASSERT_EQ(drawn.spheres.size(), swatches.size());
    for (size_t index = 0; index < swatches.size(); ++index) {
        const MaterialSphereInstance& sphere = drawn.spheres[index];
        EXPECT_TRUE(standsOn(swatches[index], onPalette(sphere.pose.position))) << index;
        const float radius = sphere.pose.scale / palette()->rugFromSurface.scale;
        EXPECT_NEAR(radius, 0.8f * minComponent(swatches[index].contentBox.size()) / 2, 1e-3f) << index;
        EXPECT_EQ(std::memcmp(&sphere.material, &drawn.materials.at(swatches[index].look.customReference),
                              sizeof(SculptMaterialParams)),
                  0)
            << index;
        // It shows only through the portal of the panel that holds it.
        EXPECT_NE(sphere.portalId, 0u) << index;
        EXPECT_EQ(sphere.portalId, drawn.portalUnder(sphere.pose.position)) << index;
    }
    // Each panel of the interface in the room is a portal.
    const auto panelsInRoom = std::ranges::count_if(gui().lastFrame().items, [](const zgui::DrawItem& item) {
        return item.space && item.look.kind == zgui::LookKind::Panel && item.portal;
    });
    EXPECT_EQ(drawn.portals.size(), size_t(panelsInRoom));
    const int64_t swatchesFrame = lastFrame() + 3;
    captureFrames.insert(swatchesFrame);
    steer(6);

    // The colour picker's area and hue bar are its gradients, on their atoms.
    gui().setSupportMenu(AppMode::Model, SupportMenu::ColorPicker);
    steer(6);
    const std::vector<zgui::DrawItem> atoms = paletteItems([](const zgui::DrawItem& item) {
        return item.look.kind == zgui::LookKind::ColorArea || item.look.kind == zgui::LookKind::HueBar;
    });
    ASSERT_EQ(atoms.size(), 2u) << "the palette shows the colour picker";
    ASSERT_EQ(drawn.pickerVertices.size(), 4 * atoms.size()) << "a quad for each";
    for (size_t index = 0; index < drawn.pickerVertices.size(); ++index) {
        // Each corner lies at a corner of its atom's box, within a few steps of a float there: the surfaces' units lie
        // about 100,000 from the origin, where floats are 1/128 apart.
        const zgui::DrawItem& atom = atoms[index / 4];
        const Vec3 corner = onPalette(drawn.pickerVertices[index].worldPosition);
        const Vec2 uv = drawn.pickerVertices[index].uv;
        EXPECT_NEAR(corner.x, lerp(atom.contentBox.min.x, atom.contentBox.max.x, uv.x), 0.05f) << index;
        EXPECT_NEAR(corner.y, lerp(atom.contentBox.min.y, atom.contentBox.max.y, uv.y), 0.05f) << index;
    }
    for (size_t quad = 0; quad < atoms.size(); ++quad) {
        Vec3 middle;
        for (size_t corner = 0; corner < 4; ++corner)
            middle += drawn.pickerVertices[4 * quad + corner].worldPosition / 4.0f;
        const uint32_t portalId = drawn.pickerVertices[4 * quad].flags >> 24;
        EXPECT_NE(portalId, 0u) << quad;
        EXPECT_EQ(portalId, drawn.portalUnder(middle)) << quad;
    }
    const int64_t pickerFrame = lastFrame() + 3;
    captureFrames.insert(pickerFrame);
    steer(6);

    // The stamps' browser shows each stamp of its page as a preview from its slot of the atlas.
    brush.setBrushFormat(1);
    gui().setSupportMenu(AppMode::Model, SupportMenu::None);
    for (const auto start = std::chrono::steady_clock::now();
         (tools.shapeSource.getBusyState() != VolumeShapeSource::BusyState::Idle || !drawn.atlas ||
          ofKind(zgui::CustomButtonType::Model).empty()) &&
         std::chrono::steady_clock::now() - start < std::chrono::minutes(5);)
        steer(1);
    steer(4);
    std::vector<zgui::DrawItem> previews = ofKind(zgui::CustomButtonType::Model);
    std::erase_if(previews, [](const zgui::DrawItem& item) { return !item.background; });
    ASSERT_FALSE(previews.empty()) << "the palette shows the stamps";
    ASSERT_TRUE(drawn.atlas);
    ASSERT_EQ(drawn.thumbnails.size(), previews.size());
    for (size_t index = 0; index < previews.size(); ++index) {
        const StampThumbnailInstance& thumbnail = drawn.thumbnails[index];
        // The pose takes the unit cube's centre to the middle of the preview's cube.
        EXPECT_TRUE(standsOn(previews[index], onPalette(thumbnail.pose.transformPoint(Vec3(0.5f))))) << index;
        EXPECT_EQ(thumbnail.atlasSlot, previews[index].look.customReference % StampThumbnailAtlas::kSlots) << index;
        EXPECT_NE(thumbnail.portalId, 0u) << index;
        EXPECT_EQ(thumbnail.portalId, drawn.portalUnder(thumbnail.pose.transformPoint(Vec3(0.5f)))) << index;
    }
    const int64_t stampsFrame = lastFrame() + 3;
    captureFrames.insert(stampsFrame);
    steer(6);

    while (headset.logLines("capture").size() < 3 && editor.framesRun() < 2000)
        editor.frame();
    keepCapture(folder, swatchesFrame, "headset-material-swatches");
    keepCapture(folder, pickerFrame, "headset-color-picker");
    keepCapture(folder, stampsFrame, "headset-stamp-previews");
}

TEST_F(HeadsetPaletteInEditor, TheTriggerOnTheColourPickersHueBarAndAreaTakesTheColourWhereTheRayMeetsThem) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    editor.core().coordinator()->setTool(ToolName::Paint);
    const hsvcolor& brush = editor.core().coordinator()->toolShared().colorHsv;
    gui().setSupportMenu(AppMode::Model, SupportMenu::ColorPicker);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const auto atom = [](zgui::LookKind kind) -> std::optional<zgui::DrawItem> {
        const std::vector<zgui::DrawItem> found =
            paletteItems([kind](const zgui::DrawItem& item) { return item.look.kind == kind; });
        if (found.size() != 1) return std::nullopt;
        return found.front();
    };
    const std::optional<zgui::DrawItem> hue = atom(zgui::LookKind::HueBar), area = atom(zgui::LookKind::ColorArea);
    ASSERT_TRUE(hue && area) << "the palette shows the colour picker";
    // The point of an atom at fractions of its box, from its left and from its bottom: the surface's y is up.
    const auto pointOn = [&](const zgui::DrawItem& item, Vec2 fraction) {
        const SpatialSurface& surface = *palette();
        const Vec2 at{lerp(item.contentBox.min.x, item.contentBox.max.x, fraction.x),
                      lerp(item.contentBox.min.y, item.contentBox.max.y, fraction.y)};
        return surface.rugFromSurface.transformPoint({at - surface.placement.origin, item.depth});
    };

    // The hue bar runs once round the hues from its left end; the area holds the saturation across and the value up.
    const struct {
        bool onHue;
        Vec2 at;
        hsvcolor expected;
    } pulls[] = {
        {true, {0.5f, 0.5f}, {0.5f, brush.saturation, brush.value}},
        {true, {0.3f, 0.5f}, {0.3f, brush.saturation, brush.value}},
        {false, {0.8f, 0.2f}, {0.3f, 0.8f, 0.2f}},
        {false, {0.25f, 0.9f}, {0.3f, 0.25f, 0.9f}},
    };
    constexpr float kWithin = 0.02f;
    for (const auto& pull : pulls) {
        SCOPED_TRACE(fmt::format("{} at {}, {}", pull.onHue ? "hue bar" : "area", pull.at.x, pull.at.y));
        aimAt(pointOn(pull.onHue ? *hue : *area, pull.at));
        pullTrigger();
        EXPECT_NEAR(brush.hue, pull.expected.hue, kWithin);
        EXPECT_NEAR(brush.saturation, pull.expected.saturation, kWithin);
        EXPECT_NEAR(brush.value, pull.expected.value, kWithin);
    }

    // Held, the trigger drags the area's mark along with the ray, and the colour stays where it was let go.
    aimAt(pointOn(*area, {0.1f, 0.1f}));
    trigger = 1;
    steer(3);
    aimAt(pointOn(*area, {0.9f, 0.5f}));
    EXPECT_NEAR(brush.saturation, 0.9f, kWithin);
    EXPECT_NEAR(brush.value, 0.5f, kWithin);
    trigger = 0;
    steer(3);
    paletteHeld = false;
    rightHand = kRestingHand;
    steer(6);
    EXPECT_NEAR(brush.saturation, 0.9f, kWithin);
    EXPECT_NEAR(brush.value, 0.5f, kWithin);
    EXPECT_NEAR(brush.hue, 0.3f, kWithin);
}

TEST_F(HeadsetPaletteInEditor, ThePalettesMaterialPanelAddsAMaterialAppliesItAndEditsItsRoughnessEachInOneStep) {
    NodeRef layer;
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    selectABall();
    Editor& document = editor.core().editor();
    layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    gui().setSupportMenu(AppMode::Model, SupportMenu::Material);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    // Each edit of the list replaces it: it is read again after each.
    const auto materials = [&]() -> const MaterialList& { return document.graph().materials(); };
    const auto used = [&] {
        return std::ranges::count_if(std::views::iota(size_t(0), materials().slots().size()),
                                     [&](size_t index) { return bool(materials().getHandle(index)); });
    };
    const auto newestStep = [&] { return document.undoStack().newestApplied()->name(); };
    const MaterialHandle first = document.graph().getMaterial(layer);
    ASSERT_EQ(used(), 1);
    const size_t steps = document.undoStack().top();

    // The panel's plus adds a material.
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Plus));
    editor.settle();
    EXPECT_EQ(used(), 2);
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    EXPECT_EQ(newestStep(), "Add material");
    steer(4);

    // The new material's row is the list's last: its menu applies it to the selected ball.
    const SpatialSurface& surface = *palette();
    const auto inRoom = [&](const zgui::DrawItem& item, Vec2 at) {
        return surface.rugFromSurface.transformPoint({at - surface.placement.origin, item.depth});
    };
    std::vector<zgui::DrawItem> menus =
        paletteItems([](const zgui::DrawItem& item) { return item.look.icon == SvgIcon::MoreHorizontal; });
    ASSERT_FALSE(menus.empty());
    // The material panel stands rightmost on the palette, the surface's y up.
    std::ranges::sort(menus, [](const zgui::DrawItem& a, const zgui::DrawItem& b) {
        return std::pair(-a.contentBox.center().x, a.contentBox.center().y) <
               std::pair(-b.contentBox.center().x, b.contentBox.center().y);
    });
    const zgui::DrawItem lastRow = menus.front();
    aimAt(inRoom(lastRow, lastRow.contentBox.center()));
    pullTrigger();
    const std::optional<Vec3> apply = pointOfText("Action.ApplyToSelection");
    ASSERT_TRUE(apply) << "the row's menu opened";
    aimAt(*apply);
    pullTrigger();
    editor.settle();
    const MaterialHandle added = document.graph().getMaterial(layer);
    EXPECT_NE(added, first);
    EXPECT_TRUE(materials().find(added));
    EXPECT_EQ(document.undoStack().top(), steps + 2);
    EXPECT_EQ(newestStep(), "Apply material");

    // Its properties: the roughness slider, dragged left with the trigger held, lowers the roughness in one step.
    aimAt(inRoom(lastRow, lastRow.contentBox.center()));
    pullTrigger();
    const std::optional<Vec3> edit = pointOfText("Action.EditProperties");
    ASSERT_TRUE(edit);
    aimAt(*edit);
    pullTrigger();
    steer(4);
    const std::vector<zgui::DrawItem> labels =
        paletteItems([](const zgui::DrawItem& item) { return std::strcmp(item.text.text.text(), "Roughness") == 0; });
    ASSERT_EQ(labels.size(), 1u) << "the material's properties show";
    const Rect2f label = labels.front().contentBox;
    // The slider of the roughness row: the one nearest below its label.
    std::optional<zgui::DrawItem> track;
    for (const zgui::DrawItem& slider :
         paletteItems([](const zgui::DrawItem& item) { return item.look.kind == zgui::LookKind::Slider; }))
        if (slider.contentBox.max.y <= label.min.y && (!track || slider.contentBox.max.y > track->contentBox.max.y))
            track = slider;
    ASSERT_TRUE(track);
    const auto alongTrack = [&](float fraction) {
        return inRoom(*track,
                      {lerp(track->contentBox.min.x, track->contentBox.max.x, fraction), track->contentBox.center().y});
    };
    const float before = materials().find(added)->roughness;
    aimAt(alongTrack(0.5f));
    trigger = 1;
    steer(3);
    for (int step = 1; step <= 5; ++step)
        aimAt(alongTrack(0.5f - 0.08f * float(step)));
    trigger = 0;
    steer(3);
    editor.settle();
    EXPECT_LT(materials().find(added)->roughness, before - 0.2f);
    EXPECT_EQ(materials().find(first)->roughness, before) << "the ball's first material keeps its own";
    EXPECT_EQ(document.undoStack().top(), steps + 3);
    EXPECT_EQ(newestStep(), "Modify material (roughness)");

    // Each undo takes one of the three back.
    ASSERT_TRUE(document.undo());
    editor.settle();
    EXPECT_FLOAT_EQ(materials().find(added)->roughness, before);
    ASSERT_TRUE(document.undo());
    editor.settle();
    EXPECT_EQ(document.graph().getMaterial(layer), first);
    ASSERT_TRUE(document.undo());
    editor.settle();
    EXPECT_EQ(used(), 1);
}

TEST_F(HeadsetPaletteInEditor, TheUpperButtonOnTheAngleSnapOpensItsStepWithoutSwitchingItAndThePlusWidensTheStep) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const Coordinator::SnapOptions& constraints = editor.core().coordinator()->snapOptions();
    const std::optional<Vec3> snap = pointOfIcon(SvgIcon::ConstraintAngle);
    ASSERT_TRUE(snap) << "the palette shows the angle snap";
    // The mark in its lower right corner tells that the upper button opens more; in the headset it stands farther in,
    // on a box as round as the headset's buttons are.
    std::optional<zgui::DrawItem> marked;
    palettePointOn([&marked](const zgui::DrawItem& item) {
        if (item.look.icon != SvgIcon::Hold) return false;
        marked = item;
        return true;
    });
    ASSERT_TRUE(marked) << "the snap's button carries the mark";
    EXPECT_EQ(marked->look.cornerRadius, 12);
    const Rect2f mark = marked->iconBox();
    EXPECT_FLOAT_EQ(mark.max.x, marked->paddingBox.max.x - 6);
    EXPECT_FLOAT_EQ(mark.min.y, marked->paddingBox.min.y + 6);
    EXPECT_FLOAT_EQ(mark.max.y - mark.min.y, 6);
    aimAt(*snap);
    selectHeld = true;
    steer(3);
    selectHeld = false;
    steer(3);
    ASSERT_TRUE(pointOfText("Edit.ConstraintAngleAmplitude")) << "the step's popover opened";
    EXPECT_FALSE(constraints.rotationSnapOn) << "the upper button leaves the snap as it was";
    // The field shows the angle of a step, not the count of steps in a turn.
    const auto showsAngle = [](std::string_view angle) {
        return palettePointOn([angle](const zgui::DrawItem& item) { return item.text.text.text() == angle; })
            .has_value();
    };
    EXPECT_TRUE(showsAngle("45°"));

    // From 45 degrees, eight steps a turn, to the next larger step.
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Plus));
    EXPECT_EQ(constraints.rotationSnapSteps, 6);
    EXPECT_FALSE(constraints.rotationSnapOn);
    steer(2);
    EXPECT_TRUE(showsAngle("60°"));
    const std::optional<Vec3> field = pointOfText("Edit.ConstraintAngleAmplitude");
    ASSERT_TRUE(field);
    ASSERT_NO_FATAL_FAILURE(keepLookFromNear("headset-angle-step", *field));
    paletteHeld = false;
    steer(3);
}

TEST_F(HeadsetPaletteInEditor, AStampFolderShowsItsNameOnThePaletteAndOpensAtTheTrigger) {
    const Path rocks = kUserStampDirectory / "Rocks";
    ASSERT_TRUE(rocks.createDirectory());
    ASSERT_TRUE((kRawAssetsStampDirectory / "Cone.zeltstamp").copyTo(rocks / "Pebble.zeltstamp"));
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    ToolShared& tools = editor.core().coordinator()->toolShared();
    const auto settle = [&] {
        for (const auto start = std::chrono::steady_clock::now();
             tools.shapeSource.getBusyState() != VolumeShapeSource::BusyState::Idle &&
             std::chrono::steady_clock::now() - start < std::chrono::minutes(5);)
            steer(1);
        ASSERT_EQ(tools.shapeSource.getBusyState(), VolumeShapeSource::BusyState::Idle);
        steer(4);
    };
    tools.sharedBrushState.setBrushFormat(1);
    ASSERT_TRUE(tools.shapeTreeCache.setFolder(kUserStampDirectory));
    gui().setSupportMenu(AppMode::Model, SupportMenu::None);
    holdSupportHand();
    paletteHeld = true;
    ASSERT_NO_FATAL_FAILURE(settle());

    const auto pointOfName = [&] {
        return palettePointOn(
            [](const zgui::DrawItem& item) { return std::strcmp(item.text.text.text(), "Rocks") == 0; });
    };
    const std::optional<Vec3> name = pointOfName();
    ASSERT_TRUE(name) << "the folder's cell shows its name on the palette";
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-stamp-folder"));
    aimAt(*name);
    pullTrigger();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(tools.shapeSource.currentFolderLabel(), "Rocks");
    EXPECT_TRUE(std::ranges::any_of(tools.shapeTreeCache.items(),
                                    [](const VolumeShapeItem& item) { return item.m_path.stem() == "Pebble"; }));
    paletteHeld = false;
    steer();
    (rocks / "Pebble.zeltstamp").deleteFile();
    rocks.deleteDirectory();
}

TEST_F(HeadsetPaletteInEditor, TheOutlinersScrollThumbShowsOnThePaletteWhileTheRayRestsOnItsRows) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    // More layers than the outliner shows at once, each with a little clay.
    constexpr int kLayers = 24;
    std::vector<std::string> names;
    for (int index = 0; index < kLayers; ++index)
        names.push_back("Layer " + std::to_string(index));
    ASSERT_EQ(addLayersWithClay(names, 0.01f).size(), names.size());
    ASSERT_NO_FATAL_FAILURE(openOutlinerOnPalette());
    const auto thumbOnPalette = [this] {
        const zgui::DrawList& list = gui().lastFrame();
        return std::ranges::any_of(list.items, [&list](const zgui::DrawItem& item) {
            return item.space && list.spaces[size_t(*item.space)].kind == zgui::SpaceKind::SupportHand &&
                   !item.thumbs[1].box.isEmpty();
        });
    };
    EXPECT_FALSE(thumbOnPalette()) << "the ray rests elsewhere";

    const std::optional<Vec3> row =
        palettePointOn([](const zgui::DrawItem& item) { return std::strcmp(item.text.text.text(), "Layer 2") == 0; });
    ASSERT_TRUE(row) << "the outliner shows its rows on the palette";
    aimAt(*row);
    EXPECT_TRUE(thumbOnPalette());
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-outliner-thumb"));
    gui().setSupportMenu(AppMode::Model, SupportMenu::None);
}

TEST_F(HeadsetPaletteInEditor, ShiftHeldOnTheKeyboardAddsOutlinerRowsToTheSelectionAndPaintsThoseTheTriggerPasses) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const std::vector<NodeRef> layers = addLayersWithClay({"Alpha", "Beta", "Gamma"});
    ASSERT_EQ(layers.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(openOutlinerOnPalette());

    const auto rowOf = [&](const char* name) {
        return palettePointOn(
            [name](const zgui::DrawItem& item) { return std::strcmp(item.text.text.text(), name) == 0; });
    };
    const auto selected = [&] {
        std::vector<bool> states;
        for (const NodeRef layer : layers)
            states.push_back(document.graph().isSelected(layer));
        return states;
    };
    const auto aimAtRow = [&](const char* name) {
        const std::optional<Vec3> row = rowOf(name);
        ASSERT_TRUE(row) << name << " has a row on the palette";
        aimAt(*row);
    };

    ASSERT_NO_FATAL_FAILURE(aimAtRow("Alpha"));
    pullTrigger();
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));

    // With Shift held, the trigger on a row adds it, and the rows that the held trigger then passes take its state,
    // all in one step of the history.
    editor.user().press(KeyCode::LeftShift);
    ASSERT_NO_FATAL_FAILURE(aimAtRow("Beta"));
    trigger = 1;
    steer(3);
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false})) << "Shift held adds the row to the selection";
    ASSERT_NO_FATAL_FAILURE(aimAtRow("Gamma"));
    steer(3);
    trigger = 0;
    steer(3);
    editor.user().release(KeyCode::LeftShift);
    steer(2);
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, true})) << "the row that the held trigger passed is painted";
    ASSERT_TRUE(document.undo());
    editor.frame();
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));

    // Without Shift, the trigger on a row selects it alone again.
    ASSERT_NO_FATAL_FAILURE(aimAtRow("Gamma"));
    pullTrigger();
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, true}));
}

void HeadsetPaletteInEditor::dragOutlinerRowsOntoAGroup(const std::string& look) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const std::vector<NodeRef> layers = addLayersWithClay({"Alpha", "Beta", "Gamma"});
    ASSERT_EQ(layers.size(), 3u);
    NodeRef shelf;
    if (auto group = EditorXaGroup::open(document, "Shelf")) {
        group->checkpoint();
        document.selectNode(*group, {.node = layers[2]});
        shelf = document.groupSelection(*group, Pose());
        document.graph().setName(shelf, LocId::literal("Shelf"));
        document.clearSelection(*group);
        group->commit();
    }
    ASSERT_TRUE(shelf);
    ASSERT_NO_FATAL_FAILURE(openOutlinerOnPalette());

    const auto rowOf = [&](const char* name) {
        return palettePointOn(
            [name](const zgui::DrawItem& item) { return std::strcmp(item.text.text.text(), name) == 0; });
    };
    // Holds the trigger on `name`'s row, carries the ray to the group's row over a few frames and lets go there.
    int64_t overShelf = -1;
    const auto dragOntoShelf = [&](const char* name) {
        const std::optional<Vec3> from = rowOf(name), to = rowOf("Shelf");
        ASSERT_TRUE(from) << name << " has a row on the palette";
        ASSERT_TRUE(to) << "the group has a row on the palette";
        aimAt(*from);
        trigger = 1;
        steer(3);
        constexpr int kSteps = 6;
        for (int step = 1; step <= kSteps; ++step)
            aimAt(*from + (*to - *from) * (float(step) / kSteps));
        if (overShelf < 0) {
            overShelf = lastFrame() + 2;
            captureFrames.insert(overShelf);
        }
        steer(3);
        trigger = 0;
        steer(4);
    };
    const NodeGraph& graph = document.graph();

    ASSERT_NO_FATAL_FAILURE(dragOntoShelf("Alpha"));
    EXPECT_TRUE(graph.parent(layers[0]).isSameHandle(shelf)) << "the dropped row went into the group";
    while (headset.logLines("capture").empty() && editor.framesRun() < 1000)
        editor.frame();
    keepCapture(folder, overShelf, look);

    // The dominant hand's stick pressed in is Shift, as on the desktop: the rows stay where they are, the pressed one
    // is added to the selection and the rows that the held trigger passes take its state.
    stickClicked = true;
    steer(2);
    ASSERT_NO_FATAL_FAILURE(dragOntoShelf("Beta"));
    stickClicked = false;
    steer(2);
    EXPECT_FALSE(graph.parent(layers[1]).isSameHandle(shelf)) << "with the stick pressed in no row is dragged";
    EXPECT_TRUE(graph.isSelected(layers[0])) << "the row selected before stays selected";
    EXPECT_TRUE(graph.isSelected(layers[1])) << "the pressed row is added";
    EXPECT_TRUE(graph.isSelected(shelf)) << "the row that the held trigger passed is painted";
}

TEST_F(HeadsetPaletteInEditor, TheTriggerDragsAnOutlinerRowIntoAGroupAndWithTheStickPressedInPaintsTheSelection) {
    dragOutlinerRowsOntoAGroup("headset-outliner-drag");
}

// For a left-handed user the left controller aims and drags, and its stick is the one that paints.
TEST_F(HeadsetPaletteInEditor, ALeftHandedUsersLeftControllerDragsOutlinerRowsAndItsStickPressedInPaints) {
    settings::isLeftHanded3d.set(true);
    leftHanded = true;
    dragOutlinerRowsOntoAGroup("headset-outliner-drag-left-handed");
}

TEST_F(HeadsetPaletteInEditor, TheIdleMoveToolNamesItsSelectButtonOnTheController) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const auto topButton = [] { return inputBinder().tooltipRequests()[size_t(SpatialTooltipMap::ButtonTopPrimary)]; };
    editor.core().coordinator()->setTool(ToolName::Move);
    steer(4);
    EXPECT_EQ(topButton(), NamedInput::Selection);
    // While the palette is open the move tool waits, and so does its label.
    paletteHeld = true;
    steer(6);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
    EXPECT_NE(topButton(), NamedInput::Selection);
}

TEST_F(HeadsetPaletteInEditor, TheMoveToolsSelectButtonPaintsTheSelectionOverWhatTheTipReachesAndClearsItOverNothing) {
    Editor& document = editor.core().editor();
    ASSERT_NO_FATAL_FAILURE(standBeforeTwoBallsWithTheMoveTool());
    const auto selected = [&] {
        return std::vector<bool>{document.graph().isSelected(near), document.graph().isSelected(far)};
    };
    const auto tipAt = [this](NodeRef layer) { tipAtTheBallOf(layer); };
    const size_t steps = document.undoStack().top();
    ASSERT_NO_FATAL_FAILURE(tipAt(near));
    selectHeld = true;
    steer(3);
    EXPECT_EQ(selected(), (std::vector<bool>{true, false})) << "the press selects what the tip reaches";
    ASSERT_NO_FATAL_FAILURE(tipAt(far));
    selectHeld = false;
    steer(3);
    EXPECT_EQ(selected(), (std::vector<bool>{true, true})) << "the held button paints what the tip passes";
    EXPECT_EQ(document.undoStack().top(), steps + 1) << "the stroke is one step";

    // Pressed and let go where the tip reaches nothing, it clears the selection.
    rightHand = kRestingHand;
    steer(4);
    ASSERT_EQ(document.hoverState().inScopeHit.node, NodeRef());
    selectHeld = true;
    steer(3);
    selectHeld = false;
    steer(3);
    EXPECT_EQ(selected(), (std::vector<bool>{false, false}));
    ASSERT_TRUE(document.undo());
    editor.frame();
    EXPECT_EQ(selected(), (std::vector<bool>{true, true}));
}

TEST_F(HeadsetPaletteInEditor, WithTheGizmoOnTheControllerTheSelectButtonsStrokeMovesTheGizmoOntoWhatItSelected) {
    const Editor& document = editor.core().editor();
    ASSERT_NO_FATAL_FAILURE(standBeforeTwoBallsWithTheMoveTool());
    ToolShared& shared = editor.core().coordinator()->toolShared();
    ASSERT_TRUE(shared.brushState);
    // Only the controllers' brush sits on the gizmo; the mouse's stays where it was.
    shared.brushState->setPlacement(true, PlacementMode::Gizmo);
    steer(4);
    ASSERT_TRUE(shared.isGizmoPlacement());
    const auto tipAt = [this](NodeRef layer) { tipAtTheBallOf(layer); };
    // A stroke from the far ball selects it alone, and the gizmo goes to it.
    ASSERT_NO_FATAL_FAILURE(tipAt(far));
    selectHeld = true;
    steer(3);
    selectHeld = false;
    steer(3);
    ASSERT_EQ(document.graph().isSelected(far), true);
    ASSERT_EQ(document.graph().isSelected(near), false);
    EXPECT_NEAR(shared.sceneFromGizmo.position.x, 0.3f, 0.02f) << "the gizmo stands on the far ball";
    // Then one from the near ball, which takes the selection: the gizmo follows it back.
    ASSERT_NO_FATAL_FAILURE(tipAt(near));
    selectHeld = true;
    steer(3);
    selectHeld = false;
    steer(3);
    ASSERT_EQ(document.graph().isSelected(near), true);
    EXPECT_NEAR(shared.sceneFromGizmo.position.x, 0, 0.02f) << "the gizmo stands on the near ball";
}

TEST_F(HeadsetPaletteInEditor,
       TheBrushAlphasOfThePaletteOfferNoImportThroughTheDesktopsFileDialogAndSelectAtTheTrigger) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Coordinator& coordinator = *editor.core().coordinator();
    coordinator.switchTool(editor.core().editor(), ToolName::Buildup);
    static_cast<SurfaceTool&>(*coordinator.tool(ToolName::Buildup)).settings.useAlpha = true;
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    // The button that opens the alphas stands in the row above the tiling; the palette has other buttons of its icon.
    const auto alphaButton = [] {
        const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
        const std::string& tiling = wqt::lookup("Tool.Buildup.Tiling");
        const auto label = std::ranges::find_if(list.items, [&](const zgui::DrawItem& item) {
            return item.space && list.spaces[size_t(*item.space)].kind == zgui::SpaceKind::SupportHand &&
                   item.text.text.text() == tiling;
        });
        const float labelY = label == list.items.end() ? 0 : label->contentBox.center().y;
        float nearest = std::numeric_limits<float>::max();
        for (const zgui::DrawItem& item : list.items)
            if (item.look.icon == SvgIcon::MoreHorizontal)
                nearest = std::min(nearest, std::abs(item.contentBox.center().y - labelY));
        return label == list.items.end() ? std::nullopt : palettePointOn([&](const zgui::DrawItem& item) {
            return item.look.icon == SvgIcon::MoreHorizontal &&
                   std::abs(item.contentBox.center().y - labelY) == nearest;
        });
    };
    // The tool's own settings stand below its brush's: the stick scrolls the column that the controller aims at, to
    // its end, where the alpha's button stands whole in view and stops moving.
    const std::optional<Vec3> strength = pointOfText("ShapeParams.Strength");
    ASSERT_TRUE(strength);
    aimAt(*strength);
    stick = -1;
    constexpr int kLongestScroll = 400;
    std::optional<Vec3> alphaSeen;
    for (int frame = 0; frame < kLongestScroll; ++frame) {
        steer(1);
        const std::optional<Vec3> seen = alphaButton();
        if (seen && seen == alphaSeen) break;
        alphaSeen = seen;
    }
    stick = 0;
    steer(2);
    const std::optional<Vec3> alphas = alphaButton();
    ASSERT_TRUE(alphas) << "the tool's settings on the palette show the alpha";
    const auto drawn = [](SvgIcon icon) {
        const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
        return std::ranges::count_if(list.items, [icon](const zgui::DrawItem& item) { return item.look.icon == icon; });
    };
    const auto closesBefore = drawn(SvgIcon::PanelClose), addsBefore = drawn(SvgIcon::Plus);
    aimAt(*alphas);
    pullTrigger();
    ASSERT_TRUE(pointOfIcon(SvgIcon::ChevronRight)) << "the alphas' pages are open";
    EXPECT_EQ(drawn(SvgIcon::PanelClose), closesBefore + 1) << "with the row of their tools";
    EXPECT_EQ(drawn(SvgIcon::Plus), addsBefore) << "which has no import";
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-brush-alphas"));

    // The trigger on another alpha of the page selects it.
    AlphaTexturesManager& library = coordinator.toolShared().alphaTextures;
    const auto cellOf = [&library](size_t index) -> std::optional<Vec3> {
        const BrushAlpha* alpha = library.alpha(index);
        if (!alpha || !alpha->thumbnail) return std::nullopt;
        return palettePointOn([texture = alpha->thumbnail.get()](const zgui::DrawItem& item) {
            return item.look.picture.texture == texture;
        });
    };
    const size_t before = library.selectedIndex();
    const size_t other = before == 0 ? 1 : 0;
    ASSERT_GT(library.count(), other);
    ASSERT_TRUE(waitFor([&] {
        steer(1);
        return cellOf(other).has_value();
    })) << "the alpha's picture shows in the grid";
    aimAt(*cellOf(other));
    pullTrigger();
    EXPECT_EQ(library.selectedIndex(), other);
}

TEST_F(HeadsetPaletteInEditor, TheFileMenusWelcomeEntryOpensTheWelcomeDialogBeforeTheEyes) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const std::shared_ptr<void> restore(nullptr, [](void*) { WelcomeDialog::instance().setOpen(false); });
    ASSERT_FALSE(WelcomeDialog::instance().isOpen());
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::Hamburger));
    const std::optional<Vec3> welcome = pointOfText("Action.WelcomeScreen");
    ASSERT_TRUE(welcome) << "without the tools grid the file menu holds the welcome entry";
    aimAt(*welcome);
    pullTrigger();
    paletteHeld = false;
    steer(4);
    EXPECT_TRUE(WelcomeDialog::instance().isOpen());
    const std::string& newScene = wqt::lookup("WelcomeMenu/New");
    EXPECT_TRUE(roomPointOn([&newScene](const zgui::DrawItem& item) { return item.text.text.text() == newScene; }))
        << "the welcome dialog stands in the room";
}

TEST_F(HeadsetPaletteInEditor, TheFileMenusOpenShowsTheBrowserInTheRoomWhoseTriggerOpensTheSavedScene) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    editor.settle();
    raise(Signal::Scene, SceneEvent::PaletteSave);
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         !document.documentId().titledPath && std::chrono::steady_clock::now() < deadline;)
        editor.waitingFrame();
    editor.settle();
    const std::optional<Path> savedAt = document.documentId().titledPath;
    ASSERT_TRUE(savedAt);
    const Path saved = *savedAt;
    const size_t layers = document.graph().children(document.scopeNode()).toVector().size();
    raise(Signal::Scene, SceneEvent::New);
    steer(6);
    ASSERT_NE(editor.core().editor().documentId().titledPath, saved);

    ASSERT_NO_FATAL_FAILURE(openFileBrowser());

    // The browser stands before the eyes, listing the save folder; the trigger chooses the scene, then opens it.
    const std::string name = saved.filename();
    const auto named = [](const std::string& text) {
        return [text](const zgui::DrawItem& item) { return item.text.text.text() == text; };
    };
    const auto listed = roomPointOn(named(name));
    ASSERT_TRUE(listed) << "the browser lists " << name;
    const int64_t shownFrame = lastFrame() + 3;
    captureFrames.insert(shownFrame);
    aimAt(listed->first, listed->second);
    pullTrigger();
    const auto openButton = roomPointOn(named(wqt::lookup("VRFile.Open")));
    ASSERT_TRUE(openButton);
    aimAt(openButton->first, openButton->second);
    pullTrigger();
    editor.settle();
    const Editor& opened = editor.core().editor();
    EXPECT_EQ(opened.documentId().titledPath, saved);
    EXPECT_EQ(opened.graph().children(opened.scopeNode()).toVector().size(), layers);
    EXPECT_FALSE(roomPointOn(named(name))) << "the browser closed once the scene opened";
    while (headset.logLines("capture").empty() && editor.framesRun() < 2000)
        editor.frame();
    ASSERT_NO_FATAL_FAILURE(keepCapture(folder, shownFrame, "headset-file-browser"));
}

TEST_F(HeadsetPaletteInEditor, TheRoomsBrowserShowsEachFolderItGoesToFromItsFirstPageWithNothingChosen) {
    // A folder of eleven folders, the last of them on the second page, which holds eleven scenes.
    const Path top = defaultSaveFolder() / "Browsing";
    const Path inner = top / "f10";
    ASSERT_TRUE(inner.createDirectory());
    const std::unique_ptr<const Path, void (*)(const Path*)> cleanup(
        &top, [](const Path* folder) { static_cast<void>(folder->deleteDirectory()); });
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE((top / fmt::format("f{:02}", i)).createDirectory());
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(std::ofstream((inner / fmt::format("s{:02}.zelt", i)).toString()).good());

    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    ASSERT_NO_FATAL_FAILURE(openFileBrowser());
    const FileBrowser& browser = OpenFileDialog::instance().browser();
    const auto named = [](const std::string& text) {
        return [text](const zgui::DrawItem& item) { return item.text.text.text() == text; };
    };
    const auto iconed = [](SvgIcon icon) {
        return [icon](const zgui::DrawItem& item) { return item.look.icon == icon; };
    };
    const auto pull = [&](const std::function<bool(const zgui::DrawItem&)>& matches, const std::string& what) {
        const auto point = roomPointOn(matches);
        ASSERT_TRUE(point) << "the browser shows " << what;
        aimAt(point->first, point->second);
        pullTrigger();
    };
    const auto showsFirstPageOf = [&](const Path& folder) {
        EXPECT_EQ(browser.currentFolder(), folder);
        EXPECT_EQ(browser.page(), 0) << folder.filename();
        EXPECT_FALSE(browser.hasSelectedFile()) << folder.filename();
    };

    ASSERT_NO_FATAL_FAILURE(pull(named("Browsing"), "the folder"));
    showsFirstPageOf(top);
    EXPECT_FALSE(roomPointOn(named("f10"))) << "the eleventh folder waits on the second page";
    ASSERT_NO_FATAL_FAILURE(pull(named("2"), "the second page's button"));
    ASSERT_EQ(browser.page(), 1);
    ASSERT_NO_FATAL_FAILURE(pull(named("f10"), "the folder on the second page"));
    showsFirstPageOf(inner);
    EXPECT_TRUE(roomPointOn(named("s00.zelt")));
    EXPECT_FALSE(roomPointOn(named("s10.zelt")));

    // A scene chosen on the second page is let go when the browser goes back, and again when it comes forward.
    ASSERT_NO_FATAL_FAILURE(pull(named("2"), "the second page's button"));
    ASSERT_NO_FATAL_FAILURE(pull(named("s10.zelt"), "the scene on the second page"));
    ASSERT_EQ(browser.selectedFile(), inner / "s10.zelt");
    ASSERT_NO_FATAL_FAILURE(pull(iconed(SvgIcon::ArrowLeft), "the back arrow"));
    showsFirstPageOf(top);
    ASSERT_NO_FATAL_FAILURE(pull(named("2"), "the second page's button"));
    ASSERT_NO_FATAL_FAILURE(pull(iconed(SvgIcon::ArrowRight), "the forward arrow"));
    showsFirstPageOf(inner);
    ASSERT_NO_FATAL_FAILURE(pull(named("s00.zelt"), "a scene"));
    ASSERT_NO_FATAL_FAILURE(pull(iconed(SvgIcon::ArrowUp), "the up arrow"));
    showsFirstPageOf(top);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-browser-folder"));
    ASSERT_NO_FATAL_FAILURE(pull(named(wqt::lookup("VRFile.Cancel")), "Cancel"));
}

TEST_F(HeadsetPaletteInEditor, TheRoomsBrowserSortsKeepsAFavouriteAndItsSceneMenusDuplicateAndDeleteWithTheTrigger) {
    // At an interface larger than its usual size, where the menus stand apart from the rows that open them.
    const std::shared_ptr<void> restore(nullptr, [](void*) { settings::uiScale3d.set(1); });
    settings::uiScale3d.set(1.25f);
    const Path top = defaultSaveFolder() / "Menus";
    ASSERT_TRUE(top.createDirectory());
    const std::unique_ptr<const Path, void (*)(const Path*)> cleanup(
        &top, [](const Path* folder) { static_cast<void>(folder->deleteDirectory()); });
    ASSERT_TRUE(std::ofstream((top / "big.zelt").toString()) << std::string(4000, 'b'));
    ASSERT_TRUE(std::ofstream((top / "small.zelt").toString()) << "s");

    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    ASSERT_NO_FATAL_FAILURE(openFileBrowser());
    const FileBrowser& browser = OpenFileDialog::instance().browser();
    const auto listedNames = [&] {
        std::vector<std::string> names;
        for (const FileEntry& entry : browser.listing())
            names.push_back(entry.path.filename());
        return names;
    };

    ASSERT_NO_FATAL_FAILURE(pullOn(showing("Menus"), "the folder"));
    ASSERT_EQ(browser.currentFolder(), top);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"big.zelt", "small.zelt"})) << "by name, as it opens";
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.Size")), "the size header"));
    EXPECT_EQ(browser.sortMode(), FileSortMode::SizeAscending);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"small.zelt", "big.zelt"}));
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.Size")), "the size header"));
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"big.zelt", "small.zelt"})) << "a second pull reverses it";

    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.AddCurrentDirectory")), "the favourites' add"));
    EXPECT_NE(std::ranges::find(browser.favorites(), top), browser.favorites().end());
    EXPECT_TRUE(roomPointOn(showing("Menus"))) << "the favourite is listed beside the folder";

    // The scene's menu opens on the trigger and stands in the room; its Duplicate copies the scene beside it.
    ASSERT_NO_FATAL_FAILURE(pullOn(menuButtonOf("big.zelt"), "the big scene's menu button"));
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-browser-scene-menu"));
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.DuplicateFile")), "the menu's Duplicate"));
    EXPECT_TRUE((top / "big 000.zelt").isFile());
    EXPECT_EQ(std::ranges::count(listedNames(), std::string("big 000.zelt")), 1);
    EXPECT_FALSE(roomPointOn(showing(wqt::lookup("VRFile.DuplicateFile")))) << "the menu closed";

    // Its Delete asks first, in the browser's bottom row, and the trigger on the answer deletes the scene.
    ASSERT_NO_FATAL_FAILURE(pullOn(menuButtonOf("small.zelt"), "the small scene's menu button"));
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.DeleteFile")), "the menu's Delete"));
    EXPECT_TRUE((top / "small.zelt").isFile()) << "nothing goes before the answer";
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.DeleteFile")), "the question's Delete"));
    EXPECT_FALSE((top / "small.zelt").isFile());
    EXPECT_EQ(std::ranges::count(listedNames(), std::string("small.zelt")), 0);

    // The browser goes once the mouse takes the work from the controllers.
    ASSERT_TRUE(OpenFileDialog::instance().isOpen());
    editor.user().moveTo({200, 200});
    editor.settle();
    editor.user().moveTo({220, 200});
    editor.settle();
    ASSERT_FALSE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    EXPECT_FALSE(OpenFileDialog::instance().isOpen());
}

TEST_F(HeadsetPaletteInEditor, TheRoomsBrowsersFolderMenusOrderTheFavouritesAndItsBreadcrumbMenusLeadUpThePath) {
    // Three favourite folders, kept apart from the save folder where the browser opens, and one recent folder at least
    // thirteen folders deep from the top of the file system, so that a folder chosen from the breadcrumb's menu of the
    // hidden ones still hides some.
    const Path saves = defaultSaveFolder().toRawExternal();
    const Path kept = saves.parent() / "Kept";
    const Path alpha = kept / "Alpha", beta = kept / "Beta";
    Path deep = kept / "Level 1";
    for (int level = 2; splitPathComponents(deep).size() < 13; ++level)
        deep = deep / fmt::format("Level {}", level);
    ASSERT_TRUE(alpha.createDirectory() && beta.createDirectory() && deep.createDirectory());
    const std::shared_ptr<void> cleanup(nullptr, [&](void*) {
        settings::favoriteFolders.set({});
        settings::recentFolders.set({});
        static_cast<void>(kept.deleteDirectory());
    });
    settings::favoriteFolders.set({saves.toString(), alpha.toString(), beta.toString()});
    settings::recentFolders.set({deep.toString()});

    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    ASSERT_NO_FATAL_FAILURE(openFileBrowser());
    const FileBrowser& browser = OpenFileDialog::instance().browser();
    ASSERT_EQ(browser.favorites(), (std::vector<Path>{saves, alpha, beta}));
    const auto menuShows = [](const char* id) { return roomPointOn(showing(wqt::lookup(id))).has_value(); };

    // The middle favourite's menu offers both moves; Move up puts it first.
    ASSERT_NO_FATAL_FAILURE(pullOn(menuButtonOf("Alpha"), "the favourite's menu button"));
    EXPECT_TRUE(menuShows("VRFile.MoveUp") && menuShows("VRFile.MoveDown") && menuShows("VRFile.RemoveFromFavorites"));
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-browser-folder-menu"));
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.MoveUp")), "the menu's Move up"));
    EXPECT_EQ(browser.favorites(), (std::vector<Path>{alpha, saves, beta}));
    EXPECT_FALSE(menuShows("VRFile.MoveUp")) << "the menu closed";
    // The first one cannot go up, the last one cannot go down; Remove takes the last off the list.
    ASSERT_NO_FATAL_FAILURE(pullOn(menuButtonOf("Alpha"), "the first favourite's menu button"));
    EXPECT_FALSE(menuShows("VRFile.MoveUp"));
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.MoveDown")), "the menu's Move down"));
    EXPECT_EQ(browser.favorites(), (std::vector<Path>{saves, alpha, beta}));
    ASSERT_NO_FATAL_FAILURE(pullOn(menuButtonOf("Beta"), "the last favourite's menu button"));
    EXPECT_FALSE(menuShows("VRFile.MoveDown"));
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.RemoveFromFavorites")), "the menu's Remove"));
    EXPECT_EQ(browser.favorites(), (std::vector<Path>{saves, alpha}));
    EXPECT_FALSE(roomPointOn(showing("Beta")));
    EXPECT_TRUE(beta.isDirectory()) << "removing the favourite removed the folder";

    // The recent folders, whose menu has no moves, and whose line leads to the folder.
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.Recent")), "the recent folders' switch"));
    EXPECT_FALSE(browser.showFavorites());
    EXPECT_FALSE(roomPointOn(showing("Alpha"))) << "the favourites are still listed";
    ASSERT_NO_FATAL_FAILURE(pullOn(menuButtonOf(deep.filename()), "the recent folder's menu button"));
    EXPECT_FALSE(menuShows("VRFile.MoveUp") || menuShows("VRFile.RemoveFromFavorites"));
    {
        // Its Show on desktop hands the folder to the desktop's file manager.
        ScriptedDialogs desktop;
        ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.ShowOnDesktop")), "the menu's Show on desktop"));
        EXPECT_EQ(desktop.opened, std::vector<std::string>{deep.toString()});
    }
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(deep.filename()), "the recent folder"));
    ASSERT_EQ(browser.currentFolder(), deep);

    // The breadcrumb of a deep folder shows its last six folders; the first ones wait in the menu of its first
    // button, and lead there. Each choice closes the menu.
    const std::vector<std::string> components = splitPathComponents(deep);
    const size_t lastHidden = components.size() - 7;
    const std::string top = shownName(components.front(), 16), last = shownName(components[lastHidden], 16);
    EXPECT_FALSE(roomPointOn(showing(top))) << "the breadcrumb shows the top folder";
    const auto hiddenFolders = [](const zgui::DrawItem& item) {
        return item.space && item.look.icon == SvgIcon::ChevronDoubleLeft;
    };
    ASSERT_NO_FATAL_FAILURE(pullOn(hiddenFolders, "the breadcrumb's first button"));
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-browser-hidden-folders"));
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(last), "the last hidden folder in the menu"));
    EXPECT_EQ(browser.currentFolder(), joinPathComponents(components, lastHidden));
    EXPECT_FALSE(roomPointOn(showing(top))) << "the menu stayed open";
    ASSERT_NO_FATAL_FAILURE(pullOn(hiddenFolders, "the breadcrumb's first button"));
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(top), "the top folder in the menu"));
    EXPECT_EQ(browser.currentFolder(), joinPathComponents(components, 0));

    // A short path starts with the drives, whose menu leads to the top of the file system. Their button is the first
    // chevron drawn, ahead of the folders' and the pages'.
    const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
    const auto drives = std::ranges::find_if(
        list.items, [](const zgui::DrawItem& item) { return item.space && item.look.icon == SvgIcon::ChevronRight; });
    ASSERT_NE(drives, list.items.end());
    ASSERT_NO_FATAL_FAILURE(pullOn(
        [space = drives->space, box = drives->borderBox](const zgui::DrawItem& item) {
            return item.space == space && item.look.icon == SvgIcon::ChevronRight && item.borderBox == box;
        },
        "the breadcrumb's drives button"));
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(listDrives().front().toString()), "the first drive"));
    EXPECT_EQ(browser.currentFolder(), listDrives().front());
    EXPECT_TRUE(roomPointOn(showing(wqt::lookup("VRFile.CurrentDirectoryName")))) << "the top has no name";
    ASSERT_NO_FATAL_FAILURE(pullOn(showing(wqt::lookup("VRFile.Cancel")), "Cancel"));
    EXPECT_FALSE(OpenFileDialog::instance().isOpen());
}

TEST_F(HeadsetPaletteInEditor, ANewSceneOverUnsavedWorkAsksInTheRoomWhereCancelKeepsTheWorkAndDiscardDropsIt) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    editor.settle();
    ASSERT_TRUE(document.hasUnsavedChanges());
    ASSERT_TRUE(document.undoStack().canUndo());
    const auto named = [](const char* id) {
        return [text = wqt::lookup(id)](const zgui::DrawItem& item) { return item.text.text.text() == text; };
    };
    const auto answer = [&](const char* button) {
        raise(Signal::Scene, SceneEvent::New);
        steer(6);
        ASSERT_TRUE(roomPointOn(named("Label.StartNewProject"))) << "the question stands in the room";
        const auto pressed = roomPointOn(named(button));
        ASSERT_TRUE(pressed) << button;
        aimAt(pressed->first, pressed->second);
        pullTrigger();
        steer(6);
        EXPECT_FALSE(roomPointOn(named("Label.StartNewProject"))) << button << " closed the question";
    };

    ASSERT_NO_FATAL_FAILURE(answer("Dialog.Cancel"));
    EXPECT_TRUE(editor.core().editor().undoStack().canUndo()) << "Cancel keeps the work";
    EXPECT_TRUE(editor.core().editor().hasUnsavedChanges());

    ASSERT_NO_FATAL_FAILURE(answer("Dialog.Discard"));
    editor.settle();
    EXPECT_FALSE(editor.core().editor().hasUnsavedChanges()) << "Discard starts a new scene";
    EXPECT_FALSE(editor.core().editor().undoStack().canUndo());
}

TEST_F(HeadsetPaletteInEditor, AQuitOverUnsavedWorkAsksInTheRoomAndSaveCurrentWorkSavesItThereAndEnds) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    ScriptedDialogs dialogs;
    Editor& document = editor.core().editor();
    const Path saveFolder = document.getSaveFolder();
    const size_t scenesBefore = saveFolder.listFiles("*.zelt").size();
    selectABall();
    editor.settle();
    ASSERT_TRUE(document.hasUnsavedChanges());
    const auto named = [](const char* id) {
        return [text = wqt::lookup(id)](const zgui::DrawItem& item) { return item.text.text.text() == text; };
    };
    raise(Signal::Quit);
    steer(6);
    ASSERT_TRUE(roomPointOn(named("File.ReallyQuit"))) << "the question stands in the room";
    const auto save = roomPointOn(named("Dialog.SaveCurrentWork"));
    ASSERT_TRUE(save);
    aimAt(save->first, save->second);
    pullTrigger();
    bool running = true;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         running && std::chrono::steady_clock::now() < deadline;)
        running = editor.waitingFrame();
    EXPECT_FALSE(running) << "the program went on after the save";
    EXPECT_TRUE(dialogs.requests.empty()) << "a save dialog stood on the desktop";
    EXPECT_EQ(saveFolder.listFiles("*.zelt").size(), scenesBefore + 1);
}

TEST_F(HeadsetPaletteInEditor, SaveAsAnsweredInTheRoomForAFileChangedMeanwhileSavesBesideItWithoutADesktopDialog) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    ScriptedDialogs dialogs;
    Editor& document = editor.core().editor();
    selectABall();
    editor.settle();
    raise(Signal::QuickSave);
    ASSERT_TRUE(waitFor([&] { return document.documentId().titledPath.has_value(); }));
    editor.settle();
    const Path saved = *document.documentId().titledPath;
    const size_t scenesBefore = saved.parent().listFiles("*.zelt").size();
    selectABall();
    editor.settle();
    ASSERT_TRUE(document.hasUnsavedChanges());
    {
        std::ofstream other(saved.toString(), std::ios::binary | std::ios::trunc);
        other << "written by another program";
    }

    raise(Signal::QuickSave);
    ASSERT_TRUE(waitFor([&] { return roomPointOn(drawnText("Dlg.ChangedFile.SaveAs")).has_value(); }))
        << "the question about the changed file stands in the room";
    const auto saveAs = roomPointOn(drawnText("Dlg.ChangedFile.SaveAs"));
    aimAt(saveAs->first, saveAs->second);
    pullTrigger();
    EXPECT_TRUE(waitFor([&] { return !document.hasUnsavedChanges(); })) << "the work was not saved";
    EXPECT_TRUE(dialogs.requests.empty()) << "a save dialog stood on the desktop, out of the wearer's sight";
    EXPECT_EQ(saved.parent().listFiles("*.zelt").size(), scenesBefore + 1);
    ASSERT_TRUE(document.documentId().titledPath);
    EXPECT_NE(*document.documentId().titledPath, saved);
    EXPECT_EQ(saved.readAll(), std::optional<std::string>("written by another program")) << "the other program's file";
}

TEST_F(HeadsetPaletteInEditor, APastesQuestionAboutAMaterialOfTheSameNameStandsInTheRoomAndTheTriggerAnswersIt) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    editor.settle();
    // The ball's layer wears a material of its own, and its copy goes into a new scene that has another material of
    // that name.
    const auto clay = [](float roughness) {
        return MaterialList::Entry{.name = LocId::literal("clay"), .roughness = roughness};
    };
    document.graph().setMaterial(
        document.getActiveLayer(),
        MaterialList::makeWritable(document.graph().sharedMaterials()).addMaterial(clay(0.25f)));
    editor.core().coordinator()->switchTool(document, ToolName::Move);
    steer(2);
    raise(Signal::Copy);
    steer(3);
    ASSERT_TRUE(document.clipboard());
    document.newDocument();
    const MaterialHandle own = MaterialList::makeWritable(document.graph().sharedMaterials()).addMaterial(clay(0.75f));
    steer(3);

    raise(Signal::Paste);
    ASSERT_TRUE(waitFor([&] { return roomPointOn(drawnText("Label.DupMat.Overwrite")).has_value(); }))
        << "the question about the material stands in the room";
    EXPECT_TRUE(roomPointOn(drawnText("Label.DupMat.Remember"))) << "with its check box";
    const auto overwrite = roomPointOn(drawnText("Label.DupMat.Overwrite"));
    aimAt(overwrite->first, overwrite->second);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-material-question"));
    pullTrigger();
    ASSERT_TRUE(waitFor([&] { return !g_arbiter->isBlockingAll(); })) << "the paste does not end";
    editor.settle();
    const MaterialList::Entry* material = document.graph().materials().find(own);
    ASSERT_TRUE(material) << "the scene's material stays in its slot";
    EXPECT_EQ(material->roughness, 0.25f) << "and takes the pasted one's values";
    size_t wearing = 0;
    for (const NodeRef child : document.graph().children(document.scopeNode()))
        wearing += document.graph().getMaterial(child) == own;
    EXPECT_EQ(wearing, 1u) << "the pasted layer wears the scene's material";
}

TEST_F(HeadsetPaletteInEditor, WhileTheBrowserStandsInTheRoomTheTriggerAimedAtItAddsNoMaterial) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    editor.core().coordinator()->setTool(ToolName::Morvane);
    steer(2);
    ASSERT_FALSE(document.undoStack().canUndo());

    ASSERT_NO_FATAL_FAILURE(openFileBrowser());
    ASSERT_FALSE(g_arbiter->isRunning(Interaction::Palette));
    ASSERT_FALSE(document.undoStack().canUndo());

    // The palette is closed and the browser waits for an answer: a pull aimed at its title is no stroke.
    const auto named = [](const char* id) {
        return [text = wqt::lookup(id)](const zgui::DrawItem& item) { return item.text.text.text() == text; };
    };
    const auto title = roomPointOn(named("VRFile.SelectAFile"));
    ASSERT_TRUE(title) << "the browser stands in the room";
    aimAt(title->first, title->second);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-browser-aimed-at"));
    EXPECT_TRUE(gui().isShowingDialog());
    EXPECT_FALSE(g_arbiter->isActive(Interaction::Tool, int(ToolName::Morvane)));
    pullTrigger();
    editor.settleSculpting();
    EXPECT_FALSE(document.undoStack().canUndo()) << "the trigger on the browser added material";

    // Once the browser is cancelled, the same pull adds material.
    const auto cancel = roomPointOn(named("VRFile.Cancel"));
    ASSERT_TRUE(cancel);
    aimAt(cancel->first, cancel->second);
    pullTrigger();
    steer(4);
    ASSERT_FALSE(roomPointOn(named("VRFile.SelectAFile"))) << "the browser closed";
    aimAt(title->first, title->second);
    pullTrigger();
    editor.settleSculpting();
    EXPECT_TRUE(document.undoStack().canUndo()) << "the trigger adds material in the open room";
}

TEST_F(HeadsetPaletteInEditor, ThePalettesSymmetryRowPreviewsTheMirrorWhileAimedAtAndTheTriggerMirrorsTheLayer) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    selectABall();
    Editor& document = editor.core().editor();
    const NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    holdSupportHand();
    paletteHeld = true;
    steer(10);
    const std::optional<Vec3> mirror = pointOfIcon(SvgIcon::SymmetryMirror);
    ASSERT_TRUE(mirror) << "the quick actions show the symmetry row";
    const Coordinator& coordinator = *editor.core().coordinator();
    EXPECT_FALSE(coordinator.symmetryPreview().mirrorShown);
    aimAt(*mirror);
    EXPECT_TRUE(coordinator.symmetryPreview().mirrorShown) << "aimed at, the button previews the mirror";
    EXPECT_EQ(coordinator.symmetryPreview().source, Coordinator::SymmetryPreview::Source::Brush);
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-symmetry-preview"));

    const size_t steps = document.undoStack().top();
    pullTrigger();
    EXPECT_TRUE(document.graph().getSymmetries(layer).mirrorEnable);
    EXPECT_FALSE(document.graph().getSymmetries(layer).radialEnable);
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    // Again, the active mode turns the symmetry off.
    pullTrigger();
    EXPECT_FALSE(document.graph().getSymmetries(layer).mirrorEnable);
}

// With nothing selected the symmetry row edits no layer: its modes stand unmarked and disabled, with no offer to
// clear the disagreeing symmetries of layers that nobody chose, and the trigger on one changes nothing. Once both are
// selected, their disagreement is what the row shows.
TEST_F(HeadsetPaletteInEditor, WithNothingSelectedTheSymmetryRowOffersNoModeHoweverTheLayersDisagree) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const std::vector<NodeRef> layers = addLayersWithClay({"Mirrored", "Radial"});
    ASSERT_EQ(layers.size(), 2u);
    if (auto group = EditorXaGroup::open(document, "Symmetries")) {
        document.selectNode(*group, {layers[0]});
        document.setLayerMirrorOnSelection(*group, true);
        document.clearSelection(*group);
        document.selectNode(*group, {layers[1]});
        document.setLayerRadialOnSelection(*group, true);
        document.clearSelection(*group);
    }
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    EXPECT_FALSE(pointOfText("Label.MixedSettings")) << "nothing chosen disagrees";
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-symmetry-row-nothing-selected"));
    const std::optional<Vec3> mirror = pointOfIcon(SvgIcon::SymmetryMirror);
    ASSERT_TRUE(mirror) << "the row shows its modes";
    const size_t steps = document.undoStack().top();
    aimAt(*mirror);
    EXPECT_TRUE(tooltipComesUp("ActionsMenu.Symmetry.TooltipDisabled"))
        << "the ray resting on a mode says why it cannot act";
    pullTrigger();
    EXPECT_EQ(document.undoStack().top(), steps);
    EXPECT_TRUE(document.graph().getSymmetries(layers[0]).mirrorEnable);
    EXPECT_FALSE(document.graph().getSymmetries(layers[1]).mirrorEnable);

    if (auto group = EditorXaGroup::open(document, "Select both"))
        for (const NodeRef layer : layers)
            document.selectNode(*group, {layer});
    steer(2);
    EXPECT_TRUE(pointOfText("Label.MixedSettings")) << "the selected layers disagree";
    EXPECT_FALSE(pointOfIcon(SvgIcon::SymmetryRadial));
}

TEST_F(HeadsetPaletteInEditor, TheSymmetrySettingsStepTheRadialCountOfARadialLayerInOneStep) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    selectABall();
    Editor& document = editor.core().editor();
    const NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    if (auto group = EditorXaGroup::open(document, "Radial")) document.setLayerRadialOnSelection(*group, true);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    // The settings button of the symmetry row, which comes before the repetition row's.
    std::optional<Rect2f> settings;
    bool inSymmetryRow = false;
    for (const zgui::DrawItem& item : gui().lastFrame().items) {
        inSymmetryRow |= item.look.icon == SvgIcon::SymmetryMirror;
        if (inSymmetryRow && item.look.icon == SvgIcon::MoreHorizontal) {
            settings = item.contentBox;
            break;
        }
    }
    ASSERT_TRUE(settings);
    aimAt(*palettePointOn([&](const zgui::DrawItem& item) { return item.contentBox == *settings; }));
    pullTrigger();
    const std::optional<Vec3> count = pointOfText("Label.RadialCount");
    ASSERT_TRUE(count) << "the settings opened";
    // The count field's plus stands in the popover, before the palette, unlike the resolution's.
    const std::optional<Vec3> plus =
        palettePointOn([](const zgui::DrawItem& item) { return item.look.icon == SvgIcon::Plus && item.depth > 0; });
    ASSERT_TRUE(plus);
    ASSERT_EQ(document.graph().getSymmetries(layer).radialCount, 6);
    const size_t steps = document.undoStack().top();
    aimAt(*plus);
    // Kept for a look from close by, clear of the brush's radial copies.
    ASSERT_NO_FATAL_FAILURE(keepLookFromNear("headset-symmetry-settings", *count));
    pullTrigger();
    EXPECT_EQ(document.graph().getSymmetries(layer).radialCount, 7);
    EXPECT_EQ(document.undoStack().top(), steps + 1);
}

TEST_F(HeadsetPaletteInEditor, ARayRestingOnAMergeThatHasNothingToMergeShowsWhatItWouldDo) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    selectABall();
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const std::optional<Vec3> merge = pointOfIcon(SvgIcon::Merge);
    ASSERT_TRUE(merge);
    aimAt(*merge);
    EXPECT_TRUE(tooltipComesUp("Tt.ActionMerge"))
        << "one layer has nothing to merge with, and the tooltip still says what the button does";
    ASSERT_NO_FATAL_FAILURE(keepLookFromNear("headset-disabled-merge-tooltip", *merge));
}

TEST_F(HeadsetPaletteInEditor, ARayRestingOnMergeShowsTheFrameOfTheLayerThatItWouldMakeInBothEyes) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    ASSERT_TRUE(addTwoBalls({0.3f, 0, 0}, true));
    editor.settleSculpting();
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const GuideVisuals& guides = editor.core().guides();
    const std::optional<Vec3> merge = pointOfIcon(SvgIcon::Merge);
    ASSERT_TRUE(merge);
    // The same aim, once beside the button and once on it, so that the two looks differ by what the rest brings.
    const Vec3 beside = *merge + Vec3{0, 0, -0.05f};
    // Both looks are taken from beside the balls, where the merged layer would stand.
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const Vec3 between = roomFromScene.transformPoint({0.15f, 0, 0});
    const auto look = [&](Vec3 at, const std::string& name) {
        aimAt(at);
        steer(10);
        keepLookFromNear(name, between);
        const Path images = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
        return readCapture(images.toString() + "/" + name + ".png");
    };
    const Capture without = look(beside, "headset-merge-beside");
    ASSERT_EQ(guides.fade(GuideVisuals::Guide::CursorAxes), 0);
    const Capture with = look(*merge, "headset-merge-frame");
    EXPECT_EQ(guides.fade(GuideVisuals::Guide::CursorAxes), 1) << "the rest on the button previews the merge";
    EXPECT_EQ(guides.fade(GuideVisuals::Guide::LayerAxes), 0)
        << "the merged layer's frame stands in for the active one";
    ASSERT_EQ(with.width, 2 * kEyeWidth);
    // The frame's three axes are red, green and blue, colours that neither the palette nor the clay shows. The look
    // runs along the red one, which each eye sees from a little aside.
    int reddish = 0;
    for (int eye = 0; eye < 2; ++eye) {
        int greenish = 0, bluish = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = 0; x < kEyeWidth; ++x) {
                const size_t at = (size_t(y) * with.width + eye * kEyeWidth + x) * 4;
                const int r = with.rgba[at], g = with.rgba[at + 1], b = with.rgba[at + 2];
                if (std::abs(r - without.rgba[at]) + std::abs(g - without.rgba[at + 1]) +
                        std::abs(b - without.rgba[at + 2]) <
                    36)
                    continue;
                reddish += r > g + 50 && r > b + 25;
                greenish += g > r + 25 && g > b + 25;
                bluish += b > r + 50 && b > g;
            }
        EXPECT_GT(greenish, 50) << "eye " << eye;
        EXPECT_GT(bluish, 50) << "eye " << eye;
    }
    EXPECT_GT(reddish, 5);
}

TEST_F(HeadsetPaletteInEditor, MakeStampAndPaintBucketPressedAsThePaletteIsLetGoStillAct) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    selectABall();
    Editor& document = editor.core().editor();
    const StampCache& stamps = editor.core().coordinator()->toolShared().stampCache;
    gui().setSupportMenu(AppMode::Model, SupportMenu::ColorPicker);
    holdSupportHand();
    // The trigger presses the button in the very frame that the palette's button is let go.
    const auto pressAsThePaletteGoes = [&](Vec3 point) {
        aimAt(point);
        ASSERT_TRUE(g_arbiter->isRunning(Interaction::Palette));
        trigger = 1;
        paletteHeld = false;
        steer(1);
        ASSERT_FALSE(g_arbiter->isRunning(Interaction::Palette)) << "the palette went with the press";
        steer(2);
        trigger = 0;
        steer(3);
        editor.settle();
    };

    paletteHeld = true;
    steer(10);
    const std::optional<Vec3> fill = pointOfIcon(SvgIcon::ColorFill);
    ASSERT_TRUE(fill) << "the colour panel stands beside the palette";
    const size_t steps = document.undoStack().top();
    ASSERT_NO_FATAL_FAILURE(pressAsThePaletteGoes(*fill));
    EXPECT_EQ(document.undoStack().top(), steps + 1) << "the layers were filled with the brush colour";

    ASSERT_NO_FATAL_FAILURE(openPalette());
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::AddCircle));
    const std::optional<Vec3> makeStamp = pointOfIcon(SvgIcon::ToolStamp);
    ASSERT_TRUE(makeStamp) << "the add menu opened";
    const Path before = stamps.selectedPath();
    const BrushState& brush = *editor.core().coordinator()->toolShared().brushState;
    ASSERT_EQ(brush.sourceKind(), BrushSource::Primitive);
    ASSERT_NO_FATAL_FAILURE(pressAsThePaletteGoes(*makeStamp));
    editor.frameUntil([&] { return !stamps.isBusy() && stamps.selectedPath() != before; }, "the layer's stamp");
    EXPECT_TRUE(stamps.selectedPath().isFile());
    EXPECT_EQ(brush.sourceKind(), BrushSource::Stamp) << "the stamp made in the headset is the brush's shape";
}

TEST_F(HeadsetPaletteInEditor, ThePalettesVisibilitySwitchIsolatesTheScopeAndAnUndoLeavesItIsolated) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    selectABall();
    ASSERT_FALSE(document.scopeIsolated);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::VisibleOff));
    const std::optional<Vec3> isolate = pointOfText("ActionsMenu.Visibility.IsolateScope");
    ASSERT_TRUE(isolate) << "the visibility popover opened";
    const size_t steps = document.undoStack().top();
    aimAt(*isolate);
    pullTrigger();
    EXPECT_TRUE(document.scopeIsolated);
    EXPECT_EQ(document.undoStack().top(), steps) << "isolating is no step of the history";

    // The step before it goes back, and the scope stays isolated.
    ASSERT_TRUE(document.undo());
    editor.frame();
    EXPECT_TRUE(document.scopeIsolated);

    aimAt(*isolate);
    pullTrigger();
    EXPECT_FALSE(document.scopeIsolated);
}

TEST_F(HeadsetPaletteInEditor, ThePalettesBooleansMarkTheSelectedLayerAndOnlyThenOfferTheLivePreviewAndItsCancel) {
    NodeRef layer;
    ASSERT_NO_FATAL_FAILURE(openPaletteOnASelectedBall(layer));
    Editor& document = editor.core().editor();
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::BooleanSubtract));
    ASSERT_TRUE(pointOfText("ActionsMenu.Booleans.Tooltip")) << "the booleans popover opened";
    EXPECT_FALSE(pointOfText("Boolean.LivePreview")) << "nothing is pending yet";
    EXPECT_FALSE(pointOfText("ActionsMenu.Booleans.BooleanCancel"));

    // Its own subtract, drawn over the palette's button that opened it, marks the layer to be taken away; then the
    // popover offers the preview and the choice of applying or cancelling.
    ASSERT_NO_FATAL_FAILURE(pressIcon(SvgIcon::BooleanSubtract));
    EXPECT_NE(document.graph().getBoolean(layer), 0);
    editor.frame();
    ASSERT_TRUE(pointOfText("ActionsMenu.Booleans.Tooltip")) << "the popover stays open";
    EXPECT_TRUE(pointOfText("Boolean.LivePreview"));
    EXPECT_TRUE(pointOfText("ActionsMenu.Booleans.BooleanApply"));
    // The colour of the pill that a button's label stands on, there at rest.
    const auto pillUnder = [](const char* id) -> std::optional<uint32_t> {
        const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
        const std::string& text = wqt::lookup(id);
        const auto label = std::ranges::find_if(
            list.items, [&](const zgui::DrawItem& item) { return item.space && item.text.text.text() == text; });
        if (label == list.items.end()) return std::nullopt;
        const Vec2 centre = label->contentBox.center();
        for (const zgui::DrawItem& item : list.items) {
            const Rect2f& box = item.borderBox;
            if (item.space == label->space && item.look.kind == zgui::LookKind::Pill &&
                std::min(box.min.x, box.max.x) < centre.x && std::max(box.min.x, box.max.x) > centre.x &&
                std::min(box.min.y, box.max.y) < centre.y && std::max(box.min.y, box.max.y) > centre.y)
                return item.background;
        }
        return std::nullopt;
    };
    EXPECT_EQ(pillUnder("ActionsMenu.Booleans.BooleanCancel"),
              zgui::gui().color(zgui::ColorToken::neutral_background_default))
        << "cancelling is the plain button";
    EXPECT_EQ(pillUnder("ActionsMenu.Booleans.BooleanApply"),
              zgui::gui().color(zgui::ColorToken::accent_background_default))
        << "applying is the accented one";
    const std::optional<Vec3> cancel = pointOfText("ActionsMenu.Booleans.BooleanCancel");
    ASSERT_TRUE(cancel) << "a pending boolean can be cancelled";
    aimAt(*cancel);
    pullTrigger();
    EXPECT_EQ(document.graph().getBoolean(layer), 0);
    paletteHeld = false;
    steer(3);
}

TEST_F(HeadsetPaletteInEditor, ToastsStandOnTheHandTheMostUrgentFirstAndTheNextOnceItsTimeIsUp) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const auto iconOnHand = [&](SvgIcon icon) {
        return drawnOnPrimaryHand([&](const zgui::DrawItem& item) { return item.look.icon == icon; });
    };

    const auto raised = std::chrono::steady_clock::now();
    GuiToaster::instance().toast(ToastVariant::Informative, "File.ToastSaveOk");
    GuiToaster::instance().toast(ToastVariant::Negative, "Export.InvalidPath");
    steer(4);
    EXPECT_TRUE(textOnPrimaryHand("Export.InvalidPath")) << "the negative toast, raised second, shows first";
    EXPECT_TRUE(iconOnHand(SvgIcon::MessageWarning));
    EXPECT_FALSE(textOnPrimaryHand("File.ToastSaveOk")) << "one toast at a time";
    {
        const zgui::DrawList& list = FormwellSystem::instance()->gui()->lastFrame();
        const std::string& text = wqt::lookup("Export.InvalidPath");
        const auto shownText = std::ranges::find_if(
            list.items, [&](const zgui::DrawItem& item) { return item.space && item.text.text.text() == text; });
        ASSERT_NE(shownText, list.items.end());
        const SpatialSurface& surface = gui().spatialSurfaces()[size_t(*shownText->space)];
        const Vec3 point = surface.rugFromSurface.transformPoint(
            {shownText->contentBox.center() - surface.placement.origin, shownText->depth});
        // A look at its face, from a little before it.
        const Pose eyes = head;
        const Vec3 out = surface.rugFromSurface.zAxis();
        head.position = point + 0.25f * out;
        head.rotation = normalize(quatFromTo(Vec3::unitY(), -out));
        ASSERT_NO_FATAL_FAILURE(keepLook("headset-toast"));
        head = eyes;
    }

    // A loaded machine may spend the toast's whole time, and more, on the frames and the picture above: the bound runs
    // from here, and at least one frame is drawn after it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    do {
        steer(1);
    } while (textOnPrimaryHand("Export.InvalidPath") && std::chrono::steady_clock::now() < deadline);
    const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - raised).count();
    ASSERT_FALSE(textOnPrimaryHand("Export.InvalidPath")) << "the negative toast went once its time was up";
    EXPECT_GE(shown, 5.0);
    steer(2);
    EXPECT_TRUE(textOnPrimaryHand("File.ToastSaveOk")) << "the waiting toast came to the front";
    EXPECT_TRUE(iconOnHand(SvgIcon::MessageInfo));
}

TEST_F(HeadsetPaletteInEditor, WhileALongOperationShowsOnTheHandTheToastWaitsBehindIt) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    const std::string& toastText = wqt::lookup("File.ToastSaveOk");
    // One that stays until closed, so that the time a loaded machine takes over the frames cannot take it away.
    const uint64_t toast =
        GuiToaster::instance().toast(ToastVariant::Informative, "File.ToastSaveOk", ToastLength::UntilDismissed);
    steer(4);
    EXPECT_TRUE(shownOnPrimaryHand(toastText)) << "the toast stands on the hand";

    GuiProgress::Id job = GuiProgress::instance().start(LocString::literal("Baking"));
    steer(4);
    EXPECT_TRUE(shownOnPrimaryHand("Baking")) << "the operation stands on the hand";
    EXPECT_FALSE(shownOnPrimaryHand(toastText)) << "the toast waits while the operation shows";

    GuiProgress::instance().complete(job);
    steer(4);
    EXPECT_FALSE(shownOnPrimaryHand("Baking"));
    EXPECT_TRUE(shownOnPrimaryHand(toastText)) << "the toast comes back once the operation has ended";
    GuiToaster::instance().withdraw(toast);
    steer(2);
}

TEST_F(HeadsetPaletteInEditor, PuttingThePaletteAwayLetsTheSelectedImagesGoAndLeavesNothingOfTheInterfaceInReach) {
    const Path picture = writePicture(folder / "reference.png");
    ASSERT_NO_FATAL_FAILURE(hangPictures(std::span(&picture, 1)));
    std::vector<RefArt>& images = editor.core().editor().refArt.refArts;
    supportHand = kSupportHand;
    holdSupportHand();
    paletteHeld = true;
    steer(6);
    images.front().selected = true;
    steer(2);
    ASSERT_TRUE(pointOfText("Setting.RefArtPinToScene")) << "the palette shows the actions on the selected image";
    EXPECT_TRUE(images.front().selected) << "the open palette keeps the selection";

    paletteHeld = false;
    steer(4);
    ASSERT_TRUE(inputBinder().isDown(NamedInput::SpatialInputInUse));
    EXPECT_FALSE(images.front().selected) << "with the palette put away the image is let go";
    EXPECT_TRUE(gui().isOutOfReach()) << "the controllers work in the scene";
}

TEST_F(HeadsetPaletteInEditor, TheSymmetryAndRepetitionRowsSwitchModesAndTheCountIsTypedOnTheKeypadEachInOneStep) {
    NodeRef layer;
    ASSERT_NO_FATAL_FAILURE(openPaletteOnASelectedBall(layer));
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    const auto newestStep = [&] { return document.undoStack().newestApplied()->name(); };

    // Resting the ray on a mode previews it; a pull switches to it, and a pull on the mode in force turns it off.
    const struct {
        SvgIcon icon;
        Signal preview;
        bool mirror, radial;
        const char* step;
    } modes[] = {
        {SvgIcon::SymmetryMirror, Signal::ShowBrushMirror, true, false, "SetMirrorSymmetry"},
        {SvgIcon::SymmetryRadial, Signal::ShowBrushRadial, false, true, "SetRadialSymmetry"},
        {SvgIcon::SymmetryKaleidoscope, Signal::ShowBrushKaleidoscope, true, true, "SetKaleidoSymmetry"},
        {SvgIcon::SymmetryKaleidoscope, Signal::ShowBrushKaleidoscope, false, false, "SetKaleidoSymmetry"},
        {SvgIcon::SymmetryRadial, Signal::ShowBrushRadial, false, true, "SetRadialSymmetry"},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.step);
        const std::optional<Vec3> point = pointOfIcon(mode.icon);
        ASSERT_TRUE(point);
        aimAt(*point);
        EXPECT_TRUE(g_signals.isSet(mode.preview)) << "the ray on the mode previews it";
        const size_t steps = document.undoStack().top();
        pullTrigger();
        editor.settle();
        EXPECT_EQ(document.undoStack().top(), steps + 1);
        EXPECT_EQ(newestStep(), mode.step);
        const LayerSymmetry symmetry = graph.getSymmetries(layer);
        EXPECT_EQ(symmetry.mirrorEnable, mode.mirror);
        EXPECT_EQ(symmetry.radialEnable, mode.radial);
    }
    EXPECT_EQ(graph.getSymmetries(layer).radialCount, 6) << "the new layer's own count";

    // The symmetry row's settings button stands level with its modes, and opens the count on the palette's keypad.
    const std::optional<Vec3> kaleidoscope = pointOfIcon(SvgIcon::SymmetryKaleidoscope);
    ASSERT_TRUE(kaleidoscope);
    const float rowHeight = onPalette(*kaleidoscope).y;
    std::optional<Vec3> settings = palettePointOn([&](const zgui::DrawItem& item) {
        return item.look.icon == SvgIcon::MoreHorizontal && std::abs(item.contentBox.center().y - rowHeight) < 4;
    });
    ASSERT_TRUE(settings) << "the symmetry row has its settings button";
    aimAt(*settings);
    pullTrigger();
    const std::optional<Vec3> label = pointOfText("Label.RadialCount");
    ASSERT_TRUE(label) << "the settings popover opened";
    const std::optional<Vec3> value = palettePointOn([&](const zgui::DrawItem& item) {
        return item.text.text.text() == std::string_view("6") && item.contentBox.max.y < onPalette(*label).y;
    });
    ASSERT_TRUE(value) << "the count stands below its label";
    aimAt(*value);
    pullTrigger();
    ASSERT_TRUE(pointOfText("Dialog.Ok")) << "the keypad opened";
    const size_t steps = document.undoStack().top();
    ASSERT_NO_FATAL_FAILURE(typeOnKeypad({"1", "2"}));
    const std::optional<Vec3> ok = pointOfText("Dialog.Ok");
    ASSERT_TRUE(ok);
    aimAt(*ok);
    pullTrigger();
    editor.settle();
    EXPECT_EQ(graph.getSymmetries(layer).radialCount, 12);
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    EXPECT_EQ(newestStep(), "SetKaliedoSymmetry");
    ASSERT_NO_FATAL_FAILURE(keepLookFromNear("headset-symmetry-count", *kaleidoscope));

    // The repetition row acts on the selected node itself, with the count it shows.
    paletteHeld = false;
    steer(4);
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const std::optional<Vec3> radialCopies = pointOfIcon(SvgIcon::CopyModeRadial);
    ASSERT_TRUE(radialCopies);
    aimAt(*radialCopies);
    EXPECT_TRUE(g_signals.isSet(Signal::ShowNodeRadial));
    pullTrigger();
    editor.settle();
    EXPECT_EQ(newestStep(), "SetRadialRepetition");
    const Repetition copies = graph.getRepetitions(layer);
    EXPECT_TRUE(copies.radialEnable);
    EXPECT_FALSE(copies.mirrorEnable);
    EXPECT_EQ(copies.radialCount, 6);
}

// The older palette shows the actions menu on its second tab. There the ray resting on a button previews what it does
// and the trigger acts: each mode switch of the symmetry and repetition columns is one named step, the count is
// typed on the keypad, and the pages change by their tabs.
TEST_F(HeadsetPaletteInEditor, TheOlderPalettesActionsPreviewWhileAimedAtAndSwitchSymmetryAndRepetitionInOneStepEach) {
    settings::vrLegacyPalette.set(true);
    const std::shared_ptr<void> restore(nullptr, [](void*) { settings::vrLegacyPalette.set(false); });
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    selectABall();
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    const NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const auto press = [&](std::optional<Vec3> point, const char* what) {
        ASSERT_TRUE(point) << what << " is on the palette";
        aimAt(*point);
        pullTrigger();
        editor.settle();
    };
    // A page's tab shows the same icon as a button of some page, which the menu draws after its tabs.
    const auto tabOf = [&](SvgIcon icon) -> std::optional<Vec3> {
        const SpatialSurface* surface = palette();
        if (!surface) return std::nullopt;
        const zgui::DrawList& list = gui().lastFrame();
        const std::string& menuStart = wqt::lookup("ActionsMenu.AddHeader");
        bool inMenu = false;
        for (const zgui::DrawItem& item : list.items) {
            if (!item.space || list.spaces[size_t(*item.space)].kind != zgui::SpaceKind::SupportHand) continue;
            inMenu |= item.text.text.text() == menuStart;
            if (inMenu && item.look.icon == icon)
                return surface->rugFromSurface.transformPoint(
                    {item.contentBox.center() - surface->placement.origin, item.depth});
        }
        return std::nullopt;
    };
    const auto newestStep = [&] { return document.undoStack().newestApplied()->name(); };
    ASSERT_NO_FATAL_FAILURE(press(pointOfText("ActionsMenu.TopHeader"), "the actions tab"));
    ASSERT_NO_FATAL_FAILURE(press(tabOf(SvgIcon::VisibleOn), "the visibility page's tab"));
    ASSERT_NO_FATAL_FAILURE(press(tabOf(SvgIcon::SymmetryMirror), "the symmetry page's tab"));
    ASSERT_TRUE(pointOfText("ActionsMenu.Symmetry.Header")) << "the symmetry page is shown";

    const Coordinator& coordinator = *editor.core().coordinator();
    const std::optional<Vec3> mirror = pointOfIcon(SvgIcon::SymmetryMirror);
    ASSERT_TRUE(mirror);
    aimAt(*mirror);
    EXPECT_TRUE(g_signals.isSet(Signal::ShowBrushMirror)) << "the ray on the mode previews it";
    EXPECT_TRUE(coordinator.symmetryPreview().mirrorShown);
    EXPECT_TRUE(tooltipComesUp("Tt.SymmetryMirror"));
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-actions-symmetry"));
    size_t steps = document.undoStack().top();
    pullTrigger();
    editor.settle();
    EXPECT_TRUE(graph.getSymmetries(layer).mirrorEnable);
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    EXPECT_EQ(newestStep(), "SetMirrorSymmetry");

    const std::optional<Vec3> radialCopies = pointOfIcon(SvgIcon::CopyModeRadial);
    ASSERT_TRUE(radialCopies);
    aimAt(*radialCopies);
    EXPECT_TRUE(g_signals.isSet(Signal::ShowNodeRadial));
    pullTrigger();
    editor.settle();
    EXPECT_EQ(newestStep(), "SetRadialRepetition");
    EXPECT_TRUE(graph.getRepetitions(layer).radialEnable);
    const int32_t copies = graph.getRepetitions(layer).radialCount;

    // The repetition column's count, the frontmost of the two, is typed on the keypad.
    const std::string shown = std::to_string(copies);
    ASSERT_NO_FATAL_FAILURE(
        press(palettePointOn([&](const zgui::DrawItem& item) { return item.text.text.text() == shown; }),
              "the repetition count"));
    ASSERT_TRUE(pointOfText("Dialog.Ok")) << "the keypad opened";
    steps = document.undoStack().top();
    ASSERT_NO_FATAL_FAILURE(typeOnKeypad({"9"}));
    ASSERT_NO_FATAL_FAILURE(press(pointOfText("Dialog.Ok"), "the keypad's Ok"));
    EXPECT_EQ(graph.getRepetitions(layer).radialCount, 9);
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    EXPECT_EQ(newestStep(), "SetKaliedoRepetition");

    const std::optional<Vec3> group = pointOfIcon(SvgIcon::GroupAction);
    ASSERT_TRUE(group);
    aimAt(*group);
    EXPECT_TRUE(g_signals.isSet(Signal::PreviewGroup)) << "the ray on Group previews the group";
    const std::optional<Vec3> link = pointOfIcon(SvgIcon::LinkGeneric);
    ASSERT_TRUE(link);
    aimAt(*link);
    EXPECT_TRUE(g_signals.isSet(Signal::ShowLinks));

    ASSERT_NO_FATAL_FAILURE(press(tabOf(SvgIcon::BooleanSubtract), "the booleans page's tab"));
    EXPECT_TRUE(pointOfText("ActionsMenu.Booleans.Header"));
    ASSERT_NO_FATAL_FAILURE(press(tabOf(SvgIcon::ClipboardPaste), "the clipboard page's tab"));
    EXPECT_TRUE(pointOfText("ActionsMenu.Clipboard.Header"));
    EXPECT_EQ(actionsPage(), ActionsPage::Clipboard);

    // The add-primitive button opens its grid beside the menu, and a shape from it is one step.
    ASSERT_NO_FATAL_FAILURE(press(tabOf(SvgIcon::PrimitiveGroup), "the add-primitive button"));
    ASSERT_TRUE(pointOfText("Action.AddPrimitivePopover.Title")) << "the grid of primitives opened";
    steps = document.undoStack().top();
    ASSERT_NO_FATAL_FAILURE(press(pointOfIcon(SvgIcon::ShapeSphere), "the sphere"));
    EXPECT_EQ(graph.type(document.scopeNode()), NodeType::DynamicCsgTree) << "the sphere stands in a new tree";
    EXPECT_EQ(document.undoStack().top(), steps + 1);
}

// The outliner's header and rows on the palette act by the trigger as they do by the mouse: the settings popover opens
// every group and limits the tree to the scope, and the row that the ray rests on offers its visibility button.
TEST_F(HeadsetPaletteInEditor, TheOutlinersSettingsAndTheVisibilityButtonOfTheAimedRowActOnThePalette) {
    const std::shared_ptr<void> restore(nullptr, [this](void*) {
        settings::limitToScope.set(false);
        settings::autoRevealScope.set(true);
        gui().setSupportMenu(AppMode::Model, SupportMenu::None);
    });
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const std::vector<NodeRef> layers = addLayersWithClay({"Alpha", "Beta"});
    ASSERT_EQ(layers.size(), 2u);
    NodeRef shelf;
    if (auto group = EditorXaGroup::open(document, "Shelf")) {
        group->checkpoint();
        document.selectNode(*group, {.node = layers[1]});
        shelf = document.groupSelection(*group, Pose());
        document.graph().setName(shelf, LocId::literal("Shelf"));
        document.clearSelection(*group);
        group->commit();
    }
    ASSERT_TRUE(shelf);
    ASSERT_NO_FATAL_FAILURE(openOutlinerOnPalette());
    const NodeGraph& graph = document.graph();
    const auto rowOf = [&](const char* name) {
        return palettePointOn(
            [name](const zgui::DrawItem& item) { return std::strcmp(item.text.text.text(), name) == 0; });
    };
    const auto press = [&](std::optional<Vec3> point, const char* what) {
        ASSERT_TRUE(point) << what << " is on the palette";
        aimAt(*point);
        pullTrigger();
    };
    // The outliner's header stands above its rows: the frontmost of each icon is the outliner's own.
    const auto outlinerIcon = [&](SvgIcon icon) {
        const std::optional<Vec3> title = pointOfText("Label.SupportOutliner");
        return palettePointOn([&](const zgui::DrawItem& item) {
            return item.look.icon == icon && title && std::abs(item.contentBox.center().y - onPalette(*title).y) < 12;
        });
    };
    EXPECT_FALSE(rowOf("Beta")) << "the group starts collapsed";
    ASSERT_NO_FATAL_FAILURE(press(outlinerIcon(SvgIcon::CameraFocus), "the outliner's reveal button"));
    EXPECT_FALSE(settings::autoRevealScope.get());
    ASSERT_NO_FATAL_FAILURE(press(outlinerIcon(SvgIcon::CameraFocus), "the outliner's reveal button"));
    EXPECT_TRUE(settings::autoRevealScope.get());

    ASSERT_NO_FATAL_FAILURE(press(outlinerIcon(SvgIcon::Settings), "the outliner's settings button"));
    ASSERT_TRUE(pointOfText("Label.OutlinerSettings")) << "the settings popover opened";
    ASSERT_NO_FATAL_FAILURE(keepLook("headset-outliner-settings"));
    ASSERT_NO_FATAL_FAILURE(press(pointOfText("Action.ExpandAll"), "Expand all"));
    steer(2);
    EXPECT_TRUE(rowOf("Beta")) << "the group's child has a row";
    ASSERT_NO_FATAL_FAILURE(press(pointOfText("Action.CollapseAll"), "Collapse all"));
    steer(2);
    EXPECT_FALSE(rowOf("Beta"));
    ASSERT_NO_FATAL_FAILURE(press(pointOfText("Setting.LimitToScope"), "Limit to scope"));
    EXPECT_TRUE(settings::limitToScope.get());
    ASSERT_NO_FATAL_FAILURE(press(pointOfText("Setting.LimitToScope"), "Limit to scope"));
    EXPECT_FALSE(settings::limitToScope.get());
    ASSERT_NO_FATAL_FAILURE(press(pointOfText("Action.ExpandAll"), "Expand all"));
    ASSERT_NO_FATAL_FAILURE(press(pointOfIcon(SvgIcon::PanelClose), "the popover's close button"));
    EXPECT_FALSE(pointOfText("Label.OutlinerSettings")) << "the popover closed";

    // Resting on a row makes it the one pointed out; only that row offers its visibility button.
    const auto onRowOf = [&](const char* name, SvgIcon icon) -> std::optional<Vec3> {
        const std::optional<Vec3> row = rowOf(name);
        if (!row) return std::nullopt;
        const float height = onPalette(*row).y;
        return palettePointOn([&](const zgui::DrawItem& item) {
            return item.look.icon == icon && std::abs(item.contentBox.center().y - height) < 8;
        });
    };
    const std::optional<Vec3> alpha = rowOf("Alpha");
    ASSERT_TRUE(alpha);
    aimAt(*alpha);
    steer(2);
    EXPECT_FALSE(onRowOf("Beta", SvgIcon::VisibleOn)) << "a row that the ray is not on offers no visibility button";
    ASSERT_NO_FATAL_FAILURE(press(onRowOf("Alpha", SvgIcon::VisibleOn), "the aimed row's visibility button"));
    EXPECT_TRUE(graph.isHidden(layers[0])) << "the trigger on the button hides the row's node";
    EXPECT_FALSE(graph.isHidden(layers[1]));
    ASSERT_NO_FATAL_FAILURE(press(onRowOf("Alpha", SvgIcon::VisibleOff), "the hidden row's visibility button"));
    EXPECT_FALSE(graph.isHidden(layers[0]));
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

// The support stick pushed down while the move tool's trigger carries the ball leaves the group that holds it only
// once the trigger has let the ball go: the carry stays one step, in the group where it began.
TEST_F(HeadsetPaletteInEditor, TheSupportStickPushedDownDuringAGrabLeavesTheGroupOnlyOnceTheGrabIsOver) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    const NodeRef layer = document.getActiveLayer();
    NodeRef group;
    ASSERT_NO_FATAL_FAILURE(enterAGroupAroundABall(layer, group));
    if (auto step = EditorXaGroup::open(document, "None")) document.clearSelection(*step);
    editor.core().coordinator()->setTool(ToolName::Move);
    steer(4);
    const Pose roomFromScene = inputBinder().pose(NamedInput::RugFromScene);
    const Vec3 ballInScene = (document.sceneFromScope() * graph.getLocalPose(layer)).position;
    const Vec3 ball = roomFromScene.transformPoint(ballInScene);
    const Ray pointing = editor.core().coordinator()->toolShared().activeApplicator().ray(Pose());
    const float ballRadius = 0.05f * std::abs(roomFromScene.scale);
    rightHand.position += ball - (ballRadius + 0.01f) * pointing.direction - pointing.origin;
    steer(4);
    ASSERT_EQ(document.hoverState().inScopeHit.node, layer);

    const size_t steps = document.undoStack().top();
    trigger = 1;
    steer(3);
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool, int(ToolName::Move)));
    const Vec3 carry{0.05f, 0, 0};
    rightHand.position += carry;
    steer(3);
    supportStick = -1;
    steer(4);
    supportStick = 0;
    steer(4);
    EXPECT_EQ(document.scopeNode(), group) << "the grab holds the scope";
    trigger = 0;
    steer(4);
    EXPECT_EQ(document.undoStack().top(), steps + 1) << "the carry is one step";
    EXPECT_EQ(graph.parent(layer), group);
    const Vec3 carried = (document.sceneFromScope() * graph.getLocalPose(layer)).position - ballInScene;
    EXPECT_NEAR(length(carried - roomFromScene.inverse().transformVector(carry)), 0, 1e-3f)
        << "the ball went where the hand carried it, in the scene";

    supportStick = -1;
    steer(4);
    supportStick = 0;
    steer(4);
    EXPECT_EQ(document.scopeNode(), graph.root()) << "with the grab over, the stick leaves the group";
}

// The ray resting on the palette's group button outlines, in both eyes, the group that the selection would make; the
// trigger then makes it, as one step.
TEST_F(HeadsetPaletteInEditor, TheRayOnTheGroupButtonOutlinesTheGroupInBothEyesAndTheTriggerMakesItAsOneStep) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    const NodeRef first = document.getActiveLayer();
    const NodeRef second = addTwoBalls({0.15f, 0, 0}, true);
    ASSERT_TRUE(second);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const std::optional<Vec3> groupButton = pointOfIcon(SvgIcon::GroupAction);
    const std::optional<Vec3> ungroupButton = pointOfIcon(SvgIcon::UngroupAction);
    ASSERT_TRUE(groupButton && ungroupButton);
    // The eyes look past the balls' right, so that they stand clear of the palette in the right of each eye.
    const Vec3 balls = inputBinder().pose(NamedInput::RugFromScene).transformPoint({0.075f, 0, 0});
    const Vec3 lookAt = balls + Vec3{-0.12f, 0, 0};
    head.position = lookAt + Vec3{0, -0.5f, 0.1f};
    head.rotation = normalize(quatFromTo(Vec3::unitY(), normalize(lookAt - head.position)));
    const auto capture = [&](const std::string& name) {
        const size_t kept = headset.logLines("capture").size();
        const int64_t frame = lastFrame() + 3;
        captureFrames.insert(frame);
        steer(6);
        while (headset.logLines("capture").size() <= kept && editor.framesRun() < 1000)
            editor.frame();
        keepCapture(folder, frame, name);
        return readCapture(folder / ("frame_" + std::to_string(frame) + ".png"));
    };
    aimAt(*ungroupButton);
    const Capture plain = capture("headset-group-preview-off");
    EXPECT_TRUE(editor.core().coordinator()->visuals().wireBoxes.empty());
    aimAt(*groupButton);
    const Capture outlined = capture("headset-group-preview");
    EXPECT_FALSE(editor.core().coordinator()->visuals().wireBoxes.empty());
    const auto whitish = [](const Capture& eyes, uint32_t x, uint32_t y) {
        const uint8_t* rgb = &eyes.rgba[(size_t(y) * eyes.width + x) * 4];
        const auto [low, high] = std::minmax({rgb[0], rgb[1], rgb[2]});
        return low > 150 && high - low < 30;
    };
    for (uint32_t eye = 0; eye < 2; ++eye) {
        int shown = 0;
        for (uint32_t y = 0; y < kEyeHeight; ++y)
            for (uint32_t x = kEyeWidth / 2; x < kEyeWidth; ++x)
                shown += whitish(outlined, eye * kEyeWidth + x, y) && !whitish(plain, eye * kEyeWidth + x, y);
        EXPECT_GT(shown, 100) << "eye " << eye;
    }

    const size_t steps = document.undoStack().top();
    const StartedSoundEvents sounds;
    pullTrigger();
    const std::vector<NodeRef> top = graph.children(document.scopeNode()).toVector();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(graph.type(top.front()), NodeType::Group);
    EXPECT_EQ(graph.parent(first), top.front());
    EXPECT_EQ(graph.parent(second), top.front());
    EXPECT_EQ(document.undoStack().top(), steps + 1);
    EXPECT_EQ(sounds.count(SoundEvent::MISC_GROUP_ADD_TO), 1);
}

// The move tool's selection buttons on the palette act on the children of the scope: all of them but the hidden,
// none, or each the other way round, hidden or not.
TEST_F(HeadsetPaletteInEditor, ThePalettesSelectionButtonsSelectAllButTheHiddenNoneOrTheOthersHiddenOrNot) {
    ASSERT_NO_FATAL_FAILURE(enterHeadset());
    Editor& document = editor.core().editor();
    const NodeGraph& graph = document.graph();
    const NodeRef first = document.getActiveLayer();
    const NodeRef second = addTwoBalls({0.15f, 0, 0}, false);
    ASSERT_TRUE(second);
    NodeRef third;
    if (auto step = EditorXaGroup::open(document, "Hidden")) {
        third = document.addLayer(*step, Pose::fromPosition({-0.15f, 0, 0}), Editor::kDefaultResolution, false);
        addBall(document, *step, third);
        document.clearSelection(*step);
        document.selectNode(*step, {third});
        document.hideSelection(*step);
    }
    editor.settleSculpting();
    ASSERT_TRUE(graph.isHidden(third));
    editor.core().coordinator()->setTool(ToolName::Move);
    steer(4);
    holdSupportHand();
    ASSERT_NO_FATAL_FAILURE(openPalette());
    const auto selected = [&] {
        return std::vector<bool>{graph.isSelected(first), graph.isSelected(second), graph.isSelected(third)};
    };
    ASSERT_EQ(selected(), (std::vector<bool>{false, false, false}));
    const struct {
        SvgIcon button;
        std::vector<bool> after;
    } presses[] = {
        {SvgIcon::SelectAll, {true, true, false}},
        {SvgIcon::DeselectAll, {false, false, false}},
        {SvgIcon::InvertSelection, {true, true, true}},
        {SvgIcon::DeselectAll, {false, false, false}},
    };
    for (const auto& [button, after] : presses) {
        ASSERT_NO_FATAL_FAILURE(pressIcon(button)) << int(button);
        EXPECT_EQ(selected(), after) << int(button);
    }
    EXPECT_TRUE(graph.isHidden(third)) << "a selection leaves the hidden hidden";
}

} // namespace
} // namespace morvane::test

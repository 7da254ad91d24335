#include "editor/feedback/ControllerModels.h"

#include "editor/feedback/GizmoRenderer.h"

#include <algorithm>
#include <cmath>

#include "editor/input/InputBinder.h"
#include "editor/input/NamedInputInfo.h"
#include "editor/settings/VrSettings.h"
#include "engine/core/Log.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/mesh/MeshRenderer.h"
#include "engine/resource/ResMan.h"
#include "sculpt/kernels/SdFunction.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

namespace settings = morvane::settings;
using morvane::VrHandInput;

/// The anchor of each place on the controllers where a label shows, in `SpatialTooltipMap` order.
constexpr std::array<uint8_t, kSpatialTooltipMapCount> kButtonAnchors = {
    2, 0, 11, 3,         // top, bottom, trigger, grip of the primary controller
    2, 0, 11, 3,         // and of the support controller
    9, 6, 7,  8, 10, 12, // the primary stick's directions, its click and the thumb rest
    9, 6, 7,  8, 10, 12, // the support stick's
    1, 1,                // the system buttons
};

/// Metres: the side of a button's icon, how far a label stands from its button, and the label's text height.
constexpr float kIconSize = 0.009f;
constexpr float kLabelLead = 0.02f;
constexpr float kLabelHeight = 0.009f;
/// Metres around a label's text to the edge of its box, how far the box stands behind the text, and half its
/// thickness, which also rounds its edges.
constexpr float kLabelMargin = 0.003f;
constexpr float kBoxGap = 0.0005f;
constexpr float kBoxHalfThickness = 0.0005f;
/// Metres: the leader's radius at the box and at the button, at the label's natural size.
constexpr float kLeaderBoxRadius = 0.0004f;
constexpr float kLeaderButtonRadius = 0.00025f;
/// The theme's tooltip scale at which a label has its natural size.
constexpr float kTooltipScaleUnits = 32;
/// A label grows in and out at this rate per second, and fades this far below zero while it is not wanted.
constexpr float kFadeRate = 40;
constexpr float kLeastFade = -16;
/// A button's anchor faces the viewer when its forward axis and the line of sight meet at this cosine or beyond.
constexpr float kFacingCosine = -0.5f;

std::string modelFile(XrInputType type, bool right) {
    switch (type) {
        case XrInputType::QuestPro: return right ? "xrmodels/QuestRightPro.glb" : "xrmodels/QuestLeftPro.glb";
        case XrInputType::Index: return right ? "xrmodels/KnucklesRight.glb" : "xrmodels/KnucklesLeft.glb";
        case XrInputType::Focus3: return right ? "xrmodels/XREliteRight.glb" : "xrmodels/XREliteLeft.glb";
        case XrInputType::LogiPen: return "xrmodels/PenRot.glb";
        default: return right ? "xrmodels/QuestRight.glb" : "xrmodels/QuestLeft.glb";
    }
}

enum ButtonBits : uint32_t {
    kLower = 0x1,
    kUpper = 0x2,
    kStick = 0x4,
    kTrigger = 0x10,
    kGrip = 0x20,
    kThumbRest = 0x40
};

uint32_t pressedBits(const VrHandInput& hand) {
    uint32_t bits = hand.buttons & (kLower | kUpper | kStick);
    if (hand.trigger > settings::triggerDeadZoneMin.get()) bits |= kTrigger;
    if (hand.grip > 0.1f) bits |= kGrip;
    return bits;
}

/// The bit of each place's button, or 0 for the stick's directions, whose latches say whether they are pressed.
uint32_t buttonBit(SpatialTooltipMap location) {
    using enum SpatialTooltipMap;
    switch (location) {
        case ButtonTopPrimary:
        case ButtonTopSecondary: return kUpper;
        case ButtonBottomPrimary:
        case ButtonBottomSecondary:
        case SystemPrimary:
        case SystemSecondary: return kLower;
        case TriggerPrimary:
        case TriggerSecondary: return kTrigger;
        case GripPrimary:
        case GripSecondary: return kGrip;
        case ClickStickPrimary:
        case ClickStickSecondary: return kStick;
        case ThumbRestPrimary:
        case ThumbRestSecondary: return kThumbRest;
        default: return 0;
    }
}

/// The direction of the stick at a place of a stick's direction.
StickDirections::Direction stickDirectionOf(SpatialTooltipMap location) {
    using enum SpatialTooltipMap;
    switch (location) {
        case DownPrimary:
        case DownSecondary: return StickDirections::Down;
        case LeftPrimary:
        case LeftSecondary: return StickDirections::Left;
        case RightPrimary:
        case RightSecondary: return StickDirections::Right;
        default: return StickDirections::Up;
    }
}

bool isTrigger(SpatialTooltipMap location) {
    return location == SpatialTooltipMap::TriggerPrimary || location == SpatialTooltipMap::TriggerSecondary;
}

} // namespace

void ControllerModels::setTriggerIcons(SvgIcon tool, const InputBinder& input) {
    const std::optional<NamedInput> read = input.tooltipRequests()[size_t(SpatialTooltipMap::TriggerSecondary)];
    const SvgIcon support = read ? namedInputInfo(*read).icon : SvgIcon::Placeholder;
    for (ControllerModel& model : m_models)
        model.triggerIcon = isPrimaryHand(model.hand) ? tool : support;
}

ElementState controllerButtonState(const InputBinder& input, SpatialTooltipMap location) {
    const bool primary = isPrimaryLocation(location);
    const int primaryHand = ControllerModels::isPrimaryHand(1) ? 1 : 0;
    const VrHandInput& controller = input.spatialSnapshot().hands[size_t(primary ? primaryHand : 1 - primaryHand)];
    const uint32_t bit = buttonBit(location);
    const bool pressed =
        bit ? (pressedBits(controller) & bit) != 0 : input.stickDirections(primary).isDown(stickDirectionOf(location));
    if (pressed) return ElementState::Down;
    // A direction of the stick is touched with the stick.
    if ((controller.touches & (bit ? bit : uint32_t(kStick))) != 0) return ElementState::Hovered;
    return ElementState::Default;
}

Pose rotatePoseAbout(const Pose& pose, Vec3 point, Quat rotation) {
    return {pose.rotation * rotation, point + rotation.rotate(pose.position - point), pose.scale};
}

void ControllerModel::prepareAnchors() {
    const Mesh* loaded = mesh.get();
    if (anchorsFrozen || !loaded) return;
    anchors.fill(Pose::identity());
    for (size_t i = 0; i < kAnchorNames.size(); ++i)
        if (const MeshData::Locator* node = loaded->findLocator(kAnchorNames[i])) anchors[i] = node->pose;
}

ControllerModelPaths controllerModelPaths(XrInputType left, XrInputType right, bool passthroughShown) {
    ControllerModelPaths paths{modelFile(left, false), modelFile(right, true)};
    if (settings::usePassControls.get() && passthroughShown) {
        if (left != XrInputType::LogiPen) paths.left = "xrmodels/PassthroughLeft.glb";
        if (right != XrInputType::LogiPen) paths.right = "xrmodels/PassthroughRight.glb";
    }
    if (!settings::handLeft.get().empty()) paths.left = settings::handLeft.get();
    if (!settings::handRight.get().empty()) paths.right = settings::handRight.get();
    return paths;
}

void loadXrControllerModels(ControllerModels& controllers, XrInputType left, XrInputType right, bool passthroughShown) {
    const bool usePassControls = settings::usePassControls.get();
    if (left == controllers.m_lastLeft && right == controllers.m_lastRight &&
        usePassControls == controllers.m_lastUsePassControls &&
        (!usePassControls || controllers.m_lastPassthrough == passthroughShown))
        return;
    controllers.m_lastLeft = left;
    controllers.m_lastRight = right;
    controllers.m_lastUsePassControls = usePassControls;
    if (usePassControls) controllers.m_lastPassthrough = passthroughShown;
    const ControllerModelPaths paths = controllerModelPaths(left, right, passthroughShown);
    controllers.m_models.assign(2, {});
    ResMan* resources = ResMan::instance();
    for (int hand = 0; hand < 2; ++hand) {
        controllers.m_models[hand].hand = hand;
        // Loading runs in the background; nothing is drawn of a model until it has come.
        if (resources)
            controllers.m_models[hand].mesh =
                resources->getRef<Mesh>(Path(PathRoot::DataDirectory, hand == 0 ? paths.left : paths.right));
    }
}

bool ControllerModels::isPrimaryHand(int hand) {
    return hand == (settings::isLeftHanded3d.get() ? 0 : 1);
}

Pose ControllerModels::handPose(const InputBinder& input, int hand) {
    return input.state(isPrimaryHand(hand) ? NamedInput::RugFromPrimaryDevice : NamedInput::RugFromSupportDevice).pose;
}

void ControllerModels::draw(const InputBinder& input, float seconds, ZqMeshRenderer* meshes, PrimitiveDraw* primitives,
                            GizmoRenderer* shapes) {
    ControllerFrame frame{.input = input,
                          .seconds = seconds,
                          .meshes = meshes,
                          .primitives = primitives,
                          .shapes = shapes,
                          .tint = controllerTint,
                          .fades = m_fades};
    for (ControllerModel& model : m_models) {
        model.prepareAnchors();
        model.draw(frame, isPrimaryHand(model.hand));
    }
}

void ControllerModel::draw(ControllerFrame& frame, bool isPrimary) const {
    // A controller that the headset has never located has no place to be drawn at.
    if (!mesh.get() || !frame.input.hasTracked(hand)) return;
    if (frame.meshes && settings::handModelShow.get()) {
        // The hands cast no shadow on the work, and keep their colours whatever the scope.
        MeshRenderableDesc desc{.mesh = mesh,
                                .pose = ControllerModels::handPose(frame.input, hand),
                                .tintMode = MeshRenderableDesc::TintMode::First,
                                .shadowCaster = false,
                                .tag = HighlightFlags::HandModel};
        desc.colors[0] = frame.tint;
        frame.meshes->add(std::move(desc));
    }
    drawControllerButtons(*this, isPrimary, frame);
}

void drawControllerButtons(const ControllerModel& model, bool isPrimary, ControllerFrame& frame) {
    if (!frame.primitives) return;
    PrimitiveDraw& primitives = *frame.primitives;
    const InputBinder& input = frame.input;
    const Pose hand = ControllerModels::handPose(input, model.hand);
    const Pose viewFromRug = input.state(NamedInput::RugFromHeadset).pose.inverse();
    // The icon lies flat on the button, facing out of it.
    const Quat flat(std::cos(-kPi / 4), std::sin(-kPi / 4), 0, 0);
    for (size_t i = 0; i < kSpatialTooltipMapCount; ++i) {
        const auto location = SpatialTooltipMap(i);
        if (isPrimaryLocation(location) != isPrimary) continue;
        const Pose& anchor = model.anchors[kButtonAnchors[i]];
        if (anchor == Pose::identity()) continue;
        const std::optional<NamedInput> bound = input.tooltipRequests()[i];
        const ElementState state = controllerButtonState(input, location);
        const Pose onHand = hand * anchor;
        // A label fades in under the thumb and out without it whatever the button serves, and shows only while it
        // serves something.
        const bool labels = settings::showTooltips3D.get() && state != ElementState::Down;
        float& fade = frame.fades[i];
        if (labels) {
            const Pose inView = viewFromRug * onHand;
            const bool facing = dot(inView.yAxis(), normalizeOr(inView.position, Vec3::unitY())) < kFacingCosine;
            fade = state == ElementState::Hovered && facing ? std::min(1.f, fade + kFadeRate * frame.seconds)
                                                            : std::max(kLeastFade, fade - kFadeRate * frame.seconds);
        }
        if (!bound) continue;
        const NamedInputInfo& info = namedInputInfo(*bound);
        const SvgIcon icon = isTrigger(location) ? model.triggerIcon : info.icon;
        const std::optional<int32_t> slot =
            icon != SvgIcon::Placeholder ? SvgIconTable::instance().find(icon) : std::nullopt;
        if (slot) {
            const Pose iconPose = onHand * Pose::fromRotation(flat);
            const ScopedDrawTransform onButton(primitives, iconPose);
            // Centred on the button.
            primitives.addIcon(*slot, Vec2(-kIconSize / 2), Vec2(kIconSize),
                               packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipText, state)));
        }

        if (!labels || fade <= 0 || info.text.empty()) continue;
        const char* text = info.text.text();
        if (text[0] == '@') ++text;
        const Pose head = input.state(NamedInput::RugFromHeadset).pose;
        drawControllerLabel(primitives, frame.shapes, text, controllerLabelPose(head, onHand, 0.9f * fade),
                            onHand.position);
    }
}

Pose controllerLabelPose(const Pose& head, const Pose& button, float scale) {
    const Vec3 forward = (head.inverse() * button).yAxis();
    // Off the button towards the eyes and a little up, turned to be read from the head, which looks along +y.
    const Vec3 lead{kLabelLead * forward.x, kLabelLead * forward.y, kIconSize};
    // The theme lifts the label and sizes it, in 32nds of the size that its text height gives.
    const Pose offset{quatFromAxisAngle(Vec3::unitZ(), kPi),
                      Vec3(0, 0, themeSize(ThemeSizeToken::ControllerTooltipYOffset)),
                      themeSize(ThemeSizeToken::ControllerTooltipScale) / kTooltipScaleUnits};
    return Pose{head.rotation, button.position + head.rotation.rotate(lead), scale} * offset;
}

Vec2 drawControllerLabel(PrimitiveDraw& primitives, GizmoRenderer* shapes, std::string_view text, const Pose& placement,
                         Vec3 button) {
    const Vec2 measured = primitives.fonts().layoutText(nullptr, text, {.size = kLabelHeight});
    if (measured.x <= 0 || measured.y <= 0) return {};
    const Vec2 face = measured + Vec2(2 * kLabelMargin);
    // The text stands in the xz plane, read from the +y side. Its box grows away from the button from a corner at the
    // label's place, so that the leader from that corner to the button shows beside it.
    const Vec3 target = placement.inverse().transformPoint(button);
    const Vec3 middle{target.x > 0 ? -face.x / 2 : face.x / 2, 0, target.z > 0 ? -face.y / 2 : face.y / 2};
    if (shapes) {
        const uint32_t fill = packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipBg));
        const uint32_t ink = packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipText));
        const Vec3 half{face.x / 2, kBoxHalfThickness, face.y / 2};
        const Vec3 boxMiddle = middle - Vec3(0, kBoxGap + kBoxHalfThickness, 0);
        const SdShape box(SdFuncType::RoundedCuboid,
                          {half.x - kBoxHalfThickness, 0, half.z - kBoxHalfThickness, kBoxHalfThickness},
                          Aabb3f::fromCenter({}, half));
        shapes->addInstance(placement * Pose::fromPosition(boxMiddle), int32_t(box.func), box.params, box.bound(), fill,
                            ink);
        // The leader leaves the box's rim where it comes nearest the button and stops at the edge of its icon.
        const Vec3 rim = clamp(Vec3(target.x, boxMiddle.y, target.z), boxMiddle - half, boxMiddle + half);
        const float span = distance(rim, target) - kIconSize / 2 / placement.scale;
        if (span > kLeaderBoxRadius) {
            const Vec3 end = rim + normalize(target - rim) * span;
            const PosedSdFunction leader =
                SdFunction::makeCapsuleBetween(rim, end, kLeaderBoxRadius, kLeaderButtonRadius);
            shapes->addInstance(placement * leader.pose, int32_t(leader.function.func), leader.function.params,
                                leader.function.bound(), fill, ink);
        }
    }
    primitives.addText(text,
                       {.flags = TextFlags::Centered,
                        .matrix = (placement * Pose::fromPosition(middle)).toMatrix(),
                        .colors = {.fill = packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::TooltipText))},
                        .size = kLabelHeight});
    return face;
}

} // namespace zq

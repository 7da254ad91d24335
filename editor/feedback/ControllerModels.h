#pragma once

#include <array>
#include <string>
#include <vector>

#include "editor/input/NamedInput.h"
#include "engine/core/Namespaces.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"
#include "engine/mesh/Mesh.h"
#include "engine/resource/ResRef.h"
#include "engine/xr/XrInputType.h"
#include "ui/theme/SvgIcon.h"
#include "ui/theme/ThemeTokens.h"

namespace morvane {
class GizmoRenderer;
class PrimitiveDraw;
} // namespace morvane

namespace zq {

class InputBinder;
class ZqMeshRenderer;

/// What drawing the controllers goes by in one frame, and what it adds to: the models to `meshes`, the icons and
/// label texts to `primitives`, and the labels' boxes and leaders to `shapes`.
struct ControllerFrame {
    const InputBinder& input;
    float seconds = 0;
    ZqMeshRenderer* meshes = nullptr;
    PrimitiveDraw* primitives = nullptr;
    GizmoRenderer* shapes = nullptr;
    /// Multiplies the models' colours; its alpha says how much it replaces them.
    color4 tint{1, 1, 1, 0};
    /// Per button, from -16 to 1, kept from frame to frame: a label shows above 0.
    std::array<float, kSpatialTooltipMapCount>& fades;
};

/// The model of one hand's controller, and where its buttons are on it.
struct ControllerModel {
    /// The nodes of a model that mark its buttons, in the order of `anchors`.
    static constexpr std::array<const char*, 13> kAnchorNames = {
        "ButtonLower", "ButtonMenu", "ButtonUpper", "GrabFace",          "GrabRotation", "ZuroCenter", "ZuroDown",
        "ZuroLeft",    "ZuroRight",  "ZuroUp",      "JoystickCenterTop", "TriggerFace",  "TouchArea"};

    /// The anchors are not read again from the model.
    bool anchorsFrozen = false;
    /// 0 left, 1 right.
    int hand = 0;
    ResRef<Mesh> mesh;
    /// Shown on the trigger in place of the bound input's icon; Placeholder shows none.
    SvgIcon triggerIcon = SvgIcon::Placeholder;
    /// In the model's space; the identity where the model has no such node.
    std::array<Pose, kAnchorNames.size()> anchors{};

    /// Reads the anchors from the model once it has loaded.
    void prepareAnchors();
    /// Adds the model to the frame where its hand is, and its buttons' icons and labels; nothing of it before it has
    /// loaded, or while its controller has never been located. `isPrimary` says that it is in the primary hand.
    void draw(ControllerFrame& frame, bool isPrimary) const;
};

/// The icon of what each of the model's buttons does now and, when the user wants them, a label beside the button
/// under the thumb. Buttons whose anchor the model lacks show nothing.
void drawControllerButtons(const ControllerModel& model, bool isPrimary, ControllerFrame& frame);

/// The files of the two controllers' models, chosen from their kinds, passthrough and the settings that override them.
struct ControllerModelPaths {
    std::string left, right;
};
ControllerModelPaths controllerModelPaths(XrInputType left, XrInputType right, bool passthroughShown);

/// Draws each hand's controller where the hand is, with the icon of what each button does now and, when the user
/// wants them, a label beside the button under the thumb. The editor updates it in each frame of a headset session.
/// Main thread.
class ControllerModels {
public:
    /// Adds both controllers to the frame: the models to `meshes`, the icons and label texts to `primitives`, and the
    /// labels' boxes and leaders to `shapes`.
    void draw(const InputBinder& input, float seconds, ZqMeshRenderer* meshes, PrimitiveDraw* primitives,
              GizmoRenderer* shapes);
    /// Whether the model of `hand` (0 left, 1 right) is the one in the user's primary hand, by the handedness that the
    /// preferences and the input binder go by.
    static bool isPrimaryHand(int hand);
    /// Where the model of `hand` is drawn: at the primary device for the primary hand, else at the support device.
    static Pose handPose(const InputBinder& input, int hand);

    const std::vector<ControllerModel>& models() const { return m_models; }
    /// What the triggers show: the primary hand's `tool`, the support hand's the icon of the input that this frame
    /// reads from its trigger (the smoothing, a copy, a jump into a group), or none while nothing reads it.
    void setTriggerIcons(SvgIcon tool, const InputBinder& input);
    /// Multiplies the models' colours; its alpha says how much it replaces them.
    color4 controllerTint{1, 1, 1, 0};

private:
    friend void loadXrControllerModels(ControllerModels& controllers, XrInputType left, XrInputType right,
                                       bool passthroughShown);

    std::vector<ControllerModel> m_models;
    /// No controller has these kinds, so the first call always loads.
    XrInputType m_lastLeft = XrInputType(kXrInputTypeCount), m_lastRight = XrInputType(kXrInputTypeCount);
    bool m_lastUsePassControls = false, m_lastPassthrough = false;
    /// Per button, from -16 to 1: a label shows above 0.
    std::array<float, kSpatialTooltipMapCount> m_fades{};
};

/// Loads the two models again when a controller's kind or passthrough has changed since the last call, or whether
/// passthrough controls are wanted. Called in each frame of a headset session before the models are drawn.
void loadXrControllerModels(ControllerModels& controllers, XrInputType left, XrInputType right, bool passthroughShown);

/// Where the label of the button at `button` stands, seen from `head` (both in the room), at `scale`.
Pose controllerLabelPose(const Pose& head, const Pose& button, float scale);

/// A button's label: its text before a box of the tooltip's colour that the text's measured size and a margin fit,
/// which grows from a corner at the origin of `placement` away from the button at `button`, and a leader from that
/// corner to the button; both are shapes of `shapes`, in the tooltip's two resting colours, whether the button is
/// touched or not. Answers the box's face, zero when the text draws nothing.
Vec2 drawControllerLabel(PrimitiveDraw& primitives, GizmoRenderer* shapes, std::string_view text, const Pose& placement,
                         Vec3 button);

/// How the button at `location` stands in this frame, as its icon and label show it: pressed, touched, or at rest.
ElementState controllerButtonState(const InputBinder& input, SpatialTooltipMap location);

/// Turns `pose` about `point`.
Pose rotatePoseAbout(const Pose& pose, Vec3 point, Quat rotation);

} // namespace zq

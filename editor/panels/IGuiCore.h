#pragma once

#include "editor/panels/GuiAccessibleState.h"
#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "engine/math/Vec.h"
#include "ui/widgets/zone/ZoneInput.h"

namespace zgui {
struct DrawList;
}

namespace zq {

/// The poses of one frame in rug space, the headset's tracked room with z up, that place the interface in the headset.
struct GuiUpdateContext {
    /// Where the grab has carried the scene, as the binder's `RugFromScene`.
    Pose sceneFromRug;
    /// The headset while its view is live, else the desktop camera.
    Pose head;
    /// The tools' pointer, which aims along its +y: from the primary controller's tip while the controllers are in
    /// use, the desktop pointer's pose while it is, else the identity.
    Pose pointer;
    Pose primaryDevice;
    /// The support controller with the palette's offset from it.
    Pose paletteAnchor;
};

/// What the host hands the interface for one frame.
struct GuiFrameContext {
    /// The devices' state, with the pointer in interface units from the window's top left corner and y up, and all
    /// that was typed in this frame, which reaches the interface only while it edits a text.
    zgui::ZoneInput input;
    /// In pixels.
    Vec2 windowSize;
    /// Pixels for each interface unit: the window's content scale times the user's interface scale.
    float scale = 1;
    /// Whether the user works with the mouse or the pen, rather than only with the controllers; without, the window
    /// draws none of its bars.
    bool pointerInUse = true;
    /// A developer window has the mouse or the keyboard: the interface takes no input, the controllers' included.
    bool developerWindowHasInput = false;
    GuiUpdateContext poses;
};

/// The application's interface, as the editor core drives it: `update` in the middle of each frame, which builds the
/// interface and then publishes the signals raised so far, and `endFrame` as the frame's last step. Main thread.
class IGuiCore {
public:
    virtual ~IGuiCore() = default;

    virtual void update(const GuiFrameContext& context, const GuiAccessibleState& state) = 0;
    /// Whether the interface is closed to the pointer, as of the last `update`: while the desktop pointer rests on the
    /// open view (or a press that began there lasts), or the controllers work in the scene with the palette closed.
    /// Only then may the pointer start work in the scene; elsewhere, and where no view is shown, it is the interface's.
    virtual bool isOutOfReach() const = 0;
    /// Whether a text field had the keyboard in the last frame, so that the next frame's typing is the field's.
    virtual bool isEditingText() const = 0;
    /// Whether a text field or a shortcut capture had the keyboard in the last frame, so that no key of the next
    /// reaches a shortcut or a tool.
    virtual bool isTakingKeys() const = 0;
    /// The part of the window that the bars over the view leave open, as of the last `update`, in shares of the
    /// window's width and height: the whole of it for an interface without bars.
    virtual Rect2f openView() const { return {{0, 0}, {1, 1}}; }
    /// Whether a modal dialog stood in the last frame, while which nothing but the interface may act.
    virtual bool isShowingDialog() const = 0;
    /// Whether the last `update` spent the Esc press on closing a menu, a list or a picker, so that it reaches no tool.
    virtual bool tookCancel() const = 0;
    /// The most room, in interface units, that the desktop screen's bands and open dialogs have taken in any layout
    /// so far; more than the window where they did not fit in it, and zero before the first layout. A scale that fits
    /// it keeps the interface one size while tools and panels of other heights come and go.
    virtual Vec2 neededSize() const = 0;
    /// Lays the interface out; what it gives is drawn on the window, `scale` pixels for each unit.
    virtual const zgui::DrawList& endFrame() = 0;
};

} // namespace zq

#pragma once

#include "editor/panels/GuiAccessibleState.h"
#include "engine/math/Vec.h"
#include "ui/widgets/ZoneGui.h"

namespace zq {

class InputBinder;

/// What the host hands the interface for one frame.
struct GuiFrameContext {
    /// The devices' state, in the window's pixels from its top left corner with y up.
    zgui::ZoneInput input;
    /// In pixels.
    Vec2 windowSize;
};

/// The toolkit's input of this frame from the desktop's named inputs: the pointer while the mouse is over the window,
/// the left and right buttons, the wheel, Esc and the modifiers, and the interface's theme.
zgui::ZoneInput zoneInputFrom(const InputBinder& input);

/// The application's one GUI. The editor's frame calls `update` in its middle, which builds the desktop interface
/// over the scene and then publishes the signals raised so far, and `endFrame` as its last step, which lays the
/// interface out. The interface reads the frame's state and gives its commands as signals. Main thread.
class GuiCore {
public:
    explicit GuiCore(const zgui::TextMeasurer& measurer);
    GuiCore(const GuiCore&) = delete;
    GuiCore& operator=(const GuiCore&) = delete;

    void update(const GuiFrameContext& context, const GuiAccessibleState& state);
    /// What to draw on the window for this frame.
    const zgui::DrawList& endFrame();

    /// Whether the pointer rested on a widget in the last frame, so that the scene must not take its press.
    bool isPointerOnInterface() const { return m_gui.isPointerOnWidget(); }

private:
    /// The bands of the desktop screen, from top to bottom.
    void desktopInterface(const GuiAccessibleState& state);

    zgui::ZoneGui m_gui;
};

} // namespace zq

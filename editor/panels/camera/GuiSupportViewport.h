#pragma once

#include "editor/panels/IGuiSupport.h"
#include "editor/panels/camera/AngleOrCameraPicker.h"
#include "editor/panels/camera/RenderOutput.h"

namespace zq {

class Editor;
class OrbitCamera;

/// The docked panel that sets up how the desktop view sees the scene: the lens of the view or of the camera node that
/// it follows, the preset directions and the scene's cameras to look from, and focusing on the scope. A lens change of
/// a camera node is one undo step; one of the free view becomes the default of the next start. Main thread.
class GuiSupportViewport final : public IGuiSupport {
public:
    void gui(const GuiAccessibleState& state) override;

    /// The scene's cameras with their names, in the order of those names. Cameras that only links show are left out.
    static std::vector<AngleOrCameraPicker::CameraEntry> sceneCameras(const Editor& editor);

private:
    void lensSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera);
    void viewSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera);

    AngleOrCameraPicker m_picker;
    RenderOutputSection m_renderOutput;
};

} // namespace zq

#pragma once

#include "editor/panels/IGuiSupport.h"
#include "editor/panels/camera/AngleOrCameraPicker.h"
#include "editor/panels/camera/RenderOutput.h"

namespace zq {

class Editor;
class NodeGraph;
class OrbitCamera;

/// The docked panel that sets up how the desktop view sees the scene: the lens of the view or of the camera node that
/// it follows, the preset directions and the scene's cameras to look from, and focusing on the scope. While the
/// headset is worn it chooses instead what the desktop window shows: the headset's view, a steadied view of it, or
/// what a camera node sees, which the desktop view then follows. A lens change of a camera node is one undo step; one
/// of the free view becomes the default of the next start. Main thread.
class GuiSupportViewport final : public IGuiSupport {
public:
    /// The fixed entries of the headset's list of desktop views, before the scene's cameras.
    enum class DesktopView : int32_t { CameraPreview, Fast, Steadied, FirstCamera };

    void gui(const GuiAccessibleState& state) override;
    /// Follows the chosen camera node again once it has changed, and forgets one that has gone.
    void onFrameEnd(const GuiAccessibleState& state) override;

    /// The scene's cameras with their names, in the order of those names. Cameras that only links show are left out.
    static std::vector<AngleOrCameraPicker::CameraEntry> sceneCameras(const Editor& editor);
    /// A camera node can be looked from when it still exists, hangs below the scene's root, and neither it nor a
    /// group above it repeats its content in a mirror or around an axis.
    static bool isCameraAvailable(const NodeGraph& graph, NodeRef camera);

    /// The camera node chosen in the headset's list; null when none is.
    NodeRef selectedCamera() const { return m_selectedCamera; }

private:
    struct DesktopViewEntry {
        NodeRef node;
        LocString label;
    };

    void lensSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera, bool headset);
    void viewSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera,
                     const std::vector<AngleOrCameraPicker::CameraEntry>& cameras);
    void headsetSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera,
                        const std::vector<AngleOrCameraPicker::CameraEntry>& cameras);
    /// The entry that shows the chosen camera; the first when none does, which also forgets the choice.
    int32_t entryOfSelectedCamera(std::span<const DesktopViewEntry> entries, bool& apply);

    AngleOrCameraPicker m_picker;
    RenderOutputSection m_renderOutput;
    NodeRef m_selectedCamera;
    /// The camera that Add Camera makes is chosen in the next frame, once it exists.
    bool m_selectNewCamera = false;
    int32_t m_desktopViewChoice = int32_t(DesktopView::CameraPreview);
};

} // namespace zq

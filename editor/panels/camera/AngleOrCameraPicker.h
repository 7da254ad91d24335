#pragma once

#include <array>
#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "editor/panels/GuiAccessibleState.h"
#include "engine/core/LocId.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/ZoneParams.h"

namespace zq {

/// A button whose popover lists the preset view directions and the scene's cameras. The panel that shows it fills the
/// cameras before each frame and reads what was picked after it. Main thread.
class AngleOrCameraPicker {
public:
    struct AngleEntry {
        CameraView direction;
        LocString label;
        bool picked = false;
    };
    struct CameraEntry {
        NodeRef node;
        LocString label;
        bool picked = false;
    };

    AngleOrCameraPicker();

    /// Draws the button and, while it is open, its popover; each entry then says whether it was clicked. Camera
    /// entries show what they see while the pointer rests on them.
    void doGui(const GuiAccessibleState& state);

    std::array<AngleEntry, 7> angles;
    std::vector<CameraEntry> cameras;
};

/// A tooltip that shows, live, what the camera node sees from where it is in the scene, wherever the views show the
/// scene.
zgui::Tooltip getCameraPreviewTooltip(const GuiAccessibleState& state, NodeRef camera);

} // namespace zq

#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "editor/feedback/ToolVisual.h"
#include "editor/tools/gizmo/GizmoHandles.h"
#include "engine/core/Namespaces.h"
#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/math/Mat.h"

namespace morvane {
class GizmoRenderer;
class PrimitiveDraw;
class SculptSurfaceRenderer;
} // namespace morvane

namespace zq {

/// A box drawn as lines.
/// Of the developer's outlines of the brush's boxes.
inline constexpr color4 kBrushBoundsColor{1, 0.85f, 0.2f, 1};

struct WireBox {
    /// Places the box in the scene.
    Mat4 frame;
    Aabb3f box;
    color4 color{1, 1, 1, 1};
};

/// A translucent disc, drawn over the scene.
struct FlatDisc {
    Vec3 center;
    Vec3 normal{0, 0, 1};
    float radius = 0;
    color4 color;
};

/// The brush as the tools show it in one frame: the shapes that a stroke would stamp, which the renderer of tool
/// visuals draws by their signed distances. Each cursor that a tool draws sets the mode and the values, and adds its
/// shapes. The coordinator empties it at the start of each update, and hands it to the renderers at the end.
struct VisualManager {
    ToolVisualMode mode = ToolVisualMode::None;
    std::vector<ToolVisualInstance> shapes;
    /// For stamps, whose shape is a grid of distances.
    std::vector<ToolVisualVoxelInstance> voxelGrids;
    // Linear. The fill and the outline of a shape that removes, or the shell's four values as they stand.
    color4 removeColor, secondRemoveColor;
    color4 formColor;
    /// Of the active layer, for `Form`.
    SculptMaterialParams material;
    /// The inner surface of a shell lies this far in.
    float secondIsoOffset = 0;
    /// Takes the scene into the voxels of the active layer.
    Mat4 gridFromWorld;
    /// Packed 0xAABBGGRR for the tool's state; 0 for none.
    uint32_t outlineColor = 0, secondOutlineColor = 0;
    bool showResolution = false;
    /// Outlines the box of each shape, in the colour of brush bounds.
    bool showShapeBounds = false;
    std::vector<WireBox> wireBoxes;
    /// Coordinate frames in the scene, drawn as their axes half a unit long.
    std::vector<Pose> axes;
    /// Origins in the scene, each drawn as three lines a unit long that cross there, along the axes of its frame.
    std::vector<Pose> originCrosses;
    std::vector<FlatDisc> discs;
    /// The gizmo's handles and their feedback.
    std::vector<GizmoVisual> gizmo;
    /// Places, in the scene, the voxels that a merge of the selection would give its layer, one unit a side. The
    /// layers to merge show them while the merge is offered.
    std::optional<Pose> mergedVoxels;
    /// Where the layer that a merge of the selection would make stands in the scene, while the merge is offered.
    std::optional<Pose> mergePlacement;

    void clear() { *this = {}; }
    /// Adds one of the gizmo's handles, or a piece of its feedback, to this frame's drawing.
    void submit(GizmoVisual visual) { gizmo.push_back(std::move(visual)); }
    /// Hands what the tools drew to the renderers, placed in the room by `roomFromScene`; the lines go through the
    /// transform that `lines` holds. Any may be null.
    void publish(ToolVisual* visual, PrimitiveDraw* lines, GizmoRenderer* gizmos, SculptSurfaceRenderer* surfaces,
                 const Pose& roomFromScene = {}) const;
};

} // namespace zq

#pragma once

#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"
#include "sculpt/kernels/SdFunction.h"

namespace zq {

/// How a brush preview is shaded.
enum class CursorRenderMode : int32_t {
    /// In the active layer's material.
    Material = 1,
    /// A translucent fill with an outline.
    Shell = 2,
    /// An outline in a colour that is used as it stands.
    RawShell = 3,
};

/// One drawn copy of a brush shape.
struct CursorPreviewInstance {
    SdFuncType type = SdFuncType::Invalid;
    SdParams params{};
    /// In the scene: the preview's pose composed with the shape's own.
    Pose placement;
    /// The shape's local box, shrunk on every side by `inset`.
    Vec3 boxMin, boxMax;
    /// sRGB with alpha.
    color4 color;
    float inset = 0;
};

/// The brush at the cursor, drawn as the signed-distance shapes that a stroke would stamp. Colours are linear.
struct CursorPreview {
    CursorRenderMode mode = CursorRenderMode::Shell;
    color4 materialColor, outlineColor, fillColor;
    /// The active layer's material, for `Material`: base colour, roughness and metalness.
    color3 materialBaseColor{0.8f, 0.8f, 0.8f};
    float materialRoughness = 0.5f, materialMetalness = 0;
    bool showBounds = false;
    std::vector<CursorPreviewInstance> instances;
    /// Each maps the cube from -1 to 1 onto a stamp's box, in the scene.
    std::vector<Pose> stampBoxes;
    /// Of the hard core inside a soft brush; 0 for none.
    float innerCoreSize = 0;
    /// Takes the scene into voxel units, for drawing the voxel grid on the preview.
    Mat4 voxelGrid;
    /// Packed 0xAABBGGRR outline colours of the tool's state; 0 for none.
    uint32_t outline1 = 0, outline2 = 0;
};

/// A box drawn as lines.
struct WireBox {
    /// Places the box in the scene.
    Mat4 frame;
    Aabb3f box;
    color4 color{1, 1, 1, 1};
};

/// What the tools show in one frame. The coordinator empties it at the start of each update; the editor's frame draws
/// it after.
struct ToolVisuals {
    std::vector<CursorPreview> cursors;
    std::vector<WireBox> wireBoxes;

    void clear() { *this = {}; }
};

} // namespace zq

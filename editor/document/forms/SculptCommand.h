#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include "editor/document/graph/NodeRef.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/ops/brush/BrushSymmetry.h"
#include "sculpt/ops/csg/CsgTree.h"
#include "sculpt/ops/deform/LevelSetSmoothing.h"
#include "sculpt/ops/deform/SurfaceDeformation.h"
#include "sculpt/ops/warp/MoveToolState.h"

// One sculpt operation on a node's form, as a recording holds it and playback issues it again. Shapes keep only their
// plain part: a stamp's grid and a plug-in's formula are never recorded.

namespace zq {

/// Where a dab was placed along its stroke. A dab of this program is placed once: both poses are that place.
struct BrushPath {
    int32_t spacing = 0;
    Pose prevSpaceFromOrigin;
    Pose currSpaceFromOrigin;
};

struct BooleanCommand {
    NodeRef id;
    SdShape prim;
    BrushPath path;
    BrushSymmetry sym;
    color3 col{1, 1, 1};
};
struct UnionCmd : BooleanCommand {};
struct SubtractCmd : BooleanCommand {};
struct IntersectCmd : BooleanCommand {};

struct UpdateSurfaceCmd {
    NodeRef id;
};

/// Copies `sourceNi` and its subtree; `originalCopyId` is the copy that the recording's run made.
struct CopyCmd {
    NodeRef sourceNi;
    int32_t copyId = -1;
    NodeRef originalCopyId;
};

/// A shape and where it stands.
struct PlacedShape {
    SdShape sdfunction;
    Pose spaceFromOrigin;
};

struct PaintCmd {
    NodeRef id;
    PlacedShape prim;
    color3 colSrgb{1, 1, 1};
    float rate = 1;
    float hardness = 0;
};

struct SmoothCmd {
    NodeRef id;
    Vec3 position;
    float radius = 0;
    float strength = 0;
    float speedScalar = 1;
    SmoothUtils::Direction direction = SmoothUtils::Direction::Average;
    SmoothUtils::ApplyType applyType = SmoothUtils::ApplyType::Spherical;
};

struct WarpCmd {
    NodeRef id;
    MoveToolState state;
    Pose sceneFromInstance;
};

struct CsgTreeCmd {
    NodeRef id;
    CsgTree csgtree;
};

struct SurfaceDeformationCmd {
    NodeRef id;
    SurfaceDeformation::Desc desc;
    Pose sceneFromInstance;
};

struct UpdateSurfaceDerivedDataCmd {
    NodeRef id;
};

/// In the order of the kinds' indices.
using SculptCommand = std::variant<UnionCmd, SubtractCmd, IntersectCmd, UpdateSurfaceCmd, CopyCmd, PaintCmd, SmoothCmd,
                                   WarpCmd, CsgTreeCmd, SurfaceDeformationCmd, UpdateSurfaceDerivedDataCmd>;

/// Hears every operation that a valid `FormAPI` submits, as a command, on the main thread and in the order of
/// submission. An empty function hears nothing.
void setSculptCommandListener(std::function<void(const SculptCommand&)> listener);

} // namespace zq

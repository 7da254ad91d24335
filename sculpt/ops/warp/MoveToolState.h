#pragma once

#include <vector>

#include "engine/math/PoseLog.h"
#include "engine/reflect/RTTIObject.h"
#include "sculpt/ops/deform/Falloff.h"

namespace morvane {

/// One grab: where it began, and where it is now.
struct CoMoveToolStateDeformer {
    Pose startPose;
    Pose endPose;

    bool operator==(const CoMoveToolStateDeformer&) const = default;
};

namespace warp {

/// A grab's motion from its start to its end.
struct DeformerMotion {
    /// The start pose, which places the falloff's shape.
    Mat4 startMatrix;
    Vec3 startPosition;
    Vec3 translation;
    Mat3 rotation;
    /// The same three times.
    Vec3 scale;
    /// The gradient of the velocity that turns and scales by that much in unit time.
    Mat3 logMatrix;
};

/// The forces of the Kelvinlets that follow a grab in a material of stiffness 1.
struct DeformerTwist {
    Vec3 startPosition;
    /// Of the grab's turn, and of its growth.
    Mat3 rotationTerm;
    Mat3 scaleTerm;
    /// Turns the velocity of the grab's centre into the force that carries it so.
    float translationGain = 0;
};

/// The rigid part of a grab's motion, as a turn about a line and a slide along it.
struct DeformerScrew {
    /// The moment of the line about the origin, the cross product of any of its points with `axis`; zero when the
    /// motion does not turn. The point of the line nearest the origin is `axis` × `moment`.
    Vec3 moment;
    Vec3 axis;
    float angle = 0;
    /// The length of the slide along `axis`.
    float displacement = 0;

    Vec3 nearestPoint() const { return cross(axis, moment); }
};

/// All that is derived from one grab. The shaders that preview a warp read it as 73 floats.
struct DeformerRecord {
    DeformerMotion motion;
    DeformerTwist twist;
    DeformerScrew screw;
};
static_assert(sizeof(DeformerMotion) == 172 && sizeof(DeformerTwist) == 88 && sizeof(DeformerScrew) == 32 &&
              sizeof(DeformerRecord) == 292);

} // namespace warp

/// A warp in progress. Members are named as archives store them.
struct MoveToolState : RTTIStruct {
    MORVANE_RTTI_STRUCT(MoveToolState, RTTIStruct);

    /// What the preview on the GPU has room for.
    static constexpr int kMaxDeformers = 32;
    /// A Kelvinlet is the difference between two whose radii are in this ratio, so that it fades quickly.
    static constexpr float kKelvinletRadiusRatio = 1.1f;

    std::vector<CoMoveToolStateDeformer> Deformers;
    int32_t ToolNumPoses = 0;
    /// In the units of the deformers' positions. The outer radius is also the Kelvinlets'.
    Vec2 ToolInnerOuterRadius;
    /// Multiplies the falloff's weight.
    float ToolStrength = 1;
    float ToolFalloff = 1;
    bool ToolApplying = false;
    bool ToolActiveLayerOnly = true;
    bool ToolMoveTool = false;
    bool ToolPinchTool = false;
    int32_t ToolPinchToolMode = 0;
    /// Deform as an elastic solid, instead of rigidly with a falloff.
    bool ToolUseKelvinlets = true;
    float ToolKelvinletStiffness = 0.08f;
    /// Poisson's ratio.
    float ToolKelvinletCompressibility = 0.5f;
    /// In voxels.
    float ToolIntegratorMaxError = 1e-7f;
    SurfaceDeformation::Shape ToolShape = SurfaceDeformation::Shape::Sphere;
    /// An index for `falloffCurve`. Not stored.
    int32_t ToolFalloffCurve = 0;

    void setNumDeformers(int count);

    // `frame` carries the deformers into the space of the result.
    warp::DeformerMotion deformerMotion(const Pose& frame, int index) const;
    /// All forces are zero when the outer radius is.
    warp::DeformerTwist deformerTwist(const Pose& frame, int index) const;
    warp::DeformerScrew deformerRelativeTransform(const Pose& frame, int index) const;
    warp::DeformerRecord deformerRecord(const Pose& frame, int index) const;
};

} // namespace morvane

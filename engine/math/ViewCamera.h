#pragma once

#include "engine/math/Frustum.h"
#include "engine/math/Pose.h"

namespace morvane {

/// All that a view needs of one eye. View space has x to the right and y up, and looks down -z. Clip space is the
/// device's: y = -1 is the top, and depth runs from 0 to 1.
struct ViewCamera {
    bool orthographic = false;
    Vec2 depthRange;
    /// Where depth of field is sharp, in the scene's units along the view; its sign bit set means there is none.
    float focusDistance = -0.0f;
    /// How far out of focus the rest goes, as a share of the lens.
    float focusBlur = 0.01f;
    /// The near plane has depth 1.
    bool reversedDepth = false;
    float nearPlane = 0;
    float farPlane = 0;
    Vec3 forward;
    Pose eyePose;
    Pose viewPose;        ///< World to view.
    Pose inverseViewPose; ///< View to world.
    Mat4 projection;
    Mat4 viewProjection;
    /// Both belong to the culling projection.
    Frustum worldFrustum;
    Frustum viewFrustum;

    /// Exact where inverting `viewProjection` would lose the far plane at infinity.
    Mat4 inverseViewProjection() const { return inverseViewPose.toMatrix() * inverse(projection); }
};

/// The eye looks along its +Y axis, with +Z up. The projections look down -z with y up.
ViewCamera makeViewCamera(bool reversedDepth, float nearPlane, float farPlane, const Pose& eyePose,
                          const Mat4& drawProjection, const Mat4& cullProjection);

/// Off-axis, with reversed depth and the far plane at infinity; y up, as `makeViewCamera` takes it. The edges are the
/// tangents of their angles from straight ahead: left and down are negative where they lie on that side.
Mat4 offAxisProjection(float left, float right, float down, float up, float nearPlane);

/// `camera`, which looks at a space that `worldFromSpace` places in the world, as a camera of the world: each point of
/// the world lands where `camera` saw the point of the space under it, at the same depth. Its view stays rigid, and the
/// space's scale goes into its projection, with which it also culls.
ViewCamera placeViewCamera(const ViewCamera& camera, const Pose& worldFromSpace);

/// `camera` with its picture widened or narrowed to `aspect`, width over height: the vertical extent, the middle of the
/// picture, the pose and the lens stay. For a picture of another shape than the view that the camera was made for.
ViewCamera reshapeViewCamera(const ViewCamera& camera, float aspect);

/// A camera to cull for two eyes drawn in one view: its frustum holds both of theirs. It looks as the first eye does,
/// from behind both, as far back as the widest of their edges needs.
ViewCamera makeCullCameraOfEyes(const ViewCamera& first, const ViewCamera& second);

/// A camera with reversed depth and no far plane, as the desktop has it. The angle is vertical, in radians.
ViewCamera makePerspectiveCamera(const Pose& eyePose, float fieldOfView, float aspect);

// A light looks along its +Z axis, with +Y up. Its depth is 0 at the near plane and 1 at the far one.
ViewCamera makeSpotLightCamera(float nearPlane, float farPlane, float fieldOfView, const Pose& lightPose);
ViewCamera makeOrthoLightCamera(float nearPlane, float farPlane, Vec2 extent, const Pose& lightPose);

} // namespace morvane

#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/ViewCamera.h"

namespace morvane {
namespace {

struct EyeSetup {
    /// Of the first eye: left, right, down and up, as tangents; the second eye's is its mirror image.
    float left, right, down, up;
    float separation;
    /// Each eye turned outwards about the up axis, in radians, as some headsets have them.
    float cant;
    /// The second eye higher than the first, in metres.
    float rise;
};

ViewCamera eyeCamera(const EyeSetup& setup, int eye) {
    const float side = eye == 0 ? -1.0f : 1.0f;
    const Pose pose{quatFromAxisAngle(Vec3::unitZ(), -side * setup.cant),
                    Vec3(side * setup.separation / 2, 0, eye == 0 ? 0 : setup.rise), 1};
    const Mat4 projection = eye == 0 ? offAxisProjection(setup.left, setup.right, setup.down, setup.up, 0.01f)
                                     : offAxisProjection(-setup.right, -setup.left, setup.down, setup.up, 0.01f);
    return makeViewCamera(true, 0.01f, 10000, pose, projection, projection);
}

TEST(CullCameras, HoldAllThatEitherOfTwoEyesSees) {
    const EyeSetup setups[] = {
        {-0.9f, 0.7f, -0.8f, 0.75f, 0.064f, 0, 0},   {-0.62f, 0.48f, -0.45f, 0.5f, 0.4f, 0, 0},
        {-1.2f, 1.0f, -1.1f, 1.0f, 0.07f, 0.17f, 0}, {-0.9f, 0.7f, -0.8f, 0.75f, 0.064f, -0.1f, 0.01f},
        {-0.5f, 0.5f, -0.5f, 0.5f, 0, 0, 0},
    };
    for (const EyeSetup& setup : setups) {
        const ViewCamera eyes[2] = {eyeCamera(setup, 0), eyeCamera(setup, 1)};
        const ViewCamera cull = makeCullCameraOfEyes(eyes[0], eyes[1]);
        int outside = 0;
        for (int eye = 0; eye < 2; ++eye) {
            const float left = eye == 0 ? setup.left : -setup.right, right = eye == 0 ? setup.right : -setup.left;
            // Just inside each edge and across the middle, from near the eye to far away.
            for (const float u : {0.001f, 0.25f, 0.5f, 0.75f, 0.999f}) {
                for (const float v : {0.001f, 0.5f, 0.999f}) {
                    const Vec3 seen(left + (right - left) * u, setup.down + (setup.up - setup.down) * v, -1);
                    for (const float distance : {0.05f, 0.3f, 2.0f, 40.0f, 900.0f}) {
                        const Vec3 point = eyes[eye].inverseViewPose.transformPoint(seen * distance);
                        if (!cull.worldFrustum.contains(point)) ++outside;
                    }
                }
            }
        }
        EXPECT_EQ(outside, 0) << "separation " << setup.separation << ", cant " << setup.cant;
        // It looks the way the first eye does.
        EXPECT_LT(length(cull.forward - eyes[0].forward), 1e-5f);
    }
}

/// Looks down -z at a box `halfWidth` by `halfHeight` across, from depth 0 at `nearPlane` to 1 at `farPlane`.
Mat4 orthographicProjection(float halfWidth, float halfHeight, float nearPlane, float farPlane) {
    Mat4 m = Mat4::diagonal({1 / halfWidth, 1 / halfHeight, -1 / (farPlane - nearPlane), 1});
    m[3][2] = -nearPlane / (farPlane - nearPlane);
    return m;
}

TEST(PlacedCameras, SeeTheWorldAsTheCameraSawThePlacedSpace) {
    const Pose eye{normalize(quatFromAxisAngle(normalize(Vec3(1, -2, 0.5f)), 0.6f)), {0.3f, -2.5f, 0.4f}, 1};
    const ViewCamera cameras[] = {
        makePerspectiveCamera(eye, 0.8f, 1.6f),
        makeViewCamera(false, 0.05f, 40, eye, orthographicProjection(1.2f, 0.75f, 0.05f, 40),
                       orthographicProjection(1.2f, 0.75f, 0.05f, 40)),
    };
    const Pose placements[] = {
        Pose::fromPosition({0, 0, 0.3f}),
        {normalize(quatFromAxisAngle({0, 0, 1}, 0.5f)), {0.1f, 0.6f, -0.2f}, 2},
        {normalize(quatFromAxisAngle(normalize(Vec3(0.3f, 1, 0)), -1.1f)), {-4, 2, 1}, 0.125f},
    };
    for (const ViewCamera& camera : cameras) {
        for (const Pose& worldFromSpace : placements) {
            const ViewCamera placed = placeViewCamera(camera, worldFromSpace);
            EXPECT_EQ(placed.orthographic, camera.orthographic);
            EXPECT_NEAR(placed.nearPlane, camera.nearPlane * worldFromSpace.scale, 1e-6f);
            int seen = 0;
            // Points ahead of the camera, inside what it sees and beyond its edges.
            for (const float across : {-1.5f, -0.9f, 0.f, 0.6f, 1.4f}) {
                for (const float up : {-1.3f, -0.5f, 0.4f, 0.95f}) {
                    for (const float depth : {0.5f, 2.f, 9.f}) {
                        const Vec3 inSpace = camera.inverseViewPose.transformPoint(
                            {across * (camera.orthographic ? 1.2f : 0.5f * depth),
                             up * (camera.orthographic ? 0.75f : 0.42f * depth), -depth});
                        const Vec3 inWorld = worldFromSpace.transformPoint(inSpace);
                        const Vec4 expected = camera.viewProjection * Vec4(inSpace, 1);
                        const Vec4 clip = placed.viewProjection * Vec4(inWorld, 1);
                        for (int axis = 0; axis < 3; ++axis)
                            EXPECT_NEAR(clip[axis] / clip.w, expected[axis] / expected.w, 1e-4f)
                                << "axis " << axis << " at " << across << ", " << up << ", " << depth;
                        const bool inside = camera.worldFrustum.contains(inSpace);
                        EXPECT_EQ(placed.worldFrustum.contains(inWorld), inside)
                            << across << ", " << up << ", " << depth;
                        seen += inside;
                    }
                }
            }
            EXPECT_GT(seen, 10);
            EXPECT_LT(seen, 60);
        }
    }
    // The lens goes with the camera: focus as far ahead in the world as in the space, the same blur, and a camera
    // without depth of field keeps none.
    EXPECT_TRUE(std::signbit(cameras[0].focusDistance));
    EXPECT_FLOAT_EQ(cameras[0].focusBlur, 0.01f);
    for (const float focusDistance : {2.5f, -2.5f, -0.0f}) {
        ViewCamera focused = cameras[0];
        focused.focusDistance = focusDistance;
        focused.focusBlur = 0.05f;
        for (const Pose& worldFromSpace : placements) {
            const ViewCamera placed = placeViewCamera(focused, worldFromSpace);
            EXPECT_FLOAT_EQ(placed.focusDistance, focusDistance * worldFromSpace.scale) << focusDistance;
            EXPECT_EQ(std::signbit(placed.focusDistance), std::signbit(focusDistance)) << focusDistance;
            EXPECT_FLOAT_EQ(placed.focusBlur, 0.05f);
        }
    }
    // Where the space is the world, the camera stays as it was, to the bit.
    const ViewCamera same = placeViewCamera(cameras[0], Pose::identity());
    EXPECT_EQ(same.viewProjection, cameras[0].viewProjection);
    EXPECT_EQ(same.eyePose, cameras[0].eyePose);
}

TEST(ReshapedCameras, WidenOrNarrowThePictureAboutItsMiddleAndKeepTheRest) {
    const Pose eye{normalize(quatFromAxisAngle(normalize(Vec3(1, -2, 0.5f)), 0.6f)), {0.3f, -2.5f, 0.4f}, 1};
    const Mat4 offAxis = offAxisProjection(-0.6f, 0.4f, -0.5f, 0.7f, 0.02f);
    struct Case {
        ViewCamera camera;
        /// Width over height of the picture that the camera was made for.
        float aspect;
    };
    const Case cases[] = {
        {makePerspectiveCamera(eye, 0.8f, 1.6f), 1.6f},
        {makeViewCamera(true, 0.02f, 10000, eye, offAxis, offAxis), 1.0f / 1.2f},
        {makeViewCamera(false, 0.05f, 40, eye, orthographicProjection(1.2f, 0.75f, 0.05f, 40),
                        orthographicProjection(1.2f, 0.75f, 0.05f, 40)),
         1.6f},
    };
    for (Case c : cases) {
        c.camera.focusDistance = 2.5f;
        c.camera.focusBlur = 0.05f;
        for (const float aspect : {0.5f, 1.f, 16.f / 9}) {
            const ViewCamera reshaped = reshapeViewCamera(c.camera, aspect);
            EXPECT_EQ(reshaped.orthographic, c.camera.orthographic);
            EXPECT_EQ(reshaped.reversedDepth, c.camera.reversedDepth);
            EXPECT_EQ(reshaped.eyePose, c.camera.eyePose);
            EXPECT_FLOAT_EQ(reshaped.focusDistance, 2.5f);
            EXPECT_FLOAT_EQ(reshaped.focusBlur, 0.05f);
            // Every point keeps its height and depth in the picture, and lies as far across it as the new width
            // makes it: the middle stays the middle.
            for (const Vec3 inView : {Vec3(0, 0, -3), Vec3(0.4f, -0.3f, -1), Vec3(-1.5f, 0.8f, -6)}) {
                const Vec3 world = c.camera.inverseViewPose.transformPoint(inView);
                const Vec4 was = c.camera.viewProjection * Vec4(world, 1),
                           is = reshaped.viewProjection * Vec4(world, 1);
                EXPECT_NEAR(is.x / is.w, was.x / was.w * c.aspect / aspect, 1e-4f) << aspect;
                EXPECT_NEAR(is.y / is.w, was.y / was.w, 1e-5f) << aspect;
                EXPECT_NEAR(is.z / is.w, was.z / was.w, 1e-5f) << aspect;
            }
        }
    }
    // A shape of no width leaves the camera as it was.
    EXPECT_EQ(reshapeViewCamera(cases[0].camera, 0).projection, cases[0].camera.projection);
}

} // namespace
} // namespace morvane

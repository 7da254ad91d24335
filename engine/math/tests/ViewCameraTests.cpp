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

} // namespace
} // namespace morvane

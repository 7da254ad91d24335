#include <gtest/gtest.h>

#include <numbers>

#include "editor/feedback/GizmoRenderer.h"
#include "editor/input/InputBinder.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/gizmo/GizmoParams.h"
#include "editor/tools/gizmo/TransformGizmo.h"
#include "engine/draw/testing/DrawTest.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The gizmo around a brush at the origin, drawn by the renderer of the gizmo's handles.
class GizmoPicture : public DrawTest {
protected:
    GizmoPicture() {
        graph.addPlugin(renderer);
        resize(640, 400);
    }

    /// Seen from `eye`, as the tools see the camera: looking along its +y axis with +z up.
    GizmoFrameInput frameFrom(Vec3 eye) {
        lookAt(eye);
        const Vec3 forward = normalize(-eye);
        const Vec3 right = normalize(cross(forward, Vec3(0, 0, 1)));
        camera = {normalize(quatFromBasis(right, forward, cross(right, forward))), eye, 1};
        handles.update({.handlesState = InteractionState::Ready,
                        .rayOrigin = eye,
                        .rayDirection = forward,
                        .camera = camera,
                        .halfFieldOfView = std::numbers::pi_v<float> / 8});
        return {.handles = handles,
                .input = input,
                .visualManager = visuals,
                .rayOrigin = eye,
                .rayDirection = forward,
                .camera = camera,
                .box = {Vec3(-0.25f), Vec3(0.25f)}};
    }

    GizmoRenderer renderer{device};
    InputBinder input;
    GizmoHandles handles;
    TransformGizmo gizmo;
    VisualManager visuals;
    Pose camera;
};

TEST_F(GizmoPicture, ShowsEveryHandleThatFacesTheViewerInItsFamilysColour) {
    const Vec3 eye(1.2f, -1.6f, 1.0f);
    GizmoFrameInput frame = frameFrom(eye);
    gizmo.apply({}, frame);
    gizmo.draw({}, frame);
    // Arrows, rings and pads of the three axes that face the viewer, and the knob.
    EXPECT_EQ(visuals.gizmo.size(), 10u);
    visuals.publish(nullptr, nullptr, &renderer, nullptr);
    const PixelImage image = renderScene();
    savePng(this->image(), "Gizmo.Handles");

    const GizmoParams& params = gizmoParams();
    const auto colorAt = [&](Vec3 point) {
        const Vec2 pixel = pixelOf(point);
        return image.at(uint32_t(pixel.x), uint32_t(pixel.y));
    };
    // The middle of each arrow's cone shows its main colour, lit or not: its red, green or blue leads.
    for (const int index : {0, 3, 4}) {
        const int axis = index / 2;
        const Pose arrow = axisTranslateHandlePose({}, frame.box, handles, index);
        const Vec3 middle = arrow.transformPoint({0, 0, -params.kAxisTranslateHeight / 2});
        const auto color = colorAt(middle);
        EXPECT_GT(color[axis], color[(axis + 1) % 3]) << axis;
        EXPECT_GT(color[3], 0.9f) << axis;
    }
    // Nothing is drawn at the brush's centre, which the handles surround.
    EXPECT_TRUE(pixelNear(colorAt({0, 0, 0}), {0, 0, 0, 0}));
}

} // namespace
} // namespace morvane::test

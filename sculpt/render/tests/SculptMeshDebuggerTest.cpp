#include <gtest/gtest.h>

#include "engine/render/SceneViews.h"
#include "engine/render/testing/SceneTest.h"
#include "sculpt/render/SculptMeshDebugger.h"

namespace morvane::test {
namespace {

constexpr uint32_t kRed = 0xff0000ff;

/// A square of two triangles standing across the camera's view at the origin, in one colour.
MeshPosNormalColor squareFacingTheCamera() {
    MeshPosNormalColor mesh;
    for (const Vec2 corner : {Vec2(-0.5f, -0.5f), Vec2(0.5f, -0.5f), Vec2(0.5f, 0.5f), Vec2(-0.5f, 0.5f)})
        mesh.vertices.push_back({.position = {corner.x, 0, corner.y}, .normal = {0, -1, 0}, .color = kRed});
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

class SculptMeshDebuggerTest : public SceneTest {
protected:
    SculptMeshDebuggerTest() { lightByAmbientAlone(); }

    SculptMesh::Debugger debugger{device, squareFacingTheCamera(), Pose()};
};

bool showsTheSquare(const PixelImage::Pixel& pixel) {
    return pixel[0] > 0.5f && pixel[1] < 0.1f && pixel[2] < 0.1f;
}

TEST_F(SculptMeshDebuggerTest, EachEyeOfAHeadsetShowsTheMeshThatTheWindowShows) {
    graph.addPlugin(debugger);
    debugger.visualization = SculptMeshVisualization::VertexColor;
    const Vec2 middle = pixelOf({});
    ASSERT_TRUE(showsTheSquare(pixelAt(render(), middle))) << "the window";

    // The eyes are drawn side by side with one draw: each needs an instance of its own.
    constexpr uint32_t kEye = 128;
    HeadsetImage headset = makeHeadsetImage(kEye, frame.camera);
    SceneViews scene;
    scene.renderHeadsetFrame(graph, frame, headset.target, headset.eyes, {}, output.get());
    const PixelImage image = readPixels(*headset.target.colorTexture());
    for (const uint32_t eye : {0u, 1u})
        EXPECT_TRUE(showsTheSquare(pixelAt(image, middle + Vec2(float(eye * kEye), 0)))) << "eye " << eye;

    debugger.visualization = SculptMeshVisualization::Off;
    EXPECT_FALSE(showsTheSquare(pixelAt(render(), middle))) << "Off draws nothing";
}

TEST_F(SculptMeshDebuggerTest, WireframeDrawsTheEdgesOverTheSurfaceInItsColours) {
    graph.addPlugin(debugger);
    debugger.visualization = SculptMeshVisualization::Wireframe;
    const PixelImage image = render();
    savePng(*output->colorTexture(), "SculptMeshDebuggerWireframe");

    // The diagonal between the square's two triangles runs through its middle; the points beside it are inside one
    // triangle only.
    // A line is one pixel wide, so it is looked for around where the point falls.
    const auto edgeNear = [&](Vec3 point) {
        const Vec2 middle = pixelOf(point);
        for (const float dx : {-1.0f, 0.0f, 1.0f})
            for (const float dy : {-1.0f, 0.0f, 1.0f})
                if (const auto& pixel = pixelAt(image, middle + Vec2(dx, dy)); pixel[0] > 0 && pixel[0] < 0.1f)
                    return true;
        return false;
    };
    EXPECT_TRUE(edgeNear({})) << "the shared edge";
    EXPECT_TRUE(edgeNear({0.5f, 0, 0})) << "an outer edge";
    for (const Vec3 inside : {Vec3(0.25f, 0, -0.1f), Vec3(-0.25f, 0, 0.1f)})
        EXPECT_TRUE(showsTheSquare(pixelAt(image, pixelOf(inside)))) << "beside the edges";
}

} // namespace
} // namespace morvane::test

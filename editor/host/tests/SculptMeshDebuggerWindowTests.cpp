#include <gmock/gmock.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/SculptMeshDebuggerWindow.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/render/SceneGraph.h"
#include "sculpt/volume/SculptState.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(SculptMeshDebuggerWindow, DecimatingTwiceLeavesOneDebuggerWithTheLayersRepairedSurface) {
    EditorFixture fixture;
    const NodeRef layer = fixture.addSphere();
    fixture.settle();
    const SculptState& state = fixture.stateOf(layer);
    ASSERT_GT(state.statistics.indexCountLevel0, 0u);

    SceneGraph graph;
    SculptMeshDebuggerWindow window;
    const LogCapture log;
    for (int press = 0; press < 2; ++press)
        window.decimate(sharedDevice(), graph, state, Pose());
    const auto debuggers = std::ranges::count_if(
        graph.plugins(), [](ISceneGraphPlugin* plugin) { return dynamic_cast<SculptMesh::Debugger*>(plugin); });
    EXPECT_EQ(debuggers, 1);
    EXPECT_EQ(graph.plugins().back(), window.debugger());
    EXPECT_EQ(log.count("Decimating"), 2);

    // The repaired surface of a sphere is closed: every vertex has a fan, and no defect is logged.
    EXPECT_GT(window.mesh().indices.size(), 0u);
    for (const char* defect : {"boundary halfedges", "nonmanifold"})
        EXPECT_FALSE(log.contains(defect)) << defect;
    uint32_t counted = 0;
    for (const uint32_t bin : window.histogram())
        counted += bin;
    EXPECT_EQ(counted, window.mesh().vertices.size());
    sharedDevice().flush();
}

TEST(SculptMeshDebuggerWindow, TheMeshStandsWhereTheSceneStandsInTheWorldWhateverIsSelected) {
    EditorFixture fixture;
    const NodeRef layer = fixture.addSphere();
    fixture.settle();
    SceneGraph graph;
    SculptMeshDebuggerWindow window;
    const Pose sceneFromVoxels{Quat(), Vec3(0.1f, 0, 0), 0.01f};
    window.decimate(sharedDevice(), graph, fixture.stateOf(layer), sceneFromVoxels);
    ASSERT_TRUE(window.debugger());
    fixture.editor.clearSelection(fixture.step());
    // The hands carried the scene up and turned it; with nothing selected the window shows no controls, and the mesh
    // goes with the scene all the same.
    const Pose worldFromScene{normalize(Quat(std::cos(0.3f), 0, 0, std::sin(0.3f))), Vec3(0, 0.4f, 1.2f), 2};
    window.draw(fixture.editor, worldFromScene);
    EXPECT_EQ(window.debugger()->viewPose, worldFromScene);
    window.draw(fixture.editor, Pose());
    EXPECT_EQ(window.debugger()->viewPose, Pose());
    sharedDevice().flush();
}

} // namespace
} // namespace morvane::test

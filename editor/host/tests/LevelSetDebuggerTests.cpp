#include <gtest/gtest.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/LevelSetDebugger.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(LevelSetDebugger, ForcingTheSurfaceRebuildsAndPublishesTheSameSurfaceAgain) {
    EditorFixture fixture;
    const NodeRef sphere = fixture.addSphere();
    fixture.settle();
    const SculptState* before = &fixture.stateOf(sphere);
    const SurfaceStatistics surface = before->statistics;
    ASSERT_GT(surface.indexCountLevel0, 0u);
    fixture.settle();
    ASSERT_EQ(&fixture.stateOf(sphere), before) << "nothing is published while nothing changes";

    LevelSetDebugger::forceUpdateSurface(fixture.graph.getForm(sphere).tryGet()->layer);
    fixture.settle();
    const SculptState& after = fixture.stateOf(sphere);
    EXPECT_NE(&after, before);
    EXPECT_EQ(after.statistics.indexCountLevel0, surface.indexCountLevel0);
    EXPECT_EQ(after.statistics.vertexCountLevel0, surface.vertexCountLevel0);
}

} // namespace
} // namespace morvane::test

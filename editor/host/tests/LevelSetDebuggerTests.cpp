/*
 * Checks that a forced surface rebuild publishes a new sculpt state with unchanged counts, and
 * that debugger settings turn into the parameters and region of a render request. The first test
 * runs a whole editor fixture and reads a layer's state only after settle(). The second needs no
 * editor: it calls levelSetDebugRequest() on a table of settings and compares the results.
 */
#include <gtest/gtest.h>

#include <cstring>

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
    // Copied by value, since the rebuild puts another state in place of the one this is read from.
    const SurfaceStatistics surface = before->statistics;
    ASSERT_GT(surface.indexCountLevel0, 0u);
    // Settling again without a change must keep the address, so that a new address further down
    // can be put down to the forced update.
    fixture.settle();
    ASSERT_EQ(&fixture.stateOf(sphere), before) << "nothing is published while nothing changes";

    LevelSetDebugger::forceUpdateSurface(fixture.graph.getForm(sphere).tryGet()->layer);
    fixture.settle();
    const SculptState& after = fixture.stateOf(sphere);
    EXPECT_NE(&after, before);
    EXPECT_EQ(after.statistics.indexCountLevel0, surface.indexCountLevel0);
    EXPECT_EQ(after.statistics.vertexCountLevel0, surface.vertexCountLevel0);
}

TEST(LevelSetDebugger, TheSettingsAskTheRendererForTheirSlicesModeAndRegion) {
    // Fields that a row leaves out keep their defaults on both sides. A planeSlice of 0 gives mask
    // 1 and 2 gives mask 4, one bit for a plane, while 3 sets all three bits, mask 7.
    const struct {
        LevelSetDebuggerSettings settings;
        LevelSetDebugParams params;
    } cases[] = {
        // The defaults: isovalues on a black grid, across y at 0.
        {{}, {}},
        {{.visualizationMode = 0, .gridMode = 2, .planeSlice = 0},
         {.showNormals = 1, .showIsovalues = 0, .blackGrid = 0, .whiteGrid = 1, .planeMask = 1}},
        {{.visualizationMode = 4, .isocontoursMode = 2, .printMode = 1, .colorScheme = 1, .planeSlice = 3},
         {.smoothIsovalues = 1, .whiteIsocontours = 1, .printBlackIsovalues = 1, .darkColorScheme = 1, .planeMask = 7}},
        {{.visualizationMode = 2, .gridMode = 0, .isocontoursMode = 1, .printMode = 2, .planeSlice = 2},
         {.showGradientNormErrors = 1,
          .showIsovalues = 0,
          .blackGrid = 0,
          .blackIsocontours = 1,
          .printWhiteIsovalues = 1,
          .planeMask = 4}},
        // A slice below the origin lies in the block below, counted up from that block's first voxel.
        {{.offsetZ = -3}, {.voxelOffset = 5, .blockOffset = -1}},
        {{.offsetZ = 19}, {.voxelOffset = 3, .blockOffset = 2}},
    };
    // The offsets split into blocks of eight voxels, rounding down: -3 is -1 * 8 + 5, and 19 is 2
    // * 8 + 3.
    for (const auto& [settings, expected] : cases) {
        SCOPED_TRACE(settings.visualizationMode * 100 + settings.offsetZ);
        const LevelSetDebugRequest request = levelSetDebugRequest(settings, nullptr);
        // Comparing bytes also covers the fields that a row doesn't name, so a setting that leaks
        // into another parameter fails here.
        EXPECT_EQ(std::memcmp(&request.params, &expected, sizeof(expected)), 0);
        EXPECT_EQ(request.regionMin, Vec2i(-512, -512));
        EXPECT_EQ(request.regionMax, Vec2i(512, 512));
    }
    // Four different numbers, so that a swapped axis or a swapped minimum and maximum shows.
    const LevelSetDebugRequest region =
        levelSetDebugRequest({.minX = -10, .maxX = 20, .minY = -30, .maxY = 40}, nullptr);
    EXPECT_EQ(region.regionMin, Vec2i(-10, -30));
    EXPECT_EQ(region.regionMax, Vec2i(20, 40));
}

} // namespace
} // namespace morvane::test

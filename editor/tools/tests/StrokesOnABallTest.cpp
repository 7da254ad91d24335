/*
 * Drags raise strokes at full strength over a ball the size of the brush and checks what they
 * leave in the voxels and in the mesh made from them. The fixture builds the ball, picks the tool
 * and counts isolated voxels; one test checks the topology with and without an alpha, the other
 * that repeated strokes give identical blocks. The alpha is imported and the tool, its settings
 * and its brush are set before any stroke. Strokes are undone after each round, because the next
 * one has to start from the untouched ball.
 */
#include <optional>

#include <gtest/gtest.h>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/tools/surface/SurfaceTool.h"
#include "editor/tools/tests/CpuAlphas.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/mesher/MeshingScratch.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

using namespace zq;

/// A ball about the origin, as large as the surface tools' brush; its front faces the camera at y = -kBall.
constexpr float kBall = 0.0625f;

// Bases are constructed in the order listed, so CpuAlphas is in place before ToolsFixture is built
// and is destroyed after it.
struct StrokesOnABall : CpuAlphas, testing::Test, ToolsFixture {
    StrokesOnABall() { addToActiveLayer("Ball", SdFunction::makeSphere(kBall * voxelsPerUnit())); }

    /// The surface tools' two brushes, in the order of their palette.
    static constexpr int kSquare = 0, kCircle = 1;

    void selectAtStrength(ToolName tool, float strength) {
        g_signals.raise({Signal::ChangeTool, tool});
        runInput();
        ASSERT_EQ(toolName(), tool);
        coordinator->strength.setForTool(tool, strength);
        // With a minimum of 1 the strength set above applies whatever the pressure.
        coordinator->pressureMin.setForTool(tool, 1.0f);
    }

    /// Across the front, at height z.
    void stroke(float z) { drag({-0.04f, -kBall, z}, {0.04f, -kBall, z}, 10); }

    /// Voxels near the ball whose side of the surface is that of none of their six neighbours: each is meshed as a
    /// speck of its own.
    int loneVoxels() const {
        const SculptLevelSet& levelSet = graph.getForm(activeLayer())->layer->levelSet();
        // Three radii each way, in voxels: at a resolution of 512 the radius is 32 voxels and
        // reach is 96, which leaves room for the raised front and for specks off the ball.
        const int reach = int(3 * kBall * stateOf(activeLayer()).resolution);
        int lone = 0;
        for (int z = -reach; z <= reach; ++z)
            for (int y = -reach; y <= reach; ++y)
                for (int x = -reach; x <= reach; ++x) {
                    const Vec3i voxel(x, y, z);
                    const bool inside = isInsideDistance(levelSet.getDistance(voxel));
                    bool alone = true;
                    for (int axis = 0; axis < 3; ++axis)
                        for (const int step : {-1, 1}) {
                            Vec3i next = voxel;
                            next[axis] += step;
                            // Sides are compared, so a one-voxel hole inside the ball counts as
                            // well as a one-voxel crumb outside it. One neighbour on the same side
                            // settles the matter, and the rest are not read.
                            alone = alone && isInsideDistance(levelSet.getDistance(next)) != inside;
                        }
                    lone += alone;
                }
        return lone;
    }
};

TEST_F(StrokesOnABall, AFullStrengthRaiseWithTheCircleWithOrWithoutTheCracksAlphaLeavesOneClosedBallWithoutSpecks) {
    const Path files[] = {Path(PathRoot::RawAssetsDirectory, "big/alphas/cracks.png")};
    ASSERT_TRUE(toolShared().alphaTextures.importFiles(files));
    selectAtStrength(ToolName::Raise, 1.0f);
    auto& raise = static_cast<SurfaceTool&>(tool());
    // The round brush: the square's box reaches the sides of a ball its own size at full weight and folds them.
    (*tool().brushState())->selectPrimitive(kCircle);
    const struct {
        bool useAlpha;
        float tiling, intensity;
        std::vector<float> strokes;
    } cases[] = {{false, 1, 1, {0, 0.02f}}, {true, 1, 1, {0}}, {true, 4, 2, {0, 0.02f}}};
    for (const auto& [useAlpha, tiling, intensity, strokes] : cases) {
        raise.settings.useAlpha = useAlpha;
        raise.settings.alphaTiling = tiling;
        raise.settings.alphaIntensity = intensity;
        const size_t steps = editor.undoStack().top();
        for (const float z : strokes)
            stroke(z);
        // One undo step per stroke is what lets the loop at the end restore the ball with
        // strokes.size() undos.
        ASSERT_EQ(editor.undoStack().top(), steps + strokes.size());
        // The bounds are in voxels, hence the division. The front has to pass -0.0725; otherwise
        // the checks below would also hold for a ball that no stroke had changed.
        EXPECT_LT(stateOf(activeLayer()).bounds.min.y / stateOf(activeLayer()).resolution, -kBall - 0.01f)
            << "the front was raised";
        // Counted apart from the topology, since a speck and a tunnel together cancel out in the
        // Euler characteristic: 2 + 2 - 2 = 2.
        EXPECT_EQ(loneVoxels(), 0) << useAlpha << tiling;
        const MeshTopology topology = meshTopology(stateOf(activeLayer()));
        EXPECT_TRUE(topology.isClosed()) << useAlpha << tiling;
        EXPECT_EQ(topology.eulerCharacteristic, 2)
            << useAlpha << tiling << ": a speck raises it by two, a tunnel lowers it by two";
        for (size_t undone = 0; undone < strokes.size(); ++undone)
            ASSERT_TRUE(editor.undo());
    }
}

TEST_F(StrokesOnABall, TheSameStrokesOnTheSameBallLeaveTheSameVoxelsWithEitherBrush) {
    const Path files[] = {Path(PathRoot::RawAssetsDirectory, "big/alphas/cracks.png")};
    ASSERT_TRUE(toolShared().alphaTextures.importFiles(files));
    selectAtStrength(ToolName::Raise, 1.0f);
    auto& raise = static_cast<SurfaceTool&>(tool());
    BrushState& brush = **tool().brushState();
    raise.settings.useAlpha = true;
    raise.settings.alphaTiling = 4;
    raise.settings.alphaIntensity = 2;
    for (const int entry : {kSquare, kCircle}) {
        brush.selectPrimitive(entry);
        // Starts empty for each brush, so runs are compared only within one brush; the first run
        // sets the reference.
        std::optional<uint64_t> first;
        for (int run = 0; run < 3; ++run) {
            stroke(0);
            stroke(0.02f);
            const uint64_t voxels = fingerprint(stateOf(activeLayer()).blocks);
            if (!first) first = voxels;
            EXPECT_EQ(voxels, *first) << "brush " << entry << ", run " << run;
            ASSERT_TRUE(editor.undo());
            ASSERT_TRUE(editor.undo());
        }
    }
}

} // namespace
} // namespace morvane::test

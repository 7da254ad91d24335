/*
 * Checks what the developer views print and paint: scene statistics, node and instance labels, the
 * patch demo's mask and motion, and the stamp slice's pixels. The first two tests build a scene
 * through EditorFixture and settle it after each change, before they read counts or labels. The
 * rest call functions with plain values and need no scene. Expected labels include their padding,
 * so a changed column width fails here.
 */
#include <gmock/gmock.h>

#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/NodeGraphDumps.h"
#include "editor/host/PatchDemoWindows.h"
#include "editor/host/StampSlicePreview.h"
#include "sculpt/kernels/StampGrid.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(SceneStats, ALayerLinkedThreeTimesCountsOneLayerNodeAndThreeLinkedInstances) {
    EditorFixture fixture;
    const NodeRef layer = fixture.addSphere();
    fixture.addSphere(Pose::fromPosition({1, 0, 0}), 0.1f);
    fixture.settle();
    const NodeRef first = fixture.link(layer);
    const NodeRef prototype = fixture.graph.linkTarget(first);
    // link() has made one link already; these two point at the same target, which gives the 3
    // links expected below.
    for (int more = 0; more < 2; ++more)
        fixture.graph.createNode(NodeType::Link, fixture.graph.root(), prototype);
    fixture.settle();

    const SceneStatistics statistics = sceneStatistics(fixture.editor);
    EXPECT_EQ(statistics.nodes.layers, 2);
    EXPECT_EQ(statistics.nodes.links, 3);
    // Each link places the one shared layer again: 3 placements through links plus the sphere that
    // stands alone make 4, though there are only 2 layer nodes.
    EXPECT_EQ(statistics.layerInstances, 4);
    EXPECT_EQ(statistics.linkInstances, 3);
    const std::vector<std::string> lines = sceneStatsLines(statistics);
    ASSERT_THAT(lines, testing::SizeIs(13));
    EXPECT_EQ(lines[2], "        Link  Nodes: 3");
    EXPECT_EQ(lines[5], "        Model Nodes: 0");
    EXPECT_EQ(lines[10], "        Leaf  Instances: 4 (4 Layers + 0 Models + 0 Cameras)");
    EXPECT_EQ(lines[11], "        Link  Instances: 3");

    // The linked layer's row names its three instances.
    const NodeRef shown = fixture.graph.type(prototype) == NodeType::Layer ? prototype : layer;
    ASSERT_EQ(fixture.graph.type(shown), NodeType::Layer);
    EXPECT_EQ(nodeDumpLabel(fixture.editor, shown, {.showInstanceInfo = true}),
              fmt::format("  (3 x FH-{})", fixture.graph.getForm(shown).index()));
    EXPECT_EQ(nodeDumpLabel(fixture.editor, shown, {}), "");
    EXPECT_THAT(nodeDumpLabel(fixture.editor, first, {}), testing::EndsWith(" → "));
    EXPECT_EQ(nodeDumpLabel(fixture.editor, fixture.graph.root(), {}), " (root)");
    EXPECT_EQ(nodeDumpLabel(fixture.editor, fixture.graph.wuji(), {}), " (wuji)");
}

TEST(InstanceCacheDump, RowsShownThroughASelectedLinkAreMarked) {
    EditorFixture fixture;
    const NodeRef other = fixture.addSphere(Pose::fromPosition({1, 0, 0}), 0.1f);
    const NodeRef first = fixture.link(fixture.addSphere());
    const NodeRef prototype = fixture.graph.linkTarget(first);
    fixture.graph.createNode(NodeType::Link, fixture.graph.root(), prototype);
    // Settles first, so that the last selection has reached the cache. The result has one entry
    // per marked row, so a node shown twice is in it twice.
    const auto markedRows = [&] {
        fixture.settle();
        std::vector<NodeRef> marked;
        for (int32_t i = 0; i < fixture.editor.instanceCache().count(); ++i)
            if (instanceDumpLabel(fixture.editor, i).ends_with(" ∎"))
                marked.push_back(fixture.editor.instanceCache().node[i]);
        return marked;
    };

    fixture.select({other});
    EXPECT_THAT(markedRows(), testing::IsEmpty());
    fixture.select({first});
    const std::vector<NodeRef> marked = markedRows();
    ASSERT_THAT(marked, testing::Not(testing::IsEmpty()));
    // The prototype's rows under both links, and nothing of the scene beside them.
    for (const NodeRef node : marked)
        EXPECT_TRUE(node.isSameHandle(prototype) || fixture.graph.parent(node).isSameHandle(prototype));
    // Only the first link is selected, yet the prototype counts twice: once under each link.
    EXPECT_EQ(std::ranges::count_if(marked, [&](NodeRef node) { return node.isSameHandle(prototype); }), 2);
    EXPECT_EQ(instanceDumpLabel(fixture.editor, 0), "0:  (root)");
}

TEST(SceneStats, AnEmptySceneDividesNothingByNothing) {
    // With all counts zero the averages are 0 / 0 in floating point, which is NaN. Its sign may
    // print or not, hence the optional minus in the patterns.
    const std::vector<std::string> lines = sceneStatsLines({});
    EXPECT_EQ(lines[0], "        Total Nodes: 0");
    EXPECT_THAT(lines[3], testing::MatchesRegex("     Avg Group Size: +-?nan"));
    EXPECT_THAT(lines[12], testing::MatchesRegex("       Leaf/Group Ratio: +-?nan"));
}

TEST(PatchRendererDemo, BevelRatiosAreWholeShiftsAndTheSwingRepeatsItsTilt) {
    // The mask is one bit at the ratio's whole part: 4 gives 1 << 4 = 16, and 2.9 is cut to 2 and
    // gives 4.
    EXPECT_EQ(PatchRendererDemo::bevelMask(4), 16u);
    EXPECT_EQ(PatchRendererDemo::bevelMask(2.9f), 4u) << "a ratio typed as 2.9 is 2";
    EXPECT_EQ(PatchRendererDemo::bevelMask(1), 2u);

    const Pose start = PatchRendererDemo::animatedPose(0);
    EXPECT_NEAR(start.rotation.w, 1, 1e-6f);
    EXPECT_NEAR(start.position.x, 1, 1e-6f);
    EXPECT_FLOAT_EQ(start.scale, 0.5f);
    // The tilt reaches an eighth of a turn about the diagonal, and comes back after a whole turn of t.
    const Pose tilted = PatchRendererDemo::animatedPose(kPi / 2);
    EXPECT_NEAR(2 * std::acos(tilted.rotation.w), kPi / 4, 1e-5f);
    EXPECT_NEAR(tilted.rotation.x, tilted.rotation.z, 1e-7f);
    const Pose later = PatchRendererDemo::animatedPose(kPi / 2 + kTwoPi);
    EXPECT_NEAR(later.rotation.w, tilted.rotation.w, 1e-5f);
    EXPECT_GT(distance(later.position, tilted.position), 0.01f) << "the path has longer periods";
}

TEST(StampSlicePreview, TheSliceRunsUpAndDownAndShowsInsideOrangeOutsideBlueUnsolvedBlack) {
    // A cycle is 512 frames: up from 0 to 255, then down as 511 - frame, so both end slices show
    // for two frames in a row. Frame 700 is 188 into the second cycle.
    const struct {
        uint64_t frame;
        int slice;
    } steps[] = {{0, 0}, {255, 255}, {256, 255}, {511, 0}, {512, 0}, {700, 188}};
    for (const auto& [frame, slice] : steps)
        EXPECT_EQ(StampSlicePreview::animatedSlice(frame), slice) << frame;

    // Two cells a side; along z at x = 1 and y = 0: inside at the bottom, outside at the top.
    constexpr int kSize = 2;
    std::vector<float> distances(8, DenseGrid::kUnsolved);
    std::vector<uint32_t> colors(8, 0);
    const auto linear = [](int x, int y, int z) { return size_t(x + kSize * (y + kSize * z)); };
    distances[linear(1, 0, 0)] = -2;
    distances[linear(1, 0, 1)] = 1;
    distances[linear(1, 1, 1)] = 4;
    colors[linear(1, 0, 0)] = 0x80112233u;
    // Outside the slice at x = 1, but the deepest cell of the grid: the shade of -2 is measured
    // against this -4, which gives one half.
    distances[linear(0, 0, 0)] = -4;
    StampDenseGrid grid = StampDenseGrid::fromLinear(kSize, distances, colors);
    // The range of what was solved, as the grid's builders leave it.
    grid.grid.minValue = -4;
    grid.grid.maxValue = 4;

    // Columns are y and rows run from high z to low, so the four pixels stand for 1, 4, -2 and an
    // unsolved cell. A distance of 1 out of 4 leaves 0.75 of the blue, 4 out of 4 leaves none.
    const std::vector<uint32_t> pixels = StampSlicePreview::distancePixels(grid, 1);
    ASSERT_EQ(pixels.size(), 4u);
    // Row 0 is the top, z = 1.
    EXPECT_EQ(pixels[0], 0xFF0000BFu) << "outside, a quarter of the way to the farthest: blue 255 * 0.75";
    EXPECT_EQ(pixels[1], 0xFF000000u) << "as far out as it gets";
    EXPECT_EQ(pixels[2], 0xFF7F2200u) << "inside, half way to the deepest: (127, 34, 0)";
    EXPECT_EQ(pixels[3], 0xFF000000u) << "unsolved";
    // The grid keeps red in the low byte and the pixel keeps blue there, so the two change places;
    // the alpha of 0x80 becomes opaque.
    EXPECT_EQ(StampSlicePreview::colorPixels(grid, 1)[2], 0xFF332211u) << "red 0x33, green 0x22, blue 0x11";
}

} // namespace
} // namespace morvane::test

/*
 * Checks what the CSG debug panel shows and does: symbols, summary lines, node descriptions, the
 * saved JSON, colour mappings, overlay boxes and the colour bar. The text and colour helpers are
 * called directly. The others build a real tree in an editor fixture and call settle() before they
 * read a form, since forms are made by evaluation. The colour mapping and the update history are
 * shared by the process, so the test that uses them clears the history first and restores the
 * mapping after.
 */
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/CsgDebugPanel.h"
#include "engine/math/TurboColormap.h"
#include "engine/platform/ChildProcess.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"
#include "sculpt/ops/csg/CsgTreeJson.h"
#include "sculpt/ops/csg/CsgUpdateHistory.h"
#include "sculpt/volume/SculptState.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(CsgDebugPanel, EachOperationHasItsSymbolAndAnUnknownOneIsReported) {
    const struct {
        CsgOperation operation;
        const char* symbol;
    } cases[] = {{CsgOperation::Invalid, "!"},   {CsgOperation::Union, "+"},  {CsgOperation::Subtract, "-"},
                 {CsgOperation::Intersect, "."}, {CsgOperation::Mixed, " "},  {CsgOperation::InsetCut, "<"},
                 {CsgOperation::Extrusion, ">"}, {CsgOperation::Groove, "["}, {CsgOperation::Tongue, "]"},
                 {CsgOperation::Repel, "("},     {CsgOperation::Avoid, ")"}};
    for (const auto& [operation, symbol] : cases)
        EXPECT_STREQ(csgOperationSymbol(operation), symbol);
    // The expectation has to stand before the call that asserts. 40 is none of the listed
    // operations, and it gets the symbol of Invalid.
    const ExpectAssertion badOperation("Bad op", 1);
    EXPECT_STREQ(csgOperationSymbol(CsgOperation(40)), "!");
}

TEST(CsgDebugPanel, TheSummaryAveragesTheRecordedUpdatesAndOfNoneShowsNotANumber) {
    CsgUpdateHistory history;
    // With no updates the averages divide zero by zero and print as nan, while the maximum stays
    // at its start of 0.
    EXPECT_THAT(csgHistorySummaryLines(history),
                testing::ElementsAre("Average duration: nan ms", "Max duration: 0.00 ms",
                                     "Average prune duration: nan ms", "Average prune rate: nan%"));
    constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;
    // Updates of 2 and 6 ms average 4 with a maximum of 6. Pruning takes a quarter of each, 0.5
    // and 1.5 ms, so 1.0 on average, and the rates 0.2 and 0.6 give 40%.
    for (const int milliseconds : {2, 6})
        history.append({.avgPruneRate = milliseconds / 10.0,
                        .totalTicks = milliseconds * kNanosecondsPerMillisecond,
                        .pruneTicks = milliseconds * kNanosecondsPerMillisecond / 4});
    EXPECT_THAT(csgHistorySummaryLines(history),
                testing::ElementsAre("Average duration: 4.00 ms", "Max duration: 6.00 ms",
                                     "Average prune duration: 1.0 ms", "Average prune rate: 40.0%"));
}

TEST(CsgDebugPanel, TheListingCountsRepetitionsAndTheTreeSavesAsItsOwnJson) {
    EditorFixture fixture;
    const NodeRef tree =
        fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, 2 * EditorFixture::kResolution);
    const NodeRef box = fixture.addPrimitive(tree, PrimClass::Cuboid, Vec3(0.25f));
    fixture.addPrimitive(tree, PrimClass::Ellipsoid, Vec3(0.1f), Pose::fromPosition({0.25f, 0, 0}),
                         CsgOperation::Subtract);
    // The mirror doubles the box and the radial repetition makes three of each, which is the "x6"
    // expected below.
    fixture.graph.setRepetitions(box, {.mirrorEnable = true, .radialEnable = true, .radialCount = 3});
    fixture.settle();

    EXPECT_THAT(listCsgTrees(fixture.graph), testing::ElementsAre(tree));
    const std::string line = describeCsgNode(fixture.graph, box);
    EXPECT_THAT(line, testing::StartsWith("+ primitive-"));
    EXPECT_THAT(line, testing::HasSubstr("(Cuboid) x6 size="));
    EXPECT_THAT(line, testing::HasSubstr("p:v(0.00, 0.00, 0.00), s:1.00"));
    EXPECT_THAT(describeCsgNode(fixture.graph, tree), testing::HasSubstr("group-"));

    const FormBigDataEntry* form = fixture.graph.getForm(tree).tryGet();
    ASSERT_TRUE(form && form->sourceFunction);
    // Must name the file that saveCsgTreeJson() writes, as that call takes no path.
    const Path saved(PathRoot::UserAssetsDirectory, "csgtree.json");
    saveCsgTreeJson(*form);
    const auto text = saved.readAll();
    ASSERT_TRUE(text);
    const nlohmann::json read = nlohmann::json::parse(*text);
    // Compared as JSON first, then read back into a CsgTree, so both directions of the conversion
    // are covered.
    EXPECT_EQ(read.at("csgtree"), nlohmann::json(*form->sourceFunction));
    EXPECT_EQ(read.at("csgtree").get<CsgTree>().elements.size(), form->sourceFunction->elements.size());

    // Python's own reader finds the same tree: one element and one primitive for each of the tree's.
    constexpr const char* kPythonReader = R"(
import json, sys
tree = json.load(open(sys.argv[1]))['csgtree']
print(len(tree['elements']), len(tree['primitives']))
)";
    // With "-c" the argument after the script becomes sys.argv[1], which is where the script looks
    // for the file.
    const auto python =
        platform::ChildProcess::start({.arguments = {"python3", "-c", kPythonReader, saved.toString()}});
    ASSERT_TRUE(python);
    // A reader that fails ends with a code other than 0, and its error output then becomes the
    // test's message.
    ASSERT_EQ(python->wait(std::chrono::minutes(5)), 0) << python->errorOutput();
    EXPECT_EQ(python->output(),
              fmt::format("{} {}\n", form->sourceFunction->elements.size(), form->sourceFunction->primitives.size()));
    saved.deleteFile();
}

/// A CSG tree of one box, in a group of the scene, evaluated.
struct BoxTree {
    EditorFixture fixture;
    NodeRef group;
    NodeRef tree;

    // The tree goes into a group and not directly under the root, so marking from the root has to
    // reach down to it. settle() comes last, because diff() and colors() read the evaluated
    // result.
    BoxTree() {
        group = fixture.group({fixture.addSphere()});
        tree = fixture.editor.addCsgTree(fixture.step(), group, {}, EditorFixture::kResolution);
        fixture.addPrimitive(tree, PrimClass::Cuboid, Vec3(0.2f));
        fixture.settle();
    }

    // Dereferences the form and its diff without a test, so it may be called only once the tree is
    // evaluated.
    const CsgTreeDiff& diff() const { return *fixture.graph.getForm(tree)->csgTreeDiff; }

    // Takes the first voxel's colour of every block that has colours and drops duplicates, so a
    // tree of one colour gives a set of one.
    std::set<uint32_t> colors() const {
        std::set<uint32_t> found;
        fixture.stateOf(tree).blocks.forEachBlock([&](BlockKey, const SDFBlockReadPtr& block) {
            if (block.colorData()) found.insert((*block.colorData())[0]);
        });
        return found;
    }
};

/// Puts the process-wide mapping back as the test found it.
struct MappingScope {
    // Runs in a destructor so that a failed ASSERT doesn't leave the mapping changed for later
    // tests.
    ~MappingScope() { csgColorMapping() = CsgColorPolicy::Uniform; }
};

TEST(CsgDebugPanel, AChangedColourMappingEvaluatesEveryTreeAgainOnceAndTheHistoryRecordsEachUpdate) {
    BoxTree scene;
    const MappingScope restore;
    const std::set<uint32_t> uniform = scene.colors();
    ASSERT_FALSE(uniform.empty());
    // Building the scene evaluated the tree already; clearing makes the counts below start from
    // zero.
    csgUpdateHistory().clear();

    // Nothing has changed: no tree is evaluated again.
    markCsgTreesDirty(scene.fixture.graph, scene.fixture.graph.root());
    scene.fixture.settle();
    EXPECT_EQ(csgUpdateHistory().count(), 0u);

    csgColorMapping() = CsgColorPolicy::PruneRate;
    markCsgTreesDirty(scene.fixture.graph, scene.fixture.graph.root());
    // Marking only flags the tree. The evaluation, and with it the history's record, comes with
    // settle().
    EXPECT_TRUE(hasAny(scene.fixture.graph.dirty(scene.tree), NodeDirty::CsgRebuild));
    scene.fixture.settle();
    EXPECT_EQ(csgUpdateHistory().count(), 1u);
    // One primitive of one: the map's cold end.
    const auto [red, green, blue] = turboColor(0);
    EXPECT_EQ(scene.colors(), std::set{packVoxelColor({red, green, blue})});
    csgUpdateHistory().readNewest([](const CsgUpdateStats& newest) {
        EXPECT_FALSE(newest.computed.empty());
        // A rate of 1 means that nothing was pruned: the tree's one primitive was kept.
        EXPECT_DOUBLE_EQ(newest.pruneRate, 1);
    });

    // Going back is a change like any other, so it causes a second update and must bring back the
    // first colours exactly.
    csgColorMapping() = CsgColorPolicy::Uniform;
    markCsgTreesDirty(scene.fixture.graph, scene.fixture.graph.root());
    scene.fixture.settle();
    EXPECT_EQ(scene.colors(), uniform);
    EXPECT_EQ(csgUpdateHistory().count(), 2u);
}

TEST(CsgDebugPanel, TheOctreeOverlayShowsOneLevelOrAllAndTheUpdateOverlayReachesABlockAroundEachKey) {
    BoxTree scene;
    // Depth 6 is one past the deepest level and asks for all of them; the loop below adds up
    // levels 0 to 5 to compare.
    const std::vector<CsgOverlayBox> all = csgOctreeBoxes(scene.diff(), 6, CsgOctreeColoring::CellClass);
    size_t levels = 0;
    for (int depth = 0; depth <= 5; ++depth) {
        const std::vector<CsgOverlayBox> level = csgOctreeBoxes(scene.diff(), depth, CsgOctreeColoring::HashId);
        levels += level.size();
        // A cell is drawn smaller by a tenth per level on each side, so nested cells don't share
        // faces. At depth 3 that makes 256 >> 3 = 32 less 0.6, or 31.4.
        const float inset = float(depth) * 0.1f;
        const float size = float(256 >> depth) - 2 * inset;
        for (const CsgOverlayBox& box : level)
            ASSERT_NEAR(box.box.size().x, size, 1e-4f) << depth;
    }
    EXPECT_EQ(levels, all.size());
    // The box about the origin reaches into the eight top-level cells around it.
    EXPECT_EQ(csgOctreeBoxes(scene.diff(), 0, CsgOctreeColoring::CellClass).size(), 8u);
    EXPECT_FALSE(csgOctreeBoxes(scene.diff(), 5, CsgOctreeColoring::CellClass).empty());
    // The box is solid inside and has a surface: green, red and blue cells.
    std::set<std::array<float, 4>> classes;
    // Colours go in as arrays because a set needs an ordering, which std::array supplies.
    for (const CsgOverlayBox& box : all)
        classes.insert({box.color.r, box.color.g, box.color.b, box.color.a});
    EXPECT_TRUE(classes.contains({1, 0, 0, 1}));
    EXPECT_TRUE(classes.contains({0, 1, 0, 1}));

    const CsgUpdateStats update{.erased = {blockKeyOf({8, 16, -24})}, .computed = {blockKeyOf({0, 0, 0})}};
    // With no kind chosen, an update gives no boxes even though it has keys of both kinds.
    EXPECT_TRUE(csgUpdateBoxes(update, {}).empty());
    const std::vector<CsgOverlayBox> boxes = csgUpdateBoxes(update, {.erased = true, .computed = true});
    ASSERT_EQ(boxes.size(), 2u);
    // The box reaches 8 to either side of the block's origin (8, 16, -24), so it starts at (0, 8,
    // -32) and is 16 wide.
    EXPECT_EQ(boxes[0].box.min, Vec3(0, 8, -32));
    EXPECT_EQ(boxes[0].box.max, Vec3(16, 24, -16));
    // Erased blocks come before computed ones: dark red first, then dark blue.
    EXPECT_EQ(boxes[0].color, color4(0.25f, 0, 0, 1));
    EXPECT_EQ(boxes[1].color, color4(0, 0, 0.25f, 1));
}

TEST(CsgDebugPanel, TheColourBarRunsThroughTheTurboMapInSrgbBytes) {
    const std::vector<uint32_t> bar = turboBarPixels();
    ASSERT_EQ(bar.size(), 512u);
    for (const size_t texel : {size_t{0}, size_t{255}, size_t{511}}) {
        // Dividing by 511 and not by 512 puts the last texel exactly on the map's end at 1.
        const auto [red, green, blue] = turboColor(float(texel) / 511);
        EXPECT_EQ(bar[texel], packColorRGBA8(color4(linearToSrgb(color3{red, green, blue})))) << texel;
        // Alpha is the highest byte and must be full, whatever the colour.
        EXPECT_EQ(bar[texel] >> 24, 0xFFu);
    }
    // Guards against a bar of one colour, which could pass the checks above if turboColor() itself
    // were constant.
    EXPECT_NE(bar[0], bar[511]);
}

} // namespace
} // namespace morvane::test

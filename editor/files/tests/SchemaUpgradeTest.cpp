/*
 * Loads hand-written documents of schemas 2 to 25 and checks the node graph or the error that
 * comes out. Each test writes metadata.json and scene.json into a fresh folder, then loads it
 * through openOld when the graph is wanted, or through loadDocumentFile when the error is. The
 * schema in the metadata decides how the scene is read, so one scene text can give different
 * results under two numbers. Expectations address nodes by their place in "nodes"; where an
 * upgrade wraps a shared node in a group, the group takes over that number and the wrapped node
 * gets another.
 */
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/tests/DocumentFilesTest.h"
#include "tests/support/ExpectAssertion.h"

#include <nlohmann/json.hpp>

// Documents of older schemas, written by hand from the layouts that those schemas had.

namespace zq::test {
namespace {

using enum NodeType;

struct SchemaUpgrade : testing::Test, DocumentScene {
    /// A folder document with these two subfiles.
    Path document(std::string_view metadata, std::string_view scene) {
        // Each call makes a temporary directory of its own, so one test can write several
        // documents, all named Old.vrio, without their subfiles meeting.
        const Path folder = *Path::createTempDirectory("old", Path(PathRoot::TempDirectory)) / "Old.vrio";
        // These checks are EXPECT because gtest's ASSERT macros return without a value, which does
        // not compile in a function that returns a Path.
        EXPECT_TRUE(folder.createDirectory());
        EXPECT_TRUE(writeNewFile(folder / "metadata.json", std::as_bytes(std::span(metadata))).ok());
        EXPECT_TRUE(writeNewFile(folder / "scene.json", std::as_bytes(std::span(scene))).ok());
        return folder;
    }

    // Hands back the graph alone. A test that has to see why a load failed passes document() to
    // loadDocumentFile instead.
    std::unique_ptr<NodeGraphCheckpoint> openOld(std::string_view metadata, std::string_view scene) {
        return open(document(metadata, scene));
    }
};

TEST_F(SchemaUpgrade, AnArrayOfFourBecomesFourLinksAlongItsStep) {
    // Node 2, of type 8, is the array. Its nodeFromControl places the last copy, not the second:
    // with 4 copies and the control at x = 3, the step is 3 / (4 - 1) = 1, which gives 0, 1, 2 and
    // 3.
    const auto loaded = openOld(R"({"schema": 5, "required_schema": 5})", R"({
        "root": 1,
        "nodes": [
            {"uid": 0, "type": 1, "children": [1]},
            {"uid": 1, "type": 4, "children": [2]},
            {"uid": 2, "type": 8, "repeatCount": 4, "nodeFromControl": [[3, 0, 0], [1, 0, 0, 0], 1], "children": [3]},
            {"uid": 3, "type": 2}
        ],
        "forms": [], "models": [], "refarts": []})");
    ASSERT_TRUE(loaded);
    const std::vector<uint32_t> copies = loaded->children(2);
    ASSERT_EQ(copies.size(), 4u);
    std::vector<float> positions;
    for (const uint32_t copy : copies) {
        EXPECT_EQ(loaded->items[copy].type, Link);
        // Every copy is a link to number 3, the array's former child, so the content exists once
        // however many copies there are.
        EXPECT_EQ(loaded->linkTarget[copy], 3u);
        positions.push_back(loaded->sceneFromNode[copy].position.x);
    }
    EXPECT_EQ(positions, (std::vector<float>{0, 1, 2, 3}));
    // The shared node became a group that holds the former layer.
    EXPECT_EQ(loaded->items[3].type, Group);
    // The layer itself now has a new number, so it is reached through the group's first child and
    // not by the uid it had in the file.
    EXPECT_EQ(loaded->items[loaded->firstChild[3]].type, Layer);
}

TEST_F(SchemaUpgrade, AnArrayOfSeveralChildrenSharesThemInOneGroupPlacedLikeTheArray) {
    // Three children cannot be the target of one link, so a group has to gather them. The array's
    // own pose goes to that group, while the links hold only the steps: 2 / (2 - 1) = 2 along y.
    const auto loaded = openOld(R"({"schema": 5, "required_schema": 5})", R"({
        "nodes": [
            {"uid": 0, "type": 1, "children": [1]},
            {"uid": 1, "type": 4, "children": [2]},
            {"uid": 2, "type": 8, "repeatCount": 2, "sceneFromNode": [[1, 0, 0], [1, 0, 0, 0], 1],
             "nodeFromControl": [[0, 2, 0], [1, 0, 0, 0], 1], "children": [3, 4, 5]},
            {"uid": 3, "type": 4}, {"uid": 4, "type": 4}, {"uid": 5, "type": 4}
        ],
        "forms": [], "models": [], "refarts": []})");
    ASSERT_TRUE(loaded);
    const std::vector<uint32_t> copies = loaded->children(2);
    ASSERT_EQ(copies.size(), 2u);
    // The gathering group is not in the file, so its number is taken from the first link instead
    // of being written here as a constant.
    const uint32_t shared = loaded->linkTarget[copies[0]];
    EXPECT_EQ(loaded->linkTarget[copies[1]], shared);
    EXPECT_EQ(loaded->items[shared].type, Group);
    EXPECT_EQ(loaded->children(shared), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(loaded->sceneFromNode[shared].position, Vec3(1, 0, 0));
    EXPECT_EQ(loaded->sceneFromNode[copies[0]].position, Vec3(0, 0, 0));
    EXPECT_EQ(loaded->sceneFromNode[copies[1]].position, Vec3(0, 2, 0));
}

TEST_F(SchemaUpgrade, AnArrayOfOneMakesNoCopiesWhateverItsStep) {
    // An array of one copy never used its step, which older versions left as the user last set it, a mirror too.
    const auto loaded = openOld(R"({"schema": 5, "required_schema": 5})", R"({
        "nodes": [
            {"uid": 0, "type": 1, "children": [1]},
            {"uid": 1, "type": 4, "children": [2, 4]},
            {"uid": 2, "type": 8, "repeatCount": 1, "nodeFromControl": [[3, 0, 0], [1, 0, 0, 0], -1], "children": [3]},
            {"uid": 3, "type": 2},
            {"uid": 4, "type": 8, "nodeFromControl": [[3, 0, 0], [1, 0, 0, 0], -1]}
        ],
        "forms": [], "models": [], "refarts": []})");
    // With one copy there is no gap to divide the control pose by, since the count less one is 0.
    // The scale of -1 in both arrays must therefore not stop the load.
    ASSERT_TRUE(loaded);
    const std::vector<uint32_t> copies = loaded->children(2);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(loaded->items[copies[0]].type, Link);
    EXPECT_EQ(loaded->linkTarget[copies[0]], 3u);
    // Node 4 has neither a repeatCount nor children: it still becomes a group, and no link is made
    // for it.
    EXPECT_EQ(loaded->items[4].type, Group);
    EXPECT_TRUE(loaded->children(4).empty());
}

TEST_F(SchemaUpgrade, AnArrayWhoseCopiesWouldOutgrowAnyDocumentIsRefusedBeforeOneIsMade) {
    // Each copy holds all that the first link holds, here a long name: a few kilobytes of file, once compressed, would
    // become gigabytes.
    const struct {
        // Names the case in the failure output, through SCOPED_TRACE.
        const char* what;
        // The first case goes one above 100000 with an empty name. The second stays at 100000, so
        // it is the 4096 bytes of name, repeated in each copy, that have to get it refused.
        int count;
        size_t nameBytes;
    } cases[] = {{"more copies than any array made", 100001, 0}, {"copies of a long name", 100000, 4096}};
    for (const auto& [what, count, nameBytes] : cases) {
        SCOPED_TRACE(what);
        // The scene goes through fmt::format, so literal braces are doubled and the two single
        // pairs take the count and the name. The array's child is itself a link, of type 5, which
        // is what carries the long name.
        const Path old =
            document(R"({"schema": 5, "required_schema": 5})", fmt::format(R"({{
            "root": 1,
            "nodes": [
                {{"uid": 0, "type": 1, "children": [1, 4]}},
                {{"uid": 1, "type": 4, "children": [2]}},
                {{"uid": 2, "type": 8, "repeatCount": {}, "nodeFromControl": [[1, 0, 0], [1, 0, 0, 0], 1],
                  "children": [3]}},
                {{"uid": 3, "type": 5, "link": 4, "name": "{}"}},
                {{"uid": 4, "type": 4}}
            ],
            "forms": [], "models": [], "refarts": []}})",
                                                                           count, std::string(nameBytes, 'n')));
        const auto loaded = loadDocumentFile(old, services);
        ASSERT_FALSE(loaded.ok());
        // Both cases must end in the same error, whether the count or the size of the copies is
        // too large.
        EXPECT_EQ(loaded.error().rawFormat(), "Json exc: Unsupported: array count");
    }
}

TEST_F(SchemaUpgrade, RadialAndMirrorGroupsPassTheirCopiesToTheirChildren) {
    // Type 7 is the radial group and type 6 the mirror group. Node 3 also brings a mirror setting
    // of its own, to show that the group's repetition replaces it rather than merging with it.
    const auto loaded = openOld(R"({"schema": 4, "required_schema": 4})", R"({
        "nodes": [
            {"uid": 0, "type": 1, "children": [1]},
            {"uid": 1, "type": 4, "children": [2, 4]},
            {"uid": 2, "type": 7, "children": [3], "repeatCount": 7},
            {"uid": 3, "type": 4, "repetitions": {"mirrorEnable": true}},
            {"uid": 4, "type": 6, "children": [5]},
            {"uid": 5, "type": 4}
        ],
        "forms": []})");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->items[2].type, Group);
    // A count of 7 differs from the default of 6, so a count that was not passed on would show.
    EXPECT_EQ(loaded->repetitions[3], (Repetition{.radialEnable = true, .radialCount = 7}));
    EXPECT_EQ(loaded->repetitions[5], (Repetition{.mirrorEnable = true}));

    // Here the type 6 node carries a repeatCount of 3, which node 4 above does not have. Only the
    // failure is checked, not its text.
    const auto refused = loadDocumentFile(document(R"({"schema": 4, "required_schema": 4})", R"({
        "nodes": [{"type": 1, "children": [1]}, {"type": 4, "children": [2]}, {"type": 6, "repeatCount": 3}],
        "forms": []})"),
                                          services);
    EXPECT_FALSE(refused.ok());
}

TEST_F(SchemaUpgrade, ASharedTreeMovesIntoAGroupThatTakesItsName) {
    // Node 2 is a child of node 0, beside the scene's own root, and node 3 links to it. Because
    // the new group takes number 2, that link stays valid as written.
    const auto loaded = openOld(R"({"schema": 14, "required_schema": 14})", R"({
        "nodes": [
            {"uid": 0, "type": 1, "children": [1, 2]},
            {"uid": 1, "type": 4, "children": [3]},
            {"uid": 2, "type": 20, "name": "Tree", "csgDensity": 64},
            {"uid": 3, "type": 5, "link": 2}
        ],
        "forms": [], "models": [], "refarts": []})");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->items[2].type, Group);
    EXPECT_STREQ(loaded->name[2].text(), "Tree");
    const uint32_t tree = loaded->firstChild[2];
    EXPECT_EQ(loaded->items[tree].type, DynamicCsgTree);
    // The name moves and is not copied: the tree inside the group is left without one.
    EXPECT_TRUE(loaded->name[tree].empty());
    // A tree's csgDensity ends up as the voxel size of its own form, which is why "forms" can be
    // empty here.
    EXPECT_EQ(loaded->form[tree]->getVoxelSize(), 64);

    // A tree among the platonics of a document from before there were trees is reported, and still moves.
    const morvane::test::ExpectAssertion reported("Unexpected: upgrading a modern file that contains 20", 1);
    // Must load while `reported` is in scope, as that object expects the assertion exactly once.
    // No link points at this tree: being a child of node 0 is enough to have it moved.
    const auto early = openOld(R"({"schema": 6, "required_schema": 6})", R"({
        "nodes": [
            {"uid": 0, "type": 1, "children": [1, 2]},
            {"uid": 1, "type": 4},
            {"uid": 2, "type": 20, "csgDensity": 64}
        ],
        "forms": [], "models": [], "refarts": []})");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->items[2].type, Group);
    EXPECT_EQ(early->items[early->firstChild[2]].type, DynamicCsgTree);
}

TEST_F(SchemaUpgrade, BlendSettingsGainTheirFullFormAndGroovesTheirRadiiTheRightWayRound) {
    // The argument is pasted in raw after the "csg" key, so it may close that value and add a
    // further key to the node. The nodes have no uid and go by their position: the primitive is
    // number 3.
    const auto scene = [](std::string_view csg) {
        return fmt::format(R"({{
            "nodes": [
                {{"type": 1, "children": [1]}},
                {{"type": 4, "children": [2]}},
                {{"type": 20, "children": [3], "csgDensity": 512}},
                {{"type": 19, "csg": {}, "primitive": {{"type": 1, "params": {{"halfExtent": [1, 1, 1], "taper": 0,
                    "round": 0, "fillet": 0, "chamfer": 0, "thickness": 0, "sideCount": 6, "pinch": 0.75,
                    "radius": 0.0625, "triangleSide": 0.3, "endpoint": [[0, 0, -0.25], [1, 0, 0, 0], 1]}}}}}}
            ],
            "forms": [], "models": [], "refarts": []}})",
                           csg);
    };
    // Expands to "csg": 1, "csgRadius": 0.1, the layout in which the operation was a bare number
    // and the radius stood beside it on the node.
    const auto numbered = openOld(R"({"schema": 17, "required_schema": 17})", scene(R"(1, "csgRadius": 0.1)"));
    ASSERT_TRUE(numbered);
    EXPECT_EQ(numbered->csgParams[3], (CsgParams{.op = CsgOperation::Union, .blendingRadius = 0.1f}));
    // The value comes from "triangleSide", the key under which the older layout held what is now
    // read as shear.
    EXPECT_EQ(numbered->primitive[3].params.shear, 0.3f);

    // The two radii have to differ, or an exchange of them would go unseen.
    const std::string groove = R"({"op": 7, "blendingRadius": 0, "innerBlendingRadius": 0.1,
                                   "outerBlendingRadius": 0.3, "depth": 0.0125, "width": 0.0125})";
    // The same groove is read under schema 19 and schema 20. Under 19 the radii change places, so
    // inner 0.1 and outer 0.3 become 0.3 and 0.1; under 20 they stay as written.
    const auto swapped = openOld(R"({"schema": 19, "required_schema": 17})", scene(groove));
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->csgParams[3].innerBlendingRadius, 0.3f);
    EXPECT_EQ(swapped->csgParams[3].outerBlendingRadius, 0.1f);
    const auto current = openOld(R"({"schema": 20, "required_schema": 20})", scene(groove));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->csgParams[3].innerBlendingRadius, 0.1f);
}

// The upgrades read the layout that the schema had; a value of another type, or a node that is not there, ends the
// load with the reader's own words, behind the text that the user is shown.
TEST_F(SchemaUpgrade, ALayoutThatTheSchemaNeverHadIsRefusedWithWhatTheReaderFoundWrong) {
    // Each scene breaks one expectation of an upgrade that its schema number brings in. The last
    // but one, for example, has "csg" as an object already, yet a "csgRadius" beside it makes the
    // upgrade read "csg" as a number.
    const struct {
        const char* what;
        const char* metadata;
        const char* scene;
        // Texts with a bracketed json.exception id are worded by nlohmann::json, so an update of
        // that library can change them without any change in the loader.
        const char* error;
    } cases[] = {
        {"a shared node named by text", R"({"schema": 5, "required_schema": 5})",
         R"({"nodes": [{"type": 1, "children": ["1"]}, {"type": 4}], "forms": []})",
         "Json exc: type must be number, but is string"},
        {"a shared node beyond the nodes", R"({"schema": 14, "required_schema": 14})",
         R"({"nodes": [{"type": 1, "children": [1, 7]}, {"type": 4}], "forms": []})",
         "Json exc: [json.exception.out_of_range.401] array index 7 is out of range"},
        {"a shared node without a type", R"({"schema": 14, "required_schema": 14})",
         R"({"nodes": [{"type": 1, "children": [1, 2]}, {"type": 4}, {"name": "Tree"}], "forms": []})",
         "Json exc: [json.exception.out_of_range.403] key 'type' not found"},
        {"a shared node that is not an object", R"({"schema": 14, "required_schema": 14})",
         R"({"nodes": [{"type": 1, "children": [1, 2]}, {"type": 4}, 20], "forms": []})",
         "Json exc: [json.exception.type_error.304] cannot use at() with number"},
        {"blend settings with an old radius", R"({"schema": 17, "required_schema": 17})",
         R"({"nodes": [{"type": 1, "children": [1]}, {"type": 4, "csg": {"op": 1}, "csgRadius": 0.1}], "forms": []})",
         "Json exc: type must be number, but is object"},
        {"no nodes", R"({"schema": 19, "required_schema": 17})", R"({"forms": []})",
         "Json exc: [json.exception.out_of_range.403] key 'nodes' not found"},
    };
    for (const auto& [what, metadata, scene, error] : cases) {
        SCOPED_TRACE(what);
        const auto loaded = loadDocumentFile(document(metadata, scene), services);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().rawFormat(), std::string_view(error));
        // The user's text is the same error behind a fixed opening, so the detail is not lost on
        // the way to the message.
        EXPECT_EQ(std::string_view(loaded.error().text()), fmt::format("An internal error occurred: {}", error));
    }
}

TEST_F(SchemaUpgrade, ADocumentThatNeedsANewerReaderIsRefusedAndOneFromANewerWriterIsRead) {
    const std::string_view scene = R"({"nodes": [{"type": 1, "children": [1]}, {"type": 4}], "forms": [],
                                       "models": [], "refarts": []})";
    // What decides is required_schema, not schema: 21 is refused as a requirement, while a
    // document written at 25 that requires only 20 is read.
    const auto tooNew = loadDocumentFile(document(R"({"schema": 21, "required_schema": 21})", scene), services);
    ASSERT_FALSE(tooNew.ok());
    EXPECT_STREQ(tooNew.error().id(), "File.SceneSchemaTooHigh");
    EXPECT_TRUE(openOld(R"({"schema": 25, "required_schema": 20})", scene));
    // Neither this document nor the next states a required_schema. Schema 2 loads without it;
    // schema 3, with the same scene, does not.
    EXPECT_TRUE(openOld(R"({"schema": 2})", scene));
    EXPECT_FALSE(loadDocumentFile(document(R"({"schema": 3})", scene), services).ok());
}

/// A document of the current schema as this program wrote it when the format was fixed. A change of the writer or the
/// reader that alters its meaning shows here.
TEST_F(SchemaUpgrade, AFrozenDocumentOfTheCurrentSchemaStillReadsAsItDid) {
    // Keep this text as a literal. If it were produced by the current writer, a change made to
    // writer and reader alike would pass unnoticed.
    const auto loaded = openOld(R"({"internal_schema": 1021, "required_schema": 18, "schema": 20})", R"({
  "forms": [],
  "models": [{}],
  "nodes": [
    {"children": [1, 4], "type": 1, "uid": 0},
    {"children": [2, 3, 6], "type": 4, "uid": 1},
    {"children": [5], "csgDensity": 512.0, "exportDetail": {"topoDetail": 1, "uvDetail": 2}, "material": 0,
     "name": "Tr\u00e9e", "sceneFromNode": [[1.0, 2.0, 3.0], [0.7071067690849304, 0.0, 0.0, 0.7071067690849304], 2.0],
     "type": 20, "uid": 2},
    {"camera": {"aspect": 1.5, "camType": 2, "focusBlur": 0.009999999776482582, "focusDistance": -0.0, "fov": 45.0},
     "hidden": true, "type": 18, "uid": 3},
    {"children": [7], "type": 4, "uid": 4},
    {"csg": {"blendType": 1, "blendingRadius": 0.25, "depth": 0.0125, "innerBlendingRadius": 0.0, "op": 2,
             "outerBlendingRadius": 0.0, "shellThickness": 0.0, "width": 0.0125},
     "prim_srgb": 4278190335,
     "primitive": {"params": {"chamfer": 0.0, "endpoint": [[0.0, 0.0, -0.25], [1.0, 0.0, 0.0, 0.0], 1.0],
                   "fillet": 0.0, "halfExtent": [0.5, 0.25, 0.125], "pinch": 0.75, "radius": 0.0625, "round": 0.0,
                   "shear": 0.0, "sideCount": 6, "taper": 0.0, "thickness": 0.0}, "type": 2},
     "type": 19, "uid": 5},
    {"link": 4, "repetitions": {"mirrorAxis": 1, "mirrorEnable": true, "radialAxis": 2, "radialCount": 6,
                                "radialEnable": false}, "type": 5, "uid": 6},
    {"model": 0, "type": 3, "uid": 7}
  ],
  "refarts": [],
  "root": 1
})");
    ASSERT_TRUE(loaded);
    // Eight nodes in the file and eight in the graph: the tree hangs under node 1, not node 0, and
    // no group is put around it.
    ASSERT_EQ(loaded->count(), 8u);
    // The file lists position, rotation, scale, with w first in the rotation, while Pose takes the
    // rotation first. The long decimals are exact spellings of floats, so comparing with == is
    // sound.
    EXPECT_EQ(loaded->sceneFromNode[2], Pose(Quat(0.7071067690849304f, 0, 0, 0.7071067690849304f), {1, 2, 3}, 2));
    EXPECT_STREQ(loaded->name[2].text(), "Trée");
    EXPECT_EQ(loaded->exportDetail[2], (ExportDetail{1, 2}));
    EXPECT_EQ(loaded->camera[3].camType, CameraType::Orthographic);
    // -0.0 compares equal to 0.0, so only the sign bit can show that the sign survived the file.
    EXPECT_TRUE(std::signbit(loaded->camera[3].focusDistance));
    EXPECT_TRUE(loaded->hidden[3]);
    // The fields not named here, such as the depth and width of 0.0125, stand in the file with
    // their default values.
    EXPECT_EQ(loaded->csgParams[5],
              (CsgParams{.op = CsgOperation::Subtract, .blendType = CsgBlendType::Chamfer, .blendingRadius = 0.25f}));
    EXPECT_EQ(loaded->primitive[5].type, PrimClass::Cylinder);
    EXPECT_EQ(loaded->primitive[5].params.halfExtent, Vec3(0.5f, 0.25f, 0.125f));
    // 4278190335 is 0xff0000ff, which needs all 32 bits and would not fit a signed int.
    EXPECT_EQ(loaded->primitiveColor[5], 0xff0000ffu);
    EXPECT_EQ(loaded->linkTarget[6], 4u);
    // The file's radialCount of 6 and radialAxis of 2 are the defaults, so they need not be named.
    EXPECT_EQ(loaded->repetitions[6], (Repetition{.mirrorEnable = true, .mirrorAxis = 1}));
    // A model without mesh or source stays a model.
    EXPECT_EQ(loaded->items[7].type, Model);
    EXPECT_EQ(loaded->number[2], 1);
}

} // namespace
} // namespace zq::test

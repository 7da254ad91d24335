#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/CsgDebugPanel.h"
#include "sculpt/ops/csg/CsgTreeJson.h"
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
    const ExpectAssertion badOperation("Bad op", 1);
    EXPECT_STREQ(csgOperationSymbol(CsgOperation(40)), "!");
}

TEST(CsgDebugPanel, TheListingCountsRepetitionsAndTheTreeSavesAsItsOwnJson) {
    EditorFixture fixture;
    const NodeRef tree =
        fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, 2 * EditorFixture::kResolution);
    const NodeRef box = fixture.addPrimitive(tree, PrimClass::Cuboid, Vec3(0.25f));
    fixture.addPrimitive(tree, PrimClass::Ellipsoid, Vec3(0.1f), Pose::fromPosition({0.25f, 0, 0}),
                         CsgOperation::Subtract);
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
    const Path saved(PathRoot::UserAssetsDirectory, "csgtree.json");
    saveCsgTreeJson(*form);
    const auto text = saved.readAll();
    ASSERT_TRUE(text);
    const nlohmann::json read = nlohmann::json::parse(*text);
    EXPECT_EQ(read.at("csgtree"), nlohmann::json(*form->sourceFunction));
    EXPECT_EQ(read.at("csgtree").get<CsgTree>().elements.size(), form->sourceFunction->elements.size());
    saved.deleteFile();
}

} // namespace
} // namespace morvane::test

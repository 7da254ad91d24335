/*
 * Builds small CSG trees in a test scene and compares the postfix program they compile to, written
 * as a short text. Tests edit the graph between two expectations; compiled() refreshes the
 * instance cache on each call, so the second text reflects the edit. Operands come before the
 * operator that joins them, so "P P B4" combines two primitives.
 */
#include "editor/document/csg/CsgCompiler.h"
#include "editor/document/testing/TestScene.h"
#include "tests/support/ExpectAssertion.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using enum NodeType;

struct CsgCompile : testing::Test, TestScene {
    NodeRef tree = add(DynamicCsgTree);

    NodeRef box(NodeRef parent, CsgOperation op, CsgBlendType blend = CsgBlendType::Smooth, float shell = 0) {
        const NodeRef node = addPrimitive(parent, PrimClass::Cuboid, {0.1f, 0.1f, 0.1f});
        setOperation(node, op, blend, shell);
        return node;
    }

    // Starts from the node's present parameters, so fields not named here keep their values.
    void setOperation(NodeRef node, CsgOperation op, CsgBlendType blend = CsgBlendType::Smooth, float shell = 0) {
        CsgParams params = graph.getCsgParams(node);
        params.op = op;
        params.blendType = blend;
        params.blendingRadius = 0.25f;
        params.shellThickness = shell;
        graph.setCsgParams(node, params);
    }

    /// The program as text: "P" pushes a primitive, "B<op>" and "U<op>" are binary and unary operations.
    std::string compiled(NodeRef node) {
        // The lookup below takes the node's first instance, which exists only once the cache has
        // seen the node.
        refresh();
        std::string text;
        for (const CsgElement& element : compileCsgTree(graph, cache, cache.instancesOf(node)[0]).elements) {
            if (!text.empty()) text += ' ';
            switch (element.type) {
                case CsgElementType::Primitive: text += 'P'; break;
                // The digits are the enum's values: in these tests B0 is a smooth union, B1 a
                // smooth subtraction, B2 a smooth intersection and B4 a chamfered subtraction.
                case CsgElementType::BinaryOp: text += fmt::format("B{}", int(element.binaryOp())); break;
                case CsgElementType::UnaryOp: text += fmt::format("U{}", int(element.unaryOp())); break;
                default: text += '?';
            }
        }
        return text;
    }
};

TEST_F(CsgCompile, OnlyAUnionMakesSomethingOfNothingAndAnEmptyIntersectionEmptiesTheTree) {
    EXPECT_EQ(compiled(tree), "");
    box(tree, CsgOperation::Subtract);
    box(tree, CsgOperation::Intersect);
    EXPECT_EQ(compiled(tree), "");

    box(tree, CsgOperation::Union);
    box(tree, CsgOperation::Subtract, CsgBlendType::Chamfer);
    // The first two boxes still leave nothing behind: the program starts at the union, and the
    // chamfered subtraction adds "P B4".
    EXPECT_EQ(compiled(tree), "P P B4");

    // A group without children is left out, but one whose children are all hidden intersects with nothing.
    const NodeRef childless = add(Group, tree);
    setOperation(childless, CsgOperation::Intersect);
    EXPECT_EQ(compiled(tree), "P P B4");
    const NodeRef veiled = add(Group, tree);
    setOperation(veiled, CsgOperation::Intersect);
    graph.setHidden(box(veiled, CsgOperation::Union), true);
    EXPECT_EQ(compiled(tree), "");
}

TEST_F(CsgCompile, HiddenMembersAreLeftOutAndAMixedGroupLendsItsChildrenTheirOwnOperations) {
    box(tree, CsgOperation::Union);
    const NodeRef group = add(Group, tree);
    ASSERT_EQ(graph.getCsgParams(group).op, CsgOperation::Mixed);
    box(group, CsgOperation::Union);
    box(group, CsgOperation::Subtract, CsgBlendType::Chamfer);
    // The group's children join the outer result one at a time: "P", then "P B0" for the union,
    // then "P B4" for the subtraction.
    EXPECT_EQ(compiled(tree), "P P B0 P B4");

    // With an operation of its own, the group is folded in whole.
    setOperation(group, CsgOperation::Intersect);
    // Now the group's "P P B4" is finished first, and B2 intersects that result with the outer
    // box.
    EXPECT_EQ(compiled(tree), "P P P B4 B2");
    graph.setHidden(group, true);
    EXPECT_EQ(compiled(tree), "P");
}

TEST_F(CsgCompile, AShellFollowsItsMemberAndATreeIgnoresItsOwn) {
    const NodeRef shelled = box(tree, CsgOperation::Union, CsgBlendType::Smooth, 0.5f);
    EXPECT_EQ(compiled(shelled), "P U1");
    const NodeRef group = add(Group, tree);
    setOperation(group, CsgOperation::Union, CsgBlendType::Smooth, 0.25f);
    box(group, CsgOperation::Union);
    // The second U1 comes from the group's shell, as the box inside it has none; it precedes the
    // B0 that joins the group to the tree.
    EXPECT_EQ(compiled(tree), "P U1 P U1 B0");
    EXPECT_EQ(compiled(group), "P U1");

    setOperation(tree, CsgOperation::Invalid, CsgBlendType::Smooth, 0.5f);
    EXPECT_EQ(compiled(tree), "P U1 P U1 B0");
}

TEST_F(CsgCompile, ALinkedGroupIsAMemberThatItsLinkHides) {
    const NodeRef platonic = addPlatonic();
    setOperation(platonic, CsgOperation::Union);
    box(platonic, CsgOperation::Union);
    box(platonic, CsgOperation::Subtract);
    box(tree, CsgOperation::Union);
    const NodeRef link = addLink(platonic, tree);
    setOperation(link, CsgOperation::Union);
    // The linked boxes give "P P B1" as one unit, which B0 then joins to the tree's own box.
    EXPECT_EQ(compiled(tree), "P P P B1 B0");
    graph.setHidden(link, true);
    EXPECT_EQ(compiled(tree), "P");
}

TEST_F(CsgCompile, AMemberOfAnotherKindEndsTheTreeWhereItStands) {
    box(tree, CsgOperation::Union);
    add(Camera, tree);
    box(tree, CsgOperation::Union);
    test::ExpectAssertion reported("Unexpect type 18 in CSG tree", 1);
    // The box after the camera adds nothing, while what was compiled before it is kept.
    EXPECT_EQ(compiled(tree), "P");
}

} // namespace
} // namespace zq

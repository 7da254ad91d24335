/*
 * Exercises CSG trees, which are lists of elements run in order on a stack: primitives and loads
 * push a value, a store takes one off, unary operations change the top and binary operations fold
 * two into one. The earlier tests check building, equality, JSON, bounds and outlines on small
 * trees whose results can be worked out by hand. The later ones hold the shortcuts (filtering to a
 * box, updating from a diff, predicting a change's reach) against a slower reference such as a
 * fresh level set, the whole program or a step-by-step walk. Random trees come from generators
 * with fixed seeds, and minimum counts at the end of several tests keep them from passing on cases
 * that never arose.
 */
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/kernels/Kernels.h"
#include "sculpt/ops/csg/CsgBounds.h"
#include "sculpt/ops/csg/CsgFilter.h"
#include "sculpt/ops/csg/CsgInfluence.h"
#include "sculpt/ops/csg/CsgOutline.h"
#include "sculpt/ops/csg/CsgTree.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"
#include "sculpt/ops/csg/CsgTreeJson.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using Type = CsgElementType;

CsgPrimitive sphereAt(Vec3 centre, float radius, uint32_t color = 0xff3366cc) {
    // The pose leads from space into the sphere's own frame, hence the minus: for a centre of (3,
    // 0, 0) the pose moves by (-3, 0, 0), which puts the point (3, 0, 0) on the sphere's origin.
    // Code that moves a primitive must negate the new centre in the same way.
    return {SdFunction::makeSphere(radius), color, Pose::fromPosition(-centre)};
}

cow<SculptState> emptyState() {
    // A new allocator for each call keeps an incrementally updated level set and the fresh one it
    // is compared with from sharing one.
    return cow<SculptState>::make(std::make_shared<SculptAllocator>(), 1.0f);
}

CsgTree sphereTree(Vec3 centre, float radius) {
    return CsgTree::ofPrimitive(sphereAt(centre, radius));
}

std::vector<Type> types(const CsgTree& tree) {
    std::vector<Type> found;
    for (const CsgElement& element : tree.elements)
        found.push_back(element.type);
    return found;
}

TEST(CsgTree, BuildersAppendTheirElementsInOrderAndKeepIndicesRight) {
    CsgTree tree = sphereTree({}, 4);
    const CsgTree before = tree;
    // With 0 as the second argument the call succeeds but adds nothing, so true does not mean that
    // the tree has grown.
    EXPECT_TRUE(tree.combineDepthLimited(sphereTree({3, 0, 0}, 2), 0, 1, 1, false));
    EXPECT_EQ(tree, before);
    EXPECT_TRUE(tree.combineDepthLimited(sphereTree({3, 0, 0}, 2), 0.5f, 1, 1, true));
    // Followed through the elements, the stack holds 1, 0, 1, 1, 2, 3, 2, 1 values. The store
    // takes the first solid off the stack, and each of the two loads brings it back, once for the
    // offset copy and once as it was.
    EXPECT_EQ(types(tree), (std::vector{Type::Primitive, Type::Store, Type::Load, Type::UnaryOp, Type::Load,
                                        Type::Primitive, Type::BinaryOp, Type::BinaryOp}));
    // The last argument, true here, picks the chamfer form of both operations instead of the
    // smooth one.
    EXPECT_EQ(tree.elements[6].binaryOp(), CsgBinaryOp::ChamferUnion);
    EXPECT_EQ(tree.elements[7].binaryOp(), CsgBinaryOp::ChamferIntersect);
    EXPECT_EQ(tree.elements[5].primIndex(), 1);
    EXPECT_TRUE(tree.validate());

    // Loads of an appended tree follow its elements; primitives follow its primitives.
    CsgTree host = sphereTree({}, 1);
    // Each round adds a primitive and a binary operation, so the host ends with 9 elements and 5
    // primitives. The two counts differ on purpose: an append that shifted both kinds of index by
    // the same number would fail below.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(host.combine(sphereTree({float(i), 0, 0}, 1), CsgBinaryOp::SmoothUnion, 0, false));
    const size_t elements = host.elements.size(), primitives = host.primitives.size();
    // Appending adds no operation that would join the two solids, so the host is left with two
    // values on the stack. That is enough here, where just the shifted indices are looked at: the
    // load moves on by 9 and the primitive index 1 becomes 6.
    ASSERT_TRUE(host.append(tree));
    EXPECT_EQ(host.elements[elements + 2].storeIndex(), tree.elements[2].storeIndex() + elements);
    EXPECT_EQ(host.elements[elements + 5].primIndex(), 1 + primitives);

    // A groove of one primitive by a union of two reaches a depth of four.
    CsgTree groove = sphereTree({}, 4);
    CsgTree tool = sphereTree({4, 0, 0}, 1);
    ASSERT_TRUE(tool.combine(sphereTree({4, 1, 0}, 1), CsgBinaryOp::SmoothUnion, 0, false));
    ASSERT_TRUE(groove.combineSurfaceBand(tool, 0.5f, 0.3f, 0.1f, 0.1f, false));
    // The stack holds 1, 0, 1, 2, 2, 3, 4, 3, 3, 2, 1 values along these elements. The peak of
    // four comes where both copies of the stored solid wait below the two primitives of the tool.
    EXPECT_EQ(types(groove),
              (std::vector{Type::Primitive, Type::Store, Type::Load, Type::Load, Type::UnaryOp, Type::Primitive,
                           Type::Primitive, Type::BinaryOp, Type::UnaryOp, Type::BinaryOp, Type::BinaryOp}));
    EXPECT_EQ(groove.maxStackDepth(), 4);
    EXPECT_EQ(sphereTree({}, 1).maxStackDepth(), 1);
}

TEST(CsgTree, TreesAreEqualWhenTheyEvaluateAlike) {
    CsgTree tree = sphereTree({}, 4);
    ASSERT_TRUE(tree.combine(sphereTree({2, 0, 0}, 1), CsgBinaryOp::SmoothSubtract, 0.5f, false));
    ASSERT_TRUE(tree.combineAvoiding(sphereTree({0, 3, 0}, 1), 0.25f, false));
    // Gives the position of the first element of a type, or the length of the list if there is
    // none. The two assertions below rule out the second case for stores and loads, since the
    // edits further down index with the result unchecked.
    const auto indexOf = [&](Type type) {
        return std::find_if(tree.elements.begin(), tree.elements.end(),
                            [&](const CsgElement& e) { return e.type == type; }) -
               tree.elements.begin();
    };
    ASSERT_LT(indexOf(Type::Store), std::ssize(tree.elements));
    ASSERT_LT(indexOf(Type::Load), std::ssize(tree.elements));

    // The indices follow from the order of the primitives and of the elements.
    const auto changed = [&](auto edit) {
        CsgTree other = tree;
        edit(other);
        return other;
    };
    // Comparison skips the index itself: the first primitive element stands for the first
    // primitive whatever its operand says. An index that is wrong therefore goes unnoticed by
    // equality and has to be caught by validation.
    EXPECT_EQ(tree, changed([](CsgTree& t) { t.elements[0].operandA = 2; }));
    EXPECT_EQ(tree, changed([&](CsgTree& t) { t.elements[indexOf(Type::Store)].operandB += 5; }));
    EXPECT_EQ(tree, changed([&](CsgTree& t) { t.elements[indexOf(Type::Load)].operandB += 5; }));

    // What the elements do does count, and so do the primitives.
    EXPECT_NE(tree, changed([](CsgTree& t) { t.elements[0].sign = 1; }));
    // For a binary operation operandA holds which operation it is and operandB the bits of its
    // blend radius. Adding 1 changes the operation; the next edit turns the radius of the first
    // one from 0.5 into 0.75.
    EXPECT_NE(tree, changed([&](CsgTree& t) { t.elements[indexOf(Type::BinaryOp)].operandA += 1; }));
    EXPECT_NE(tree, changed([&](CsgTree& t) {
                  t.elements[indexOf(Type::BinaryOp)].operandB = std::bit_cast<uint32_t>(0.75f);
              }));
    EXPECT_NE(tree, changed([](CsgTree& t) { t.primitives[1].color = 0; }));
    EXPECT_NE(tree, changed([](CsgTree& t) { t.elements.pop_back(); }));

    // A NaN differs even from itself, and an element of no known type is reported.
    const CsgTree withNan = changed(
        [&](CsgTree& t) { t.elements[indexOf(Type::BinaryOp)].operandB = std::bit_cast<uint32_t>(std::nanf("")); });
    // Radii are compared as floats, not as bits, so identical NaN bits still count as different. A
    // tree with a NaN radius thus looks changed whenever it is compared.
    EXPECT_NE(withNan, withNan);
    const CsgTree unknown = changed([](CsgTree& t) { t.elements[0].type = CsgElementType(9); });
    // Has to stand before the comparison, since the assertion is raised while the two trees are
    // being compared.
    const ExpectAssertion reported("Invalid element type");
    EXPECT_NE(unknown, unknown);
}

TEST(CsgTree, RefusesMorePrimitivesThanAnElementCanName) {
    CsgTree big;
    // The limit is on primitives, not elements: one element is enough for this tree, whose list is
    // already full. Joined with the single sphere below it would hold kMaxPrimitives + 1.
    big.primitives.assign(CsgTree::kMaxPrimitives, sphereAt({}, 1));
    big.elements.push_back(CsgElement::primitive(0));
    CsgTree tree = sphereTree({}, 1);
    const CsgTree before = tree;
    EXPECT_FALSE(tree.append(big));
    EXPECT_FALSE(tree.combine(big, CsgBinaryOp::SmoothUnion, 0, false));
    // A refusal must come before the first change. A tree that had taken over the primitives but
    // not the elements would no longer be the one the caller had.
    EXPECT_EQ(tree, before);
}

TEST(CsgTree, MalformedTreesAreRefusedBeforeAnyKernelSeesThem) {
    const auto with = [](std::vector<CsgElement> elements) {
        CsgTree tree = sphereTree({}, 1);
        tree.elements = std::move(elements);
        return tree;
    };
    const CsgElement sphere = CsgElement::primitive(0);
    // In order: an index past the single primitive; two solids left on the stack; an operation
    // with one operand; a load with no store before it; an unknown operation; a radius that is not
    // a number. In the fifth, pushes and pops add up to one value at the end, yet the operation
    // meets one operand instead of two, so checking the final count alone would not do.
    const CsgTree malformed[] = {
        with({CsgElement::primitive(3)}),
        with({sphere, sphere}),
        with({sphere, CsgElement::binary(CsgBinaryOp::SmoothUnion, 0)}),
        with({CsgElement::load(0), sphere, CsgElement::binary(CsgBinaryOp::SmoothUnion, 0)}),
        with({sphere, CsgElement::binary(CsgBinaryOp(9), 0), sphere}),
        with({sphere, CsgElement::unary(CsgUnaryOp::Offset, std::numeric_limits<float>::quiet_NaN())}),
    };
    for (const CsgTree& tree : malformed) {
        EXPECT_FALSE(tree.validate()) << nlohmann::json(tree).dump();
        // Writing does not validate, so a malformed tree can be turned into JSON; it is reading
        // that refuses it.
        const nlohmann::json json = tree;
        // The target starts as a different, valid tree, which shows that a failed read leaves it
        // as it was and not half overwritten.
        CsgTree read = sphereTree({5, 5, 5}, 2);
        const CsgTree kept = read;
        EXPECT_ANY_THROW(json.get_to(read));
        EXPECT_EQ(read, kept);
    }
}

TEST(CsgTree, JsonKeepsEveryFieldAndFillsWhatIsLeftOut) {
    CsgTree tree = sphereTree({1, 2, 3}, 4);
    ASSERT_TRUE(tree.combineAvoiding(sphereTree({4, 0, 0}, 2), 0.5f, false));
    tree.elements[0].sign = 1;
    const nlohmann::json json = tree;
    // Fields that mean nothing for an element are written too: a primitive has no blend radius but
    // still gets an opRadius of 0.
    EXPECT_EQ(json["elements"][0]["opRadius"], 0.0);
    EXPECT_EQ(json["elements"][0]["primIndex"], 0);
    const CsgTree copy = json.get<CsgTree>();
    // The lists are compared one by one because equality of whole trees passes over the indices,
    // and an index lost on the way through JSON would stay hidden.
    EXPECT_EQ(copy.primitives, tree.primitives);
    EXPECT_EQ(copy.elements, tree.elements);

    // A missing radius or colour reads as 0, whereas a missing primIndex is an error, as the test
    // of the list readers shows. With a radius of 0 the tree is still valid, so reading it as a
    // whole succeeds.
    nlohmann::json sparse = json;
    for (nlohmann::json& element : sparse["elements"])
        if (element["type"] == int(Type::BinaryOp)) element.erase("opRadius");
    sparse["primitives"][1].erase("color");
    const CsgTree read = sparse.get<CsgTree>();
    EXPECT_EQ(read.primitives[1].color, 0u);
    for (const CsgElement& element : read.elements)
        if (element.type == Type::BinaryOp) EXPECT_EQ(element.opRadius(), 0);
}

TEST(CsgTree, ListReadersRefuseWhatTheyCannotReadAndKeepTheirList) {
    const std::vector<CsgElement> kept = sphereTree({}, 1).elements;
    struct Case {
        const char* json;
        const char* message;
    };
    // The messages are parts of the JSON library's own texts, so these cases also pin down which
    // check fails first. A type must be a number, and neither a boolean nor a name will do for it.
    const Case refused[] = {
        {R"({"type": 0, "sign": 0, "primIndex": 0})", "type must be array, but is object"},
        {R"([7])", "cannot use at() with number"},
        {R"([{"type": true, "sign": 0, "primIndex": 0}])", "type must be number, but is boolean"},
        {R"([{"type": 1, "sign": 0, "opType": "union"}])", "type must be number, but is string"},
        {R"([{"type": 0, "sign": 0}])", "primIndex"},
        {R"([{"type": 3, "sign": 0, "opType": 0}])", "subGraphSize"},
    };
    for (const Case& each : refused) {
        // Starts from the same list in every case; an element read before the failure must not be
        // left behind in it.
        std::vector<CsgElement> elements = kept;
        try {
            readCsgElements(nlohmann::json::parse(each.json), elements);
            ADD_FAILURE() << each.json << " was read";
        } catch (const nlohmann::json::exception& error) {
            EXPECT_NE(std::string(error.what()).find(each.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(elements, kept) << each.json;
    }

    // Numbers are truncated, and an index may be a boolean.
    std::vector<CsgElement> read;
    // Here the type 0.9 becomes 0, a primitive, the sign 1.5 becomes 1, the index true becomes 1
    // and the store index 2.7 becomes 2. The opType of a load is read without complaint and does
    // not show in the result.
    readCsgElements(nlohmann::json::parse(R"([{"type": 0.9, "sign": 1.5, "primIndex": true},
                                              {"type": 4, "sign": 0, "opType": false, "storeIndex": 2.7}])"),
                    read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], (CsgElement{Type::Primitive, 1, 1, 0}));
    EXPECT_EQ(read[1], CsgElement::load(2));

    CsgTree tree = sphereTree({}, 1);
    const CsgTree before = tree;
    EXPECT_THROW(readCsgPrimitives(nlohmann::json::parse(R"([{"color": 1}])"), tree), nlohmann::json::exception);
    EXPECT_EQ(tree, before);
}

TEST(CsgTree, BoundsHoldTheSolidAndTheOutlineLiesOnItsSurface) {
    const Vec3 centre(1, 2, 3);
    CsgTree tree = sphereTree(centre, 5);
    ASSERT_TRUE(tree.combine(sphereTree(centre + Vec3(4, 0, 0), 3), CsgBinaryOp::SmoothSubtract, 0, false));
    const Aabb3f bounds = tree.bounds().box.bounds();
    // Both points lie inside the ball of radius 5 and outside the one cut from it. The second is
    // 4.9 * 0.7 = 3.43 along two axes, about 4.85 from the centre.
    EXPECT_TRUE(bounds.contains(centre + Vec3(-4.9f, 0, 0)));
    EXPECT_TRUE(bounds.contains(centre + Vec3(0, 4.9f, 4.9f) * 0.7f));

    const std::vector<CsgOutlineVertex> outline = csgTreeOutline(sphereTree(centre, 5));
    ASSERT_FALSE(outline.empty());
    EXPECT_EQ(outline.size() % 2, 0u);
    for (const CsgOutlineVertex& vertex : outline) {
        EXPECT_NEAR(length(vertex.position - centre), 5, 0.1f);
        // The smallest offset from the centre is almost 0 along some axis, so each vertex lies in
        // one of the three axis planes through the centre of the ball.
        const Vec3 offset = abs(vertex.position - centre);
        EXPECT_LT(minComponent(offset), 1e-4f);
    }

    // Nested the other way round, a tree grows as deep as it is long: the outline still evaluates it.
    CsgTree deep = sphereTree({}, 2);
    // The deep tree goes in as the second operand, so the new sphere waits on the stack while all
    // of it is evaluated. The depth grows by one with each round, from 1 to 41, whereas building
    // from the left would keep it at 2.
    for (int i = 1; i <= 40; ++i) {
        CsgTree outer = sphereTree({float(i), 0, 0}, 2);
        ASSERT_TRUE(outer.combine(deep, CsgBinaryOp::SmoothUnion, 0, false));
        deep = std::move(outer);
    }
    EXPECT_GT(deep.maxStackDepth(), 32);
    const std::vector<CsgOutlineVertex> chain = csgTreeOutline(deep);
    ASSERT_FALSE(chain.empty());
    // The leftmost sphere sits at the origin with radius 2, so no vertex belongs left of x = -2,
    // apart from the tolerance.
    for (const CsgOutlineVertex& vertex : chain)
        EXPECT_GT(vertex.position.x, -2.1f);
}

TEST(CsgTree, BoundsKeepTrackOfWhichSideOfTheirBoxIsSolid) {
    const CsgBound ball{csgPrimitiveBounds(sphereAt({}, 1))};
    const CsgBound beside{csgPrimitiveBounds(sphereAt({3, 0, 0}, 1))};
    const CsgBound overlapping{csgPrimitiveBounds(sphereAt({1, 0, 0}, 1))};
    // The same box read the other way round: solid everywhere outside it, and empty space confined
    // to it.
    const CsgBound hole{beside.box, true};
    const Aabb3f ballBox{Vec3(-1), Vec3(1)}, besideBox{{2, -1, -1}, {4, 1, 1}};
    // The boxes can be worked out by hand. The union spans -1 to 4 in x and grows by its radius to
    // -1.5 to 4.5. Cutting the ball from a solid with a hole joins the two empty regions, -1 to 1
    // and 2 to 4, into one box from -1 to 4. Intersecting that solid with the ball cannot leave
    // the ball, so the result is an ordinary bound again.
    const struct {
        const char* name;
        CsgBound a;
        CsgBinaryOp op;
        CsgBound b;
        float radius;
        Aabb3f box;
        bool complement;
    } cases[] = {
        {"union grows both by the blend",
         ball,
         CsgBinaryOp::SmoothUnion,
         beside,
         0.5f,
         {Vec3(-1.5f), {4.5f, 1.5f, 1.5f}},
         false},
        {"union with a hole is the hole", ball, CsgBinaryOp::SmoothUnion, hole, 0.5f, besideBox, true},
        {"a hole's union is the hole", hole, CsgBinaryOp::ChamferUnion, ball, 0.5f, besideBox, true},
        {"subtraction keeps the first", ball, CsgBinaryOp::SmoothSubtract, beside, 0.5f, ballBox, false},
        {"intersection is the overlap",
         ball,
         CsgBinaryOp::SmoothIntersect,
         overlapping,
         0.5f,
         {{0, -1, -1}, Vec3(1)},
         false},
        {"taking from a hole widens the hole", hole, CsgBinaryOp::SmoothSubtract, ball, 0, {Vec3(-1), {4, 1, 1}}, true},
        {"a hole intersected is what it meets", hole, CsgBinaryOp::SmoothIntersect, ball, 0, ballBox, false},
    };
    const auto expectBox = [](const Aabb3f& actual, const Aabb3f& expected, const char* name) {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(actual.min[axis], expected.min[axis], 1e-5f) << name;
            EXPECT_NEAR(actual.max[axis], expected.max[axis], 1e-5f) << name;
        }
    };
    for (const auto& test : cases) {
        const CsgBound bound = combineCsgBounds(test.a, test.op, test.b, test.radius);
        expectBox(bound.box.bounds(), test.box, test.name);
        EXPECT_EQ(bound.complement, test.complement) << test.name;
    }

    // An operation that no tree names is reported; the bound still holds the first solid, or the hole.
    const auto unknown = CsgBinaryOp(9);
    {
        // One report is expected from each of the two calls in this block, which is why the count
        // is 2.
        const ExpectAssertion expected("Bad csgop 9", 2);
        const CsgBound solids = combineCsgBounds(ball, unknown, beside, 0.5f);
        expectBox(solids.box.bounds(), ballBox, "unknown of two solids");
        EXPECT_FALSE(solids.complement);
        const CsgBound withHole = combineCsgBounds(ball, unknown, hole, 0.5f);
        expectBox(withHole.box.bounds(), besideBox, "unknown with a hole");
        EXPECT_TRUE(withHole.complement);
    }

    // An offset grows a solid and shrinks a hole.
    CsgTree grown = sphereTree({}, 1);
    grown.applyUnary(CsgUnaryOp::Offset, 0.5f);
    expectBox(grown.bounds().box.bounds(), {Vec3(-1.5f), Vec3(1.5f)}, "offset solid");
    CsgTree narrowed = sphereTree({}, 1);
    // The sign turns the ball into everything outside it. An offset of 0.5 moves that surface
    // inwards, so the box of the hole shrinks from 1 to 0.5 on each side.
    narrowed.elements.back().sign = 1;
    narrowed.applyUnary(CsgUnaryOp::Offset, 0.5f);
    const CsgBound narrowedBound = narrowed.bounds();
    expectBox(narrowedBound.box.bounds(), {Vec3(-0.5f), Vec3(0.5f)}, "offset hole");
    EXPECT_TRUE(narrowedBound.complement);

    // A shape of no height has no outline.
    const CsgTree flat = CsgTree::ofPrimitive(
        {SdShape(SdFuncType::Sphere, {1}, {{-1, -1, 0}, {1, 1, 0}}), 0xffffffff, Pose::identity()});
    EXPECT_TRUE(csgTreeOutline(flat).empty());
}

TEST(CsgFilter, ABoxKeepsOnlyTheOperandsThatDecideTheValueThere) {
    const Aabb3f box{Vec3(-0.5f), Vec3(0.5f)};
    // Over the box: about 8.3 to 9.7, 0.85 to 2.2, -6 to -5.1, -3 to -2.1, -1.5 to -0.6 and -0.75 to 0.1.
    const CsgTree far = sphereTree({10, 0, 0}, 1);
    const CsgTree near = sphereTree({2, 0, 0}, 0.5f);
    const CsgTree around = sphereTree({}, 6);
    const CsgTree ball = sphereTree({}, 3);
    const CsgTree tight = sphereTree({}, 1.5f);
    const CsgTree small = sphereTree({}, 0.75f);
    const auto combined = [](CsgTree a, const CsgTree& b, CsgBinaryOp op, float radius) {
        EXPECT_TRUE(a.combine(b, op, radius, false));
        return a;
    };
    const auto shelled = [](CsgTree tree) {
        tree.applyUnary(CsgUnaryOp::Shell, 2);
        return tree;
    };
    const auto avoiding = [](CsgTree tree, const CsgTree& other) {
        EXPECT_TRUE(tree.combineAvoiding(other, 0.5f, false));
        return tree;
    };
    // When just the subtracted solid decides the value, no operation is left to negate it, so the
    // filter passes the negation on to the sign of the primitive.
    CsgElement negatedSecond = CsgElement::primitive(1);
    negatedSecond.sign = 1;
    // Over the box the far ball is at least 8.3 and the other at most -2.1, a gap of about 10.4. A
    // radius of 2 lets the far ball go while 3 keeps it: the filter allows for a blend over more
    // than three times its radius.
    const CsgTree blendedAway = combined(far, ball, CsgBinaryOp::SmoothUnion, 2);
    const CsgTree blendedClose = combined(far, ball, CsgBinaryOp::SmoothUnion, 3);
    // The wall is 2 thick, so its middle lies at -1. Values of the small ball begin at -0.75 and
    // never meet the inner face, which leaves the plain ball; those of this one begin at -1.5 and
    // pass the middle, so both faces matter.
    const CsgTree shellKept = shelled(tight);
    const CsgTree keptInside = avoiding(around, far);
    // In the subtraction the negated solid runs from 5.1 to 6 and the other operand just to 2.2,
    // so the larger of the two is the negated one throughout the box and the first operand can go.
    const struct {
        const char* name;
        CsgTree tree;
        std::vector<CsgElement> kept;
    } cases[] = {
        {"a union of operands beyond its blend", blendedAway, {CsgElement::primitive(1)}},
        {"a union of operands within its blend", blendedClose, blendedClose.elements},
        {"a subtraction by a solid all round", combined(near, around, CsgBinaryOp::SmoothSubtract, 0), {negatedSecond}},
        {"a shell of a shape above the middle of its wall", shelled(small), {CsgElement::primitive(0)}},
        {"a shell that the box reaches into", shellKept, shellKept.elements},
        {"avoiding a shape far away", keptInside, {keptInside.elements.begin(), keptInside.elements.begin() + 3}},
        {"avoiding a shape all round", avoiding(far, around), {CsgElement::primitive(1)}},
        {"nothing", CsgTree{}, {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(filterToBox(test.tree, box).elements, test.kept) << test.name;
    EXPECT_EQ(filterToBox(CsgTree{}, box).range, (DistanceRange{0, 0}));
}

TEST(CsgFilter, AStoreWithASignHandsItsLoadsTheNegatedValue) {
    // A unit ball, stored negated and fetched again: the solid outside the ball.
    CsgTree outside = sphereTree({}, 1);
    // A store is named by its own place in the element list. It follows the single primitive at 0,
    // so both it and its load say 1.
    CsgElement store = CsgElement::store(1);
    store.sign = 1;
    outside.elements.insert(outside.elements.end(), {store, CsgElement::load(1)});

    EXPECT_TRUE(outside.bounds().complement);
    const Aabb3f farBox{{9.5f, -0.5f, -0.5f}, {10.5f, 0.5f, 0.5f}};
    const DistanceRange range = filterToBox(outside, farBox).range;
    // The ball's distance over this box runs from about 8.5 to 9.5, so the negated value stays
    // between -9.5 and -8.5. If the sign were lost the range would be positive.
    EXPECT_LT(range.max, -8);
    EXPECT_GT(range.min, -10);
}

/// Spheres and boxes scattered through a cube, united, with a few cut away.
CsgTree scattered(std::span<const Vec3> centres) {
    CsgTree tree;
    // The first shape starts the tree without an operation and is a sphere. The cuts fall on 6,
    // 13, 20 and so on, which means there is always something to cut from, and blends of 0 and 1
    // take turns.
    for (size_t i = 0; i < centres.size(); ++i) {
        const CsgTree shape =
            i % 3 == 2
                ? CsgTree::ofPrimitive({SdFunction::makeCuboid(Vec3(3)), 0xff20a040, Pose::fromPosition(-centres[i])})
                : sphereTree(centres[i], 4);
        if (tree.empty())
            tree = shape;
        else
            EXPECT_TRUE(tree.combine(shape, i % 7 == 6 ? CsgBinaryOp::SmoothSubtract : CsgBinaryOp::SmoothUnion,
                                     i % 2 ? 1.0f : 0.0f, false));
    }
    return tree;
}

TEST(CsgTreeDiff, IncrementalUpdatesMatchAFreshEvaluationAfterRandomMoves) {
    // Declared first and so destroyed last, which keeps the workers in place for as long as the
    // level sets and diffs below exist.
    const RealtimePoolScope workers(3);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-40, 40);
    std::vector<Vec3> centres(24);
    for (Vec3& centre : centres)
        centre = {place(random), place(random), place(random)};

    SculptLevelSet incremental(emptyState());
    CsgTreeDiff diff;
    ASSERT_TRUE(applyCsgTree(incremental, diff, scattered(centres)));
    for (int edit = 0; edit < 12; ++edit) {
        // One shape moves per edit. The right side of an assignment is evaluated first, so the new
        // place is drawn from the generator before the index; splitting the statement the other
        // way round would give a different sequence of moves.
        centres[random() % centres.size()] = {place(random), place(random), place(random)};
        const CsgTree tree = scattered(centres);
        ASSERT_TRUE(applyCsgTree(incremental, diff, tree));
        SculptLevelSet fresh(emptyState());
        CsgTreeDiff freshDiff;
        ASSERT_TRUE(applyCsgTree(fresh, freshDiff, tree));
        // Stops at the first edit that differs, since later edits build on the same level set and
        // would repeat the error.
        ASSERT_TRUE(sameDistances(incremental.blocks(), fresh.blocks())) << edit;
    }

    // Applying the same tree again computes nothing.
    CsgTreeDiff again = diff;
    const ResultOf<CsgTreeDiff::UpdateCmd> update = again.apply(scattered(centres));
    ASSERT_TRUE(update.ok());
    EXPECT_TRUE(update.value().compute.empty());
    EXPECT_TRUE(update.value().erase.empty());
}

TEST(CsgTreeDiff, AShapeAloneInItsTreeIsFollowedWhereverItMoves) {
    const RealtimePoolScope workers(3);
    SculptLevelSet incremental(emptyState());
    CsgTreeDiff diff;
    ASSERT_TRUE(applyCsgTree(incremental, diff, sphereTree({}, 6)));
    // Near enough that the old and the new ball overlap, and so far that they share no block.
    for (const Vec3 centre : {Vec3(3, 0, 0), Vec3(0, 120, 0)}) {
        const CsgTree tree = sphereTree(centre, 6);
        ASSERT_TRUE(applyCsgTree(incremental, diff, tree));
        SculptLevelSet fresh(emptyState());
        CsgTreeDiff freshDiff;
        ASSERT_TRUE(applyCsgTree(fresh, freshDiff, tree));
        EXPECT_TRUE(sameDistances(incremental.blocks(), fresh.blocks())) << centre.y;
        // Two level sets without any blocks would also agree with each other, so the centre of the
        // ball must be found solid as well.
        EXPECT_LT(incremental.getDistance(Vec3i(int(centre.x), int(centre.y), int(centre.z))), 0.0f) << centre.y;
    }
}

TEST(CsgTreeDiff, AUnionOfSpheresMatchesTheirDistancesAndAMoveRecomputesOnlyItsSurroundings) {
    const RealtimePoolScope workers(3);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-400, 400);
    std::vector<Vec3> centres(200);
    for (Vec3& centre : centres)
        centre = {place(random), place(random), place(random)};
    CsgTree tree;
    for (const Vec3& centre : centres) {
        if (tree.empty())
            tree = sphereTree(centre, 6);
        else
            ASSERT_TRUE(tree.combine(sphereTree(centre, 6), CsgBinaryOp::SmoothUnion, 0, false));
    }
    SculptLevelSet levelSet(emptyState());
    CsgTreeDiff diff;
    ASSERT_TRUE(applyCsgTree(levelSet, diff, tree));
    for (int probe = 0; probe < 5; ++probe) {
        // The probes step from about 3 to about 7 beyond a centre, which takes them from inside
        // the ball of radius 6 across its surface. Conversion to int drops the fraction, so the
        // true distance is worked out from the voxel and not from the step.
        const Vec3i voxel =
            Vec3i(int(centres[size_t(probe)].x), int(centres[size_t(probe)].y), int(centres[size_t(probe)].z)) +
            Vec3i(probe + 3, 0, 0);
        // With a blend of 0 the union is the plain minimum over all spheres, which can be computed
        // here without the tree.
        float nearest = kInfinity;
        for (const Vec3& centre : centres)
            nearest = std::min(nearest, length(Vec3(voxel) - centre) - 6);
        // The level set holds distances up to 2 on either side of the surface, so the expected
        // value is limited in the same way before comparing.
        EXPECT_NEAR(levelSet.getDistance(voxel), std::clamp(nearest, -2.0f, 2.0f), 1e-3f);
    }

    const Vec3 from = centres[17], to = from + Vec3(5, 0, 0);
    // Moves the primitive in place. The elements stay as they were, so the pose is all that tells
    // this tree from the last one.
    tree.primitives[17].originFromSpace = Pose::fromPosition(-to);
    const ResultOf<CsgTreeDiff::UpdateCmd> update = diff.apply(tree);
    ASSERT_TRUE(update.ok());
    EXPECT_FALSE(update.value().compute.empty());
    for (const BlockKey key : update.value().compute) {
        const Vec3 middle = Vec3(blockOrigin(key) + Vec3i(kBlockSize / 2));
        // A block to recompute has to lie near the old or the new place: its middle within the
        // radius of 6 plus two block widths. An update that recomputed the whole tree would list
        // blocks around the other spheres and fail.
        EXPECT_LT(std::min(length(middle - from), length(middle - to)), 6 + 2 * kBlockSize);
    }
}

/// A chain of blended unions of scattered spheres and boxes in a cube `spread` on each side of the origin, each of its
/// own colour, with every seventh shape cut away.
CsgTree scatteredChain(std::mt19937& random, int count, float spread) {
    // The generator is taken by reference and moves on, so trees built one after another from it
    // differ. Blends of 0.5 and 2 take turns, and every fifth shape is joined by a chamfer.
    std::uniform_real_distribution<float> place(-spread, spread);
    CsgTree tree;
    for (int i = 0; i < count; ++i) {
        const Vec3 centre(place(random), place(random), place(random));
        const uint32_t color = 0xff000000 | uint32_t(random() & 0xffffff);
        const CsgTree shape =
            CsgTree::ofPrimitive({i % 3 == 1 ? SdFunction::makeCuboid(Vec3(6)) : SdFunction::makeSphere(12), color,
                                  Pose::fromPosition(-centre)});
        if (tree.empty())
            tree = shape;
        else
            EXPECT_TRUE(tree.combine(shape, i % 7 == 6 ? CsgBinaryOp::SmoothSubtract : CsgBinaryOp::SmoothUnion,
                                     i % 2 ? 2.0f : 0.5f, i % 5 == 4));
    }
    return tree;
}

/// The distances of the block as the whole tree gives them, with nothing pruned.
IsoBlock unprunedDistances(const CsgTree& tree, BlockKey key, float resolution) {
    IsoBlock distances;
    ColorBlock colors;
    // The evaluation works in a stack that the caller provides, sized here for the deepest point
    // of the program. The colours are computed along with the distances and dropped.
    std::vector<CsgStackEntry> stack(size_t(tree.maxStackDepth()));
    simdEvalCsgBlock(distances, colors, blockOrigin(key), resolution, tree.program(), stack);
    return distances;
}

TEST(CsgTreeDiff, AChainOfScatteredShapesFollowsEveryMoveAsAFreshEvaluationWouldWriteIt) {
    const RealtimePoolScope workers(3);
    std::mt19937 random(29);
    CsgTree tree = scatteredChain(random, 150, 250);
    SculptLevelSet incremental(emptyState());
    CsgTreeDiff diff;
    ASSERT_TRUE(applyCsgTree(incremental, diff, tree));

    // The first shape lies deepest in the chain, so its blends could in principle reach anywhere.
    std::uniform_real_distribution<float> step(-10, 10);
    for (const size_t moved : {size_t{0}, size_t{1}, tree.primitives.size() / 2, tree.primitives.size() - 1}) {
        // The diff is applied after each of the three steps, so a later step starts from blocks
        // that were themselves written incrementally, and the comparison below covers all three
        // together.
        for (int edit = 0; edit < 3; ++edit) {
            Pose& pose = tree.primitives[moved].originFromSpace;
            pose = Pose::fromPosition(pose.position + Vec3(step(random), step(random), step(random)));
            ASSERT_TRUE(applyCsgTree(incremental, diff, tree));
        }
        SculptLevelSet fresh(emptyState());
        CsgTreeDiff freshDiff;
        ASSERT_TRUE(applyCsgTree(fresh, freshDiff, tree));
        ASSERT_EQ(fingerprint(incremental.blocks()), fingerprint(fresh.blocks())) << moved;
        // Keeps the check below from passing on an almost empty level set.
        ASSERT_GT(fresh.blocks().blockCount(), 5000u);
        size_t differing = 0;
        fresh.blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
            // The fresh level set is compared with the whole program, and the incremental one has
            // just been found to match the fresh one, so this covers both. Comparing bits and not
            // floats means that even a zero of the other sign counts as a difference.
            const IsoBlock whole = unprunedDistances(tree, key, fresh.resolution());
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel)
                differing += std::bit_cast<uint32_t>(block.distance(voxel)) != std::bit_cast<uint32_t>(whole[voxel]);
        });
        EXPECT_EQ(differing, 0u) << moved;
    }
}

CsgTree spheresAlong(std::span<const Vec3> centres, float radius, float blend) {
    CsgTree tree;
    for (const Vec3& centre : centres) {
        if (tree.empty())
            tree = sphereTree(centre, radius);
        else
            EXPECT_TRUE(tree.combine(sphereTree(centre, radius), CsgBinaryOp::SmoothUnion, blend, false));
    }
    return tree;
}

// The boxes are in the order of the primitives, so the box at a given primitive index belongs to
// that primitive. The influence takes them as a list beside the elements.
std::vector<Aabb3f> primitiveBoxes(const CsgTree& tree) {
    std::vector<Aabb3f> boxes;
    for (const CsgPrimitive& primitive : tree.primitives)
        boxes.push_back(csgPrimitiveBounds(primitive).bounds());
    return boxes;
}

TEST(CsgInfluence, AChangeReachesAsFarAsItsNeighboursCanCarryIt) {
    constexpr float kBand = 2;
    const auto cube = [](Vec3 centre) { return Aabb3f::fromCenter(centre, Vec3(4)); };
    // Shapes far apart: the first one's reach ends near it, however long the chain above it is.
    std::vector<Vec3> scattered;
    // Fills a 4 by 4 by 4 grid, 100 apart, except for its last four places: 1 is at (100, 0, 0)
    // and 59 at (300, 200, 300). The balls of radius 5 are far too distant from each other for a
    // blend of 2 to join them.
    for (int i = 0; i < 60; ++i)
        scattered.push_back(Vec3(float(i % 4), float(i / 4 % 4), float(i / 16)) * 100.0f);
    const CsgTree apart = spheresAlong(scattered, 5, 2);
    const std::vector<Aabb3f> apartBoxes = primitiveBoxes(apart);
    // The influence is a temporary that ends with this statement while the path is used after it.
    // A path may lean on the elements and boxes, which live on, but not on the influence it came
    // from.
    const CsgInfluence::Path first = CsgInfluence::of(apart.elements, apartBoxes, kBand)->pathOf(0, apartBoxes[0]);
    EXPECT_TRUE(first.reaches(cube({8, 0, 0})));
    EXPECT_FALSE(first.reaches(cube({30, 0, 0})));
    EXPECT_FALSE(first.reaches(cube(scattered[1])));
    EXPECT_FALSE(first.reaches(cube(scattered[59])));
    // For contrast, the reach computed without regard to places adds up over the 59 blends above
    // the first shape to more than 300, though the path above stops short of 30.
    EXPECT_GT(CsgFilter().reaches(apart.elements, kBand)[0], 300.0f) << "the reach that holds everywhere";

    // A row of shapes close enough to blend carries the change along the whole row.
    std::vector<Vec3> row;
    // Balls of radius 5 with centres 9 apart overlap by 1, so each blend hands the change to the
    // next ball. Number 40 is 360 away along the row and still reached, while a place 200 to the
    // side is not.
    for (int i = 0; i < 60; ++i)
        row.push_back({float(i) * 9, 0, 0});
    const CsgTree touching = spheresAlong(row, 5, 2);
    const std::vector<Aabb3f> rowBoxes = primitiveBoxes(touching);
    const CsgInfluence::Path along = CsgInfluence::of(touching.elements, rowBoxes, kBand)->pathOf(0, rowBoxes[0]);
    EXPECT_TRUE(along.reaches(cube(row[40])));
    EXPECT_FALSE(along.reaches(cube({0, 200, 0})));

    // Beside a subtracted operand, whose negation has no lower bound, the reach always widens.
    CsgTree cut = apart;
    ASSERT_TRUE(cut.combine(sphereTree({1000, 0, 0}, 5), CsgBinaryOp::SmoothSubtract, 40, false));
    const std::vector<Aabb3f> cutBoxes = primitiveBoxes(cut);
    // The last element is the subtraction and the one before it the primitive just added. A path
    // starts from a position in the element list, not from a primitive index.
    const size_t last = cut.elements.size() - 2;
    // The cube is centred 175 beyond the surface of the cut ball, which spans 995 to 1005 in x,
    // and counts as reached all the same.
    EXPECT_TRUE(
        CsgInfluence::of(cut.elements, cutBoxes, kBand)->pathOf(last, cutBoxes.back()).reaches(cube({1180, 0, 0})));

    CsgTree stored = apart;
    // This combination uses a store and loads, so a value no longer has a single way up through
    // the tree. No influence is given for such a tree, and callers have to check for that before
    // asking for a path.
    ASSERT_TRUE(stored.combineAvoiding(sphereTree({50, 0, 0}, 5), 1, false));
    EXPECT_FALSE(CsgInfluence::of(stored.elements, primitiveBoxes(stored), kBand));
}

/// Unions, cuts, intersections, offsets and shells of shapes in a small cube, blended by up to three voxels.
CsgTree randomTree(std::mt19937& random, int count) {
    std::uniform_real_distribution<float> place(-30, 30), unit(0, 1);
    CsgTree tree;
    for (int i = 0; i < count; ++i) {
        const Vec3 centre(place(random), place(random), place(random));
        const CsgTree shape =
            CsgTree::ofPrimitive({random() % 2 ? SdFunction::makeSphere(3 + 5 * unit(random))
                                               : SdFunction::makeCuboid(Vec3(2 + 4 * unit(random))),
                                  0xff000000 | uint32_t(random() & 0xffffff), Pose::fromPosition(-centre)});
        if (tree.empty()) {
            tree = shape;
            continue;
        }
        // Listing the union twice gives it half of the draws, so that the cuts do not eat away
        // most of the tree.
        const auto op = std::array{CsgBinaryOp::SmoothUnion, CsgBinaryOp::SmoothUnion, CsgBinaryOp::SmoothSubtract,
                                   CsgBinaryOp::SmoothIntersect}[random() % 4];
        const bool chamfer = random() % 3 == 0;
        // Intersecting the whole tree with one small shape would throw nearly all of it away. The
        // shape is intersected with a ball instead, and the pair united with the tree. The ball
        // has radius 6 and its centre is 3 away, so it always contains the centre of the shape.
        if (op == CsgBinaryOp::SmoothIntersect) {
            CsgTree pair = shape;
            EXPECT_TRUE(pair.combine(sphereTree(centre + Vec3(3, 0, 0), 6), op, 3 * unit(random), chamfer));
            EXPECT_TRUE(tree.combine(pair, CsgBinaryOp::SmoothUnion, 3 * unit(random), chamfer));
        } else {
            EXPECT_TRUE(tree.combine(shape, op, 3 * unit(random), chamfer));
        }
        // About one round in six changes everything built so far, not just the newest shape, which
        // puts offsets and shells at many depths.
        if (random() % 6 == 0) tree.applyUnary(random() % 2 ? CsgUnaryOp::Offset : CsgUnaryOp::Shell, 1.5f);
    }
    return tree;
}

TEST(CsgInfluence, ARegionFindsWhatAWalkAlongTheWholePathFinds) {
    constexpr float kBand = 2;
    std::mt19937 random(41);
    std::uniform_real_distribution<float> unit(0, 1);
    size_t reached = 0, unreached = 0;
    // Dense chains carry a change far, sparse ones hardly at all; the random trees add offsets, shells and cuts.
    const auto check = [&](const CsgTree& tree, float spread, bool someUnbounded = false) {
        std::vector<Aabb3f> boxes = primitiveBoxes(tree);
        // As a shape whose bounds know no end leaves them.
        for (int shape = 0; someUnbounded && shape < 3; ++shape)
            boxes[1 + random() % (boxes.size() - 1)] = {Vec3(-kInfinity), Vec3(kInfinity)};
        const std::optional<CsgInfluence> influence = CsgInfluence::of(tree.elements, boxes, kBand);
        ASSERT_TRUE(influence);
        for (int moved = 0; moved < 6; ++moved) {
            // The first primitive is always tried, as its path runs through the whole chain; the
            // other five are drawn at random.
            const size_t primitive = moved == 0 ? 0 : random() % tree.primitives.size();
            const auto element = std::ranges::find_if(tree.elements, [&](CsgElement e) {
                return e.type == CsgElementType::Primitive && e.primIndex() == primitive;
            });
            const CsgInfluence::Path path =
                influence->pathOf(size_t(element - tree.elements.begin()), boxes[primitive]);
            for (int trial = 0; trial < 2000; ++trial) {
                const Vec3 centre = (Vec3{unit(random), unit(random), unit(random)} * 2.0f - Vec3(1)) * (spread + 40);
                // The four size limits take turns, from regions smaller than a voxel up to ones
                // that cover many shapes at once.
                Aabb3f region = Aabb3f::fromCenter(
                    centre, Vec3{unit(random), unit(random), unit(random)} * std::array{1, 8, 40, 130}[trial % 4]);
                // As the search for changed cells asks: whole cells and their parts.
                if (trial % 2 == 1) {
                    // The sizes run from 8 to 512. Rounding down, not towards zero, keeps cells
                    // aligned on the negative side: with size 8, x = -5 falls in the cell from -8
                    // to -1. The upper corner is size - 1 because the region ends at the last
                    // voxel, not at the start of the next cell.
                    const int size = 8 << (trial / 2 % 7);
                    const Vec3i origin = floorToInt(centre / float(size)) * size;
                    region = {Vec3(origin), Vec3(origin + Vec3i(size - 1))};
                }
                const bool expected = path.reachesStepByStep(region);
                // Both ways must agree exactly. A region wrongly called unreached would leave old
                // distances standing, and one wrongly called reached would mean needless work.
                ASSERT_EQ(path.reaches(region), expected) << spread << " " << primitive << " " << trial;
                (expected ? reached : unreached) += 1;
            }
        }
    };
    for (const float spread : {40.0f, 120.0f, 400.0f})
        check(scatteredChain(random, 200, spread), spread);
    check(scatteredChain(random, 100, 120), 120, true);
    for (int trial = 0; trial < 4; ++trial)
        check(randomTree(random, 60), 30);
    // Both answers have to come up often, or a path that gave the same answer to everything could
    // pass.
    EXPECT_GT(reached, 5000u);
    EXPECT_GT(unreached, 5000u);
}

TEST(CsgInfluence, WhereAChangeCannotReachTheTreeKeepsEveryDistanceBitForBit) {
    constexpr float kBand = 2;
    std::mt19937 random(17);
    std::uniform_real_distribution<float> step(-8, 8);
    size_t unreached = 0, reachedAndChanged = 0;
    for (int trial = 0; trial < 12; ++trial) {
        const CsgTree before = randomTree(random, 25);
        CsgTree after = before;
        const size_t moved = random() % before.primitives.size();
        Pose& pose = after.primitives[moved].originFromSpace;
        pose = Pose::fromPosition(pose.position + Vec3(step(random), step(random), step(random)));

        std::vector<Aabb3f> boxes = primitiveBoxes(after);
        // The change shows where the shape was as well as where it is now, so the box covers both
        // places. With the new box alone, blocks around the old place could be taken for unreached
        // although the shape has gone from them.
        boxes[moved].extend(csgPrimitiveBounds(before.primitives[moved]).bounds());
        const std::optional<CsgInfluence> influence = CsgInfluence::of(after.elements, boxes, kBand);
        ASSERT_TRUE(influence);
        const auto element = std::ranges::find_if(after.elements, [&](CsgElement e) {
            return e.type == CsgElementType::Primitive && e.primIndex() == moved;
        });
        const CsgInfluence::Path path = influence->pathOf(size_t(element - after.elements.begin()), boxes[moved]);

        for (int z = -48; z < 48; z += kBlockSize)
            for (int y = -48; y < 48; y += kBlockSize)
                for (int x = -48; x < 48; x += kBlockSize) {
                    const BlockKey key = blockKeyOf({x, y, z});
                    const IsoBlock was = unprunedDistances(before, key, 1), is = unprunedDistances(after, key, 1);
                    const bool isSame = std::memcmp(was.data(), is.data(), sizeof was) == 0;
                    // The box runs from the first voxel of the block to its last, hence the - 1.
                    if (!path.reaches(Aabb3f(Vec3(x, y, z), Vec3(x, y, z) + Vec3(kBlockSize - 1)))) {
                        ++unreached;
                        EXPECT_TRUE(isSame) << trial << " at " << x << " " << y << " " << z;
                    } else {
                        // A reached block may well stay the same, since the reach is an upper
                        // limit, so this is counted and not expected. The count shows that the
                        // moves really do change distances.
                        reachedAndChanged += !isSame;
                    }
                }
    }
    EXPECT_GT(unreached, 10000u);
    EXPECT_GT(reachedAndChanged, 100u);
}

TEST(CsgFilter, FilteringUntilNothingMoreGoesKeepsTheDistancesOfTheWholeTree) {
    std::mt19937 random(23);
    CsgFilter filter;
    size_t settledElements = 0, onePassElements = 0, comparedCells = 0;
    for (int trial = 0; trial < 8; ++trial) {
        const CsgTree tree = randomTree(random, 40);
        for (int cell = 0; cell < 6; ++cell) {
            // The corners lie on multiples of 16 from -48 to 32 and the box takes in 32 voxels per
            // axis, so neighbouring choices overlap and the shapes around the origin are well
            // covered.
            const Vec3i origin = Vec3i(int(random() % 6), int(random() % 6), int(random() % 6)) * 16 - Vec3i(48);
            const Aabb3f box(Vec3(origin), Vec3(origin + Vec3i(31)));
            onePassElements += filter.filterToBox(tree.program(), box, 2).elements.size();
            // Asks for the same box again, but repeats the passes until none removes anything
            // more. The sums compared at the end show that the repetition does shorten the lists
            // overall.
            const CsgFilterResult settled = filter.filterToBox(tree.program(), box, 2, CsgFilterPasses::UntilSettled);
            settledElements += settled.elements.size();
            // Where nothing is left there is no program to run, so such cells are passed over and
            // the count at the end makes sure that enough others remain.
            if (settled.elements.empty()) continue;
            ++comparedCells;
            std::vector<CsgStackEntry> stack(size_t(tree.maxStackDepth()));
            for (int block = 0; block < 8; ++block) {
                // The three bits of the number choose the corner: 5 is binary 101, so it moves
                // along x and z but not y.
                const Vec3i corner = origin + Vec3i(block & 1, block >> 1 & 1, block >> 2) * kBlockSize * 2;
                IsoBlock pruned;
                ColorBlock colors;
                // The kept elements run with the full list of primitives, because their indices
                // still refer to the whole tree.
                simdEvalCsgBlock(pruned, colors, corner, 1, {tree.primitives, settled.elements}, stack);
                const IsoBlock whole = unprunedDistances(tree, blockKeyOf(corner), 1);
                EXPECT_EQ(std::memcmp(pruned.data(), whole.data(), sizeof whole), 0) << trial << " " << cell;
            }
        }
    }
    EXPECT_LT(settledElements, onePassElements);
    EXPECT_GT(comparedCells, 20u);
}

TEST(CsgTreeDiff, TwoShapesBlendedByEachOperationAreWrittenAsTheirWholeProgramGivesThemEvenWhereTheBlendOutgrowsThem) {
    const RealtimePoolScope workers(3);
    // A ball overlapping a shape of each kind, as a group holds them; the last blend is wider than either shape, so
    // that a subtraction or an intersection leaves nothing and a union swells far beyond both.
    const SdFunction shapes[] = {SdFunction::makeCuboid({8, 5, 6}), SdFunction::makeCylinder({6, 6, 8}),
                                 SdFunction::makeTorus({7, 7}, 3), SdFunction::makeCapsule(5, 4, 3)};
    const float blends[] = {0, 2, 20};
    // Every block of a cube that holds all of them, from its lowest corner.
    constexpr int kReach = 40, kBlocksAcross = 2 * kReach / kBlockSize;
    for (size_t kind = 0; kind < std::size(shapes); ++kind) {
        // The numbers 0 to 5 are cast to the operation, so this loop depends on how the
        // enumeration is numbered and has to follow if an operation is added.
        for (int op = 0; op < 6; ++op) {
            for (const float blend : blends) {
                CsgTree tree = CsgTree::ofPrimitive({shapes[kind], 0xff3366cc, Pose::identity()});
                ASSERT_TRUE(tree.combine(sphereTree({4, 0, 0}, 8), CsgBinaryOp(op), blend, false));
                SculptLevelSet levelSet(emptyState());
                CsgTreeDiff diff;
                ASSERT_TRUE(applyCsgTree(levelSet, diff, tree));
                size_t differing = 0, solid = 0;
                for (int z = 0; z < kBlocksAcross; ++z)
                    for (int y = 0; y < kBlocksAcross; ++y)
                        for (int x = 0; x < kBlocksAcross; ++x) {
                            const Vec3i origin = Vec3i(x, y, z) * kBlockSize - Vec3i(kReach);
                            const BlockKey key = blockKeyOf(origin);
                            const IsoBlock whole = unprunedDistances(tree, key, levelSet.resolution());
                            // Looks up every block of the cube and not just those the level set
                            // lists, so a block that was left out although the blend reaches it
                            // shows up as a difference.
                            const SDFBlockReadPtr block = levelSet.blocks().find(key);
                            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                                differing += std::bit_cast<uint32_t>(block.distance(voxel)) !=
                                             std::bit_cast<uint32_t>(whole[voxel]);
                                solid += whole[voxel] < 0;
                            }
                        }
                const CsgBinaryOp binary = CsgBinaryOp(op);
                EXPECT_EQ(differing, 0u) << kind << " " << op << " " << blend;
                // A blend of 20 wipes out everything but a union. Counting solid voxels of the
                // whole program proves that the empty results really occur, so that agreement on
                // them is put to the test as well.
                const bool emptied =
                    blend == blends[2] && binary != CsgBinaryOp::SmoothUnion && binary != CsgBinaryOp::ChamferUnion;
                EXPECT_EQ(solid == 0, emptied) << kind << " " << op << " " << blend;
            }
        }
    }
}

} // namespace
} // namespace morvane::test

/*
 * Exercises the layer model in memory: list edits, creating, copying and removing specs, value
 * storage and type names. `parse` turns inline text into a layer for the copy tests, and the test
 * of defined specs writes its layer as text and reads it back. Whole layers are compared with
 * `testing::layerDifferences`, where an empty string means that they agree. Each test builds its
 * own objects, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/tests/Fixtures.h"

namespace usd {
namespace {

// A failed read is recorded with the reader's message, and the caller gets an empty layer, so the
// test goes on to its own checks instead of dereferencing an empty result.
std::shared_ptr<Layer> parse(std::string_view text) {
    auto layer = readUsda(text, "/scenes/test.usda");
    EXPECT_TRUE(layer) << layer.error();
    return layer ? *layer : Layer::create();
}

TEST(ListOp, AppliesEditsInOrderAndErasesFromEveryList) {
    ListOp<int> op;
    op.deletedItems = {2};
    op.addedItems = {7, 1};
    op.prependedItems = {9, 3};
    op.appendedItems = {4};
    // Deleting 2 leaves 1 3 4 5. Adding 7 and 1 gives 1 3 4 5 7, as 1 is already there. Prepending
    // moves 3 to the front behind 9, and appending moves 4 to the end: 9 3 1 5 7 4.
    EXPECT_EQ(op.applied({1, 2, 3, 4, 5}), (std::vector{9, 3, 1, 5, 7, 4}));
    op.orderedItems = {7, 1};
    // The order puts 7 directly before 1, while the prepended 9 and 3 still lead and the appended
    // 4 still ends the list.
    EXPECT_EQ(op.applied({1, 2, 3, 4, 5}), (std::vector{9, 3, 7, 1, 5, 4}));
    // An explicit list replaces its input, so 1 is gone, and the repeated 5 is kept once.
    EXPECT_EQ(ListOp<int>::makeExplicit({5, 5, 6}).applied({1}), (std::vector{5, 6}));

    ListOp<int> everywhere;
    everywhere.isExplicit = true;
    everywhere.explicitItems = everywhere.addedItems = everywhere.prependedItems = everywhere.appendedItems =
        everywhere.deletedItems = everywhere.orderedItems = {1, 2};
    // Erasing reaches the edit lists too, although the op is explicit. The result tells whether
    // the item was found, so a second call returns false.
    EXPECT_TRUE(everywhere.erase(1));
    for (const auto* list : {&everywhere.explicitItems, &everywhere.addedItems, &everywhere.prependedItems,
                             &everywhere.appendedItems, &everywhere.deletedItems, &everywhere.orderedItems})
        EXPECT_EQ(*list, std::vector{2});
    EXPECT_FALSE(everywhere.erase(1));
}

TEST(Layer, DefinesPrimsPropertiesAndVariantsWithTheirChildLists) {
    auto layer = Layer::create("/scenes/made.usda");
    PrimSpec mesh = layer->definePrim(ScenePath("/World/Geom/Mesh"), Specifier::Def, Token("Mesh"));
    ASSERT_TRUE(mesh);
    // Defining a deep path also creates its missing ancestors, as overs that carry no type of
    // their own.
    EXPECT_EQ(layer->prim(ScenePath("/World")).specifier(), Specifier::Over);
    EXPECT_EQ(layer->pseudoRoot().childNames(), std::vector{Token("World")});
    AttributeSpec points = mesh.defineAttribute("points", *ValueTypeName::parse("point3f[]"));
    points.setDefault(Value::array(std::vector<Vec3f>{{{0, 0, 0}}, {{1, 0, 0}}}));
    mesh.defineRelationship("material:binding").setTargets(ListOp<ScenePath>::makeExplicit({ScenePath("/M")}));
    EXPECT_EQ(mesh.propertyNames(), (std::vector{Token("points"), Token("material:binding")}));
    // Attributes and relationships share one set of names below a prim, so a name taken by a
    // relationship cannot become an attribute.
    EXPECT_FALSE(mesh.defineAttribute("material:binding", *ValueTypeName::parse("int")));
    EXPECT_FALSE(mesh.defineChild("bad name", Specifier::Def));

    PrimSpec red = mesh.defineVariantSet("look").defineVariant("red");
    red.defineChild("Extra", Specifier::Def);
    // A variant is addressed by a selection in braces after the prim's path, and its children
    // follow the closing brace without a slash.
    EXPECT_EQ(red.path().text(), "/World/Geom/Mesh{look=red}");
    EXPECT_EQ(mesh.variantSetNames().applied(), std::vector<std::string>{"look"});
    EXPECT_TRUE(layer->hasSpec(ScenePath("/World/Geom/Mesh{look=red}Extra")));

    auto again = readUsda(writeUsda(*layer), layer->identifier());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(testing::layerDifferences(*layer, **again), "");

    // Removing a prim takes along everything below it, properties and variant contents included,
    // and drops its name from the parent's child list.
    layer->removeSpec(ScenePath("/World/Geom"));
    EXPECT_FALSE(layer->hasSpec(ScenePath("/World/Geom/Mesh.points")));
    EXPECT_FALSE(layer->hasSpec(ScenePath("/World/Geom/Mesh{look=red}Extra")));
    EXPECT_TRUE(layer->prim(ScenePath("/World")).childNames().empty());
    // A handle to a removed spec may still be asked: it reports itself invalid and finds no
    // fields.
    EXPECT_FALSE(mesh.valid());
    EXPECT_EQ(mesh.field(fieldNames().typeName), nullptr);
}

TEST(CopySpec, MovesPathsThatPointInsideTheCopyAndKeepsOthers) {
    auto source = parse(R"(#usda 1.0
def "Model" (
    prepend references = </Model/Proto>
    prepend inherits = </Class>
)
{
    rel material:binding = </Model/Looks/Red>
    rel outside = </Elsewhere>
    token outputs:surface.connect = </Model/Looks/Red.outputs:surface>
    def "Proto" {}
    def "Looks" {
        def "Red" {}
    }
    variantSet "v" = { "a" { rel inner = </Model/Proto> } }
}
)");
    auto target = Layer::create("/scenes/other.usda");
    target->definePrim(ScenePath("/Root"));
    // The copy swaps the source root for the target root in paths that lie below it: /Model/Proto
    // becomes /Root/Copy/Proto, while /Class stays as it is.
    ASSERT_TRUE(copySpec(*source, ScenePath("/Model"), *target, ScenePath("/Root/Copy")));

    PrimSpec copy = target->prim(ScenePath("/Root/Copy"));
    EXPECT_EQ(target->prim(ScenePath("/Root")).childNames(), std::vector{Token("Copy")});
    EXPECT_EQ(copy.references().prependedItems[0].primPath.text(), "/Root/Copy/Proto");
    EXPECT_EQ(copy.inherits().prependedItems[0].text(), "/Class");
    EXPECT_EQ(copy.relationship("material:binding").targets().explicitItems[0].text(), "/Root/Copy/Looks/Red");
    EXPECT_EQ(copy.relationship("outside").targets().explicitItems[0].text(), "/Elsewhere");
    EXPECT_EQ(copy.attribute("outputs:surface").connections().explicitItems[0].text(),
              "/Root/Copy/Looks/Red.outputs:surface");
    // The swap also holds for targets written inside a variant.
    EXPECT_EQ(target->relationship(ScenePath("/Root/Copy{v=a}.inner")).targets().explicitItems[0].text(),
              "/Root/Copy/Proto");
    EXPECT_TRUE(target->hasSpec(ScenePath("/Root/Copy/Looks/Red")));

    // A property alone: paths outside it stay.
    ASSERT_TRUE(copySpec(*source, ScenePath("/Model.outputs:surface"), *target, ScenePath("/Root.surface")));
    EXPECT_EQ(target->prim(ScenePath("/Root")).propertyNames(), std::vector{Token("surface")});
    // Here the copied root is the property itself, so even /Model/Looks/Red lies outside it.
    EXPECT_EQ(target->attribute(ScenePath("/Root.surface")).connections().explicitItems[0].text(),
              "/Model/Looks/Red.outputs:surface");
    // A property cannot be copied to a prim path.
    EXPECT_FALSE(copySpec(*source, ScenePath("/Model.outputs:surface"), *target, ScenePath("/Root/Prim")));

    // Within one layer, over an existing spec, and refused into itself or without a parent.
    ASSERT_TRUE(copySpec(*source, ScenePath("/Model/Looks"), *source, ScenePath("/Model/Proto")));
    // The copied prim takes the place of the existing one, and its child Red comes with it.
    EXPECT_TRUE(source->hasSpec(ScenePath("/Model/Proto/Red")));
    EXPECT_FALSE(copySpec(*source, ScenePath("/Model"), *source, ScenePath("/Model/Inside")));
    EXPECT_FALSE(copySpec(*source, ScenePath("/Model"), *target, ScenePath("/Missing/Copy")));
    EXPECT_FALSE(copySpec(*source, ScenePath("/Nothing"), *target, ScenePath("/Root/X")));
}

TEST(Value, ArraysShareTheirStorage) {
    std::vector<Vec3f> points(1000, Vec3f{{1, 2, 3}});
    const Vec3f* data = points.data();
    const Value value = Value::array(std::move(points));
    const Value copy = value;
    const Array<Vec3f> view = *copy.getArray<Vec3f>();
    // The same address after the move, the copy and the view proves that the thousand points were
    // never duplicated.
    EXPECT_EQ(view.data(), data);
    EXPECT_EQ(view.size(), 1000u);
    // Access must match the stored type exactly: floats are not converted to doubles, and an array
    // is not handed out as a scalar.
    EXPECT_FALSE(copy.getArray<Vec3d>());
    EXPECT_EQ(copy.get<Vec3f>(), nullptr);
    EXPECT_EQ(value, Value::array(std::vector<Vec3f>(1000, Vec3f{{1, 2, 3}})));
    // Equality of values differs from that of floating point: zeros of opposite sign are
    // different, and NaN equals itself. A comparison of layers can therefore notice a lost sign
    // and accept a kept NaN.
    EXPECT_NE(Value(0.0), Value(-0.0));
    EXPECT_EQ(Value(std::numeric_limits<double>::quiet_NaN()), Value(std::numeric_limits<double>::quiet_NaN()));
}

TEST(ValueTypeName, ParsesRolesAndArraysAndRefusesOthers) {
    const struct {
        const char* text;
        ValueKind kind;
        Role role;
        bool isArray;
    } cases[] = {
        {"point3f[]", ValueKind::Vec3f, Role::Point, true},   {"normal3d", ValueKind::Vec3d, Role::Normal, false},
        {"color4h[]", ValueKind::Vec4h, Role::Color, true},   {"texCoord2f[]", ValueKind::Vec2f, Role::TexCoord, true},
        {"frame4d", ValueKind::Matrix4d, Role::Frame, false}, {"token[]", ValueKind::Token, Role::None, true},
        {"timecode", ValueKind::TimeCode, Role::None, false}, {"dictionary", ValueKind::Dictionary, Role::None, false},
    };
    for (const auto& c : cases) {
        const auto type = ValueTypeName::parse(c.text);
        ASSERT_TRUE(type) << c.text;
        EXPECT_EQ(type->kind, c.kind) << c.text;
        EXPECT_EQ(type->role, c.role) << c.text;
        EXPECT_EQ(type->isArray, c.isArray) << c.text;
        // The name rebuilt from kind, role and array flag has to be the one that was parsed.
        EXPECT_EQ(type->text(), c.text);
    }
    // A role exists only for certain widths, so `point2f` fails although `float2` has that width.
    // A dictionary has no array form, and brackets need an element name before them.
    for (const char* bad : {"point2f", "color2f", "dictionary[]", "float5", "", "[]", "vector4d"})
        EXPECT_FALSE(ValueTypeName::parse(bad)) << bad;
}

} // namespace
} // namespace usd

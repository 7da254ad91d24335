/*
 * Exercises the schema classes on in-memory stages: transform ops, bounds and stage metrics,
 * primvars, and shading networks with material bindings. Each test authors a small scene through
 * the schema wrappers and then reads back the computed result, such as a moved point, a bound, a
 * flattened array or a resolved material. Results that can fail are checked with ok() or
 * dereferenced directly where success is taken for granted. The stage pointer stays in scope for
 * the whole test, while the prims and wrappers are handles onto it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/MatrixMath.h"
#include "libs/usd/schema/Primvars.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/schema/Xformable.h"
#include "libs/usd/stage/Stage.h"

namespace usd {
namespace {

ScenePath path(const char* text) {
    return ScenePath(text);
}

// Compares with a tolerance because the rotations go through sines and cosines, which seldom give
// exact zeros and ones. The text in what names the failing case.
void expectNear(const Vec3d& actual, const Vec3d& expected, const std::string& what) {
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-12) << what << " component " << k;
}

TEST(Xformable, EveryKindOfOpMovesAPointAsItsDefinitionSays) {
    // The sine and the cosine of 45 degrees, so a quaternion with this z part and this real part
    // is a quarter turn about z.
    const double half = std::sqrt(0.5);
    // Each row gives an op, a value in the type that its precision calls for, a point, and where
    // the op must move it. The last Orient row has length sqrt(2) instead of 1 and still has to
    // give a plain quarter turn, so the quaternion's length must not leak into the matrix as
    // scale.
    const struct {
        XformOpType type;
        XformPrecision precision;
        Value value;
        Vec3d point;
        Vec3d expected;
    } cases[] = {
        {XformOpType::Translate, XformPrecision::Double, Vec3d{{1, 2, 3}}, {{0, 0, 0}}, {{1, 2, 3}}},
        {XformOpType::Translate,
         XformPrecision::Half,
         Vec3h{{Half::fromFloat(1), Half::fromFloat(2), Half::fromFloat(3)}},
         {{0, 0, 0}},
         {{1, 2, 3}}},
        {XformOpType::Scale, XformPrecision::Float, Vec3f{{2, 3, 4}}, {{1, 1, 1}}, {{2, 3, 4}}},
        {XformOpType::RotateX, XformPrecision::Float, 90.0f, {{0, 1, 0}}, {{0, 0, 1}}},
        {XformOpType::RotateY, XformPrecision::Double, 90.0, {{0, 0, 1}}, {{1, 0, 0}}},
        {XformOpType::RotateZ, XformPrecision::Half, Half::fromFloat(90), {{1, 0, 0}}, {{0, 1, 0}}},
        // X first, then Z: x turns to y.
        {XformOpType::RotateXYZ, XformPrecision::Float, Vec3f{{90, 0, 90}}, {{1, 0, 0}}, {{0, 1, 0}}},
        // Z first, then X: x turns to y, then y to z.
        {XformOpType::RotateZYX, XformPrecision::Float, Vec3f{{90, 0, 90}}, {{1, 0, 0}}, {{0, 0, 1}}},
        // Y first, then X: y stays, then turns to z.
        {XformOpType::RotateYXZ, XformPrecision::Double, Vec3d{{90, 90, 0}}, {{0, 1, 0}}, {{0, 0, 1}}},
        {XformOpType::Orient, XformPrecision::Double, Quatd{{{0, 0, half}}, half}, {{1, 0, 0}}, {{0, 1, 0}}},
        {XformOpType::Orient, XformPrecision::Float, Quatf{{{0, 0, 1}}, 1}, {{1, 0, 0}}, {{0, 1, 0}}},
    };
    for (const auto& c : cases) {
        // A new stage for each row keeps the ops of earlier rows out of the local transformation.
        auto stage = Stage::createInMemory();
        Xformable xformable(stage->definePrim(path("/X"), Token("Xform")));
        auto op = xformable.addOp(c.type, c.precision);
        ASSERT_TRUE(op.ok()) << op.error();
        // The attribute's type depends on the op and the precision together: a translation holds a
        // vector, a single-axis rotation a scalar, an orientation a quaternion.
        EXPECT_EQ(op->attribute.typeName()->kind, xformOpValueType(c.type, c.precision).kind);
        ASSERT_TRUE(op->set(c.value).ok());
        auto local = xformable.localTransformation();
        ASSERT_TRUE(local.ok()) << local.error();
        expectNear(transformPoint(c.point, *local), c.expected, op->opName());
    }
}

TEST(Xformable, OpOrderAppliesItsLastOpFirstHonouringInversesSuffixesAndResets) {
    auto stage = Stage::createInMemory();
    Prim parent = stage->definePrim(path("/Parent"), Token("Xform"));
    ASSERT_TRUE(Xformable(parent).addOp(XformOpType::Translate)->set(Vec3d{{0, 0, 100}}).ok());
    Prim child = stage->definePrim(path("/Parent/Child"), Token("Xform"));
    Xformable xformable(child);
    ASSERT_TRUE(xformable.addOp(XformOpType::Translate)->set(Vec3d{{10, 0, 0}}).ok());
    ASSERT_TRUE(xformable.addOp(XformOpType::Scale)->set(Vec3f{{2, 2, 2}}).ok());
    // Without a suffix this op would have the same name as the scale already in the order.
    EXPECT_FALSE(xformable.addOp(XformOpType::Scale).ok()) << "an op is ordered once";
    // The last argument asks for the inverse of the op. The suffix gives it a name of its own, so
    // it can stand beside the plain translate.
    auto pivot = xformable.addOp(XformOpType::Translate, XformPrecision::Float, "pivot", true);
    ASSERT_TRUE(pivot.ok());
    EXPECT_EQ(pivot->opName(), "!invert!xformOp:translate:pivot");
    // The pivot is authored as it is, not negated; the inverse is taken when the ops are
    // evaluated, so this value moves points by -1 in x.
    ASSERT_TRUE(pivot->set(Vec3f{{1, 0, 0}}).ok());

    // (1,0,0): minus the pivot, scaled by 2, moved by 10, then the parent's 100 up.
    auto world = localToWorld(child);
    ASSERT_TRUE(world.ok()) << world.error();
    expectNear(transformPoint({{1, 0, 0}}, *world), {{10, 0, 100}}, "ordered");

    auto ops = xformable.orderedOps();
    ASSERT_TRUE(ops.ok());
    // The same ops in the same order, now with the reset flag. The parent's translation drops out,
    // so the point's z goes from 100 to 0 while x stays at 10.
    ASSERT_TRUE(xformable.setOrder(*ops, true).ok());
    EXPECT_TRUE(*xformable.resetsXformStack());
    expectNear(transformPoint({{1, 0, 0}}, *localToWorld(child)), {{10, 0, 0}}, "reset");

    ASSERT_TRUE(xformable.clearOrder().ok());
    // Only ops listed in the order count, so the local transformation is exactly the identity
    // although the attributes still hold values.
    EXPECT_EQ(*xformable.localTransformation(), Matrix4d::identity());
    EXPECT_TRUE(child.attribute("xformOp:scale").valid()) << "clearing the order keeps the ops' attributes";
}

TEST(Geometry, WorldBoundTakesVisibleDefaultPurposeGeometryThroughTransformsAndInstances) {
    auto stage = Stage::createInMemory();
    stage->definePrim(path("/World"), Token("Xform"));
    // Defines a mesh whose four points span the unit box from (0,0,0) to (1,1,1), then translates
    // it by the offset. Only Near gets an authored extent below; the others have just their
    // points.
    auto cube = [&](const char* at, Vec3d offset) {
        Mesh mesh = Mesh::define(*stage, path(at));
        const std::vector<Vec3f> points = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};
        EXPECT_TRUE(mesh.createPoints()->set(Value::array(points)).ok());
        EXPECT_TRUE(Xformable(mesh.prim()).addOp(XformOpType::Translate)->set(offset).ok());
        return mesh;
    };
    Mesh near = cube("/World/Near", {{0, 0, 0}});
    EXPECT_TRUE(near.createExtent()->set(Value::array(computeExtent(*near.points().get()->getArray<Vec3f>()))).ok());
    // If this mesh counted, the bound would reach x = 51.
    Mesh hidden = cube("/World/Hidden", {{50, 0, 0}});
    ASSERT_TRUE(hidden.prim()
                    .createAttribute("visibility", {ValueKind::Token, Role::None, false})
                    ->set(Token("invisible"))
                    .ok());
    // The purpose is authored on the parent alone, so Helper has to inherit it to be left out. If
    // it counted, the bound would start at x = -50.
    Prim guides = stage->definePrim(path("/World/Guides"), Token("Xform"));
    ASSERT_TRUE(guides.createAttribute("purpose", {ValueKind::Token, Role::None, false})->set(Token("guide")).ok());
    cube("/World/Guides/Helper", {{-50, 0, 0}});
    // This lies outside /World and can add to the bound only through the instance that references
    // /Proto.
    cube("/Proto/Part", {{0, 0, 0}});
    Prim instance = stage->definePrim(path("/World/Far"), Token("Xform"));
    ASSERT_TRUE(instance.addReference(Reference{.primPath = path("/Proto")}).ok());
    ASSERT_TRUE(instance.setInstanceable(true).ok());
    // The translation sits on the instance prim itself, so it stays local to this instance and
    // lifts the shared part to z from 5 to 6.
    ASSERT_TRUE(Xformable(instance).addOp(XformOpType::Translate)->set(Vec3d{{0, 0, 5}}).ok());
    Prim world = stage->primAt(path("/World"));
    ASSERT_TRUE(Xformable(world).addOp(XformOpType::Scale)->set(Vec3d{{2, 2, 2}}).ok());
    ASSERT_TRUE(*instance.isInstance());

    EXPECT_EQ(near.extent().get()->getArray<Vec3f>()->toVector(), (std::vector<Vec3f>{{{0, 0, 0}}, {{1, 1, 1}}}));
    auto bound = computeWorldBound(world);
    ASSERT_TRUE(bound.ok()) << bound.error();
    // The range is in the prim's own space, before its scale: Near fills 0 to 1 and the instanced
    // part reaches z = 6. Only alignedRange() applies the scale of 2, which turns (1,1,6) into
    // (2,2,12).
    EXPECT_EQ(bound->range.min, (Vec3d{{0, 0, 0}}));
    EXPECT_EQ(bound->range.max, (Vec3d{{1, 1, 6}}));
    EXPECT_EQ(bound->alignedRange().max, (Vec3d{{2, 2, 12}}));
}

TEST(Geometry, StageMetricsFallBackToYUpCentimetres) {
    auto stage = Stage::createInMemory();
    // Nothing is authored yet, so these are the fallbacks.
    EXPECT_EQ(stageUpAxis(*stage), Token("Y"));
    EXPECT_EQ(stageMetersPerUnit(*stage), 0.01);
    setStageUpAxis(*stage, Token("Z"));
    setStageMetersPerUnit(*stage, 1.0);
    EXPECT_EQ(stageUpAxis(*stage), Token("Z"));
    EXPECT_EQ(stageMetersPerUnit(*stage), 1.0);
    // The setter writes to the root layer, so the value is visible there as well as through the
    // stage.
    EXPECT_EQ(stage->rootLayer()->upAxis(), Token("Z"));
}

TEST(Primvars, IndexedPrimvarsFlattenByElementAndLeaveWithTheirIndices) {
    auto stage = Stage::createInMemory();
    Mesh mesh = Mesh::define(*stage, path("/Mesh"));
    PrimvarsApi primvars(mesh.prim());
    auto st = primvars.createPrimvar("st", {ValueKind::Vec2f, Role::TexCoord, true}, Token("faceVarying"));
    ASSERT_TRUE(st.ok()) << st.error();
    ASSERT_TRUE(st->set(Value::array(std::vector<Vec2f>{{{0, 0}}, {{1, 0}}, {{1, 1}}})).ok());
    ASSERT_TRUE(st->setIndices(Array<std::int32_t>(std::vector<std::int32_t>{2, 0, 0, 1})).ok());
    // The name may be given with or without the "primvars:" prefix. The empty interpolation token
    // leaves the fallback "constant", and the 2 makes each element a pair of values.
    auto pairs = primvars.createPrimvar("primvars:pairs", {ValueKind::Float, Role::None, true}, {}, 2);
    ASSERT_TRUE(pairs->set(Value::array(std::vector<float>{1, 2, 3, 4})).ok());
    ASSERT_TRUE(pairs->setIndices(Array<std::int32_t>(std::vector<std::int32_t>{1, 0})).ok());

    EXPECT_EQ(*st->interpolation(), Token("faceVarying"));
    EXPECT_EQ(*pairs->interpolation(), Token("constant"));
    EXPECT_EQ(*pairs->elementSize(), 2);
    // Indices 2, 0, 0, 1 pick (1,1), (0,0), (0,0) and (1,0), so the flattened array has the length
    // of the indices, not of the values.
    EXPECT_EQ(st->computeFlattened()->getArray<Vec2f>()->toVector(),
              (std::vector<Vec2f>{{{1, 1}}, {{0, 0}}, {{0, 0}}, {{1, 0}}}));
    // Indices count whole elements: 1 picks the second pair {3, 4} and 0 the first pair {1, 2}.
    EXPECT_EQ(pairs->computeFlattened()->getArray<float>()->toVector(), (std::vector<float>{3, 4, 1, 2}));
    // Three values allow indices 0 to 2. Setting index 3 succeeds; the error appears when the
    // primvar is flattened.
    ASSERT_TRUE(st->setIndices(Array<std::int32_t>(std::vector<std::int32_t>{3})).ok());
    EXPECT_FALSE(st->computeFlattened().ok()) << "an index past the values";

    std::vector<std::string> names;
    // Held in a named variable so that the list outlives the loop over it.
    const auto all = primvars.primvars();
    for (const Primvar& primvar : *all)
        names.push_back(primvar.primvarName());
    // Names come back without their prefix and in sorted order, though "st" was created first. The
    // indices attribute is not listed as a primvar.
    EXPECT_EQ(names, (std::vector<std::string>{"pairs", "st"}));
    EXPECT_TRUE(*primvars.hasPrimvar("st"));
    EXPECT_TRUE(*primvars.hasPrimvar("primvars:st"));
    EXPECT_FALSE(*primvars.hasPrimvar("st:indices"));

    // Removal takes the indices attribute along. Removing a primvar that is already gone gives
    // false, not an error.
    EXPECT_TRUE(*primvars.removePrimvar("primvars:st"));
    EXPECT_FALSE(mesh.prim().attribute("primvars:st:indices").valid());
    EXPECT_FALSE(*primvars.removePrimvar("st"));
}

TEST(Shading, SurfaceSourcesPreferTheirRenderContextAndFallBackToTheUniversalOutput) {
    auto stage = Stage::createInMemory();
    Material material = Material::define(*stage, path("/Looks/Red"));
    Shader preview = Shader::define(*stage, path("/Looks/Red/Preview"));
    ASSERT_TRUE(preview.setShaderId(Token("UsdPreviewSurface")).ok());
    auto surface = preview.createOutput("surface", {ValueKind::Token, Role::None, false});
    ASSERT_TRUE(connectToSource(*material.createSurfaceOutput(), *surface).ok());
    auto diffuse = preview.createInput("diffuseColor", {ValueKind::Vec3f, Role::Color, false});
    Shader texture = Shader::define(*stage, path("/Looks/Red/Texture"));
    auto rgb = texture.createOutput("rgb", {ValueKind::Vec3f, Role::None, false});
    ASSERT_TRUE(connectToSource(*diffuse, *rgb).ok());

    // No "mtlx" output exists yet, so the request falls back to the universal surface output.
    auto source = material.computeSurfaceSource(Token("mtlx"));
    // Two layers to check: ok() says the lookup worked, has_value() says it found a source.
    ASSERT_TRUE(source.ok() && source->has_value());
    EXPECT_EQ((*source)->source.path(), path("/Looks/Red/Preview"));
    EXPECT_EQ((*source)->sourceName, Token("surface"));
    EXPECT_EQ(*Shader((*source)->source).shaderId(), Token("UsdPreviewSurface"));
    auto fromTexture = connectedSource(*diffuse);
    ASSERT_TRUE(fromTexture->has_value());
    // The source is reported as the output attribute on the texture shader, with its "outputs:"
    // namespace in the path.
    EXPECT_EQ((*fromTexture)->attribute().path(), path("/Looks/Red/Texture.outputs:rgb"));
    EXPECT_EQ(preview.inputs()->size(), 1u);

    Shader other = Shader::define(*stage, path("/Looks/Red/Other"));
    auto otherSurface = other.createOutput("surface", {ValueKind::Token, Role::None, false});
    // A context's own output wins for that context only; the universal request still finds
    // Preview.
    ASSERT_TRUE(connectToSource(*material.createSurfaceOutput(Token("mtlx")), *otherSurface).ok());
    EXPECT_EQ((*material.computeSurfaceSource(Token("mtlx")))->source.path(), path("/Looks/Red/Other"));
    EXPECT_EQ((*material.computeSurfaceSource())->source.path(), path("/Looks/Red/Preview"));
}

TEST(Shading, BoundMaterialsComeFromTheNearestBindingUnlessAnAncestorsIsStronger) {
    auto stage = Stage::createInMemory();
    Material red = Material::define(*stage, path("/Looks/Red"));
    Material blue = Material::define(*stage, path("/Looks/Blue"));
    Prim group = stage->definePrim(path("/World/Group"), Token("Xform"));
    Prim mesh = stage->definePrim(path("/World/Group/Mesh"), Token("Mesh"));
    Prim bare = stage->definePrim(path("/World/Group/Bare"), Token("Mesh"));
    MaterialBinding groupBinding(group);
    ASSERT_TRUE(groupBinding.apply().ok());
    ASSERT_TRUE(groupBinding.bind(red).ok());
    ASSERT_TRUE(MaterialBinding(mesh).bind(blue).ok());
    EXPECT_TRUE(*group.hasApiSchema(Token("MaterialBindingAPI")));
    // An empty value means that nothing is authored for the strength.
    EXPECT_TRUE(group.relationship("material:binding").metadata(Token("bindMaterialAs"))->empty())
        << "the fallback strength is not authored";

    // Mesh has a binding of its own, which beats the group's; Bare has none and takes red from the
    // group.
    EXPECT_EQ(MaterialBinding(mesh).computeBoundMaterial()->prim().path(), path("/Looks/Blue"));
    EXPECT_EQ(MaterialBinding(bare).computeBoundMaterial()->prim().path(), path("/Looks/Red"));
    // Binding the same material again with the other strength changes only who wins: the group's
    // red now overrides the mesh's own blue.
    ASSERT_TRUE(groupBinding.bind(red, BindingStrength::StrongerThanDescendants).ok());
    EXPECT_EQ(MaterialBinding(mesh).computeBoundMaterial()->prim().path(), path("/Looks/Red"));

    ASSERT_TRUE(MaterialBinding(mesh).bind(blue, BindingStrength::WeakerThanDescendants, Token("preview")).ok());
    // Unbinding removes the relationship itself. Bare is then left with no binding on the way up,
    // which is a successful result holding an invalid prim.
    ASSERT_TRUE(groupBinding.unbind().ok());
    EXPECT_FALSE(group.relationship("material:binding").valid());
    EXPECT_EQ(MaterialBinding(mesh).computeBoundMaterial(Token("preview"))->prim().path(), path("/Looks/Blue"));
    EXPECT_FALSE(MaterialBinding(bare).computeBoundMaterial()->prim().valid());
}

} // namespace
} // namespace usd

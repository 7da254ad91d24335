/*
 * Builds two layers through the authoring interface and gives the same layers as hand-written
 * `.usda` text, so that a test can set one form against the other. One layer is about values: a
 * single table of attributes feeds both its built form and its text. The other is about
 * composition arcs, and its two forms are written out separately, so a change to one has to be
 * repeated in the other. Three small texts supply the files that the arcs point to.
 */
#include "libs/usd/tests/LayerFixtures.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace usd::test {

namespace {

// One attribute of the `/Values` prim, in both forms. `literal` and `value` have to mean the same,
// and `name` has to be unique, since the cases all become properties of one prim.
struct AttributeCase {
    const char* name;
    const char* type;    ///< As `.usda` declares it.
    std::string literal; ///< The value as `.usda` writes it.
    Value value;
};

Half half(float value) {
    return Half::fromFloat(value);
}

// Gives first, first + step, and so on, computed in T itself: sequence<std::int32_t>(20, -5, 1000)
// runs from -5 to 18995. The first value, the step and the last value must all fit in T.
template <class T>
Value sequence(std::size_t count, T first, T step) {
    std::vector<T> values;
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(static_cast<T>(first + static_cast<T>(i) * step));
    return Value::array(std::move(values));
}

// The text counterpart of sequence, to be called with the same three numbers: (3, -5, 1000) gives
// `[-5, 995, 1995]`. It writes integers even where the array holds floats or doubles, so it suits
// whole-number sequences alone.
std::string sequenceText(std::size_t count, long long first, long long step) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ", " : "") + std::to_string(first + static_cast<long long>(i) * step);
    return text + "]";
}

// std::vector<bool> packs its elements into bits and has no `bool*` to offer, so the elements go
// into a plain shared array instead.
Value boolArray(std::initializer_list<bool> values) {
    std::shared_ptr<bool[]> owned(new bool[values.size()]);
    std::copy(values.begin(), values.end(), owned.get());
    // Taken before `owned` is moved from. Calling owned.get() among the arguments could yield
    // null, as their order of evaluation is not fixed.
    const bool* data = owned.get();
    return Value(Array<bool>(std::move(owned), data, values.size()));
}

// Sixteen or more integers are compressed in crate files; floats that are whole numbers, or few distinct ones, too.
constexpr std::size_t kCompressedCount = 20;

std::vector<AttributeCase> attributeCases() {
    // The matrices differ in kind: m2 is full, m3 has whole numbers on its diagonal and nothing
    // else, m4 is the identity with a changed last row, and `scale` is diagonal with a fraction in
    // it.
    Matrix2d m2;
    m2[0] = {1, 2};
    m2[1] = {3, 4};
    Matrix3d m3;
    m3[0] = {2, 0, 0};
    m3[1] = {0, 3, 0};
    m3[2] = {0, 0, 4};
    Matrix4d m4 = Matrix4d::identity();
    m4[3] = {4, 5, 6, 1};
    Matrix4d scale = Matrix4d::identity();
    scale[0][0] = 0.5;

    // Twenty floats with just two distinct values, neither of them whole. That makes them an array
    // of few distinct values without also being one of whole numbers, which `floatsWhole` covers.
    // The text grows in the same loop so that the two cannot drift apart.
    std::vector<float> table;
    std::string tableText = "[";
    for (std::size_t i = 0; i < kCompressedCount; ++i) {
        table.push_back(i % 2 ? 0.25f : 0.5f);
        tableText += std::string(i ? ", " : "") + (i % 2 ? "0.25" : "0.5");
    }
    tableText += "]";

    // Quaternions need care: the text puts the real part first, the C++ types put it last, so `(1,
    // 2, 3, 4)` is Quatd{{{2, 3, 4}}, 1}. Several numbers sit beyond a narrower type: -123456 does
    // not fit in 16 bits, 4000000000 exceeds the largest int, and the `uint64` is the largest
    // there is. Short arrays stand beside ones of kCompressedCount elements, and `emptyInts` has
    // none at all. A new case added here reaches both valueLayer and valueLayerText.
    return {
        {"b", "bool", "1", Value(true)},
        {"uc", "uchar", "200", Value(std::uint8_t{200})},
        {"i", "int", "-7", Value(std::int32_t{-7})},
        {"iWide", "int", "-123456", Value(std::int32_t{-123456})},
        {"ui", "uint", "4000000000", Value(std::uint32_t{4000000000u})},
        {"i64", "int64", "-12345678901", Value(std::int64_t{-12345678901})},
        {"i64Small", "int64", "-5", Value(std::int64_t{-5})},
        {"u64", "uint64", "18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
        {"h", "half", "0.5", Value(half(0.5f))},
        {"f", "float", "1.25", Value(1.25f)},
        {"d", "double", "0.1", Value(0.1)},
        {"dWhole", "double", "3", Value(3.0)},
        {"s", "string", "\"hello\"", Value(std::string("hello"))},
        {"t", "token", "\"tok\"", Value(Token("tok"))},
        {"a", "asset", "@/textures/wood.png@", Value(AssetPath{"/textures/wood.png", {}})},
        {"tc", "timecode", "5", Value(TimeCode{5})},
        {"m2", "matrix2d", "( (1, 2), (3, 4) )", Value(m2)},
        {"m3", "matrix3d", "( (2, 0, 0), (0, 3, 0), (0, 0, 4) )", Value(m3)},
        {"m4", "matrix4d", "( (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (4, 5, 6, 1) )", Value(m4)},
        {"m4Scale", "matrix4d", "( (0.5, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1) )", Value(scale)},
        {"qd", "quatd", "(1, 2, 3, 4)", Value(Quatd{{{2, 3, 4}}, 1})},
        {"qf", "quatf", "(0.5, 0.25, 0.125, 1)", Value(Quatf{{{0.25f, 0.125f, 1}}, 0.5f})},
        {"qh", "quath", "(1, 0.5, 0.25, 0.125)", Value(Quath{{{half(0.5f), half(0.25f), half(0.125f)}}, half(1)})},
        {"d2", "double2", "(1, 2)", Value(Vec2d{{1, 2}})},
        {"f2", "float2", "(0.5, 1.5)", Value(Vec2f{{0.5f, 1.5f}})},
        {"h2", "half2", "(1, 2)", Value(Vec2h{{half(1), half(2)}})},
        {"i2", "int2", "(100000, -3)", Value(Vec2i{{100000, -3}})},
        {"d3", "double3", "(0.1, 0.2, 0.3)", Value(Vec3d{{0.1, 0.2, 0.3}})},
        {"f3", "float3", "(1, 2, 3)", Value(Vec3f{{1, 2, 3}})},
        {"h3", "half3", "(0.5, 0.25, 2)", Value(Vec3h{{half(0.5f), half(0.25f), half(2)}})},
        {"i3", "int3", "(1, -2, 3)", Value(Vec3i{{1, -2, 3}})},
        {"d4", "double4", "(1, 2, 3, 4.5)", Value(Vec4d{{1, 2, 3, 4.5}})},
        {"f4", "float4", "(1, 2, 3, 4)", Value(Vec4f{{1, 2, 3, 4}})},
        {"h4", "half4", "(1, 2, 3, 0.5)", Value(Vec4h{{half(1), half(2), half(3), half(0.5f)}})},
        {"i4", "int4", "(1, 2, 3, 400)", Value(Vec4i{{1, 2, 3, 400}})},
        {"p", "point3f", "(1.5, 2, 3)", Value(Vec3f{{1.5f, 2, 3}})},
        {"c", "color3f", "(1, 0, 0)", Value(Vec3f{{1, 0, 0}})},
        {"bools", "bool[]", "[1, 0, 1]", boolArray({true, false, true})},
        {"ucs", "uchar[]", "[1, 2, 255]", Value::array<std::uint8_t>({1, 2, 255})},
        {"ints", "int[]", "[1, -2, 3]", Value::array<std::int32_t>({1, -2, 3})},
        {"intsLong", "int[]", sequenceText(kCompressedCount, -5, 1000),
         sequence<std::int32_t>(kCompressedCount, -5, 1000)},
        {"uintsLong", "uint[]", sequenceText(kCompressedCount, 7, 3), sequence<std::uint32_t>(kCompressedCount, 7, 3)},
        {"i64sLong", "int64[]", sequenceText(kCompressedCount, -10000000000, 3000000000),
         sequence<std::int64_t>(kCompressedCount, -10000000000, 3000000000)},
        {"u64sLong", "uint64[]", sequenceText(kCompressedCount, 1, 1), sequence<std::uint64_t>(kCompressedCount, 1, 1)},
        {"halves", "half[]", "[0.5, 1, 2]", Value::array<Half>({half(0.5f), half(1), half(2)})},
        {"floats", "float[]", "[0.5, 1.25, -3]", Value::array<float>({0.5f, 1.25f, -3})},
        {"floatsWhole", "float[]", sequenceText(kCompressedCount, -3, 2), sequence<float>(kCompressedCount, -3, 2)},
        {"floatsTable", "float[]", tableText, Value::array<float>(table)},
        {"doubles", "double[]", "[0.1, 0.2]", Value::array<double>({0.1, 0.2})},
        {"doublesWhole", "double[]", sequenceText(kCompressedCount, 1, 1), sequence<double>(kCompressedCount, 1, 1)},
        {"strings", "string[]", "[\"a\", \"b c\"]", Value::array<std::string>({"a", "b c"})},
        {"tokens", "token[]", "[\"x\", \"y\"]", Value::array<Token>({Token("x"), Token("y")})},
        {"assets", "asset[]", "[@/a.png@, @/b.png@]",
         Value::array<AssetPath>({AssetPath{"/a.png", {}}, AssetPath{"/b.png", {}}})},
        {"points", "point3f[]", "[(0, 0, 0), (1, 0, 0), (0, 1, 0)]",
         Value::array<Vec3f>({Vec3f{{0, 0, 0}}, Vec3f{{1, 0, 0}}, Vec3f{{0, 1, 0}}})},
        {"normals", "normal3f[]", "[(0, 0, 1)]", Value::array<Vec3f>({Vec3f{{0, 0, 1}}})},
        {"st", "texCoord2f[]", "[(0, 0), (1, 0.5)]", Value::array<Vec2f>({Vec2f{{0, 0}}, Vec2f{{1, 0.5f}}})},
        {"colors", "color3f[]", "[(1, 0.5, 0.25)]", Value::array<Vec3f>({Vec3f{{1, 0.5f, 0.25f}}})},
        {"i3s", "int3[]", "[(1, 2, 3)]", Value::array<Vec3i>({Vec3i{{1, 2, 3}}})},
        {"d3s", "double3[]", "[(0.1, 0.2, 0.3)]", Value::array<Vec3d>({Vec3d{{0.1, 0.2, 0.3}}})},
        {"matrices", "matrix4d[]",
         "[( (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (4, 5, 6, 1) ), "
         "( (0.5, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1) )]",
         Value::array<Matrix4d>({m4, scale})},
        {"quats", "quatf[]", "[(1, 0, 0, 0), (0.5, 0.5, 0.5, 0.5)]",
         Value::array<Quatf>({Quatf{{{0, 0, 0}}, 1}, Quatf{{{0.5f, 0.5f, 0.5f}}, 0.5f}})},
        {"timecodes", "timecode[]", "[1, 2.5]", Value::array<TimeCode>({TimeCode{1}, TimeCode{2.5}})},
        {"emptyInts", "int[]", "[]", Value(Array<std::int32_t>())},
    };
}

AttributeSpec defineAttribute(PrimSpec prim, const char* name, const char* type, Variability variability = {}) {
    const std::optional<ValueTypeName> typeName = ValueTypeName::parse(type);
    // A misspelt type name is recorded as a failure of the running test, and the attribute is
    // still made, with an empty type. ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(typeName) << type;
    return prim.defineAttribute(name, typeName.value_or(ValueTypeName{}), variability);
}

// Used as the custom data of the value layer. kNestedDataText below says the same in text, so both
// must change together; the inner dictionary checks that nesting survives.
Dictionary nestedData() {
    return {{"ints", Value::array<std::int32_t>({1, 2, 3})},
            {"nested", Value(Dictionary{{"d", Value(0.1)}, {"t", Value(Token("tok"))}})},
            {"note", Value(std::string("text"))}};
}

// Holds just the entries, without the braces around them. It starts with a line break because it
// is appended directly after an opening brace.
constexpr const char* kNestedDataText = R"(
        int[] ints = [1, 2, 3]
        dictionary nested = {
            double d = 0.1
            token t = "tok"
        }
        string note = "text"
)";

} // namespace

// Each call builds a new layer, so a test may alter the one it gets, for instance to clear a field
// before comparing, without affecting others. What is authored here beyond the table has its
// counterpart in the fixed parts of valueLayerText.
std::shared_ptr<Layer> valueLayer() {
    auto layer = Layer::create("values.usda");
    layer->setDefaultPrim(Token("Values"));
    layer->setUpAxis(Token("Z"));
    layer->setMetersPerUnit(0.01);
    layer->setCustomLayerData(nestedData());

    PrimSpec prim = layer->definePrim(ScenePath("/Values"), Specifier::Def, Token("Xform"));
    prim.setField(fieldNames().customData, Value(Dictionary{{"count", Value(std::int32_t{3})}}));
    // setDefault gets the value as the table holds it, so its C++ type has to be the one that the
    // declared type stands for: a `double` attribute needs Value(3.0), not Value(3).
    for (const AttributeCase& attribute : attributeCases())
        defineAttribute(prim, attribute.name, attribute.type).setDefault(attribute.value);

    AttributeSpec colors = defineAttribute(prim, "primvars:displayColor", "color3f[]");
    colors.setDefault(Value::array<Vec3f>({Vec3f{{1, 0, 0}}, Vec3f{{0, 1, 0}}}));
    colors.setInterpolation(Token("vertex"));
    colors.setElementSize(1);
    defineAttribute(prim, "order", "token[]", Variability::Uniform)
        .setDefault(Value::array<Token>({Token("xformOp:translate")}));
    // A block is an authored value that says there is none. It is written `None` and differs from
    // an attribute with no default at all.
    defineAttribute(prim, "blocked", "float").setDefault(Value::block());
    AttributeSpec animated = defineAttribute(prim, "animated", "float3");
    animated.setTimeSamples({{0.0, Value(Vec3f{{1, 2, 3}})}, {10.0, Value(Vec3f{{4, 5, 6}})}});
    AttributeSpec sparse = defineAttribute(prim, "sparse", "double");
    // The block sits between two real samples, so it has to be kept as a sample of its own at time
    // 2; the last sample tests a time that is not a whole number.
    sparse.setTimeSamples({{1.0, Value(2.5)}, {2.0, Value::block()}, {3.5, Value(-1.0)}});
    return layer;
}

std::string valueLayerText() {
    std::string text = R"(#usda 1.0
(
    customLayerData = {)";
    // The text ends with a line break of its own, so the closing brace that is appended next
    // stands on a fresh line.
    text += kNestedDataText;
    text += R"(    }
    defaultPrim = "Values"
    metersPerUnit = 0.01
    upAxis = "Z"
)

def Xform "Values" (
    customData = {
        int count = 3
    }
)
{
)";
    // Writes one declaration per case, in table order: the case `i` becomes `int i = -7`, indented
    // by four spaces. Nothing is quoted here, so a literal has to bring its own quotes, brackets
    // or `@` signs.
    for (const AttributeCase& attribute : attributeCases())
        text += std::string("    ") + attribute.type + " " + attribute.name + " = " + attribute.literal + "\n";
    text += R"(    color3f[] primvars:displayColor = [(1, 0, 0), (0, 1, 0)] (
        elementSize = 1
        interpolation = "vertex"
    )
    uniform token[] order = ["xformOp:translate"]
    float blocked = None
    float3 animated.timeSamples = {
        0: (1, 2, 3),
        10: (4, 5, 6),
    }
    double sparse.timeSamples = {
        1: 2.5,
        2: None,
        3.5: -1,
    }
}
)";
    return text;
}

// Between them, the prims here carry sublayers, references, payloads, inherits, specializes,
// variants, a relationship and a connection. The relative asset paths name files whose texts are
// given at the end, so a test that opens the layer for composition has to write them beside it
// under just these names.
std::shared_ptr<Layer> arcLayer() {
    auto layer = Layer::create("arcs.usda");
    layer->setDefaultPrim(Token("World"));
    // The paths and the offsets are parallel lists; the first offset belongs to the first path.
    // LayerOffset{10, 2} is an offset of 10 and a scale of 2.
    layer->setSubLayers({"./arcs-sub.usda"}, {LayerOffset{10, 2}});
    layer->setDocumentation("arcs of every kind");

    PrimSpec world = layer->definePrim(ScenePath("/World"), Specifier::Def, Token("Xform"));
    world.setKind(Token("assembly"));

    PrimSpec model = world.defineChild("Model", Specifier::Def, Token("Xform"));
    ListOp<Reference> references;
    // The first reference names its prim. The second leaves the path empty and so means the
    // default prim of `arcs-ref.usda`, which is why that text has to declare one. LayerOffset{1,
    // 1} appears in the text as `(offset = 1)`, as a scale of 1 is the default.
    references.prependedItems = {Reference{"./arcs-ref.usda", ScenePath("/Asset"), LayerOffset{1, 1}, {}},
                                 Reference{"./arcs-ref.usda", ScenePath(), {}, {}}};
    // An empty asset path makes this an internal reference, to a prim of this same layer; the text
    // writes it as a bare `</Prototypes/Box>`.
    references.appendedItems = {Reference{"", ScenePath("/Prototypes/Box"), {}, {}}};
    model.setReferences(references);
    model.setPayloads(ListOp<Payload>::makePrepended({Payload{"./arcs-payload.usda", ScenePath(), {}}}));
    model.setInherits(ListOp<ScenePath>::makePrepended({ScenePath("/_class_Model")}));
    // An explicit list replaces weaker opinions where a prepended one adds to them. The text shows
    // the difference by having no `prepend` in front of `specializes`.
    model.setSpecializes(ListOp<ScenePath>::makeExplicit({ScenePath("/Prototypes/Base")}));
    ListOp<Token> schemas;
    schemas.prependedItems = {Token("MaterialBindingAPI")};
    // A deleted item is an opinion in its own right: it removes the schema from weaker layers, so
    // it has to be stored although nothing here applies that schema.
    schemas.deletedItems = {Token("GeomModelAPI")};
    model.setApiSchemas(schemas);
    model.setInstanceable(true);
    model.setActive(true);
    model.setDisplayName("The model");
    model.setVariantSelection("look", "red");
    VariantSetSpec look = model.defineVariantSet("look");
    // The set's name is authored apart from the set itself: the specs under `look` hold the
    // variants, while this list makes the set take part in composition. The text likewise has both
    // `variantSets` and a `variantSet` block.
    model.setVariantSetNames(ListOp<std::string>::makePrepended({"look"}));
    // Left without contents on purpose in both forms: an empty variant still has a spec, which
    // must not get lost.
    look.defineVariant("blue");
    PrimSpec red = look.defineVariant("red");
    // Authored on the variant, not on `Model`, so the colour counts just while `red` is selected.
    defineAttribute(red, "primvars:displayColor", "color3f[]").setDefault(Value::array<Vec3f>({Vec3f{{1, 0, 0}}}));

    RelationshipSpec binding = world.defineRelationship("material:binding");
    binding.setTargets(ListOp<ScenePath>::makeExplicit({ScenePath("/World/Looks/Red")}));
    // USD's text reader authors every relationship as uniform; without the field, crate readers take it as varying.
    binding.setVariability(Variability::Uniform);
    PrimSpec looks = world.defineChild("Looks", Specifier::Def, Token("Scope"));
    PrimSpec material = looks.defineChild("Red", Specifier::Def, Token("Material"));
    PrimSpec shader = material.defineChild("Surface", Specifier::Def, Token("Shader"));
    defineAttribute(shader, "info:id", "token", Variability::Uniform).setDefault(Value(Token("UsdPreviewSurface")));
    // Declared with a type and no value, which is enough for it to serve as the target of the
    // connection below.
    defineAttribute(shader, "outputs:surface", "token");
    // Has a connection and no default. The target is the path of a property, with the prim and the
    // attribute joined by a dot.
    defineAttribute(material, "outputs:surface", "token")
        .setConnections(ListOp<ScenePath>::makeExplicit({ScenePath("/World/Looks/Red/Surface.outputs:surface")}));

    PrimSpec prototypes = layer->definePrim(ScenePath("/Prototypes"), Specifier::Class);
    prototypes.defineChild("Box", Specifier::Def, Token("Cube"));
    // Has a specifier but no type, as `def "Base"` in the text; the type must stay absent rather
    // than be read back as some default.
    prototypes.defineChild("Base", Specifier::Def);
    layer->definePrim(ScenePath("/_class_Model"), Specifier::Class);
    PrimSpec over = layer->definePrim(ScenePath("/Tweaks"), Specifier::Over);
    // `Model` authors the same field as true, so the layer holds both values of it.
    over.setActive(false);
    return layer;
}

// The hand-written form of arcLayer. Prims and properties keep the order in which arcLayer defines
// them, which matters when the two are compared as printed text. The relationship carries no
// `uniform` keyword although arcLayer sets that variability, because the text reader supplies it.
std::string arcLayerText() {
    return R"(#usda 1.0
(
    defaultPrim = "World"
    doc = "arcs of every kind"
    subLayers = [
        @./arcs-sub.usda@ (offset = 10; scale = 2)
    ]
)

def Xform "World" (
    kind = "assembly"
)
{
    rel material:binding = </World/Looks/Red>

    def Xform "Model" (
        active = true
        prepend apiSchemas = ["MaterialBindingAPI"]
        delete apiSchemas = ["GeomModelAPI"]
        displayName = "The model"
        prepend inherits = </_class_Model>
        instanceable = true
        prepend payload = @./arcs-payload.usda@
        prepend references = [
            @./arcs-ref.usda@</Asset> (offset = 1),
            @./arcs-ref.usda@
        ]
        append references = </Prototypes/Box>
        specializes = </Prototypes/Base>
        variants = {
            string look = "red"
        }
        prepend variantSets = "look"
    )
    {
        variantSet "look" = {
            "blue" {
            }
            "red" {
                color3f[] primvars:displayColor = [(1, 0, 0)]
            }
        }
    }

    def Scope "Looks"
    {
        def Material "Red"
        {
            token outputs:surface.connect = </World/Looks/Red/Surface.outputs:surface>

            def Shader "Surface"
            {
                uniform token info:id = "UsdPreviewSurface"
                token outputs:surface
            }
        }
    }
}

class "Prototypes"
{
    def Cube "Box"
    {
    }

    def "Base"
    {
    }
}

class "_class_Model"
{
}

over "Tweaks" (
    active = false
)
{
}
)";
}

// The target of both references to `arcs-ref.usda`. `Asset` has to keep its name for the one that
// spells out the path, and has to stay the default prim for the one that does not.
std::string arcReferencedText() {
    return R"(#usda 1.0
(
    defaultPrim = "Asset"
)

def Xform "Asset"
{
    def Mesh "Geom"
    {
    }
}
)";
}

// Needs no default prim, since a sublayer contributes its whole contents and not a single prim.
std::string arcSublayerText() {
    return R"(#usda 1.0

def "FromSublayer"
{
}
)";
}

// The payload in arcLayer names no prim, so it finds `Payload` through the `defaultPrim` given
// here.
std::string arcPayloadText() {
    return R"(#usda 1.0
(
    defaultPrim = "Payload"
)

def Xform "Payload"
{
}
)";
}

} // namespace usd::test

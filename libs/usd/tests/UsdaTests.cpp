/*
 * Reads and writes the text form of single layers, without composing them. Some tests compare
 * fixture files with literal values, others write a layer, read the text again and require an
 * equal layer, and one feeds damaged text and looks for the right error. layerDifferences gives an
 * empty string for layers that agree, so round trips compare with "" and print the difference when
 * they fail. Comparisons go down to the bits where == would hide a difference, as with the sign of
 * a zero.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/tests/Fixtures.h"

namespace usd {
namespace {

using testing::fixturePath;

// Gives the layer as authored, with sublayers, references and variants left unresolved. After a
// failed read it returns an empty layer, so callers can dereference the result.
std::shared_ptr<Layer> readFixture(std::string_view name) {
    auto layer = readUsdaFile(fixturePath(name));
    EXPECT_TRUE(layer) << layer.error();
    return layer ? *layer : Layer::create();
}

// Two checks per fixture: the layer read back equals the first one, and writing it again gives the
// same text, so the output is stable after one round. The fixture's own text is not compared, so
// its layout and comments may differ from what the writer produces.
TEST(Usda, EveryFixtureReadsBackAsItWasWritten) {
    for (std::string_view name : testing::usdaFixtures) {
        const auto layer = readFixture(name);
        const std::string text = writeUsda(*layer);
        auto again = readUsda(text, layer->identifier());
        ASSERT_TRUE(again) << name << ": " << again.error() << "\n" << text;
        EXPECT_EQ(testing::layerDifferences(*layer, **again), "") << name << "\n" << text;
        EXPECT_EQ(writeUsda(**again), text) << name;
    }
}

TEST(Usda, ReadsEveryValueTypeWithItsExactValue) {
    auto layer = readFixture("values.usda");
    PrimSpec prim = layer->prim(ScenePath("/Values"));
    ASSERT_TRUE(prim);
    // Returns the default value by copy, so each check below asks the layer afresh. The checks
    // dereference the typed result directly; a value of another type is not handled gently.
    auto value = [&](std::string_view name) { return prim.attribute(name).defaultValue(); };

    EXPECT_EQ(*value("flag").get<bool>(), true);
    EXPECT_EQ(value("flags").getArray<bool>()->toVector(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(*value("byte").get<std::uint8_t>(), 255);
    // The integer checks sit at the ends of their ranges, where a parser that takes the wrong
    // width or negates after parsing would overflow.
    EXPECT_EQ(*value("integer").get<std::int32_t>(), INT32_MIN);
    EXPECT_EQ(*value("unsigned").get<std::uint32_t>(), UINT32_MAX);
    EXPECT_EQ(*value("wide").get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(*value("widest").get<std::uint64_t>(), UINT64_MAX);
    // As a half float, 0x3555 has exponent 13 and mantissa 341, thus (1 + 341/1024) * 2^-2, about
    // 0.33325, the closest half to one third.
    EXPECT_EQ(value("small").get<Half>()->bits, 0x3555);
    const auto smalls = *value("smalls").getArray<Half>();
    // The bits stand for the largest finite half, 65504, then negative zero, then the smallest
    // subnormal, 2^-24.
    EXPECT_EQ(smalls[0].bits, 0x7bff);
    EXPECT_EQ(smalls[1].bits, 0x8000);
    EXPECT_EQ(smalls[2].bits, 0x0001);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*value("single").get<float>()), std::bit_cast<std::uint32_t>(0.1f));
    const auto singles = *value("singles").getArray<float>();
    // Bit pattern 1 is the smallest subnormal float, about 1.4e-45; a reader that flushes
    // subnormals would give zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(singles[0]), 1u);
    EXPECT_EQ(singles[1], std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isinf(singles[2]) && singles[2] > 0 && std::isinf(singles[3]) && singles[3] < 0);
    // NaN is unequal to itself, so this cannot be an EXPECT_EQ.
    EXPECT_TRUE(std::isnan(singles[4]));
    EXPECT_EQ(*value("real").get<double>(), 0.1);
    const auto reals = *value("reals").getArray<double>();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(reals[0]), 1u);
    // Negative zero compares equal to zero, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(reals[2]));
    EXPECT_EQ(value("when").get<TimeCode>()->value, 12.5);
    EXPECT_EQ(*value("text").get<std::string>(), "quote \" backslash \\ tab \t");
    EXPECT_EQ(*value("name").get<Token>(), "tokenValue");
    EXPECT_EQ(value("file").get<AssetPath>()->authored, "./textures/a.png");
    EXPECT_EQ((*value("files").getArray<AssetPath>())[1].authored, "odd@name.png");
    EXPECT_EQ((*value("files").getArray<AssetPath>())[2].authored, "ends@@");
    // The first index is the row and the second the column, so this is the second entry of the
    // last row.
    EXPECT_EQ((*value("m4").get<Matrix4d>())[3][1], 6);
    EXPECT_EQ((*value("m2").get<Matrix2d>())[1][0], 3);
    const Quatf qf = *value("qf").get<Quatf>();
    EXPECT_EQ(qf.real, 0.70710677f);
    EXPECT_EQ(qf.imaginary[1], 0.70710677f);
    EXPECT_EQ((*value("i4").get<Vec4i>())[3], 4);
    EXPECT_EQ(value("h3").get<Vec3h>()->v[2].toFloat(), 3.0f);
    // The type name keeps the role and the array brackets, which the stored vectors alone would
    // not tell.
    EXPECT_EQ(prim.attribute("points").typeName()->text(), "point3f[]");
    EXPECT_EQ(prim.attribute("normals").interpolation(), "uniform");
    EXPECT_EQ(prim.attribute("primvars:displayOpacity").elementSize(), 2);
    EXPECT_EQ(prim.attribute("frame").typeName()->role, Role::Frame);
    // A blocked default is an authored opinion that there is no value, while an attribute without
    // a default holds no opinion at all. The next check covers the second case.
    EXPECT_TRUE(value("blocked").isBlock());
    EXPECT_FALSE(prim.attribute("noValue").hasDefault());
    EXPECT_TRUE(prim.attribute("customUniform").custom());
    EXPECT_EQ(prim.attribute("customUniform").variability(), Variability::Uniform);

    EXPECT_EQ(prim.relationship("empty").variability(), Variability::Uniform);
    // Asks for the field itself, since variability() returns an answer either way and would not
    // show whether one was authored.
    EXPECT_TRUE(prim.relationship("empty").hasField(fieldNames().variability));
    EXPECT_EQ(prim.relationship("moving").variability(), Variability::Varying);
    // An explicit empty list replaces weaker targets with none, so it must stay distinct from a
    // relationship that lists no targets.
    EXPECT_TRUE(prim.relationship("empty").targets().isExplicit);
    EXPECT_TRUE(prim.relationship("empty").targets().explicitItems.empty());
    EXPECT_EQ(prim.relationship("targets").targets().explicitItems,
              (std::vector{ScenePath("/Values.flag"), ScenePath("/Values/Child")}));
    const RelationshipSpec binding = prim.relationship("material:binding");
    EXPECT_EQ(binding.targets().prependedItems, (std::vector{ScenePath("/Looks/Red")}));
    EXPECT_EQ(*binding.fieldAs<Token>(Token("bindMaterialAs")), "strongerThanDescendants");

    PrimSpec child = prim.child("Child");
    EXPECT_EQ(child.active(), false);
    EXPECT_EQ(child.instanceable(), false);
    EXPECT_EQ(child.fieldAs<Permission>(Token("permission")), Permission::Private);
    EXPECT_EQ(*layer->pseudoRoot().fieldAs<std::string>(Token("comment")),
              "A layer holding a value of every type that attributes take.");
    // The property order is that of the file, where flag comes first.
    EXPECT_EQ(prim.propertyNames().front(), "flag");
}

TEST(Usda, ReadsCompositionArcsAndLayerMetadata) {
    auto root = readFixture("sublayers/root.usda");
    EXPECT_EQ(root->subLayerPaths(), (std::vector<std::string>{"./layers/strong.usda", "layers/weak.usda"}));
    // The first number is the offset and the second the scale. The sublayer after it has no offset
    // written and must come out as the identity, so that the two lists stay in step by index.
    EXPECT_EQ(root->subLayerOffsets()[0], (LayerOffset{10, 2}));
    EXPECT_TRUE(root->subLayerOffsets()[1].isIdentity());
    EXPECT_EQ(root->upAxis(), "Z");
    EXPECT_EQ(root->metersPerUnit(), 0.01);
    EXPECT_EQ(root->defaultPrim(), "World");
    EXPECT_EQ(root->documentation(), "A root layer over two sublayers; the first is the stronger.");

    auto scene = readFixture("references/scene.usda");
    const auto stack = scene->prim(ScenePath("/Scene/Stack")).references().prependedItems;
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].assetPath, "./assets/furniture.usda");
    EXPECT_EQ(stack[0].primPath.text(), "/Library/Chair");
    EXPECT_EQ(stack[0].layerOffset.offset, 24);
    // An empty asset path makes the reference internal: the prim path is looked up in the same
    // layer stack.
    EXPECT_TRUE(stack[1].assetPath.empty());
    EXPECT_EQ(stack[1].primPath.text(), "/Scene/Parts/Leg");
    // An empty prim path stands for the default prim of the referenced file.
    EXPECT_TRUE(scene->prim(ScenePath("/Scene/Table")).references().prependedItems[0].primPath.empty());
    // An internal arc to the default prim, with an offset, writes and reads back.
    PrimSpec table = scene->prim(ScenePath("/Scene/Table"));
    // Both the asset path and the prim path are empty here, so the scale of 0.5 is the only thing
    // the text has to carry besides the arc itself. This changes the layer in memory, and the
    // payload check below reads that same layer.
    table.setReferences(ListOp<Reference>::makePrepended({Reference{.layerOffset = {.offset = 0, .scale = 0.5}}}));
    auto rewritten = readUsda(writeUsda(*scene), scene->identifier());
    ASSERT_TRUE(rewritten) << rewritten.error();
    EXPECT_EQ(testing::layerDifferences(*scene, **rewritten), "");
    EXPECT_EQ(scene->prim(ScenePath("/Scene/Heavy")).payloads().prependedItems[0].primPath.text(), "/Heavy");

    auto variants = readFixture("variants.usda");
    PrimSpec car = variants->prim(ScenePath("/Car"));
    EXPECT_EQ(car.variantSelections(), (VariantSelectionMap{{"color", "red"}, {"lod", "low"}}));
    EXPECT_EQ(car.variantSetNames().prependedItems, (std::vector<std::string>{"color", "lod"}));
    ASSERT_EQ(car.variantSets().size(), 2u);
    EXPECT_EQ(car.variantSet("color").variantNames(), (std::vector{Token("blue"), Token("red")}));
    PrimSpec red = car.variantSet("color").variant("red");
    // A variant's path is the prim path with the set and variant in braces. A child follows the
    // closing brace without a slash, as in the nested path below.
    EXPECT_EQ(red.path().text(), "/Car{color=red}");
    EXPECT_TRUE(red.child("Body").attribute("primvars:displayColor"));
    EXPECT_TRUE(variants->hasSpec(ScenePath("/Car{lod=low}Detail{finish=matte}.size")));

    auto inherits = readFixture("inherits.usda");
    EXPECT_EQ(inherits->prim(ScenePath("/Forest/Pine")).inherits().prependedItems,
              (std::vector{ScenePath("/_class_Tree")}));
    EXPECT_EQ(inherits->prim(ScenePath("/Forest/Pine")).specializes().prependedItems,
              (std::vector{ScenePath("/_class_Base")}));
    EXPECT_EQ(inherits->prim(ScenePath("/_class_Tree")).specifier(), Specifier::Class);

    auto looks = readFixture("materials/lib/looks.usda");
    EXPECT_EQ(looks->attribute(ScenePath("/Looks/Wood.outputs:surface")).connections().explicitItems,
              (std::vector{ScenePath("/Looks/Wood/Surface.outputs:surface")}));

    auto animated = readFixture("animated.usda");
    const TimeSamples samples = animated->attribute(ScenePath("/Spinner.xformOp:translate")).timeSamples();
    ASSERT_EQ(samples.size(), 3u);
    // The block at time 12 counts among the three samples: it is a key with no value, not a gap.
    EXPECT_TRUE(samples.at(12).isBlock());
    EXPECT_EQ(*samples.at(48).get<Vec3d>(), (Vec3d{{0, 5, 0}}));
    // The default is held apart from the time samples, so the animated attribute still has its
    // own.
    EXPECT_EQ(*animated->attribute(ScenePath("/Spinner.xformOp:translate")).defaultValue().get<Vec3d>(),
              (Vec3d{{0, 1, 0}}));

    auto dictionaries = readFixture("dictionaries.usda");
    const Dictionary data = dictionaries->customLayerData();
    // A reference into data, which therefore has to be a named copy that lives as long as the
    // checks do.
    const Dictionary& exported = *data.at("export").get<Dictionary>();
    EXPECT_EQ(*exported.at("subdivisions").get<std::int32_t>(), 2);
    EXPECT_EQ(*exported.at("nested").get<Dictionary>()->at("key with spaces").get<std::string>(), "value");
    // This is 2^53 + 1, which a double cannot hold; a reader that parsed integers through double
    // would return 9007199254740992.
    EXPECT_EQ(*dictionaries->prim(ScenePath("/Model")).customData().at("id").get<std::int64_t>(), 9007199254740993);
    EXPECT_EQ(*dictionaries->prim(ScenePath("/Model")).customData().at("note").get<std::string>(), "two\nlines");
    EXPECT_EQ(dictionaries->attribute(ScenePath("/Model.inputs:gain")).fieldAs<std::string>(fieldNames().displayName),
              "Gain");
}

// Checks that the writer prints enough digits for each number to come back as the same one, with
// hand-picked edge values and up to 20000 random ones per type.
TEST(Usda, FloatsAndDoublesReadBackBitForBit) {
    // The fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    // 16777217 is 2^24 + 1 and already rounds to 16777216 in the literal, so it tests a whole
    // number at the limit of float precision. 1e-45f becomes the smallest subnormal.
    std::vector<float> floats = {0.1f, -0.0f, 1e-45f, std::numeric_limits<float>::max(), 16777217.0f, 3.4e-38f};
    std::vector<double> doubles = {0.1, -0.0, 5e-324, std::numeric_limits<double>::max(), 1.0 / 3};
    for (int i = 0; i < 20000; ++i) {
        // Random bits, not random values in a range, spread the numbers over all exponents, from
        // subnormals to the largest.
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        double d = std::bit_cast<double>(random());
        // Infinities and NaNs are left out here; the text has no room for the many NaN bit
        // patterns this would produce.
        if (std::isfinite(f)) floats.push_back(f);
        if (std::isfinite(d)) doubles.push_back(d);
    }
    auto layer = Layer::create();
    PrimSpec prim = layer->definePrim(ScenePath("/P"));
    prim.defineAttribute("f", *ValueTypeName::parse("float[]")).setDefault(Value::array(floats));
    prim.defineAttribute("d", *ValueTypeName::parse("double[]")).setDefault(Value::array(doubles));
    auto again = readUsda(writeUsda(*layer), "again.usda");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(testing::layerDifferences(*layer, **again), "");
}

// Paths that hold '@' are written between triple delimiters, where up to two of them may end the path.
TEST(Usda, AssetPathsHoldingAtSignsReadBackAsTheyWereWritten) {
    // The runs of '@' vary in length and place: at the start, in the middle, at the end, and as
    // the whole path. A run of three inside the path would look like the closing delimiter, so it
    // needs an escape, and "x@@@@@" has such a run plus two more before the real end. The last
    // path adds a line break.
    const std::vector<AssetPath> paths = {{"odd@"},  {"odd@@"},  {"@lead"}, {"@@@"},     {"a@@@b"},
                                          {"x@@@@"}, {"x@@@@@"}, {"@"},     {"in@side"}, {"line\nbreak@"}};
    auto layer = Layer::create("assets.usda");
    layer->definePrim(ScenePath("/A"), Specifier::Def)
        .defineAttribute("files", *ValueTypeName::parse("asset[]"))
        .setDefault(Value::array(paths));
    const std::string text = writeUsda(*layer);
    auto again = readUsda(text, "assets.usda");
    ASSERT_TRUE(again) << again.error() << "\n" << text;
    const auto read = (*again)->prim(ScenePath("/A")).attribute("files").defaultValue().getArray<AssetPath>();
    ASSERT_TRUE(read);
    // Compares the list read back directly, so a path split or cut short at an '@' shows up with
    // the text that caused it.
    EXPECT_EQ(read->toVector(), paths) << text;
}

TEST(Usda, RefusesDamagedTextWithAnErrorNamingTheLine) {
    // Lists, prims and dictionaries each nest 10000 levels deep, since each can recurse in its own
    // way. The reader has to stop at a depth limit with an error before the recursion uses up the
    // stack.
    const std::string deep = "#usda 1.0\n(\n    other = " + std::string(10000, '[');
    std::string deepPrims = "#usda 1.0\n";
    for (int i = 0; i < 10000; ++i)
        deepPrims += "def \"A\" {\n";
    std::string deepDictionary = "#usda 1.0\n(\ncustomLayerData = ";
    for (int i = 0; i < 10000; ++i)
        deepDictionary += "{ dictionary d = ";
    const struct {
        std::string text;
        std::string_view error;
    } cases[] = {
        {"", "must start with"},
        {"#sdf 1.4.32\n", "must start with"},
        {"#usda 2.0\n", "unsupported usda version"},
        {deep, "nesting deeper"},
        {deepPrims, "nesting deeper"},
        {deepDictionary, "nesting deeper"},
        {"#usda 1.0\ndef \"A\" {\n    string s = \"open\n}\n", "line 3: line break in a string"},
        {"#usda 1.0\ndef \"A\" {\n    int i = 2147483648\n}\n", "invalid integer"},
        {"#usda 1.0\ndef \"A\" {\n    uchar c = -1\n}\n", "invalid integer"},
        {"#usda 1.0\ndef \"A\" {\n    float3 f = (1, 2)\n}\n", "expected ','"},
        {"#usda 1.0\ndef \"A\" {\n    frob f = 1\n}\n", "unknown type frob"},
        {"#usda 1.0\ndef \"A\" {\n    rel r = </a/>\n}\n", "invalid path"},
        {"#usda 1.0\ndef \"A\" {\n}\ndef \"A\" {\n}\n", "duplicate prim /A"},
        {"#usda 1.0\ndef \"1A\" {\n}\n", "invalid prim name"},
        {"#usda 1.0\ndef \"A\" {\n    int i = 1\n    int i = 2\n}\n", "duplicate attribute"},
        {"#usda 1.0\ndef \"A\" {\n    int i\n    rel i\n}\n", "already an attribute"},
        {"#usda 1.0\ndef \"A\" (\n    prepend active = true\n) {\n}\n", "not a list"},
        {"#usda 1.0\ndef \"A\" (\n    prepend references = None\n) {\n}\n", "explicit empty list"},
        {"#usda 1.0\ndef \"A\" {\n    asset a = @open\n}\n", "unterminated asset path"},
        {"#usda 1.0\n/* open comment", "unterminated comment"},
        {"#usda 1.0\ndef \"A\" {\n    double d = 1x\n}\n", "invalid number"},
        {"#usda 1.0\ndef \"A\" {\n", "expected a name"},
        {"#usda 1.0\ndef \"A\" { variantSet \"v\" = { \"\" { } } }\n", "invalid variant name"},
        {"#usda 1.0\n(\n    subLayers = [@a@ (offset = x)]\n)\n", "invalid number"},
        {"#usda 1.0\n(\n    documentation = 0.01\n)\n", "'documentation' is not metadata here"},
        {"#usda 1.0\ndef \"A\" (\n    primChildren = [\"B\"]\n) {\n}\n", "'primChildren' is not metadata here"},
        {"#usda 1.0\ndef \"A\" {\n    int i = 1 (\n        kind = \"x\"\n    )\n}\n", "'kind' is not metadata here"},
    };
    for (const auto& c : cases) {
        const auto result = readUsda(c.text, "bad.usda");
        // Prints only the first 80 characters, as the deeply nested texts would flood the log.
        ASSERT_FALSE(result) << c.text.substr(0, 80);
        // Searches for a part of the message, so its other words may change freely.
        EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
}

TEST(Usda, KeepsMetadataThatItDoesNotKnow) {
    const auto layer = readUsda(
        "#usda 1.0\ndef \"A\" (\n    myCount = 3\n    myRatio = 0.5\n    myName = \"n\"\n"
        "    myWords = [\"a\", \"b\"]\n) {\n}\n",
        "other.usda");
    ASSERT_TRUE(layer) << layer.error();
    PrimSpec prim = (*layer)->prim(ScenePath("/A"));
    // Without a known field to give the type, the literal decides: 3 becomes a 64-bit integer, 0.5
    // a double and "n" a string.
    EXPECT_EQ(*prim.fieldAs<std::int64_t>(Token("myCount")), 3);
    EXPECT_EQ(*prim.fieldAs<double>(Token("myRatio")), 0.5);
    EXPECT_EQ(*prim.fieldAs<std::string>(Token("myName")), "n");
    auto again = readUsda(writeUsda(**layer), "other.usda");
    ASSERT_TRUE(again);
    EXPECT_EQ(testing::layerDifferences(**layer, **again), "");

    // Lists of numbers keep their kind and the sign of a zero, whole numbers among them.
    auto numbers = Layer::create("numbers.usda");
    // All three numbers are whole. Written as 1, 0, 2 they would read back as integers and the
    // minus of the zero would be lost.
    numbers->definePrim(ScenePath("/A"), Specifier::Def).setField(Token("myNumbers"), std::vector<double>{1, -0.0, 2});
    auto numbersAgain = readUsda(writeUsda(*numbers), "numbers.usda");
    ASSERT_TRUE(numbersAgain) << numbersAgain.error();
    const auto readNumbers = (*numbersAgain)->prim(ScenePath("/A")).fieldAs<std::vector<double>>(Token("myNumbers"));
    ASSERT_TRUE(readNumbers) << writeUsda(*numbers);
    ASSERT_EQ(readNumbers->size(), 3u);
    EXPECT_TRUE(std::signbit((*readNumbers)[1])) << writeUsda(*numbers);

    // A namespaced name whose first part is a list edit's keyword is a name, as it is written.
    auto namespaced = Layer::create("namespaced.usda");
    namespaced->definePrim(ScenePath("/A"), Specifier::Def).setField(Token("prepend:count"), std::int64_t{4});
    const std::string namespacedText = writeUsda(*namespaced);
    auto namespacedAgain = readUsda(namespacedText, "namespaced.usda");
    ASSERT_TRUE(namespacedAgain) << namespacedAgain.error() << "\n" << namespacedText;
    EXPECT_EQ(testing::layerDifferences(*namespaced, **namespacedAgain), "") << namespacedText;

    // A known field holding a kind that its keyword cannot write is left out, so that the text still reads.
    auto odd = Layer::create();
    // The reader refuses documentation = 0.01, as a case in the damaged texts shows, so writing it
    // would make the whole layer unreadable. The upAxis beside it is well formed and has to
    // survive.
    odd->pseudoRoot().setField(fieldNames().documentation, 0.01);
    odd->pseudoRoot().setField(fieldNames().upAxis, Token("Z"));
    const std::string text = writeUsda(*odd);
    EXPECT_EQ(text.find("0.01"), std::string::npos) << text;
    // The type name holds spaces, so it cannot stand as a single name after the specifier.
    odd->definePrim(ScenePath("/P"), Specifier::Def, Token("Not a type"));
    odd->createSpec(ScenePath("/P.x"), SpecType::Attribute);
    odd->setField(ScenePath("/P.x"), fieldNames().typeName, Token("float7"));
    odd->setField(ScenePath("/P"), fieldNames().properties, Value(std::vector{Token("x"), Token("y")}));
    // A bare prepend is the keyword that starts a list edit, unlike the namespaced prepend:count
    // above.
    odd->setField(ScenePath("/P"), Token("prepend"), 2.0);
    // The type asks for four components while the values set below have three, both in the default
    // and in the sample at time 1.
    AttributeSpec mismatched =
        PrimSpec(odd.get(), ScenePath("/P")).defineAttribute("y", *ValueTypeName::parse("double4"));
    mismatched.setDefault(Vec3d{{1, 2, 3}});
    mismatched.setTimeSample(1, Vec3d{{1, 2, 3}});
    auto read = readUsda(writeUsda(*odd), "odd.usda");
    ASSERT_TRUE(read) << read.error() << "\n" << writeUsda(*odd);
    EXPECT_EQ((*read)->upAxis(), "Z");
    EXPECT_TRUE((*read)->prim(ScenePath("/P")));
    EXPECT_FALSE((*read)->attribute(ScenePath("/P.y")).hasDefault());
    // The mismatched default is dropped, but the mismatched sample comes back as a block, so its
    // time stays in the list.
    EXPECT_TRUE((*read)->attribute(ScenePath("/P.y")).timeSamples().at(1).isBlock());
    // What cannot be written is lost in the first round only; writing the layer read back gives
    // the same text again.
    EXPECT_EQ(writeUsda(**read), writeUsda(*odd));
}

} // namespace
} // namespace usd

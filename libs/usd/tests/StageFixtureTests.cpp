/*
 * Composes fixture files from disk into stages and compares what each stage reports, such as
 * values, child order, targets, bounds and diagnostics, with literals in the test. The helpers
 * take a property path as text, look it up on the stage, and record a failure and return a
 * fallback when the lookup yields nothing. The expected numbers are those of the fixture files, so
 * a fixture and its test have to change together. Three tests also flatten the stage and check the
 * layer that comes out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/schema/Xformable.h"
#include "libs/usd/stage/Stage.h"
#include "libs/usd/tests/Fixtures.h"

namespace usd {
namespace {

using testing::fixturePath;

ScenePath path(const char* text) {
    return ScenePath(text);
}

// Records a failure and hands back an empty in-memory stage when the file does not open, so
// callers can dereference the result without a check. EXPECT is used because the ASSERT macros
// return without a value, which a function with a result cannot do.
std::shared_ptr<Stage> openFixture(std::string_view name) {
    auto stage = Stage::open(fixturePath(name));
    EXPECT_TRUE(stage.ok()) << name << ": " << stage.error();
    return stage ? *stage : Stage::createInMemory();
}

// Splits the text at the property: "/World/Box.size" looks up the prim /World/Box and asks it for
// the attribute size. No time is passed, and a failed read gives an empty Value.
Value valueAt(const Stage& stage, const char* property) {
    const ScenePath propertyPath(property);
    Prim prim = stage.primAt(propertyPath.primPath());
    EXPECT_TRUE(prim.valid()) << property;
    auto value = prim.attribute(propertyPath.name()).get();
    EXPECT_TRUE(value.ok()) << property << ": " << value.error();
    return value ? *value : Value{};
}

// The fallback of -1 is a value that no test here expects, so a missing double also fails the
// caller's comparison.
double doubleAt(const Stage& stage, const char* property) {
    const Value value = valueAt(stage, property);
    EXPECT_TRUE(value.get<double>()) << property;
    return value.get<double>() ? *value.get<double>() : -1;
}

// Compares only element 0, so further colours in the array go unchecked.
Vec3f firstColourAt(const Stage& stage, const char* property) {
    auto colours = valueAt(stage, property).getArray<Vec3f>();
    EXPECT_TRUE(colours && !colours->empty()) << property;
    return colours && !colours->empty() ? (*colours)[0] : Vec3f{};
}

// Keeps the order in which the stage lists the children, so comparing with a vector checks order
// as well as names. The result of children() is dereferenced without a check, so the prim passed
// in has to be one that can list them.
std::vector<std::string> childNames(const Prim& prim) {
    std::vector<std::string> result;
    // Held in a local so that the list outlives the loop; before C++23, a range-for over a
    // dereferenced temporary would leave it dangling.
    const auto children = prim.children();
    for (const Prim& child : *children)
        result.push_back(child.name().str());
    return result;
}

// Returns the targets as the stage composes them, thus in the stage's namespace and not in that of
// the file that authored them.
std::vector<ScenePath> targetsOf(const Stage& stage, const char* property) {
    const ScenePath propertyPath(property);
    auto targets = stage.primAt(propertyPath.primPath()).relationship(propertyPath.name()).targets();
    EXPECT_TRUE(targets.ok()) << property;
    return targets ? *targets : std::vector<ScenePath>{};
}

TEST(StageFixtures, SublayersStackStrongestFirstAndNestTheirOwn) {
    auto stage = openFixture("sublayers/root.usda");
    EXPECT_EQ(doubleAt(*stage, "/World/Box.size"), 3);
    EXPECT_EQ(firstColourAt(*stage, "/World/Box.primvars:displayColor"), (Vec3f{{1, 0, 0}}));
    EXPECT_EQ(*stage->primAt(path("/World/Box")).typeName(), Token("Cube"));
    EXPECT_EQ(childNames(stage->primAt(path("/World"))), (std::vector<std::string>{"Box", "Ball", "FromDeepest"}));
    EXPECT_EQ(stage->defaultPrim().path(), path("/World"));
    // The root layer itself names two sublayers, strong and weak, so a count of four needs one
    // more that a sublayer brings in.
    EXPECT_EQ(stage->usedLayers().size(), 4u);
    EXPECT_TRUE(stage->diagnostics().empty()) << ::testing::PrintToString(stage->diagnostics());
}

TEST(StageFixtures, ReferencesAndPayloadsBringTheirPrimsWithTargetsMappedIntoTheStage) {
    auto stage = openFixture("references/scene.usda");
    EXPECT_EQ(childNames(stage->primAt(path("/Scene/Chair"))), (std::vector<std::string>{"Seat", "Back"}));
    EXPECT_EQ(*stage->primAt(path("/Scene/Chair")).kind(), Token("component"));
    // Inside the referenced file the target names a prim of that file; the stage has to report it
    // below the prim that holds the reference.
    EXPECT_EQ(targetsOf(*stage, "/Scene/Chair/Seat.support"), std::vector<ScenePath>{path("/Scene/Chair/Back")});
    EXPECT_EQ(doubleAt(*stage, "/Scene/Table/Top.size"), 2) << "the default prim of the referenced file";
    EXPECT_FALSE(stage->primAt(path("/Scene/Table/NotTheDefault")).valid());
    EXPECT_EQ(doubleAt(*stage, "/Scene/LegCopy.size"), 0.1);
    EXPECT_EQ(targetsOf(*stage, "/Scene/LegCopy.proxy"), std::vector<ScenePath>{path("/Scene/LegCopy/Tip")});
    // Stack prepends two references, one to a chair in another file and one to a leg in its own
    // layer, and its children are the union of both. Only their presence is checked, not their
    // order.
    const auto stacked = childNames(stage->primAt(path("/Scene/Stack")));
    for (const char* name : {"Seat", "Back", "Tip"})
        EXPECT_NE(std::ranges::find(stacked, name), stacked.end()) << name;
    EXPECT_EQ(*stage->primAt(path("/Scene/Heavy/Body")).typeName(), Token("Mesh")) << "payloads are loaded";

    auto world = localToWorld(stage->primAt(path("/Scene/Chair/Seat")));
    ASSERT_TRUE(world.ok());
    // Matrices follow USD's row-vector convention, so row 3 holds the translation and [3][0] is
    // its x.
    EXPECT_EQ((*world)[3][0], 2);
    EXPECT_TRUE(stage->diagnostics().empty()) << ::testing::PrintToString(stage->diagnostics());
}

TEST(StageFixtures, InheritsAndSpecializesReachEveryMemberAndClassesStayAbstract) {
    auto stage = openFixture("inherits.usda");
    EXPECT_EQ(firstColourAt(*stage, "/Forest/Oak/Crown.primvars:displayColor"), (Vec3f{{0, 0.5f, 0}}));
    EXPECT_EQ(firstColourAt(*stage, "/Forest/Pine/Crown.primvars:displayColor"), (Vec3f{{0, 0.3f, 0.1f}}));
    // Pine inherits /_class_Tree and specializes /_class_Base, so this string shows that the
    // specializes arc delivers values too.
    EXPECT_EQ(*valueAt(*stage, "/Forest/Pine.note").get<std::string>(), "from the base");
    EXPECT_EQ(*valueAt(*stage, "/Forest/Oak.xformOp:scale").get<Vec3d>(), (Vec3d{{1, 2, 1}}));
    EXPECT_TRUE(*stage->primAt(path("/_class_Tree")).isAbstract());
    std::vector<std::string> traversed;
    for (const Prim& prim : stage->traverse())
        traversed.push_back(prim.path().text());
    // Parents come before their children and siblings in order. The abstract class prims are
    // absent although primAt still finds them.
    EXPECT_EQ(traversed, (std::vector<std::string>{"/Forest", "/Forest/Oak", "/Forest/Oak/Crown", "/Forest/Pine",
                                                   "/Forest/Pine/Crown"}));
}

// In USD a class arc inside a referenced file also picks up the class of the same name on the
// referencing side, whose opinions are stronger. Both numbers have to come out of that combination
// on /User.
TEST(StageFixtures, ClassesNamedInsideAReferencedFileTakeTheStagesOpinionsOnThem) {
    auto stage = openFixture("composition/classes.usda");
    EXPECT_EQ(doubleAt(*stage, "/User.colour"), 2);
    EXPECT_EQ(doubleAt(*stage, "/User.size"), 5);
}

TEST(StageFixtures, VariantSelectionsChooseNestedVariantsAndFollowNewSelections) {
    auto stage = openFixture("variants.usda");
    EXPECT_EQ(firstColourAt(*stage, "/Car/Body.primvars:displayColor"), (Vec3f{{1, 0, 0}}));
    EXPECT_EQ(*stage->primAt(path("/Car/Detail")).typeName(), Token("Cube"));
    // This size comes from two levels of selection: the lod variant low holds Detail, whose own
    // finish variant matte authors it.
    EXPECT_EQ(doubleAt(*stage, "/Car/Detail.size"), 0.25);
    EXPECT_EQ(*stage->primAt(path("/Car")).variantSetNames(), (std::vector<std::string>{"color", "lod"}));

    // The fixture selects color red and lod low, which the checks above rely on, so the edits have
    // to come after them. The same handle serves both edits, so it must stay usable after the
    // first one recomposes the prim. The checks below look the prims up again by path.
    Prim car = stage->primAt(path("/Car"));
    ASSERT_TRUE(car.setVariantSelection("lod", "high").ok());
    ASSERT_TRUE(car.setVariantSelection("color", "blue").ok());
    EXPECT_EQ(*stage->primAt(path("/Car/Detail")).typeName(), Token("Sphere"));
    EXPECT_EQ(firstColourAt(*stage, "/Car/Body.primvars:displayColor"), (Vec3f{{0, 0, 1}}));
}

TEST(StageFixtures, NestedInstancesSharePrototypesAndBoundTheirGeometry) {
    auto stage = openFixture("instancing/scene.usda");
    auto prototypes = stage->prototypes();
    ASSERT_EQ(prototypes.size(), 2u) << "the grove's, and the tree's inside it";
    Prim forestA = stage->primAt(path("/World/Forest_A"));
    Prim forestB = stage->primAt(path("/World/Forest_B"));
    EXPECT_TRUE(*forestA.isInstance());
    EXPECT_EQ(forestA.prototype()->path(), forestB.prototype()->path());
    EXPECT_FALSE(*stage->primAt(path("/World/Lonely")).isInstance()) << "instanceable without arcs";
    EXPECT_EQ(childNames(stage->primAt(path("/World/Lonely"))), std::vector<std::string>{"NoArcs"});
    EXPECT_FALSE(*stage->primAt(path("/World/Hidden")).isActive());

    // The path passes through two instances, Forest_B and Tree_2 inside it, so the trunk is a
    // proxy for a prim in a prototype. Its world transform must follow the path asked for, giving
    // x = 9 for this occurrence, and not the prototype's own place.
    Prim trunk = stage->primAt(path("/World/Forest_B/Tree_2/Trunk"));
    ASSERT_TRUE(trunk.valid());
    EXPECT_TRUE(*trunk.isInstanceProxy());
    EXPECT_EQ((*localToWorld(trunk))[3][0], 9);

    auto bound = computeWorldBound(stage->primAt(path("/World")));
    ASSERT_TRUE(bound.ok()) << bound.error();
    // The bounds are compared exactly, which works because halves such as -1.5 and 11.5 have an
    // exact binary form.
    EXPECT_EQ(bound->range.min, (Vec3d{{-1.5, 0, -0.5}}));
    EXPECT_EQ(bound->range.max, (Vec3d{{11.5, 2, 0.5}}));

    auto flat = stage->flatten();
    // The tree's prototype, nested in the grove's, comes first.
    PrimSpec tree = flat->prim(path("/Flattened_Prototype_2/Tree_1"));
    ASSERT_TRUE(tree) << "the grove's prototype holds the trees";
    // A Reference with only a prim path points into the same layer, so the flattened instance
    // finds its prototype without another file. The comparison looks at the added items, so
    // writing the arc as prepended would fail here.
    EXPECT_EQ(tree.references().addedItems,
              std::vector<Reference>{Reference{.primPath = path("/Flattened_Prototype_1")}});
    EXPECT_TRUE(flat->prim(path("/Flattened_Prototype_1/Trunk")));
    EXPECT_FALSE(flat->prim(path("/World/Hidden"))) << "inactive prims are dropped";
    EXPECT_TRUE(flat->prim(path("/World/Lonely/NoArcs")));
}

// Walks from the floor to its material, the surface shader and the texture. Each step dereferences
// the result of the one before, hence the ASSERTs; ok() tells that the lookup had no error,
// has_value() that it found a source.
TEST(StageFixtures, ShadingThroughAReferenceResolvesBindingsConnectionsAndTexturesAtTheirLayer) {
    auto stage = openFixture("materials/scene.usda");
    Prim floor = stage->primAt(path("/World/Floor"));
    auto material = MaterialBinding(floor).computeBoundMaterial();
    ASSERT_TRUE(material.ok() && material->valid());
    EXPECT_EQ(material->prim().path(), path("/World/Looks/Wood"));
    auto surface = material->computeSurfaceSource();
    ASSERT_TRUE(surface.ok() && surface->has_value());
    Shader preview((*surface)->source);
    EXPECT_EQ(preview.prim().path(), path("/World/Looks/Wood/Surface"));
    auto diffuse = connectedSource(preview.input("diffuseColor"));
    ASSERT_TRUE(diffuse.ok() && diffuse->has_value());
    Shader texture((*diffuse)->source);
    EXPECT_EQ(*texture.shaderId(), Token("UsdUVTexture"));

    const Value file = *texture.input("file").get();
    ASSERT_TRUE(file.get<AssetPath>());
    // The scene lies in materials/ and the authoring layer in materials/lib/, so
    // "./textures/wood.png" must resolve to materials/lib/textures/wood.png, not
    // materials/textures/wood.png. weakly_canonical also accepts a path whose last parts do not
    // exist.
    const std::string expected =
        std::filesystem::weakly_canonical(fixturePath("materials/lib/textures/wood.png")).string();
    EXPECT_EQ(file.get<AssetPath>()->authored, "./textures/wood.png");
    EXPECT_EQ(file.get<AssetPath>()->resolved, expected) << "anchored at the layer that authored it";

    auto flat = stage->flatten();
    auto flatFile = flat->attribute(path("/World/Looks/Wood/Texture.inputs:file"));
    ASSERT_TRUE(flatFile);
    EXPECT_EQ(flatFile.defaultValue().get<AssetPath>()->authored, expected) << "flattened asset paths are absolute";
    EXPECT_EQ(flat->attribute(path("/World/Looks/Wood/Texture.inputs:file")).fieldAs<Token>(fieldNames().colorSpace),
              Token("sRGB"));
    EXPECT_EQ(flat->relationship(path("/World/Floor.material:binding")).targets().explicitItems,
              std::vector<ScenePath>{path("/World/Looks/Wood")});
    // The library layer authors this connection as /Looks/Wood/Surface.outputs:surface; flattening
    // has to rewrite it under /World, or it would name nothing in the new layer.
    EXPECT_EQ(flat->attribute(path("/World/Looks/Wood.outputs:surface")).connections().explicitItems,
              std::vector<ScenePath>{path("/World/Looks/Wood/Surface.outputs:surface")});
}

// A layer offset maps a layer time to a stage time as time * scale + offset; an offset of 10 with
// scale 2 moves 5 to 20. The samples are looked up by exact time, so the mapped keys must hit
// these numbers.
TEST(StageFixtures, LayerOffsetsOfSublayersAndReferencesMoveTimeSamples) {
    auto stage = openFixture("composition/timing.usda");
    auto throughSublayer = stage->primAt(path("/Clip")).attribute("weight").timeSamples();
    ASSERT_TRUE(throughSublayer.ok());
    EXPECT_EQ(throughSublayer->size(), 2u);
    EXPECT_TRUE(throughSublayer->contains(10) && throughSublayer->contains(20));
    auto throughReference = stage->primAt(path("/User")).attribute("weight").timeSamples();
    ASSERT_TRUE(throughReference.ok());
    EXPECT_TRUE(throughReference->contains(24) && throughReference->contains(29));

    auto flat = stage->flatten();
    const TimeSamples flattened = flat->attribute(path("/User.weight")).timeSamples();
    EXPECT_TRUE(flattened.contains(24) && flattened.contains(29));
    // With no sublayers left to carry an offset, the flattened samples must already hold stage
    // times.
    EXPECT_EQ(flat->subLayerPaths().size(), 0u);
}

// A cycle must cost only the arc that closes it: opinions from both files are still expected,
// along with a diagnostic.
TEST(StageFixtures, CyclesAcrossFilesDropWithADiagnosticAndKeepTheRest) {
    auto references = openFixture("composition/cycle_a.usda");
    EXPECT_EQ(doubleAt(*references, "/A.fromA"), 1);
    EXPECT_EQ(doubleAt(*references, "/A.fromB"), 2);
    EXPECT_FALSE(references->diagnostics().empty());

    auto sublayers = openFixture("composition/sublayer_cycle_a.usda");
    EXPECT_TRUE(sublayers->primAt(path("/FromA")).valid());
    EXPECT_TRUE(sublayers->primAt(path("/FromB")).valid());
    ASSERT_FALSE(sublayers->diagnostics().empty());
    // Matches the wording of the first diagnostic, so rewording that message or reporting another
    // one before it breaks this check.
    EXPECT_NE(sublayers->diagnostics().front().find("Sublayer cycle"), std::string::npos);
}

} // namespace
} // namespace usd

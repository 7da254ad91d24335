/*
 * Checks how a stage composes prims from the opinions and arcs in its layers, and what it does
 * with cycles, depth limits, instancing, removal, traversal and flattening. Most tests author prim
 * specs in a layer, open a stage on it and compare the composed values, paths or diagnostics. All
 * arcs here are internal, so each scene fits in a single layer. Some tests then edit through the
 * stage and look their prims up again to see the recomposed result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "libs/usd/Layer.h"
#include "libs/usd/stage/Stage.h"

namespace usd {
namespace {

ScenePath path(const char* text) {
    return ScenePath(text);
}

const ValueTypeName floatType{ValueKind::Float, Role::None, false};

/// Authors a float attribute with a default on the prim spec.
void author(const PrimSpec& prim, std::string_view name, float value) {
    prim.defineAttribute(name, floatType).setDefault(value);
}

// Uses non-fatal checks because GoogleTest's ASSERT macros need a function that returns void. On
// failure it returns -1, which no test here authors, so the caller's comparison fails too.
float floatAt(const Stage& stage, const char* primPath, const char* name) {
    Prim prim = stage.primAt(path(primPath));
    EXPECT_TRUE(prim.valid()) << primPath;
    auto value = prim.attribute(name).get();
    EXPECT_TRUE(value.ok()) << primPath << "." << name;
    // Stays null both when the read failed and when the value holds another type than float.
    const float* result = value ? value->get<float>() : nullptr;
    EXPECT_NE(result, nullptr) << primPath << "." << name;
    return result ? *result : -1.0f;
}

// Keeps the order of the prims, so comparing the result checks the order of traversal as well as
// its content.
std::vector<std::string> names(const std::vector<Prim>& prims) {
    std::vector<std::string> result;
    for (const Prim& prim : prims)
        result.push_back(prim.path().text());
    return result;
}

// Looks for a fragment in any line, so the tests do not depend on the full wording or on the order
// of the diagnostics.
bool mentions(const std::vector<std::string>& diagnostics, std::string_view text) {
    return std::ranges::any_of(diagnostics, [&](const std::string& line) { return line.find(text) != line.npos; });
}

TEST(StageComposition, OpinionsComposeInTheOrderLocalInheritVariantReferencePayloadSpecialize) {
    // Each arc holds an opinion on every attribute named after it and after each stronger arc, so "x_A" has opinions
    // from A and the arcs weaker than A, and its value tells which arc is the strongest of them.
    auto layer = Layer::create("arcs.usda");
    const std::vector<std::string> arcs = {"local", "inherit", "variant", "reference", "payload", "specialize"};
    // Returns the spec that holds one arc's opinions. Local and variant opinions live on /Model
    // itself; each other arc has a root prim named after it, which the arcs authored below point
    // to.
    auto site = [&](const std::string& arc) -> PrimSpec {
        if (arc == "local") return layer->definePrim(path("/Model"), Specifier::Def, Token("Xform"));
        if (arc == "variant") return layer->definePrim(path("/Model")).defineVariantSet("look").defineVariant("red");
        return layer->definePrim(ScenePath("/" + arc), arc == "inherit" ? Specifier::Class : Specifier::Def);
    };
    for (std::size_t strength = 0; strength < arcs.size(); ++strength) {
        PrimSpec spec = site(arcs[strength]);
        // For "reference", at position 3, this authors x_local, x_inherit, x_variant and
        // x_reference, all with the value 3. x_reference then also gets 4 from the payload and 5
        // from the specialize, and must compose to 3.
        for (std::size_t stronger = 0; stronger <= strength; ++stronger)
            author(spec, "x_" + arcs[stronger], static_cast<float>(strength));
    }
    PrimSpec model = layer->prim(path("/Model"));
    model.setInherits(ListOp<ScenePath>::makePrepended({path("/inherit")}));
    model.setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = path("/reference")}}));
    model.setPayloads(ListOp<Payload>::makePrepended({Payload{.primPath = path("/payload")}}));
    model.setSpecializes(ListOp<ScenePath>::makePrepended({path("/specialize")}));
    // Without a selection the variant's opinions would not take part, and x_variant would read 3
    // from the reference instead of 2.
    model.setVariantSelection("look", "red");

    auto stage = Stage::openLayer(layer);
    for (std::size_t strength = 0; strength < arcs.size(); ++strength)
        EXPECT_EQ(floatAt(*stage, "/Model", ("x_" + arcs[strength]).c_str()), static_cast<float>(strength))
            << arcs[strength];
    EXPECT_TRUE(stage->diagnostics().empty()) << ::testing::PrintToString(stage->diagnostics());
}

TEST(StageComposition, InternalReferencesBringChildrenAndMapTargetsIntoTheReferencingPrim) {
    auto layer = Layer::create("scene.usda");
    PrimSpec asset = layer->definePrim(path("/Asset"), Specifier::Def, Token("Xform"));
    PrimSpec mesh = asset.defineChild("Mesh", Specifier::Def, Token("Mesh"));
    author(mesh, "size", 1);
    mesh.defineRelationship("material:binding")
        .setTargets(ListOp<ScenePath>::makeExplicit({path("/Asset/Looks/Red"), path("/Elsewhere")}));
    asset.defineChild("Looks", Specifier::Def).defineChild("Red", Specifier::Def, Token("Material"));
    // The reference below that names neither a layer nor a prim needs this to find its target.
    layer->setDefaultPrim(Token("Asset"));

    PrimSpec byPath = layer->definePrim(path("/World/ByPath"), Specifier::Def, Token("Xform"));
    byPath.setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = path("/Asset")}}));
    PrimSpec byDefault = layer->definePrim(path("/World/ByDefault"), Specifier::Def, Token("Xform"));
    byDefault.setReferences(ListOp<Reference>::makePrepended({Reference{}}));
    // A local opinion below the referencing prim is stronger than the referenced one.
    author(layer->definePrim(path("/World/ByDefault/Mesh"), Specifier::Over), "size", 2);

    auto stage = Stage::openLayer(layer);
    EXPECT_EQ(floatAt(*stage, "/World/ByPath/Mesh", "size"), 1);
    EXPECT_EQ(floatAt(*stage, "/World/ByDefault/Mesh", "size"), 2);
    auto typeName = stage->primAt(path("/World/ByDefault/Mesh")).typeName();
    ASSERT_TRUE(typeName.ok());
    // The local over has no type of its own, so the type must come through the reference even
    // though the local size wins.
    EXPECT_EQ(*typeName, Token("Mesh"));
    // Targets inside the referenced prim follow it; one outside it does not map across the reference.
    auto targets = stage->primAt(path("/World/ByPath/Mesh")).relationship("material:binding").targets();
    ASSERT_TRUE(targets.ok());
    EXPECT_EQ(*targets, std::vector<ScenePath>{path("/World/ByPath/Looks/Red")});
}

TEST(StageComposition, VariantSelectionsPickTheirVariantAndArcsInsideIt) {
    auto layer = Layer::create("variants.usda");
    PrimSpec model = layer->definePrim(path("/Model"), Specifier::Def, Token("Xform"));
    VariantSetSpec look = model.defineVariantSet("look");
    author(look.defineVariant("red"), "hue", 0);
    // The reference belongs to the blue variant, so /BlueParts and its Cap arrive only while blue
    // is selected.
    PrimSpec blue = look.defineVariant("blue");
    author(blue, "hue", 240);
    blue.setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = path("/BlueParts")}}));
    author(layer->definePrim(path("/BlueParts/Cap")), "size", 3);
    layer->definePrim(path("/BlueParts"), Specifier::Def);
    layer->prim(path("/BlueParts/Cap")).setSpecifier(Specifier::Def);

    PrimSpec chosen = layer->definePrim(path("/Chosen"), Specifier::Def);
    chosen.setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = path("/Model")}}));
    // /Model itself selects nothing. The selection sits on the referencing prim and has to reach
    // the variant set across the reference.
    chosen.setVariantSelection("look", "blue");

    auto stage = Stage::openLayer(layer);
    EXPECT_FALSE(stage->primAt(path("/Model")).attribute("hue").valid()) << "no selection, no variant";
    EXPECT_EQ(floatAt(*stage, "/Chosen", "hue"), 240);
    EXPECT_EQ(floatAt(*stage, "/Chosen/Cap", "size"), 3);
    auto selections = stage->primAt(path("/Chosen")).variantSelections();
    ASSERT_TRUE(selections.ok());
    EXPECT_EQ(selections->at("look"), "blue");

    // An edit through the stage recomposes the prim: hue goes from 240 to 0, and Cap disappears
    // with the reference inside the blue variant.
    ASSERT_TRUE(stage->primAt(path("/Chosen")).setVariantSelection("look", "red").ok());
    EXPECT_EQ(floatAt(*stage, "/Chosen", "hue"), 0);
    EXPECT_FALSE(stage->primAt(path("/Chosen/Cap")).valid());
}

TEST(StageComposition, CyclesAndArcsOntoAncestorsDropWithADiagnostic) {
    auto layer = Layer::create("cycles.usda");
    // /A references /B and /B references /A. From /A, the arc to /B is kept and contributes fromB;
    // the arc back to /A is the one to drop.
    layer->definePrim(path("/A"), Specifier::Def)
        .setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = path("/B")}}));
    PrimSpec b = layer->definePrim(path("/B"), Specifier::Def);
    b.setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = path("/A")}}));
    author(b, "fromB", 1);
    PrimSpec child = layer->definePrim(path("/Root/Child"), Specifier::Def);
    layer->prim(path("/Root")).setSpecifier(Specifier::Def);
    // Following a reference to the prim's own parent would nest Child inside itself without end.
    child.setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = path("/Root")}}));
    // A prim that inherits from itself is the shortest cycle.
    child.setInherits(ListOp<ScenePath>::makePrepended({path("/Root/Child")}));

    auto stage = Stage::openLayer(layer);
    EXPECT_EQ(floatAt(*stage, "/A", "fromB"), 1) << "the arc that closes the cycle drops, the first one stays";
    EXPECT_TRUE(stage->primAt(path("/Root/Child")).valid());
    EXPECT_TRUE(mentions(stage->diagnostics(), "cycle at /A")) << ::testing::PrintToString(stage->diagnostics());
    // The prim survives its dropped arcs; only the diagnostics tell that something was left out.
    EXPECT_TRUE(mentions(stage->diagnostics(), "cycle at /Root/Child"));
    EXPECT_FALSE(stage->leftOutPastLimits()) << "a cycle is no limit of the stage's";
}

TEST(StageComposition, ArcsNestedPastTheLimitDropWithADiagnostic) {
    // A chain of references /Start -> /Links/P1 -> /Links/P2 ... below an inactive prim, so that only /Start composes.
    auto layer = Layer::create("chain.usda");
    // Well above the limit of 256, so the chain is cut before its end. The last link points at
    // /Links/P300, which is not defined, but composition stops before it gets there.
    constexpr int links = 300;
    auto link = [](int i) { return ScenePath(i == 0 ? "/Start" : "/Links/P" + std::to_string(i)); };
    for (int i = 0; i < links; ++i)
        layer->definePrim(link(i), Specifier::Def)
            .setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = link(i + 1)}}));
    layer->prim(path("/Links")).setActive(false);
    // One opinion on each side of the limit: link 100 is 100 references from /Start and must
    // arrive, link 290 is past 256 and must not.
    author(layer->prim(link(100)), "deep", 1);
    author(layer->prim(link(290)), "tooDeep", 1);

    auto stage = Stage::openLayer(layer);
    EXPECT_EQ(floatAt(*stage, "/Start", "deep"), 1);
    EXPECT_FALSE(stage->primAt(path("/Start")).attribute("tooDeep").valid());
    EXPECT_TRUE(mentions(stage->diagnostics(), "nest deeper than 256"));
    // Lets a caller tell content lost to a limit from content dropped for a cycle, which leaves
    // this false.
    EXPECT_TRUE(stage->leftOutPastLimits());
}

TEST(StageComposition, InstancesOfTheSameArcsShareOnePrototypeAndIgnoreTheirLocalDescendants) {
    auto layer = Layer::create("instances.usda");
    PrimSpec proto = layer->definePrim(path("/Proto"), Specifier::Def, Token("Xform"));
    // Keeps the source prim itself out of the default traversal, though it can still be
    // referenced.
    proto.setActive(false);
    author(proto.defineChild("Mesh", Specifier::Def, Token("Mesh")), "size", 1);
    for (const char* name : {"/World/B", "/World/A", "/World/C"}) {
        PrimSpec instance = layer->definePrim(path(name), Specifier::Def, Token("Xform"));
        instance.setInstanceable(true);
        // The inactive flag of /Proto would come across the reference; this stronger local opinion
        // turns the instance back on.
        instance.setActive(true);
        instance.setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = path("/Proto")}}));
    }
    layer->prim(path("/World")).setSpecifier(Specifier::Def);
    // While /World/A is an instance this opinion must be ignored, since it would make A differ
    // from the prototype it shares. It takes effect once A stops being an instance.
    author(layer->definePrim(path("/World/A/Mesh"), Specifier::Over), "size", 5);
    // Instanceable without arcs: an ordinary prim.
    PrimSpec plain = layer->definePrim(path("/World/Plain"), Specifier::Def);
    plain.setInstanceable(true);
    plain.defineChild("Inside", Specifier::Def);

    auto stage = Stage::openLayer(layer);
    auto prototypes = stage->prototypes();
    ASSERT_EQ(prototypes.size(), 1u);
    for (const char* name : {"/World/A", "/World/B", "/World/C"}) {
        Prim instance = stage->primAt(path(name));
        EXPECT_TRUE(*instance.isInstance()) << name;
        EXPECT_EQ(instance.prototype()->path(), prototypes.front().path()) << name;
        // An instance reports no children of its own; its descendants are reached as proxies, by
        // path or with a predicate that asks for them.
        EXPECT_TRUE(instance.children()->empty()) << name;
    }
    EXPECT_FALSE(*stage->primAt(path("/World/Plain")).isInstance());
    EXPECT_EQ(names(*stage->primAt(path("/World/Plain")).children()), std::vector<std::string>{"/World/Plain/Inside"});

    Prim proxy = stage->primAt(path("/World/A/Mesh"));
    ASSERT_TRUE(proxy.valid());
    EXPECT_TRUE(*proxy.isInstanceProxy());
    EXPECT_EQ(floatAt(*stage, "/World/A/Mesh", "size"), 1) << "opinions below an instance are ignored";
    // A proxy stands for content shared by all three instances, so an edit through it has to fail.
    EXPECT_FALSE(proxy.setActive(false).ok()) << "instance proxies are read only";

    // The same stage traversed twice: proxies appear only when the predicate asks for them.
    const auto withProxies = names(stage->traverse(PrimPredicate::defaults().withInstanceProxies()));
    EXPECT_NE(std::ranges::find(withProxies, "/World/C/Mesh"), withProxies.end());
    const auto plainTraversal = names(stage->traverse());
    EXPECT_EQ(std::ranges::find(plainTraversal, "/World/C/Mesh"), plainTraversal.end());
    EXPECT_EQ(std::ranges::find(plainTraversal, "/Proto"), plainTraversal.end()) << "inactive";

    // Clearing the flag makes the instance an ordinary prim again, with its own children.
    ASSERT_TRUE(stage->primAt(path("/World/A")).clearMetadata(fieldNames().instanceable).ok());
    // The local over now counts and beats the referenced value of 1.
    EXPECT_EQ(floatAt(*stage, "/World/A/Mesh", "size"), 5);
    EXPECT_FALSE(*stage->primAt(path("/World/A/Mesh")).isInstanceProxy());
}

TEST(StageComposition, AccessThroughARemovedPrimIsAnError) {
    auto stage = Stage::createInMemory();
    Prim mesh = stage->definePrim(path("/World/Mesh"), Token("Mesh"));
    ASSERT_TRUE(mesh.valid());
    // Defining a nested prim through the stage also defines its missing ancestor.
    EXPECT_EQ(*stage->primAt(path("/World")).specifier(), Specifier::Def);
    ASSERT_TRUE(mesh.createAttribute("size", floatType).ok());
    // Removing the ancestor takes Mesh along, and the handle taken earlier must notice it.
    EXPECT_TRUE(stage->removePrim(path("/World")));
    EXPECT_FALSE(mesh.valid());
    // Reads, edits and child lookups through the stale handle have to return errors instead of
    // reaching into composed data that is gone.
    EXPECT_FALSE(mesh.typeName().ok());
    EXPECT_FALSE(mesh.attribute("size").get().ok());
    EXPECT_FALSE(mesh.setActive(false).ok());
    EXPECT_FALSE(mesh.children().ok());
    // The error names the prim, so the handle must still know its path after the prim is gone.
    EXPECT_NE(mesh.typeName().error().find("/World/Mesh"), std::string::npos);
}

TEST(StageComposition, TraversalHonoursTheDefaultPredicate) {
    auto layer = Layer::create("predicate.usda");
    layer->definePrim(path("/Defined/Child"), Specifier::Def);
    // The ancestors exist through their children, so their specifiers are set afterwards; the
    // default traversal depends on them.
    layer->prim(path("/Defined")).setSpecifier(Specifier::Def);
    layer->definePrim(path("/Inactive/Child"), Specifier::Def);
    layer->prim(path("/Inactive")).setSpecifier(Specifier::Def);
    layer->prim(path("/Inactive")).setActive(false);
    layer->definePrim(path("/OverOnly"), Specifier::Over);
    layer->definePrim(path("/Class/Member"), Specifier::Def);
    layer->prim(path("/Class")).setSpecifier(Specifier::Class);

    auto stage = Stage::openLayer(layer);
    // The default predicate leaves out the inactive prim, the prim with only an over, and the
    // class along with its member, although the member itself is a def.
    EXPECT_EQ(names(stage->traverse()), (std::vector<std::string>{"/Defined", "/Defined/Child"}));
    // Even the full traversal lists /Inactive without its child, because nothing composes below an
    // inactive prim. The order follows the authoring order of the root prims.
    EXPECT_EQ(names(stage->traverseAll()), (std::vector<std::string>{"/Defined", "/Defined/Child", "/Inactive",
                                                                     "/OverOnly", "/Class", "/Class/Member"}));
}

TEST(StageComposition, FlattenKeepsInstancingAsReferencedPrototypesAndDropsInactivePrims) {
    auto layer = Layer::create("flatten.usda");
    PrimSpec proto = layer->definePrim(path("/Proto"), Specifier::Def, Token("Xform"));
    // An inactive prim is dropped by flattening, so /Proto must be missing from the result while
    // its content lives on in the prototype.
    proto.setActive(false);
    PrimSpec mesh = proto.defineChild("Mesh", Specifier::Def, Token("Mesh"));
    mesh.defineRelationship("material:binding").setTargets(ListOp<ScenePath>::makeExplicit({path("/Proto/Looks/Red")}));
    proto.defineChild("Looks", Specifier::Def).defineChild("Red", Specifier::Def, Token("Material"));
    for (const char* name : {"/World/A", "/World/B"}) {
        PrimSpec instance = layer->definePrim(path(name), Specifier::Def, Token("Xform"));
        instance.setInstanceable(true);
        instance.setActive(true);
        instance.setReferences(ListOp<Reference>::makePrepended({Reference{.primPath = path("/Proto")}}));
    }
    layer->prim(path("/World")).setSpecifier(Specifier::Def);
    layer->setDefaultPrim(Token("World"));

    auto stage = Stage::openLayer(layer);
    auto flat = stage->flatten();
    EXPECT_EQ(flat->defaultPrim(), Token("World"));
    std::vector<std::string> roots;
    for (const PrimSpec& root : flat->rootPrims())
        roots.push_back(root.name());
    // The shared prototype gets a root prim of its own, and /Proto is gone.
    EXPECT_EQ(roots, (std::vector<std::string>{"Flattened_Prototype_1", "World"}));
    // As an over, the prototype stays out of the default traversal of a stage opened on the
    // flattened layer.
    EXPECT_EQ(flat->prim(path("/Flattened_Prototype_1")).specifier(), Specifier::Over);
    PrimSpec a = flat->prim(path("/World/A"));
    ASSERT_TRUE(a);
    // The original reference to /Proto is replaced by one to the flattened prototype, and the
    // instanceable flag is kept, so the instances go on sharing.
    EXPECT_EQ(a.references().addedItems, std::vector<Reference>{Reference{.primPath = path("/Flattened_Prototype_1")}});
    EXPECT_EQ(a.instanceable(), true);
    // The mesh is written once, under the prototype, and not again under each instance.
    EXPECT_FALSE(flat->prim(path("/World/A/Mesh")));
    auto binding = flat->relationship(path("/Flattened_Prototype_1/Mesh.material:binding"));
    ASSERT_TRUE(binding);
    // A target inside the prototype must be rewritten to its new root; /Proto/Looks/Red no longer
    // exists in this layer.
    EXPECT_EQ(binding.targets().explicitItems, std::vector<ScenePath>{path("/Flattened_Prototype_1/Looks/Red")});

    // The flattened layer composes to the same instancing.
    auto again = Stage::openLayer(flat);
    // A and B still share one prototype after the round trip.
    EXPECT_EQ(again->prototypes().size(), 1u);
    EXPECT_TRUE(*again->primAt(path("/World/B")).isInstance());
}

} // namespace
} // namespace usd

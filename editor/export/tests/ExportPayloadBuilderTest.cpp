/*
 * Builds small scenes in memory, turns them into export payloads and checks the result. A payload
 * is a tree of nodes whose entries place leaves, and several entries may point at one leaf, so the
 * tests count leaves and entries separately. The fixture's tests edit the scene graph first, then
 * call the fixture's build, which refreshes the scene and waits for the payload. Two tests go
 * round that path: one adds model-file leaves to a payload by hand, the other asks only for an
 * export name.
 */
#include "editor/document/testing/TestScene.h"
#include "editor/export/ExportPayloadBuilder.h"
#include "engine/core/async/ProcessExecutors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zq::exporter {
namespace {

// The scene is a base and the worker pool a member, so the pool starts after the scene exists and
// ends before the scene is torn down.
struct ExportPayload : testing::Test, TestScene {
    const RealtimePoolScope workers{4};

    // Passed to refresh by build, so a test that needs another owner mode must set it before
    // building.
    InstanceUpdateOptions update;

    // Blocks until the payload is ready. The tracker goes in empty and must have been filled in by
    // the call. A failed build records a test failure and gives null, so callers assert the
    // pointer before reading through it.
    std::unique_ptr<meshio::Payload> build(const meshio::ExportOptions& options) {
        // Refreshing here on each build lets a test change the graph between two builds without a
        // refresh of its own.
        refresh(update);
        std::shared_ptr<ProgressTracker> tracker;
        PayloadResult result = buildExportPayload(graph, cache, options, tracker).get();
        EXPECT_TRUE(tracker);
        EXPECT_TRUE(result.ok());
        return result.ok() ? std::move(result).value() : nullptr;
    }

    static meshio::ExportOptions withInstancing(meshio::InstancingMode mode) {
        meshio::ExportOptions options;
        options.mesher = meshio::Mesher::MarchingCubes;
        options.instancingMode = mode;
        return options;
    }
};

// Counts placements, not meshes, through the whole subtree: one leaf placed by two entries counts
// as 2.
size_t countEntries(const meshio::PayloadNode& node) {
    size_t count = node.entries.size();
    for (const meshio::PayloadNode* child : node.children)
        count += countEntries(*child);
    return count;
}

// The root is itself listed among the nodes, so a payload with no content still has one node, not
// zero.
TEST_F(ExportPayload, AnEmptySceneGivesOnlyTheRoot) {
    const auto payload = build(meshio::ExportOptions());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->nodes.size(), 1u);
    EXPECT_TRUE(payload->leaves.empty());
    EXPECT_TRUE(payload->root().entries.empty());
}

// One ball is seen through two links, at x = 5 and x = -5. With links instanced both placements
// point at one leaf; with instancing off each gets its own.
TEST_F(ExportPayload, LinksShareTheirLayersMeshUnlessInstancingIsOff) {
    const NodeRef platonic = addPlatonic();
    addBall(1, platonic);
    addLink(platonic, {}, Pose::fromPosition({5, 0, 0}));
    addLink(platonic, {}, Pose::fromPosition({-5, 0, 0}));
    const struct {
        meshio::InstancingMode mode;
        size_t leaves;
    } cases[] = {{meshio::InstancingMode::InstanceCopiesAndLinks, 1},
                 {meshio::InstancingMode::InstanceLinks, 1},
                 {meshio::InstancingMode::NoInstancing, 2}};
    for (const auto& [mode, leaves] : cases) {
        const auto payload = build(withInstancing(mode));
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->leaves.size(), leaves) << enumName(mode);
        // Holds in all three modes, because instancing changes how many meshes there are and not
        // how many placements. The ball inside the platonic adds no third entry of its own.
        EXPECT_EQ(countEntries(payload->root()), 2u);
        for (const auto& leaf : payload->leaves)
            EXPECT_FALSE(leaf->isEmpty());
    }
}

// Notes where one vertex lies in the scene for each instance, removes the negative scales, then
// finds the same vertex again. A flipped pose sign without a matching change to the mesh would
// move the vertex and fail the distance check.
TEST_F(ExportPayload, AMirroredCopyKeepsItsPlaceOnceItsReflectionIsGone) {
    const NodeRef platonic = addPlatonic();
    // Off the platonic's origin and without symmetry about it, so that mirroring visibly changes
    // where the ball lies.
    addBall(1, platonic, Pose::fromPosition({0.3f, 0.2f, 0}));
    addLink(platonic);
    // The last value is the scale; -1 makes this the mirroring link.
    addLink(platonic, {}, {Quat(), Vec3(4, 0, 0), -1});
    auto payload = build(withInstancing(meshio::InstancingMode::InstanceCopiesAndLinks));
    ASSERT_TRUE(payload);
    // The ball seen through a plain link and through a mirroring one shares one mesh.
    ASSERT_EQ(payload->leaves.size(), 1u);
    // Entries are copied, since removeNegativeScales rewrites the payload. Afterwards only the
    // copy's instance is used, as the key that pairs old with new.
    std::vector<std::pair<meshio::InstanceEntry, Vec3>> before;
    // The lambda receives itself as an argument in order to recurse. The written return type is
    // required, as it could not be deduced at the recursive call.
    const auto collect = [&](auto&& self, const meshio::PayloadNode& node) -> void {
        for (const meshio::InstanceEntry& entry : node.entries) {
            // A cast to a reference throws on a leaf of another type, so a wrong payload kind
            // fails the test here.
            const auto& mesh = dynamic_cast<const meshio::LayerMeshPayload&>(*entry.leaf).mesh;
            // The check below reads the same index, so the comparison relies on mirroring a mesh
            // without renumbering its vertices.
            const auto p = mesh.get_position(11);
            before.push_back({entry, entry.pose.transformPoint({p[0], p[1], p[2]})});
        }
        for (const meshio::PayloadNode* child : node.children)
            self(self, *child);
    };
    collect(collect, payload->root());
    ASSERT_EQ(before.size(), 2u);
    // A negative product means exactly one of the two is mirrored, whichever comes first in the
    // tree.
    EXPECT_LT(before[0].first.pose.scale * before[1].first.pose.scale, 0);
    payload->removeNegativeScales();
    // One mesh can no longer serve both placements once the two scales are positive, so the single
    // leaf becomes two.
    ASSERT_EQ(payload->leaves.size(), 2u);
    size_t compared = 0;
    const auto check = [&](auto&& self, const meshio::PayloadNode& node) -> void {
        for (const meshio::InstanceEntry& entry : node.entries) {
            EXPECT_GT(entry.pose.scale, 0);
            const auto& mesh = dynamic_cast<const meshio::LayerMeshPayload&>(*entry.leaf).mesh;
            const auto p = mesh.get_position(11);
            // Matching by instance keeps the check independent of the order of entries.
            for (const auto& [old, world] : before)
                if (old.instance == entry.instance) {
                    EXPECT_LT(length(entry.pose.transformPoint({p[0], p[1], p[2]}) - world), 1e-5f * 2);
                    ++compared;
                }
        }
        for (const meshio::PayloadNode* child : node.children)
            self(self, *child);
    };
    check(check, payload->root());
    // Guards against an empty pass: if no instance matched, the distance check above would never
    // have run.
    EXPECT_EQ(compared, 2u);
    // The mirrored mesh is appended, leaving the original at index 0.
    EXPECT_EQ(payload->leaves[1]->name.ends_with("_mirrored"), true);
}

// The only selected node is the inner ball, so neither group gets a node and the ball's entry
// hangs from the root. Being the first of the selection, it gives up its own position (0, 3, 0)
// and lands at zero, flattened or not.
TEST_F(ExportPayload, ASelectedLayerInAnUnselectedGroupIsHoistedToTheOrigin) {
    const NodeRef outer = add(NodeType::Group, {}, Pose::fromPosition({0, 0, 5}));
    const NodeRef group = add(NodeType::Group, outer, Pose::fromPosition({10, 0, 0}));
    // Just a name: selection comes from setSelected, and this group stays unselected.
    graph.setName(group, LocId::literal("Selected"));
    const NodeRef inner = addBall(1, group, Pose::fromPosition({0, 3, 0}));
    addBall(1, {}, Pose::fromPosition({-4, 0, 0}));
    graph.setSelected(inner, true);
    update.ownerMode = OwnerMode::EveryInstance;
    meshio::ExportOptions options = withInstancing(meshio::InstancingMode::InstanceCopiesAndLinks);
    options.content = meshio::Content::Selection;
    options.forceContentAtOrigin = true;
    for (const bool flat : {false, true}) {
        options.flattenHierarchy = flat;
        const auto payload = build(options);
        ASSERT_TRUE(payload);
        ASSERT_EQ(payload->root().entries.size(), 1u);
        EXPECT_TRUE(payload->root().children.empty());
        const Pose& pose = payload->root().entries[0].pose;
        EXPECT_EQ(pose.position, Vec3(0));
        EXPECT_EQ(pose.scale, 1);
        EXPECT_EQ(payload->nodes.size(), 1u);
        EXPECT_EQ(payload->leaves.size(), 1u);
    }
}

// The group's position is taken off everything below it: the ball at (10, 3, 0) less the group at
// (10, 0, 0) gives (0, 3, 0). The tree stores that under a group node at zero, while the flat form
// stores it directly on the root.
TEST_F(ExportPayload, ASelectedGroupAtTheOriginKeepsItsContentRelativeToIt) {
    const NodeRef outer = add(NodeType::Group, {}, Pose::fromPosition({0, 0, 5}));
    const NodeRef group = add(NodeType::Group, outer, Pose::fromPosition({10, 0, 0}));
    graph.setName(group, LocId::literal("Selected"));
    // Poses are the scene's, whatever the parent.
    const NodeRef inner = addBall(1, group, Pose::fromPosition({10, 3, 0}));
    addBall(1, {}, Pose::fromPosition({-4, 0, 0}));
    // Every instance stands for itself, so that the nested group can be the first of the selection.
    update.ownerMode = OwnerMode::EveryInstance;
    graph.setSelected(group, true);
    graph.setSelected(inner, true);
    meshio::ExportOptions options = withInstancing(meshio::InstancingMode::InstanceCopiesAndLinks);
    options.content = meshio::Content::Selection;
    options.forceContentAtOrigin = true;

    options.flattenHierarchy = false;
    const auto tree = build(options);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->root().children.size(), 1u);
    const meshio::PayloadNode& hoisted = *tree->root().children[0];
    EXPECT_EQ(hoisted.name, "Selected") << "the unselected group around it falls out of the tree";
    EXPECT_EQ(hoisted.pose.position, Vec3(0));
    EXPECT_TRUE(tree->root().entries.empty()) << "the unselected ball stays out";
    ASSERT_EQ(hoisted.entries.size(), 1u);
    EXPECT_EQ(hoisted.entries[0].pose.position, Vec3(0, 3, 0));

    options.flattenHierarchy = true;
    const auto flat = build(options);
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->root().children.empty());
    ASSERT_EQ(flat->root().entries.size(), 1u);
    EXPECT_EQ(flat->root().entries[0].pose.position, Vec3(0, 3, 0));

    // Still flattened, so this shows the ball's scene position untouched by the shift.
    options.forceContentAtOrigin = false;
    const auto unmoved = build(options);
    ASSERT_TRUE(unmoved);
    ASSERT_EQ(unmoved->root().entries.size(), 1u);
    EXPECT_EQ(unmoved->root().entries[0].pose.position, Vec3(10, 3, 0));
}

// Two layers use one form. They share a leaf only when copies are instanced and their export
// details agree; each of the other cases breaks one of these conditions and gives 2.
TEST_F(ExportPayload, LayersOfOneFormShareAMeshAtOneDetailLedByTheirLargestPlacement) {
    const NodeRef first = addBall(1, {}, Pose::fromPosition({-3, 0, 0}));
    const NodeRef second = add(NodeType::Layer, {}, {Quat(), Vec3(3, 0, 0), -2});
    graph.setForm(second, graph.getForm(first));
    const struct {
        const char* name;
        meshio::InstancingMode mode;
        ExportDetail detail;
        size_t leaves;
    } cases[] = {{"copies and links", meshio::InstancingMode::InstanceCopiesAndLinks, {}, 1},
                 {"links only", meshio::InstancingMode::InstanceLinks, {}, 2},
                 {"another detail", meshio::InstancingMode::InstanceCopiesAndLinks, {.topoDetail = 1}, 2},
                 {"no instancing", meshio::InstancingMode::NoInstancing, {}, 2}};
    for (const auto& [name, mode, detail, leaves] : cases) {
        // Set in every case, including the default, so the detail of one case does not leak into
        // the next. After the last case both layers are back at equal detail for the reference
        // check below.
        graph.setExportDetail(second, detail);
        const auto payload = build(withInstancing(mode));
        ASSERT_TRUE(payload) << name;
        EXPECT_EQ(payload->leaves.size(), leaves) << name;
        EXPECT_EQ(countEntries(payload->root()), 2u) << name;
    }
    // The mirrored placement is the larger one: its size, not its sign, decides.
    const Pose reference =
        referencePoseOfLayer(*graph.getForm(first)->layer, cache, withInstancing(meshio::InstancingMode::NoInstancing));
    // The layer asked about is the first one's, yet the second's placement is returned, with its
    // sign kept: 2 in size beats 1.
    EXPECT_EQ(reference.scale, -2);
    EXPECT_EQ(reference.position, Vec3(3, 0, 0));
}

// Lookup ignores the case of the path but not its root. The leaf count goes 1, 1, 2 over the three
// lookups, then 3 with the unconditional add.
TEST(ExportPayloadModels, AModelFileNamedInAnotherCaseIsWrittenOnceUnlessEachPlacementIsACopy) {
    meshio::Payload payload;
    StaticMeshLeaves models;
    const Path upper(PathRoot::UserAssetsDirectory, "Models/Bust.usdz"),
        lower(PathRoot::UserAssetsDirectory, "models/bust.USDZ");
    // Leaves are held by pointer, so this reference stays valid while more are added and its
    // address can be compared.
    meshio::StaticMeshPayload& found = findOrAddStaticMeshLeaf(upper, models, payload, "Bust");
    EXPECT_EQ(&findOrAddStaticMeshLeaf(lower, models, payload, "bust"), &found);
    EXPECT_NE(&findOrAddStaticMeshLeaf(Path(PathRoot::ImportDirectory, "Models/Bust.usdz"), models, payload, "Bust"),
              &found)
        << "another root is another file";
    EXPECT_EQ(payload.leaves.size(), 2u);
    // Takes no lookup table, so it adds a new leaf even for a path already present.
    EXPECT_NE(&addStaticMeshLeaf(upper, payload, "Bust"), &found);
    EXPECT_EQ(payload.leaves.size(), 3u);
}

// Both balls have the same size but forms of their own, so they do not share a leaf even with
// copies instanced, and the leaf count shows whether the hidden one was exported.
TEST_F(ExportPayload, HiddenLayersStayOutUnlessAskedForAndVolumesCarryStates) {
    addBall(1);
    const NodeRef hidden = addBall(1, {}, Pose::fromPosition({3, 0, 0}));
    graph.setHidden(hidden, true);
    meshio::ExportOptions options = withInstancing(meshio::InstancingMode::InstanceCopiesAndLinks);
    options.includeHidden = false;
    EXPECT_EQ(build(options)->leaves.size(), 1u);
    options.includeHidden = true;
    EXPECT_EQ(build(options)->leaves.size(), 2u);

    // Hidden layers are still included here, hence two volumes. The vdb format changes the kind of
    // leaf from a mesh to one that carries a state.
    options.fileFormat = meshio::FileFormat::vdb;
    const auto volumes = build(options);
    ASSERT_EQ(volumes->leaves.size(), 2u);
    for (const auto& leaf : volumes->leaves) {
        const auto* volume = dynamic_cast<const volumeio::LayerMorvanePayload*>(leaf.get());
        ASSERT_TRUE(volume);
        EXPECT_TRUE(volume->state);
    }
}

// The empty layer loses its leaf and its entry, which leaves its group with no content, so the
// group's node is dropped too. Only the ball on the root remains, for mesh and volume formats
// alike.
TEST_F(ExportPayload, ALayerWithNothingInItLeavesWithItsPlacementAndTheGroupItEmptied) {
    const NodeRef group = add(NodeType::Group, {}, Pose::fromPosition({4, 0, 0}));
    add(NodeType::Layer, group);
    addBall(1);
    for (const meshio::FileFormat format : {meshio::FileFormat::usda, meshio::FileFormat::vdb}) {
        meshio::ExportOptions options = withInstancing(meshio::InstancingMode::InstanceCopiesAndLinks);
        options.fileFormat = format;
        const auto payload = build(options);
        ASSERT_TRUE(payload);
        const std::string name(enumName(format));
        EXPECT_EQ(payload->leaves.size(), 1u) << name;
        for (const auto& leaf : payload->leaves)
            EXPECT_FALSE(leaf->isEmpty()) << name;
        EXPECT_EQ(payload->root().entries.size(), 1u) << name;
        EXPECT_TRUE(payload->root().children.empty()) << name;
        EXPECT_EQ(payload->nodes.size(), 1u) << name << ": the group's node goes with it";
    }
}

// Adds one material per role and reads back which input the export assigned to the paint.
TEST_F(ExportPayload, EachMaterialSaysWhichInputItsPaintedColoursFeed) {
    addBall(1);
    const struct {
        const char* name;
        VertexColorRole role;
        meshio::PaintedColour written;
    } cases[] = {{"Unpainted", VertexColorRole::None, meshio::PaintedColour::None},
                 {"Glowing", VertexColorRole::Emissive, meshio::PaintedColour::Emissive}};
    for (const auto& [name, role, written] : cases) {
        MaterialList::Entry entry;
        entry.name = LocId::format("Zq.Name_s", name);
        entry.vertexColorRole = role;
        const MaterialHandle material = MaterialList::makeWritable(graph.sharedMaterials()).addMaterial(entry);
        graph.setMaterial(addBall(1, {}, Pose::fromPosition({3.0f * float(role), 0, 0})), material);
    }
    const auto payload = build(meshio::ExportOptions());
    ASSERT_TRUE(payload);
    // The plain ball's own material plus the two added above.
    ASSERT_EQ(payload->materials.size(), 3u);
    // A new document's material, first in the list, shows the paint as its diffuse colour.
    EXPECT_EQ(payload->materials.front().paintedColour, meshio::PaintedColour::Diffuse);
    for (const auto& [name, role, written] : cases) {
        const auto found =
            std::ranges::find_if(payload->materials, [&](const meshio::ExportMaterial& m) { return m.name == name; });
        ASSERT_NE(found, payload->materials.end()) << name;
        EXPECT_EQ(found->paintedColour, written) << name;
    }
}

// Each line break character becomes one space and nothing is trimmed, so the final carriage return
// leaves a trailing space.
TEST_F(ExportPayload, NamesAreOneLine) {
    const NodeRef ball = addBall(1);
    graph.setName(ball, LocId::literal("Bust\nsecond line\r"));
    EXPECT_EQ(exportName(graph, ball), "Bust second line ");
}

} // namespace
} // namespace zq::exporter

/*
 * Builds small payloads by hand and checks the passes that tidy them before they are written.
 * Leaves go in through `addLeaf`, entries in the tree point at them, and a pass then changes the
 * entries and the list of leaves together, so the tests look at both. The mirroring tests compare
 * placed points, facet order and attributes with an unmirrored tetrahedron; the others cover the
 * removal of empty leaves and groups, the text of dumps and what counts as empty.
 */
#include "exchange/payload/Payload.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace meshio {
namespace {

using morvane::Pose;
using morvane::Quat;
using morvane::Vec3;

/// A tetrahedron with a normal attribute, off the origin so that a reflection shows.
std::unique_ptr<LayerMeshPayload> tetrahedron(std::string name) {
    // The material and levels differ from their defaults, so a mirrored copy that failed to carry
    // them over would show.
    auto leaf = std::make_unique<LayerMeshPayload>(std::move(name), 3, LeafDetail{.topology = 1, .uv = -1});
    ExportMesh& mesh = leaf->mesh;
    for (const Vec3 p : {Vec3(1, 1, 1), Vec3(3, 1, 1), Vec3(1, 4, 1), Vec3(1, 1, 5)})
        mesh.add_vertex({p.x, p.y, p.z});
    // The facets are wound to face outwards: 0, 2, 1 spans (0, 3, 0) and (2, 0, 0), whose cross
    // product is (0, 0, -6), away from the body.
    mesh.add_triangle(0, 2, 1);
    mesh.add_triangle(0, 1, 3);
    mesh.add_triangle(0, 3, 2);
    mesh.add_triangle(1, 2, 3);
    const std::vector<float> normals = {-1, -1, -1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh.create_attribute<float>("normals", veltrix::AttributeElement::Vertex, veltrix::AttributeUsage::Normal, 3,
                                 normals);
    // Three channels per vertex that are not floats and not normals, to show that the reflection
    // leaves such values alone.
    const std::vector<uint8_t> flags = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    mesh.create_attribute<uint8_t>("flags", veltrix::AttributeElement::Vertex, veltrix::AttributeUsage::Vector, 3,
                                   flags);
    // One value per facet, there to be missed: mirrored copies do not carry it.
    const std::vector<float> facetValues = {1, 2, 3, 4};
    mesh.create_attribute<float>("area", veltrix::AttributeElement::Facet, veltrix::AttributeUsage::Scalar, 1,
                                 facetValues);
    return leaf;
}

Vec3 vertex(const ExportMesh& mesh, uint32_t v) {
    const auto p = mesh.get_position(v);
    return {p[0], p[1], p[2]};
}

// A turn by 0.6 radians about y, a shift and a negative scale, so that an error in any of the
// three moves the points.
const Pose kMirror{Quat(std::cos(0.3f), Vec3(0, std::sin(0.3f), 0)), Vec3(4, -2, 7), -2};

TEST(Payload, ANegativeScalePlacesAMirroredCopyWhereTheReflectionWas) {
    Payload payload;
    LayerMeshPayload& leaf = payload.addLeaf(tetrahedron("Body"));
    payload.root().entries.push_back({.name = "Body", .pose = kMirror, .leaf = &leaf});
    morvane::test::LogCapture log;
    payload.removeNegativeScales();

    // The copy made two leaves, and the source, which nothing places any more, was then dropped.
    // `leaf` refers to a freed object from here on.
    ASSERT_EQ(payload.leaves.size(), 1u);
    EXPECT_EQ(log.count("Export Payload pruned 1 unused MeshPayloads"), 1);
    const InstanceEntry& entry = payload.root().entries[0];
    // A copy of another type would throw here and fail the test.
    const auto& mirrored = dynamic_cast<const LayerMeshPayload&>(*entry.leaf);
    EXPECT_EQ(mirrored.name, "Body_mirrored");
    EXPECT_EQ(mirrored.materialIndex, 3u);
    EXPECT_EQ(mirrored.detail, (LeafDetail{.topology = 1, .uv = -1}));
    EXPECT_EQ(entry.pose.scale, 2);

    // Built afresh, because the payload has freed the original.
    const auto source = tetrahedron("Source");
    // Vertex 0 is (1, 1, 1) in the source and (-1, -1, -1) in the copy; scaled by -2 and by 2,
    // both become (-2, -2, -2), and the same turn and shift follow.
    for (uint32_t v = 0; v < 4; ++v) {
        const Vec3 before = kMirror.transformPoint(vertex(source->mesh, v));
        const Vec3 after = entry.pose.transformPoint(vertex(mirrored.mesh, v));
        EXPECT_LT(length(before - after), 1e-5f * 5) << v;
    }
    // A point reflection turns facets inside out, so the copy lists their corners backwards: 0, 2,
    // 1 becomes 1, 2, 0.
    for (uint32_t f = 0; f < 4; ++f) {
        const auto a = source->mesh.get_facet_vertices(f), b = mirrored.mesh.get_facet_vertices(f);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.rbegin())) << f;
    }
    // Normals are negated with the points: the first goes from (-1, -1, -1) to (1, 1, 1), and
    // index 3 is the x of the second.
    const auto normals = mirrored.mesh.get_attribute<float>("normals").get_all();
    EXPECT_EQ(normals[0], 1);
    EXPECT_EQ(normals[3], -1);
    EXPECT_EQ(mirrored.mesh.get_attribute<uint8_t>("flags").get_all()[2], 3);
    EXPECT_FALSE(mirrored.mesh.has_attribute("area"));
}

TEST(Payload, MirroredCopiesAreSharedWithinASubtreeOnly) {
    Payload payload;
    LayerMeshPayload& leaf = payload.addLeaf(tetrahedron("Body"));
    PayloadNode& left = payload.addNode("left", Pose());
    PayloadNode& right = payload.addNode("right", Pose());
    // `addNode` does not link nodes, and the mirroring walks down from the root, so it would miss
    // them without this.
    payload.root().children = {&left, &right};
    payload.root().entries.push_back({.name = "kept", .pose = Pose(), .leaf = &leaf});
    for (PayloadNode* node : {&left, &right})
        for (int copy = 0; copy < 2; ++copy)
            node->entries.push_back({.name = "m", .pose = kMirror, .leaf = &leaf});
    // Zero is not negative: this entry must keep both its scale and the source leaf.
    left.entries.push_back({.name = "flat", .pose = Pose::fromScale(0), .leaf = &leaf});
    payload.removeNegativeScales();

    // The positive instance keeps the source; each sibling has one copy for its two instances.
    EXPECT_EQ(payload.leaves.size(), 3u);
    EXPECT_EQ(left.entries[0].leaf, left.entries[1].leaf);
    // The table of copies is passed by value from node to node, so what one sibling adds is
    // unknown to the other.
    EXPECT_NE(left.entries[0].leaf, right.entries[0].leaf);
    EXPECT_EQ(right.entries[0].leaf, right.entries[1].leaf);
    EXPECT_EQ(payload.root().entries[0].leaf, &leaf);
    EXPECT_EQ(left.entries[2].pose.scale, 0);
    EXPECT_EQ(left.entries[2].leaf, &leaf);
}

TEST(Payload, AModelKeepsItsReflectionInItsPlacement) {
    Payload payload;
    // A model leaf holds a path and no mesh to reflect, so its entry must keep the negative scale.
    // That the file is missing does not matter, as this pass drops unplaced leaves, not empty
    // ones.
    StaticMeshPayload& model = payload.addLeaf(
        std::make_unique<StaticMeshPayload>("Bunny", morvane::Path(morvane::PathRoot::RawExternal, "/no/bunny.usdz")));
    payload.root().entries.push_back({.name = "Bunny", .pose = kMirror, .leaf = &model});
    morvane::test::LogCapture log;
    payload.removeNegativeScales();
    EXPECT_EQ(payload.root().entries[0].pose.scale, -2);
    EXPECT_EQ(payload.root().entries[0].leaf, &model);
    EXPECT_EQ(log.count("keeps the reflected transform of the model Bunny"), 1);
}

TEST(Payload, EmptyLeavesTheirEntriesAndEmptyGroupsGo) {
    Payload payload;
    LayerMeshPayload& full = payload.addLeaf(tetrahedron("Full"));
    // A mesh without facets makes the leaf empty.
    LayerMeshPayload& empty = payload.addLeaf(std::make_unique<LayerMeshPayload>("Empty", kNoMaterial, LeafDetail()));
    PayloadNode& group = payload.addNode("group", Pose());
    PayloadNode& inner = payload.addNode("inner", Pose());
    PayloadNode& kept = payload.addNode("kept", Pose());
    payload.root().children = {&group, &kept};
    group.children = {&inner};
    inner.entries.push_back({.name = "e", .leaf = &empty});
    kept.entries.push_back({.name = "f", .leaf = &full});
    kept.entries.push_back({.name = "e", .leaf = &empty});

    // This has to run before the pruning: `inner` has no entries only once its empty leaf is gone,
    // and `group` has no children only once `inner` is.
    payload.removeEmptyLeaves();
    pruneEmptyChildren(payload.root());
    ASSERT_EQ(payload.leaves.size(), 1u);
    EXPECT_EQ(payload.leaves[0].get(), &full);
    ASSERT_EQ(payload.root().children.size(), 1u);
    EXPECT_EQ(payload.root().children[0], &kept);
    EXPECT_EQ(kept.entries.size(), 1u);
    EXPECT_TRUE(containsNode(payload.root(), kept));
    // `inner` may still be named here, for the payload's node list owns it after it has left the
    // tree.
    EXPECT_FALSE(containsNode(payload.root(), inner));
}

TEST(Payload, ADumpLineBeginsWithALineBreakAndTheIndentWhenItIsPositive) {
    // A negative count acts like 0, and 4 gives the line break and four blanks.
    const std::pair<int32_t, const char*> cases[] = {{0, "\n"}, {-3, "\n"}, {4, "\n    "}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(indentString(count), text) << count;
    // The type stands at the given indent and its fields two blanks further in. With no state
    // attached, the dump stops after the name.
    EXPECT_EQ(zq::volumeio::LayerMorvanePayload("a", LeafDetail()).describe(2), "\n  LayerMorvanePayload\n    name:a");
}

TEST(Payload, LeavesSayWhetherTheyHoldAnything) {
    // The base class calls itself empty, so a new kind of leaf that does not override this is
    // dropped by `removeEmptyLeaves`.
    EXPECT_TRUE(LeafPayload("base").isEmpty());
    EXPECT_EQ(LeafPayload("base").describe(2), "");
    const auto layer = tetrahedron("Body");
    EXPECT_FALSE(layer->isEmpty());
    EXPECT_TRUE(layer->describe(2).starts_with("\n  LayerMeshPayload\n    name:Body\n"));
    EXPECT_TRUE(StaticMeshPayload("m", morvane::Path(morvane::PathRoot::RawExternal, "/no/such.usdz")).isEmpty());
    EXPECT_TRUE(StaticMeshPayload("m", morvane::Path(morvane::PathRoot::InMemory, "none.usdz")).isEmpty());
    // No state is attached yet, which counts as empty just as a state without blocks does.
    EXPECT_TRUE(zq::volumeio::LayerMorvanePayload("v", LeafDetail()).isEmpty());
}

} // namespace
} // namespace meshio

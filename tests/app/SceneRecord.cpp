/*
 * Flattens a node graph into a list of plain values, one entry per node in depth-first order, and
 * compares two such lists. One walk appends the entries and remembers where each node landed; a
 * second pass then turns link targets into places in the list. The comparisons read the entries
 * alone, so a record stays usable after the graph has changed.
 */
#include "tests/app/SceneRecord.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "editor/document/forms/FormBigData.h"
#include "engine/math/MathFormat.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

using namespace zq;

// A layer without a form does not count as empty here, so its pose is still recorded.
bool isEmptyLayer(const NodeGraph& graph, NodeRef node) {
    if (graph.type(node) != NodeType::Layer) return false;
    const FormHandle& form = graph.getForm(node);
    return form && form->isNew;
}

// Reads the layer's published state, so sculpting that has not been published yet does not show in
// the digest. Nodes that are no forms, and forms without a layer, give 0.
uint64_t digestForm(const NodeGraph& graph, NodeRef node, VoxelDigest digest) {
    if (!IsFormType(graph.type(node))) return 0;
    const FormHandle& form = graph.getForm(node);
    if (!form || !form->layer) return 0;
    const BlockMap& blocks = form->layer->publishedState()->blocks;
    return digest == VoxelDigest::Whole ? fingerprint(blocks) : keptFingerprint(blocks);
}

// Serves one call of `record()`, which moves the result out. It keeps a reference to the graph and
// a view of the left-out nodes, so both must outlive it.
class Recorder {
public:
    Recorder(const NodeGraph& graph, VoxelDigest digest, EmptyLayerPoses emptyLayerPoses,
             std::span<const NodeRef> leftOut)
        : m_graph(graph), m_digest(digest), m_emptyLayerPoses(emptyLayerPoses), m_leftOut(leftOut) {}

    SceneRecord record() {
        for (const NodeRef child : m_graph.children(m_graph.wuji()))
            visit(child, 0);
        // Links wait until the walk is over because a target may come later in the order than its
        // link. If a link sits at place 3 and its target at place 7, entry 3 gets `linkTarget` 7.
        // A target that was not recorded, such as one left out, gives -1.
        for (auto& [node, link] : m_links) {
            const auto target = m_places.find(m_graph.linkTarget(node).index);
            m_record.nodes[link].linkTarget = target == m_places.end() ? -1 : target->second;
        }
        return std::move(m_record);
    }

private:
    // Returning early skips the children too, so a left-out node takes its whole subtree with it.
    // The place is noted before the entry is appended, so it equals the entry's index. A root with
    // children A and B, where A has a child C, gives root, A, C, B at depths 0, 1, 2, 1.
    void visit(NodeRef node, int depth) {
        if (std::ranges::find(m_leftOut, node) != m_leftOut.end()) return;
        m_places[node.index] = int(m_record.nodes.size());
        const NodeType type = m_graph.type(node);
        if (type == NodeType::Link) m_links.emplace_back(node, m_record.nodes.size());
        // `linkTarget` keeps its default of -1 until `record()` fills it in. An empty layer whose
        // pose is left out gets the default pose, so two records compare equal wherever that layer
        // stood.
        m_record.nodes.push_back(
            {.type = type,
             .depth = depth,
             .name = m_graph.getName(node).text(),
             .hidden = m_graph.isHidden(node),
             .boolean = m_graph.getBoolean(node),
             .sceneFromNode = m_emptyLayerPoses == EmptyLayerPoses::LeftOut && isEmptyLayer(m_graph, node)
                                  ? Pose{}
                                  : m_graph.getLocalPose(node),
             .csg = m_graph.getCsgParams(node),
             .primitive = m_graph.getPrimitive(node),
             .primitiveColor = m_graph.getPrimitiveColor(node),
             .symmetries = m_graph.getSymmetries(node),
             .repetitions = m_graph.getRepetitions(node),
             .hasMaterial = bool(m_graph.getMaterial(node)),
             .voxels = digestForm(m_graph, node, m_digest)});
        for (const NodeRef child : m_graph.children(node))
            visit(child, depth + 1);
    }

    const NodeGraph& m_graph;
    VoxelDigest m_digest;
    EmptyLayerPoses m_emptyLayerPoses;
    std::span<const NodeRef> m_leftOut;
    SceneRecord m_record;
    std::unordered_map<uint32_t, int> m_places;
    std::vector<std::pair<NodeRef, size_t>> m_links;
};

std::string describe(const SceneRecord::Node& node) {
    return fmt::format("{} \"{}\" at depth {}{}{}, voxels {:016x}", node.type, node.name, node.depth,
                       node.hidden ? ", hidden" : "",
                       node.linkTarget >= 0 ? fmt::format(", link to {}", node.linkTarget) : "", node.voxels);
}

} // namespace

SceneRecord recordScene(const NodeGraph& graph, VoxelDigest digest, EmptyLayerPoses emptyLayerPoses,
                        std::span<const NodeRef> leftOut) {
    return Recorder(graph, digest, emptyLayerPoses, leftOut).record();
}

bool SceneRecord::sameAs(const SceneRecord& other, Visibility visibility) const {
    if (visibility == Visibility::Compared) return *this == other;
    // Takes `a` by value so that its flag can be overwritten for the comparison without touching
    // the record. Lists of different lengths are unequal.
    return std::ranges::equal(nodes, other.nodes, [](Node a, const Node& b) {
        a.hidden = b.hidden;
        return a == b;
    });
}

// Treats this record as the earlier state and `other` as the later one. Nodes are matched by index
// alone, so one inserted in the middle is reported as a change of the node that held its place.
// With five equal nodes against six, index 5 is past the end here and is reported as new.
std::string SceneRecord::differenceFrom(const SceneRecord& other) const {
    for (size_t index = 0; index < std::max(nodes.size(), other.nodes.size()); ++index) {
        if (index >= nodes.size()) return fmt::format("node {} is new: {}", index, describe(other.nodes[index]));
        if (index >= other.nodes.size()) return fmt::format("node {} is gone: {}", index, describe(nodes[index]));
        if (nodes[index] == other.nodes[index]) continue;
        const Node& was = nodes[index];
        const Node& is = other.nodes[index];
        std::string changes;
        if (!(was.sceneFromNode == is.sceneFromNode))
            changes += fmt::format(", moved from {} {} scale {} to {} {} scale {}", was.sceneFromNode.position,
                                   was.sceneFromNode.rotation, was.sceneFromNode.scale, is.sceneFromNode.position,
                                   is.sceneFromNode.rotation, is.sceneFromNode.scale);
        // Holds the fields that `describe` does not print; without them two differing nodes could
        // read the same in the report.
        const std::pair<const char*, bool> fields[] = {
            {"its boolean", was.boolean == is.boolean},
            {"its CSG", was.csg == is.csg},
            {"its primitive", was.primitive == is.primitive},
            {"its primitive's colour", was.primitiveColor == is.primitiveColor},
            {"its symmetries", was.symmetries == is.symmetries},
            {"its repetitions", was.repetitions == is.repetitions},
            {"whether it has a material", was.hasMaterial == is.hasMaterial}};
        for (const auto& [field, same] : fields)
            if (!same) changes += fmt::format(", {} changed", field);
        return fmt::format("node {} was {}, and is {}{}", index, describe(was), describe(is), changes);
    }
    return "no difference";
}

} // namespace morvane::test

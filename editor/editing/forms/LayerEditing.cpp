// The way from the editor to the voxels of a layer.

#include "editor/document/forms/FormAPI.h"
#include "editor/document/graph/NodeWalk.h"
#include "editor/editing/Editor.h"
#include "editor/editing/nodes/Properties.h"

namespace zq {
namespace {

// The alpha byte of a packed colour. Or-ing it in overrides whatever alpha the caller passed:
// 0x00123456 becomes 0xFF123456.
constexpr uint32_t kOpaque = 0xFF000000;

} // namespace

FormAPI Editor::getFormAPI(XaGroupRef group, NodeRef node, uint32_t color) {
    if (!MORVANE_VERIFY(m_graph.contains(node), "getFormAPI: received invalid ref.")) return {};
    return m_graph.getFormAPI(node, group.get(), color | kOpaque);
}

void paintBucketNode(const PaintBucketFill& fill, NodeGraph& graph, NodeRef node) {
    walkNodeTree(graph, {node}, FollowLinks::Yes, [&](NodeRef member) {
        // A link is resolved to the node that it shows, so both the type test and the paint apply
        // to the target.
        const NodeRef shown = graph.checkNormalNode(member);
        if (graph.type(shown) == NodeType::Layer) {
            const FormAPI form = graph.getFormAPI(shown, fill.group.get(), fill.color | kOpaque);
            form.paintBucket(fill.color | kOpaque);
            form.updateSurface();
        }
        // Only groups are entered. The walk does not go on into the primitives of a CSG tree, nor
        // is the tree itself painted.
        return graph.type(shown) == NodeType::Group;
    });
}

// Without a selection the filter falls back to all children of the scope.
void Editor::paintBucketSelection(XaGroupRef group, uint32_t color) {
    forEachChildInScope(group, ChildFilter::SelectedOrAll,
                        [&](NodeRef child) { paintBucketNode({.color = color, .group = group}, m_graph, child); });
}

} // namespace zq

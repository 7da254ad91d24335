// The way from the editor to the voxels of a layer.

#include "editor/document/forms/FormAPI.h"
#include "editor/document/graph/NodeWalk.h"
#include "editor/editing/Editor.h"

namespace zq {
namespace {

constexpr uint32_t kOpaque = 0xFF000000;

} // namespace

FormAPI Editor::getFormAPI(XaGroupRef group, NodeRef node, uint32_t color) {
    if (!MORVANE_VERIFY(m_graph.contains(node), "getFormAPI: received invalid ref.")) return {};
    return m_graph.getFormAPI(node, group.get(), color | kOpaque);
}

void Editor::paintBucketSelection(XaGroupRef group, uint32_t color) {
    walkNodeTree(m_graph, childrenInScope(ChildFilter::SelectedOrAll), FollowLinks::Yes, [&](NodeRef node) {
        const NodeRef shown = m_graph.checkNormalNode(node);
        if (m_graph.type(shown) == NodeType::Layer) {
            const FormAPI form = getFormAPI(group, shown, color);
            form.paintBucket(color | kOpaque);
            form.updateSurface();
        }
        return m_graph.type(shown) == NodeType::Group;
    });
}

} // namespace zq

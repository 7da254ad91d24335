/*
 * Turns an instance and what lies below it into one `CsgTree`, walking the flat instance cache and
 * folding each visible primitive or group into the solid its earlier siblings have built.
 * `compileCsgChildren` recurses through groups, and `appendCsgChild` shells each child before
 * combining it. Primitives are placed in the root instance's frame at any depth, so a nested solid
 * needs no transform when it is folded in.
 */
#include "editor/document/csg/CsgCompiler.h"

#include "engine/core/Log.h"

namespace zq {
namespace {

void applyShell(CsgTree& tree, const CsgParams& params) {
    if (params.shellThickness > 0) tree.applyUnary(CsgUnaryOp::Shell, params.shellThickness);
}

/// False when there is no room for the child.
bool combineWith(CsgTree& tree, CsgTree child, const CsgParams& params) {
    const bool chamfer = params.blendType == CsgBlendType::Chamfer;
    const float radius = params.blendingRadius;
    const float inner = params.innerBlendingRadius;
    const float outer = params.outerBlendingRadius;
    switch (params.op) {
        case CsgOperation::Union: return tree.combine(child, CsgBinaryOp::SmoothUnion, radius, chamfer);
        case CsgOperation::Subtract: return tree.combine(child, CsgBinaryOp::SmoothSubtract, radius, chamfer);
        case CsgOperation::Intersect: return tree.combine(child, CsgBinaryOp::SmoothIntersect, radius, chamfer);
        // The sign of the depth tells a cut from an extrusion, and the inner and outer radii trade
        // places with it, as they do for the two band operations below.
        case CsgOperation::InsetCut: return tree.combineDepthLimited(child, -params.depth, outer, inner, chamfer);
        case CsgOperation::Extrusion: return tree.combineDepthLimited(child, params.depth, inner, outer, chamfer);
        case CsgOperation::Groove:
            return tree.combineSurfaceBand(child, params.depth, params.width, outer, inner, chamfer);
        case CsgOperation::Tongue:
            return tree.combineSurfaceBand(child, -params.depth, params.width, inner, outer, chamfer);
        case CsgOperation::Avoid: return tree.combineAvoiding(child, radius, chamfer);
        case CsgOperation::Repel:
            // Repel is Avoid with the roles exchanged: the siblings' solid is folded into the
            // child, which then takes its place. An empty child leaves early, or it would replace
            // that solid.
            if (child.empty()) return true;
            if (!child.combineAvoiding(tree, radius, chamfer)) return false;
            tree = std::move(child);
            return true;
        case CsgOperation::Invalid:
        case CsgOperation::Mixed: break;
    }
    return true;
}

class CsgCompiler {
public:
    CsgCompiler(const NodeGraph& graph, const InstanceCache& instances, int32_t root)
        : m_graph(graph), m_instances(instances), m_treeFromScene(instances.pose[root].inverse()) {}

    CsgTree compilePrimitive(int32_t instance) const {
        const PrimitiveShape& primitive = m_instances.sdFunction[instance];
        // Read from right to left: shape to instance, to scene, to root. With the root at x = 10,
        // the instance at x = 12 and no other offset, rotation or scale, the shape sits at x = 2
        // in the tree.
        const Pose treeFromShape = m_treeFromScene * m_instances.pose[instance] * primitive.pose;
        return CsgTree::ofPrimitive({primitive.shape, primitive.color, treeFromShape.inverse()});
    }

    CsgTree compileCsgChildren(int32_t container) const {
        CsgTree tree;
        // Descendants follow their container directly. For a container at 4 that ends at 9, a
        // group at 5 ending at 8 is compiled by recursion, and the loop goes on at 8.
        for (int32_t child = container + 1; child < m_instances.subtreeEnd(container);) {
            const NodeType type = m_graph.type(m_instances.node[child]);
            const CsgParams& params = m_instances.csgParams[child];
            const bool isShown = !isHidden(child);
            // What lies below a link or a mixed group counts as children of the container.
            if (type == NodeType::Link || (isShown && params.op == CsgOperation::Mixed)) {
                // A single step enters the children, where a jump to the subtree's end would skip
                // them. A hidden link is entered too, as `isHidden` consults it through `viaLink`;
                // a hidden mixed group is jumped over whole.
                ++child;
                continue;
            }
            if (isShown && type == NodeType::Primitive) {
                appendCsgChild(tree, compilePrimitive(child), params);
            } else if (isShown && type == NodeType::Group) {
                if (!m_instances.isLeaf(child)) appendCsgChild(tree, compileCsgChildren(child), params);
            } else if (isShown) {
                MORVANE_FAIL("Unexpect type {} in CSG tree", static_cast<int>(type));
                break;
            }
            child = m_instances.subtreeEnd(child);
        }
        return tree;
    }

private:
    /// By its own flag: a hidden tree still has its solid.
    bool isHidden(int32_t instance) const {
        const NodeRef link = m_instances.viaLink[instance];
        return m_graph.isHidden(link ? link : m_instances.node[instance]);
    }

    const NodeGraph& m_graph;
    const InstanceCache& m_instances;
    Pose m_treeFromScene;
};

} // namespace

CsgTree compileCsgTree(const NodeGraph& graph, const InstanceCache& instances, int32_t instance) {
    const CsgCompiler compiler(graph, instances, instance);
    const NodeType type = graph.type(instances.node[instance]);
    if (type == NodeType::DynamicCsgTree) return compiler.compileCsgChildren(instance);

    CsgTree tree =
        type == NodeType::Group ? compiler.compileCsgChildren(instance) : compiler.compilePrimitive(instance);
    // The root's own shell is added here, since `appendCsgChild` covers only children. A
    // `DynamicCsgTree` has returned before this and gets none.
    applyShell(tree, instances.csgParams[instance]);
    return tree;
}

void appendCsgChild(CsgTree& accumulated, CsgTree child, const CsgParams& params) {
    applyShell(child, params);
    if (accumulated.empty()) {
        // A subtraction that comes first is dropped, and the next union starts the solid.
        if (params.op == CsgOperation::Union) accumulated = std::move(child);
    } else if (!combineWith(accumulated, std::move(child), params)) {
        logWarning("A CSG tree holds at most {} primitives; a child is left out", CsgTree::kMaxPrimitives);
    }
}

} // namespace zq

/*
 * Works out boxes and a representative pose from the cached instances of the scope's children.
 * Each entry point resolves the scope, returns a default result if that fails, and then filters
 * the instances by the flags of both the node and the instance. For a placement, the instances are
 * brought into the scope's frame and added one by one to an accumulator, whose `finish` settles
 * the pose and symmetry before the pose is taken back to the scene. The selection and hover boxes
 * share one helper and differ only in their filter.
 */
#include "editor/editing/selection/SelectionBounds.h"

namespace zq {
namespace {

bool isActive(const Repetition& repetition) {
    return repetition.mirrorEnable || repetition.radialEnable;
}

// An axis that points away from the sum is flipped first, so that opposite directions reinforce
// each other instead of cancelling out: (1, 0, 0) followed by (-1, 0, 0) gives (2, 0, 0). The
// first axis meets a zero sum and is taken as it is.
void addAligned(Vec3& sum, Vec3 axis) {
    sum += dot(axis, sum) > 0 || sum == Vec3() ? axis : -axis;
}

/// Finds a frame for several instances that keeps what symmetry they have. It works in the scope's frame.
class PlacementAccumulator {
public:
    void add(const Pose& pose, const Aabb3f& localBounds, const LayerSymmetry& symmetry, const Repetition& repetition) {
        m_bounds.extendByTransformed(pose, localBounds);
        m_positionSum += pose.position;
        addAligned(m_xAxisSum, pose.xAxis());
        addAligned(m_zAxisSum, pose.zAxis());

        if (m_count == 0)
            choose(pose, symmetry);
        else
            reconcile(pose, symmetry, repetition);
        // These flags are updated only after `reconcile`, which reads them as a record of the
        // earlier instances and gets the current one through its arguments.
        m_anyRepetitionMirror |= repetition.mirrorEnable;
        m_anyRepetitionRadial |= repetition.radialEnable;
        m_anySymmetry |= isActive(symmetry);
        ++m_count;
    }

    SelectionPlacement finish() const {
        SelectionPlacement result{.symmetry = m_symmetry, .bounds = m_bounds};
        // Without instances the box is empty, so this return also keeps `m_count` from being zero
        // in the division below.
        if (m_bounds.isEmpty()) return result;

        if (m_chosen)
            result.pose = {m_chosen->rotation, m_chosen->position};
        else if (m_sharedSymmetry)
            result.pose = {meanRotation(), m_positionSum / float(m_count)};
        else
            result.pose.position = m_bounds.center();

        // Repetitions are taken about the parent, so the new node must stay on their plane or axis.
        if (m_anyRepetitionMirror) result.symmetry = {.mirrorEnable = true};
        // The mirror plane is x = 0 and the radial axis is z. A position of (3, 4, 5) becomes (0,
        // 4, 5) with a mirror and (0, 0, 5) with a radial repetition.
        if (anyRepetition()) result.pose.position.x = 0;
        if (m_anyRepetitionRadial) result.pose.position.y = 0;
        return result;
    }

private:
    bool anyRepetition() const { return m_anyRepetitionMirror || m_anyRepetitionRadial; }

    void choose(const Pose& pose, const LayerSymmetry& symmetry) {
        m_chosen = pose;
        m_symmetry = symmetry;
    }

    // Without repetitions, a lone symmetric instance wins wherever it comes in the order: for
    // plain, mirrored, plain, the second replaces the first as chosen and the third changes
    // nothing. A second symmetric instance ends the choice; if its symmetry is equal, the mean
    // pose is used, otherwise the centre of the box. A repetition seen before the symmetry, or on
    // a plain instance after it, also leads to the centre.
    void reconcile(const Pose& pose, const LayerSymmetry& symmetry, const Repetition& repetition) {
        if (!m_anySymmetry) {
            if (isActive(symmetry) && !anyRepetition())
                choose(pose, symmetry);
            else
                m_chosen.reset();
        } else if (isActive(symmetry)) {
            m_chosen.reset();
            const bool agrees = symmetry == m_symmetry;
            m_sharedSymmetry = agrees && (m_sharedSymmetry || !anyRepetition());
            if (!agrees) m_symmetry = {};
        } else if (isActive(repetition)) {
            m_chosen.reset();
            m_sharedSymmetry = false;
        }
    }

    /// The axis that the symmetry is about keeps its mean direction.
    Quat meanRotation() const {
        const Vec3 across = cross(m_zAxisSum, m_xAxisSum);
        // Parallel or zero axis sums span no plane and could not be normalized, so the default
        // rotation is returned.
        if (lengthSquared(across) == 0) return {};
        const Vec3 x = normalize(m_xAxisSum), y = normalize(across), z = normalize(m_zAxisSum);
        // The summed x and z axes need not be perpendicular. A mirror keeps x, the normal of its
        // plane, and rebuilds z; otherwise z is kept and x is rebuilt.
        return normalize(m_symmetry.mirrorEnable ? quatFromBasis(x, y, cross(x, y)) : quatFromBasis(cross(y, z), y, z));
    }

    Aabb3f m_bounds;
    int32_t m_count = 0;
    Vec3 m_positionSum;
    Vec3 m_xAxisSum;
    Vec3 m_zAxisSum;
    bool m_anyRepetitionMirror = false;
    bool m_anyRepetitionRadial = false;
    bool m_anySymmetry = false;
    /// All that have a symmetry have `m_symmetry`.
    bool m_sharedSymmetry = false;
    LayerSymmetry m_symmetry;
    /// The only instance, or the only one with a symmetry.
    std::optional<Pose> m_chosen;
};

void forEachChildInstance(const NodeGraph& graph, const InstanceCache& cache, NodeRef scope, auto visit) {
    for (const NodeRef child : graph.children(scope))
        for (const int32_t instance : cache.instancesOf(child))
            visit(child, instance);
}

InferredBounds boundsWhere(const NodeGraph& graph, const InstanceCache& cache, const ScopePath& scopePath,
                           auto accepts) {
    const NodeRef scope = graph.resolve(scopePath.back().node);
    if (!scope) return {};
    BoundsAccumulator bounds(scopePath.sceneFromScopeNode(graph));
    forEachChildInstance(graph, cache, scope, [&](NodeRef child, int32_t instance) {
        if (accepts(child, instance)) bounds.add(cache.pose[instance], cache.localBounds[instance]);
    });
    return bounds.finish();
}

} // namespace

SelectionPlacement computeSelectionBounds(const NodeGraph& graph, const InstanceCache& cache,
                                          const ScopePath& scopePath) {
    const NodeRef scope = graph.resolve(scopePath.back().node);
    if (!scope) return {};
    const Pose sceneFromScopeNode = scopePath.sceneFromScopeNode(graph);

    PlacementAccumulator accumulator;
    forEachChildInstance(graph, cache, scope, [&](NodeRef child, int32_t instance) {
        // Every selected instance counts here, whichever copy it shows, while
        // `computeInferredBounds` takes only those whose copy index is the child's `selectIdx`.
        if (graph.isSelected(child) && cache.selected[instance])
            accumulator.add(relativePose(sceneFromScopeNode, cache.pose[instance]), cache.localBounds[instance],
                            graph.getSymmetries(child), graph.getRepetitions(child));
    });
    SelectionPlacement placement = accumulator.finish();
    placement.pose = sceneFromScopeNode * placement.pose;
    return placement;
}

InferredBounds computeInferredBounds(const NodeGraph& graph, const InstanceCache& cache, const ScopePath& scopePath,
                                     bool includeSubtract) {
    return boundsWhere(graph, cache, scopePath, [&](NodeRef child, int32_t instance) {
        if (!includeSubtract && graph.getCsgParams(child).op == CsgOperation::Subtract) return false;
        return graph.isSelected(child) && cache.selected[instance] &&
               cache.copyIndex[instance] == graph.selectIdx(child);
    });
}

InferredBounds computeHoverBounds(const NodeGraph& graph, const InstanceCache& cache, const ScopePath& scopePath) {
    return boundsWhere(graph, cache, scopePath, [&](NodeRef child, int32_t instance) {
        return graph.isHovered(child) && cache.hovered[instance] != HoverMode::None &&
               cache.copyIndex[instance] == graph.hoverIdx(child);
    });
}

} // namespace zq

/*
 * Finds what a ray or a point meets among the cached instances and turns the result into children
 * of the editing scope. The two ray searches walk the cache by index and cut the caller's ray at
 * the latest hit, so that what follows has to be nearer to replace it. A hit on a CSG tree is then
 * handed to the tree's primitives, the nearest of which becomes the instance that was hit. The
 * cache may lag behind the graph, so nodes and forms are checked against the graph before their
 * data is used.
 */
#include "editor/editing/picking/HitTest.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/BooleanFlag.h"
#include "editor/document/stores/ModelBigData.h"

#include <algorithm>

namespace zq {
namespace {

/// A layer marked to be united into others is hit this much larger about its origin.
constexpr float kBooleanOperandScale = 1.01f;
constexpr float kOwnCameraDistance = 0.1f;

// The lookup in the graph matters to the callers: they go on to index the graph's columns by the
// node's slot, which may have been freed since the cache was filled.
bool isHittable(const NodeGraph& graph, const InstanceCache& cache, int32_t instance, bool inScopeOnly) {
    return !cache.focused[instance] && !cache.hidden[instance] && (!inScopeOnly || cache.inScope[instance]) &&
           graph.contains(cache.node[instance]);
}

/// From the graph, since an edit after the cache's update may have freed the one that the cache remembers.
const FormBigDataEntry* formOf(const NodeGraph& graph, const InstanceCache& cache, int32_t instance) {
    // The cached entry serves as a flag here, and the pointer handed out comes from the graph's
    // column.
    return cache.formEntry[instance] ? graph.columns().form[cache.node[instance].index].tryGet() : nullptr;
}

// The first kind of content that the instance has decides. An instance with a form that the ray
// misses gives no hit, even if it also has a model or a projection.
std::optional<InstanceHit> hitInstance(const NodeGraph& graph, const InstanceCache& cache, int32_t instance,
                                       bool pointerInputInUse, const Ray& ray) {
    const Pose& pose = cache.pose[instance];
    if (const FormBigDataEntry* form = formOf(graph, cache, instance)) {
        // The scale is multiplied on the right, so it acts in the layer's own space before the
        // pose: a point at 1 from the origin is tested at 1.01.
        const Pose drawnPose =
            cache.boolean[instance] == BooleanFlag::Union ? pose * Pose::fromScale(kBooleanOperandScale) : pose;
        if (const auto hit = form->raycast(drawnPose, ray, true))
            return InstanceHit{hit->distance, ray.at(hit->distance), hit->normal, instance};
    } else if (const ModelBigDataEntry* model = graph.columns().model[cache.node[instance].index].tryGet()) {
        // A model gives no surface normal, so the unit x vector fills the field.
        if (const auto hit = model->raycast(pose, ray))
            return InstanceHit{hit->distance, hit->position, Vec3::unitX(), instance};
    } else if (cache.camera[instance].hasProjection()) {
        const auto inside = rayIntersectsAabb(ray, cache.sceneBounds[instance]);
        // With pointer input in use, a box entered at 0.05 is passed through and one entered at
        // 0.25 is hit. Without it, both are hit.
        if (inside && !(pointerInputInUse && inside->entry < kOwnCameraDistance))
            return InstanceHit{inside->entry, ray.at(inside->entry), -ray.direction, instance};
    }
    return {};
}

/// A primitive that can hold the surface: a shown leaf of the tree with a shape of some size.
bool mayHoldSurface(const InstanceCache& cache, int32_t member) {
    return cache.isLeaf(member) && cache.sdFunction[member].shape.isValid() && !cache.hidden[member] &&
           cache.localBounds[member].volume() > 0;
}

/// Turns a hit on the form of a CSG tree into one on its primitives.
void resolvePrimitives(const NodeGraph& graph, const InstanceCache& cache, InstanceHit& hit) {
    // Kept apart because the loop overwrites `hit.instance`, while the range and the steps after
    // the loop still need the tree.
    const int32_t tree = hit.instance;
    float nearest = kInfinity;
    // Descendants lie directly behind their tree in the cache. For a tree at 4 whose subtree ends
    // at 8, members 5, 6 and 7 are looked at.
    for (int32_t member = tree + 1; member < cache.subtreeEnd(tree); ++member) {
        if (!mayHoldSurface(cache, member)) continue;
        const PrimitiveShape& primitive = cache.sdFunction[member];
        const Pose shapeFromScene = (cache.pose[member] * primitive.pose).inverse();
        // The sign is dropped to measure nearness to the surface, not depth: a point 0.5 inside
        // one primitive and 0.02 outside another belongs to the second.
        const float distance = std::abs(primitive.shape.signedDistanceAt(shapeFromScene, hit.position));
        if (distance < nearest) {
            nearest = distance;
            hit.instance = member;
        }
    }
    // The form is evaluated a few frames after its primitives change.
    MORVANE_ASSERT(hit.instance != tree || cache.isLeaf(tree),
                   "How can we hit the form but not find _any_ primitive in the instance cache?");
    // The hit point may lie in the bounds of several primitives, so this list can name more than
    // the one chosen above.
    hit.primitives = csgPrimitivesAtPoint(graph, cache, tree, hit.position);
}

} // namespace

std::vector<int32_t> csgPrimitivesAtPoint(const NodeGraph& graph, const InstanceCache& cache, int32_t tree,
                                          Vec3 point) {
    std::vector<int32_t> primitives;
    const FormBigDataEntry* form = formOf(graph, cache, tree);
    if (!form) return primitives;
    // The voxel surface strays from the primitives' own by up to a voxel.
    const float voxel = absScale(cache.pose[tree]) / form->getVoxelSize();
    // The margin is in scene units, like the bounds: a tree scale of 2 and a `getVoxelSize()` of
    // 100 grow them by 0.02.
    for (int32_t member = tree + 1; member < cache.subtreeEnd(tree); ++member)
        if (mayHoldSurface(cache, member) && cache.sceneBounds[member].expanded(voxel).contains(point))
            primitives.push_back(member);
    return primitives;
}

std::optional<InstanceHit> hitTestInstances(const NodeGraph& graph, const InstanceCache& cache,
                                            const HitTestOptions& options, Ray& ray) {
    std::optional<InstanceHit> nearest;
    for (int32_t instance = 0; instance < cache.count(); ++instance) {
        if (!isHittable(graph, cache, instance, options.inScopeOnly)) continue;
        if (auto hit = hitInstance(graph, cache, instance, options.pointerInputInUse, ray)) {
            // A hit replaces the previous one without a comparison, which relies on the tests
            // reporting nothing beyond `maxDistance`. After a hit at 5 the ray ends there, so a
            // later hit at 3 wins and one at 7 is out of reach.
            ray.maxDistance = hit->distance;
            nearest = std::move(hit);
        }
    }
    // Done after the loop, so that the primitives are searched for the winning tree alone.
    if (nearest && graph.type(cache.node[nearest->instance]) == NodeType::DynamicCsgTree)
        resolvePrimitives(graph, cache, *nearest);
    return nearest;
}

std::optional<SurfaceHit> raycastForms(const NodeGraph& graph, const InstanceCache& cache, bool inScopeOnly, Ray& ray) {
    std::optional<SurfaceHit> nearest;
    for (int32_t instance = 0; instance < cache.count(); ++instance) {
        if (!isHittable(graph, cache, instance, inScopeOnly)) continue;
        const FormBigDataEntry* form = formOf(graph, cache, instance);
        // Uses the plain pose, without the enlargement that `hitInstance` gives to union layers,
        // so the point lies on the form as it is placed.
        if (const auto hit = form ? form->raycast(cache.pose[instance], ray, false) : std::nullopt) {
            ray.maxDistance = hit->distance;
            nearest = {ray.at(hit->distance), hit->normal, color4(hit->color, 1), instance};
        }
    }
    return nearest;
}

std::optional<ScopeElement> scopeChildOnPath(const NodeGraph& graph, const ScopePath& scopePath,
                                             const ScopePath& fullPath) {
    const auto& scope = scopePath.elements;
    const auto& full = fullPath.elements;
    // The full path must begin with the scope and go at least one step further. With scope A, B
    // the path A, B, C, D gives C, while A, B and A, X, C give nothing.
    if (scope.empty() || full.size() <= scope.size() || !std::equal(scope.begin(), scope.end(), full.begin()))
        return {};
    const ScopeElement child = full[scope.size()];
    if (!MORVANE_VERIFY(graph.contains(child.node), "Invalid refs in path")) return {};
    return child;
}

std::vector<NodeRef> hoveredNodesOfInstances(const NodeGraph& graph, const InstanceCache& cache,
                                             const ScopePath& scopePath, std::span<const int32_t> instances) {
    std::vector<NodeRef> nodes;
    for (const int32_t instance : instances) {
        if (!graph.contains(cache.node[instance])) continue;
        const auto child = scopeChildOnPath(graph, scopePath, fullPathOfInstance(graph, cache, instance));
        // When the scope is the tree's parent, the child is the tree itself and is left out.
        // Primitives that share a child add it once.
        if (child && graph.type(child->node) != NodeType::DynamicCsgTree &&
            std::find(nodes.begin(), nodes.end(), child->node) == nodes.end())
            nodes.push_back(child->node);
    }
    return nodes;
}

} // namespace zq

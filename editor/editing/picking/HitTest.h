#pragma once

#include "editor/document/instances/InstanceCache.h"
#include "engine/math/Color.h"
#include "engine/math/Ray.h"

namespace zq {

/// In the scene.
struct InstanceHit {
    float distance = 0;
    Vec3 position;
    /// The surface's only for a form.
    Vec3 normal;
    /// On a CSG tree, the primitive whose surface is nearest.
    int32_t instance = kNoInstance;
    /// On a CSG tree, all primitives whose bounds hold the point.
    std::vector<int32_t> primitives;
};

/// In the scene.
struct SurfaceHit {
    Vec3 position;
    Vec3 normal;
    /// sRGB, opaque.
    color4 color;
    int32_t instance = kNoInstance;
};

struct HitTestOptions {
    bool inScopeOnly = false;
    /// A camera that the ray starts in is ignored, as the desktop's view may be looking through it.
    bool pointerInputInUse = false;
};

// Rays pass through what is hidden or being moved, and are shortened to the hit.

/// The nearest form, model or camera.
std::optional<InstanceHit> hitTestInstances(const NodeGraph& graph, const InstanceCache& cache,
                                            const HitTestOptions& options, Ray& ray);
/// The shown primitives of the CSG tree at `tree` whose bounds, grown by a voxel of the tree's form, hold `point`, in
/// instance order. None when the tree has no form.
std::vector<int32_t> csgPrimitivesAtPoint(const NodeGraph& graph, const InstanceCache& cache, int32_t tree, Vec3 point);
/// The nearest front face of a form.
std::optional<SurfaceHit> raycastForms(const NodeGraph& graph, const InstanceCache& cache, bool inScopeOnly, Ray& ray);

/// The child of the scope through which `fullPath` leads, if it does.
std::optional<ScopeElement> scopeChildOnPath(const NodeGraph& graph, const ScopePath& scopePath,
                                             const ScopePath& fullPath);
/// The children of the scope that hold the instances, but for CSG trees. Each is listed once.
std::vector<NodeRef> hoveredNodesOfInstances(const NodeGraph& graph, const InstanceCache& cache,
                                             const ScopePath& scopePath, std::span<const int32_t> instances);

} // namespace zq

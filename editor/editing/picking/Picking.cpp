// What lies under the pointer, or near a pose.

#include "editor/editing/Editor.h"
#include "engine/core/Timers.h"
#include "engine/math/Scalar.h"

namespace zq {
namespace {

// The distances between which a snap marker fades out.
constexpr float kMarkerFadeStart = 0.8f;
constexpr float kMarkerFadeEnd = 1;

// Up to a distance of 0.8 the marker is opaque with grey 0.5; at 0.9 its opacity is 0.5 and its
// grey 0.25; from 1 on it is invisible.
SnapMarker markerAt(Vec3 position, float distance) {
    const float opacity = saturate(1 - inverseLerp(kMarkerFadeStart, kMarkerFadeEnd, distance));
    const float grey = opacity / 2;
    return {position, {grey, grey, grey, opacity}};
}

} // namespace

// The old state is cleared even when no query waits, so a hover does not outlive the frame it was
// found in.
void Editor::detectHits(bool inScopeOnly) {
    {
        const ScopedTimer timer("Clear");
        m_hitState.clear();
    }
    // Takes the query out, so one request is good for one test and a tool has to ask again for the
    // next frame.
    std::optional<HoverQuery> query = std::exchange(hoverQuery, {});
    if (!query) return;

    const ScopedTimer timer("Detect");
    const auto hit = hitTestInstances(m_graph, m_instanceCache, {inScopeOnly, query->pointerInputInUse}, query->ray);
    if (!hit) return;
    // Set before the path is checked: the surface point stays available when the path turns out to
    // be invalid.
    m_hitState.hitSurface = {hit->position, hit->normal};

    // A panel may have deleted a group since the cache was updated.
    ScopePath path = fullPathOfInstance(m_graph, m_instanceCache, hit->instance);
    if (!m_graph.validatePath(path)) return;
    m_hitState.setHit(m_graph, m_instanceCache, m_scopePath, std::move(path), hit->instance);
    // `primitives` is filled for CSG trees alone, so a hit on something else leaves this list
    // empty.
    m_hitState.hoveredNodes = hoveredNodesOfInstances(m_graph, m_instanceCache, m_scopePath, hit->primitives);
}

void Editor::applyHoverState() {
    const ScopedTimer timer("Set Hovered From Hits");
    m_graph.setHoveredFromHits(m_hitState.hits());
}

std::optional<SurfaceHit> Editor::raycastSurface(Ray& ray, bool inScopeOnly) const {
    const ScopedTimer timer("Raycast Surface");
    return raycastForms(m_graph, m_instanceCache, inScopeOnly, ray);
}

std::optional<Pose> Editor::snap(const Pose& query, const std::function<void(const SnapMarker&)>& showMarker) const {
    const ScopedTimer timer("Snap Nearest/Vis");
    std::optional<Pose> nearest;
    float nearestDistance = kInfinity;
    // Markers are shown for candidates nearer than 1, whether or not they become the nearest. On
    // equal distances the earlier candidate stays.
    const auto consider = [&](const Pose& candidate) {
        const float gap = distance(candidate.position, query.position);
        if (gap < nearestDistance) {
            nearest = candidate;
            nearestDistance = gap;
        }
        if (showMarker && gap < kMarkerFadeEnd) showMarker(markerAt(candidate.position, gap));
    };

    const InstanceCache& cache = m_instanceCache;
    for (int32_t instance = 0; instance < cache.count(); ++instance)
        if (cache.formEntry[instance] && cache.inScope[instance] && !cache.focused[instance])
            consider(cache.pose[instance]);
    // The scope's own pose is a candidate too, so there is something to snap to without a form.
    // Coming last, it loses a tie.
    consider(sceneFromScopeNode());
    return nearest;
}

} // namespace zq

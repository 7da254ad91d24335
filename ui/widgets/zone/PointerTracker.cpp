#include "ui/widgets/zone/PointerTracker.h"

#include <cmath>
#include <utility>

namespace zgui {
namespace {

constexpr float kDragThreshold = 8;
/// Even a hairline between two rows is this easy to drop on.
constexpr float kLeastDropReach = 16;
constexpr double kSecondsToForgetHover = 0.75;

} // namespace

void PointerTracker::beginFrame(Zone* root, const Zone* scope, const ZoneInput& input, double seconds,
                                double elapsedSeconds) {
    m_hovered = m_dropTarget = nullptr;
    m_hoveredScrollbar.reset();
    m_dropDistance = kInfinity;

    if (input.pointer) {
        m_pointer = *input.pointer;
        m_pointerDirection = input.pointerDirection;
        m_hit = {.point = m_pointer};
    }
    if (root && input.pointer) {
        m_previousHitTestSeconds = std::exchange(m_hitTestSeconds, seconds);
        m_dragging |= m_primary.serial && distance(crossingAt(m_primary.depth).point, m_primary.point) > kDragThreshold;
        for (Zone& zone : root->children())
            if (zone.style.surface) hitTest(zone, crossingAt(zone.depth), true);
        if (!m_hovered) m_hit = {.point = m_pointer};

        if (m_hovered && m_hovered->style.pressable && m_hovered->isWithin(*scope)) {
            if (input.primary.pressed) m_primary = press();
            if (input.secondary.pressed) m_secondary = press();
        }
    }

    if (m_hovered && m_hovered->style.dwellSeconds && !m_hoveredScrollbar) {
        m_hoverSeconds += elapsedSeconds;
        m_awaySeconds = 0;
    } else if ((m_awaySeconds += elapsedSeconds) >= kSecondsToForgetHover) {
        m_hoverSeconds = 0;
    }
}

void PointerTracker::endFrame(const ZoneInput& input) {
    if (!input.primary.held) {
        m_primary = {};
        m_dragging = false;
    }
    if (!input.secondary.held) m_secondary = {};
}

PointerTracker::Press PointerTracker::press() const {
    return {.serial = m_hovered->state.serial,
            .dragGroup = m_hoveredScrollbar ? 0 : m_hovered->style.dragGroup,
            .scrollbar = m_hoveredScrollbar,
            .point = m_hit.point,
            .scrollFraction = m_hovered->state.scrollFraction,
            .depth = m_hit.depth};
}

Vec2 PointerTracker::point() const {
    if (m_primary.serial) return crossingAt(m_primary.depth).point;
    if (m_secondary.serial) return crossingAt(m_secondary.depth).point;
    return m_hit.point;
}

/// Relative to where the ray crosses depth 0; a ray that runs along the surface crosses every depth there.
PointerTracker::Crossing PointerTracker::crossingAt(float depth) const {
    const Vec3& along = m_pointerDirection;
    if (std::abs(along.z) < 1e-9f) return {m_pointer, 0, depth};
    const float t = depth / along.z;
    return {m_pointer + Vec2(along.x, along.y) * t, t * length(along), depth};
}

/// A floating zone is met where the ray crosses its plane; what it holds, stacked in it, is met there too.
bool PointerTracker::hitTest(Zone& zone, Crossing crossing, bool insideParent) {
    if (zone.isHidden() || (zone.isDetached() && zone.style.anchor->passesPointer)) return false;
    if (zone.isDetached()) crossing = crossingAt(zone.depth);
    const Vec2 point = crossing.point;
    const bool inside = (insideParent || zone.isDetached()) && zone.box.contains(point);
    zone.pointerInside = inside;
    if (inside) {
        // A zone missed by the previous hit test starts a new run of hits.
        if (!std::isfinite(zone.state.hitEndSeconds) || zone.state.hitEndSeconds != m_previousHitTestSeconds)
            zone.state.hitStartSeconds = m_hitTestSeconds;
        zone.state.hitEndSeconds = m_hitTestSeconds;
    }

    bool wasHit = false;
    for (int axis = 0; axis < 2 && inside && !wasHit; ++axis) {
        if (zone.scrollTrack(axis).contains(point))
            wasHit = hit(zone, crossing, ScrollbarHit{axis, zone.scrollThumb(axis).contains(point)});
    }
    if (inside && zone.style.hitMode == HitMode::Target) wasHit |= hit(zone, crossing);
    for (Zone& child : zone.children())
        wasHit |= hitTest(child, crossing, inside);
    if (inside && !wasHit && zone.style.hitMode == HitMode::Backing) wasHit = hit(zone, crossing);

    if (m_dragging && m_primary.dragGroup != 0 && m_primary.dragGroup == zone.style.dropGroup) offerDrop(zone, point);
    return wasHit;
}

/// The zone that the ray meets first takes the pointer; of those met at once, the first in the tree keeps it.
bool PointerTracker::hit(const Zone& zone, const Crossing& crossing, std::optional<ScrollbarHit> scrollbar) {
    if (m_hovered && crossing.distance >= m_hit.distance) return false;
    m_hovered = &zone;
    m_hit = crossing;
    m_hoveredScrollbar = scrollbar;
    return true;
}

/// The target is the zone whose centre lines pass nearest the pointer. On an axis along which a zone is long, only the
/// line along it counts, or the middle of a list would offer every row alike.
void PointerTracker::offerDrop(const Zone& zone, Vec2 point) {
    const Vec2 offset = abs(point - zone.box.center()), half = zone.box.halfExtents();
    const float distance = half.x > half.y ? offset.y : offset.x;
    if (allLessEqual(offset, max(half, Vec2(kLeastDropReach))) && distance < m_dropDistance) {
        m_dropTarget = &zone;
        m_dropDistance = distance;
    }
}

TriggerLocation PointerTracker::locationRelativeTo(const Zone& zone) const {
    if (m_hovered == &zone) return TriggerLocation::Self;
    return m_hovered && m_hovered->isWithin(zone) ? TriggerLocation::Descendent : TriggerLocation::Outside;
}

} // namespace zgui

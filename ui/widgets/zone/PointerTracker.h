#pragma once

#include "ui/widgets/zone/Zone.h"
#include "ui/widgets/zone/ZoneInput.h"

namespace zgui {

/// Finds what the pointer is on in the previous frame's tree, and follows presses, drags and rests across frames.
class PointerTracker {
public:
    struct ScrollbarHit {
        int axis;
        bool onThumb;
    };
    /// What a press went down on, until its button is let go.
    struct Press {
        uint64_t serial = 0;
        int dragGroup = 0;
        std::optional<ScrollbarHit> scrollbar;
        /// Where the ray met the pressed zone, and the depth of the plane that it met it on.
        Vec2 point, scrollFraction;
        float depth = 0;
    };

    /// Only `scope` and its descendants can be pressed.
    /// `seconds` is the engine's time of this frame; with a pointer it stamps the zones that the hit test meets.
    void beginFrame(Zone* root, const Zone* scope, const ZoneInput& input, double seconds, double elapsedSeconds);
    void endFrame(const ZoneInput& input);

    /// Zones of the previous frame, or null.
    const Zone* hovered() const { return m_hovered; }
    const Zone* dropTarget() const { return m_dropTarget; }

    const std::optional<ScrollbarHit>& hoveredScrollbar() const { return m_hoveredScrollbar; }
    const Press& primaryPress() const { return m_primary; }
    /// Where the pointer is for the zones: where the ray meets what it is on, or, while a press is held, where it
    /// crosses the plane that the press went down on, so that a drag follows the ray on that plane.
    Vec2 point() const;
    /// The primary press has moved far enough from where it went down to be a drag.
    bool isDragging() const { return m_dragging; }
    const Press& secondaryPress() const { return m_secondary; }

    /// For how long the pointer has rested on zones that wait for it, such as a row of buttons with tooltips.
    double hoverSeconds() const { return m_hoverSeconds; }
    /// When the last hit test ran; minus infinity before the first.
    double hitTestSeconds() const { return m_hitTestSeconds; }

    TriggerLocation locationRelativeTo(const Zone& zone) const;

private:
    /// Where the ray crosses the plane of a floating zone and the zones that it holds, and how far along the ray.
    struct Crossing {
        Vec2 point;
        float distance = 0, depth = 0;
    };
    Crossing crossingAt(float depth) const;
    bool hitTest(Zone& zone, Crossing crossing, bool insideParent);
    bool hit(const Zone& zone, const Crossing& crossing, std::optional<ScrollbarHit> scrollbar = {});
    void offerDrop(const Zone& zone, Vec2 point);
    Press press() const;

    double m_hitTestSeconds = -kInfinity, m_previousHitTestSeconds = -kInfinity;
    const Zone *m_hovered = nullptr, *m_dropTarget = nullptr;
    Crossing m_hit;
    Vec2 m_pointer;
    Vec3 m_pointerDirection;
    std::optional<ScrollbarHit> m_hoveredScrollbar;
    float m_dropDistance = 0;
    Press m_primary, m_secondary;
    bool m_dragging = false;
    double m_hoverSeconds = 0, m_awaySeconds = 0;
};

} // namespace zgui

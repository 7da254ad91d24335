#pragma once

#include "ui/widgets/zone/ZoneLook.h"

namespace zgui {

/// Tells a zone from its siblings from frame to frame. Siblings with one id are matched in order.
using ZoneId = uint64_t;

/// Everything that a widget gives for a new zone.
struct ZoneRequest {
    ZoneStyle style;
    ZoneLook look;
    ZoneText text;
};

/// What a zone inherits from its match in the previous frame. A zone that misses a frame starts afresh.
struct ZoneState {
    /// Names the zone for as long as it keeps being matched; never 0.
    uint64_t serial = 0;
    bool open = false;
    bool dwellReached = false;
    int clickCount = 0;
    double pressSeconds = -kInfinity;
    /// Where the pointer is, and where it was at these events.
    Vec2 pointer, primaryPressPoint, secondaryReleasePoint, dwellPoint;
    /// A widget's handle or value, from 0 to 1: where it should be, where it is shown, and where it was at the press.
    Vec2 targetPosition, animatedPosition, positionAtPress;
    /// From 0 at the start of the content to 1 at its end.
    Vec2 scrollFraction;
    /// How far the text is shifted to keep its caret in view.
    float textScroll = 0;
    /// Which of the open dialogs this one is, counted from the back.
    int dialogDepth = 0;
    /// The hit tests, in engine seconds, that first met it in its current run of hits and that met it last.
    double hitStartSeconds = -kInfinity, hitEndSeconds = -kInfinity;
};

/// One box of one frame's tree. It stays valid through the next frame, in which it is the match of its successor.
struct Zone : ZoneRequest {
    ZoneId id = 0;
    ZoneState state;
    Zone *parent = nullptr, *firstChild = nullptr, *lastChild = nullptr, *nextSibling = nullptr;
    /// Null for a new zone. Only for use within the zone's own frame.
    const Zone* match = nullptr;

    /// Its own flag and those of its ancestors up to the nearest detached one.
    bool enabled = true;
    bool hovered = false;
    bool childTriggered = false;
    /// It is a surface of the headset's room or lies on one, where a click is the trigger's press.
    bool inSpace = false;

    // Set by the layout.
    Vec2 direction;
    /// The outer box, margin included, in surface coordinates.
    Rect2f box;
    /// Of its centre; larger is nearer the user.
    float depth = 0;
    /// Its extent in depth, and the extent that it asks of its parent.
    float thickness = 0, measuredThickness = 0;
    /// How much of the content does not fit.
    Vec2 overflow;
    /// Of the stacked children; the size that it asks of its parent; and the size that would show everything.
    Vec2 contentSize, measuredSize, naturalSize;
    struct MeasuredText {
        float wrapWidth;
        Vec2 halfSize;
    };
    std::optional<MeasuredText> measuredText;

    // Set in the next frame.
    bool matched = false;
    bool pointerInside = false;

    bool isDetached() const { return style.anchor.has_value(); }
    bool isHidden() const { return isDetached() && style.anchor->hidden; }
    bool isWithin(const Zone& ancestor) const;

    Rect2f innerBox() const { return style.insets().shrink(box, direction); }
    /// The size of its text as `measurer` gives it, kept for as long as the wrap width stays. Wrapped text has none
    /// until `wrapsText`, when the box that the zone got without it gives the width.
    Vec2 textSize(const TextMeasurer& measurer, bool wrapsText);
    /// The larger of its text and its stacked children, with its margin, border and padding.
    Vec2 minSize(const TextMeasurer& measurer, bool wrapsText);
    /// How far scrolling has moved the children.
    Vec2 scrollOffset() const { return -overflow * state.scrollFraction * direction; }

    /// These are empty on an axis without overflow.
    Rect2f scrollTrack(int axis) const;
    Rect2f scrollThumb(int axis) const;
    /// The scroll fraction after the thumb has been moved by `distance` from where it is at `fraction`.
    float fractionAfterMovingThumb(int axis, float fraction, float distance) const;

    class Iterator {
    public:
        Iterator(Zone* zone) : m_zone(zone) {}
        Zone& operator*() const { return *m_zone; }
        void operator++() { m_zone = m_zone->nextSibling; }
        bool operator==(const Iterator&) const = default;

    private:
        Zone* m_zone;
    };
    struct Children {
        Zone* first;
        Iterator begin() const { return first; }
        Iterator end() const { return nullptr; }
    };
    Children children() const { return {firstChild}; }
};

/// What the pointer did to a zone, as far as the previous frame's layout tells.
struct ZoneResult {
    Zone* zone = nullptr;
    /// Its activate condition matched.
    bool triggered = false;
    /// It took a press that still goes on.
    bool held = false;
    /// The pointer is on it, and neither on a scrollbar nor pressing anything.
    bool hovered = false;
    /// The pointer is on it, and no dialog covers it.
    bool inScope = false;
    bool open = false, wasOpen = false;
    bool dwellReached = false;
    bool dropped = false;
    /// The primary button went down on it; went up, wherever; went up on it.
    bool pressed = false, released = false, clicked = false;

    int clickCount() const { return clicked ? zone->state.clickCount : 0; }
};

} // namespace zgui

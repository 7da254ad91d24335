#pragma once

#include <array>
#include <optional>

#include "engine/core/Namespaces.h"
#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "ui/widgets/zone/Trigger.h"

// Lengths are in interface units. The origin is the centre of the surface, with y up; content starts at the top left.
namespace zgui {

/// Where a top-level zone is shown: flat on the window, or as a panel in the headset's room, on the support hand or
/// on the primary hand. Each space but the screen is laid out around its own point of the surface, far from the
/// window's, and drawn in three dimensions by whoever places that kind.
enum class SpaceKind : uint8_t { Screen, World, SupportHand, PrimaryHand };
inline constexpr size_t kSpaceKindCount = 4;

/// A surface of a kind other than the screen: the point of the surface that stands at the origin of its frame, and
/// how its units lie in that frame (the frame's axes, with y up the panel and z out of its face).
struct SpatialPlacement {
    SpaceKind kind = SpaceKind::World;
    Vec2 origin;
    morvane::Pose placement;
    /// A line that leads to the surface, such as a pointer's from the hand to where it meets the face: its ends in the
    /// surface's own units around `origin`, with z out of the face.
    struct Leader {
        Vec3 start, end;
    };
    std::optional<Leader> leader;
};

struct Zone;

enum class Layout { Stack, Grid };

/// Where the children of a zone lie in its depth. Back and Center keep them within it; Front stands them on its face.
enum class DepthStart { Back, Center, Front };

/// How the stretched children of a stack share its room.
enum class Stretch { Adaptive, Equal };

/// The value is the index of the main axis.
enum class Orient { Horizontal, Vertical };

enum class Align {
    Divide,  ///< stretched children all get the same size
    Justify, ///< the free space goes between the children
    Start,
    Center,
    End,
};

/// Wrap, Clip and Truncate concern text, which then takes its width from stretching or from its dims.
enum class Overflow { Contain, Wrap, Clip, Truncate, Scroll };

enum class HitMode {
    None,
    Target,  ///< keeps the pointer against its children
    Backing, ///< takes the pointer where no descendant does
};

/// `start` is the left and top side, and `end` the right and bottom one; mirroring swaps left and right. In depth,
/// `back` is the far side and `front` the side towards the user; the flat window has none.
struct Insets {
    Vec2 start, end;
    float back = 0, front = 0;

    static constexpr Insets all(float amount) { return symmetric(amount, amount); }
    static constexpr Insets symmetric(float x, float y) { return {{x, y}, {x, y}}; }
    static constexpr Insets sides(float left, float top, float right, float bottom) {
        return {{left, top}, {right, bottom}};
    }

    constexpr Vec2 total() const { return start + end; }
    constexpr float depthTotal() const { return back + front; }
    constexpr Insets operator+(const Insets& other) const {
        return {start + other.start, end + other.end, back + other.back, front + other.front};
    }

    /// `direction` is +1 or -1 on each axis, from the start side to the end side.
    constexpr Rect2f shrink(Rect2f box, Vec2 direction) const {
        for (int axis = 0; axis < 2; ++axis) {
            box.min[axis] += direction[axis] > 0 ? start[axis] : end[axis];
            box.max[axis] -= direction[axis] > 0 ? end[axis] : start[axis];
        }
        return box;
    }
};

/// The depth from which a detached zone floats free of the panel that it belongs to.
inline constexpr float kFloatingDepth = 12;

/// Places a detached zone. Fractions are of half sizes, from -1 on the start side to +1 on the end side.
struct Anchor {
    /// A zone of this frame. Without one, the base is the centre of the nearest detached ancestor.
    const Zone* target = nullptr;
    Vec2 targetFraction;
    /// A base in surface coordinates, in place of either.
    std::optional<Vec2> point;
    /// Which way the zone extends from the base: (1, 1) is right and down.
    Vec2 ownFraction;
    Vec2 offset;
    /// A zone of this frame that it is kept inside, as well as the surface.
    const Zone* within = nullptr;
    /// How far in front of its base it is. In depth the fractions are of half the thickness, from -1 at the back to +1
    /// at the front; the target's is 0 without a target, whose base is then the parent's centre.
    float depth = 0, targetDepthFraction = 0, ownDepthFraction = 0;
    /// For each axis: it is at least as large as the target, and its parent is at least as large as it.
    std::array<bool, 2> sizeToTarget{}, contributeToParent{};
    /// It is laid out, but neither drawn nor hit.
    bool hidden = false;
    /// It is drawn, but the pointer passes through it and all that it holds to what lies behind, as through a tooltip.
    bool passesPointer = false;

    /// It stands clear of the zones that it lies over, as a dialog or a popover does, rather than being part of them.
    bool floats() const { return depth >= kFloatingDepth; }
};

template <class T>
struct PerState {
    T normal{}, hovered{}, pressed{}, disabled{};

    static constexpr PerState all(T value) { return {value, value, value, value}; }
};

/// sRGB bytes with red lowest; 0 draws nothing.
using StateColors = PerState<uint32_t>;

/// The sides on which a rounded box is square, to join a neighbour.
struct SquareEdges {
    std::array<bool, 2> start{}, end{};
};

/// What a widget asks of its zone.
struct ZoneStyle {
    Layout layout = Layout::Stack;
    Orient orient = Orient::Horizontal;
    Align mainAlign = Align::Start;
    Align crossAlign = Align::Center;
    DepthStart depthStart = DepthStart::Center;
    Overflow overflow = Overflow::Contain;
    int columns = 1;
    float spacing = 0;
    Insets margin, border, padding;
    /// Of the content, without the insets.
    Vec2 minDims, maxDims{kInfinity, kInfinity};
    float minDepth = 0, maxDepth = kInfinity;
    /// On x, y and depth.
    std::array<bool, 3> stretch{};
    /// Mirrors for left-handed users instead of with the rest of the interface.
    bool ergonomicOrder = false;
    /// Detaches the zone from its parent's stack.
    std::optional<Anchor> anchor;
    /// A top-level zone that the pointer can hit. Its min dims keep detached descendants inside it.
    bool surface = false;
    /// For a surface that is shown in the headset rather than on the window.
    std::optional<SpatialPlacement> spatial;

    bool enabled = true;
    HitMode hitMode = HitMode::None;
    /// Only a zone that took the press sees the release, unless it is not pressable: then it sees every release.
    bool pressable = true;
    TriggerCondition activate;
    TriggerCondition open = opensOn(TriggerEvent::Manual);
    TriggerCondition close = closesOn(TriggerEvent::Manual);
    /// Opens or closes the zone through the Manual event.
    std::optional<bool> requestedOpen;
    /// While one such sibling is open, hovering moves the open state between them, as in a menu bar.
    bool openOnHover = false;
    /// While it is open, only it and its descendants see clicks, and cancelling closes it.
    bool rememberOpenPath = false;
    bool propagateTrigger = true;
    /// A drag from a zone of a drag group can be dropped on the zones of the same drop group; 0 is none.
    int dragGroup = 0, dropGroup = 0;
    std::optional<double> dwellSeconds;

    /// The share of the way to its target that the animated position covers each frame.
    float smoothing = 1;
    SquareEdges squareEdges;
    /// For text and icons, the background is their own colour.
    StateColors background, outline;
    /// The kind of widget that made the zone, as the zone inspector shows it; none for the inner zones of a widget.
    const char* debugName = nullptr;

    int mainAxis() const { return static_cast<int>(orient); }
    int crossAxis() const { return 1 - mainAxis(); }
    Insets insets() const { return margin + border + padding; }
    /// Whether it cuts off the children that do not fit.
    bool clips() const { return overflow == Overflow::Scroll || minComponent(maxDims) < kInfinity; }
};

} // namespace zgui

/*
 * Builds a tree of zones each frame and carries state over from the tree before it. `newFrame`
 * picks the zone that confines input; then each `openZone` matches its zone to an old one,
 * inherits its state and reacts to the input against the old layout, and `closeZone` passes up
 * what the children triggered. `layout` comes last: it needs all zones closed, places them, fills
 * the draw list and swaps the trees. Input therefore acts on boxes that the user has already seen,
 * one frame behind the tree being built.
 */
#include "ui/widgets/zone/ZoneEngine.h"

#include <algorithm>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/Timers.h"
#include "ui/widgets/zone/ZoneLayout.h"

namespace zgui {
namespace {

constexpr float kThumbStep = 24;
// The wait between two pages while the button stays down beside the thumb.
constexpr double kPagingSeconds = 0.5;

TriggerZoneState stateOf(const Zone& zone) {
    return zone.state.open ? TriggerZoneState::OnOpened : TriggerZoneState::OnClosed;
}

/// A list or a menu keeps its open path; a dialog does too, but stands apart from the tree that shows it.
bool isList(const Zone& zone) {
    return zone.style.rememberOpenPath && !zone.isDetached();
}

bool hasOpenMenuSibling(const Zone& zone) {
    for (const Zone& sibling : zone.parent->children())
        if (sibling.style.openOnHover && sibling.state.open) return true;
    return false;
}

/// Items of one depth keep their order. They come in a few long runs, each of which moves as a whole.
void sortByDepth(std::vector<DrawItem>& items) {
    // Everything before `run` is already sorted, and the rotation slots the run in behind its
    // equals. Depths 0, 2, 2, 1 become 0, 1, 2, 2 in one move of the last run.
    for (auto run = items.begin(); run != items.end();) {
        const float depth = run->depth;
        const auto runEnd = std::find_if(run, items.end(), [&](const DrawItem& item) { return item.depth != depth; });
        std::rotate(std::ranges::upper_bound(items.begin(), run, depth, {}, &DrawItem::depth), run, runEnd);
        run = runEnd;
    }
}

} // namespace

Zone& ZonePool::alloc() {
    // Zones of the tree point at one another while it grows, so the container must not move its
    // elements here.
    if (count == zones.size()) zones.emplace_back();
    // The slot may hold a zone of an older frame; the assignment wipes its links and state.
    return zones[count++] = Zone{};
}

void ZoneEngine::newFrame(Input input) {
    // Has to compare before the new input replaces the old one.
    m_languageChanged = input.language != m_input.language;
    m_input = std::move(input);
    m_tookCancel = false;
    m_cancelLeftToPopover = false;
    m_openingDialogs.clear();
    const double now = Clock::seconds(), elapsed = now - std::exchange(m_seconds, now);
    // The pointer's frame starts from the scope found here, so the order of these two calls
    // matters.
    findScope();
    m_pointer.beginFrame(m_previous.root(), m_scope, m_input, now, elapsed);
}

/// Also forgets the scopes whose zones are gone.
void ZoneEngine::findScope() {
    const auto zones = std::ranges::subrange(m_previous.zones.begin(), m_previous.zones.begin() + m_previous.count);
    m_scope = m_previous.root();
    std::erase_if(m_openScopes, [&](uint64_t serial) {
        const auto found = std::ranges::find(zones, serial, [](const Zone& zone) { return zone.state.serial; });
        // Scopes are kept in the order they opened, so the last survivor, the one opened most
        // recently, wins. Without survivors the root remains the scope.
        if (found != zones.end()) m_scope = &*found;
        return found == zones.end();
    });
}

ZoneResult ZoneEngine::openZone(ZoneId id, const ZoneRequest& request) {
    const ZoneResult result = _makeZone(id, request);
    const Zone* match = result.zone->match;
    // Pushed after the zone is made, as `_makeZone` takes the top of the stack for the parent. A
    // zone without a match gets a null cursor, so its children are new as well.
    m_stack.push_back({result.zone, match, match ? match->firstChild : nullptr});
    return result;
}

void ZoneEngine::closeZone() {
    Zone& zone = *m_stack.back().zone;
    m_stack.pop_back();
    // The children have all been made by now, so the flag is final. It travels up through disabled
    // zones too, though those do not react to it themselves.
    if (!zone.childTriggered) return;
    if (zone.parent) zone.parent->childTriggered = true;
    if (!zone.enabled) return;

    const TriggerOccurrence occurred{TriggerEvent::ChildTriggeredOrCanceled, zone.state.clickCount,
                                     TriggerLocation::Descendent, stateOf(zone)};
    // Both conditions are tested against one occurrence, and closing comes second, so it wins if
    // both match.
    if (zone.style.open.matches(occurred)) setOpen(zone, true);
    if (zone.style.close.matches(occurred)) setOpen(zone, false);
}

// The steps for a matched zone build on one another: the triggers need the inherited state and the
// observed buttons, and the press needs to know whether the button was released.
ZoneResult ZoneEngine::_makeZone(ZoneId id, const ZoneRequest& request) {
    const Zone* match = takeMatch(id);
    Zone& zone = appendZone(id, request);
    ZoneResult result{.zone = &zone};
    if (match) {
        inherit(zone, *match);
        applyTriggers(result, observeButtons(result));
        applyHover(result);
        if (match == m_scope && !m_cancelLeftToPopover) closeOnCancel(zone);
        applyPress(result);
        followCaret(zone);
        result.wasOpen = match->state.open;
    } else {
        // Has to precede `setOpen`, which files an open scope under this serial.
        zone.state.serial = ++m_lastSerial;
        setOpen(zone, zone.style.requestedOpen.value_or(false));
    }
    // Catches a list made after the dialog began to open; `closeListsBehind` deals with those made
    // before.
    if (zone.state.open && isList(zone) && liesBehindOpeningDialog(zone)) setOpen(zone, false);
    result.open = zone.state.open;
    return result;
}

Zone& ZoneEngine::appendZone(ZoneId id, const ZoneRequest& request) {
    Zone& zone = m_current.alloc();
    // Assigns the request part alone; the rest keeps the defaults from `alloc`.
    static_cast<ZoneRequest&>(zone) = request;
    zone.id = id;
    zone.enabled = request.style.enabled;
    const bool mirrored = request.style.ergonomicOrder ? m_input.leftHanded : m_input.mirrored;
    // Vertically the direction is -1 for every zone, so content starts at the largest y.
    zone.direction = {mirrored ? -1.f : 1.f, -1};
    zone.inSpace = request.style.spatial.has_value();
    if (m_stack.empty()) return zone;

    Zone& parent = *m_stack.back().zone;
    zone.parent = &parent;
    (parent.lastChild ? parent.lastChild->nextSibling : parent.firstChild) = &zone;
    parent.lastChild = &zone;
    zone.inSpace |= parent.inSpace;
    // A detached zone takes neither the disabled state nor the hover of its parent.
    if (!zone.isDetached()) {
        zone.enabled &= parent.enabled;
        zone.hovered = parent.hovered && parent.style.hitMode != HitMode::Backing;
    }
    return zone;
}

/// Searches from the cursor round to it again, so that an unchanged order costs one comparison.
Zone* ZoneEngine::takeMatch(ZoneId id) {
    // A root takes the previous root as its match whatever its id is.
    if (m_stack.empty()) return m_previous.root();
    OpenZone& parent = m_stack.back();
    if (!parent.cursor) return nullptr;

    const auto next = [&](const Zone* zone) {
        return zone->nextSibling ? zone->nextSibling : parent.match->firstChild;
    };
    Zone* candidate = parent.cursor;
    // Skipping zones already matched is what pairs siblings of one id in order. After A, B, C a
    // new order A, C, B still matches all three: C steps over B, and the cursor then wraps round
    // to reach B.
    while (candidate->id != id || candidate->matched) {
        candidate = next(candidate);
        // Back at the start without a hit: the zone is new, and the cursor stays for the next
        // sibling.
        if (candidate == parent.cursor) return nullptr;
    }
    candidate->matched = true;
    parent.cursor = next(candidate);
    return candidate;
}

void ZoneEngine::inherit(Zone& zone, const Zone& match) {
    zone.match = &match;
    zone.state = match.state;
    // Without a pointer the zone keeps the last point it knew.
    if (m_input.pointer) zone.state.pointer = m_pointer.point();
    // The kept size holds just for the same text, style and language; the wrap width is checked in
    // `textSize`.
    if (!m_languageChanged && zone.text.style == match.text.style && zone.text.text == match.text.text)
        zone.measuredText = match.measuredText;
}

TriggerOccurrence ZoneEngine::observeButtons(ZoneResult& result) {
    Zone& zone = *result.zone;
    ZoneState& state = zone.state;
    TriggerOccurrence occurred;
    // The widget asks for another open state than the current one, which the open and close
    // conditions can match as an event.
    if (zone.style.requestedOpen.value_or(state.open) != state.open) occurred.events = TriggerEvent::Manual;

    const auto seesRelease = [&](const ButtonInput& button, const PointerTracker::Press& press) {
        // A pressable zone sees the release of its own press alone, while others see it whoever
        // was pressed. Letting go of a scrollbar counts for neither.
        return button.released && !press.scrollbar && (press.serial == state.serial || !zone.style.pressable);
    };
    const bool primaryRelease = seesRelease(m_input.primary, m_pointer.primaryPress());
    const bool secondaryRelease = seesRelease(m_input.secondary, m_pointer.secondaryPress());
    const bool anyEdge = m_input.primary.pressed || m_input.secondary.pressed || primaryRelease || secondaryRelease;
    if (anyEdge && wasInScope(zone)) {
        occurred.location = m_pointer.locationRelativeTo(*zone.match);
        const bool onSelf = occurred.location == TriggerLocation::Self;
        if (m_input.primary.pressed) {
            occurred.events |= TriggerEvent::OnPrimaryPress;
            // Frames slower than a quick double click would split it: the input knows the events' own times.
            const bool quick = m_seconds - state.pressSeconds < m_input.multiClickSeconds;
            // With a limit of 0.4 s, presses at 10.0 and 10.2 count 1 and 2. A lone press that the
            // input reports as a double click starts at 2.
            state.clickCount = quick ? state.clickCount + 1 : m_input.primary.doubleClick ? 2 : 1;
            result.pressed = onSelf;
        }
        if (m_input.secondary.pressed) occurred.events |= TriggerEvent::OnSecondaryPress;
        if (primaryRelease) occurred.events |= TriggerEvent::OnPrimaryRelease;
        if (secondaryRelease) occurred.events |= TriggerEvent::OnSecondaryRelease;
        result.released = primaryRelease;
        // On a surface in space the press itself is the click; elsewhere it is the release over
        // the zone.
        result.clicked = (zone.inSpace ? m_input.primary.pressed : primaryRelease) && onSelf && zone.enabled;
        if (secondaryRelease && onSelf) state.secondaryReleasePoint = state.pointer;
    }
    if (result.pressed) {
        // Written after the click count, which needs the time of the press before.
        state.pressSeconds = m_seconds;
        state.primaryPressPoint = state.pointer;
        // The widget has not yet set this frame's target, so this is where the handle stood when
        // it was pressed; `_dragValues` measures from it.
        state.positionAtPress = state.targetPosition;
    }
    occurred.clickCount = state.clickCount;
    return occurred;
}

void ZoneEngine::applyTriggers(ZoneResult& result, TriggerOccurrence occurred) {
    Zone& zone = *result.zone;
    if (!zone.enabled) return;
    result.dropped = m_input.primary.released && m_pointer.dropTarget() == zone.match && wasInScope(zone);

    // Read before anything opens or closes below. Closing is tried first, so one occurrence cannot
    // close a zone and reopen it.
    occurred.zoneState = stateOf(zone);
    result.triggered = zone.style.activate.matches(occurred);
    if (result.triggered && zone.style.propagateTrigger && zone.parent) zone.parent->childTriggered = true;
    if (zone.style.close.matches(occurred))
        setOpen(zone, false);
    else if (zone.style.open.matches(occurred))
        setOpen(zone, true);
}

void ZoneEngine::applyHover(ZoneResult& result) {
    Zone& zone = *result.zone;
    const Zone* hovered = m_pointer.hovered();
    const bool isLeaf = hovered == zone.match;

    // Compares within the old tree, where the hovered zone lives. Only hovering a direct sibling
    // closes a menu; hovering something deeper leaves it open.
    if (zone.style.openOnHover && hovered && hovered->parent == zone.match->parent) {
        if (!isLeaf)
            setOpen(zone, false);
        else if (zone.enabled && !zone.match->state.open && hasOpenMenuSibling(*zone.match))
            setOpen(zone, true);
    }

    result.inScope = isLeaf && wasInScope(zone);
    // A zone that is not the leaf keeps the hover it took from its parent in `appendZone`.
    if (isLeaf) {
        const bool isPressing = zone.style.pressable && m_pointer.primaryPress().serial != 0;
        result.hovered = zone.hovered = result.inScope && !m_pointer.hoveredScrollbar() && !isPressing;
    }
    const bool hasDwelt = result.inScope && m_pointer.hoverSeconds() >= zone.style.dwellSeconds.value_or(0);
    // Stored in the first frame of the dwell alone, so the point stays put while the pointer
    // wanders on.
    if (hasDwelt && !zone.state.dwellReached) zone.state.dwellPoint = zone.state.pointer;
    result.dwellReached = zone.state.dwellReached = hasDwelt;
}

void ZoneEngine::applyPress(ZoneResult& result) {
    Zone& zone = *result.zone;
    const PointerTracker::Press& press = m_pointer.primaryPress();
    // The wheel scrolls just those zones that do not have the press themselves.
    if (press.serial != zone.state.serial || !zone.enabled) return scrollByWheel(zone);
    if (press.scrollbar) return scrollByBar(zone, press);

    // A zone that waits for a double click is not held until it is too late for one.
    const ZoneStyle& style = zone.style;
    const bool countsClicks = std::max({style.activate.pressCount, style.open.pressCount, style.close.pressCount}) >= 2;
    // With a double-click limit of 0.4 s, a press at 10.0 is held from 10.4 on, or at once if no
    // condition counts two presses.
    result.held =
        !result.released && (!countsClicks || m_seconds - zone.state.pressSeconds >= m_input.multiClickSeconds);
}

void ZoneEngine::scrollByBar(Zone& zone, const PointerTracker::Press& press) {
    const Zone& laidOut = *zone.match;
    const int axis = press.scrollbar->axis;
    const float pointer = zone.state.pointer[axis];
    float& fraction = zone.state.scrollFraction[axis];
    if (press.scrollbar->onThumb) {
        // Starts from the fraction and point at the press rather than from the last frame, so the
        // thumb does not drift after running into an end.
        fraction = laidOut.fractionAfterMovingThumb(axis, press.scrollFraction[axis], pointer - press.point[axis]);
        return;
    }

    const Rect2f thumb = laidOut.scrollThumb(axis);
    // Which side of the thumb the pointer is on. It becomes 0 when the thumb arrives under the
    // pointer, and paging stops there.
    const float side = pointer > thumb.max[axis] ? 1 : pointer < thumb.min[axis] ? -1 : 0;
    if (thumb.isEmpty() || side == 0 || m_seconds < m_nextPagingSeconds) return;
    // A page moves the fraction by 96 over the track's length, so by 0.1 on a track of 960. The
    // empty thumb was ruled out above, so the length is not zero.
    const float page = 4 * kThumbStep / laidOut.scrollTrack(axis).size()[axis];
    fraction = std::clamp(fraction + side * laidOut.direction[axis] * page, 0.f, 1.f);
    m_nextPagingSeconds = m_seconds + kPagingSeconds;
}

void ZoneEngine::scrollByWheel(Zone& zone) {
    const Zone& laidOut = *zone.match;
    if (m_input.wheel == 0 || !laidOut.pointerInside || laidOut.overflow.y <= 0 || !wasInScope(zone)) return;

    // In a long list a step of the thumb is many screens, so a notch never moves more than half of one.
    float& fraction = zone.state.scrollFraction.y;
    // For a box 400 high with an overflow of 10000 one notch may change the fraction by 0.02,
    // which is 200 of content. The thumb's step alone would be about 0.064.
    const float most = std::abs(m_input.wheel) * laidOut.box.height() / 2 / laidOut.overflow.y;
    fraction = std::clamp(laidOut.fractionAfterMovingThumb(1, fraction, m_input.wheel * kThumbStep), fraction - most,
                          fraction + most);
}

void ZoneEngine::followCaret(Zone& zone) const {
    float& scroll = zone.state.textScroll;
    if (!zone.text.selection) {
        scroll = 0;
        return;
    }
    const float caret = m_measurer.advance(zone.text.text.text(), zone.text.style, zone.text.selection->caret);
    // The text shifts no more than it must. With a width of 100 and a caret at 130, a scroll of 0
    // becomes 30; when the caret returns to 20, it becomes 20.
    scroll = std::clamp(scroll, caret - zone.match->innerBox().width(), caret);
}

void ZoneEngine::setOpen(Zone& zone, bool open) {
    // The state is written in any case, but an unchanged one returns early, so no serial is listed
    // twice.
    if (std::exchange(zone.state.open, open) == open || !zone.style.rememberOpenPath) return;
    if (open)
        m_openScopes.push_back(zone.state.serial);
    else
        std::erase(m_openScopes, zone.state.serial);
}

void ZoneEngine::closeListsBehind(const Zone& dialog) {
    // Added before the loop, whose test reads this list.
    m_openingDialogs.push_back(&dialog);
    for (size_t index = 0; index < m_current.count; ++index) {
        Zone& zone = m_current.zones[index];
        if (zone.state.open && isList(zone) && liesBehindOpeningDialog(zone)) setOpen(zone, false);
    }
}

bool ZoneEngine::liesBehindOpeningDialog(const Zone& zone) const {
    // Behind means on another branch: the dialog itself, its ancestors and its descendants are
    // spared.
    return std::ranges::any_of(m_openingDialogs,
                               [&](const Zone* dialog) { return !zone.isWithin(*dialog) && !dialog->isWithin(zone); });
}

void ZoneEngine::closeOnCancel(Zone& zone) {
    if (!m_input.cancelPressed || !zone.state.open) return;
    setOpen(zone, false);
    m_tookCancel = true;
}

const DrawList& ZoneEngine::layout() {
    MORVANE_ASSERT(m_stack.empty(), "{} zones were left open", m_stack.size());
    m_stack.clear();
    for (size_t i = 0; i < m_current.count; ++i) {
        Zone& zone = m_current.zones[i];
        // A new zone shows its target at once. With a smoothing of 0.25, a matched one goes from 0
        // towards 1 by way of 0.25 and 0.4375.
        zone.state.animatedPosition =
            lerp(zone.state.animatedPosition, zone.state.targetPosition, zone.match ? zone.style.smoothing : 1);
    }

    m_drawList.items.clear();
    m_drawList.clipBoxes.clear();
    m_drawList.outlines.clear();
    m_drawList.portalCount = 0;
    m_drawList.spaces.clear();
    if (Zone* root = m_current.root()) {
        {
            const morvane::ScopedTimer timer("Layout");
            layOutZones(*root, m_measurer);
        }
        const morvane::ScopedTimer timer("Assemble Draw List");
        // Needs the boxes from the layout above, as do the outlines.
        emit(*root, {});
        sortByDepth(m_drawList.items);
        if (m_debug.overlay) emitOutlines(*root);
    }
    // Has to run before the swap, because it searches `m_current`.
    if (m_debug.recording) recordDebugPaths();

    m_pointer.endFrame(m_input);
    std::swap(m_current, m_previous);
    // Resets the count but not the storage, so the next frame overwrites these zones one by one.
    m_current.count = 0;
    return m_drawList;
}

} // namespace zgui

#pragma once

#include <deque>

#include "ui/widgets/zone/DrawList.h"
#include "ui/widgets/zone/PointerTracker.h"
#include "ui/widgets/zone/ZoneDebug.h"

namespace zgui {

/// The zones of one frame's tree, root first, kept with their addresses from one use to the next.
struct ZonePool {
    std::deque<Zone> zones;
    size_t count = 0;

    /// A fresh zone after those made so far.
    Zone& alloc();
    Zone* root() { return count > 0 ? &zones.front() : nullptr; }
    const Zone* root() const { return count > 0 ? &zones.front() : nullptr; }
    /// The zones whose ids, level by level from the root, are those of `path`; several when siblings share ids.
    std::vector<const Zone*> findByPath(const ZonePath& path) const;
};

/// The retained half of the toolkit. Each frame builds a fresh tree of zones, and each zone learns what the pointer did
/// to it from its match in the previous frame's tree, which is complete and laid out.
class ZoneEngine {
public:
    /// What the pointers, the buttons and the keys did this frame.
    using Input = ZoneInput;

    explicit ZoneEngine(const TextMeasurer& measurer) : m_measurer(measurer) {}

    void newFrame(Input input);
    /// Call it once every zone is closed. The list is valid until the next call.
    const DrawList& layout();
    /// What the last `layout` gave.
    const DrawList& drawList() const { return m_drawList; }

    /// The zones made until `closeZone` are its children. The first zone of a frame is the root.
    ZoneResult openZone(ZoneId id, const ZoneRequest& request);
    void closeZone();
    /// A zone without children.
    ZoneResult _makeZone(ZoneId id, const ZoneRequest& request);

    void setOpen(Zone& zone, bool open);
    /// For a dialog that opens in this frame: closes the lists and menus that lie outside it, those made so far and
    /// those made after it in this frame, which would cover it where no click could reach them or close them.
    void closeListsBehind(const Zone& dialog);
    /// Whether `zone` lies outside a dialog that opens in this frame.
    bool liesBehindOpeningDialog(const Zone& zone) const;
    /// Closes the open `zone` when this frame's input cancels. The open scope closes so by itself, unless a popover
    /// inside it takes the cancel first.
    void closeOnCancel(Zone& zone);
    /// Whether this frame's cancel closed a zone, and so is meant for nothing else.
    bool tookCancel() const { return m_tookCancel; }
    /// Whether the innermost open scope of the last frame lies inside `zone`: a cancel is that scope's first.
    bool holdsScope(const Zone& zone) const {
        return zone.match && m_scope && m_scope != zone.match && m_scope->isWithin(*zone.match);
    }
    /// Keeps this frame's cancel from the innermost open scope when `popoverOwner`, a zone of the last frame whose
    /// popover was shown, lies inside it: the popover closes first, and the scope stays.
    void leaveCancelToPopover(const Zone& popoverOwner) {
        m_cancelLeftToPopover |= m_scope && popoverOwner.isWithin(*m_scope);
    }

    const Input& input() const { return m_input; }
    const TextMeasurer& measurer() const { return m_measurer; }
    /// Whether the pointer is on something that takes it.
    bool isPointerOnZone() const { return m_pointer.hovered() != nullptr; }
    /// The drag group of the zone from which the primary button is being dragged, or 0.
    int dragGroup() const { return m_pointer.isDragging() ? m_pointer.primaryPress().dragGroup : 0; }
    /// The number of zones made so far in this frame.
    size_t zoneCount() const { return m_current.count; }

    /// The root of the tree that the last `layout` laid out, valid until the next; null before the first.
    const Zone* laidOutRoot() const { return m_previous.root(); }
    /// The zones of that tree.
    const ZonePool& laidOutZones() const { return m_previous; }
    /// The clock of the frame, in seconds.
    double seconds() const { return m_seconds; }
    /// The clock of the last frame that hit-tested a pointer.
    double hitTestSeconds() const { return m_pointer.hitTestSeconds(); }
    /// The debug overlay's switches and the inspector's selection; the layout fills in the paths.
    ZoneDebug& debug() { return m_debug; }
    const ZoneDebug& debug() const { return m_debug; }

private:
    struct OpenZone {
        Zone* zone;
        const Zone* match;
        /// The child of the match that the next child most likely matches.
        Zone* cursor;
    };

    void findScope();
    Zone& appendZone(ZoneId id, const ZoneRequest& request);
    Zone* takeMatch(ZoneId id);
    void inherit(Zone& zone, const Zone& match);
    TriggerOccurrence observeButtons(ZoneResult& result);
    void applyTriggers(ZoneResult& result, TriggerOccurrence occurred);
    void applyHover(ZoneResult& result);
    void applyPress(ZoneResult& result);
    void scrollByBar(Zone& zone, const PointerTracker::Press& press);
    void scrollByWheel(Zone& zone);
    void followCaret(Zone& zone) const;
    bool wasInScope(const Zone& zone) const { return zone.match && zone.match->isWithin(*m_scope); }

    void emit(const Zone& zone, const DrawItem& parent);
    void recordDebugPaths();
    void emitOutlines(const Zone& root);
    void addThumbs(DrawItem& item, const Zone& zone) const;

    const TextMeasurer& m_measurer;
    Input m_input;
    bool m_languageChanged = false;
    bool m_tookCancel = false;
    double m_seconds = 0, m_nextPagingSeconds = 0;

    ZonePool m_current, m_previous;
    std::vector<OpenZone> m_stack;
    uint64_t m_lastSerial = 0;

    /// The serials of the open zones that confine clicks, innermost last.
    std::vector<uint64_t> m_openScopes;
    /// In the previous tree: the innermost of those, or else the root.
    const Zone* m_scope = nullptr;
    /// A popover inside `m_scope` takes this frame's cancel before it.
    bool m_cancelLeftToPopover = false;
    /// The dialogs that open in this frame.
    std::vector<const Zone*> m_openingDialogs;
    PointerTracker m_pointer;
    DrawList m_drawList;
    ZoneDebug m_debug;
};

} // namespace zgui

#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/NamedEnum.h"
#include "engine/core/Namespaces.h"

namespace zq {

MORVANE_NAMED_ENUM(Interaction, int32_t, Interface, Handles, Tool, Camera, WorkingPlane, QuickParams, ShapeQuickTune,
                   ScrubBrushParams, QuickTweakNode, Gizmo, Scoping, GripAdjust, Palette, ColorPicker, ColorSample,
                   DepthSample, SupportTool, GizmoToggle, DevUI, UndoRedo, ToolChangeShortcut, Dialog,
                   LightingNavigation, OutlinerHover, ResolutionSample);

inline constexpr size_t kInteractionCount = static_cast<size_t>(Interaction::ResolutionSample) + 1;

/// Where an interaction stands for one owner: Awake when it was woken for it, Ready when it may start now, Active
/// while it runs.
MORVANE_NAMED_ENUM(InteractionState, int32_t, Dormant, Awake, Ready, Active);

class InteractionSet {
public:
    constexpr InteractionSet(std::initializer_list<Interaction> members = {}) {
        for (const Interaction member : members)
            m_bits |= bitOf(member);
    }
    static constexpr InteractionSet all() { return ~InteractionSet{}; }

    constexpr bool contains(Interaction interaction) const { return m_bits & bitOf(interaction); }
    constexpr InteractionSet operator~() const { return fromBits(~m_bits); }
    constexpr InteractionSet operator|(InteractionSet other) const { return fromBits(m_bits | other.m_bits); }

private:
    static constexpr uint32_t bitOf(Interaction interaction) { return 1u << static_cast<int>(interaction); }
    static constexpr InteractionSet fromBits(uint32_t bits) {
        InteractionSet set;
        set.m_bits = bits;
        return set;
    }

    uint32_t m_bits = 0;
};

/// Decides which interactions may start, and which may run side by side. Each frame, whoever could handle input wakes
/// its interaction; one that is awake and not blocked may be activated, and then runs until it is ended or cancelled.
/// Running interactions come first, and among wakers the earlier wins.
///
/// The owner of Tool is the number of the current tool; everything else is owned by 0. Main thread only.
class InteractionArbiter {
public:
    /// Becomes `g_arbiter`.
    InteractionArbiter();
    InteractionArbiter(const InteractionArbiter&) = delete;
    InteractionArbiter& operator=(const InteractionArbiter&) = delete;
    ~InteractionArbiter();

    /// Forgets all but the running interactions.
    void beginFrame();

    /// Makes it a candidate that blocks others for this frame, unless it is blocked itself.
    void wake(Interaction interaction, InteractionSet blocks);
    /// Makes it a candidate that blocks nothing.
    void setAwake(Interaction interaction, int owner = 0);

    /// Starts it if it may run, blocking all that is not allowed beside it.
    void activate(Interaction interaction, InteractionSet allows);
    void end(Interaction interaction);
    /// Cancels it.
    void deactivate(Interaction interaction);

    /// Whether it may run now for this owner: it is awake, and running or not blocked.
    bool isActive(Interaction interaction, int owner = 0) const;
    bool isRunning(Interaction interaction) const;
    bool isRunning(Interaction interaction, int owner) const;
    bool isToolActiveFor(int owner) const;
    InteractionState stateOf(Interaction interaction, int owner) const;
    /// Whether it is woken for this owner or runs for it: its state is not Dormant.
    bool isAwakeFor(Interaction interaction, int owner) const;

    /// What happened since `beginFrame`.
    bool wasStarted(Interaction interaction, int owner = 0) const;
    bool wasFinished(Interaction interaction, int owner = 0) const;
    bool wasCanceled(Interaction interaction, int owner = 0) const;
    /// Finished or cancelled, for owner 0.
    bool endedThisFrame(Interaction interaction) const;

    double secondsSinceStart(Interaction interaction) const;

    /// Nothing can be activated until `isDone`, which is asked by each `beginFrame`, says true. Called by the `isDone`
    /// that is being asked, it gives its successor, which takes its place. Called while another is installed, it is
    /// asked once that one has said true: the end of a long operation, such as a scene's paste, is never dropped for
    /// another's.
    void blockAllUntil(std::function<bool()> isDone);
    bool isBlockingAll() const { return m_blockAll != nullptr || !m_blockAllWaiting.empty(); }

    /// Where one interaction stands in this frame, for the developers' view of the arbiter.
    struct Inspection {
        bool running = false;
        /// Woken by `wake` or `setAwake` since `beginFrame`.
        bool markedAwake = false;
        /// Woken by `wake`, so that it blocks others.
        bool inAwakeList = false;
        /// The first running interaction, or else the first waker, whose block mask holds it; never one that runs for
        /// the owner it was woken for, which is 0 until it is woken.
        std::optional<Interaction> blocker;
    };
    Inspection inspect(Interaction interaction) const;

    /// A line of the developers' window "Arbiter".
    struct DebugRow {
        Interaction interaction;
        Inspection inspection;
        /// 4 while running, plus 2 while awake, plus 1 while not blocked.
        int stateKey = 0;
        std::string state;
    };
    /// In number order, then by name while `debugSortByName`, then by state key from high to low while
    /// `debugSortByState`, keeping the order of equal keys.
    std::vector<DebugRow> debugRows() const;
    /// The window "Arbiter", drawn with Dear ImGui. Main thread.
    void drawDebugWindow();

    // The window's order, which its two headers toggle.
    bool debugSortByName = true;
    bool debugSortByState = false;

private:
    struct Entry {
        Interaction interaction;
        int owner;
        InteractionSet blocks;
    };
    using Entries = std::vector<Entry>;

    static bool holds(const Entries& entries, Interaction interaction, int owner);
    bool isBlocked(Interaction interaction) const;
    void retire(Interaction interaction, Entries& outcome);

    /// The owner of each interaction that is awake.
    std::array<std::optional<int>, kInteractionCount> m_owners;
    std::array<double, kInteractionCount> m_startSeconds{};
    Entries m_awake, m_active, m_started, m_finished, m_canceled;
    std::function<bool()> m_blockAll;
    /// Installed while another was, in the order they came.
    std::deque<std::function<bool()>> m_blockAllWaiting;
};

/// Null while the editor is not running.
extern InteractionArbiter* g_arbiter;

} // namespace zq

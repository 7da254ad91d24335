/*
 * Keeps who wants input and what is running, and derives from that whether an interaction may
 * start. `beginFrame` must come first in a frame: it empties the marks and event lists but leaves
 * `m_active`. `wake` and `setAwake` then name candidates, `activate` puts one into `m_active`, and
 * `end` or `deactivate` moves it to a list of outcomes. Each entry in `m_active` and `m_awake`
 * carries the mask of what it holds back, and the queries only read these lists.
 */
#include "editor/input/InteractionArbiter.h"

#include <algorithm>
#include <utility>

#include "engine/core/Assert.h"
#include "engine/core/Clock.h"

namespace zq {
namespace {

size_t indexOf(Interaction interaction) {
    return static_cast<size_t>(interaction);
}

} // namespace

InteractionArbiter* g_arbiter = nullptr;

InteractionArbiter::InteractionArbiter() {
    // A second instance fails the check and does not take over the pointer, so the first stays
    // registered.
    if (MORVANE_VERIFY(!g_arbiter,
                       "Can't have more than one InteractionArbiter until you make people stop using g_arbiter"))
        g_arbiter = this;
}

InteractionArbiter::~InteractionArbiter() {
    // An instance that never registered must leave the registered one's pointer alone.
    if (g_arbiter == this) g_arbiter = nullptr;
}

void InteractionArbiter::beginFrame() {
    // The predicate may install its successor, so it is called from a copy that nothing can replace.
    if (m_blockAll) {
        auto isDone = std::exchange(m_blockAll, nullptr);
        // The slot is tested after the call because the call itself can fill it. A predicate that
        // answers false but has installed a successor is dropped in its favour.
        if (!isDone() && !m_blockAll) m_blockAll = std::move(isDone);
    }
    // The next one is asked from the next frame on, as a newly installed one is.
    if (!m_blockAll && !m_blockAllWaiting.empty()) {
        m_blockAll = std::move(m_blockAllWaiting.front());
        m_blockAllWaiting.pop_front();
    }
    // `m_active` is left as it is. A running interaction that nobody wakes again is still
    // `isRunning`, but `isActive` is false for it.
    m_owners = {};
    for (Entries* entries : {&m_awake, &m_started, &m_finished, &m_canceled})
        entries->clear();
}

void InteractionArbiter::wake(Interaction interaction, InteractionSet blocks) {
    setAwake(interaction);
    // The owner has to be set first, as `isActive` compares it. If Camera wakes blocking Gizmo,
    // and Gizmo then wakes blocking Camera, Gizmo is already blocked and its mask is not added, so
    // Camera stays free.
    if (isActive(interaction)) m_awake.push_back({interaction, 0, blocks});
}

void InteractionArbiter::setAwake(Interaction interaction, int owner) {
    m_owners[indexOf(interaction)] = owner;
}

void InteractionArbiter::activate(Interaction interaction, InteractionSet allows) {
    const std::optional<int> owner = m_owners[indexOf(interaction)];
    // `isActive` takes no account of `blockAllUntil`, hence the separate test.
    if (isBlockingAll() || !owner || !isActive(interaction, *owner)) return;

    // Reached when it runs for any owner, for example Tool running for 3 and now woken for 4.
    // Cancelling the old run keeps `m_active` at no more than one entry per interaction, which
    // `retire` relies on.
    if (isRunning(interaction)) {
        MORVANE_FAIL("ZqW: Interaction {} ({}) is already active! (Ready: {} Blocked: {})", interaction,
                     indexOf(interaction), *owner, false);
        deactivate(interaction);
    }
    // The inverted mask holds back new starts only; whatever already runs is not stopped by it.
    m_started.push_back(m_active.emplace_back(Entry{interaction, *owner, ~allows}));
    m_startSeconds[indexOf(interaction)] = Clock::seconds();
}

void InteractionArbiter::end(Interaction interaction) {
    retire(interaction, m_finished);
}

void InteractionArbiter::deactivate(Interaction interaction) {
    retire(interaction, m_canceled);
}

void InteractionArbiter::retire(Interaction interaction, Entries& outcome) {
    const auto running = std::ranges::find(m_active, interaction, &Entry::interaction);
    if (running == m_active.end()) return;
    // Copied before the erase, which invalidates the iterator. An interaction that is not running
    // never gets here, so ending it twice records one outcome.
    outcome.push_back(*running);
    m_active.erase(running);
}

bool InteractionArbiter::holds(const Entries& entries, Interaction interaction, int owner) {
    return std::ranges::any_of(
        entries, [&](const Entry& entry) { return entry.interaction == interaction && entry.owner == owner; });
}

bool InteractionArbiter::isBlocked(Interaction interaction) const {
    const auto blocks = [&](const Entry& entry) {
        // Its own entry is skipped, since `~allows` contains the interaction itself unless the
        // caller listed it.
        return entry.interaction != interaction && entry.blocks.contains(interaction);
    };
    return std::ranges::any_of(m_active, blocks) || std::ranges::any_of(m_awake, blocks);
}

InteractionArbiter::Inspection InteractionArbiter::inspect(Interaction interaction) const {
    const std::optional<int> owner = m_owners[indexOf(interaction)];
    Inspection inspection{.running = isRunning(interaction),
                          .markedAwake = owner.has_value(),
                          .inAwakeList = std::ranges::count(m_awake, interaction, &Entry::interaction) > 0};
    // After the frame reset every owner is 0 until something wakes the interaction.
    if (isRunning(interaction, owner.value_or(0))) return inspection;
    const auto blocks = [&](const Entry& entry) {
        return entry.interaction != interaction && entry.blocks.contains(interaction);
    };
    if (const auto found = std::ranges::find_if(m_active, blocks); found != m_active.end())
        inspection.blocker = found->interaction;
    else if (const auto waker = std::ranges::find_if(m_awake, blocks); waker != m_awake.end())
        inspection.blocker = waker->interaction;
    return inspection;
}

bool InteractionArbiter::isActive(Interaction interaction, int owner) const {
    // An empty owner equals no number, so an interaction not woken this frame is not active even
    // for owner 0.
    return m_owners[indexOf(interaction)] == owner && (isRunning(interaction, owner) || !isBlocked(interaction));
}

bool InteractionArbiter::isRunning(Interaction interaction) const {
    return std::ranges::count(m_active, interaction, &Entry::interaction) > 0;
}

bool InteractionArbiter::isRunning(Interaction interaction, int owner) const {
    return holds(m_active, interaction, owner);
}

bool InteractionArbiter::isToolActiveFor(int owner) const {
    // The second test covers a tool that still runs but has not been woken since `beginFrame`.
    return isActive(Interaction::Tool, owner) || isRunning(Interaction::Tool, owner);
}

InteractionState InteractionArbiter::stateOf(Interaction interaction, int owner) const {
    // Running is asked first, so a run that was not woken this frame still counts as Active.
    if (isRunning(interaction, owner)) return InteractionState::Active;
    if (isActive(interaction, owner)) return InteractionState::Ready;
    if (m_owners[indexOf(interaction)] == owner) return InteractionState::Awake;
    return InteractionState::Dormant;
}

bool InteractionArbiter::isAwakeFor(Interaction interaction, int owner) const {
    return m_owners[indexOf(interaction)] == owner || isRunning(interaction, owner);
}

bool InteractionArbiter::wasStarted(Interaction interaction, int owner) const {
    return holds(m_started, interaction, owner);
}

bool InteractionArbiter::wasFinished(Interaction interaction, int owner) const {
    return holds(m_finished, interaction, owner);
}

bool InteractionArbiter::wasCanceled(Interaction interaction, int owner) const {
    return holds(m_canceled, interaction, owner);
}

bool InteractionArbiter::endedThisFrame(Interaction interaction) const {
    return wasFinished(interaction) || wasCanceled(interaction);
}

double InteractionArbiter::secondsSinceStart(Interaction interaction) const {
    // The start time outlives the run, so this keeps counting after the end. Before the first
    // start it is 0 and the result is the whole clock reading.
    return Clock::seconds() - m_startSeconds[indexOf(interaction)];
}

void InteractionArbiter::blockAllUntil(std::function<bool()> isDone) {
    // While one is being asked, the slot is empty: what it installs is its successor.
    if (m_blockAll) {
        // A successor given by the predicate being asked goes ahead of this queue: with B waiting,
        // if A installs C while it is asked, C takes the slot and B follows once C is done.
        m_blockAllWaiting.push_back(std::move(isDone));
        return;
    }
    m_blockAll = std::move(isDone);
}

} // namespace zq

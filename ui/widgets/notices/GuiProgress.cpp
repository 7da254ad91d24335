/*
 * Keeps one entry for each running operation and draws them in a row, with a sound at start and
 * end and a looping hum between. Entries made by `update` are managed: they live while refreshed
 * in every frame, and `expire` ends them. Those made by `start` stay until `complete`. `draw`
 * notes a cancel request, which the owner learns from its next `update`.
 */
#include "ui/widgets/notices/GuiProgress.h"

#include <algorithm>

#include "engine/audio/SoundEvent.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"

namespace zq {

using namespace zgui;

GuiProgress& GuiProgress::instance() {
    static GuiProgress progress;
    return progress;
}

// An empty id matches no entry, and neither does one whose entry has been removed; both get a
// fresh number in the owner's `id`. Use the reference before `m_entries` next changes, as adding
// or erasing may move the entries.
GuiProgress::Entry& GuiProgress::entryOf(Id& id, float width) {
    const auto found = std::ranges::find_if(m_entries, [&](const Entry& entry) { return entry.id == id; });
    if (found != m_entries.end()) return *found;

    id = m_nextId++;
    playSoundEvent(SoundEvent::TOAST_PROGRESS_START);
    // The hum lasts as long as the operation, which may outlast its sound file many times.
    SoundEventParams hum = usualPlacementOf(SoundEvent::TOAST_PROGRESS_LOOP);
    hum.loop = true;
    return m_entries.emplace_back(
        Entry{.id = *id, .width = width, .hum = startSoundEvent(SoundEvent::TOAST_PROGRESS_LOOP, hum)});
}

bool GuiProgress::update(Id& id, Update update) {
    Entry& entry = entryOf(id, update.width);
    entry.refreshed = true;
    entry.title = update.title.value_or(entry.title);
    entry.detail = update.detail.value_or(entry.detail);
    entry.fraction = update.fraction.value_or(entry.fraction);
    entry.cancellable = update.cancellable.value_or(entry.cancellable);
    // The request stays noted once made but counts only while the panel is cancellable.
    return entry.cancellable && entry.cancelRequested;
}

GuiProgress::Id GuiProgress::start(LocString title) {
    Id id;
    update(id, {.title = std::move(title)});
    // The empty id has just made `update` append the entry, so it is the last one.
    m_entries.back().managed = false;
    return id;
}

void GuiProgress::setProgress(const Id& id, float fraction) {
    const auto found = std::ranges::find_if(m_entries, [&](const Entry& entry) { return entry.id == id; });
    if (found == m_entries.end()) return;
    found->fraction = fraction;
    found->detail = LocString();
}

void GuiProgress::complete(Id& id) {
    // The sound depends on a removal, so completing twice, or with an empty id, is silent.
    if (std::erase_if(m_entries, [&](const Entry& entry) { return entry.id == id; }))
        playSoundEvent(SoundEvent::TOAST_PROGRESS_COMPLETE);
    id.reset();
}

void GuiProgress::expire() {
    // Each operation that ends is heard to end, also when another ends in the same frame.
    for (size_t ended = std::erase_if(m_entries, [](const Entry& entry) { return entry.managed && !entry.refreshed; });
         ended > 0; --ended)
        playSoundEvent(SoundEvent::TOAST_PROGRESS_COMPLETE);
    // Cleared for the next frame: a managed entry must be updated again before the next `expire`,
    // or it is removed.
    for (Entry& entry : m_entries)
        entry.refreshed = false;
}

bool GuiProgress::draw() {
    if (m_entries.empty()) return false;
    const auto row = gui().add(Row{.hugH = true, .hugV = true});
    for (Entry& entry : m_entries) {
        const auto panel = gui().add(Panel{.color = ColorToken::accent_background_default,
                                           .zone = {.id = entry.id, .width = entry.width, .padding = Insets::all(16)}});
        entry.cancelRequested |= gui().add(Progress{.title = entry.title,
                                                    .detail = entry.detail,
                                                    .fraction = entry.fraction,
                                                    .closable = entry.cancellable,
                                                    .staticWhite = true});
    }
    return true;
}

} // namespace zq

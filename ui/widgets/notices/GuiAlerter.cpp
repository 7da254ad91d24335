/*
 * Keeps a queue of alerts sorted by priority and draws its front. Owners call `alert` in each
 * frame, `expire` then drops the entries not refreshed since its last run, and `draw` records a
 * button press that the owner's next `alert` returns.
 */
#include "ui/widgets/notices/GuiAlerter.h"

#include <algorithm>

#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"

namespace zq {

using namespace zgui;

GuiAlerter& GuiAlerter::instance() {
    static GuiAlerter alerter;
    return alerter;
}

bool GuiAlerter::alert(Id& id, ToastVariant variant, LocString text, LocString buttonLabel) {
    // An empty id matches no entry; one whose entry has expired gets a new number and sounds
    // again.
    auto entry = std::ranges::find_if(m_queue, [&](const Alert& queued) { return queued.id == id; });
    if (entry == m_queue.end()) {
        const int priority = noticePriority(variant, !buttonLabel.empty());
        id = m_nextId++;
        // The queue ascends by priority and `upper_bound` goes past equals: a new 2 among 1, 2, 2,
        // 3 lands just before the 3, so older alerts of its urgency stay ahead.
        entry =
            m_queue.insert(std::ranges::upper_bound(m_queue, priority, {}, &Alert::priority), {*id, priority, variant});
        playNoticeSound(variant);
    }
    // Priority and variant stay as first given; a button label added later does not move the
    // entry.
    entry->text = std::move(text);
    entry->buttonLabel = std::move(buttonLabel);
    entry->refreshed = true;
    return entry->accepted;
}

void GuiAlerter::expire() {
    std::erase_if(m_queue, [](const Alert& queued) { return !queued.refreshed; });
    for (Alert& queued : m_queue)
        queued.refreshed = false;
}

bool GuiAlerter::draw() {
    if (m_queue.empty()) return false;
    Alert& front = m_queue.front();
    const auto panel = gui().add(Panel{.stretchH = true,
                                       .color = noticeBackground(front.variant),
                                       .rounding = 12,
                                       .zone = {.id = front.id, .padding = Insets::all(8)}});
    const auto row = gui().add(Row{.alignH = Align::Justify});
    {
        const auto message = gui().add(Row{.hugH = true, .hugV = true});
        addNoticeText(front.variant, front.text);
    }
    if (!front.buttonLabel.empty())
        front.accepted |= gui().add(Button{
            .label = front.buttonLabel, .variant = Button::Variant::StaticWhite, .style = Button::Style::Outline});
    return true;
}

} // namespace zq

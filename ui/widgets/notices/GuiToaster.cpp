#include "ui/widgets/notices/GuiToaster.h"

#include <algorithm>

#include "engine/core/Clock.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"

namespace zq {
namespace {

using namespace zgui;

constexpr double kToastSeconds = 5;

double expiryOf() {
    return Clock::seconds() + kToastSeconds;
}
int priorityOf(const GuiToaster::Toast& queued) {
    return noticePriority(queued.variant, false);
}
/// In front of two dialogs, on the window; in the headset a toast lies in the plane of what it stands below.
constexpr float kToastDepth = 32;

} // namespace

GuiToaster& GuiToaster::instance() {
    static GuiToaster toaster;
    return toaster;
}

uint64_t GuiToaster::toast(ToastVariant variant, LocString text, ToastLength length) {
    const auto same = std::ranges::find_if(m_queue, [&](const Toast& queued) {
        return queued.variant == variant && std::string_view(queued.text.text()) == text.text();
    });
    if (same != m_queue.end()) {
        same->length = std::max(same->length, length);
        same->expirySeconds = expiryOf();
        return same->serial;
    }
    m_queue.insert(std::ranges::upper_bound(m_queue, noticePriority(variant, false), {}, priorityOf),
                   {variant, std::move(text), m_nextSerial, expiryOf(), length});
    playNoticeSound(variant);
    return m_nextSerial++;
}

void GuiToaster::withdraw(uint64_t serial) {
    const auto queued = std::ranges::find(m_queue, serial, &Toast::serial);
    if (queued == m_queue.end()) return;
    if (queued == m_queue.begin()) {
        popFront();
    } else {
        m_queue.erase(queued);
    }
}

void GuiToaster::expire() {
    if (m_queue.empty() || m_queue.front().expirySeconds > Clock::seconds()) return;
    if (m_queue.front().length == ToastLength::Brief) {
        popFront();
        return;
    }
    // One that stays until it is closed has had its time at the front: it waits behind the later ones of its urgency,
    // so that it holds none of them back, and comes round again.
    m_queue.front().hadTurn = true;
    const auto urgencyEnd = std::ranges::upper_bound(m_queue, priorityOf(m_queue.front()), {}, priorityOf);
    if (urgencyEnd - m_queue.begin() < 2) return;
    std::rotate(m_queue.begin(), m_queue.begin() + 1, urgencyEnd);
    m_queue.front().expirySeconds = expiryOf();
}

void GuiToaster::popFront() {
    m_queue.erase(m_queue.begin());
    // One that has had its turn gets no new one: the later toasts of its urgency, such as the warning that takes the
    // place of the one that went, come first.
    if (!m_queue.empty() && !m_queue.front().hadTurn) m_queue.front().expirySeconds = expiryOf();
}

bool GuiToaster::draw() {
    if (m_queue.empty()) return false;
    const Toast& front = m_queue.front();
    const Anchor anchor{.target = gui().frame().result.zone,
                        .targetFraction = {0, -1},
                        .ownFraction = {0, 1},
                        .depth = gui().frame().inHeadset ? 0 : kToastDepth};
    const auto panel = gui().add(
        Panel{.color = noticeBackground(front.variant),
              .zone = {.id = front.serial, .margin = Insets::all(8), .padding = Insets::all(8), .anchor = anchor}});
    const auto row = gui().add(Row{});
    addNoticeText(front.variant, front.text);
    if (gui().add(CloseButton{.transparent = true})) popFront();
    return true;
}

} // namespace zq

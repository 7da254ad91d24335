#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/analytics/Event.h"
#include "engine/platform/TabletInput.h"

namespace morvane {

/// The analytics event of a tablet interface that could not start. The vendor and the message are its dimensions when
/// they are given.
analytics::Event makeInputDeviceStartupFailureEvent(std::optional<std::string_view> vendor,
                                                    std::optional<std::string_view> message);

/// The pen and the touch screen as the current frame sees them: from the display's tablet source for a desktop window,
/// or injected by a test. Main thread.
class TabletInputWrangler {
public:
    TabletInputWrangler();
    ~TabletInputWrangler();
    TabletInputWrangler(const TabletInputWrangler&) = delete;
    TabletInputWrangler& operator=(const TabletInputWrangler&) = delete;

    /// Starts reading the tablets over the desktop window `window`. With `debug.wintabFail` on, only the pen is read,
    /// and the fingers of a touch screen are left to the window system. Whatever fails is logged once, and the
    /// wrangler stays inactive; the mouse serves as ever. `wake` ends the main
    /// thread's wait for the window's events whenever the source's events come, and is called on a thread of the
    /// wrangler's own.
    void open(std::uint64_t window, std::function<void()> wake);
    /// The same with a source of the caller's.
    void open(std::unique_ptr<TabletSource> source, std::function<void()> wake);
    /// Before the window goes away.
    void close();
    /// Once a frame, with the window's events.
    void pump();

    /// Whether the fingers on a touch screen are the program's gestures, or the pointer's as for other programs. While
    /// only the pen is read, they stay the pointer's.
    void takeTouches(bool take) {
        if (m_source) m_source->takeTouches(take && !m_penOnly);
    }

    /// A source reads at least one pen or touch screen; while only the pen is read, at least one pen.
    bool isActive() const;
    const TabletState& state() const { return m_state; }
    /// What the devices would report, for a frame stepped by a test.
    void inject(TabletState state) { m_state = std::move(state); }
    /// Whether the state has changed since the last call: a pen that moves, presses or comes into range is input,
    /// though it may move no pointer.
    bool takeActivity() { return std::exchange(m_seenState, m_state) != m_state; }
    /// The same, leaving the change for `takeActivity`.
    bool hasActivity() const { return m_seenState != m_state; }
    /// Whether the source's events have called `wake` since the last call.
    bool takeWake() { return m_woke.exchange(false); }

private:
    void reportDevices();
    /// On `m_waiter`: wakes the main thread whenever events come, once for each pump that reads them.
    void wakeOnEvents();

    std::unique_ptr<TabletSource> m_source;
    /// `debug.wintabFail` was on when the source opened: the pen alone is read.
    bool m_penOnly = false;
    std::function<void()> m_wake;
    std::thread m_waiter;
    std::mutex m_mutex;
    std::condition_variable m_pumped;
    /// Under `m_mutex`.
    std::uint64_t m_pumps = 0;
    bool m_stopping = false;
    std::atomic<bool> m_woke = false;
    TabletState m_state;
    TabletState m_seenState;
    /// The pen tools and touch screens last logged.
    std::optional<std::pair<size_t, size_t>> m_reported;
};

} // namespace morvane

#include "engine/window/input/TabletInputWrangler.h"

#include <algorithm>
#include <utility>

#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/reflect/ShellSettings.h"

namespace morvane {

analytics::Event makeInputDeviceStartupFailureEvent(std::optional<std::string_view> vendor,
                                                    std::optional<std::string_view> message) {
    analytics::Event event("STABILITY", "InputDevice", "error", "startup-failure");
    if (vendor) event.add("x4r.vendor", vendor, analytics::kDimensionsScope);
    if (message) event.add("x4r.message", message, analytics::kDimensionsScope);
    return event;
}

TabletInputWrangler::TabletInputWrangler() = default;

TabletInputWrangler::~TabletInputWrangler() {
    close();
}

namespace {
void warnTabletTurnedOff() {
    logWarning("Wintab: intentional failure; see Config Property 'debug.wintabFail'");
}
} // namespace

void TabletInputWrangler::open(std::uint64_t window, std::function<void()> wake) {
    close();
    std::unique_ptr<TabletSource> source = TabletSource::open(window);
    if (!source) {
        // With the tablet turned off, a display that cannot serve the pen either is no tablet's failure.
        if (settings::wintabFail.get()) {
            warnTabletTurnedOff();
            return;
        }
        constexpr const char* kMessage = "the display has no X input extension 2.2";
        logWarning("Tablet input not available: {}", kMessage);
        analytics::sendAnalyticsEvent(makeInputDeviceStartupFailureEvent("wacom", kMessage));
        return;
    }
    open(std::move(source), std::move(wake));
}

void TabletInputWrangler::open(std::unique_ptr<TabletSource> source, std::function<void()> wake) {
    close();
    m_source = std::move(source);
    m_wake = std::move(wake);
    // Turned off, the tablet still serves the pen as the window system's pointer reports it, as any program reads a
    // pen; the fingers of a touch screen are left to the window system.
    m_penOnly = settings::wintabFail.get();
    if (m_penOnly) {
        warnTabletTurnedOff();
        m_source->takeTouches(false);
    } else {
        reportDevices();
    }
    if (m_wake) m_waiter = std::thread([this] { wakeOnEvents(); });
}

void TabletInputWrangler::close() {
    if (m_waiter.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_pumped.notify_all();
        m_source->interruptWait();
        m_waiter.join();
        m_stopping = false;
    }
    m_source.reset();
    m_penOnly = false;
    m_wake = nullptr;
    m_woke = false;
    m_state = {};
}

void TabletInputWrangler::pump() {
    if (!m_source) return;
    if (m_source->poll() && !m_penOnly) reportDevices();
    if (const std::string failure = m_source->takeReadFailure(); !failure.empty()) logWarning("{}", failure);
    m_state = m_source->state();
    if (m_penOnly) m_state.fingers.clear();
    {
        const std::lock_guard lock(m_mutex);
        ++m_pumps;
    }
    m_pumped.notify_all();
}

void TabletInputWrangler::wakeOnEvents() {
    while (m_source->waitForEvents()) {
        std::unique_lock lock(m_mutex);
        if (m_stopping) return;
        const std::uint64_t pumps = m_pumps;
        m_woke = true;
        m_wake();
        // The events stay on the connection until the main thread reads them.
        m_pumped.wait(lock, [&] { return m_stopping || m_pumps != pumps; });
        if (m_stopping) return;
    }
}

bool TabletInputWrangler::isActive() const {
    if (!m_source) return false;
    if (!m_penOnly) return m_source->hasTablet();
    return std::ranges::any_of(m_source->devices(),
                               [](const TabletDevice& device) { return device.kind != TabletDevice::Kind::Touch; });
}

void TabletInputWrangler::reportDevices() {
    size_t pens = 0, touchScreens = 0;
    for (const TabletDevice& device : m_source->devices())
        ++(device.kind == TabletDevice::Kind::Touch ? touchScreens : pens);
    // A keyboard or a mouse coming or going changes nothing worth saying again.
    const std::pair counts{pens, touchScreens};
    if (std::exchange(m_reported, counts) == counts) return;
    if (pens + touchScreens == 0)
        logWarning("WinTab not available: no tablets");
    else
        logInfo("Tablet input: {} pen tools, {} touch screens", pens, touchScreens);
}

} // namespace morvane

#include "engine/window/input/TabletInputWrangler.h"

#include <utility>

#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/reflect/ShellSettings.h"

namespace morvane {

TabletInputWrangler::TabletInputWrangler() = default;
TabletInputWrangler::~TabletInputWrangler() = default;

void TabletInputWrangler::open(std::uint64_t window) {
    close();
    if (settings::wintabFail.get()) {
        logWarning("Tablet: intentional failure; see Config Property 'debug.wintabFail'");
        return;
    }
    m_source = TabletSource::open(window);
    if (!m_source) {
        constexpr const char* kMessage = "the display has no X input extension 2.2";
        logWarning("Tablet input not available: {}", kMessage);
        analytics::Event event("STABILITY", "InputDevice", "error", "startup-failure");
        event.add("x4r.message", std::optional<std::string_view>(kMessage), analytics::kDimensionsScope);
        event.add("x4r.vendor", std::optional<std::string_view>("wacom"), analytics::kDimensionsScope);
        analytics::sendAnalyticsEvent(event);
        return;
    }
    reportDevices();
}

void TabletInputWrangler::close() {
    m_source.reset();
    m_state = {};
}

void TabletInputWrangler::pump() {
    if (!m_source) return;
    if (m_source->poll()) reportDevices();
    m_state = m_source->state();
}

bool TabletInputWrangler::isActive() const {
    return m_source && m_source->hasTablet();
}

void TabletInputWrangler::reportDevices() {
    size_t pens = 0, touchScreens = 0;
    for (const TabletDevice& device : m_source->devices())
        ++(device.kind == TabletDevice::Kind::Touch ? touchScreens : pens);
    // A keyboard or a mouse coming or going changes nothing worth saying again.
    const std::pair counts{pens, touchScreens};
    if (std::exchange(m_reported, counts) == counts) return;
    if (pens + touchScreens == 0)
        logWarning("Tablet input not available: no tablets");
    else
        logInfo("Tablet input: {} pen tools, {} touch screens", pens, touchScreens);
}

} // namespace morvane

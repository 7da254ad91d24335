/*
 * Every caller shares one logger, set up once through a thread-safe local static.
 */
#include "engine/analytics/AnalyticsLog.h"

#include <spdlog/spdlog.h>

namespace morvane::analytics {

spdlog::logger& analyticsLogger() {
    static const std::shared_ptr<spdlog::logger> logger = [] {
        // Registering a name twice throws in spdlog, so an existing logger is reused.
        if (auto existing = spdlog::get("analytics")) return existing;
        auto made = spdlog::default_logger()->clone("analytics");
        spdlog::register_logger(made);
        return made;
    }();
    return *logger;
}

} // namespace morvane::analytics

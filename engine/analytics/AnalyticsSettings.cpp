/*
 * Defines the analytics settings, each built from its dotted key and a starting value; sharing
 * starts as false.
 */
#include "engine/analytics/AnalyticsSettings.h"

namespace morvane::settings {

UserProperty<bool> shareUsageData{"analytics.shareUsageData", false};
ConfigProperty<std::string> ingestUrl{"analytics.ingestUrl", ""};
ConfigProperty<std::string> analyticsClientKey{"analytics.clientKey", ""};

} // namespace morvane::settings

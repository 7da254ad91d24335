#pragma once

#include "engine/reflect/Property.h"

#include <string>

namespace morvane::settings {

/// The user's consent to share usage data; nothing is sent without it.
extern UserProperty<bool> shareUsageData;
/// Where the ingestion service posts its batches; empty in our build, and then nothing is sent.
extern ConfigProperty<std::string> ingestUrl;
/// The key that identifies this product to the ingestion service.
extern ConfigProperty<std::string> analyticsClientKey;

} // namespace morvane::settings

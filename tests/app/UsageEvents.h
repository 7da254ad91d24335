#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "tests/app/EditorHarness.h"
#include "tests/support/http/FaultServer.h"

namespace morvane::test {

/// The batches that reached the server's "/ingest", in order.
std::vector<nlohmann::json> ingestedBatches(FaultServer& server);
/// The usage events that reached the server's "/ingest", in the order of their batches.
std::vector<nlohmann::json> ingestedEvents(FaultServer& server);
/// The events' "WORKFLOW/Subcategory/type/subtype".
std::vector<std::string> eventNames(const std::vector<nlohmann::json>& events);
/// Sends what the program holds, and runs frames until a batch has reached the server, for at most 20 s. False when
/// nothing arrived, as when the user does not share.
bool sendHeldUsageEvents(EditorHarness& editor, FaultServer& server);

} // namespace morvane::test

/*
 * Reads back the usage events that a test server has logged, and makes the editor send those it
 * holds. Each helper builds on the one before: batches are taken from the log, events from the
 * batches, and the sending loop polls the events.
 */
#include "tests/app/UsageEvents.h"

#include <chrono>

#include "engine/analytics/ingest/LorvikClient.h"

namespace morvane::test {

// The body is a JSON text inside the JSON log, so it is parsed a second time.
std::vector<nlohmann::json> ingestedBatches(FaultServer& server) {
    std::vector<nlohmann::json> batches;
    for (const nlohmann::json& request : nlohmann::json::parse(server.log()))
        if (request["target"] == "/ingest")
            batches.push_back(nlohmann::json::parse(request["body"].get<std::string>()));
    return batches;
}

std::vector<nlohmann::json> ingestedEvents(FaultServer& server) {
    std::vector<nlohmann::json> events;
    for (const nlohmann::json& batch : ingestedBatches(server))
        for (const nlohmann::json& event : batch["events"])
            events.push_back(event);
    return events;
}

// A missing field becomes an empty string and the three slashes stay, so an event with only a type
// "x" gives "//x/".
std::vector<std::string> eventNames(const std::vector<nlohmann::json>& events) {
    std::vector<std::string> names;
    for (const nlohmann::json& event : events)
        names.push_back(event.value("event.workflow", "") + "/" + event.value("event.subcategory", "") + "/" +
                        event.value("event.type", "") + "/" + event.value("event.subtype", ""));
    return names;
}

bool sendHeldUsageEvents(EditorHarness& editor, FaultServer& server) {
    constexpr auto kLimit = std::chrono::seconds(20);
    // Without the user's consent nothing runs that could send.
    if (!analytics::LorvikClient::instance().service()) return false;
    analytics::LorvikClient::instance().flush();
    const auto end = std::chrono::steady_clock::now() + kLimit;
    // Reads the server's whole log anew before each frame, so events that arrived earlier also end
    // the wait. A batch without events does not.
    while (ingestedEvents(server).empty()) {
        if (std::chrono::steady_clock::now() > end) return false;
        editor.waitingFrame();
    }
    return true;
}

} // namespace morvane::test

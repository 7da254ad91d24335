#pragma once

#include "engine/analytics/AnalyticsSystem.h"

#include <string>
#include <vector>

namespace morvane::analytics::test {

/// The analytics system while it lives: it keeps what is submitted, in order, and sends nothing.
struct RecordingAnalytics final : IAnalyticsSys {
    std::vector<Event> events;
    /// The timed events begun, in order.
    std::vector<std::shared_ptr<AggregateTimedEvent>> timed;
    /// Cleared by `stopSharing`, after which nothing more is kept.
    bool sharing = true;

    RecordingAnalytics() { g_analyticsSystem = this; }
    ~RecordingAnalytics() override { g_analyticsSystem = nullptr; }
    bool hasPendingEvents() const override { return false; }
    void submit(const Event& event) override {
        if (sharing) events.push_back(event);
    }
    void submitCopy(const Event& event) override { submit(event); }
    void endTimedEvent(Event& event, const char* type) override {
        event.setClassification(nullptr, nullptr, type, nullptr);
        event.addDurationSinceStart();
        submit(event);
    }
    std::shared_ptr<AggregateTimedEvent> beginTimedEvent(Event event) override {
        return timed.emplace_back(std::make_shared<AggregateTimedEvent>(std::move(event)));
    }
    /// Records each timed event with its milliseconds so far, as the real system sends them.
    void flushTimedEvents() override {
        for (const auto& event : timed) {
            event->event.add("x4r.event_duration_ms",
                             std::optional<std::string>(toString(event->accumulatedSeconds * 1000)), kMeasuresScope);
            submit(event->event);
            event->accumulatedSeconds = 0;
        }
    }
    void stopSharing() override { sharing = false; }
    void initialize(bool, bool, bool, const std::string&, const std::string&) override {}

    /// "type/subtype" of each event.
    std::vector<std::string> types() const {
        std::vector<std::string> result;
        for (const auto& event : events)
            result.push_back(*event.find("event.type") + "/" + *event.find("event.subtype"));
        return result;
    }
};

} // namespace morvane::analytics::test

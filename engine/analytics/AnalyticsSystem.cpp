/*
 * Forwards events to the installed system through one global pointer, tested on each call, so
 * callers need no check of their own.
 */
#include "engine/analytics/AnalyticsSystem.h"

namespace morvane::analytics {

IAnalyticsSys* g_analyticsSystem = nullptr;

AggregateTimedEvent::AggregateTimedEvent(Event from) : event(std::move(from)) {
    event.add("timed_evt_type", std::optional<std::string_view>("aggregate"), kDimensionsScope);
}

void sendAnalyticsEvent(const Event& event) {
    if (g_analyticsSystem) g_analyticsSystem->submit(event);
}

void endAnalyticsEvent(Event& event, const Result& result) {
    if (g_analyticsSystem) g_analyticsSystem->endTimedEvent(event, zq::resultOutcomeName(result));
}

void endAnalyticsEvent(Event& event, const char* outcome) {
    if (g_analyticsSystem) g_analyticsSystem->endTimedEvent(event, outcome);
}

std::shared_ptr<AggregateTimedEvent> beginTimedAnalyticsEvent(Event event) {
    if (g_analyticsSystem) return g_analyticsSystem->beginTimedEvent(std::move(event));
    // The caller's event is dropped for a blank one, so the owner still gets an object to add
    // seconds to.
    return std::make_shared<AggregateTimedEvent>(Event("", "", "", "", false));
}

} // namespace morvane::analytics

namespace zq {

const char* resultOutcomeName(const morvane::Result& result) {
    // Success is tested first; only a failed result is split into cancel and error.
    if (result) return "success";
    return result.isAborted() ? "cancel" : "error";
}

} // namespace zq

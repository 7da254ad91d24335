#pragma once

// The process-wide analytics system and the helpers that every subsystem calls, which do nothing without one.

#include "engine/analytics/Event.h"
#include "engine/core/Result.h"

#include <memory>
#include <string>

namespace morvane::analytics {

/// An event that stays open while its owner adds elapsed seconds; each flush sends it with the time so far.
struct AggregateTimedEvent {
    explicit AggregateTimedEvent(Event from);

    Event event;
    double accumulatedSeconds = 0;
};

class IAnalyticsSys {
public:
    /// Sends the session's closing events and shuts the ingestion client down.
    virtual ~IAnalyticsSys() = default;
    /// True while submitted events wait in the system and are not yet being handed on.
    virtual bool hasPendingEvents() const = 0;
    virtual void submit(const Event& event) = 0;
    virtual void submitCopy(const Event& event) = 0;
    /// Sets the type, adds the milliseconds since the event's start and submits it.
    virtual void endTimedEvent(Event& event, const char* type) = 0;
    virtual std::shared_ptr<AggregateTimedEvent> beginTimedEvent(Event event) = 0;
    virtual void flushTimedEvents() = 0;
    /// The user turned sharing off: drops what it holds, stops sending at once and sends nothing more in this run.
    virtual void stopSharing() = 0;
    /// Starts the session and the ingestion client, once.
    virtual void initialize(bool enabled, bool partnerLaunch, bool paidConversion, const std::string& interfaceName,
                            const std::string& userGuid) = 0;
};

/// Null until the application shell installs one; read and written on the main thread.
extern IAnalyticsSys* g_analyticsSystem;

void sendAnalyticsEvent(const Event& event);
/// Ends a started event with the outcome of `result` and the time since its start, when a system exists.
void endAnalyticsEvent(Event& event, const Result& result);
/// The same with the outcome named: "success", "cancel" or "error".
void endAnalyticsEvent(Event& event, const char* outcome);
/// Without a system, an untracked event that nothing sends.
std::shared_ptr<AggregateTimedEvent> beginTimedAnalyticsEvent(Event event);

} // namespace morvane::analytics

namespace zq {

/// How an operation ended, as the analytics events name it: "success", "cancel" for a cancelled operation, or "error".
const char* resultOutcomeName(const morvane::Result& result);

} // namespace zq

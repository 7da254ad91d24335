#pragma once

#include "engine/analytics/AnalyticsSystem.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::analytics {

/// The application's analytics system. It holds the events that arrive before `initialize`, starts the ingestion
/// client, sends the session's start event, and at destruction the timed events and the session's end events.
class LorvikSystem final : public IAnalyticsSys {
public:
    /// How many events it holds before `initialize`; later ones are dropped.
    static constexpr std::size_t kMaxPendingEvents = 1000;

    LorvikSystem();
    ~LorvikSystem() override;

    bool hasPendingEvents() const override;
    void submit(const Event& event) override;
    void submitCopy(const Event& event) override;
    void endTimedEvent(Event& event, const char* type) override;
    std::shared_ptr<AggregateTimedEvent> beginTimedEvent(Event event) override;
    void flushTimedEvents() override;
    void stopSharing() override;
    /// With `enabled` false, drops what it holds and holds nothing more.
    void initialize(bool enabled, bool partnerLaunch, bool paidConversion, const std::string& interfaceName,
                    const std::string& userGuid) override;

    const Uuid& sessionId() const { return m_sessionId; }

private:
    enum class State { Idle, Starting, Started, Disabled };

    std::vector<std::shared_ptr<AggregateTimedEvent>> m_timedEvents;
    std::vector<Event> m_pendingEvents;
    State m_state = State::Idle;
    std::optional<Event> m_sessionEvent;
    Uuid m_sessionId;
    bool m_warnedFull = false;
};

} // namespace morvane::analytics

#pragma once

// The monitoring bridge between the growth SDK and an ingestion instance of its own: it asks the SDK for the
// ingestion parameters and starts the instance with them, passes the SDK's event texts on (held back while no
// instance exists), passes the ingestion library's monitoring texts to a listener of the SDK (held back while none is
// set), and reports permission changes.

#include "engine/analytics/growth/Bridge.h"
#include "engine/analytics/lorvik/LorvikIngest.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace morvane::zrp {

class MonitoringInterface {
public:
    virtual ~MonitoringInterface() = default;
    virtual void requestMonitoringParameters() = 0;
    virtual void submitEvent(std::string eventText) = 0;
    virtual void flush() = 0;
    virtual std::string monitoringPermission() = 0;
    virtual void setPermissionChangedHandler(std::function<void()> handler) = 0;
    virtual void setMonitoringListener(std::function<void(JsonAsString)> listener) = 0;
};

class Lorvik final : public MonitoringInterface, public std::enable_shared_from_this<MonitoringInterface> {
public:
    static constexpr std::size_t kMaxPending = 100;

    /// Registers the bridge's callbacks with the ingestion library.
    static std::shared_ptr<Lorvik> create();

    ~Lorvik() override;

    void requestMonitoringParameters() override;
    void submitEvent(std::string eventText) override;
    void flush() override;
    std::string monitoringPermission() override;
    void setPermissionChangedHandler(std::function<void()> handler) override;
    /// Hands the listener the monitoring texts held so far, oldest first, then every later one, in the order of
    /// arrival.
    void setMonitoringListener(std::function<void(JsonAsString)> listener) override;

    /// What the ingestion side reports: a log line of the library, and a change of permission.
    void onLogLine(std::string line);
    void onPermissionChanged();
    /// Configures and starts the instance with the parameters of a reply; an error starts none.
    void onMonitoringParameters(expected<MonitoringParameters> result);

    std::size_t pendingEventTexts() const;
    std::size_t pendingMonitoringTexts() const;
    lorvik_ingest_handle ingestHandle() const;

    /// The ingestion library's callbacks, with the bridge as their user data: a monitoring text, and a change of
    /// permission.
    static void onIngestCallback(const lorvik_callback_data* data, void* user);
    static void permissionCallback(const lorvik_callback_data* data, void* user);

private:
    Lorvik();

    std::atomic<bool> m_callbacksRegistered{false};
    mutable std::mutex m_mutex;
    lorvik_ingest_handle m_ingestHandle = nullptr;
    std::deque<std::string> m_pendingEventTexts;
    /// While one thread sends the event texts to the instance: texts submitted meanwhile queue behind them.
    bool m_submittingEvents = false;
    std::deque<std::string> m_pendingMonitoringTexts;
    /// While the texts held before the listener was set are delivered: later texts queue behind them.
    bool m_deliveringBuffered = false;
    std::function<void()> m_permissionChangedHandler;
    std::function<void(JsonAsString)> m_monitoringListener;
};

/// Sets the monitoring listener that sends the ingestion library's lines to the SDK as monitoring texts, then
/// answers the request with its identifiers; the answer goes even when the bridge is gone.
void onEnableMonitoringListener(const std::weak_ptr<MonitoringInterface>& bridge,
                                const std::shared_ptr<Event>& request);

} // namespace morvane::zrp

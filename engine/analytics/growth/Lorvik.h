#pragma once

// The monitoring bridge between the growth SDK and an ingestion instance of its own: it asks the SDK for the
// ingestion parameters and starts the instance with them, passes the SDK's event texts on (held back while no
// instance exists), passes the ingestion library's monitoring texts to a listener of the SDK (held back while none is
// set), and reports permission changes.

#include "engine/analytics/growth/Bridge.h"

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

/// The ingestion side of the bridge. Without one, no instance starts and event texts stay held.
class MonitoringIngest {
public:
    /// A log line of the ingestion library, on one of its threads.
    using LogLineCallback = void (*)(void* user, const char* line);
    /// The monitoring permission changed, on one of the library's threads.
    using PermissionCallback = void (*)(void* user);

    virtual ~MonitoringIngest() = default;
    /// Registers both callbacks for `user`; the library calls them until they are unset.
    virtual void setCallbacks(LogLineCallback logLine, PermissionCallback permission, void* user) = 0;
    /// Returns once no call for `user` is under way.
    virtual void unsetCallbacks(void* user) = 0;
    /// 0 when no instance started.
    virtual std::uint64_t start(const MonitoringParameters& parameters) = 0;
    virtual void submit(std::uint64_t instance, const std::string& eventText) = 0;
    virtual void flush(std::uint64_t instance) = 0;
    virtual void stop(std::uint64_t instance) = 0;
    /// The consent as a JSON text.
    virtual std::string permission() = 0;
};

class Lorvik final : public MonitoringInterface, public std::enable_shared_from_this<MonitoringInterface> {
public:
    static constexpr std::size_t kMaxPending = 100;

    static std::shared_ptr<Lorvik> create();
    /// The ingestion side of every bridge made after this.
    static void setIngest(std::shared_ptr<MonitoringIngest> ingest);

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
    /// Starts the instance with the parameters of a reply; an error starts none.
    void onMonitoringParameters(expected<MonitoringParameters> result);

    std::size_t pendingEventTexts() const;
    std::size_t pendingMonitoringTexts() const;
    std::uint64_t ingestHandle() const;

private:
    explicit Lorvik(std::shared_ptr<MonitoringIngest> ingest);

    static void onIngestCallback(void* user, const char* line);
    static void permissionCallback(void* user);

    const std::shared_ptr<MonitoringIngest> m_ingest;
    std::atomic<bool> m_callbacksRegistered{false};
    mutable std::mutex m_mutex;
    std::uint64_t m_ingestHandle = 0;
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

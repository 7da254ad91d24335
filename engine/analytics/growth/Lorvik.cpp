#include "engine/analytics/growth/Lorvik.h"

namespace morvane::zrp {

std::shared_ptr<Lorvik> Lorvik::create() {
    return std::shared_ptr<Lorvik>(new Lorvik());
}

Lorvik::Lorvik() {
    if (!m_callbacksRegistered.load()) {
        lorvik_setCallback(0, onIngestCallback, this, LORVIK_CALLBACK_MONITORING, 0);
        lorvik_setCallback(0, permissionCallback, this, LORVIK_CALLBACK_PERMISSION, 0);
        m_callbacksRegistered.store(true);
    }
}

Lorvik::~Lorvik() {
    lorvik_ingest_handle instance = nullptr;
    {
        std::lock_guard lock(m_mutex);
        instance = std::exchange(m_ingestHandle, nullptr);
    }
    if (instance) lorvik_ingest_stop(instance);
    // The library returns once no callback is under way, so none reaches the bridge after this.
    lorvik_unsetCallback(0, onIngestCallback, this, LORVIK_CALLBACK_MONITORING);
    lorvik_unsetCallback(0, permissionCallback, this, LORVIK_CALLBACK_PERMISSION);
    m_callbacksRegistered.store(false);
}

void Lorvik::onIngestCallback(const lorvik_callback_data* data, void* user) {
    static_cast<Lorvik*>(user)->onLogLine(lorvik_callback_getEvent(data));
}

void Lorvik::permissionCallback(const lorvik_callback_data*, void* user) {
    static_cast<Lorvik*>(user)->onPermissionChanged();
}

void Lorvik::requestMonitoringParameters() {
    const std::weak_ptr<MonitoringInterface> self = shared_from_this();
    getMonitoringParameters(
        [self](expected<MonitoringParameters> result) {
            if (const auto alive = self.lock()) static_cast<Lorvik&>(*alive).onMonitoringParameters(std::move(result));
        },
        -1);
}

void Lorvik::onMonitoringParameters(expected<MonitoringParameters> result) {
    if (!result.has_value()) return;
    const MonitoringParameters parameters = std::move(result).value();
    // A monitoring configuration: the API key is what its batches carry.
    lorvik_setIngestConfig(parameters.configurationGuid.c_str(), parameters.environment != Environment::Production,
                           parameters.projectKey.c_str(), parameters.apiKey.c_str(), 1, 0, 0);
    lorvik_ingest_handle instance = nullptr;
    lorvik_ingest_start(parameters.configurationGuid.c_str(), "{}", nullptr, &instance);
    std::lock_guard lock(m_mutex);
    m_ingestHandle = instance;
}

void Lorvik::submitEvent(std::string eventText) {
    std::deque<std::string> taken;
    lorvik_ingest_handle instance = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_pendingEventTexts.push_back(std::move(eventText));
        if (!m_ingestHandle) {
            while (m_pendingEventTexts.size() > kMaxPending)
                m_pendingEventTexts.pop_front();
            return;
        }
        // The thread already submitting sends this text after those ahead of it.
        if (m_submittingEvents) return;
        m_submittingEvents = true;
        instance = m_ingestHandle;
        taken.swap(m_pendingEventTexts);
    }
    // Texts that other threads submit meanwhile queue behind these and are sent here, in the order they came.
    try {
        for (;;) {
            for (const auto& text : taken)
                lorvik_ingest_submitEvent(instance, text.c_str(), 0, 0, 0);
            taken.clear();
            std::lock_guard lock(m_mutex);
            if (m_pendingEventTexts.empty()) {
                m_submittingEvents = false;
                return;
            }
            instance = m_ingestHandle;
            taken.swap(m_pendingEventTexts);
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_submittingEvents = false;
        throw;
    }
}

void Lorvik::flush() {
    lorvik_ingest_handle instance = nullptr;
    {
        std::lock_guard lock(m_mutex);
        instance = m_ingestHandle;
    }
    if (instance) lorvik_ingest_flush(instance, 0, 0);
}

std::string Lorvik::monitoringPermission() {
    char* text = nullptr;
    lorvik_getPIIPData(&text);
    std::string permission = text ? text : "";
    lorvik_release(text);
    return permission;
}

void Lorvik::setPermissionChangedHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_permissionChangedHandler = std::move(handler);
}

void Lorvik::setMonitoringListener(std::function<void(JsonAsString)> listener) {
    std::deque<std::string> texts;
    {
        std::lock_guard lock(m_mutex);
        m_monitoringListener = listener;
        if (!listener) return;
        texts.swap(m_pendingMonitoringTexts);
        m_deliveringBuffered = true;
    }
    // Texts that arrive meanwhile are held behind these and delivered here, so the listener hears every one in order.
    for (;;) {
        for (auto& text : texts)
            listener(JsonAsString{std::move(text)});
        texts.clear();
        std::lock_guard lock(m_mutex);
        if (m_pendingMonitoringTexts.empty()) {
            m_deliveringBuffered = false;
            return;
        }
        texts.swap(m_pendingMonitoringTexts);
    }
}

void Lorvik::onLogLine(std::string line) {
    std::function<void(JsonAsString)> listener;
    {
        std::lock_guard lock(m_mutex);
        if (!m_monitoringListener || m_deliveringBuffered) {
            m_pendingMonitoringTexts.push_back(std::move(line));
            while (m_pendingMonitoringTexts.size() > kMaxPending)
                m_pendingMonitoringTexts.pop_front();
            return;
        }
        listener = m_monitoringListener;
    }
    listener(JsonAsString{std::move(line)});
}

void Lorvik::onPermissionChanged() {
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_permissionChangedHandler;
    }
    if (handler) handler();
}

std::size_t Lorvik::pendingEventTexts() const {
    std::lock_guard lock(m_mutex);
    return m_pendingEventTexts.size();
}

std::size_t Lorvik::pendingMonitoringTexts() const {
    std::lock_guard lock(m_mutex);
    return m_pendingMonitoringTexts.size();
}

lorvik_ingest_handle Lorvik::ingestHandle() const {
    std::lock_guard lock(m_mutex);
    return m_ingestHandle;
}

void onEnableMonitoringListener(const std::weak_ptr<MonitoringInterface>& bridge,
                                const std::shared_ptr<Event>& request) {
    if (const auto alive = bridge.lock())
        alive->setMonitoringListener([](JsonAsString text) { dispatchMonitoringEvent(text, "com.orvel.lorvik"); });
    const auto* internal = dynamic_cast<const InternalEvent*>(request.get());
    const std::string id = internal ? internal->id : std::string();
    auto response = std::make_shared<InternalEvent>();
    response->name = "Enable Monitoring Listener";
    response->type = "com.orvel.eventType.enableMonitoringListenerResponse";
    response->source = "com.orvel.eventSource.kwluser";
    response->id = id;
    response->parentId = id;
    response->responseId = id;
    dispatchEvent(response);
}

} // namespace morvane::zrp

#include "engine/analytics/growth/Lorvik.h"

namespace morvane::zrp {
namespace {

std::mutex g_ingestMutex;
std::shared_ptr<MonitoringIngest> g_ingest;

} // namespace

std::shared_ptr<Lorvik> Lorvik::create() {
    std::lock_guard lock(g_ingestMutex);
    return std::shared_ptr<Lorvik>(new Lorvik(g_ingest));
}

void Lorvik::setIngest(std::shared_ptr<MonitoringIngest> ingest) {
    std::lock_guard lock(g_ingestMutex);
    g_ingest = std::move(ingest);
}

Lorvik::Lorvik(std::shared_ptr<MonitoringIngest> ingest) : m_ingest(std::move(ingest)) {
    if (m_ingest && !m_callbacksRegistered.exchange(true))
        m_ingest->setCallbacks(onIngestCallback, permissionCallback, this);
}

Lorvik::~Lorvik() {
    std::uint64_t instance = 0;
    {
        std::lock_guard lock(m_mutex);
        instance = std::exchange(m_ingestHandle, 0);
    }
    if (instance && m_ingest) m_ingest->stop(instance);
    if (m_ingest && m_callbacksRegistered.exchange(false)) m_ingest->unsetCallbacks(this);
}

void Lorvik::onIngestCallback(void* user, const char* line) {
    static_cast<Lorvik*>(user)->onLogLine(line ? line : "");
}

void Lorvik::permissionCallback(void* user) {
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
    if (!result.has_value() || !m_ingest) return;
    const std::uint64_t instance = m_ingest->start(result.value());
    std::lock_guard lock(m_mutex);
    m_ingestHandle = instance;
}

void Lorvik::submitEvent(std::string eventText) {
    std::deque<std::string> taken;
    std::uint64_t instance = 0;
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
                m_ingest->submit(instance, text);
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
    std::uint64_t instance = 0;
    {
        std::lock_guard lock(m_mutex);
        instance = m_ingestHandle;
    }
    if (instance && m_ingest) m_ingest->flush(instance);
}

std::string Lorvik::monitoringPermission() {
    return m_ingest ? m_ingest->permission() : "null";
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

std::uint64_t Lorvik::ingestHandle() const {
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

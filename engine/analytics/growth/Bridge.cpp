#include "engine/analytics/growth/Bridge.h"

#include "engine/analytics/growth/Lorvik.h"
#include "engine/analytics/growth/SdkLog.h"
#include "engine/platform/SharedLibrary.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace morvane::zrp {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, TextCallback> callbacks;
    std::atomic<std::uint64_t> next{1234};
};

Registry& registry() {
    static Registry* table = new Registry();
    return *table;
}

std::atomic<int> g_startupCalls{0};

/// The start-up's answer reaches the client by way of a function object, whose call operator names its line.
constexpr const char* kStartupReplyFunction = "operator ()";

/// How this thread holds the call lock. A call made from inside another on the same thread (a log line of the
/// shutdown, an answer that the library gives before its call returns) runs under the hold it is in: a second hold on
/// one thread is undefined, and a lock that puts new readers behind a waiting shutdown refuses it or never grants it.
enum class CallHold { none, shared, exclusive };
thread_local CallHold t_callHold = CallHold::none;

/// A call into the library, entered unless a shutdown holds the lock. The shutdown's own lines, sent while it holds
/// the lock, do not enter: the library is going away under them.
class CallSection {
public:
    explicit CallSection(std::shared_timed_mutex& mutex) {
        if (t_callHold != CallHold::none) {
            m_entered = t_callHold == CallHold::shared;
            return;
        }
        m_lock = std::shared_lock(mutex, std::try_to_lock);
        m_entered = m_lock.owns_lock();
        if (m_entered) t_callHold = CallHold::shared;
    }
    ~CallSection() {
        if (m_lock.owns_lock()) t_callHold = CallHold::none;
    }
    CallSection(const CallSection&) = delete;
    CallSection& operator=(const CallSection&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    std::shared_lock<std::shared_timed_mutex> m_lock;
    bool m_entered = false;
};

/// Marks this thread's exclusive hold of the call lock for its scope.
struct ExclusiveHold {
    ExclusiveHold() { t_callHold = CallHold::exclusive; }
    ~ExclusiveHold() { t_callHold = CallHold::none; }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
};

template <typename Function>
Function entryPoint(void* library, const char* name) {
    std::string error;
    return reinterpret_cast<Function>(platform::findSymbol(library, name, error));
}

bool sharedLibraryOption(const nlohmann::json& configuration, const char* name) {
    if (!configuration.is_object()) return false;
    const auto shared = configuration.find("sharedLibrary");
    if (shared == configuration.end() || !shared->is_object()) return false;
    const auto option = shared->find(name);
    return option != shared->end() && option->is_boolean() && option->get<bool>();
}

void keepOpen(platform::HeldFile file) {
    static std::mutex mutex;
    static std::vector<platform::HeldFile>* kept = new std::vector<platform::HeldFile>();
    std::lock_guard lock(mutex);
    kept->push_back(std::move(file));
}

std::string compact(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::uint64_t CallbackTable::registerCallback(TextCallback callback) {
    auto& table = registry();
    std::lock_guard lock(table.mutex);
    const std::uint64_t token = table.next.fetch_add(1);
    table.callbacks.emplace(token, std::move(callback));
    return token;
}

void CallbackTable::invokeCallback(const char* text, std::uint64_t token) {
    TextCallback callback;
    {
        auto& table = registry();
        std::lock_guard lock(table.mutex);
        const auto found = table.callbacks.find(token);
        if (found == table.callbacks.end()) return;
        callback = std::move(found->second);
        table.callbacks.erase(found);
    }
    if (callback) callback(text);
}

void CallbackTable::invokeListener(const char* text, std::uint64_t token) {
    TextCallback callback;
    {
        auto& table = registry();
        std::lock_guard lock(table.mutex);
        const auto found = table.callbacks.find(token);
        if (found == table.callbacks.end()) return;
        callback = found->second;
    }
    if (callback) callback(text);
}

void CallbackTable::clear() {
    std::unordered_map<std::uint64_t, TextCallback> dropped;
    {
        auto& table = registry();
        std::lock_guard lock(table.mutex);
        dropped.swap(table.callbacks);
    }
}

std::size_t CallbackTable::size() {
    auto& table = registry();
    std::lock_guard lock(table.mutex);
    return table.callbacks.size();
}

namespace {
extern "C" void onceTrampoline(const char* text, std::uint64_t token) {
    CallbackTable::invokeCallback(text, token);
}
extern "C" void listenerTrampoline(const char* text, std::uint64_t token) {
    CallbackTable::invokeListener(text, token);
}
} // namespace

std::shared_ptr<ZRP> ZRP::instance() {
    // At exit, the thread that unloads the library of a failed start gets a bounded time to finish first.
    struct Holder {
        std::shared_ptr<ZRP> runtime{new ZRP()};
        ~Holder() { runtime->waitForFailureShutdown(kShutdownWait); }
    };
    static const Holder holder;
    return holder.runtime;
}

ZRP::~ZRP() {
    if (m_failureShutdown.joinable()) m_failureShutdown.detach();
}

void ZRP::setLibraryFolders(std::vector<std::filesystem::path> folders) {
    std::lock_guard lock(m_mutex);
    m_folders = std::move(folders);
}

void ZRP::setTrustedSigners(std::vector<TrustedSigner> signers) {
    std::lock_guard lock(m_mutex);
    m_signers = std::move(signers);
}

bool ZRP::started() const {
    std::lock_guard lock(m_mutex);
    return m_started;
}

bool ZRP::startupFailed() const {
    std::lock_guard lock(m_mutex);
    return m_startupFailed;
}

bool ZRP::libraryLoaded() const {
    std::lock_guard lock(m_mutex);
    return m_library != nullptr;
}

bool ZRP::waitForFailureShutdown(std::chrono::milliseconds timeout) {
    std::shared_future<void> done;
    {
        std::lock_guard lock(m_mutex);
        done = m_failureShutdownDone;
    }
    if (done.valid() && done.wait_for(timeout) != std::future_status::ready) return false;
    std::thread worker;
    {
        std::lock_guard lock(m_mutex);
        worker = std::move(m_failureShutdown);
    }
    if (worker.joinable()) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    return true;
}

void* ZRP::loadLocalLibrary(const std::vector<std::string>& folders) {
    std::string error;
    if (void* library = platform::loadSystemLibrary(kLibraryFileName, error)) return library;
    const std::string program = platform::sharedLibraryPath(nullptr);
    if (!program.empty())
        if (void* library = platform::loadSharedLibrary(
                (std::filesystem::path(program).parent_path() / kLibraryFileName).string(), error))
            return library;
    for (const auto& folder : folders)
        if (void* library =
                platform::loadSharedLibrary((std::filesystem::path(folder) / kLibraryFileName).string(), error))
            return library;
    return nullptr;
}

void ZRP::loadLib(std::shared_ptr<std::vector<std::filesystem::directory_entry>> candidates,
                  std::shared_ptr<nlohmann::json> configuration,
                  std::function<void(VersionCheckResult, void*)> onChosen, std::size_t index) {
    if (!sharedLibraryOption(*configuration, "enabled") || index >= candidates->size()) {
        onChosen(VersionCheckResult::useLocal, nullptr);
        return;
    }
    const auto path = (*candidates)[index].path();
    std::vector<TrustedSigner> signers;
    {
        std::lock_guard lock(m_mutex);
        signers = m_signers;
    }
    if (sharedLibraryOption(*configuration, "extraValidationEnabled")) {
        glueLog("Verifying Signature");
        if (!isMakerSignedLibrary(path, signers)) {
            glueLog("Signature Verification Failed");
            loadLib(std::move(candidates), std::move(configuration), std::move(onChosen), index + 1);
            return;
        }
        glueLog("Signature Verification Passed");
    }
    // Every load from the shared folders requires the maker's signature, checked on the descriptor that loads.
    glueLog("Loading Library");
    void* library = nullptr;
    if (auto checked = openMakerSignedLibrary(path, signers); checked.valid()) {
        std::string error;
        library = platform::loadSharedLibrary(checked.path(), error);
        // The loader knows the library by the descriptor's path; keeping the descriptor open keeps that path from
        // naming another file while the library may stay mapped.
        if (library) keepOpen(std::move(checked));
    }
    glueLog("Library Loaded");
    if (!library) {
        loadLib(std::move(candidates), std::move(configuration), std::move(onChosen), index + 1);
        return;
    }
    const auto checkVersion = entryPoint<zrp_check_version_fn>(library, "zrp_check_version");
    if (!checkVersion) {
        platform::unloadSharedLibrary(library);
        loadLib(std::move(candidates), std::move(configuration), std::move(onChosen), index + 1);
        return;
    }
    const std::string text = compact(*configuration);
    const auto self = shared_from_this();
    auto onVersionReply = [self, onChosen, library, configuration, candidates, index](const char* reply) {
        glueLog("Version Compatibility Checked");
        const std::string answer = reply ? reply : "";
        if (answer == "usable") {
            onChosen(VersionCheckResult::usable, library);
            return;
        }
        // This runs on the library's own thread, so it is unloaded later, by the shutdown.
        self->retire(library);
        if (answer == "useBundled")
            onChosen(VersionCheckResult::useLocal, nullptr);
        else if (answer == "disabled")
            onChosen(VersionCheckResult::disabled, nullptr);
        else if (answer == "useOlder")
            self->loadLib(candidates, configuration, onChosen, index + 1);
        else
            onChosen(VersionCheckResult::failure, nullptr);
    };
    const std::uint64_t token = CallbackTable::registerCallback(std::move(onVersionReply));
    glueLog("Checking Version Compatibility");
    checkVersion(text.c_str(), onceTrampoline, token);
}

void ZRP::startup(const std::string& configuration, TextCallback completion, void* userData) {
    const auto parsed = parseJsonText(configuration);
    std::string application = "unknown";
    if (parsed.is_object())
        if (const auto info = parsed.find("application"); info != parsed.end() && info->is_object())
            if (const auto name = info->find("name"); name != info->end() && name->is_string())
                application = name->get<std::string>();
    // A step that the path library fails ends the start-up with its error, once the completion is bound to answer it.
    std::optional<std::string> failed;
    try {
        LogWriter::instance().setLogPath(application, "");
    } catch (const std::filesystem::filesystem_error& error) {
        failed = error.what();
    }

    {
        std::lock_guard lock(m_mutex);
        if (m_shutdownsUnderWay > 0) {
            if (completion) completion("shutdownInProgress");
            return;
        }
        ++m_startupsUnderWay;
        m_startupFailed = false;
    }
    const auto self = shared_from_this();
    // The start-up stays under way while its completion lives, so a shutdown waits until it has been answered.
    struct UnderWay {
        std::shared_ptr<ZRP> runtime;
        ~UnderWay() { runtime->startupAnswered(); }
    };
    auto underWay = std::make_shared<const UnderWay>(self);
    TextCallback bound = [self, underWay, completion = std::move(completion)](const char* error) {
        self->onStartupComplete(completion, error);
    };
    if (failed) {
        bound(failed->c_str());
        return;
    }
    if (parsed.is_null()) {
        bound("invalidRequest");
        return;
    }
    std::vector<std::filesystem::path> folders;
    {
        std::lock_guard lock(m_mutex);
        folders = m_folders;
    }
    auto candidates = std::make_shared<std::vector<std::filesystem::directory_entry>>();
    try {
        *candidates = candidateLibraries(folders);
    } catch (const std::filesystem::filesystem_error& error) {
        bound(error.what());
        return;
    }
    auto json = std::make_shared<nlohmann::json>(parsed);
    loadLib(
        candidates, json,
        [self, json, bound, userData](VersionCheckResult result, void* library) {
            if (result == VersionCheckResult::failure) return bound("unexpected");
            if (result == VersionCheckResult::disabled) return bound("invalidResponse");
            if (result == VersionCheckResult::useLocal) {
                glueLog("Loading bundled library");
                const auto began = std::chrono::steady_clock::now();
                std::vector<std::string> paths;
                if (const auto listed = json->find("loadLibraryPaths"); listed != json->end() && listed->is_array())
                    for (const auto& path : *listed)
                        if (path.is_string()) paths.push_back(path.get<std::string>());
                library = loadLocalLibrary(paths);
                glueLog("Bundled library loaded in " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - began)
                                           .count()) +
                        "ms");
            }
            if (!library) return bound("extensionNotInitialized");
            const auto start = entryPoint<zrp_startup_fn>(library, "zrp_startup");
            {
                std::lock_guard lock(self->m_mutex);
                self->m_library = library;
            }
            // A library without its start-up export cannot be started; it is shut down like a failed start.
            if (!start) return bound("extensionNotInitialized");
            const std::uint64_t token = CallbackTable::registerCallback(bound);
            start(compact(*json).c_str(), onceTrampoline, token, userData);
        },
        0);
}

void ZRP::onStartupComplete(const TextCallback& completion, const char* error) {
    const bool failed = startupReplyError(error).has_value();
    if (failed) {
        std::string kept = error;
        {
            std::lock_guard lock(m_mutex);
            m_startupFailed = true;
            m_pendingDispatches.clear();
            m_pendingListeners.clear();
            m_lastError = kept;
            if (m_library) {
                m_shutdownFn = entryPoint<zrp_shutdown_fn>(m_library, "zrp_shutdown");
                // Never unload the library from inside its own callback.
                std::promise<void> done;
                m_failureShutdownDone = done.get_future().share();
                if (m_failureShutdown.joinable()) m_failureShutdown.detach();
                m_failureShutdown = std::thread([self = shared_from_this(), done = std::move(done)]() mutable {
                    self->shutdown(R"({"cause":"startupFailed"})");
                    done.set_value();
                });
            }
        }
        glueLog("Startup callback to client called", kStartupReplyFunction);
        if (completion) completion(kept.c_str());
        return;
    }
    std::list<PendingListener> listeners;
    std::list<PendingDispatch> dispatches;
    {
        std::lock_guard lock(m_mutex);
        m_dispatchFn = entryPoint<zrp_dispatch_fn>(m_library, "zrp_dispatch");
        m_registerEventListenerFn =
            entryPoint<zrp_register_event_listener_fn>(m_library, "zrp_register_event_listener");
        m_shutdownFn = entryPoint<zrp_shutdown_fn>(m_library, "zrp_shutdown");
        m_started = true;
        listeners.swap(m_pendingListeners);
        dispatches.swap(m_pendingDispatches);
    }
    LogWriter::instance().forwardToLibrary = true;
    for (auto& listener : listeners)
        registerEventListener(std::move(listener.type), std::move(listener.source), std::move(listener.callback));
    for (auto& pending : dispatches)
        dispatch(std::move(pending.json), std::move(pending.onReply), pending.timeout);
    glueLog("Startup callback to client called", kStartupReplyFunction);
    if (completion) completion(nullptr);
}

void ZRP::startupAnswered() {
    {
        std::lock_guard lock(m_mutex);
        --m_startupsUnderWay;
    }
    m_startupAnswered.notify_all();
}

void ZRP::dispatch(std::string json, TextCallback onReply, std::int64_t timeout) {
    const CallSection call(m_lifetimeLock);
    if (!call) return;
    zrp_dispatch_fn send = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_startupFailed) return;
        if (!m_dispatchFn || !m_started) {
            m_pendingDispatches.push_back({timeout, std::move(onReply), std::move(json)});
            return;
        }
        send = m_dispatchFn;
    }
    if (onReply)
        send(json.c_str(), onceTrampoline, CallbackTable::registerCallback(std::move(onReply)), timeout);
    else
        send(json.c_str(), nullptr, 0, -1);
}

void ZRP::registerEventListener(std::string type, std::string source, TextCallback callback) {
    if (!callback) return;
    const CallSection call(m_lifetimeLock);
    if (!call) return;
    zrp_register_event_listener_fn registerWith = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_startupFailed) return;
        if (!m_started || !m_registerEventListenerFn) {
            m_pendingListeners.push_back({std::move(callback), std::move(type), std::move(source)});
            return;
        }
        registerWith = m_registerEventListenerFn;
    }
    registerWith(type.c_str(), source.c_str(), listenerTrampoline,
                 CallbackTable::registerCallback(std::move(callback)));
}

void ZRP::shutdown(const std::string& causeJson) {
    // A shutdown asked for from inside a call into the library would wait for itself.
    if (t_callHold != CallHold::none) return;
    const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
    bool answered = false;
    {
        std::unique_lock lock(m_mutex);
        ++m_shutdownsUnderWay;
        answered = m_startupAnswered.wait_until(lock, deadline, [this] { return m_startupsUnderWay == 0; });
    }
    const struct ShutdownUnderWay {
        ZRP& runtime;
        ~ShutdownUnderWay() {
            std::lock_guard lock(runtime.m_mutex);
            --runtime.m_shutdownsUnderWay;
        }
    } shuttingDown{*this};
    std::unique_lock exclusive(m_lifetimeLock, std::defer_lock);
    if (!answered || !exclusive.try_lock_until(deadline)) {
        // A start-up that the library never answers keeps it loaded: unloading it could pull code from under a
        // thread of its own.
        glueLog("Shutdown gave up waiting for the start-up under way");
        return;
    }
    const ExclusiveHold held;
    zrp_shutdown_fn stop = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_started = false;
        stop = m_shutdownFn;
    }
    if (!stop) {
        unloadRetired();
        return;
    }
    stop(causeJson.c_str());
    LogWriter::instance().forwardToLibrary = false;
    glueLog("Return from shutdown");
    CallbackTable::clear();
    {
        std::lock_guard lock(m_mutex);
        m_dispatchFn = nullptr;
        m_registerEventListenerFn = nullptr;
        m_shutdownFn = nullptr;
        platform::unloadSharedLibrary(m_library);
        m_library = nullptr;
    }
    glueLog("Library unloaded");
    unloadRetired();
}

void ZRP::retire(void* library) {
    std::lock_guard lock(m_mutex);
    m_retired.push_back(library);
}

void ZRP::unloadRetired() {
    std::vector<void*> retired;
    {
        std::lock_guard lock(m_mutex);
        retired.swap(m_retired);
    }
    for (void* library : retired)
        platform::unloadSharedLibrary(library);
}

std::optional<ZRPError> startupReplyError(const char* reply) {
    if (!reply || !*reply) return std::nullopt;
    ZRPError error = ZRPError::unread();
    from_json(nlohmann::json(std::string(reply)), error);
    if (error.code == ErrorCode::none) return std::nullopt;
    return error;
}

void onStartupReply(const char* reply, const std::function<void(std::optional<ZRPError>)>& completion) {
    if (completion) completion(startupReplyError(reply));
}

int startupCalls() {
    return g_startupCalls.load();
}

void startup(const StartupConfig& configuration, TextCallback completion, void* userData) {
    const int calls = g_startupCalls.fetch_add(1);
    glueLog("Startup API called: " + std::to_string(calls));
    nlohmann::json json = configuration;
    if (const auto& bridge = configuration.monitoringBridge) {
        bridge->requestMonitoringParameters();
        registerLorvikEventListener(ingestionEventForwarder(bridge));
        registerLorvikFlushListener([bridge](std::shared_ptr<Event>) { bridge->flush(); });
        const std::weak_ptr<MonitoringInterface> weak = bridge;
        registerEventListener("com.orvel.eventType.enableMonitoringListener", "com.orvel.eventSource.vuskuser",
                              [weak](std::shared_ptr<Event> request) { onEnableMonitoringListener(weak, request); });
        json["monitoring"] = {{"monitoringPermission", parseJsonText(bridge->monitoringPermission())}};
        bridge->setPermissionChangedHandler([weak] {
            if (const auto alive = weak.lock()) dispatchMonitoringPermissionUpdate(alive->monitoringPermission());
        });
    }
    glueLog("Calling loader startup");
    std::string text;
    try {
        text = json.dump();
    } catch (const nlohmann::json::exception&) {
        // A text that is not UTF-8 makes the configuration unreadable to the library.
    }
    ZRP::instance()->startup(text, std::move(completion), userData);
}

void registerEventListener(const std::string& type, const std::string& source,
                           std::function<void(std::shared_ptr<Event>)> callback) {
    if (!callback) return;
    ZRP::instance()->registerEventListener(
        type, source, [callback = std::move(callback)](const char* text) { callback(readReplyEvent(text)); });
}

std::string ingestionEventText(const Event& event) {
    try {
        return nlohmann::json::parse(event.data.text, nullptr, false, false).dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

std::function<void(std::shared_ptr<Event>)> ingestionEventForwarder(std::shared_ptr<MonitoringInterface> bridge) {
    return [bridge = std::move(bridge)](std::shared_ptr<Event> event) {
        if (event) bridge->submitEvent(ingestionEventText(*event));
    };
}

void registerLorvikEventListener(std::function<void(std::shared_ptr<Event>)> callback) {
    if (callback)
        registerEventListener("com.orvel.eventType.brioCore", "com.orvel.eventSource.lorvik", std::move(callback));
}

void registerLorvikFlushListener(std::function<void(std::shared_ptr<Event>)> callback) {
    if (callback)
        registerEventListener("com.orvel.eventType.brioCore", "com.orvel.eventSource.lorvikFlush", std::move(callback));
}

void shutdown(const std::string& cause) {
    std::string text;
    try {
        text = nlohmann::json{{"cause", cause}}.dump();
    } catch (const nlohmann::json::exception&) {
        text = R"({"cause": "Error converting cause to string"})";
    }
    ZRP::instance()->shutdown(text);
}

void dispatchEvent(const std::shared_ptr<Event>& event) {
    ZRP::instance()->dispatch(eventToJsonText(event), nullptr, -1);
}

void dispatchEvent(const std::shared_ptr<Event>& event, std::function<void(std::shared_ptr<Event>)> onReply,
                   std::int64_t timeout) {
    if (!onReply) return dispatchEvent(event);
    ZRP::instance()->dispatch(
        eventToJsonText(event), [onReply = std::move(onReply)](const char* reply) { onReply(readReplyEvent(reply)); },
        timeout);
}

std::shared_ptr<Event> readReplyEvent(const char* text) {
    if (!text || !*text) return nullptr;
    const auto parsed = nlohmann::json::parse(text, nullptr, false, false);
    if (parsed.is_discarded() || parsed.is_null()) return nullptr;
    return eventFromJson(parsed);
}

void dispatchMonitoringEvent(const JsonAsString& monitoringText, const std::string& format) {
    const nlohmann::json data = {{"monitoringEvent", parseJsonText(monitoringText.text)}, {"format", format}};
    dispatchEvent(std::make_shared<Event>("Dispatch Monitoring Event", "com.orvel.eventType.core",
                                          "com.orvel.eventSource.dispatchMonitoringEvent", JsonAsString{compact(data)},
                                          nowTicks()));
}

void from_json(const nlohmann::json& json, MonitoringParameters& parameters) {
    parameters = {};
    if (!json.is_object()) return;
    for (auto [key, field] : {std::pair{"configurationGuid", &parameters.configurationGuid},
                              std::pair{"projectKey", &parameters.projectKey}, std::pair{"apiKey", &parameters.apiKey}})
        if (const auto member = json.find(key); member != json.end() && member->is_string())
            *field = member->get<std::string>();
    if (const auto environment = json.find("environment"); environment != json.end())
        from_json(*environment, parameters.environment);
}

expected<MonitoringParameters> readMonitoringParameters(const std::string& dataText) {
    const auto data = parseJsonText(dataText);
    if (data.is_object()) {
        if (const auto value = data.find("value"); value != data.end()) {
            MonitoringParameters parameters;
            if (value->is_object())
                if (const auto lorvik = value->find("lorvik"); lorvik != value->end()) from_json(*lorvik, parameters);
            return parameters;
        }
        if (const auto error = data.find("error"); error != data.end()) {
            ZRPError read = ZRPError::unread();
            from_json(*error, read);
            return unexpected<ZRPError>(std::move(read));
        }
    }
    return MonitoringParameters{};
}

void getMonitoringParameters(std::function<void(expected<MonitoringParameters>)> callback, std::int64_t timeout) {
    if (!callback) return;
    dispatchEvent(
        std::make_shared<Event>("Get Monitoring Parameters", "com.orvel.eventType.core",
                                "com.orvel.eventSource.getMonitoringParameters", JsonAsString{"{}"}, nowTicks()),
        [callback = std::move(callback)](std::shared_ptr<Event> reply) {
            if (!reply) return callback(unexpected<ZRPError>({ErrorCode::callbackTimeout, {}, std::nullopt}));
            callback(readMonitoringParameters(reply->data.text));
        },
        timeout);
}

void dispatchMonitoringPermissionUpdate(const std::string& permissionText) {
    const nlohmann::json data = {{"permission", parseJsonText(permissionText)}};
    dispatchEvent(std::make_shared<Event>("Update Monitoring Permission", "com.orvel.eventType.detail",
                                          "com.orvel.eventSource.updateMonitoringPermission",
                                          JsonAsString{compact(data)}, nowTicks()));
}

} // namespace morvane::zrp

// The 41 functions of parvo.h. Every per-engine function holds its own reference to the engine for the length of the
// call; no exception crosses this boundary.

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/engine/CallbackRegistry.h"
#include "libs/parvo/engine/ParvoEngineImpl.h"
#include "libs/parvo/parvo.h"
#include "libs/parvo/schedule/ThreadPool.h"

namespace parvo {

namespace {

/// The live engines by handle: a handle that parvoDestroy emptied, or one that never was, finds nothing here.
class HandleTable {
public:
    // The table is allocated once and never deleted, so no static destructor takes it away from
    // threads that still make calls while the process exits. The language makes the first
    // initialisation safe between threads.
    static HandleTable& instance() {
        static HandleTable* table = new HandleTable;
        return *table;
    }

    parvo_handle add(std::shared_ptr<ParvoEngine> engine) {
        std::lock_guard lock(m_mutex);
        // The handle has to be read before the engine is moved into the map, because the pointer
        // is empty afterwards. emplace does not replace an existing entry, so two live engines
        // must not share a handle.
        parvo_handle handle = engine->handle();
        m_engines.emplace(handle, std::move(engine));
        return handle;
    }
    // Copies the shared pointer while the lock is held, so a parvoDestroy on another thread cannot
    // free the engine between the lookup and its use. The lock is released on return: operations
    // on engines run without it and do not hold up other lookups.
    std::shared_ptr<ParvoEngine> find(parvo_handle handle) {
        std::lock_guard lock(m_mutex);
        const auto found = m_engines.find(handle);
        return found == m_engines.end() ? nullptr : found->second;
    }
    // Finding and erasing happen under one lock, so of two threads that destroy the same handle
    // one gets the engine and the other gets null. The pointer is moved out before the erase, so
    // no engine is destroyed while the table is locked.
    std::shared_ptr<ParvoEngine> take(parvo_handle handle) {
        std::lock_guard lock(m_mutex);
        const auto found = m_engines.find(handle);
        if (found == m_engines.end()) return nullptr;
        std::shared_ptr<ParvoEngine> engine = std::move(found->second);
        m_engines.erase(found);
        return engine;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<parvo_handle, std::shared_ptr<ParvoEngine>> m_engines;
};

// The assertion text for the check in submit. It is not tied to that expression by the compiler,
// and its names differ from the variables there, so a change to the condition has to be made in
// both places.
constexpr const char* kTokenCheck =
    "!((parvoError == PARVO_ERROR_NONE && *asyncToken == NOTHING_ASYNC_TOKEN) || "
    "(parvoError != PARVO_ERROR_NONE && *asyncToken != NOTHING_ASYNC_TOKEN))";

// Gives log calls a string they can print, since a null argument for %s is undefined. The entry
// points mostly pass the engine the caller's original pointer, so a null stays visible to it.
const char* text(const char* value) {
    return value ? value : "";
}

// Log lines take URLs through this function instead of printing the raw argument. It returns a
// string by value, so callers use c_str() within the log statement itself and must not keep the
// pointer.
std::string logUrl(const char* url) {
    return PARVOUtils::urlForLog(text(url));
}

/// The boundary of a per-engine function with a result: an empty handle is 4, a destroyed engine 3, an exception 1.
template <class Operation>
parvo_error callEngine(parvo_handle handle, const Operation& operation) {
    if (!handle) return PARVO_ERROR_INVALID_PARAMETERS;
    // This local pointer keeps the engine alive until the operation returns, even if parvoDestroy
    // takes the handle out of the table meanwhile.
    std::shared_ptr<ParvoEngine> engine = HandleTable::instance().find(handle);
    if (!engine) return PARVO_ERROR_INSTANCE_RELEASED;
    try {
        // The downcast holds because parvoCreate, which fills the table, adds nothing but
        // ParvoEngineImpl objects. An engine of another class in the table would make it
        // undefined.
        return operation(static_cast<ParvoEngineImpl&>(*engine));
    } catch (...) {
        return PARVO_ERROR_UNKNOWN;
    }
}

// Wraps the functions that start a transfer and hand back a token. The token is cleared before the
// handle is looked at, so a caller never reads a stale value after a failure, except when the
// token pointer itself is null. The operation then runs through callEngine, and the pair of result
// and token is checked afterwards.
template <class Operation>
parvo_error submit(parvo_handle handle, parvo_async_token* token, const Operation& operation) {
    if (!token) return PARVO_ERROR_INVALID_PARAMETERS;
    *token = NOTHING_ASYNC_TOKEN;
    // Without an engine there is no submit, and so no result to check against the token.
    if (!handle) return PARVO_ERROR_INVALID_PARAMETERS;
    const parvo_error error = callEngine(handle, [&](ParvoEngineImpl& engine) -> parvo_error {
        // The lookup can succeed just before parvoDestroy removes the handle, so this call may
        // hold an engine that is already being run down. It then gets the same answer as a call
        // whose handle is gone.
        if (engine.isDeinitialised()) return PARVO_ERROR_INSTANCE_RELEASED;
        return operation(engine);
    });
    // A success must come with a token and a failure without one. For example, an operation that
    // sets the token and then throws gives PARVO_ERROR_UNKNOWN with a token, which trips the
    // check. The check only reports: the result and the token are left as they are.
    notifyAssert(!((error == PARVO_ERROR_NONE && *token == NOTHING_ASYNC_TOKEN) ||
                   (error != PARVO_ERROR_NONE && *token != NOTHING_ASYNC_TOKEN)),
                 kTokenCheck);
    return error;
}

/// Fills the registry entries of `slots` with `callbacks`, logged as one call of the function `name`.
template <CallbackSlot... slots>
parvo_error registerCallbacks(parvo_handle handle, const char* name, typename CallbackType<slots>::type... callbacks) {
    return callEngine(handle, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE, "%s called for instance: %p", name, static_cast<void*>(handle));
        // The fold expression pairs the slots with the callbacks by position and sets them from
        // left to right. An engine without a registry stores nothing, and the call still answers
        // PARVO_ERROR_NONE.
        if (auto registry = engine.callbackRegistry()) (registry->template set<slots>(callbacks), ...);
        PARVO_LOG(PARVO_LOG_TRACE, "%s returned for instance: %p result: %d", name, static_cast<void*>(handle), 0);
        return PARVO_ERROR_NONE;
    });
}

// The single-slot form. The slot determines the callback's type, so passing a function of a
// different signature for a slot does not compile.
template <CallbackSlot slot>
parvo_error registerCallback(parvo_handle handle, const char* name, typename CallbackType<slot>::type callback) {
    return registerCallbacks<slot>(handle, name, callback);
}

} // namespace

} // namespace parvo

using namespace parvo;

extern "C" {

// Builds the engine completely before adding it to the table, so no other call can find one that
// is half constructed. A null return is the sole sign of failure: whatever the constructor or the
// table throws ends up there, without a code. The configuration may be null as far as the log line
// goes, and is handed to the constructor as it is.
parvo_handle parvoCreate(const parvo_configuration* configuration) {
    try {
        auto engine = std::make_shared<ParvoEngineImpl>(configuration);
        PARVO_LOG(PARVO_LOG_INFO, "Initialized -- parvo-lib version: v%s app: %s", PARVO_VERSION,
                  configuration ? text(configuration->appName) : "NULL");
        parvo_handle handle = HandleTable::instance().add(std::move(engine));
        PARVO_LOG(PARVO_LOG_TRACE, "parvoCreate returning instance: %p", static_cast<void*>(handle));
        return handle;
    } catch (...) {
        return nullptr;
    }
}

// Ends an engine in three steps: take it out of the table, clear the caller's handle, then run it
// down on a separate thread. An empty handle gives PARVO_ERROR_INSTANCE_RELEASED here, where the
// other functions answer PARVO_ERROR_INVALID_PARAMETERS. The same code answers a second destroy
// through a copy of the handle, and that copy is then left unchanged.
parvo_error parvoDestroy(parvo_handle* handle) {
    if (!handle) return PARVO_ERROR_INVALID_PARAMETERS;
    if (!*handle) return PARVO_ERROR_INSTANCE_RELEASED;
    // From here on new calls with this handle find nothing, while calls already running keep their
    // own reference. The engine object therefore lives until the last of them has returned.
    std::shared_ptr<ParvoEngine> engine = HandleTable::instance().take(*handle);
    if (!engine) return PARVO_ERROR_INSTANCE_RELEASED;
    PARVO_LOG(PARVO_LOG_TRACE, "parvoDestroy called for instance: %p", static_cast<void*>(*handle));
    *handle = nullptr;
    try {
        if (WinThreadPool::onAnyPoolThread()) {
            // A callback cannot wait for its own worker: another thread runs the engine down.
            std::thread([engine = std::move(engine)]() mutable {
                // The engine was moved into the thread, so this function returns at once with
                // success while the teardown is still going on.
                engine->deinit();
                engine.reset();
            }).detach();
        } else {
            // A callback that is running holds the engine, so the teardown may outlast this call: a callback that
            // blocks past the engine's time-out finishes the teardown when it returns, and the caller goes on.
            auto finished = std::make_shared<std::promise<void>>();
            // The promise is shared with the thread because this function may give up waiting and
            // return first. The future comes from a promise and not from std::async, so destroying
            // it does not block.
            std::future<void> done = finished->get_future();
            std::thread teardown([engine, finished] {
                // The value is set only after deinit has returned, so a ready future means that
                // the engine has been run down, not merely that the thread has started.
                engine->deinit();
                finished->set_value();
            });
            // The time-out has to be read before the next line empties the pointer.
            const uint32_t seconds = engine->defaultTimeout();
            // Dropping this reference leaves the engine to the teardown thread and to calls still
            // running, so a wait that times out does not keep the engine alive from here.
            engine.reset();
            // A time-out of 0 means no limit: the wait is skipped and join blocks until the
            // teardown ends. With 30, the wait lasts up to 30 seconds; if the future becomes ready
            // in that time, join has only the end of the thread left to wait for.
            if (seconds == 0 || done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) {
                teardown.join();
            } else {
                PARVO_LOG(PARVO_LOG_WARN,
                          "parvoDestroy: a callback still runs after %u s; the engine finishes when it "
                          "returns",
                          seconds);
                // A std::thread that is still joinable when it is destroyed ends the process, so
                // it has to be detached before returning. The result is still PARVO_ERROR_NONE,
                // and the log line above is what tells this case apart.
                teardown.detach();
            }
        }
    } catch (...) {
        // The handle is already cleared and out of the table, so the caller cannot repeat the call
        // after this result. A thread that the system refuses to start ends up here, for instance.
        return PARVO_ERROR_UNKNOWN;
    }
    return PARVO_ERROR_NONE;
}

const char* parvoVersion(void) {
    return PARVO_VERSION;
}

const char* parvoErrorString(parvo_error error) {
    return errorText(error);
}

// Sorts by the hundreds: 404 gives the 4xx text, while 101, 0 and 600 give the last one. The
// results are string literals, so the caller must not free them.
const char* parvoHTTPStatusString(parvo_http_status status) {
    if (status >= 200 && status <= 299) return "HTTP Status 2xx (Success)";
    if (status >= 300 && status <= 399) return "HTTP Status 3xx (Redirection)";
    if (status >= 400 && status <= 499) return "HTTP Status 4xx (Client Error)";
    if (status >= 500 && status <= 599) return "HTTP Status 5xx (Server Error)";
    return "Unrecognised parvo_http_status";
}

parvo_error parvoClearCache(parvo_handle handle) {
    return callEngine(handle, [&](ParvoEngineImpl&) {
        PARVO_LOG(PARVO_LOG_TRACE, "parvoClearCache called instance: %p", static_cast<void*>(handle));
        PARVO_LOG(PARVO_LOG_TRACE, "parvoClearCache returned");
        return PARVO_ERROR_NONE;
    });
}

// The lambda shows the pattern of the transfer functions below: log the arguments, call the
// engine, log the result, return it. Arguments are not validated here; a null url or inputFile is
// logged as empty text but reaches the engine as null. The engine writes the token through
// asyncToken, which submit has already checked and cleared.
parvo_error parvoUpload(parvo_handle handle, parvo_http_verb verb, const char* url, const char* inputFile,
                        parvo_transfer_type transferType, parvo_priority priority, void* context,
                        parvo_async_token* asyncToken) {
    return submit(handle, asyncToken, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoUpload called for instance: %p http method: %d URL: %s inputFile: %s transferType: %d "
                  "priority: %d context: %p",
                  static_cast<void*>(handle), verb, logUrl(url).c_str(), text(inputFile), transferType, priority,
                  context);
        const parvo_error result = engine.upload(verb, url, inputFile, transferType, priority, context, asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoUpload returned for instance: %p context: %p result: %d",
                  static_cast<void*>(handle), context, result);
        return result;
    });
}

// No buffer or length is passed, so the body has to reach the engine by some other way than this
// call.
parvo_error parvoUploadFromMemory(parvo_handle handle, parvo_http_verb verb, const char* url, parvo_priority priority,
                                  void* context, parvo_async_token* asyncToken) {
    return submit(handle, asyncToken, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoUploadFromMemory called for instance: %p http method: %d URL: %s priority: %d context: %p",
                  static_cast<void*>(handle), verb, logUrl(url).c_str(), priority, context);
        const parvo_error result = engine.uploadFromMemory(verb, url, priority, context, asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoUploadFromMemory returned for instance: %p context: %p result %d",
                  static_cast<void*>(handle), context, result);
        return result;
    });
}

parvo_error parvoUploadRAPI(parvo_handle handle, parvo_http_verb verb, const char* url, const char* inputFile,
                            parvo_transfer_type transferType, parvo_priority priority, const char* rapiUploadJSONData,
                            void* context, parvo_async_token* asyncToken) {
    return submit(handle, asyncToken, [&](ParvoEngineImpl& engine) {
        // The description may hold signed links: only its size is logged.
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoUploadRAPI called for instance: %p http method: %d URL: %s inputFile: %s transferType: %d "
                  "priority: %d rapiUploadJSONData (%zu bytes) context: %p",
                  static_cast<void*>(handle), verb, logUrl(url).c_str(), text(inputFile), transferType, priority,
                  std::string(text(rapiUploadJSONData)).size(), context);
        // A null description reaches the engine as an empty string, whereas url and inputFile are
        // passed on as they came, null included.
        const parvo_error result = engine.uploadRAPI(verb, url, inputFile, transferType, priority,
                                                     text(rapiUploadJSONData), context, asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoUploadRAPI returned for instance: %p context: %p result: %d",
                  static_cast<void*>(handle), context, result);
        return result;
    });
}

parvo_error parvoDownload(parvo_handle handle, const char* url, const char* outputFile,
                          parvo_transfer_type transferType, parvo_priority priority, void* context,
                          parvo_async_token* asyncToken) {
    return submit(handle, asyncToken, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoDownload called for instance: %p URL: %s output file: %s transfer type: %d priority: %d "
                  "context: %p",
                  static_cast<void*>(handle), logUrl(url).c_str(), text(outputFile), transferType, priority, context);
        // The token pointer goes straight to the engine, so the token may already be set when the
        // return line is logged; submit compares the two after the lambda has ended.
        const parvo_error result = engine.download(url, outputFile, transferType, priority, context, asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoDownload returned for instance: %p context: %p result: %d",
                  static_cast<void*>(handle), context, result);
        return result;
    });
}

// Differs from parvoDownload in passing expectedSize on. The value is signed and not checked here,
// so a negative one reaches the engine too. It does not appear in the log line, which matters when
// a size mismatch is traced from the logs.
parvo_error parvoDownloadWithSize(parvo_handle handle, const char* url, const char* outputFile,
                                  parvo_transfer_type transferType, parvo_priority priority, int64_t expectedSize,
                                  void* context, parvo_async_token* asyncToken) {
    return submit(handle, asyncToken, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoDownloadWithSize called for instance: %p URL: %s output file: %s transfer type: %d priority: "
                  "%d context: %p",
                  static_cast<void*>(handle), logUrl(url).c_str(), text(outputFile), transferType, priority, context);
        const parvo_error result =
            engine.downloadWithSize(url, outputFile, transferType, priority, expectedSize, context, asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoDownloadWithSize returned for instance: %p context: %p result: %d",
                  static_cast<void*>(handle), context, result);
        return result;
    });
}

parvo_error parvoDownloadWithSizeAndCompression(parvo_handle handle, const char* url, const char* outputFile,
                                                parvo_transfer_type transferType, parvo_priority priority,
                                                int64_t expectedSize, bool allowResponseCompression, void* context,
                                                parvo_async_token* asyncToken) {
    return submit(handle, asyncToken, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoDownloadWithSizeAndCompression called for instance: %p URL: %s output file: %s transfer type: "
                  "%d priority: %d context: %p allowResponseCompression: %d ",
                  static_cast<void*>(handle), logUrl(url).c_str(), text(outputFile), transferType, priority, context,
                  allowResponseCompression);
        // Passes expectedSize and allowResponseCompression side by side to the engine. An integer
        // and a bool convert to each other silently in C++, so swapping the two would compile
        // without an error.
        const parvo_error result = engine.downloadWithSizeAndCompression(
            url, outputFile, transferType, priority, expectedSize, allowResponseCompression, context, asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoDownloadWithSizeAndCompression returned for instance: %p context: %p result: %d",
                  static_cast<void*>(handle), context, result);
        return result;
    });
}

// There is no output path to pass; apart from that the arguments are those of parvoDownload, and
// the token is handled in the same way.
parvo_error parvoDownloadToMemory(parvo_handle handle, const char* url, parvo_transfer_type transferType,
                                  parvo_priority priority, void* context, parvo_async_token* asyncToken) {
    return submit(handle, asyncToken, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoDownloadToMemory called for instance: %p URL: %s transfer type: %d priority: %d context: %p",
                  static_cast<void*>(handle), logUrl(url).c_str(), transferType, priority, context);
        const parvo_error result = engine.downloadToMemory(url, transferType, priority, context, asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoDownloadToMemory returned for instance: %p context: %p result %d",
                  static_cast<void*>(handle), context, result);
        return result;
    });
}

// start and length are handed over separately and never added here, so a pair whose sum would
// exceed 64 bits is not caught at this point. The casts in the log call match %llu, because
// uint64_t is unsigned long on some platforms.
parvo_error parvoDownloadRangeToMemory(parvo_handle handle, const char* url, uint64_t start, uint64_t length,
                                       parvo_transfer_type transferType, parvo_priority priority, void* context,
                                       parvo_async_token* asyncToken) {
    return submit(handle, asyncToken, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoDownloadRangeToMemory called for instance: %p URL: %s start: %llu length: %llu transfer type: "
                  "%d priority: %d context: %p",
                  static_cast<void*>(handle), logUrl(url).c_str(), static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(length), transferType, priority, context);
        const parvo_error result =
            engine.downloadRangeToMemory(url, start, length, transferType, priority, context, asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoDownloadRangeToMemory returned for instance: %p context: %p result %d",
                  static_cast<void*>(handle), context, result);
        return result;
    });
}

parvo_error parvoSendRequest(parvo_handle handle, parvo_http_verb verb, const char* url, parvo_priority priority,
                             int enableResponseCompression, void* context, parvo_async_token* asyncToken) {
    return submit(handle, asyncToken, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoSendRequest called for instance: %p httpMethod: %d url: %s priority: %d "
                  "enableResponseCompression: %d context: %p",
                  static_cast<void*>(handle), verb, logUrl(url).c_str(), priority, enableResponseCompression, context);
        const parvo_error result =
            engine.sendRequest(verb, url, priority, enableResponseCompression != 0, context, asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoSendRequest returned for instance: %p context: %p result: %d",
                  static_cast<void*>(handle), context, result);
        return result;
    });
}

// Uses callEngine and not submit, because it consumes a token instead of producing one. Hence
// there is no check for an engine that is being run down, and the engine's own answer is returned.
// The cast to unsigned long serves the log format; the engine gets the token unchanged.
parvo_error parvoCancel(parvo_handle handle, parvo_async_token asyncToken) {
    return callEngine(handle, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE, "parvoCancel called for instance: %p async token: %lu", static_cast<void*>(handle),
                  static_cast<unsigned long>(asyncToken));
        const parvo_error result = engine.cancel(asyncToken);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoCancel returned for instance: %p result: %d", static_cast<void*>(handle),
                  result);
        return result;
    });
}

// The log lines carry the name parvoSetDataThrottles, so that is the text to search for when
// tracing this call. Both rates are passed on unchecked, zero included.
parvo_error parvoSetTargetDataRates(parvo_handle handle, uint64_t uploadTarget, uint64_t downloadTarget) {
    return callEngine(handle, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE,
                  "parvoSetDataThrottles called for instance: %p uploadTarget: %llu downloadTarget: %llu",
                  static_cast<void*>(handle), static_cast<unsigned long long>(uploadTarget),
                  static_cast<unsigned long long>(downloadTarget));
        const parvo_error result = engine.setTargetDataRates(uploadTarget, downloadTarget);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoSetDataThrottles returned for instance: %p result %s",
                  static_cast<void*>(handle), errorText(result));
        return result;
    });
}

// The limit is not restricted here, so 0 also reaches the engine, whose result decides whether it
// was accepted.
parvo_error parvoSetWorkerPoolUpperLimit(parvo_handle handle, unsigned limit) {
    return callEngine(handle, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE, "parvoSetWorkerPoolUpperLimit called for instance: %p limit: %u",
                  static_cast<void*>(handle), limit);
        const parvo_error result = engine.setWorkerPoolUpperLimit(limit);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoSetWorkerPoolUpperLimit returned for instance: %p result %s",
                  static_cast<void*>(handle), errorText(result));
        return result;
    });
}

// The log shows the user but leaves the password out, and it must stay that way when the line is
// changed. The call is logged as parvoSetPrefSecureProxy and the return under this function's own
// name. Null strings are passed to the engine as null.
parvo_error parvoSetSystemProxyCredentials(parvo_handle handle, const char* user, const char* password) {
    return callEngine(handle, [&](ParvoEngineImpl& engine) {
        PARVO_LOG(PARVO_LOG_TRACE, "parvoSetPrefSecureProxy called for instance: %p user: %s",
                  static_cast<void*>(handle), text(user));
        const parvo_error result = engine.setSystemProxyCredentials(user, password);
        PARVO_LOG(PARVO_LOG_TRACE, "parvoSetSystemProxyCredentials returned for instance: %p result: %d",
                  static_cast<void*>(handle), result);
        return result;
    });
}

void parvoSetMultipartUploadThreshold(parvo_handle handle, uint64_t thresholdBytes) {
    // The result of callEngine is dropped because the function returns void: with an empty or
    // destroyed handle nothing is set, and the caller is not told.
    callEngine(handle, [&](ParvoEngineImpl& engine) {
        engine.setMultipartUploadThreshold(thresholdBytes);
        return PARVO_ERROR_NONE;
    });
}

void parvoSetMacNetworkStack(parvo_handle handle, bool flag) {
    callEngine(handle, [&](ParvoEngineImpl& engine) {
        // This calls parvoLog directly, so it has to test the level itself and name the function
        // by hand; __func__ inside a lambda would give the name of its call operator. As above, a
        // bad handle is ignored without notice.
        if (parvoLogIsEnabled(PARVO_LOG_INFO))
            parvoLog("parvoSetMacNetworkStack", __FILE__, __LINE__, PARVO_LOG_INFO,
                     "parvoSetMacNetworkStack set network stack for instance: %p to %d", static_cast<void*>(handle),
                     flag);
        engine.setMacNetworkStack(flag);
        return PARVO_ERROR_NONE;
    });
}

// Takes no handle, so it applies to the library as a whole and can be called before parvoCreate,
// which already logs. The same holds for the assert callback and the log level below.
parvo_error parvoRegisterLoggingCallback(parvo_log_callback callback, void* context) {
    registerLogCallback(callback, context);
    return PARVO_ERROR_NONE;
}

parvo_error parvoRegisterAssertCallback(parvo_assert_callback callback) {
    registerAssertCallback(callback);
    return PARVO_ERROR_NONE;
}

void parvoSetLogLevel(parvo_log_level level) {
    setLogLevel(level);
}

parvo_error parvoRegisterResponseBodyCallback(parvo_handle engine, parvo_response_body_callback callback) {
    // The string is the name that appears in the log, and it is not derived from the slot. A new
    // registration function needs both to be right: a wrong slot of the same callback type would
    // still compile.
    return registerCallback<CallbackSlot::responseBody>(engine, "parvoRegisterResponseBodyCallback", callback);
}

parvo_error parvoRegisterErrorCallback(parvo_handle engine, parvo_error_callback callback) {
    return registerCallback<CallbackSlot::error>(engine, "parvoRegisterErrorCallback", callback);
}

// Sets two slots in one call, so the body callback and its length callback are replaced together.
// The slots and the arguments are matched by position and must be listed in the same order.
// Passing null for one of them hands that null to the registry for its slot.
parvo_error parvoRegisterRequestBodyCallback(parvo_handle engine, parvo_request_body_callback bodyCallback,
                                             parvo_request_body_length_callback lengthCallback) {
    return registerCallbacks<CallbackSlot::requestBody, CallbackSlot::requestBodyLength>(
        engine, "parvoRegisterRequestBodyCallback", bodyCallback, lengthCallback);
}

// Like the other registrations, this returns PARVO_ERROR_INVALID_PARAMETERS for an empty handle
// and PARVO_ERROR_INSTANCE_RELEASED for one that is not in the table. There is no token, so the
// check in submit does not apply.
parvo_error parvoRegisterCompletionCallback(parvo_handle engine, parvo_completion_callback callback) {
    return registerCallback<CallbackSlot::completion>(engine, "parvoRegisterCompletionCallback", callback);
}

parvo_error parvoRegisterStatusLineCallback(parvo_handle engine, parvo_status_line_callback callback) {
    return registerCallback<CallbackSlot::statusLine>(engine, "parvoRegisterStatusLineCallback", callback);
}

// Cancellation has a slot apart from completion and error, so registering one of these callbacks
// leaves the others as they were.
parvo_error parvoRegisterCancellationCallback(parvo_handle engine, parvo_cancellation_callback callback) {
    return registerCallback<CallbackSlot::cancellation>(engine, "parvoRegisterCancellationCallback", callback);
}

// Registration does not ask whether the engine is being run down: a call that found the handle
// just before parvoDestroy took it still stores its callback and reports success.
parvo_error parvoRegisterProgressCallback(parvo_handle engine, parvo_progress_callback callback) {
    return registerCallback<CallbackSlot::progress>(engine, "parvoRegisterProgressCallback", callback);
}

parvo_error parvoRegisterAddHeaderCallback(parvo_handle engine, parvo_add_header_callback callback) {
    return registerCallback<CallbackSlot::addHeader>(engine, "parvoRegisterAddHeaderCallback", callback);
}

parvo_error parvoRegisterAddParametersCallback(parvo_handle engine, parvo_add_parameters_callback callback) {
    return registerCallback<CallbackSlot::addParameters>(engine, "parvoRegisterAddParametersCallback", callback);
}

parvo_error parvoRegisterResponseHeaderCallback(parvo_handle engine, parvo_response_header_callback callback) {
    return registerCallback<CallbackSlot::responseHeader>(engine, "parvoRegisterResponseHeaderCallback", callback);
}

parvo_error parvoRegisterMonitorCallback(parvo_handle engine, parvo_monitor_callback callback) {
    return registerCallback<CallbackSlot::monitor>(engine, "parvoRegisterMonitorCallback", callback);
}

// The callback is stored without being called here, so whatever it relies on has to be ready by
// the time the engine first uses it, not just at registration.
parvo_error parvoRegisterSSLCertificatePolicyCallback(parvo_handle engine,
                                                      parvo_ssl_certificate_policy_callback callback) {
    return registerCallback<CallbackSlot::sslCertificatePolicy>(engine, "parvoRegisterSSLCertificatePolicyCallback",
                                                                callback);
}

parvo_error parvoRegisterSetTimeoutCallback(parvo_handle engine, parvo_set_timeout_callback callback) {
    return registerCallback<CallbackSlot::setTimeout>(engine, "parvoRegisterSetTimeoutCallback", callback);
}

// A slot of its own beside setTimeout: registering either one does not replace the other, and both
// can be set on the same engine.
parvo_error parvoRegisterSetTimeoutResourceCallback(parvo_handle engine, parvo_set_timeout_resource_callback callback) {
    return registerCallback<CallbackSlot::setTimeoutResource>(engine, "parvoRegisterSetTimeoutResourceCallback",
                                                              callback);
}

// Separate from the addHeader slot, so a callback registered there is not copied to this one.
parvo_error parvoRegisterAddChunkHeaderCallback(parvo_handle engine, parvo_add_chunk_header_callback callback) {
    return registerCallback<CallbackSlot::addChunkHeader>(engine, "parvoRegisterAddChunkHeaderCallback", callback);
}

// Does not touch the callback set by parvoRegisterErrorCallback, which has its own slot and its
// own signature.
parvo_error parvoRegisterChunkErrorRetryCallback(parvo_handle engine, parvo_chunk_error_retry_callback callback) {
    return registerCallback<CallbackSlot::chunkErrorRetry>(engine, "parvoRegisterChunkErrorRetryCallback", callback);
}

parvo_error parvoRegisterSetServerTypeCallback(parvo_handle engine, parvo_set_server_type_callback callback) {
    return registerCallback<CallbackSlot::setServerType>(engine, "parvoRegisterSetServerTypeCallback", callback);
}

} // extern "C"

#pragma once

// A stand-in of the ingestion library for tests: it writes down every call with its arguments, in order, answers
// with the codes it is given, and calls back through the callbacks registered with it. Pointers appear in the record
// by the names they are given, also when named after the call.

#include "engine/analytics/lorvik/LorvikIngest.h"

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace morvane::lorvik::testing {

class RecordingLibrary : public Library {
public:
    RecordingLibrary() : m_replaced(install(this)) {}
    ~RecordingLibrary() override { install(m_replaced); }
    RecordingLibrary(const RecordingLibrary&) = delete;
    RecordingLibrary& operator=(const RecordingLibrary&) = delete;

    void name(const void* pointer, std::string text) {
        std::lock_guard lock(m_mutex);
        m_names[pointer] = std::move(text);
    }
    /// What the call of that name answers from now on, such as "online" or "ingest_start".
    void answer(const std::string& call, int32_t code) {
        std::lock_guard lock(m_mutex);
        m_answers[call] = code;
    }
    std::vector<std::string> recorded() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> named = m_calls;
        for (auto& call : named)
            for (const auto& [pointer, text] : m_names) {
                const std::string mark = fmt::format("<{}>", pointer);
                for (auto at = call.find(mark); at != std::string::npos; at = call.find(mark))
                    call.replace(at, mark.size(), text);
            }
        return named;
    }
    /// Forgets the calls recorded so far.
    void clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

    /// As the library reports a monitoring text, or a change of permission, to the callback last registered for it.
    void report(int32_t kind, const std::string& text = {}) {
        std::pair<lorvik_callback, void*> callback{};
        {
            std::lock_guard lock(m_mutex);
            if (const auto found = m_callbacks.find(kind); found != m_callbacks.end()) callback = found->second;
        }
        const lorvik_callback_data data{text.c_str()};
        if (callback.first) callback.first(&data, callback.second);
    }
    bool registered(int32_t kind) const {
        std::lock_guard lock(m_mutex);
        return m_callbacks.contains(kind);
    }
    int started() const {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    std::vector<std::string> submitted() const {
        std::lock_guard lock(m_mutex);
        return m_submitted;
    }

    /// The host's HTTP callbacks as last registered, with their user data.
    struct HttpCallbacks {
        std::pair<lorvik_http_new_session_callback, void*> newSession{};
        std::pair<lorvik_http_delete_session_callback, void*> deleteSession{};
        std::pair<lorvik_http_send_request_callback, void*> sendRequest{};
        std::pair<lorvik_http_cancel_request_callback, void*> cancelRequest{};
    };
    HttpCallbacks httpCallbacks() const {
        std::lock_guard lock(m_mutex);
        return m_http;
    }

    /// Runs inside each submission, after it is recorded.
    std::function<void(const std::string&)> whileSubmitting;
    /// What `getPIIPData` gives.
    std::string permission = "{}";

    int32_t setNewSessionCallback(lorvik_http_new_session_callback callback, void* user) override {
        std::lock_guard lock(m_mutex);
        m_http.newSession = {callback, user};
        return take("http_setNewSessionCallback", fmt::format("{}, {}", pointer(callback), pointer(user)));
    }
    int32_t setDeleteSessionCallback(lorvik_http_delete_session_callback callback, void* user) override {
        std::lock_guard lock(m_mutex);
        m_http.deleteSession = {callback, user};
        return take("http_setDeleteSessionCallback", fmt::format("{}, {}", pointer(callback), pointer(user)));
    }
    int32_t setSendRequestCallback(lorvik_http_send_request_callback callback, void* user) override {
        std::lock_guard lock(m_mutex);
        m_http.sendRequest = {callback, user};
        return take("http_setSendRequestCallback", fmt::format("{}, {}", pointer(callback), pointer(user)));
    }
    int32_t setCancelRequestCallback(lorvik_http_cancel_request_callback callback, void* user) override {
        std::lock_guard lock(m_mutex);
        m_http.cancelRequest = {callback, user};
        return take("http_setCancelRequestCallback", fmt::format("{}, {}", pointer(callback), pointer(user)));
    }
    int32_t httpOnCompletion(void* session, int32_t status, const char* message, void* request) override {
        std::lock_guard lock(m_mutex);
        return take("http_onCompletion",
                    fmt::format("{}, {}, {}, {}", pointer(session), status, text(message), pointer(request)));
    }
    int32_t httpOnRequestHeaders(void* session, lorvik_http_header*, uint32_t capacity, uint32_t* count,
                                 void* request) override {
        std::lock_guard lock(m_mutex);
        return take("http_onRequestHeaders",
                    fmt::format("{}, {}, {}, {}", pointer(session), capacity, *count, pointer(request)));
    }
    int32_t httpOnRequestBodyLength(void* session, uint64_t* length, void* request) override {
        std::lock_guard lock(m_mutex);
        *length = 0;
        return take("http_onRequestBodyLength", fmt::format("{}, {}", pointer(session), pointer(request)));
    }
    int32_t httpOnRequestBody(void* session, uint64_t position, void*, uint64_t* supplied, uint64_t size,
                              void* request) override {
        std::lock_guard lock(m_mutex);
        *supplied = 0;
        return take("http_onRequestBody",
                    fmt::format("{}, {}, {}, {}", pointer(session), position, size, pointer(request)));
    }
    int32_t httpOnResponseStatus(void* session, const char* httpVersion, int32_t status, const char* reason,
                                 void* request) override {
        std::lock_guard lock(m_mutex);
        return take("http_onResponseStatus", fmt::format("{}, {}, {}, {}, {}", pointer(session), text(httpVersion),
                                                         status, text(reason), pointer(request)));
    }
    int32_t httpOnResponseHeaders(void* session, const lorvik_http_reply_header* headers, uint32_t count,
                                  void* request) override {
        std::lock_guard lock(m_mutex);
        std::string listed;
        for (uint32_t i = 0; i < count; ++i)
            listed += fmt::format("{}{}: {}", i ? ", " : "", headers[i].name, headers[i].value);
        return take("http_onResponseHeaders", fmt::format("{}, [{}], {}", pointer(session), listed, pointer(request)));
    }
    int32_t httpOnResponseBody(void* session, uint64_t position, const void* data, uint64_t length,
                               void* request) override {
        std::lock_guard lock(m_mutex);
        return take("http_onResponseBody",
                    fmt::format("{}, {}, {}, {}", pointer(session), position,
                                text(std::string(static_cast<const char*>(data), length).c_str()), pointer(request)));
    }
    int32_t setCallback(int32_t scope, lorvik_callback callback, void* user, int32_t kind, int32_t flags) override {
        std::lock_guard lock(m_mutex);
        m_callbacks[kind] = {callback, user};
        return take("setCallback",
                    fmt::format("{}, {}, {}, {}, {}", scope, pointer(callback), pointer(user), kind, flags));
    }
    int32_t unsetCallback(int32_t scope, lorvik_callback callback, void* user, int32_t kind) override {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_callbacks.find(kind); found != m_callbacks.end() && found->second.second == user)
            m_callbacks.erase(found);
        return take("unsetCallback", fmt::format("{}, {}, {}, {}", scope, pointer(callback), pointer(user), kind));
    }
    int32_t setIngestConfig(const char* id, int32_t staging, const char* serviceName, const char* second,
                            int32_t monitoring, int32_t reserved1, int32_t reserved2) override {
        std::lock_guard lock(m_mutex);
        return take("setIngestConfig", fmt::format("{}, {}, {}, {}, {}, {}, {}", text(id), staging, text(serviceName),
                                                   text(second), monitoring, reserved1, reserved2));
    }
    int32_t setConfig(const char* id, int32_t option, const char* value) override {
        std::lock_guard lock(m_mutex);
        return take("setConfig", fmt::format("{}, {}, {}", text(id), option, text(value)));
    }
    int32_t online() override {
        std::lock_guard lock(m_mutex);
        return take("online", "");
    }
    int32_t ingestStart(const char* id, const char* attributes, lorvik_status_callback status,
                        lorvik_ingest_handle* handle) override {
        std::lock_guard lock(m_mutex);
        const int32_t code =
            take("ingest_start", fmt::format("{}, {}, {}", text(id), text(attributes), pointer(status)));
        if (code != LORVIK_ERROR_NONE) return code;
        // Handles that the stand-in never reads through.
        *handle = reinterpret_cast<lorvik_ingest_handle>(static_cast<std::uintptr_t>(0x1000 + m_started));
        m_names[*handle] = fmt::format("instance {}", ++m_started);
        return code;
    }
    int32_t ingestStop(lorvik_ingest_handle handle) override {
        std::lock_guard lock(m_mutex);
        return take("ingest_stop", pointer(handle));
    }
    int32_t addCommonAttribute(lorvik_ingest_handle handle, const char* key, const char* value) override {
        std::lock_guard lock(m_mutex);
        return take("ingest_addCommonAttribute", fmt::format("{}, {}, {}", pointer(handle), text(key), text(value)));
    }
    int32_t flush(lorvik_ingest_handle handle, int32_t reserved1, int32_t reserved2) override {
        std::lock_guard lock(m_mutex);
        return take("ingest_flush", fmt::format("{}, {}, {}", pointer(handle), reserved1, reserved2));
    }
    int32_t submitEvent(lorvik_ingest_handle handle, const char* eventJson, int32_t reserved1, int32_t authenticated,
                        int32_t reserved2) override {
        int32_t code = 0;
        {
            std::lock_guard lock(m_mutex);
            code = take("ingest_submitEvent", fmt::format("{}, {}, {}, {}, {}", pointer(handle), text(eventJson),
                                                          reserved1, authenticated, reserved2));
            m_submitted.push_back(eventJson ? eventJson : "");
        }
        if (whileSubmitting) whileSubmitting(eventJson ? eventJson : "");
        return code;
    }
    int32_t getPIIPData(char** result) override {
        std::lock_guard lock(m_mutex);
        const int32_t code = take("getPIIPData", "");
        *result = copyText(permission);
        return code;
    }
    int32_t exit() override {
        std::lock_guard lock(m_mutex);
        return take("exit", "");
    }

private:
    static std::string text(const char* value) { return value ? '"' + std::string(value) + '"' : "null"; }
    std::string pointer(const void* value) const {
        if (!value) return "null";
        const auto found = m_names.find(value);
        return found == m_names.end() ? fmt::format("<{}>", value) : found->second;
    }
    template <typename Function>
    std::string pointer(Function* function) const {
        return pointer(reinterpret_cast<const void*>(function));
    }
    /// Records the call; the caller holds the lock.
    int32_t take(const std::string& call, const std::string& arguments) {
        m_calls.push_back(fmt::format("{}({})", call, arguments));
        const auto found = m_answers.find(call);
        return found == m_answers.end() ? LORVIK_ERROR_NONE : found->second;
    }

    Library* m_replaced;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<const void*, std::string> m_names;
    std::map<std::string, int32_t> m_answers;
    std::map<int32_t, std::pair<lorvik_callback, void*>> m_callbacks;
    std::vector<std::string> m_submitted;
    HttpCallbacks m_http;
    int m_started = 0;
};

} // namespace morvane::lorvik::testing

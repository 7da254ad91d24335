#include "engine/analytics/lorvik/LorvikIngest.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace morvane::lorvik {
namespace {

std::atomic<Library*> g_library{nullptr};

template <typename Call>
int32_t answer(Call&& call) {
    Library* library = g_library.load();
    return library ? call(*library) : LORVIK_ERROR_NOT_IMPLEMENTED;
}

} // namespace

Library* install(Library* library) {
    return g_library.exchange(library);
}

char* copyText(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

} // namespace morvane::lorvik

using morvane::lorvik::answer;
using morvane::lorvik::Library;

extern "C" {

int32_t lorvik_http_setNewSessionCallback(lorvik_http_new_session_callback callback, void* userData) {
    return answer([&](Library& library) { return library.setNewSessionCallback(callback, userData); });
}

int32_t lorvik_http_setDeleteSessionCallback(lorvik_http_delete_session_callback callback, void* userData) {
    return answer([&](Library& library) { return library.setDeleteSessionCallback(callback, userData); });
}

int32_t lorvik_http_setSendRequestCallback(lorvik_http_send_request_callback callback, void* userData) {
    return answer([&](Library& library) { return library.setSendRequestCallback(callback, userData); });
}

int32_t lorvik_http_setCancelRequestCallback(lorvik_http_cancel_request_callback callback, void* userData) {
    return answer([&](Library& library) { return library.setCancelRequestCallback(callback, userData); });
}

int32_t lorvik_http_onCompletion(void* session, int32_t status, const char* message, void* request) {
    return answer([&](Library& library) { return library.httpOnCompletion(session, status, message, request); });
}

int32_t lorvik_http_onRequestHeaders(void* session, lorvik_http_header* entries, uint32_t capacity, uint32_t* count,
                                     void* request) {
    return answer(
        [&](Library& library) { return library.httpOnRequestHeaders(session, entries, capacity, count, request); });
}

int32_t lorvik_http_onRequestBodyLength(void* session, uint64_t* length, void* request) {
    return answer([&](Library& library) { return library.httpOnRequestBodyLength(session, length, request); });
}

int32_t lorvik_http_onRequestBody(void* session, uint64_t position, void* buffer, uint64_t* supplied, uint64_t size,
                                  void* request) {
    return answer([&](Library& library) {
        return library.httpOnRequestBody(session, position, buffer, supplied, size, request);
    });
}

int32_t lorvik_http_onResponseStatus(void* session, const char* httpVersion, int32_t status, const char* reason,
                                     void* request) {
    return answer(
        [&](Library& library) { return library.httpOnResponseStatus(session, httpVersion, status, reason, request); });
}

int32_t lorvik_http_onResponseHeaders(void* session, const lorvik_http_reply_header* headers, uint32_t count,
                                      void* request) {
    return answer([&](Library& library) { return library.httpOnResponseHeaders(session, headers, count, request); });
}

int32_t lorvik_http_onResponseBody(void* session, uint64_t position, const void* data, uint64_t length, void* request) {
    return answer(
        [&](Library& library) { return library.httpOnResponseBody(session, position, data, length, request); });
}

int32_t lorvik_setCallback(int32_t scope, lorvik_callback callback, void* userData, int32_t kind, int32_t flags) {
    return answer([&](Library& library) { return library.setCallback(scope, callback, userData, kind, flags); });
}

int32_t lorvik_unsetCallback(int32_t scope, lorvik_callback callback, void* userData, int32_t kind) {
    return answer([&](Library& library) { return library.unsetCallback(scope, callback, userData, kind); });
}

const char* lorvik_callback_getEvent(const lorvik_callback_data* data) {
    return data && data->event ? data->event : "";
}

int32_t lorvik_setIngestConfig(const char* id, int32_t staging, const char* serviceName, const char* second,
                               int32_t monitoring, int32_t reserved1, int32_t reserved2) {
    return answer([&](Library& library) {
        return library.setIngestConfig(id, staging, serviceName, second, monitoring, reserved1, reserved2);
    });
}

int32_t lorvik_setConfig(const char* id, int32_t option, const char* value) {
    return answer([&](Library& library) { return library.setConfig(id, option, value); });
}

int32_t lorvik_online(void) {
    return answer([](Library& library) { return library.online(); });
}

int32_t lorvik_ingest_start(const char* id, const char* attributes, lorvik_status_callback status,
                            lorvik_ingest_handle* handle) {
    return answer([&](Library& library) { return library.ingestStart(id, attributes, status, handle); });
}

int32_t lorvik_ingest_stop(lorvik_ingest_handle handle) {
    return answer([&](Library& library) { return library.ingestStop(handle); });
}

int32_t lorvik_ingest_addCommonAttribute(lorvik_ingest_handle handle, const char* key, const char* value) {
    return answer([&](Library& library) { return library.addCommonAttribute(handle, key, value); });
}

int32_t lorvik_ingest_flush(lorvik_ingest_handle handle, int32_t reserved1, int32_t reserved2) {
    return answer([&](Library& library) { return library.flush(handle, reserved1, reserved2); });
}

int32_t lorvik_ingest_submitEvent(lorvik_ingest_handle handle, const char* eventJson, int32_t reserved1,
                                  int32_t authenticated, int32_t reserved2) {
    return answer(
        [&](Library& library) { return library.submitEvent(handle, eventJson, reserved1, authenticated, reserved2); });
}

int32_t lorvik_getPIIPData(char** text) {
    if (!text) return LORVIK_ERROR_INVALID_ARGUMENT;
    *text = nullptr;
    return answer([&](Library& library) { return library.getPIIPData(text); });
}

void lorvik_release(void* text) {
    std::free(text);
}

int32_t lorvik_exit(void) {
    return answer([](Library& library) { return library.exit(); });
}
}

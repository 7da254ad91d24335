#pragma once

// The ingestion library's interface: plain C entry points over an opaque instance handle. A configuration is set
// under an identifier, the library is brought online, and each started instance keeps, batches and sends the event
// texts it is given. Hosts register callbacks for what the library reports: monitoring texts (kind 1) and changes of
// the monitoring permission (kind 2).
//
// The entry points are answered by the library that is installed (`lorvik::install`): the program's ingestion, or a
// stand-in. With none installed every entry point answers `LORVIK_ERROR_NOT_IMPLEMENTED` and does nothing.

#include <cstdint>
#include <string_view>

extern "C" {

typedef enum lorvik_error {
    LORVIK_ERROR_NONE = 0,
    LORVIK_ERROR_UNKNOWN = 1,
    LORVIK_ERROR_INVALID_JSON = 2,
    LORVIK_ERROR_INVALID_EVENT_FORMAT = 3,
    LORVIK_ERROR_INVALID_ARGUMENT = 4,
    LORVIK_ERROR_JOX_UNAUTHORIZED = 5,
    LORVIK_ERROR_DISK_FULL = 6,
    LORVIK_ERROR_HTTP_CALLBACK_NOT_SET = 7,
    LORVIK_ERROR_HTTP_SESSION_CREATION_FAILED = 8,
    LORVIK_ERROR_HTTP_REQUEST_CREATION_FAILED = 9,
    LORVIK_ERROR_IAAS_FILE_ERROR = 10,
    LORVIK_ERROR_IAAS_FILE_EMPTY = 11,
    LORVIK_ERROR_IAAS_FILE_INVALID_FORMAT = 12,
    LORVIK_ERROR_IAAS_NO_RULE_MATCHED = 13,
    LORVIK_ERROR_INGEST_INSTANCE_NOT_FOUND = 14,
    LORVIK_ERROR_EVENT_TOO_BIG = 15,
    LORVIK_ERROR_CACHE_LOCK_ERROR = 16,
    LORVIK_ERROR_TIMEOUT = 17,
    LORVIK_ERROR_PRECONDITION_FAILED = 18,
    LORVIK_ERROR_JOX_ERROR = 19,
    LORVIK_ERROR_PIIP_BAD_REQUEST = 20,
    LORVIK_ERROR_PIIP_ERROR = 21,
    LORVIK_ERROR_OPT_OUT = 22,
    LORVIK_ERROR_PRECONDITION_FAILED_RETRY_LATER = 23,
    LORVIK_ERROR_NOT_IMPLEMENTED = 24,
    LORVIK_STATUS_AUTH_OPTIN = 25,
    LORVIK_STATUS_AUTH_OPTOUT = 26,
    LORVIK_STATUS_AUTH_UNKNOWN = 27,
    LORVIK_ERROR_MEMORY_ALLOCATION_FAILED = 28,
    LORVIK_ERROR_LAST = 30,
} lorvik_error;

/// One started ingestion instance.
typedef struct lorvik_ingest_instance* lorvik_ingest_handle;

/// What a callback is told; read it with `lorvik_callback_getEvent` during the call.
typedef struct lorvik_callback_data {
    const char* event;
} lorvik_callback_data;

typedef void (*lorvik_callback)(const lorvik_callback_data* data, void* userData);
/// Hears an instance's consent status (`LORVIK_STATUS_AUTH_*`) or an error code.
typedef void (*lorvik_status_callback)(int32_t status);

/// The callback kinds.
enum { LORVIK_CALLBACK_MONITORING = 1, LORVIK_CALLBACK_PERMISSION = 2 };

/// The options of `lorvik_setConfig`: "1" makes every consent question go to the service, "0" lets an answer stand.
enum { LORVIK_OPTION_PIIP_NO_CACHE = 8, LORVIK_OPTION_PIIP_NO_STORE = 10 };

/// The host's HTTP side, through which every instance makes its requests; the host reports each request's progress
/// back with the `lorvik_http_on...` functions below. A new session is null when none could be made. Methods and
/// priorities are the upload/download engine's (1 POST, 2 GET; 1 normal), which hosts pass on as they come. Sending
/// answers 0 when the request started and 1 when it was refused; cancelling 0 when cancelled, 1 on failure and 3
/// when too late.
typedef void* (*lorvik_http_new_session_callback)(void* userData);
typedef void (*lorvik_http_delete_session_callback)(void* session, void* userData);
typedef int32_t (*lorvik_http_send_request_callback)(void* session, int32_t method, const char* url, int32_t priority,
                                                     void* request, uint32_t* requestId, void* userData);
typedef int32_t (*lorvik_http_cancel_request_callback)(void* session, uint32_t requestId, void* userData);

/// Each replaces the callback before it, for the sessions made from now on and for the requests of those already
/// made; null removes it.
int32_t lorvik_http_setNewSessionCallback(lorvik_http_new_session_callback callback, void* userData);
int32_t lorvik_http_setDeleteSessionCallback(lorvik_http_delete_session_callback callback, void* userData);
int32_t lorvik_http_setSendRequestCallback(lorvik_http_send_request_callback callback, void* userData);
int32_t lorvik_http_setCancelRequestCallback(lorvik_http_cancel_request_callback callback, void* userData);

/// One request header that the host asks for, both texts NUL-terminated; the layout of the upload/download
/// engine's header entries, which hosts pass on as they come.
typedef struct lorvik_http_header {
    char name[1024];
    char value[8192];
} lorvik_http_header;

/// One header of a reply, valid during the call that hands it over.
typedef struct lorvik_http_reply_header {
    const char* name;
    const char* value;
} lorvik_http_reply_header;

/// How a request ended, for `lorvik_http_onCompletion`.
enum { LORVIK_HTTP_FINISHED = 0, LORVIK_HTTP_FAILED = 1, LORVIK_HTTP_CANCELLED = 4 };

/// What the host reports of a request that its send callback started, with the session that the new-session
/// callback made first and the request that the send was given last. Each answers `LORVIK_ERROR_INVALID_ARGUMENT`
/// for a session that the library does not know. A started request ends with exactly one completion; `message` is
/// the failure's text, empty otherwise.
int32_t lorvik_http_onCompletion(void* session, int32_t status, const char* message, void* request);
/// Fills entries from `*count` on, at most up to `capacity`, and advances `*count`.
int32_t lorvik_http_onRequestHeaders(void* session, lorvik_http_header* entries, uint32_t capacity, uint32_t* count,
                                     void* request);
int32_t lorvik_http_onRequestBodyLength(void* session, uint64_t* length, void* request);
/// Copies the body from `position` into `buffer`, at most `size` bytes, and sets `*supplied`.
int32_t lorvik_http_onRequestBody(void* session, uint64_t position, void* buffer, uint64_t* supplied, uint64_t size,
                                  void* request);
int32_t lorvik_http_onResponseStatus(void* session, const char* httpVersion, int32_t status, const char* reason,
                                     void* request);
int32_t lorvik_http_onResponseHeaders(void* session, const lorvik_http_reply_header* headers, uint32_t count,
                                      void* request);
int32_t lorvik_http_onResponseBody(void* session, uint64_t position, const void* data, uint64_t length, void* request);

/// Registers `callback` for `kind` with `userData`; `scope` and `flags` are 0.
int32_t lorvik_setCallback(int32_t scope, lorvik_callback callback, void* userData, int32_t kind, int32_t flags);
/// Returns once no call of that callback is under way; it hears nothing after.
int32_t lorvik_unsetCallback(int32_t scope, lorvik_callback callback, void* userData, int32_t kind);
/// The text a callback was called with: a monitoring text, or empty for a permission change.
const char* lorvik_callback_getEvent(const lorvik_callback_data* data);

/// Sets the configuration `id`: `staging` marks test traffic; `serviceName` names the service the batches are for.
/// With `monitoring` 0, `id` is the client key and `second` a second service name; with 1 the configuration is a
/// monitoring one: `second` is the key its batches carry, `id` goes with them as "configurationGuid", and what its
/// instances log reaches the monitoring callbacks. The last two arguments are 0.
int32_t lorvik_setIngestConfig(const char* id, int32_t staging, const char* serviceName, const char* second,
                               int32_t monitoring, int32_t reserved1, int32_t reserved2);
int32_t lorvik_setConfig(const char* id, int32_t option, const char* value);
/// Lets the library reach its service: refused without the four HTTP callbacks (`LORVIK_ERROR_HTTP_CALLBACK_NOT_SET`),
/// without an address (`LORVIK_ERROR_HTTP_SESSION_CREATION_FAILED`) or without the user's consent
/// (`LORVIK_ERROR_OPT_OUT`).
int32_t lorvik_online(void);
/// Starts an instance of configuration `id` whose batches carry the flat JSON object `attributes`; `*handle` receives
/// it. `status` may be null.
int32_t lorvik_ingest_start(const char* id, const char* attributes, lorvik_status_callback status,
                            lorvik_ingest_handle* handle);
/// Sends what the instance can within the library's stop wait, keeps the rest for a later run, and ends it.
int32_t lorvik_ingest_stop(lorvik_ingest_handle handle);
int32_t lorvik_ingest_addCommonAttribute(lorvik_ingest_handle handle, const char* key, const char* value);
/// Asks the instance to send what it holds; the last two arguments are 0.
int32_t lorvik_ingest_flush(lorvik_ingest_handle handle, int32_t reserved1, int32_t reserved2);
int32_t lorvik_ingest_submitEvent(lorvik_ingest_handle handle, const char* eventJson, int32_t reserved1,
                                  int32_t authenticated, int32_t reserved2);
/// The monitoring permission as a JSON text; give it back with `lorvik_release`.
int32_t lorvik_getPIIPData(char** text);
void lorvik_release(void* text);
/// Forgets every configuration and option and goes offline; running instances go on.
int32_t lorvik_exit(void);
}

namespace morvane::lorvik {

/// What answers the entry points, one operation each.
class Library {
public:
    virtual ~Library() = default;
    virtual int32_t setNewSessionCallback(lorvik_http_new_session_callback callback, void* userData) = 0;
    virtual int32_t setDeleteSessionCallback(lorvik_http_delete_session_callback callback, void* userData) = 0;
    virtual int32_t setSendRequestCallback(lorvik_http_send_request_callback callback, void* userData) = 0;
    virtual int32_t setCancelRequestCallback(lorvik_http_cancel_request_callback callback, void* userData) = 0;
    virtual int32_t httpOnCompletion(void* session, int32_t status, const char* message, void* request) = 0;
    virtual int32_t httpOnRequestHeaders(void* session, lorvik_http_header* entries, uint32_t capacity, uint32_t* count,
                                         void* request) = 0;
    virtual int32_t httpOnRequestBodyLength(void* session, uint64_t* length, void* request) = 0;
    virtual int32_t httpOnRequestBody(void* session, uint64_t position, void* buffer, uint64_t* supplied, uint64_t size,
                                      void* request) = 0;
    virtual int32_t httpOnResponseStatus(void* session, const char* httpVersion, int32_t status, const char* reason,
                                         void* request) = 0;
    virtual int32_t httpOnResponseHeaders(void* session, const lorvik_http_reply_header* headers, uint32_t count,
                                          void* request) = 0;
    virtual int32_t httpOnResponseBody(void* session, uint64_t position, const void* data, uint64_t length,
                                       void* request) = 0;
    virtual int32_t setCallback(int32_t scope, lorvik_callback callback, void* userData, int32_t kind,
                                int32_t flags) = 0;
    virtual int32_t unsetCallback(int32_t scope, lorvik_callback callback, void* userData, int32_t kind) = 0;
    virtual int32_t setIngestConfig(const char* id, int32_t staging, const char* serviceName, const char* second,
                                    int32_t monitoring, int32_t reserved1, int32_t reserved2) = 0;
    virtual int32_t setConfig(const char* id, int32_t option, const char* value) = 0;
    virtual int32_t online() = 0;
    virtual int32_t ingestStart(const char* id, const char* attributes, lorvik_status_callback status,
                                lorvik_ingest_handle* handle) = 0;
    virtual int32_t ingestStop(lorvik_ingest_handle handle) = 0;
    virtual int32_t addCommonAttribute(lorvik_ingest_handle handle, const char* key, const char* value) = 0;
    virtual int32_t flush(lorvik_ingest_handle handle, int32_t reserved1, int32_t reserved2) = 0;
    virtual int32_t submitEvent(lorvik_ingest_handle handle, const char* eventJson, int32_t reserved1,
                                int32_t authenticated, int32_t reserved2) = 0;
    /// `*text` from `copyText`.
    virtual int32_t getPIIPData(char** text) = 0;
    virtual int32_t exit() = 0;
};

/// Makes `library` answer the entry points from now on (null for none) and returns the one that did.
Library* install(Library* library);
/// A text that `lorvik_release` gives back.
char* copyText(std::string_view text);

} // namespace morvane::lorvik

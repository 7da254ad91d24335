/* The upload/download engine's C interface: plain requests, downloads and uploads in parallel byte-range chunks, a
 * resume cache, throttling and proxies. Every submit function answers at once with a code and an async token; the
 * outcome arrives later, on the engine's worker threads, through exactly one of the completion, error and cancellation
 * callbacks. The header is C11 and C++: it needs nothing but the standard integer and boolean types.
 *
 * How a transfer ends:
 * - completion: a download's file is whole at its target; an upload's server accepted the body with a status below
 *   400; a plain request (parvoSendRequest) got a response, whatever its status, which the status-line callback gives.
 * - error: anything else, with its code and message. An upload or download that the server answers with a status of
 *   400 or more fails with PARVO_ERROR_CHUNK_RETRY, a message that begins with the status, and the response body
 *   through the response-body callback.
 * - cancellation: after a parvoCancel that returned 0. A cancel that comes too late (38) leaves the transfer to end
 *   by itself.
 * parvoDestroy ends every transfer still in flight before it returns: each is cancelled, and one too far along to be
 * cancelled fails with PARVO_ERROR_INSTANCE_RELEASED. Unless it was called from a callback, or a callback blocks
 * beyond the engine's default time-out, no callback follows its return.
 *
 * A download to a file writes OUTPUT.partial beside OUTPUT and renames it over OUTPUT only when it is complete: a
 * failed or cancelled download leaves the file at OUTPUT as it was. A resumable download that was cancelled, or that
 * stopped on an error that may pass (a time-out, 429 or 503), keeps OUTPUT.partial, and a later download of the same
 * OUTPUT continues it; chunks that the partial no longer holds, because it was cut short or written over by another
 * program, are fetched again. A download that finds OUTPUT.partial in use by another download of OUTPUT, in this
 * process or another, writes OUTPUT.partial-XXXXXXXX instead, which no later download continues, and which the next
 * download of OUTPUT removes when the process that wrote it was killed; whichever completes last leaves its file at
 * OUTPUT. A target that is a symbolic link fails with PARVO_ERROR_INVALID_OUTPUT_FILE.
 *
 * Every response of a download must name the version of the resource that the first did: its entity tag, else its
 * Last-Modified, and the total size of its Content-Range. A resource that changes on the server under a download fails
 * it with PARVO_ERROR_FILE_CHANGED; a server that answers a later chunk's If-Range with the whole new resource fails it
 * with PARVO_ERROR_DOWNLOAD_FAILED. A range answered with 200 and the whole resource is taken as the whole file only
 * for the first request of a download, which starts again from the first byte when it was continuing a partial. An
 * answer without a body, such as 204, fails a download to a file with PARVO_ERROR_DOWNLOAD_FAILED. */
#ifndef PARVO_PARVO_H
#define PARVO_PARVO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The 41 functions are the library's only exports. */
#pragma GCC visibility push(default)

#define PARVO_VERSION "0.17.6"

/* An engine. parvoCreate gives one reference; parvoDestroy runs the engine down, drops that reference and sets the
 * caller's variable to NULL. Every callback receives the handle of its engine, valid while the callback runs. */
typedef struct parvo_engine* parvo_handle;

/* Names one transfer of one engine; never 0 for a transfer. */
typedef uint32_t parvo_async_token;
#define NOTHING_ASYNC_TOKEN 0u

typedef int32_t parvo_error;
enum {
    PARVO_ERROR_NONE = 0,
    PARVO_ERROR_UNKNOWN = 1,
    PARVO_ERROR_INSTANCE_NOT_INITIALISED = 2,
    PARVO_ERROR_INSTANCE_RELEASED = 3,
    PARVO_ERROR_INVALID_PARAMETERS = 4,
    PARVO_ERROR_CANCELLED = 5,
    PARVO_ERROR_NOT_IMPLEMENTED = 6,
    PARVO_ERROR_DOWNLOAD_FAILED = 7,
    PARVO_ERROR_INVALID_HTTP_VERB = 8,
    PARVO_ERROR_UPLOAD_READ_FAILED = 9,
    PARVO_ERROR_WRITE_STREAM = 10,
    PARVO_ERROR_READ_STREAM = 11,
    PARVO_ERROR_INVALID_ENDPOINT = 12,
    PARVO_ERROR_INVALID_BYTE_RANGE = 13,
    PARVO_ERROR_REQUEST_STREAM = 14,
    PARVO_ERROR_NO_URL = 15,
    PARVO_ERROR_INVALID_OUTPUT_FILE = 16,
    PARVO_ERROR_NO_REQUEST_BODY_CALLBACK = 17,
    PARVO_ERROR_INVALID_INPUT_FILE = 18,
    PARVO_ERROR_OPERATION = 19,
    PARVO_ERROR_PROXY = 20,
    PARVO_ERROR_UNTRUSTED_CERTIFICATE = 21,
    PARVO_ERROR_NO_COMPLETION_CALLBACK = 22,
    PARVO_ERROR_NO_ERROR_CALLBACK = 23,
    PARVO_ERROR_NO_CANCELLATION_CALLBACK = 24,
    PARVO_ERROR_NO_RESPONSE_BODY_CALLBACK = 25,
    PARVO_ERROR_NO_CONTENT_LENGTH_CALLBACK = 26,
    PARVO_ERROR_NOT_ENOUGH_DATA = 27,
    PARVO_ERROR_TOO_MUCH_DATA = 28,
    PARVO_ERROR_TIMEOUT = 29,
    PARVO_ERROR_RESUME_FAILED = 30,
    PARVO_ERROR_FILE_CHANGED = 31,
    PARVO_ERROR_NETWORK = 32,
    PARVO_ERROR_DISK_FULL = 33,
    PARVO_ERROR_FILE_LOCKED = 34,
    PARVO_ERROR_INVALID_FILE_NAME = 35,
    PARVO_ERROR_FILE_NOT_FOUND = 36,
    PARVO_ERROR_NO_PARENT_FOLDER = 37,
    PARVO_ERROR_TOO_LATE_TO_CANCEL = 38,
    PARVO_ERROR_PATH_TOO_LONG = 39,
    PARVO_ERROR_CHUNK_HTTP = 40,
    PARVO_ERROR_CHUNK_RETRY = 41,
    PARVO_ERROR_NO_STATUS_LINE_CALLBACK = 42,
    PARVO_ERROR_NOT_SCHEDULED = 43,
    PARVO_ERROR_FINALISE = 44,
    PARVO_ERROR_SQLITE = 45,
    PARVO_ERROR_SQLITE_SCHEMA = 46,
    PARVO_ERROR_SQLITE_QUERY = 47,
    PARVO_ERROR_SQLITE_INTEGRITY = 48,
    PARVO_ERROR_SQLITE_FOREIGN_KEY = 49,
    /* From here on the value is a platform status: this base plus the platform's own code. */
    PARVO_ERROR_PLATFORM_STATUS = 100000
};

/* The numeric HTTP status code: 200, 404 ... */
typedef int32_t parvo_http_status;

typedef int32_t parvo_http_verb;
enum {
    PARVO_HTTP_PUT = 0,
    PARVO_HTTP_POST = 1,
    PARVO_HTTP_GET = 2,
    PARVO_HTTP_DELETE = 3,
    PARVO_HTTP_HEAD = 4,
    PARVO_HTTP_OPTIONS = 5,
    PARVO_HTTP_PATCH = 6
};

typedef int32_t parvo_log_level;
enum {
    PARVO_LOG_ALWAYS = 0,
    PARVO_LOG_CRITICAL = 1,
    PARVO_LOG_ERROR = 2,
    PARVO_LOG_WARN = 3,
    PARVO_LOG_INFO = 4,
    PARVO_LOG_DEBUG = 5,
    PARVO_LOG_TRACE = 6,
    PARVO_LOG_NONE = 7
};

/* Whether a download or upload goes out in byte-range chunks. */
typedef int32_t parvo_transfer_type;
enum {
    PARVO_TRANSFER_TYPE_DEFAULT = 0, /* the engine configuration decides */
    PARVO_TRANSFER_TYPE_SERIAL = 1,
    PARVO_TRANSFER_TYPE_CHUNKED = 2
};

/* Waiting transfers leave their queue highest priority first. */
typedef int32_t parvo_priority;
enum {
    PARVO_PRIORITY_LOW = 0,
    PARVO_PRIORITY_NORMAL = 1,
    PARVO_PRIORITY_HIGH = 2,
    PARVO_PRIORITY_HIGHEST = 3,
    PARVO_PRIORITY_USER_REQUEST = 4
};

typedef int32_t parvo_chunk_type;
enum {
    PARVO_CHUNK_TYPE_INIT = 0,
    PARVO_CHUNK_TYPE_CHUNK = 1,
    PARVO_CHUNK_TYPE_FINALISE = 2,
    PARVO_CHUNK_TYPE_OTHER = 3
};

typedef int32_t parvo_server_type;
enum {
    PARVO_SERVER_TYPE_DEFAULT = 0,
    PARVO_SERVER_TYPE_SYNC_SERVICE = 2,
    PARVO_SERVER_TYPE_STORAGE_SERVICE = 3,
    PARVO_SERVER_TYPE_CONTENT_SERVICE = 4
};

typedef int32_t parvo_monitor_callback_selector;
enum { PARVO_MONITOR_ADAPTIVE_STRATEGY = 1, PARVO_MONITOR_FIXED_THREADS_STRATEGY = 2 };

typedef int32_t parvo_policy;
enum { POLICY_USER = 0, POLICY_BULK = 1 };

#define PARVO_PAIR_NAME_SIZE 1024
#define PARVO_PAIR_VALUE_SIZE 8192
#define PARVO_HEADER_CAPACITY 64
#define PARVO_PARAMETER_CAPACITY 32

/* One writable name/value entry, both NUL-terminated. */
typedef struct parvo_pair {
    char name[PARVO_PAIR_NAME_SIZE];
    char value[PARVO_PAIR_VALUE_SIZE];
} parvo_pair;

/* One read-only entry, valid only during the callback that receives it. */
typedef struct parvo_const_char_pair {
    const char* name;
    const char* value;
} parvo_const_char_pair;

/* Rates in bytes per second; the two counts come from the scheduler, the rest from the thread strategy. */
typedef struct parvo_monitor_fixed_threads_strategy {
    uint64_t totalRate;
    uint64_t uploadRate;
    uint64_t downloadRate;
    uint32_t workProviderCount;
    uint32_t workerCount;
    uint32_t threadCount;
    int32_t cpuPercent;
    uint64_t privateBytes;
} parvo_monitor_fixed_threads_strategy;

typedef struct parvo_monitor_adaptive_strategy {
    uint64_t totalRate;
    uint64_t uploadRate;
    uint64_t downloadRate;
    uint32_t workProviderCount;
    uint32_t workerCount;
    uint32_t threadCount;
    int32_t cpuPercent;
    uint64_t privateBytes;
    int32_t lastReason;
    int32_t lastDecision; /* -1 decrease, 0 neutral, +1 increase */
} parvo_monitor_adaptive_strategy;

#ifdef __cplusplus
#define PARVO_STATIC_ASSERT static_assert
#else
#define PARVO_STATIC_ASSERT _Static_assert
#endif
PARVO_STATIC_ASSERT(sizeof(parvo_pair) == PARVO_PAIR_NAME_SIZE + PARVO_PAIR_VALUE_SIZE,
                    "parvo_pair is two text fields");
PARVO_STATIC_ASSERT(sizeof(parvo_monitor_adaptive_strategy) == 56, "the adaptive monitor record is 56 bytes");
PARVO_STATIC_ASSERT(sizeof(parvo_monitor_fixed_threads_strategy) == 48, "the fixed-threads monitor record is 48 bytes");

/* Read once by parvoCreate. A value outside its bounds takes the default; a flag is on only when it holds 1. */
typedef struct parvo_configuration {
    uint32_t policy;                 /* POLICY_USER (default) or POLICY_BULK */
    uint32_t activeQueueLimit;       /* 1..1024, default 2 */
    uint32_t workerPoolLowerLimit;   /* 1..upper limit, default 1 */
    uint32_t workerPoolUpperLimit;   /* 1..64, default 2 */
    uint64_t chunkSize;              /* bytes, 1..50 MiB, default 2 MiB */
    uint32_t strategyIntervalMs;     /* between strategy decisions and progress reports; 0 stops both; default 2000 */
    uint32_t chunkedUploads;         /* flag, default 0 */
    uint32_t chunkedDownloads;       /* flag, default 1 */
    uint32_t adaptiveStrategy;       /* flag, default 0 */
    uint32_t adaptiveInitialThreads; /* 1..64, default 1 */
    uint32_t persistentConnections;  /* flag, default 0: every request closes its connection */
    uint32_t defaultTimeoutSeconds;  /* no byte moved for this long fails a request; 0 means never; default 30 */
    const char* folder;              /* of the log and the resume cache; NULL or empty for none */
    uint32_t resumableTransfers;     /* flag, default 1 */
    uint32_t networkStack;
    uint32_t logOutputOff;           /* non-zero: only a registered log callback receives entries */
    uint32_t resourceTimeoutSeconds; /* default 86400 */
    const char* appName;             /* for the log only */
} parvo_configuration;

typedef void (*parvo_log_callback)(parvo_log_level level, const char* message, const char* tag, const char* sourceFile,
                                   int line, void* context);
typedef void (*parvo_assert_callback)(bool holds, const char* assertion);

typedef void (*parvo_response_body_callback)(parvo_handle engine, uint64_t position, const void* data, uint64_t length,
                                             void* context);
typedef void (*parvo_error_callback)(parvo_handle engine, parvo_error error, const char* message, void* context);
typedef void (*parvo_request_body_callback)(parvo_handle engine, uint64_t position, void* buffer, uint64_t* supplied,
                                            uint64_t bufferSize, void* context);
typedef void (*parvo_request_body_length_callback)(parvo_handle engine, uint64_t* contentLength, void* context);
typedef void (*parvo_completion_callback)(parvo_handle engine, void* context);
typedef void (*parvo_status_line_callback)(parvo_handle engine, const char* httpVersion, parvo_http_status status,
                                           const char* statusText, void* context);
typedef void (*parvo_cancellation_callback)(parvo_handle engine, void* context);
typedef void (*parvo_progress_callback)(parvo_handle engine, uint64_t transferred, uint64_t total, void* context);
typedef void (*parvo_add_header_callback)(parvo_handle engine, parvo_pair* entries, unsigned capacity, unsigned* count,
                                          void* context);
typedef void (*parvo_response_header_callback)(parvo_handle engine, const parvo_const_char_pair* headers,
                                               unsigned count, void* context);
typedef void (*parvo_add_parameters_callback)(parvo_handle engine, parvo_pair* entries, unsigned capacity,
                                              unsigned* count, void* context);
typedef void (*parvo_monitor_callback)(parvo_handle engine, parvo_monitor_callback_selector selector,
                                       const void* record, uint64_t recordLength, void* context);
/* *validateChain comes set to 1; 0 accepts a certificate that no trusted authority signed, such as one of a private
 * authority. The certificate must name the URL's host in either case. */
typedef void (*parvo_ssl_certificate_policy_callback)(parvo_handle engine, const char* url, int* validateChain,
                                                      void* context);
typedef void (*parvo_set_timeout_callback)(parvo_handle engine, unsigned* timeoutSeconds, void* context);
typedef void (*parvo_set_timeout_resource_callback)(parvo_handle engine, unsigned* timeoutSeconds, void* context);
typedef void (*parvo_add_chunk_header_callback)(parvo_handle engine, parvo_chunk_type chunkType, const char* url,
                                                unsigned chunkNumber, parvo_pair* entries, unsigned capacity,
                                                unsigned* count, void* context);
typedef int (*parvo_chunk_error_retry_callback)(parvo_handle engine, parvo_chunk_type chunkType, unsigned chunkNumber,
                                                parvo_error error, parvo_http_status status, const char* message,
                                                void* context);
typedef void (*parvo_set_server_type_callback)(parvo_handle engine, parvo_server_type* serverType, void* context);

/* Lifecycle and information */
parvo_handle parvoCreate(const parvo_configuration* configuration);
/* 4 for a NULL address, 3 for a handle already destroyed. Waits for the transfers in flight to end, as the header's
 * opening says, for at most the engine's default time-out. */
parvo_error parvoDestroy(parvo_handle* engine);
const char* parvoVersion(void);
const char* parvoErrorString(parvo_error error);
const char* parvoHTTPStatusString(parvo_http_status status);
parvo_error parvoClearCache(parvo_handle engine);

/* Submitting work. Each sets *asyncToken to 0 first, and to the new transfer's token on success. */
parvo_error parvoUpload(parvo_handle engine, parvo_http_verb verb, const char* url, const char* inputFile,
                        parvo_transfer_type transferType, parvo_priority priority, void* context,
                        parvo_async_token* asyncToken);
parvo_error parvoUploadFromMemory(parvo_handle engine, parvo_http_verb verb, const char* url, parvo_priority priority,
                                  void* context, parvo_async_token* asyncToken);
parvo_error parvoUploadRAPI(parvo_handle engine, parvo_http_verb verb, const char* url, const char* inputFile,
                            parvo_transfer_type transferType, parvo_priority priority, const char* rapiUploadJSONData,
                            void* context, parvo_async_token* asyncToken);
parvo_error parvoDownload(parvo_handle engine, const char* url, const char* outputFile,
                          parvo_transfer_type transferType, parvo_priority priority, void* context,
                          parvo_async_token* asyncToken);
parvo_error parvoDownloadWithSize(parvo_handle engine, const char* url, const char* outputFile,
                                  parvo_transfer_type transferType, parvo_priority priority, int64_t expectedSize,
                                  void* context, parvo_async_token* asyncToken);
parvo_error parvoDownloadWithSizeAndCompression(parvo_handle engine, const char* url, const char* outputFile,
                                                parvo_transfer_type transferType, parvo_priority priority,
                                                int64_t expectedSize, bool allowResponseCompression, void* context,
                                                parvo_async_token* asyncToken);
parvo_error parvoDownloadToMemory(parvo_handle engine, const char* url, parvo_transfer_type transferType,
                                  parvo_priority priority, void* context, parvo_async_token* asyncToken);
parvo_error parvoDownloadRangeToMemory(parvo_handle engine, const char* url, uint64_t start, uint64_t length,
                                       parvo_transfer_type transferType, parvo_priority priority, void* context,
                                       parvo_async_token* asyncToken);
parvo_error parvoSendRequest(parvo_handle engine, parvo_http_verb verb, const char* url, parvo_priority priority,
                             int enableResponseCompression, void* context, parvo_async_token* asyncToken);

/* Control */
parvo_error parvoCancel(parvo_handle engine, parvo_async_token asyncToken);
/* KiB per second; 0 means no limit. */
parvo_error parvoSetTargetDataRates(parvo_handle engine, uint64_t uploadTarget, uint64_t downloadTarget);
parvo_error parvoSetWorkerPoolUpperLimit(parvo_handle engine, unsigned limit);
/* The password stays in memory; it is never logged or stored. */
parvo_error parvoSetSystemProxyCredentials(parvo_handle engine, const char* user, const char* password);
void parvoSetMultipartUploadThreshold(parvo_handle engine, uint64_t thresholdBytes);
void parvoSetMacNetworkStack(parvo_handle engine, bool flag);

/* Process-wide: they take no engine and apply to all of them. */
parvo_error parvoRegisterLoggingCallback(parvo_log_callback callback, void* context);
parvo_error parvoRegisterAssertCallback(parvo_assert_callback callback);
void parvoSetLogLevel(parvo_log_level level);

/* Callback registration; NULL empties an entry. A submit fails with 22, 42, 23 or 24 until the completion, status-line,
 * error and cancellation callbacks are registered. */
parvo_error parvoRegisterResponseBodyCallback(parvo_handle engine, parvo_response_body_callback callback);
parvo_error parvoRegisterErrorCallback(parvo_handle engine, parvo_error_callback callback);
parvo_error parvoRegisterRequestBodyCallback(parvo_handle engine, parvo_request_body_callback bodyCallback,
                                             parvo_request_body_length_callback lengthCallback);
parvo_error parvoRegisterCompletionCallback(parvo_handle engine, parvo_completion_callback callback);
parvo_error parvoRegisterStatusLineCallback(parvo_handle engine, parvo_status_line_callback callback);
parvo_error parvoRegisterCancellationCallback(parvo_handle engine, parvo_cancellation_callback callback);
parvo_error parvoRegisterProgressCallback(parvo_handle engine, parvo_progress_callback callback);
parvo_error parvoRegisterAddHeaderCallback(parvo_handle engine, parvo_add_header_callback callback);
parvo_error parvoRegisterAddParametersCallback(parvo_handle engine, parvo_add_parameters_callback callback);
parvo_error parvoRegisterResponseHeaderCallback(parvo_handle engine, parvo_response_header_callback callback);
parvo_error parvoRegisterMonitorCallback(parvo_handle engine, parvo_monitor_callback callback);
parvo_error parvoRegisterSSLCertificatePolicyCallback(parvo_handle engine,
                                                      parvo_ssl_certificate_policy_callback callback);
parvo_error parvoRegisterSetTimeoutCallback(parvo_handle engine, parvo_set_timeout_callback callback);
parvo_error parvoRegisterSetTimeoutResourceCallback(parvo_handle engine, parvo_set_timeout_resource_callback callback);
parvo_error parvoRegisterAddChunkHeaderCallback(parvo_handle engine, parvo_add_chunk_header_callback callback);
parvo_error parvoRegisterChunkErrorRetryCallback(parvo_handle engine, parvo_chunk_error_retry_callback callback);
parvo_error parvoRegisterSetServerTypeCallback(parvo_handle engine, parvo_set_server_type_callback callback);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif

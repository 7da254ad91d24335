#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "libs/parvo/parvo.h"

namespace parvo {

/// The entries of the registry; the numbers are the client-visible order of the registrations.
enum class CallbackSlot : size_t {
    responseBody = 0,
    error = 1,
    requestBody = 2,
    requestBodyLength = 3,
    completion = 4,
    statusLine = 5,
    cancellation = 6,
    // 7 is never set.
    progress = 8,
    addHeader = 9,
    responseHeader = 10,
    addParameters = 11,
    monitor = 12,
    sslCertificatePolicy = 13,
    setTimeout = 14,
    setTimeoutResource = 15,
    addChunkHeader = 16,
    chunkErrorRetry = 17,
    setServerType = 18,
};

template <CallbackSlot>
struct CallbackType;
template <>
struct CallbackType<CallbackSlot::responseBody> {
    using type = parvo_response_body_callback;
};
template <>
struct CallbackType<CallbackSlot::error> {
    using type = parvo_error_callback;
};
template <>
struct CallbackType<CallbackSlot::requestBody> {
    using type = parvo_request_body_callback;
};
template <>
struct CallbackType<CallbackSlot::requestBodyLength> {
    using type = parvo_request_body_length_callback;
};
template <>
struct CallbackType<CallbackSlot::completion> {
    using type = parvo_completion_callback;
};
template <>
struct CallbackType<CallbackSlot::statusLine> {
    using type = parvo_status_line_callback;
};
template <>
struct CallbackType<CallbackSlot::cancellation> {
    using type = parvo_cancellation_callback;
};
template <>
struct CallbackType<CallbackSlot::progress> {
    using type = parvo_progress_callback;
};
template <>
struct CallbackType<CallbackSlot::addHeader> {
    using type = parvo_add_header_callback;
};
template <>
struct CallbackType<CallbackSlot::responseHeader> {
    using type = parvo_response_header_callback;
};
template <>
struct CallbackType<CallbackSlot::addParameters> {
    using type = parvo_add_parameters_callback;
};
template <>
struct CallbackType<CallbackSlot::monitor> {
    using type = parvo_monitor_callback;
};
template <>
struct CallbackType<CallbackSlot::sslCertificatePolicy> {
    using type = parvo_ssl_certificate_policy_callback;
};
template <>
struct CallbackType<CallbackSlot::setTimeout> {
    using type = parvo_set_timeout_callback;
};
template <>
struct CallbackType<CallbackSlot::setTimeoutResource> {
    using type = parvo_set_timeout_resource_callback;
};
template <>
struct CallbackType<CallbackSlot::addChunkHeader> {
    using type = parvo_add_chunk_header_callback;
};
template <>
struct CallbackType<CallbackSlot::chunkErrorRetry> {
    using type = parvo_chunk_error_retry_callback;
};
template <>
struct CallbackType<CallbackSlot::setServerType> {
    using type = parvo_set_server_type_callback;
};

/// The client's function pointers of one engine, each written and read as one atomic pointer, so a callback
/// registered while transfers run reaches their next call of that entry.
class CallbackRegistry {
public:
    static constexpr size_t kEntries = 19;

    template <CallbackSlot slot>
    typename CallbackType<slot>::type get() const {
        return reinterpret_cast<typename CallbackType<slot>::type>(m_entries[static_cast<size_t>(slot)].load());
    }
    template <CallbackSlot slot>
    void set(typename CallbackType<slot>::type callback) {
        m_entries[static_cast<size_t>(slot)].store(reinterpret_cast<void (*)()>(callback));
    }

private:
    std::array<std::atomic<void (*)()>, kEntries> m_entries{};
};

} // namespace parvo

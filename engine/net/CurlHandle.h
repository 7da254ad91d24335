#pragma once

#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

struct x509_st;

namespace morvane::net {

/// The root certificate authorities that the program trusts: Mozilla's set, carried in the program and parsed once.
/// Read only after `curlGlobalInit` has returned it; freed at process exit.
struct RootCertificates {
    std::vector<x509_st*> certificates;

    RootCertificates() = default;
    RootCertificates(const RootCertificates&) = delete;
    RootCertificates& operator=(const RootCertificates&) = delete;
    RootCertificates(RootCertificates&& other) noexcept : certificates(std::move(other.certificates)) {}
    ~RootCertificates();
};

/// Initialises libcurl for the whole process and parses the carried roots, once; any thread. Call it before making a
/// handle.
const RootCertificates& curlGlobalInit();

/// Owns one libcurl easy handle and sets, when it wraps it, the program's TLS defaults: peer and host verified against
/// the carried roots only (no CA file or folder of the machine is read), and libcurl's informational text logged.
/// One handle serves one request on one thread.
class CurlHandle {
public:
    /// Takes a handle of `curl_easy_init`, which may be null; `owned` handles are cleaned up by the destructor.
    explicit CurlHandle(CURL* handle, bool owned = true);
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    ~CurlHandle();

    CURL* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    /// Sets CURLOPT_URL; the URL is kept only when libcurl took it.
    CURLcode setUrl(const std::string& url);
    /// The URL last set successfully.
    const std::string& url() const { return m_url; }

private:
    CURL* m_handle = nullptr;
    curl_slist* m_headers = nullptr;
    curl_mime* m_mime = nullptr;
    std::string m_url;
    bool m_owned = true;
};

/// CURLOPT_SSL_CTX_FUNCTION: adds every carried root to the certificate store of OpenSSL's context `sslContext`.
/// CURLE_SSL_CERTPROBLEM when the context has no store.
CURLcode curlSslContextCallback(CURL* handle, void* sslContext, void* user);

/// CURLOPT_DEBUGFUNCTION: logs libcurl's informational text at Info and ignores headers and data.
int curlDebugCallback(CURL* handle, curl_infotype type, char* text, size_t size, void* user);

namespace detail {
/// Trusts one more root for the rest of the process. Only `engine/net/testing` calls it, for the tests' own CA; the
/// program has no setting or variable that reaches it. Call before the requests that need it start.
void trustAdditionalRoot(x509_st* certificate);
} // namespace detail

} // namespace morvane::net

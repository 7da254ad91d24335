#include "engine/net/CurlHandle.h"

#include <mutex>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "engine/core/Log.h"
#include "engine/net/RootBundle.h"

namespace morvane::net {

namespace {

std::mutex& additionalRootsMutex() {
    static std::mutex mutex;
    return mutex;
}

RootCertificates& additionalRoots() {
    static RootCertificates roots;
    return roots;
}

RootCertificates parseRootBundle() {
    RootCertificates roots;
    const std::string_view bundle = rootBundle();
    BIO* memory = BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size()));
    if (!memory) return roots;
    while (X509* certificate = PEM_read_bio_X509(memory, nullptr, nullptr, nullptr))
        roots.certificates.push_back(certificate);
    // The read that ends the loop leaves "no start line" on the error queue; it is the bundle's end, not a fault.
    ERR_clear_error();
    BIO_free(memory);
    return roots;
}

} // namespace

RootCertificates::~RootCertificates() {
    for (X509* certificate : certificates)
        X509_free(certificate);
}

const RootCertificates& curlGlobalInit() {
    static const RootCertificates roots = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        return parseRootBundle();
    }();
    return roots;
}

CurlHandle::CurlHandle(CURL* handle, bool owned) : m_handle(handle), m_owned(owned) {
    if (!m_handle) return;
    curl_easy_setopt(m_handle, CURLOPT_SSL_CTX_DATA, nullptr);
    curl_easy_setopt(m_handle, CURLOPT_SSL_CTX_FUNCTION, curlSslContextCallback);
    // Only the carried roots: no file or folder of the machine's trust store.
    curl_easy_setopt(m_handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(m_handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(m_handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(m_handle, CURLOPT_DEBUGFUNCTION, curlDebugCallback);
}

CurlHandle::~CurlHandle() {
    if (m_headers) curl_slist_free_all(m_headers);
    if (m_mime) curl_mime_free(m_mime);
    if (m_handle && m_owned) curl_easy_cleanup(m_handle);
}

CURLcode CurlHandle::setUrl(const std::string& url) {
    const CURLcode code = curl_easy_setopt(m_handle, CURLOPT_URL, url.c_str());
    if (code == CURLE_OK) m_url = url;
    return code;
}

CURLcode curlSslContextCallback(CURL*, void* sslContext, void*) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store) return CURLE_SSL_CERTPROBLEM;
    // A certificate the store holds already is refused with an error that changes nothing; it is dropped from the
    // queue so that the handshake's own errors stay readable.
    for (X509* certificate : curlGlobalInit().certificates)
        X509_STORE_add_cert(store, certificate);
    {
        const std::lock_guard lock(additionalRootsMutex());
        for (X509* certificate : additionalRoots().certificates)
            X509_STORE_add_cert(store, certificate);
    }
    ERR_clear_error();
    return CURLE_OK;
}

int curlDebugCallback(CURL*, curl_infotype type, char* text, size_t size, void*) {
    if (type != CURLINFO_TEXT) return 0;
    std::string_view line(text, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    Logger::log(LogLevel::Info, "[cURL Info]: {}", line);
    return 0;
}

namespace detail {

void trustAdditionalRoot(x509_st* certificate) {
    const std::lock_guard lock(additionalRootsMutex());
    X509_up_ref(certificate);
    additionalRoots().certificates.push_back(certificate);
}

} // namespace detail

} // namespace morvane::net

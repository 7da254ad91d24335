#include "libs/parvo/http/SharedConnection.h"

#include <chrono>
#include <stdexcept>

#include <curl/curl.h>
#include <proxy.h>

#include "libs/parvo/core/Log.h"

namespace parvo {

namespace {

std::mutex g_trustLock;
std::string g_trustedCertificateFile;

/// One resolver for the process, never freed: freeing it unloads libproxy's PAC plug-in, whose script engine keeps
/// threads of its own running.
std::mutex g_proxyFactoryLock;
pxProxyFactory* g_proxyFactory = nullptr;

/// libcurl's global set-up is not thread-safe; it runs once, before any engine makes its share.
void initialiseCurl() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

} // namespace

std::shared_ptr<PoolEntry> ConnectionPool::getPoolEntry(const std::string& host, int32_t port) {
    if (port < 0 || port > 65535) throw std::overflow_error("port out of range: " + std::to_string(port));
    const std::string key = host + ":" + std::to_string(port);
    std::lock_guard lock(m_lock);
    if (const auto found = m_entries.find(key); found != m_entries.end()) {
        if (auto entry = found->second.lock()) return entry;
        m_entries.erase(found);
    }
    return createNewPoolEntry(host, port, key);
}

std::shared_ptr<PoolEntry> ConnectionPool::createNewPoolEntry(const std::string& host, int32_t port,
                                                              const std::string& key) {
    auto entry = std::make_shared<PoolEntry>(host, port, key);
    if (!entry->isConnected()) PARVO_LOG(PARVO_LOG_ERROR, "Failed to connect Pool Entry to: %s", key.c_str());
    m_entries.emplace(key, entry);
    return entry;
}

size_t ConnectionPool::size() {
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

SharedConnection::SharedConnection() {
    initialiseCurl();
    m_session = curl_share_init();
    if (!m_session) PARVO_LOG(PARVO_LOG_CRITICAL, "SharedConnection - Failed to open HTTP Session");
    PARVO_ASSERT_TEXT(m_session != nullptr, "_hSharedSession != NULL");
    if (m_session) {
        curl_share_setopt(m_session, CURLSHOPT_LOCKFUNC, &SharedConnection::lockShare);
        curl_share_setopt(m_session, CURLSHOPT_UNLOCKFUNC, &SharedConnection::unlockShare);
        curl_share_setopt(m_session, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_session, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_session, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_session, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    configureSecureProtocols();
    m_pool = std::make_unique<ConnectionPool>();
}

SharedConnection::~SharedConnection() {
    if (m_session) curl_share_cleanup(m_session);
    m_pool.reset();
}

void SharedConnection::lockShare(void*, int data, int, void* user) {
    auto* self = static_cast<SharedConnection*>(user);
    self->m_shareLocks[static_cast<size_t>(data) % self->m_shareLocks.size()].lock();
}

void SharedConnection::unlockShare(void*, int data, void* user) {
    auto* self = static_cast<SharedConnection*>(user);
    self->m_shareLocks[static_cast<size_t>(data) % self->m_shareLocks.size()].unlock();
}

std::shared_ptr<PoolEntry> SharedConnection::getPoolEntry(const std::string& host, int32_t port) {
    return m_pool->getPoolEntry(host, port);
}

bool SharedConnection::configureSecureProtocols() {
    // TLS 1.2 alone: the oldest protocol the engine accepts is also the newest.
    m_sslVersion = long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2};
    return true;
}

std::vector<std::string> SharedConnection::proxiesFor(const std::string& url) {
    std::lock_guard lock(m_proxyLock);
    const size_t authority = url.find("://");
    const std::string origin =
        authority == std::string::npos ? url : url.substr(0, url.find_first_of("/?#", authority + 3));
    const auto now = std::chrono::steady_clock::now();
    if (const auto known = m_proxyAnswers.find(origin); known != m_proxyAnswers.end() && now < known->second.expires)
        return known->second.proxies;
    if (m_proxyAnswers.size() > 64)
        std::erase_if(m_proxyAnswers, [&](const auto& entry) { return now >= entry.second.expires; });
    char** proxies = nullptr;
    {
        std::lock_guard factoryLock(g_proxyFactoryLock);
        if (!g_proxyFactory) g_proxyFactory = px_proxy_factory_new();
        if (g_proxyFactory) proxies = px_proxy_factory_get_proxies(g_proxyFactory, url.c_str());
    }
    std::vector<std::string> answer;
    if (!proxies) return answer;
    for (char** proxy = proxies; *proxy; ++proxy)
        answer.emplace_back(*proxy);
    px_proxy_factory_free_proxies(proxies);
    m_proxyAnswers[origin] = {answer, now + kProxyAnswerLifetime};
    return answer;
}

void SharedConnection::setTrustedCertificateFile(const std::string& path) {
    std::lock_guard lock(g_trustLock);
    g_trustedCertificateFile = path;
}

std::string SharedConnection::trustedCertificateFile() {
    std::lock_guard lock(g_trustLock);
    return g_trustedCertificateFile;
}

} // namespace parvo

#include "libs/parvo/http/SharedConnection.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>

#include <curl/curl.h>
#include <proxy.h>

#include "engine/platform/SystemInfo.h"
#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Log.h"

namespace parvo {

/// One question to the resolver thread and, once `done`, its answer: `found` when libproxy gave a list.
struct ProxyLookup {
    std::string url;
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    bool found = false;
    std::vector<std::string> proxies;
    std::chrono::steady_clock::time_point answeredAt;
};

namespace {

std::mutex g_trustLock;
std::string g_trustedCertificateFile;

/// The lookups that wait for the resolver thread, oldest first. Made once and never freed, as the thread that serves
/// them may still wait on them when the process ends.
struct ProxyQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::shared_ptr<ProxyLookup>> waiting;
};

/// One resolver for the process, on a thread of its own, never freed: freeing it unloads libproxy's PAC plug-in, whose
/// script engine keeps threads of its own running. A script or a script download that never ends stops this thread
/// alone; the requests that asked stop waiting at their own bound.
void resolveProxies(ProxyQueue& queue) {
    pxProxyFactory* factory = px_proxy_factory_new();
    for (;;) {
        std::shared_ptr<ProxyLookup> lookup;
        {
            std::unique_lock lock(queue.lock);
            queue.arrived.wait(lock, [&] { return !queue.waiting.empty(); });
            lookup = std::move(queue.waiting.front());
            queue.waiting.pop_front();
        }
        if (lookup.use_count() == 1) continue; // nobody waits for it any more
        std::vector<std::string> answer;
        bool found = false;
        if (char** proxies = factory ? px_proxy_factory_get_proxies(factory, lookup->url.c_str()) : nullptr) {
            found = true;
            for (char** proxy = proxies; *proxy; ++proxy)
                answer.emplace_back(*proxy);
            px_proxy_factory_free_proxies(proxies);
        }
        {
            std::lock_guard lock(lookup->lock);
            lookup->proxies = std::move(answer);
            lookup->found = found;
            lookup->done = true;
            lookup->answeredAt = std::chrono::steady_clock::now();
        }
        lookup->answered.notify_all();
    }
}

ProxyQueue& proxyQueue() {
    static ProxyQueue* const queue = [] {
        auto* made = new ProxyQueue;
        std::thread(resolveProxies, std::ref(*made)).detach();
        return made;
    }();
    return *queue;
}

/// How often a request that waits for the resolver looks whether it was cancelled.
constexpr std::chrono::milliseconds kProxyWaitSlice{100};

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
    if (!m_session) {
        PARVO_LOG(PARVO_LOG_CRITICAL, "%s",
                  WindowsPARVOUtils::getErrorString("SharedConnection - Failed to open WinHTTP Session",
                                                    morvane::platform::lastErrorCode())
                      .c_str());
    }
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

std::shared_ptr<PoolEntry> SharedConnection::getConnection(const std::string& host, int32_t port) {
    return m_pool->getPoolEntry(host, port);
}

bool SharedConnection::configureSecureProtocols() {
    // TLS 1.2 alone: the oldest protocol the engine accepts is also the newest.
    m_sslVersion = long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2};
    return true;
}

std::vector<std::string> SharedConnection::proxiesFor(const std::string& url,
                                                      std::optional<std::chrono::milliseconds> bound,
                                                      const std::function<bool()>& stopped) {
    const size_t authority = url.find("://");
    const std::string origin =
        authority == std::string::npos ? url : url.substr(0, url.find_first_of("/?#", authority + 3));
    const auto asked = std::chrono::steady_clock::now();
    std::shared_ptr<ProxyLookup> lookup;
    {
        std::lock_guard lock(m_proxyLock);
        if (const auto known = m_proxyAnswers.find(origin);
            known != m_proxyAnswers.end() && asked < known->second.expires)
            return known->second.proxies;
        if (m_proxyAnswers.size() > 64)
            std::erase_if(m_proxyAnswers, [&](const auto& entry) { return asked >= entry.second.expires; });
        if (const auto running = m_proxyLookups.find(origin); running != m_proxyLookups.end()) {
            lookup = running->second;
            std::lock_guard answered(lookup->lock);
            // An answer that came after its askers stopped waiting serves the requests of its lifetime like any
            // other; an older one is asked again.
            if (lookup->done && asked >= lookup->answeredAt + kProxyAnswerLifetime) {
                m_proxyLookups.erase(running);
                lookup.reset();
            }
        }
        if (!lookup) {
            lookup = std::make_shared<ProxyLookup>();
            lookup->url = url;
            m_proxyLookups.emplace(origin, lookup);
            ProxyQueue& queue = proxyQueue();
            {
                std::lock_guard queueLock(queue.lock);
                queue.waiting.push_back(lookup);
            }
            queue.arrived.notify_one();
        }
    }
    std::unique_lock wait(lookup->lock);
    while (!lookup->done) {
        if ((stopped && stopped()) || (bound && std::chrono::steady_clock::now() >= asked + *bound)) break;
        auto until = std::chrono::steady_clock::now() + kProxyWaitSlice;
        if (bound) until = std::min(until, asked + *bound);
        lookup->answered.wait_until(wait, until);
    }
    const bool done = lookup->done;
    const bool found = lookup->found;
    const auto answeredAt = lookup->answeredAt;
    std::vector<std::string> answer = lookup->proxies;
    wait.unlock();
    // A lookup that gave no answer in time stays on record: the requests that ask next wait for the same answer, each
    // no longer than its own bound, and take it when it has come.
    if (!done) return {};
    std::lock_guard lock(m_proxyLock);
    if (const auto running = m_proxyLookups.find(origin);
        running != m_proxyLookups.end() && running->second == lookup) {
        m_proxyLookups.erase(running);
        if (found) m_proxyAnswers[origin] = {answer, answeredAt + kProxyAnswerLifetime};
    }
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

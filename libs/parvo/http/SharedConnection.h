#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef void CURLSH;

namespace parvo {

/// The connection to one host and port, shared by every request that holds it; the next request after the last
/// holder lets go makes a new one. The connections themselves live in the engine's libcurl share.
class PoolEntry {
public:
    PoolEntry(std::string host, int32_t port, std::string key)
        : m_host(std::move(host)), m_port(port), m_key(std::move(key)) {}
    virtual ~PoolEntry() = default;
    PoolEntry(const PoolEntry&) = delete;
    PoolEntry& operator=(const PoolEntry&) = delete;

    bool isConnected() const { return !m_host.empty(); }
    const std::string& key() const { return m_key; }
    int32_t port() const { return m_port; }

private:
    std::string m_host;
    int32_t m_port;
    std::string m_key;
};

/// Host-and-port keys ("example.com:443") to the entry in use for that server; held weakly.
class ConnectionPool {
public:
    ConnectionPool() = default;
    virtual ~ConnectionPool() = default;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    /// Never empty. A port outside 0..65535 throws `std::overflow_error` and leaves the map unchanged.
    std::shared_ptr<PoolEntry> getPoolEntry(const std::string& host, int32_t port);
    size_t size();

private:
    std::shared_ptr<PoolEntry> createNewPoolEntry(const std::string& host, int32_t port, const std::string& key);

    std::mutex m_lock;
    std::map<std::string, std::weak_ptr<PoolEntry>> m_entries;
};

struct ProxyLookup;

/// The engine's one session: a libcurl share of connections, DNS answers and TLS sessions, the connection pool, and
/// the proxy resolver. Requests of every worker use it at once.
class SharedConnection {
public:
    static constexpr const char* kUserAgent = "WinPARVO Lib/1.1";

    SharedConnection();
    ~SharedConnection();
    SharedConnection(const SharedConnection&) = delete;
    SharedConnection& operator=(const SharedConnection&) = delete;

    CURLSH* session() const { return m_session; }
    std::shared_ptr<PoolEntry> getConnection(const std::string& host, int32_t port);
    ConnectionPool& pool() { return *m_pool; }
    /// TLS 1.2 alone: the older protocols and 1.3 are refused.
    bool configureSecureProtocols();
    long sslVersion() const { return m_sslVersion; }

    /// The proxies that the environment, the desktop settings or a PAC file name for `url`, in order of preference;
    /// "direct://" for none. Empty when the resolver failed, when it gave no answer within `bound` (none: no bound),
    /// or when `stopped` said that the asker no longer waits; a bound of 0 takes only an answer already there. A lookup
    /// goes on when its askers stop waiting, and the next request for the origin takes its answer. A script that never
    /// ends, or a PAC server that never answers, holds only the resolver's own thread.
    std::vector<std::string> proxiesFor(const std::string& url, std::optional<std::chrono::milliseconds> bound,
                                        const std::function<bool()>& stopped);

    /// Certificates that every engine of the process trusts besides the system's: how tests trust their own CA.
    static void setTrustedCertificateFile(const std::string& path);
    static std::string trustedCertificateFile();

private:
    static void lockShare(void* handle, int data, int access, void* user);
    static void unlockShare(void* handle, int data, void* user);

    CURLSH* m_session = nullptr;
    std::unique_ptr<ConnectionPool> m_pool;
    std::array<std::mutex, 8> m_shareLocks;
    long m_sslVersion = 0;
    /// A proxy answer serves the requests of the next few seconds, so that a burst of requests asks once.
    static constexpr std::chrono::seconds kProxyAnswerLifetime{10};
    struct ProxyAnswer {
        std::vector<std::string> proxies;
        std::chrono::steady_clock::time_point expires;
    };

    std::mutex m_proxyLock;
    std::map<std::string, ProxyAnswer> m_proxyAnswers;
    /// Lookups under way, by origin: requests to one origin that ask at once wait for the same answer.
    std::map<std::string, std::shared_ptr<ProxyLookup>> m_proxyLookups;
};

} // namespace parvo

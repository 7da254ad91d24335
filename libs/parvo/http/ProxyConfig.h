#pragma once

#include <mutex>
#include <string>

namespace parvo {

/// What the requests of one engine need, between requests, to reach the network through a proxy: a manual server
/// list, the credentials the client gave, and whether proxy auto-detection is worth trying. The password stays in
/// memory only; it is never logged or stored.
class ProxyConfig {
public:
    ProxyConfig() = default;
    virtual ~ProxyConfig() = default;
    ProxyConfig(const ProxyConfig&) = delete;
    ProxyConfig& operator=(const ProxyConfig&) = delete;

    /// Refuses an empty server list.
    bool setServerLists(const std::string& servers, const std::string& bypass);
    /// Refuses an empty user name; the previous credentials stay.
    bool setCredentials(const std::string& username, const std::string& password);
    void setUseCredentials(bool flag);
    /// In use and with a user name.
    bool hasCredentials();
    void getCredentials(std::string& username, std::string& password);
    std::string getServers();
    std::string getBypass();
    bool isAutoDetectAllowed();
    void setAutoDetectAllowed(bool flag);

private:
    std::mutex m_lock;
    std::string m_servers;
    std::string m_bypass;
    std::string m_username;
    std::string m_password;
    bool m_useCredentials = false;
    bool m_autoDetectAllowed = true;
};

} // namespace parvo

/*
 * Keeps proxy settings behind one mutex, so that requests on several threads can share them.
 * Getters hand out copies, which a later set leaves untouched.
 */
#include "libs/parvo/http/ProxyConfig.h"

#include "libs/parvo/core/Log.h"

namespace parvo {

bool ProxyConfig::setServerLists(const std::string& servers, const std::string& bypass) {
    if (servers.empty()) {
        PARVO_LOG(PARVO_LOG_WARN, "Empty server list specified for manual proxy");
        return false;
    }
    std::lock_guard lock(m_lock);
    m_servers = servers;
    m_bypass = bypass;
    return true;
}

bool ProxyConfig::setCredentials(const std::string& username, const std::string& password) {
    // Only the name is checked; an empty password is stored as given.
    if (username.empty()) {
        PARVO_LOG(PARVO_LOG_WARN, "Empty username specified for secure manual proxy");
        return false;
    }
    std::lock_guard lock(m_lock);
    m_username = username;
    m_password = password;
    return true;
}

// Switching use off keeps the stored name and password, so switching it on again needs no new
// setCredentials.
void ProxyConfig::setUseCredentials(bool flag) {
    std::lock_guard lock(m_lock);
    m_useCredentials = flag;
}

bool ProxyConfig::hasCredentials() {
    std::lock_guard lock(m_lock);
    return m_useCredentials && !m_username.empty();
}

void ProxyConfig::getCredentials(std::string& username, std::string& password) {
    // One lock for both copies keeps a name with its own password; the use flag is not consulted
    // here.
    std::lock_guard lock(m_lock);
    username = m_username;
    password = m_password;
}

std::string ProxyConfig::getServers() {
    std::lock_guard lock(m_lock);
    return m_servers;
}

std::string ProxyConfig::getBypass() {
    std::lock_guard lock(m_lock);
    return m_bypass;
}

bool ProxyConfig::isAutoDetectAllowed() {
    std::lock_guard lock(m_lock);
    return m_autoDetectAllowed;
}

// WParvoRequest clears this when a lookup gives no answer, and later requests then wait zero
// milliseconds until one has come.
void ProxyConfig::setAutoDetectAllowed(bool flag) {
    std::lock_guard lock(m_lock);
    m_autoDetectAllowed = flag;
}

} // namespace parvo

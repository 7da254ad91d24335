#pragma once

#include <string>

namespace morvane::test {

/// Debian's tinyproxy on 127.0.0.1 with Basic authentication, a configuration of its own and a log the test can
/// read. Ended when this goes.
class TinyProxy {
public:
    TinyProxy(const std::string& user, const std::string& password, int connectPort);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string log() const;

private:
    std::string m_folder;
    int m_pid = -1;
    int m_port = 0;
};

} // namespace morvane::test

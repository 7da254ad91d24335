#pragma once

#include <string>
#include <vector>

namespace morvane::test {

/// The fault server of this folder, started on 127.0.0.1 with a port of its own choosing, ended when this goes.
class FaultServer {
public:
    struct Options {
        std::string root;        ///< files to serve; none when empty
        std::string certificate; ///< PEM chain: TLS when given
        std::string key;
        std::string tlsMax = "1.3";          ///< "1.1" for a server that speaks only old protocols
        std::string tlsMin;                  ///< "1.3" for a server that speaks only the newest
        std::vector<std::string> extensions; ///< Python files that register handlers of more protocols
    };

    FaultServer() : FaultServer(Options{}) {}
    explicit FaultServer(const Options& options);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return m_port; }
    /// "http://127.0.0.1:<port>" followed by `path`; https for a TLS server.
    std::string url(const std::string& path) const;

    /// Replaces the rules with the JSON array `rules`.
    void setRules(const std::string& rules);
    void reset();
    /// Lets the requests that a "hold" fault keeps before their headers go on, and every later one at once.
    void release();
    /// The JSON array of every request so far.
    std::string log();

    /// The certificates of certificates.py, made once per process into a folder of its own.
    static std::string certificateFolder();
    static std::string sourceFolder();

private:
    std::string control(const std::string& method, const std::string& path, const std::string& body);

    int m_pid = -1;
    int m_port = 0;
    int m_controlPort = 0;
    bool m_tls = false;
};

/// A minimal HTTP/1.1 exchange on 127.0.0.1 without any library: the body of the reply, empty on failure.
std::string plainHttpExchange(int port, const std::string& method, const std::string& path, const std::string& body);

} // namespace morvane::test

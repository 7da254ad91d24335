#pragma once

#include <filesystem>
#include <string>

namespace morvane::bench {

/// Debian's nginx on 127.0.0.1 with a configuration of its own in a fresh folder: every request, whatever its method,
/// gets 200 and a two-byte body. Stopped with the object.
class LoopbackNginx {
public:
    LoopbackNginx();
    ~LoopbackNginx();
    LoopbackNginx(const LoopbackNginx&) = delete;
    LoopbackNginx& operator=(const LoopbackNginx&) = delete;

    bool running() const { return m_pid > 0 && m_port > 0; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    std::filesystem::path m_folder;
    int m_pid = -1;
    int m_port = 0;
};

/// The 1 KiB body of every request of the request workloads, and how many go out one after another.
inline constexpr size_t kRequestBodyBytes = 1024;
inline constexpr int kSequentialRequests = 2000;

} // namespace morvane::bench

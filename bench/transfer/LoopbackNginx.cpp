/*
 * Runs a private nginx for as long as one object lives. The constructor makes a folder, picks a
 * port, writes the configuration, spawns the server and then polls until it takes connections. The
 * destructor undoes this in reverse, stopping the process before its folder goes.
 */
#include "bench/transfer/LoopbackNginx.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace morvane::bench {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// A port that was free a moment ago.
int freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

// Tests by a real connection, closed again at once, so true means that something is listening on
// the port.
bool accepts(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

} // namespace

LoopbackNginx::LoopbackNginx() {
    char pattern[] = "/tmp/bench-nginx-XXXXXX";
    m_folder = ::mkdtemp(pattern);
    m_port = freePort();
    const std::string folder = m_folder.string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before nginx reads it.
    std::ofstream(m_folder / "nginx.conf")
        << "worker_processes 1;\ndaemon off;\npid " << folder << "/nginx.pid;\nerror_log " << folder
        << "/error.log;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n  client_body_temp_path "
        << folder << "/body;\n  proxy_temp_path " << folder << "/proxy;\n  fastcgi_temp_path " << folder
        << "/fastcgi;\n  uwsgi_temp_path " << folder << "/uwsgi;\n  scgi_temp_path " << folder
        << "/scgi;\n  keepalive_requests 100000;\n  server {\n    listen 127.0.0.1:" << m_port
        << ";\n    location / { return 200 \"ok\"; }\n  }\n}\n";
    std::string prefix = folder;
    std::string config = folder + "/nginx.conf";
    std::string program = "nginx";
    std::string prefixFlag = "-p";
    std::string configFlag = "-c";
    char* argv[] = {program.data(), prefixFlag.data(), prefix.data(), configFlag.data(), config.data(), nullptr};
    pid_t pid = -1;
    // On failure m_pid stays -1, so running() is false and the destructor has no process to stop.
    if (posix_spawnp(&pid, "nginx", nullptr, nullptr, argv, environ) != 0) return;
    m_pid = pid;
    // Polls every 10 ms for up to 200 tries, about two seconds of sleeping in all.
    for (int i = 0; i < 200 && !accepts(m_port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

LoopbackNginx::~LoopbackNginx() {
    // The configuration turns daemon mode off, so the spawned pid is nginx itself and can be
    // signalled and waited for.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

} // namespace morvane::bench

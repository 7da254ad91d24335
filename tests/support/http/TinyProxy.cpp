/*
 * Writes a configuration into a temporary folder, starts tinyproxy with it on a port that the
 * kernel picked, and returns from the constructor once that port accepts connections. The proxy
 * logs into the same folder, where log() reads it. The destructor ends the process and then
 * removes the folder, so a test must fetch the log before that.
 */
#include "tests/support/http/TinyProxy.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace morvane::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binding to port 0 makes the kernel choose a port, which getsockname then reads back. The socket
// is closed again so that the proxy can bind the port itself.
int freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

} // namespace

TinyProxy::TinyProxy(const std::string& user, const std::string& password, int connectPort) {
    char pattern[] = "/tmp/tinyproxy-XXXXXX";
    m_folder = ::mkdtemp(pattern);
    m_port = freePort();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the proxy reads it.
    std::ofstream(m_folder + "/tinyproxy.conf")
        << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogFile \"" << m_folder
        << "/tinyproxy.log\"\nLogLevel Info\nPidFile \"" << m_folder << "/tinyproxy.pid\"\nBasicAuth " << user << " "
        << password << "\nConnectPort " << connectPort << "\nDisableViaHeader Yes\n";
    std::string program = "tinyproxy";
    // This keeps tinyproxy in the foreground, so the spawned pid stays that of the proxy and the
    // destructor signals the right process.
    std::string foreground = "-d";
    std::string configFlag = "-c";
    std::string config = m_folder + "/tinyproxy.conf";
    char* argv[] = {program.data(), foreground.data(), configFlag.data(), config.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "tinyproxy", nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("could not start tinyproxy");
    m_pid = pid;
    // Tries to connect every 10 ms and stops at the first success or after five minutes.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         !accepts(m_port) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop ends for either reason, so one more attempt tells a running proxy from a deadline
    // that has passed.
    if (!accepts(m_port)) throw std::runtime_error("tinyproxy did not start");
}

TinyProxy::~TinyProxy() {
    // The process has to be gone before its folder is removed, since its log and pid file are
    // there.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::system(("rm -rf " + m_folder).c_str());
}

// Gives the log as it stands at the call, or an empty string if the file cannot be opened.
std::string TinyProxy::log() const {
    std::ifstream file(m_folder + "/tinyproxy.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace morvane::test

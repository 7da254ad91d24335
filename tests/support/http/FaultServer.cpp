/*
 * Starts a Python server as a child process, learns its two ports from the first two lines that it
 * prints, and ends it with SIGTERM. Tests reach the server under test through url(), while rules,
 * reset, release and log travel over the second port through control(). That exchange is plain
 * HTTP on a raw socket, even when the server under test speaks TLS.
 */
#include "tests/support/http/FaultServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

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

// Reads one byte at a time, so that nothing after the newline is consumed and the next call starts
// at the next line. End of file ends the line too, possibly an empty one.
std::string readLine(int descriptor) {
    std::string line;
    char c;
    while (::read(descriptor, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

std::string FaultServer::sourceFolder() {
    return FAULT_SERVER_FOLDER;
}

std::string FaultServer::certificateFolder() {
    static std::once_flag once;
    static std::string folder;
    // Threads that call at the same time wait for the first to finish. If the function throws, the
    // flag stays unset and the next call tries again with a new folder.
    std::call_once(once, [] {
        char pattern[] = "/tmp/fault-certificates-XXXXXX";
        folder = ::mkdtemp(pattern);
        const std::string command = "python3 " + sourceFolder() + "/certificates.py " + folder;
        if (std::system(command.c_str()) != 0) throw std::runtime_error("certificates.py failed");
    });
    return folder;
}

FaultServer::FaultServer(const Options& options) : m_tls(!options.certificate.empty()) {
    std::vector<std::string> arguments = {"python3", sourceFolder() + "/fault_server.py"};
    if (!options.root.empty()) arguments.insert(arguments.end(), {"--root", options.root});
    // The key and the TLS versions are passed on only together with a certificate; without one
    // they have no effect.
    if (m_tls) {
        arguments.insert(arguments.end(),
                         {"--cert", options.certificate, "--key", options.key, "--tls-max", options.tlsMax});
        if (!options.tlsMin.empty()) arguments.insert(arguments.end(), {"--tls-min", options.tlsMin});
    }
    for (const std::string& extension : options.extensions)
        arguments.insert(arguments.end(), {"--extension", extension});
    // These pointers lead into `arguments`, so no argument may be added after this point.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) throw std::runtime_error("could not start the fault server");
    m_pid = pid;
    // Both reads block until the server has printed its ports. The parent's write end is closed by
    // now, so a server that exits early ends the read instead of leaving it waiting.
    const std::string portLine = readLine(pipe[0]);
    const std::string controlLine = readLine(pipe[0]);
    ::close(pipe[0]);
    // "PORT 8080" sets m_port to 8080. A line of another form, or an empty one, counts as a failed
    // start.
    if (std::sscanf(portLine.c_str(), "PORT %d", &m_port) != 1 ||
        std::sscanf(controlLine.c_str(), "CONTROL %d", &m_controlPort) != 1)
        throw std::runtime_error("the fault server did not start: " + portLine);
}

FaultServer::~FaultServer() {
    // A pid of -1 must not reach kill, which would signal every process that this one may signal.
    // The wait reaps the child, so that no zombie is left.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// The path is joined straight to the port number, so it has to begin with a slash.
std::string FaultServer::url(const std::string& path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

void FaultServer::setRules(const std::string& rules) {
    control("POST", "/_control/rules", rules);
}

void FaultServer::reset() {
    control("POST", "/_control/reset", "");
}

void FaultServer::release() {
    control("POST", "/_control/release", "");
}

std::string FaultServer::log() {
    return control("GET", "/_control/log", "");
}

std::string FaultServer::control(const std::string& method, const std::string& path, const std::string& body) {
    return plainHttpExchange(m_controlPort, method, path, body);
}

std::string plainHttpExchange(int port, const std::string& method, const std::string& path, const std::string& body) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // "Connection: close" asks the server to close after its reply, which is what ends the
        // receive loop below. Content-Length counts the bytes of the body, 0 for an empty one.
        const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[65536];
        ssize_t read;
        while ((read = ::recv(socket, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<size_t>(read));
    }
    ::close(socket);
    // The body starts four bytes after the start of the blank line's marker. The status line is
    // not looked at, so an error reply returns its body as well, and a reply whose headers never
    // end gives an empty string.
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

} // namespace morvane::test

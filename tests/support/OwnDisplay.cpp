#include "tests/support/OwnDisplay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/platform/ChildProcess.h"

namespace morvane::test {
namespace {

/// The server's display name, such as ":7". It writes its number on the descriptor that it is given once it listens,
/// which the read waits for; it ends on its own when this thread does.
std::string startServer() {
    int announced[2];
    if (pipe2(announced, O_CLOEXEC) != 0) throw std::runtime_error("No pipe for the X server's display number");
    platform::ChildProcess::Command command{
        .arguments = {"setpriv", "--pdeathsig", "TERM", "Xvfb", "-displayfd",
                      std::to_string(platform::ChildProcess::kPassedDescriptor), "-nolisten", "tcp", "-noreset",
                      "-screen", "0", "1920x1080x24"},
        .passedDescriptor = announced[1]};
    std::unique_ptr<platform::ChildProcess> server = platform::ChildProcess::start(command);
    close(announced[1]);
    std::string number;
    for (char digit = 0; server;) {
        const ssize_t read = ::read(announced[0], &digit, 1);
        if (read < 0 && errno == EINTR) continue;
        if (read != 1 || digit == '\n') break;
        number += digit;
    }
    close(announced[0]);
    if (!server || number.empty())
        throw std::runtime_error("Xvfb did not start: " + (server ? server->errorOutput() : std::string("not found")));
    // Left running for the process's life rather than killed with the object.
    server->detach();
    return ':' + number;
}

const std::string& serverDisplay() {
    static const std::string display = startServer();
    return display;
}

} // namespace

OwnDisplay::OwnDisplay() : m_display("DISPLAY", serverDisplay()) {}

} // namespace morvane::test

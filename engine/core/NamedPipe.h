#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/LocalSocket.h"

namespace morvane {

/// The receiving end of a one-way message channel between processes. Processes meet only when they have the same user
/// and the same preferences folder. It needs no path roots, and one thread uses it.
class NamedPipe {
public:
    explicit NamedPipe(std::string name);
    ~NamedPipe() { close(); }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::string& path() const { return m_path; }

    /// Fails while another process holds the pipe.
    bool create();
    bool isOpen() const { return m_listener.isOpen(); }
    /// The next whole message, if one is waiting. Never blocks.
    std::optional<std::string> pull();
    void close();

    /// Logs the last system error of `operation` on the pipe at `path`.
    static void logError(std::string_view path, std::string_view operation);

    /// How many connected clients the pipe holds at once; the rest wait to be let in.
    static constexpr size_t kHeldClients = 16;

private:
    /// Lets go of the client held longest that has sent nothing. False when every client has.
    bool dropSilentClient();

    std::string m_name;
    std::string m_path;
    platform::LocalSocket m_listener;
    std::vector<platform::LocalSocket> m_clients;
};

/// Separates the arguments of a message: the one byte that no argument contains.
inline constexpr char kArgumentSeparator = '\x1f';

/// How much of a message `ZqSingleInstanceClient::sendArguments` delivered.
struct Delivery {
    enum : int { Nothing = 0, Partial = 1, Whole = 2 };
};

/// The sending end of a `NamedPipe`. What it has pushed arrives even after it is gone.
class ZqSingleInstanceClient {
public:
    explicit ZqSingleInstanceClient(std::string_view name);

    /// Fails when no process of this user holds the pipe.
    bool open();
    /// Sends the arguments as one message, joined by `kArgumentSeparator`, and answers a `Delivery`. An empty message,
    /// or one for a pipe that did not open, is refused with a warning and delivers nothing.
    int sendArguments(std::span<const std::string> arguments);
    /// Lets go of the pipe; what was pushed still arrives.
    void close();

private:
    std::string m_name;
    std::string m_path;
    platform::LocalSocket m_socket;
};

} // namespace morvane

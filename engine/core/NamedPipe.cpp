#include "engine/core/NamedPipe.h"

#include <algorithm>

#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/core/Text.h"
#include "engine/platform/KnownFolders.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {

namespace {

using platform::LocalSocket;

std::string pipePath(std::string_view name) {
    const auto appData = platform::knownFolderPath(platform::KnownFolder::LocalAppData);
    const std::string folder = Path::external(appData.value_or("")).toString();
    return fmt::format("{}-{}-{:08x}", name, platform::userId(), murmurHash3_x86_32(folder.data(), folder.size()));
}

/// Logs the last error unless the operation succeeded.
bool checked(bool succeeded, std::string_view path, std::string_view operation) {
    if (!succeeded) NamedPipe::logError(path, operation);
    return succeeded;
}

} // namespace

void NamedPipe::logError(std::string_view path, std::string_view operation) {
    const int code = platform::lastErrorCode();
    logSevere("Windows named pipe {}: Cannot {}: error {}: {}", path, operation, code,
              platform::formatWin32Error(code));
}

NamedPipe::NamedPipe(std::string name) : m_name(std::move(name)), m_path(pipePath(m_name)) {}

bool NamedPipe::create() {
    if (isOpen()) return true;
    m_listener = LocalSocket::listen(m_path);
    if (checked(isOpen(), m_path, "create pipe")) logDebug("Creating named pipe {}", m_name);
    return isOpen();
}

std::optional<std::string> NamedPipe::pull() {
    // A later start sends its message as soon as it has connected. Peers that connect and stay silent give up their
    // place to those still waiting to be let in, so that however many there are, the pipe holds only a few descriptors
    // of the process and every message still arrives.
    while (m_clients.size() < kHeldClients || dropSilentClient())
        if (std::optional<LocalSocket> client = m_listener.accept())
            m_clients.push_back(std::move(*client));
        else
            break;

    for (auto client = m_clients.begin(); client != m_clients.end();) {
        std::string message;
        const LocalSocket::Status status = client->receive(message);
        if (status == LocalSocket::Status::Message) return message;
        checked(status != LocalSocket::Status::Failed, m_path, "pull message");
        client = status == LocalSocket::Status::Waiting ? client + 1 : m_clients.erase(client);
    }
    return std::nullopt;
}

bool NamedPipe::dropSilentClient() {
    const auto silent =
        std::find_if(m_clients.begin(), m_clients.end(), [](const LocalSocket& client) { return client.isSilent(); });
    if (silent == m_clients.end()) return false;
    m_clients.erase(silent);
    return true;
}

void NamedPipe::close() {
    m_clients.clear();
    if (!isOpen())
        logDebug("No need to close handle {}, as it is null or invalid.", m_name);
    else if (m_listener.close())
        logDebug("Handle {} properly closed.", m_name);
    else
        logWarning("Could not properly close handle {} : {}", m_name, lastErrorMessage());
}

ZqSingleInstanceClient::ZqSingleInstanceClient(std::string_view name) : m_name(name), m_path(pipePath(name)) {}

bool ZqSingleInstanceClient::open() {
    m_socket = LocalSocket::connect(m_path);
    if (checked(m_socket.isOpen(), m_path, "open pipe")) logDebug("Opening named pipe {}", m_name);
    return m_socket.isOpen();
}

int ZqSingleInstanceClient::sendArguments(std::span<const std::string> arguments) {
    const std::string message = joinStrings(arguments, {&kArgumentSeparator, 1});
    if (!m_socket.isOpen()) {
        logWarning("ZqSingleInstanceClient: Trying to write to a pipe that could not be opened.");
        return Delivery::Nothing;
    }
    if (message.empty()) {
        logWarning("ZqSingleInstanceClient: Trying to send an empty message. This cannot be correct.");
        return Delivery::Nothing;
    }
    const std::optional<size_t> sent = m_socket.send(message);
    if (!checked(sent.has_value(), m_path, "push message")) return Delivery::Nothing;
    logDebug("Sent word to Named pipe {}", "s_pipe");
    if (*sent == message.size()) return Delivery::Whole;
    return *sent > 0 ? Delivery::Partial : Delivery::Nothing;
}

void ZqSingleInstanceClient::close() {
    m_socket.close();
}

} // namespace morvane

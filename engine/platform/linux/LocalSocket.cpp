/*
 * Passes whole messages between programs of the same user over Unix sockets of the
 * sequenced-packet type. One end listens and accepts, the other connects, and both check the
 * peer's user, because names in the abstract namespace have no file permissions. The sockets do
 * not block, so Waiting means only that nothing has come yet. An end that could not be set up
 * comes back closed.
 */
#include "engine/platform/LocalSocket.h"

#include <cerrno>
#include <cstddef>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace morvane::platform {

namespace {

// Without blocking, a listener that hangs with a full queue refuses a client instead of hanging it too.
constexpr int kSocketFlags = SOCK_CLOEXEC | SOCK_NONBLOCK;

/// Calls `bind` or `connect` with a name in the abstract namespace, where a crash leaves nothing behind.
bool useAddress(int (*call)(int, const sockaddr*, socklen_t), int descriptor, std::string_view name) {
    sockaddr_un address{.sun_family = AF_UNIX};
    // The zero byte that marks an abstract name takes one of the 108 bytes, so 107 remain for the
    // name.
    if (name.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    name.copy(address.sun_path + 1, name.size());
    // An abstract name is all the bytes within the length, so the length is exact: "game" gives 2
    // + 1 + 4 = 7.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return call(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

} // namespace

LocalSocket LocalSocket::listen(std::string_view address) {
    LocalSocket end(::socket(AF_UNIX, SOCK_SEQPACKET | kSocketFlags, 0));
    if (!end.isOpen() || !useAddress(::bind, end.m_descriptor, address) || ::listen(end.m_descriptor, SOMAXCONN) != 0)
        end.close();
    return end;
}

LocalSocket LocalSocket::connect(std::string_view address) {
    LocalSocket end(::socket(AF_UNIX, SOCK_SEQPACKET | kSocketFlags, 0));
    if (!end.isOpen() || !useAddress(::connect, end.m_descriptor, address) || !end.peerIsThisUser()) end.close();
    return end;
}

bool LocalSocket::close() {
    return isOpen() && ::close(std::exchange(m_descriptor, -1)) == 0;
}

std::optional<LocalSocket> LocalSocket::accept() {
    while (isOpen()) {
        LocalSocket client(::accept4(m_descriptor, nullptr, nullptr, kSocketFlags));
        if (!client.isOpen()) break;
        if (client.peerIsThisUser()) return client;
    }
    return std::nullopt;
}

LocalSocket::Status LocalSocket::receive(std::string& message) {
    // Asks for the size of the next message without taking it; a smaller buffer would cut off the
    // rest.
    const ssize_t size = ::recv(m_descriptor, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (size < 0) return errno == EAGAIN || errno == EINTR ? Status::Waiting : Status::Failed;
    if (size == 0) return Status::Closed;
    message.resize(static_cast<size_t>(size));
    return ::recv(m_descriptor, message.data(), message.size(), 0) == size ? Status::Message : Status::Failed;
}

bool LocalSocket::isSilent() const {
    char byte = 0;
    // A closed connection reads as 0 and a waiting message as 1, so both count as not silent.
    return ::recv(m_descriptor, &byte, sizeof byte, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EINTR);
}

std::optional<size_t> LocalSocket::send(std::string_view message) {
    // Without the flag, a peer that has gone would raise SIGPIPE here instead of an error.
    const ssize_t sent = ::send(m_descriptor, message.data(), message.size(), MSG_NOSIGNAL);
    if (sent < 0) return std::nullopt;
    return static_cast<size_t>(sent);
}

bool LocalSocket::peerIsThisUser() const {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    if (peer.uid != ::geteuid()) errno = EACCES;
    return peer.uid == ::geteuid();
}

} // namespace morvane::platform

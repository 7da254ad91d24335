#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace morvane::platform {

/// One end of a channel for whole messages between processes of one user. Its address is a name that exists only while
/// its listener does. A failure leaves its cause in the last error.
class LocalSocket {
public:
    enum class Status { Message, Waiting, Closed, Failed };

    LocalSocket() = default;
    LocalSocket(LocalSocket&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    LocalSocket& operator=(LocalSocket&& other) noexcept {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~LocalSocket() { close(); }

    /// Not open when the address is taken.
    static LocalSocket listen(std::string_view address);
    /// Not open when nobody listens, or another user does.
    static LocalSocket connect(std::string_view address);

    bool isOpen() const { return m_descriptor >= 0; }
    bool close();

    /// The next waiting connection of this user, if any. Never blocks.
    std::optional<LocalSocket> accept();
    /// Never blocks.
    Status receive(std::string& message);
    /// True while the peer has neither sent anything that waits to be received nor closed its end. Never blocks.
    bool isSilent() const;
    /// The number of bytes of the message sent, nothing when the send failed. A message travels as one record, so it
    /// is either sent whole or not at all.
    std::optional<size_t> send(std::string_view message);

private:
    explicit LocalSocket(int descriptor) : m_descriptor(descriptor) {}
    bool peerIsThisUser() const;

    int m_descriptor = -1;
};

} // namespace morvane::platform

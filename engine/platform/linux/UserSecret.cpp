// The secrets of a login live in the kernel's keyring of the user: shared by the user's processes, kept while any of
// them runs, and never paged out to a file.
#include "engine/platform/UserSecret.h"

#include <cerrno>
#include <cstdint>

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace morvane::platform {

namespace {

constexpr const char* kKeyType = "user";

// The permission bits of a key, which the kernel's header leaves to the key utilities.
constexpr uint32_t kPossessorAll = 0x3f000000;
constexpr uint32_t kUserView = 0x00010000;
constexpr uint32_t kUserRead = 0x00020000;
constexpr uint32_t kUserSearch = 0x00080000;

/// The key's bytes; empty when it cannot be read.
std::optional<std::string> readKey(long serial) {
    for (;;) {
        const long size = syscall(SYS_keyctl, KEYCTL_READ, serial, nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string bytes(static_cast<size_t>(size), '\0');
        const long read = syscall(SYS_keyctl, KEYCTL_READ, serial, bytes.data(), bytes.size());
        if (read < 0) return std::nullopt;
        // A key updated between the two calls may have grown: read it again.
        if (read <= size) {
            bytes.resize(static_cast<size_t>(read));
            return bytes;
        }
    }
}

} // namespace

std::optional<std::string> userSecret(const std::string& name, const std::string& made) {
    const long found = syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_USER_KEYRING, kKeyType, name.c_str(), 0);
    if (found >= 0) return readKey(found);
    if (errno != ENOKEY && errno != EKEYEXPIRED && errno != EKEYREVOKED) return std::nullopt;
    const long serial = syscall(SYS_add_key, kKeyType, name.c_str(), made.data(), made.size(), KEY_SPEC_USER_KEYRING);
    if (serial < 0) return std::nullopt;
    // The user's processes find the key also where their session does not reach the user's keyring.
    syscall(SYS_keyctl, KEYCTL_SETPERM, serial, kPossessorAll | kUserView | kUserRead | kUserSearch);
    // Two processes that make the key at once both write it, and the later one's bytes stand: each takes what the
    // keyring holds.
    return readKey(serial);
}

} // namespace morvane::platform

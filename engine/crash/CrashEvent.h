#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace morvane::crash {

/// A value of a context: text, a 32-bit integer, a flag, a list of texts, or an object of texts.
using ContextValue =
    std::variant<std::string, int32_t, bool, std::vector<std::string>, std::map<std::string, std::string>>;
/// Keys in the order in which they were written.
using Context = std::vector<std::pair<std::string, ContextValue>>;

/// What a crash report says of the program besides its dump: the release, the user, the contexts and the tags. A crash
/// only has to point at its file, which is rewritten whenever it changes.
struct CrashEvent {
    std::string eventId;
    std::string release;
    std::string environment;
    /// "ip_address", "email", "id" and "username", in the order written. The address is never the user's own but the
    /// placeholder that lets the crash service take it from the connection.
    std::vector<std::pair<std::string, std::string>> user;
    std::map<std::string, Context> contexts;
    std::map<std::string, std::string> tags;

    /// One MessagePack map: "event_id", "timestamp", "level", "release", "environment", "user", "contexts", "tags".
    std::string encode(std::string_view timestamp) const;
};

/// Replaces `path` by way of a sibling, readable by this user only. On failure, as on a full disk, `path` is as it was
/// and no sibling is left.
bool writePrivateFile(const std::string& path, std::string_view content);

/// 32 lower-case hexadecimal digits.
std::string newEventId();

} // namespace morvane::crash

#pragma once

// The log that goes into a crash report shows neither where the user's files are nor who the user is, in any of its
// lines: also not in those that were written before the program turned the log's own redaction on.

#include <string>
#include <string_view>
#include <vector>

namespace morvane::crash {

/// What a report's log must not show.
struct UserDetails {
    /// The home folders, as the environment and the account give them; the longest first.
    std::vector<std::string> homeFolders;
    /// The account's name.
    std::string name;

    static UserDetails ofThisUser();
};

inline constexpr std::string_view kRedactedFolder = "REDACTED_USER_FOLDER";
inline constexpr std::string_view kRedactedName = "REDACTED_USER_NAME";

/// Each home folder replaced by `kRedactedFolder`, then each occurrence of the name as a whole word by `kRedactedName`.
std::string redactUserDetails(std::string_view text, const UserDetails& user);
/// Writes the redacted content of `from` to `to`, readable by the owner only.
bool copyRedactedLog(const std::string& from, const std::string& to, const UserDetails& user);

} // namespace morvane::crash

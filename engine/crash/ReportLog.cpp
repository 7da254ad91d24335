/*
 * Takes the user's home folders and account name out of a log before it goes into a report.
 * `UserDetails::ofThisUser` gathers them, `redactUserDetails` replaces them in a text, and
 * `copyRedactedLog` does so for a whole file. Folders go first and the name second, because a name
 * replaced inside a folder's path would leave the folder unrecognised.
 */
#include "engine/crash/ReportLog.h"

#include "engine/crash/CrashEvent.h"
#include "engine/platform/KnownFolders.h"
#include "engine/platform/SystemInfo.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace morvane::crash {

namespace {

// The underscore counts, so a user called "USER" does not match inside the placeholder
// "REDACTED_USER_FOLDER".
bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// A folder ends where a path goes on to its contents, or where the text leaves the path: "/home/ana" is not the start
/// of "/home/anabel".
bool endsFolder(char c) {
    return !isWordCharacter(c) && c != '.' && c != '-';
}

// A lone "/" stays as it is, and `ofThisUser` then leaves it out.
std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

/// Replaces the occurrences of `pattern` that `bounded` accepts by the characters before and after them.
template <typename Bounded>
std::string replaceBounded(std::string_view text, std::string_view pattern, std::string_view replacement,
                           Bounded bounded) {
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) {
        const size_t end = at + pattern.size();
        // A match that begins inside the last replaced one is passed over. The text's start and
        // end are given as '\0', which both callers accept as a boundary.
        if (at < from || !bounded(at == 0 ? '\0' : text[at - 1], end == text.size() ? '\0' : text[end])) continue;
        result.append(text.substr(from, at - from)).append(replacement);
        from = end;
    }
    return result.append(text.substr(from));
}

} // namespace

UserDetails UserDetails::ofThisUser() {
    UserDetails user;
    const std::optional<platform::UserAccount> account = platform::userAccount();
    for (const std::optional<std::string>& folder : {platform::knownFolderPath(platform::KnownFolder::Home),
                                                     account ? std::optional(account->home) : std::nullopt})
        if (folder && withoutTrailingSlash(*folder) != "/" && !folder->empty())
            user.homeFolders.push_back(withoutTrailingSlash(*folder));
    // With at most two folders, sorting by length puts equal ones side by side, as `std::unique`
    // needs. Longest first lets "/home/ana/work" be replaced before "/home/ana" takes its start.
    std::ranges::sort(user.homeFolders, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    user.homeFolders.erase(std::unique(user.homeFolders.begin(), user.homeFolders.end()), user.homeFolders.end());
    if (account) user.name = account->name;
    return user;
}

std::string redactUserDetails(std::string_view text, const UserDetails& user) {
    std::string redacted(text);
    for (const std::string& folder : user.homeFolders)
        redacted =
            replaceBounded(redacted, folder, kRedactedFolder, [](char, char after) { return endsFolder(after); });
    // An empty pattern would be found at every position of the text.
    if (user.name.empty()) return redacted;
    return replaceBounded(redacted, user.name, kRedactedName,
                          [](char before, char after) { return !isWordCharacter(before) && !isWordCharacter(after); });
}

bool copyRedactedLog(const std::string& from, const std::string& to, const UserDetails& user) {
    std::ifstream file(from, std::ios::binary);
    if (!file) return false;
    const std::string content((std::istreambuf_iterator<char>(file)), {});
    return !file.bad() && writePrivateFile(to, redactUserDetails(content, user));
}

} // namespace morvane::crash

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::crash {

/// What the program tells its crash handler once, over their socket, so that no secret stands on a command line that
/// every local user can read.
struct HandlerConfig {
    /// The crash service's address with its key, such as "https://<key>@crashes.example.com/7"; empty for none, and
    /// then nothing is ever uploaded.
    std::string address;
    std::string database;
    /// The crash report window's program, and the settings file that it is to read.
    std::string window;
    std::string windowSettings;
    std::vector<std::string> attachments;
    std::string release;
    std::string environment;
    /// The user's consent to uploads at all; each report still needs "Send report".
    bool consent = false;
    std::string eventFile;
    int processId = 0;

    std::string encode() const;
    static std::optional<HandlerConfig> decode(std::string_view bytes);
};

} // namespace morvane::crash

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvane::crash {

/// Where a report goes: the address "scheme://key@host[:port]/project" split so that the key travels in a header and
/// never in the URL.
struct UploadTarget {
    std::string endpoint;
    std::string key;

    /// None for an address without a key, a host or a project, or with another scheme than http or https.
    static std::optional<UploadTarget> parse(const std::string& address);
};

/// Seconds without a byte moved after which an upload fails.
inline constexpr long kStalledUploadSeconds = 60;

/// One multipart POST: the part "dump", the part "event" and one "attachment" per further file. TLS is verified and
/// redirects are not followed. The service's id of the report, or none on any failure.
std::optional<std::string> uploadReport(const UploadTarget& target, const std::string& dump, const std::string& event,
                                        const std::vector<std::string>& attachments);

} // namespace morvane::crash

#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/Path.h"
#include "engine/core/Result.h"

namespace zq::shape_search {

/// Bounds of one exchange with the asset service or a download host.
struct TransferLimits {
    /// For the whole exchange, as libcurl's CURLOPT_TIMEOUT.
    long timeoutSeconds = 20;
    /// The most bytes the reply or the file may have; the transfer is cut off beyond.
    uint64_t maxBytes = 64 * 1024;
};

/// A link reply is a small JSON document.
inline constexpr uint64_t kLongestLinkReply = 64 * 1024;
inline constexpr uint64_t kLargestThumbnail = uint64_t(16) << 20;
inline constexpr uint64_t kLargestAssetFile = uint64_t(1) << 30;

/// The asset service's base URL in use: "feature.vuviziv.stagingServiceUrl" while "feature.vuviziv.useStagingServer"
/// is on, else "feature.vuviziv.serviceUrl". Empty when not configured. Main thread.
std::string assetServiceUrl();

/// The URL of the link request for the stored object `key` at the service `baseUrl`: "/download?data=" and the
/// escaped compact JSON {"data":[{"remote_path":key}]}.
morvane::ResultOf<std::string> linkRequestUrl(const std::string& baseUrl, const std::string& key);

/// Asks the service at `baseUrl` for a short-lived link to `key`. Only HTTPS is spoken, and HTTP where the configured
/// endpoint itself is HTTP; the same holds for redirects. Any thread.
morvane::ResultOf<std::string> requestLinkForAsset(const std::string& baseUrl, const std::string& key,
                                                   const TransferLimits& limits = {});

/// Looks at a downloaded file under its temporary name: why it may not take the destination's place, or nothing.
using DownloadCheck = std::function<std::string(const morvane::Path& file)>;

/// Downloads `url` into `destination` through a temporary file, which replaces the destination only once the
/// transfer, every write and the close have succeeded and `check`, when given, has found nothing wrong with the file;
/// on any failure the destination keeps what it had and the temporary file is gone. `allowPlainHttp` admits http://
/// links, for a service that is itself reached over HTTP.
morvane::ResultOf<morvane::Path> downloadAsset(const char* url, const morvane::Path& destination, bool allowPlainHttp,
                                               const TransferLimits& limits, const DownloadCheck& check = {});

} // namespace zq::shape_search

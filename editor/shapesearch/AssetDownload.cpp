/*
 * Gets an asset in two steps: the service is asked for a presigned link, then the link's content
 * is downloaded to a file. Both transfers share the same protocol, size and time restrictions, and
 * their callbacks stop a transfer by reporting fewer bytes than they were given. A download goes
 * to a temporary file and replaces the destination only after the transfer, the status, the
 * closing of the file and the caller's check have all succeeded. Failures come back as error
 * results.
 */
#include "editor/shapesearch/AssetDownload.h"

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "editor/settings/ShapeSearchSettings.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/net/CurlHandle.h"

namespace zq::shape_search {

using morvane::Path;
using morvane::Result;
namespace net = morvane::net;

namespace {

/// Secure links only; plain HTTP where the service itself is reached over it, as on a test machine.
const char* allowedProtocols(bool allowPlainHttp) {
    return allowPlainHttp ? "http,https" : "https";
}

bool startsWithHttp(const std::string& url) {
    return url.rfind("http://", 0) == 0;
}

struct ReplyBuffer {
    std::string text;
    uint64_t limit = 0;
};

// libcurl takes a return value other than the byte count as an error and ends the transfer. With a
// limit of 10 and 8 bytes held, a block of 3 is refused whole and nothing of it is stored.
size_t appendToReply(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<ReplyBuffer*>(user);
    const size_t bytes = size * count;
    if (reply->text.size() + bytes > reply->limit) return 0;
    reply->text.append(data, bytes);
    return bytes;
}

struct FileSink {
    morvane::File* file = nullptr;
    uint64_t written = 0;
    uint64_t limit = 0;
    // Tells a failed disk write from an exceeded limit, since libcurl reports the same write error
    // for both.
    bool failed = false;
};

size_t writeToFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const size_t bytes = size * count;
    if (sink->written + bytes > sink->limit) return 0;
    if (sink->file->write(data, int64_t(bytes)) != int64_t(bytes)) {
        sink->failed = true;
        return 0;
    }
    sink->written += bytes;
    return bytes;
}

/// Whether the reply's header block reached its empty line. libcurl takes a connection that closes inside the headers
/// for a reply without a body; such a reply brought nothing.
struct HeaderEnd {
    bool reached = false;
};

size_t noteHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* end = static_cast<HeaderEnd*>(user);
    // Header data is not null-terminated, so its length has to come from the two size arguments.
    const std::string_view line(data, size * count);
    // An interim reply (100 Continue) ends its own block; the final reply's status line starts another.
    if (line.starts_with("HTTP/")) end->reached = false;
    // For "100 Continue" followed by "200 OK" the flag goes true, back to false at the second
    // status line, and true again at the final empty line.
    if (line == "\r\n" || line == "\n") end->reached = true;
    return size * count;
}

void restrictTransfer(CURL* handle, bool allowPlainHttp, const TransferLimits& limits) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, allowedProtocols(allowPlainHttp));
    // Redirects get the same list, so an HTTPS link cannot lead on to a plain HTTP address.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols(allowPlainHttp));
    // This works on the size that the server announces, which may be missing; the write callbacks
    // therefore count the bytes as well. The option takes a curl_off_t, and the cast is needed
    // because curl_easy_setopt is variadic and converts nothing.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBytes));
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    // The limit covers the whole transfer, connecting included, and not just a pause in it.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, limits.timeoutSeconds);
}

/// Deletes the temporary file of a download unless it was handed on.
struct TemporaryFile {
    Path path;
    ~TemporaryFile() {
        // After a successful move nothing is left at this path and the destructor does nothing; on
        // an early return it removes the partial file.
        if (path.exists()) path.deleteFile();
    }
};

} // namespace

std::string assetServiceUrl() {
    return morvane::settings::useStagingServer.get() ? morvane::settings::stagingServiceUrl.get()
                                                     : morvane::settings::serviceUrl.get();
}

morvane::ResultOf<std::string> linkRequestUrl(const std::string& baseUrl, const std::string& key) {
    // The nested braces build an object holding an array of one object: key "v2/thumbs/a.png"
    // gives {"data":[{"remote_path":"v2/thumbs/a.png"}]}.
    const std::string document = nlohmann::json{{"data", {{{"remote_path", key}}}}}.dump();
    net::curlGlobalInit();
    // The JSON's braces and quotes cannot stand in a query as they are, so "{" becomes "%7B".
    // libcurl allocates the result, which has to be released with curl_free.
    const std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(nullptr, document.c_str(), int(document.size())), curl_free);
    if (!escaped) return Result::internalErrorFmt("[ShapeSearch] could not encode json {}", document);
    return baseUrl + "/download?data=" + escaped.get();
}

morvane::ResultOf<std::string> requestLinkForAsset(const std::string& baseUrl, const std::string& key,
                                                   const TransferLimits& limits) {
    net::curlGlobalInit();
    net::CurlHandle handle(curl_easy_init());
    if (!handle)
        return Result::internalError("[ShapeSearch] could not initialize a curl object for requestLinksForAssets.");
    TRY_ASSIGN(const std::string url, linkRequestUrl(baseUrl, key));
    if (handle.setUrl(url) != CURLE_OK) morvane::logSevere("Failed to set the URL");

    // The caller can lower the cap on a link reply but not raise it above `kLongestLinkReply`. The
    // buffer must stay alive until the transfer ends, as libcurl holds its address.
    ReplyBuffer reply{.text = {}, .limit = std::min(limits.maxBytes, kLongestLinkReply)};
    restrictTransfer(handle.get(), startsWithHttp(baseUrl),
                     {.timeoutSeconds = limits.timeoutSeconds, .maxBytes = reply.limit});
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, appendToReply);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle.get(), CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(handle.get(), CURLOPT_VERBOSE, 0L);
    // This catches transfer errors. A reply with an HTTP error status gets past it and has to pass
    // the JSON checks below.
    if (const CURLcode code = curl_easy_perform(handle.get()); code != CURLE_OK)
        return Result::internalErrorFmt("No result given within the timeout. Error: {}", curl_easy_strerror(code));

    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(reply.text, nullptr, true, false);
    } catch (const nlohmann::json::parse_error& error) {
        return Result::internalErrorFmt("Unexpected response: {}. Response was: {}", error.what(), reply.text);
    }
    // One key was sent, so exactly one entry is expected. Each `contains` comes before the
    // matching `[]`, which would insert a missing key in `parsed` and is undefined for one in the
    // const `entry`.
    if (parsed.is_object() && parsed.contains("data") && parsed["data"].is_array() && parsed["data"].size() == 1) {
        const nlohmann::json& entry = parsed["data"][0];
        if (entry.is_object() && entry.contains("presigned_url") && entry["presigned_url"].is_string())
            return entry["presigned_url"].get<std::string>();
    }
    return Result::internalError("Unexpected json response");
}

morvane::ResultOf<Path> downloadAsset(const char* url, const Path& destination, bool allowPlainHttp,
                                      const TransferLimits& limits, const DownloadCheck& check) {
    // Tested before any request is made, since a folder at the destination would make the final
    // replacement impossible.
    if (destination.root() != morvane::PathRoot::InMemory && destination.isDirectory())
        return Result::internalErrorFmt("[ShapeSearch] cannot download file to overwrite existing directory: {}",
                                        destination);
    net::curlGlobalInit();
    net::CurlHandle handle(curl_easy_init());
    if (!handle) return Result::internalError("[ShapeSearch] could not initialize a curl object for downloadAsset.");
    destination.parent().createDirectory();

    const std::optional<Path> created = Path::createTempFile("shape_search");
    if (!created) return Result::internalError("[ShapeSearch] could not create a temporary file for download.");
    // Declared before `file`, so on an early return the file is closed first and deleted
    // afterwards; some platforms refuse to delete an open file.
    TemporaryFile temporary{*created};
    std::unique_ptr<morvane::File> file = temporary.path.open(morvane::OpenMode::Write);
    if (!file) return Result::internalErrorFmt("[ShapeSearch] could open this file for writing: {}", destination);

    if (handle.setUrl(url) != CURLE_OK) morvane::logSevere("Failed to set the URL");
    FileSink sink{.file = file.get(), .written = 0, .limit = limits.maxBytes, .failed = false};
    restrictTransfer(handle.get(), allowPlainHttp, limits);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
    HeaderEnd headerEnd;
    curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, noteHeaderLine);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &headerEnd);
    // A presigned link carries its signature: libcurl's own lines, which would show the request, stay off.
    curl_easy_setopt(handle.get(), CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(handle.get(), CURLOPT_VERBOSE, 0L);
    if (const CURLcode code = curl_easy_perform(handle.get()); code != CURLE_OK) {
        // Looked at first, because libcurl's own text for this case would not say that the local
        // disk was the cause.
        if (sink.failed)
            return Result::internalErrorFmt("[ShapeSearch] DownloadAsset: writing {} failed", temporary.path);
        return Result::internalErrorFmt("[ShapeSearch] DownloadAsset: No result given within the timeout. Error: {}",
                                        curl_easy_strerror(code));
    }
    if (!headerEnd.reached)
        return Result::internalErrorFmt("[ShapeSearch] DownloadAsset: No result given within the timeout. Error: {}",
                                        curl_easy_strerror(CURLE_PARTIAL_FILE));
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // The body of an error reply, such as a 404 page, has been written to the temporary file by
    // now; this return keeps it from becoming the asset.
    if (status != 200)
        return Result::internalErrorFmt("[ShapeSearch] DownloadAsset: Error downloading asset {}", status);
    // A full disk may show only when the file is closed.
    const bool closed = file->close();
    // The handle is released before the check reads the file and the move renames it.
    file.reset();
    if (!closed) return Result::internalErrorFmt("[ShapeSearch] DownloadAsset: writing {} failed", temporary.path);
    // An empty function means that no check was asked for. The check sees the temporary file, so a
    // rejected download never touches the destination.
    if (check)
        if (const std::string problem = check(temporary.path); !problem.empty())
            return Result::internalErrorFmt("[ShapeSearch] DownloadAsset: {}", problem);

    // Two steps, tested in order: the content is moved to the path that the pending file supplies,
    // and the commit follows only if that worked.
    morvane::PendingFile replacement(destination);
    if (!temporary.path.moveTo(replacement.path()) || !replacement.commit().ok())
        return Result::internalErrorFmt("[ShapeSearch] unable to move from {} to {}", temporary.path, destination);
    return destination;
}

} // namespace zq::shape_search

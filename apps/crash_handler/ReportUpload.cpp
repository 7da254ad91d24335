/*
 * Splits a configured address into an endpoint and a key, and posts a report there with libcurl.
 * uploadReport accepts an answer only if the transfer succeeds, the status is 2xx and the body is
 * JSON with a plain id. Each failure ends as an empty optional, so the caller learns that there is
 * no id but not why.
 */
#include "apps/crash_handler/ReportUpload.h"

#include <curl/curl.h>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

namespace morvane::crash {

namespace {

constexpr const char* kKeyHeader = "X-Crash-Key: ";
constexpr long kConnectSeconds = 60;
constexpr size_t kReplyLimit = 64 * 1024;
constexpr size_t kLongestId = 128;
constexpr const char* kIdCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";

size_t collectReply(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<std::string*>(user);
    // Returning less than was offered makes libcurl abort the transfer, so an oversized reply
    // fails the whole upload. A reply of exactly 64 KiB still passes.
    if (reply->size() + size * count > kReplyLimit) return 0;
    reply->append(data, size * count);
    return size * count;
}

void addFilePart(curl_mime* form, const char* name, const std::string& path) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    // libcurl reads the file during the transfer, so it must stay in place until curl_easy_perform
    // returns.
    curl_mime_filedata(part, path.c_str());
    curl_mime_type(part, "application/octet-stream");
}

} // namespace

std::optional<UploadTarget> UploadTarget::parse(const std::string& address) {
    const size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    const std::string scheme = address.substr(0, schemeEnd);
    if (scheme != "https" && scheme != "http") return std::nullopt;
    const size_t authorityStart = schemeEnd + 3;
    const size_t pathStart = address.find('/', authorityStart);
    if (pathStart == std::string::npos) return std::nullopt;
    const std::string authority = address.substr(authorityStart, pathStart - authorityStart);
    // The last '@' divides key and host, so "a@b@host" has the key "a@b". An '@' at either end
    // would leave one of them empty.
    const size_t at = authority.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == authority.size()) return std::nullopt;
    std::string project = address.substr(pathStart + 1);
    while (!project.empty() && project.back() == '/')
        project.pop_back();
    // Only digits may enter the endpoint's path: "/7//" becomes "/api/7/crash", while "/7/x" is
    // refused.
    if (project.empty() || project.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return UploadTarget{.endpoint = scheme + "://" + authority.substr(at + 1) + "/api/" + project + "/crash",
                        .key = authority.substr(0, at)};
}

std::optional<std::string> uploadReport(const UploadTarget& target, const std::string& dump, const std::string& event,
                                        const std::vector<std::string>& attachments) {
    // Declared before the form and the headers, so it is destroyed after them; libcurl does not
    // copy the header list and needs it for the whole transfer.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return std::nullopt;
    CURL* curl = handle.get();
    const std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(curl_mime_init(curl), curl_mime_free);
    addFilePart(form.get(), "dump", dump);
    if (std::filesystem::exists(event)) addFilePart(form.get(), "event", event);
    for (const std::string& attachment : attachments)
        addFilePart(form.get(), "attachment", attachment);

    const std::string keyHeader = kKeyHeader + target.key;
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, keyHeader.c_str()), curl_slist_free_all);
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, target.endpoint.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    // Less than one byte per second for the whole stall time ends the upload. There is no limit on
    // the total time, so a large dump may take long on a slow line.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStalledUploadSeconds);
    // Uploads can run on the retry thread beside the main one, where libcurl's use of signals for
    // timeouts would be unsafe.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (curl_easy_perform(curl) != CURLE_OK) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A refusal such as 503 is still CURLE_OK above, and so is a redirect that was not followed;
    // the status tells them apart from success.
    if (status < 200 || status >= 300) return std::nullopt;
    // With exceptions off, malformed JSON becomes a discarded value, which is_object rejects.
    const nlohmann::json answer = nlohmann::json::parse(reply, nullptr, false);
    if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_string()) return std::nullopt;
    // The id names a file's content and an argument of the window: only a plain token is taken.
    const std::string id = answer["id"].get<std::string>();
    // A leading '-' could be read as an option by the window. "remote-1" passes; "-x" and "a/b" do
    // not.
    const bool plain = !id.empty() && id.size() <= kLongestId && id.front() != '-' &&
                       id.find_first_not_of(kIdCharacters) == std::string::npos;
    return plain ? std::optional(id) : std::nullopt;
}

} // namespace morvane::crash

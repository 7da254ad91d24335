/*
 * Posts a stored crash report to the bug-report service after its crash was uploaded.
 * uploadPendingPayload loads the payload, adds the crash link and hands it to postCrashReport,
 * which checks content and channel before it builds a request. A refused payload, a missing
 * address and a reply without success all come back as false, so the caller can keep the stored
 * payload.
 */
#include "apps/crash_report_window/ReportUpload.h"

#include "apps/crash_report_window/NetUtils.h"
#include "apps/crash_report_window/Payload.h"
#include "apps/crash_report_window/WindowSettings.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace Gvo {

namespace {

constexpr const char* kUserAgent = "Grivola";
constexpr const char* kBugReportPath = "/api/crash/v2";

QString withoutTrailingSlash(QString address) {
    while (address.endsWith('/'))
        address.chop(1);
    return address;
}

/// The post carries credentials and the user's own words: only over TLS, or to this machine.
bool isPrivateChannel(const QString& endpoint) {
    const QUrl url(endpoint);
    if (url.scheme() == "https") return true;
    return url.scheme() == "http" && QHostAddress(url.host()).isLoopback();
}

} // namespace

QString crashLink(const QString& crashPagesAddress, const QString& product, const QString& reportId) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside the product stays as
    // it is.
    return withoutTrailingSlash(crashPagesAddress) + QString("/discover/%1:%2/").arg(product, reportId);
}

QString makeReportAuthorization(const QString& user, const QByteArray& key) {
    const QByteArray text = key + user.toUtf8() + key;
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toBase64());
}

bool postCrashReport(const Json::Value& payload, const QString& endpoint, int replyBoundMs) {
    // This tests for the keys, not for text in them.
    if (!payload.isMember("desc") && !payload.isMember("email")) return false;
    if (!isPrivateChannel(endpoint)) return false;

    std::optional<NetUtils::NetworkContext> context;
    if (!NetUtils::NetworkContext::current()) context.emplace();
    Json::Value reply;
    {
        // The inner block destroys the request before a context created above is reset.
        NetUtils::HttpJsonRequest request(endpoint);
        request.setUserAgent(kUserAgent);
        // The braces are part of the hashed text, so the same string must go into the header and
        // the hash.
        const QString user = QUuid::createUuid().toString(QUuid::WithBraces);
        request.setBasicAuthorization(user, makeReportAuthorization(user, windowSettings().reportKey));
        reply = request.post(payload, replyBoundMs);
    }
    context.reset();
    // The type check comes first because [] on a non-object fails; a missing key reads as null,
    // and 1 or "true" does not count.
    return reply.isObject() && reply["success"].isBool() && reply["success"].asBool();
}

bool uploadPendingPayload(const QString& pendingFolder, const QString& reportId) {
    Json::Value payload = readPayload(pendingFolder);
    if (!payload.isObject()) return false;
    // A stored product that is not text names no product; reading it as text would throw.
    const Json::Value stored = payload.get("product", "");
    const QString product = stored.isString() ? QString::fromStdString(stored.asString()) : QString();
    const WindowSettings& settings = windowSettings();
    payload["crash_link"] = crashLink(settings.crashPagesAddress, product, reportId).toStdString();
    if (settings.bugReportAddress.isEmpty()) return false;
    return postCrashReport(payload, withoutTrailingSlash(settings.bugReportAddress) + kBugReportPath);
}

} // namespace Gvo

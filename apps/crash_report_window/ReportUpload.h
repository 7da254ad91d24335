#pragma once

#include <json/value.h>
#include <QString>

namespace Gvo {

/// How long a post waits for the service's answer before it counts as failed.
inline constexpr int kPostReplyBoundMs = 60'000;

/// Reads the stored payload, adds the link to the uploaded crash and posts it to the bug-report service. True only
/// when the service answered with "success" as the boolean true.
bool uploadPendingPayload(const QString& pendingFolder, const QString& reportId);
/// Posts nothing for a payload with neither a description nor an e-mail address, or without an endpoint.
bool postCrashReport(const Json::Value& payload, const QString& endpoint, int replyBoundMs = kPostReplyBoundMs);
/// The Base64 of MD5(key + user + key).
QString makeReportAuthorization(const QString& user, const QByteArray& key);

/// "<crash pages>/discover/<product>:<report id>/".
QString crashLink(const QString& crashPagesAddress, const QString& product, const QString& reportId);

} // namespace Gvo

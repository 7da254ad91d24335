#pragma once

#include <json/value.h>
#include <QByteArray>
#include <QString>

namespace Gvo {

/// "pending_payload" in the database folder, or empty when the folder does not exist.
QString pendingPayloadFolder(const QString& databasePath);
/// "payload.json" in `folder`, as UTF-8.
QByteArray payloadFilePath(const QString& folder);

/// The file's length as 4 big-endian bytes (saturated at the largest 32-bit value) and then its content as one zlib
/// stream at the default level, read and compressed piece by piece. Empty when the file cannot be read or is empty.
QByteArray compressFile(const QString& path);
/// Stores the Base64 of the compressed file as `payload["attachments"][name]`; changes nothing when it is unreadable.
void addAttachment(Json::Value& payload, const QString& name, const QString& path);

/// Writes `payload` with jsoncpp's default writer into the folder, when the folder exists, readable by the owner only.
void writePayload(const Json::Value& payload, const QString& folder);
/// Writes the file that `addAttachment` (payload, name, path) and then `writePayload` would write, byte for byte, but
/// encodes the compressed file's Base64 straight into the file: the compressed bytes are the only copy of the dump in
/// memory.
void writePayloadWithAttachment(Json::Value payload, const QString& name, const QString& path, const QString& folder);
/// The stored payload, or null when there is none or it is not JSON.
Json::Value readPayload(const QString& folder);

} // namespace Gvo

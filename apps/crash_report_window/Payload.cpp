#include "apps/crash_report_window/Payload.h"

#include <json/reader.h>
#include <json/writer.h>
#include <zlib.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <limits>

namespace Gvo {

namespace {

constexpr qint64 kReadPiece = qint64(1) << 20;

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray lengthPrefix(qint64 length) {
    const auto saturated = quint32(std::min<qint64>(length, std::numeric_limits<quint32>::max()));
    const char bytes[] = {char(saturated >> 24), char(saturated >> 16), char(saturated >> 8), char(saturated)};
    return QByteArray(bytes, sizeof bytes);
}

} // namespace

QString pendingPayloadFolder(const QString& databasePath) {
    if (databasePath.isEmpty() || !QFileInfo(databasePath).isDir()) return {};
    return joined(databasePath, "pending_payload");
}

QByteArray payloadFilePath(const QString& folder) {
    return joined(folder, "payload.json").toUtf8();
}

QByteArray compressFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || file.size() > kAttachmentLimit) return {};
    const qint64 length = file.size();

    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
    QByteArray result = lengthPrefix(length);
    result.reserve(qsizetype(deflateBound(&stream, uLong(length))) + result.size());
    QByteArray piece;
    int status = Z_OK;
    qint64 read = 0;
    while (status == Z_OK) {
        piece = file.read(kReadPiece);
        read += piece.size();
        const bool last = piece.isEmpty() || file.atEnd();
        stream.next_in = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_in = uInt(piece.size());
        do {
            const qsizetype start = result.size();
            result.resize(start + kReadPiece);
            stream.next_out = reinterpret_cast<Bytef*>(result.data() + start);
            stream.avail_out = uInt(kReadPiece);
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            result.resize(result.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0 && status == Z_OK);
        if (last && status == Z_OK) status = Z_BUF_ERROR;
    }
    deflateEnd(&stream);
    // A file that changed length while it was read gives no attachment rather than a wrong one.
    if (status != Z_STREAM_END || read != length) return {};
    return result;
}

void addAttachment(Json::Value& payload, const QString& name, const QString& path) {
    // The compressed bytes go as soon as they are encoded, and the text is copied once, into the payload.
    const QByteArray encoded = compressFile(path).toBase64();
    if (encoded.isEmpty()) return;
    payload["attachments"][name.toStdString()] = Json::Value(encoded.constData(), encoded.constData() + encoded.size());
}

void writePayload(const Json::Value& payload, const QString& folder) {
    if (!QFileInfo(folder).isDir()) return;
    const QByteArray path = payloadFilePath(folder);
    {
        std::ofstream file(path.toStdString(), std::ios::binary | std::ios::trunc);
        file << payload;
    }
    // It holds the user's own words and address, and the memory of the crashed program.
    QFile::setPermissions(QString::fromUtf8(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Json::Value readPayload(const QString& folder) {
    std::ifstream file(payloadFilePath(folder).toStdString(), std::ios::binary);
    Json::Value payload;
    if (!file) return payload;
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, file, &payload, &errors)) return Json::Value();
    return payload;
}

} // namespace Gvo

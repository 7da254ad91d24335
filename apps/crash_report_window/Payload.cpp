#include "apps/crash_report_window/Payload.h"

#include <json/reader.h>
#include <json/writer.h>
#include <zlib.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <filesystem>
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

// A multiple of 3, so that the Base64 of consecutive pieces joins into the Base64 of the whole.
constexpr qsizetype kEncodePiece = qsizetype(3) << 18;

/// The payload file while it is written: it takes the payload's name only once it is whole. Until then no payload
/// stands in the folder, neither a part of this one nor an earlier report that the upload would send in its place.
class PendingPayloadFile {
public:
    explicit PendingPayloadFile(const QString& folder)
        : m_target(QString::fromUtf8(payloadFilePath(folder))), m_file(m_target + ".part") {
        QFile::remove(m_target);
        // It holds the user's words and the crashed program's memory; a part left by an earlier run keeps its own
        // permissions on opening, so they are set again.
        m_open =
            m_file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
            m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ~PendingPayloadFile() {
        if (m_file.isOpen()) m_file.close();
        QFile::remove(m_file.fileName());
    }
    PendingPayloadFile(const PendingPayloadFile&) = delete;
    PendingPayloadFile& operator=(const PendingPayloadFile&) = delete;

    bool isOpen() const { return m_open; }
    QFile& file() { return m_file; }

    /// Gives the written file the payload's name; a failed write or flush leaves no payload at all.
    void commit() {
        if (!m_file.flush()) return;
        m_file.close();
        if (m_file.error() != QFileDevice::NoError) return;
        std::error_code error;
        std::filesystem::rename(m_file.fileName().toStdString(), m_target.toStdString(), error);
    }

private:
    QString m_target;
    QFile m_file;
    bool m_open = false;
};

bool writeAll(QFile& file, const char* data, qsizetype size) {
    return file.write(data, size) == size;
}

bool writeBase64(QFile& file, const QByteArray& bytes) {
    for (qsizetype start = 0; start < bytes.size(); start += kEncodePiece) {
        const qsizetype length = std::min(kEncodePiece, bytes.size() - start);
        const QByteArray encoded = QByteArray::fromRawData(bytes.constData() + start, length).toBase64();
        if (!writeAll(file, encoded.constData(), encoded.size())) return false;
    }
    return true;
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
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return {};
    const qint64 length = file.size();

    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
    // Nothing is reserved ahead: the bound for a dump of gigabytes would be claimed before a byte is compressed.
    QByteArray result = lengthPrefix(length);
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
    PendingPayloadFile pending(folder);
    if (!pending.isOpen()) return;
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), payload);
    if (writeAll(pending.file(), text.data(), qsizetype(text.size()))) pending.commit();
}

void writePayloadWithAttachment(Json::Value payload, const QString& name, const QString& path, const QString& folder) {
    if (!QFileInfo(folder).isDir()) return;
    const QByteArray compressed = compressFile(path);
    if (compressed.isEmpty()) return writePayload(payload, folder);

    // The document is written with a stand-in for the attachment, which is then replaced by the encoded bytes. Base64
    // needs no escaping in JSON, so the file is what the writer would give with the text in place.
    std::string marker;
    std::string text;
    size_t at = std::string::npos;
    do {
        marker = '"' + QUuid::createUuid().toString(QUuid::Id128).toStdString() + '"';
        payload["attachments"][name.toStdString()] = marker.substr(1, marker.size() - 2);
        text = Json::writeString(Json::StreamWriterBuilder(), payload);
        at = text.find(marker);
    } while (at == std::string::npos || text.find(marker, at + 1) != std::string::npos);

    PendingPayloadFile pending(folder);
    if (!pending.isOpen()) return;
    QFile& file = pending.file();
    const size_t rest = at + marker.size() - 1;
    if (writeAll(file, text.data(), qsizetype(at + 1)) && writeBase64(file, compressed) &&
        writeAll(file, text.data() + rest, qsizetype(text.size() - rest)))
        pending.commit();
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

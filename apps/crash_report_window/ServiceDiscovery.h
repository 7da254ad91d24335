#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <vector>

namespace Gvo {

class StreamLogger;

/// The network library's logger: text written to a `StreamLogger` reaches the sink as one message when the stream
/// logger goes, provided the text is not empty and a sink is set.
class Logger {
public:
    enum class LogSeverity { Info = 0, Debug = 1, Warning = 2, Error = 3 };
    using Sink = std::function<void(LogSeverity, const QByteArray& category, const QByteArray& message)>;

    static StreamLogger log(LogSeverity severity, const QByteArray& category);
    static void setSink(Sink sink);
};

/// Collects one message for the logger's sink.
class StreamLogger {
public:
    StreamLogger(Logger::LogSeverity severity, QByteArray category)
        : m_severity(severity), m_category(std::move(category)) {}
    ~StreamLogger();
    StreamLogger(const StreamLogger&) = delete;
    StreamLogger& operator=(const StreamLogger&) = delete;

    StreamLogger& operator<<(const QString& text) {
        m_text += text;
        return *this;
    }

private:
    Logger::LogSeverity m_severity;
    QByteArray m_category;
    QString m_text;
};

inline StreamLogger Logger::log(LogSeverity severity, const QByteArray& category) {
    return {severity, category};
}

namespace NetUtils {

/// A service that a host of the local network announces.
struct OvmpService {
    QString name;
    quint32 port = 0;
    QString address;

    bool operator==(const OvmpService&) const = default;
};

size_t qHash(const OvmpService& service, size_t seed = 0);

/// Announces this process's services to a multicast group and learns those that other hosts announce. The crash
/// window links it and never creates one. Main thread.
class OvmpManager : public QObject {
    Q_OBJECT
public:
    struct Endpoint {
        QHostAddress listen = QHostAddress(QStringLiteral("0.0.0.0"));
        quint16 port = 19100;
        /// Null to listen without joining a group, on a loopback address.
        QHostAddress group = QHostAddress(QStringLiteral("239.255.255.237"));
        /// Where announcements go: the group, unless given.
        QHostAddress announceTo;
    };
    using Provider = std::function<QSet<OvmpService>()>;

    OvmpManager();
    explicit OvmpManager(const Endpoint& endpoint);
    ~OvmpManager() override;

    void declareService(const QString& name, quint32 port);
    void addProvider(Provider provider);
    QSet<OvmpService> knownServices() const;
    int declareInterval() const;

signals:
    void servicesChanged();

private:
    class Impl_;
    std::unique_ptr<Impl_> m_impl;
};

/// The announcement of `services`: a JSON array of {"name", "port"} in order.
QByteArray announcementDatagram(const std::vector<std::pair<QByteArray, quint32>>& services);
/// A socket for one announcement, whose datagrams to the group cross up to 32 routers.
std::unique_ptr<QUdpSocket> openAnnouncementSocket();

} // namespace NetUtils
} // namespace Gvo

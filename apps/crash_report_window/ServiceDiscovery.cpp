/*
 * Finds services on the local network by exchanging JSON datagrams over UDP, and carries the
 * logger that reports a failed bind. One long-lived socket listens and fills the set of known
 * services, while each announcement goes out through a short-lived socket of its own. Two timers
 * drive the rest: one announces at growing intervals, the other drops the services that the
 * providers return. Newly learned services raise servicesChanged and bring the announcements back
 * to their shortest interval.
 */
#include "apps/crash_report_window/ServiceDiscovery.h"

#include "apps/crash_report_window/NetUtils.h"

#include <json/writer.h>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QVariant>
#include <cmath>
#include <sstream>

namespace Gvo {

namespace {

// A function-local static is built on first use, so a sink can be set or read even while other
// statics are still being initialised.
Logger::Sink& sink() {
    static Logger::Sink instance;
    return instance;
}

constexpr int kFirstDeclareInterval = 2000;
constexpr int kLongestDeclareInterval = 600000;
constexpr int kDeclareGrowth = 3;
constexpr int kCollectInterval = 1000;
constexpr int kMulticastTimeToLive = 32;

// JSON numbers may arrive as doubles: 80 and 80.0 pass, while 80.5, -1 and 4294967296 do not. The
// range is that of quint32, which keeps the later cast defined.
bool fitsPort(const Json::Value& port) {
    if (port.isUInt()) return true;
    return port.isDouble() && port.asDouble() >= 0 && port.asDouble() <= 4294967295.0 &&
           port.asDouble() == std::floor(port.asDouble());
}

} // namespace

StreamLogger::~StreamLogger() {
    // The sink runs inside the destructor, so a temporary from Logger::log delivers its message at
    // the end of the full statement.
    if (!m_text.isEmpty() && sink()) sink()(m_severity, m_category, m_text.toUtf8());
}

void Logger::setSink(Sink newSink) {
    sink() = std::move(newSink);
}

namespace NetUtils {

size_t qHash(const OvmpService& service, size_t seed) {
    // The same three fields decide equality, so equal services hash alike, and one name and port
    // announced by two hosts stays two entries.
    return ::qHashMulti(seed, service.port, service.name.toUtf8(), service.address.toUtf8());
}

QByteArray announcementDatagram(const std::vector<std::pair<QByteArray, quint32>>& services) {
    Json::Value array(Json::arrayValue);
    for (const auto& [name, port] : services) {
        Json::Value entry(Json::objectValue);
        entry["name"] = name.toStdString();
        entry["port"] = Json::UInt(port);
        array.append(entry);
    }
    return QByteArray::fromStdString((std::ostringstream() << array).str());
}

std::unique_ptr<QUdpSocket> openAnnouncementSocket() {
    auto socket = std::make_unique<QUdpSocket>();
    // Options set before the socket exists are dropped, so it is bound first, to any free port.
    socket->bind(QHostAddress::AnyIPv4, 0);
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, kMulticastTimeToLive);
    return socket;
}

class OvmpManager::Impl_ : public QObject {
public:
    Impl_(OvmpManager& manager, const Endpoint& endpoint) : m_manager(manager), m_endpoint(endpoint) {
        // A failed bind is only logged: the timers still start, and announcements can still go out
        // because they use another socket. Sharing the address lets other processes listen on the
        // same port.
        if (!m_socket.bind(endpoint.listen, endpoint.port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            Logger::log(Logger::LogSeverity::Warning, "Ovmp") << "Couldn't connect to listen socket!";
        if (!endpoint.group.isNull()) m_socket.joinMulticastGroup(endpoint.group);
        connect(&m_socket, &QUdpSocket::readyRead, this, &Impl_::processDatagrams_);
        connect(&m_declareTimer, &QTimer::timeout, this, &Impl_::onDeclareTimer_);
        m_declareTimer.start(kFirstDeclareInterval);
        connect(&m_collectTimer, &QTimer::timeout, this, &Impl_::onCollectTimer_);
        m_collectTimer.start(kCollectInterval);
    }

    void onCollectTimer_() {
        for (const Provider& provider : m_providers)
            for (const OvmpService& service : provider())
                m_known.remove(service);
    }

    void onDeclareTimer_() {
        // With nothing declared the interval does not grow, so the first real announcement still
        // comes at the short pace.
        if (m_declared.empty()) return;
        const std::unique_ptr<QUdpSocket> socket = openAnnouncementSocket();
        const QHostAddress target = m_endpoint.announceTo.isNull() ? m_endpoint.group : m_endpoint.announceTo;
        socket->writeDatagram(announcementDatagram(m_declared), target, m_endpoint.port);
        // The interval runs 2, 6, 18, 54, 162 and 486 seconds, then stays at 600. The cap also
        // keeps the multiplication far from overflowing an int.
        m_declareTimer.setInterval(std::min(m_declareTimer.interval() * kDeclareGrowth, kLongestDeclareInterval));
    }

    void processDatagrams_() {
        const QList<QHostAddress> own = QNetworkInterface::allAddresses();
        bool changed = false;
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            // Our own announcements may come back through the group. The test is by address, so
            // those of other processes on this machine are skipped as well.
            if (own.contains(datagram.senderAddress())) continue;
            const Json::Value services = parseJson(datagram.data());
            if (!services.isArray()) continue;
            for (const Json::Value& entry : services) {
                // A bad entry is skipped alone and the rest of its array still counts. The object
                // check must come first, since [] with a key fails on other types.
                if (!entry.isObject() || !entry["name"].isString() || !fitsPort(entry["port"])) continue;
                // The address is taken from the datagram's sender, not from its content.
                const OvmpService service{QString::fromStdString(entry["name"].asString()),
                                          quint32(entry["port"].asDouble()), datagram.senderAddress().toString()};
                if (!m_known.contains(service)) changed = true;
                m_known.insert(service);
            }
        }
        // The signal waits until the socket is drained, so a burst of datagrams emits it once.
        // Resetting the interval lets a host that has just appeared hear from this one within
        // about two seconds.
        if (changed) {
            emit m_manager.servicesChanged();
            m_declareTimer.setInterval(kFirstDeclareInterval);
        }
    }

    OvmpManager& m_manager;
    Endpoint m_endpoint;
    QTimer m_declareTimer;
    QTimer m_collectTimer;
    std::vector<std::pair<QByteArray, quint32>> m_declared;
    std::vector<Provider> m_providers;
    QSet<OvmpService> m_known;
    QUdpSocket m_socket;
};

OvmpManager::OvmpManager() : OvmpManager(Endpoint{}) {}

OvmpManager::OvmpManager(const Endpoint& endpoint) : m_impl(std::make_unique<Impl_>(*this, endpoint)) {}

// The destructor is defined here because the header only declares Impl_, and unique_ptr needs the
// complete type to delete it.
OvmpManager::~OvmpManager() {
    m_impl.reset();
}

void OvmpManager::declareService(const QString& name, quint32 port) {
    // Nothing is sent at once: the entry joins the list that the next tick of the declare timer
    // announces, and declaring it twice lists it twice.
    m_impl->m_declared.emplace_back(name.toUtf8(), port);
}

void OvmpManager::addProvider(Provider provider) {
    m_impl->m_providers.push_back(std::move(provider));
}

QSet<OvmpService> OvmpManager::knownServices() const {
    // The caller gets a snapshot that later datagrams do not change.
    return m_impl->m_known;
}

int OvmpManager::declareInterval() const {
    return m_impl->m_declareTimer.interval();
}

} // namespace NetUtils
} // namespace Gvo

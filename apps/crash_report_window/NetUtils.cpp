#include "apps/crash_report_window/NetUtils.h"

#include "apps/crash_report_window/ServiceDiscovery.h"

#include <json/reader.h>
#include <json/writer.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <sstream>

namespace Gvo::NetUtils {

namespace {

NetworkContext* g_context = nullptr;

class ProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override { return systemProxyForQuery(query); }
};

class DummyCookieJar final : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    bool insertCookie(const QNetworkCookie&) override { return false; }
    bool updateCookie(const QNetworkCookie&) override { return false; }
    bool deleteCookie(const QNetworkCookie&) override { return false; }

protected:
    bool validateCookie(const QNetworkCookie&, const QUrl&) const override { return false; }
};

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

int percentOf(qint64 part, qint64 total) {
    return total > 0 ? int(part * 100 / total) : -1;
}

} // namespace

NetworkContext::NetworkContext() {
    qRegisterMetaType<JsonVal>("JsonVal");
    qRegisterMetaType<OvmpService>("OvmpService");
    QNetworkProxyFactory::setApplicationProxyFactory(new ProxyFactory);
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_manager->setCookieJar(new DummyCookieJar);
    // Each redirect is judged in `send`: only one to the same origin is followed.
    m_manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    g_context = this;
}

NetworkContext::~NetworkContext() {
    g_context = nullptr;
}

NetworkContext* NetworkContext::current() {
    return g_context;
}

HttpRequest::HttpRequest(const QString& url, QObject* parent) : QObject(parent), m_url(QUrl(url, QUrl::TolerantMode)) {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::setUserAgent(const QString& agent) {
    setHeader("User-Agent", agent.toUtf8());
}

void HttpRequest::setBasicAuthorization(const QString& user, const QString& password, const QByteArray& header) {
    setHeader(header, "Basic " + (user + ':' + password).toUtf8().toBase64());
}

QNetworkRequest HttpRequest::buildRequest(int timeoutMs) {
    if (timeoutMs >= 1) {
        m_cancelTimer = std::make_unique<QTimer>();
        m_cancelTimer->setSingleShot(true);
        m_cancelTimer->setInterval(timeoutMs);
        connect(m_cancelTimer.get(), &QTimer::timeout, this, &HttpRequest::onTimeout);
        m_cancelTimer->start();
    }
    m_body.clear();
    QNetworkRequest request(m_url);
    for (const auto& [name, value] : m_headers)
        request.setRawHeader(name, value);
    return request;
}

std::pair<QNetworkRequest, QByteArray> HttpRequest::prepareJsonPost(const JsonVal& payload, int timeoutMs) {
    QByteArray body = QByteArray::fromStdString((std::ostringstream() << payload).str());
    QNetworkRequest request = buildRequest(timeoutMs);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    return {std::move(request), std::move(body)};
}

void HttpRequest::send(const JsonVal& payload, int timeoutMs, const Issue& issue) {
    const auto [request, body] = prepareJsonPost(payload, timeoutMs);
    QNetworkReply* reply = issue(NetworkContext::current()->manager(), request, body);
    m_reply = reply;
    const QUrl origin = m_url;
    m_redirectRefused = false;
    m_replyTooLong = false;
    connect(reply, &QNetworkReply::redirected, this, [this, reply, origin](const QUrl& target) {
        if (sameOrigin(origin, reply->url().resolved(target))) {
            emit reply->redirectAllowed();
        } else {
            m_redirectRefused = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        m_uploadPercent = percentOf(sent, total);
        emit uploadProgressed(m_uploadPercent);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (received > kLongestReplyBytes || total > kLongestReplyBytes) {
            m_replyTooLong = true;
            reply->abort();
            return;
        }
        m_downloadPercent = percentOf(received, total);
        emit downloadProgressed(m_downloadPercent);
    });
    connect(reply, &QNetworkReply::finished, this, &HttpRequest::onReplyFinished);
}

QNetworkReply* HttpRequest::postBody(QNetworkAccessManager& manager, const QNetworkRequest& request,
                                     const QByteArray& body) {
    auto* device = new QBuffer;
    device->setData(body);
    device->open(QIODevice::ReadOnly);
    QNetworkReply* reply = manager.post(request, device);
    device->setParent(reply);
    return reply;
}

void HttpRequest::onReplyFinished() {
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (m_cancelTimer) {
        if (!m_cancelTimer->isActive()) return;
        m_cancelTimer.reset();
    }
    if (!reply || reply != m_reply) return;
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_error = reply->error();
    m_errorText = reply->errorString();
    m_body = reply->isOpen() ? reply->readAll() : QByteArray();
    // Whatever the refused redirect carried is no answer of the service, nor is the start of a reply cut off.
    if (m_redirectRefused || m_replyTooLong) m_body.clear();
    m_uploadPercent = m_downloadPercent = 100;
    emit done(m_body);
}

void HttpRequest::onTimeout() {
    m_status = 0;
    m_error = kTimedOutError;
    m_errorText = tr("The HTTP request took too long to complete so it was cancelled.");
    m_reply = nullptr;
    emit done(m_body);
}

QByteArray HttpRequest::waitForReply(int timeoutMs) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (m_reply && m_reply->isRunning()) {
        connect(m_reply.data(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(this, &HttpRequest::done, &loop, &QEventLoop::quit);
        if (timeoutMs > 0) timer.start(timeoutMs);
        loop.exec();
    }
    // A wait that ran out leaves the reply running; its late finish must not change what the caller was told.
    if (timeoutMs > 0 && !timer.isActive() && m_reply && m_reply->isRunning()) {
        m_reply->abort();
        return {};
    }
    return m_body;
}

HttpJsonRequest::HttpJsonRequest(const QString& url, QObject* parent) : HttpRequest(url, parent) {
    connect(this, qOverload<const QByteArray&>(&HttpRequest::done), this, &HttpJsonRequest::finished_);
    setHeader("Accept", "application/json");
}

JsonVal HttpJsonRequest::post(const JsonVal& payload, int timeoutMs) {
    send(payload, 0, &HttpRequest::postBody);
    return parseJson(waitForReply(timeoutMs));
}

void HttpJsonRequest::finished_(const QByteArray& response) {
    emit done(parseJson(response));
}

JsonVal parseJson(const QByteArray& bytes) {
    JsonVal value;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    std::string errors;
    reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &value, &errors);
    return value;
}

} // namespace Gvo::NetUtils

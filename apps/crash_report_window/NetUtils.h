#pragma once

#include <json/value.h>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

namespace Gvo::NetUtils {

using JsonVal = Json::Value;

/// The network error of a request that its own time-out cancelled.
inline constexpr int kTimedOutError = 19999;

/// The most bytes of a reply body that a request keeps: the services answer with a small JSON object, and a reply that
/// grows past this is cancelled and gives an empty body.
inline constexpr qint64 kLongestReplyBytes = qint64(1) << 20;

/// The process's one network access manager: system proxies, no cookies, and redirects followed only within the same
/// scheme, host and port, so that credentials never travel to another server. At most one exists. Main thread.
class NetworkContext {
public:
    NetworkContext();
    ~NetworkContext();
    NetworkContext(const NetworkContext&) = delete;
    NetworkContext& operator=(const NetworkContext&) = delete;

    QNetworkAccessManager& manager() { return *m_manager; }
    /// Null when there is none.
    static NetworkContext* current();

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

/// One HTTP request, driven synchronously with `send` and `waitForReply`. Main thread; the network context must exist
/// from `send` until the wait ends.
class HttpRequest : public QObject {
    Q_OBJECT
public:
    using Issue = std::function<QNetworkReply*(QNetworkAccessManager&, const QNetworkRequest&, const QByteArray&)>;

    explicit HttpRequest(const QString& url, QObject* parent = nullptr);
    ~HttpRequest() override;

    void setHeader(const QByteArray& name, const QByteArray& value) { m_headers[name] = value; }
    void setUserAgent(const QString& agent);
    void setBasicAuthorization(const QString& user, const QString& password,
                               const QByteArray& header = "Authorization");

    /// Sends `payload` as JSON. With a positive time-out the request reports `kTimedOutError` and an empty body when
    /// it has not finished by then.
    void send(const JsonVal& payload, int timeoutMs, const Issue& issue);
    /// Runs a local event loop until the reply finishes or, when positive, the time-out passes; returns the body.
    QByteArray waitForReply(int timeoutMs);

    /// Issues an HTTP POST of `body`.
    static QNetworkReply* postBody(QNetworkAccessManager& manager, const QNetworkRequest& request,
                                   const QByteArray& body);

    int status() const { return m_status; }
    int error() const { return m_error; }
    const QString& errorText() const { return m_errorText; }
    int uploadPercent() const { return m_uploadPercent; }
    int downloadPercent() const { return m_downloadPercent; }
    const std::map<QByteArray, QByteArray>& headers() const { return m_headers; }

signals:
    void done(const QByteArray& res);
    void uploadProgressed(int percentage);
    void downloadProgressed(int percentage);

private slots:
    void onReplyFinished();
    void onTimeout();

private:
    QNetworkRequest buildRequest(int timeoutMs);
    /// The JSON body of `payload` and the request that carries it, with its type and length.
    std::pair<QNetworkRequest, QByteArray> prepareJsonPost(const JsonVal& payload, int timeoutMs);

    QUrl m_url;
    QPointer<QNetworkReply> m_reply;
    std::map<QByteArray, QByteArray> m_headers;
    QByteArray m_body;
    int m_status = 0;
    int m_error = 0;
    QString m_errorText;
    int m_uploadPercent = 0;
    int m_downloadPercent = 0;
    std::unique_ptr<QTimer> m_cancelTimer;
    bool m_redirectRefused = false;
    bool m_replyTooLong = false;
};

/// A request that sends and receives JSON.
class HttpJsonRequest : public HttpRequest {
    Q_OBJECT
public:
    explicit HttpJsonRequest(const QString& url, QObject* parent = nullptr);

    /// Posts `payload` and waits at most `timeoutMs` (none when 0) for the reply, parsed.
    JsonVal post(const JsonVal& payload, int timeoutMs);

signals:
    void done(const Gvo::NetUtils::JsonVal& res);

private slots:
    void finished_(const QByteArray& response);
};

/// What jsoncpp reads of `bytes`; errors are not reported, so a body that breaks off gives what came before the break,
/// and nothing at all gives null.
JsonVal parseJson(const QByteArray& bytes);

} // namespace Gvo::NetUtils

Q_DECLARE_METATYPE(Gvo::NetUtils::JsonVal)

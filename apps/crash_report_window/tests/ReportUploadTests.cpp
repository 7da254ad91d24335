/*
 * Checks how a stored crash payload becomes an authenticated HTTP POST, and how services are
 * announced and heard over UDP, with real sockets on the loopback interface. The settings file is
 * written once, before the tests, and an environment variable points the upload code to it. The
 * tests share one HTTP server, so a test that posts sets the server's rules first and then reads
 * back the recorded requests. Tests that expect no request, or exactly one, compare counts from
 * before and after, because other tests post to the same path.
 */
#include "LoopbackServer.h"
#include "apps/crash_report_window/NetUtils.h"
#include "apps/crash_report_window/Payload.h"
#include "apps/crash_report_window/ReportUpload.h"
#include "apps/crash_report_window/ServiceDiscovery.h"
#include "apps/crash_report_window/WindowSettings.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

using namespace Gvo;
using namespace Gvo::NetUtils;

namespace {

constexpr const char* kKey = "Fw7kq2Lm9Xz4Rt";

// The body must sit inside the rules as a JSON string literal. Wrapping it in a one-element array
// lets Qt do the escaping, and cutting the first and last character removes the brackets: {"a": 1}
// becomes ["{\"a\": 1}"] and then "{\"a\": 1}". This also works for bodies that are empty or not
// JSON.
QByteArray successRule(const char* body) {
    return QByteArray(R"([{"method": "POST", "path": "/api/crash/v2", "fault": {"status": 200, "body": )") +
           QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + "}}]";
}

// The description is what makes this payload fit to send. A payload with neither a description nor
// an email address is refused before any request.
Json::Value describedPayload() {
    Json::Value payload(Json::objectValue);
    payload["product"] = "formwell";
    payload["desc"] = "it crashed";
    return payload;
}

} // namespace

class ReportUploadTests : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    LoopbackServer m_server;

    // The text is still buffered when the variable is set and reaches the disk when the file
    // object is destroyed on return, so the settings must not be read inside this function.
    void useSettings(const QString& bugReportAddress) {
        const QString path = m_folder.filePath("window.ini");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QString("[General]\ncrashPagesAddress=https://crashes.example.test/\nbugReportAddress=%1\n"
                           "reportKey=%2\n")
                       .arg(bugReportAddress, kKey)
                       .toUtf8());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv(WindowSettings::kSettingsVariable, path.toUtf8());
    }

    // Gives an empty object when nothing was posted, so the lookups that follow yield empty
    // strings and a comparison fails instead of reading past an empty array.
    QJsonObject lastPost() {
        const QJsonArray posts = m_server.requestsTo("/api/crash/v2");
        return posts.isEmpty() ? QJsonObject() : posts.last().toObject();
    }

private slots:
    // Qt Test runs this before the other tests and skips them all if it fails, so none of them
    // runs without a listening server or without settings.
    void initTestCase() {
        QVERIFY(m_server.port() != 0);
        useSettings(m_server.url(""));
    }

    void theStoredPayloadIsPostedWithTheCrashLinkAndFreshCredentials() {
        QVERIFY(windowSettings().reportKey == kKey);
        QTemporaryDir pending;
        Json::Value payload = describedPayload();
        payload["email"] = "ana@example.com";
        writePayload(payload, pending.path());
        m_server.setRules(successRule(R"({"success": true})"));

        QStringList users;
        // The same stored payload is uploaded twice, which shows that an upload leaves it in
        // place. The empty id keeps its colon and slash: the link then ends in "formwell:/".
        for (const QString& reportId : {"r-42", ""}) {
            QVERIFY(uploadPendingPayload(pending.path(), reportId));
            const QJsonObject request = lastPost();
            const QJsonObject headers = request["headers"].toObject();
            QCOMPARE(headers["User-Agent"].toString(), "Grivola");
            QCOMPARE(headers["Accept"].toString(), "application/json");
            QCOMPARE(headers["Content-Type"].toString(), "application/json");
            const QJsonObject body = QJsonDocument::fromJson(request["body"].toString().toLatin1()).object();
            QCOMPARE(body["crash_link"].toString(), "https://crashes.example.test/discover/formwell:" + reportId + "/");
            QCOMPARE(body["desc"].toString(), "it crashed");

            const QString authorization = headers["Authorization"].toString();
            QVERIFY(authorization.startsWith("Basic "));
            // The header holds base64 of "user:password". Everything after the first colon is the
            // password, and the user contains no colon, so the split is unambiguous.
            const QString credentials = QString::fromUtf8(QByteArray::fromBase64(authorization.mid(6).toLatin1()));
            const QString user = credentials.section(':', 0, 0);
            const QString password = credentials.section(':', 1);
            // A braced UUID has 32 hex digits, 4 hyphens and 2 braces, which makes 38 characters.
            QCOMPARE(user.size(), 38);
            QVERIFY(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                        .match(user)
                        .hasMatch());
            // The password is the base64 form of the MD5 digest of key, user and key again, in
            // that order. The user is part of the digest, so a new user also means a new password.
            const QByteArray expected =
                QCryptographicHash::hash(QByteArray(kKey) + user.toUtf8() + kKey, QCryptographicHash::Md5).toBase64();
            QCOMPARE(password.toLatin1(), expected);
            users << user;
        }
        // Two uploads of one payload must not share a user: credentials are made for each post,
        // not once per payload or process.
        QVERIFY(users[0] != users[1]);
        // The link is added only to what is sent. Were it written back, the stored payload would
        // carry the link of an earlier report id.
        QVERIFY(!readPayload(pending.path()).isMember("crash_link"));
    }

    // The value must be a JSON boolean: the number 1 and the text "true" do not count, nor does a
    // reply that is no object. The last case lacks its closing brace and still succeeds, because
    // the parser keeps the members it read before the break.
    void onlyTheBooleanTrueCountsAsSuccess() {
        const struct {
            const char* reply;
            bool success;
        } cases[] = {{R"({"success": true})", true},
                     {R"({"success": 1})", false},
                     {R"({"success": "true"})", false},
                     {R"({"ok": true})", false},
                     {R"([true])", false},
                     {"<html>busy</html>", false},
                     {"", false},
                     {R"({"success": true)", true}};
        for (const auto& [reply, success] : cases) {
            m_server.setRules(successRule(reply));
            QVERIFY2(postCrashReport(describedPayload(), m_server.url("/api/crash/v2")) == success, reply);
        }
    }

    // Either a description or an email address is enough, and without both nothing reaches the
    // server. A null payload and a folder with no stored payload fail the same way, and the final
    // post shows that the address alone suffices.
    void aPayloadWithoutDescriptionOrAddressIsNeverSent() {
        m_server.setRules("[]");
        const qsizetype before = m_server.requestsTo("/api/crash/v2").size();
        Json::Value payload(Json::objectValue);
        payload["product"] = "formwell";
        QVERIFY(!postCrashReport(payload, m_server.url("/api/crash/v2")));
        QVERIFY(!postCrashReport(Json::Value(), m_server.url("/api/crash/v2")));
        QTemporaryDir empty;
        QVERIFY(!uploadPendingPayload(empty.path(), "r"));
        QCOMPARE(m_server.requestsTo("/api/crash/v2").size(), before);

        payload["email"] = "ana@example.com";
        m_server.setRules(successRule(R"({"success": true})"));
        QVERIFY(postCrashReport(payload, m_server.url("/api/crash/v2")));
    }

    // An object or an array as the product must not break the upload. The product's place in the
    // link stays empty while the colon and the report id remain, giving "discover/:r-7/".
    void aStoredProductThatIsNotTextLeavesTheLinkWithoutOne() {
        m_server.setRules(successRule(R"({"success": true})"));
        for (const char* product : {R"({"name": "formwell"})", R"(["formwell"])"}) {
            QTemporaryDir pending;
            QFile file(pending.filePath("payload.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(R"({"desc": "it crashed", "product": )") + product + "}");
            // Closing flushes the text, so the upload that follows reads the whole payload.
            file.close();
            QVERIFY2(uploadPendingPayload(pending.path(), "r-7"), product);
            const QJsonObject body = QJsonDocument::fromJson(lastPost()["body"].toString().toLatin1()).object();
            QCOMPARE(body["crash_link"].toString(), "https://crashes.example.test/discover/:r-7/");
        }
    }

    // The refused endpoints are a host name over plain HTTP, a scheme other than HTTP and an empty
    // address. The last post uses the same server and rule and succeeds, so the refusals come from
    // the endpoint and not from the server.
    void aPostInTheClearGoesOnlyToThisMachine() {
        m_server.setRules(successRule(R"({"success": true})"));
        const qsizetype before = m_server.requestsTo("/api/crash/v2").size();
        // A name is not an address of this machine, even when it resolves to one.
        for (const QString& base : {QString("http://localhost:%1"), QString("ftp://127.0.0.1:%1"), QString()}) {
            const QString endpoint = base.isEmpty() ? base : base.arg(m_server.port()) + "/api/crash/v2";
            QVERIFY2(!postCrashReport(describedPayload(), endpoint), qPrintable(endpoint));
        }
        QCOMPARE(m_server.requestsTo("/api/crash/v2").size(), before);
        QVERIFY(postCrashReport(describedPayload(), m_server.url("/api/crash/v2")));
    }

    // Status 307 asks the client to repeat the same method and body at the new place, so following
    // it would hand the payload and the credentials to the other host. The empty log of the second
    // server shows that no request went there at all.
    void aRedirectToAnotherHostFailsThePostWithoutCredentials() {
        LoopbackServer elsewhere;
        const QString target = QString("http://localhost:%1/api/crash/v2").arg(elsewhere.port());
        const QJsonObject away{{"method", "POST"},
                               {"path", "/api/crash/v2"},
                               {"fault", QJsonObject{{"redirect", target}, {"redirect_status", 307}}}};
        m_server.setRules(QJsonDocument(QJsonArray{away}).toJson());
        elsewhere.setRules(successRule(R"({"success": true})"));
        QVERIFY(!postCrashReport(describedPayload(), m_server.url("/api/crash/v2")));
        QVERIFY(elsewhere.log().isEmpty());

        // A redirect within the same host is followed. It leads back to the same path, so the
        // count of 1 is needed: the first request uses this rule up and the repeated one gets the
        // answer below.
        const QJsonObject sameHost{
            {"method", "POST"},
            {"path", "/api/crash/v2"},
            {"count", 1},
            {"fault", QJsonObject{{"redirect", "/api/crash/v2?again"}, {"redirect_status", 307}}}};
        const QJsonObject answer{{"method", "POST"},
                                 {"path", "/api/crash/v2"},
                                 {"fault", QJsonObject{{"status", 200}, {"body", R"({"success": true})"}}}};
        m_server.setRules(QJsonDocument(QJsonArray{sameHost, answer}).toJson());
        QVERIFY(postCrashReport(describedPayload(), m_server.url("/api/crash/v2")));
    }

    // The bound is 500 ms here to keep the test short, and the check at 5000 ms leaves room for a
    // slow machine. The constant is compared separately, since this call does not use it.
    void aServiceThatNeverAnswersFailsThePostAtTheBound() {
        m_server.setRules(R"([{"method": "POST", "path": "/api/crash/v2", "fault": {"hang": true}}])");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!postCrashReport(describedPayload(), m_server.url("/api/crash/v2"), 500));
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(kPostReplyBoundMs, 60000);
    }

    void aReplyThatNeverEndsFailsThePostOnceItOutgrowsAnyAnswer() {
        // The service streams a body without end: the post fails long before its bound, holding no more than the
        // longest answer that it takes.
        m_server.setRules(R"([{"method": "POST", "path": "/api/crash/v2", "fault": {"endless": true}}])");
        const qsizetype before = m_server.requestsTo("/api/crash/v2").size();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!postCrashReport(describedPayload(), m_server.url("/api/crash/v2"), 60'000));
        // Ending in under half of the 60 s bound shows that the size of the reply stopped the
        // post, not the time.
        QVERIFY2(clock.elapsed() < 30'000, QByteArray::number(clock.elapsed()));
        // Exactly one more request means that the failed post is not tried again.
        QCOMPARE(m_server.requestsTo("/api/crash/v2").size(), before + 1);
    }

    // The limit of 200 ms is over before the delayed answer comes. The late body must not show up
    // in the result, the status stays 0 because no answer arrived, and the signal fires exactly
    // once.
    void aRequestsOwnTimeOutReportsItsErrorWithAnEmptyBody() {
        m_server.setRules(R"([{"method": "POST", "path": "/slow", "fault": {"delay": 3, "body": "late"}}])");
        NetworkContext context;
        HttpRequest request(m_server.url("/slow"));
        // The spy is attached before sending, so it cannot miss the signal.
        QSignalSpy done(&request, &HttpRequest::done);
        request.send(Json::Value(Json::objectValue), 200, &HttpRequest::postBody);
        const QByteArray body = request.waitForReply(0);
        QVERIFY(body.isEmpty());
        QCOMPARE(request.error(), kTimedOutError);
        QCOMPARE(request.status(), 0);
        QVERIFY(!request.errorText().isEmpty());
        QCOMPARE(done.size(), 1);
    }

    void headersAreSetOnceAndAFinishedRequestReportsFullProgress() {
        m_server.setRules("[]");
        NetworkContext context;
        HttpJsonRequest request(m_server.url("/echo"));
        request.setUserAgent("first");
        request.setUserAgent("second");
        const Json::Value reply = request.post(describedPayload(), 5000);
        QCOMPARE(reply["path"].asString(), std::string("/echo"));
        QCOMPARE(request.uploadPercent(), 100);
        QCOMPARE(request.downloadPercent(), 100);
        QCOMPARE(request.status(), 200);
        // The list holds every header as a name and value pair, duplicates included. The plain
        // headers object has one value per name and could not show that a header was sent twice.
        const QJsonArray headerList = lastPostTo("/echo")["header_list"].toArray();
        int agents = 0;
        for (const QJsonValue& header : headerList)
            if (header[0].toString() == "User-Agent") {
                ++agents;
                QCOMPARE(header[1].toString(), "second");
            }
        // Fails for a doubled header and also for a missing one, which the loop alone would let
        // pass.
        QCOMPARE(agents, 1);
    }

    // Empty text gives null, while text cut off inside a member gives an object with the members
    // before it. This is why a truncated reply can still count as a success.
    void brokenOffJsonKeepsWhatCameBefore() {
        QVERIFY(parseJson("").isNull());
        const Json::Value partial = parseJson(R"({"success": true, "id": )");
        QVERIFY(partial.isObject());
        QCOMPARE(partial["success"].asBool(), true);
        // An MD5 digest is 16 bytes, and base64 turns 16 bytes into 24 characters.
        QCOMPARE(makeReportAuthorization("{u}", "k").size(), 24);
    }

    void announcementsFromOtherHostsAreLearnedOnce() {
        // Binding to port 0 makes the system pick a free port. The probe must be closed before the
        // manager is built, or the manager could not listen there.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        const quint16 port = probe.localPort();
        probe.close();
        OvmpManager manager({.listen = QHostAddress::LocalHost, .port = port, .group = QHostAddress()});
        QSignalSpy changed(&manager, &OvmpManager::servicesChanged);

        // 127.0.0.2 is no address of an interface, so it stands for another host.
        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress("127.0.0.2"), 0));
        // Five entries, one service: 4000 and 4000.0 are the same port, so the second entry is a
        // duplicate. The others are dropped for a name that is not text, a negative port and an
        // element that is no object, without spoiling the valid entry.
        const QByteArray twice = R"([{"name": "sculpt", "port": 4000}, {"name": "sculpt", "port": 4000.0}, )"
                                 R"({"name": 3, "port": 1}, {"name": "bad", "port": -1}, "x"])";
        other.writeDatagram(twice, QHostAddress::LocalHost, port);
        QVERIFY(changed.wait(2000));
        QCOMPARE(manager.knownServices().size(), 1);
        // The announcement carries no address, so it is taken from the sender of the datagram.
        QCOMPARE(manager.knownServices().begin()->address, "127.0.0.2");

        other.writeDatagram(twice, QHostAddress::LocalHost, port);
        QUdpSocket own;
        own.writeDatagram(R"([{"name": "mine", "port": 1}])", QHostAddress::LocalHost, port);
        // There is no signal to wait for when nothing should happen, so a fixed time lets both
        // datagrams arrive before the counts are compared.
        QTest::qWait(300);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(manager.knownServices().size(), 1);

        const QJsonArray datagram = QJsonDocument::fromJson(announcementDatagram({{"a", 1}, {"b", 2}})).array();
        QCOMPARE(datagram.size(), 2);
        QCOMPARE(datagram[0]["name"].toString(), "a");
        QCOMPARE(datagram[1]["port"].toInt(), 2);
    }

    // The interval starts at 2000 ms, grows to 6000 ms while nothing new is heard, and falls back
    // to 2000 ms on a new service. The service declared here does not count as known: only the one
    // from the other address does.
    void announcementsSlowDownUntilANewServiceIsHeard() {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        const quint16 port = probe.localPort();
        probe.close();
        OvmpManager manager({.listen = QHostAddress::LocalHost,
                             .port = port,
                             .group = QHostAddress(),
                             .announceTo = QHostAddress::LocalHost});
        QCOMPARE(manager.declareInterval(), 2000);
        manager.declareService("sculpt", 4000);
        QTRY_COMPARE_WITH_TIMEOUT(manager.declareInterval(), 6000, 30000);

        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress("127.0.0.2"), 0));
        other.writeDatagram(R"([{"name": "paint", "port": 4001}])", QHostAddress::LocalHost, port);
        QTRY_COMPARE_WITH_TIMEOUT(manager.declareInterval(), 2000, 30000);
        QCOMPARE(manager.knownServices().size(), 1);
    }

    void announcementsCrossRoutersOfTheLocalNetwork() {
        // The option is lost on a socket that is not yet bound, and the datagram then leaves with a limit of 1.
        const std::unique_ptr<QUdpSocket> socket = openAnnouncementSocket();
        // Each router lowers the limit by one and drops the datagram at zero.
        QCOMPARE(socket->socketOption(QAbstractSocket::MulticastTtlOption).toInt(), 32);
    }

    void aListenPortThatIsTakenIsReportedAndTheManagerRunsOn() {
        QUdpSocket holder;
        // Sharing is refused so that the manager's bind to the same port really fails.
        QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
        struct Line {
            Logger::LogSeverity severity;
            QByteArray category, message;
        };
        std::vector<Line> logged;
        // The sink refers to the local vector, so it is removed before the vector goes. The inner
        // block destroys the manager first, while the sink can still take its messages.
        Logger::setSink([&](Logger::LogSeverity severity, const QByteArray& category, const QByteArray& message) {
            logged.push_back({severity, category, message});
        });
        {
            OvmpManager manager(
                {.listen = QHostAddress::LocalHost, .port = holder.localPort(), .group = QHostAddress()});
            QCOMPARE(logged.size(), size_t(1));
            QCOMPARE(int(logged[0].severity), 2);
            QCOMPARE(logged[0].category, QByteArray("Ovmp"));
            QCOMPARE(logged[0].message, QByteArray("Couldn't connect to listen socket!"));

            // Without its listening socket the manager still keeps its timers.
            int collections = 0;
            // The provider offers no service. It only counts its calls, which shows that the
            // manager goes on collecting.
            manager.addProvider([&] {
                ++collections;
                return QSet<OvmpService>();
            });
            QTRY_VERIFY_WITH_TIMEOUT(collections > 0, 30000);
        }
        Logger::setSink({});
    }

private:
    QJsonObject lastPostTo(const QString& path) {
        const QJsonArray requests = m_server.requestsTo(path);
        return requests.isEmpty() ? QJsonObject() : requests.last().toObject();
    }
};

QTEST_MAIN(ReportUploadTests)
#include "ReportUploadTests.moc"

/*
 * Runs a Python HTTP server as a child process and talks to its control pages over plain sockets,
 * so that a test can set rules for it and read back the requests it logged. The constructor blocks
 * until the server has printed its port; URLs and control requests are built from that port, and
 * the destructor ends the process.
 */
#pragma once

// The fault server of the shared test support, started on 127.0.0.1 for the window's tests, which link no test
// library of the rest.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

class LoopbackServer {
public:
    explicit LoopbackServer(const QStringList& extensions = {}) {
        QStringList arguments{FAULT_SERVER_SCRIPT};
        for (const QString& extension : extensions)
            arguments << "--extension" << extension;
        m_process.start("python3", arguments);
        m_process.waitForStarted();
        // The port comes in a line such as "PORT 40123", of which mid(5) leaves the number. After
        // ten seconds without output, or when the process ends, the loop gives up and the port
        // stays 0.
        while (m_port == 0 && m_process.waitForReadyRead(10'000)) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("PORT ")) m_port = line.mid(5).toInt();
            }
        }
    }
    ~LoopbackServer() {
        m_process.kill();
        // Waits for the killed child to be gone before its QProcess is destroyed.
        m_process.waitForFinished();
    }

    int port() const { return m_port; }
    QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    void setRules(const QByteArray& rules) { exchange("POST", "/_control/rules", rules); }
    /// Every request so far.
    QJsonArray log() { return QJsonDocument::fromJson(exchange("GET", "/_control/log", {})).array(); }
    /// The requests to `path`.
    QJsonArray requestsTo(const QString& path) {
        QJsonArray matching;
        for (const QJsonValue& request : log())
            if (request["target"].toString() == path) matching.append(request);
        return matching;
    }

private:
    QByteArray exchange(const QByteArray& method, const QByteArray& path, const QByteArray& body) {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", quint16(m_port));
        if (!socket.waitForConnected(5000)) return {};
        socket.write(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray reply;
        // The request asks for "Connection: close", so the end of the connection marks the end of
        // the reply. bytesAvailable keeps the loop going for data that arrived together with the
        // disconnect, when waitForReadyRead already returns false.
        while (socket.waitForReadyRead(5000) || socket.bytesAvailable())
            reply += socket.readAll();
        return reply.mid(reply.indexOf("\r\n\r\n") + 4);
    }

    QProcess m_process;
    int m_port = 0;
};

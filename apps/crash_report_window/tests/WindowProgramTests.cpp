// The window's program as the crash handler starts it.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built program as a child process and judges it from outside, by its exit code, its
// error output and the files it leaves.
class WindowProgramTests : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    // The exit code is -2 when the program had to be killed after the time limit and -3 when it
    // crashed. On Unix a real exit code lies between 0 and 255, so neither can be mistaken for
    // one.
    struct Run {
        int exitCode;
        QByteArray errors;
    };
    Run run(const QStringList& arguments) {
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display. The home and config folders point into the
        // temporary folder, so the user's own settings there do not affect the result.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", m_folder.path());
        environment.insert("XDG_CONFIG_HOME", m_folder.filePath("config"));
        window.setProcessEnvironment(environment);
        window.start(WINDOW_PROGRAM, arguments);
        if (!window.waitForFinished(20000)) {
            window.kill();
            // The second wait collects the killed process before its QProcess object is destroyed.
            window.waitForFinished();
            return {-2, {}};
        }
        return {window.exitStatus() == QProcess::NormalExit ? window.exitCode() : -3, window.readAllStandardError()};
    }

private slots:
    void withoutADatabaseFolderNothingIsWritten() {
        QFile plain(m_folder.filePath("plain"));
        plain.open(QIODevice::WriteOnly);
        plain.close();
        // No option, a path to a plain file and a path to nothing: none of them is a usable
        // folder, and the absent one must not be created.
        const QStringList cases[] = {{}, {"--db-path", plain.fileName()}, {"--db-path", m_folder.filePath("absent")}};
        for (const QStringList& arguments : cases) {
            QCOMPARE(run(arguments).exitCode, 255);
            QVERIFY(!QFileInfo::exists(m_folder.filePath("absent")));
        }
    }

    // An unknown option and options without their value end with 1, and so does the request for
    // help. Each leaves text on the error output.
    void aBadCommandLineEndsWithCodeOne() {
        for (const QStringList& arguments : {QStringList{"--colour", "red"}, QStringList{"--report-id"},
                                             QStringList{"--db-path"}, QStringList{"--help"}}) {
            const Run result = run(arguments);
            QCOMPARE(result.exitCode, 1);
            QVERIFY(!result.errors.isEmpty());
        }
    }

    void aPendingFolderThatCannotBeMadeEndsBeforeTheDialog() {
        QTemporaryDir database;
        // A file where the pending folder belongs keeps the folder from being made.
        QFile blocker(database.filePath("pending_payload"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("kept");
        blocker.close();
        QFile dump(database.filePath("crash.dmp"));
        QVERIFY(dump.open(QIODevice::WriteOnly));
        dump.write("dump");
        dump.close();
        // Had it gone on, the dialog (or the critical box for the missing build id) would wait for a user.
        QCOMPARE(run({"--db-path", database.path(), "--dump-path", dump.fileName()}).exitCode, 255);
        QVERIFY(QFileInfo(blocker.fileName()).isFile());
        // Four bytes is the length of "kept", so the blocking file was neither replaced nor
        // rewritten.
        QCOMPARE(blocker.size(), 4);
    }

    void uploadCompleteIgnoresTheReportOptionsAndKeepsAnUnpostedPayload() {
        QTemporaryDir database;
        QVERIFY(QDir(database.path()).mkpath("pending_payload"));
        QFile payload(database.filePath("pending_payload/payload.json"));
        payload.open(QIODevice::WriteOnly);
        payload.write(R"({"product": "formwell", "desc": "x"})");
        // The payload must be on disk before the program starts, as another process reads it.
        payload.close();
        // The shipped settings name no service, so nothing is posted and the payload stays for later.
        const Run result = run({"--upload-complete", "--db-path", database.path(), "--report-id", "r1", "--dump-path",
                                m_folder.filePath("missing.dmp"), "--sentry-event-path", m_folder.filePath("none")});
        QCOMPARE(result.exitCode, 255);
        QVERIFY(payload.exists());
    }
};

QTEST_GUILESS_MAIN(WindowProgramTests)
#include "WindowProgramTests.moc"

/*
 * Checks the report dialog from its form to the payload file on disk: what is written, left out,
 * remembered and shown. Tests fill a Report, work the dialog through its widgets and read the
 * payload back from the pending folder; some call the payload functions directly. Modal windows
 * are answered from a timer, because their event loop holds up the test. One test crashes a real
 * program and works on the report that its handler queues. The settings live in a temporary folder
 * and are emptied before each test, since the dialog remembers the address there.
 */
#include "apps/crash_report_window/Payload.h"
#include "apps/crash_report_window/ReportDialog.h"
#include "apps/crash_report_window/ReportWindow.h"

#include <json/writer.h>
#include <sys/resource.h>
#include <zlib.h>
#include <QCheckBox>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <csignal>

using namespace Gvo;

namespace {

// The seed is fixed, so equal sizes give equal bytes. Every third byte is random and the others
// follow i % 17, which gives data that compresses but does not shrink to almost nothing.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(7);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 3 == 0 ? generator.bounded(256) : i % 17);
    return bytes;
}

/// Inflates a compressed attachment with zlib after its big-endian length.
QByteArray inflateAttachment(const QByteArray& base64) {
    const QByteArray packed = QByteArray::fromBase64(base64);
    if (packed.size() < 4) return {};
    // The bytes 00 04 93 E0, for example, give 300000, the size of the dump that report() writes.
    const uLongf length =
        (uchar(packed[0]) << 24) | (uchar(packed[1]) << 16) | (uchar(packed[2]) << 8) | uchar(packed[3]);
    QByteArray content(qsizetype(length), '\0');
    uLongf written = length;
    // `written` goes in as the room available and comes back as the bytes produced. A stated
    // length that is too small makes uncompress fail, and the empty result then differs from the
    // expected dump.
    if (uncompress(reinterpret_cast<Bytef*>(content.data()), &written,
                   reinterpret_cast<const Bytef*>(packed.constData() + 4), uLong(packed.size() - 4)) != Z_OK)
        return {};
    content.resize(qsizetype(written));
    return content;
}

} // namespace

class ReportDialogTests : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QTextStream m_diagnostics;

    // Opening for writing truncates, so a second call with the same name replaces the file;
    // report() relies on this when a test calls it more than once.
    QString writeFile(const QString& name, const QByteArray& content) {
        QFile file(m_folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return file.fileName();
    }

    // The tags are out of order and two of them differ only in case, so that a test can see how
    // the payload sorts them. The address and the user id are the ones a dialog starts from when
    // nothing is remembered.
    CrashReportDialog::Report report(const QString& pending) {
        return {.product = "formwell",
                .dumpPath = writeFile("crash.dmp", randomBytes(300'000)),
                .pendingFolder = pending,
                .applicationName = "Formwell",
                .buildId = "0.1.0+abc",
                .email = "event@example.com",
                .userId = "u-1",
                .tags = {{"b", "2"}, {"a", "1"}, {"B", "3"}}};
    }

    /// Crashes the test program with capture running and the environment given over this one's, and waits for the
    /// handler to queue its report, as a user's "Send report" in the window would; the report's folder, or empty.
    QString crashWith(const QString& database, const QProcessEnvironment& environment, const QString& log) {
        QProcess crashed;
        crashed.setProcessEnvironment(environment);
        crashed.start(CRASH_TEST_PROGRAM, {"null-write", CRASH_HANDLER_PROGRAM, database, "/bin/true", "", "", log});
        if (!crashed.waitForFinished(120'000)) return {};
        // The end of the crashed program does not show that its report is complete, so the state
        // file is looked for every 50 ms, for five minutes at most.
        for (QDeadlineTimer deadline(std::chrono::minutes(5)); !deadline.hasExpired(); QThread::msleep(50)) {
            QDirIterator states(database + "/reports", {"state"}, QDir::Files, QDirIterator::Subdirectories);
            // Takes the first state file found, so the database must be fresh and hold no other
            // report.
            if (!states.hasNext()) continue;
            QFile state(states.next());
            // Any other content means that the report is not queued yet, and the loop looks again.
            if (state.open(QIODevice::ReadOnly) && state.readAll().startsWith("queued"))
                return QFileInfo(state).absolutePath();
        }
        return {};
    }

    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A payload that is missing or is not valid JSON gives an empty object, so that a comparison
    // with an expected value fails in the ordinary way.
    QJsonObject storedPayload(const QString& pending) {
        QFile file(QString::fromUtf8(payloadFilePath(pending)));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private slots:
    void initTestCase() {
        // Must come before the first QSettings is made: init() clears the settings, and without
        // this line it would clear those in the real user's own folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.filePath("settings"));
        QCoreApplication::setOrganizationName("Orvel");
        QCoreApplication::setApplicationName("OrvelCrashReportWindow");
    }
    // Runs before each test. An address remembered by one test would otherwise fill the form of
    // the next.
    void init() { QSettings().clear(); }

    void emailAddressesAreJudgedByThePattern() {
        // An empty text is valid because the address is optional. The last part may have four
        // letters, as in "info", but not the six of "museum", and blanks at either end are refused
        // instead of trimmed.
        const struct {
            const char* text;
            bool valid;
        } cases[] = {{"", true},
                     {"ana@example.com", true},
                     {"a.b+c@mail.example.info", true},
                     {"ANA@EXAMPLE.DE", true},
                     {"ana@example", false},
                     {"ana@example.museum", false},
                     {" ana@example.com", false},
                     {"ana@example.com ", false},
                     {"ana example.com", false}};
        for (const auto& [text, valid] : cases)
            QVERIFY2(isValidEmail(text) == valid, text);
    }

    // Blanks at the ends go, and each run of them inside, a tab included, becomes one underscore.
    // A name of blanks alone gives an empty group name.
    void settingsGroupNamesSimplifyTheirBlanks() {
        QCOMPARE(settingsGroupName("formwell"), "formwell");
        QCOMPARE(settingsGroupName("  my   crash\twindow "), "my_crash_window");
        QCOMPARE(settingsGroupName(" \t"), "");
    }

    void aBadAddressShowsTheWarningButStillSends() {
        QTemporaryDir pending;
        CrashReportDialog dialog(m_diagnostics, report(pending.path()));
        dialog.show();
        // The form starts with the event's address, which is valid, so no warning shows at first.
        QVERIFY(dialog.ui().email_no_error->isVisible());
        dialog.ui().email->clear();
        // Sent as key presses, so that the field reacts as it does to a user; the text then lacks
        // its last part.
        QTest::keyClicks(dialog.ui().email, "ana@example");
        QVERIFY(dialog.ui().email_error->isVisible());
        QVERIFY(!dialog.ui().email_no_error->isVisible());
        QCOMPARE(dialog.ui().email->property("error").toBool(), true);
        // The address is only warned about: a user with a wrong one can still send the report.
        QVERIFY(dialog.ui().submit->isEnabled());
        QTest::keyClicks(dialog.ui().email, ".com");
        QVERIFY(!dialog.ui().email_error->isVisible());
        QCOMPARE(dialog.ui().email->property("error").toBool(), false);
    }

    void sendingWritesThePayloadWithTheCompressedDump() {
        QTemporaryDir pending;
        const CrashReportDialog::Report details = report(pending.path());
        CrashReportDialog dialog(m_diagnostics, details);
        dialog.ui().description->setPlainText(QString::fromUtf8("It crashed while I smoothed — twice"));
        dialog.ui().submit->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const QJsonObject payload = storedPayload(pending.path());
        QCOMPARE(payload["product"].toString(), "formwell");
        QCOMPARE(payload["desc"].toString(), QString::fromUtf8("It crashed while I smoothed — twice"));
        QCOMPARE(payload["email"].toString(), "event@example.com");
        QCOMPARE(payload["orvel_id"].toString(), "u-1");
        QCOMPARE(payload["build_id"].toString(), "0.1.0+abc");
        // Sorted by character code, which puts capitals before small letters: B, a, b.
        QCOMPARE(payload["tags"].toArray(), QJsonArray({"B=3", "a=1", "b=2"}));
        QVERIFY(!payload.contains("crash_link"));
        QFile dump(details.dumpPath);
        dump.open(QIODevice::ReadOnly);
        // Undoes the Base64, the length prefix and the compression, and compares the result with
        // the whole dump.
        QCOMPARE(inflateAttachment(payload["attachments"]["dump.dmp"].toString().toLatin1()), dump.readAll());

        QFile stored(QString::fromUtf8(payloadFilePath(pending.path())));
        stored.open(QIODevice::ReadOnly);
        const QByteArray text = stored.readAll();
        // The raw text is checked here because a parsed object hides its form: tabs for
        // indentation, keys in alphabetical order and the dash from the description written as an
        // escape.
        QVERIFY(text.contains("\n\t\"attachments\""));
        QVERIFY(text.indexOf("\"build_id\"") < text.indexOf("\"desc\""));
        QVERIFY(text.contains("\\u2014"));
        QCOMPARE(stored.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }

    void theStreamedPayloadIsWhatTheWriterGivesWithTheTextInPlace() {
        // Texts with quotes, escapes and non-ASCII around the attachment, and one that holds a stand-in's shape.
        const QString dump = writeFile("streamed.dmp", randomBytes(70'001));
        Json::Value payload(Json::objectValue);
        payload["product"] = "form\"well\\";
        payload["desc"] = "\"0123456789abcdef0123456789abcdef\" \xE2\x80\x94 \t";
        payload["attachments"] = Json::Value(Json::objectValue);
        payload["tags"].append("z=1");
        payload["build_id"] = "b";
        QTemporaryDir pending;
        // The streamed file is written first, from a payload that does not hold the attachment
        // yet. Only then is the same dump added in memory, and both ways must give the same text
        // to the byte.
        writePayloadWithAttachment(payload, "dump.dmp", dump, pending.path());
        addAttachment(payload, "dump.dmp", dump);
        QFile stored(QString::fromUtf8(payloadFilePath(pending.path())));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray::fromStdString(Json::writeString(Json::StreamWriterBuilder(), payload)));
        QCOMPARE(stored.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
        // Reading the file back must also give the same value, so the escapes survive the round
        // trip.
        QCOMPARE(readPayload(pending.path()), payload);

        // An unreadable dump leaves the attachments empty, as adding it would.
        QTemporaryDir empty;
        Json::Value bare(Json::objectValue);
        bare["attachments"] = Json::Value(Json::objectValue);
        writePayloadWithAttachment(bare, "dump.dmp", m_folder.filePath("absent.dmp"), empty.path());
        // The payload is still written, and its "attachments" object is there but empty.
        QCOMPARE(readPayload(empty.path()), bare);
    }

    void aPayloadThatCannotBeWrittenWholeLeavesNoPayloadBehind() {
        // The file-size limit makes the disk refuse the write part of the way through the attachment.
        const QString dump = writeFile("large.dmp", randomBytes(400'000));
        QTemporaryDir pending;
        // A payload already lies in the folder, so that the test can tell whether a failed write
        // leaves the old one standing.
        Json::Value earlier(Json::objectValue);
        earlier["desc"] = "an earlier report";
        writePayload(earlier, pending.path());
        QCOMPARE(readPayload(pending.path()), earlier);

        Json::Value payload(Json::objectValue);
        payload["desc"] = "this report";
        payload["attachments"] = Json::Value(Json::objectValue);
        {
            // A write past the limit raises SIGXFSZ, which ends the process by default. With the
            // signal ignored the write fails with an error instead, and that error is what the
            // payload code has to handle.
            const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
            const rlimit previous = limit;
            // 64 KiB is well below the payload's size: a third of the dump's 400000 bytes, about
            // 133000, is random and does not compress. Only the soft limit is lowered, so it can
            // be raised again without special rights.
            limit.rlim_cur = 64 << 10;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
            writePayloadWithAttachment(payload, "dump.dmp", dump, pending.path());
            // Put back before anything is checked: a failing check leaves the test at once, and
            // the tests after it would run under the limit.
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousSignal);
        }
        // Neither a part of this report nor the earlier one stands for it: the upload finds nothing to send.
        QVERIFY(!QFile::exists(QString::fromUtf8(payloadFilePath(pending.path()))));
        // Hidden files are listed too, so that a temporary file left behind would show.
        QCOMPARE(QDir(pending.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        // The same call succeeds once the limit is gone, so the failure above came from the limit
        // and not from the payload.
        writePayloadWithAttachment(payload, "dump.dmp", dump, pending.path());
        QCOMPARE(readPayload(pending.path())["desc"].asString(), "this report");
    }

    void aCrashReportHoldsNoneOfTheEnvironmentAndALogWithoutTheUser() {
        // Random for each run, so a match in the dump can only come from the environment set here.
        const QByteArray marker = "formwell-secret-" + QUuid::createUuid().toByteArray(QUuid::Id128);
        QTemporaryDir database;
        // The log line holds the home folder's path, which must be gone from the copy beside the
        // dump.
        const QString log = writeFile("Formwell.log", "Reading properties from " + qgetenv("HOME") + "/pref\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FORMWELL_TEST_TOKEN", marker);
        environment.insert("LANG", "C.UTF-8");
        const QString folder = crashWith(database.path(), environment, log);
        QVERIFY(!folder.isEmpty());
        // The dump is named after its folder: a folder "r1" holds "r1.dmp".
        const QString dumpPath = folder + "/" + QFileInfo(folder).fileName() + ".dmp";
        const QByteArray dump = contentOf(dumpPath);
        // An ELF file starts with the byte 0x7f and the letters ELF. The literal is in two parts
        // because E is a hex digit and would otherwise be read as part of the escape.
        QVERIFY(
            dump.startsWith("\x7f"
                            "ELF"));
        // The crashed program's own texts stay; the locale goes with the rest of the environment.
        QVERIFY(dump.contains("null-write"));
        // The marker is searched for on its own, the others as "NAME=value", the form in which the
        // environment is stored. A path that occurs elsewhere in the program's memory therefore
        // does not count.
        for (const QByteArray& hidden :
             {marker, QByteArray("LANG=C.UTF-8"), "HOME=" + qgetenv("HOME"), "PATH=" + qgetenv("PATH")})
            QVERIFY2(!dump.contains(hidden), hidden.constData());
        QVERIFY(!contentOf(folder + "/Formwell.log").contains(qgetenv("HOME")));

        QVERIFY(QDir(database.path()).mkpath("pending_payload"));
        CrashReportDialog::Report details = report(database.filePath("pending_payload"));
        details.dumpPath = dumpPath;
        CrashReportDialog dialog(m_diagnostics, details);
        dialog.show();
        QVERIFY(dialog.ui().includeLog->isVisible());
        QVERIFY(dialog.ui().includeLog->isChecked());
        // Unticks the box, which was just found ticked. Sending must then delete the log beside
        // the dump.
        dialog.ui().includeLog->click();
        dialog.ui().submit->click();
        QVERIFY(!QFileInfo::exists(folder + "/Formwell.log"));
        const QByteArray stored = contentOf(QString::fromUtf8(payloadFilePath(details.pendingFolder)));
        QVERIFY(!stored.contains(marker));
        const QJsonObject payload = storedPayload(details.pendingFolder);
        // The marker could not be seen inside the compressed attachment by searching the payload's
        // text. The attachment is therefore inflated and must equal the dump that was searched
        // above.
        QCOMPARE(inflateAttachment(payload["attachments"]["dump.dmp"].toString().toLatin1()), dump);
    }

    void aLogBesideTheDumpStaysWhileItsBoxIsTickedAndNoBoxShowsWithoutOne() {
        QTemporaryDir pending;
        QTemporaryDir reportFolder;
        CrashReportDialog::Report details = report(pending.path());
        // Copied to a folder of its own, because other tests put a Formwell.log into the shared
        // one and the first dialog must find none.
        QVERIFY(QFile::copy(details.dumpPath, reportFolder.filePath("r.dmp")));
        details.dumpPath = reportFolder.filePath("r.dmp");
        {
            CrashReportDialog dialog(m_diagnostics, details);
            dialog.show();
            QVERIFY(!dialog.ui().includeLog->isVisible());
        }
        // An empty log is enough for the box to show.
        QFile log(reportFolder.filePath("Formwell.log"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();
        CrashReportDialog dialog(m_diagnostics, details);
        dialog.show();
        QVERIFY(dialog.ui().includeLog->isVisible());
        // Sent without touching the box, which is ticked from the start, so the log must stay.
        dialog.ui().submit->click();
        QVERIFY(log.exists());
    }

    void anEmptyFormWritesNeitherDescriptionNorAddressAndRemembersTheEmptyAddress() {
        QTemporaryDir pending;
        {
            CrashReportDialog dialog(m_diagnostics, report(pending.path()));
            dialog.ui().email->clear();
            dialog.ui().submit->click();
        }
        const QJsonObject payload = storedPayload(pending.path());
        QVERIFY(!payload.contains("desc") && !payload.contains("email"));
        QVERIFY(payload.contains("attachments"));
        // The default "unset" tells an empty address that was stored from one that was never
        // stored.
        QCOMPARE(QSettings().value("formwell/email", "unset").toString(), "");

        CrashReportDialog next(m_diagnostics, report(pending.path()));
        QCOMPARE(next.ui().email->text(), "");
    }

    void dumpsThatCannotBeReadAreLeftOut() {
        const QString empty = writeFile("empty.dmp", {});
        // A dump of zero bytes is treated like one that does not exist: "attachments" stays empty
        // in both cases.
        for (const QString& path : {empty, m_folder.filePath("absent.dmp")}) {
            Json::Value payload(Json::objectValue);
            payload["attachments"] = Json::Value(Json::objectValue);
            addAttachment(payload, "dump.dmp", path);
            QVERIFY2(payload["attachments"].empty(), qPrintable(path));
        }
    }

    void aLargeDumpIsAttachedWhole() {
        // One byte more than 512 MiB, 536870913 bytes, so that the end of the file does not fall
        // on a round boundary.
        constexpr qint64 kLength = (qint64(512) << 20) + 1;
        QFile big(m_folder.filePath("big.dmp"));
        // Growing the file with resize writes no data; the new part reads as zeros and normally
        // takes up no space on the disk.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(kLength));
        big.close();
        Json::Value payload(Json::objectValue);
        // The payload has no "attachments" object here, unlike in the other tests, so
        // addAttachment has to make it.
        addAttachment(payload, "dump.dmp", big.fileName());
        QVERIFY(payload["attachments"].isMember("dump.dmp"));
        const QByteArray packed =
            QByteArray::fromBase64(QByteArray::fromStdString(payload["attachments"]["dump.dmp"].asString()));
        QVERIFY(packed.size() > 4);
        // The prefix for this size is 20 00 00 01. The first byte is widened to 64 bits before the
        // shift, so that a high value cannot reach the sign bit of an int.
        const quint64 stated =
            (quint64(uchar(packed[0])) << 24) | (uchar(packed[1]) << 16) | (uchar(packed[2]) << 8) | uchar(packed[3]);
        QCOMPARE(stated, quint64(kLength));

        // Inflated piece by piece, it is the file's zeros to the last byte.
        z_stream stream{};
        QCOMPARE(inflateInit(&stream), Z_OK);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData() + 4));
        stream.avail_in = uInt(packed.size() - 4);
        QByteArray piece(1 << 20, '\0');
        qint64 inflated = 0;
        bool allZero = true;
        int status = Z_OK;
        // inflate returns Z_OK as long as it makes progress and Z_STREAM_END after the last byte.
        // Any other status, such as that for damaged or cut data, also ends the loop and fails the
        // check after it.
        while (status == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef*>(piece.data());
            stream.avail_out = uInt(piece.size());
            status = inflate(&stream, Z_NO_FLUSH);
            // avail_out is the room left over. For the single byte after 512 full pieces only that
            // byte is examined, not what the piece still holds from the round before.
            const qsizetype produced = piece.size() - qsizetype(stream.avail_out);
            allZero = allZero && std::all_of(piece.cbegin(), piece.cbegin() + produced, [](char c) { return c == 0; });
            inflated += produced;
        }
        inflateEnd(&stream);
        QCOMPARE(status, Z_STREAM_END);
        QCOMPARE(inflated, kLength);
        QVERIFY(allZero);
    }

    void sendingWithoutACrashServiceSaysThatTheReportStaysAndIsOfferedAgain() {
        for (const bool service : {false, true}) {
            QTemporaryDir pending;
            CrashReportDialog::Report details = report(pending.path());
            details.crashServiceSetUp = service;
            // Answers each window as a user does: "Send report" in the dialog, then OK in a message after it.
            QString said;
            // runReportDialog does not return until its windows are closed, so they have to be
            // answered by a timer that fires inside their event loop.
            QTimer user;
            user.setInterval(20);
            connect(&user, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* dialog = qobject_cast<CrashReportDialog*>(modal)) {
                    dialog->ui().submit->click();
                } else if (auto* message = qobject_cast<QMessageBox*>(modal)) {
                    said = message->text();
                    message->button(QMessageBox::Ok)->click();
                }
            });
            user.start();
            QCOMPARE(runReportDialog(m_diagnostics, details), int(QDialog::Accepted));
            user.stop();
            // The payload is written whether or not a crash service is set up; only the message
            // differs.
            QVERIFY(QFileInfo::exists(QString::fromUtf8(payloadFilePath(details.pendingFolder))));
            if (service) {
                // With a service no message may follow the dialog, and the text of an unexpected
                // one is printed on failure.
                QVERIFY2(said.isEmpty(), qPrintable(said));
            } else {
                QCOMPARE(said,
                         "No crash service is set up, so the report stays on this machine. Formwell offers it "
                         "again when it next starts.");
            }
        }
    }

    void reportModeKeepsThePendingFolderOnlyForASentReport() {
        // A MessagePack event with the app context that a report needs.
        const auto text = [](const QByteArray& value) { return QByteArray(1, char(0xa0 | value.size())) + value; };
        // Short texts and maps carry their size in the first byte, up to 31 bytes for a text and
        // 15 entries for a map: "contexts" begins with 0xa8 and a map of three entries with 0x83.
        const auto map = [](int entries) { return QByteArray(1, char(0x80 | entries)); };
        const QString event = writeFile("event.mp", map(1) + text("contexts") + map(1) + text("app") + map(3) +
                                                        text("app_identifier") + text("formwell") + text("app_name") +
                                                        text("Formwell") + text("app_build") + text("1.0+t"));
        const QString dump = writeFile("window.dmp", randomBytes(1000));
        enum class Answer { Ok, Cancel, Submit };
        // Without a dump path an error message appears, which is answered with OK. With a dump the
        // dialog appears, and cancelling it gives -1, sending 0.
        const struct {
            QString dump;
            Answer answer;
            int exitCode;
        } cases[] = {{"", Answer::Ok, -1}, {dump, Answer::Cancel, -1}, {dump, Answer::Submit, 0}};
        for (const auto& [dumpPath, answer, exitCode] : cases) {
            QTemporaryDir database;
            // The payload of an earlier report that was never posted.
            const QString pending = database.filePath("pending_payload");
            QVERIFY(QDir().mkpath(pending));
            const QString payload = QString::fromUtf8(payloadFilePath(pending));
            QFile earlier(payload);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write(R"({"product": "earlier", "desc": "x"})");
            earlier.close();

            // Shows that the expected window did come up; the exit code alone could be right
            // without it.
            bool answered = false;
            QTimer user;
            user.setInterval(20);
            // `answer` is a structured binding, which not every compiler lets a lambda capture, so
            // it is copied into a variable of the same name.
            connect(&user, &QTimer::timeout, [&, answer = answer] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* dialog = qobject_cast<CrashReportDialog*>(modal); dialog && answer != Answer::Ok) {
                    answered = true;
                    (answer == Answer::Submit ? dialog->ui().submit : dialog->ui().cancel)->click();
                } else if (auto* message = qobject_cast<QMessageBox*>(modal); message && answer == Answer::Ok) {
                    answered = true;
                    message->button(QMessageBox::Ok)->click();
                } else if (modal) {
                    // A window that the case does not expect is closed, so that the test fails on
                    // `answered` instead of waiting for ever.
                    modal->close();
                }
            });
            user.start();
            const int result = runWindowMode(
                *qApp, m_diagnostics, {.dumpPath = dumpPath, .databasePath = database.path(), .eventPath = event});
            user.stop();
            QVERIFY(answered);
            QCOMPARE(result, exitCode);
            if (exitCode == 0) {
                // The earlier payload had the product "earlier", so this value shows that the new
                // report replaced it.
                QCOMPARE(storedPayload(pending)["product"].toString(), "formwell");
            } else {
                // When nothing was sent the whole folder goes, and with it the payload of the
                // earlier report.
                QVERIFY(!QFileInfo::exists(pending));
            }
        }
    }

    void theHeadingNamesTheApplication() {
        QTemporaryDir pending;
        CrashReportDialog::Report details = report(pending.path());
        CrashReportDialog named(m_diagnostics, details);
        QVERIFY(named.ui().label_info->text().contains("Formwell has encountered a problem"));
        details.applicationName.clear();
        CrashReportDialog nameless(m_diagnostics, details);
        // Without a name the heading keeps its sentence, and the place of the name between the
        // markup and the text is simply empty.
        QVERIFY(nameless.ui().label_info->text().contains("\"> has encountered a problem"));
        QCOMPARE(nameless.windowTitle(), "Bug Report");
    }

    void reportInputsAreCheckedInOrder() {
        const QString dump = writeFile("present.dmp", "x");
        // With both inputs empty the path is reported before the build. The suffix is compared
        // with its case, so "present.DMP" is refused although it exists. Inputs without fault give
        // an empty text.
        const struct {
            QString dump;
            QString build;
            const char* error;
        } cases[] = {{"", "", "no dump file path"},
                     {dump, "", "no build id"},
                     {writeFile("present.DMP", "x"), "b", "bad dump file"},
                     {writeFile("present.txt", "x"), "b", "bad dump file"},
                     {m_folder.filePath("missing.dmp"), "b", "dump file not found"},
                     {dump, "b", ""}};
        for (const auto& [path, build, error] : cases)
            QCOMPARE(reportInputError(path, build), QString(error));
    }

    void translationsFollowTheEventLocale() {
        QTranslator german;
        QVERIFY(loadTranslation(german, "de-DE"));
        QCOMPARE(german.translate("CrashReportDialog", "Send report"), "Bericht senden");
        QTranslator english;
        QVERIFY(loadTranslation(english, "en-US"));
        // Loading for English succeeds but gives no text. An empty result makes Qt show the source
        // text, which is English already.
        QVERIFY(english.translate("CrashReportDialog", "Send report").isEmpty());
        QTranslator none;
        // A language without a translation makes loading fail, which the caller can tell from
        // English.
        QVERIFY(!loadTranslation(none, "fi-FI"));
        // A language code without a region is enough. The four texts are samples from the title, a
        // button, an input error and a message with a placeholder.
        for (const char* language : {"es", "fr", "it", "ja", "ko", "pt", "zh"}) {
            QTranslator translator;
            QVERIFY2(loadTranslation(translator, language), language);
            for (const char* text :
                 {"Bug Report", "Don't send", "dump file not found", "Crash reporter critical error: %1"})
                QVERIFY2(!translator.translate("CrashReportDialog", text).isEmpty(), text);
        }
    }
};

// The tests need the QApplication that this macro creates for widgets; runWindowMode is also
// handed it as qApp.
QTEST_MAIN(ReportDialogTests)
#include "ReportDialogTests.moc"

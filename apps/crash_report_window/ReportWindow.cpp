/*
 * Runs the crash window from its command line to its exit code. runCrashReportWindow parses the
 * options and runWindowMode picks one of two modes, which belong to separate runs of the program:
 * the first shows the dialog and leaves the payload in the pending folder, a later one posts that
 * payload and removes the folder. The folder is what the two runs share, and it is derived from
 * the database path, so both must be given the same one.
 */
#include "apps/crash_report_window/ReportWindow.h"

#include "apps/crash_report_window/CrashEvent.h"
#include "apps/crash_report_window/Payload.h"
#include "apps/crash_report_window/ReportUpload.h"
#include "apps/crash_report_window/WindowSettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

// The resource registration declares a function of its own, which must stand outside any namespace.
static void registerTranslationResources() {
    Q_INIT_RESOURCE(translations);
}

namespace Gvo {

namespace {

constexpr int kSent = 0;
constexpr int kNotSent = -1;

/// Takes every byte and keeps none.
class Discard final : public QIODevice {
public:
    Discard() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Claiming the full length matters: a short count would put the text stream into its
    // write-failed state.
    qint64 writeData(const char*, qint64 length) override { return length; }
};

/// Every diagnostic line of the window goes here and is dropped, so nothing that the user typed or that the event
/// held ever reaches a terminal or a file.
QTextStream& diagnosticStream() {
    // The device is built before the stream and so destroyed after it, which leaves the stream a
    // live device for its last flush.
    static Discard device;
    static QTextStream stream(&device);
    return stream;
}

void identifyProcess() {
    QCoreApplication::setOrganizationName("Orvel");
    QCoreApplication::setApplicationName("OrvelCrashReportWindow");
    QCoreApplication::setOrganizationDomain(windowSettings().organizationDomain);
    // This has to happen before loadTranslation looks under ":/i18n".
    registerTranslationResources();
}

// The fixed context lets these free functions find their texts in the translation file. Without an
// installed translator, or for an unknown text, the source comes back unchanged.
QString translated(const char* source) {
    return QCoreApplication::translate("CrashReportDialog", source);
}

void removeFolder(const QString& folder) {
    QDir(folder).removeRecursively();
}

} // namespace

bool loadTranslation(QTranslator& translator, const QString& locale) {
    const QLocale chosen = locale.isEmpty() ? QLocale() : QLocale(locale);
    // QTranslator tries the locale's names from specific to general: for "de_AT",
    // "translation_de_AT.qm" comes before "translation_de.qm". False means that no file fitted,
    // and the texts stay as written in the source.
    return translator.load(chosen, "translation", "_", ":/i18n", ".qm");
}

// The order decides which message the user sees: with both the path and the build id missing, only
// the path is named. The disk is touched last, and the suffix is case-sensitive, so "a.DMP" counts
// as a bad dump file.
QString reportInputError(const QString& dumpPath, const QString& buildId) {
    if (dumpPath.isEmpty()) return translated("no dump file path");
    if (buildId.isEmpty()) return translated("no build id");
    if (!dumpPath.endsWith(".dmp", Qt::CaseSensitive)) return translated("bad dump file");
    if (!QFile::exists(dumpPath)) return translated("dump file not found");
    return {};
}

QString reportKeptMessage(const QString& applicationName) {
    // The name is filled in after translation, so a translator may place %1 anywhere in the
    // sentence.
    return translated(
               "No crash service is set up, so the report stays on this machine. %1 offers it again when it "
               "next starts.")
        .arg(applicationName.isEmpty() ? translated("The application") : applicationName);
}

int runReportDialog(QTextStream& diagnostics, const CrashReportDialog::Report& report) {
    if (const QString error = reportInputError(report.dumpPath, report.buildId); !error.isEmpty()) {
        QMessageBox::critical(nullptr, report.product, translated("Crash reporter critical error: %1").arg(error));
        // Rejected makes runWindowMode treat a failed check like a cancelled dialog and remove the
        // pending folder.
        return QDialog::Rejected;
    }
    CrashReportDialog dialog(diagnostics, report);
    const int result = dialog.exec();
    if (result == QDialog::Accepted && !report.crashServiceSetUp) {
        QMessageBox kept(QMessageBox::Information, dialog.windowTitle(), reportKeptMessage(report.applicationName),
                         QMessageBox::Ok);
        // The flags are set before the box is shown, since changing them on a visible widget hides
        // it.
        kept.setWindowFlags(kept.windowFlags() | Qt::WindowStaysOnTopHint);
        kept.exec();
    }
    return result;
}

int runCrashReportWindow(int argc, char** argv) {
    QTextStream& diagnostics = diagnosticStream();
    // The arguments are written before QApplication exists, because its constructor takes the
    // options it recognises, such as "-style", out of argc and argv. The count leaves out the
    // program's name.
    diagnostics << "External call to OrvelCrashReportWindow with args (" << argc - 1 << "):" << Qt::endl;
    for (int i = 1; i < argc; ++i)
        diagnostics << argv[i] << ' ';
    diagnostics << Qt::endl;

    QApplication application(argc, argv);
    identifyProcess();

    QCommandLineParser parser;
    const QCommandLineOption dumpPath("dump-path", "Path to the dump file to upload", "Dump path");
    const QCommandLineOption databasePath("db-path", "Path to the database", "Database path");
    const QCommandLineOption eventPath("sentry-event-path", "Set the path to sentry-event file",
                                       "sentry-event filepath");
    const QCommandLineOption uploadComplete("upload-complete", "Use this option after the upload is completed");
    const QCommandLineOption reportId("report-id", "Set the Report ID", "Report ID");
    parser.addOptions({dumpPath, databasePath, eventPath, uploadComplete, reportId});
    // On an unknown option or a missing value, process() prints the error and ends the program
    // with code 1, so the code below sees only a command line that parsed.
    parser.process(application);

    // An option that was not given has an empty value; the checks in runWindowMode and
    // reportInputError deal with the missing paths.
    return runWindowMode(application, diagnostics,
                         {.dumpPath = parser.value(dumpPath),
                          .databasePath = parser.value(databasePath),
                          .eventPath = parser.value(eventPath),
                          .uploadComplete = parser.isSet(uploadComplete),
                          .reportId = parser.value(reportId)});
}

int runWindowMode(QApplication& application, QTextStream& diagnostics, const WindowOptions& options) {
    const QString pending = pendingPayloadFolder(options.databasePath);
    if (pending.isEmpty()) return kNotSent;

    if (options.uploadComplete) {
        // A failed post returns before the removal, so the payload stays on disk.
        if (!uploadPendingPayload(pending, options.reportId)) return kNotSent;
        removeFolder(pending);
        return kSent;
    }

    const CrashEventData event = decodeCrashEvent(options.eventPath, diagnostics);
    // The folder must exist before the dialog opens, because sending writes the payload into it.
    // mkpath also creates missing parents and succeeds when the folder is already there.
    if (!QDir().mkpath(pending)) {
        diagnostics << "error creating the dir path" << Qt::endl;
        return kNotSent;
    }
    // installTranslator does not take ownership, so the translator lives in this scope, which
    // outlasts the dialog.
    QTranslator translator;
    if (loadTranslation(translator, event.locale)) application.installTranslator(&translator);

    const int result =
        runReportDialog(diagnostics, {.product = event.appIdentifier,
                                      .dumpPath = options.dumpPath,
                                      .pendingFolder = pending,
                                      .applicationName = event.appName,
                                      .buildId = event.appBuild,
                                      .email = event.email,
                                      .userId = event.userId,
                                      .tags = event.tags,
                                      .crashServiceSetUp = qEnvironmentVariable(kCrashServiceVariable) != "none"});
    if (result == QDialog::Accepted) return kSent;
    // Any result but Accepted ends here, a failed input check included, and the folder goes with
    // whatever it held.
    removeFolder(pending);
    return kNotSent;
}

} // namespace Gvo

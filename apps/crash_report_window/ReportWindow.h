#pragma once

#include "apps/crash_report_window/ReportDialog.h"

#include <QString>
#include <QTextStream>

class QApplication;
class QTranslator;

namespace Gvo {

/// The window's command line, parsed.
struct WindowOptions {
    QString dumpPath;
    QString databasePath;
    QString eventPath;
    bool uploadComplete = false;
    QString reportId;
};

/// The window's program: report mode asks the user and leaves the payload in the pending folder; upload-complete mode
/// posts it. 0 when the user sent the report or the post succeeded, 1 for a bad command line, -1 otherwise.
int runCrashReportWindow(int argc, char** argv);
/// What the program does once its command line is parsed: the mode that the options name, with its exit code.
int runWindowMode(QApplication& application, QTextStream& diagnostics, const WindowOptions& options);

/// Loads ":/i18n/translation_<language>.qm" for the locale, or the system's when empty.
bool loadTranslation(QTranslator& translator, const QString& locale);

/// Checks the dump and the build id, then shows the dialog, or a critical message for a failed check (result 0). A
/// report sent without a crash service set up is followed by a message that says that it stays on this machine.
int runReportDialog(QTextStream& diagnostics, const CrashReportDialog::Report& report);

/// What that message says, translated; %1 is the application's name.
QString reportKeptMessage(const QString& applicationName);

/// Set to "none" by the crash handler when no crash service is set up.
inline constexpr const char* kCrashServiceVariable = "FORMWELL_CRASH_SERVICE";

/// The first failed check of a report's inputs, translated; empty when they pass.
QString reportInputError(const QString& dumpPath, const QString& buildId);

} // namespace Gvo

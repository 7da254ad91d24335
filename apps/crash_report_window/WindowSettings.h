#pragma once

#include <QString>

namespace Gvo {

/// Where reports go and the key shared with the bug-report service. They come from an INI file that the crash
/// handler names in `kSettingsVariable`, or else from "crash_report_window.ini" beside the program. Without an
/// address nothing is posted.
struct WindowSettings {
    /// Base of the crash pages, such as "https://crashes.example.com"; the link names the uploaded crash there.
    QString crashPagesAddress;
    /// Base of the bug-report service, such as "https://bugs.example.com"; empty for none. Plain http is taken only
    /// for an address of this machine.
    QString bugReportAddress;
    /// The 14 ASCII characters shared with the bug-report service. Only read from a file that no other user may read.
    QByteArray reportKey;
    QString organizationDomain;

    static constexpr const char* kSettingsVariable = "FORMWELL_CRASH_WINDOW_SETTINGS";
    static constexpr int kReportKeyLength = 14;

    static WindowSettings load();
    static WindowSettings fromFile(const QString& path);
};

/// The process's settings, read once.
const WindowSettings& windowSettings();

} // namespace Gvo

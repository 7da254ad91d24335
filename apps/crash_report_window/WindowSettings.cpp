/*
 * Reads the window's settings from an INI file, which an environment variable names or which lies
 * beside the executable, and keeps them for the life of the process. A missing file gives default
 * settings and no error. A key of the wrong length, or one in a file open to other users, clears
 * the bug-report address, so that no address is left without a usable key.
 */
#include "apps/crash_report_window/WindowSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace Gvo {

namespace {

constexpr QFileDevice::Permissions kReadableByOthers =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;

// Needs a QCoreApplication to exist already, since the folder comes from it.
QString defaultSettingsFile() {
    return QDir(QCoreApplication::applicationDirPath()).filePath("crash_report_window.ini");
}

} // namespace

WindowSettings WindowSettings::fromFile(const QString& path) {
    WindowSettings settings;
    if (path.isEmpty() || !QFile::exists(path)) return settings;
    const QSettings file(path, QSettings::IniFormat);
    settings.crashPagesAddress = file.value("crashPagesAddress").toString();
    settings.bugReportAddress = file.value("bugReportAddress").toString();
    settings.organizationDomain = file.value("organizationDomain").toString();
    // A key that another user could read is no secret: without a key of our own nothing is posted.
    const QByteArray key = file.value("reportKey").toString().toLatin1();
    // Write permission counts as well as read: mode 0600 passes, 0640 and 0620 do not.
    const bool keyIsPrivate = !(QFile::permissions(path) & kReadableByOthers);
    if (keyIsPrivate && key.size() == kReportKeyLength)
        settings.reportKey = key;
    else
        settings.bugReportAddress.clear();
    return settings;
}

WindowSettings WindowSettings::load() {
    const QString named = qEnvironmentVariable(kSettingsVariable);
    return fromFile(named.isEmpty() ? defaultSettingsFile() : named);
}

const WindowSettings& windowSettings() {
    // Loaded on the first call; later changes to the file or the variable have no effect in this
    // process.
    static const WindowSettings settings = WindowSettings::load();
    return settings;
}

} // namespace Gvo

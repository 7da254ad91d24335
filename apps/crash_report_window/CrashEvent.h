#pragma once

#include <QString>
#include <QTextStream>
#include <map>

namespace Gvo {

/// The few values of the crash event that the report needs. What could not be read stays empty.
struct CrashEventData {
    QString appIdentifier;
    QString appName;
    /// The build id; a report without one is not sent.
    QString appBuild;
    QString email;
    QString userId;
    /// Ordered by UTF-16 code units, so upper case comes first.
    std::map<QString, QString> tags;
    QString locale;
};

/// Event files larger than this are taken as unreadable.
inline constexpr qint64 kEventFileLimit = 4 << 20;

/// Reads the MessagePack event that the crashed program left. Never fails as a whole: the first error (an unreadable
/// file, a value of the wrong type, a key given twice in a searched map) empties every field read after it.
CrashEventData decodeCrashEvent(const QString& path, QTextStream& diagnostics);

} // namespace Gvo

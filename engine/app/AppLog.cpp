/*
 * Moves the older logs up by one age, opens a fresh file under the name this frees, and attaches
 * itself to the logger, which then passes lines to `write`. If the opening fails, the sink stays
 * unattached and `path` is empty. The mutex guards the file and the folder to hide, since
 * `redactUserFolder` may run while lines are being written.
 */
#include "engine/app/AppLog.h"

#include <fmt/chrono.h>

#include "engine/core/Clock.h"
#include "engine/core/File.h"
#include "engine/core/Product.h"
#include "engine/core/Text.h"
#include "engine/platform/KnownFolders.h"

namespace morvane {

namespace {

constexpr int kOlderLogCount = 3;

/// Age 0 is this run's.
Path logOfAge(int age) {
    const std::string name = replaceAll(kProductName, " ", "_") + ".log";
    return Path(PathRoot::LogDirectory, age == 0 ? name : fmt::format("{}.{}", name, age));
}

void rotateLogs() {
    // Goes from the oldest down: `.log.3` is deleted, `.2` becomes `.3`, `.1` becomes `.2` and
    // `.log` becomes `.1`. Counting upwards would carry the newest log along to `.3` and delete
    // the others.
    for (int age = kOlderLogCount; age > 0; --age) {
        if (logOfAge(age).exists()) logOfAge(age).deleteFile();
        if (logOfAge(age - 1).exists()) logOfAge(age - 1).moveTo(logOfAge(age));
    }
}

std::string timeStamp() {
    using namespace std::chrono;
    const auto now = Clock::wallTime();
    const auto second = floor<seconds>(now);
    // UTC, with the fraction padded to six digits: 42 µs past the second prints as `.000042`.
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06}", fmt::gmtime(system_clock::to_time_t(second)),
                       duration_cast<microseconds>(now - second).count());
}

} // namespace

AppLog::AppLog() {
    rotateLogs();
    m_file = logOfAge(0).open(OpenMode::Write, ShareMode::ShareRead);
    if (m_file)
        Logger::attachSink(*this);
    else
        logSevere("Couldn't open app log {}", logOfAge(0));
}

AppLog::~AppLog() {
    detachSink();
}

Path AppLog::path() const {
    return m_file ? m_file->path() : Path();
}

void AppLog::redactUserFolder() {
    const std::string home =
        Path::external(platform::knownFolderPath(platform::KnownFolder::Home).value_or("")).toString();
    const std::lock_guard lock(m_mutex);
    // A home of "/" would turn the slashes in the lines into the placeholder.
    if (home != "/") m_userFolder = home;
}

// `m_file` needs no test, as the constructor attaches the sink only when the file is open.
void AppLog::write(LogLevel, char* text, int length, int) {
    const std::lock_guard lock(m_mutex);
    const std::string line = replaceAll({text, static_cast<size_t>(length)}, m_userFolder, "REDACTED_USER_FOLDER");
    // A log that cannot be written has nowhere to say so.
    static_cast<void>(m_file->writeAll(fmt::format("{} {}\n", timeStamp(), line)));
}

} // namespace morvane

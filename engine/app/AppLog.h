#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Path.h"

namespace morvane {

/// The application's log file. It keeps the logs of the three runs before, and stamps each line with the time.
class AppLog final : public LogSink {
public:
    AppLog();
    ~AppLog() override;

    /// Empty when the file could not be opened.
    Path path() const;

    /// From now on the lines do not give away the user's home folder.
    void redactUserFolder();

    void write(LogLevel level, char* text, int length, int capacity) override;

private:
    std::mutex m_mutex;
    std::unique_ptr<File> m_file;
    std::string m_userFolder;
};

} // namespace morvane

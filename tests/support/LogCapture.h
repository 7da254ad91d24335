#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"

namespace morvane::test {

/// Collects what every thread logs while it lives, down to `threshold`. Lines keep their prefix, as in "[W]: text".
class LogCapture final : public LogSink {
public:
    explicit LogCapture(LogLevel threshold = LogLevel::Info);
    ~LogCapture() override;

    std::vector<std::string> lines() const;
    /// The number of lines that contain `text`.
    int count(std::string_view text) const;
    bool contains(std::string_view text) const { return count(text) > 0; }

    void write(LogLevel level, char* text, int length, int capacity) override;

private:
    LogLevel m_previousThreshold;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace morvane::test

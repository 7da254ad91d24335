#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Log.h"

namespace morvane {

/// A log sink that keeps the latest lines, and shows them in a developer window.
class DebugConsole final : public LogSink {
public:
    static constexpr size_t kMaxLines = 1024;

    ~DebugConsole() override { detachSink(); }

    void write(LogLevel level, char* text, int length, int capacity) override;

    /// Draws into the current Dear ImGui window. Main thread.
    void draw();
    void clear();

    /// Oldest first.
    std::vector<std::string> lines() const;

private:
    void drawLines();

    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
    bool m_scrollToBottom = true;
};

} // namespace morvane

/*
 * Attaches itself to the logger as a sink and stores each line under a mutex.
 */
#include "tests/support/LogCapture.h"

#include <algorithm>

namespace morvane::test {

LogCapture::LogCapture(LogLevel threshold) : m_previousThreshold(Logger::threshold()) {
    Logger::setThreshold(threshold);
    Logger::attachSink(*this);
}

LogCapture::~LogCapture() {
    // Comes first, while the mutex and the lines that `write` uses still exist.
    detachSink();
    Logger::setThreshold(m_previousThreshold);
}

std::vector<std::string> LogCapture::lines() const {
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

int LogCapture::count(std::string_view text) const {
    const auto holdsText = [&](const std::string& line) { return line.find(text) != std::string::npos; };
    // Searches a copy, so the lock is not held meanwhile; a line with two matches counts once.
    return static_cast<int>(std::ranges::count_if(lines(), holdsText));
}

void LogCapture::write(LogLevel, char* text, int length, int) {
    const std::lock_guard lock(m_mutex);
    m_lines.emplace_back(text, length);
}

} // namespace morvane::test

/*
 * Hangs a sink of its own on the shared analytics logger, so that a test can count the messages a
 * call produced. The constructor saves the logger's level and lowers it to trace; the destructor
 * takes out that one sink and restores the level. Readers work on a copy of the lines, taken under
 * the sink's lock.
 */
#pragma once

#include "engine/analytics/AnalyticsLog.h"

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace morvane::analytics::test {

/// Records what the analytics logger writes while it lives, at every level.
class LogCapture {
public:
    LogCapture() : m_sink(std::make_shared<Sink>()) {
        m_previousLevel = analyticsLogger().level();
        analyticsLogger().set_level(spdlog::level::trace);
        analyticsLogger().sinks().push_back(m_sink);
    }
    ~LogCapture() {
        auto& sinks = analyticsLogger().sinks();
        std::erase(sinks, m_sink);
        analyticsLogger().set_level(m_previousLevel);
    }

    std::vector<std::string> lines() const { return m_sink->copy(); }
    // Counts lines, not occurrences: a line that holds the part twice adds one.
    int count(const std::string& part) const {
        int found = 0;
        for (const auto& line : lines())
            found += line.find(part) != std::string::npos;
        return found;
    }
    bool empty() const { return lines().empty(); }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::vector<std::string> lines;
        std::vector<std::string> copy() {
            std::lock_guard lock(mutex_);
            return lines;
        }
        // `base_sink` calls this with `mutex_` already held, so locking here would deadlock.
        void sink_it_(const spdlog::details::log_msg& message) override {
            // The payload is not null-terminated, hence the explicit size.
            lines.emplace_back(spdlog::level::to_string_view(message.level).data() + std::string(": ") +
                               std::string(message.payload.data(), message.payload.size()));
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> m_sink;
    spdlog::level::level_enum m_previousLevel;
};

} // namespace morvane::analytics::test

/*
 * Captures the text of the shared logger for a test: the constructor attaches a stream sink and
 * sets the level to trace, and the destructor puts the level back and detaches the sink.
 */
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"

namespace veltrix::fixtures {

/// Collects everything the library logs while it lives, down to trace level.
class LogLines {
public:
    LogLines() : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream)) {
        m_sink->set_pattern("%l %v");
        logger().sinks().push_back(m_sink);
        m_level = logger().level();
        logger().set_level(spdlog::level::trace);
    }
    ~LogLines() {
        logger().set_level(m_level);
        std::erase(logger().sinks(), m_sink);
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::string text() const { return m_stream.str(); }

private:
    // Must stay declared before m_sink: members are initialized in this order, and the sink is
    // built on this stream.
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
    spdlog::level::level_enum m_level;
};

} // namespace veltrix::fixtures

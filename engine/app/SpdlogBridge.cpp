/*
 * The bridge's constructor appends a sink that passes messages on to Logger::log, and its
 * destructor takes that sink out again. A subscription carries changes of the setting to the
 * logger's level.
 */
#include "engine/app/SpdlogBridge.h"

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "engine/core/Log.h"

namespace morvane {

namespace {

/// The name under which the geometry library finds its logger in spdlog's registry.
constexpr const char* kGeometryLoggerName = "veltrix";

class MorvaneFromSpdlog final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
    void sink_it_(const spdlog::details::log_msg& message) override {
        using enum LogLevel;
        // Indexed by spdlog's level, from trace to off, so the order matters: err becomes Severe,
        // critical and off become Fatal.
        constexpr LogLevel kLevels[spdlog::level::n_levels] = {Verbose, Debug, Info, Warning, Severe, Fatal, Fatal};
        // Passed as an argument, so that braces in the message are not read as a format.
        Logger::log(kLevels[message.level], "{}", message.payload);
    }
    void flush_() override {}
};

} // namespace

// The callback holds a raw pointer; m_logger is declared before the subscription and so is
// released after it.
SpdlogBridge::SpdlogBridge(std::shared_ptr<spdlog::logger> logger, DeclaredProperty<spdlog::level::level_enum>& level)
    : m_logger(std::move(logger)),
      m_sink(std::make_shared<MorvaneFromSpdlog>()),
      m_levelSubscription(
          level.subscribe([logger = m_logger.get()](spdlog::level::level_enum value) { logger->set_level(value); })) {
    m_logger->set_level(level.get());
    m_logger->sinks().push_back(m_sink);
}

SpdlogBridge::SpdlogBridge() : SpdlogBridge(spdlog::default_logger(), settings::spdlogGlobalLevel) {}

SpdlogBridge::~SpdlogBridge() {
    std::erase(m_logger->sinks(), m_sink);
}

std::shared_ptr<spdlog::logger> geometryLibraryLogger() {
    // spdlog throws when a name is registered twice, so the registry is asked first.
    if (std::shared_ptr<spdlog::logger> existing = spdlog::get(kGeometryLoggerName)) return existing;
    return spdlog::stdout_color_mt(kGeometryLoggerName);
}

} // namespace morvane

#pragma once

#include <memory>

#include "engine/reflect/SpdlogSettings.h"

namespace morvane {

/// While it lives, an spdlog logger also writes to the engine's log, and its level follows a setting.
class SpdlogBridge {
public:
    SpdlogBridge(std::shared_ptr<spdlog::logger> logger, DeclaredProperty<spdlog::level::level_enum>& level);
    /// For spdlog's default logger.
    SpdlogBridge();
    ~SpdlogBridge();

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::sinks::sink> m_sink;
    ScopedSubscription m_levelSubscription;
};

/// The geometry library's logger, made here as the library makes it when the library has not logged yet.
std::shared_ptr<spdlog::logger> geometryLibraryLogger();

} // namespace morvane

#pragma once

#include <spdlog/logger.h>

namespace morvane::analytics {

/// The logger "analytics": a clone of spdlog's default logger, made on first use and registered under its name.
spdlog::logger& analyticsLogger();

} // namespace morvane::analytics

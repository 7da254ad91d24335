/*
 * Gathers the parts that start-up and the frame loop share through `m_services`. Plain members and
 * the `in_place` optionals exist from construction; the other optionals begin empty, so the loop
 * tests `analytics` before using it, and `applyOptions` fills the two log bridges.
 */
#pragma once

#include "engine/app/App.h"
#include "engine/app/AppAnalytics.h"
#include "engine/app/AppLog.h"
#include "engine/app/DeveloperGuiFeed.h"
#include "engine/app/MemoryWatch.h"
#include "engine/app/SpdlogBridge.h"
#include "engine/core/DirectoryWatch.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/resource/ResMan.h"

namespace morvane {

/// What `App` keeps from its construction to its destruction, in the order in which it starts.
struct App::Services {
    Services() { registerResourceTypes(*resources); }
    ~Services();

    // Declared first, so it is built before the other members and destroyed after them.
    AppLog log;
    std::optional<SpdlogBridge> spdlogBridge;
    std::optional<SpdlogBridge> geometryLogBridge;
    DirectoryWatch directoryWatch;
    std::optional<RealtimePoolScope> realtimePool;
    std::optional<AsyncPoolScope> asyncPool{std::in_place};
    std::optional<ResMan> resources{std::in_place};

    MemoryWatch memoryWatch;
    DeveloperGuiFeed developerGuiFeed;
    Subject<Vec2i> resized;
    std::optional<AppAnalytics> analytics;
};

} // namespace morvane

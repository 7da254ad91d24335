// The application's part in crash capture: configured and started right after the log is set up, told of the
// application at once, and shut down at stop.

#include "engine/app/AppCrashCapture.h"

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Product.h"
#include "engine/core/Translations.h"
#include "engine/crash/SentryCrashReporter.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/version/BuildInfo.h"

#include <chrono>

#include <fmt/chrono.h>

namespace morvane {

void startCrashCapture(const Path& logFile) {
    crash::SentryCrashReporter& reporter = crash::SentryCrashReporter::instance();
    const BuildInfo& build = BuildInfo::current();
    reporter.configure({.productName = build.productName, .release = build.buildId, .logFile = logFile});
    reporter.initialize();
    if (!reporter.isInitialized()) return;

    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (!reporter.setAppContext({.appStartTime = fmt::format("{:%Y-%m-%d %H:%M:%S} UTC", now),
                                 .appIdentifier = kApplicationName,
                                 .appName = build.productName,
                                 .appVersion = build.semanticVersion,
                                 .appBuild = build.buildId}))
        MORVANE_FAIL("orvel::sentry::applySentryApplicationContext(appContextInfo)");
    const std::string& chosen = settings::language.get();
    reporter.setLocale(chosen.empty() ? std::string(wqt::languageCode(wqt::systemLanguageIndex())) : chosen);
}

void stopCrashCapture() {
    crash::SentryCrashReporter& reporter = crash::SentryCrashReporter::instance();
    // The reporter counts as stopped whatever its capture answers.
    if (reporter.isInitialized() && !reporter.shutdown()) logSevere("SentryCrashReporter shutdown failed");
}

} // namespace morvane

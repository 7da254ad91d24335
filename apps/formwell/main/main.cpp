/*
 * Claims the single instance first, and only a process that receives a server goes on to build and
 * run the app. The server then moves into the app, which owns it for the rest of the run. A start
 * that was handed over ends with the exit code from its claim.
 */
#include <vector>

#include "apps/formwell/SingleInstance.h"
#include "apps/formwell/VireoApp.h"
#include "engine/core/Log.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/resource/TextureResourceTypes.h"
#include "engine/version/BuildInfo.h"
#include "engine/window/PlatformWindowManager.h"
#include "exchange/formats/MeshFormats.h"
#include "libs/usd/FileFormat.h"

using namespace zq;

namespace {

void setProductDefaults() {
    settings::maxCpuTextureSize.setDefault({2048, 2048});
    settings::redactUserFolderFromLogs.setDefault(true);
    settings::windowInitialMinimumSize.setDefault({1680, 1000});
}

int runApplication(std::span<const std::string> arguments, std::unique_ptr<SingleInstanceServer> server) {
    Logger::openFallbackLog();
    logInfo("Setting semantic version to {}", semanticVersion());
    logInfo("Setting gvo build id to {}", BuildInfo::current().buildId);
    // Comes before the app is constructed, so its constructor already meets these defaults.
    setProductDefaults();
    formats::registerMeshFormats(usd::formatRegistry());

    // The optional lets construction happen inside the try while the app itself outlives that
    // block; exceptions from later steps are not caught here.
    std::optional<VireoApp> app;
    try {
        app.emplace();
    } catch (const std::exception& error) {
        showFatalError(fmt::format("Startup failure: {}", error.what()));
        return ExitCode::StartupFailure;
    }
    app->setSingleInstanceServer(std::move(server));
    const std::optional<int> earlyExit = appStartup(*app, arguments, &VireoApp::declareOptions);
    return earlyExit ? *earlyExit : app->run();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);

    auto claim = claimSingleInstance(arguments);
    if (const int* handedOver = std::get_if<int>(&claim)) return *handedOver;

    const int exitCode = runApplication(arguments, std::move(std::get<std::unique_ptr<SingleInstanceServer>>(claim)));
    // By now runApplication has returned and its local app is destroyed, so nothing in it can
    // still use the directory.
    releaseTempDirectory();
    return exitCode;
}

// From the command line to the settings of `App`.

#include <algorithm>
#include <thread>

#include "engine/app/AppServices.h"
#include "engine/app/CommandLine.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/Hash.h"
#include "engine/core/Text.h"
#include "engine/reflect/PropsStore.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {

namespace {

constexpr std::string_view kConfigExtension = ".config";

void logArguments(std::span<const std::string> arguments) {
    if (arguments.empty())
        logWarning("?? start-up arguments: none provided, not even argv[0]");
    else
        logInfo("{} start-up arguments:{}", arguments.front(), quoteArguments(arguments));
}

/// Comes before the parser, so that the parser can be debugged as well.
void waitForDebuggerIfAskedTo(std::span<const std::string> arguments) {
    // Arguments after a bare `--` are not options, so `-- --wait` does not wait. Without a `--`
    // the search covers the whole list.
    const auto endOfOptions = std::ranges::find(arguments, "--");
    if (std::find(arguments.begin(), endOfOptions, "--wait") == endOfOptions) return;
    while (!platform::isDebuggerPresent())
        std::this_thread::sleep_for(std::chrono::seconds(1));
    // Stops right here once a debugger is attached, so that the developer can step on into the
    // parser.
    __builtin_debugtrap();
}

Path userConfigFile() {
    const auto account = platform::userAccount();
    // Without a known account this is `users/default_user.config`.
    return Path(PathRoot::DataDirectory,
                fmt::format("users/{}{}", account ? account->name : "default_user", kConfigExtension));
}

// Drops the extension and the part up to the first backslash: `rigs\desk.config` becomes `desk`.
std::string configurationNameOf(std::string_view file) {
    const std::string name = replaceAll(file, kConfigExtension, "");
    const size_t backslash = name.find('\\');
    return backslash == std::string::npos ? name : name.substr(backslash + 1);
}

/// A configuration may be named without its extension.
std::string configFileName(std::string_view name) {
    // A file that exists under the exact name wins over one with the extension added. If neither
    // exists the name comes back unchanged, and `applyOptions` then reports it as not found.
    if (name.ends_with(kConfigExtension) || Path(PathRoot::DataDirectory, name).isFile()) return std::string(name);
    std::string withExtension = fmt::format("{}{}", name, kConfigExtension);
    return Path(PathRoot::DataDirectory, withExtension).isFile() ? withExtension : std::string(name);
}

} // namespace

int App::applyOptions(const CommandLine& options) {
    const std::optional<std::string> config =
        options.config ? std::optional(configFileName(*options.config)) : std::nullopt;
    const Path configFile(PathRoot::DataDirectory, config.value_or("base.config"));
    std::string propertyFile = name();
    if (config) {
        // Only a configuration named on the command line is checked here; the fallback
        // `base.config` is passed on without a test.
        if (!configFile.isFile()) {
            showFatalError(fmt::format("Config file \"{}\" wasn't found", *options.config));
            return ExitCode::Fatal;
        }
        m_configurationName = configurationNameOf(*config);
        // Each configuration keeps its own property file. The hash is taken of the resolved name
        // and ignores case, so `desk`, once resolved to `desk.config`, and `Desk.config` share
        // one.
        propertyFile = fmt::format("override_{:x}", hashCaseInsensitive(*config));
    }
    initProps(configFile, userConfigFile(), Path(PathRoot::PreferenceDirectory, propertyFile + ".props"));

    // Set after `initProps`, so that the command line's values go on top of the loaded ones. An
    // option that was not given leaves its property alone.
    if (options.debugContext)
        propsStore(PropertyKind::Config)->setByName("graphics.debugContext", *options.debugContext);
    if (options.vr) settings::vr.set(*options.vr);
    if (options.disableSculpt) settings::disableSculpt.set(*options.disableSculpt);
    m_services->spdlogBridge.emplace();
    m_services->geometryLogBridge.emplace(geometryLibraryLogger(), settings::spdlogVeltrixLevel);
    return ExitCode::Success;
}

// Returns nothing when the program should go on, and otherwise the code to exit with. An error
// with exit code 0, as CLI11 gives a request for help, still returns an optional holding 0, so a
// caller must test whether there is a value, not whether it is zero.
std::optional<int> appStartup(App& app, std::span<const std::string> arguments, OptionDeclarations declareOptions) {
    logArguments(arguments);
    waitForDebuggerIfAskedTo(arguments);
    logInfo("Memory status on startup:");
    logSystemMemoryInfo();

    const auto parsed = parseCommandLine(arguments, declareOptions);
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        Logger::log(error->exitCode == 0 ? LogLevel::Info : LogLevel::Fatal, "CLI11: {}: {}", error->name,
                    error->message);
        error->print();
        // Only errors with a text for the user open the dialog; the others are just logged and
        // printed.
        if (!error->forUser.empty()) showFatalError(error->forUser);
        return error->exitCode;
    }
    // The cast relies on the test above: past it, `parsed` holds the options.
    const int code = app.applyOptions(std::get<CommandLine>(parsed));
    return code == ExitCode::Success ? std::nullopt : std::optional(code);
}

} // namespace morvane

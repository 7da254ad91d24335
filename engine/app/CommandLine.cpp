/*
 * Turns the program's words into a CommandLine of optional settings, or into a CommandLineError
 * with the text to print. parseCommandLine lets a caller's function declare options on a CLI11
 * parser, whose callbacks fill the CommandLine while the parse runs. whyNoSceneFile and
 * quoteArguments stand apart from the parse: one words the refusal of a path, the other writes the
 * arguments back as one line.
 */
#include "engine/app/CommandLine.h"

#include "engine/app/App.h"

#include <cerrno>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include <fmt/format.h>
#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {

namespace {

// CLI11 gives a name declared with a leading ! a negative count, so --novr passes -1 and stores
// false, while --vr passes 1 and stores true. The callback keeps a reference, so `value` must
// outlive the parse.
void declareSwitch(CLI::App& parser, const char* names, std::optional<bool>& value, const char* description) {
    parser.add_flag_function(names, [&value](int64_t count) { value = count > 0; }, description);
}

CLI::Option* declareText(CLI::App& parser, const char* name, std::optional<std::string>& value,
                         const char* description) {
    return parser.add_option_function<std::string>(
        name, [&value](const std::string& text) { value = text; }, description);
}

// subspan(1) of an empty span is undefined, hence the check.
std::span<const std::string> afterProgram(std::span<const std::string> arguments) {
    return arguments.empty() ? arguments : arguments.subspan(1);
}

} // namespace

std::string whyNoSceneFile(const std::string& path, const DocumentFolderTest& isDocumentFolder) {
    const std::optional<platform::FileStatus> status = platform::fileStatus(path);
    // Read straight after the status call, before another call can overwrite the code.
    const int cause = platform::lastErrorCode();
    if (status && status->isRegularFile) return {};
    // Calling an empty std::function throws, so it is tested first; without a test every folder is
    // refused.
    if (status && status->isDirectory && isDocumentFolder && isDocumentFolder(path)) return {};
    if (status && status->isDirectory)
        return fmt::format("{} is a folder, not a scene file, so Formwell cannot open it.", path);
    if (status) return fmt::format("{} is not a scene file, so Formwell cannot open it.", path);
    if (cause == ELOOP)
        return fmt::format("{} is a link that leads back to itself, so there is no scene to open.", path);
    // ENOTDIR means that a name before the last one is not a folder, as in a.txt/b.
    if (cause == ENOENT || cause == ENOTDIR) return fmt::format("{} does not exist, so Formwell cannot open it.", path);
    return fmt::format("Formwell cannot open {}: {}.", path, platform::formatWin32Error(cause));
}

void App::declareOptions(CLI::App& parser, CommandLine& options, std::string&) {
    // Replaces CLI11's default -h,--help, whose -h would clash with the height option below.
    parser.set_help_flag("-?,--help");
    parser.add_flag("--wait")
        ->description("Wait for an attached debugger at start-up, then make it break.")
        ->group("Hidden");
    declareText(parser, "--config", options.config, "Config file to use from data directory.");
    declareSwitch(parser, "--debugCtx,!--noDebugCtx", options.debugContext, "Enable graphics debug context.");
    declareSwitch(parser, "--vr,!--novr", options.vr, "Allow or disallow VR.");
    parser.add_option("-w,--width", "Set window width.")->check(CLI::PositiveNumber);
    parser.add_option("-h,--height", "Set window height")->check(CLI::PositiveNumber);
    // The first spelling is the one that users have typed for long; the second is the one they expect.
    declareSwitch(parser, "--disableScuplt,--disableSculpt,!--enableSculpt", options.disableSculpt,
                  "Disable sculpting");
}

void CommandLineError::print() const {
    std::fputs(text.c_str(), exitCode == 0 ? stdout : stderr);
}

std::variant<CommandLine, CommandLineError> parseCommandLine(std::span<const std::string> arguments,
                                                             OptionDeclarations declareOptions) {
    CommandLine options;
    std::string forUser;
    CLI::App parser("", arguments.empty() ? "" : arguments.front());
    declareOptions(parser, options, forUser);
    try {
        const auto words = afterProgram(arguments);
        // CLI11 takes this vector last word first: {app, --config, a} has to arrive as {a,
        // --config}.
        parser.parse(std::vector<std::string>(words.rbegin(), words.rend()));
    } catch (const CLI::ParseError& error) {
        // A request for help lands here too, as a ParseError with exit code 0. Both streams are
        // one buffer, so that print() can choose the output later.
        std::ostringstream text;
        const int exitCode = parser.exit(error, text, text);
        return CommandLineError{error.get_name(), error.what(), exitCode, text.str(), forUser};
    }
    return options;
}

std::string quoteArguments(std::span<const std::string> arguments) {
    std::ostringstream line;
    for (const std::string& argument : afterProgram(arguments)) {
        if (argument.find_first_of(" \"'") == std::string::npos)
            line << ' ' << argument;
        else
            line << ' ' << std::quoted(argument);
    }
    return line.str();
}

} // namespace morvane

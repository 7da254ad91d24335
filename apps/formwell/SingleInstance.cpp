/*
 * Settles at start-up whether this process becomes the running instance or passes its words to the
 * one that is. Each attempt tries to create the pipe and then to open it as a client; either
 * success ends the claim, with a server or an exit code. The server side later takes command lines
 * from the pipe one call at a time. Both sides parse with the same option declarations, the sender
 * to find the document and report mistakes in its own terminal.
 */
#include "apps/formwell/SingleInstance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "apps/formwell/VireoApp.h"
#include "editor/files/DocumentFiles.h"
#include "engine/app/App.h"
#include "engine/app/CommandLine.h"
#include "engine/core/Log.h"
#include "engine/core/Product.h"
#include "engine/core/Text.h"

namespace zq {

namespace {

/// The other instance may be just starting or just ending, and then neither gives up the pipe nor answers on it.
constexpr int kPipeAttempts = 5;
// With five attempts, a start that never gets through sleeps at least 250 ms before it gives up.
constexpr std::chrono::milliseconds kPipeRetryDelay{50};

constexpr const char* kUndelivered = "Could not hand the command line to the running instance\n";

/// The running instance has a working directory of its own, so the document travels as an absolute path.
std::vector<std::string> argumentsToSend(std::span<const std::string> arguments, const CommandLine* options) {
    std::vector<std::string> words(arguments.begin(), arguments.end());
    if (options && options->document) {
        // The search runs from the end, so of equal words the last is rewritten: for the words a,
        // b, a and the document a, the third becomes the absolute path. The document must match
        // one of the words exactly.
        const auto word = std::find(words.rbegin(), words.rend(), *options->document);
        *word = Path::external(*word).toString();
    }
    return words;
}

} // namespace

SingleInstanceServer::SingleInstanceServer() : m_pipe(singleInstancePipeName()) {
    m_pipe.create();
}

std::optional<CommandLine> SingleInstanceServer::takeCommandLine() {
    if (!m_pipe.isOpen()) {
        logWarning("ZqSingleInstanceServer: Trying to listen to a pipe that could not be created.");
        return std::nullopt;
    }
    const std::vector<std::string> arguments = splitString(m_pipe.pull().value_or(""), kArgumentSeparator);
    if (arguments.empty()) return std::nullopt;
    logInfo("SingleInstance : received args from another instance : {}", joinStrings(arguments, " "));

    const auto parsed = parseCommandLine(arguments, &VireoApp::declareOptions);
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        // A parse can also stop with exit code 0, as CLI11 does for a help request, which is no
        // mistake.
        const bool isHelp = error->exitCode == 0;
        Logger::log(isHelp ? LogLevel::Info : LogLevel::Warning, "SingleInstace: CLI11: {}: {}", error->name,
                    error->message);
        if (isHelp) return std::nullopt;
        // Whoever started this instance from a terminal sees there what the other start got wrong.
        error->print();
        logWarning("Return code would be: {}", error->exitCode);
        return std::nullopt;
    }
    return std::get<CommandLine>(parsed);
}

std::string singleInstancePipeName() {
    return "IPC_" + replaceAll(kProductName, " ", "_");
}

std::variant<std::unique_ptr<SingleInstanceServer>, int> claimSingleInstance(std::span<const std::string> arguments) {
    for (int attempt = 0; attempt < kPipeAttempts; ++attempt) {
        // Creating comes before opening, so a free pipe is claimed at once. If its holder ends
        // between the two calls, both fail and the next round can create it.
        if (std::unique_ptr<SingleInstanceServer> server = openSingleInstanceServer()) return server;
        if (const std::optional<int> exitCode = handOverToRunningInstance(arguments)) return *exitCode;
        std::this_thread::sleep_for(kPipeRetryDelay);
    }
    std::fputs(kUndelivered, stderr);
    return ExitCode::PipeUnavailable;
}

bool opensAsDocument(const std::string& folder) {
    return isDocumentFolder(Path::external(folder));
}

std::unique_ptr<SingleInstanceServer> openSingleInstanceServer() {
    auto server = std::make_unique<SingleInstanceServer>();
    return server->isListening() ? std::move(server) : nullptr;
}

std::optional<int> handOverToRunningInstance(std::span<const std::string> arguments) {
    ZqSingleInstanceClient client(singleInstancePipeName());
    // Nothing tells the caller to try again. Once the pipe is open, each outcome below is an exit
    // code, so a partly sent command line is not sent twice.
    if (!client.open()) return std::nullopt;

    const auto parsed = parseCommandLine(arguments, &VireoApp::declareOptions);
    // Words that do not parse are sent too, unchanged, because get_if then gives null.
    const int delivery = client.sendArguments(argumentsToSend(arguments, std::get_if<CommandLine>(&parsed)));
    client.close();
    if (delivery != Delivery::Whole) {
        std::fputs(kUndelivered, stderr);
        return delivery == Delivery::Partial ? ExitCode::HandOverIncomplete : ExitCode::HandOverFailed;
    }
    // Whoever typed the command is watching this process, not the other one.
    const auto* error = std::get_if<CommandLineError>(&parsed);
    if (error) error->print();
    // The local parse decides the exit code, so a mistyped option fails here even when the words
    // arrived whole.
    return error ? error->exitCode : ExitCode::Success;
}

} // namespace zq

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "engine/app/CommandLine.h"
#include "engine/core/NamedPipe.h"
#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"

// Only one instance runs for a user. Later starts send it their command line, joined by unit separators, and exit.

namespace zq {

class SingleInstanceServer {
public:
    SingleInstanceServer();

    bool isListening() const { return m_pipe.isOpen(); }

    /// Reads and parses one waiting command line, if any. Never blocks.
    std::optional<CommandLine> takeCommandLine();

private:
    NamedPipe m_pipe;
};

/// For the command line: takes a folder as the document to open when a save wrote it there.
bool opensAsDocument(const std::string& folder);

/// Null when the pipe cannot be had, normally because another instance holds it.
std::unique_ptr<SingleInstanceServer> openSingleInstanceServer();

/// The code to exit with; nothing when no instance of this user is listening.
std::optional<int> handOverToRunningInstance(std::span<const std::string> arguments);

/// The pipe's name, which every instance of this product shares.
std::string singleInstancePipeName();

/// Makes this process the instance that runs, with the pipe that later starts hand their command lines to; or hands
/// the command line to the instance that runs, and gives the code to exit with. When the pipe can neither be created
/// nor opened, no instance can be told, and this one does not run either.
std::variant<std::unique_ptr<SingleInstanceServer>, int> claimSingleInstance(std::span<const std::string> arguments);

} // namespace zq

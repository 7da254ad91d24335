#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace CLI {
class App;
} // namespace CLI

namespace morvane {

/// What the command line says; an option that is absent leaves its setting alone.
struct CommandLine {
    /// A file in the data folder.
    std::optional<std::string> config;
    std::optional<bool> debugContext;
    std::optional<bool> vr;
    std::optional<bool> disableSculpt;
    /// As it was written.
    std::optional<std::string> document;
};

/// A command line that is refused, or that asks for help.
struct CommandLineError {
    std::string name;
    std::string message;
    /// 0 for help.
    int exitCode = 0;
    /// The help, or the error with a hint.
    std::string text;
    /// What is wrong, in the words of a user who opened a scene with the program, for a box that such a user sees.
    /// Empty for the errors of those who type the command line.
    std::string forUser;

    /// To standard output or standard error, whichever fits.
    void print() const;
};

/// Whether a folder is a document that the program opens, as one that it saved as a folder is.
using DocumentFolderTest = std::function<bool(const std::string& folder)>;

/// Declares the options of a program, which the parse reads into `options`. A refused document leaves its reason, in a
/// user's words, in `forUser`.
using OptionDeclarations = void (*)(CLI::App& parser, CommandLine& options, std::string& forUser);

/// The first word is the program.
std::variant<CommandLine, CommandLineError> parseCommandLine(std::span<const std::string> arguments,
                                                             OptionDeclarations declareOptions);

/// Why `path` names no scene file that could be opened, in a user's words; empty when it names one. A folder is refused
/// unless `isDocumentFolder` takes it.
std::string whyNoSceneFile(const std::string& path, const DocumentFolderTest& isDocumentFolder);

/// The words after the program, each behind a blank, and quoted where they need it.
std::string quoteArguments(std::span<const std::string> arguments);

} // namespace morvane

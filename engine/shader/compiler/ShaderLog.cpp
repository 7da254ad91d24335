#include "engine/shader/compiler/ShaderLog.h"

#include <charconv>
#include <limits>
#include <regex>

#include "engine/core/Text.h"

namespace morvane::slpp {

namespace {

struct Message {
    SourceLocation location;
    std::string text; ///< From the blank or colon after the location.
};

/// Understands "file(line) : text" and "ERROR: file:line: text". A line of any other shape is no message.
std::optional<Message> parseMessage(const std::string& line) {
    static const std::regex kParenthesised(R"(^([0-9]+)\(([0-9]+)\)(\s:.+))");
    static const std::regex kAfterSeverity(R"(^[A-Z]+:\s([0-9]+):([0-9]+)(:.+))");
    std::smatch match;
    if (!std::regex_search(line, match, kParenthesised) && !std::regex_search(line, match, kAfterSeverity))
        return std::nullopt;
    const auto number = [&](size_t group, auto& value) {
        const char* begin = &*match[group].first;
        return std::from_chars(begin, begin + match[group].length(), value).ec == std::errc();
    };
    Message message{.text = match[3].str()};
    // A file index too large to read names no file, as one past the last does.
    if (!number(1, message.location.file)) message.location.file = std::numeric_limits<size_t>::max();
    if (!number(2, message.location.line)) return std::nullopt;
    return message;
}

/// What lies outside the shared source is the program's doing, and is laid at its entry for the stage.
SourceLocation locateGeneratedLine(int line, const PermutationRequest& request, ShaderStage stage,
                                   const StageSource& source) {
    const SharedSource& shared = request.file.sharedSource;
    const int sharedLine = line - source.firstSharedLine + 1;
    const bool isShared = sharedLine >= 1 && sharedLine <= shared.lineCount();
    return request.file.sourceMap.locate(isShared ? shared.preprocessedLine(sharedLine)
                                                  : request.permutation.bodies[stage].line);
}

} // namespace

std::string relocateShaderLog(std::string_view log, const PermutationRequest& request, ShaderStage stage,
                              const StageSource& source) {
    std::string rewritten;
    for (const std::string& line : splitString(log, '\n')) {
        const std::optional<Message> message = parseMessage(line);
        if (!message) {
            rewritten += line + '\n';
            continue;
        }
        const SourceLocation origin = request.file.sharedSource.hasLineMarkers()
                                          ? message->location
                                          : locateGeneratedLine(message->location.line, request, stage, source);
        rewritten += fmt::format("{} ({}) {}\n", request.file.sourceMap.file(origin.file), origin.line, message->text);
    }
    return rewritten;
}

} // namespace morvane::slpp

#include "engine/shader/compiler/ShaderLog.h"

#include <cstdio>

#include "engine/core/Text.h"

namespace morvane::slpp {

namespace {

struct Message {
    SourceLocation location;
    std::string_view text; ///< From the colon after the location.
};

/// Understands "ERROR: file:line: text" and "file(line) : text".
std::optional<Message> parseMessage(const std::string& line) {
    SourceLocation location;
    int end = 0;
    if (std::sscanf(line.c_str(), "%*[A-Z]: %9zu:%9d%n", &location.file, &location.line, &end) != 2) {
        std::sscanf(line.c_str(), "%9zu(%9d)%n", &location.file, &location.line, &end);
    }
    if (end == 0) return std::nullopt;
    return Message{location, std::string_view(line).substr(end)};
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

/*
 * Builds the GLSL of one stage as a single text: a header with version, extensions and defines,
 * then the file's shared source, then a main() with the branch states and the permutation's body.
 * The shared source is the same for every stage, and the stage define ahead of it selects the
 * sections that count. The line where it starts is returned too, for relocating compiler messages.
 */
#include "engine/shader/compiler/StageSource.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/core/Text.h"
#include "engine/formats/VertexFormat.h"
#include "engine/shader/ShaderDump.h"

namespace morvane::slpp {

namespace {

/// The body of a macro: every line ends in a continuation.
std::string attributeDeclarations(std::span<const VertexFormat* const> formats) {
    // The last continuation takes in the blank line that the header puts after this text, which
    // keeps #endif out of the macro.
    std::string text;
    for (const VertexFormat* format : formats) {
        if (format) text += joinStrings(splitString(format->glslInputDeclarations(), '\n'), "\\\n") + "\\\n";
    }
    return text;
}

std::string branchState(const ProgramDefinition& program, const ProgramVariant& permutation) {
    std::vector<std::string> lines;
    for (const ProgramVariant& branch : program.branches) {
        // A bool prints as true or false, so a branch that is left out gets a define too: ownMask
        // 4 gives true for includedMask 6 and false for 3.
        lines.push_back(fmt::format("#define {} {}", branch.name, (branch.ownMask & permutation.includedMask) != 0));
    }
    return joinStrings(lines, "\n");
}

} // namespace

StageSource generateStageSource(ShaderStage stage, const PermutationRequest& request) {
    if (!MORVANE_VERIFY(static_cast<size_t>(stage) < kShaderStages.size(), "Unknown shader type")) return {};
    const auto& [file, program, permutation, vertexFormats] = request;
    std::string text = fmt::format(
        "#version {}\n{}\n"
        "// pre-shader emit\n{}\n\n"
        "// shader stage definition\n#define {} 1\n\n"
        "// attribute decl (vertex shader only)\n#if {}\n# define {} \\\n{}\n#endif\n\n"
        "// main shader source body\n",
        program.version, program.extensions, permutation.preShader, kStageDefines[stage],
        kStageDefines[ShaderStage::Vertex], kAttributesMacro, attributeDeclarations(vertexFormats));
    const int firstSharedLine = 1 + static_cast<int>(std::ranges::count(text, '\n'));

    text += file.sharedSource.text();
    // A vertex stage that knows which viewport its instance goes to sends it there, so that one draw covers every eye.
    const std::string_view viewport =
        stage == ShaderStage::Vertex
            ? "\n#ifdef STAGE_VIEWPORT_INDEX\n   gl_ViewportIndex = STAGE_VIEWPORT_INDEX;\n#endif"
            : "";
    // The define of main comes after the real main() has opened, which therefore keeps its name.
    // Within the body, main then means the function of the stage section, which
    // Parser::beginStageSection() renames to kStageMain.
    text += fmt::format(
        "\n\n// stage main\nvoid main() {{\n// branch state:\n{}\n\n #define main {}\n   {}\n #undef main{}\n}}\n",
        branchState(program, permutation), kStageMain, permutation.bodies[stage].text, viewport);
    dumpShaderFile("glsl-permutation", stageDebugName(stage, request) + ".glsl", text);
    return {std::move(text), firstSharedLine};
}

std::string stageDebugName(ShaderStage stage, const PermutationRequest& request) {
    return fmt::format("{}_{}_{}", request.program.name, replaceAll(request.permutation.name, ", ", ""),
                       kStageNames[stage]);
}

} // namespace morvane::slpp

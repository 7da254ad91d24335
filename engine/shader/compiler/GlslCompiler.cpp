/*
 * Compiles GLSL stages to SPIR-V with glslang. compileStages parses each stage that has text,
 * links the parsed shaders into one program and generates words from the linked intermediates.
 * Parse and link messages go to the log on failure. glslCompilerIdentity supplies the part of the
 * cache key that stands for the compiler itself.
 */
#include "engine/shader/compiler/GlslCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include "engine/core/Log.h"
#include "engine/shader/compiler/ShaderLog.h"

namespace morvane::slpp {

namespace {

/// Raise it with any change to how glslang is called.
constexpr int kOptionsRevision = 1;

constexpr int kDialectVersion = 100;
// Applies to a source without a #version line, because parse is told not to force it.
constexpr int kDefaultGlslVersion = 110;
constexpr auto kMessages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgDebugInfo);
// Indexed by ShaderStage, so the entries must follow the order of the stages.
constexpr PerStage<EShLanguage> kLanguages{{EShLangVertex, EShLangTask, EShLangMesh, EShLangFragment, EShLangCompute}};

/// Made at the first compilation, which a warm cache never reaches.
struct GlslangProcess {
    GlslangProcess() { glslang::InitializeProcess(); }
    ~GlslangProcess() { glslang::FinalizeProcess(); }
};

void printShaderLog(std::string_view step, const PermutationRequest& request, std::string_view log) {
    logWarning("Shader {} {}:\n{}", step, request.program.name, log);
}

/// Null when it does not parse.
std::unique_ptr<glslang::TShader> parseStage(ShaderStage stage, const StageSource& source,
                                             const PermutationRequest& request) {
    auto shader = std::make_unique<glslang::TShader>(kLanguages[stage]);
    const char* text = source.text.c_str();
    // glslang keeps this pointer instead of copying the text, so `text` and the source must live
    // until parse has run.
    shader->setStrings(&text, 1);
    // Vulkan rules demand a binding on buffers, samplers and images. This lets sources leave it
    // out; assignBindings gives the numbers later.
    shader->setAutoMapBindings(true);
    shader->setEnvInput(glslang::EShSourceGlsl, kLanguages[stage], glslang::EShClientVulkan, kDialectVersion);
    shader->setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
    shader->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);

    // Refuses an #include that is still in the text, so includes must be resolved before this
    // point.
    glslang::TShader::ForbidIncluder includer;
    if (shader->parse(GetDefaultResources(), kDefaultGlslVersion, ENoProfile, false, false, kMessages, includer))
        return shader;
    printShaderLog("parse", request, relocateShaderLog(shader->getInfoLog(), request, stage, source));
    return nullptr;
}

Spirv generateSpirv(glslang::TIntermediate& stage, const std::string& debugName) {
    // The name ends up in the debug information. It therefore affects the words, and the cache key
    // has to contain it.
    stage.setSourceFile(debugName.c_str());
    glslang::SpvOptions options{.generateDebugInfo = true, .disableOptimizer = true};
    Spirv words;
    glslang::GlslangToSpv(stage, words, &options);
    return words;
}

} // namespace

std::string glslCompilerIdentity() {
    const glslang::Version version = glslang::GetVersion();
    return fmt::format("{}.{}.{}/{}", version.major, version.minor, version.patch, kOptionsRevision);
}

std::optional<StageSpirv> compileStages(const PerStage<StageSource>& sources, const PermutationRequest& request) {
    // Initialised once, even when several threads arrive together, and finalised at process exit.
    static const GlslangProcess process;

    // The program refers to the shaders, and so goes first.
    PerStage<std::unique_ptr<glslang::TShader>> shaders;
    glslang::TProgram program;
    bool parsed = true;
    for (const ShaderStage stage : kShaderStages) {
        if (sources[stage].text.empty()) continue;
        // A failed stage does not end the loop, so one run logs the parse errors of the other
        // stages too.
        shaders[stage] = parseStage(stage, sources[stage], request);
        if (shaders[stage]) program.addShader(shaders[stage].get());
        parsed = parsed && shaders[stage];
    }
    if (!parsed) return std::nullopt;
    if (!program.link(kMessages)) {
        printShaderLog("link", request, fmt::format("{}\n{}", request.file.path(), program.getInfoLog()));
        return std::nullopt;
    }

    StageSpirv spirv;
    for (const ShaderStage stage : kShaderStages) {
        // An absent stage keeps an empty Spirv, which assignBindings takes as a stage to skip.
        if (!shaders[stage]) continue;
        spirv[stage] =
            generateSpirv(*program.getIntermediate(kLanguages[stage]), stageDebugName(stage, request) + ".spv");
    }
    return spirv;
}

} // namespace morvane::slpp

/*
 * Carries one permutation from technique source to SPIR-V with final binding numbers. Stage
 * sources are generated first, since their text goes into the cache key; a miss compiles them.
 * Cached or fresh, the words then pass through assignBindings, which patches them in place and
 * yields the reflection.
 */
#include "engine/shader/compiler/CompiledProgram.h"

#include "engine/shader/ShaderDump.h"
#include "engine/shader/compiler/GlslCompiler.h"
#include "engine/shader/compiler/ResourceBindings.h"
#include "engine/shader/compiler/SpirvCache.h"

namespace morvane::slpp {

namespace {

bool makesPipeline(const PermutationRequest& request) {
    const ProgramVariant& stages = request.permutation;
    if (request.program.isCompute) return stages.has(ShaderStage::Compute);
    if (!stages.has(ShaderStage::Fragment)) return false;
    // A mesh shader replaces the vertex shader, so having both is refused. A task shader needs a
    // mesh shader: Vertex, Task and Fragment together make no pipeline.
    return stages.has(ShaderStage::Mesh) ? !stages.has(ShaderStage::Vertex)
                                         : stages.has(ShaderStage::Vertex) && !stages.has(ShaderStage::Task);
}

std::optional<StageSpirv> obtainSpirv(const PermutationRequest& request) {
    PerStage<StageSource> sources;
    std::string compilerInput = glslCompilerIdentity();
    for (const ShaderStage stage : kShaderStages) {
        if (!request.permutation.has(stage)) continue;
        sources[stage] = generateStageSource(stage, request);
        // The zero bytes keep adjacent fields apart, so moving text from one to the next changes
        // the key. The debug name belongs in it because compileStages writes that name into the
        // words.
        compilerInput.append(1, '\0')
            .append(stageDebugName(stage, request))
            .append(1, '\0')
            .append(sources[stage].text);
    }

    const SpirvCacheEntry cached(compilerInput);
    std::optional<StageSpirv> spirv = cached.load();
    if (spirv) return spirv;
    spirv = compileStages(sources, request);
    // Stored before assignBindings runs, so an entry holds the bindings as compiled, and a failed
    // compilation is not cached.
    if (spirv) cached.store(*spirv);
    return spirv;
}

} // namespace

std::optional<CompiledProgram> compilePermutation(const PermutationRequest& request) {
    if (!makesPipeline(request)) return std::nullopt;
    std::optional<StageSpirv> spirv = obtainSpirv(request);
    if (!spirv) return std::nullopt;
    std::optional<ProgramReflection> reflection = assignBindings(*spirv, request);
    if (!reflection) return std::nullopt;

    for (const ShaderStage stage : kShaderStages) {
        if (!request.permutation.has(stage)) continue;
        // Dumped after binding, so the files show the final numbers.
        dumpShaderFile("spv-outputs", stageDebugName(stage, request) + ".spv", spirvBytes((*spirv)[stage]));
    }
    return CompiledProgram{std::move(*spirv), std::move(*reflection)};
}

} // namespace morvane::slpp

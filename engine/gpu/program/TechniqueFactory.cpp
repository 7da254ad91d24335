/*
 * Builds techniques by compiling each variant of a definition, matching its reflected resources to
 * the registry's slots and creating a platform program from both. Graphics and compute definitions
 * go through the same assembly step and differ only in the callable that makes one program. That
 * step also fills the table through which a technique later finds a program by branch mask. A
 * variant with overrides skips all of this and rebuilds the program objects around platform
 * programs that exist already. Permutations are created in parallel, so the slot registry and the
 * device are reached from several threads at once.
 */
#include "engine/gpu/program/TechniqueFactory.h"

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/PlatformProgramFactory.h"
#include "engine/gpu/program/Sampler.h"
#include "engine/shader/compiler/CompiledProgram.h"

namespace morvane {

namespace {

// An empty name that matches no block gives the default state silently. An unknown name gives the
// same default with a warning, so a misspelt state block doesn't fail the technique.
template <class State>
State resolveState(const slpp::NamedStates<State>& states, const std::string& name) {
    if (const auto found = states.find(name); found != states.end()) return found->second;
    if (!name.empty()) logWarning("Unable to find state block: {}", name);
    return {};
}

/// `create` takes a permutation and gives an optional program.
template <class Program, class Create>
std::unique_ptr<Technique<Program>> assembleTechnique(const slpp::ProgramDefinition& definition,
                                                      const VertexFormatList& vertexFormats, Create create) {
    const slpp::Permutations permutations = definition.buildPermutations();
    const std::vector<slpp::ProgramVariant>& variants = permutations.variants;
    // One element per variant exists before the work starts, so parallel calls write to different
    // elements without a lock, and the results keep the order of the variants whichever finishes
    // first.
    std::vector<std::optional<Program>> created(variants.size());
    std::atomic<bool> failed = false;
    const auto createOne = [&](size_t index) {
        created[index] = create(variants[index]);
        if (!created[index]) failed = true;
    };
    // The callable refers to locals of this function, and the elements are read right after, so
    // every started call has to be over when this returns.
    parallelForRange(variants.size(), variants.size(), createOne, &failed);
    // After a failure some elements are empty, and the loop below dereferences each one.
    if (failed) return nullptr;

    std::vector<Program> programs;
    typename Technique<Program>::MaskTable maskTable;
    for (size_t index = 0; index < variants.size(); ++index) {
        // Programs keep the positions of their variants, so the index stored in the table fits
        // both lists. The first variant also matters by itself: findPermutation falls back to it
        // when a mask has no entry.
        programs.push_back(std::move(*created[index]));
        maskTable[variants[index].ownMask] = index;
    }
    // Runs after the variants' own masks are in the table, because each requested mask copies the
    // index of the mask it reduces to. With own masks 0 and 1 at indices 0 and 1, a pair of 3 and
    // 1 adds 3 with index 1, and no program is added. An effective mask that belongs to no variant
    // makes `at` throw.
    for (const auto& [requested, effective] : permutations.masks)
        maskTable[requested] = maskTable.at(effective);
    return std::make_unique<Technique<Program>>(definition.name, vertexFormats, std::move(maskTable),
                                                std::move(programs), definition.validBranches());
}

} // namespace

std::unique_ptr<ShaderTechnique> TechniqueFactory::createTechnique(const ProgramFile& file,
                                                                   const slpp::ProgramDefinition& definition,
                                                                   const VertexFormatList& vertexFormats) const {
    // Capturing by reference works because the callable is used up before assembleTechnique
    // returns.
    return assembleTechnique<ShaderProgram>(definition, vertexFormats, [&](const slpp::ProgramVariant& permutation) {
        return createShaderProgram({file, definition, permutation, vertexFormats});
    });
}

std::unique_ptr<ComputeTechnique> TechniqueFactory::compileComputeTechnique(
    const ProgramFile& file, const slpp::ProgramDefinition& definition) const {
    return assembleTechnique<ComputeProgram>(definition, {}, [&](const slpp::ProgramVariant& permutation) {
        // Compute has no vertex input, so the request's last member is left to its default.
        std::optional<ComputeProgram> program = createComputeProgram({file, definition, permutation});
        if (!program) logSevere("Cannot compile technique {} permutation {:#x}", definition.name, permutation.ownMask);
        return program;
    });
}

// The mask table is copied unchanged, which holds only while the new programs stand in the same
// order and number as those of `base`.
std::unique_ptr<ShaderTechnique> TechniqueFactory::createSamplerVariant(const ShaderTechnique& base,
                                                                        const ProgramOverrides& overrides) const {
    // Each overriding sampler is created once and then shared by all programs that bind its slot.
    // An override for a slot that no program uses has no effect.
    std::map<int32_t, std::shared_ptr<PlatformSamplerVulkan>> samplers;
    for (const auto& [slot, state] : overrides.samplers)
        samplers[slot] = createSampler(m_device.platform(), state);

    std::vector<ShaderProgram> programs;
    for (const ShaderProgram& program : base.programs()) {
        // Bindings and states are copied before they are changed, so `base` keeps its own samplers
        // and culling.
        BindingTables bindings = program.bindings();
        for (SamplerBinding& binding : bindings.samplers) {
            if (const auto found = samplers.find(binding.slot); found != samplers.end())
                binding.sampler = found->second;
        }
        RenderState states = program.states();
        if (overrides.disableCulling) states.raster.cullMode = CullMode::kNone;
        programs.emplace_back(program.platformProgram(), program.name(), std::move(bindings), states,
                              program.vertexFormats());
    }
    return std::make_unique<ShaderTechnique>(base.name(), base.vertexFormats(), base.maskTable(), std::move(programs),
                                             base.validBranches());
}

// Gives nothing as soon as one step fails, and through assembleTechnique that makes the whole
// technique null.
std::optional<ShaderProgram> TechniqueFactory::createShaderProgram(const slpp::PermutationRequest& request) const {
    const auto& [file, definition, permutation, vertexFormats] = request;
    // Checked before compiling, so that no mesh stage reaches a device that can't run it.
    if (permutation.has(slpp::ShaderStage::Mesh) && !m_device.capabilities().supportsMeshShaders) {
        logWarning("Program '{}' needs mesh shaders, which the device lacks", definition.name);
        return std::nullopt;
    }
    const std::optional<slpp::CompiledProgram> compiled = slpp::compilePermutation(request);
    if (!compiled) return std::nullopt;
    // The platform program is created from these tables as well, so they are collected first and
    // moved into the result only at the end.
    BindingTables bindings = collectBindings(compiled->reflection);
    auto platformProgram = createPlatformProgram(m_device.platform(), compiled->spirv, bindings);
    if (!platformProgram) return std::nullopt;

    // The permutation names its state blocks, and the file that holds the definition supplies
    // them, so two permutations of one program can differ in state.
    const RenderState states{.raster = resolveState(file.rasterStates, permutation.rasterState),
                             .depth = resolveState(file.depthStates, permutation.depthState),
                             .blend = resolveState(file.blendStates, permutation.blendState)};
    return ShaderProgram(std::move(platformProgram), definition.name, std::move(bindings), states,
                         {vertexFormats.begin(), vertexFormats.end()});
}

std::optional<ComputeProgram> TechniqueFactory::createComputeProgram(const slpp::PermutationRequest& request) const {
    const std::optional<slpp::CompiledProgram> compiled = slpp::compilePermutation(request);
    if (!compiled) return std::nullopt;
    BindingTables bindings = collectBindings(compiled->reflection);
    auto platformProgram = createPlatformProgram(m_device.platform(), compiled->spirv, bindings);
    if (!platformProgram) return std::nullopt;
    return ComputeProgram(std::move(platformProgram), request.program.name, std::move(bindings),
                          compiled->reflection.localSize);
}

// Joins two numberings: the binding, which belongs to this one shader, and the slot, which the
// registry gives for the resource's name. Callers can thus bind by name without knowing where a
// shader placed the resource.
BindingTables TechniqueFactory::collectBindings(const slpp::ProgramReflection& reflection) const {
    BindingTables tables{.usesPushConstants = reflection.pushConstantBytes > 0};
    for (const auto& [binding, name, size] : reflection.uniformBuffers) {
        tables.uniformBuffers.push_back({binding, m_slots.uniformBufferSlot(name), size});
    }
    for (const auto& [binding, name, size] : reflection.storageBuffers) {
        tables.storageBuffers.push_back({binding, m_slots.storageBufferSlot(name), size});
    }
    for (const auto& [binding, sampler] : reflection.samplers) {
        tables.samplers.push_back({.binding = binding,
                                   .renderType = samplerRenderType(sampler.type),
                                   .sampler = createSampler(m_device.platform(), sampler.samplerState),
                                   .slot = m_slots.textureSlot(sampler.bindingName, sampler.arraySize),
                                   .arraySize = static_cast<uint32_t>(sampler.arraySize)});
    }
    // Storage images take their slots from the same call as sampled textures, so both are bound in
    // one numbering.
    for (const auto& [binding, image] : reflection.images) {
        tables.images.push_back({.binding = binding,
                                 .renderType = samplerRenderType(image.type),
                                 .mipLevel = static_cast<uint32_t>(image.level),
                                 .slot = m_slots.textureSlot(image.bindingName, image.arraySize),
                                 .access = image.access,
                                 .format = image.format,
                                 .arraySize = static_cast<uint32_t>(image.arraySize)});
    }
    return tables;
}

} // namespace morvane

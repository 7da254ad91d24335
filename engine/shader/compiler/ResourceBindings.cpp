/*
 * Gives a program's resources one binding number per name across its stages, writes those numbers
 * into the SPIR-V and builds the reflection that lists them. assignBindings feeds the stages in
 * order to one BindingAssigner. For each, SPIRV-Cross finds the resources in use, renumberBindings
 * numbers them and patches the words, and addBlocks or addTextures records those seen for the
 * first time. Problems found on the way mark the result unusable without stopping the walk; a
 * SPIRV-Cross exception ends it.
 */
#include "engine/shader/compiler/ResourceBindings.h"

#include <algorithm>
#include <set>

#include <spirv_cross/spirv_cross.hpp>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"

namespace morvane::slpp {

namespace {

using Resources = spirv_cross::SmallVector<spirv_cross::Resource>;

/// A name keeps its number across stages. Numbers are given in the order of first use, so the lists come out sorted.
class BindingAssigner {
public:
    explicit BindingAssigner(const PermutationRequest& request)
        : m_request(request), m_structureNames(structureNames(request)) {}

    void addStage(ShaderStage stage, Spirv& words) {
        // Parses its own copy of the words. Patching `words` later leaves what it reports
        // unchanged, and since a patch replaces one word in place, its binary offsets stay valid.
        const spirv_cross::Compiler compiler(words);
        // Limited to variables that the stage's code accesses, so a declared but unused resource
        // takes no number.
        const spirv_cross::ShaderResources used =
            compiler.get_shader_resources(compiler.get_active_interface_variables());
        if (!MORVANE_VERIFY(
                used.separate_images.empty() && used.separate_samplers.empty(),
                "Shader {} uses separate textures or samplers; only combined texture+samplers are supported",
                programName())) {
            m_usable = false;
        }

        const Stage context{compiler, words};
        // A structure is walked in software, through the storage buffer that the technique declares for it.
        const auto [structures, storageBuffers] = splitAccelerationStructures(used.storage_buffers);
        // The order of these calls is the order of numbering within a stage: uniform buffers
        // first, acceleration structures last.
        addBlocks(context, used.uniform_buffers, m_reflection.uniformBuffers);
        addBlocks(context, storageBuffers, m_reflection.storageBuffers);
        addTextures(context, used.sampled_images, m_request.file.samplers, m_reflection.samplers);
        addTextures(context, used.storage_images, m_request.file.images, m_reflection.images);
        addBlocks(context, structures, m_reflection.accelerationStructures);
        for (const spirv_cross::Resource& block : used.push_constant_buffers) {
            // The largest block among the stages counts: 64 bytes in one and 80 in another give
            // 80.
            m_reflection.pushConstantBytes = std::max(m_reflection.pushConstantBytes, declaredSize(compiler, block));
        }
        // The loop condition includes the stage, so a graphics stage runs no iteration and
        // localSize keeps its 1, 1, 1.
        for (uint32_t axis = 0; stage == ShaderStage::Compute && axis < m_reflection.localSize.size(); ++axis) {
            m_reflection.localSize[axis] = compiler.get_execution_mode_argument(spv::ExecutionModeLocalSize, axis);
        }
    }

    std::optional<ProgramReflection> takeResult() {
        // Moves the reflection out, so call this once, after the last addStage.
        return m_usable ? std::optional(std::move(m_reflection)) : std::nullopt;
    }

private:
    struct Stage {
        const spirv_cross::Compiler& compiler;
        Spirv& words;
    };

    const std::string& programName() const { return m_request.program.name; }

    /// The buffers that hold acceleration structures of the file, and the other storage buffers.
    std::pair<Resources, Resources> splitAccelerationStructures(const Resources& storageBuffers) const {
        std::pair<Resources, Resources> split;
        for (const spirv_cross::Resource& buffer : storageBuffers)
            (m_structureNames.contains(buffer.name) ? split.first : split.second).push_back(buffer);
        return split;
    }

    // Static because the constructor calls it while members are still being initialised; it reads
    // nothing but the request.
    static std::set<std::string, std::less<>> structureNames(const PermutationRequest& request) {
        std::set<std::string, std::less<>> names;
        for (const Symbol& symbol : request.file.symbols.variables()) {
            if (symbol.isAccelerationStructure) names.insert(symbol.bindingName);
        }
        return names;
    }

    // A trailing unsized array counts as zero: a block of one uint followed by a uint[] gives 4.
    static uint32_t declaredSize(const spirv_cross::Compiler& compiler, const spirv_cross::Resource& block) {
        return static_cast<uint32_t>(compiler.get_declared_struct_size(compiler.get_type(block.base_type_id)));
    }

    /// Writes each resource's number into the stage, and gives it for those that no earlier stage or kind had.
    std::vector<std::optional<uint32_t>> renumberBindings(const Stage& stage, const Resources& resources) {
        std::vector<std::optional<uint32_t>> firstUses;
        for (const spirv_cross::Resource& resource : resources) {
            // A missing decoration reads as 0, the one set that is accepted.
            if (stage.compiler.get_decoration(resource.id, spv::DecorationDescriptorSet) != 0) {
                logSevere("Found {} with descriptor set > 0!", resource.name);
                m_usable = false;
            }
            // The next number is the map's size before the insertion; a known name inserts nothing
            // and so leaves no gap. If the vertex stage uses A and B, they get 0 and 1. A fragment
            // stage with B and C then finds 1 for B and gives C 2.
            const auto [entry, isNew] = m_numbers.try_emplace(resource.name, static_cast<uint32_t>(m_numbers.size()));
            uint32_t offset = 0;
            // `offset` becomes the index of the word that holds the binding literal. Without a
            // Binding decoration in the binary the call returns false, and the words stay as they
            // are.
            if (stage.compiler.get_binary_offset_for_decoration(resource.id, spv::DecorationBinding, offset)) {
                stage.words[offset] = entry->second;
            }
            // One entry per resource, in the same order, so callers can walk both lists by index.
            firstUses.push_back(isNew ? std::optional(entry->second) : std::nullopt);
        }
        return firstUses;
    }

    void addBlocks(const Stage& stage, const Resources& resources, std::vector<ReflectedBlock>& blocks) {
        const std::vector<std::optional<uint32_t>> firstUses = renumberBindings(stage, resources);
        for (size_t index = 0; index < resources.size(); ++index) {
            // A block that an earlier stage recorded is not listed again; it keeps the size and
            // location found there.
            if (!firstUses[index]) continue;
            const spirv_cross::Resource& resource = resources[index];
            const spirv_cross::Compiler& compiler = stage.compiler;
            // Taken from firstUses, not from the compiler, which still reports the binding that
            // the words had before patching.
            blocks.push_back({.binding = *firstUses[index],
                              .name = resource.name,
                              .size = declaredSize(compiler, resource),
                              .set = compiler.get_decoration(resource.id, spv::DecorationDescriptorSet),
                              .location = compiler.get_decoration(resource.id, spv::DecorationLocation)});
        }
    }

    template <class Declaration>
    void addTextures(const Stage& stage, const Resources& resources, const std::vector<Declaration>& declarations,
                     std::vector<ReflectedTexture<Declaration>>& textures) {
        const std::vector<std::optional<uint32_t>> firstUses = renumberBindings(stage, resources);
        for (size_t index = 0; index < resources.size(); ++index) {
            const spirv_cross::Resource& resource = resources[index];
            const std::optional<uint32_t>& binding = firstUses[index];
            const auto declared = std::ranges::find(declarations, resource.name, &Declaration::name);
            // An empty binding name merely warns, and the texture is still listed. One with no
            // declaration cannot be listed, yet it has already taken a number; marking the program
            // unusable keeps a reflection with a gap from getting out.
            if (declared == declarations.end() || declared->bindingName.empty()) {
                logWarning("Program {} has image {} without a binding name", programName(), resource.name);
            }
            if (declared == declarations.end()) {
                m_usable = false;
            } else if (binding) {
                textures.push_back({*binding, *declared});
            }
        }
    }

    // Held by reference, so the request must outlive the assigner.
    const PermutationRequest& m_request;
    const std::set<std::string, std::less<>> m_structureNames;
    // Shared by all resource kinds, so a uniform buffer and a sampler with different names get
    // different numbers.
    std::map<std::string, uint32_t> m_numbers;
    ProgramReflection m_reflection;
    // Goes to false and never back, so one run can log several problems before takeResult gives
    // nothing.
    bool m_usable = true;
};

} // namespace

std::optional<ProgramReflection> assignBindings(StageSpirv& spirv, const PermutationRequest& request) {
    BindingAssigner assigner(request);
    try {
        for (const ShaderStage stage : kShaderStages) {
            if (!spirv[stage].empty()) assigner.addStage(stage, spirv[stage]);
        }
    } catch (const spirv_cross::CompilerError& error) {
        // Earlier stages may already be renumbered in `spirv` by now; compilePermutation drops it
        // in this case.
        logSevere("Cannot reflect program {}: {}", request.program.name, error.what());
        return std::nullopt;
    }
    return assigner.takeResult();
}

} // namespace morvane::slpp

#pragma once

#include "engine/shader/compiler/Spirv.h"
#include "engine/shader/compiler/StageSource.h"

namespace morvane::slpp {

template <class Declaration>
struct ReflectedTexture {
    uint32_t binding;
    Declaration declaration;
};

struct ReflectedBlock {
    uint32_t binding;
    std::string name;
    uint32_t size; ///< In bytes, without a trailing unsized array.
    uint32_t set = 0;
    uint32_t location = 0;
};

/// The resources that some stage uses. They are numbered from 0 without gaps, and each list is sorted by that number.
struct ProgramReflection {
    std::vector<ReflectedBlock> uniformBuffers;
    std::vector<ReflectedBlock> storageBuffers;
    /// Named by their binding names. Each is the storage buffer that holds the structure.
    std::vector<ReflectedBlock> accelerationStructures;
    std::vector<ReflectedTexture<SamplerDeclaration>> samplers;
    std::vector<ReflectedTexture<ImageDeclaration>> images;
    uint32_t pushConstantBytes = 0;
    std::array<uint32_t, 3> localSize{1, 1, 1};
};

struct CompiledProgram {
    StageSpirv spirv;
    ProgramReflection reflection;
};

/// Takes one permutation to SPIR-V, from the cache when it can. Nothing when it does not compile, which is logged, or
/// when its branches leave it with stages that make no pipeline. Any thread.
std::optional<CompiledProgram> compilePermutation(const PermutationRequest& request);

} // namespace morvane::slpp

#pragma once

#include <optional>

#include "engine/gpu/program/BindingSlotRegistry.h"
#include "engine/gpu/program/ProgramOptions.h"
#include "engine/gpu/program/Technique.h"

namespace morvane {

class RenderDevice;
struct ProgramFile;

namespace slpp {
struct PermutationRequest;
struct ProgramDefinition;
struct ProgramReflection;
} // namespace slpp

/// Compiles program definitions into techniques, their permutations in parallel. Any thread may call. A technique is
/// null when any of its permutations fails.
class TechniqueFactory {
public:
    TechniqueFactory(RenderDevice& device, BindingSlotRegistry& slots) : m_device(device), m_slots(slots) {}

    std::unique_ptr<ShaderTechnique> createTechnique(const ProgramFile& file, const slpp::ProgramDefinition& definition,
                                                     const VertexFormatList& vertexFormats) const;
    std::unique_ptr<ComputeTechnique> compileComputeTechnique(const ProgramFile& file,
                                                              const slpp::ProgramDefinition& definition) const;

    /// A copy with other samplers or without culling. It shares the compiled code of `base`.
    std::unique_ptr<ShaderTechnique> createSamplerVariant(const ShaderTechnique& base,
                                                          const ProgramOverrides& overrides) const;

private:
    std::optional<ShaderProgram> createShaderProgram(const slpp::PermutationRequest& request) const;
    std::optional<ComputeProgram> createComputeProgram(const slpp::PermutationRequest& request) const;
    BindingTables collectBindings(const slpp::ProgramReflection& reflection) const;

    RenderDevice& m_device;
    BindingSlotRegistry& m_slots;
};

} // namespace morvane

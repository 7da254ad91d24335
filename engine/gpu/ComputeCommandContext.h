#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "engine/gpu/CopyCommandContext.h"

namespace morvane {

class AccelStruct;
class ComputeProgram;
class ShaderInputs;
template <class Program>
class Technique;

inline constexpr size_t kMaxUniformBytes = 65536;

/// Adds shader inputs and dispatches. Inputs go into the slots that the `RenderDevice` gives for their names, and stay
/// bound until they are replaced. A draw or dispatch is logged and skipped when it lacks an input, except that a 2d or
/// cube sampler falls back on a default texture.
class ComputeCommandContext : public CopyCommandContext {
public:
    ComputeCommandContext(RenderDevice& device, std::string name);
    ~ComputeCommandContext() override;

    /// Dispatches are skipped while the program is null. A context runs one program at a time: choosing a compute
    /// program leaves no program for draws, and choosing a draw program leaves none for dispatches.
    void setProgram(const ComputeProgram* program);
    void setProgram(const Technique<ComputeProgram>& technique, uint64_t branchMask = 0);

    /// For samplers and storage images alike. Null unbinds.
    void bindTexture(int slot, const Texture* texture);
    /// Fills the slots of an array.
    void bindTextures(int firstSlot, std::span<const Texture* const> textures);

    /// Binds a storage buffer, as far as the device's `maxStorageBufferRange` reaches. Null unbinds.
    void bindBuffer(int slot, const Buffer* buffer);

    /// Binds a structure to the acceleration-structure slot of an `%acceleration_struct` declaration's binding name,
    /// and keeps it alive until the context has run. Null unbinds.
    void bindAccelerationStructure(int slot, const std::shared_ptr<const AccelStruct>& structure);

    /// Binds a copy of at most `kMaxUniformBytes`.
    void setUniforms(int slot, const void* data, size_t size);

    template <class Block>
    void setUniforms(int slot, const Block& block) {
        static_assert(!std::is_pointer_v<Block> && sizeof(Block) <= kMaxUniformBytes);
        setUniforms(slot, &block, sizeof(Block));
    }

    /// Writes into the `kPushConstantBytes` that every later draw and dispatch pushes.
    void setPushConstants(const void* data, size_t size, size_t offset = 0);

    template <class Block>
    void setPushConstants(const Block& block) {
        static_assert(!std::is_pointer_v<Block>);
        setPushConstants(&block, sizeof(Block));
    }

    void dispatch(uint32_t groupsX, uint32_t groupsY = 1, uint32_t groupsZ = 1);
    /// `arguments` starts with three 32-bit group counts.
    void dispatchIndirect(const Buffer& arguments);

protected:
    ShaderInputs& inputs() const { return *m_inputs; }
    /// Called when a compute program is chosen; a context that draws forgets its draw program here.
    virtual void forgetGraphicsProgram() {}
    void forgetComputeProgram() { m_computeProgram = nullptr; }

private:
    bool applyComputeState();

    std::unique_ptr<ShaderInputs> m_inputs;
    const ComputeProgram* m_computeProgram = nullptr;
};

} // namespace morvane

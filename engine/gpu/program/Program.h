#pragma once

#include "engine/formats/PixelFormat.h"
#include "engine/formats/TextureType.h"
#include "engine/shader/RenderStates.h"
#include "engine/shader/ResourceAccess.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

class PlatformProgramVulkan;
class PlatformSamplerVulkan;
class VertexFormat;

/// The interned formats of a draw's vertex streams. Null entries are allowed and declare nothing.
using VertexFormatList = std::vector<const VertexFormat*>;

/// A program that uses push constants gets one range of this many bytes, at offset 0, for all stages.
inline constexpr std::uint32_t kPushConstantBytes = 128;

// In the bindings below, `binding` is the descriptor's number in set 0 and `slot` is a `BindingSlotRegistry` slot.

struct SamplerBinding {
    std::uint32_t binding = 0;
    TextureType renderType{};
    std::shared_ptr<PlatformSamplerVulkan> sampler;
    std::int32_t slot = 0;
    std::uint32_t arraySize = 0; ///< 0 when it is no array.
};

struct ImageBinding {
    std::uint32_t binding = 0;
    TextureType renderType{};
    std::uint32_t mipLevel = 0;
    std::int32_t slot = 0;
    ResourceAccess access = ResourceAccess::ReadWrite;
    PixelFormat format = PixelFormat::None;
    std::uint32_t arraySize = 0; ///< 0 when it is no array.
};

struct BufferBinding {
    std::uint32_t binding = 0;
    std::int32_t slot = 0;
    std::uint32_t size = 0; ///< Declared bytes, without a trailing unsized array.
};

/// The resources that a program's stages use, each list sorted by binding.
struct BindingTables {
    std::vector<SamplerBinding> samplers;
    std::vector<ImageBinding> images;
    std::vector<BufferBinding> uniformBuffers;
    std::vector<BufferBinding> storageBuffers;
    /// Their slots are acceleration-structure slots. The programs read each through the storage buffer that holds it.
    std::vector<BufferBinding> accelerationStructures;
    bool usesPushConstants = false;
};

/// One compiled permutation. It lives as long as the `ProgramRegistry`, and hot reload replaces its contents in place:
/// a command list keeps `platformProgram()` and the samplers alive, never the handle.
class ProgramHandle {
public:
    const std::string& name() const { return m_name; }
    const BindingTables& bindings() const { return m_bindings; }
    const std::shared_ptr<PlatformProgramVulkan>& platformProgram() const { return m_platformProgram; }

protected:
    /// Hot reload: the handle keeps its address and takes on the code of its rebuilt twin, which takes the old code
    /// away with it.
    void swapContents(ProgramHandle& other) {
        std::swap(m_bindings, other.m_bindings);
        std::swap(m_platformProgram, other.m_platformProgram);
        std::swap(m_name, other.m_name);
    }

    ProgramHandle(std::shared_ptr<PlatformProgramVulkan> platformProgram, std::string name, BindingTables bindings)
        : m_bindings(std::move(bindings)), m_platformProgram(std::move(platformProgram)), m_name(std::move(name)) {}

private:
    BindingTables m_bindings;
    std::shared_ptr<PlatformProgramVulkan> m_platformProgram;
    std::string m_name;
};

/// The fixed-function state of a draw: a graphics program brings its own, which the render context takes over and its
/// caller may adjust. What the render pass decides (reversed depth, the attachments and their samples) stays the
/// context's.
struct RenderState {
    RasterState raster;
    DepthState depth;
    BlendState blend;
};

class ShaderProgram : public ProgramHandle {
public:
    ShaderProgram(std::shared_ptr<PlatformProgramVulkan> platformProgram, std::string name, BindingTables bindings,
                  const RenderState& states, VertexFormatList vertexFormats)
        : ProgramHandle(std::move(platformProgram), std::move(name), std::move(bindings)),
          m_states(states),
          m_vertexFormats(std::move(vertexFormats)) {}

    const RenderState& states() const { return m_states; }
    const RasterState& rasterState() const { return m_states.raster; }
    const DepthState& depthState() const { return m_states.depth; }
    const BlendState& blendState() const { return m_states.blend; }
    const VertexFormatList& vertexFormats() const { return m_vertexFormats; }

    void swapContents(ShaderProgram& other) {
        ProgramHandle::swapContents(other);
        std::swap(m_states, other.m_states);
    }

private:
    RenderState m_states;
    VertexFormatList m_vertexFormats;
};

class ComputeProgram : public ProgramHandle {
public:
    using LocalSize = std::array<std::uint32_t, 3>;

    ComputeProgram(std::shared_ptr<PlatformProgramVulkan> platformProgram, std::string name, BindingTables bindings,
                   const LocalSize& localSize)
        : ProgramHandle(std::move(platformProgram), std::move(name), std::move(bindings)), m_localSize(localSize) {}

    /// The workgroup's size along x, y and z.
    const LocalSize& localSize() const { return m_localSize; }

    void swapContents(ComputeProgram& other) {
        ProgramHandle::swapContents(other);
        std::swap(m_localSize, other.m_localSize);
    }

private:
    LocalSize m_localSize;
};

} // namespace morvane

#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/formats/DataType.h"
#include "engine/gpu/ComputeCommandContext.h"

namespace morvane {

class RenderTarget;
class ShaderProgram;
class VertexFormat;
struct RenderState;

enum class PrimitiveTopology : int32_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };

enum class ClearFlags : uint32_t { None = 0, Color = 0x1, Depth = 0x2, All = Color | Depth };
MORVANE_ENUM_FLAGS(ClearFlags);

/// Four floats, or four integers for an integer format.
struct ClearColor {
    std::array<uint32_t, 4> bits = {};

    constexpr ClearColor() = default;
    constexpr ClearColor(float r, float g, float b, float a)
        : bits(std::bit_cast<std::array<uint32_t, 4>>(std::array{r, g, b, a})) {}

    static constexpr ClearColor integer(uint32_t r, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0) {
        ClearColor color;
        color.bits = {r, g, b, a};
        return color;
    }
};

struct RenderPassDesc {
    ClearFlags clear = ClearFlags::None;
    /// One for each colour attachment; missing ones are zero.
    std::vector<ClearColor> clearColors = {};
    /// Depth clears to 0 instead of 1, and programs' less and greater comparisons change places.
    bool reversedDepth = false;
    /// Depth is tested but not written, so it may be sampled in the same pass. Clearing it overrides this.
    bool depthReadOnly = false;
    /// The pixels that the pass clears and draws, within the target; empty for the whole target. The others keep
    /// what they hold.
    PixelRect area = {};
};

/// One command of `drawIndexedIndirect`.
struct DrawIndexedIndirectCommand {
    uint32_t indexCount;
    uint32_t instanceCount;
    uint32_t firstIndex;
    int32_t vertexOffset;
    uint32_t firstInstance;
};

/// The commands of `drawIndexedIndirectCount` are padded to this many bytes.
inline constexpr uint32_t kCountedDrawStride = 32;

/// Adds render passes and draws. Copies, barriers and dispatches may come between the draws of a pass: the pass is
/// then broken off and taken up again, which costs a little.
class RenderCommandContext : public ComputeCommandContext {
public:
    RenderCommandContext(RenderDevice& device, std::string name);
    ~RenderCommandContext() override;

    /// Also sets one viewport and scissor over the whole target. The target outlives the pass.
    void beginRenderPass(const RenderTarget& target, const RenderPassDesc& desc = {});
    void endRenderPass();
    /// Null outside a pass.
    const RenderTarget* currentRenderTarget() const { return m_currentRenderTarget; }
    /// The pixels of the current target that the pass draws: no scissor reaches beyond them.
    PixelRect passArea() const;

    /// Also makes the rectangles the scissors. Clip space has y = -1 at the top and depth from 0 to 1.
    void setViewports(std::span<const PixelRect> rectangles);
    void setViewport(const PixelRect& rectangle) { setViewports({&rectangle, 1}); }
    uint32_t viewportCount() const;

    /// One for each viewport; the last serves those that have none.
    void setScissors(std::span<const PixelRect> rectangles);
    void setScissor(const PixelRect& rectangle) { setScissors({&rectangle, 1}); }

    /// Copies the program's states into `renderState`. Draws are skipped while the program is null, and dispatches
    /// until a compute program is chosen again.
    void setProgram(const ShaderProgram* program);
    void setProgram(const Technique<ShaderProgram>& technique, uint64_t branchMask = 0);
    using ComputeCommandContext::setProgram;

    /// The state of the next draws, to adjust after `setProgram`.
    RenderState& renderState();

    /// Null for programs that make up or fetch their own vertices.
    void setVertexBuffer(const Buffer* buffer, const VertexFormat* format);
    /// Indices have 16 bits for `kUnsignedShort`, and 32 otherwise.
    void setIndexBuffer(const Buffer* buffer, DataType type = DataType::kUnsignedInt);

    void draw(PrimitiveTopology topology, uint32_t vertexCount, uint32_t instanceCount = 1, uint32_t firstVertex = 0,
              uint32_t firstInstance = 0);
    void drawIndexed(PrimitiveTopology topology, uint32_t indexCount, uint32_t instanceCount = 1,
                     uint32_t firstIndex = 0, int32_t vertexOffset = 0, uint32_t firstInstance = 0);

    /// These two draw triangle lists.
    void drawIndexedIndirect(const Buffer& commands, uint64_t offset, uint32_t drawCount);
    void drawIndexedIndirectCount(const Buffer& commands, uint32_t maxDrawCount, const Buffer& count,
                                  uint64_t countOffset);

    /// Needs `supportsMeshShaders`.
    void drawMeshTasks(uint32_t groupsX, uint32_t groupsY = 1, uint32_t groupsZ = 1);

    /// Clears the first level of the first layer of a colour texture.
    void clearTexture(const Texture& texture, const ClearColor& color);

    /// A scaled copy between colour textures that converts the format. An empty rectangle means the whole texture. A
    /// multisampled source is resolved on the way.
    void blitTexture(const Texture& source, const Texture& destination, const PixelRect& sourceRect = {},
                     const PixelRect& destinationRect = {});

    /// Fills the lower levels from the first.
    void generateMipmaps(const Texture& texture);

private:
    struct DrawState;

    void forgetGraphicsProgram() override;

    bool applyGraphicsState(PrimitiveTopology topology);
    bool applyIndexedState(PrimitiveTopology topology);

    const RenderTarget* m_currentRenderTarget = nullptr;
    std::unique_ptr<DrawState> m_draw;
};

} // namespace morvane

#pragma once

#include <array>
#include <memory>

#include "engine/formats/PixelFormat.h"
#include "engine/math/Vec.h"

namespace morvane {

class RenderCommandContext;
class RenderDevice;
class RenderTarget;
class ShaderProgram;
class Texture;
struct RenderFrameInfo;

enum class ResolveFilter : uint32_t { Box, Lanczos, BSpline, Gaussian };

/// A rectangle as shares of a texture: left, top, right and bottom.
struct TextureRect {
    Vec4 corners = {0, 0, 1, 1};
};

/// The block "Uniform_BlitParameters": where a copy reads and where it writes, as origins and sizes in shares of the
/// textures.
struct BlitParameters {
    Vec4 source;
    Vec4 destination;
    Vec4 ones = {1, 1, 1, 1};
};
static_assert(sizeof(BlitParameters) == 48);

BlitParameters blitParameters(const TextureRect& source, const TextureRect& destination);

/// Where a picture of `sourceAspect` (width over height) goes in a target of `targetAspect`, as large as it fits,
/// centred, its aspect kept.
TextureRect fittedRect(float sourceAspect, float targetAspect);

/// Three levels of half, quarter and eighth size, two targets each, between which the blurs go back and forth.
class BloomChain {
public:
    static constexpr int kLevelCount = 3;

    BloomChain(RenderDevice& device, uint32_t width, uint32_t height, PixelFormat format);
    ~BloomChain();

    struct Level {
        std::array<std::unique_ptr<RenderTarget>, 2> slots;
        int current = 0;

        RenderTarget& result() const { return *slots[current]; }
        RenderTarget& flip();
    };

    std::array<Level, kLevelCount> levels;
};

/// The copies at the end of the main view's frame: bloom and tone mapping, and the techniques of the resolve of its
/// samples. It looks its techniques up once and keeps no targets of its own. Main thread.
class PostProcessing {
public:
    PostProcessing(RenderDevice& device, ResolveFilter filter, bool bloom);

    /// Leaves `target` closed.
    void blit(RenderCommandContext& context, const ShaderProgram* technique, const Texture& source,
              const RenderTarget& target, TextureRect sourceRect = {}, TextureRect destinationRect = {}) const;
    /// The toned picture goes into `picture` of the target.
    void toneMap(RenderCommandContext& context, const RenderFrameInfo& frame, const Texture& source, BloomChain& bloom,
                 const RenderTarget& target, TextureRect picture = {}) const;
    /// Refreshes the glow of `bloom` from `source`: the thresholded copy blurred at each level and summed upwards into
    /// the first level's result. The frame's bloom parameters must be set.
    void bloomLevels(RenderCommandContext& context, const Texture& source, BloomChain& bloom) const;

    const ShaderProgram* depthPyramidTechnique() const { return m_hzbVisualize; }
    /// Of the filter that the view asked for, for a target of `samples`; a single sample's copy otherwise.
    const ShaderProgram* resolveTechnique(uint32_t samples) const {
        return samples > 1 ? m_resolve : m_resolveSingleColor;
    }
    const ShaderProgram* singleSampleDepthTechnique() const { return m_resolveSingleDepth; }

private:
    const ShaderProgram* m_blit;
    const ShaderProgram* m_blitAdd;
    const ShaderProgram* m_blitGammaAdjust;
    const ShaderProgram* m_hzbVisualize;
    const ShaderProgram* m_boxBlur = nullptr;
    const ShaderProgram* m_bloomThreshold = nullptr;
    const ShaderProgram* m_bloomCombineToneMap = nullptr;
    const ShaderProgram* m_gaussianH = nullptr;
    const ShaderProgram* m_gaussianV = nullptr;
    /// Of the filter that the view asked for; the first sample where there is none for its count.
    const ShaderProgram* m_resolve;
    const ShaderProgram* m_resolveSingleColor;
    const ShaderProgram* m_resolveSingleDepth;
    bool m_bloom;

    int m_imageSource;
    int m_imageAdd;
    int m_blitParameters;
    int m_bloomParameters;
};

} // namespace morvane

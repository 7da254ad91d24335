/*
 * Draws textured rectangles that turn the resolved scene into the shown picture. `toneMap` chooses
 * between a plain copy, a gamma-adjusted copy for some debug pictures, and a combine with the
 * glow. For the glow, the bloom uniforms are set first, then `bloomLevels` works down the chain
 * and sums back up into its first level. Each draw goes through `blit`, which binds one source
 * only, so a second input must be bound before the call. What lasts between calls is each level's
 * `current`, the slot that holds its newest picture.
 */
#include "engine/render/view/PostProcessing.h"

#include <algorithm>
#include <cmath>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"

namespace morvane {
namespace {

// Each colour fills four floats, so the block is 3 × 16 = 48 bytes without padding; `toneMap` puts
// 1 in every fourth component.
struct BloomParameters {
    Vec4 threshold;
    Vec4 bloomTint;
    Vec4 sceneTint;
};
static_assert(sizeof(BloomParameters) == 48);

/// From corners to the origin and size that the shaders take. The empty rectangle has no size.
Vec4 originAndSize(const TextureRect& rect) {
    const Vec4& c = rect.corners;
    // Infinite left and top edges mark the empty rectangle. Subtracting them would give an
    // infinite or undefined size, so the size is set to zero outright.
    if (c.x == std::numeric_limits<float>::infinity() && c.y == std::numeric_limits<float>::infinity()) {
        return {c.x, c.y, 0, 0};
    }
    // Corners {0.25, 0, 0.75, 1} become origin (0.25, 0) and size (0.5, 1).
    return {c.x, c.y, c.z - c.x, c.w - c.y};
}

/// The debug pictures whose values are meant to be seen as they are, not toned.
bool showsPlainValues(SceneDebugModeVisualize mode) {
    using enum SceneDebugModeVisualize;
    return mode == AO || mode == Normals || mode == Roughness || mode == Cavity || mode == Color;
}

// Indexed by the value of `ResolveFilter`, so the names must stay in the order of its enumerators.
constexpr std::array kResolveTechniques = {"Resolve4X_Box", "Resolve4X_Lanczos", "Resolve4X_BSpline",
                                           "Resolve4X_Gaussian"};

const ShaderProgram* program(RenderDevice& device, const char* name) {
    return device.programRegistry().getShaderProgram(name);
}

} // namespace

BlitParameters blitParameters(const TextureRect& source, const TextureRect& destination) {
    return {originAndSize(source), originAndSize(destination)};
}

TextureRect fittedRect(float sourceAspect, float targetAspect) {
    // A wider target leaves bars at the left and right: a source of aspect 1 in a target of aspect
    // 2 gives a half width of 0.25 and spans 0.25 to 0.75.
    if (targetAspect > sourceAspect) {
        const float half = std::abs(sourceAspect * 0.5f / targetAspect);
        return {{0.5f - half, 0, 0.5f + half, 1}};
    }
    // Here the bars are above and below. Equal aspects also end up here, with a half height of
    // 0.5, which fills the target.
    const float half = std::abs(targetAspect * 0.5f / sourceAspect);
    return {{0, 0.5f - half, 1, 0.5f + half}};
}

RenderTarget& BloomChain::Level::flip() {
    // The index toggles between 0 and 1, so the slot returned is the one to write next and the
    // previous picture stays readable in the other until the next flip.
    current ^= 1;
    return *slots[current];
}

BloomChain::BloomChain(RenderDevice& device, uint32_t width, uint32_t height, PixelFormat format) {
    // The shift grows by one with each level: 1920 × 1080 gives 960 × 540, 480 × 270 and 240 ×
    // 135.
    for (int k = 0; k < kLevelCount; ++k) {
        // A view of a few pixels still gets levels of one pixel, which a blur can read.
        const uint32_t levelWidth = std::max(width >> (k + 1), 1u);
        const uint32_t levelHeight = std::max(height >> (k + 1), 1u);
        for (auto& slot : levels[k].slots)
            slot = std::make_unique<RenderTarget>(device, levelWidth, levelHeight, format);
    }
}

BloomChain::~BloomChain() = default;

PostProcessing::PostProcessing(RenderDevice& device, ResolveFilter filter, bool bloom)
    : m_blit(program(device, "Blit")),
      m_blitAdd(program(device, "BlitAdd")),
      m_blitGammaAdjust(program(device, "BlitGammaAdjust")),
      m_hzbVisualize(program(device, "HZBVisualizeDepthPyramid")),
      m_resolve(program(device, kResolveTechniques[static_cast<size_t>(filter)])),
      m_resolveSingleColor(program(device, "Resolve_SingleSampleColor")),
      m_resolveSingleDepth(program(device, "Resolve_SingleSampleDepth")),
      m_bloom(bloom),
      m_imageSource(device.textureSlot("image_src")),
      m_imageAdd(device.textureSlot("image_add")),
      m_blitParameters(device.uniformBufferSlot("Uniform_BlitParameters")),
      m_bloomParameters(device.uniformBufferSlot("Uniform_BloomParameters")) {
    if (!bloom) return;
    m_boxBlur = program(device, "BoxBlur");
    m_bloomThreshold = program(device, "BloomThreshold");
    m_bloomCombineToneMap = program(device, "BloomCombineToneMap");
    m_gaussianH = program(device, "GaussianBlur9H");
    m_gaussianV = program(device, "GaussianBlur9V");
}

void PostProcessing::blit(RenderCommandContext& context, const ShaderProgram* technique, const Texture& source,
                          const RenderTarget& target, TextureRect sourceRect, TextureRect destinationRect) const {
    // This comes before the pass opens, because a barrier inside it would break the pass off.
    context.transitionTexture(source, TextureState::ShaderReadOnly);
    context.beginRenderPass(target);
    context.bindTexture(m_imageSource, &source);
    context.setProgram(technique);
    context.setUniforms(m_blitParameters, blitParameters(sourceRect, destinationRect));
    context.draw(PrimitiveTopology::TriangleStrip, 4);
    context.endRenderPass();
}

void PostProcessing::toneMap(RenderCommandContext& context, const RenderFrameInfo& frame, const Texture& source,
                             BloomChain& bloom, const RenderTarget& target, TextureRect picture) const {
    // The untoned copy is tested first, so it wins over any debug picture. Both early returns
    // leave the bloom uniforms and the chain untouched.
    if (!frame.toneMapEnabled) return blit(context, m_blit, source, target);
    if (showsPlainValues(frame.debugVisualization)) return blit(context, m_blitGammaAdjust, source, target);

    // A disabled bloom and a strength of zero or less both give weight 0, which makes the tint
    // below zero and skips the chain.
    const float bloomWeight = frame.bloomEnabled && frame.bloomStrength > 0 ? frame.bloomStrength : 0;
    const Vec3 bloomTint = frame.bloomTint.toVec() * bloomWeight;
    // Set ahead of the branch, since the threshold draw in `bloomLevels` and the final combine
    // both come after it.
    context.setUniforms(m_bloomParameters,
                        BloomParameters{.threshold = Vec4(frame.bloomThreshold.toVec(), 1),
                                        .bloomTint = Vec4(bloomTint, 1),
                                        .sceneTint = Vec4(frame.sceneTint.toVec() * frame.sceneStrength, 1)});

    // The combine drops every channel of the glow whose tint is zero, so a frame that does not bloom has no use for
    // the chain, and the source stands in for the glow it would not read.
    if (bloomTint == Vec3(0, 0, 0)) {
        context.bindTexture(m_imageAdd, &source);
        return blit(context, m_bloomCombineToneMap, source, target, {}, picture);
    }
    bloomLevels(context, source, bloom);
    const Texture& glow = *bloom.levels[0].result().colorTexture();
    context.transitionTexture(glow, TextureState::ShaderReadOnly);
    // Bound only after `bloomLevels`, which uses the same slot for its own sums; `blit` then
    // leaves it alone.
    context.bindTexture(m_imageAdd, &glow);
    blit(context, m_bloomCombineToneMap, source, target, {}, picture);
}

void PostProcessing::bloomLevels(RenderCommandContext& context, const Texture& source, BloomChain& bloom) const {
    const Texture* below = &source;
    // Three flips a level: from `current` 0, the reduced copy goes to slot 1, the horizontal blur
    // to slot 0 and the vertical blur back to slot 1, over the reduced copy that is no longer
    // needed.
    for (int k = 0; k < BloomChain::kLevelCount; ++k) {
        BloomChain::Level& level = bloom.levels[k];
        RenderTarget& reduced = level.flip();
        blit(context, k == 0 ? m_bloomThreshold : m_boxBlur, *below, reduced);
        RenderTarget& across = level.flip();
        blit(context, m_gaussianH, *reduced.colorTexture(), across);
        RenderTarget& blurred = level.flip();
        blit(context, m_gaussianV, *across.colorTexture(), blurred);
        // The next level shrinks this blurred picture, so the threshold is applied once, at the
        // first level.
        below = blurred.colorTexture();
    }
    // Level 2 is added into level 1, and that sum into level 0, so the order must run from the
    // smallest level up.
    for (int k = BloomChain::kLevelCount - 1; k > 0; --k) {
        const Texture& added = *bloom.levels[k].result().colorTexture();
        context.transitionTexture(added, TextureState::ShaderReadOnly);
        context.bindTexture(m_imageAdd, &added);
        BloomChain::Level& upper = bloom.levels[k - 1];
        // Taken before `flip` moves `current`, so that the draw reads the old slot and writes the
        // other one.
        const Texture& sum = *upper.result().colorTexture();
        blit(context, m_blitAdd, sum, upper.flip());
    }
}

} // namespace morvane

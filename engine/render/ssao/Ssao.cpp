/*
 * Darkens a drawn scene where nearby surfaces would block its ambient light. Starting the system
 * fills g_resources with programs, slots and jitters. renderAmbientOcclusion then runs a chain in
 * which each step reads what an earlier one wrote: linear distances, occlusion, an optional blur,
 * and a blend onto the scene. The occlusion comes either from sixteen interleaved slices or from
 * one draw, as the tuning says. The images live in SsaoBuffers, which the caller makes for the
 * view's size and passes in. Without the system, or with a program lacking, nothing is darkened.
 */
#include "engine/render/ssao/Ssao.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/ssao/SsaoUniforms.h"
#include "engine/render/view/SceneView.h"

namespace morvane {

namespace {

// loadSsaoResources dereferences gRenderDevice as soon as the system starts, so the device has to
// exist by then.
const DependsOn<Ssao, RenderDeviceSystem> dependsOn;

constexpr uint32_t kSliceSide = 4;
// One slice for each jitter: this has to stay equal to the size of Jitters, which kJitterSide
// sets, since each layer is given its own entry.
constexpr uint32_t kSliceCount = kSliceSide * kSliceSide;

/// Random numbers in [0, 1), three for each of the sixteen jitters: a rotation in eighths of a turn and an offset.
constexpr std::array<float, 3 * kJitterSide * kJitterSide> kJitterNumbers = {
    0.463937f, 0.340042f, 0.223035f, 0.468465f, 0.322224f, 0.979269f, 0.031798f, 0.973392f, 0.778313f, 0.456168f,
    0.258593f, 0.330083f, 0.387332f, 0.380117f, 0.179842f, 0.910755f, 0.511623f, 0.092933f, 0.180794f, 0.620153f,
    0.101348f, 0.556342f, 0.642479f, 0.442008f, 0.215115f, 0.475218f, 0.157357f, 0.568868f, 0.501241f, 0.629229f,
    0.699218f, 0.707733f, 0.556725f, 0.00552f,  0.708315f, 0.583199f, 0.236644f, 0.99238f,  0.981091f, 0.119804f,
    0.510866f, 0.560499f, 0.961497f, 0.557862f, 0.539955f, 0.332871f, 0.417807f, 0.920779f};

// makeJitters divides the full turn by this, which keeps each rotation below 45 degrees.
constexpr int kSampleDirections = 8;
/// How far, in texels, the blur of data/shaders/render/Ssao.glfx reads round a texel.
constexpr int kBlurReach = 3;

// Packs each jitter as the cosine and sine of its rotation, then its two offsets. The first
// number, 0.463937, gives 0.463937 * 45 = 20.9 degrees, so that entry begins with about 0.934 and
// 0.356.
Jitters makeJitters() {
    Jitters jitters;
    for (size_t i = 0; i < jitters.size(); ++i) {
        const float angle = 2 * std::numbers::pi_v<float> * kJitterNumbers[3 * i] / kSampleDirections;
        jitters[i] = {std::cos(angle), std::sin(angle), kJitterNumbers[3 * i + 1], kJitterNumbers[3 * i + 2]};
    }
    return jitters;
}

// Everything that does not depend on a view's size, made once and shared by the views. The
// pointers refer to programs that the registry hands out, and one may be null, which complete()
// reports.
struct SsaoResources {
    const ComputeProgram* linearize;
    const ComputeProgram* deinterleave;
    const ComputeProgram* coarse;
    const ShaderProgram* reinterleave;
    const ShaderProgram* upsample;
    const ShaderProgram* generate;
    const ShaderProgram* blur;
    const ShaderProgram* blit;
    const ShaderProgram* blitDebug;

    int settingsSlot;
    int perSliceSlot;
    int depthSource;
    int linearDepth;
    int occlusion;
    int random;
    int normal;
    int normalMs;
    int occlusionSlices;
    int depthSlices;

    // Used in two ways: copied into the per-slice uniforms for the sliced path, and uploaded as
    // randomTexture for the single draw. Its initializer runs before the constructor's body, which
    // reads it.
    Jitters jitters = makeJitters();
    Texture randomTexture;

    explicit SsaoResources(RenderDevice& device) {
        ProgramRegistry& programs = device.programRegistry();
        linearize = programs.getComputeProgram("ssaoLinzCS");
        deinterleave = programs.getComputeProgram("ssaoDeinterleaveDepthCS");
        coarse = programs.getComputeProgram("ssaoCoarse");
        reinterleave = programs.getShaderProgram("ssaoReinterleave");
        upsample = programs.getShaderProgram("ssaoBlitUpsample");
        generate = programs.getShaderProgram("ssaoGen");
        blur = programs.getShaderProgram("ssaoBlur");
        blit = programs.getShaderProgram("ssaoBlit");
        blitDebug = programs.getShaderProgram("ssaoBlitDebug");

        settingsSlot = device.uniformBufferSlot("SsaoSettings");
        perSliceSlot = device.uniformBufferSlot("SsaoPerSlice");
        depthSource = device.textureSlot("depth_src");
        linearDepth = device.textureSlot("depth_linz");
        occlusion = device.textureSlot("ao");
        random = device.textureSlot("random");
        normal = device.textureSlot("normal");
        normalMs = device.textureSlot("normalMS");
        occlusionSlices = device.textureSlot("aoArray");
        depthSlices = device.textureSlot("depthArray");

        auto context = device.beginRenderContext("makeRandomTexture");
        // Each Vec4 of the jitters becomes one RGBA32F texel, so the sixteen entries fill the four
        // by four texture row by row without conversion.
        randomTexture = Texture(device,
                                {.width = kJitterSide,
                                 .height = kJitterSide,
                                 .format = PixelFormat::RGBA32F,
                                 .usage = TextureUsage::Sampled},
                                jitters.data(), context.get());
        device.submit(std::move(context));
    }

    // Asks for the whole set, even the programs that the present tuning leaves out, so that
    // changing the tuning between frames cannot lead to a null program.
    bool complete() const {
        return linearize && deinterleave && coarse && reinterleave && upsample && generate && blur && blit && blitDebug;
    }
};

// Null while the system is out of the scene; renderAmbientOcclusion takes that as the sign to draw
// no occlusion.
std::unique_ptr<SsaoResources> g_resources;

// Rounds up, so that a partial group at the edge is still dispatched: 961 texels in groups of 8
// take (961 + 7) / 8 = 121 groups, where plain division would leave the last texel out.
uint32_t groupsOver(uint32_t extent, uint32_t groupSize) {
    return (extent + groupSize - 1) / groupSize;
}

/// `rect` of the view's pixels in the texels of an image `scale` times coarser, grown to every texel that it touches.
PixelRect coarser(const PixelRect& rect, int32_t scale) {
    // The near edges round down and the far edges round up. At scale 2, the pixels 3 to 5 become
    // the texels 1 to 3, which cover the pixels 2 to 6.
    const auto down = [scale](int32_t value) { return value / scale; };
    const auto up = [scale](int32_t value) { return (value + scale - 1) / scale; };
    // Both corners collapse to one point, because rounding would give an empty rectangle some
    // area: 3 to 3 at scale 2 would become 1 to 2.
    if (rect.empty()) return {down(rect.x0), down(rect.y0), down(rect.x0), down(rect.y0)};
    return {down(rect.x0), down(rect.y0), up(rect.x1), up(rect.y1)};
}

/// Covers the view's viewports, in an image of `scale` pixels to a texel, with a strip of four vertices, but draws
/// only within the scissors, given in the view's pixels. The strip's corners come from the vertex index: no vertices
/// are bound, so that the pipeline takes no layout from what the pass before drew.
void drawFullScreen(RenderCommandContext& context, const SceneView& view, std::span<const PixelRect> scissors,
                    uint32_t scale = 1) {
    context.setVertexBuffer(nullptr, nullptr);
    if (scale == 1) {
        view.setViewports(context);
        context.setScissors(scissors);
    } else {
        // Viewports and scissors go through the same rounding, so that a scissor inside an eye's
        // viewport stays inside it at the coarser size.
        const auto by = static_cast<int32_t>(scale);
        std::vector<PixelRect> viewports, scaled;
        for (const ViewEye& eye : view.eyes())
            viewports.push_back(coarser(eye.viewport, by));
        for (const PixelRect& scissor : scissors)
            scaled.push_back(coarser(scissor, by));
        context.setViewports(viewports);
        context.setScissors(scaled);
    }
    // An instance for each eye, in the eye's own viewport.
    context.draw(PrimitiveTopology::TriangleStrip, 4, std::max(view.eyeCount(), 1u));
}

// Clears the target because the draw that follows is held to its scissors: the texels outside them
// would otherwise keep what an earlier use of the buffers left there.
void beginOcclusionPass(RenderCommandContext& context, const RenderTarget& target) {
    context.beginRenderPass(target, {.clear = ClearFlags::All, .clearColors = {ClearColor(0, 0, 0, 0)}});
}

/// Once while the system is in the scene: waits for the programs and makes the random texture.
void loadSsaoResources() {
    if (!g_resources) g_resources = std::make_unique<SsaoResources>(*gRenderDevice);
}

} // namespace

// The view must have at least one eye, since the first is read unchecked; renderAmbientOcclusion
// tests for that before it calls. Sizes come from the buffers rather than the view, and so include
// the rounding up of createSsaoBuffers.
SsaoSettingsUniforms makeSsaoSettings(const RenderFrameInfo& frame, const SceneView& view, const SsaoBuffers& buffers) {
    const SsaoTuning& tuning = Ssao::tuning();
    const ViewEye& eye = view.eyes().front();
    const Mat4& projection = eye.camera.projection;
    // The magnitudes alone are used, so that a projection that flips an axis gives the same scales
    // as one that does not.
    const float p00 = std::abs(projection[0][0]);
    const float p11 = std::abs(projection[1][1]);
    const float radius = frame.documentScale * frame.ambientOcclusionRadius;
    const auto scale = static_cast<float>(buffers.scale);
    // An orthographic eye forces view space, whatever the tuning asks for.
    const bool viewSpace = tuning.viewSpace || eye.camera.orthographic;
    const bool twoEyes = view.eyeCount() == 2;

    SsaoSettingsUniforms block;
    block.renderSize =
        Vec2i(static_cast<int32_t>(buffers.linearDepth.width()), static_cast<int32_t>(buffers.linearDepth.height()));
    block.quarterSize =
        Vec2i(static_cast<int32_t>(buffers.depthSlices.width()), static_cast<int32_t>(buffers.depthSlices.height()));
    // Together A and B map a texture coordinate to the view plane at distance one, with v running
    // downwards. With p00 = 2, u = 0 gives -0.5, u = 0.75 gives 0.75 - 0.5 = 0.25, and u = 1 gives
    // 0.5.
    block.uvToViewA = {2 / p00, -2 / p11};
    block.uvToViewB = {-1 / p00, 1 / p11};
    const bool nearUnits = !viewSpace && !eye.camera.orthographic;
    block.negInvR2 = -1 / (radius * radius * (nearUnits ? eye.camera.nearPlane * eye.camera.nearPlane : 1));
    block.nDotVBias = tuning.nDotVBias;
    // The radius in texels of the buffers, as seen at distance one. A radius of 1 with p11 = 2, a
    // viewport 1000 pixels high and scale 2 gives 1 * 0.5 * 2 * 1000 / 2 = 500.
    block.radiusToScreen = radius * 0.5f * p11 * static_cast<float>(eye.viewport.height()) / scale;
    block.smallScaleAmount = tuning.smallScaleAmount;
    block.largeScaleAmount = tuning.largeScaleAmount;
    // The frame's radius as it stands, without the document's scale that `radius` carries.
    block.radiusInMeters = frame.ambientOcclusionRadius;
    block.powExponent = tuning.powExponent;
    block.blurSharpness = tuning.blurSharpness;
    // Two eyes stand side by side in one image, so each spans half of its u range.
    block.eyeUvScale = twoEyes ? 0.5f : 1;
    block.eyeUvOffset = twoEyes ? 0.5f : 0;
    // The limit is tuned in the view's pixels and counted here in texels: 200 pixels become 100
    // texels at scale 2, the same share of the picture.
    block.maxScreenSpacePixelRadius = tuning.maxScreenSpacePixelRadius / scale;
    block.brightnessBias = tuning.brightnessBias;
    // Made only for a view that occludes.
    block.enabled = 1;
    block.blur = tuning.blur;
    block.viewSpace = viewSpace;
    block.scale = static_cast<int32_t>(buffers.scale);
    return block;
}

Ssao::Ssao() = default;
Ssao::~Ssao() = default;

// Reports success even when a program is lacking; complete() is tested on each call of
// renderAmbientOcclusion instead, so the scene still draws, without occlusion.
bool Ssao::_onAddedToScene() {
    loadSsaoResources();
    return true;
}

// Releases the programs' table and the random texture. A later start builds them anew, since
// loadSsaoResources looks for null.
void Ssao::_onRemovedFromScene() {
    g_resources.reset();
}

// One mutable set, made at the first call and handed out by reference without a lock. Changes show
// from the next frame and need no new buffers, because createSsaoBuffers allocates for both paths
// and for the blur regardless of the tuning.
SsaoTuning& Ssao::tuning() {
    static SsaoTuning tuning;
    return tuning;
}

// Each division rounds up, so that a partial texel at the edge is kept, and the quarter size is
// taken from the size already scaled. A view of 1921 by 1080 at scale 2 gets buffers of 961 by 540
// and slices of 241 by 135. The scale must not be zero.
std::unique_ptr<SsaoBuffers> createSsaoBuffers(RenderDevice& device, uint32_t viewWidth, uint32_t viewHeight,
                                               uint32_t scale) {
    const uint32_t width = (viewWidth + scale - 1) / scale;
    const uint32_t height = (viewHeight + scale - 1) / scale;
    const uint32_t quarterWidth = (width + kSliceSide - 1) / kSliceSide;
    const uint32_t quarterHeight = (height + kSliceSide - 1) / kSliceSide;
    // Compute programs write these images and later steps sample them, hence both usages. The two
    // render targets are drawn to instead.
    const TextureUsage usage = TextureUsage::Storage | TextureUsage::Sampled;
    const auto texture = [&](uint32_t w, uint32_t h, uint32_t layers, PixelFormat format) {
        return Texture(device, {.width = w, .height = h, .faceCount = layers, .format = format, .usage = usage});
    };
    return std::unique_ptr<SsaoBuffers>(new SsaoBuffers{
        .scale = scale,
        .occlusion = RenderTarget(device, width, height, PixelFormat::RG16F),
        .blurred = RenderTarget(device, width, height, PixelFormat::RG16F),
        .linearDepth = texture(width, height, 1, PixelFormat::R32F),
        .normals = texture(width, height, 1, PixelFormat::RGBA16_SNORM),
        .occlusionSlices = texture(quarterWidth, quarterHeight, kSliceCount, PixelFormat::R8),
        .depthSlices = texture(quarterWidth, quarterHeight, kSliceCount, PixelFormat::R32F),
    });
}

// Leaves a pass open on `scene` by every path, the early return included, so that the caller can
// go on drawing. State changes and dispatches sit between passes, never within one.
void renderAmbientOcclusion(RenderCommandContext& context, const RenderFrameInfo& frame, const SceneView& view,
                            const RenderTarget& scene, const Texture& objectWords, SsaoBuffers& buffers,
                            const Aabb3f& objectBounds) {
    context.endRenderPass();
    const SsaoTuning& tuning = Ssao::tuning();
    // The drawn steps cover only the pixels that take the occlusion, and what each step reads of the one before; a
    // pixel within the bounds' edge counts. A scissor over a multisampled target lets a pixel more through, so each
    // step also covers that for the next. Blending a coarser occlusion reads a texel round each pixel. Shown alone,
    // the occlusion covers the view.
    const Aabb3f covered = tuning.showJustAo ? kAnywhere : objectBounds;
    // The margins grow backwards along the chain. At scale 1 they are 1 pixel for the blend, 2 for
    // the blur and 2 + 4 = 6 for the estimate; at scale 2, blendReach is 4 and they are 1, 5 and 5
    // + 4 * 2 = 13.
    const auto scale = static_cast<int>(buffers.scale);
    const int blendReach = scale > 1 ? 2 * scale : 1;
    const std::vector<PixelRect> darkened = view.pixelsCovering(covered, 1);
    const std::vector<PixelRect> blurred = view.pixelsCovering(covered, 1 + blendReach);
    const std::vector<PixelRect> estimated = view.pixelsCovering(covered, 1 + blendReach + (1 + kBlurReach) * scale);
    // The test for eyes must come before makeSsaoSettings, which reads the first, and before the
    // slice width is divided by their count. With no pixel to darken, the whole chain is skipped.
    const SsaoResources* resources = g_resources.get();
    if (!resources || !resources->complete() || view.eyes().empty() ||
        std::ranges::all_of(darkened, &PixelRect::empty)) {
        context.beginRenderPass(scene);
        return;
    }
    const SsaoResources& r = *resources;
    context.setUniforms(r.settingsSlot, makeSsaoSettings(frame, view, buffers));

    // The first step reads the scene's depth and object words and fills linearDepth and normals.
    // Scissors do not bind a dispatch, so it covers the whole image.
    context.bindTexture(r.depthSource, scene.depthTextureRaw());
    context.bindTexture(r.normalMs, &objectWords);
    context.bindTexture(r.linearDepth, &buffers.linearDepth);
    context.bindTexture(r.normal, &buffers.normals);
    context.setProgram(r.linearize);
    context.dispatch(groupsOver(buffers.linearDepth.width(), 8), groupsOver(buffers.linearDepth.height(), 8));
    // The next step reads what this dispatch wrote, and without the barrier it could run before
    // the writes are visible. The same holds after each dispatch below.
    context.barrier(BarrierFlags::Full);

    if (tuning.slices) {
        context.bindTexture(r.depthSlices, &buffers.depthSlices);
        context.setProgram(r.deinterleave);
        // Counted over the full-size distances: 32 texels there are 8 in each slice, as every
        // slice takes one texel in four along each side.
        context.dispatch(groupsOver(buffers.linearDepth.width(), 32), groupsOver(buffers.linearDepth.height(), 32));
        context.barrier(BarrierFlags::Full);

        SsaoPerSliceUniforms perSlice{.jitters = r.jitters};
        // The sizes are those of one eye's part of a slice. A slice 240 wide with two eyes gives
        // 120, an inverse of 1/120 and a quarter inverse of 1/480, which is one texel of the
        // buffers before they were split.
        const float sliceWidth = static_cast<float>(buffers.depthSlices.width()) / static_cast<float>(view.eyeCount());
        const float sliceHeight = static_cast<float>(buffers.depthSlices.height());
        perSlice.inverseSliceSize = {1 / sliceWidth, 1 / sliceHeight};
        perSlice.quarterInverseSliceSize = {0.25f / sliceWidth, 0.25f / sliceHeight};
        perSlice.sliceSize = {sliceWidth, sliceHeight};
        perSlice.sliceWidth = static_cast<int32_t>(sliceWidth);
        context.bindTexture(r.occlusionSlices, &buffers.occlusionSlices);
        context.setProgram(r.coarse);
        context.setUniforms(r.perSliceSlot, perSlice);
        // The third count runs one layer of groups for each slice, so a single dispatch fills all
        // sixteen.
        context.dispatch(groupsOver(buffers.depthSlices.width(), 8), groupsOver(buffers.depthSlices.height(), 8),
                         kSliceCount);
        context.barrier(BarrierFlags::Full);

        context.transitionTexture(buffers.occlusionSlices, TextureState::ShaderReadOnly);
        context.transitionTexture(buffers.linearDepth, TextureState::ShaderReadOnly);
        // Puts the slices back together into one image at the buffers' size, the form in which the
        // other path leaves its result, so that the steps after need not know which path ran.
        beginOcclusionPass(context, buffers.occlusion);
        context.setProgram(r.reinterleave);
        drawFullScreen(context, view, estimated, buffers.scale);
        context.endRenderPass();
    } else {
        context.transitionTexture(buffers.linearDepth, TextureState::ShaderReadOnly);
        context.transitionTexture(buffers.normals, TextureState::ShaderReadOnly);
        beginOcclusionPass(context, buffers.occlusion);
        // The single draw takes its jitters from the texture and leaves both slice images
        // untouched.
        context.bindTexture(r.random, &r.randomTexture);
        context.setProgram(r.generate);
        drawFullScreen(context, view, estimated, buffers.scale);
        context.endRenderPass();
    }

    // Follows whichever target was written last, so that the blend reads the right one with or
    // without the blur.
    const RenderTarget* result = &buffers.occlusion;
    if (tuning.blur) {
        context.transitionTexture(*buffers.occlusion.colorTexture(), TextureState::ShaderReadOnly);
        // The blur needs a target of its own, since it samples the occlusion while it draws.
        beginOcclusionPass(context, buffers.blurred);
        context.bindTexture(r.occlusion, buffers.occlusion.colorTexture());
        context.setProgram(r.blur);
        drawFullScreen(context, view, blurred, buffers.scale);
        context.endRenderPass();
        result = &buffers.blurred;
    }

    context.transitionTexture(*result->colorTexture(), TextureState::ShaderReadOnly);
    if (buffers.scale > 1) {
        // The blend weighs the texels round a pixel by the pixel's own distance.
        context.transitionTexture(*scene.depthTextureRaw(), TextureState::DepthStencilReadOnly);
        // The depth is attached to the pass and sampled in it at once, which is allowed only while
        // nothing writes it.
        context.beginRenderPass(scene, {.depthReadOnly = true});
        context.bindTexture(r.depthSource, scene.depthTextureRaw());
    } else {
        context.beginRenderPass(scene);
    }
    context.bindTexture(r.occlusion, result->colorTexture());
    // Showing the occlusion alone takes precedence over the upsampling blend, whatever the scale.
    context.setProgram(tuning.showJustAo ? r.blitDebug : buffers.scale > 1 ? r.upsample : r.blit);
    // Back at the view's full resolution: the scale is left at 1 and the scissors are used as they
    // are.
    drawFullScreen(context, view, darkened);
    view.setViewports(context);
}

} // namespace morvane

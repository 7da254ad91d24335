/*
 * Renders the user's view by walking the render passes in order over a shared set of multisampled
 * attachments, then resolving them into the output. The attachments live in one bundle, which is
 * dropped and built again as a whole when the size or the number of eyes changes. Between passes
 * the render pass is reopened where an attachment has to be sampled or swapped, and the settings,
 * lights and viewports are then bound again. A lights object builds the light grid and prepares
 * the shadow maps before the first pass opens.
 */
#include "engine/render/view/MainSceneView.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/bitmap_font/BitmapFont.h"
#include "engine/core/Path.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/render/RenderTargetPool.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/lights/ViewLights.h"
#include "engine/render/ssao/Ssao.h"
#include "engine/render/view/MainViewTargets.h"
#include "engine/render/view/SettingsUniforms.h"
#include "engine/render/view/StudioShadowUniforms.h"

namespace morvane {

MORVANE_REFLECT(MainSceneView, "MainSceneView") {
    type.noFactory();
}

namespace {

const DependsOn<MainSceneView, RenderTargetPoolSystem> dependsOn;
const Uses<MainSceneView, RenderDeviceSystem, Ssao> uses;

/// The passes by name, as the GPU's pass times show them.
constexpr std::string_view kPassNames[] = {"opaque",      "opaque after occlusion",
                                           "depth read",  "object id read",
                                           "overlay",     "gizmo",
                                           "portal mask", "portal",
                                           "logical",     "transparent",
                                           "alpha",       "after alpha",
                                           "screen"};
// `_renderView` indexes the table by the pass number, so the names have to follow the order of
// `RenderPass`. The assertion catches a missing or an extra name, but not two that are swapped.
static_assert(std::size(kPassNames) == kRenderPassCount);

/// Devices with more memory than this give each eye's depth pyramid a texel for every sample.
constexpr uint64_t kLargeDeviceMemory = 6ull << 30;

// The id attachments have the unsigned integer formats R32UI and R8UI, so they are cleared with
// integers and not with floats.
constexpr ClearColor kNoObject = ClearColor::integer(0);
constexpr ClearColor kNoPortal = ClearColor::integer(0);

ClearColor backgroundClearColor(const RenderFrameInfo& frame) {
    const color3 linear = srgbToLinear(color3(frame.clearColor.r, frame.clearColor.g, frame.clearColor.b));
    // The alpha of the scene counts what covers the background, so the background itself has none.
    return {linear.r, linear.g, linear.b, 0};
}

/// A software device draws the occlusion at half the view's resolution, and brings it back by the pixels' distances.
uint32_t occlusionScale(const RenderDevice& device) {
    // The buffers remember the scale that they were made with. `setUpPass` compares it with this
    // value before it uses them, and makes them again when the two differ.
    return usesSoftwareProfile(device) ? 2 : 1;
}

/// The pyramid of every eye covers its part of the view, widened to the samples where the device can afford it.
Vec2u pyramidSize(const RenderDevice& device, uint32_t width, uint32_t height, uint32_t samples, size_t eyeCount) {
    // The comparison is strict, so a heap of exactly 6 GiB keeps one texel for each pixel. Above
    // that, a view of 2000 by 1000 with 4 samples and two eyes widens to 4000 by 2000, and each
    // eye gets 2000 by 2000. Otherwise each eye gets 1000 by 1000.
    if (device.capabilities().largestDeviceLocalHeap > kLargeDeviceMemory) {
        // Two samples double the width alone, and four double the height too. More than four add
        // nothing further.
        if (samples >= 2) width *= 2;
        if (samples >= 4) height *= 2;
    }
    // Two eyes lie side by side in the view, so each has half the width and the full height.
    return {eyeCount == 2 ? width / 2 : width, height};
}

} // namespace

// The binding slots are looked up by name once, when the view is made, so that the passes can bind
// by number.
struct MainSceneView::Slots {
    int lightGrid;
    int sceneDepth;
    int objectId;
    int portalId;
    int iconAtlas;
    int imageSource;
    int depthSource;
    int blitParameters;

    explicit Slots(const RenderDevice& device)
        : lightGrid(device.textureSlot("light_grid")),
          sceneDepth(device.textureSlot("scene_depth")),
          objectId(device.textureSlot("object_id")),
          portalId(device.textureSlot("portal_id")),
          iconAtlas(device.textureSlot("sdfZqIcons")),
          imageSource(device.textureSlot("image_src")),
          depthSource(device.textureSlot("depth_src")),
          blitParameters(device.uniformBufferSlot("Uniform_BlitParameters")) {}
};

MainViewTargets::~MainViewTargets() = default;

// The global device has to exist before the view does. No target is made here: `m_targets` stays
// null until `rebuildTargets` runs with a size, and until then `_renderView` draws nothing.
MainSceneView::MainSceneView(const MainSceneViewSettings& settings)
    : SceneView(RenderableFlags::Visible, kAllPasses),
      m_settings(settings),
      m_post(*gRenderDevice, settings.resolveFilter, settings.bloom),
      m_slots(std::make_unique<Slots>(*gRenderDevice)),
      m_lights(std::make_unique<ViewLights>(*gRenderDevice)),
      m_iconFont(stbBitmapFont::load(gRenderDevice, Path(PathRoot::DataDirectory, "big/fonts/ZqIcons.ttf"))) {}

MainSceneView::~MainSceneView() {
    m_lights->release();
    RenderTargetPoolSystem::releaseView(*this);
}

// Falls back to the output while there is no multisampled target, so the result is null only when
// there is no output either. The pointer must not be kept across a rebuild of the targets.
const RenderTarget* MainSceneView::mainTarget() const {
    return m_targets && m_targets->msaaTarget ? m_targets->msaaTarget.get() : outputTarget();
}

const RenderTarget* MainSceneView::portalIdTarget() const {
    return m_targets ? m_targets->portalIdTarget.get() : nullptr;
}

const Texture* MainSceneView::lightGridTexture() const {
    return m_lights->gridTexture();
}

// The span points into the current targets, so it must not be kept across a resize or a change in
// the number of eyes, both of which build the pyramids anew.
std::span<DepthPyramid> MainSceneView::depthPyramids() {
    if (!m_targets) return {};
    return m_targets->depthPyramids;
}

BranchMask MainSceneView::shadingBranches(const RenderFrameInfo& frame) const {
    // The sun shines only while the dynamic lights are on. The maps of the studio lights after the first are looked up
    // only under the same branch.
    const bool litDynamic = m_lights->count() > 0 || !frame.noDynamicLights ||
                            frame.specularEnvironment.get() == nullptr || isLatLongMap(frame.specularEnvironment) ||
                            isLatLongMap(frame.irradianceEnvironment) || frame.resolutionFlash.strength > 0 ||
                            frame.selectionFlash.strength > 0 || frame.wallpaperOpacity > 0 ||
                            studioShadowCount(frame) > 1;
    BranchMask branches = 0;
    if (litDynamic) branches |= branchMask(ShaderBranch::Lit_Dynamic);
    if (frame.debugVisualization != SceneDebugModeVisualize::None) branches |= branchMask(ShaderBranch::Debug);
    return branches;
}

void MainSceneView::setAmbientOcclusion(bool enabled) {
    // Callers may repeat the same value freely. Without this return, enabling twice would replace
    // the buffers each time.
    if (enabled == m_ambientOcclusion) return;
    m_ambientOcclusion = enabled;
    // Without targets only the flag is kept, and `rebuildTargets` reads it once the view has a
    // size.
    if (!m_targets) return;
    if (enabled) {
        m_targets->ssao = createSsaoBuffers(*gRenderDevice, width(), height(), occlusionScale(*gRenderDevice));
    } else {
        // Work that is in flight keeps the textures that it uses.
        m_targets->ssao.reset();
    }
}

void MainSceneView::setRayTraced(bool rayTraced) {
    if (rayTraced == m_rayTraced) return;
    m_rayTraced = rayTraced;
    if (!rayTraced) {
        // Work that is in flight keeps the textures that it uses.
        releaseRayTraceTextures();
        return;
    }
    // Without a size yet, the first resize makes them.
    const RenderTarget* target = mainTarget();
    if (target && target->width() > 0 && target->height() > 0)
        createRayTraceTextures(target->width(), target->height());
}

// The old targets are released before the new ones are made, so the view does not hold two full
// sets at once.
void MainSceneView::onResize() {
    releaseTargets();
    gRenderDevice->flush();
    rebuildTargets();
    // A ray-traced picture is traced at the view's size.
    if (m_rayTraced && width() > 0 && height() > 0) createRayTraceTextures(width(), height());
}

void MainSceneView::releaseTargets() {
    m_targets.reset();
    releaseRayTraceTextures();
}

void MainSceneView::rebuildTargets() {
    RenderDevice& device = *gRenderDevice;
    const uint32_t w = width();
    const uint32_t h = height();
    // After `releaseTargets` this leaves `m_targets` null, which makes `_renderView` return before
    // it draws.
    if (w == 0 || h == 0) return;

    // Filled as a local and moved into `m_targets` at the end, so the other methods see either a
    // complete set or none.
    auto targets = std::make_unique<MainViewTargets>();
    const TextureUsage usage = m_settings.usage;
    targets->msaaTarget = std::make_unique<RenderTarget>(
        device, RenderTargetDesc{.width = w,
                                 .height = h,
                                 .colors = {{.format = m_settings.colorFormat, .usageFlags = usage},
                                            {.format = PixelFormat::R32UI, .usageFlags = usage}},
                                 .depth = {.format = m_settings.depthFormat, .usageFlags = usage},
                                 .samples = device.viewSamples()});
    // Takes the same size and sample count as the main target, because `portalTarget` below joins
    // this colour to the main depth in one render pass.
    targets->portalIdTarget = std::make_unique<RenderTarget>(
        device, RenderTargetDesc{.width = w,
                                 .height = h,
                                 .colors = {{.format = PixelFormat::R8UI, .usageFlags = usage}},
                                 .samples = device.viewSamples()});
    // This target and the next refer to textures of the two above, which therefore have to exist
    // first. This one is the main target without the object ids, so that those can be sampled
    // while it is open. `portalTarget` pairs the portal ids with the scene's depth.
    targets->colorDepthTarget = std::make_unique<RenderTarget>(
        device, std::vector{targets->msaaTarget->colorTextureRef(0)}, targets->msaaTarget->depthTextureRef());
    targets->portalTarget = std::make_unique<RenderTarget>(
        device, std::vector{targets->portalIdTarget->colorTextureRef(0)}, targets->msaaTarget->depthTextureRef());

    if (m_ambientOcclusion) targets->ssao = createSsaoBuffers(device, w, h, occlusionScale(device));
    if (m_settings.bloom) {
        // Holds the resolved picture between the resolve and the tone mapping. Without bloom it
        // stays null, and `resolveAndPost` takes its direct path.
        targets->postTarget = std::make_unique<RenderTarget>(
            device, RenderTargetDesc{.width = w, .height = h, .colors = {{m_settings.colorFormat, false, usage}}});
        targets->bloomTargets = std::make_unique<BloomChain>(device, w, h, m_settings.colorFormat);
    }
    m_lights->resizeGrid(device, w, h, usage);

    const Vec2u pyramid = pyramidSize(device, w, h, targets->msaaTarget->samples(), eyes().size());
    // A view without eyes still gets one pyramid, with a default matrix. `_renderView` compares
    // the count with the same maximum, so no eyes and one pyramid count as a match and do not
    // cause a rebuild in every frame.
    for (size_t eye = 0; eye < std::max<size_t>(eyes().size(), 1); ++eye) {
        const Mat4 viewProjection = eye < eyes().size() ? eyes()[eye].camera.viewProjection : Mat4();
        targets->depthPyramids.emplace_back(device, pyramid.x, pyramid.y, viewProjection);
    }
    m_targets = std::move(targets);
}

void MainSceneView::collectSubViews(std::vector<std::shared_ptr<SceneView>>& views, const RenderFrameInfo& frame,
                                    const SceneGraph& graph) {
    m_lights->collect(*this, frame, graph, views);
}

void MainSceneView::beginFrame(const RenderFrameInfo& frame) {
    m_lights->fitStudioShadows(frame);
}

void MainSceneView::bindView(RenderCommandContext& context, const RenderFrameInfo& frame) {
    SettingsUniforms block;
    fillSettingsUniforms(frame, block);
    // The lights write their part into the same block, so the upload has to follow both this call
    // and the fill above.
    m_lights->writeLightUniforms(context, frame, block, m_iconFont.get());
    uploadSettings(context, block, &m_lights->studioShadowUniforms());
    bindEnvironmentTextures(context, frame);
    // Every opening through here empties the depth slot, so the scene's depth is not left bound
    // for sampling while it is attached for writing. A pass that samples it has to bind it after
    // `open`, not before, or this line would undo the binding.
    context.bindTexture(m_slots->sceneDepth, nullptr);
    setViewports(context);
}

// On entry the pass before has left its render pass open, except for Opaque, which opens the first
// one. A case that changes the targets closes that one and leaves another open, and a pass without
// a case goes on drawing into what is open already. Screen opens nothing here, as `_renderView`
// ends the last render pass itself.
void MainSceneView::setUpPass(RenderCommandContext& context, const RenderFrameInfo& frame, RenderPass pass) {
    // The first eye decides for the whole view, so all eyes have to agree on the direction of
    // depth. Without eyes it is not reversed.
    const bool reversed = !eyes().empty() && eyes().front().camera.reversedDepth;
    const RenderTarget& main = *mainTarget();
    MainViewTargets* targets = m_targets.get();
    const auto open = [&](const RenderTarget& target, bool depthReadOnly) {
        context.beginRenderPass(target, {.reversedDepth = reversed, .depthReadOnly = depthReadOnly});
        bindView(context, frame);
    };
    const auto reopen = [&](const RenderTarget& target, bool depthReadOnly) {
        context.endRenderPass();
        open(target, depthReadOnly);
    };
    if (pass == RenderPass::Opaque) {
        // The main target is cleared only here. The later openings ask for no clear and so build
        // on what is drawn. The clear colours follow the order of the attachments, the background
        // first and then the object id.
        context.beginRenderPass(main, {.clear = ClearFlags::All,
                                       .clearColors = {backgroundClearColor(frame), kNoObject},
                                       .reversedDepth = reversed});
        bindView(context, frame);
        return;
    }
    // A view without samples has nothing else to open, and draws every pass into its output.
    if (!targets || !targets->msaaTarget || pass == RenderPass::Screen) return;

    switch (pass) {
        case RenderPass::OpaqueAfterAo:
            // The view's own switch: the application gives a window's camera the desktop's setting in a headset frame.
            if (m_ambientOcclusion && targets->ssao && !showsTracedPicture()) {
                // The profile may have been switched since the buffers were made.
                if (const uint32_t scale = occlusionScale(context.device()); targets->ssao->scale != scale)
                    targets->ssao = createSsaoBuffers(context.device(), width(), height(), scale);
                context.markPass("ambient occlusion");
                renderAmbientOcclusion(context, frame, *this, *targets->colorDepthTarget, *main.colorTexture(1),
                                       *targets->ssao, drawnBounds(&Renderable::objectBounds));
                // Returns to the target with both colours, so that what is drawn after the
                // occlusion can write object ids too.
                reopen(main, false);
            }
            break;
        case RenderPass::DepthRead:
            context.endRenderPass();
            // Read-only depth can be tested against and sampled in the same pass. The state
            // changes between the two render passes, while the texture is not attached.
            context.transitionTexture(*main.depthTextureRaw(), TextureState::DepthStencilReadOnly);
            open(main, true);
            context.bindTexture(m_slots->sceneDepth, main.depthTextureRaw());
            break;
        case RenderPass::ObjectIdRead:
            context.endRenderPass();
            context.transitionTexture(*main.colorTexture(1), TextureState::ShaderReadOnly);
            // The ids are sampled in this pass and so cannot stay attached, and `colorDepthTarget`
            // leaves them out. The depth is still read-only from the pass before.
            open(*targets->colorDepthTarget, true);
            context.bindTexture(m_slots->objectId, main.colorTexture(1));
            context.bindTexture(m_slots->sceneDepth, main.depthTextureRaw());
            break;
        case RenderPass::Overlay:
            context.endRenderPass();
            context.barrier(BarrierFlags::Full);
            open(*targets->colorDepthTarget, false);
            break;
        case RenderPass::PortalMask:
            context.endRenderPass();
            // The ids are cleared in a render pass of their own. `portalTarget` carries the
            // scene's depth as well, and clearing everything through it would wipe that depth.
            context.beginRenderPass(*targets->portalIdTarget, {.clear = ClearFlags::All, .clearColors = {kNoPortal}});
            context.endRenderPass();
            open(*targets->portalTarget, false);
            break;
        case RenderPass::Portal:
            context.endRenderPass();
            context.barrier(BarrierFlags::Full);
            context.transitionTexture(*targets->portalIdTarget->colorTexture(), TextureState::ShaderReadOnly);
            // `bindView` does not touch this slot, so unlike the scene's depth it can be bound
            // before the target is opened.
            context.bindTexture(m_slots->portalId, targets->portalIdTarget->colorTexture());
            open(*targets->colorDepthTarget, false);
            break;
        case RenderPass::Alpha:
            // With the setting off, the pass goes on in the render pass that is already open, and
            // the depth slot stays empty.
            if (settings::alphaCanSampleDepth.get()) {
                context.endRenderPass();
                open(*targets->colorDepthTarget, true);
                context.bindTexture(m_slots->sceneDepth, main.depthTextureRaw());
            }
            break;
        default: break;
    }
}

void MainSceneView::_renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) {
    // Each eye has a depth pyramid of its own part of the view: a view that changes its eyes but not its size needs
    // them again. Work in flight keeps the textures that it uses.
    if (m_targets && m_targets->depthPyramids.size() != std::max<size_t>(eyes().size(), 1)) {
        releaseTargets();
        rebuildTargets();
    }
    // Tested after the rebuild above, which leaves `m_targets` null for a view of zero size.
    if (drawList.empty() || !outputTarget() || !m_targets) return;

    context.bindTexture(m_slots->lightGrid, m_lights->gridTexture());
    if (m_iconFont && m_iconFont->atlasTexture()) context.bindTexture(m_slots->iconAtlas, m_iconFont->atlasTexture());
    m_lights->buildLightGrid(context, *this, frame);
    m_lights->prepareShadowMaps(context);

    for (uint32_t index = 0; index < kRenderPassCount; ++index) {
        const auto pass = static_cast<RenderPass>(index);
        setUpPass(context, frame, pass);
        // The scene is complete at this point. Its last render pass has to end before its samples
        // can be read, and the resolve comes before the screen pass draws, so what that pass draws
        // is neither bloomed nor tone mapped.
        if (pass == RenderPass::Screen) {
            if (m_targets->msaaTarget) {
                context.endRenderPass();
                context.markPass("resolve and post-processing");
                resolveAndPost(context, frame);
            } else {
                context.endRenderPass();
            }
            if (frame.showDepthPyramid) drawDepthPyramid(context, frame);
        }
        context.markPass(kPassNames[index]);
        drawPass(context, graph, frame, pass);
    }

    context.beginRenderPass(*outputTarget());
    context.endRenderPass();
}

void MainSceneView::resolveAndPost(RenderCommandContext& context, const RenderFrameInfo& frame) {
    const RenderTarget& scene = *m_targets->msaaTarget;
    const RenderTarget& output = *outputTarget();
    const RenderTarget* post = m_targets->postTarget.get();
    const ShaderProgram* resolve = m_post.resolveTechnique(scene.samples());
    if (post && m_targets->bloomTargets) {
        // `blit` leaves its target closed, so the tone mapping can sample the resolved picture
        // straight away.
        blit(context, resolve, *scene.colorTexture(), *post);
        // A traced picture keeps its aspect in an output of another.
        const auto aspectOf = [](const RenderTarget& target) {
            return static_cast<float>(target.width()) / static_cast<float>(target.height());
        };
        // The aspects differ when the output is not shaped like the view: 1600 by 900 against 1000
        // by 1000 gives about 1.78 against 1. A view that is not ray traced passes the default
        // rectangle.
        const TextureRect picture = m_rayTraced ? fittedRect(aspectOf(*post), aspectOf(output)) : TextureRect();
        m_post.toneMap(context, frame, *post->colorTexture(), *m_targets->bloomTargets, output, picture);
    } else {
        // Without bloom there is no tone mapping, and the samples go straight to the output.
        blit(context, resolve, *scene.colorTexture(), output);
    }
    // Skipped when either side has no depth, as with an output that holds colour alone.
    if (scene.depthTextureRaw() && output.depthTextureRaw())
        resolveDepth(context, m_post.singleSampleDepthTechnique(), scene, output);
}

const RenderTarget& MainSceneView::blit(RenderCommandContext& context, const ShaderProgram* technique,
                                        const Texture& source, const RenderTarget& target, TextureRect sourceRect,
                                        TextureRect destinationRect) const {
    m_post.blit(context, technique, source, target, sourceRect, destinationRect);
    return target;
}

void MainSceneView::resolveDepth(RenderCommandContext& context, const ShaderProgram* technique,
                                 const RenderTarget& source, const RenderTarget& target) {
    // Both textures are made readable before the render pass opens. The draw sets no vertex
    // buffer: the program has to place the four vertices of the strip itself.
    context.transitionTexture(*source.colorTexture(), TextureState::ShaderReadOnly);
    context.transitionTexture(*source.depthTextureRaw(), TextureState::ShaderReadOnly);
    context.beginRenderPass(target);
    context.bindTexture(m_slots->imageSource, source.colorTexture());
    context.bindTexture(m_slots->depthSource, source.depthTextureRaw());
    context.setProgram(technique);
    context.setUniforms(m_slots->blitParameters, blitParameters({}, {}));
    context.draw(PrimitiveTopology::TriangleStrip, 4);
    context.endRenderPass();
}

void MainSceneView::drawDepthPyramid(RenderCommandContext& context, const RenderFrameInfo& frame) const {
    const std::vector<DepthPyramid>& pyramids = m_targets->depthPyramids;
    // A pyramid whose texture is empty has no levels, and the last level below would come out as
    // -1.
    if (pyramids.empty() || pyramids.front().levels.empty()) return;
    // `rebuildTargets` gives all the pyramids one size, so the level count of the first holds for
    // the others. With 11 levels, a request for 15 shows level 10, and one for -1 shows level 0.
    const auto lastLevel = static_cast<int32_t>(pyramids.front().levels.size()) - 1;
    const auto level = static_cast<size_t>(std::clamp(frame.hzbMipLevel, 0, lastLevel));
    const size_t shown = std::min<size_t>(eyeCount(), pyramids.size());
    for (size_t eye = 0; eye < shown; ++eye) {
        TextureRect destination;
        if (frame.hzbVisualizationMode == HzbVisualizationMode::Fullscreen) {
            // The corners are fractions of the output, the starting x and y and then the ending
            // ones. The second of two eyes gets {0.5, 0, 1, 1}, and a single eye keeps the default
            // rectangle.
            if (shown == 2) destination.corners = {0.5f * eye, 0, 0.5f * (eye + 1), 1};
        } else {
            const float share = shown == 1 ? 0.5f : 0.25f;
            // The inset stays within half the output's width for one eye or two. A single eye gets
            // {0, 0.5, 0.5, 1}, and the second of two gets {0.25, 0.5, 0.5, 1}.
            destination.corners = {share * eye, 0.5f, share * (eye + 1), 1};
        }
        blit(context, m_post.depthPyramidTechnique(), pyramids[eye].levels[level], *outputTarget(), {}, destination);
    }
}

void MainSceneView::releaseFrameResources() {
    m_lights->release();
    SceneView::releaseFrameResources();
}

} // namespace morvane

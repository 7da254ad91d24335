/*
 * Keeps a view's eyes, size, draw list and ray-trace textures, and turns them into viewports,
 * uniforms and draw calls. Setting the cameras stores the eyes and, unless the size is fixed,
 * takes the size of the target; `onResize` runs when that size changes. `fillSettingsUniforms`
 * then builds the settings from the eyes and moves the lazy pose, and `uploadSettings` binds them
 * for the draws. `drawPass` finds its entries by binary search, so the draw list must be sorted by
 * pass before it is called.
 */
#include "engine/render/view/SceneView.h"

#include <algorithm>
#include <atomic>

#include "engine/gpu/Buffer.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/Texture.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/view/SettingsUniforms.h"
#include "engine/render/view/StudioShadowUniforms.h"

namespace morvane {

MORVANE_REFLECT(SceneView, "SceneView") {}

namespace {

const Uses<SceneView, RenderDeviceSystem> uses;

/// Of each of the ray-trace textures, by `RayTraceTextureSet::Target`. The normals' three components are stored in
/// four, which a storage image needs.
constexpr std::array<PixelFormat, RayTraceTextureSet::TargetCount> kRayTraceFormats = {
    PixelFormat::RGBA16, PixelFormat::R32F,    PixelFormat::RGB16_SNORM, PixelFormat::RG32UI, PixelFormat::R8,
    PixelFormat::R8,     PixelFormat::RGBA32F, PixelFormat::R32UI,       PixelFormat::RGBA16};
constexpr TextureUsage kRayTraceUsage = TextureUsage::Storage | TextureUsage::Sampled;

// Shared by all views. The first complete set takes 1, which leaves 0 to mean that a view has
// none.
std::atomic<uint32_t> g_rayTraceTextureGeneration{0};

/// Device coordinates are clamped to this, so that points close to the eye's plane stay within integer range.
constexpr float kDeviceLimit = 2;

// Projects the eight corners and takes the rectangle around them, falling back to the whole
// viewport when a corner cannot be projected. The answer may be too large, which costs a caller
// extra pixels but loses none.
PixelRect pixelsCoveringFor(const ViewEye& eye, const Aabb3f& box, int margin) {
    const PixelRect& viewport = eye.viewport;
    const PixelRect none{viewport.x0, viewport.y0, viewport.x0, viewport.y0};
    // Tested before the check for finite extents, so that an empty box covers nothing whatever its
    // bounds hold.
    if (box.isEmpty()) return none;
    if (!isFinite(box.min) || !isFinite(box.max)) return viewport;
    Vec2 low(kInfinity), high(-kInfinity);
    for (int i = 0; i < Aabb3f::kCornerCount; ++i) {
        const Vec4 clip = eye.camera.viewProjection * Vec4(box.corner(i), 1);
        // A corner on or behind the eye's plane has no usable projection: dividing by its w would
        // mirror it or divide by zero.
        if (clip.w <= 0) return viewport;
        // In a viewport 1920 wide at the origin, the limit of 2 maps to column 2880 and -2 to
        // column -960, still outside the picture but small enough to convert.
        const Vec2 device = clamp(clip.xy() / clip.w, Vec2(-kDeviceLimit), Vec2(kDeviceLimit));
        low = min(low, device);
        high = max(high, device);
    }
    // Clip space has y = -1 at the top, as the rows of pixels have.
    const Vec2 origin(float(viewport.x0), float(viewport.y0));
    const Vec2 size(float(viewport.width()), float(viewport.height()));
    // Rounding goes outwards, so partly covered pixels count. In a viewport 100 wide at the
    // origin, -0.5 to 0.5 gives 25 to 75, and a margin of 2 makes it 23 to 77.
    const Vec2i first = floorToInt(origin + (low * 0.5f + 0.5f) * size) - Vec2i(margin);
    const Vec2i last = ceilToInt(origin + (high * 0.5f + 0.5f) * size) + Vec2i(margin);
    // The margin can reach past the viewport, so it is cut back here. A box off to one side leaves
    // nothing and gets the same empty rectangle as an empty box.
    const PixelRect rect{std::max(first.x, viewport.x0), std::max(first.y, viewport.y0), std::min(last.x, viewport.x1),
                         std::min(last.y, viewport.y1)};
    return rect.empty() ? none : rect;
}

} // namespace

// `gRenderDevice` is dereferenced here, so the device must exist before any view is made.
SceneView::SceneView(RenderableFlags requiredFlags, PassMask passMask)
    : requiredFlags(requiredFlags),
      passMask(passMask),
      m_environment(*gRenderDevice),
      m_settingsSlot(gRenderDevice->uniformBufferSlot("Uniform_Settings")),
      m_studioShadowsSlot(gRenderDevice->storageBufferSlot("Buffer_StudioShadows")) {}

PixelFormat RayTraceTextureSet::formatOf(Target target) {
    return kRayTraceFormats[target];
}

uint32_t RayTraceTextureSet::heightOf(Target target, uint32_t height) {
    // The bands are stacked in one image: a height of 50 rounds up to 56 rows, and the image has
    // 56 rows for each studio light.
    return target == Shadows ? shadowBandRows(height) * static_cast<uint32_t>(kStudioLightCount) : height;
}

uint64_t RayTraceTextureSet::bytesFor(uint32_t width, uint32_t height) {
    uint64_t bytes = 0;
    for (int target = 0; target < TargetCount; ++target) {
        const auto each = static_cast<Target>(target);
        // Counts the stored format, which may be wider than the one asked for, and the taller
        // image of the shadows.
        bytes += imageByteSize(storedPixelFormat(formatOf(each)), width, heightOf(each, height));
    }
    return bytes;
}

uint32_t rayTraceTextureGeneration() {
    return g_rayTraceTextureGeneration.load();
}

uint32_t SceneView::createRayTraceTextures(uint32_t width, uint32_t height) {
    // The new set is gathered here and moved into the view once complete, so the view never holds
    // a partial one. It records the size as asked, even a zero, although the images are at least
    // one pixel each way.
    RayTraceTextureSet made{.width = width, .height = height};
    for (int target = 0; target < RayTraceTextureSet::TargetCount; ++target) {
        const auto each = static_cast<RayTraceTextureSet::Target>(target);
        auto texture = std::make_shared<Texture>(
            *gRenderDevice, TextureDesc{.width = std::max(width, 1u),
                                        .height = RayTraceTextureSet::heightOf(each, std::max(height, 1u)),
                                        .format = RayTraceTextureSet::formatOf(each),
                                        .usage = kRayTraceUsage});
        // The view's previous set goes too, so a failure leaves it with none rather than with
        // images of the old size. Those made so far are freed with `made`.
        if (texture->empty()) {
            releaseRayTraceTextures();
            return 0;
        }
        made.textures[target] = std::move(texture);
    }
    // Work in flight keeps the old ones until it has run.
    made.generation = ++g_rayTraceTextureGeneration;
    rayTraceTextures = std::move(made);
    return rayTraceTextures.generation;
}

void SceneView::setCamera(RenderTarget* target, const ViewCamera& camera) {
    // The one camera serves as eye, culling and primary camera. Without a target the viewport is a
    // default rectangle.
    setCamera(target, camera, camera, target ? PixelRect::ofSize(target->width(), target->height()) : PixelRect(),
              camera);
}

void SceneView::setCamera(RenderTarget* target, const ViewCamera& eyeCamera, const ViewCamera& cullCamera,
                          PixelRect viewport, const ViewCamera& primaryCamera) {
    // A view of fixed size renders at that size whatever the target measures, so the caller's
    // viewport is replaced.
    if (m_fixedSize) viewport = PixelRect::ofSize(m_width, m_height);
    setCameras(target, {{viewport, eyeCamera}}, cullCamera, {viewport, primaryCamera});
}

void SceneView::setCameras(RenderTarget* target, std::vector<ViewEye> eyes, const ViewCamera& cullCamera,
                           const ViewEye& primaryEye) {
    m_outputTarget = target;
    m_cullCamera = cullCamera;
    m_primaryEye = primaryEye;
    m_eyes = std::move(eyes);
    // Comes last, so that `onResize` already sees the new target and eyes. Without a target the
    // view keeps its former size.
    if (target && !m_fixedSize) resize(target->width(), target->height());
}

void SceneView::setFixedSize(uint32_t width, uint32_t height) {
    // The flag makes later `setCameras` calls leave the size alone.
    m_fixedSize = true;
    resize(width, height);
}

void SceneView::resize(uint32_t width, uint32_t height) {
    // The early return spares `onResize` on frames of unchanged size, since this runs with every
    // camera that has a target.
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    onResize();
}

void SceneView::setViewports(RenderCommandContext& context) const {
    std::vector<PixelRect> viewports;
    for (const ViewEye& eye : m_eyes)
        viewports.push_back(eye.viewport);
    context.setViewports(viewports);
}

std::vector<PixelRect> SceneView::pixelsCovering(const Aabb3f& box, int margin) const {
    std::vector<PixelRect> rects;
    for (const ViewEye& eye : m_eyes)
        rects.push_back(pixelsCoveringFor(eye, box, margin));
    return rects;
}

Aabb3f SceneView::drawnBounds(Aabb3f Renderable::* box) const {
    Aabb3f bounds;
    for (const DrawEntry& entry : drawList)
        bounds.extend(entry.renderable->*box);
    return bounds;
}

void SceneView::bindEnvironmentTextures(RenderCommandContext& context, const RenderFrameInfo& frame) const {
    m_environment.bind(context, frame);
}

void SceneView::fillSettingsUniforms(const RenderFrameInfo& frame, SettingsUniforms& block) {
    block = makeFrameUniforms(frame);
    // Capped at `kMaxEyes`, so that the loop stays within the block's array; eyes beyond that are
    // left out of the block.
    block.eyeCount = static_cast<int32_t>(std::min(m_eyes.size(), kMaxEyes));
    for (int32_t i = 0; i < block.eyeCount; ++i)
        block.eyes[i] = makeEyeUniforms(m_eyes[i].camera, m_eyes[i].viewport);
    block.viewSize = Vec2(Vec2u(m_width, m_height));

    // The pose moves before it is written to the block, so the shaders get this frame's. A view
    // without eyes leaves it where it was.
    if (!m_eyes.empty()) followWithLazyPose(m_eyes.front().camera.inverseViewPose, frame.mirageLazyRadius);
    block.lazyPose = m_lazyPose.toMatrix();
}

/// The pose stays put while the eye is within `radius`, and beyond that is dragged along by the excess.
void SceneView::followWithLazyPose(const Pose& eye, float radius) {
    // A radius of 0 follows the eye exactly. An identity pose counts as not yet placed, so the
    // first call jumps to the eye instead of dragging the pose from the origin.
    if (radius == 0 || m_lazyPose == Pose::identity()) {
        m_lazyPose = eye;
        return;
    }
    const float gap = distance(eye.position, m_lazyPose.position);
    if (gap <= radius) return;
    // With a gap of 5 and a radius of 2, t is 0.6: the pose moves 3 and stays 2 behind.
    const float t = (gap - radius) / gap;
    // Rotation and scale catch up by the same share, so turning on the spot changes nothing. A
    // quaternion and its negative are the same rotation, and aligning the hemispheres makes the
    // blend take the shorter way.
    m_lazyPose = {slerp(m_lazyPose.rotation, alignHemisphere(eye.rotation, m_lazyPose.rotation), t),
                  lerp(m_lazyPose.position, eye.position, t), lerp(m_lazyPose.scale, eye.scale, t)};
}

bool SceneView::admits(RenderPass pass, const RenderFrameInfo& frame) const {
    // The pass needs its bit in both the view's mask and the frame's.
    return (passMask & frame.passMask & passBits(pass)) != 0;
}

std::span<const DrawEntry> SceneView::entriesOf(RenderPass pass) const {
    // Both searches rely on the draw list being sorted by pass. The second starts where the first
    // ended, and a pass without entries gives an empty span.
    const auto first = std::partition_point(drawList.begin(), drawList.end(),
                                            [pass](const DrawEntry& entry) { return entry.pass() < pass; });
    return {first, std::partition_point(first, drawList.end(),
                                        [pass](const DrawEntry& entry) { return entry.pass() == pass; })};
}

void SceneView::drawPass(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame,
                         RenderPass pass, bool hooksWithoutEntries) {
    // Cleared before the early return, so a mark from the last frame does not survive when the
    // opaque pass is refused or empty.
    if (pass == RenderPass::Opaque) m_tracedPicture = false;
    const std::span<const DrawEntry> entries = entriesOf(pass);
    if (!admits(pass, frame) || (entries.empty() && !hooksWithoutEntries)) return;
    const auto draw = isShadowView() ? &Renderable::renderShadow : &Renderable::render;
    for (ISceneGraphPlugin* plugin : graph.plugins())
        plugin->beginPass(context, *this, frame, pass);
    for (const DrawEntry& entry : entries) {
        // Each starts with no vertices bound, so that one that reads none never takes another's layout into its
        // pipeline.
        context.setVertexBuffer(nullptr, nullptr);
        (entry.renderable->*draw)(context, *this, frame, pass);
    }
    // The plug-ins end in the order in which they began, not in reverse, so their hooks do not
    // nest.
    for (ISceneGraphPlugin* plugin : graph.plugins())
        plugin->endPass(context, *this, frame, pass);
}

void SceneView::uploadSettings(RenderCommandContext& context, const SettingsUniforms& block,
                               const StudioShadowUniforms* studioShadows) const {
    context.setUniforms(m_settingsSlot, block);
    // Stands in when there are no studio shadows, so the slot gets a buffer of the full size
    // either way.
    const StudioShadowUniforms none;
    // Written where the device reads it, as the uniforms are: an upload would be a copy and a barrier, which break off
    // the pass that each view opens before it binds its settings.
    auto buffer = std::make_shared<Buffer>(
        context.device(),
        BufferDesc{.kind = BufferKind::ShaderStorage, .size = sizeof(none), .flags = BufferFlags::HostVisible},
        studioShadows ? studioShadows : &none, &context);
    // The local pointer ends with this function, while the recorded draws read the buffer later,
    // so the context shares its ownership.
    context.keepAlive(std::static_pointer_cast<const void>(buffer));
    context.bindBuffer(m_studioShadowsSlot, buffer.get());
}

} // namespace morvane

#include "engine/render/lights/ViewLights.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/bitmap_font/BitmapFont.h"
#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/RedrawRequest.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/RenderTargetPool.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/lights/LightCullUniforms.h"
#include "engine/render/lights/LightGridFrustum.h"
#include "engine/render/view/SceneView.h"
#include "engine/render/view/SettingsUniforms.h"
#include "engine/render/view/ShadowSceneView.h"
#include "engine/render/view/StudioShadowUniforms.h"

namespace morvane {
namespace {

static_assert(ViewLights::kMaxLights == kMaxLights && ViewLights::kMaxLights == kMaxCulledLights && kMaxLights <= 8,
              "a cell's mask has eight bits");

/// Light that reaches a point closer than this spreads as if it were this far away.
constexpr float kSmallestDistanceSquared = 0.0001f;
/// A spot light whose inner and outer cones meet still fades over this much of the cosine.
constexpr float kSmallestConeFade = 0.001f;

enum class LightKind { Point, Area, Spot };

struct VisibleLight {
    LightKind kind;
    bool inMask;
    LightUniforms uniforms;
    /// Point lights: the sphere. Spot lights: the bounds of the cone. Area lights: the box in the light's space.
    Sphere sphere;
    Aabb3f box;
    Pose pose;
    /// Spot lights: how far from the axis the cone reaches, in radians.
    float halfAngle = 0;
    /// Null without shadows.
    std::shared_ptr<RenderTarget> shadowTarget;
};

/// A light's shadow map: its camera, and the size of its target.
struct ShadowMap {
    ViewCamera camera;
    Vec2u size;
    /// From the world to the map's texture coordinates and depth.
    Mat4 matrix;
};

/// Shadow maps may take this share of the largest heap, each.
constexpr uint64_t kShadowMapHeapShare = 64;

/// The largest square map of 32-bit depth, a power of two, that the device can afford.
uint32_t largestShadowMapSize(const RenderDevice& device) {
    const GpuCapabilities& capabilities = device.capabilities();
    uint32_t size = std::max(capabilities.maxTextureSize2d, 1u);
    size = std::bit_floor(size);
    while (size > 1 &&
           uint64_t{size} * size * sizeof(float) > capabilities.largestDeviceLocalHeap / kShadowMapHeapShare)
        size /= 2;
    return size;
}

/// Moves depth towards the light by the bias, so that surfaces do not shadow themselves.
Mat4 biased(float bias) {
    return Mat4::fromTranslation({0, 0, -bias});
}

ShadowMap spotShadowMap(const SpotLightRecord& light, uint32_t largest) {
    const Pose& pose = light.source.pose;
    const ViewCamera camera = makeSpotLightCamera(pose.scale * light.shadow.nearDistance, pose.scale * light.range,
                                                  2 * light.halfAngle, pose);
    const Mat4 toTexture = Mat4::fromTranslation({0.5f, 0.5f, 0}) * Mat4::fromScale({0.5f, 0.5f, 1});
    const auto side = static_cast<uint32_t>(std::clamp(light.shadow.resolution, 1, static_cast<int>(largest)));
    return {camera, {side, side}, biased(light.shadow.bias) * toTexture * camera.viewProjection};
}

ShadowMap areaShadowMap(const AreaLightRecord& light, uint32_t largest) {
    const Pose& pose = light.source.pose;
    const float scale = pose.scale;
    const Rect2f& share = light.shadowRectangle;
    const bool empty = share.min.x == kInfinity && share.min.y == kInfinity;
    const Vec2 covered = empty ? Vec2() : share.max - share.min;
    const Vec2 extent = covered * Vec2(scale * light.size.x, scale * light.size.y);
    const Vec2 offset = ((share.min + share.max) * 0.5f - Vec2(0.5f)) * Vec2(light.size.x, light.size.y) * scale;
    const Pose centred{pose.rotation, pose.transformPoint(Vec3(offset.x, offset.y, 0) / scale), scale};
    const ViewCamera camera =
        makeOrthoLightCamera(scale * light.shadow.nearDistance, scale * light.size.z, extent, empty ? pose : centred);
    // The light's camera puts its depth from 0 to 1, as the map stores it: only the sides are moved onto the texture.
    const Mat4 toTexture = Mat4::fromTranslation({0.5f, 0.5f, 0}) * Mat4::fromScale({0.5f, 0.5f, 1});
    const float aspect = extent.y > 0 ? extent.x / extent.y : 1;
    const auto resolution = static_cast<float>(std::clamp(light.shadow.resolution, 1, static_cast<int>(largest)));
    const Vec2u size = {std::max(static_cast<uint32_t>(std::min(1.0f, aspect) * resolution), 1u),
                        std::max(static_cast<uint32_t>(std::min(1.0f, 1 / aspect) * resolution), 1u)};
    return {camera, size, biased(light.shadow.bias) * toTexture * camera.viewProjection};
}

Vec3 axisOf(const Pose& pose, int axis) {
    const Vec3 unit = axis == 0 ? Vec3::unitX() : axis == 1 ? Vec3::unitY() : Vec3::unitZ();
    return pose.rotation.rotate(unit);
}

std::optional<VisibleLight> visiblePoint(const PointLightRecord& light, const Frustum& frustum) {
    const LightSource& source = light.source;
    const float radius = light.range * source.pose.scale;
    if (source.intensity <= 0 || radius == 0) return std::nullopt;
    for (const Plane& plane : frustum.planes) {
        if (plane.signedDistance(source.pose.position) + std::abs(radius) < 0) return std::nullopt;
    }
    VisibleLight visible{.kind = LightKind::Point, .inMask = source.enabled};
    visible.sphere = {source.pose.position, std::abs(radius)};
    visible.uniforms.position = source.pose.position;
    visible.uniforms.inverseRange = 1 / std::abs(radius);
    visible.uniforms.color = source.color * source.intensity;
    visible.uniforms.smallestDistanceSquared = kSmallestDistanceSquared;
    return visible;
}

std::optional<VisibleLight> visibleArea(const AreaLightRecord& light, const Frustum& frustum) {
    const LightSource& source = light.source;
    const float scale = source.pose.scale;
    const Aabb3f box{{-light.size.x / 2, -light.size.y / 2, 0}, {light.size.x / 2, light.size.y / 2, light.size.z}};
    if (source.intensity <= 0 || !frustum.intersects(transformBounds(source.pose.toMatrix(), box))) {
        return std::nullopt;
    }
    VisibleLight visible{.kind = LightKind::Area, .inMask = source.enabled, .box = box, .pose = source.pose};
    LightUniforms& u = visible.uniforms;
    const Vec3 normal = axisOf(source.pose, 2);
    u.position = source.pose.position;
    u.color = source.color * source.intensity;
    u.plane = {normal, -dot(normal, source.pose.position)};

    // The light rises over the first share of its depth and falls over the last share of the rest.
    const float depth = std::abs(scale * light.size.z);
    const float rise = std::max(depth * light.fadeIn, 1e-6f);
    const float fall = std::max((depth - rise) * light.fadeOut, 1e-6f);
    u.depthFade = {1 / rise, (depth - fall) / fall + 1, -1 / fall};

    const ViewCamera projector = makeOrthoLightCamera(scale * light.shadow.nearDistance, scale * light.size.z,
                                                      {scale * light.size.x, scale * light.size.y}, source.pose);
    const Mat4 toTexture = Mat4::fromTranslation({0.5f, 0.5f, 0.5f}) * Mat4::fromScale({0.5f, 0.5f, 0.5f});
    u.projectorMatrix = toTexture * projector.viewProjection;
    u.smallestDistanceSquared = kSmallestDistanceSquared;
    return visible;
}

/// The bounds of a cone with its apex at the origin, along +Z, as far as `range`.
Aabb3f spotConeBounds(float range, float halfAngle, const Pose& pose) {
    const float cosine = std::cos(halfAngle);
    const float sine = std::sin(halfAngle);
    const Quat toLocal = pose.rotation.conjugate();
    Aabb3f bounds = Aabb3f::empty();
    for (int axis = 0; axis < 3; ++axis) {
        for (const float sign : {-1.0f, 1.0f}) {
            Vec3 world;
            world[axis] = sign;
            const Vec3 u = toLocal.rotate(world);
            Vec3 support;
            const float across = std::sqrt(u.x * u.x + u.y * u.y);
            if (u.z >= cosine) {
                support = u * range;
            } else if (across > 0) {
                const Vec3 rim = {range * sine * u.x / across, range * sine * u.y / across, range * cosine};
                if (dot(rim, u) > 0) support = rim;
            }
            bounds.extend(pose.transformPoint(support));
        }
    }
    return bounds;
}

std::optional<VisibleLight> visibleSpot(const SpotLightRecord& light, const Frustum& frustum) {
    const LightSource& source = light.source;
    const Aabb3f bounds = spotConeBounds(light.range, light.halfAngle, source.pose);
    if (source.intensity <= 0 || !frustum.intersects(bounds)) return std::nullopt;

    VisibleLight visible{.kind = LightKind::Spot,
                         .inMask = source.enabled,
                         .box = bounds,
                         .pose = source.pose,
                         .halfAngle = light.halfAngle};
    LightUniforms& u = visible.uniforms;
    const float range = std::abs(light.range * source.pose.scale);
    const float inner = light.halfAngle * light.innerFraction;
    const float fade = 1 / std::max(kSmallestConeFade, std::cos(inner) - std::cos(light.halfAngle));
    u.position = source.pose.position;
    u.inverseRange = 1 / range;
    u.color = source.color * source.intensity;
    u.plane = {axisOf(source.pose, 2), 0};
    u.coneFalloff = {fade * std::cos(inner), fade, range * std::sin(light.halfAngle),
                     range * std::cos(light.halfAngle)};
    u.smallestDistanceSquared = kSmallestDistanceSquared;
    return visible;
}

Vec3 toView(const ViewCamera& camera, Vec3 point) {
    return camera.viewPose.transformPoint(point);
}

LightCullEntry cullEntry(const VisibleLight& light, const LightGridFrustum& grid) {
    const ViewCamera& camera = grid.camera();
    LightCullEntry entry;
    CellRange range;
    std::span<float> shape = entry.shape;
    const auto put = [&shape](size_t at, Vec3 value) { std::copy_n(&value.x, 3, shape.begin() + at); };
    switch (light.kind) {
        case LightKind::Point: {
            const Sphere sphere{toView(camera, light.sphere.center), light.sphere.radius * camera.viewPose.scale};
            range = grid.sphereCellRange(sphere);
            entry.kind = CullKind::Sphere;
            put(0, sphere.center);
            shape[3] = sphere.radius;
            break;
        }
        case LightKind::Spot: {
            range = grid.aabbCellRange(transformBounds(camera.viewPose.toMatrix(), light.box));
            entry.kind = CullKind::Spot;
            put(0, toView(camera, light.pose.position));
            shape[3] = std::abs(camera.viewPose.scale / light.uniforms.inverseRange);
            put(4, camera.viewPose.transformVector(light.uniforms.plane.xyz()));
            std::copy_n(&light.uniforms.coneFalloff.x, 4, shape.begin() + 19);
            break;
        }
        case LightKind::Area: {
            range = grid.boxCellRange(light.pose, light.box);
            entry.kind = CullKind::Box;
            const Pose inView = camera.viewPose * light.pose;
            put(0, inView.transformPoint(light.box.center()));
            for (int axis = 0; axis < 3; ++axis)
                put(4 + 3 * axis, axisOf(inView, axis));
            put(13, light.box.size() * (std::abs(inView.scale) / 2));
            break;
        }
    }
    entry.firstCell = range.first;
    entry.endCell = range.end;
    return entry;
}

Vec3u groupsFor(Vec3u cells, const ComputeProgram& program) {
    const auto& local = program.localSize();
    return {(cells.x + local[0] - 1) / local[0], (cells.y + local[1] - 1) / local[1],
            (cells.z + local[2] - 1) / local[2]};
}

/// The side of a studio light's square map. A software device draws a sixteenth of the texels: the casters' level of
/// detail follows the map's size, and at full size the map costs it more than the rest of the frame.
constexpr uint32_t kStudioShadowMapSize = 2048;
constexpr uint32_t kSoftwareShadowMapDivisor = 4;
/// A kept map is drawn again once the user's eye has come this much nearer the casters, or gone this much further:
/// half a level of detail, whose levels halve the blocks' size.
constexpr float kStudioShadowEyeDistanceRatio = 1.41421356f;
/// A studio light's map reaches this share of the casters' extent beyond them on every side.
constexpr float kStudioShadowMargin = 0.02f;
/// While the casters change and outgrow their map, it is fitted around this share of their extent more on every side,
/// so that the next changes still fit.
constexpr float kStudioShadowRoom = 0.1f;
/// While the casters change, as under a stroke, sculpted ones are drawn into the map a level of detail coarser, whose
/// cells have twice the side; the map at rest is drawn at the frame's.
constexpr float kChangingStudioShadowLodAreaScale = 4;
/// A map drawn while its casters changed is drawn whole once they have stayed the same for this many frames: a stroke
/// on a slow device leaves frames between its dabs in which nothing changed, and a whole map in each of those costs
/// the stroke more than the texels that its dabs change.
constexpr uint32_t kStudioShadowSettleFrames = 4;
/// Until the casters are known, a studio light's view takes in everything within this distance of the origin.
constexpr float kStudioShadowReach = 1e5f;
/// A surface steps this many texels of the map along its normal before it looks itself up.
constexpr float kStudioShadowNormalOffset = 1.5f;
/// And this many texels' worth of the map's depth, as if the map's texels were cubes, towards the light.
constexpr float kStudioShadowDepthOffset = 1.0f;

/// Looks along +Z, where the light shines.
Quat studioLightRotation(Vec3 towardsLight) {
    const Vec3 along = -towardsLight;
    const Vec3 side = std::abs(along.z) < 0.9f ? Vec3::unitZ() : Vec3::unitX();
    const Vec3 up = normalize(cross(along, cross(side, along)));
    return quatFromBasis(cross(up, along), up, along);
}

/// The orthographic camera of a studio light whose map covers a box of the world, a little widened.
ViewCamera studioLightCamera(Vec3 towardsLight, const Aabb3f& casters) {
    const Quat rotation = studioLightRotation(towardsLight);
    const Quat toLight = rotation.conjugate();
    Aabb3f inLight = Aabb3f::empty();
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 point = {(corner & 1) ? casters.max.x : casters.min.x, (corner & 2) ? casters.max.y : casters.min.y,
                            (corner & 4) ? casters.max.z : casters.min.z};
        inLight.extend(toLight.rotate(point));
    }
    const Vec3 size = inLight.size();
    const float margin = std::max({size.x, size.y, size.z, 1e-3f}) * kStudioShadowMargin;
    const Vec3 center = inLight.center();
    const Vec3 start = rotation.rotate(Vec3(center.x, center.y, inLight.min.z - margin));
    return makeOrthoLightCamera(0, size.z + 2 * margin, {size.x + 2 * margin, size.y + 2 * margin},
                                {rotation, start, 1});
}

Aabb3f widened(const Aabb3f& box, float share) {
    const Vec3 size = box.size();
    const Vec3 room(std::max({size.x, size.y, size.z}) * share);
    return {box.min - room, box.max + room};
}

/// What the renderables of a shadow view cast from, where they say.
Aabb3f castersOf(const SceneView& view) {
    Aabb3f casters = Aabb3f::empty();
    for (const DrawEntry& entry : view.drawList) {
        const Aabb3f& box = entry.renderable->objectBounds;
        const bool finite = isFinite(box.min) && isFinite(box.max) && box.size().x < kStudioShadowReach &&
                            box.size().y < kStudioShadowReach && box.size().z < kStudioShadowReach;
        if (!box.isEmpty() && finite) casters.extend(box);
    }
    return casters;
}

} // namespace

/// A studio light that casts shadows, by its shadow number.
struct ViewLights::StudioShadow {
    Vec3 towardsLight;
    std::shared_ptr<ShadowSceneView> view;
    std::shared_ptr<RenderTarget> target;
};

/// What a studio light's map is drawn under besides its casters: the map's size, the light and the frame's detail.
uint64_t studioMapSettingsKey(const ShadowSceneView& view, Vec3 towardsLight, const RenderFrameInfo& frame) {
    const PixelRect viewport = view.eyes().front().viewport;
    uint64_t key = hashCombine(murmurHash3_x86_32(&towardsLight, sizeof(towardsLight)), viewport.width());
    key = hashCombine(key, viewport.height());
    key = hashCombine(key, frame.overrideLod ? static_cast<uint64_t>(frame.overrideLodLevel) + 1 : 0);
    return hashCombine(key, std::bit_cast<uint32_t>(frame.lodTargetScreenArea));
}

/// One renderable that cast into a studio light's map.
struct StudioCaster {
    const Renderable* renderable = nullptr;
    uint64_t key = 0;
    Aabb3f bounds;
    std::shared_ptr<const ShadowCast> cast;
};

/// By key, so that two frames' lists can be walked side by side: renderables may be made again each frame, and those
/// of the same key draw the same. Empty when one cannot tell its change.
std::vector<StudioCaster> studioCasters(const ShadowSceneView& view) {
    std::vector<StudioCaster> casters;
    for (const DrawEntry& entry : view.drawList) {
        const Renderable& renderable = *entry.renderable;
        const uint64_t key = renderable.shadowKey();
        if (key == 0) return {};
        casters.push_back({&renderable, key, renderable.objectBounds, renderable.shadowCast()});
    }
    std::ranges::sort(casters, {}, &StudioCaster::key);
    return casters;
}

bool sameCasters(std::span<const StudioCaster> a, std::span<const StudioCaster> b) {
    return std::ranges::equal(a, b, {}, &StudioCaster::key, &StudioCaster::key);
}

bool isFiniteBox(const Aabb3f& box) {
    return !box.isEmpty() && isFinite(box.min) && isFinite(box.max);
}

/// Where what the casters draw differs from what they drew then: empty for nowhere, none when that cannot be told. A
/// renderable that is there both times, under another key, may tell where it changed; others change all over.
std::optional<Aabb3f> castersChange(std::span<const StudioCaster> then, std::span<const StudioCaster> now) {
    std::vector<const StudioCaster*> gone, come;
    size_t before = 0, after = 0;
    while (before < then.size() || after < now.size()) {
        if (after == now.size() || (before < then.size() && then[before].key < now[after].key)) {
            gone.push_back(&then[before++]);
        } else if (before == then.size() || now[after].key < then[before].key) {
            come.push_back(&now[after++]);
        } else {
            ++before;
            ++after;
        }
    }
    Aabb3f changed = Aabb3f::empty();
    const auto whole = [&changed](const StudioCaster& caster) {
        if (!isFiniteBox(caster.bounds)) return false;
        changed.extend(caster.bounds);
        return true;
    };
    for (const StudioCaster* later : come) {
        const auto earlier = std::ranges::find(gone, later->renderable, &StudioCaster::renderable);
        if (earlier == gone.end()) {
            if (!whole(*later)) return std::nullopt;
            continue;
        }
        const std::optional<Aabb3f> own =
            (*earlier)->cast ? later->renderable->shadowChangeSince(*(*earlier)->cast) : std::nullopt;
        if (own && !own->isEmpty() && !isFiniteBox(*own)) return std::nullopt;
        if (own && !own->isEmpty()) changed.extend(*own);
        if (!own && (!whole(**earlier) || !whole(*later))) return std::nullopt;
        gone.erase(earlier);
    }
    for (const StudioCaster* earlier : gone) {
        if (!whole(*earlier)) return std::nullopt;
    }
    return changed;
}

/// The map's texels that a box of the world may reach, with a texel more on every side.
PixelRect mapTexelsOf(const ViewCamera& camera, Vec2u size, const Aabb3f& box) {
    Vec2 low(kInfinity), high(-kInfinity);
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 clip = camera.viewProjection * Vec4(box.corner(corner), 1);
        const Vec2 texel = (Vec2(clip.x, clip.y) / clip.w + Vec2(1)) * 0.5f * Vec2(size);
        low = min(low, texel);
        high = max(high, texel);
    }
    const auto clamped = [](float value, uint32_t side) {
        return static_cast<int32_t>(std::clamp(value, 0.0f, static_cast<float>(side)));
    };
    return {clamped(std::floor(low.x) - 1, size.x), clamped(std::floor(low.y) - 1, size.y),
            clamped(std::ceil(high.x) + 1, size.x), clamped(std::ceil(high.y) + 1, size.y)};
}

/// Whether a box of the world lies within the camera's view volume.
bool holds(const ViewCamera& camera, const Aabb3f& box) {
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 clip = camera.viewProjection * Vec4(box.corner(corner), 1);
        const Vec3 point = Vec3(clip.x, clip.y, clip.z) / clip.w;
        if (std::abs(point.x) > 1 || std::abs(point.y) > 1 || point.z < 0 || point.z > 1) return false;
    }
    return true;
}

struct ViewLights::KeptStudioMap {
    std::shared_ptr<RenderTarget> target;
    /// Of the frame that drew it; 0 for a map that was never drawn, or cannot be kept.
    uint64_t settingsKey = 0;
    ViewCamera camera;
    std::vector<StudioCaster> casters;
    /// How far the user's eye was from the casters then, which chose their level of detail.
    float eyeDistance = 0;
    /// Drawn in part, or around more than the casters, while they changed: once they stop, the map is drawn whole
    /// around them, as a map drawn at rest would be.
    bool provisional = false;
    /// The frames since the casters last changed.
    uint32_t unchangedFrames = 0;
};

struct ViewLights::Collected {
    /// The visible lights of each kind, in the scene's order. Their numbers run through the point lights, then the
    /// area lights, then the spot lights.
    std::vector<VisibleLight> pointLights;
    std::vector<VisibleLight> areaLights;
    std::vector<VisibleLight> spotLights;
    /// Every shadowed light's map of the frame, those of the lights beyond the eight among them.
    std::vector<std::shared_ptr<RenderTarget>> pooledShadowTargets;
    std::vector<StudioShadow> studioShadows;
    StudioShadowUniforms studioUniforms;

    /// The visible lights by their numbers.
    std::vector<const VisibleLight*> lights() const {
        std::vector<const VisibleLight*> numbered;
        for (const std::vector<VisibleLight>* kind : {&pointLights, &areaLights, &spotLights}) {
            for (const VisibleLight& light : *kind)
                numbered.push_back(&light);
        }
        return numbered;
    }

    /// Drops spot lights from the end, then point lights, then area lights. The shadow views of dropped lights still
    /// render this frame, into maps that go back to the pool with the rest.
    void limitLights() {
        size_t count = pointLights.size() + areaLights.size() + spotLights.size();
        if (count <= ViewLights::kMaxLights) return;
        logWarning("Too many visible lights: {} > {}", count, ViewLights::kMaxLights);
        for (std::vector<VisibleLight>* kind : {&spotLights, &pointLights, &areaLights}) {
            for (; count > ViewLights::kMaxLights && !kind->empty(); --count)
                kind->pop_back();
        }
    }

    void clearLights() {
        pointLights.clear();
        areaLights.clear();
        spotLights.clear();
    }
};

ViewLights::ViewLights(RenderDevice& device)
    : m_collected(std::make_unique<Collected>()),
      m_buildGrid(device.programRegistry().getComputeProgram("BuildLightGrid")),
      m_clearGrid(device.programRegistry().getComputeProgram("ClearLightGrid")),
      m_gridOutSlot(device.textureSlot("u_lightGridOut")),
      m_lightCullSlot(device.uniformBufferSlot("Uniform_LightCull")),
      m_shadowDepthSlot(device.textureSlot("shadow_depth")),
      m_studioShadowSlot(device.textureSlot("studio_shadow_depth", static_cast<int>(kStudioLightCount))),
      m_noStudioShadow(std::make_unique<RenderTarget>(device, 1, 1, PixelFormat::None, PixelFormat::D32F)) {
    // What a map that is not there holds does not matter, but it must be defined: its one texel is cleared once, and
    // it is only ever read after.
    auto context = device.beginRenderContext("clearNoStudioShadow");
    context->beginRenderPass(*m_noStudioShadow, {.clear = ClearFlags::All});
    context->endRenderPass();
    context->transitionTexture(*m_noStudioShadow->depthTextureRaw(), TextureState::ShaderReadOnly);
    device.submit(std::move(context));
}

ViewLights::~ViewLights() = default;

void ViewLights::resizeGrid(RenderDevice& device, uint32_t width, uint32_t height, TextureUsage usage) {
    const Vec3u size = {(width + kTileSize - 1) / kTileSize, (height + kTileSize - 1) / kTileSize, kSliceCount};
    if (m_gridTexture && size == m_gridSize) return;
    m_gridSize = size;
    // Whole blocks of the compute programs' groups.
    const auto padded = [](uint32_t cells) { return (cells + 3) / 4 * 4; };
    m_gridTexture =
        std::make_unique<Texture>(device, TextureDesc{.width = padded(size.x),
                                                      .height = padded(size.y),
                                                      .depth = padded(size.z),
                                                      .format = PixelFormat::R8UI,
                                                      .usage = usage | TextureUsage::Storage | TextureUsage::Sampled});
}

void ViewLights::collect(SceneView& view, const RenderFrameInfo& frame, const SceneGraph& graph,
                         std::vector<std::shared_ptr<SceneView>>& views) {
    collectStudioShadows(view, frame, views);
    Collected& collected = *m_collected;
    collected.clearLights();
    if (frame.noDynamicLights) return;

    const Frustum& frustum = view.cullCamera().worldFrustum;
    const SceneLights& scene = graph.lights();
    const uint32_t largestMap = largestShadowMapSize(*gRenderDevice);
    // Each shadow map gets a view of its own, which renders before this one.
    const auto castShadows = [&](VisibleLight& light, const ShadowMap& map) {
        light.shadowTarget = RenderTargetPoolSystem::acquire({.width = map.size.x,
                                                              .height = map.size.y,
                                                              .depthFormat = PixelFormat::D32F,
                                                              .usage = TextureUsage::Sampled},
                                                             view);
        m_collected->pooledShadowTargets.push_back(light.shadowTarget);
        auto shadowView = std::make_shared<ShadowSceneView>();
        const PixelRect wholeMap = PixelRect::ofSize(map.size.x, map.size.y);
        shadowView->setCamera(light.shadowTarget.get(), map.camera, map.camera, wholeMap, view.primaryEye().camera);
        views.push_back(std::move(shadowView));
        light.uniforms.shadowMapSize = {static_cast<float>(map.size.x), static_cast<float>(map.size.y),
                                        1.0f / static_cast<float>(map.size.x), 1.0f / static_cast<float>(map.size.y)};
        light.uniforms.shadowMatrix = map.matrix;
        light.uniforms.shadowed = 1;
    };
    for (const PointLightRecord& light : scene.points) {
        if (auto visible = visiblePoint(light, frustum)) collected.pointLights.push_back(*visible);
    }
    for (const AreaLightRecord& light : scene.areas) {
        auto visible = visibleArea(light, frustum);
        if (!visible) continue;
        if (light.shadow.enabled) castShadows(*visible, areaShadowMap(light, largestMap));
        collected.areaLights.push_back(*visible);
    }
    for (const SpotLightRecord& light : scene.spots) {
        auto visible = visibleSpot(light, frustum);
        if (!visible) continue;
        // The cone's projection is the light's whether or not it casts shadows.
        const ShadowMap map = spotShadowMap(light, largestMap);
        visible->uniforms.projectorMatrix = visible->uniforms.shadowMatrix = map.matrix;
        if (light.shadow.enabled) castShadows(*visible, map);
        collected.spotLights.push_back(*visible);
    }
    collected.limitLights();
    if ((frame.showLightGrid || frame.showLightBounds) && graph.debugLines)
        drawDebugLines(view, frame, graph.debugLines);
}

void ViewLights::collectStudioShadows(SceneView& view, const RenderFrameInfo& frame,
                                      std::vector<std::shared_ptr<SceneView>>& views) {
    std::vector<StudioShadow>& shadows = m_collected->studioShadows;
    shadows.clear();
    m_collected->studioUniforms = {};
    const SettingsUniforms block = makeFrameUniforms(frame);
    RenderDevice& device = *gRenderDevice;
    uint32_t side = std::min(kStudioShadowMapSize, largestShadowMapSize(device));
    if (usesSoftwareProfile(device)) side = std::max(side / kSoftwareShadowMapDivisor, 1u);
    for (const int32_t light : block.studioLightOfShadow) {
        if (light < 0) break;
        StudioShadow& shadow = shadows.emplace_back();
        shadow.towardsLight = block.studioLights[static_cast<size_t>(light)].direction;
        if (m_keptStudioMaps.size() < shadows.size()) m_keptStudioMaps.resize(shadows.size());
        KeptStudioMap& kept = m_keptStudioMaps[shadows.size() - 1];
        if (!kept.target || kept.target->width() != side) {
            kept = {.target = std::make_shared<RenderTarget>(device, side, side, PixelFormat::None, PixelFormat::D32F)};
        }
        shadow.target = kept.target;
        // The casters are known only once the view has been filled: until then it takes in everything near.
        const Aabb3f near{Vec3(-kStudioShadowReach), Vec3(kStudioShadowReach)};
        const ViewCamera camera = studioLightCamera(shadow.towardsLight, near);
        shadow.view = std::make_shared<ShadowSceneView>();
        shadow.view->setCamera(shadow.target.get(), camera, camera, PixelRect::ofSize(side, side),
                               view.primaryEye().camera);
        views.push_back(shadow.view);
    }
}

void ViewLights::fitStudioShadows(const RenderFrameInfo& frame) {
    StudioShadowUniforms& uniforms = m_collected->studioUniforms;
    uniforms = {};
    const Mat4 toTexture = Mat4::fromTranslation({0.5f, 0.5f, 0}) * Mat4::fromScale({0.5f, 0.5f, 1});
    for (size_t index = 0; index < m_collected->studioShadows.size(); ++index) {
        StudioShadow& shadow = m_collected->studioShadows[index];
        KeptStudioMap& kept = m_keptStudioMaps[index];
        const Aabb3f casters = castersOf(*shadow.view);
        if (casters.isEmpty()) {
            // The view draws an empty map over the kept one.
            kept.settingsKey = 0;
            continue;
        }
        const Vec2u size = {shadow.target->width(), shadow.target->height()};
        const ViewCamera camera = chooseStudioMap(shadow, kept, casters, frame);
        shadow.view->setCamera(shadow.target.get(), camera, camera, PixelRect::ofSize(size.x, size.y),
                               shadow.view->primaryEye().camera);
        const Vec2 extent = {2 / camera.projection(0, 0), 2 / std::abs(camera.projection(1, 1))};
        const float texel = std::max(extent.x / static_cast<float>(size.x), extent.y / static_cast<float>(size.y));
        uniforms.matrices[index] = toTexture * camera.viewProjection;
        uniforms.mapSizes[index] = {static_cast<float>(size.x), static_cast<float>(size.y),
                                    1.0f / static_cast<float>(size.x), 1.0f / static_cast<float>(size.y)};
        uniforms.offsets[index] = {kStudioShadowNormalOffset * texel,
                                   kStudioShadowDepthOffset * texel / (camera.farPlane - camera.nearPlane), 0, 0};
    }
}

ViewCamera ViewLights::chooseStudioMap(StudioShadow& shadow, KeptStudioMap& kept, const Aabb3f& casters,
                                       const RenderFrameInfo& frame) {
    ShadowSceneView& view = *shadow.view;
    const ViewCamera fitted = studioLightCamera(shadow.towardsLight, casters);
    const Vec2u size = {shadow.target->width(), shadow.target->height()};
    std::vector<StudioCaster> drawn = studioCasters(view);
    const uint64_t settingsKey = studioMapSettingsKey(view, shadow.towardsLight, frame);
    // The casters' level of detail follows the eye that drew the map, which may have moved since: it is the casters'
    // own change, as a stroke makes, that draws the map again, not the eye's.
    const float eyeDistance =
        std::max(length(view.primaryEye().camera.inverseViewPose.position - casters.center()), 1e-6f);
    const float ratio = eyeDistance / std::max(kept.eyeDistance, 1e-6f);
    const bool comparable = !drawn.empty() && settingsKey == kept.settingsKey &&
                            ratio < kStudioShadowEyeDistanceRatio && ratio > 1 / kStudioShadowEyeDistanceRatio;
    const auto drawWhole = [&](const ViewCamera& camera, bool provisional) {
        kept = {.target = kept.target,
                .settingsKey = drawn.empty() ? 0 : settingsKey,
                .camera = camera,
                .casters = std::move(drawn),
                .eyeDistance = eyeDistance,
                .provisional = provisional};
        ++m_studioMapsDrawn;
        return camera;
    };
    if (!comparable) return drawWhole(fitted, false);

    if (sameCasters(kept.casters, drawn)) {
        const bool asAtRest = !kept.provisional && kept.camera.viewProjection == fitted.viewProjection;
        const bool settling = kept.provisional && ++kept.unchangedFrames < kStudioShadowSettleFrames;
        if (!asAtRest && !settling) return drawWhole(fitted, false);
        // The frames that the map waits for are drawn even where nothing else asks for them.
        if (settling) requestRedraw();
        view.keepDrawnMap(true);
        return kept.camera;
    }
    // While the casters change, the map stays where it is for as long as it holds them, and only the texels where
    // they changed are drawn again, more coarsely.
    const std::optional<Aabb3f> changed = castersChange(kept.casters, drawn);
    view.lodAreaScale = kChangingStudioShadowLodAreaScale;
    if (!changed || !holds(kept.camera, casters)) {
        return drawWhole(studioLightCamera(shadow.towardsLight, widened(casters, kStudioShadowRoom)), true);
    }
    kept.casters = std::move(drawn);
    kept.provisional = true;
    kept.unchangedFrames = 0;
    const PixelRect area = changed->isEmpty() ? PixelRect() : mapTexelsOf(kept.camera, size, *changed);
    if (area.empty()) {
        view.keepDrawnMap(true);
        return kept.camera;
    }
    view.redrawOnly(area);
    ++m_studioMapsDrawn;
    ++m_studioMapsDrawnInPart;
    return kept.camera;
}

const Texture* ViewLights::studioMap(size_t shadow) const {
    if (shadow >= m_keptStudioMaps.size() || !m_keptStudioMaps[shadow].target) return nullptr;
    return m_keptStudioMaps[shadow].target->depthTextureRaw();
}

const StudioShadowUniforms& ViewLights::studioShadowUniforms() const {
    return m_collected->studioUniforms;
}

void ViewLights::drawDebugLines(const SceneView& view, const RenderFrameInfo& frame, const DebugLineSink& sink) const {
    constexpr color4 kLightBoundsColor = {1, 0.9f, 0.2f, 1};
    constexpr color4 kCellRangeColor = {1, 0.5f, 0, 1};
    constexpr float kCellRangeInset = 0.1f;
    for (const ViewEye& eye : view.eyes()) {
        const ViewCamera& camera = frame.freezeCulling ? frame.camera : eye.camera;
        const LightGridFrustum grid = LightGridFrustum::build(
            camera, eye.viewport, DepthSlicing::forRange(camera.nearPlane, camera.farPlane, kSliceCount));
        if (frame.showLightGrid) grid.debugDrawGrid(sink);
        if (!frame.showLightBounds) continue;
        for (const VisibleLight* each : m_collected->lights()) {
            const VisibleLight& light = *each;
            switch (light.kind) {
                case LightKind::Point: drawDebugSphere(sink, light.sphere, kLightBoundsColor); break;
                case LightKind::Spot:
                    drawDebugSpotCone(sink, {light.pose.rotation, light.pose.position, 1},
                                      1 / light.uniforms.inverseRange, light.halfAngle, kLightBoundsColor);
                    break;
                case LightKind::Area: drawDebugBox(sink, light.pose.toMatrix(), light.box, kLightBoundsColor); break;
            }
            const LightCullEntry entry = cullEntry(light, grid);
            grid.debugDrawCellRange(sink, {entry.firstCell, entry.endCell}, kCellRangeColor, kCellRangeInset);
        }
    }
}

size_t ViewLights::count() const {
    return m_collected->pointLights.size() + m_collected->areaLights.size() + m_collected->spotLights.size();
}

void ViewLights::writeLightUniforms(RenderCommandContext& context, const RenderFrameInfo& frame,
                                    SettingsUniforms& block, BitmapFont* iconFont) const {
    if (frame.wallpaperIcon != 0 && iconFont) {
        Vec2 pen;
        block.wallpaperIconRectangle = iconFont->getQuad(static_cast<char32_t>(frame.wallpaperIcon), pen).texcoords;
    }

    if (m_gridTexture) {
        const Vec2 gridPixels = Vec2(Vec2u(m_gridTexture->width(), m_gridTexture->height()) * kTileSize);
        for (int32_t eye = 0; eye < block.eyeCount; ++eye) {
            ViewEyeUniforms& uniforms = block.eyes[eye];
            const DepthSlicing slicing = DepthSlicing::forRange(uniforms.nearPlane, uniforms.farPlane, kSliceCount);
            uniforms.lightGridPixelScale = {1 / gridPixels.x, 1 / gridPixels.y, uniforms.viewportSize.x / gridPixels.x,
                                            uniforms.viewportSize.y / gridPixels.y};
            uniforms.lightGridSlicing = {slicing.scale, slicing.bias, slicing.slicesPerOctave / kSliceCount, 0};
        }
    }

    const std::vector<const VisibleLight*> lights = m_collected->lights();
    // The shaders read one map: that of the last light that casts shadows.
    const Texture* shadowMap = &context.device().defaultWhiteTexture();
    for (size_t index = 0; index < lights.size(); ++index) {
        block.lights[index] = lights[index]->uniforms;
        if (lights[index]->inMask) block.lightMask |= 1u << index;
        if (lights[index]->shadowTarget && lights[index]->shadowTarget->depthTextureRaw())
            shadowMap = lights[index]->shadowTarget->depthTextureRaw();
    }
    context.bindTexture(m_shadowDepthSlot, shadowMap);

    const std::vector<StudioShadow>& studio = m_collected->studioShadows;
    std::array<const Texture*, kStudioLightCount> maps;
    maps.fill(m_noStudioShadow->depthTextureRaw());
    for (size_t index = 0; index < studio.size() && index < maps.size(); ++index) {
        if (m_collected->studioUniforms.mapSizes[index].x > 0 && studio[index].target->depthTextureRaw())
            maps[index] = studio[index].target->depthTextureRaw();
    }
    context.bindTextures(m_studioShadowSlot, maps);
}

void ViewLights::buildLightGrid(RenderCommandContext& context, const SceneView& view,
                                const RenderFrameInfo& frame) const {
    if (!m_gridTexture || !m_buildGrid || !m_clearGrid) return;
    context.bindTexture(m_gridOutSlot, m_gridTexture.get());

    const std::vector<const VisibleLight*> lights = m_collected->lights();
    if (lights.empty()) {
        LightCullUniforms block;
        block.gridSize = Vec3i(m_gridSize);
        context.setUniforms(m_lightCullSlot, block);
        context.setProgram(m_clearGrid);
        const Vec3u groups = groupsFor(m_gridSize, *m_clearGrid);
        context.dispatch(groups.x, groups.y, groups.z);
    }
    for (size_t eye = 0; eye < view.eyes().size() && !lights.empty(); ++eye) {
        const ViewEye& viewEye = view.eyes()[eye];
        const ViewCamera& camera = frame.freezeCulling ? frame.camera : viewEye.camera;
        const DepthSlicing slicing = DepthSlicing::forRange(camera.nearPlane, camera.farPlane, kSliceCount);
        const LightGridFrustum grid = LightGridFrustum::build(camera, viewEye.viewport, slicing);

        LightCullUniforms block;
        block.gridSize = {grid.tileCount().x, grid.tileCount().y, static_cast<int32_t>(kSliceCount)};
        block.inverseGridSize = Vec3(1.0f) / Vec3(block.gridSize);
        block.tileOrigin = grid.tileOrigin();
        block.viewportSize = Vec2(Vec2u(viewEye.viewport.width(), viewEye.viewport.height()));
        block.inverseViewportSize = Vec2(1.0f) / block.viewportSize;
        block.nearFar = {camera.nearPlane, camera.farPlane};
        block.slicing = {slicing.scale, slicing.bias, slicing.slicesPerOctave};
        for (size_t corner = 0; corner < block.frustumCorners.size(); ++corner)
            block.frustumCorners[corner] = Vec4(camera.viewFrustum.corners[corner], 0);
        block.lightCount = static_cast<int32_t>(lights.size());
        for (size_t index = 0; index < lights.size(); ++index)
            block.lights[index] = cullEntry(*lights[index], grid);

        context.setUniforms(m_lightCullSlot, block);
        context.setProgram(m_buildGrid);
        const Vec3u groups = groupsFor(Vec3u(block.gridSize), *m_buildGrid);
        context.dispatch(groups.x, groups.y, groups.z);
    }
    context.transitionTexture(*m_gridTexture, TextureState::ShaderReadOnly);
}

void ViewLights::prepareShadowMaps(RenderCommandContext& context) const {
    for (const VisibleLight* light : m_collected->lights()) {
        if (light->shadowTarget && light->shadowTarget->depthTextureRaw())
            context.transitionTexture(*light->shadowTarget->depthTextureRaw(), TextureState::ShaderReadOnly);
    }
    for (const StudioShadow& shadow : m_collected->studioShadows) {
        if (shadow.target->depthTextureRaw())
            context.transitionTexture(*shadow.target->depthTextureRaw(), TextureState::ShaderReadOnly);
    }
    context.transitionTexture(*m_noStudioShadow->depthTextureRaw(), TextureState::ShaderReadOnly);
}

void ViewLights::release() {
    for (std::shared_ptr<RenderTarget>& map : m_collected->pooledShadowTargets)
        RenderTargetPoolSystem::release(std::move(map));
    m_collected->clearLights();
    m_collected->pooledShadowTargets.clear();
    m_collected->studioShadows.clear();
    m_collected->studioUniforms = {};
}

} // namespace morvane

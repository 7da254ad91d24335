#include "editor/tools/gizmo/GizmoHandles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "editor/settings/DevTweaks.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Clock.h"
#include "engine/core/Hash.h"
#include "engine/math/Color.h"

namespace zq {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

/// A zone that has just appeared is not picked by the mouse for this share of the double-click time, so that the
/// click that made it appear does not grab it.
constexpr double kFreshZoneShare = 0.75;
/// Sphere tracing gives up after this many steps, and counts a distance below this share of the bounding radius as a
/// hit.
constexpr int kMaxTraceSteps = 100;
constexpr float kHitShare = 0.001f;
/// A mouse ray this near to parallel with a line or a plane gives no point.
constexpr float kParallelLine = 0.99999f;
constexpr float kParallelPlane = 1e-6f;
/// The colours of the zones that "show hitzones" draws, and how much an unhovered one is dimmed.
constexpr float kZoneLeastSaturation = 0.4f, kZoneSaturationRange = 0.45f;
constexpr float kZoneLeastValue = 0.1f, kZoneValueRange = 0.75f;
constexpr float kZoneDimming = 0.8f;
/// A handle keeps the size on the screen that it has in a view of this half field of view at a distance of 1.
constexpr float kReferenceHalfFieldOfView = kPi / 8;

} // namespace

uint64_t gizmoHandleId(std::string_view path) {
    // Every path starts at the root, "%/", which the running hash starts from.
    constexpr std::string_view kRoot = "%/";
    uint32_t running = hashId(kRoot.substr(0, 1));
    std::string_view rest = path.substr(std::min(kRoot.size(), path.size()));
    for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
        const uint32_t segment = hashId(rest.substr(0, slash));
        running = running == 0 && segment == 0 ? 0 : hashCombine32(running, segment);
    }
    return uint64_t{running} << 32 | hashId(rest);
}

uint32_t gizmoColorSeed(uint64_t id) {
    return hashCombine32(uint32_t(id >> 32), uint32_t(id));
}

Vec3 cameraForward(const Pose& camera) {
    return camera.rotation.rotate({0, camera.scaleSign(), 0});
}

Vec3 axisOfSide(int index) {
    Vec3 axis(0);
    axis[index / 2] = index % 2 == 0 ? 1.f : -1.f;
    return axis;
}

SdShape sphereShape(float radius) {
    SdParams params{};
    params[0] = radius;
    return SdShape(SdFuncType::Sphere, params, {Vec3(-radius), Vec3(radius)});
}

float GizmoHitZone::distance(Vec3 point) const {
    const Vec3 local = pose.inverse().transformPoint(point);
    const float d = int32_t(shape.func) >= int32_t(SdFuncType::HandleRing) ? handleSignedDistance(local, shape)
                                                                           : shape.signedDistance(local);
    return d * absScale(pose);
}

std::optional<float> GizmoHitZone::raycast(Vec3 origin, Vec3 direction, float maxDistance) const {
    const Vec3 centre = pose.transformPoint(shape.bound().center());
    const float radius = length(shape.boundMax - shape.boundMin) / 2 * absScale(pose);
    const Vec3 toOrigin = origin - centre;
    const float b = dot(toOrigin, direction);
    const float discriminant = b * b - (dot(toOrigin, toOrigin) - radius * radius);
    if (discriminant < 0) return std::nullopt;
    float t = std::max(0.f, -b - std::sqrt(discriminant));
    for (int step = 0; step < kMaxTraceSteps && t <= maxDistance; ++step) {
        const float d = distance(origin + direction * t);
        if (d < kHitShare * radius) return t;
        t += d;
    }
    return std::nullopt;
}

GizmoHitZone& GizmoHandles::hitZone(uint64_t id) {
    return m_zones[id];
}

bool GizmoHandles::hasHitZone(uint64_t id) const {
    return m_zones.contains(id);
}

bool showGizmoHitZones = false;

bool gizmoHitZonesShown() {
    return showGizmoHitZones || devTweaks().showHitboxes;
}

uint32_t wangHash(uint32_t x) {
    x = (x ^ 61) ^ (x >> 16);
    x *= 9;
    x ^= x >> 4;
    x *= 0x27D4EB2D;
    x ^= x >> 15;
    return x;
}

GizmoVisual GizmoHitZone::drawDebug(uint64_t id, bool highlighted) const {
    // Bright enough to tell apart and never grey: the hue from the hash's low half, the saturation and the value from
    // its two high bytes, in ranges that keep away from white and black.
    const uint32_t bits = wangHash(gizmoColorSeed(id));
    const auto byteAt = [bits](int shift) { return float(bits >> shift & 0xFF) / 255; };
    const color3 hued = hsvToRgb({.hue = float(bits & 0xFFFF) / 65535,
                                  .saturation = byteAt(24) * kZoneSaturationRange + kZoneLeastSaturation,
                                  .value = byteAt(16) * kZoneValueRange + kZoneLeastValue});
    const float brightness = highlighted ? 1 : kZoneDimming;
    const Vec3 rgb = normalize(hued.toVec()) * brightness;
    const uint32_t colour = packColorRGBA8({rgb.x, rgb.y, rgb.z, brightness});
    return {.id = id, .shape = shape, .pose = pose, .mainColor = colour, .altColor = colour};
}

void GizmoHandles::update(const Input& input) {
    halfFieldOfView = input.halfFieldOfView;
    orthographicSize = input.orthographicSize;
    camera = input.camera;
    pointerInput = input.pointerInput;
    spatialInput = input.spatialInput;
    previouslyPressed = pressed;
    pressed = input.pressed;
    handlesState = input.handlesState;
    const uint64_t oldHovered = hovered;
    hovered = 0;

    const int64_t now = Clock::ticks();
    const double delay = input.pointerInput ? kFreshZoneShare * input.doubleClickSeconds : 0;
    float nearest = std::numeric_limits<float>::max();
    const float maxDistance = input.rayLength.value_or(std::numeric_limits<float>::max());
    for (const auto& [id, zone] : m_zones) {
        if (!m_previousZones.contains(id)) m_firstSeenTicks.insertOrAssign(id, now);
        const int64_t since = m_firstSeenTicks[id];
        if (!(double(now - since) * Clock::kSecondsPerTick > delay)) continue;

        if (zone.distance(input.rayOrigin) < 0) {
            // The ray starts inside: this zone wins outright.
            hovered = id;
            nearest = 0;
            hitPoint = input.rayOrigin;
            continue;
        }
        const std::optional<float> hit = zone.raycast(input.rayOrigin, input.rayDirection, maxDistance);
        if (hit && *hit < nearest) {
            nearest = *hit;
            hovered = id;
            hitPoint = input.rayOrigin + input.rayDirection * *hit;
        }
    }

    hitZoneVisuals.clear();
    if (gizmoHitZonesShown())
        for (const auto& [id, zone] : m_zones)
            hitZoneVisuals.push_back(zone.drawDebug(id, id == hovered));

    // The handle sounds where the pointer meets it.
    const SoundEventParams heardAt{.anchor = SoundAnchor::Explicit,
                                   .position = input.rugFromScene.transformPoint(hitPoint)};
    bool selected = false;
    if (isInteracting()) {
        if (pressed && !previouslyPressed && hovered != 0) {
            active = hovered;
            playSoundEvent(SoundEvent::MISC_GIZMO_HANDLE_SELECT, heardAt);
            selected = true;
        }
        if (active != 0 && !hasHitZone(active)) active = 0;
        if (!pressed) released = std::exchange(active, 0);
    } else {
        previouslyPressed = false;
        active = 0;
    }
    std::swap(m_zones, m_previousZones);
    m_zones.clear();
    if (!selected && hovered != 0 && hovered != oldHovered)
        playSoundEvent(SoundEvent::MISC_GIZMO_HANDLE_HIGHLIGHT, heardAt);
}

float GizmoHandles::viewScale(Vec3 point) const {
    if (spatialInput) return camera.scale;
    if (!pointerInput) return 1;
    if (halfFieldOfView == 0) return orthographicSize;
    const float depth = dot(point - camera.position, cameraForward(camera));
    return depth * std::tan(halfFieldOfView) / std::tan(kReferenceHalfFieldOfView);
}

std::optional<Vec3> lineNearestToRay(Vec3 origin, Vec3 direction, Vec3 rayOrigin, Vec3 rayDirection) {
    const Vec3 toRay = rayOrigin - origin;
    const float k = dot(direction, rayDirection);
    if (k * k > kParallelLine) return std::nullopt;
    const float t = (dot(direction, toRay) - k * dot(rayDirection, toRay)) / (1 - k * k);
    return origin + direction * t;
}

void pointerOnLine(const GizmoFrameInput& frame, Vec3 origin, Vec3 direction, Vec3& point) {
    if (frame.handles.spatialInput) {
        const Vec3 tip = frame.rayOrigin + frame.rayDirection * frame.rayLength.value_or(0);
        point = origin + direction * dot(tip - origin, direction);
    } else if (frame.handles.pointerInput) {
        // A ray along the line meets it nowhere in particular: the point stays, rather than jump to the origin.
        if (const std::optional<Vec3> nearest =
                lineNearestToRay(origin, direction, frame.rayOrigin, frame.rayDirection))
            point = *nearest;
    }
}

void pointerOnAxis(const GizmoFrameInput& frame, const Pose& pose, Vec3 axis, Vec3& point) {
    pointerOnLine(frame, pose.position, pose.rotation.rotate(axis * pose.scaleSign()), point);
}

void pointerOnPlane(const GizmoFrameInput& frame, Vec3 point, Vec3 normal, Vec3& result) {
    if (frame.handles.spatialInput) {
        const Vec3 tip = frame.rayOrigin + frame.rayDirection * frame.rayLength.value_or(0);
        result = tip - normal * dot(tip - point, normal);
    } else if (frame.handles.pointerInput) {
        const float along = dot(normal, frame.rayDirection);
        if (std::abs(along) > kParallelPlane)
            result = frame.rayOrigin + frame.rayDirection * (dot(point - frame.rayOrigin, normal) / along);
    }
}

} // namespace zq

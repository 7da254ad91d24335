/*
 * Turns the requests of a frame into fading guides, markers and highlights. Callers set flags,
 * timers and markers before `draw`, which settles the requests, moves the fades on, draws from
 * them and last clears the flags. Because the drawing reads the fades and not the requests, a
 * guide that is no longer asked for still shows while it fades out. The fades are stored linear,
 * and some are eased where a size or strength is taken from them. The free functions at the end
 * keep no state and build axes, arrows and ticks out of simple solids.
 */
#include "editor/feedback/GuideVisuals.h"

#include <algorithm>

#include "editor/feedback/GridRenderer.h"
#include "engine/core/Hash.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/render/RenderFrameInfo.h"

namespace morvane {
namespace {

constexpr float kFadeRate = 1 / GuideVisuals::kFadeSeconds;
/// Markers come and go twice as fast as the guides.
constexpr float kMarkerFadeRate = 2 * kFadeRate;
// In seconds. Repeated calls of `extend` cannot queue up more time than this.
constexpr float kLongestHighlight = 1;
/// The kinds of resolution highlight that the renderer tells apart.
constexpr int32_t kFirstResolutionKind = 1, kLastResolutionKind = 4;

// Sixteen steps of 0.125 put the last tick 2 units from the origin on either side.
constexpr int kTicksPerSide = 16;
constexpr float kTickSpacing = 0.125f;
// At full fade. The fade scales this radius and the origin's, so the marks grow thin instead of
// transparent.
constexpr float kTickRadius = 0.0015f;
constexpr float kOriginRadius = 0.003f;
/// Half lengths: every unit, every half unit, every eighth.
constexpr float kUnitTick = 0.01f, kHalfTick = 0.005f, kEighthTick = 0.0025f;
constexpr color4 kTickColor = {160 / 255.f, 160 / 255.f, 160 / 255.f, 1};

/// Of the size that `drawPoseAxes` is given.
constexpr float kAxisLengthShare = 0.25f, kShortAxisShare = 0.33f, kAxisRadiusShare = 0.00333f * 0.33f;
constexpr color4 kAxisColors[] = {{0.81f, 0.27f, 0.45f, 1}, {0.47f, 0.75f, 0.31f, 1}, {0.36f, 0.62f, 0.95f, 1}};

/// An arrow's head, in shaft radii.
constexpr float kArrowHeadRadius = 3, kArrowHeadHeight = 6 * 1.618034f;

// Moves a fade by 8 per second and holds it within 0 to 1. At 90 frames a second a step is about
// 0.089, so a whole fade takes 12 frames; a single frame of 0.125 s or more completes it at once.
float faded(float value, bool rising, float seconds) {
    return std::clamp(value + (rising ? kFadeRate : -kFadeRate) * seconds, 0.f, 1.f);
}

// Eases both ends of a linear fade: 0.25 gives 0.0625 × 2.5, about 0.156, and 0.5 stays 0.5. The
// fade must already lie within 0 to 1.
float smoothStepOf(float fade) {
    return fade * fade * (3 - 2 * fade);
}

} // namespace

uint64_t markerKey(std::string_view name, uint32_t number) {
    return uint64_t{number} << 32 | hashId(name);
}

void GuideVisuals::registerMarker(uint64_t key, const Pose& pose, color4 color) {
    // A new key starts at fade 0, while a known one keeps its fade, so registering again does not
    // restart the fade-in.
    Marker& marker = m_markers[key];
    marker.pose = pose;
    marker.color = color;
    marker.touched = true;
}

const float* GuideVisuals::markerFade(uint64_t key) const {
    const Marker* marker = m_markers.find(key);
    // Points into the map, so read it before the markers next change.
    return marker ? &marker->fade : nullptr;
}

bool GuideVisuals::eraseMarker(uint64_t key) {
    return m_markers.erase(key);
}

void GuideVisuals::drawMarkers(float seconds, PrimitiveDraw* primitives) {
    m_fadedOut.clear();
    for (auto& [key, marker] : m_markers) {
        // The fade moves before the test for 0 below, so that a marker registered in this frame is
        // not taken for one that has faded out.
        marker.fade =
            std::clamp(marker.fade + (marker.touched ? kMarkerFadeRate : -kMarkerFadeRate) * seconds, 0.f, 1.f);
        if (primitives && marker.fade > 0) {
            const float radius = marker.pose.scale * smoothStepOf(marker.fade);
            primitives->addSphere(marker.pose.position, radius, {}, marker.color, DebugDrawPass::Opaque);
        }
        marker.touched = false;
        if (marker.fade == 0) m_fadedOut.push_back(key);
    }
    // Erased after the loop, so that the map does not change while it is walked.
    for (const uint64_t key : m_fadedOut)
        eraseMarker(key);
}

void GuideVisuals::extend(Timer timer, float seconds) {
    float& left = m_timers[static_cast<size_t>(timer)];
    // With 0.7 s left, 0.5 s more gives 1 s and not 1.2 s.
    left = std::min(left + seconds, kLongestHighlight);
}

void GuideVisuals::handOverHighlights(const Frame& frame, RenderFrameInfo& render) const {
    const float resolution = fade(Timer::ResolutionFlash);
    render.resolutionFlash = {.strength = 0, .color = 0};
    render.resolutionFlashKind = 0;
    // The fade decides and not the timer, so the colour and the cells stay in place while the
    // highlight fades out after its time is up.
    if (resolution > 0) {
        render.resolutionFlash = {.strength = smoothStepOf(resolution), .color = resolutionColour};
        const bool known = resolutionKind >= kFirstResolutionKind && resolutionKind <= kLastResolutionKind;
        render.resolutionFlashKind = known ? resolutionKind : 0;
        // Inverted, this takes a point of the world into the space of the cells, where a cell is
        // one unit long.
        render.resolutionFlashPose = (frame.worldFromScene * resolutionCells).inverse();
    }
    const float selection = fade(Timer::SelectionFlash);
    render.selectionFlash = {.strength = selection > 0 ? smoothStepOf(selection) : 0,
                             .color = selection > 0 ? selectionColour : 0};
    // The developer's choice of icon stays while no link shows: without opacity it papers nothing.
    const float links = fade(Timer::LinkFlash);
    if (links > 0) render.wallpaperIcon = linkSymbol;
    render.wallpaperOpacity = links;
}

void GuideVisuals::drawGlyphs(const Frame& frame, PrimitiveDraw& primitives) const {
    const float mirror = fade(Guide::MirrorGlyph), radial = fade(Guide::RadialGlyph);
    if (mirror <= 0 && radial <= 0) return;
    const GlyphRecord& record = glyphPoseSource == 0 ? frame.glyphs[1] : frame.glyphs[0];
    if (glyphPoseSource != 0 && !record.valid) return;
    // An empty box has no centre, so the origin of the record's pose stands in for it.
    const Vec3 centre = record.pose.transformPoint(record.box.isEmpty() ? Vec3() : record.box.center());
    const float scale = frame.gizmoScale ? frame.gizmoScale(centre) : 1;
    if (mirror > 0)
        drawMirrorGlyph(primitives, frame.worldFromScene, record,
                        {.style = glyphStyleA, .fade = mirror, .gizmoScale = scale, .eye = frame.eye});
    // Past a square mirror frame, the arrow reaches beyond it.
    if (radial > 0)
        drawRadialGlyph(primitives, frame.worldFromScene, record,
                        {.style = glyphStyleB, .fade = radial, .gizmoScale = scale, .eye = frame.eye},
                        mirror > 0 && glyphStyleA != kRoundedGlyphStyle);
}

void GuideVisuals::drawAxesGuides(const Frame& frame, PrimitiveDraw& primitives) const {
    const auto drawAt = [&](const Pose& sceneFromAxes, float fade) {
        const float scale = frame.gizmoScale ? frame.gizmoScale(sceneFromAxes.position) : 1;
        // As a height above zero, the fade sets only the radius: the axes have their full length
        // at once and grow thicker.
        drawPoseAxes(primitives, frame.worldFromScene.toMatrix(), sceneFromAxes, {.height = fade, .size = scale});
    };
    const GlyphRecord& layer = frame.glyphs[0];
    if (const float fade = this->fade(Guide::LayerAxes); fade > 0 && layer.valid) drawAt(layer.pose, fade);
    if (const float fade = this->fade(Guide::CursorAxes); fade > 0) drawAt(cursorPose, fade);
}

void GuideVisuals::draw(const Frame& frame, const Targets& targets) {
    PrimitiveDraw* primitives = targets.primitives;
    GridRenderer* grid = targets.grid;
    // The cursor's axes stand in for the layer's while both are asked for.
    if (m_requested[size_t(Guide::CursorAxes)]) m_requested[size_t(Guide::LayerAxes)] = false;
    // Runs after the layer's request has given way to the cursor's, so one set of axes fades out
    // while the other fades in.
    for (size_t i = 0; i < m_fades.size(); ++i)
        m_fades[i] = faded(m_fades[i], m_requested[i], frame.seconds);
    for (size_t i = 0; i < m_timers.size(); ++i) {
        // Read before this frame's time is taken off: a timer holding the least float above zero
        // still counts as running here, and then drops to 0 until it is extended again.
        m_timerFades[i] = faded(m_timerFades[i], m_timers[i] > 0, frame.seconds);
        m_timers[i] = std::clamp(m_timers[i] - frame.seconds, 0.f, kLongestHighlight);
    }

    if (primitives) drawAxesGuides(frame, *primitives);
    // Both displays of the ground share this fade, so switching between them goes on at the
    // present value.
    const float gridFade = fade(Guide::Grid);
    if (grid) {
        // A grid that has faded out must say so, or the renderer would keep the last opacity above zero.
        grid->opacity = frame.grid == zq::GridDisplay::InfiniteGrid ? gridFade : 0;
        grid->setView(frame.viewFromWorld, frame.worldFromScene.toMatrix());
        if (gridFade > 0 && frame.grid == zq::GridDisplay::InfiniteGrid) grid->fitExtent(frame.sceneBounds);
    }
    if (primitives && gridFade > 0 && frame.grid == zq::GridDisplay::OriginOnly)
        drawOriginTicks(*primitives, frame.worldFromScene.toMatrix(), gridFade);
    if (primitives) drawGlyphs(frame, *primitives);
    if (targets.render) handOverHighlights(frame, *targets.render);
    // Called without primitives too, so that markers still fade and get erased.
    drawMarkers(frame.seconds, primitives);
    m_requested = {};
}

// Markers are neither drawn nor aged here; one registered meanwhile still counts as registered at
// the next `draw`.
void GuideVisuals::hide(const Targets& targets) {
    if (targets.grid) targets.grid->opacity = 0;
    if (RenderFrameInfo* render = targets.render) {
        render->resolutionFlash = {.strength = 0, .color = 0};
        render->resolutionFlashKind = 0;
        render->selectionFlash = {.strength = 0, .color = 0};
        render->wallpaperOpacity = 0;
    }
    m_requested = {};
}

void drawPoseAxes(PrimitiveDraw& draw, const Mat4& matrix, const Pose& pose, PoseAxesSize size) {
    const float length = size.size * kAxisLengthShare * (size.height > 0 ? 1 : kShortAxisShare);
    const float radius = std::max(size.width, size.height) * size.size * kAxisRadiusShare;
    // Put as a negation, the test also turns away NaN.
    if (!(length > 0)) return;
    const Mat4 axesMatrix = matrix * Pose{pose.rotation, pose.position, pose.scaleSign()}.toMatrix();
    for (int axis = 0; axis < 3; ++axis)
        draw.addCapsule({}, Mat3()[axis] * length, radius, radius, axesMatrix, kAxisColors[axis], DebugDrawPass::Gizmo);
}

void drawArrow(PrimitiveDraw& draw, Vec3 from, Vec3 to, float radius, color4 color, DebugDrawPass layer) {
    const float span = distance(from, to);
    // Coinciding points would make the direction below a division by zero.
    if (!(span > 0) || !std::isfinite(span)) return;
    draw.addCapsule(from, to, radius, radius, Mat4::identity(), color, layer);
    // The cone is built along y and turned to the shaft's direction. For a shaft radius of 0.01,
    // the head has a radius of 0.03 and a height of about 0.097.
    const Pose head{quatFromTo({0, 1, 0}, (to - from) / span), to, 1};
    draw.addCone({}, kArrowHeadHeight * radius, kArrowHeadRadius * radius, head.toMatrix(), color, color, layer);
}

void drawOriginTicks(PrimitiveDraw& draw, const Mat4& worldFromScene, float fade) {
    const float radius = kTickRadius * fade;
    for (int i = -kTicksPerSide; i <= kTicksPerSide; ++i) {
        if (i == 0) continue;
        const float at = i * kTickSpacing;
        // Multiples of 8 are multiples of 4 too, so they are tested first: i = 8 lies at 1 and
        // gets 0.01, i = 4 at 0.5 gets 0.005, i = 3 at 0.375 gets 0.0025.
        const float half = i % 8 == 0 ? kUnitTick : i % 4 == 0 ? kHalfTick : kEighthTick;
        draw.addCapsule({at, half, 0}, {at, -half, 0}, radius, radius, worldFromScene, kTickColor,
                        DebugDrawPass::Opaque);
        draw.addCapsule({half, at, 0}, {-half, at, 0}, radius, radius, worldFromScene, kTickColor,
                        DebugDrawPass::Opaque);
    }
    draw.addSphere({}, kOriginRadius * fade, worldFromScene, kTickColor, DebugDrawPass::Opaque);
}

} // namespace morvane

#include "editor/feedback/GuideVisuals.h"

#include <algorithm>

#include "editor/feedback/GridRenderer.h"
#include "engine/draw/PrimitiveDraw.h"

namespace morvane {
namespace {

constexpr float kFadeRate = 1 / GuideVisuals::kFadeSeconds;
constexpr float kLongestHighlight = 1;

constexpr int kTicksPerSide = 16;
constexpr float kTickSpacing = 0.125f;
constexpr float kTickRadius = 0.0015f;
constexpr float kOriginRadius = 0.003f;
/// Half lengths: every unit, every half unit, every eighth.
constexpr float kUnitTick = 0.01f, kHalfTick = 0.005f, kEighthTick = 0.0025f;
constexpr color4 kTickColor = {160 / 255.f, 160 / 255.f, 160 / 255.f, 1};

float faded(float value, bool rising, float seconds) {
    return std::clamp(value + (rising ? kFadeRate : -kFadeRate) * seconds, 0.f, 1.f);
}

} // namespace

void GuideVisuals::extend(Timer timer, float seconds) {
    float& left = m_timers[static_cast<size_t>(timer)];
    left = std::min(left + seconds, kLongestHighlight);
}

void GuideVisuals::draw(const Frame& frame, PrimitiveDraw* primitives, GridRenderer* grid) {
    for (size_t i = 0; i < m_fades.size(); ++i)
        m_fades[i] = faded(m_fades[i], m_requested[i], frame.seconds);
    for (size_t i = 0; i < m_timers.size(); ++i) {
        m_timerFades[i] = faded(m_timerFades[i], m_timers[i] > 0, frame.seconds);
        m_timers[i] = std::clamp(m_timers[i] - frame.seconds, 0.f, kLongestHighlight);
    }

    const float gridFade = fade(Guide::Grid);
    if (grid) {
        // A grid that has faded out must say so, or the renderer would keep the last opacity above zero.
        grid->opacity = frame.grid == GuideGrid::Infinite ? gridFade : 0;
        grid->setView(frame.viewFromWorld, frame.worldFromScene);
    }
    if (primitives && gridFade > 0 && frame.grid == GuideGrid::OriginTicks)
        drawOriginTicks(*primitives, frame.worldFromScene, gridFade);
    m_requested = {};
}

void drawOriginTicks(PrimitiveDraw& draw, const Mat4& worldFromScene, float fade) {
    const float radius = kTickRadius * fade;
    for (int i = -kTicksPerSide; i <= kTicksPerSide; ++i) {
        if (i == 0) continue;
        const float at = i * kTickSpacing;
        const float half = i % 8 == 0 ? kUnitTick : i % 4 == 0 ? kHalfTick : kEighthTick;
        draw.addCapsule({at, half, 0}, {at, -half, 0}, radius, radius, worldFromScene, kTickColor,
                        DebugDrawPass::Opaque);
        draw.addCapsule({half, at, 0}, {-half, at, 0}, radius, radius, worldFromScene, kTickColor,
                        DebugDrawPass::Opaque);
    }
    draw.addSphere({}, kOriginRadius * fade, worldFromScene, kTickColor, DebugDrawPass::Opaque);
}

} // namespace morvane

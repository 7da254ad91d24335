#pragma once

#include <array>

#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/math/Color.h"
#include "engine/math/Mat.h"
#include "engine/math/Pose.h"

namespace morvane {

class GridRenderer;
class PrimitiveDraw;

/// What the ground shows while the grid is asked for.
enum class GuideGrid { None, OriginTicks, Infinite };

/// The editor's transient guides, which fade in and out instead of popping: the ground grid or the origin's ticks, and
/// the highlights that follow an undo step or a change of resolution. During a frame the editor and the tools ask for
/// them; `draw`, at the end of the frame, moves every fade on, draws what shows and forgets the requests, so a guide
/// stays only while it is asked for in every frame. Main thread.
class GuideVisuals {
public:
    /// From 0 to 1 in this many seconds.
    static constexpr float kFadeSeconds = 0.125f;

    enum class Guide { Grid, Count };
    enum class Timer { UndoFlash, ResolutionFlash, LinkFlash, Count };

    void request(Guide guide) { m_requested[static_cast<size_t>(guide)] = true; }
    /// Adds to the time for which the highlight shows, up to a second.
    void extend(Timer timer, float seconds);

    /// A small sphere that shows while it is registered in every frame, and fades out once it is not; `pose` places
    /// it in the world, with its radius as the scale. Colours are sRGB.
    void registerMarker(uint64_t key, const Pose& pose, color4 color);
    /// Null unless the marker is registered or still fading out.
    const float* markerFade(uint64_t key) const;

    float fade(Guide guide) const { return m_fades[static_cast<size_t>(guide)]; }
    float fade(Timer timer) const { return m_timerFades[static_cast<size_t>(timer)]; }

    struct Frame {
        float seconds = 0;
        GuideGrid grid = GuideGrid::None;
        /// Of the view that the desktop shows.
        Mat4 viewFromWorld;
        /// Where the document lies in the world.
        Mat4 worldFromScene;
    };
    /// Either may be null, and then draws nothing.
    void draw(const Frame& frame, PrimitiveDraw* primitives, GridRenderer* grid);

private:
    struct Marker {
        Pose pose;
        color4 color;
        float fade = 0;
        bool touched = false;
    };

    void drawMarkers(float seconds, PrimitiveDraw* primitives);

    OpenAddressingMap<uint64_t, Marker> m_markers;
    std::array<bool, size_t(Guide::Count)> m_requested{};
    std::array<float, size_t(Guide::Count)> m_fades{};
    std::array<float, size_t(Timer::Count)> m_timers{};
    std::array<float, size_t(Timer::Count)> m_timerFades{};
};

/// A marker's key: the djb2 hash of its name, with `number` above it.
uint64_t markerKey(std::string_view name, uint32_t number = 0);

/// The ticks that mark each eighth of a unit along the scene's two ground axes, and its origin, at `fade`.
void drawOriginTicks(PrimitiveDraw& draw, const Mat4& worldFromScene, float fade);

} // namespace morvane

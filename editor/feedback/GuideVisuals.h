#pragma once

#include <array>
#include <functional>
#include <vector>

#include "editor/feedback/SymmetryGlyphs.h"
#include "editor/settings/ViewSettings.h"
#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/draw/DrawLists.h"
#include "engine/math/Color.h"
#include "engine/math/Mat.h"
#include "engine/math/Pose.h"

namespace morvane {

class GridRenderer;
class PrimitiveDraw;
struct RenderFrameInfo;

/// The editor's transient guides, which fade in and out instead of popping: the ground grid or the origin's ticks, and
/// the highlights that wash over the surfaces for a moment: the cells of a resolution, the selection, and the linked
/// copies. During a frame the editor and the tools ask for them; `draw`, at the end of the frame, moves every fade on,
/// draws what shows, hands the highlights to the renderer and forgets the requests, so a guide stays only while it is
/// asked for in every frame, and a highlight while its time lasts. Main thread.
class GuideVisuals {
public:
    /// From 0 to 1 in this many seconds.
    static constexpr float kFadeSeconds = 0.125f;

    /// The glyphs show the plane of a mirror and the axis of radial copies. The axes show a frame at the size of the
    /// gizmo: `LayerAxes` the active layer's, `CursorAxes` that of `cursorPose`, which hides the first while it shows.
    enum class Guide { Grid, LayerAxes, CursorAxes, MirrorGlyph, RadialGlyph, Count };
    /// The highlights, each drawn by the renderer on the surfaces that it concerns: the resolution's cells on what is
    /// in scope, a wash on the selection, and the link symbol papering the selection and its linked copies.
    enum class Timer { ResolutionFlash, SelectionFlash, LinkFlash, Count };

    void request(Guide guide) { m_requested[static_cast<size_t>(guide)] = true; }
    /// Adds to the time for which the highlight shows, up to a second. The least float above zero shows it for as long
    /// as it is extended in every frame.
    void extend(Timer timer, float seconds);
    float timeLeft(Timer timer) const { return m_timers[static_cast<size_t>(timer)]; }

    /// Packed sRGB, red in the lowest byte.
    uint32_t resolutionColour = 0xffffffff;
    /// What the resolution highlight concerns, from 1 to 4; the renderer takes any other as 0.
    int32_t resolutionKind = 0;
    /// Where the cells of the resolution highlight lie in the scene; its scale is their size.
    Pose resolutionCells;
    /// Packed sRGB.
    uint32_t selectionColour = 0;
    /// The icon whose code point papers the linked copies.
    int32_t linkSymbol = 0;
    /// Which of the frame's glyph records the glyphs stand on: 0 the second, which always shows, else the first, which
    /// shows while it is valid.
    int32_t glyphPoseSource = 0;
    /// The looks of the mirror and of the radial glyph, as `glyphColour` tells them.
    int32_t glyphStyleA = 0, glyphStyleB = 0;
    /// Where `CursorAxes` stand in the scene, such as the place of a layer that a command would make.
    Pose cursorPose;

    /// A small sphere that shows while it is registered in every frame, and fades out once it is not; `pose` places
    /// it in the world, with its radius as the scale. Colours are sRGB.
    void registerMarker(uint64_t key, const Pose& pose, color4 color);
    /// Null unless the marker is registered or still fading out.
    const float* markerFade(uint64_t key) const;
    /// Takes the marker away at once, faded or not; false when there was none under the key.
    bool eraseMarker(uint64_t key);

    float fade(Guide guide) const { return m_fades[static_cast<size_t>(guide)]; }
    float fade(Timer timer) const { return m_timerFades[static_cast<size_t>(timer)]; }

    struct Frame {
        float seconds = 0;
        /// What the ground shows while the grid is asked for.
        zq::GridDisplay grid = zq::GridDisplay::None;
        /// Of the view that the desktop shows.
        Mat4 viewFromWorld;
        /// Where the document lies in the world.
        Pose worldFromScene;
        /// What the glyphs stand on: the active layer, and the scope.
        std::array<GlyphRecord, 2> glyphs;
        /// The viewer, in the scene.
        Pose eye;
        /// What keeps a handle at a point of the scene the same size on the screen; without it, 1.
        std::function<float(Vec3)> gizmoScale;
        /// Around all that the scene shows, in the scene: the infinite grid reaches past it.
        Aabb3f sceneBounds = Aabb3f::empty();
    };
    /// Each may be null, and then takes nothing.
    struct Targets {
        PrimitiveDraw* primitives = nullptr;
        GridRenderer* grid = nullptr;
        /// The live render settings, which take the highlights.
        RenderFrameInfo* render = nullptr;
    };
    void draw(const Frame& frame, const Targets& targets);
    /// In place of `draw`, where the view shows none of the guides: the grid and the highlights are taken off the
    /// targets and the frame's requests forgotten, while the fades and the highlights' times stay as they are.
    void hide(const Targets& targets);

private:
    struct Marker {
        Pose pose;
        color4 color;
        float fade = 0;
        bool touched = false;
    };

    void drawMarkers(float seconds, PrimitiveDraw* primitives);
    void handOverHighlights(const Frame& frame, RenderFrameInfo& render) const;
    void drawGlyphs(const Frame& frame, PrimitiveDraw& primitives) const;
    void drawAxesGuides(const Frame& frame, PrimitiveDraw& primitives) const;

    OpenAddressingMap<uint64_t, Marker> m_markers;
    /// The markers that faded out in this frame, kept to spare an allocation in each frame.
    std::vector<uint64_t> m_fadedOut;
    std::array<bool, size_t(Guide::Count)> m_requested{};
    std::array<float, size_t(Guide::Count)> m_fades{};
    std::array<float, size_t(Timer::Count)> m_timers{};
    std::array<float, size_t(Timer::Count)> m_timerFades{};
};

/// A marker's key: the djb2 hash of its name, with `number` above it.
uint64_t markerKey(std::string_view name, uint32_t number = 0);

/// How `drawPoseAxes` sizes the axes: they are a quarter of `size` long, a third of that while `height` is not
/// positive, and their radius is the larger of `width` and `height`, times `size` × 0.0011.
struct PoseAxesSize {
    float width = 0;
    float height = 0;
    float size = 1;
};
/// A frame's three axes as red, green and blue capsules from its origin, on the gizmo layer, turned and placed by
/// `pose` in the space of `matrix`; the pose's scale gives only the handedness.
void drawPoseAxes(PrimitiveDraw& draw, const Mat4& matrix, const Pose& pose, PoseAxesSize size);

/// A shaft of `radius` from `from` to `to`, with a cone at `to` that points on, through the draw's current transform;
/// nothing where the two points coincide.
void drawArrow(PrimitiveDraw& draw, Vec3 from, Vec3 to, float radius, color4 color, DebugDrawPass layer);

/// The ticks that mark each eighth of a unit along the scene's two ground axes, and its origin, at `fade`.
void drawOriginTicks(PrimitiveDraw& draw, const Mat4& worldFromScene, float fade);

} // namespace morvane

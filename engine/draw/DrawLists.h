#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/NamedEnum.h"
#include "engine/draw/text/GlyphGeometry.h"
#include "engine/math/Color.h"
#include "engine/math/Mat.h"
#include "engine/resource/ResRef.h"

namespace morvane {

class RenderCommandContext;
class RenderDevice;
class Texture;
struct GlyphCellBuffers;

/// The layers of lines and triangles. `Logical` is the flat interface; `ObjectUI` and `Portal` are panels in the scene.
/// `Room` is the opaque part of the interface that stands in the room, drawn in the `Portal` pass, each part only
/// where its panel is in front, and left out of a camera's picture of the scene.
MORVANE_NAMED_ENUM(DebugDrawPass, int32_t, Opaque, Logical, Gizmo, Alpha, ObjectUI, Screen, Portal, Room);
inline constexpr size_t kDebugDrawPassCount = 8;

/// Text, one-colour icons, or layered icons.
MORVANE_NAMED_ENUM(GlyphProgramSet, int32_t, Glyph, Icon, Picture);
inline constexpr size_t kGlyphProgramSetCount = 3;

/// When glyphs are drawn: with the panels in the scene, with the translucent things, over the whole scene, inside the
/// panels of the flat interface, or over those.
MORVANE_NAMED_ENUM(GlyphPass, int32_t, Scene, PostScene, AlwaysOnScene, LogicalScene, LogicalPostScene);
inline constexpr size_t kGlyphPassCount = 5;

/// The technique that draws the glyphs of one set in one pass, as "Glyph_Icon_PostScene".
std::string glyphTechniqueName(GlyphProgramSet set, GlyphPass pass);

inline constexpr uint16_t kNoClipSpace = 0xFFFF;

/// A portal id with this bit stands for something of the flat interface that lies on no panel. Its lower bits count
/// the panels before it in the drawing order: it shows where none of the panels after it is in front.
inline constexpr uint16_t kOnNoPanelFlag = 0x8000;

constexpr uint16_t onNoPanelPortalId(uint16_t panelsBefore) {
    return kOnNoPanelFlag | panelsBefore;
}

/// Whether geometry with the portal id is drawn with the content of a panel, rather than over all the panels.
constexpr bool isInsidePanel(uint16_t portalId) {
    return portalId != 0 && (portalId & kOnNoPanelFlag) == 0;
}

/// What ties geometry to its panel: shaders discard it outside the portal and outside the clip space.
constexpr uint32_t makePortalWord(uint16_t portalId, uint16_t clipId) {
    return uint32_t(clipId) << 16 | portalId;
}

struct PrimitiveVertex {
    /// In the world, or on the logical screen.
    Vec3 position;
    uint32_t color = 0;
    uint32_t portal = 0;
};

struct PrimitiveList {
    std::vector<PrimitiveVertex> vertices;
    std::vector<uint32_t> lineIndices;
    std::vector<uint32_t> triangleIndices;
    /// Drawn like the others, though no shape of `PrimitiveDraw` adds points.
    std::vector<uint32_t> pointIndices;

    bool empty() const { return vertices.empty(); }
};

/// Glyphs of one font under one transform.
struct GlyphRun {
    Mat4 transform;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t portalWord = 0;
    uint8_t fontIndex = 0;
};

struct GlyphCell {
    std::vector<GlyphRun> runs;

    /// Replaces `buffers` with one indirect draw per run, drawn `instances` times, and the runs' matrices as each of
    /// the first two `eyes` sees them (the first standing in for a missing second). Without runs both become empty.
    void upload(RenderDevice& device, RenderCommandContext& context, GlyphCellBuffers& buffers,
                std::span<const Mat4> eyes, uint32_t instances) const;
};

/// The block "Uniform_DebugSprite".
struct SpriteUniforms {
    Mat4 transform;
    Vec2 uvTranslate;
    float uvRotation = 0;
    float uvScale = 1;
    color4 color;
    Vec2 halfExtents;
    float rounding = 0;
    uint32_t repeat = 0;
    uint32_t portalId = 0;
};

struct DebugSprite {
    SpriteUniforms uniforms;
    ResRef<Texture> texture;
    /// In place of a resource: a texture whose owner keeps it until the frame has been drawn.
    const Texture* borrowedTexture = nullptr;

    const Texture* image() const { return borrowedTexture ? borrowedTexture : texture.get(); }
};

/// The sprites of the scene or of the logical screen.
struct SpriteLists {
    /// Those inside a portal.
    std::vector<DebugSprite> clipped;
    std::vector<DebugSprite> unclipped;
};

/// All that has been added for one frame.
struct DrawLists {
    std::array<PrimitiveList, kDebugDrawPassCount> layers;
    GlyphGeometry glyphs;
    std::array<std::array<GlyphCell, kGlyphPassCount>, kGlyphProgramSetCount> cells;
    SpriteLists sceneSprites, logicalSprites;

    const PrimitiveList& layer(DebugDrawPass pass) const { return layers[size_t(pass)]; }
    const GlyphCell& cell(GlyphProgramSet set, GlyphPass pass) const { return cells[size_t(set)][size_t(pass)]; }
};

} // namespace morvane

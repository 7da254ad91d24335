#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/core/EnumFlags.h"
#include "engine/draw/DrawLists.h"
#include "engine/draw/text/TextFormat.h"
#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"
#include "engine/render/ISceneGraphPlugin.h"

namespace morvane {

class FontSystem;
class RenderDevice;
class UiClippingSystem;
struct Frustum;

/// Which point of a label lies at the origin of its matrix. Without a flag for an axis, it is `Left` or `Top`.
enum class TextFlags : uint32_t {
    None = 0,
    Left = 0x01,
    Right = 0x02,
    CenterX = 0x04,
    Top = 0x08,
    Bottom = 0x10,
    CenterY = 0x20,
    Wrap = 0x40,

    Centered = CenterX | CenterY,
};
MORVANE_ENUM_FLAGS(TextFlags);

struct LabelDesc {
    TextFlags flags = TextFlags::None;
    Mat4 matrix = {};
    /// Counts only with `TextFlags::Wrap`, and above 0.
    float wrapWidth = 0;
    TextColors colors = {};
    float size = 1;
    /// By default the pass of the current panel or space.
    std::optional<GlyphPass> pass = {};
};

enum class SpriteWrap : int32_t { Repeat = 0, Clamp = 2 };

/// A textured rectangle around the origin of the matrix's xy plane. The texture's first row lies at its -y edge.
struct SpriteDesc {
    SpriteWrap wrap = SpriteWrap::Clamp;
    Mat4 matrix = {};
    Vec2 uvTranslate = {};
    float uvRotation = 0;
    float uvScale = 1;
    Vec2 halfExtents = {};
    /// The radius of the corners.
    float rounding = 0;
    color4 color = {1, 1, 1, 1};
};

/// Collects the lines, shapes, text, icons and sprites of one frame, and draws them in the passes of the main view and
/// on the logical screen. Everything is placed by the top of the transform stack times its own matrix. Colours are
/// sRGB and angles are radians. Main thread only.
///
/// It is its own renderable. Lines and triangles go through two rings that every frame starts anew; glyphs go through
/// one vertex and one index buffer for the frame, with one indirect draw for each font of each glyph cell.
class PrimitiveDraw : public ISceneGraphPlugin, public Renderable {
public:
    /// Without a device it only collects, which is all that tests of layout need. With one, it requests its techniques
    /// at once and waits for them at the first collection. The fonts, the clip spaces and the device outlive it.
    explicit PrimitiveDraw(FontSystem& fonts, UiClippingSystem* clipping = nullptr, RenderDevice* device = nullptr);
    ~PrimitiveDraw() override;

    /// The 1-based portal and the clip space of whatever is added next. Whoever sets them puts them back.
    uint16_t portalId = 0;
    uint16_t clipId = kNoClipSpace;
    /// Sends everything to the logical screen, whichever layer it names. There, units are pixels from the top left
    /// corner, with y up.
    bool logicalMode = false;
    GlyphProgramSet iconProgramSet = GlyphProgramSet::Picture;
    /// The layer `Screen` is drawn, over the finished picture of the view, only while the desktop window exists. The
    /// application sets it once its window exists.
    bool desktopWindowExists = true;

    void pushTransform(const Mat4& matrix);
    /// Pushes the pose's matrix.
    void pushPose(const Pose& pose);
    /// The identity at the bottom stays.
    void popTransform();
    const Mat4& currentTransform() const { return m_transforms.back(); }

    void addLine(Vec3 a, Vec3 b, const Mat4& matrix, color4 colorA, color4 colorB,
                 DebugDrawPass layer = DebugDrawPass::Opaque);
    void addTriangle(Vec3 a, Vec3 b, Vec3 c, color4 colorA, color4 colorB, color4 colorC, const Mat4& matrix,
                     DebugDrawPass layer);
    void addWireQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, color4 color, DebugDrawPass layer = DebugDrawPass::Opaque);
    void addFrustum(const Frustum& frustum, const Mat4& matrix, color4 color);

    void addArrow(Vec3 from, Vec3 to, const Mat4& matrix, color4 color);
    /// From the origin. A `tick` of 0 or more adds a dash beyond the tip, so that arrows which coincide can be told
    /// apart.
    void addTickedArrow(Vec3 vector, const Mat4& matrix, color4 shaftColor, color4 headColor, int tick);
    void addAxes(const Pose& pose, float length, float alpha);
    /// The pose's axes, `length` long, their shafts in `shaftColor` and their heads in the axis colours at `alpha`. A
    /// `tick` of 0 or more adds a dash of the shaft's colour beyond each tip, at that place, so that the frames of
    /// several coordinate spaces at one pose can be told apart.
    void addTickedAxes(const Pose& pose, color4 shaftColor, int tick, float length, float alpha);

    void addWireBox(const Aabb3f& box, const Mat4& matrix, color4 color);
    void addBox(const Aabb3f& box, const Mat4& matrix, color4 color, DebugDrawPass layer);
    void addWireAabb(Vec3 center, Vec3 halfExtents, const Mat4& matrix, color4 color, DebugDrawPass layer);
    void addAabb(Vec3 center, Vec3 halfExtents, color4 color);

    /// On the layer `Alpha`.
    void addCircle(Vec3 center, Vec3 normal, float radius, color4 color);
    void addDisc(Vec3 center, Vec3 unitNormal, float radius, color4 color, DebugDrawPass layer);

    /// These lie around the y axis.
    void addCylinder(Vec3 center, float halfHeight, float radius, const Mat4& matrix, color4 color,
                     DebugDrawPass layer);
    /// A straight piece of the tube that `addArc` bends, centred on the origin; `thickness` is its radius.
    void addBand(float length, float thickness, const Mat4& matrix, color4 color, DebugDrawPass layer);
    /// The wall of a cylinder that is `thickness` high.
    void addFlatRing(Vec3 center, float radius, float thickness, const Mat4& matrix, color4 color, DebugDrawPass layer);
    /// A washer, `width` wide and centred on the circle.
    void addRing(Vec3 center, float radius, float width, const Mat4& matrix, color4 innerColor, color4 outerColor,
                 DebugDrawPass layer);
    /// On the layer `Gizmo`.
    void addWireCone(Vec3 baseCenter, float height, float radius, const Mat4& matrix, color4 tipColor,
                     color4 baseColor);
    void addCone(Vec3 baseCenter, float height, float radius, const Mat4& matrix, color4 tipColor, color4 baseColor,
                 DebugDrawPass layer);

    /// A sector of a sphere, from the origin along z.
    void addWireSpotCone(float radius, float halfAngle, const Mat4& matrix, color4 color);
    void addWireSphere(Vec3 center, float radius, const Mat4& matrix, color4 color);
    void addSphere(Vec3 center, float radius, const Mat4& matrix, color4 color, DebugDrawPass layer);
    void addCapsule(Vec3 a, Vec3 b, float radiusA, float radiusB, const Mat4& matrix, color4 color,
                    DebugDrawPass layer);
    /// A tube around the z axis, counter-clockwise. The angles are taken modulo a turn, so a full one draws nothing.
    void addArc(float startAngle, float endAngle, float ringRadius, float tubeRadius, const Mat4& matrix, color4 color,
                DebugDrawPass layer);
    /// A busy indicator that turns once for each unit of `time`, on the layer `Gizmo`.
    void addSpinner(float time, float radius, float thickness, const Mat4& matrix);

    /// Returns the label's size. In the scene it stands in the xz plane and is read from the +y side.
    Vec2 addText(std::string_view text, const LabelDesc& desc);
    /// These two lie in the xy plane with y up, and their first baseline passes through the origin.
    void addScreenText(std::string_view text, const TextFormat& format, uint32_t color);
    void addScreenTextBlock(std::string_view text, const TextFormat& format, const TextBlock& block, uint32_t color);
    /// `position` is the lower left corner, in the xy plane. Without a pass, the icon goes where text would.
    void addIcon(int slot, Vec2 position, Vec2 size, uint32_t color, std::optional<GlyphPass> pass = {});
    void addSprite(const ResRef<Texture>& texture, const SpriteDesc& desc);
    /// The texture must live until the frame has been drawn.
    void addSprite(const Texture& texture, const SpriteDesc& desc);

    /// The width of the first `count` code points.
    float measureText(std::string_view text, const TextFormat& format, int count) const;
    /// What to subtract from a point to have the block aligned on it, and its capitals centred on it vertically.
    Vec2 textBlockOrigin(std::string_view text, const TextFormat& format, const TextBlock& block) const;

    FontSystem& fonts() const { return m_fonts; }
    const DrawLists& lists() const { return m_lists; }
    /// Empties the lists, after each rendered frame.
    void clear();

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void upload(RenderCommandContext& context, const RenderFrameInfo& frame) override;
    void prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) override;
    void finishView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) override;
    void onFrameEnd(RenderCommandContext& context) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

    // The logical screen draws its lists through these, in a pass that it has opened on its own target, after
    // `upload` and with the clip spaces bound.
    /// Builds the draw commands and matrices of the glyph cells of the logical screen, for a target of this size.
    void uploadLogicalGlyphCells(RenderCommandContext& context, Vec2 targetSize);
    /// The layer `Logical`, the sprites inside portals and the glyphs of `LogicalScene`.
    void renderLayers(RenderCommandContext& context);
    /// The sprites outside portals, then the glyphs of `LogicalPostScene`.
    void renderLogicalOverlay(RenderCommandContext& context);
    /// Drops the draw commands and matrices of every glyph cell.
    void releaseGlyphCellBuffers();

    /// Counts rendered frames. With the frame's `debugDrawingFlicker`, only every fifth one draws.
    uint32_t frameCounter() const { return m_frameCounter; }

private:
    class ShapeWriter;
    struct Gpu;

    ShapeWriter beginShape(const Mat4& matrix, DebugDrawPass layer);
    uint32_t portalWord() const { return makePortalWord(portalId, clipId); }
    GlyphPass currentGlyphPass() const;
    SpriteUniforms spriteUniforms(const SpriteDesc& desc) const;
    void addSpriteRecord(DebugSprite sprite);
    /// Turns the ranges of the last layout call into runs.
    void addGlyphRuns(GlyphProgramSet set, GlyphPass pass, const Mat4& matrix);

    FontSystem& m_fonts;
    std::vector<Mat4> m_transforms{Mat4()};
    DrawLists m_lists;
    uint32_t m_frameCounter = 0;
    std::unique_ptr<Gpu> m_gpu;
};

/// The application's one drawer, through which tools, widgets and debug code draw; the editor host sets it once it has
/// started and clears it as it stops. Null before that, and in programs without the editor. Main thread.
extern PrimitiveDraw* g_primitiveDraw;

/// The room that a layout gives a block of text: the width of its widest line, and its capitals and lines with twice
/// the depth of the descenders beneath, as the first font of the weight's row measures them. Only a block that wraps
/// breaks into lines; another is one line as wide as its advance.
Vec2 measureTextBox(FontSystem& fonts, std::string_view text, const TextFormat& format, const TextBlock& block);

/// Keeps a transform pushed while it lives.
class ScopedDrawTransform {
public:
    ScopedDrawTransform(PrimitiveDraw& draw, const Mat4& matrix) : m_draw(draw) { draw.pushTransform(matrix); }
    ScopedDrawTransform(PrimitiveDraw& draw, const Pose& pose) : m_draw(draw) { draw.pushPose(pose); }
    ScopedDrawTransform(const ScopedDrawTransform&) = delete;
    ScopedDrawTransform& operator=(const ScopedDrawTransform&) = delete;
    ~ScopedDrawTransform() { m_draw.popTransform(); }

private:
    PrimitiveDraw& m_draw;
};

} // namespace morvane

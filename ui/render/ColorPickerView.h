#pragma once

#include <array>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Color.h"
#include "engine/math/Mat.h"
#include "engine/render/ISceneGraphPlugin.h"

namespace morvane {

class RenderDevice;
class VertexFormat;

struct ColorPickerVertex {
    Vec3 worldPosition;
    /// Hue, saturation and value of the corner.
    Vec3 hsvColor;
    Vec2 uv;
    Vec2 halfSize;
    /// The portal id, the palette index and the element, from the top byte down.
    uint32_t flags = 0;
};
static_assert(sizeof(ColorPickerVertex) == 44);

/// The block "Uniform_ColorPickerSettings", in the units of the quads.
struct ColorPickerSettings {
    float handleRadius = 0.025f;
    float handleWidth = 0.015f;
    float cornerRadius = 0.05f;
};

/// Draws the colour picker's saturation and value area and its hue, saturation and value bars, with a ring at the
/// colour of the palette entry that each edits. Quads lie in the local x-z plane of their transform. They are drawn in
/// the scene's panels or on the logical screen, never both. The lists last one frame. Main thread.
class ColorPickerView : public ISceneGraphPlugin, public Renderable {
public:
    static constexpr size_t kPaletteSize = 9;

    explicit ColorPickerView(RenderDevice& device);

    /// The colours that the pickers edit, by index.
    std::array<hsvcolor, kPaletteSize> palette = {};
    ColorPickerSettings settings;
    /// The quads are drawn by the logical screen instead of the scene's views.
    bool onLogicalScreen = true;
    std::vector<ColorPickerVertex> vertices;
    std::vector<uint32_t> indices;

    void addColorArea(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId);
    void addHueBar(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId);
    void addSatBar(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId);
    void addValBar(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId);
    void clearFrame();

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void upload(RenderCommandContext& context, const RenderFrameInfo& frame) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;
    /// With the view block of the pass bound.
    void draw(RenderCommandContext& context, uint32_t eyes);

private:
    enum class Element : uint32_t;

    void addQuad(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId, Element element);

    RenderDevice& m_device;
    const VertexFormat* m_format;
    Future<const ShaderTechnique*> m_pending;
    const ShaderTechnique* m_technique = nullptr;
    int m_paletteSlot;
    int m_settingsSlot;
    Buffer m_vertexBuffer, m_indexBuffer, m_paletteBuffer;
};

} // namespace morvane

#pragma once

#include <array>
#include <optional>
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

/// The quads of one place that pickers are drawn in, for one frame.
struct ColorPickerQuads {
    std::vector<ColorPickerVertex> vertices;
    std::vector<uint32_t> indices;

    bool empty() const { return vertices.empty() || indices.empty(); }
    /// Keeps the lists' room for the next frame's quads.
    void clear() {
        vertices.clear();
        indices.clear();
    }
};

/// Draws the colour picker's saturation and value area and its hue, saturation and value bars, with a ring at the
/// colour that each edits. Quads lie in the local x-z plane of their transform. Those of the window's interface are
/// drawn on the logical screen, and those that stand in the room by the scene's views, which the headset's eyes are
/// among. It holds the program's nine colours, which last as long as it does; the lists and the entries that the
/// pickers drawn take last one frame. Main thread.
class ColorPickerView : public ISceneGraphPlugin, public Renderable {
public:
    static constexpr size_t kPaletteSize = 9;

    explicit ColorPickerView(RenderDevice& device);

    /// The program's nine colours: the colour atoms of screens edit them, each bound to one by its index, and the first
    /// is the tools' current colour. Drawing leaves them as they are.
    std::array<hsvcolor, kPaletteSize> palette = {};
    ColorPickerSettings settings;
    /// Where the quads that are added go: to `onScreen` when set, else to `inScene`.
    bool onLogicalScreen = true;
    ColorPickerQuads onScreen, inScene;

    /// The entry of the frame's copy on the GPU that holds `color`: one that a picker of this frame took for the same
    /// colour, else the next that none has taken, set to it; none once all nine hold other colours. The window's
    /// pickers and the headset's share the entries; the quads added for a picker carry the entry that it took.
    std::optional<uint32_t> takePaletteEntry(hsvcolor color);
    /// The colours of the entries that this frame's pickers took, by entry.
    const std::array<hsvcolor, kPaletteSize>& drawnEntries() const { return m_drawnEntries; }
    void addColorArea(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId);
    void addHueBar(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId);
    void addSatBar(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId);
    void addValBar(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId);
    void clearFrame();
    /// Empties the lists only: the pickers of the interface being built keep the entries that they took.
    void clearDrawn();

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void upload(RenderCommandContext& context, const RenderFrameInfo& frame) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;
    /// The logical screen's quads, with the view block of the pass bound.
    void drawOnScreen(RenderCommandContext& context);

private:
    enum class Element : uint32_t;
    /// The frame's copy of one place's quads.
    struct Uploaded {
        Buffer vertices, indices;
        uint32_t indexCount = 0;
    };

    void addQuad(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId, Element element);
    void upload(RenderCommandContext& context, const ColorPickerQuads& quads, Uploaded& into);
    void draw(RenderCommandContext& context, const Uploaded& quads, uint32_t eyes);

    RenderDevice& m_device;
    const VertexFormat* m_format;
    Future<const ShaderTechnique*> m_pending;
    const ShaderTechnique* m_technique = nullptr;
    int m_paletteSlot;
    int m_settingsSlot;
    Uploaded m_onScreen, m_inScene;
    Buffer m_paletteBuffer;
    std::array<hsvcolor, kPaletteSize> m_drawnEntries = {};
    uint32_t m_takenEntries = 0;
};

} // namespace morvane

/*
 * Collects flat quads for colour pickers, copies them to the GPU and draws them with one shader,
 * to which a flags word tells the kinds of quad apart. A caller takes a palette entry for its
 * colour, sets onLogicalScreen and adds quads that carry the entry. upload then builds the buffers
 * that draw reads, for the scene through render and for the logical screen through drawOnScreen.
 * clearFrame starts the next frame by emptying the lists and freeing the entries.
 */
#include "ui/render/ColorPickerView.h"

#include <algorithm>

#include "engine/formats/VertexFormat.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/render/view/SceneView.h"

namespace morvane {

/// Which gradient a quad shows, in the bits that the shader reads.
enum class ColorPickerView::Element : uint32_t {
    ColorArea = 0x093F,
    HueBar = 0x0C2B,
    SatBar = 0x0D3F,
    ValBar = 0x0E3F,
};

namespace {

constexpr uint32_t kQuadIndices[] = {0, 1, 2, 2, 1, 3};
constexpr Vec2 kCorners[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

} // namespace

// The attributes follow ColorPickerVertex member by member, 12 + 12 + 8 + 8 + 4 = 44 bytes, so a
// change to one needs the other. m_format is declared before m_pending, so it is ready when the
// technique is loaded with it.
ColorPickerView::ColorPickerView(RenderDevice& device)
    : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::Portal)),
      m_device(device),
      m_format(VertexFormat("colorPicker")
                   .addAttribute("a_worldPosition", DataType::kFloat, 3)
                   .addAttribute("a_hsvColor", DataType::kFloat, 3)
                   .addAttribute("a_uv", DataType::kFloat, 2)
                   .addAttribute("a_hsize", DataType::kFloat, 2)
                   .addAttribute("a_flags", DataType::kUnsignedInt, 1)
                   .finalize()),
      m_pending(device.programRegistry().loadShaderTechnique("ColorPicker", m_format)),
      m_paletteSlot(device.storageBufferSlot("Buffer_ColorPalette")),
      m_settingsSlot(device.uniformBufferSlot("Uniform_ColorPickerSettings")) {}

std::optional<uint32_t> ColorPickerView::takePaletteEntry(hsvcolor color) {
    // The area and bars of one picker edit one colour: they share its entry, so nine colours are drawn, not nine atoms.
    for (uint32_t entry = 0; entry < m_takenEntries; ++entry)
        if (m_drawnEntries[entry] == color) return entry;
    // Checked after the search, so that with all nine taken a colour already held still gets its
    // entry. Taking A, B, A yields 0, 1, 0.
    if (m_takenEntries >= kPaletteSize) return std::nullopt;
    m_drawnEntries[m_takenEntries] = color;
    return m_takenEntries++;
}

void ColorPickerView::addQuad(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId,
                              Element element) {
    auto& [vertices, indices] = onLogicalScreen ? onScreen : inScene;
    // Read before the corners are appended: the second quad in a list has base 4 and the indices
    // 4, 5, 6, 6, 5, 7.
    const auto base = uint32_t(vertices.size());
    const hsvcolor entry = m_drawnEntries[std::min<size_t>(paletteIndex, kPaletteSize - 1)];
    // Portal 3, entry 2 and the hue bar give 0x03020C2B. The portal id has the top byte to itself,
    // so ids up to 255 fit.
    const uint32_t flags = uint32_t(portalId) << 24 | (paletteIndex & 0xFF) << 16 | uint32_t(element);
    for (Vec2 uv : kCorners) {
        const auto [u, v] = uv;
        Vec3 hsv;
        switch (element) {
            // The area holds the hue and runs saturation along x and value along z, while a bar
            // varies one component along x. The hue bar takes nothing from the entry, so it looks
            // the same for every colour.
            case Element::ColorArea: hsv = {entry.hue, u, v}; break;
            case Element::HueBar: hsv = {u, 1, 1}; break;
            case Element::SatBar: hsv = {entry.hue, u, entry.value}; break;
            case Element::ValBar: hsv = {entry.hue, entry.saturation, u}; break;
        }
        // Maps 0..1 to -1..1 around the transform's origin: with extents.x at 2, the corners lie
        // at x = -2 and x = 2.
        const Vec3 local{(2 * u - 1) * extents.x, 0, (2 * v - 1) * extents.y};
        vertices.push_back({transformPoint(transform, local), hsv, uv, extents / 2, flags});
    }
    for (uint32_t index : kQuadIndices)
        indices.push_back(base + index);
}

void ColorPickerView::addColorArea(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId) {
    addQuad(transform, extents, paletteIndex, portalId, Element::ColorArea);
}

void ColorPickerView::addHueBar(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId) {
    addQuad(transform, extents, paletteIndex, portalId, Element::HueBar);
}

void ColorPickerView::addSatBar(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId) {
    addQuad(transform, extents, paletteIndex, portalId, Element::SatBar);
}

void ColorPickerView::addValBar(const Mat4& transform, Vec2 extents, uint32_t paletteIndex, uint16_t portalId) {
    addQuad(transform, extents, paletteIndex, portalId, Element::ValBar);
}

void ColorPickerView::clearFrame() {
    clearDrawn();
    // Resetting the count is enough to free the entries: the search stops at it, and the next
    // colours taken overwrite the old ones.
    m_takenEntries = 0;
}

void ColorPickerView::clearDrawn() {
    onScreen.clear();
    inScene.clear();
}

void ColorPickerView::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (m_pending.valid()) m_technique = m_pending.get();
    if (!inScene.empty()) renderables.push_back(this);
}

void ColorPickerView::upload(RenderCommandContext& context, const RenderFrameInfo& frame) {
    // A frame without pickers empties what the last one uploaded, so that a closed picker is not drawn again.
    upload(context, onScreen, m_onScreen);
    upload(context, inScene, m_inScene);
    // Without quads the palette is not needed: draw returns on a zero index count before it binds
    // the buffer.
    if (onScreen.empty() && inScene.empty()) return;
    std::array<Vec3, kPaletteSize> entries;
    std::ranges::transform(m_drawnEntries, entries.begin(),
                           [](hsvcolor color) { return Vec3(color.hue, color.saturation, color.value); });
    m_paletteBuffer =
        Buffer(m_device, {.kind = BufferKind::ShaderStorage, .size = sizeof(entries)}, entries.data(), &context);
}

void ColorPickerView::upload(RenderCommandContext& context, const ColorPickerQuads& quads, Uploaded& into) {
    // The zero count is what stops draw, since the buffers of an earlier frame stay in place when
    // there are no quads.
    into.indexCount = quads.empty() ? 0 : uint32_t(quads.indices.size());
    if (quads.empty()) return;
    into.indices = Buffer(m_device, {.kind = BufferKind::ElementArray, .size = quads.indices.size() * sizeof(uint32_t)},
                          quads.indices.data(), &context);
    into.vertices =
        Buffer(m_device, {.kind = BufferKind::Array, .size = quads.vertices.size() * sizeof(ColorPickerVertex)},
               quads.vertices.data(), &context);
}

void ColorPickerView::render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                             RenderPass pass) {
    // One instance per eye; a view that reports no eyes still gets one, as zero instances would
    // draw nothing.
    draw(context, m_inScene, std::max(view.eyeCount(), 1u));
}

void ColorPickerView::drawOnScreen(RenderCommandContext& context) {
    draw(context, m_onScreen, 1);
}

void ColorPickerView::draw(RenderCommandContext& context, const Uploaded& quads, uint32_t eyes) {
    // drawOnScreen does not depend on collectRenderables having run, so the technique is fetched
    // here too.
    if (m_pending.valid()) m_technique = m_pending.get();
    if (!m_technique || quads.indexCount == 0 || quads.vertices.empty() || quads.indices.empty()) return;
    context.setVertexBuffer(&quads.vertices, m_format);
    context.setIndexBuffer(&quads.indices);
    context.setProgram(*m_technique);
    context.bindBuffer(m_paletteSlot, &m_paletteBuffer);
    context.setUniforms(m_settingsSlot, settings);
    context.drawIndexed(PrimitiveTopology::TriangleList, quads.indexCount, eyes);
}

} // namespace morvane

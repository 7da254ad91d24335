/*
 * Turns the draw lists of a Dear ImGui frame into one render pass over the target. The constructor
 * uploads the font atlas, requests the shader technique and looks up the slots that drawing fills.
 * Drawing then packs the lists into one vertex and one index buffer made for that frame, and
 * issues a draw for each command that has elements.
 */
#include "engine/devui/ImGuiRenderer.h"

#include <algorithm>

#include <imgui.h>

#include "engine/formats/VertexFormat.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"

namespace morvane {

namespace {

const VertexFormat* imguiVertexFormat() {
    // The attributes below carry no offsets, so their order and sizes must match the library's
    // vertex: 8 bytes of position, 8 of texture coordinates and 4 of colour make 20.
    static_assert(sizeof(ImDrawVert) == 20 && offsetof(ImDrawVert, uv) == 8 && offsetof(ImDrawVert, col) == 16);
    return VertexFormat("ImGui")
        .addAttribute("a_position", DataType::kFloat, 2)
        .addAttribute("a_texcoord", DataType::kFloat, 2)
        .addAttribute("a_color", DataType::kUnsignedByte, 4, true)
        .finalize();
}

Texture uploadAtlas(RenderDevice& device, ImFontAtlas& fonts) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    fonts.GetTexDataAsRGBA32(&pixels, &width, &height);
    auto context = device.beginRenderContext("FontTextureLoad");
    Texture texture(
        device,
        {.width = static_cast<uint32_t>(width), .height = static_cast<uint32_t>(height), .format = PixelFormat::RGBA8},
        pixels, context.get());
    device.submit(std::move(context));
    return texture;
}

/// From display pixels to clip space, by columns.
std::array<std::array<float, 4>, 4> displayProjection(ImVec2 size) {
    // The last column moves the origin to (-1, -1). At a width of 1920, x = 0 gives -1, 960 gives
    // 0 and 1920 gives 1.
    return {{{2 / size.x, 0, 0, 0}, {0, 2 / size.y, 0, 0}, {0, 0, 1, 0}, {-1, -1, 0, 1}}};
}

std::span<ImDrawList* const> drawLists(const ImDrawData& drawData) {
    return {drawData.CmdLists, static_cast<size_t>(drawData.CmdListsCount)};
}

} // namespace

ImGuiRenderer::ImGuiRenderer(RenderDevice& device, ImFontAtlas& fonts)
    : m_device(device),
      m_vertexFormat(imguiVertexFormat()),
      m_imguiFontTexture(uploadAtlas(device, fonts)),
      m_pendingTechnique(device.programRegistry().loadShaderTechnique("ImGui", m_vertexFormat)),
      m_transformSlot(device.uniformBufferSlot("Uniform_ModelViewProject")),
      m_clipRectSlot(device.uniformBufferSlot("Uniform_ClipRect")),
      m_textureSlot(device.textureSlot("imgui_tex")) {
    // The id is the address of a member, so it holds only while this renderer lives.
    fonts.SetTexID(&m_imguiFontTexture);
}

void ImGuiRenderer::imguiRenderDrawLists(const ImDrawData& drawData, const RenderTarget& target) {
    if (drawData.CmdListsCount == 0) return;
    if (m_pendingTechnique.valid()) m_technique = m_pendingTechnique.get();
    if (!m_technique) return;

    auto context = m_device.beginRenderContext("ImGui");
    context->beginRenderPass(target);
    context->setProgram(*m_technique);
    context->setUniforms(m_transformSlot, displayProjection(drawData.DisplaySize));
    drawGeometry(*context, drawData);
    context->endRenderPass();
    m_device.submit(std::move(context));
}

void ImGuiRenderer::drawGeometry(RenderCommandContext& context, const ImDrawData& drawData) const {
    const Buffer vertices(m_device,
                          {BufferKind::Array, drawData.TotalVtxCount * sizeof(ImDrawVert), BufferFlags::HostVisible});
    const Buffer indices(
        m_device, {BufferKind::ElementArray, drawData.TotalIdxCount * sizeof(uint32_t), BufferFlags::HostVisible});
    // A frame of callbacks alone has no geometry, and its callbacks are still called.
    const bool hasGeometry = drawData.TotalIdxCount != 0;
    if (hasGeometry) {
        // Leaving here skips the frame's callbacks as well as its draws.
        if (vertices.empty() || indices.empty()) return;
        context.setVertexBuffer(&vertices, m_vertexFormat);
        context.setIndexBuffer(&indices);
    }

    // Where the current list starts in the shared buffers. After a list of 100 vertices and 150
    // indices, a command with `IdxOffset` 6 reads from index 156 and adds 100 to its vertex
    // offset.
    uint32_t firstVertex = 0, firstIndex = 0;
    for (const ImDrawList* list : drawLists(drawData)) {
        std::ranges::copy(list->VtxBuffer, vertices.mappedAs<ImDrawVert>().begin() + firstVertex);
        // Copied element by element, so 16-bit library indices widen to the 32 bits of the buffer.
        std::ranges::copy(list->IdxBuffer, indices.mappedAs<uint32_t>().begin() + firstIndex);
        for (const ImDrawCmd& command : list->CmdBuffer) {
            if (command.UserCallback) {
                // The reset callback is a marker value and not a function, so calling it would
                // crash.
                if (command.UserCallback != ImDrawCallback_ResetRenderState) command.UserCallback(list, &command);
                continue;
            }
            if (command.ElemCount == 0) continue;
            context.setUniforms(m_clipRectSlot, command.ClipRect);
            context.bindTexture(m_textureSlot, static_cast<const Texture*>(command.GetTexID()));
            context.drawIndexed(PrimitiveTopology::TriangleList, command.ElemCount, 1, firstIndex + command.IdxOffset,
                                static_cast<int32_t>(firstVertex + command.VtxOffset));
        }
        // Advanced only after the list's commands, whose offsets count from the list's own start.
        firstVertex += list->VtxBuffer.size();
        firstIndex += list->IdxBuffer.size();
    }
}

} // namespace morvane

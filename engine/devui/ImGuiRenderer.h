#pragma once

#include "engine/core/async/Future.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/program/Technique.h"

struct ImDrawData;
struct ImFontAtlas;

namespace morvane {

class RenderCommandContext;
class RenderDevice;
class RenderTarget;

/// Draws Dear ImGui's lists with the engine's device. A texture id is a pointer to a `Texture`. Main thread.
class ImGuiRenderer {
public:
    /// Builds the atlas, and gives it its texture.
    ImGuiRenderer(RenderDevice& device, ImFontAtlas& fonts);
    ImGuiRenderer(const ImGuiRenderer&) = delete;

    /// Draws over what `target` holds. Nothing is drawn when the technique has failed to load, which is logged once.
    void imguiRenderDrawLists(const ImDrawData& drawData, const RenderTarget& target);

private:
    void drawGeometry(RenderCommandContext& context, const ImDrawData& drawData) const;

    RenderDevice& m_device;
    const VertexFormat* m_vertexFormat;
    Texture m_imguiFontTexture;
    Future<const ShaderTechnique*> m_pendingTechnique;
    const ShaderTechnique* m_technique = nullptr;
    int m_transformSlot;
    int m_clipRectSlot;
    int m_textureSlot;
};

} // namespace morvane

#pragma once

#include <memory>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/PixelRect.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/program/Technique.h"
#include "engine/render/ISceneGraphPlugin.h"

namespace morvane {

class RenderDevice;

/// A sample of a neighbouring pixel, the element of "Buffer_Samples".
struct OutlineSample {
    int32_t x = 0, y = 0;
    /// Of the pixel's samples: the four standard positions, or its centre alone.
    int32_t sampleIndex = 0;
    /// In pixels, from the centre of the pixel being shaded.
    float distance = 0;
};
static_assert(sizeof(OutlineSample) == 16);

/// The samples of the neighbouring pixels within `radius` pixels, nearest first, of pixels of 4 samples or of 1. The
/// row and the column through the pixel are left out.
std::vector<OutlineSample> buildOutlineSampleTable(float radius, uint32_t samplesPerPixel = 4);

/// Outlines the selected and the hovered objects, in one pass over each view that compares the object-id words of
/// the surrounding samples. Main thread.
class OutlineRenderer : public ISceneGraphPlugin, public Renderable {
public:
    explicit OutlineRenderer(RenderDevice& device);

    /// In pixels, from 1 to 8.
    float outlineWidth = 2;

    uint32_t sampleCount() const { return m_sampleCount; }

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;

private:
    /// Marks the tiles of 8 by 8 pixels under `scissors` (the whole view when empty) where the search may colour a
    /// pixel, so that the others leave it at once.
    void markTiles(RenderCommandContext& context, const SceneView& view, std::span<const PixelRect> scissors);

    RenderDevice& m_device;
    Future<const ShaderTechnique*> m_pending;
    const ShaderTechnique* m_technique = nullptr;
    int m_samplesSlot;
    int m_uniformSlot;
    uint32_t m_sampleCount = 0;
    /// Of the current table; NaN before the first.
    float m_sampleRadius;
    Buffer m_samples;
    const ComputeProgram* m_gatherTiles;
    const ComputeProgram* m_markTiles;
    int m_tilesSlot;
    int m_tileWordsSlot;
    int m_tileMarksSlot;
    /// RGBA32UI and R8UI, a texel for each tile of the view.
    Texture m_tileWords;
    Texture m_tileMarks;
};

} // namespace morvane

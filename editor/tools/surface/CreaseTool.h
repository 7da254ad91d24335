#pragma once

#include <optional>

#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "editor/tools/surface/SurfaceTool.h"

namespace zq {

/// Draws a sharp ridge, or in Sub mode a groove, along the stroke. Its dabs follow each other closely, each turned
/// with its y axis along the stroke, and each lifts the surface under it by the crease alpha, a bell with a ridge down
/// its middle. `polarityInverted` is the mode; it is not kept between runs.
class CreaseTool final : public SurfaceTool {
public:
    /// The alpha that every dab projects.
    static Path alphaPath() { return Path(PathRoot::RawAssetsDirectory, "big/alphas/basic_shape_bell_ridged_1k.png"); }

    /// Loads the crease alpha. Without it the dabs raise a plain bump.
    CreaseTool();

    int iconId() const override;
    LocString nameKey() const override { return "Tool.Crease.Name"; }
    ToolName toolName() const override { return ToolName::Crease; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolCrease"; }

    void prepare(const ToolPrepareInput& input) override;
    void update(const Tool::UpdateInput& input) override;
    void layoutSettingsUI(Coordinator& coordinator) override;

    /// Null when the alpha could not be loaded.
    const BrushAlpha* alpha() const { return m_alpha ? &*m_alpha : nullptr; }

protected:
    SurfaceDeformation::Desc describeDab(const ToolShared& shared, const Dab& dab) const override;

private:
    std::optional<BrushAlpha> m_alpha;
};

} // namespace zq

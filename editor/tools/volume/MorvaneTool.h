#pragma once

#include "editor/tools/volume/VolumeTool.h"

namespace zq {

/// Adds the brush's shape to the active layer, once in each idle frame of a stroke.
class MorvaneTool final : public VolumeTool {
public:
    int iconId() const override;
    LocString nameKey() const override { return "Tool.Morvane.Name"; }
    ToolType toolName() const override { return ToolType::Morvane; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolForm"; }

    void update(const ToolUpdateInput& input) override;
    bool owesEdit() const override { return m_owedDab.has_value(); }
    void draw(const ToolDrawInput& input) override;

private:
    /// The dab of the latest application of this stroke, and the one before it.
    std::optional<Pose> m_lastPose, m_priorPose;
    /// The only dab of a single-dab stroke that came while the sculpt thread was busy: it is applied once it is idle.
    std::optional<Pose> m_owedDab;
};

} // namespace zq

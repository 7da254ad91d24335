#pragma once

#include <vector>

#include "editor/tools/volume/VolumeTool.h"

namespace zq {

/// Adds the brush's shape to the active layer in each idle frame of a stroke: at the brush, and at stamps along the way
/// from the last application, so that a slow frame leaves no gap in the stroke.
class MorvaneTool final : public VolumeTool {
public:
    int iconId() const override;
    LocString nameKey() const override { return "Tool.Morvane.Name"; }
    ToolName toolName() const override { return ToolName::Morvane; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolForm"; }

    void update(const Tool::UpdateInput& input) override;
    bool owesEdit() const override { return m_owedDab.has_value(); }
    void draw(const Tool::DrawInput& input) override;

private:
    /// The dab of the latest application of this stroke, and the one before it.
    std::optional<Pose> m_lastPose, m_priorPose;
    /// The latest dab of a stroke that came while the sculpt thread was busy: it is applied once the thread is idle,
    /// also after the stroke has ended.
    std::optional<Pose> m_owedDab;
};

} // namespace zq

#pragma once

#include "editor/document/graph/NodeRef.h"
#include "editor/tools/volume/VolumeTool.h"
#include "engine/core/containers/Cow.h"

namespace morvane {
class SculptState;
}

namespace zq {

/// Removes the brush's shape from every visible layer under it, or from the selected ones.
class EraseTool final : public VolumeTool {
public:
    int iconId() const override;
    LocString nameKey() const override { return "Tool.Erase.Name"; }
    ToolName toolName() const override { return ToolName::Erase; }
    uint32_t idHash() const override;
    LocString tooltipKey() const override { return "Tt.ToolErase"; }

    void deactivate(ToolShared& shared, Editor& editor) override;
    void onInteractionBegin(Editor& editor, ToolShared& shared) override;
    void onInteractionEnd(Editor& editor, ToolShared& shared, bool canceled) override;
    bool owesEdit() const override { return m_owedDab.has_value(); }
    void update(const Tool::UpdateInput& input) override;
    void draw(const Tool::DrawInput& input) override;

private:
    std::optional<Pose> m_lastPose;
    /// The latest dab of a stroke that came while the sculpt thread was busy: it is applied once the thread is idle,
    /// also after the stroke has ended.
    std::optional<Pose> m_owedDab;
    /// With the live preview: each layer that the running stroke touched, as it was before it. What an ended stroke
    /// erased stays, and the next stroke erases from there.
    std::vector<std::pair<NodeRef, cow<SculptState>>> m_savedStates;
};

} // namespace zq

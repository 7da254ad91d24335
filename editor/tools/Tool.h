#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/input/InteractionArbiter.h"
#include "engine/core/LocId.h"
#include "ui/signals/Payloads.h"

namespace zq {

class BrushState;
class Coordinator;
class InputBinder;
class Editor;
class ToolShared;
struct MovePreview;
struct ToolFrame;
struct VisualManager;
enum class WhenSculptThreadBusy : int32_t;

/// The no-tool value: no switch requested, or no support tool.
inline constexpr ToolName kNoTool = ToolName(kToolNameCount);

/// Whether this frame starts or ends the tool's interaction, and what may run beside it.
struct InteractionQuery {
    bool started = false;
    /// The interactions that may run beside the tool.
    InteractionSet allows;
    bool released = false;
};

/// The prepare step's view of the frame.
struct ToolPrepareInput {
    Editor& editor;
    ToolShared& toolShared;
    /// The editor core's view of the frame, handed on unchanged.
    const ToolFrame& coreContext;
    /// The tool's interaction started in this frame.
    bool justStarted = false;
};

/// One sculpt tool. The coordinator owns one of each kind, keeps one current, and drives every tool each frame by the
/// state of its Tool interaction. A stroke is one interaction: `onInteractionBegin` and `onInteractionEnd` bracket it,
/// and its edits land in `interactionGroup`, which the coordinator commits as one undo step. Main thread only.
class Tool {
public:
    /// What the coordinator hands a tool's `preUpdate` and `update` each frame.
    struct UpdateInput {
        Editor& editor;
        ToolShared& toolShared;
        /// The editor core's view of the frame, handed on unchanged.
        const ToolFrame& coreContext;
        VisualManager& visualManager;
        InteractionState interactionState;
        /// Takes the progress of a tool's long operations.
        Coordinator* coordinator = nullptr;
        /// The frame's; null where nothing shows it.
        MovePreview* movePreview = nullptr;
    };

    /// What a tool's `draw` gets.
    struct DrawInput {
        Editor& editor;
        ToolShared& toolShared;
        /// The editor core's view of the frame, handed on unchanged.
        const ToolFrame& coreContext;
        VisualManager& visualManager;
        InteractionState interactionState;
    };

    virtual ~Tool();

    /// The brush of the current tool has been given this placement.
    virtual void onEvent(PlacementMode, ToolShared&, Editor&) {}
    /// The tool becomes the current one, or stops being it.
    virtual void activate(ToolShared&, Editor&) {}
    virtual void deactivate(ToolShared&, Editor&) {}
    /// Whose stroke must be the only undo group open.
    virtual bool exclusiveInteraction() const { return false; }
    /// Whether the shape quick-tune may start while this tool is current.
    virtual bool supportsShapeQuickTune() const { return false; }
    /// Whether the tool stamps a brush shape into volumes.
    virtual bool isVolumeTool() const { return false; }
    /// True once after the tool's own settings, those of the session state, changed: each call takes a new snapshot
    /// of them.
    virtual bool settingsChanged() { return false; }
    /// The tool's own settings for the session state; null for a tool that keeps none.
    virtual nlohmann::json saveSettings() const;
    /// Takes what `saveSettings` wrote.
    virtual void loadSettings(const nlohmann::json&) {}
    virtual void onInteractionBegin(Editor&, ToolShared&) {}
    virtual void onInteractionEnd(Editor&, ToolShared&, bool canceled) {}
    /// Reads and consumes the press that starts the tool's interaction.
    virtual InteractionQuery queryInteraction(ToolShared& shared, InputBinder& input) const;
    /// Sets this frame's requests on the shared state, before its update. Only for the current tool.
    virtual void prepare(const ToolPrepareInput&) {}
    /// Every frame, for every tool. Makes the edit that an ended stroke still owes (`owesEdit`) in the frames in which
    /// the tool gets no update.
    virtual void preUpdate(const UpdateInput& input);
    /// While the tool's interaction is Ready or Active.
    virtual void update(const UpdateInput&) {}
    /// While the tool's interaction is not Dormant.
    virtual void draw(const DrawInput&) {}
    /// Scales stroke sounds, from 0 to 1.
    virtual float feedbackIntensity() const { return 0.5f; }
    /// Lays out the settings that belong to this tool alone, into the open widget zone of the tool options.
    virtual void layoutSettingsUI(Coordinator&) {}

    virtual int iconId() const { return 0; }
    virtual LocString nameKey() const = 0;
    virtual ToolName toolName() const = 0;
    virtual uint32_t idHash() const = 0;
    virtual LocString tooltipKey() const = 0;
    /// Absent for a tool without a brush; present but null for one that uses the shared brush state.
    virtual std::optional<BrushState*> brushState() { return std::nullopt; }
    /// The tool that the support modifier switches to, or `kNoTool`.
    virtual ToolName supportTool() const { return kNoTool; }
    virtual bool preservesSymmetry() const { return false; }

    // The tool's values in the coordinator's tool-state tables, for the input in use, or the fallback when the tool
    // has no category there.

    bool single() const;
    float pressureMin(float fallback) const;
    bool lazy() const;
    float hardness(float fallback) const;
    float strength(float fallback) const;
    float colorIntensity(float fallback) const;
    int32_t falloffCurve(int32_t fallback) const;
    int32_t strokeMode() const;
    float spacing(float fallback) const;

    /// Opens the stroke's undo group, named after the tool. False when another group prevents it.
    bool beginInteraction(Editor& editor, ToolShared& shared);

    /// From 0 to 1: how far the tool's cursor has faded in.
    float presence = 0;
    /// Open from the start of an interaction until the coordinator commits it.
    std::optional<EditorXaGroup> interactionGroup;
    /// While true, the stroke's edit is still to be made, and `interactionGroup` stays open after the interaction.
    virtual bool owesEdit() const { return false; }
    /// Makes what an ended stroke still owes at once, queued behind the sculpt thread's work if it is busy, before a
    /// new press of the tool begins the next stroke: the old stroke ends where it was let go, in its own undo step, and
    /// the new one starts from its own press. What cannot be made yet, as a dab that waits for a stamp, stays owed.
    virtual void endOwedStroke(const UpdateInput& input);
    /// How many of the editor's open groups the tool holds in its interactions that run, as a stroke that the user
    /// still holds.
    virtual int groupsHeldWhileRunning(const InteractionArbiter& arbiter) const;
    /// Set by the coordinator that owns the tool, right after construction.
    const Coordinator* toolStates = nullptr;

protected:
    /// Whether this frame's brush belongs to the tool's running stroke: not while it only makes an owed end.
    bool strokeTriggered(const UpdateInput& input) const;
    /// Whether the sculpt thread still works, so that this frame's edit waits for it: not while an owed end is made
    /// ahead of a new press.
    bool waitsForSculptThread(const Editor& editor) const;
    /// How the layer walkers take a busy sculpt thread in this update.
    WhenSculptThreadBusy whenSculptThreadBusy() const { return m_whenBusy; }
    /// In an update that only makes what an ended stroke owes: the frame's stroke and its other input, as a toggle,
    /// are another's, or a new stroke's.
    bool makesOnlyOwedEnd() const { return m_owedEndOnly; }

private:
    /// `update` for the owed end alone.
    void makeOwedEnd(const UpdateInput& input, WhenSculptThreadBusy whenBusy);

    bool m_owedEndOnly = false;
    WhenSculptThreadBusy m_whenBusy{};
};

/// The tools of one button of the palette.
struct ToolGroup {
    uint64_t id = 0;
    std::vector<ToolName> tools;
    /// The group's entry of the "subTool" table: the tool of the group that was used last. Null when it was out of
    /// range when the group was made.
    const int32_t* selected = nullptr;

    /// The tool that the group's button stands for.
    ToolName shownTool() const;
    /// The group's button, which stands for its shown tool and switches to it.
    void drawButton(const Coordinator& coordinator) const;
    /// A tab for each built tool of the group, in its order.
    void drawTabs(const Coordinator& coordinator) const;
};

} // namespace zq

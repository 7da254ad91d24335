#include "editor/tools/Tool.h"

#include <nlohmann/json.hpp>

#include "editor/editing/Editor.h"
#include "editor/input/InputBinder.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Assert.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace zq {
namespace {

template <class T>
T valueOf(const Coordinator* coordinator, const ToolState<T> ToolStates::* table, ToolName tool, T fallback) {
    if (!coordinator) return fallback;
    const T* value = (coordinator->*table).entry(tool, coordinator->inputType());
    return value ? *value : fallback;
}

} // namespace

Tool::~Tool() = default;

nlohmann::json Tool::saveSettings() const {
    return nullptr;
}

InteractionQuery Tool::queryInteraction(ToolShared& shared, InputBinder& input) const {
    // Released whenever the button is not held: when the mouse takes the work from the headset, or the headset from the
    // mouse, the hand that pressed is no longer read and its release never comes.
    const NamedInput button = shared.isGizmoPlacement() ? NamedInput::ToolApply : NamedInput::PrimaryAction;
    const bool released = input.wasReleased(button) || !input.isDown(button);
    if (shared.isGizmoPlacement())
        return {.started = input.wasPressed(button),
                .allows = {Interaction::Handles, Interaction::Gizmo},
                .released = released};
    return {.started = input.wasPressed(button), .released = released};
}

bool Tool::single() const {
    return valueOf(toolStates, &ToolStates::single, toolName(), false);
}

float Tool::pressureMin(float fallback) const {
    return valueOf(toolStates, &ToolStates::pressureMin, toolName(), fallback);
}

bool Tool::lazy() const {
    return valueOf(toolStates, &ToolStates::lazy, toolName(), false);
}

float Tool::hardness(float fallback) const {
    return valueOf(toolStates, &ToolStates::hardness, toolName(), fallback);
}

float Tool::strength(float fallback) const {
    return valueOf(toolStates, &ToolStates::strength, toolName(), fallback);
}

float Tool::colorIntensity(float fallback) const {
    return valueOf(toolStates, &ToolStates::colorIntensity, toolName(), fallback);
}

int32_t Tool::falloffCurve(int32_t fallback) const {
    return valueOf(toolStates, &ToolStates::falloffCurve, toolName(), fallback);
}

int32_t Tool::strokeMode() const {
    return valueOf(toolStates, &ToolStates::strokeMode, toolName(), 0);
}

float Tool::spacing(float fallback) const {
    return valueOf(toolStates, &ToolStates::spacing, toolName(), fallback);
}

void Tool::preUpdate(const UpdateInput& input) {
    // A stroke let go over a panel or beyond the window leaves the tool without updates until the pointer comes back
    // to the view; what it owes is its own end, and lands in its undo step now rather than in whatever comes then.
    const bool updated =
        input.interactionState == InteractionState::Ready || input.interactionState == InteractionState::Active;
    if (!updated && owesEdit()) makeOwedEnd(input, WhenSculptThreadBusy::Skip);
}

void Tool::endOwedStroke(const UpdateInput& input) {
    makeOwedEnd(input, WhenSculptThreadBusy::Queue);
}

void Tool::makeOwedEnd(const UpdateInput& input, WhenSculptThreadBusy whenBusy) {
    m_owedEndOnly = true;
    m_whenBusy = whenBusy;
    update(input);
    m_owedEndOnly = false;
    m_whenBusy = WhenSculptThreadBusy::Skip;
}

bool Tool::strokeTriggered(const UpdateInput& input) const {
    return !m_owedEndOnly && input.toolShared.isStrokeTriggered(input.coreContext.arbiter);
}

bool Tool::waitsForSculptThread(const Editor& editor) const {
    return m_whenBusy == WhenSculptThreadBusy::Skip && editor.sculptLayers().pendingJobCount() != 0;
}

bool Tool::beginInteraction(Editor& editor, ToolShared& shared) {
    const bool exclusive = exclusiveInteraction() && editor.canOpenXaGroup(true);
    const TransactionFlags flags = exclusive ? TransactionFlag::Exclusive : TransactionFlags{};
    if (!editor.canOpenXaGroup(exclusive)) return false;
    std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, nameKey().text(), flags);
    if (!group) return false;
    interactionGroup = std::move(group);
    onInteractionBegin(editor, shared);
    return true;
}

int Tool::groupsHeldWhileRunning(const InteractionArbiter& arbiter) const {
    return interactionGroup && arbiter.isRunning(Interaction::Tool, int(toolName())) ? 1 : 0;
}

ToolName ToolGroup::shownTool() const {
    return selected ? ToolName(*selected) : tools.front();
}

} // namespace zq

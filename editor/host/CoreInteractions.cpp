#include "editor/host/Core.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/input/PrimaryPress.h"
#include "editor/panels/GuiCore.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/gizmo/TransformGizmo.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/app/App.h"

// Turns the frame's bound inputs into the arbiter's decisions, after its frame reset and before anything asks it.

namespace zq {
namespace {

using enum Interaction;
using In = NamedInput;

/// A colour picker that the headset opened closes by itself.
constexpr double kColorPickerSeconds = 0.75;

constexpr Interaction kAlwaysPossible[] = {Camera,
                                           WorkingPlane,
                                           QuickParams,
                                           Scoping,
                                           Palette,
                                           ColorPicker,
                                           ColorSample,
                                           DepthSample,
                                           ResolutionSample,
                                           UndoRedo,
                                           ToolChangeShortcut,
                                           GizmoToggle,
                                           LightingNavigation};

/// Each is started by its signal, runs alone, and ends at the next primary press, which it takes.
constexpr std::pair<Interaction, Signal> kSamplers[] = {{ColorSample, Signal::ColorSample},
                                                        {DepthSample, Signal::DepthSample},
                                                        {ResolutionSample, Signal::ResolutionSample}};

} // namespace

void Core::_updateInteractions() {
    InteractionArbiter& arbiter = m_services.arbiter;
    InputBinder& input = m_services.input;

    Coordinator* coordinator = m_coordinator ? &*m_coordinator : nullptr;
    if (coordinator) coordinator->takeInputInUse(input);
    zq::Tool* tool = coordinator ? &coordinator->currentTool() : nullptr;
    const int toolOwner = tool ? static_cast<int>(tool->toolName()) : 0;
    // A brush on the gizmo is applied with its own button, which leaves the primary one to the interface and handles.
    const bool applyInputMode = coordinator && coordinator->isApplyInputMode();
    const bool isMoveTool = tool && tool->toolName() == ToolName::Move;
    const bool hasShape = tool && tool->supportsShapeQuickTune();
    const bool spatial = input.isDown(In::SpatialInputInUse);
    // The interface has the pointer where its update left the pointer on it: in the headset wherever the controllers
    // aim while the palette is held open, on the desktop on a panel of the window under the mouse.
    const bool pointerInView = isVrActive() || input.isDown(In::WindowHovered);
    const bool interfacePointer = pointerInView && m_services.gui && !m_services.gui->isOutOfReach();

    if (tool && input.isDown(In::PointerInputInUse)) {
        if (!interfacePointer || applyInputMode) arbiter.setAwake(Interaction::Tool, toolOwner);
    } else if (tool && spatial) {
        // A sampler or the colour picker has the controller's tip meanwhile.
        if (!arbiter.isRunning(ColorPicker) && !arbiter.isRunning(ColorSample) && !arbiter.isRunning(ResolutionSample))
            arbiter.setAwake(Interaction::Tool, toolOwner);
    }
    for (const Interaction interaction : kAlwaysPossible)
        arbiter.setAwake(interaction);
    // The outliner leaves the path of the row under the pointer, whose scope commands it then takes.
    if (!m_editor.outlinerPath.elements.empty()) arbiter.setAwake(OutlinerHover);
    if (input.isDown(In::ScrubBrushParams)) arbiter.setAwake(Interaction::ScrubBrushParams);
    if (input.isDown(In::QuickTweakNode)) arbiter.setAwake(Interaction::QuickTweakNode);
    if (tool && tool->supportTool() != kNoTool) arbiter.setAwake(SupportTool);

    const bool primaryHeld = input.isDown(In::PrimaryAction);
    const bool shiftHeld = input.isDown(In::ShiftModifier);
    const bool secondaryPressed = input.wasPressed(In::SecondaryActionDesktop, true);
    if (arbiter.isActive(LightingNavigation) && shiftHeld && secondaryPressed) arbiter.activate(LightingNavigation, {});
    if (arbiter.isRunning(LightingNavigation) && !(shiftHeld && input.isDown(In::SecondaryActionDesktop)))
        arbiter.end(LightingNavigation);

    // While a dialog stands, the scene waits for its answer, and a palette held open gives way to it.
    if (m_services.gui && m_services.gui->isShowingDialog()) {
        arbiter.deactivate(Palette);
        arbiter.wake(Interaction::Dialog, ~InteractionSet{Interaction::Interface});
    }
    // A developer window that has the mouse or the keys has them alone: its wheel zooms no camera, its clicks start no
    // stroke, and a handle that lies under it is not ready for the press, which the handle would otherwise take as the
    // start of its drag. It is woken from the frame in which the pointer comes to rest on it, so that the next frame's
    // hand-over of the input finds it awake.
    const bool developerWindow =
        developerWindowHasInput() || (App::guiWantsInputNow() && input.isDown(In::WindowHovered));
    if (developerWindow) arbiter.wake(DevUI, InteractionSet::all());
    // A press on the interface is the interface's; what it leaves free are the samplers, the palette and the commands
    // that need no pointer.
    bool took = false;
    if (interfacePointer) {
        took = takePrimaryPress(arbiter, input);
        constexpr InteractionSet kBlockedByInterface{Handles,
                                                     Camera,
                                                     WorkingPlane,
                                                     QuickParams,
                                                     ShapeQuickTune,
                                                     Interaction::ScrubBrushParams,
                                                     Interaction::QuickTweakNode,
                                                     Gizmo,
                                                     Scoping,
                                                     Interaction::GripAdjust,
                                                     SupportTool,
                                                     DevUI,
                                                     Interaction::Dialog,
                                                     LightingNavigation};
        arbiter.wake(Interaction::Interface,
                     applyInputMode ? kBlockedByInterface : kBlockedByInterface | InteractionSet{Interaction::Tool});
    }
    // Then a handle under the pointer, as the gizmo found it in the frame before.
    if (coordinator) took |= wakeHandles(arbiter, input, coordinator->toolShared().gizmoHandles, applyInputMode);

    bool scrubStarts = false;
    if (arbiter.isActive(Interaction::ScrubBrushParams) && input.wasPressed(In::PrimaryAction))
        scrubStarts = !isMoveTool;
    if (arbiter.isActive(Interaction::QuickTweakNode) && input.wasPressed(In::QuickTweakNode, true) && isMoveTool)
        arbiter.activate(Interaction::QuickTweakNode, {Interaction::Tool, Scoping});

    if (hasShape && !applyInputMode) arbiter.setAwake(ShapeQuickTune);
    // The press that the interface or a handle took under a developer window starts neither.
    if (developerWindow) took = false;

    if (!arbiter.isRunning(Camera) && input.isDown(In::CameraModifier)) arbiter.activate(Camera, {Scoping});
    if (!input.isDown(In::CameraModifier)) arbiter.end(Camera);

    if (scrubStarts) arbiter.activate(Interaction::ScrubBrushParams, {Interaction::Tool, SupportTool});
    if (arbiter.isRunning(Interaction::ScrubBrushParams) && !input.isDown(In::PrimaryAction))
        arbiter.end(Interaction::ScrubBrushParams);
    if (arbiter.isRunning(Interaction::QuickTweakNode) && !input.isDown(In::QuickTweakNode))
        arbiter.end(Interaction::QuickTweakNode);

    if (took) {
        InteractionSet beside{ColorSample, Interaction::DepthSample, ResolutionSample};
        if (interfacePointer) beside = beside | InteractionSet{UndoRedo};
        if (applyInputMode) beside = beside | InteractionSet{Interaction::Tool, Gizmo};
        startPrimaryPress(arbiter, beside);
    }
    if (!primaryHeld) endPrimaryPress(arbiter);

    if (tool && arbiter.isToolActiveFor(toolOwner)) {
        const InteractionQuery query = tool->queryInteraction(coordinator->toolShared(), input);
        if (query.started) arbiter.activate(Interaction::Tool, query.allows);
        if (query.released) arbiter.end(Interaction::Tool);
        if (hasShape && !applyInputMode) {
            if (input.wasPressed(In::Resize, true)) arbiter.activate(ShapeQuickTune, {Interaction::Tool});
            if (input.wasReleased(In::Resize)) arbiter.end(ShapeQuickTune);
        }
    }

    if (input.wasPressed(In::ScopeModifier, true)) arbiter.activate(Scoping, {UndoRedo});
    if (input.wasReleased(In::ScopeModifier)) arbiter.end(Scoping);
    if (input.wasReleased(In::WorkingPlaneCenterAndOrbit)) arbiter.end(WorkingPlane);

    if (arbiter.isRunning(Palette)) {
        if (!input.isDown(In::OpenPalette)) arbiter.end(Palette);
    } else if (arbiter.isActive(Palette) && input.wasPressed(In::OpenPalette, true)) {
        constexpr InteractionSet kBesidePalette{Interface, ColorSample, SupportTool};
        arbiter.activate(Palette, applyInputMode ? kBesidePalette | InteractionSet{Interaction::Tool} : kBesidePalette);
    }

    if (arbiter.isRunning(ColorPicker) &&
        (input.isDown(In::PointerInputInUse) || arbiter.secondsSinceStart(ColorPicker) > kColorPickerSeconds))
        arbiter.end(ColorPicker);

    for (const auto& [sampler, signal] : kSamplers) {
        if (!arbiter.isRunning(sampler) && g_signals.isSet(signal)) {
            arbiter.activate(sampler, {});
            if (sampler == ColorSample) arbiter.end(Palette);
        }
        if (arbiter.isRunning(sampler) && input.wasPressed(In::PrimaryAction)) arbiter.end(sampler);
    }

    // The support controller's trigger moves the tool's tip while it reaches it, and otherwise holds the support tool.
    const bool gripPossible = coordinator && arbitrateGripAdjust(arbiter, input, coordinator->toolShared());
    // The support tool is held with Shift, or the support controller's trigger, and runs beside the stroke that it
    // smooths.
    constexpr InteractionSet kBesideSupport{Interface, Interaction::Tool, Interaction::ScrubBrushParams,
                                            Palette,   UndoRedo,          LightingNavigation};
    if (!gripPossible && arbiter.isActive(SupportTool) && !arbiter.isRunning(SupportTool) && !isMoveTool) {
        const bool pressed = spatial ? !applyInputMode && input.wasPressed(In::SupportTool3D, true)
                                     : input.wasPressed(In::SupportTool2D);
        if (pressed) arbiter.activate(SupportTool, kBesideSupport);
    }
    if (arbiter.isRunning(SupportTool) && !arbiter.isRunning(Interaction::Tool) && !input.isDown(In::SupportTool2D) &&
        !input.isDown(In::SupportTool3D))
        arbiter.end(SupportTool);
}

} // namespace zq

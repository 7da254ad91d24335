#include "editor/host/Core.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"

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

void Core::updateInteractions() {
    InteractionArbiter& arbiter = m_services.arbiter;
    InputBinder& input = m_services.input;

    for (const Interaction interaction : kAlwaysPossible)
        arbiter.setAwake(interaction);
    if (input.isDown(In::ScrubBrushParams)) arbiter.setAwake(Interaction::ScrubBrushParams);
    if (input.isDown(In::QuickTweakNode)) arbiter.setAwake(Interaction::QuickTweakNode);

    const bool shiftHeld = input.isDown(In::ShiftModifier);
    const bool secondaryPressed = input.wasPressed(In::SecondaryActionDesktop);
    if (arbiter.isActive(LightingNavigation) && shiftHeld && secondaryPressed) arbiter.activate(LightingNavigation, {});
    if (arbiter.isRunning(LightingNavigation) && !(shiftHeld && input.isDown(In::SecondaryActionDesktop)))
        arbiter.end(LightingNavigation);

    if (!arbiter.isRunning(Camera) && input.isDown(In::CameraModifier)) arbiter.activate(Camera, {Scoping});
    if (!input.isDown(In::CameraModifier)) arbiter.end(Camera);

    if (arbiter.isRunning(Interaction::ScrubBrushParams) && !input.isDown(In::PrimaryAction))
        arbiter.end(Interaction::ScrubBrushParams);
    if (arbiter.isRunning(Interaction::QuickTweakNode) && !input.isDown(In::QuickTweakNode))
        arbiter.end(Interaction::QuickTweakNode);

    if (input.wasPressed(In::ScopeModifier)) arbiter.activate(Scoping, {UndoRedo});
    if (input.wasReleased(In::ScopeModifier)) arbiter.end(Scoping);
    if (input.wasReleased(In::WorkingPlaneCenterAndOrbit)) arbiter.end(WorkingPlane);

    if (arbiter.isRunning(Palette)) {
        if (!input.isDown(In::OpenPalette)) arbiter.end(Palette);
    } else if (arbiter.isActive(Palette) && input.wasPressed(In::OpenPalette)) {
        arbiter.activate(Palette, {Interface, ColorSample, SupportTool});
    }

    if (arbiter.isRunning(ColorPicker) &&
        (input.isDown(In::PointerInputInUse) || arbiter.secondsSinceStart(ColorPicker) > kColorPickerSeconds))
        arbiter.end(ColorPicker);

    for (const auto& [sampler, signal] : kSamplers) {
        if (!arbiter.isRunning(sampler) && g_signals.isSet(signal)) {
            arbiter.activate(sampler, {});
            if (sampler == ColorSample) arbiter.end(Palette);
        } else if (arbiter.isRunning(sampler) && input.wasPressed(In::PrimaryAction)) {
            arbiter.end(sampler);
        }
    }
}

} // namespace zq

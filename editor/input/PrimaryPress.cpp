/*
 * Runs the three interactions that a primary press can start from one shared list, so that the set
 * that starts is also the set that ends.
 */
#include "editor/input/PrimaryPress.h"

namespace zq {
namespace {

constexpr Interaction kStartedByThePress[] = {Interaction::Interface, Interaction::Handles, Interaction::Gizmo};

} // namespace

bool takePrimaryPress(const InteractionArbiter& arbiter, InputBinder& input) {
    if (arbiter.isRunning(Interaction::Handles)) return false;
    // Read before the call below takes the press, so that it tells only of an earlier taker.
    const bool takenByInterface = input.state(NamedInput::PrimaryAction).taken;
    return input.wasPressed(NamedInput::PrimaryAction, true) || takenByInterface;
}

void startPrimaryPress(InteractionArbiter& arbiter, InteractionSet allows) {
    for (const Interaction interaction : kStartedByThePress)
        arbiter.activate(interaction, allows);
}

void endPrimaryPress(InteractionArbiter& arbiter) {
    for (const Interaction interaction : kStartedByThePress)
        arbiter.end(interaction);
}

} // namespace zq

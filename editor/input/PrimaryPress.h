#pragma once

#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"

// One press of the primary button goes to the interface, the handles or the gizmo before anyone else sees it; the three
// start together from it and end together when it is let go.

namespace zq {

/// Takes this frame's press of the primary button and tells whether there was one, counting a press that the interface
/// took in its own update. A drag of a handle keeps the button: while Handles runs nothing is taken.
bool takePrimaryPress(const InteractionArbiter& arbiter, InputBinder& input);

/// Starts Interface, Handles and Gizmo, in that order, each letting `allows` run beside it; only those that are ready
/// start, and the first to start blocks those after it unless `allows` lets them run.
void startPrimaryPress(InteractionArbiter& arbiter, InteractionSet allows);
/// Ends all three: the button is up.
void endPrimaryPress(InteractionArbiter& arbiter);

} // namespace zq

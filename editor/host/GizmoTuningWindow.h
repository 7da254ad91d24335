#pragma once

namespace zq {

/// The developer window "Gizmo": the gizmo's sizes, thresholds and colours, live, with loading and saving of its file
/// and the switch that shows the handles' hit zones.
void guiGizmoTuning();

} // namespace zq

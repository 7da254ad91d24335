#pragma once

namespace zq {

class ControllerModels;

/// The "XR Control and Tooltips" developer window: the controllers' tint, the labels' scale, and a log of the first
/// model's materials.
void drawXrControllerDebugPanel(ControllerModels& controllers);

} // namespace zq

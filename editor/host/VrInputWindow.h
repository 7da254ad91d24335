#pragma once

namespace zq {

/// The "VR Util Input" developer window: what the headset's input sync read of each hand, the controllers' grip and
/// palm offsets to tune, and the scale of the controllers' button labels. Says so when no headset is in use.
void drawVrInputWindow();

} // namespace zq

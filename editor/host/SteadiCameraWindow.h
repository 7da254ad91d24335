#pragma once

namespace zq {

/// The "SteadiCamera" developer window: how the desktop's calm camera follows the headset.
void guiSteadiCamera();

} // namespace zq

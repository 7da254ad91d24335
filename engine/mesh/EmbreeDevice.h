#pragma once

#include <embree3/rtcore.h>

namespace morvane {

/// The process's one Embree device, made at the first call. Never released: meshes may be destroyed while the process
/// ends.
RTCDevice embreeDevice();

} // namespace morvane

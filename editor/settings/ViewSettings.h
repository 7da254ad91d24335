#pragma once

// How the scene is shown.

#include "engine/core/EnumTable.h"
#include "engine/math/Vec.h"
#include "engine/reflect/Property.h"

namespace zq {

enum class GridDisplay : int32_t { None, OriginOnly, InfiniteGrid };
MORVANE_ENUM_NAMES(GridDisplay, "None", "OriginOnly", "InfiniteGrid");

} // namespace zq

namespace morvane::settings {

extern UserProperty<bool> defaultToPerspective;
extern UserProperty<float> defaultFovDegY;
extern UserProperty<zq::GridDisplay> gridDisplayType;
extern UserProperty<bool> deEmphasizeOutOfScope;
extern UserProperty<bool> useSmoothShading;

extern UserProperty<bool> enableAmbientOcclusion;
/// Takes the place of the other while the headset renders.
extern UserProperty<bool> enableAmbientOcclusionInVR;
extern UserProperty<float> ambientOcclusionRadius;

extern UserProperty<bool> enableRaytrace;
extern UserProperty<bool> useCustomRenderResolution;
/// In pixels.
extern UserProperty<Vec2i> renderOutputResolution;

} // namespace morvane::settings

#pragma once

#include "engine/reflect/RTTIObject.h"

namespace morvane {

/// The level-set debugger's choices as a reflected record, under the stored name "LevelSetDebuggerState". The
/// debugger window keeps its own copy with the same defaults.
class LevelSetDebuggerState final : public RTTIObject {
    MORVANE_RTTI_OBJECT(LevelSetDebuggerState, RTTIObject);

    bool active = false;
    /// "Normals", "Gradient Norm", "Gradient Norm Errors", "Isovalues", "Isovalues (smoothed)".
    int32_t visualizationMode = 3;
    /// None, black, white.
    int32_t gridMode = 1;
    int32_t isocontoursMode = 0;
    int32_t printMode = 0;
    /// Light, dark.
    int32_t colorScheme = 0;
    /// Across z, across y, across x, all three.
    int32_t planeSlice = 1;
    /// In voxels.
    int32_t offsetZ = 0;
    int32_t minX = -512;
    int32_t maxX = 512;
    int32_t minY = -512;
    int32_t maxY = 512;
};

} // namespace morvane

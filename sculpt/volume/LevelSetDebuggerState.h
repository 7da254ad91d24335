#pragma once

#include "engine/reflect/RTTIObject.h"

#include <cstdint>

namespace morvane {

/// What the level-set debugger's slices show, as the developer sets it.
struct LevelSetDebuggerSettings {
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
    /// In voxels: the block times 8 plus the voxel within it.
    int32_t offsetZ = 0;
    int32_t minX = -512;
    int32_t maxX = 512;
    int32_t minY = -512;
    int32_t maxY = 512;
};

/// The debugger's settings as a reflected record, stored as "LevelSetDebuggerState". The debugger window keeps its own
/// copy of the settings.
class LevelSetDebuggerState final : public RTTIObject, public LevelSetDebuggerSettings {
    MORVANE_RTTI_OBJECT(LevelSetDebuggerState, RTTIObject);

    bool active = false;
};

} // namespace morvane

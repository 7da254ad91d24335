#pragma once

#include "engine/reflect/RTTIObject.h"

// The import options that mesh files of archive versions 1013 to 1020 carry before their sub-meshes. They steered a
// conversion that no longer runs: the reader takes them in and lets them go.
namespace morvane {

/// How close two vertices had to be to be welded into one.
struct MeshMungerWeldOptions : RTTIStruct {
    MORVANE_RTTI_STRUCT(MeshMungerWeldOptions, RTTIStruct);

    float positionTolerance = 1e-6f;
    /// One step of a 14-bit texture coordinate.
    float uvTolerance = 0x1p-14f;
    float normalToleranceRadians = 0.001f;
    float tangentToleranceRadians = 0.001f;
};

struct MeshMungerOptions : RTTIStruct {
    MORVANE_RTTI_STRUCT(MeshMungerOptions, RTTIStruct);

    bool normalize = false;
    bool positionOnly = false;
    float importScalar = 1.0f;
};

struct MeshOptions : MeshMungerOptions {
    MORVANE_RTTI_STRUCT(MeshOptions, MeshMungerOptions);

    MeshMungerWeldOptions weldOptions;
    bool mergeSubsets = true;
};

} // namespace morvane

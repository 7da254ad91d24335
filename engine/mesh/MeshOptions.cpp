/*
 * Registers the option fields under the names that stored blocks use, so that an archive reader
 * can step through such a block entry by entry.
 */
#include "engine/mesh/MeshOptions.h"

#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

MORVANE_REFLECT(MeshMungerWeldOptions, "MeshMungerWeldOptions") {
    // Stored entries are matched by these strings: a block holding "weldTolerance" instead makes
    // the whole file unreadable.
    type.value("positionTolerance", &MeshMungerWeldOptions::positionTolerance);
    type.value("uvTolerance", &MeshMungerWeldOptions::uvTolerance);
    type.value("normalToleranceRadians", &MeshMungerWeldOptions::normalToleranceRadians);
    type.value("tangentToleranceRadians", &MeshMungerWeldOptions::tangentToleranceRadians);
}

MORVANE_REFLECT(MeshMungerOptions, "MeshMungerOptions") {
    type.value("normalize", &MeshMungerOptions::normalize);
    type.value("positionOnly", &MeshMungerOptions::positionOnly);
    type.value("importScalar", &MeshMungerOptions::importScalar);
}

MORVANE_REFLECT(MeshOptions, "MeshOptions") {
    type.value("weldOptions", &MeshOptions::weldOptions);
    type.value("mergeSubsets", &MeshOptions::mergeSubsets);
}

} // namespace morvane

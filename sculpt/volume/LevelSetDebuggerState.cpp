/*
 * Registers the debugger's settings with the reflection system, each under its own string. The
 * strings are independent of the member names, so a member can be renamed without changing them.
 */
#include "sculpt/volume/LevelSetDebuggerState.h"

#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

MORVANE_REFLECT(LevelSetDebuggerState, "LevelSetDebuggerState") {
    using Settings = LevelSetDebuggerSettings;
    // Only this field belongs to the class itself; the others come from its settings base.
    type.value("Active", &LevelSetDebuggerState::active);
    type.value("VisualizationMode", &Settings::visualizationMode);
    type.value("GridMode", &Settings::gridMode);
    type.value("IsocontoursMode", &Settings::isocontoursMode);
    type.value("PrintMode", &Settings::printMode);
    type.value("ColorScheme", &Settings::colorScheme);
    type.value("PlaneSlice", &Settings::planeSlice);
    type.value("OffsetZ", &Settings::offsetZ);
    type.value("MinX", &Settings::minX);
    type.value("MaxX", &Settings::maxX);
    type.value("MinY", &Settings::minY);
    type.value("MaxY", &Settings::maxY).flags(AttributeFlag::Component);
}

} // namespace morvane

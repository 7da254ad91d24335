#include "sculpt/volume/LevelSetDebuggerState.h"

#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

MORVANE_REFLECT(LevelSetDebuggerState, "LevelSetDebuggerState") {
    using Self = LevelSetDebuggerState;
    type.value("Active", &Self::active);
    type.value("VisualizationMode", &Self::visualizationMode);
    type.value("GridMode", &Self::gridMode);
    type.value("IsocontoursMode", &Self::isocontoursMode);
    type.value("PrintMode", &Self::printMode);
    type.value("ColorScheme", &Self::colorScheme);
    type.value("PlaneSlice", &Self::planeSlice);
    type.value("OffsetZ", &Self::offsetZ);
    type.value("MinX", &Self::minX);
    type.value("MaxX", &Self::maxX);
    type.value("MinY", &Self::minY);
    type.value("MaxY", &Self::maxY).flags(AttributeFlag::Component);
}

} // namespace morvane

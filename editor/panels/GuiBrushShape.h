#pragma once

#include <optional>
#include <string>

#include "engine/analytics/Event.h"

namespace zq {

class BrushState;
class ToolShared;

/// The palette of the brush's primitives, four to a row. A click on a shape makes it the brush, keeping the size; a
/// second click on the chosen one gives it its default parameters, size included. True when a shape was clicked.
bool guiBrushPrimitives(BrushState& brush);

/// With `tabs`, the tabs of the brush's formats, primitives and stamps; then the palette of the format shown. A stamp
/// picked in the browser becomes the brush's shape, and a primitive picked after it leaves no stamp selected.
void _guiBrushFormat(BrushState& brush, ToolShared& shared, bool tabs);

/// The event of the user picking a brush of the kind `brushType`: "primitive", "staticStamp" or "parametricStamp".
morvane::analytics::Event makeBrushSelectEvent(std::optional<std::string> brushType);
/// Reports a finished edit of the brush's shape of the kind `brushType`, named as for a pick.
void sendBrushEditEvent(const char* brushType);

/// The brush's size across, from 1/256 to 2 scene units, as a slider.
void _guiShapeSize(BrushState& brush);

} // namespace zq

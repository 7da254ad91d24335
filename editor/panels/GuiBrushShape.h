#pragma once

namespace zq {

class BrushState;

/// The palette of the brush's primitives, four to a row. A click on a shape makes it the brush, keeping the size; a
/// second click on the chosen one gives it its default parameters, size included.
void guiBrushPrimitives(BrushState& brush);

/// The brush's size across, from 1/256 to 2 scene units, as a slider.
void guiShapeSize(BrushState& brush);

} // namespace zq

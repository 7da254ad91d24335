#pragma once

#include <string_view>
#include <vector>

#include "engine/math/Vec.h"

namespace morvane::icons {

/// A quadratic Bézier curve. A line has its control point halfway.
struct Curve {
    Vec2 from, control, to;
};

/// Each curve starts where the one before it ends.
using Contour = std::vector<Curve>;

/// The sub-paths of an SVG path's "d" attribute. Throws std::runtime_error on malformed data.
std::vector<Contour> parseSvgPath(std::string_view data);

/// Adds a line back to the start where one is missing.
void close(Contour& contour);

/// The closed borders of a line of this width along the contours, with round ends and joins. Fill them as non-zero.
std::vector<Contour> stroke(const std::vector<Contour>& contours, float width);

} // namespace morvane::icons

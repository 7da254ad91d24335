#pragma once

#include "generators/icons/outlines/IconOutlines.h"

namespace morvane::icons {

/// Contours that fill as the layer does under the non-zero rule, and mostly run counter-clockwise.
std::vector<Contour> nonZeroContours(const Layer& layer);

/// The icon in one colour: its strongest layers together, under the non-zero rule.
std::vector<Contour> silhouette(const IconOutline& icon);

} // namespace morvane::icons

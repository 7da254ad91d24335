#pragma once

#include <string>

#include "generators/icons/outlines/Contour.h"

namespace morvane::icons {

/// Closed contours in the unit square, with y up, that are filled together.
struct Layer {
    std::vector<Contour> contours;
    float opacity = 1;
    /// Otherwise the rule is non-zero.
    bool evenOdd = false;
};

struct IconOutline {
    std::string name;
    /// In drawing order.
    std::vector<Layer> layers;
};

/// Every icon, in the order of the albums' slots. Throws std::runtime_error when one cannot be read.
std::vector<IconOutline> loadIconOutlines();

} // namespace morvane::icons

#pragma once

#include <cstdint>
#include <vector>

#include "generators/shape_catalogue/families/ShapeFamilies.h"

namespace morvane::catalogue {

/// A design of chair or table that neither the catalogue nor the encoder's training holds, made by a generator of
/// its own, so that the check of the catalogue measures how the search meets shapes it has never seen.
struct HeldOutDesign {
    const char* name;   ///< "club armchair"
    const char* folder; ///< the catalogue family it must find first: "chairs" or "tables"
    GeneratedShape (*make)(uint32_t seed);
};

const std::vector<HeldOutDesign>& heldOutDesigns();

} // namespace morvane::catalogue

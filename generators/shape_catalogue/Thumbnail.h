#pragma once

#include "engine/image/Image.h"
#include "generators/shape_catalogue/families/ShapeFamilies.h"

namespace morvane::catalogue {

/// A square picture of the object, sphere-traced on the processor from the front, to the right and above, with one
/// light and a floor of shade below.
Image renderThumbnail(const GeneratedShape& shape, uint32_t size);

} // namespace morvane::catalogue

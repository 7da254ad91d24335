#pragma once

#include <memory>
#include <string>

#include "libs/usd/Layer.h"

namespace usd::test {

/// A layer that holds an attribute of every value type, scalar and array, with metadata, time samples and layer
/// metadata, built in code; `valueLayerText` is the same layer written by hand as `.usda`, for independent readers.
std::shared_ptr<Layer> valueLayer();
std::string valueLayerText();

/// A layer of composition arcs, list ops, variants, relationships and connections, built in code, and the same layer
/// written by hand. It names "arcs-ref.usda", "arcs-sub.usda" and "arcs-payload.usda", whose texts follow.
std::shared_ptr<Layer> arcLayer();
std::string arcLayerText();
std::string arcReferencedText();
std::string arcSublayerText();
std::string arcPayloadText();

} // namespace usd::test

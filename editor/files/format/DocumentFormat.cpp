/*
 * Builds the names of numbered subfiles and works out, from the nodes in a checkpoint, the lowest
 * schema that a reader of the document must know.
 */
#include "editor/files/format/DocumentFormat.h"

#include <fmt/format.h>

namespace zq {
namespace {

constexpr int kEarliestReaderSchema = 17;
constexpr int kPrimitiveReaderSchema = 18;
constexpr int kSplitBlendReaderSchema = 20;

bool hasSplitBlend(const CsgParams& params) {
    const bool splits = params.op == CsgOperation::InsetCut || params.op == CsgOperation::Groove;
    // A NaN differs from everything, itself included.
    return splits && !(params.innerBlendingRadius == params.outerBlendingRadius);
}

} // namespace

std::string layerSubfileName(uint32_t form) {
    return fmt::format("{}.morvane", form);
}

std::string usdModelSubfileName(uint32_t model) {
    return fmt::format("{}.usdz", model);
}

std::string meshModelSubfileName(uint32_t model) {
    return fmt::format("{}.binmesh", model);
}

std::string refArtSubfileName(int32_t id, std::string_view extension) {
    return fmt::format("refart{}{}", id, extension);
}

int NodeGraphCheckpoint::requiredSchema() const {
    int required = kEarliestReaderSchema;
    for (uint32_t slot = 0; slot < count(); ++slot) {
        if (items[slot].isFree()) continue;
        // Nothing asks for more than 20, so the search ends here. A `Groove` with radii 1 and 2
        // gives 20; with 2 and 2 its type decides.
        if (hasSplitBlend(csgParams[slot])) return kSplitBlendReaderSchema;
        const NodeType type = items[slot].type;
        // No return here: a later slot may still need 20.
        if (type == NodeType::Primitive || type == NodeType::DynamicCsgTree) required = kPrimitiveReaderSchema;
    }
    return required;
}

} // namespace zq

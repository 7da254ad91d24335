#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/reflect/RTTIObject.h"

namespace morvane {

class File;

/// The start of a file in the processed cache, as little-endian words. Reading checks neither version nor hashes.
struct ProcessedAssetHeader : RTTIStruct {
    MORVANE_RTTI_STRUCT(ProcessedAssetHeader, RTTIStruct);

    uint32_t fourCC = 0;
    uint32_t version = 0;
    uint32_t srcHash = 0;
    uint32_t dataHash = 0;
    uint32_t offsetToData = 0; ///< From the start of the file.
    uint32_t sizeofData = 0;
};

struct ProcessedAsset {
    ProcessedAssetHeader header;
    std::vector<std::byte> payload;
};

/// Nothing for a file of another kind, or one that ends early.
std::optional<ProcessedAsset> readProcessedAsset(File& file);

} // namespace morvane

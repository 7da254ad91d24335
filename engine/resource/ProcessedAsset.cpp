/*
 * Reads a cached asset from a file: first a header of fixed size, then the payload that the header
 * locates.
 */
#include "engine/resource/ProcessedAsset.h"

#include <array>
#include <bit>

#include "engine/core/File.h"
#include "engine/reflect/RTTIBuilder.h"

namespace morvane {

namespace {

// The file's bytes are read straight into the struct, so its size and the machine's byte order
// must match the file's.
static_assert(sizeof(ProcessedAssetHeader) == 24 && std::endian::native == std::endian::little);
constexpr auto kFourCC = std::bit_cast<uint32_t>(std::array{'O', 'P', 'A', 'A'});

} // namespace

MORVANE_REFLECT(ProcessedAssetHeader, "ProcessedAssetHeader") {
    type.value("fourCC", &ProcessedAssetHeader::fourCC);
    type.value("version", &ProcessedAssetHeader::version);
    type.value("srcHash", &ProcessedAssetHeader::srcHash);
    type.value("dataHash", &ProcessedAssetHeader::dataHash);
    type.value("offsetToData", &ProcessedAssetHeader::offsetToData);
    type.value("sizeofData", &ProcessedAssetHeader::sizeofData);
}

std::optional<ProcessedAsset> readProcessedAsset(File& file) {
    ProcessedAsset asset;
    ProcessedAssetHeader& header = asset.header;
    if (!file.readExactly(std::as_writable_bytes(std::span(&header, 1))) || header.fourCC != kFourCC) {
        return std::nullopt;
    }
    // The sum is made in 64 bits, where two 32-bit values cannot wrap. Checking before the resize
    // keeps a damaged size from asking for more memory than the file has bytes.
    if (int64_t{header.offsetToData} + header.sizeofData > file.size()) return std::nullopt;

    asset.payload.resize(header.sizeofData);
    if (!file.seek(SeekOrigin::Begin, header.offsetToData) || !file.readExactly(asset.payload)) return std::nullopt;
    return asset;
}

} // namespace morvane

/*
 * Saves a sculpt layer as a layer file in two stages. On the calling thread, planLayer numbers the
 * blocks across the document and decides which are stored and which repeat an earlier one. A task
 * on the executor then gathers, packs and writes from that plan, without touching the SaveContext.
 * The context carries numbers, records and content hashes from layer to layer, so layers must be
 * planned one after another in the order of the document, all with the same pools.
 */
#include "sculpt/volume/file/LayerFileWriter.h"

#include <algorithm>

#include <xxhash.h>

#include "engine/core/File.h"
#include "engine/core/async/ParallelFor.h"
#include "sculpt/volume/file/CompressedSection.h"
#include "sculpt/volume/file/LayerFileFormat.h"

namespace morvane {
namespace {

/// Half a megabyte of distances, which stays in the cache between gathering and packing.
constexpr size_t kBlocksPerPiece = 256;
/// In `SaveContext::blockNumbers`, while a layer is planned: the record is new and will get a number.
constexpr uint32_t kAwaitingNumber = kNoElement - 1;

/// The blocks of one layer in the order of the file.
struct LayerPlan {
    struct StoredBlock {
        size_t position;
        PoolIndex record;
    };

    BlockMap blocks;
    LayerFileHeader header;
    std::vector<BlockKey> keys;
    std::vector<uint32_t> references;
    /// The blocks that are not references.
    std::vector<StoredBlock> stored;
};

// Each part is hashed with the hash so far as its seed, so distances, range and colours all count.
// Equal hashes only suggest equal blocks: numberRecords compares the contents before it shares a
// number.
uint64_t contentHash(const SDFBlockReadPtr& block) {
    uint64_t hash = block.distanceData() ? XXH64(block.distanceData(), sizeof(IsoBlock), 0) : 0;
    hash = XXH64(&block.range(), sizeof(DistanceRange), hash);
    if (block.colorData()) hash = XXH64(block.colorData(), sizeof(ColorBlock), hash);
    // The map cannot store a key with all bits set.
    return (hash + block.contents().hasCompressedColor) >> 1;
}

/// The records that the document has not seen, in the order of their first use.
std::vector<PoolIndex> findNewRecords(const std::vector<PoolIndex>& records, SaveContext& context) {
    std::vector<PoolIndex> newRecords;
    for (const PoolIndex record : records) {
        if (record >= context.blockNumbers.size()) context.blockNumbers.resize(record + 1, kNoElement);
        if (context.blockNumbers[record] != kNoElement) continue;
        // Marked at once, so that a second use in the same layer does not list the record again:
        // records 7, 9, 7 give 7, 9. numberRecords replaces the mark.
        context.blockNumbers[record] = kAwaitingNumber;
        newRecords.push_back(record);
    }
    return newRecords;
}

/// Gives each new record the next number, or that of an equal block.
void numberRecords(const std::vector<PoolIndex>& records, const SculptAllocator& pools, SaveContext& context,
                   BlockSharing sharing) {
    std::vector<uint64_t> hashes(sharing == BlockSharing::ByContent ? records.size() : 0);
    parallelForRange(hashes.size(), [&](size_t index) { hashes[index] = contentHash(pools.view(records[index])); });

    for (size_t index = 0; index < records.size(); ++index) {
        const PoolIndex record = records[index];
        // writtenRecords[n] is the record that holds block n, so its size is the next free number.
        // This loop is not parallel, as numbers must follow the order of first use.
        const auto nextNumber = static_cast<uint32_t>(context.writtenRecords.size());
        uint32_t number = nextNumber;
        if (sharing == BlockSharing::ByContent) {
            if (const uint32_t* known = context.blocksByContent.find(hashes[index]); !known) {
                context.blocksByContent[hashes[index]] = nextNumber;
            } else if (pools.records()[record].equals(pools, pools.records()[context.writtenRecords[*known]])) {
                number = *known;
            }
        }
        context.blockNumbers[record] = number;
        if (number == nextNumber) context.writtenRecords.push_back(record);
    }
}

LayerPlan planLayer(const SculptState& state, SaveContext& context, BlockSharing sharing) {
    LayerPlan plan{
        .blocks = context.writtenVolumes.emplace_back(state.blocks),
        .header = {
            .version = kLayerHeaderVersion, .layerIndex = context.nextLayerIndex++, .resolution = state.resolution}};
    std::vector<PoolIndex> records;
    records.reserve(state.blocks.blockCount());
    plan.keys.reserve(state.blocks.blockCount());
    state.blocks.forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        // Blocks with an empty range get neither a key nor a number, so they leave no trace in the
        // file.
        if (block.range().isEmpty()) return;
        plan.keys.push_back(key);
        records.push_back(block.recordIndex());
    });

    const size_t firstNumber = context.writtenRecords.size();
    numberRecords(findNewRecords(records, context), state.blocks.pools(), context, sharing);
    for (size_t position = 0; position < records.size(); ++position) {
        const uint32_t number = context.blockNumbers[records[position]];
        // New numbers rise in the order of first use, so the first use of a new block meets
        // exactly the next number expected. With firstNumber 10, the numbers 10, 3, 11, 10 store
        // blocks 10 and 11 and leave references 3 and 10.
        if (number == firstNumber + plan.stored.size()) {
            plan.stored.push_back({position, records[position]});
        } else {
            plan.references.push_back(number);
        }
    }
    return plan;
}

/// Gathers the distances and colours of a run of blocks.
struct Payload {
    std::vector<float> distances;
    std::vector<StoredColor> colors;

    LayerBlockType append(const SDFBlockReadPtr& block) {
        if (block.range().isSolid() && block.contents().hasCompressedColor) return LayerBlockType::Solid;
        if (const IsoBlock* voxels = block.distanceData()) {
            distances.insert(distances.end(), voxels->begin(), voxels->end());
            return block.colorData() ? appendInsideColors(*voxels, *block.colorData()) : LayerBlockType::Surface;
        }
        distances.push_back(block.range().min);
        return block.colorData() ? appendAllColors(*block.colorData()) : LayerBlockType::Flat;
    }

private:
    LayerBlockType appendInsideColors(const IsoBlock& voxels, const ColorBlock& voxelColors) {
        ColorBlock inside;
        int count = 0;
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            // Writes each colour but moves on only past voxels at or below 0, so the colour of an
            // outside voxel is overwritten by the next. Distances 0.5, -1, 0 with colours a, b, c
            // leave b, c. The count never exceeds the voxel index, so the write stays within the
            // block.
            inside[count] = voxelColors[voxel] | kOpaqueBlack;
            count += voxels[voxel] <= 0;
        }
        const auto stored = std::span(inside).first(count);
        // With no voxel inside, both counts below are 0 and the block is stored with the one
        // colour black.
        const uint32_t first = stored.empty() ? kOpaqueBlack : stored.front();
        if (std::ranges::count(stored, first) == count) {
            colors.push_back(StoredColor::of(first));
            return LayerBlockType::SurfaceOneColor;
        }
        std::ranges::transform(stored, std::back_inserter(colors), StoredColor::of);
        return LayerBlockType::SurfaceInsideColors;
    }

    LayerBlockType appendAllColors(const ColorBlock& voxelColors) {
        // Only black is shortened here; a block of one other colour still stores a colour for each
        // voxel.
        if (std::ranges::all_of(voxelColors, [](uint32_t color) { return (color | kOpaqueBlack) == kOpaqueBlack; })) {
            colors.push_back({});
            return LayerBlockType::FlatOneColor;
        }
        std::ranges::transform(voxelColors, std::back_inserter(colors), StoredColor::of);
        return LayerBlockType::FlatAllColors;
    }
};

bool writeValues(File& file, const auto&... values) {
    return (file.writeAll(std::as_bytes(std::span(&values, 1))) && ...);
}

bool writeSections(File& file, const LayerPlan& plan) {
    // Positions that the loop below does not reach stay references. Each stored position belongs
    // to one piece, so the workers write different elements and need no lock.
    std::vector<LayerBlockType> types(plan.keys.size(), LayerBlockType::Reference);
    const size_t pieceCount = (plan.stored.size() + kBlocksPerPiece - 1) / kBlocksPerPiece;
    CompressedSection distances(pieceCount), colors(pieceCount);
    std::vector<Payload> scratch(parallelWorkerCount());
    parallelForRange(pieceCount, pieceCount, [&](size_t piece, uint32_t worker) {
        Payload& payload = scratch[worker];
        payload.distances.clear();
        payload.colors.clear();
        const size_t end = std::min((piece + 1) * kBlocksPerPiece, plan.stored.size());
        for (size_t index = piece * kBlocksPerPiece; index < end; ++index) {
            const auto& [position, record] = plan.stored[index];
            types[position] = payload.append(plan.blocks.pools().view(record));
        }
        distances[piece] = compressPiece(std::as_bytes(std::span(payload.distances)));
        colors[piece] = compressPiece(std::as_bytes(std::span(payload.colors)));
    });

    // Counted only after the loop, which fills in the types.
    const std::vector<SolidBlockPayload> solids(std::ranges::count(types, LayerBlockType::Solid));
    // An unused section still has to be written, as an entry of two zeros, because a reader tells
    // the sections apart only by their order.
    const CompressedSection noIntegerDistances;
    return writeSection(file, compressSection(types)) && writeSection(file, compressSection(plan.references)) &&
           writeSection(file, compressSection(plan.keys)) && writeSection(file, distances) &&
           writeSection(file, noIntegerDistances) && writeSection(file, noIntegerDistances) &&
           writeSection(file, colors) && writeSection(file, compressSection(solids));
}

} // namespace

Future<bool> saveSculptLevelSet(Executor& executor, std::unique_ptr<File> file, const SculptState& state,
                                SaveContext& context, BlockSharing sharing) {
    // The captures are evaluated here, so the context has advanced before the call returns, even
    // when there is no file. The task owns its plan and reads neither `state` nor `context`.
    return via(executor, [file = std::move(file), plan = planLayer(state, context, sharing)] {
        if (!file) return false;
        const uint64_t headerSize = sizeof plan.header;
        const bool written =
            writeValues(*file, kLayerFileMagic, kLayerFileVersion, headerSize, kLayerHeaderTag, plan.header) &&
            writeSections(*file, plan);
        // Closing comes first so that it also happens after a failed write; a failure of either
        // gives false.
        return file->close() && written;
    });
}

} // namespace morvane

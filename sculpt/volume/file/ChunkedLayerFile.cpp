/*
 * Reads one layer of a sculpt document from a byte stream into a `SculptLevelSet`. The version and
 * header are checked first, then a list of block types says how the sections after it are to be
 * consumed, each through a cursor that only moves forward. Blocks with data of their own become
 * pool records, decoded in parallel once a sequential pass has found where each one's data start.
 * Reference blocks reuse such a record by its number, which runs on across the layers through the
 * shared `LoadContext`, so layers must be read in order. The level set receives its blocks in one
 * call at the end, after every key and record has been accepted.
 */
#include "sculpt/volume/file/ChunkedLayerFile.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/file/CompressedSection.h"
#include "sculpt/volume/file/LayerFileFormat.h"
#include "sculpt/volume/file/LoadContext.h"

namespace morvane {
namespace {

using enum LayerBlockType;

/// The sections that follow the types.
struct Sections {
    SectionCursor<uint32_t> references;
    SectionCursor<BlockKey> keys;
    SectionCursor<uint32_t> packedCoordinates;
    SectionCursor<float> floats;
    SectionCursor<int16_t> distances16;
    SectionCursor<int8_t> distances8;
    SectionCursor<StoredColor> colors;
    SectionCursor<SolidBlockPayload> solids;

    // Reads the sections in the order in which they lie in the stream, so the calls must not be
    // rearranged. The counts are upper limits: a flat block, for example, takes one float and not
    // `kVoxelsPerBlock`. Shortfalls come to light later, when a cursor has nothing left to give.
    bool read(LayerByteStream& stream, uint32_t version, size_t blocks) {
        const size_t voxels = blocks * kVoxelsPerBlock;
        return references.read(stream, blocks) &&
               (version >= kFirstVersionWithKeys ? keys.read(stream, blocks)
                                                 : packedCoordinates.read(stream, blocks)) &&
               floats.read(stream, voxels) && distances16.read(stream, voxels) && distances8.read(stream, voxels) &&
               colors.read(stream, voxels) && solids.read(stream, blocks);
    }

    // Only one of the two key sections is read for a given version, so the other cursor yields
    // nothing and the choice needs no version here. Each call consumes a key; call it once per
    // block that stores one, in file order.
    std::optional<BlockKey> takeKey() {
        if (const uint32_t* packed = packedCoordinates.take()) return blockKeyOfPackedCoordinate(*packed);
        const BlockKey* key = keys.take();
        return key && isValidBlockKey(*key) ? std::optional(*key) : std::nullopt;
    }
};

/// A block that is not a reference, and where its data lie in the sections.
struct StoredBlock {
    LayerBlockType type;
    /// At most one of these three is set.
    const float* floats = nullptr;
    const int16_t* distances16 = nullptr;
    const int8_t* distances8 = nullptr;
    const StoredColor* colors = nullptr;
    // Stays 0 for a block without colours, and also for a `SurfaceInsideColors` block with no
    // voxel at or below zero. The latter still gets colour storage, filled with 0, and `colors`
    // stays null without being read.
    int colorCount = 0;

    bool isFlat() const { return type == Flat || type == FlatAllColors || type == FlatOneColor; }
    bool hasColors() const { return type != Surface && type != Solid && type != Flat; }

    /// Whether the record needs distances of its own: the voxels' distances are not all the same.
    bool hasDistances() const {
        // A surface block can be uniform too. It then gets no distance storage, and its value
        // survives only in the record's range.
        if (isFlat() || type == Solid) return false;
        const auto differ = [](const auto* values) {
            return std::any_of(values + 1, values + kVoxelsPerBlock, [&](auto v) { return !(v == values[0]); });
        };
        if (distances8) return differ(distances8);
        if (distances16) return differ(distances16);
        return differ(floats);
    }

    // Needs the pointers set by `locateDistances`. Integer distances were stored multiplied by
    // their scale, so they are divided by it here.
    void decodeDistances(IsoBlock& distances) const {
        const auto decode = [&](const auto* values, float scale) {
            std::transform(values, values + kVoxelsPerBlock, distances.begin(), [=](float v) { return v / scale; });
        };
        if (isFlat()) return distances.fill(*floats);
        if (distances8) return decode(distances8, kDistanceScale8);
        if (distances16) return decode(distances16, kDistanceScale16);
        std::copy_n(floats, kVoxelsPerBlock, distances.begin());
    }

    void decodeColors(const IsoBlock& distances, ColorBlock& decoded) const {
        if (type == SurfaceOneColor || type == FlatOneColor) return decoded.fill(colors->opaque());
        const StoredColor* next = colors;
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            // Colours are packed without gaps: for distances -1, 2, 0 the first and third voxels
            // take stored colours 0 and 1, and the second gets 0. The test must match the count in
            // `locateColors`, or `next` would run past the block's share.
            decoded[voxel] = type == FlatAllColors || distances[voxel] <= 0 ? next++->opaque() : 0;
        }
    }
};

std::optional<LayerFileHeader> readHeader(LayerByteStream& stream, uint32_t fileVersion, uint32_t expectedIndex) {
    // Files this old carry no header, so one is made up with the expected index and nothing is
    // consumed from the stream.
    if (fileVersion < kFirstVersionWithHeader)
        return LayerFileHeader{kLayerHeaderVersion, expectedIndex, kLegacyResolution};

    uint64_t size = 0;
    uint32_t tag = 0;
    if (!stream.read(size, tag) || tag != kLayerHeaderTag) return std::nullopt;
    const auto payload = stream.take(size);
    if (!payload) return std::nullopt;
    LayerFileHeader header;
    // The stored header may be shorter or longer than the struct; only the bytes common to both
    // are copied.
    std::memcpy(&header, payload->data(), std::min(sizeof header, payload->size()));

    if (header.version > kLayerHeaderVersion) {
        logSevere("Sculpt version too high: {} > {}", header.version, kLayerHeaderVersion);
        return std::nullopt;
    }
    if (header.layerIndex != expectedIndex) {
        // A document whose layer files were swapped, renamed or copied over one another is outside input: the
        // layer fails to read and the rest of the document opens.
        logSevere("Sculpt files must be read in order. Got {}, expected {}", header.layerIndex, expectedIndex);
        return std::nullopt;
    }
    return header;
}

bool locateDistances(std::span<StoredBlock> blocks, Sections& sections) {
    // The width of the surface distances is chosen once for the whole file, by which section holds
    // anything. Flat blocks take their single value from the floats whichever is chosen.
    const bool uses8 = !sections.distances8.rest().empty();
    const bool uses16 = !sections.distances16.rest().empty();
    // Runs in sequence because each block's data start where the previous block's ended.
    return std::ranges::all_of(blocks, [&](StoredBlock& block) -> bool {
        // `FlatOneColor` is the highest type known here; a larger value from the file fails the
        // layer.
        if (block.type > FlatOneColor) return false;
        // The payload is only required to be present; its contents are not used.
        if (block.type == Solid) return sections.solids.take();
        if (block.isFlat()) return block.floats = sections.floats.take();
        if (uses8) return block.distances8 = sections.distances8.take(kVoxelsPerBlock);
        if (uses16) return block.distances16 = sections.distances16.take(kVoxelsPerBlock);
        return block.floats = sections.floats.take(kVoxelsPerBlock);
    });
}

bool locateColors(std::span<StoredBlock> blocks, Sections& sections) {
    // Counting inside voxels means decoding the distances, so it is done in parallel, after
    // `locateDistances`. Handing out the colours must then go block by block.
    parallelFor(blocks, [](StoredBlock& block) {
        if (block.type == SurfaceInsideColors) {
            IsoBlock distances;
            block.decodeDistances(distances);
            block.colorCount = static_cast<int>(std::ranges::count_if(distances, [](float d) { return d <= 0; }));
        } else if (block.hasColors()) {
            block.colorCount = block.type == FlatAllColors ? kVoxelsPerBlock : 1;
        }
    });
    return std::ranges::all_of(blocks, [&](StoredBlock& block) {
        return block.colorCount == 0 || (block.colors = sections.colors.take(block.colorCount));
    });
}

/// Fills a record made with the block's storage; false for a distance that is not finite. The distances are decoded
/// straight into the record's storage.
bool decodeRecord(const StoredBlock& block, SculptAllocator& pools, PoolIndex index) {
    SDFBlock& record = pools.records()[index];
    IsoBlock flatDistances;
    // Without distance storage the values go to a local block, which is still needed for the
    // finite check, the colours and the range.
    IsoBlock& distances = record.isoBlock == kNoElement ? flatDistances : pools.isoBlocks()[record.isoBlock];
    block.decodeDistances(distances);
    if (!allFinite(distances)) return false;
    if (block.hasColors()) block.decodeColors(distances, pools.colorBlocks()[record.colorBlock]);
    record.range = DistanceRange::of(distances);
    return true;
}

/// The records of the blocks that are not references.
std::optional<std::vector<SharedRecord>> decodeRecords(std::span<const LayerBlockType> types, Sections& sections,
                                                       SculptAllocator& pools) {
    // References are left out, so an index here is the block's place among the file's own blocks,
    // as `stored` counts them in `readBlocks`.
    std::vector<StoredBlock> blocks;
    for (const LayerBlockType type : types) {
        if (type != Reference) blocks.push_back({type});
    }
    if (!locateDistances(blocks, sections) || !locateColors(blocks, sections)) return std::nullopt;

    // Every record but those of solid blocks is made at once, then filled in place.
    std::vector<SharedRecord> records(blocks.size());
    // Maps places in `storage` and `made` back to `blocks`. For the types Solid, Surface,
    // Reference, Flat, `blocks` holds three entries and `filled` is 1, 2, so `made[0]` ends up in
    // `records[1]`.
    std::vector<size_t> filled;
    for (size_t index = 0; index < blocks.size(); ++index) {
        if (blocks[index].type == Solid)
            records[index] = pools.createRecord(BlockContents::solid());
        else
            filled.push_back(index);
    }
    std::vector<RecordStorage> storage(filled.size());
    parallelForRange(filled.size(), [&](size_t index) {
        const StoredBlock& block = blocks[filled[index]];
        storage[index] = {.hasDistances = block.hasDistances(), .hasColors = block.hasColors()};
    });
    std::vector<SharedRecord> made = pools.createRecords(storage);
    // Bytes rather than `std::vector<bool>`, whose neighbouring bits share memory and could not be
    // written from several workers.
    std::vector<uint8_t> decoded(filled.size());
    parallelForRange(filled.size(), [&](size_t index) {
        // Must come before the move below, which takes the handle out of `made`.
        decoded[index] = decodeRecord(blocks[filled[index]], pools, made[index].index());
        records[filled[index]] = std::move(made[index]);
    });
    if (!std::ranges::all_of(decoded, [](uint8_t isDecoded) { return isDecoded != 0; })) return std::nullopt;
    return records;
}

/// Reads the sections after the types. `numbered` has room for the file's own blocks from `firstNumber` on.
bool readBlocks(SculptLevelSet& levelSet, LayerByteStream& stream, uint32_t version,
                std::span<const LayerBlockType> types, std::span<LoadContext::NumberedBlock> numbered,
                size_t firstNumber) {
    Sections sections;
    if (!sections.read(stream, version, types.size())) return false;
    const size_t keyless = version < kFirstVersionWithReferenceKeys ? std::ranges::count(types, Reference) : 0;
    // Fails before anything is decoded if keys are too few. In versions without reference keys, 10
    // types with 3 references need 7 stored keys.
    if (sections.keys.rest().size() + sections.packedCoordinates.rest().size() + keyless < types.size()) return false;
    const auto records = decodeRecords(types, sections, levelSet.pools());
    if (!records) return false;

    std::vector<BlockKey> keys;
    std::vector<PoolIndex> blockRecords;
    keys.reserve(types.size());
    blockRecords.reserve(types.size());
    size_t stored = 0;
    for (const LayerBlockType type : types) {
        if (type == Reference) {
            const uint32_t* number = sections.references.take();
            // A number may point to an earlier layer or to an earlier block of this file. The
            // record is null for a block further on, or for one whose layer failed after it was
            // counted.
            if (!number || *number >= numbered.size() || !numbered[*number].record) return false;
            const auto key = version >= kFirstVersionWithReferenceKeys ? sections.takeKey() : numbered[*number].key;
            if (!key) return false;
            keys.push_back(*key);
            blockRecords.push_back(numbered[*number].record.index());
        } else {
            const auto key = sections.takeKey();
            if (!key) return false;
            keys.push_back(*key);
            blockRecords.push_back((*records)[stored].index());
            // With `firstNumber` 5, the file's second own block gets number 6. When the numbering
            // was lost no room was added, so `firstNumber` equals the size and nothing is stored.
            if (firstNumber < numbered.size()) numbered[firstNumber + stored] = {(*records)[stored], *key};
            ++stored;
        }
    }
    // The records stay shared by `records` and `numbered` until the blocks share them too.
    levelSet.setBlocks(keys, blockRecords);
    return true;
}

} // namespace

bool readSculptLayerChunks(SculptLevelSet& levelSet, LayerByteStream& stream, LoadContext& context) {
    // Until this file's blocks have been counted, a failure leaves the numbers of all later blocks unknown.
    const bool wasNumberingLost = std::exchange(context.numberingLost, true);

    uint32_t version = 0;
    if (!stream.read(version) || version == 0) {
        logSevere("Sculpt version too low: {}", version);
        return false;
    }
    const auto header = readHeader(stream, version, context.layersRead);
    if (!header) return false;
    ++context.layersRead;

    // Blocks have distinct keys, which no compression packs into less than a byte each.
    SectionCursor<LayerBlockType> types;
    if (!types.read(stream, stream.rest().size())) return false;
    const size_t firstNumber = context.blocks.size();
    if (!wasNumberingLost) {
        // With 10 blocks known and 8 types, 3 of them references, the list grows to 15. If this
        // layer fails later, its entries stay without records, and the numbers of the following
        // layers still hold.
        context.blocks.resize(firstNumber + types.rest().size() - std::ranges::count(types.rest(), Reference));
        context.numberingLost = false;
    }

    // Checked only after the blocks have been counted, so that a bad resolution does not cost
    // later layers their numbering.
    if (!std::isfinite(header->resolution) || header->resolution <= 0) return false;
    levelSet.setResolution(header->resolution);
    return readBlocks(levelSet, stream, version, types.rest(), context.blocks, firstNumber);
}

} // namespace morvane

#pragma once

// How programs find the blocks of a layer and read its distances. Twins: sculpt/render/SculptVolumeTables.h (the
// tables and the atlas), sculpt/volume/BlockKey.h (keys) and engine/core/containers/OpenAddressingMap.h (probing).

#include "sculpt/SculptRecords.inl"

// Slabs of the iso-block atlas that one program can reach: an eighth of a stage's samplers, so that the atlas leaves
// room for the other textures of a drawing program, and at most 32. The code that binds the atlas reads this number
// back from the slot that the programs register.
#if MAX_SAMPLERS_PER_STAGE >= 256
#define ISO_ATLAS_SLOTS 32
#elif MAX_SAMPLERS_PER_STAGE >= 128
#define ISO_ATLAS_SLOTS 16
#elif MAX_SAMPLERS_PER_STAGE >= 64
#define ISO_ATLAS_SLOTS 8
#else
#define ISO_ATLAS_SLOTS 4
#endif
// The colour atlas that the ray tracer reads has as many slabs within reach.
#define COLOR_ATLAS_SLOTS ISO_ATLAS_SLOTS

const uint kNoPoolElement = 0xFFFFFFFFu;
const uint64_t kEmptyHashKey = 0xFFFFFFFFFFFFFFFFul;
// The distances that R8 texels hold run over the narrow band, in voxels; beyond it a block reads as flat.
const float kNarrowBand = 2.0;
const float kOutsideDistance = kNarrowBand;
const int kBlockVoxels = 512;
// The bits of a block key that count blocks within its top-level node of 32 blocks a side.
const uint64_t kBlockInNodeBits = 31ul | (31ul << 17u) | (31ul << 34u);

// One record of the pool of blocks, by its position there.
struct SdfBlockEntry {
    float minDistance;
    float maxDistance; // Equal to the minimum for a flat block.
    uint isoBlock;     // kNoPoolElement for a flat block.
    uint colorBlock;
};

// The shape of every atlas slab, in blocks of 8 texels a side.
struct IsoAtlasLayout {
    uint blocksX;
    uint blocksY;
    uint blocksPerSlab;
    uint slabCount;
};

struct HashSlot {
    uint64_t key;
    uint value;
    uint unused;
};
// The blocks of one top-level node: their keys and the positions of their records.
%buffer_reference NodeBlockTable(scalar, align = 8) { uint capacity; uint unused; HashSlot slots[]; }

struct RootSlot {
    uint64_t key;
    uint64_t nodeTable; // The address of a NodeBlockTable.
};
%buffer_reference RootNodeTable(scalar, align = 8) { RootSlot slots[]; }

// The neighbour record of one ray-traced box: the record positions of the 27 blocks around the box's block, x fastest
// (kNoPoolElement for a block that the layer lacks), then that block's key in two words. Twin of
// `SculptGpuHeaps::kNeighbourRecordBytes`.
const uint kNeighbourWords = 32u;
const uint kNeighbourKeyWord = 27u;
%buffer_reference NeighbourWords(scalar, align = 16) { uint at[]; }

// The MurmurHash3 finaliser.
uint64_t mixKey(uint64_t key) {
    key ^= key >> 33u;
    key *= 0xff51afd7ed558ccdul;
    key ^= key >> 33u;
    key *= 0xc4ceb9fe1a85ec53ul;
    key ^= key >> 33u;
    return key;
}

uint homeSlot(uint64_t key, uint capacity) {
    return uint(mixKey(key)) & (capacity - 1u);
}

// Linear probing in Robin Hood order: the search ends at an empty slot, or at a resident that lies nearer to its own
// home than the key would.
uint findInNodeTable(NodeBlockTable table, uint64_t key) {
    uint capacity = table.capacity;
    if (capacity == 0u) return kNoPoolElement;
    uint slot = homeSlot(key, capacity);
    for (uint probes = 0u; probes < capacity; ++probes, slot = (slot + 1u) & (capacity - 1u)) {
        uint64_t resident = table.slots[slot].key;
        if (resident == kEmptyHashKey) break;
        if (resident == key) return table.slots[slot].value;
        if (probes > 0u && probes > ((slot - homeSlot(resident, capacity)) & (capacity - 1u))) break;
    }
    return kNoPoolElement;
}

uint64_t findNodeTable(uint64_t rootTable, uint capacity, uint64_t nodeKey) {
    if (rootTable == 0ul || capacity == 0u) return 0ul;
    RootNodeTable root = RootNodeTable(rootTable);
    uint slot = homeSlot(nodeKey, capacity);
    for (uint probes = 0u; probes < capacity; ++probes, slot = (slot + 1u) & (capacity - 1u)) {
        uint64_t resident = root.slots[slot].key;
        if (resident == kEmptyHashKey) break;
        if (resident == nodeKey) return root.slots[slot].nodeTable;
        if (probes > 0u && probes > ((slot - homeSlot(resident, capacity)) & (capacity - 1u))) break;
    }
    return 0ul;
}

// The position of the block's record in the pool, or kNoPoolElement for a block that the layer lacks.
uint findBlockRecord(uint64_t rootTable, uint rootCapacity, uint64_t blockKey) {
    uint64_t nodeTable = findNodeTable(rootTable, rootCapacity, blockKey & ~kBlockInNodeBits);
    return nodeTable == 0ul ? kNoPoolElement : findInNodeTable(NodeBlockTable(nodeTable), blockKey);
}

bool isInDomain(ivec3 voxel) {
    return all(greaterThanEqual(voxel, ivec3(-kDomainExtent))) && all(lessThan(voxel, ivec3(kDomainExtent)));
}

uint64_t blockKeyOf(ivec3 voxel) {
    uvec3 fields = uvec3((voxel + kDomainExtent) >> 3);
    return uint64_t(fields.x) | (uint64_t(fields.y) << kKeyFieldBits) | (uint64_t(fields.z) << (2u * kKeyFieldBits));
}

// n / d for a quotient below 2^21 and d above 0, through the floating-point unit: a device that runs lanes together
// on a processor divides integers one lane at a time. The rounded division is off by at most two.
uint smallQuotient(uint n, uint d) {
    uint quotient = uint(float(n) / float(d));
    int rest = int(n - quotient * d);
    for (int fix = 0; fix < 2; ++fix) {
        if (rest < 0) {
            quotient -= 1u;
            rest += int(d);
        } else if (rest >= int(d)) {
            quotient += 1u;
            rest -= int(d);
        }
    }
    return quotient;
}

// Which slab holds an iso block, and its first texel there. Colour blocks lie in the colour atlas in the same way.
// A slab holds at most 2^21 blocks, 2048 x 2048 x 256 texels.
void isoBlockPlace(IsoAtlasLayout shape, uint isoBlock, out uint slab, out ivec3 origin) {
    slab = smallQuotient(isoBlock, shape.blocksPerSlab);
    uint local = isoBlock - slab * shape.blocksPerSlab;
    uint row = smallQuotient(local, shape.blocksX);
    uint layer = smallQuotient(row, shape.blocksY);
    origin = kBlockSize * ivec3(local - row * shape.blocksX, row - layer * shape.blocksY, layer);
}

// A voxel of a block, as the iso blocks order them: x + 8y + 64z.
ivec3 voxelInBlock(uint index) {
    return ivec3(index & 7u, (index >> 3u) & 7u, index >> 6u);
}

// Texels cover the band in 255 steps; a distance that is not a number reads as outside.
float isoTexelOf(float distance) {
    return isnan(distance) ? 1.0 : clamp(distance / kNarrowBand, -1.0, 1.0) * 0.5 + 0.5;
}

float distanceOfIsoTexel(float texel) {
    return (texel * 2.0 - 1.0) * kNarrowBand;
}

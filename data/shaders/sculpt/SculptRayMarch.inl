#pragma once

// Where rays meet the surface of sculpt layers: the candidate boxes of surface blocks come from a box query, and the
// ray marches the layer's distances inside each. Declared before it, as for SculptVolumeSampling.inl: `sdfBlocks`,
// `isoAtlas` and `isoAtlasLayout`; and the instance records `layerInstances` ("Buffer_LayerInstanceParamsArray"),
// which the custom indices of the top level index.

#include "render/BoxQuery.inl"
#include "sculpt/SculptVolumeSampling.inl"

// Steps of one march through one box: a padded block is about 10 voxels across, and a step is at least a tenth of one.
const uint kMarchSteps = 160u;
const uint kBisections = 6u;
// Of the distance, in voxels: steps stay below it where the distances, trilinear between voxels, are not exact.
const float kMarchSafety = 0.8;
const float kMinMarchStep = 0.1;

// What a march reads of an instance's record. Reading the whole record would load every field of it on each call.
struct MarchedLayer {
    uint64_t rootTable;
    uint rootCapacity;
    int firstBox; // In the neighbour heap; -1 for none.
};

MarchedLayer marchedLayer(uint instance) {
    return MarchedLayer(layerInstances.at[instance].rootNodeTableAddress,
                        layerInstances.at[instance].rootNodeTableCapacity, layerInstances.at[instance].firstAabb);
}

float marchDistance(MarchedLayer layer, vec3 voxel) {
    return layerDistanceAt(layer.rootTable, layer.rootCapacity, voxel);
}

// The block that the last sample of a march fell in, so that the samples after it skip the lookups, and the neighbour
// record of the box being marched, through which the blocks around it are found without the hash tables.
struct MarchCache {
    ivec3 block;
    SdfBlockEntry entry;
    uint slab;
    ivec3 origin;        // Of the block's texels in its slab.
    uint64_t neighbours; // The box's neighbour record, 0 for none.
    ivec3 centre;        // The key fields of the box's block.
};

MarchCache emptyMarchCache() {
    return MarchCache(ivec3(0x7FFFFFFF), SdfBlockEntry(kOutsideDistance, kOutsideDistance, kNoPoolElement, kNoPoolElement),
                      0u, ivec3(0), 0ul, ivec3(0));
}

// The cache for a march through one box: `neighbourRecord` is its record's address, or 0.
MarchCache boxMarchCache(uint64_t neighbourRecord) {
    MarchCache cache = emptyMarchCache();
    if (neighbourRecord == 0ul) return cache;
    NeighbourWords words = NeighbourWords(neighbourRecord);
    uint64_t key = uint64_t(words.at[kNeighbourKeyWord]) | (uint64_t(words.at[kNeighbourKeyWord + 1u]) << 32u);
    cache.neighbours = neighbourRecord;
    cache.centre =
        ivec3(uvec3(uint(key), uint(key >> kKeyFieldBits), uint(key >> (2u * kKeyFieldBits))) & kKeyFieldMask);
    return cache;
}

// The record of the block whose key fields are `fields`, which holds `voxel`: from the box's neighbour record when it
// is one of them, otherwise through the hash tables.
SdfBlockEntry marchBlockEntry(MarchedLayer layer, MarchCache cache, ivec3 fields, ivec3 voxel) {
    ivec3 offset = fields - cache.centre + 1;
    if (cache.neighbours != 0ul && all(greaterThanEqual(offset, ivec3(0))) && all(lessThan(offset, ivec3(3)))) {
        uint record = NeighbourWords(cache.neighbours).at[offset.x + 3 * offset.y + 9 * offset.z];
        if (record == kNoPoolElement)
            return SdfBlockEntry(kOutsideDistance, kOutsideDistance, kNoPoolElement, kNoPoolElement);
        return sdfBlocks.at[record];
    }
    return blockEntry(layer.rootTable, layer.rootCapacity, voxel);
}

// As marchDistance, through the cache.
float cachedMarchDistance(MarchedLayer layer, vec3 voxel, inout MarchCache cache) {
    vec3 floorPoint = floor(voxel);
    ivec3 base = ivec3(floorPoint);
    ivec3 inBlock = (base + kDomainExtent) & (kBlockSize - 1);
    float corners[8];
    if (any(greaterThanEqual(inBlock, ivec3(kBlockSize - 1)))) {
        // The eight voxels lie in more than one block: each corner reads its own.
        for (int corner = 0; corner < 8; ++corner) {
            ivec3 cornerVoxel = base + ivec3(corner & 1, (corner >> 1) & 1, corner >> 2);
            SdfBlockEntry entry = marchBlockEntry(layer, cache, (cornerVoxel + kDomainExtent) >> 3, cornerVoxel);
            corners[corner] = entryDistance(entry, cornerVoxel);
        }
    } else {
        ivec3 block = (base + kDomainExtent) >> 3;
        if (block != cache.block) {
            cache.block = block;
            cache.entry = marchBlockEntry(layer, cache, block, base);
            if (cache.entry.isoBlock != kNoPoolElement)
                isoBlockPlace(isoAtlasLayout.value, cache.entry.isoBlock, cache.slab, cache.origin);
        }
        if (cache.entry.isoBlock == kNoPoolElement) return cache.entry.minDistance;
        for (int corner = 0; corner < 8; ++corner) {
            ivec3 texel = cache.origin + inBlock + ivec3(corner & 1, (corner >> 1) & 1, corner >> 2);
            corners[corner] = distanceOfIsoTexel(fetchIsoTexel(cache.slab, texel));
        }
    }
    vec3 f = voxel - floorPoint;
    vec4 alongX = mix(vec4(corners[0], corners[2], corners[4], corners[6]),
                      vec4(corners[1], corners[3], corners[5], corners[7]), f.x);
    vec2 alongY = mix(alongX.xz, alongX.yw, f.y);
    return mix(alongY.x, alongY.y, f.z);
}

// The distance at which the ray, in the layer's voxels, first passes from outside into the material within [t0, t1],
// or -1, in the box whose neighbour record is at `neighbourRecord` (0 for none). The distance of a voxel-space ray is
// that of the world ray it came from.
float marchLayer(MarchedLayer layer, vec3 origin, vec3 direction, float t0, float t1, uint64_t neighbourRecord) {
    float voxelsPerStep = length(direction);
    if (voxelsPerStep == 0.0 || t1 < t0) return -1.0;
    MarchCache cache = boxMarchCache(neighbourRecord);
    float outside = t0;
    float outsideDistance = cachedMarchDistance(layer, origin + direction * outside, cache);
    float inside = outside;
    float insideDistance = outsideDistance;
    bool crossed = false;
    for (uint i = 0u; i < kMarchSteps && outside < t1; ++i) {
        inside = min(outside + max(abs(outsideDistance) * kMarchSafety, kMinMarchStep) / voxelsPerStep, t1);
        insideDistance = cachedMarchDistance(layer, origin + direction * inside, cache);
        if (outsideDistance > 0.0 && insideDistance <= 0.0) {
            crossed = true;
            break;
        }
        outside = inside;
        outsideDistance = insideDistance;
    }
    if (!crossed) return -1.0;
    // The halving comes after the steps, not inside them: lanes that run together, as on a software device, run both
    // sides of an if, and would halve at every step.
    for (uint k = 0u; k < kBisections; ++k) {
        float middle = 0.5 * (outside + inside);
        float middleDistance = cachedMarchDistance(layer, origin + direction * middle, cache);
        if (middleDistance > 0.0) {
            outside = middle;
            outsideDistance = middleDistance;
        } else {
            inside = middle;
            insideDistance = middleDistance;
        }
    }
    // The distances are close to linear over what is left.
    return mix(outside, inside, outsideDistance / max(outsideDistance - insideDistance, 1e-6));
}

// The surface's outward normal at a voxel-space point, in the world, near the box of the neighbour record (0 for none).
vec3 layerNormal(uint instance, vec3 voxel, uint64_t neighbourRecord) {
    MarchedLayer layer = marchedLayer(instance);
    MarchCache cache = boxMarchCache(neighbourRecord);
    const float h = 0.5;
    vec3 gradient = vec3(cachedMarchDistance(layer, voxel + vec3(h, 0, 0), cache) -
                             cachedMarchDistance(layer, voxel - vec3(h, 0, 0), cache),
                         cachedMarchDistance(layer, voxel + vec3(0, h, 0), cache) -
                             cachedMarchDistance(layer, voxel - vec3(0, h, 0), cache),
                         cachedMarchDistance(layer, voxel + vec3(0, 0, h), cache) -
                             cachedMarchDistance(layer, voxel - vec3(0, 0, h), cache));
    // Normals take the inverse transpose: the transpose of the world-to-voxel matrix.
    vec3 world = transpose(mat3(layerInstances.at[instance].voxelFromScene)) * gradient;
    float size = length(world);
    return size > 0.0 ? world / size : vec3(0.0, 0.0, 1.0);
}

struct SurfaceHit {
    bool hit;
    float distance;
    uint instance;
    vec3 voxel;               // In the layer's voxel space.
    uint64_t neighbourRecord; // Of the box that was hit; 0 for none.
};

// The nearest surface along a world ray within [tMin, tMax]; with kBoxQueryTerminateOnFirstHit, any surface.
// `neighbourHeap` holds the boxes' neighbour records, at the instances' first boxes; 0 for none.
SurfaceHit traceSurface(uint64_t topLevel, uint64_t neighbourHeap, uint flags, vec3 origin, vec3 direction, float tMin,
                        float tMax) {
    BoxQuery query;
    boxQueryStart(query, topLevel, flags, origin, direction, tMin, tMax);
    SurfaceHit result = SurfaceHit(false, tMax, 0u, vec3(0.0), 0ul);
    // The span of the ray that marches have crossed without meeting the surface of `coveredInstance`. The boxes of
    // neighbouring blocks overlap and come nearest first, so most of a box's span has been marched in the one before.
    uint coveredInstance = kNoBoxInstance;
    float coveredStart = 0.0;
    float coveredEnd = -1.0;
    while (boxQueryProceed(query)) {
        MarchedLayer layer = marchedLayer(query.candidateCustomIndex);
        // The members themselves: a query passed by value is copied whole, stacks and all.
        vec3 objectOrigin = query.objectOrigin;
        vec3 objectDirection = query.objectDirection;
        uint64_t neighbourRecord = neighbourHeap == 0ul || layer.firstBox < 0
                                       ? 0ul
                                       : neighbourHeap + uint64_t(uint(layer.firstBox) + query.candidatePrimitive) *
                                                             uint64_t(kNeighbourWords * 4u);
        float entry = query.candidateEntry;
        bool continues = query.candidateInstance == coveredInstance && entry >= coveredStart && entry <= coveredEnd;
        if (continues) entry = coveredEnd;
        if (entry > query.candidateExit) continue;
        float t = marchLayer(layer, objectOrigin, objectDirection, entry, query.candidateExit, neighbourRecord);
        if (t < 0.0) {
            if (!continues) {
                coveredInstance = query.candidateInstance;
                coveredStart = query.candidateEntry;
            }
            coveredEnd = query.candidateExit;
            continue;
        }
        boxQueryCommit(query, t);
        result = SurfaceHit(true, t, query.candidateCustomIndex, objectOrigin + objectDirection * t, neighbourRecord);
    }
    return result;
}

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

float marchDistance(LayerInstanceParams layer, vec3 voxel) {
    return layerDistanceAt(layer.rootNodeTableAddress, layer.rootNodeTableCapacity, voxel);
}

// The block that the last sample of a march fell in, so that the samples after it skip the hash lookups.
struct MarchCache {
    ivec3 block;
    SdfBlockEntry entry;
    uint slab;
    ivec3 origin; // Of the block's texels in its slab.
};

MarchCache emptyMarchCache() {
    return MarchCache(ivec3(0x7FFFFFFF), SdfBlockEntry(kOutsideDistance, kOutsideDistance, kNoPoolElement, kNoPoolElement),
                      0u, ivec3(0));
}

// As marchDistance. A point whose eight voxels lie in one block reads them through the cache.
float cachedMarchDistance(LayerInstanceParams layer, vec3 voxel, inout MarchCache cache) {
    vec3 floorPoint = floor(voxel);
    ivec3 base = ivec3(floorPoint);
    ivec3 inBlock = (base + kDomainExtent) & (kBlockSize - 1);
    if (any(greaterThanEqual(inBlock, ivec3(kBlockSize - 1)))) return marchDistance(layer, voxel);
    ivec3 block = (base + kDomainExtent) >> 3;
    if (block != cache.block) {
        cache.block = block;
        cache.entry = blockEntry(layer.rootNodeTableAddress, layer.rootNodeTableCapacity, base);
        if (cache.entry.isoBlock != kNoPoolElement)
            isoBlockPlace(isoAtlasLayout.value, cache.entry.isoBlock, cache.slab, cache.origin);
    }
    if (cache.entry.isoBlock == kNoPoolElement) return cache.entry.minDistance;
    float corners[8];
    for (int corner = 0; corner < 8; ++corner) {
        ivec3 texel = cache.origin + inBlock + ivec3(corner & 1, (corner >> 1) & 1, corner >> 2);
        corners[corner] = distanceOfIsoTexel(fetchIsoTexel(cache.slab, texel));
    }
    vec3 f = voxel - floorPoint;
    vec4 alongX = mix(vec4(corners[0], corners[2], corners[4], corners[6]),
                      vec4(corners[1], corners[3], corners[5], corners[7]), f.x);
    vec2 alongY = mix(alongX.xz, alongX.yw, f.y);
    return mix(alongY.x, alongY.y, f.z);
}

// The distance at which the ray, in the layer's voxels, first passes from outside into the material within [t0, t1],
// or -1. The distance of a voxel-space ray is that of the world ray it came from.
float marchLayer(LayerInstanceParams layer, vec3 origin, vec3 direction, float t0, float t1) {
    float voxelsPerStep = length(direction);
    if (voxelsPerStep == 0.0 || t1 < t0) return -1.0;
    MarchCache cache = emptyMarchCache();
    float t = t0;
    float d = cachedMarchDistance(layer, origin + direction * t, cache);
    for (uint i = 0u; i < kMarchSteps && t < t1; ++i) {
        float next = min(t + max(abs(d) * kMarchSafety, kMinMarchStep) / voxelsPerStep, t1);
        float nextDistance = cachedMarchDistance(layer, origin + direction * next, cache);
        if (d > 0.0 && nextDistance <= 0.0) {
            float outside = t;
            float inside = next;
            float outsideDistance = d;
            float insideDistance = nextDistance;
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
        t = next;
        d = nextDistance;
    }
    return -1.0;
}

// The surface's outward normal at a voxel-space point, in the world.
vec3 layerNormal(LayerInstanceParams layer, vec3 voxel) {
    const float h = 0.5;
    vec3 gradient = vec3(marchDistance(layer, voxel + vec3(h, 0, 0)) - marchDistance(layer, voxel - vec3(h, 0, 0)),
                         marchDistance(layer, voxel + vec3(0, h, 0)) - marchDistance(layer, voxel - vec3(0, h, 0)),
                         marchDistance(layer, voxel + vec3(0, 0, h)) - marchDistance(layer, voxel - vec3(0, 0, h)));
    // Normals take the inverse transpose: the transpose of the world-to-voxel matrix.
    vec3 world = transpose(mat3(layer.voxelFromScene)) * gradient;
    float size = length(world);
    return size > 0.0 ? world / size : vec3(0.0, 0.0, 1.0);
}

struct SurfaceHit {
    bool hit;
    float distance;
    uint instance;
    vec3 voxel; // In the layer's voxel space.
};

// The nearest surface along a world ray within [tMin, tMax]; with kBoxQueryTerminateOnFirstHit, any surface.
SurfaceHit traceSurface(uint64_t topLevel, uint flags, vec3 origin, vec3 direction, float tMin, float tMax) {
    BoxQuery query;
    boxQueryStart(query, topLevel, flags, origin, direction, tMin, tMax);
    SurfaceHit result = SurfaceHit(false, tMax, 0u, vec3(0.0));
    while (boxQueryProceed(query)) {
        LayerInstanceParams layer = layerInstances.at[query.candidateCustomIndex];
        vec3 objectOrigin = boxQueryObjectOrigin(query);
        vec3 objectDirection = boxQueryObjectDirection(query);
        float t = marchLayer(layer, objectOrigin, objectDirection, query.candidateEntry, query.candidateExit);
        if (t < 0.0) continue;
        boxQueryCommit(query, t);
        result = SurfaceHit(true, t, query.candidateCustomIndex, objectOrigin + objectDirection * t);
    }
    return result;
}

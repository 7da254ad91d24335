#pragma once

// The distances of the layers being drawn, at any point of their voxel space. Declared before it: the block table
// `sdfBlocks` ("Buffer_SdfBlocks"), the sampler array `isoAtlas` ("isoblockstextureatlas"), the atlas shape
// `isoAtlasLayout` ("Uniform_IsoAtlasLayout") and the instance records `instances`.

#include "sculpt/SculptVolume.inl"

// Texture arrays take no dynamic index: each slab has its own case.
float fetchIsoTexel(uint slab, ivec3 texel) {
    switch (slab) {
        case 0u: return texelFetch(isoAtlas[0], texel, 0).r;
        case 1u: return texelFetch(isoAtlas[1], texel, 0).r;
        case 2u: return texelFetch(isoAtlas[2], texel, 0).r;
        case 3u: return texelFetch(isoAtlas[3], texel, 0).r;
#if ISO_ATLAS_SLOTS > 4
        case 4u: return texelFetch(isoAtlas[4], texel, 0).r;
        case 5u: return texelFetch(isoAtlas[5], texel, 0).r;
        case 6u: return texelFetch(isoAtlas[6], texel, 0).r;
        case 7u: return texelFetch(isoAtlas[7], texel, 0).r;
#endif
#if ISO_ATLAS_SLOTS > 8
        case 8u: return texelFetch(isoAtlas[8], texel, 0).r;
        case 9u: return texelFetch(isoAtlas[9], texel, 0).r;
        case 10u: return texelFetch(isoAtlas[10], texel, 0).r;
        case 11u: return texelFetch(isoAtlas[11], texel, 0).r;
        case 12u: return texelFetch(isoAtlas[12], texel, 0).r;
        case 13u: return texelFetch(isoAtlas[13], texel, 0).r;
        case 14u: return texelFetch(isoAtlas[14], texel, 0).r;
        case 15u: return texelFetch(isoAtlas[15], texel, 0).r;
#endif
#if ISO_ATLAS_SLOTS > 16
        case 16u: return texelFetch(isoAtlas[16], texel, 0).r;
        case 17u: return texelFetch(isoAtlas[17], texel, 0).r;
        case 18u: return texelFetch(isoAtlas[18], texel, 0).r;
        case 19u: return texelFetch(isoAtlas[19], texel, 0).r;
        case 20u: return texelFetch(isoAtlas[20], texel, 0).r;
        case 21u: return texelFetch(isoAtlas[21], texel, 0).r;
        case 22u: return texelFetch(isoAtlas[22], texel, 0).r;
        case 23u: return texelFetch(isoAtlas[23], texel, 0).r;
        case 24u: return texelFetch(isoAtlas[24], texel, 0).r;
        case 25u: return texelFetch(isoAtlas[25], texel, 0).r;
        case 26u: return texelFetch(isoAtlas[26], texel, 0).r;
        case 27u: return texelFetch(isoAtlas[27], texel, 0).r;
        case 28u: return texelFetch(isoAtlas[28], texel, 0).r;
        case 29u: return texelFetch(isoAtlas[29], texel, 0).r;
        case 30u: return texelFetch(isoAtlas[30], texel, 0).r;
        case 31u: return texelFetch(isoAtlas[31], texel, 0).r;
#endif
    }
    return 1.0;
}

// A block that the layer lacks, or one beyond the domain, reads as outside.
SdfBlockEntry blockEntry(uint instance, ivec3 voxel) {
    SdfBlockEntry outside = SdfBlockEntry(kOutsideDistance, kOutsideDistance, kNoPoolElement, kNoPoolElement);
    if (!isInDomain(voxel)) return outside;
    uint record = findBlockRecord(instances.at[instance].rootNodeTableAddress,
                                  instances.at[instance].rootNodeTableCapacity, blockKeyOf(voxel));
    if (record == kNoPoolElement) return outside;
    SdfBlockEntry entry = sdfBlocks.at[record];
    return entry;
}

float entryDistance(SdfBlockEntry entry, ivec3 voxel) {
    if (entry.isoBlock == kNoPoolElement) return entry.minDistance;
    uint slab;
    ivec3 origin;
    isoBlockPlace(isoAtlasLayout.value, entry.isoBlock, slab, origin);
    return distanceOfIsoTexel(fetchIsoTexel(slab, origin + ((voxel + kDomainExtent) & (kBlockSize - 1))));
}

// Trilinear between the eight voxels around a point of the instance's voxel space. Most points have all eight in one
// block, which is then looked up once.
float layerDistanceAt(uint instance, vec3 point) {
    vec3 floorPoint = floor(point);
    ivec3 base = ivec3(floorPoint);
    vec3 f = point - floorPoint;
    SdfBlockEntry baseEntry = blockEntry(instance, base);
    bool oneBlock = all(lessThan((base + kDomainExtent) & (kBlockSize - 1), ivec3(kBlockSize - 1)));
    if (oneBlock && baseEntry.isoBlock == kNoPoolElement) return baseEntry.minDistance;
    float corners[8];
    for (int corner = 0; corner < 8; ++corner) {
        ivec3 voxel = base + ivec3(corner & 1, (corner >> 1) & 1, corner >> 2);
        SdfBlockEntry entry = baseEntry;
        if (!oneBlock) entry = blockEntry(instance, voxel);
        corners[corner] = entryDistance(entry, voxel);
    }
    vec4 alongX = mix(vec4(corners[0], corners[2], corners[4], corners[6]),
                      vec4(corners[1], corners[3], corners[5], corners[7]), f.x);
    vec2 alongY = mix(alongX.xz, alongX.yw, f.y);
    return mix(alongY.x, alongY.y, f.z);
}

// The distance to the surface of an instance from a point of the scene, in its voxels.
float instanceDistance(uint instance, vec3 scenePosition) {
    return layerDistanceAt(instance, (instances.at[instance].voxelFromScene * vec4(scenePosition, 1.0)).xyz);
}

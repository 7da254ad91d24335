#pragma once

// The distances of a layer at any point of its voxel space, found through the root node table of its state (its address
// and capacity). Declared before it: the block table `sdfBlocks` ("Buffer_SdfBlocks"), the sampler array `isoAtlas`
// ("isoblockstextureatlas") and the atlas shape `isoAtlasLayout` ("Uniform_IsoAtlasLayout").

#include "sculpt/SculptVolume.inl"

// Texture arrays take no dynamic index: each slab has its own case. Lanes that run together, as on a software device,
// take every case that any of them takes, and every side of an if; a loop that none of them enters they skip. The
// first slab, which holds every block of most scenes, is read outright, and the others only inside such a loop.
float fetchIsoTexel(uint slab, ivec3 texel) {
    float value = texelFetch(isoAtlas[0], texel, 0).r;
    for (uint other = slab; other != 0u; other = 0u) {
        switch (other) {
            case 1u: value = texelFetch(isoAtlas[1], texel, 0).r; break;
            case 2u: value = texelFetch(isoAtlas[2], texel, 0).r; break;
            case 3u: value = texelFetch(isoAtlas[3], texel, 0).r; break;
#if ISO_ATLAS_SLOTS > 4
            case 4u: value = texelFetch(isoAtlas[4], texel, 0).r; break;
            case 5u: value = texelFetch(isoAtlas[5], texel, 0).r; break;
            case 6u: value = texelFetch(isoAtlas[6], texel, 0).r; break;
            case 7u: value = texelFetch(isoAtlas[7], texel, 0).r; break;
#endif
#if ISO_ATLAS_SLOTS > 8
            case 8u: value = texelFetch(isoAtlas[8], texel, 0).r; break;
            case 9u: value = texelFetch(isoAtlas[9], texel, 0).r; break;
            case 10u: value = texelFetch(isoAtlas[10], texel, 0).r; break;
            case 11u: value = texelFetch(isoAtlas[11], texel, 0).r; break;
            case 12u: value = texelFetch(isoAtlas[12], texel, 0).r; break;
            case 13u: value = texelFetch(isoAtlas[13], texel, 0).r; break;
            case 14u: value = texelFetch(isoAtlas[14], texel, 0).r; break;
            case 15u: value = texelFetch(isoAtlas[15], texel, 0).r; break;
#endif
#if ISO_ATLAS_SLOTS > 16
            case 16u: value = texelFetch(isoAtlas[16], texel, 0).r; break;
            case 17u: value = texelFetch(isoAtlas[17], texel, 0).r; break;
            case 18u: value = texelFetch(isoAtlas[18], texel, 0).r; break;
            case 19u: value = texelFetch(isoAtlas[19], texel, 0).r; break;
            case 20u: value = texelFetch(isoAtlas[20], texel, 0).r; break;
            case 21u: value = texelFetch(isoAtlas[21], texel, 0).r; break;
            case 22u: value = texelFetch(isoAtlas[22], texel, 0).r; break;
            case 23u: value = texelFetch(isoAtlas[23], texel, 0).r; break;
            case 24u: value = texelFetch(isoAtlas[24], texel, 0).r; break;
            case 25u: value = texelFetch(isoAtlas[25], texel, 0).r; break;
            case 26u: value = texelFetch(isoAtlas[26], texel, 0).r; break;
            case 27u: value = texelFetch(isoAtlas[27], texel, 0).r; break;
            case 28u: value = texelFetch(isoAtlas[28], texel, 0).r; break;
            case 29u: value = texelFetch(isoAtlas[29], texel, 0).r; break;
            case 30u: value = texelFetch(isoAtlas[30], texel, 0).r; break;
            case 31u: value = texelFetch(isoAtlas[31], texel, 0).r; break;
#endif
            default: value = 1.0;
        }
    }
    return value;
}

// A block that the layer lacks, or one beyond the domain, reads as outside.
SdfBlockEntry blockEntry(uint64_t rootTable, uint rootCapacity, ivec3 voxel) {
    SdfBlockEntry outside = SdfBlockEntry(kOutsideDistance, kOutsideDistance, kNoPoolElement, kNoPoolElement);
    if (!isInDomain(voxel)) return outside;
    uint record = findBlockRecord(rootTable, rootCapacity, blockKeyOf(voxel));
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

// The distances of the eight voxels from `base`, corner i at base + (i & 1, (i >> 1) & 1, i >> 2). Most corners lie in
// one block, which is then looked up once.
void cornerDistances(uint64_t rootTable, uint rootCapacity, ivec3 base, out float corners[8]) {
    SdfBlockEntry baseEntry = blockEntry(rootTable, rootCapacity, base);
    bool oneBlock = all(lessThan((base + kDomainExtent) & (kBlockSize - 1), ivec3(kBlockSize - 1)));
    for (int corner = 0; corner < 8; ++corner) {
        ivec3 voxel = base + ivec3(corner & 1, (corner >> 1) & 1, corner >> 2);
        SdfBlockEntry entry = baseEntry;
        if (!oneBlock) entry = blockEntry(rootTable, rootCapacity, voxel);
        corners[corner] = entryDistance(entry, voxel);
    }
}

// Trilinear between the eight voxels around a point of the layer's voxel space.
float layerDistanceAt(uint64_t rootTable, uint rootCapacity, vec3 point) {
    vec3 floorPoint = floor(point);
    vec3 f = point - floorPoint;
    float corners[8];
    cornerDistances(rootTable, rootCapacity, ivec3(floorPoint), corners);
    vec4 alongX = mix(vec4(corners[0], corners[2], corners[4], corners[6]),
                      vec4(corners[1], corners[3], corners[5], corners[7]), f.x);
    vec2 alongY = mix(alongX.xz, alongX.yw, f.y);
    return mix(alongY.x, alongY.y, f.z);
}

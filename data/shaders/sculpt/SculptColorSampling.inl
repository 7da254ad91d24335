#pragma once

// The painted colours of sculpt layers, from the colour atlas. Declared before it: `sdfBlocks`, `colorAtlas`
// ("colorblockstextureatlas", COLOR_ATLAS_SLOTS slabs) and `colorAtlasLayout`; an atlas of no slabs reads as unpainted.

#include "render/Color.inl"
#include "sculpt/SculptVolumeSampling.inl"

// Texture arrays take no dynamic index: each slab has its own case.
vec4 fetchColorTexel(uint slab, ivec3 texel) {
    switch (slab) {
        case 0u: return texelFetch(colorAtlas[0], texel, 0);
        case 1u: return texelFetch(colorAtlas[1], texel, 0);
        case 2u: return texelFetch(colorAtlas[2], texel, 0);
        case 3u: return texelFetch(colorAtlas[3], texel, 0);
#if COLOR_ATLAS_SLOTS > 4
        case 4u: return texelFetch(colorAtlas[4], texel, 0);
        case 5u: return texelFetch(colorAtlas[5], texel, 0);
        case 6u: return texelFetch(colorAtlas[6], texel, 0);
        case 7u: return texelFetch(colorAtlas[7], texel, 0);
#endif
#if COLOR_ATLAS_SLOTS > 8
        case 8u: return texelFetch(colorAtlas[8], texel, 0);
        case 9u: return texelFetch(colorAtlas[9], texel, 0);
        case 10u: return texelFetch(colorAtlas[10], texel, 0);
        case 11u: return texelFetch(colorAtlas[11], texel, 0);
        case 12u: return texelFetch(colorAtlas[12], texel, 0);
        case 13u: return texelFetch(colorAtlas[13], texel, 0);
        case 14u: return texelFetch(colorAtlas[14], texel, 0);
        case 15u: return texelFetch(colorAtlas[15], texel, 0);
#endif
#if COLOR_ATLAS_SLOTS > 16
        case 16u: return texelFetch(colorAtlas[16], texel, 0);
        case 17u: return texelFetch(colorAtlas[17], texel, 0);
        case 18u: return texelFetch(colorAtlas[18], texel, 0);
        case 19u: return texelFetch(colorAtlas[19], texel, 0);
        case 20u: return texelFetch(colorAtlas[20], texel, 0);
        case 21u: return texelFetch(colorAtlas[21], texel, 0);
        case 22u: return texelFetch(colorAtlas[22], texel, 0);
        case 23u: return texelFetch(colorAtlas[23], texel, 0);
        case 24u: return texelFetch(colorAtlas[24], texel, 0);
        case 25u: return texelFetch(colorAtlas[25], texel, 0);
        case 26u: return texelFetch(colorAtlas[26], texel, 0);
        case 27u: return texelFetch(colorAtlas[27], texel, 0);
        case 28u: return texelFetch(colorAtlas[28], texel, 0);
        case 29u: return texelFetch(colorAtlas[29], texel, 0);
        case 30u: return texelFetch(colorAtlas[30], texel, 0);
        case 31u: return texelFetch(colorAtlas[31], texel, 0);
#endif
    }
    return vec4(1.0);
}

// The colour of one voxel, sRGB, with the weight that it counts for: 0 where its block keeps no colours.
vec4 voxelPaint(SdfBlockEntry entry, ivec3 voxel) {
    IsoAtlasLayout shape = colorAtlasLayout.value;
    if (entry.colorBlock == kNoPoolElement || entry.colorBlock >= shape.blocksPerSlab * min(shape.slabCount,
                                                                                            uint(COLOR_ATLAS_SLOTS)))
        return vec4(0.0);
    uint slab;
    ivec3 origin;
    isoBlockPlace(shape, entry.colorBlock, slab, origin);
    return vec4(fetchColorTexel(slab, origin + ((voxel + kDomainExtent) & (kBlockSize - 1))).rgb, 1.0);
}

// The painted colour at a point of the layer's voxel space, linear, blended between the eight voxels around it that
// keep colours; white where none does.
vec3 layerPaintAt(uint64_t rootTable, uint rootCapacity, vec3 point) {
    vec3 floorPoint = floor(point);
    vec3 f = point - floorPoint;
    ivec3 base = ivec3(floorPoint);
    SdfBlockEntry baseEntry = blockEntry(rootTable, rootCapacity, base);
    bool oneBlock = all(lessThan((base + kDomainExtent) & (kBlockSize - 1), ivec3(kBlockSize - 1)));
    vec4 sum = vec4(0.0);
    for (int corner = 0; corner < 8; ++corner) {
        ivec3 offset = ivec3(corner & 1, (corner >> 1) & 1, corner >> 2);
        ivec3 voxel = base + offset;
        SdfBlockEntry entry = oneBlock ? baseEntry : blockEntry(rootTable, rootCapacity, voxel);
        vec3 weights = mix(1.0 - f, f, vec3(offset));
        sum += voxelPaint(entry, voxel) * (weights.x * weights.y * weights.z);
    }
    return sum.w > 1e-4 ? linearFromSrgb(sum.rgb / sum.w) : vec3(1.0);
}

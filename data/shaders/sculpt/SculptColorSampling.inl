#pragma once

// The painted colours of sculpt layers, from the colour atlas. Declared before it: `sdfBlocks`, `colorAtlas`
// ("colorblockstextureatlas", COLOR_ATLAS_SLOTS slabs) and `colorAtlasLayout`; an atlas of no slabs reads as unpainted.

#include "render/Color.inl"
#include "sculpt/SculptVolumeSampling.inl"

// Texture arrays take no dynamic index: as for the distances (fetchIsoTexel), the first slab is read outright and
// the others inside a loop that lanes running together skip when none of them needs it.
vec4 fetchColorTexel(uint slab, ivec3 texel) {
    vec4 value = texelFetch(colorAtlas[0], texel, 0);
    for (uint other = slab; other != 0u; other = 0u) {
        switch (other) {
            case 1u: value = texelFetch(colorAtlas[1], texel, 0); break;
            case 2u: value = texelFetch(colorAtlas[2], texel, 0); break;
            case 3u: value = texelFetch(colorAtlas[3], texel, 0); break;
#if COLOR_ATLAS_SLOTS > 4
            case 4u: value = texelFetch(colorAtlas[4], texel, 0); break;
            case 5u: value = texelFetch(colorAtlas[5], texel, 0); break;
            case 6u: value = texelFetch(colorAtlas[6], texel, 0); break;
            case 7u: value = texelFetch(colorAtlas[7], texel, 0); break;
#endif
#if COLOR_ATLAS_SLOTS > 8
            case 8u: value = texelFetch(colorAtlas[8], texel, 0); break;
            case 9u: value = texelFetch(colorAtlas[9], texel, 0); break;
            case 10u: value = texelFetch(colorAtlas[10], texel, 0); break;
            case 11u: value = texelFetch(colorAtlas[11], texel, 0); break;
            case 12u: value = texelFetch(colorAtlas[12], texel, 0); break;
            case 13u: value = texelFetch(colorAtlas[13], texel, 0); break;
            case 14u: value = texelFetch(colorAtlas[14], texel, 0); break;
            case 15u: value = texelFetch(colorAtlas[15], texel, 0); break;
#endif
#if COLOR_ATLAS_SLOTS > 16
            case 16u: value = texelFetch(colorAtlas[16], texel, 0); break;
            case 17u: value = texelFetch(colorAtlas[17], texel, 0); break;
            case 18u: value = texelFetch(colorAtlas[18], texel, 0); break;
            case 19u: value = texelFetch(colorAtlas[19], texel, 0); break;
            case 20u: value = texelFetch(colorAtlas[20], texel, 0); break;
            case 21u: value = texelFetch(colorAtlas[21], texel, 0); break;
            case 22u: value = texelFetch(colorAtlas[22], texel, 0); break;
            case 23u: value = texelFetch(colorAtlas[23], texel, 0); break;
            case 24u: value = texelFetch(colorAtlas[24], texel, 0); break;
            case 25u: value = texelFetch(colorAtlas[25], texel, 0); break;
            case 26u: value = texelFetch(colorAtlas[26], texel, 0); break;
            case 27u: value = texelFetch(colorAtlas[27], texel, 0); break;
            case 28u: value = texelFetch(colorAtlas[28], texel, 0); break;
            case 29u: value = texelFetch(colorAtlas[29], texel, 0); break;
            case 30u: value = texelFetch(colorAtlas[30], texel, 0); break;
            case 31u: value = texelFetch(colorAtlas[31], texel, 0); break;
#endif
            default: value = vec4(1.0);
        }
    }
    return value;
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

#pragma once

// The word that the passes Opaque to DepthRead write to their second attachment. Outlines read its id and flags, and
// ambient occlusion its normal.
//
//     bits  0-15  the normal in view space, octahedral
//     bits 16-22  the highlight flags from kSelected to kLinkSelected
//     bit     23  the object previews a boolean operation
//     bits 24-31  an id from 1 to 255, which tells neighbouring objects apart

#include "render/HighlightFlags.inl"

// For the sky, and all else that takes no outline and no ambient occlusion.
const uint kNoObject = 0u;

const uint kObjectFlagMask = 0x7Fu;
const uint kObjectBooleanBit = 0x800000u;

// Both components run from -1 to 1.
vec2 encodeOctahedral(vec3 normal) {
    vec2 folded = normal.xy / (abs(normal.x) + abs(normal.y) + abs(normal.z));
    vec2 signs = vec2(folded.x >= 0.0 ? 1.0 : -1.0, folded.y >= 0.0 ? 1.0 : -1.0);
    return normal.z >= 0.0 ? folded : (1.0 - abs(folded.yx)) * signs;
}

vec3 decodeOctahedral(vec2 code) {
    vec3 normal = vec3(code, 1.0 - abs(code.x) - abs(code.y));
    float fold = max(-normal.z, 0.0);
    normal.xy += vec2(normal.x >= 0.0 ? -fold : fold, normal.y >= 0.0 ? -fold : fold);
    return normalize(normal);
}

// `objectIndex` is any number that differs between objects.
uint packObjectWord(vec3 viewNormal, uint objectIndex, uint flags) {
    uint normal = packSnorm4x8(vec4(encodeOctahedral(viewNormal), 0.0, 0.0));
    uint preview = hasFlag(flags, kSubtractPreview | kIntersectPreview) ? kObjectBooleanBit : 0u;
    return normal | (flags & kObjectFlagMask) << 16 | preview | (objectIndex % 255u + 1u) << 24;
}

vec3 objectViewNormal(uint word) {
    return decodeOctahedral(unpackSnorm4x8(word).xy);
}

uint objectFlags(uint word) {
    return word >> 16 & kObjectFlagMask;
}

// 0 where there is no object.
uint objectId(uint word) {
    return word >> 24;
}

// Equal for all samples of one object.
uint objectIdentity(uint word) {
    return word >> 16;
}

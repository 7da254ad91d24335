#pragma once

// What every step of the ambient occlusion shares: its settings, and the horizon-based estimate after Bavoil, Sainz
// and Dimitrov, "Image-Space Horizon-Based Ambient Occlusion" (2008). Positions are in view space with z the positive
// distance along the view direction.

#include "render/Settings.inl"

%uniform ssao("SsaoSettings", std140) {
    ivec2 renderSize;
    ivec2 quarterSize;
    vec2 uvToViewA;
    vec2 uvToViewB;
    float negInvR2;
    float fNDotVBias;
    float radiusToScreen;
    float fSmallScaleAOAmount;
    float fLargeScaleAOAmount;
    float radiusInMeters;
    float fPowExponent;
    float unused0, unused1, unused2, unused3;
    float fBlurSharpness1;
    float eyeUvScale;
    float eyeUvOffset;
    float maxScreenSpacePixelRadius;
    float brightnessBias;
    int enabled;
    int blur;
    int viewSpace;
    int scale; // Pixels of the view along each side of a texel of the occlusion.
}

const int kAoDirections = 8;
const int kAoSteps = 4;
// Samples at a grazing angle to the surface count for nothing, which keeps flat ground clear of noise.
const float kAngleBias = 0.1;

// Where a point of the occlusion's texels lies across the viewport of its eye, from 0 to 1.
vec2 eyeUvAt(vec2 texel) {
    vec2 pixel = texel * float(ssao.scale);
    int eye = settings.eyeCount > 1 && pixel.x >= settings.eyes[1].viewportOrigin.x ? 1 : 0;
    return (pixel - settings.eyes[eye].viewportOrigin) * settings.eyes[eye].inverseViewportSize;
}

vec3 viewPositionAt(vec2 uv, float distance) {
    return vec3((uv * ssao.uvToViewA + ssao.uvToViewB) * distance, distance);
}

// The falloff of the block is in units of the near plane outside view space.
float falloffScale() {
    return ssao.viewSpace != 0 ? 1.0 : EYE.nearPlane * EYE.nearPlane;
}

float sampleOcclusion(vec3 position, vec3 normal, vec3 sampled) {
    vec3 v = sampled - position;
    float lengthSquared = dot(v, v);
    float facing = dot(normal, v) * inversesqrt(max(lengthSquared, 1e-12));
    float falloff = clamp(lengthSquared * ssao.negInvR2 * falloffScale() + 1.0, 0.0, 1.0);
    return clamp(facing - kAngleBias - ssao.fNDotVBias, 0.0, 1.0) * falloff;
}

// The share of light that reaches, from the occlusion summed over every direction and step. Even in a deep crease
// only half of the directions meet an occluder, so that half counts as full.
float finishOcclusion(float smallScale, float largeScale) {
    float samples = 0.5 * float(kAoDirections);
    float occluded = (smallScale * ssao.fSmallScaleAOAmount + largeScale * ssao.fLargeScaleAOAmount) / samples;
    float open = clamp(1.0 - occluded, 0.0, 1.0);
    return clamp(pow(open, ssao.fPowExponent) + ssao.brightnessBias * (1.0 - open), 0.0, 1.0);
}

// The radius of the search in pixels at a distance, and how far each step goes.
float searchRadiusPixels(float distance) {
    return min(ssao.radiusToScreen / max(distance, 1e-6), ssao.maxScreenSpacePixelRadius);
}

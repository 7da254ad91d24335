#pragma once

// What the ray-trace programs share: the layers' volume and instance records, the image arguments and the targets.
// Every target is an image of a texel for each pixel, every eye's picture side by side. Twins:
// sculpt/render/RaytraceSceneView.cpp (the image arguments), engine/render/view/SceneView.cpp (the targets' formats)
// and sculpt/render/RaytraceSettings.h (the settings block).

#include "render/Settings.inl"
#include "render/Background.inl"
#include "sculpt/SculptVolume.inl"

%buffer sdfBlocks("Buffer_SdfBlocks", scalar, readonly) { SdfBlockEntry at[]; }
%uniform isoAtlasLayout("Uniform_IsoAtlasLayout", scalar) { IsoAtlasLayout value; }
%sampler_state IsoTexel {
    MinFilter = FilterMode::kNearest;
    MagFilter = FilterMode::kNearest;
    WrapS = WrapMode::kClampToEdge;
    WrapT = WrapMode::kClampToEdge;
}
%texture isoAtlas("isoblockstextureatlas", sampler3D, IsoTexel, arraysize = ISO_ATLAS_SLOTS);
%uniform colorAtlasLayout("Uniform_ColorAtlasLayout", scalar) { IsoAtlasLayout value; }
%texture colorAtlas("colorblockstextureatlas", sampler3D, IsoTexel, arraysize = COLOR_ATLAS_SLOTS);
%buffer layerInstances("Buffer_LayerInstanceParamsArray", scalar, readonly) { LayerInstanceParams at[]; }

#include "sculpt/SculptRayMarch.inl"
#include "sculpt/SculptColorSampling.inl"

struct RayTraceSettings {
    uint aoSamplesSqrt;
    uint shadowSamplesSqrt;
    float shadowConeCosThetaMax[3];
    float aoRayMinLength;
    float aoRayMaxLength;
    float aoDirectMulAmount;
    float reflectionStrength;
    float reflectionFadeDistance;
    float reflectionBlur;
    float focusDistance;
    float focusBlur;
    float fov;
    float factors[2]; // The lifts of the ambient occlusion and of the shadows.
    uint reserved0[3];
    uint diffuseBounces;
    uint dofEnable;
    uint reflectionEnable;
    uint saveAlpha;
    uint aoDebug;
    uint shadowDebug;
    uint reserved1;
    uint pixelCycleX;
    uint pixelCycleY;
};

%uniform args("Uniform_RayTraceImageArgs", scalar) {
    uint eyeWidth;
    uint height;
    uint shadowGroupsX;
    uint seed;
    uint accumulationIndex;
    uint still;
    uint extraFlag;
    float aoWeight;     // 1 / (AO samples per axis)^2
    float shadowStep;   // 1 / shadow samples per axis
    float shadowWeight; // 1 / (shadow samples per axis)^2
    float shadowBandGroupsReciprocal;
    uint shadowBandHeight;
    uvec2 noiseOffsets[3];
    uint noiseMask;
    RayTraceSettings rt;
    uint viewOutput; // What the blit shows: RenderTargetDebugMode.
}
// The instances of the traced layers.
%acceleration_struct topLevel("topLevelAS") { }
// A dispatch covers the rows of cells from firstRow on.
// neighbourRecords: the manager's neighbour heap, 0 without.
%uniform traced("Uniform_RayTraceScene", push_constant) {
    uint lightCount;
    uint firstRow;
    uint64_t neighbourRecords;
    uint bandRows; // The band's rows of cells; the copy for read-back lays out each plane for them.
    uint cycleCell; // The pixel of each cycle of pixel cycling that the sample traces.
}

%texture albedos("rayTraceAlbedo", image2D, format = rgba16);        // rgb the surface's colour, a 1 where one was hit.
%texture distances("rayTraceImage", image2D, format = r32f);        // How far along the camera ray it lies, 0 for none.
%texture normals("rayTraceNormal", image2D, format = rgba16_snorm); // xyz the world normal, w 1 where a surface was hit.
%texture hits("rayTraceID", uimage2D, format = rg32ui);             // The instance hit, and the bits of its view depth.
%texture occlusion("rayTraceAO", image2D, format = r8);
%texture shadows("rayTraceShadows", image2D, format = r8);          // A band of args.shadowBandHeight rows a light.
%texture accumulation("rayTraceAccum", image2D, format = rgba32f);  // The sum of the samples.
%texture sampleCounts("rayTraceCount", uimage2D, format = r32ui);
%texture alternateView("rayTraceAltView", image2D, format = rgba16); // The mean of the samples so far.
%texture blueNoise("t_bluenoise", sampler2D);
// Seven planes of 32-bit values for a band of rows: colour, normal and albedo as RGBA8, depth, and red, green and blue
// of the HDR image.
%buffer readBack("Buffer_Dst", scalar) { uint at[]; }

// The targets hold the eyes side by side: a headset view's second eye begins one eye's width to the right.
uint imageWidth() { return args.eyeWidth * uint(max(settings.eyeCount, 1)); }

// The mean of the samples that a pixel has, with its coverage as alpha; clear black before the first.
vec4 accumulatedColor(ivec2 texel) {
    uint count = imageLoad(sampleCounts, texel).r;
    return count == 0u ? vec4(0.0) : imageLoad(accumulation, texel) / float(count);
}

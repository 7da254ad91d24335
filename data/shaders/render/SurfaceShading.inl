#pragma once

// All that a solid object of the main view needs. A technique declares the branches Lit_Dynamic and Debug, passes both
// on as arguments, and is drawn with SceneView::shadingBranches():
//
//     o_color = vec4(shadeSurface(surface, gl_FragCoord.xy, flags, Lit_Dynamic, Debug), 1.0);
//     o_objectWord = objectWordOf(surface, index, flags);
//
// A software driver runs both sides of every `if`, so what most frames lack is compiled in only under Lit_Dynamic:
// dynamic lights, latitude-longitude environments, the flashes and the shadows of a second and third studio light.

#include "render/DynamicLights.inl"
#include "render/Highlights.inl"
#include "render/ObjectId.inl"
#include "render/StudioShadows.inl"

// Twin of SceneDebugModeVisualize.
const int kDebugAo = 1;
const int kDebugNormals = 2;
const int kDebugTangents = 3;
const int kDebugRoughness = 4;
const int kDebugCavity = 5;
const int kDebugLightCount = 6;
const int kDebugHelperInvocations = 7;
const int kDebugTriangles = 8;
const int kDebugTransvoxelBlocks = 9;
const int kDebugLod = 10;
const int kDebugDeformerMasks = 11;
const int kDebugOverdraw = 12;
const int kDebugColor = 13;

// The modes that depend on the kind of geometry are left to its technique, and keep the lit colour here.
vec3 debugSurfaceColor(Surface surface, vec2 pixel, vec3 lit) {
    switch (settings.debugVisualization) {
        case kDebugAo: return vec3(1.0);
        case kDebugNormals: return 0.5 + 0.5 * surface.normal;
        case kDebugRoughness: return vec3(surface.roughness);
        case kDebugColor: return pow(surface.albedo, vec3(1.0 / 2.2));
        case kDebugLightCount: {
            float share = float(bitCount(lightsAt(surface.position, pixel))) / 8.0;
            return mix(lit, vec3(share, 1.0 - share, 0.0), share > 0.0 ? 0.7 : 0.0);
        }
    }
    return lit;
}

vec3 shadeSurface(Surface surface, vec2 pixel, uint flags, bool litDynamic, bool debug) {
    vec3 toEye = directionToEye(surface.position);
    vec3 visibility = studioLightVisibility(surface.position, surface.normal, litDynamic);
    vec3 color = studioLighting(surface, toEye, visibility, litDynamic);
    if (litDynamic) color += dynamicLighting(surface, toEye, pixel);
    color = applyHighlights(color, surface.position, flags);
    if (litDynamic) color = applyFlashes(color, surface.position, surface.normal, flags);
    return debug ? debugSurfaceColor(surface, pixel, color) : color;
}

uint objectWordOf(Surface surface, uint objectIndex, uint flags) {
    return packObjectWord(mat3(EYE.view) * surface.normal, objectIndex, flags);
}

#pragma once

// How the highlight flags change a lit colour. Selection itself shows as an outline, which is drawn later.

#include "render/HighlightFlags.inl"
#include "render/Settings.inl"

%sampler_state WallpaperSampler {
    MinFilter = FilterMode::kLinear;
    WrapS = WrapMode::kClampToEdge;
    WrapT = WrapMode::kClampToEdge;
}
%texture wallpaperAtlas("sdfZqIcons", sampler2D, WallpaperSampler);

const vec3 kAccentColor = vec3(0.04, 0.30, 0.95);
const vec3 kSubtractColor = vec3(0.95, 0.10, 0.06);
const vec3 kIntersectColor = vec3(0.45, 0.14, 0.95);

// Shifts the hue and keeps the light and shade, so that the form stays readable.
vec3 tintLitColor(vec3 color, vec3 tint, float amount) {
    return mix(color, tint * (0.12 + 1.5 * luminance(color)), amount);
}

vec3 greyOut(vec3 color) {
    float shade = 2.0 * min(2.0 * luminance(color), 1.0) - 1.0;
    return mix(color, vec3(settings.greyReduceCenter + settings.greyReduceRange * shade), settings.greyWeight);
}

// In view heights. The lazy pose holds a pattern still against small movements of the eye.
vec2 patternCoordinates(vec3 position) {
    vec4 clip = EYE.projection * vec4(mat3(EYE.view) * (position - settings.lazyPose[3].xyz), 1.0);
    return 0.5 * clip.xy / max(clip.w, 1e-6) * vec2(EYE.viewportSize.x * EYE.inverseViewportSize.y, 1.0);
}

float mirageStripes(vec3 position) {
    vec2 across = vec2(cos(settings.mirageAngle), sin(settings.mirageAngle));
    float phase = abs(2.0 * fract(dot(patternCoordinates(position), across) * settings.mirageFrequency + settings.mirageOffset) - 1.0);
    float softness = 2.0 * settings.mirageFrequency * EYE.inverseViewportSize.y;
    return clamp((settings.mirageThickness - phase) / softness + 0.5, 0.0, 1.0);
}

vec3 applyHighlights(vec3 color, vec3 position, uint flags) {
    color = hasFlag(flags, kInScope | kProp | kHandModel) ? color : greyOut(color);
    color = tintLitColor(color, kSubtractColor, hasFlag(flags, kSubtractPreview) ? 0.6 : 0.0);
    color = tintLitColor(color, kIntersectColor, hasFlag(flags, kIntersectPreview) ? 0.6 : 0.0);

    float stripes = hasFlag(flags, kLinkHovered | kLinkSelected | kSelectedElsewhere) ? 0.3 : 0.0;
    float wash = hasFlag(flags, kHovered) ? 0.16 : 0.0;
    return tintLitColor(color, kAccentColor, wash + stripes * mirageStripes(position));
}

// The walls of the unit cells, where they cut the surface. Cells too small to tell apart blend into an even wash.
float cellWalls(vec3 position, vec3 normal) {
    mat4 cellsFromWorld = settings.resolutionFlashPose;
    vec3 toWall = abs(fract((cellsFromWorld * vec4(position, 1.0)).xyz + 0.5) - 0.5);
    vec3 cellNormal = normalize(mat3(cellsFromWorld) * normal);
    float cellsPerPixel = pixelSizeAt(position) * length(cellsFromWorld[0].xyz);
    vec3 pixels = toWall / (cellsPerPixel * sqrt(max(1.0 - cellNormal * cellNormal, 1e-4)));
    float wall = clamp(1.2 - min(pixels.x, min(pixels.y, pixels.z)), 0.0, 1.0);
    return mix(wall, 0.5, smoothstep(0.2, 0.5, cellsPerPixel));
}

float wallpaper(vec3 position) {
    const float kIconsPerHeight = 24.0;
    vec4 icon = settings.wallpaperIconRectangle;
    vec2 within = (fract(patternCoordinates(position) * kIconsPerHeight) - 0.15) / 0.7;
    float inside = textureLod(wallpaperAtlas, mix(icon.xy, icon.zw, within), 0.0).r;
    return within == clamp(within, 0.0, 1.0) && icon.z > icon.x ? smoothstep(0.42, 0.58, inside) : 0.0;
}

// The effects that last only a moment.
vec3 applyFlashes(vec3 color, vec3 position, vec3 normal, uint flags) {
    float resolution = hasFlag(flags, kInScope) ? settings.resolutionFlashStrength : 0.0;
    color = tintLitColor(color, linearFromPackedSrgb(settings.resolutionFlashColor).rgb,
                         resolution * mix(0.15, 0.8, cellWalls(position, normal)));

    float selection = hasFlag(flags, kSelected) ? settings.selectionFlashStrength : 0.0;
    color = tintLitColor(color, linearFromPackedSrgb(settings.selectionFlashColor).rgb, 0.5 * selection);

    float linked = hasFlag(flags, kSelected | kLinkSelected) ? settings.wallpaperOpacity : 0.0;
    return tintLitColor(color, kAccentColor, 0.9 * linked * wallpaper(position));
}

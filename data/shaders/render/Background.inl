#pragma once

// What lies behind the scene.

#include "render/Environment.inl"

// The backdrop: a vertical gradient that darkens towards the corners. `pixel` is gl_FragCoord.xy.
vec3 backgroundGradient(vec2 pixel) {
    vec2 device = deviceFromPixel(pixel);
    float height = pow(clamp(0.5 - 0.5 * device.y, 1e-4, 1.0), settings.bgColorRamp);
    float outwards = dot(device, device); // 1 at the middle of an edge, 2 in a corner.
    float vignette = mix(1.0, mix(settings.bgVignetteToe, settings.bgVignetteShoulder, 0.5 * outwards),
                         0.5 * outwards);
    return mix(settings.bgColorLo, settings.bgColorHi, height) * vignette;
}

// The same, or the environment image as far as the settings ask for that. It costs several times as much. `latLong`
// gives the image's layout, which the caller must know: the software driver recompiles a shader this small, and keeps
// the copy, at every draw that binds its uniforms anew, as long as a branch on them decides half of its code.
vec3 backgroundColor(vec2 pixel, vec3 direction, bool latLong) {
    vec3 image = environmentRadianceOfLayout(direction, settings.iblDisplayBlurriness, latLong) * settings.iblDisplayTint;
    return mix(image, backgroundGradient(pixel), settings.bgVisibility);
}

#pragma once

// The boxes that cut off the scrolled content of panels. engine/draw/UiClippingSystem.h fills them.

%buffer uiClipSpaces("Buffer_UiClipSpaces", std430, readonly) {
    mat4 cubeFromSpace[]; // Takes the box onto the cube from -1 to 1.
}

const uint kNoClipSpace = 0xFFFFu;

// The clip id stands in the upper half of a portal word. Without a box that holds it, nothing is clipped.
bool isClippedAway(uint portalWord, vec3 position) {
    uint clipId = portalWord >> 16;
    if (clipId == kNoClipSpace || clipId >= uint(uiClipSpaces.cubeFromSpace.length())) return false;
    vec3 inCube = (uiClipSpaces.cubeFromSpace[clipId] * vec4(position, 1.0)).xyz;
    return any(greaterThan(abs(inCube), vec3(1.0)));
}

#pragma once

// A rectangle with rounded corners in the x-y plane of its frame, centred on the frame's origin, made from six
// vertices. It reaches a pixel beyond its edge so that the edge can be smoothed.

%per_vertex {
    vec2 v_local; // In the frame of the rectangle.
    vec3 v_world;
    flat int v_instance;
}

// Below zero inside.
float roundedRectDistance(vec2 local, vec2 innerHalfSize, float radius) {
    vec2 beyond = abs(local) - innerHalfSize;
    return length(max(beyond, 0.0)) + min(max(beyond.x, beyond.y), 0.0) - radius;
}

vec2 quadCorner(int vertexIndex) {
    const int kCorners[6] = int[6](0, 1, 2, 2, 1, 3);
    int corner = kCorners[vertexIndex];
    return vec2((corner & 1) != 0 ? 1.0 : -1.0, (corner & 2) != 0 ? 1.0 : -1.0);
}

#slpp_ifdef SLPP_SHADER_STAGE_FRAGMENT
// How much of the pixel the shape covers, from its distance in the frame's units and the size of a pixel there.
float edgeCoverage(float distance, float pixel) {
    return clamp(0.5 - distance / max(pixel, 1e-6), 0.0, 1.0);
}

// The size of a pixel in the frame of the rectangle. Taken from the position alone, which is linear across the quad.
float pixelInFrame() {
    return length(vec2(length(dFdx(v_local)), length(dFdy(v_local)))) * 0.70710678;
}
#slpp_endif

#pragma once

// Casting a pixel's ray at a signed-distance shape inside the cube of its bound. Shape space is an instance's frame:
// a world point p lies at R⁻¹ (p - position) / scale there. Needs render/Settings.inl and a varying v_world.

// Rotates by `q` taken to unit length. Poses composed on the CPU drift a little from it, and a rotation that also
// scaled would part the faces of a shape's cube from the rays that its fragments cast: gaps along its edges.
vec3 rotateByQuat(vec4 q, vec3 v) {
    q /= max(length(q), 1e-30);
    vec3 u = q.yzw;
    return v + 2.0 * cross(u, cross(u, v) + q.x * v);
}

vec4 inverseQuat(vec4 q) {
    return vec4(q.x, -q.yzw);
}

vec3 toShape(vec4 rotation, vec3 position, float scale, vec3 world) {
    return rotateByQuat(inverseQuat(rotation), world - position) / scale;
}

vec3 toWorld(vec4 rotation, vec3 position, float scale, vec3 local) {
    return position + rotateByQuat(rotation, local * scale);
}

// The 36 corners of the twelve triangles of a unit cube, from 0 to 1 on each axis.
vec3 cubeCorner(int vertexIndex) {
    const int kCorners[36] = int[36](0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4,
                                     2, 2, 4, 6, 1, 3, 5, 3, 7, 5);
    int corner = kCorners[vertexIndex];
    return vec3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1);
}

#slpp_ifdef SLPP_SHADER_STAGE_FRAGMENT
struct Ray {
    vec3 origin; // In shape space.
    vec3 direction; // A unit vector.
    float near;  // Where the ray enters the bound, and leaves it.
    float far;
};

// From the eye through this fragment, within a box of shape space. Null when this fragment does not stand on a face
// through which the ray leaves the box: each pixel is cast once, from the far side of the cube. The face is found
// from where the fragment lies rather than from where the ray leaves: a multisampled pixel on an edge between two
// faces takes a fragment of each at its centre, which may lie past the edge of the one face on the plane of it, and
// each of the two must cast the same ray for the pixel to be covered whole.
bool castThroughBox(vec4 rotation, vec3 position, float scale, vec3 boxMin, vec3 boxMax, out Ray ray) {
    vec3 eye = EYE.orthographic != 0u ? v_world - EYE.forward * (2.0 * length(boxMax - boxMin) * scale)
                                      : EYE.position;
    vec3 here = toShape(rotation, position, scale, v_world);
    ray.origin = toShape(rotation, position, scale, eye);
    ray.direction = normalize(here - ray.origin);
    vec3 inverse = 1.0 / ray.direction;
    vec3 low = (boxMin - ray.origin) * inverse, high = (boxMax - ray.origin) * inverse;
    vec3 nearer = min(low, high), farther = max(low, high);
    ray.near = max(max(max(nearer.x, nearer.y), nearer.z), 0.0);
    ray.far = min(min(farther.x, farther.y), farther.z);
    vec3 toLow = abs(here - boxMin), toHigh = abs(here - boxMax);
    vec3 fromFace = min(toLow, toHigh);
    int axis = fromFace.x <= fromFace.y && fromFace.x <= fromFace.z ? 0 : (fromFace.y <= fromFace.z ? 1 : 2);
    float outward = toHigh[axis] <= toLow[axis] ? 1.0 : -1.0;
    return ray.near < ray.far && outward * ray.direction[axis] > 0.0;
}

void writeDepth(vec3 world) {
    vec4 clip = clipFromWorld(world);
    gl_FragDepth = clip.z / clip.w;
}

#slpp_endif

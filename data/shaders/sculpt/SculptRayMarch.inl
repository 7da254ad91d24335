#pragma once

// Where rays meet the surface of sculpt layers: the candidate boxes of surface blocks come from a box query, and the
// ray marches the layer's distances inside each. Declared before it, as for SculptVolumeSampling.inl: `sdfBlocks`,
// `isoAtlas` and `isoAtlasLayout`; and the instance records `layerInstances` ("Buffer_LayerInstanceParamsArray"),
// which the custom indices of the top level index.

#include "render/BoxQuery.inl"
#include "sculpt/SculptVolumeSampling.inl"

// Steps of one march through one box: a padded block is about 10 voxels across, and a step is at least a tenth of one.
const uint kMarchSteps = 160u;
const uint kBisections = 10u;
// Of the distance, in voxels: steps stay below it where the distances, trilinear between voxels, are not exact.
const float kMarchSafety = 0.8;
const float kMinMarchStep = 0.1;

float marchDistance(LayerInstanceParams layer, vec3 voxel) {
    return layerDistanceAt(layer.rootNodeTableAddress, layer.rootNodeTableCapacity, voxel);
}

// The distance at which the ray, in the layer's voxels, first passes from outside into the material within [t0, t1],
// or -1. The distance of a voxel-space ray is that of the world ray it came from.
float marchLayer(LayerInstanceParams layer, vec3 origin, vec3 direction, float t0, float t1) {
    float voxelsPerStep = length(direction);
    if (voxelsPerStep == 0.0 || t1 < t0) return -1.0;
    float t = t0;
    float d = marchDistance(layer, origin + direction * t);
    for (uint i = 0u; i < kMarchSteps && t < t1; ++i) {
        float next = min(t + max(abs(d) * kMarchSafety, kMinMarchStep) / voxelsPerStep, t1);
        float nextDistance = marchDistance(layer, origin + direction * next);
        if (d > 0.0 && nextDistance <= 0.0) {
            float outside = t;
            float inside = next;
            for (uint k = 0u; k < kBisections; ++k) {
                float middle = 0.5 * (outside + inside);
                if (marchDistance(layer, origin + direction * middle) > 0.0) outside = middle;
                else inside = middle;
            }
            return 0.5 * (outside + inside);
        }
        t = next;
        d = nextDistance;
    }
    return -1.0;
}

// The surface's outward normal at a voxel-space point, in the world.
vec3 layerNormal(LayerInstanceParams layer, vec3 voxel) {
    const float h = 0.5;
    vec3 gradient = vec3(marchDistance(layer, voxel + vec3(h, 0, 0)) - marchDistance(layer, voxel - vec3(h, 0, 0)),
                         marchDistance(layer, voxel + vec3(0, h, 0)) - marchDistance(layer, voxel - vec3(0, h, 0)),
                         marchDistance(layer, voxel + vec3(0, 0, h)) - marchDistance(layer, voxel - vec3(0, 0, h)));
    // Normals take the inverse transpose: the transpose of the world-to-voxel matrix.
    vec3 world = transpose(mat3(layer.voxelFromScene)) * gradient;
    float size = length(world);
    return size > 0.0 ? world / size : vec3(0.0, 0.0, 1.0);
}

struct SurfaceHit {
    bool hit;
    float distance;
    uint instance;
    vec3 voxel; // In the layer's voxel space.
};

// The nearest surface along a world ray within [tMin, tMax]; with kBoxQueryTerminateOnFirstHit, any surface.
SurfaceHit traceSurface(uint64_t topLevel, uint flags, vec3 origin, vec3 direction, float tMin, float tMax) {
    BoxQuery query;
    boxQueryStart(query, topLevel, flags, origin, direction, tMin, tMax);
    SurfaceHit result = SurfaceHit(false, tMax, 0u, vec3(0.0));
    while (boxQueryProceed(query)) {
        LayerInstanceParams layer = layerInstances.at[query.candidateCustomIndex];
        vec3 objectOrigin = boxQueryObjectOrigin(query);
        vec3 objectDirection = boxQueryObjectDirection(query);
        float t = marchLayer(layer, objectOrigin, objectDirection, query.candidateEntry, query.candidateExit);
        if (t < 0.0) continue;
        boxQueryCommit(query, t);
        result = SurfaceHit(true, t, query.candidateCustomIndex, objectOrigin + objectDirection * t);
    }
    return result;
}

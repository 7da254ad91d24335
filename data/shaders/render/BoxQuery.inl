#pragma once

// Ray queries against the acceleration structures of engine/gpu/AccelStruct.h: a walk in software over a top level of
// instances and their bottom levels of boxes, by device address. A query hands out the boxes that the ray enters, one
// candidate at a time; the caller intersects what lies inside a box itself and commits the distance of a hit, which
// then bounds the rest of the walk. Twins: engine/mesh/BoxHierarchy.h (nodes and leaves) and engine/gpu/AccelStruct.h
// (the head and the instances).

%extension_vk GL_EXT_scalar_block_layout : require
%extension_vk GL_EXT_buffer_reference : require
%extension_vk GL_EXT_shader_explicit_arithmetic_types_int64 : require

struct BoxNode {
    vec3 lo;
    uint first; // An inner node's children stand at first and first + 1; a leaf's boxes start there.
    vec3 hi;
    uint count; // 0 for an inner node.
};

struct BoxLeaf {
    vec3 lo;
    uint primitive;
    vec3 hi;
    uint unused;
};

struct BoxInstance {
    mat4 worldFromObject;
    mat4 objectFromWorld;
    uint customIndex;
    uint unused;
    uint64_t bottomLevel;
};

%buffer_reference BoxHierarchyHead(scalar, align = 8) {
    uint64_t address; // Its own: what a binding of the structure (%acceleration_struct) holds.
    uint64_t nodes;
    uint64_t leaves;
    uint64_t instances;
    uint nodeCount;
    uint leafCount;
    uint root; // The node where a walk starts.
    uint unused;
}
%buffer_reference BoxNodes(scalar, align = 16) { BoxNode at[]; }
%buffer_reference BoxLeaves(scalar, align = 16) { BoxLeaf at[]; }
%buffer_reference BoxInstances(scalar, align = 16) { BoxInstance at[]; }

// Flags of boxQueryStart.
const uint kBoxQueryNone = 0u;
// The first committed hit ends the query: enough for shadows and occlusion.
const uint kBoxQueryTerminateOnFirstHit = 1u;

// The stack holds the deepest path of either level (BoxHierarchy::kMaxDepth).
const uint kBoxStackSize = 48u;
// Steps of one query, across all its candidates: the software driver stops a loop silently after 65,535 iterations.
const uint kBoxQueryMaxSteps = 16384u;
const uint kNoBoxInstance = 0xFFFFFFFFu;

struct BoxQuery {
    vec3 origin;
    vec3 direction;
    vec3 inverseDirection;
    float tMin;
    float tMax; // Shrinks to each committed hit.
    uint flags;
    uint steps;
    bool finished;

    uint64_t topLevel;
    uint topStack[kBoxStackSize];
    uint topSize;
    uint topLeafNext;
    uint topLeafEnd;

    // The instance being walked, and the ray in its space: the distances are the same in both spaces.
    uint instance;
    uint64_t bottomLevel;
    vec3 objectOrigin;
    vec3 objectDirection;
    vec3 objectInverseDirection;
    uint bottomStack[kBoxStackSize];
    uint bottomSize;
    uint leafNext;
    uint leafEnd;

    // The candidate that boxQueryProceed handed out.
    uint candidateInstance;
    uint candidateCustomIndex;
    uint candidatePrimitive;
    float candidateEntry;
    float candidateExit;

    bool committed;
    uint committedInstance;
    uint committedCustomIndex;
    uint committedPrimitive;
};

// The part of the ray's span [tMin, tMax] that lies in the box, as (entry, exit); entry > exit for a miss.
vec2 boxSpan(vec3 origin, vec3 inverseDirection, vec3 lo, vec3 hi, float tMin, float tMax) {
    vec3 toLo = (lo - origin) * inverseDirection;
    vec3 toHi = (hi - origin) * inverseDirection;
    vec3 nearSide = min(toLo, toHi);
    vec3 farSide = max(toLo, toHi);
    float entry = max(max(nearSide.x, nearSide.y), max(nearSide.z, tMin));
    float exit = min(min(farSide.x, farSide.y), min(farSide.z, tMax));
    return vec2(entry, exit);
}

// Whether the ray enters box a before box b; a box that it misses comes last.
bool nearerChild(BoxNode a, BoxNode b, vec3 origin, vec3 inverseDirection, float tMin, float tMax) {
    vec2 spanA = boxSpan(origin, inverseDirection, a.lo, a.hi, tMin, tMax);
    vec2 spanB = boxSpan(origin, inverseDirection, b.lo, b.hi, tMin, tMax);
    float entryA = spanA.x > spanA.y ? 1e38 : spanA.x;
    float entryB = spanB.x > spanB.y ? 1e38 : spanB.x;
    return entryA < entryB;
}

// A direction's reciprocal with zero components as very large numbers of their sign, so that a ray along a face
// neither produces NaN nor misses the box.
vec3 safeInverse(vec3 direction) {
    const float kHuge = 1e30;
    return vec3(direction.x == 0.0 ? kHuge : 1.0 / direction.x, direction.y == 0.0 ? kHuge : 1.0 / direction.y,
                direction.z == 0.0 ? kHuge : 1.0 / direction.z);
}

void boxQueryStart(out BoxQuery query, uint64_t topLevel, uint flags, vec3 origin, vec3 direction, float tMin,
                   float tMax) {
    query.origin = origin;
    query.direction = direction;
    query.inverseDirection = safeInverse(direction);
    query.tMin = tMin;
    query.tMax = tMax;
    query.flags = flags;
    query.steps = 0u;
    query.finished = topLevel == 0ul;
    query.topLevel = topLevel;
    query.topSize = 0u;
    query.topLeafNext = 0u;
    query.topLeafEnd = 0u;
    query.instance = kNoBoxInstance;
    query.bottomLevel = 0ul;
    query.objectOrigin = origin;
    query.objectDirection = direction;
    query.objectInverseDirection = query.inverseDirection;
    query.bottomSize = 0u;
    query.leafNext = 0u;
    query.leafEnd = 0u;
    query.candidateInstance = kNoBoxInstance;
    query.candidateCustomIndex = 0u;
    query.candidatePrimitive = 0u;
    query.candidateEntry = 0.0;
    query.candidateExit = 0.0;
    query.committed = false;
    query.committedInstance = kNoBoxInstance;
    query.committedCustomIndex = 0u;
    query.committedPrimitive = 0u;
    if (!query.finished && BoxHierarchyHead(topLevel).nodeCount > 0u) {
        query.topStack[0] = BoxHierarchyHead(topLevel).root;
        query.topSize = 1u;
    }
}

// Walks on to the next box that the ray enters before the nearest committed hit. False once there is none.
bool boxQueryProceed(inout BoxQuery query) {
    BoxHierarchyHead top = BoxHierarchyHead(query.topLevel);
    while (!query.finished && query.steps < kBoxQueryMaxSteps) {
        query.steps += 1u;
        if (query.leafNext < query.leafEnd) {
            BoxLeaf leaf = BoxLeaves(BoxHierarchyHead(query.bottomLevel).leaves).at[query.leafNext];
            query.leafNext += 1u;
            vec2 span = boxSpan(query.objectOrigin, query.objectInverseDirection, leaf.lo, leaf.hi, query.tMin,
                                query.tMax);
            if (span.x > span.y) continue;
            query.candidateInstance = query.instance;
            query.candidateCustomIndex = BoxInstances(top.instances).at[query.instance].customIndex;
            query.candidatePrimitive = leaf.primitive;
            query.candidateEntry = span.x;
            query.candidateExit = span.y;
            return true;
        }
        if (query.bottomSize > 0u) {
            query.bottomSize -= 1u;
            BoxNode node = BoxNodes(BoxHierarchyHead(query.bottomLevel).nodes).at[query.bottomStack[query.bottomSize]];
            vec2 span = boxSpan(query.objectOrigin, query.objectInverseDirection, node.lo, node.hi, query.tMin,
                                query.tMax);
            if (span.x > span.y) continue;
            if (node.count == 0u) {
                if (query.bottomSize + 2u > kBoxStackSize) continue;
                // The child that the ray enters first is walked first, so that its hits bound the other's walk.
                BoxNodes nodes = BoxNodes(BoxHierarchyHead(query.bottomLevel).nodes);
                bool secondFirst = nearerChild(nodes.at[node.first + 1u], nodes.at[node.first], query.objectOrigin,
                                               query.objectInverseDirection, query.tMin, query.tMax);
                query.bottomStack[query.bottomSize] = secondFirst ? node.first : node.first + 1u;
                query.bottomStack[query.bottomSize + 1u] = secondFirst ? node.first + 1u : node.first;
                query.bottomSize += 2u;
            } else {
                query.leafNext = node.first;
                query.leafEnd = node.first + node.count;
            }
            continue;
        }
        if (query.topLeafNext < query.topLeafEnd) {
            BoxLeaf leaf = BoxLeaves(top.leaves).at[query.topLeafNext];
            query.topLeafNext += 1u;
            vec2 span = boxSpan(query.origin, query.inverseDirection, leaf.lo, leaf.hi, query.tMin, query.tMax);
            if (span.x > span.y) continue;
            BoxInstance instance = BoxInstances(top.instances).at[leaf.primitive];
            query.instance = leaf.primitive;
            query.bottomLevel = instance.bottomLevel;
            query.objectOrigin = (instance.objectFromWorld * vec4(query.origin, 1.0)).xyz;
            query.objectDirection = (instance.objectFromWorld * vec4(query.direction, 0.0)).xyz;
            query.objectInverseDirection = safeInverse(query.objectDirection);
            query.bottomStack[0] = BoxHierarchyHead(query.bottomLevel).root;
            query.bottomSize = 1u;
            continue;
        }
        if (query.topSize > 0u) {
            query.topSize -= 1u;
            BoxNode node = BoxNodes(top.nodes).at[query.topStack[query.topSize]];
            vec2 span = boxSpan(query.origin, query.inverseDirection, node.lo, node.hi, query.tMin, query.tMax);
            if (span.x > span.y) continue;
            if (node.count == 0u) {
                if (query.topSize + 2u > kBoxStackSize) continue;
                BoxNodes nodes = BoxNodes(top.nodes);
                bool secondFirst = nearerChild(nodes.at[node.first + 1u], nodes.at[node.first], query.origin,
                                               query.inverseDirection, query.tMin, query.tMax);
                query.topStack[query.topSize] = secondFirst ? node.first : node.first + 1u;
                query.topStack[query.topSize + 1u] = secondFirst ? node.first + 1u : node.first;
                query.topSize += 2u;
            } else {
                query.topLeafNext = node.first;
                query.topLeafEnd = node.first + node.count;
            }
            continue;
        }
        query.finished = true;
    }
    query.finished = true;
    return false;
}

// A hit at t inside the current candidate: later candidates must start before it.
void boxQueryCommit(inout BoxQuery query, float t) {
    query.tMax = t;
    query.committed = true;
    query.committedInstance = query.candidateInstance;
    query.committedCustomIndex = query.candidateCustomIndex;
    query.committedPrimitive = query.candidatePrimitive;
    if ((query.flags & kBoxQueryTerminateOnFirstHit) != 0u) query.finished = true;
}

bool boxQueryCommitted(BoxQuery query) { return query.committed; }
float boxQueryCommittedT(BoxQuery query) { return query.tMax; }
uint boxQueryCommittedCustomIndex(BoxQuery query) { return query.committedCustomIndex; }
uint boxQueryCommittedPrimitive(BoxQuery query) { return query.committedPrimitive; }
// The ray in the candidate instance's space; its distances are those of the query.
vec3 boxQueryObjectOrigin(BoxQuery query) { return query.objectOrigin; }
vec3 boxQueryObjectDirection(BoxQuery query) { return query.objectDirection; }

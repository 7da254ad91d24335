#pragma once

// The warp tools' deformation, as the sculpt thread computes it in sculpt/ops/warp/WarpField.cpp, for showing a drag on
// the displayed surface before it is applied. Every deformer of an instance moves a point of the scene over the time t
// from 0 to 1: rigidly along its screw, weighted by the falloff of its shape, or through the regularised Kelvinlets of
// an elastic solid. Twins: DeformerRecord in sculpt/ops/warp/MoveToolState.h and FalloffCurveLut in
// sculpt/ops/deform/Falloff.h.

#include "sculpt/SculptRecords.inl"

struct DeformerMotion {
    mat4 startMatrix; // The start pose, which places the falloff's shape.
    vec3 startPosition;
    vec3 translation;
    mat3 rotation;
    vec3 scale;
    mat3 logMatrix; // The velocity gradient that turns and scales by the motion in unit time.
};

struct DeformerTwist {
    vec3 startPosition;
    mat3 rotationTerm;
    mat3 scaleTerm;
    float translationGain;
};

struct DeformerScrew {
    vec3 moment; // Of the screw's axis about the origin; axis x moment is its point nearest the origin.
    vec3 axis;
    float angle;
    float displacement; // Along the axis.
};

struct DeformerRecord {
    DeformerMotion motion;
    DeformerTwist twist;
    DeformerScrew screw;
};

%buffer deformers("Buffer_DeformersArray", scalar, readonly) { DeformerRecord at[]; }
// The selected falloff curve, sampled at i / (sampleCount - 1).
%buffer falloffLut("Buffer_WarpToolFalloffLUTs", scalar, readonly) { uint sampleCount; float samples[]; }

const uint kMaxDeformers = 32u;
const float kKelvinletRadiusRatio = 1.1;
const float kWarpFourPi = 12.566371;
// The first step of the integration, and the least that it takes.
const float kFirstStep = 0.1;
const float kLeastStep = 0.01;
// A point whose integration ran this many steps stops where it is; the least step allows about a hundred.
const int kMostSteps = 400;

const uint kShapeSphere = 0u;
const uint kShapeCube = 1u;
const uint kShapeRadialSquare = 2u;
const uint kShapeCapsule = 3u;

// 1 within the inner radius of the shape placed by `pose`, falling linearly to 0 at the outer.
float shapeWeight(uint shape, vec3 point, mat4 pose, float innerRadius, float outerRadius) {
    float band = outerRadius - max(0.0, min(innerRadius, outerRadius - 1e-5));
    vec3 centre = pose[3].xyz;
    vec3 offset = point - centre;
    vec3 beyond = vec3(abs(dot(offset, normalize(pose[0].xyz))), abs(dot(offset, normalize(pose[1].xyz))),
                       abs(dot(offset, normalize(pose[2].xyz)))) - vec3(innerRadius);
    float distance;
    if (shape == kShapeSphere) {
        distance = length(offset) - innerRadius;
    } else if (shape == kShapeCube) {
        distance = max(beyond.x, max(beyond.y, beyond.z));
    } else if (shape == kShapeRadialSquare) {
        distance = length(max(beyond, vec3(0.0))) + min(max(beyond.x, max(beyond.y, beyond.z)), 0.0);
    } else if (shape == kShapeCapsule) {
        vec3 halfAxis = normalize(pose[2].xyz) * outerRadius;
        vec3 first = centre + halfAxis;
        vec3 along = -2.0 * halfAxis;
        float t = clamp(dot(point - first, along) / dot(along, along), 0.0, 1.0);
        distance = length(first + along * t - point) - innerRadius;
    } else {
        return 0.0;
    }
    return 1.0 - clamp(distance / band, 0.0, 1.0);
}

// The curve between its samples. The last sample is the curve at 1 exactly, so a full weight stays full.
float falloffCurveAt(float weight) {
    uint last = falloffLut.sampleCount - 1u;
    float position = clamp(weight, 0.0, 1.0) * float(last);
    uint below = min(uint(position), last);
    if (below == last) return falloffLut.samples[last];
    return mix(falloffLut.samples[below], falloffLut.samples[below + 1u], position - float(below));
}

struct PointMotion {
    vec3 position;
    vec3 velocity;
};

// Where a point is at the time t of the screw motion, and how fast it moves.
PointMotion screwMotion(vec3 start, float t, DeformerScrew screw) {
    vec3 axisPoint = cross(screw.axis, screw.moment);
    vec3 q = start - axisPoint;
    float phi = screw.angle * t;
    vec3 turned = q * cos(phi) + cross(screw.axis, q) * sin(phi) + screw.axis * ((1.0 - cos(phi)) * dot(screw.axis, q)) +
                  screw.axis * (screw.displacement * t);
    PointMotion motion;
    motion.position = axisPoint + turned;
    motion.velocity = cross(screw.axis, turned) * screw.angle + screw.axis * screw.displacement;
    return motion;
}

vec3 kelvinletTranslate(vec3 offset, vec3 force, float radius, float stiffness, float compressibility) {
    float a = 1.0 / (kWarpFourPi * stiffness);
    float b = a / (4.0 * (1.0 - compressibility));
    float re = sqrt(dot(offset, offset) + radius * radius);
    float re3 = re * re * re;
    return force * ((a - b) / re + a * radius * radius / (2.0 * re3)) + offset * (b / re3 * dot(offset, force));
}

// The radial profile of the twist and scale Kelvinlets.
float rotationalProfile(vec3 offset, float radius) {
    float re = sqrt(dot(offset, offset) + radius * radius);
    float re3 = re * re * re;
    return 1.0 / re3 + 3.0 * radius * radius / (2.0 * re3 * re * re);
}

// Already the difference of the Kelvinlets of the radius and 1.1 times it.
vec3 kelvinletTwist(vec3 offset, mat3 twist, float radius, float stiffness) {
    float a = 1.0 / (kWarpFourPi * stiffness);
    float inner = -a * rotationalProfile(offset, radius);
    float outer = -a * rotationalProfile(offset, kKelvinletRadiusRatio * radius);
    return twist * offset * (inner - outer);
}

vec3 kelvinletScale(vec3 offset, mat3 scale, float radius, float stiffness, float compressibility) {
    float a = 1.0 / (kWarpFourPi * stiffness);
    float b = a / (4.0 * (1.0 - compressibility));
    return scale * offset * ((2.0 * b - a) * rotationalProfile(offset, radius));
}

// A point and two of its neighbours travel together, with the steps that the point's own error chooses, so that the
// differences that give the moved normal are as smooth as the field.
const int kPathCount = 3;

// Falloff mode: each path's weight for each deformer, fixed at its start.
float g_pathWeights[kPathCount][kMaxDeformers];

vec3 kelvinletVelocity(LayerInstanceParams params, uint deformer, vec3 point, float t) {
    DeformerRecord d = deformers.at[params.firstDeformer + deformer];
    PointMotion centre = screwMotion(d.twist.startPosition, t, d.screw);
    vec3 r = point - centre.position;
    vec3 force = centre.velocity * d.twist.translationGain;
    float radius = params.outerRadius;
    float outer = kKelvinletRadiusRatio * radius;
    float stiffness = params.kelvinletStiffness;
    float compressibility = params.kelvinletCompressibility;
    return kelvinletTranslate(r, force, radius, stiffness, compressibility) -
           kelvinletTranslate(r, force, outer, stiffness, compressibility) +
           kelvinletTwist(r, d.twist.rotationTerm, radius, stiffness) + kelvinletScale(r, d.twist.scaleTerm, radius, stiffness, 0.0) -
           kelvinletScale(r, d.twist.scaleTerm, outer, stiffness, 0.0);
}

vec3 falloffVelocity(LayerInstanceParams params, uint deformer, float weight, vec3 point, float t) {
    DeformerRecord d = deformers.at[params.firstDeformer + deformer];
    PointMotion centre = screwMotion(d.motion.startPosition, t, d.screw);
    return (d.motion.logMatrix * (point - centre.position) + centre.velocity) * weight;
}

vec3 pathVelocity(LayerInstanceParams params, int path, vec3 point, float t) {
    vec3 sum = vec3(0.0);
    uint count = min(params.deformerCount, kMaxDeformers);
    for (uint g = 0u; g < count; ++g) {
        if (params.toolUseKelvinlets != 0u) {
            sum += kelvinletVelocity(params, g, point, t);
        } else if (g_pathWeights[path][g] > 0.0) {
            sum += falloffVelocity(params, g, g_pathWeights[path][g], point, t);
        }
    }
    return sum;
}

// From t = 0 to 1, by Bogacki-Shampine steps whose size follows the error of the first path.
void integratePaths(LayerInstanceParams params, inout vec3 points[kPathCount], int pathCount, float tolerance) {
    float t = 0.0;
    float proposed = kFirstStep;
    for (int step = 0; step < kMostSteps && t < 1.0; ++step) {
        float h = min(proposed, 1.0 - t);
        vec3 third[kPathCount] = points;
        float error = 0.0;
        for (int path = 0; path < pathCount; ++path) {
            vec3 y = points[path];
            vec3 k1 = pathVelocity(params, path, y, t);
            vec3 k2 = pathVelocity(params, path, y + k1 * (0.5 * h), t + 0.5 * h);
            vec3 k3 = pathVelocity(params, path, y + k2 * (0.75 * h), t + 0.75 * h);
            third[path] = y + (k1 * 0.22222222 + k2 * 0.33333334 + k3 * 0.44444445) * h;
            if (path == 0) {
                vec3 k4 = pathVelocity(params, path, third[path], t + h);
                vec3 second = y + (k1 * 0.29166666 + k2 * 0.25 + k3 * 0.33333334 + k4 * 0.125) * h;
                error = length(third[path] - second);
            }
        }
        proposed = 0.9 * h * pow(tolerance / (error / h), 0.33333334);
        if (tolerance >= error / h || h <= kLeastStep) {
            points = third;
            t += h;
        } else {
            if (abs(proposed - h) < 1e-5) proposed = h / 2.0;
            proposed = max(proposed, kLeastStep);
        }
    }
}

// Moves under a quarter voxel are noise of the integration and stay put; those beyond a voxel apply fully.
vec3 settleElasticMove(vec3 start, vec3 moved, float voxelSize) {
    float s = clamp((length(moved - start) / voxelSize - 0.25) / 0.75, 0.0, 1.0);
    return start + (moved - start) * (s * s * s * (s * (6.0 * s - 15.0) + 10.0));
}

struct WarpedVertex {
    vec3 position;
    vec3 normal;
};

// Whether the elastic deformers leave the point where it is: slower than a tenth of a voxel per step at its start, at
// the start, middle and end of the step, so that it moves less than the quarter voxel below which a move stays put.
bool elasticallyStill(LayerInstanceParams params, vec3 point) {
    float still = 0.1 * params.voxelScale;
    for (int instant = 0; instant <= 2; ++instant) {
        if (length(pathVelocity(params, 0, point, 0.5 * float(instant))) >= still) return false;
    }
    return true;
}

// Where the instance's deformers take a vertex of its surface, both in the scene, and, `withNormal`, its normal there.
WarpedVertex warpVertex(LayerInstanceParams params, vec3 position, vec3 normal, bool withNormal) {
    WarpedVertex warped;
    warped.position = position;
    warped.normal = normal;
    uint count = min(params.deformerCount, kMaxDeformers);
    if (count == 0u) return warped;

    // Neighbours one voxel away along the surface.
    float voxelSize = params.voxelScale;
    vec3 helper = abs(normal.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    vec3 tangent = normalize(cross(normal, helper));
    vec3 bitangent = cross(normal, tangent);
    vec3 starts[kPathCount] = vec3[kPathCount](position, position + tangent * voxelSize, position + bitangent * voxelSize);
    vec3 points[kPathCount] = starts;
    int pathCount = withNormal ? kPathCount : 1;

    bool rigid = false;
    if (params.toolUseKelvinlets != 0u) {
        if (!(params.outerRadius > 0.0) || elasticallyStill(params, position)) return warped;
    } else {
        // A point that no deformer reaches stays; one that a lone deformer holds wholly moves rigidly with it.
        bool reached = false;
        for (int path = 0; path < pathCount; ++path) {
            for (uint g = 0u; g < count; ++g) {
                float u = shapeWeight(params.toolShape, starts[path], deformers.at[params.firstDeformer + g].motion.startMatrix,
                                      params.innerRadius, params.outerRadius);
                float weight = falloffCurveAt(u) * params.toolStrength;
                g_pathWeights[path][g] = weight;
                reached = reached || (path == 0 && weight > 0.0);
            }
        }
        if (!reached) return warped;
        rigid = count == 1u && g_pathWeights[0][0] == 1.0;
    }

    // Where the neighbours are held wholly too, the surface around the point moves rigidly and needs no integration.
    bool allRigid = rigid && (!withNormal || (g_pathWeights[1][0] == 1.0 && g_pathWeights[2][0] == 1.0));
    if (!allRigid) integratePaths(params, points, pathCount, voxelSize * params.toolIntegratorMaxError);
    if (params.toolUseKelvinlets != 0u) {
        for (int path = 0; path < pathCount; ++path) points[path] = settleElasticMove(starts[path], points[path], voxelSize);
    }
    if (rigid) {
        DeformerMotion motion = deformers.at[params.firstDeformer].motion;
        for (int path = 0; path < (allRigid ? pathCount : 1); ++path) {
            points[path] = motion.startPosition + motion.rotation * ((starts[path] - motion.startPosition) * motion.scale) +
                           motion.translation;
        }
    }
    warped.position = points[0];
    if (!withNormal) return warped;
    vec3 turned = cross(points[1] - points[0], points[2] - points[0]);
    if (dot(turned, turned) > 1e-12 * voxelSize * voxelSize) warped.normal = normalize(turned);
    return warped;
}

// How much the instance's deformers hold a point of its surface before it moves, 0 to 1: the weight of a falloff's
// shape, summed over the deformers, or for Kelvinlets, which reach everywhere a little, a fade out to the outer radius
// around each centre.
float deformerMask(LayerInstanceParams params, vec3 position) {
    uint count = min(params.deformerCount, kMaxDeformers);
    float mask = 0.0;
    for (uint g = 0u; g < count; ++g) {
        DeformerRecord d = deformers.at[params.firstDeformer + g];
        if (params.toolUseKelvinlets != 0u) {
            float u = params.outerRadius > 0.0 ? length(position - d.twist.startPosition) / params.outerRadius : 1.0;
            mask += 1.0 - smoothstep(0.0, 1.0, u);
        } else {
            float u = shapeWeight(params.toolShape, position, d.motion.startMatrix, params.innerRadius, params.outerRadius);
            mask += falloffCurveAt(u) * abs(params.toolStrength);
        }
    }
    return clamp(mask, 0.0, 1.0);
}

// How far, in voxels, the instance's deformers can carry any point of its surface: generous rather than tight, so that
// culling never leaves out a block that the warp brings into view. A falloff moves only what its shape reaches, at most
// twice the outer radius from the start; a Kelvinlet carries its centre by its motion over the stiffness and less
// elsewhere. Turning and scaling grow the reach exponentially over the step, as a flow does.
float deformReach(LayerInstanceParams params) {
    uint count = min(params.deformerCount, kMaxDeformers);
    if (count == 0u) return 0.0;
    float gain = params.toolUseKelvinlets != 0u ? max(1.0, 1.0 / max(params.kelvinletStiffness, 1e-3))
                                               : max(1.0, abs(params.toolStrength));
    float reach = 0.0;
    for (uint g = 0u; g < count; ++g) {
        DeformerRecord d = deformers.at[params.firstDeformer + g];
        float slide = gain * length(d.motion.translation);
        float turn = gain * (abs(d.screw.angle) + abs(log(max(d.motion.scale.x, 1e-9))));
        reach += slide + (exp(min(turn, 8.0)) - 1.0) * (2.0 * params.outerRadius + slide);
    }
    return 1.25 * reach / max(params.voxelScale, 1e-20) + 1.0;
}

// Distances from a block's voxels to a list of triangles. Triangles are prepared eight at a time, and each then sweeps
// the rows of voxels near it, which only remember the nearest. Attributes are worked out once, for the winners.
//
// The Voronoi regions are those of Ericson, "Real-Time Collision Detection" (2005).

/// One triangle for each lane, relative to the block's first voxel.
template <class Vertex>
struct TriangleLanes {
    const Vertex* vertices[3][kLaneCount];
    Real3 corners[3];

    TriangleLanes(const TriangleList<Vertex>& list, Int listPositions, Vec3i origin) {
#pragma unroll
        for (int lane = 0; lane < kLaneCount; ++lane) {
            const uint32_t offset = list.triangleOffsets[uint32_t(listPositions[lane])];
#pragma unroll
            for (int corner = 0; corner < 3; ++corner) {
                vertices[corner][lane] = &list.vertices[list.indices[offset + corner]];
                setLane(corners[corner], lane, vertices[corner][lane]->position);
            }
        }
        for (Real3& corner : corners)
            corner = corner - Real3(Vec3(origin));
    }

    /// The corners' colours as fractions of the byte range, blended, plus half a byte step: packed, that rounds the
    /// blend, and a triangle of one colour keeps its bytes.
    Real3 blendColor(Real3 weights) const {
        constexpr float kHalfByteStep = 0.5f / 255;
        Real3 fractions[3];
        for (int corner = 0; corner < 3; ++corner) {
            Int words;
            for (int lane = 0; lane < kLaneCount; ++lane)
                words[lane] = int32_t(vertices[corner][lane]->color);
            fractions[corner] = unpackColor(words);
        }
        return fractions[0] * weights.x + fractions[1] * weights.y + fractions[2] * weights.z + splat(kHalfByteStep);
    }

    /// The blend packed. A sliver's weights can come out a little below 0 or above 1, and a channel packed from
    /// beyond the range would spill into the others, so each is held to 0 to 1 first; within it, no byte changes.
    Int packedBlend(Real3 weights) const { return packColor(min(max(blendColor(weights), splat(0.0f)), splat(1.0f))); }
};

/// For each lane, the signed distance along a unit direction from a point, as a function of the voxel.
struct LinearForm {
    Real3 slope;
    Real atOrigin;

    LinearForm() = default;
    LinearForm(Real3 direction, Real3 from) : slope(direction), atOrigin(-dot(direction, from)) {}
};

/// Twice the signed area of the triangle's shadow. In single precision, a sliver's would be mostly rounding error.
inline Real projectedArea(Real ax, Real ay, Real bx, Real by, Real cx, Real cy) {
    using Wide = double __attribute__((ext_vector_type(kLaneCount)));
    const Wide x = __builtin_convertvector(ax, Wide), y = __builtin_convertvector(ay, Wide);
    const Wide forward = (__builtin_convertvector(bx, Wide) - x) * (__builtin_convertvector(cy, Wide) - y);
    const Wide backward = (__builtin_convertvector(by, Wide) - y) * (__builtin_convertvector(cx, Wide) - x);
    return __builtin_convertvector(forward - backward, Real);
}

/// A point's distance to a triangle follows from seven linear forms: its height above the plane, and its place along
/// and outside each edge.
struct TriangleFrames {
    static constexpr int kHeight = 0, kAlong = 1, kOutside = 4, kFormCount = 7;

    LinearForm forms[kFormCount];
    Real halfLengths[3];
    Int firstY, lastY, firstZ, lastZ; ///< The rows within the narrow band of the triangle's bounds.
    Int firstX;                       ///< Where the triangle's walk along each row starts.

    TriangleFrames(Real3 a, Real3 b, Real3 c) {
        const Real3 area(projectedArea(a.y, a.z, b.y, b.z, c.y, c.z), projectedArea(a.z, a.x, b.z, b.x, c.z, c.x),
                         projectedArea(a.x, a.y, b.x, b.y, c.x, c.y));
        const Real3 normal = area / splat(length(area));
        forms[kHeight] = {normal, a};

        const Real3 corners[] = {a, b, c, a};
        for (int edge = 0; edge < 3; ++edge) {
            const Real3 half = (corners[edge + 1] - corners[edge]) * 0.5f;
            halfLengths[edge] = length(half);
            const Real3 direction = half * (1.0f / halfLengths[edge]);
            forms[kAlong + edge] = {direction, corners[edge] + half};
            forms[kOutside + edge] = {cross(direction, normal), corners[edge]};
        }

        const Real3 low = min(min(a, b), c) - splat(kNarrowBand), high = max(max(a, b), c) + splat(kNarrowBand);
        firstX = firstLayer(low.x);
        firstY = firstLayer(low.y), lastY = lastLayer(high.y);
        firstZ = firstLayer(low.z), lastZ = lastLayer(high.z);
    }

    static Int firstLayer(Real low) { return toInt(clamp(-floor(-low), 0.0f, float(kBlockSize))); }
    static Int lastLayer(Real high) { return toInt(clamp(floor(high), -1.0f, float(kBlockSize - 1))); }
};

/// For each voxel, the nearest triangle within the narrow band. Of triangles at the same distance the one met first
/// keeps the voxel, as though the triangles of each group of eight in the list walked their ranges of voxels side by
/// side: the earlier group, then the triangle that reaches the voxel in fewer steps of its walk (z, then y, then x
/// from the start of its range), then the earlier in the group. Within a group that order is the same at every voxel:
/// the walk whose range starts later (z, then y, then x) reaches any voxel of both in fewer steps. So the triangles
/// of a group sweep one after another in that order, and a later one takes a voxel only when it is strictly nearer.
struct NearestTriangles {
    /// The float after the narrow band, so that a triangle at exactly that distance counts.
    static constexpr float kOutOfReach = std::bit_cast<float>(std::bit_cast<int32_t>(kNarrowBand) + 1);

    Real distances[kRowsPerBlock];
    Int listPositions[kRowsPerBlock];

    template <class Vertex>
    NearestTriangles(const TriangleList<Vertex>& list, Vec3i origin) {
        for (int row = 0; row < kRowsPerBlock; ++row) {
            distances[row] = kOutOfReach;
            listPositions[row] = 0;
        }
        const int count = int(list.triangleOffsets.size());
        for (int first = 0; first < count; first += kLaneCount) {
            const Int positions = __builtin_elementwise_min(toInt(kLaneOffsets) + first, Int(count - 1));
            const TriangleLanes<Vertex> triangles(list, positions, origin);
            const TriangleFrames frames(triangles.corners[0], triangles.corners[1], triangles.corners[2]);
            int lanes[kLaneCount];
            const int active = std::min(kLaneCount, count - first);
            inWalkOrder(frames, active, lanes);
            for (int i = 0; i < active; ++i)
                sweep(frames, lanes[i], first + lanes[i]);
        }
    }

    /// The active lanes, the latest start of a range first and the earlier lane of equal starts first. Each lane's
    /// place is the number of lanes that rank above it; an inactive lane ranks below all.
    static void inWalkOrder(const TriangleFrames& frames, int active, int* lanes) {
        constexpr int kStartBits = 4; ///< A range starts from 0 to the block's size.
        const Int lane = toInt(kLaneOffsets);
        const Int starts = (frames.firstZ << kStartBits | frames.firstY) << kStartBits | frames.firstX;
        const Int ranks = lane < active ? starts * kLaneCount + (kLaneCount - 1 - lane) : Int(-1);
        Int places = 0;
#pragma unroll
        for (int turn = 1; turn < kLaneCount; ++turn)
            places -= rotatedLanes(ranks, turn) > ranks;
        for (int i = 0; i < kLaneCount; ++i)
            lanes[places[i]] = i;
    }

    /// Lane i of the result is lane i + `turn` of `values`, round the end.
    static Int rotatedLanes(Int values, int turn) {
        Int rotated;
        for (int i = 0; i < kLaneCount; ++i)
            rotated[i] = values[(i + turn) % kLaneCount];
        return rotated;
    }

    void sweep(const TriangleFrames& frames, int lane, int listPosition) {
        constexpr int kForms = TriangleFrames::kFormCount;
        Real firstRow[kForms];
#pragma unroll
        for (int i = 0; i < kForms; ++i)
            firstRow[i] = laneOf(frames.forms[i].slope.x, lane) * kLaneOffsets + laneOf(frames.forms[i].atOrigin, lane);

        const int firstY = frames.firstY[lane], lastY = frames.lastY[lane], lastZ = frames.lastZ[lane];
        for (int z = frames.firstZ[lane]; z <= lastZ; ++z) {
            Real slice[kForms];
#pragma unroll
            for (int i = 0; i < kForms; ++i)
                slice[i] = laneOf(frames.forms[i].slope.z, lane) * Real(float(z)) + firstRow[i];
            for (int y = firstY; y <= lastY; ++y) {
                Real values[kForms];
#pragma unroll
                for (int i = 0; i < kForms; ++i)
                    values[i] = laneOf(frames.forms[i].slope.y, lane) * Real(float(y)) + slice[i];
                offer(y + kBlockSize * z, distanceSquared(values, frames, lane), listPosition);
            }
        }
    }

    /// Read from memory: indexing the vector itself would copy all of it first.
    static float laneOf(const Real& values, int lane) { return reinterpret_cast<const float*>(&values)[lane]; }

    /// Over the face, the longest edge's overshoot is zero. Keeping that term anyway saves a sliver whose rounded edges
    /// enclose points far beyond its tip.
    static Real distanceSquared(const Real* values, const TriangleFrames& frames, int lane) {
        const Real* outside = values + TriangleFrames::kOutside;
        const Mask besideFace = max(max(outside[0], outside[1]), outside[2]) > 0.0f;
        Real toEdges[3];
#pragma unroll
        for (int edge = 0; edge < 3; ++edge) {
            const Real overshoot =
                max(abs(values[TriangleFrames::kAlong + edge]) - laneOf(frames.halfLengths[edge], lane), 0.0f);
            const Real across = select(besideFace, outside[edge], 0.0f);
            toEdges[edge] = overshoot * overshoot + across * across;
        }
        const Real height = values[TriangleFrames::kHeight];
        return height * height + min(min(toEdges[0], toEdges[1]), toEdges[2]);
    }

    /// Distances are compared as the voxels store them, rounded after the root: squares that differ may tie.
    void offer(int row, Real distanceSquared, int listPosition) {
        const Real distance = sqrt(distanceSquared);
        const Mask wins = distance < distances[row];
        distances[row] = select(wins, distance, distances[row]);
        listPositions[row] = wins ? Int(listPosition) : listPositions[row];
    }

    /// Replaces the magnitudes that a triangle improves on, and tells which.
    Mask improve(int row, Real& stored) const {
        const Mask improved = distances[row] <= kNarrowBand && distances[row] < abs(stored);
        stored = select(improved, negateIf(stored < 0.0f, distances[row]), stored);
        return improved;
    }
};

/// What divisions by it multiply with: the quotient rounded once. A processor's estimate of it would differ by make,
/// and the GPU's pass has to give the same bits.
inline Real reciprocal(Real value) {
    return 1.0f / value;
}

/// The weights of the corners at the triangle's point nearest to `p`: those of the first region of the corners, the
/// edges and the face, in the order a, b, ab, c, ac, bc, face, that holds the point. A triangle without area gives
/// corner a.
inline Real3 closestPointBarycentrics(Real3 p, Real3 a, Real3 b, Real3 c) {
    const Real3 ab = b - a, ac = c - a;
    const Real2 fromA(dot(ab, p - a), dot(ac, p - a));
    const Real2 fromB(dot(ab, p - b), dot(ac, p - b));
    const Real2 fromC(dot(ab, p - c), dot(ac, p - c));
    const Real3 face(cross(fromB, fromC), cross(fromC, fromA), cross(fromA, fromB));
    const Real area = face.x + face.y + face.z;

    const Real scale = reciprocal(area);
    const Real v = face.y * scale, w = face.z * scale;
    const Real u = 1.0f - v - w;
    // Later regions take precedence.
    Real3 weights(u, v, w);
    const Real towardsB = fromB.y - fromB.x, towardsC = fromC.x - fromC.y;
    const Real alongBc = towardsB * reciprocal(towardsB + towardsC);
    weights = select(face.x <= 0.0f && towardsB >= 0.0f && towardsC >= 0.0f, {0.0f, 1.0f - alongBc, alongBc}, weights);
    const Real alongAc = fromA.y * reciprocal(fromA.y - fromC.y);
    weights = select(face.y <= 0.0f && fromA.y >= 0.0f && fromC.y <= 0.0f, {1.0f - alongAc, 0.0f, alongAc}, weights);
    weights = select(fromC.y >= 0.0f && fromC.x <= fromC.y, Vec3::unitZ(), weights);
    const Real alongAb = fromA.x * reciprocal(fromA.x - fromB.x);
    weights = select(face.z <= 0.0f && fromA.x >= 0.0f && fromB.x <= 0.0f, {1.0f - alongAb, alongAb, 0.0f}, weights);
    weights = select(fromB.x >= 0.0f && fromB.y <= fromB.x, Vec3::unitY(), weights);
    return select((fromA.x <= 0.0f && fromA.y <= 0.0f) || !(area > 0.0f), Vec3::unitX(), weights);
}

template <class Vertex>
Real3 weightsInRow(const TriangleLanes<Vertex>& triangles, int row) {
    return closestPointBarycentrics(rowOffsets(row), triangles.corners[0], triangles.corners[1], triangles.corners[2]);
}

[[gnu::flatten]] void meshToSdfColoredTriangles(const TriangleList<ColoredVertex>& list, Vec3i origin,
                                                IsoBlock& distances, ColorBlock& colors) {
    const NearestTriangles nearest(list, origin);
    for (int row = 0; row < kRowsPerBlock; ++row) {
        const int first = row * kLaneCount;
        Real stored = load(&distances[first]);
        const Mask improved = nearest.improve(row, stored);
        if (!any(improved)) continue;
        const TriangleLanes<ColoredVertex> winners(list, nearest.listPositions[row], origin);
        const Int blended = winners.packedBlend(weightsInRow(winners, row));
        store(&distances[first], stored);
        storeWords(&colors[first], improved ? blended : loadWords(&colors[first]));
    }
}

[[gnu::flatten]] void meshToSdfTexturedTriangles(const TriangleList<TexturedVertex>& list, Vec3i origin,
                                                 TexturedBlock& block) {
    const NearestTriangles nearest(list, origin);
    for (int row = 0; row < kRowsPerBlock; ++row) {
        TexturedVoxel* const voxels = &block[row * kLaneCount];
        Real stored;
        for (int lane = 0; lane < kLaneCount; ++lane)
            stored[lane] = voxels[lane].distance;
        const Mask improved = nearest.improve(row, stored);
        if (!any(improved)) continue;

        const TriangleLanes<TexturedVertex> winners(list, nearest.listPositions[row], origin);
        const Real3 weights = weightsInRow(winners, row);
        const Real3 color = winners.blendColor(weights);
        for (int lane = 0; lane < kLaneCount; ++lane) {
            if (!improved[lane]) continue;
            const Vec2 uv = winners.vertices[0][lane]->uv * weights.x[lane] +
                            winners.vertices[1][lane]->uv * weights.y[lane] +
                            winners.vertices[2][lane]->uv * weights.z[lane];
            voxels[lane] = {stored[lane], {color.x[lane], color.y[lane], color.z[lane]}, uv};
        }
    }
}

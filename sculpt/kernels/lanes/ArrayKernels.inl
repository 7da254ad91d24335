// The kernels that make one pass over an array.

inline int16_t toSnorm16(float value) {
    return int16_t(std::clamp(value, -1.0f, 1.0f) * 32767);
}

[[gnu::flatten]] MeshRangeCullData meshRangeCullBounds(float scale, std::span<const ColoredVertex> vertices,
                                                       std::span<const uint16_t> indices) {
    LaneRange normals[3];
    LaneRange behindCorner[Aabb3f::kCornerCount];
    constexpr Aabb3f kCube{Vec3(0), Vec3(kBlockSize)};

    const size_t triangleCount = indices.size() / 3;
    for (size_t first = 0; first < triangleCount; first += kLaneCount) {
        Real3 p[3];
#pragma unroll
        for (int lane = 0; lane < kLaneCount; ++lane) {
            // Lanes past the end repeat the last triangle, which changes no bound.
            const size_t triangle = std::min(first + lane, triangleCount - 1);
#pragma unroll
            for (int corner = 0; corner < 3; ++corner)
                setLane(p[corner], lane, vertices[indices[3 * triangle + corner]].position);
        }

        // A triangle without area has a normal that is not a number, and no range takes that up.
        const Real3 area = cross(p[1] - p[0], p[2] - p[0]);
        const Real size = length(area);
        const Real3 normal = area / splat(select(size > 0.0f, size, std::numeric_limits<float>::quiet_NaN()));
        normals[0].extend(normal.x);
        normals[1].extend(normal.y);
        normals[2].extend(normal.z);

        const Real planeOffset = min(min(dot(p[0], normal), dot(p[1], normal)), dot(p[2], normal));
#pragma unroll
        for (int corner = 0; corner < Aabb3f::kCornerCount; ++corner)
            behindCorner[corner].extend(planeOffset - dot(kCube.corner(corner), normal));
    }

    MeshRangeCullData result;
    for (int axis = 0; axis < 3; ++axis) {
        const auto [low, high] = normals[axis].reduce();
        result.normalMin[axis] = toSnorm16(low);
        result.normalMax[axis] = toSnorm16(high);
    }
    for (int corner = 0; corner < Aabb3f::kCornerCount; ++corner)
        result.cornerMinDistance[corner] = __builtin_reduce_min(behindCorner[corner].low) * scale;
    return result;
}

void instanceKernel(ColoredVertex* outPoints, const ColoredVertex* inPoints, uint32_t tag, const Mat4& matrix,
                    int32_t count) {
    // The top three rows, each entry in all lanes; the bottom row is never read.
    const Real3 column[4] = {Real3(matrix[0].xyz()), Real3(matrix[1].xyz()), Real3(matrix[2].xyz()),
                             Real3(matrix[3].xyz())};
    for (int32_t first = 0; first < count; first += kLaneCount) {
        const int lanes = std::min<int32_t>(kLaneCount, count - first);
        // The whole group is read before any of it is written, so the two arrays may be one.
        Real3 p = splat(Real(0.0f));
        for (int lane = 0; lane < lanes; ++lane)
            setLane(p, lane, inPoints[first + lane].position);
        const Real3 moved = column[0] * p.x + column[1] * p.y + column[2] * p.z + column[3];
        for (int lane = 0; lane < lanes; ++lane)
            outPoints[first + lane] = {{moved.x[lane], moved.y[lane], moved.z[lane]}, tag};
    }
}

/// Eight running sums, one a lane, and then a fixed tree of them. A build of 128-bit registers holds the lanes as two
/// halves and first adds each lane to its partner in the other half.
inline float sumLanes(Real s) {
    if constexpr (kHalfWidthRegisters) return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

/// The products of a last, partial group, each rounded before it is added even where the build fuses. Lanes past the
/// end read nothing and add -0, which changes no sum.
inline Real tailProducts(const float* a, const float* b, size_t count) {
    Real products = -0.0f;
    for (size_t lane = 0; lane < count; ++lane)
        products[lane] = a[lane] * b[lane];
    return products;
}

float upresDotProduct(std::span<const float> a, std::span<const float> b) {
    const size_t whole = a.size() / kLaneCount * kLaneCount;
    Real sums = 0.0f;
    for (size_t i = 0; i < whole; i += kLaneCount)
        sums += load(&a[i]) * load(&b[i]);
    const Real tail = tailProducts(a.data() + whole, b.data() + whole, a.size() - whole);
    sums = sums + tail;
    return sumLanes(sums);
}

std::array<float, 2> upresDotProductPair(std::span<const float> row, std::span<const float> first,
                                         std::span<const float> second) {
    // The sums of `upresDotProduct`, for two spans side by side.
    const size_t whole = row.size() / kLaneCount * kLaneCount;
    Real sums[2] = {0.0f, 0.0f};
    for (size_t i = 0; i < whole; i += kLaneCount) {
        const Real weights = load(&row[i]);
        sums[0] += load(&first[i]) * weights;
        sums[1] += load(&second[i]) * weights;
    }
    const size_t rest = row.size() - whole;
    const Real tails[2] = {tailProducts(first.data() + whole, row.data() + whole, rest),
                           tailProducts(second.data() + whole, row.data() + whole, rest)};
    sums[0] = sums[0] + tails[0];
    sums[1] = sums[1] + tails[1];
    return {sumLanes(sums[0]), sumLanes(sums[1])};
}

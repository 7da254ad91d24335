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

void instanceKernel(std::span<ColoredVertex> points, uint32_t color, const Mat4& transform) {
    const Mat4 m = transform;
    for (ColoredVertex& point : points)
        point = {transformPoint(m, point.position), color};
}

float upresDotProduct(std::span<const float> a, std::span<const float> b) {
    // Several sums in flight hide the latency of the additions.
    constexpr size_t kChains = 4;
    Real sums[kChains] = {};
    size_t i = 0;
    for (; i + kChains * kLaneCount <= a.size(); i += kChains * kLaneCount)
#pragma unroll
        for (size_t chain = 0; chain < kChains; ++chain)
            sums[chain] += load(&a[i + chain * kLaneCount]) * load(&b[i + chain * kLaneCount]);

    Real s = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (; i + kLaneCount <= a.size(); i += kLaneCount)
        s += load(&a[i]) * load(&b[i]);
    float total = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    for (; i < a.size(); ++i)
        total += a[i] * b[i];
    return total;
}

std::array<float, 2> upresDotProductPair(std::span<const float> row, std::span<const float> first,
                                         std::span<const float> second) {
    // The chains and the order of the sums of `upresDotProduct`, for two spans side by side.
    constexpr size_t kChains = 4;
    Real sums[2][kChains] = {};
    size_t i = 0;
    for (; i + kChains * kLaneCount <= row.size(); i += kChains * kLaneCount)
#pragma unroll
        for (size_t chain = 0; chain < kChains; ++chain) {
            const Real weights = load(&row[i + chain * kLaneCount]);
            sums[0][chain] += load(&first[i + chain * kLaneCount]) * weights;
            sums[1][chain] += load(&second[i + chain * kLaneCount]) * weights;
        }
    Real s[2] = {(sums[0][0] + sums[0][1]) + (sums[0][2] + sums[0][3]),
                 (sums[1][0] + sums[1][1]) + (sums[1][2] + sums[1][3])};
    for (; i + kLaneCount <= row.size(); i += kLaneCount) {
        const Real weights = load(&row[i]);
        s[0] += load(&first[i]) * weights;
        s[1] += load(&second[i]) * weights;
    }
    std::array<float, 2> totals;
    for (int k = 0; k < 2; ++k)
        totals[size_t(k)] = ((s[k][0] + s[k][1]) + (s[k][2] + s[k][3])) + ((s[k][4] + s[k][5]) + (s[k][6] + s[k][7]));
    for (; i < row.size(); ++i) {
        totals[0] += first[i] * row[i];
        totals[1] += second[i] * row[i];
    }
    return totals;
}

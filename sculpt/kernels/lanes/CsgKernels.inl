// The interpreter of CSG programs. It takes a batch of rows through each element, so that decoding an element and
// preparing its shape are paid once for 64 points.

constexpr int kCsgBatchRows = CsgStackEntry::kPointCount / kLaneCount;

struct CsgBatch {
    Real3 points[kCsgBatchRows];
    int rows = kCsgBatchRows;

    int pointCount() const { return rows * kLaneCount; }
};

inline void evalCsgPrimitive(const CsgPrimitive& primitive, const CsgBatch& batch, float* distances) {
    const Mat4 shapeFromSpace = primitive.originFromSpace.toMatrix();
    Real3 local[kCsgBatchRows];
    for (int row = 0; row < batch.rows; ++row)
        local[row] = transformLanes(shapeFromSpace, batch.points[row]);
    primitiveSignedDistance(primitive.sdfunction, local, batch.rows, absScale(primitive.originFromSpace), distances);
}

inline void fillColor(CsgStackEntry& entry, uint32_t srgb) {
    for (int channel = 0; channel < 3; ++channel) {
        const Real linear = srgbByteToLinear(uint8_t(srgb >> 8 * channel));
        for (int i = 0; i < CsgStackEntry::kPointCount; i += kLaneCount)
            store(entry.colors[channel] + i, linear);
    }
}

/// Where the operands are equal, both blends lie `radius` below them.
inline Real smoothMin(Real a, Real b, float radius) {
    if (radius <= 0) return min(a, b);
    const Real closeness = max(1.0f - abs(a - b) * (0.25f / radius), 0.0f);
    return min(a, b) - radius * closeness * closeness;
}

inline Real chamferMin(Real a, Real b, float radius) {
    return min(a, b) - max(radius - abs(a - b) * 0.5f, 0.0f);
}

inline Real applyBinary(CsgBinaryOp op, Real a, Real b, float radius) {
    switch (op) {
        case CsgBinaryOp::SmoothUnion: return smoothMin(a, b, radius);
        case CsgBinaryOp::SmoothSubtract: return -smoothMin(-a, b, radius);
        case CsgBinaryOp::SmoothIntersect: return -smoothMin(-a, -b, radius);
        case CsgBinaryOp::ChamferUnion: return chamferMin(a, b, radius);
        case CsgBinaryOp::ChamferSubtract: return -chamferMin(-a, b, radius);
        case CsgBinaryOp::ChamferIntersect: return -chamferMin(-a, -b, radius);
    }
    return a;
}

inline Real applyUnary(CsgUnaryOp op, Real distance, float amount) {
    switch (op) {
        case CsgUnaryOp::Offset: return distance - amount;
        case CsgUnaryOp::Shell: return max(distance, -(distance + amount));
        case CsgUnaryOp::SurfaceBand: return abs(distance) - amount;
    }
    return distance;
}

/// The share of the second operand's colour: a colour follows the operand whose own surface is nearer.
inline Real colorWeight(Real a, Real b, float radius) {
    const float width = 4 * radius;
    const Real lead = abs(a) - abs(b);
    if (radius <= 0) return select(lead <= -width, 0.0f, 1.0f);
    const Real t = clamp(0.5f + lead * (0.5f / width), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

inline void combineEntries(CsgStackEntry& older, const CsgStackEntry& newer, CsgElement element, int pointCount) {
    for (int i = 0; i < pointCount; i += kLaneCount) {
        const Real a = load(older.distances + i), b = load(newer.distances + i);
        store(older.distances + i, applyBinary(element.binaryOp(), a, b, element.opRadius()));
        const Real weight = colorWeight(a, b, element.opRadius());
        for (int channel = 0; channel < 3; ++channel) {
            const Real from = load(older.colors[channel] + i), to = load(newer.colors[channel] + i);
            // A mix with weight 1 may miss `to` by a rounding error, which truncation would turn into a whole step.
            store(older.colors[channel] + i, select(weight < 1.0f, mix(from, to, weight), to));
        }
    }
}

/// Leaves the result in the stack's first entry.
inline void evalCsgProgram(const CsgProgram& program, const CsgBatch& batch, std::span<CsgStackEntry> stack) {
    CsgStackEntry slot;
    size_t depth = 0;
    for (const CsgElement element : program.elements) {
        CsgStackEntry* result = nullptr;
        switch (element.type) {
            case CsgElementType::Primitive:
                result = &stack[depth++];
                evalCsgPrimitive(program.primitives[element.primIndex()], batch, result->distances);
                fillColor(*result, program.primitives[element.primIndex()].color);
                break;
            case CsgElementType::BinaryOp:
                --depth;
                result = &stack[depth - 1];
                combineEntries(*result, stack[depth], element, batch.pointCount());
                break;
            case CsgElementType::UnaryOp:
                result = &stack[depth - 1];
                for (int i = 0; i < batch.pointCount(); i += kLaneCount)
                    store(result->distances + i,
                          applyUnary(element.unaryOp(), load(result->distances + i), element.opRadius()));
                break;
            // A store with a sign keeps the negated value, which every later load then pushes.
            case CsgElementType::Store:
                slot = stack[--depth];
                result = &slot;
                break;
            case CsgElementType::Load: result = &(stack[depth++] = slot); break;
        }
        if (result && element.sign != 0)
            for (int i = 0; i < batch.pointCount(); i += kLaneCount)
                store(result->distances + i, -load(result->distances + i));
    }
}

inline Real encodeChannel(const float* linear) {
    return unitPower(min(load(linear), 1.0f), kVoxelGammaExponent);
}

DistanceRange evalCsgBlock(IsoBlock& distances, ColorBlock& colors, Vec3i origin, float resolution,
                           const CsgProgram& program, std::span<CsgStackEntry> stack) {
    const CsgStackEntry& result = stack[0];
    LaneRange range;
    CsgBatch batch;
    for (int firstRow = 0; firstRow < kRowsPerBlock; firstRow += kCsgBatchRows) {
        for (int row = 0; row < kCsgBatchRows; ++row)
            batch.points[row] = (Real3(Vec3(origin)) + rowOffsets(firstRow + row)) / splat(resolution);
        evalCsgProgram(program, batch, stack);

        for (int i = 0; i < batch.pointCount(); i += kLaneCount) {
            const int voxel = firstRow * kLaneCount + i;
            const Real distance = clamp(load(result.distances + i) * resolution, kInsideDistance, kOutsideDistance);
            store(&distances[voxel], distance);
            range.extend(distance);
            storeWords(&colors[voxel],
                       packColor({encodeChannel(result.colors[0] + i), encodeChannel(result.colors[1] + i),
                                  encodeChannel(result.colors[2] + i)}));
        }
    }
    return range.reduce();
}

void evalCsgPoints(std::span<float> samples, Vec2i gridSize, int axis, const Aabb3f& box, const CsgProgram& program,
                   std::span<CsgStackEntry> stack) {
    if (gridSize.x <= 0 || gridSize.y <= 0) return;
    const Vec2 intervals(morvane::max(gridSize - 1, Vec2i(1)));
    const int sampleCount = gridSize.x * gridSize.y;

    CsgBatch batch;
    for (int first = 0; first < sampleCount; first += CsgStackEntry::kPointCount) {
        const int count = std::min(sampleCount - first, CsgStackEntry::kPointCount);
        batch.rows = divideRoundingUp(count, kLaneCount);
        for (int row = 0; row < batch.rows; ++row) {
            const Int sample = toInt(kLaneOffsets) + (first + row * kLaneCount);
            Real t[3];
            t[axis] = 0.5f;
            t[(axis + 1) % 3] = toReal(sample % gridSize.x) / intervals.x;
            t[(axis + 2) % 3] = toReal(sample / gridSize.x) / intervals.y;
            const Real3 share(t[0], t[1], t[2]);
            batch.points[row] = Real3(box.min) * (splat(1.0f) - share) + Real3(box.max) * share;
        }
        evalCsgProgram(program, batch, stack);
        std::copy_n(stack[0].distances, count, samples.begin() + first);
    }
}

DistanceRange evalCsgIntervals(const CsgPrimitive& primitive, const std::array<Vec3, 8>& points, float margin) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    CsgBatch batch;
    batch.rows = 1;
    for (int lane = 0; lane < kLaneCount; ++lane)
        setLane(batch.points[0], lane, points[lane]);
    float distances[kLaneCount];
    evalCsgPrimitive(primitive, batch, distances);

    const Real finite = clamp(load(distances), -kLargest, kLargest);
    return LaneRange{finite - margin, finite + margin}.reduce();
}

// The kernels that evaluate a brush over one block and merge it into a layer's.

using BlockPoints = std::array<Real3, kRowsPerBlock>;

inline void placeVoxels(BlockPoints& points, Vec3i origin, const Mat4& placement) {
    const Real3 firstRow = transformLanes(placement, Real3(Vec3(origin)) + rowOffsets(0));
    const Real3 stepY = placement[1].xyz(), stepZ = placement[2].xyz();
    for (int z = 0; z < kBlockSize; ++z) {
        const Real3 slice = firstRow + stepZ * float(z);
#pragma unroll
        for (int y = 0; y < kBlockSize; ++y)
            points[y + kBlockSize * z] = slice + stepY * float(y);
    }
}

void stampPrimitiveBlock(IsoBlock& distances, Vec3i origin, const SdShape& shape, const Mat4& shapeFromVoxel,
                         float scale) {
    BlockPoints points;
    placeVoxels(points, origin, shapeFromVoxel);
    primitiveSignedDistance(shape, points.data(), kRowsPerBlock, scale, distances.data());
}

/// The two cells round a coordinate, as their shares of a Morton index.
struct GridAxis {
    Int low, high;
    Real weight;
};

/// As `DenseGrid::sampleTrilinear` locates them.
inline GridAxis locateOnAxis(Real coordinate, int axis, int gridSize) {
    const float last = float(gridSize - 1);
    const Real bounded = clamp(coordinate, -1.0f, last);
    const Int cell = toInt(max(bounded, 0.0f));

    Int low = (cell | cell << 16) & 0x030000FF;
    low = (low | low << 8) & 0x0300F00F;
    low = (low | low << 4) & 0x030C30C3;
    constexpr int32_t kAxisBits = mortonSpread(~0u);
    low = (low | low << 2) & kAxisBits;
    // Subtracting the mask carries across the gaps between this axis's bits.
    const Mask hasNext = (bounded > -1.0f) & (toReal(cell) < last);
    const Int high = hasNext ? (low - kAxisBits) & kAxisBits : low;
    return {low << axis, high << axis, bounded - floor(bounded)};
}

inline Real sampleAlongX(const float* values, const GridAxis& x, Int row) {
    return mix(gather<Real>(values, row | x.low), gather<Real>(values, row | x.high), x.weight);
}

inline Real sampleSlice(const float* values, const GridAxis& x, const GridAxis& y, Int slice) {
    return mix(sampleAlongX(values, x, slice | y.low), sampleAlongX(values, x, slice | y.high), y.weight);
}

[[gnu::flatten]] void sampleStampDistanceBlock(IsoBlock& distances, Vec3i origin, const DenseGrid& grid,
                                               const Mat4& gridFromVoxel, float scale) {
    BlockPoints points;
    placeVoxels(points, origin, gridFromVoxel);
    const float* values = grid.values.data();
    const int size = grid.size;
    for (int row = 0; row < kRowsPerBlock; ++row) {
        const GridAxis x = locateOnAxis(points[row].x, 0, size);
        const GridAxis y = locateOnAxis(points[row].y, 1, size);
        const GridAxis z = locateOnAxis(points[row].z, 2, size);
        const Real value = mix(sampleSlice(values, x, y, z.low), sampleSlice(values, x, y, z.high), z.weight);
        store(&distances[row * kLaneCount], value / scale);
    }
}

void sampleStampColorBlock(ColorBlock& colors, Vec3i origin, const StampDenseGrid& stamp, const Mat4& gridFromVoxel,
                           color3 tint) {
    constexpr int32_t kOpaque = 0xFF << 24;
    // With a plain power as the encoding, the product of two encoded colours encodes the product of their light.
    const Real3 encodedTint(unitPower(saturate(tint.r), kVoxelGammaExponent),
                            unitPower(saturate(tint.g), kVoxelGammaExponent),
                            unitPower(saturate(tint.b), kVoxelGammaExponent));
    BlockPoints points;
    placeVoxels(points, origin, gridFromVoxel);
    const int size = stamp.grid.size;
    for (int row = 0; row < kRowsPerBlock; ++row) {
        const Real3& p = points[row];
        const Int cell =
            locateOnAxis(p.x, 0, size).low | locateOnAxis(p.y, 1, size).low | locateOnAxis(p.z, 2, size).low;
        const Real3 encoded = unpackColor(gather<Int>(stamp.colors.data(), cell));
        storeWords(&colors[row * kLaneCount], packColor(encoded * encodedTint) | kOpaque);
    }
}

/// Every operator is a union, of the complements where it negates.
template <bool NegateBlock, bool NegateShape>
CombinedBlock combineAsUnion(IsoBlock& distances, ColorBlock* colors, const ShapeBlock& shape) {
    const float* const shapeDistances = shape.distances.data();
    const ColorBlock* const shapeColors = shape.voxelColors;
    const Int shapeColor = int32_t(shape.color);

    LaneRange range;
    Mask anyChanged = 0;
    for (int i = 0; i < kVoxelsPerBlock; i += kLaneCount) {
        const Real before = load(&distances[i]);
        const Real brush = load(shapeDistances + i);
        const Real united = min(NegateShape ? -brush : brush, NegateBlock ? -before : before);
        const Real after = clamp(NegateBlock ? -united : united, kInsideDistance, kOutsideDistance);
        const Mask changed = after != before;
        store(&distances[i], changed ? after : before);
        range.extend(after);
        anyChanged |= changed;
        if (colors) {
            const Int paint = shapeColors ? loadWords(&(*shapeColors)[i]) : shapeColor;
            storeWords(&(*colors)[i], changed ? paint : loadWords(&(*colors)[i]));
        }
    }
    return {range.reduce(), any(anyChanged)};
}

CombinedBlock combineBlock(IsoBlock& distances, ColorBlock* colors, const ShapeBlock& shape, BooleanOperator op) {
    if (op == BooleanOperator::Union) return combineAsUnion<false, false>(distances, colors, shape);
    if (op == BooleanOperator::Intersect) return combineAsUnion<true, true>(distances, colors, shape);
    return combineAsUnion<true, false>(distances, colors, shape);
}

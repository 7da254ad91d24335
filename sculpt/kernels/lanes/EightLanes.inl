// What only the eight-lane builds need. One group of lanes is one row of a block, along x.

constexpr int kLaneCount = 8;
constexpr int kRowsPerBlock = kVoxelsPerBlock / kLaneCount;
static_assert(kLaneCount == kBlockSize);

using Int = int32_t __attribute__((ext_vector_type(kLaneCount)));

constexpr Real kLaneOffsets = {0, 1, 2, 3, 4, 5, 6, 7};

inline Int toInt(Real value) {
    return __builtin_convertvector(value, Int);
}
inline Real toReal(Int value) {
    return __builtin_convertvector(value, Real);
}

inline Int loadWords(const uint32_t* source) {
    Int words;
    __builtin_memcpy(&words, source, sizeof words);
    return words;
}
inline void storeWords(uint32_t* target, Int words) {
    __builtin_memcpy(target, &words, sizeof words);
}

template <class Lanes, class T>
Lanes gather(const T* values, Int indices) {
    Lanes result;
#pragma unroll
    for (int lane = 0; lane < kLaneCount; ++lane)
        result[lane] = values[uint32_t(indices[lane])];
    return result;
}

inline Real3 min(Real3 a, Real3 b) {
    return {min(a.x, b.x), min(a.y, b.y), min(a.z, b.z)};
}

/// Its products are rounded separately: fused, those of parallel vectors would not cancel.
inline Real3 cross(Real3 a, Real3 b) {
    return Real3(a.y, a.z, a.x) * Real3(b.z, b.x, b.y) - Real3(a.z, a.x, a.y) * Real3(b.y, b.z, b.x);
}

inline Real3 select(Mask condition, Real3 a, Real3 b) {
    return {select(condition, a.x, b.x), select(condition, a.y, b.y), select(condition, a.z, b.z)};
}

inline void setLane(Real3& v, int lane, Vec3 value) {
    v.x[lane] = value.x;
    v.y[lane] = value.y;
    v.z[lane] = value.z;
}

inline Real3 transformLanes(const Mat4& m, Real3 p) {
    return {m[0].x * p.x + (m[1].x * p.y + (m[2].x * p.z + m[3].x)),
            m[0].y * p.x + (m[1].y * p.y + (m[2].y * p.z + m[3].y)),
            m[0].z * p.x + (m[1].z * p.y + (m[2].z * p.z + m[3].z))};
}

inline Real3 rowOffsets(int row) {
    return {kLaneOffsets, float(row % kBlockSize), float(row / kBlockSize)};
}

/// The smallest and the largest value seen, for each lane.
struct LaneRange {
    Real low = kInfinity;
    Real high = -kInfinity;

    void extend(Real value) {
        low = min(value, low);
        high = max(value, high);
    }
    DistanceRange reduce() const { return {__builtin_reduce_min(low), __builtin_reduce_max(high)}; }
};

/// The float nearest to 1/255: a byte of 255 times it gives exactly 1.
constexpr float kByteStep = 1.0f / 255;

/// Red, green and blue from 0 to 1, each byte multiplied by the byte step. Alpha is not read.
inline Real3 unpackColor(Int words) {
    return Real3(toReal(words & 0xFF), toReal(words >> 8 & 0xFF), toReal(words >> 16 & 0xFF)) * kByteStep;
}

/// Channels from 0 to 1, each multiplied by 255 and truncated, neither rounded nor clamped. Alpha is 0.
inline Int packColor(Real3 channels) {
    const Real3 bytes = channels * 255.0f;
    return toInt(bytes.x) | toInt(bytes.y) << 8 | toInt(bytes.z) << 16;
}

/// For a base from 0 to 1 and a positive exponent of at most 1. Both ends are exact.
inline Real unitPower(Real base, float exponent) {
    constexpr int kMantissaBits = 23;
    constexpr int32_t kRootOfHalf = std::bit_cast<int32_t>(std::numbers::sqrt2_v<float> / 2);
    constexpr float kLn2 = std::numbers::ln2_v<float>;

    const Int bits = __builtin_bit_cast(Int, base);
    const Int octave = (bits - kRootOfHalf) >> kMantissaBits;
    const Real mantissa = __builtin_bit_cast(Real, bits - (octave << kMantissaBits));
    const Real z = (mantissa - 1.0f) / (mantissa + 1.0f);
    const Real log2 = toReal(octave) + z * (2 / kLn2) * polynomial(z * z, {1.0f, 1.0f / 3, 1.0f / 5, 1.0f / 7});

    const Real power = log2 * exponent;
    const Real whole = floor(power + 0.5f);
    const Real fraction =
        polynomial((power - whole) * kLn2, {1.0f, 1.0f, 1.0f / 2, 1.0f / 6, 1.0f / 24, 1.0f / 120, 1.0f / 720});
    const Real result = __builtin_bit_cast(Real, __builtin_bit_cast(Int, fraction) + (toInt(whole) << kMantissaBits));
    return select(base >= std::numeric_limits<float>::min(), result, 0.0f);
}

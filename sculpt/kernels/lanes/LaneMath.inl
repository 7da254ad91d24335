// Arithmetic on `Real`, which holds one float for each lane, and `Mask`, the result of comparing two of them. The
// including file defines both, and `any(Mask)`. Lanes choose with `select`; only values that all lanes share may
// branch.

inline Real select(Mask condition, Real ifTrue, Real ifFalse) {
    return condition ? ifTrue : ifFalse;
}

/// Both give `b` when either is not a number.
inline Real min(Real a, Real b) {
    return a < b ? a : b;
}
inline Real max(Real a, Real b) {
    return a > b ? a : b;
}
/// Gives `low` for a value that is not a number.
inline Real clamp(Real value, Real low, Real high) {
    return min(max(value, low), high);
}

inline Real abs(Real value) {
    return __builtin_elementwise_abs(value);
}
inline Real sqrt(Real value) {
    return __builtin_elementwise_sqrt(value);
}
inline Real floor(Real value) {
    return __builtin_elementwise_floor(value);
}
inline Real mix(Real from, Real to, Real t) {
    return from + (to - from) * t;
}
inline Real negateIf(Mask condition, Real value) {
    return select(condition, -value, value);
}

inline Real load(const float* source) {
    Real value;
    __builtin_memcpy(&value, source, sizeof value);
    return value;
}
inline void store(float* target, Real value) {
    __builtin_memcpy(target, &value, sizeof value);
}

struct Real2 {
    Real x, y;

    Real2(Real x, Real y) : x(x), y(y) {}
};

inline Real2 operator-(Real2 a, Real2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Real2 operator*(Real2 v, Real factor) {
    return {v.x * factor, v.y * factor};
}
inline Real dot(Real2 a, Real2 b) {
    return a.x * b.x + a.y * b.y;
}
inline Real cross(Real2 a, Real2 b) {
    return a.x * b.y - a.y * b.x;
}
inline Real length(Real2 v) {
    return sqrt(dot(v, v));
}

struct Real3 {
    Real x, y, z;

    Real3() = default;
    Real3(Real x, Real y, Real z) : x(x), y(y), z(z) {}
    Real3(Vec3 all) : x(all.x), y(all.y), z(all.z) {}

    Real2 xy() const { return {x, y}; }
};

inline Real3 operator+(Real3 a, Real3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Real3 operator-(Real3 a, Real3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Real3 operator*(Real3 a, Real3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline Real3 operator/(Real3 a, Real3 b) {
    return {a.x / b.x, a.y / b.y, a.z / b.z};
}
inline Real3 operator*(Real3 v, Real factor) {
    return {v.x * factor, v.y * factor, v.z * factor};
}
inline Real3 splat(Real value) {
    return {value, value, value};
}
inline Real3 abs(Real3 v) {
    return {abs(v.x), abs(v.y), abs(v.z)};
}
inline Real3 max(Real3 a, Real3 b) {
    return {max(a.x, b.x), max(a.y, b.y), max(a.z, b.z)};
}
inline Real maxComponent(Real3 v) {
    return max(max(v.x, v.y), v.z);
}
inline Real dot(Real3 a, Real3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Real length(Real3 v) {
    return sqrt(dot(v, v));
}

/// The polynomial with the given coefficients, the constant term first.
template <int Count>
Real polynomial(Real x, const float (&coefficients)[Count]) {
    Real sum = coefficients[Count - 1];
#pragma unroll
    for (int i = Count - 2; i >= 0; --i)
        sum = sum * x + coefficients[i];
    return sum;
}

/// The cosine and the sine of an angle of at most a quarter turn, by their power series.
inline Real2 unitVector(Real angle) {
    const Real squared = angle * angle;
    return {polynomial(squared, {1.0f, -1.0f / 2, 1.0f / 24, -1.0f / 720, 1.0f / 40320, -1.0f / 3628800}),
            angle * polynomial(squared, {1.0f, -1.0f / 6, 1.0f / 120, -1.0f / 5040, 1.0f / 362880, -1.0f / 39916800})};
}

/// The angle from +x to `v`, from 0 to pi whichever side of the axis it lies on.
inline Real unsignedAngle(Real2 v) {
    const Real x = abs(v.x), y = abs(v.y);
    const Real tangent = clamp(min(x, y) / max(x, y), 0.0f, 1.0f);
    // Halving the angle brings it to where a short series is exact in single precision.
    const Real half = tangent / (1.0f + sqrt(1.0f + tangent * tangent));
    const Real inOctant =
        2.0f * half *
        polynomial(half * half, {1.0f, -1.0f / 3, 1.0f / 5, -1.0f / 7, 1.0f / 9, -1.0f / 11, 1.0f / 13, -1.0f / 15});
    const Real inQuadrant = select(y > x, kHalfPi - inOctant, inOctant);
    return select(v.x < 0.0f, kPi - inQuadrant, inQuadrant);
}

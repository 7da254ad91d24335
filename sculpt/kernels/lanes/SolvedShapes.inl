// The shapes whose distance has no closed form. Every lane takes the same fixed number of steps.
//
// The ellipsoid's equation is that of Eberly, "Distance from a Point to an Ellipse, an Ellipsoid, or a Hyperellipsoid"
// (2013); its Newton step is that of Moré and Sorensen, "Computing a Trust Region Step" (1983).

/// The nearest surface point is r² p / (s + r² - rMin²) for the one positive s that puts it on the surface.
inline Real ellipsoidDistance(Real3 point, Vec3 semiAxes) {
    // Both are in units of the longest semi-axis. Keeping off the planes of symmetry keeps s positive.
    constexpr float kThinnest = 1e-4f;
    constexpr float kSymmetryGap = 1e-6f;
    constexpr int kBisections = 5;
    constexpr int kNewtonSteps = 3;

    const Real3 axes = abs(Real3(semiAxes));
    const Real unit = max(maxComponent(axes), 1e-12f);
    const Real3 r = max(axes * (1.0f / unit), splat(kThinnest));
    const Real shortest = min(min(r.x, r.y), r.z);
    const Real3 excess = (r - splat(shortest)) * (r + splat(shortest));
    const Real3 p = max(abs(point) * (1.0f / unit), splat(kSymmetryGap));
    const Real3 scaled = r * p;

    // The bounds can be orders of magnitude apart, so they are halved geometrically.
    Real low = maxComponent(scaled - excess);
    Real high = length(scaled);
    for (int i = 0; i < kBisections; ++i) {
        const Real middle = sqrt(low * high);
        const Real3 onSphere = scaled / (excess + splat(middle));
        const Mask isLow = dot(onSphere, onSphere) > 1.0f;
        low = select(isLow, middle, low);
        high = select(isLow, high, middle);
    }

    Real s = low;
    for (int i = 0; i < kNewtonSteps; ++i) {
        const Real3 inverse = splat(1.0f) / (excess + splat(s));
        const Real3 onSphere = scaled * inverse;
        const Real sizeSquared = dot(onSphere, onSphere);
        s += (sqrt(sizeSquared) - 1.0f) * sizeSquared / dot(onSphere * onSphere, inverse);
    }
    return (s - shortest * shortest) * length(p / (excess + splat(s))) * unit;
}

inline Real ellipseDistance2D(Real2 p, float semiAxisX, float semiAxisY) {
    if (semiAxisX == semiAxisY) return length(p) - semiAxisX;
    // With the longest semi-axis along z as well, the nearest point stays in the plane.
    return ellipsoidDistance({p.x, p.y, 0.0f}, {semiAxisX, semiAxisY, semiAxisX > semiAxisY ? semiAxisX : semiAxisY});
}

/// Spheres along a cubic curve from the origin, seen from one point. Curve and radius are polynomials in t.
struct BezierTube {
    Real3 point;
    Real3 curve1, curve2, curve3;
    Real radius0, radius1, radius2;

    Real3 offset(Real t) const { return point - ((curve3 * t + curve2) * t + curve1) * t; }
    Real3 velocity(Real t) const { return (curve3 * (3.0f * t) + curve2 * 2.0f) * t + curve1; }
    Real radiusSlope(Real t) const { return 2.0f * radius2 * t + radius1; }

    Real sphereDistance(Real t) const { return length(offset(t)) - ((radius2 * t + radius1) * t + radius0); }

    /// Zero where `sphereDistance` is stationary.
    Real stationarity(Real t) const {
        const Real3 toPoint = offset(t);
        return dot(velocity(t), toPoint) + radiusSlope(t) * length(toPoint);
    }

    Real stationarityDerivative(Real t) const {
        const Real3 toPoint = offset(t);
        const Real3 tangent = velocity(t);
        const Real gap = max(length(toPoint), 1e-20f);
        return dot(curve3 * (6.0f * t) + curve2 * 2.0f, toPoint) - dot(tangent, tangent) -
               radiusSlope(t) * dot(tangent, toPoint) / gap + 2.0f * radius2 * gap;
    }

    /// The distance to the best sphere between two parameters that enclose at most one stationary point.
    Real distanceWithin(Real low, Real high) const {
        constexpr int kBisections = 6;
        const Real atLow = stationarity(low);
        for (int i = 0; i < kBisections; ++i) {
            const Real middle = (low + high) * 0.5f;
            const Mask sameSign = stationarity(middle) * atLow > 0.0f;
            low = select(sameSign, middle, low);
            high = select(sameSign, high, middle);
        }
        const Real t = (low + high) * 0.5f;
        return sphereDistance(clamp(t - stationarity(t) / stationarityDerivative(t), low, high));
    }
};

/// The control points are the origin, (0, 0, p0), (p1, p2, p3) and (p4, p5, p6); the radius is p7 t² + p8 t + p9.
inline Real bezierTubeDistance(Real3 p, const SdParams& a) {
    constexpr int kSteps = 9;
    constexpr int kMaxSplits = 4;
    constexpr float kStep = 1.0f / kSteps;

    const Vec3 b1(0, 0, a[0]), b2(a[1], a[2], a[3]), b3(a[4], a[5], a[6]);
    const BezierTube tube{p, b1 * 3, (b2 - b1 * 2) * 3, b3 + (b1 - b2) * 3, Real(a[9]), Real(a[8]), Real(a[7])};

    // The extrema of the stationarity split the curve into pieces with at most one root each.
    Real ends[kMaxSplits + 1];
    for (Real& end : ends)
        end = 1.0f;
    Real splitCount = 0.0f;
    Real previous = tube.stationarityDerivative(0.0f);
    for (int i = 1; i <= kSteps; ++i) {
        const Real current = tube.stationarityDerivative(float(i) * kStep);
        const Mask crosses = current * previous < 0.0f;
        const Real crossing = (float(i) - current / (current - previous)) * kStep;
        for (int slot = 0; slot < kMaxSplits; ++slot)
            ends[slot] = select(crosses && splitCount == float(slot), crossing, ends[slot]);
        splitCount += select(crosses, 1.0f, 0.0f);
        previous = current;
    }

    Real nearest = min(tube.sphereDistance(0.0f), tube.sphereDistance(1.0f));
    Real start = 0.0f;
    for (int piece = 0; piece <= kMaxSplits && any(start < 1.0f); ++piece) {
        nearest = min(tube.distanceWithin(start, ends[piece]), nearest);
        start = ends[piece];
    }
    return nearest;
}

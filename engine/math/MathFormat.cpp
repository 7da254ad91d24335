/*
 * Writes a quaternion as components with the real part first, or as an angle in units of π and an
 * axis, while exact zero and ±identity are written as words.
 */
#include "engine/math/MathFormat.h"

fmt::format_context::iterator fmt::formatter<morvane::Quat>::format(morvane::Quat q, format_context& context) const {
    using namespace morvane;
    constexpr float kUnitTolerance = 1e-4f;

    // Must come first: zero has no length to divide by, and ±identity has no axis to normalize.
    if (q.xyz() == Vec3() && (q.w == 0 || std::abs(q.w) == 1))
        return fmt::format_to(context.out(), "q({})", q.w == 0 ? "zero" : q.w > 0 ? "identity" : "-identity");
    if (!m_axisAngle) return writeComponents("q(r=", Vec4(q.w, q.x, q.y, q.z), context);

    const float len = length(q);
    const Quat unit(q.w / len, q.xyz() / len);
    context.advance_to(fmt::format_to(context.out(), "q(θ="));
    context.advance_to(writeNumber(rotationAngle(unit) / kPi, context));
    const auto end = writeComponents("π, ax=", normalize(unit.xyz()), context);
    // The angle and axis describe the normalized value, so a noticeably different length is
    // appended.
    return std::abs(len - 1) > kUnitTolerance ? fmt::format_to(end, "!len={}", len) : end;
}

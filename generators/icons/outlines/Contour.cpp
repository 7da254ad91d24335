/*
 * Reads SVG path data into contours of quadratic curves, and turns contours into the outline of
 * their stroke. `PathParser` drives a `Pen`, which replaces cubic curves and arcs by quadratic
 * ones. For a stroke, the curves go in fixed point through FreeType's stroker, and `replay` feeds
 * the resulting border into another `Pen`. A pen starts a contour with its first curve, so no
 * contour is empty; `close` and `stroke` rely on that when they read the first and last curve.
 */
#include "generators/icons/outlines/Contour.h"

#include <ft2build.h>
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <charconv>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/math/Scalar.h"

namespace morvane::icons {
namespace {

/// How far a quadratic may stray from the cubic that it stands for, in grid units.
constexpr float kTolerance = 0.01f;

/// Collects drawing commands as contours of quadratic curves.
class Pen {
public:
    std::vector<Contour> contours;
    Vec2 at, start;

    // Opens no contour yet, so moves without drawing leave nothing behind.
    void moveTo(Vec2 to) {
        at = start = to;
        m_isDown = false;
    }
    void lineTo(Vec2 to) {
        // Closing a path that is already at its start adds no curve. The control point halfway is
        // how `stroke` recognizes a line.
        if (to != at) quadraticTo((at + to) * 0.5f, to);
    }
    void quadraticTo(Vec2 control, Vec2 to) {
        if (!std::exchange(m_isDown, true)) contours.emplace_back();
        contours.back().push_back({at, control, to});
        at = to;
    }

    // Halves the curve until one quadratic is close enough. A halving divides the error by 8: 0.05
    // is too much, but 0.00625 for each half passes.
    void cubicTo(Vec2 first, Vec2 second, Vec2 to) {
        const float error = length(to - at + (first - second) * 3.f) * std::numbers::sqrt3_v<float> / 36;
        if (error <= kTolerance) return quadraticTo(((first + second) * 3.f - at - to) * 0.25f, to);

        const Vec2 a = (at + first) * 0.5f, b = (first + second) * 0.5f, c = (second + to) * 0.5f;
        const Vec2 ab = (a + b) * 0.5f, bc = (b + c) * 0.5f;
        // This call moves `at` to the middle, where the second half starts, so the points above
        // have to be computed first.
        cubicTo(a, ab, (ab + bc) * 0.5f);
        cubicTo(bc, c, to);
    }

    /// Works in the frame in which the ellipse is the unit circle.
    void arcTo(Vec2 radii, float tilt, bool large, bool sweep, Vec2 to) {
        // SVG asks for a line when a radius is zero. With equal ends, nothing is drawn.
        if (to == at || radii.x == 0 || radii.y == 0) return lineTo(to);
        Vec2 halfChord = turned((to - at) * 0.5f, -tilt) / radii;
        // An ellipse too small to reach both ends is enlarged until it just does: with radii of 1
        // and ends 4 apart, half the chord is 2, and both radii become 2.
        const float overshoot = std::max(1.f, length(halfChord));
        radii = radii * overshoot;
        halfChord = halfChord / overshoot;

        // Two circles pass through both ends; the flags choose the one on whose side the centre
        // lies.
        const float side = large == sweep ? -1 : 1;
        // Relative to the chord's middle. The vector is as long as half the chord h, and the
        // factor stretches it to √(1 - h²), which puts both ends on the unit circle. Rounding
        // could make the root's argument negative, hence the maximum.
        const Vec2 centre =
            Vec2{-halfChord.y, halfChord.x} * (side * std::sqrt(std::max(0.f, 1 / lengthSquared(halfChord) - 1)));
        const float smallAngle = 2 * std::asin(std::min(1.f, length(halfChord)));
        const float angle = (large ? kTwoPi - smallAngle : smallAngle) * (sweep ? 1 : -1);

        const Vec2 middle = (at + to) * 0.5f, spoke = -halfChord - centre;
        const auto place = [&](Vec2 onCircle) { return middle + turned((centre + onCircle) * radii, tilt); };
        constexpr float kLongestStep = kPi / 5;
        // A quarter turn is 2.5 of the longest steps, so it takes 3 steps of 30 degrees.
        const int steps = static_cast<int>(std::ceil(std::abs(angle) / kLongestStep));
        const float step = angle / steps;
        // The tangents at a step's ends meet at its middle angle, 1 / cos(step / 2) from the
        // centre, and that is the control point. The last step ends on `to` itself, so rounding
        // cannot shift what follows.
        for (int i = 1; i <= steps; ++i)
            quadraticTo(place(turned(spoke, step * (i - 0.5f)) / std::cos(step / 2)),
                        i == steps ? to : place(turned(spoke, step * i)));
    }

private:
    static Vec2 turned(Vec2 v, float angle) {
        return {v.x * std::cos(angle) - v.y * std::sin(angle), v.x * std::sin(angle) + v.y * std::cos(angle)};
    }

    bool m_isDown = false;
};

class PathParser {
public:
    explicit PathParser(std::string_view data) : m_rest(data) {}

    std::vector<Contour> parse() {
        // A command may be followed by several sets of numbers and then repeats. After a move the
        // repeats are lines, as SVG demands, and after a closing command a number is an error.
        for (char command = 0; skipSeparators(), !m_rest.empty();) {
            if (std::isalpha(m_rest.front()))
                command = take();
            else if (command == 'M' || command == 'm')
                command = command == 'M' ? 'L' : 'l';
            else if (command == 'Z' || command == 'z')
                fail();
            // Set once per command, so all points of a relative curve count from where it starts.
            m_origin = std::islower(command) ? m_pen.at : Vec2{};
            run(static_cast<char>(std::toupper(command)));
        }
        return std::move(m_pen.contours);
    }

private:
    void run(char command) {
        const bool isCubic = command == 'C' || command == 'S';
        // S and T continue the previous curve smoothly if it was of the same kind: at (10, 0) with
        // a last control point of (8, 3), the mirrored one is (12, -3). Otherwise it is the
        // current point.
        const Vec2 mirrored = m_control && m_wasCubic == isCubic ? m_pen.at * 2.f - *m_control : m_pen.at;
        m_control.reset();
        m_wasCubic = isCubic;
        switch (command) {
            case 'M': return m_pen.moveTo(point());
            case 'L': return m_pen.lineTo(point());
            case 'H': return m_pen.lineTo({m_origin.x + number(), m_pen.at.y});
            case 'V': return m_pen.lineTo({m_pen.at.x, m_origin.y + number()});
            case 'C':
            case 'S': {
                const Vec2 first = command == 'C' ? point() : mirrored;
                m_control = point();
                return m_pen.cubicTo(first, *m_control, point());
            }
            case 'Q':
            case 'T': m_control = command == 'Q' ? point() : mirrored; return m_pen.quadraticTo(*m_control, point());
            case 'A': {
                const Vec2 radii{number(), number()};
                const float tilt = toRadians(number());
                const bool large = flag(), sweep = flag();
                return m_pen.arcTo(radii, tilt, large, sweep, point());
            }
            // The move makes a command that follows directly start a new contour at the same
            // point.
            case 'Z': m_pen.lineTo(m_pen.start); return m_pen.moveTo(m_pen.start);
            default: fail();
        }
    }

    [[noreturn]] void fail() const { throw std::runtime_error("Bad path data at: " + std::string(m_rest)); }
    // With nothing but separators left, the search finds no position, and the minimum removes all
    // of the rest.
    void skipSeparators() { m_rest.remove_prefix(std::min(m_rest.find_first_not_of(" ,\t\r\n"), m_rest.size())); }
    char take() {
        if (m_rest.empty()) fail();
        const char c = m_rest.front();
        m_rest.remove_prefix(1);
        return c;
    }
    // Takes a single character, since flags may be written without separators: "0110" is 0, 1 and
    // the number 10.
    bool flag() {
        skipSeparators();
        return take() == '1';
    }
    // Reading stops where the number can't go on, so "1.5-2" gives 1.5 and then -2.
    float number() {
        skipSeparators();
        float value = 0;
        const auto [end, error] = std::from_chars(m_rest.begin(), m_rest.end(), value);
        if (error != std::errc{}) fail();
        m_rest = {end, m_rest.end()};
        return value;
    }
    // The braces guarantee that x is read before y; arguments in parentheses have no fixed order.
    Vec2 point() { return m_origin + Vec2{number(), number()}; }

    std::string_view m_rest;
    Pen m_pen;
    Vec2 m_origin;
    /// The last control point of the previous command, if that drew a curve.
    std::optional<Vec2> m_control;
    bool m_wasCubic = false;
};

/// FreeType's coordinates are integers.
constexpr float kFixedPerUnit = 4096;

FT_Vector toFixed(Vec2 point) {
    return {std::lround(point.x * kFixedPerUnit), std::lround(point.y * kFixedPerUnit)};
}

Vec2 fromFixed(const FT_Vector* point) {
    return {point->x / kFixedPerUnit, point->y / kFixedPerUnit};
}

/// Passes one of FreeType's drawing commands to the pen.
template <auto Command, class... Points>
int replay(Points... points, void* pen) {
    (static_cast<Pen*>(pen)->*Command)(fromFixed(points)...);
    // Any other value would make FreeType stop decomposing the outline.
    return 0;
}

std::vector<Contour> bordersOf(FT_Library library, FT_Stroker stroker) {
    FT_UInt pointCount = 0, contourCount = 0;
    FT_Outline outline;
    if (FT_Stroker_GetCounts(stroker, &pointCount, &contourCount) ||
        FT_Outline_New(library, pointCount, contourCount, &outline))
        throw std::runtime_error("Cannot stroke a path");
    // The export appends after the points already counted, so the new outline's counts, which
    // stand for its capacity, go back to zero.
    outline.n_points = outline.n_contours = 0;
    FT_Stroker_Export(stroker, &outline);

    using P = const FT_Vector*;
    const FT_Outline_Funcs commands{replay<&Pen::moveTo, P>, replay<&Pen::lineTo, P>, replay<&Pen::quadraticTo, P, P>,
                                    replay<&Pen::cubicTo, P, P, P>};
    Pen pen;
    FT_Outline_Decompose(&outline, &commands, &pen);
    FT_Outline_Done(library, &outline);
    return std::move(pen.contours);
}

} // namespace

std::vector<Contour> parseSvgPath(std::string_view data) {
    return PathParser(data).parse();
}

void close(Contour& contour) {
    const Vec2 from = contour.back().to, to = contour.front().from;
    if (from != to) contour.push_back({from, (from + to) * 0.5f, to});
}

std::vector<Contour> stroke(const std::vector<Contour>& contours, float width) {
    FT_Library library = nullptr;
    FT_Stroker stroker = nullptr;
    if (FT_Init_FreeType(&library) || FT_Stroker_New(library, &stroker))
        throw std::runtime_error("Cannot start FreeType");
    // FreeType takes the radius, in the same fixed-point units as the points: a width of 2 becomes
    // 4096.
    FT_Stroker_Set(stroker, std::lround(width / 2 * kFixedPerUnit), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                   0);

    for (const Contour& contour : contours) {
        FT_Vector start = toFixed(contour.front().from);
        // A contour whose ends differ is open and gets round caps; a closed one gets a border on
        // either side.
        FT_Stroker_BeginSubPath(stroker, &start, contour.back().to != contour.front().from);
        for (const Curve& curve : contour) {
            FT_Vector control = toFixed(curve.control), to = toFixed(curve.to);
            if (curve.control == (curve.from + curve.to) * 0.5f)
                FT_Stroker_LineTo(stroker, &to);
            else
                FT_Stroker_ConicTo(stroker, &control, &to);
        }
        FT_Stroker_EndSubPath(stroker);
    }
    // Has to happen before the stroker, which holds the borders, is released.
    std::vector<Contour> borders = bordersOf(library, stroker);
    FT_Stroker_Done(stroker);
    FT_Done_FreeType(library);
    return borders;
}

} // namespace morvane::icons

/*
 * Gives contours the directions that make the non-zero rule fill them as their layer's own rule
 * does. An even-odd layer has each contour turned by its nesting depth, while any other layer is
 * turned as a whole or not at all. Area and containment are measured on a polygon with two sides
 * per curve, so they are approximate.
 */
#include "generators/icons/outlines/Silhouette.h"

#include <algorithm>

namespace morvane::icons {
namespace {

Vec2 midpoint(const Curve& curve) {
    return (curve.from + curve.control * 2 + curve.to) / 4;
}

/// Visits the sides of a polygon that follows the contour closely.
void forEachSide(const Contour& contour, auto&& visit) {
    for (const Curve& curve : contour) {
        visit(curve.from, midpoint(curve));
        visit(midpoint(curve), curve.to);
    }
}

float signedArea(const Contour& contour) {
    float area = 0;
    forEachSide(contour, [&](Vec2 a, Vec2 b) { area += (a.x * b.y - a.y * b.x) / 2; });
    return area;
}

bool contains(const Contour& contour, Vec2 point) {
    bool inside = false;
    forEachSide(contour, [&](Vec2 a, Vec2 b) {
        // Counting only one end as above lets a corner shared by two sides cross once, and rules
        // out level sides, whose height would divide by zero below.
        const bool crosses = (a.y > point.y) != (b.y > point.y);
        if (crosses && point.x < a.x + (b.x - a.x) * (point.y - a.y) / (b.y - a.y)) inside = !inside;
    });
    return inside;
}

/// By majority, since a hole may touch the border around it.
bool surrounds(const Contour& outer, const Contour& inner) {
    const auto within =
        std::ranges::count_if(inner, [&](const Curve& curve) { return contains(outer, midpoint(curve)); });
    return 2 * size_t(within) > inner.size();
}

void reverse(Contour& contour) {
    // Both steps are needed: swapping the ends alone would leave curves that no longer meet.
    std::ranges::reverse(contour);
    for (Curve& curve : contour)
        std::swap(curve.from, curve.to);
}

} // namespace

std::vector<Contour> nonZeroContours(const Layer& layer) {
    std::vector<Contour> contours = layer.contours;
    float totalArea = 0;
    for (const Contour& contour : contours)
        totalArea += signedArea(contour);

    for (Contour& contour : contours) {
        const auto isAround = [&](const Contour& other) { return &other != &contour && surrounds(other, contour); };
        const bool isHole = layer.evenOdd && std::ranges::count_if(contours, isAround) % 2 == 1;
        // In an even-odd ring the outer border has none around it and must have positive area; the
        // hole has one and must be negative. Containment ignores direction, so reversing contours
        // during the loop leaves later counts unchanged.
        if (layer.evenOdd ? isHole != (signedArea(contour) < 0) : totalArea < 0) reverse(contour);
    }
    return contours;
}

std::vector<Contour> silhouette(const IconOutline& icon) {
    std::vector<Contour> contours;
    for (const Layer& layer : icon.layers) {
        // Ties for the highest opacity all stay. An icon without layers never gets here, so the
        // maximum is never taken of an empty range.
        if (layer.opacity < std::ranges::max(icon.layers, {}, &Layer::opacity).opacity) continue;
        std::ranges::move(nonZeroContours(layer), std::back_inserter(contours));
    }
    return contours;
}

} // namespace morvane::icons

// Packing of flattened charts into a tile: each chart, rasterised into column spans at the tile's cell size, drops
// onto the height of the columns that it covers, in the orientation and position that keep the layout lowest.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "libs/veltrix/unwrapping/internal/Engine.h"

namespace veltrix::tovafold::internal {
namespace {

/// A chart turned and scaled into cells: per column its lowest and highest covered cell.
struct Footprint {
    double angle = 0.0;
    double scale = 1.0;
    // The turned and scaled position of the footprint's cell corner (0, 0); `pack_tile` subtracts
    // it to get from chart coordinates to cells.
    Point2 low{0, 0};
    // Cell rows counted from the footprint's corner. A column that nothing covers keeps a top of
    // -1, which has to be tested before its bottom is used.
    std::vector<int> bottom, top;
};

/// The chart's principal direction, so that its first orientation lies long side along u.
double principal_angle(const FlatChart& chart) {
    // The mean runs over corners, so a vertex shared by several faces weighs more. At least one
    // corner is required, as the sums are divided by the count.
    double mean[2] = {0, 0};
    for (const Point2& p : chart.corner_uv) {
        mean[0] += p[0];
        mean[1] += p[1];
    }
    mean[0] /= double(chart.corner_uv.size());
    mean[1] /= double(chart.corner_uv.size());
    double xx = 0, xy = 0, yy = 0;
    for (const Point2& p : chart.corner_uv) {
        const double dx = p[0] - mean[0], dy = p[1] - mean[1];
        xx += dx * dx;
        xy += dx * dy;
        yy += dy * dy;
    }
    // Half the atan2 is the long axis's angle, and the minus sign turns that axis onto u. Points
    // (0, 0) and (1, 1) give atan2(1, 0), so the chart turns by -45 degrees.
    return -0.5 * std::atan2(2.0 * xy, xx - yy);
}

// Shared by `footprint` and `pack_tile`, so the coordinates written at the end match the ones
// rasterised.
Point2 turned(const Point2& p, double c, double s, double scale) {
    return {(c * p[0] - s * p[1]) * scale, (s * p[0] + c * p[1]) * scale};
}

Footprint footprint(const Surface& surface, const FlatChart& chart, double angle, double scale, int margin) {
    Footprint print;
    print.angle = angle;
    print.scale = scale;
    const double c = std::cos(angle), s = std::sin(angle);
    Point2 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    Point2 high{-low[0], -low[1]};
    for (const Point2& p : chart.corner_uv) {
        const Point2 q = turned(p, c, s, scale);
        for (int i = 0; i < 2; ++i) {
            low[i] = std::min(low[i], q[i]);
            high[i] = std::max(high[i], q[i]);
        }
    }
    // The chart's cells start `margin` cells in from the footprint's corner.
    print.low = {low[0] - margin, low[1] - margin};
    // Adds the right-hand margin; the left one is already in `print.low`. With u from 2.5 to 7.2
    // and a margin of 1, `print.low` is 1.5 and the width is 6 + 1 = 7 columns.
    const int width = int(std::ceil(high[0] - print.low[0])) + margin;
    print.bottom.assign(size_t(std::max(width, 1)), std::numeric_limits<int>::max());
    print.top.assign(print.bottom.size(), -1);
    // Widens a span by `margin` cells in all four directions. Each chart carries its own margin,
    // so neighbours end up at least two margins apart.
    auto cover = [&](int column, double y0, double y1) {
        // The clamp matters when the right edge falls exactly on a cell boundary: with no margin,
        // its column would equal `width`.
        for (int k = std::max(column - margin, 0); k <= std::min(column + margin, width - 1); ++k) {
            print.bottom[k] = std::min(print.bottom[k], int(std::floor(y0)) - margin);
            print.top[k] = std::max(print.top[k], int(std::floor(y1)) + margin);
        }
    };
    foreach_chart_triangle(surface, chart, [&](uint32_t a, uint32_t b, uint32_t d) {
        Point2 t[3] = {turned(chart.corner_uv[a], c, s, scale), turned(chart.corner_uv[b], c, s, scale),
                       turned(chart.corner_uv[d], c, s, scale)};
        for (Point2& p : t)
            p = {p[0] - print.low[0], p[1] - print.low[1]};
        const double x_low = std::min({t[0][0], t[1][0], t[2][0]});
        const double x_high = std::max({t[0][0], t[1][0], t[2][0]});
        for (int column = int(std::floor(x_low)); column <= int(std::floor(x_high)); ++column) {
            // The triangle's vertical extent within the column [column, column + 1).
            double y0 = std::numeric_limits<double>::infinity(), y1 = -y0;
            // The column is clipped to the triangle, whose lowest and highest points within it lie
            // on edges, so the edges alone need testing. For (0, 0), (4, 0), (0, 4), column 1 runs
            // from x = 1 to 2 and gives y from 0 to 3.
            const double left = std::max(double(column), x_low), right = std::min(double(column + 1), x_high);
            for (int e = 0; e < 3; ++e) {
                const Point2& p = t[e];
                const Point2& q = t[(e + 1) % 3];
                const double e_low = std::min(p[0], q[0]), e_high = std::max(p[0], q[0]);
                const double from = std::max(e_low, left), to = std::min(e_high, right);
                // The edge does not reach this column.
                if (from > to) continue;
                for (const double x : {from, to}) {
                    // A vertical edge has no slope to interpolate with, so its two end heights are
                    // taken directly.
                    const double y =
                        e_high > e_low ? p[1] + (q[1] - p[1]) * (x - p[0]) / (q[0] - p[0]) : std::min(p[1], q[1]);
                    const double y_other = e_high > e_low ? y : std::max(p[1], q[1]);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y_other);
                }
            }
            // Fails when no edge touched the column and the infinities are still in place.
            if (y0 <= y1) cover(column, y0, y1);
        }
    });
    return print;
}

struct Placement {
    int x = 0, y = 0;
    // The largest int stands for "no position found", which loses to every real placement and
    // exceeds any resolution.
    int height = std::numeric_limits<int>::max();
    int64_t waste = 0;
    uint32_t orientation = 0;
};

/// Drops the footprint at each column offset onto `heights`; the best offset by lowest top, then least waste.
Placement drop(const std::vector<int>& heights, const Footprint& print, uint32_t orientation) {
    Placement best;
    const int resolution = int(heights.size()), width = int(print.bottom.size());
    // A footprint wider than the tile never enters this loop, and the default placement is
    // returned.
    for (int x = 0; x + width <= resolution; ++x) {
        // The lowest row at which no covered column sinks into the skyline. Over heights 3 and 5,
        // bottoms 0 and 2 rest at y = 3 without waste, while bottoms 0 and 0 rest at y = 5 and
        // waste 2 cells.
        int y = 0;
        for (int k = 0; k < width; ++k)
            if (print.top[k] >= 0) y = std::max(y, heights[x + k] - print.bottom[k]);
        int height = 0;
        int64_t waste = 0;
        for (int k = 0; k < width; ++k)
            if (print.top[k] >= 0) {
                height = std::max(height, y + print.top[k] + 1);
                // Cells shut in below the chart; the skyline stores a single height per column, so
                // later charts cannot use them.
                waste += y + print.bottom[k] - heights[x + k];
            }
        // Strict comparisons keep the leftmost of equal offsets.
        if (height < best.height || (height == best.height && waste < best.waste))
            best = {x, y, height, waste, orientation};
    }
    return best;
}

/// Tries to place every chart at `scale` cells per surface unit.
bool place_all(const Surface* const* surfaces, std::span<FlatChart* const> charts, const std::vector<size_t>& order,
               double scale, int resolution, const tovafold_unwrap_packing_parameters& packing,
               std::vector<Footprint>& chosen, std::vector<Placement>& where) {
    // The skyline: for each tile column, the first row above everything placed so far.
    std::vector<int> heights(size_t(resolution), 0);
    // The margin is a fraction of the tile, rounded up to whole cells and at least one: 0.004 of
    // 1024 cells gives 5.
    const int margin = std::max(1, int(std::ceil(double(packing.margin) * resolution)));
    const uint32_t rotations = uint32_t(std::max(packing.rotations, 1));
    chosen.assign(charts.size(), {});
    where.assign(charts.size(), {});
    for (const size_t i : order) {
        const FlatChart& chart = *charts[i];
        const Surface& surface = *surfaces[i];
        double chart_scale = scale;
        // A small chart is enlarged to a minimum share of the tile. At 10 cells long with a
        // minimum of 20, it gets twice the common scale. Its size then no longer shrinks with
        // `scale`, so lowering the scale may not be enough to make everything fit.
        if (packing.minimum_island_scale) {
            // The chart's longer side, in cells, at the common density.
            const Footprint plain = footprint(surface, chart, principal_angle(chart), scale, 0);
            const double longest = double(plain.bottom.size());
            const double least = double(*packing.minimum_island_scale) * resolution;
            if (longest > 0.0 && longest < least) chart_scale = scale * least / longest;
        }
        Placement best;
        Footprint best_print;
        const double base = principal_angle(chart);
        // The turns are spread evenly over the full circle from the principal direction: four
        // rotations give steps of 90 degrees.
        for (uint32_t r = 0; r < rotations; ++r) {
            Footprint print =
                footprint(surface, chart, base + 2.0 * std::numbers::pi * r / rotations, chart_scale, margin);
            if (int(print.bottom.size()) > resolution) continue;
            const Placement placement = drop(heights, print, r);
            if (placement.height < best.height || (placement.height == best.height && placement.waste < best.waste)) {
                best = placement;
                best_print = std::move(print);
            }
        }
        // Covers both a chart that sticks out at the top and one for which no orientation was
        // narrow enough. The outputs are then only partly filled.
        if (best.height > resolution) return false;
        for (size_t k = 0; k < best_print.bottom.size(); ++k)
            if (best_print.top[k] >= 0) heights[best.x + k] = best.y + best_print.top[k] + 1;
        // Stored under the chart's own index, not its place in `order`, so callers can walk the
        // charts in their original sequence.
        chosen[i] = std::move(best_print);
        where[i] = best;
    }
    return true;
}

} // namespace

namespace {

// `fit_scale` and `pack_tile` both take the clamped value, so a scale in cells per surface unit
// means the same to each.
int tile_resolution(const tovafold_unwrap_packing_parameters& packing) {
    return std::clamp(packing.resolution, 16, 8192);
}

/// The charts, largest first.
std::vector<size_t> packing_order(std::span<FlatChart* const> charts) {
    std::vector<size_t> order(charts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Reads the `surface_area` that `scale_to_area` sets, so charts have to be flattened or
    // imported first. Small charts come last and can settle into what the large ones leave.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return charts[a]->surface_area > charts[b]->surface_area; });
    return order;
}

} // namespace

// Returns the largest scale found at which all charts fit one tile, or 0 when there is nothing to
// place or no try succeeds. The charts are not changed.
double fit_scale(const Surface* const* chart_surfaces, std::span<FlatChart* const> charts,
                 const tovafold_unwrap_packing_parameters& packing) {
    const int resolution = tile_resolution(packing);
    double area = 0.0;
    for (const FlatChart* chart : charts)
        area += chart->surface_area;
    if (charts.empty() || !(area > 0.0)) return 0.0;
    const std::vector<size_t> order = packing_order(charts);
    std::vector<Footprint> chosen;
    std::vector<Placement> where;
    // Searched down from the density that would fill the tile exactly, then refined between the last two tries.
    double high = std::sqrt(double(resolution) * resolution / area), low = 0.0;
    constexpr int kAttempts = 48;
    // After 48 steps the scale is down to about 0.6 percent of the filling density, and the search
    // gives up.
    for (int attempt = 0; attempt < kAttempts && low == 0.0; ++attempt) {
        high *= 0.9;
        if (place_all(chart_surfaces, charts, order, high, resolution, packing, chosen, where)) low = high;
    }
    if (low == 0.0) return 0.0;
    // Undoes the last step, giving the previous try or, after a first-try success, the untested
    // starting density.
    high = low / 0.9;
    constexpr int kRefinements = 5;
    // Five halvings narrow the gap to about 0.35 percent of `low`, which stays a scale at which a
    // placement succeeded.
    for (int step = 0; step < kRefinements; ++step) {
        const double middle = 0.5 * (low + high);
        (place_all(chart_surfaces, charts, order, middle, resolution, packing, chosen, where) ? low : high) = middle;
    }
    return low;
}

// Replaces each chart's UVs by tile coordinates, which are no longer in surface units, so
// `fit_scale` has to run before it. On failure the UVs are untouched.
bool pack_tile(const Surface* const* chart_surfaces, std::span<FlatChart* const> charts, Point2 origin,
               const tovafold_unwrap_packing_parameters& packing, double scale) {
    // Tested before the scale, because `fit_scale` returns 0 for an empty set and that should
    // still count as packed.
    if (charts.empty()) return true;
    if (!(scale > 0.0)) return false;
    const int resolution = tile_resolution(packing);
    const std::vector<size_t> order = packing_order(charts);
    std::vector<Footprint> chosen;
    std::vector<Placement> where;
    constexpr int kAttempts = 24;
    bool placed = false;
    // Each retry lowers the scale by one percent, down to about 79 percent of the given one. The
    // step also runs after a success, so the scale actually used is read from the footprint.
    for (int attempt = 0; attempt < kAttempts && !placed; ++attempt, scale *= 0.99)
        placed = place_all(chart_surfaces, charts, order, scale, resolution, packing, chosen, where);
    if (!placed) return false;
    for (size_t i = 0; i < charts.size(); ++i) {
        const Footprint& print = chosen[i];
        const Placement& place = where[i];
        const double c = std::cos(print.angle), s = std::sin(print.angle);
        for (Point2& p : charts[i]->corner_uv) {
            // Repeats the chosen turn, then shifts by whole cells and divides by the resolution:
            // 7.5 with a low of 1.5 at column 10 becomes cell 16, or 0.015625 of a 1024-cell tile.
            const Point2 q = turned(p, c, s, print.scale);
            p = {origin[0] + (q[0] - print.low[0] + place.x) / resolution,
                 origin[1] + (q[1] - print.low[1] + place.y) / resolution};
        }
    }
    return true;
}

} // namespace veltrix::tovafold::internal

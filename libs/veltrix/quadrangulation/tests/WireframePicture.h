/*
 * Renders a mesh as a line drawing without a graphics device: vertices are rotated and projected
 * orthographically, the projected bounds fix one scale for both axes, and each facet side is then
 * stepped across a pixel buffer that is encoded as PNG. Visibility rests on shade alone, with no
 * depth test.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <lodepng.h>

#include "libs/veltrix/core/testing/TestMeshes.h"

namespace veltrix::fixtures {

/// Draws the facet sides of a mesh seen along a direction tilted from z, front sides dark over light back sides, and
/// writes it as a PNG of `size` × `size` pixels. Returns the number of pixels drawn dark.
inline size_t write_wireframe_png(const Mesh& mesh, const std::string& path, uint32_t size = 1024) {
    constexpr float kTilt = 0.5f, kTurn = 0.6f, kMargin = 0.05f;
    const float ct = std::cos(kTilt), st = std::sin(kTilt), cr = std::cos(kTurn), sr = std::sin(kTurn);
    // Turns about z first, then tilts about x; the first two outputs are the picture's axes.
    auto view = [&](std::span<const float> p, float out[3]) {
        const float x = cr * p[0] - sr * p[1], y = sr * p[0] + cr * p[1];
        out[0] = x;
        out[1] = ct * y - st * p[2];
        out[2] = st * y + ct * p[2];
    };
    std::vector<std::array<float, 3>> points(mesh.get_num_vertices());
    float low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        view(mesh.get_position(v), points[v].data());
        for (int k = 0; k < 2; ++k) {
            low[k] = std::min(low[k], points[v][k]);
            high[k] = std::max(high[k], points[v][k]);
        }
    }
    const float extent = std::max(high[0] - low[0], high[1] - low[1]);
    // The larger extent fills the width between the margins, which keeps proportions. At 1024
    // pixels it spans 921.6, from about 51 to 973. The lower bound avoids dividing by zero when
    // all points coincide.
    const float scale = float(size) * (1 - 2 * kMargin) / std::max(extent, 1e-12f);
    std::vector<uint8_t> pixels(size_t(size) * size * 4, 255);
    size_t dark = 0;
    auto plot = [&](float x, float y, uint8_t shade) {
        const int px = int(std::lround(float(size) * kMargin + (x - low[0]) * scale));
        // Rows of a PNG run downwards, so y is subtracted from the bottom margin.
        const int py = int(std::lround(float(size) * (1 - kMargin) - (y - low[1]) * scale));
        if (px < 0 || py < 0 || px >= int(size) || py >= int(size)) return;
        uint8_t* pixel = &pixels[(size_t(py) * size + size_t(px)) * 4];
        // The darker shade wins, so front sides cover back sides whatever the order of the facets.
        if (shade >= pixel[0]) return;
        dark += pixel[0] == 255 ? 1 : 0;
        pixel[0] = pixel[1] = shade;
        pixel[2] = uint8_t(std::min(255, shade + 60));
    };
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        // Facing the viewer when the projected polygon winds counter-clockwise.
        float area = 0;
        // Sums twice the signed area; only its sign is used, and a facet seen edge-on, with area
        // 0, takes the light shade.
        for (size_t k = 0; k < v.size(); ++k) {
            const auto& a = points[v[k]];
            const auto& b = points[v[(k + 1) % v.size()]];
            area += a[0] * b[1] - b[0] * a[1];
        }
        const uint8_t shade = area > 0 ? 20 : 215;
        for (size_t k = 0; k < v.size(); ++k) {
            const auto& a = points[v[k]];
            const auto& b = points[v[(k + 1) % v.size()]];
            // Steps are shorter than a pixel, so lines have no gaps: a side of 10.4 pixels gets 11
            // steps. The added 1 also keeps the division below valid for a side of length zero.
            const int steps = 1 + int(std::hypot(b[0] - a[0], b[1] - a[1]) * scale);
            for (int s = 0; s <= steps; ++s) {
                const float t = float(s) / float(steps);
                plot(a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), shade);
            }
        }
    }
    lodepng::encode(path, pixels, size, size);
    return dark;
}

} // namespace veltrix::fixtures

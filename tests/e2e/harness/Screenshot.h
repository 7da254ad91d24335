#pragma once

#include <optional>
#include <string_view>

#include "engine/image/Image.h"
#include "engine/math/Vec.h"

namespace morvane::test {

/// What a window shows, as RGBA8.
struct Screenshot {
    Image image;

    Vec2i size() const { return {static_cast<int>(image.width()), static_cast<int>(image.height())}; }
    /// Red, green and blue from 0 to 255, counted from the top left corner.
    Vec3i at(Vec2i pixel) const;
    /// Writes test-images/<name>.png in the build folder, for people to look at.
    void save(std::string_view name) const;
};

/// A rectangle of a window's pixels, from the top left corner, `end` excluded.
struct PixelArea {
    Vec2i corner;
    Vec2i end;
};

/// How many pixels of the area differ between two screenshots of one size.
int differingPixels(const Screenshot& a, const Screenshot& b, PixelArea area);

/// The middle of the button filled with the dark theme's accent colour, the one that goes ahead, in the middle of the
/// window where a dialog stands; none while no such button is shown.
std::optional<Vec2i> accentButton(const Screenshot& shot);

} // namespace morvane::test

/*
 * Reads colours out of window pictures and, through the bounds-checked Screenshot::at, counts
 * differing pixels and finds the accent button.
 */
#include "tests/e2e/harness/Screenshot.h"

#include <stdexcept>

#include "engine/core/File.h"
#include "engine/image/ImageFile.h"

namespace morvane::test {

Vec3i Screenshot::at(Vec2i pixel) const {
    if (minComponent(pixel) < 0 || !allLess(pixel, size())) throw std::out_of_range("A pixel outside the screenshot");
    // Four bytes a pixel, row by row: in a picture 100 wide, pixel 3, 2 starts at byte (2 * 100 +
    // 3) * 4 = 812.
    const auto texel = image.channels<uint8_t>().subspan(static_cast<size_t>(pixel.y * size().x + pixel.x) * 4);
    return {texel[0], texel[1], texel[2]};
}

void Screenshot::save(std::string_view name) const {
    const Path buildFolder = Path(PathRoot::ExecutableDirectory).toRawExternal().parent();
    const auto file = (buildFolder / fmt::format("test-images/{}.png", name)).open(OpenMode::Write);
    if (!file || !file->writeAll(encodePng(image).value())) throw std::runtime_error("Could not save the screenshot");
}

int differingPixels(const Screenshot& a, const Screenshot& b, PixelArea area) {
    if (a.size() != b.size()) throw std::invalid_argument("Screenshots of different sizes");
    // Alpha does not count, as at() leaves it out; an empty area gives 0.
    int count = 0;
    for (int y = area.corner.y; y < area.end.y; ++y)
        for (int x = area.corner.x; x < area.end.x; ++x)
            count += a.at({x, y}) != b.at({x, y});
    return count;
}

namespace {

/// Of the accent colour that fills the button that goes ahead, in the dark theme.
bool isAccentFill(Vec3i colour) {
    return colour.z > 150 && colour.x < 60 && colour.y > 70 && colour.y < 140;
}

} // namespace

std::optional<Vec2i> accentButton(const Screenshot& shot) {
    const Vec2i size = shot.size();
    // Inverted bounds: the first match sets both, and most.x stays -1 without one.
    Vec2i least = size, most{-1, -1};
    // Skips an eighth at each edge: a width of 1024 is searched from 128 to 895.
    for (int y = size.y / 8; y < size.y * 7 / 8; ++y)
        for (int x = size.x / 8; x < size.x * 7 / 8; ++x)
            if (isAccentFill(shot.at({x, y}))) {
                least = min(least, Vec2i{x, y});
                most = max(most, Vec2i{x, y});
            }
    if (most.x < 0) return std::nullopt;
    // The middle of the bounding box, so a label's pixels inside the fill do not shift it.
    return (least + most) / 2;
}

} // namespace morvane::test

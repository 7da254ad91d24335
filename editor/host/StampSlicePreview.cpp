/*
 * Shows one slice of a stamp's dense grid as two pictures side by side, its distances and its
 * colors. The slice comes from the slider or from the frame number, and is then limited to the
 * grid. Pixels are computed on the CPU and uploaded as textures, which are kept while the slice
 * stays put.
 */
#include "editor/host/StampSlicePreview.h"

#include <algorithm>

#include <imgui.h>

#include "engine/gpu/RenderDevice.h"
#include "sculpt/kernels/StampGrid.h"

namespace zq {
namespace {

// The pictures are uploaded as 8-bit blue, green, red and alpha in sRGB: blue in the lowest byte.
constexpr PixelFormat kPictureFormat = PixelFormat::SBGR8A8;
constexpr uint32_t kOpaque = 0xFF000000u;

// Each part must be at most 255, or it spills into its neighbour. For example, (255, 69, 0) gives
// 0xFFFF4500.
uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return blue | green << 8 | red << 16 | kOpaque;
}

/// Pixel (column i, row from the top) of the slice shows cell (slice, i, size - 1 - row).
template <class Shade>
std::vector<uint32_t> slicePixels(const StampDenseGrid& stamp, int slice, Shade shade) {
    const int size = stamp.grid.size;
    std::vector<uint32_t> pixels(size_t(size) * size_t(size));
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column)
            pixels[size_t(row) * size_t(size) + size_t(column)] =
                shade(DenseGrid::indexOf({slice, column, size - 1 - row}));
    return pixels;
}

} // namespace

// Runs up through the slices and back down, repeating after twice `kSliceCount` frames. Both end
// slices are shown for two frames in a row.
int StampSlicePreview::animatedSlice(uint64_t frame) {
    const auto step = static_cast<int>(frame % kSliceCount);
    return (frame / kSliceCount) % 2 == 0 ? step : kSliceCount - 1 - step;
}

std::vector<uint32_t> StampSlicePreview::distancePixels(const StampDenseGrid& stamp, int slice) {
    const DenseGrid& grid = stamp.grid;
    return slicePixels(stamp, slice, [&](uint32_t index) {
        const float d = grid.values[index];
        if (d == DenseGrid::kUnsolved || d == -DenseGrid::kUnsolved) return rgb(0, 0, 0);
        if (d < 0) {
            // Brightest near zero and black at `minValue`: with a minimum of -4, a distance of -1
            // gives 0.75 and so (191, 51, 0). This relies on the minimum and maximum enclosing all
            // solved values.
            const float t = 1 - d / grid.minValue;
            return rgb(uint32_t(255 * t), uint32_t(69 * t), 0);
        }
        return rgb(0, 0, uint32_t(255 * (1 - d / grid.maxValue)));
    });
}

std::vector<uint32_t> StampSlicePreview::colorPixels(const StampDenseGrid& stamp, int slice) {
    return slicePixels(stamp, slice, [&](uint32_t index) {
        const uint32_t color = stamp.colors[index];
        // Stamp colors have red in the lowest byte, the reverse of the picture: 0x00332211 becomes
        // 0xFF112233. Their top byte is ignored.
        return rgb(color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF);
    });
}

void StampSlicePreview::draw(RenderDevice& device, const StampDenseGrid* grid, uint64_t frame) {
    // Taken before the controls act, so that a move by animation, slider or clamping is noticed
    // below.
    const int before = slice;
    ImGui::Checkbox("Animate", &animate);
    if (animate) slice = animatedSlice(frame);
    float shown = static_cast<float>(slice);
    if (ImGui::SliderFloat("X Slice", &shown, 0, kSliceCount - 1, "%.0f")) slice = static_cast<int>(shown);
    if (!grid || grid->grid.size <= 0) {
        m_distances = {};
        m_colors = {};
        // Makes the next grid upload its pictures even if the slice has not moved.
        m_made = false;
        return;
    }
    slice = std::clamp(slice, 0, grid->grid.size - 1);
    const auto size = static_cast<uint32_t>(grid->grid.size);
    if (!m_made || slice != before) {
        const std::vector<uint32_t> distances = distancePixels(*grid, slice);
        const std::vector<uint32_t> colors = colorPixels(*grid, slice);
        auto context = device.beginRenderContext("LoadStampTexture");
        const TextureDesc desc{.width = size, .height = size, .format = kPictureFormat};
        m_distances = Texture(device, desc, distances.data(), context.get());
        m_colors = Texture(device, desc, colors.data(), context.get());
        device.submit(std::move(context));
        m_made = true;
    }
    const ImVec2 extent(static_cast<float>(size), static_cast<float>(size));
    // Dear ImGui keeps this pointer until the frame is rendered, so the textures are members and
    // not locals.
    ImGui::Image(&m_distances, extent);
    ImGui::SameLine();
    ImGui::Image(&m_colors, extent);
}

void guiStampSlicePreview(StampSlicePreview& preview, RenderDevice& device, const StampDenseGrid* grid,
                          uint64_t frame) {
    preview.draw(device, grid, frame);
}

} // namespace zq

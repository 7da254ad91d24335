#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/gpu/Texture.h"

namespace morvane {
class RenderDevice;
struct StampDenseGrid;
} // namespace morvane

namespace zq {

/// "Stamp": one slice x = const of the current stamp's grid, its distances beside its colours, stepping through the
/// grid by itself or at a chosen slice. Main thread, inside the developer window.
class StampSlicePreview {
public:
    static constexpr int kSliceCount = 256;

    /// `frame` drives the slice while "Animate" is on. Without a grid both pictures are released.
    void draw(RenderDevice& device, const StampDenseGrid* grid, uint64_t frame);

    /// The slice that "Animate" shows at `frame`: up through the grid and back down, a step a frame.
    static int animatedSlice(uint64_t frame);
    /// The slice's distances as sRGB pixels, blue in the lowest byte, z upwards: orange inside, brightest at the
    /// surface, blue outside, black where nothing was solved.
    static std::vector<uint32_t> distancePixels(const StampDenseGrid& grid, int slice);
    static std::vector<uint32_t> colorPixels(const StampDenseGrid& grid, int slice);

    int slice = kSliceCount / 2;
    bool animate = true;

private:
    Texture m_distances, m_colors;
    bool m_made = false;
};

/// The developer window's "Stamp" page: the editor's one slice preview, drawn for `grid` (none releases its pictures).
/// Its owner keeps it for as long as the editor runs and drops it before the render device, which its pictures are on.
void guiStampSlicePreview(StampSlicePreview& preview, RenderDevice& device, const StampDenseGrid* grid, uint64_t frame);

} // namespace zq

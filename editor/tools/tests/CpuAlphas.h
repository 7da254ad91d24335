#pragma once

#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "engine/image/Image.h"
#include "engine/resource/TextureLoadData.h"
#include "sculpt/ops/deform/HeightProjector.h"

namespace morvane::test {

/// Projects an alpha image as the compute pass does along the brush's z axis, on the CPU: bilinear, repeating, with
/// texel centres at half steps, from the box-filtered level whose texels are as far apart as the voxels.
class CpuHeightProjector final : public SurfaceDeformation::HeightProjector {
public:
    explicit CpuHeightProjector(const Image& image);

    /// The value at `uv` of a level, from 0 to 1; level 0 is the image.
    float sample(Vec2 uv, size_t level = 0) const;

    std::vector<std::vector<float>> project(std::span<const SurfaceDeformation::HeightProjection> projections,
                                            std::span<const ColoredVertex> vertices,
                                            std::span<const Vec3> normals) override;

private:
    /// One level of the image, its values from 0 to 1.
    struct Level {
        int64_t width = 0;
        int64_t height = 0;
        std::vector<float> values;

        float texel(int64_t x, int64_t y) const;
    };

    std::vector<Level> m_levels;
};

/// While it lives, the brush alphas that the tools load project on the CPU and have no textures.
struct CpuAlphas {
    zq::BrushAlphaMaker::Override override{[](const AlphaImage& image) {
        return zq::BrushAlpha{.projector = std::make_shared<CpuHeightProjector>(image.alpha->image)};
    }};
};

} // namespace morvane::test

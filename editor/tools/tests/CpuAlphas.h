#pragma once

#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "engine/image/Image.h"
#include "engine/resource/TextureLoadData.h"
#include "sculpt/ops/deform/HeightProjector.h"

namespace morvane::test {

/// Projects an alpha image as the compute pass does along the brush's z axis, on the CPU: bilinear, repeating, with
/// texel centres at half steps.
class CpuHeightProjector final : public SurfaceDeformation::HeightProjector {
public:
    explicit CpuHeightProjector(Image image) : m_image(std::move(image)) {}

    /// The image's value at `uv`, from 0 to 1.
    float sample(Vec2 uv) const;

    std::vector<std::vector<float>> project(std::span<const SurfaceDeformation::HeightProjection> projections,
                                            std::span<const ColoredVertex> vertices,
                                            std::span<const Vec3> normals) override;

private:
    float texel(int64_t x, int64_t y) const;

    Image m_image;
};

/// While it lives, the brush alphas that the tools load project on the CPU and have no textures.
struct CpuAlphas {
    zq::BrushAlphaMaker::Override override{[](const AlphaImage& image) {
        return zq::BrushAlpha{.projector = std::make_shared<CpuHeightProjector>(image.alpha->image)};
    }};
};

} // namespace morvane::test

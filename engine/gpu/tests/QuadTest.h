/*
 * Draws a single quad with small shader programs and reads the pixels back, so that a test can
 * check what a shader gets from a texture. The technique text is loaded when the fixture is
 * constructed, before a test asks for a program by name. `sample` renders into its own float
 * target, picks the program by texture type, and lets the quad's colour and id carry the position
 * and level to the shader.
 */
#pragma once

#include <array>

#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/testing/GpuTest.h"

namespace morvane::test {

/// A rectangle in clip space, drawn as a strip of four vertices.
struct Quad {
    // Min x, min y, max x, max y. The fields go to the shader as they lie here, so their order
    // must match the std140 block: `color` at byte 16, `depth` at 32, `id` at 36.
    std::array<float, 4> bounds = {-1, -1, 1, 1};
    std::array<float, 4> color = {1, 1, 1, 1};
    float depth = 0.5f;
    uint32_t id = 0;
};

inline constexpr const char* kQuadTechniqueText = R"(
%uniform quad("Uniform_TestQuad", std140) { vec4 bounds; vec4 color; float depth; uint id; }
%sampler_state Point { MinFilter = FilterMode::kNearestMipNearest; MagFilter = FilterMode::kNearest; }
%texture picture("test_picture", sampler2D, Point);
%texture cube("test_cube", samplerCube, Point);
%texture volume("test_volume", sampler3D, Point);
%per_vertex { vec2 v_uv; }
%vertex {
    void main() {
        v_uv = vec2(gl_VertexIndex >> 1, gl_VertexIndex & 1);
        gl_Position = vec4(mix(quad.bounds.xy, quad.bounds.zw, v_uv), quad.depth, 1.0);
    }
}
%fragment {
    %output(0, vec4 o_color)
    %output(1, uint o_id)
    void paint(vec4 color) { o_color = color; o_id = quad.id; }
}
%program TestQuad { vs = main(); fs = paint(quad.color); }
%program TestPicture { vs = main(); fs = paint(textureLod(picture, v_uv, float(quad.id))); }
%program TestCube { vs = main(); fs = paint(textureLod(cube, quad.color.xyz, float(quad.id))); }
%program TestVolume { vs = main(); fs = paint(texture(volume, quad.color.xyz)); }
)";

class QuadTest : public GpuTest {
protected:
    QuadTest() { loadTechniqueText("Quads", kQuadTechniqueText); }

    const ShaderProgram* program(const std::string& name) { return device.programRegistry().getShaderProgram(name); }

    /// With the context's current program.
    void drawQuad(RenderCommandContext& context, const Quad& quad) {
        context.setUniforms(device.uniformBufferSlot("Uniform_TestQuad"), quad);
        context.draw(PrimitiveTopology::TriangleStrip, 4);
    }

    /// What a shader reads from a 2d texture's level, or from a cube map or volume at `position`.
    PixelImage sample(const Texture& texture, uint32_t level = 0, std::array<float, 4> position = {}) {
        // The target has the level's size, so pixels and texels of a 2d level match one to one:
        // level 1 of a 256x64 texture gives 128x32.
        const RenderTarget target(device, mipExtent(texture.width(), level), mipExtent(texture.height(), level),
                                  PixelFormat::RGBA32F);
        auto context = device.beginRenderContext("Sample");
        context->beginRenderPass(target, {.clear = ClearFlags::All});
        context->setProgram(program(texture.type() == TextureType::kCubeMap ? "TestCube"
                                    : texture.type() == TextureType::k3d    ? "TestVolume"
                                                                            : "TestPicture"));
        // Each program reads one of these slots, so binding all three spares a second choice by
        // type.
        for (const char* name : {"test_picture", "test_cube", "test_volume"})
            context->bindTexture(device.textureSlot(name), &texture);
        // `TestVolume` does not read the id, so for a volume `level` changes only the target's
        // size.
        drawQuad(*context, {.color = position, .id = level});
        context->endRenderPass();
        device.submit(std::move(context));
        return readPixels(*target.colorTexture());
    }
};

inline constexpr PixelImage::Pixel kRed{1, 0, 0, 1};
inline constexpr PixelImage::Pixel kGreen{0, 1, 0, 1};
inline constexpr PixelImage::Pixel kBlue{0, 0, 1, 1};
inline constexpr PixelImage::Pixel kBlack{0, 0, 0, 1};
inline constexpr PixelImage::Pixel kNothing{0, 0, 0, 0};

} // namespace morvane::test

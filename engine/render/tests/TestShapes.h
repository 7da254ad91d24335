/*
 * Draws test spheres and boxes without vertex buffers: the vertex shader derives each position and
 * normal from gl_VertexIndex and one uniform block. The plugin loads the technique when it is
 * constructed, owns the shapes and hands out plain pointers to them whenever renderables are
 * collected. A shape then looks the program up by name, with the branches of the view that draws
 * it, and uploads its own uniforms before the draw. So the plugin has to exist before a shape is
 * drawn and has to outlive the use of its pointers.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/render/ISceneGraphPlugin.h"
#include "engine/render/view/SceneView.h"

namespace morvane::test {

/// Spheres and boxes built in the vertex shader, shaded as the scene's surfaces are.
inline constexpr const char* kTestShapesTechniqueText = R"(
#include "render/SurfaceShading.inl"
%uniform shape("Uniform_TestShape", std140) { vec4 centerRadius; vec4 halfSize; vec4 albedo; uint kind; uint id; float roughness; }
%per_vertex { vec3 v_position; vec3 v_normal; }
%vertex {
    const uint kRings = 48u;
    const uint kSegments = 96u;
    void main() {
        vec3 normal;
        vec3 position;
        if (shape.kind == 0u) {
            uint corner = uint(gl_VertexIndex) % 6u;
            uint quad = uint(gl_VertexIndex) / 6u;
            uint ring = quad / kSegments + ((corner == 2u || corner == 4u || corner == 5u) ? 1u : 0u);
            uint segment = quad % kSegments + ((corner == 1u || corner == 2u || corner == 4u) ? 1u : 0u);
            float theta = 3.14159265 * float(ring) / float(kRings);
            float phi = 2.0 * 3.14159265 * float(segment) / float(kSegments);
            normal = vec3(sin(theta) * cos(phi), sin(theta) * sin(phi), cos(theta));
            position = shape.centerRadius.xyz + shape.centerRadius.w * normal;
        } else {
            const vec2 kCorners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1),
                                            vec2(-1, 1));
            int face = gl_VertexIndex / 6;
            int axis = face % 3;
            float side = face < 3 ? 1.0 : -1.0;
            vec2 corner = kCorners[gl_VertexIndex % 6];
            vec3 local = vec3(0.0);
            local[axis] = side;
            local[(axis + 1) % 3] = corner.x;
            local[(axis + 2) % 3] = corner.y;
            normal = vec3(0.0);
            normal[axis] = side;
            position = shape.centerRadius.xyz + shape.halfSize.xyz * local;
        }
        v_position = position;
        v_normal = normal;
        gl_Position = clipFromWorld(position);
    }
}
%fragment {
    %output(0, vec4 o_color)
    %output(1, uint o_objectWord)
    void main(bool litDynamic, bool debug) {
        Surface surface = Surface(v_position, normalize(v_normal), shape.albedo.rgb, shape.roughness, 0.0, vec3(0.0));
        o_color = vec4(shadeSurface(surface, gl_FragCoord.xy, kInScope, litDynamic, debug), 1.0);
        o_objectWord = objectWordOf(surface, shape.id, kInScope);
    }
}
%raster_state TwoSided { CullMode = CullMode::kNone; }
%program TestShape {
    vs = main();
    fs = main(Lit_Dynamic, Debug);
    raster_state = TwoSided;
    branch Lit_Dynamic { };
    branch Debug { };
}
)";

// Mirrors the std140 block in the shader text, so the order and types of the fields have to change
// in both together. The three vectors take 48 bytes, which puts `kind` at offset 48, `id` at 52
// and `roughness` at 56.
struct TestShapeUniforms {
    Vec4 centerRadius;
    Vec4 halfSize;
    Vec4 albedo = {0.8f, 0.8f, 0.8f, 1};
    uint32_t kind = 0;
    uint32_t id = 0;
    float roughness = 0.5f;
};

/// A sphere, or a box where `halfSize` is not zero, drawn in the opaque pass.
class TestShape : public Renderable {
public:
    // Has to equal kRings * kSegments * 6 in the shader: 48 * 96 quads of six vertices make 27648.
    // A smaller count would leave the sphere open, and a larger one would run past the last ring.
    static constexpr uint32_t kSphereVertices = 48 * 96 * 6;
    static constexpr uint32_t kBoxVertices = 36;

    TestShape(Vec3 center, float radius, Vec3 halfSize = {})
        : Renderable(RenderableFlags::Visible | RenderableFlags::CastsShadow, passBits(RenderPass::Opaque)) {
        m_uniforms.centerRadius = Vec4(center, radius);
        m_uniforms.halfSize = Vec4(halfSize, 0);
        // Only a `halfSize` that is zero in every component makes a sphere. {1, 0, 1} is still a
        // box, a flat one, and the shader does not read its radius.
        m_uniforms.kind = halfSize == Vec3() ? 0 : 1;
        const Vec3 reach = halfSize == Vec3() ? Vec3(radius) : halfSize;
        // Computed once, here. Moving or resizing a shape later through its public uniforms leaves
        // the bounds as they were, so they have to be set along with it.
        objectBounds = bounds = {center - reach, center + reach};
    }

    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                RenderPass pass) override {
        RenderDevice& device = context.device();
        context.setProgram(*device.programRegistry().getShaderProgramWithBranches("TestShape"),
                           view.shadingBranches(frame));
        context.setUniforms(device.uniformBufferSlot("Uniform_TestShape"), m_uniforms);
        context.draw(PrimitiveTopology::TriangleList, m_uniforms.kind == 0 ? kSphereVertices : kBoxVertices);
    }

    TestShapeUniforms m_uniforms;
};

/// Hands its shapes to every frame.
class TestShapes : public ISceneGraphPlugin {
public:
    TestShapes() { loadTechniqueText("TestShapes", kTestShapesTechniqueText); }

    TestShape& add(Vec3 center, float radius, Vec3 halfSize = {}) {
        shapes.push_back(std::make_unique<TestShape>(center, radius, halfSize));
        // Read after the push, so the ids count from 1: the first shape gets 1, the second 2, and
        // none keeps the default 0.
        shapes.back()->m_uniforms.id = static_cast<uint32_t>(shapes.size());
        return *shapes.back();
    }

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override {
        for (const auto& shape : shapes)
            renderables.push_back(shape.get());
    }

    // Held by pointer, so the references that `add` returns and the pointers given to a frame stay
    // valid while the vector grows.
    std::vector<std::unique_ptr<TestShape>> shapes;
};

} // namespace morvane::test

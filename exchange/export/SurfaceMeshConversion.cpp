#include "exchange/export/SurfaceMeshConversion.h"

#include "engine/core/async/ParallelFor.h"
#include "sculpt/convert/SculptStateSamplers.h"

namespace zq::exporter {
namespace {

using morvane::Vec3;

constexpr std::string_view kNormals = "normals";
constexpr std::string_view kDisplayColor = "displayColor";

void addVertexVectors(meshio::ExportMesh& mesh, std::string_view name, veltrix::AttributeUsage usage,
                      const std::vector<float>& values) {
    mesh.create_attribute<float>(name, veltrix::AttributeElement::Vertex, usage, 3, values);
}

} // namespace

meshio::ExportMesh toSurfaceMesh(const morvane::MeshPosNormalColor& mesh, const meshio::ExportOptions& options) {
    meshio::ExportMesh surface(3);
    surface.add_triangles(uint32_t(mesh.indices.size() / 3), mesh.indices);
    surface.add_vertices(uint32_t(mesh.vertices.size()), [&](uint32_t v, std::span<float> p) {
        const Vec3& position = mesh.vertices[v].position;
        p[0] = position.x, p[1] = position.y, p[2] = position.z;
    });
    if (options.computeSdfNormals.value_or(false)) {
        std::vector<float> normals;
        normals.reserve(mesh.vertices.size() * 3);
        for (const auto& vertex : mesh.vertices)
            normals.insert(normals.end(), {vertex.normal.x, vertex.normal.y, vertex.normal.z});
        addVertexVectors(surface, kNormals, veltrix::AttributeUsage::Normal, normals);
    }
    if (options.colorFormat == meshio::ColorFormat::VertexOrMesh) {
        const bool srgb = options.colorEncoding == meshio::ColorEncoding::SRGB;
        std::vector<float> colors;
        colors.reserve(mesh.vertices.size() * 3);
        for (const auto& vertex : mesh.vertices)
            for (int channel = 0; channel < 3; ++channel) {
                const float linear = morvane::linearFromColorByte(vertex.color >> (8 * channel) & 0xff);
                colors.push_back(srgb ? morvane::srgbFromLinear(linear) : linear);
            }
        addVertexVectors(surface, kDisplayColor, veltrix::AttributeUsage::Color, colors);
    }
    return surface;
}

std::vector<meshio::ExportMesh> repairAndConvertToSurfaceMeshes(std::vector<morvane::MeshPosNormalColor> meshes,
                                                                const meshio::ExportOptions& options,
                                                                std::vector<morvane::Pose> poses,
                                                                std::function<void(float)> progress) {
    morvane::repairTransformInPlace(&meshes, std::move(poses), std::move(progress));
    std::vector<meshio::ExportMesh> surfaces(meshes.size(), meshio::ExportMesh(3));
    morvane::parallelForRange(meshes.size(), [&](size_t index) {
        surfaces[index] = toSurfaceMesh(meshes[index], options);
        meshes[index] = {};
    });
    return surfaces;
}

void colorSurfaceMeshFromSculptState(const morvane::SculptState& state, meshio::ExportMesh& mesh,
                                     meshio::ColorEncoding encoding) {
    morvane::SculptStateColorSampler sampler(state);
    std::vector<float> colors;
    colors.reserve(size_t(mesh.get_num_vertices()) * 3);
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        const Vec3 color = sampler.sample(Vec3(p[0], p[1], p[2]) * state.resolution);
        for (const float linear : {color.x, color.y, color.z})
            colors.push_back(encoding == meshio::ColorEncoding::SRGB ? morvane::srgbFromLinear(linear) : linear);
    }
    addVertexVectors(mesh, kDisplayColor, veltrix::AttributeUsage::Color, colors);
}

} // namespace zq::exporter

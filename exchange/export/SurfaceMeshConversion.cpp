/*
 * Converts extracted triangle meshes into the export's mesh type, filling positions and, as the
 * options ask, normals and colours in parallel over the vertices.
 * `repairAndConvertToSurfaceMeshes` first repairs and places the whole batch, then runs
 * `toSurfaceMesh` on each. Meshes made from a grid carry no colours of their own, so
 * `colorSurfaceMeshFromSculptState` samples them from the state. Both ways write the same colour
 * attribute, with linear or sRGB values.
 */
#include "exchange/export/SurfaceMeshConversion.h"

#include "engine/core/async/ParallelFor.h"
#include "sculpt/convert/SculptMeshExtraction.h"
#include "sculpt/convert/SculptStateSamplers.h"

namespace zq::exporter {
namespace {

using morvane::Vec3;

// The exporter's step back into the layer's frame looks this attribute up by the same text, so the
// two must change together.
constexpr std::string_view kNormals = "normals";
constexpr std::string_view kDisplayColor = "displayColor";

/// Writes three values for each vertex on the workers: `set(v, row)` fills the row of vertex v.
template <class Set>
void setVertexRows(std::span<float> values, Set&& set) {
    // `set` runs on several threads at once; it gets vertex v and a row that no other call writes.
    morvane::parallelForBatch(values.size() / 3, [&](size_t begin, size_t end) {
        for (size_t v = begin; v < end; ++v)
            set(v, values.subspan(3 * v, 3));
    });
}

template <class Set>
void addVertexVectors(meshio::ExportMesh& mesh, std::string_view name, veltrix::AttributeUsage usage, Set&& set) {
    // Creating the attribute sizes it by the mesh's vertices, so they must have been added before.
    const veltrix::AttributeId id = mesh.create_attribute<float>(name, veltrix::AttributeElement::Vertex, usage, 3);
    setVertexRows(mesh.ref_attribute<float>(id).ref_all(), set);
}

} // namespace

meshio::ExportMesh toSurfaceMesh(const morvane::MeshPosNormalColor& mesh, const meshio::ExportOptions& options) {
    meshio::ExportMesh surface(3);
    // Three indices make a triangle: 12 indices give 4 triangles.
    surface.add_triangles(uint32_t(mesh.indices.size() / 3), mesh.indices);
    surface.add_vertices(uint32_t(mesh.vertices.size()));
    setVertexRows(surface.ref_vertex_to_position().ref_all(), [&](size_t v, std::span<float> p) {
        const Vec3& position = mesh.vertices[v].position;
        p[0] = position.x, p[1] = position.y, p[2] = position.z;
    });
    if (options.computeSdfNormals.value_or(false))
        addVertexVectors(surface, kNormals, veltrix::AttributeUsage::Normal, [&](size_t v, std::span<float> n) {
            const Vec3& normal = mesh.vertices[v].normal;
            n[0] = normal.x, n[1] = normal.y, n[2] = normal.z;
        });
    if (options.colorFormat == meshio::ColorFormat::VertexOrMesh) {
        // An unset encoding compares unequal to `SRGB` and so gives linear colours.
        const bool srgb = options.colorEncoding == meshio::ColorEncoding::SRGB;
        addVertexVectors(surface, kDisplayColor, veltrix::AttributeUsage::Color, [&](size_t v, std::span<float> c) {
            for (int channel = 0; channel < 3; ++channel) {
                // The shift binds tighter than the mask, and the lowest byte is the first channel:
                // 0x804020 gives 0x20, 0x40 and 0x80. The fourth byte is not read.
                const float linear = morvane::linearFromColorByte(mesh.vertices[v].color >> (8 * channel) & 0xff);
                c[size_t(channel)] = srgb ? morvane::srgbFromLinear(linear) : linear;
            }
        });
    }
    return surface;
}

std::vector<meshio::ExportMesh> repairAndConvertToSurfaceMeshes(std::vector<morvane::MeshPosNormalColor> meshes,
                                                                const meshio::ExportOptions& options,
                                                                std::vector<morvane::Pose> poses,
                                                                std::function<void(float)> progress) {
    // Needs one pose for each mesh, in the same order. It works on the whole batch in place, so it
    // must finish before the conversion below reads the vertices.
    morvane::SculptMesh::repairTransformInPlace(&meshes, std::move(poses), std::move(progress));
    std::vector<meshio::ExportMesh> surfaces(meshes.size(), meshio::ExportMesh(3));
    morvane::parallelForRange(meshes.size(), [&](size_t index) {
        surfaces[index] = toSurfaceMesh(meshes[index], options);
        // Frees the source as soon as it is converted, so that a large export does not hold all
        // meshes in both forms.
        meshes[index] = {};
    });
    return surfaces;
}

// The mesh must already have its final vertices and be in layer units. Adds the attribute first,
// then fills it from the voxels.
void colorSurfaceMeshFromSculptState(const morvane::SculptState& state, meshio::ExportMesh& mesh,
                                     meshio::ColorEncoding encoding) {
    const veltrix::AttributeId id = mesh.create_attribute<float>(kDisplayColor, veltrix::AttributeElement::Vertex,
                                                                 veltrix::AttributeUsage::Color, 3);
    const std::span<float> colors = mesh.ref_attribute<float>(id).ref_all();
    const std::span<const float> positions = mesh.get_vertex_to_position().get_all();
    // Each batch keeps a sampler of its own.
    morvane::parallelForBatch(colors.size() / 3, [&](size_t begin, size_t end) {
        morvane::SculptStateColorSampler sampler(state);
        for (size_t v = begin; v < end; ++v) {
            // Multiplying by the resolution leads from layer units to the state's voxels: at
            // resolution 4, a vertex at 2.5 is sampled at 10.
            const Vec3 color =
                sampler.sample(Vec3(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]) * state.resolution);
            for (int channel = 0; channel < 3; ++channel)
                colors[3 * v + size_t(channel)] =
                    encoding == meshio::ColorEncoding::SRGB ? morvane::srgbFromLinear(color[channel]) : color[channel];
        }
    });
}

} // namespace zq::exporter

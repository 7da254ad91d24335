/*
 * Turns a USD stage into one engine mesh with its submeshes, locators and materials. A first walk
 * over the prims counts the meshes and clears instancing. A second, recursive walk then carries
 * the world matrix and the inherited material down, converts each mesh prim through the geometry
 * library, and appends its vertices and triangles to arrays shared by the whole stage. Positions
 * are baked into world space, so what is left per mesh is offsets, a material index and bounds. A
 * mesh that fails is named in a list and its siblings still load, while cancelling stops the walk.
 * The shared arrays move into the result only after the walk ends.
 */
#include "exchange/meshio/MeshFromUsdStage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/math/OctahedralNormal.h"
#include "exchange/meshio/UsdMaterialImport.h"
#include "libs/usd/Fields.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/Xformable.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/RemoveDuplicateVertices.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/TriangulatePolygonalFacets.h"
#include "libs/veltrix/core/UnifyIndexBuffer.h"
#include "libs/veltrix/core/VertexNormal.h"
#include "libs/veltrix/core/attributes/MapAttribute.h"
#include "libs/veltrix/subdivision/SubdivideMesh.h"
#include "libs/veltrix/usd/UsdMeshReader.h"

namespace meshio {

using morvane::LocId;
using morvane::MeshData;
using morvane::Pose;
using morvane::RigidVertex;
using morvane::Vec3;
using SurfaceMesh = veltrix::SurfaceMesh<float, uint32_t>;

namespace {

// The limit applies after the world transform. A vertex with a coordinate beyond it in either
// direction is moved to the origin; exactly 1e12 is still kept.
constexpr double kUnrealisticCoordinate = 1e12;

/// The Mesh prims met and converted so far, and the stage's largest side, for progress and adaptive subdivision.
struct StageCounter {
    // Fixed by countMeshes before the import starts, so that progress has a steady denominator.
    int32_t total = 0;
    // Goes up as a mesh is started, whether or not its conversion then succeeds.
    int32_t done = 0;
    // Includes the extra scale; stays 0 when the stage has no bound or an empty one.
    float largestExtent = 0;
};

/// What the prims of one stage append to.
struct Accumulator {
    /// Room for this many vertices and as many indices is taken before the first prim, so that a large stage is not
    /// copied again and again as it grows. It is address space only until the prims fill it.
    static constexpr size_t kReservedEntries = size_t{1} << 26;

    Accumulator() {
        try {
            // 2^26 is 67,108,864 entries. If the second reservation throws, the first one stays in
            // force.
            vertices.reserve(kReservedEntries);
            indices.reserve(kReservedEntries);
        } catch (const std::bad_alloc&) {
            // A system that will not lend that much address space leaves the arrays to grow as they fill.
        }
    }

    std::vector<RigidVertex> vertices;
    // Relative to the first vertex of their own submesh, not to the start of the shared vertex
    // array.
    std::vector<uint32_t> indices;
    std::vector<MeshData::Subset> subsets;
    // The union of the submesh bounds, in world space.
    morvane::Aabb3f bounds;
};

// References to state owned by meshDataFromStage, which must outlive the walk. The context is
// passed as const, yet what it refers to is written by the prims. The tracker may be null and is
// tested before use.
struct ImportContext {
    MeshData& data;
    std::vector<morvane::ResRef<morvane::Material>>& materials;
    const ImportOptions& options;
    Accumulator& accumulator;
    MaterialCache& cache;
    morvane::ProgressTracker* tracker;
    StageCounter& counter;
    std::vector<std::string>& leftOut;
};

std::string indentOf(int depth) {
    return std::string(static_cast<size_t>(2 * depth), ' ');
}

// Compares the exact type name, so a derived schema does not match, and a prim without a type
// gives false.
bool isType(const usd::Prim& prim, std::string_view type) {
    auto name = prim.typeName();
    return name && name->view() == type;
}

// A failed child lookup counts as having no children, so the walks carry on with the rest of the
// stage.
std::vector<usd::Prim> childrenOf(const usd::Prim& prim) {
    auto children = prim.children();
    return children ? *children : std::vector<usd::Prim>{};
}

// Counts the meshes of the subtree and also edits the stage: it clears the instanceable flag on
// the way down. USD hides the contents of an instanceable prim behind a shared prototype, so the
// flag has to go before the children are asked for, and before importPrim walks the same tree. The
// pseudo-root carries no such flag and is passed over.
void countMeshes(const usd::Prim& prim, StageCounter& counter) {
    if (isType(prim, "Mesh")) ++counter.total;
    if (!prim.isPseudoRoot()) (void)prim.clearMetadata(usd::fieldNames().instanceable);
    for (const usd::Prim& child : childrenOf(prim))
        countMeshes(child, counter);
}

usd::Matrix3d upperLeft(const usd::Matrix4d& m) {
    usd::Matrix3d result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result[r][c] = m[r][c];
    return result;
}

double determinant3(const usd::Matrix3d& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Cofactors divided by the determinant, left untransposed, are the inverse transpose. There is no
// guard here against a determinant of zero, which gives infinities or NaN; importMeshPrim tests
// the length of each normal for that reason.
usd::Matrix3d inverseTranspose3(const usd::Matrix3d& m) {
    const double det = determinant3(m);
    usd::Matrix3d cofactor;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the next two rows and columns cyclically builds the cofactor's sign in. For r
            // = 0, c = 1 it gives m[1][2] * m[2][0] - m[1][0] * m[2][2], which is already the
            // negated minor.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cofactor[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return cofactor;
}

/// The nearest orthogonal matrix, by averaging with the inverse transpose until it settles.
usd::Matrix3d orthonormalized(usd::Matrix3d m) {
    for (int iteration = 0; iteration < 30; ++iteration) {
        // A matrix this close to singular has no usable inverse, so it is returned as it stands.
        if (std::abs(determinant3(m)) < 1e-300) break;
        const usd::Matrix3d it = inverseTranspose3(m);
        double change = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Each pass pulls the scale towards 1 and leaves the rotation: a uniform scale of
                // 2 becomes 0.5 * (2 + 0.5) = 1.25, then 1.025, and so on. A mirroring matrix
                // stays mirroring, since -2 goes to -1.25 and on towards -1.
                const double next = 0.5 * (m[r][c] + it[r][c]);
                change = std::max(change, std::abs(next - m[r][c]));
                m[r][c] = next;
            }
        if (change < 1e-12) break;
    }
    return m;
}

/// The pose of a similarity transform; the identity for any other.
Pose worldPose(const usd::Matrix4d& world) {
    const morvane::Mat4 matrix = toEngineMatrix(world);
    float lengths[3], squared[3];
    for (int i = 0; i < 3; ++i) {
        const Vec3 row = matrix[i].xyz();
        squared[i] = row.x * row.x + row.y * row.y + row.z * row.z;
        lengths[i] = std::sqrt(squared[i]);
    }
    const float det = morvane::determinant(matrix);
    const float product = lengths[0] * lengths[1] * lengths[2];
    // Two tests: the three rows have equal length, and they are at right angles, which holds when
    // the determinant's size equals the product of the lengths. Rows (1, 0, 0), (0.6, 0.8, 0), (0,
    // 0, 1) all have length 1, but the determinant is 0.8 against a product of 1, so this shear is
    // refused. copysign lets mirrored transforms through the second test.
    const bool similarity = std::abs(squared[1] - squared[0]) <= 1e-6f && std::abs(squared[2] - squared[0]) <= 1e-6f &&
                            std::abs(det - std::copysign(1.0f, det) * product) <= 5e-5f * std::abs(det);
    if (!similarity) return Pose();
    return morvane::poseFromTransform(matrix);
}

// Rounds to the nearest step and clamps: 0.5 gives 128, and values below 0 or above 1 end at 0 or
// 255.
uint8_t encodeChannel(float c) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(255.0f * c + 0.5f), 0, 255));
}

float encodeSrgbChannel(float c) {
    return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

std::array<int16_t, 2> octahedral(Vec3 n) {
    const morvane::Vec2i code = morvane::encodeOctahedralNormal(n);
    return {static_cast<int16_t>(code.x), static_cast<int16_t>(code.y)};
}

/// The float values of a mesh attribute, or nothing when it is missing or of another type.
std::optional<std::span<const float>> floatAttribute(const SurfaceMesh& mesh, std::string_view name,
                                                     veltrix::AttributeElement* element = nullptr) {
    // Indexed attributes are refused because their value list is reached through separate indices,
    // so the nth entry need not belong to the nth vertex.
    if (!mesh.has_attribute(name) || !mesh.is_attribute_type<float>(name) || mesh.is_attribute_indexed(name))
        return std::nullopt;
    const auto& attribute = mesh.get_attribute<float>(name);
    if (element) *element = attribute.get_element_type();
    return attribute.get_all();
}

/// The surface mesh that the prim converts to, triangulated with one value of each attribute per vertex; an error
/// when nothing is left of it.
morvane::ResultOf<SurfaceMesh> convertedSurface(const usd::Prim& prim, const ImportContext& context,
                                                const std::string& indent) {
    SurfaceMesh converted = veltrix::usd::usd_to_veltrix(usd::Mesh(prim));
    if (converted.get_num_vertices() == 0 || converted.get_num_facets() == 0) {
        morvane::logWarning("{} Got an empty mesh for {}", indent, prim.name().view());
        return LocId("Error.Import");
    }
    SurfaceMesh mesh = converted;
    // The names are gathered first and mapped afterwards, because mapping replaces attributes and
    // must not happen while they are being enumerated.
    std::vector<std::string> corners;
    mesh.seq_foreach_attribute_id([&](std::string_view name, veltrix::AttributeId id) {
        if (!SurfaceMesh::attr_name_is_reserved(name) &&
            mesh.get_attribute_base(id).get_element_type() == veltrix::AttributeElement::Corner)
            corners.emplace_back(name);
    });
    // Indexed form lets corners share values, so unify_index_buffer below splits a vertex only
    // where its corners really differ, as at a uv seam.
    for (const std::string& name : corners)
        veltrix::map_attribute_in_place(mesh, name, veltrix::AttributeElement::Indexed);

    const ImportOptions& options = context.options;
    if (options.subdivideIterations > 0 || options.subdivideAdaptive) {
        morvane::logDebug("{} Subdividing mesh: {}", indent, prim.name().view());
        // Subdivision follows connectivity. Coincident but separate vertices would act as open
        // borders, so they are merged first.
        veltrix::remove_duplicate_vertices(mesh);
        veltrix::subdivision::SubdivisionOptions subdivision;
        subdivision.vertex_boundary_interpolation = veltrix::subdivision::VertexBoundaryInterpolation::None;
        subdivision.face_varying_interpolation = veltrix::subdivision::FaceVaryingInterpolation::All;
        if (options.subdivideAdaptive) {
            subdivision.num_levels = 1;
            subdivision.refinement = veltrix::subdivision::RefinementType::EdgeAdaptive;
            // The stage's largest side over the density: a side of 10 with a density of 100 allows
            // edges up to 0.1. The extent must therefore be known before the first mesh is
            // converted.
            subdivision.max_edge_length = context.counter.largestExtent / options.subdivideDensity;
            subdivision.use_limit_surface = true;
        } else {
            subdivision.num_levels = static_cast<uint32_t>(options.subdivideIterations);
        }
        mesh = veltrix::subdivision::subdivide_mesh(mesh, subdivision);
    }
    // Comes after subdivision, which needs the connected surface that this step cuts at seams.
    // Triangulation follows, so that importMeshPrim can read the corners of triangle t at 3t, 3t +
    // 1 and 3t + 2.
    mesh = veltrix::unify_index_buffer(mesh);
    veltrix::triangulate_polygonal_facets(mesh);
    if (mesh.get_num_vertices() == 0) {
        morvane::logSevere("{} Mesh has no vertices: {}", indent, prim.name().view());
        return LocId("Error.Import");
    }
    // Normals already on the mesh under either name win. Computed ones are stored as "normals",
    // one of the two names importMeshPrim looks up.
    if (!mesh.has_attribute("primvars:normals") && !mesh.has_attribute("normals")) {
        veltrix::VertexNormalOptions normals;
        normals.output_attribute_name = "normals";
        normals.weight_type = veltrix::NormalWeighting::Angle;
        normals.weighted_corner_normal_attribute_name = "@weighted_corner_normal";
        veltrix::compute_vertex_normal(mesh, normals);
    }
    return mesh;
}

// Converts one mesh prim and appends it to the shared arrays. All error returns come before the
// first append, so a mesh refused by them leaves no half-written vertices, indices or material
// entry behind; keep new checks above that point. `material` enters as the inherited material and
// leaves as the bound one, if any, which importPrim then hands to the children.
morvane::Result importMeshPrim(const usd::Prim& prim, const usd::Matrix4d& world, bool reversed,
                               const usd::Matrix3d& normalTransform, morvane::ResRef<morvane::Material>& material,
                               const ImportContext& context, int depth) {
    const std::string indent = indentOf(depth);
    StageCounter& counter = context.counter;
    if (auto* simple = dynamic_cast<morvane::SimpleProgressTracker*>(context.tracker))
        simple->setValue(counter.total > 0 ? float(counter.done) / float(counter.total) : 0.0f);
    ++counter.done;
    morvane::logInfo("{}Found mesh: {}", indent, prim.path().text());

    const usd::Mesh usdMesh(prim);
    auto counts = usdMesh.faceVertexCounts().get();
    if (!counts || !counts->getArray<int32_t>()) {
        morvane::logSevere("{}  USD mesh is missing faceVertexCounts", indent);
        return LocId("Error.Import");
    }
    auto sided = usdMesh.doubleSided();
    const bool doubleSided = sided && *sided;

    // The colour source decides what is read: Auto takes both the primvar and the material
    // binding, the other two sources take one each. An empty primvar name turns vertex colours off
    // further down.
    const ColorFormat source = context.options.colorSource;
    std::string colorPrimvar =
        source == ColorFormat::Auto || source == ColorFormat::VertexOrMesh ? "displayColor" : std::string();
    const bool readBinding = source == ColorFormat::Auto || source == ColorFormat::TextureOrMaterial;
    bool textured = false, coloured = false;
    if (readBinding) {
        auto bound = usd::MaterialBinding(prim).computeBoundMaterial();
        if (bound && bound->prim().valid()) {
            material = materialFromUsdShade(*bound, indent, doubleSided, material, context.cache, context.options,
                                            colorPrimvar);
        }
        // These flags only matter for a mesh without usable colours of its own: with a working
        // diffuse texture or a diffuse colour other than white its vertices become white,
        // otherwise they get the fallback colour.
        if (const auto* loaded = dynamic_cast<const morvane::DefaultMaterial*>(material.get())) {
            textured = !loaded->diffuseTexture.empty() && !loaded->diffuseTexture.hasFailed();
            coloured = loaded->diffuseColor.r != 1 || loaded->diffuseColor.g != 1 || loaded->diffuseColor.b != 1;
        }
    }

    TRY_ASSIGN(SurfaceMesh mesh, convertedSurface(prim, context, indent));
    // Asked with the vertices already gathered plus the new ones, since all meshes share one
    // vertex array.
    if (!MeshData::acceptsVertices(context.accumulator.vertices.size(), mesh.get_num_vertices()))
        return LocId("Error.Import");
    const uint32_t numVertices = mesh.get_num_vertices();
    const std::string path = prim.path().text();

    // Meshes with the same material share one entry. When it is not found, the distance to the end
    // is the very index it gets: with three known materials the new one becomes 3. The index is
    // taken before push_back, which may invalidate the iterator.
    auto it = std::ranges::find_if(context.materials, [&](const auto& known) { return known == material; });
    const auto materialIndex = static_cast<uint32_t>(it - context.materials.begin());
    if (it == context.materials.end()) context.materials.push_back(material);

    Accumulator& accumulator = context.accumulator;
    // Both offsets must be read before this mesh appends anything. The indices stay local to the
    // mesh: after a first mesh of 100 vertices, index 5 of the second one means vertex 105.
    const auto baseVertex = static_cast<uint32_t>(accumulator.vertices.size());
    const auto firstIndex = static_cast<uint32_t>(accumulator.indices.size());
    const uint32_t numTriangles = mesh.get_num_facets();
    for (uint32_t t = 0; t < numTriangles; ++t) {
        const uint32_t a = mesh.get_corner_vertex(3 * t), b = mesh.get_corner_vertex(3 * t + 1),
                       c = mesh.get_corner_vertex(3 * t + 2);
        // A mirroring transform turns triangles inside out, so the winding is swapped to keep the
        // front faces in front.
        if (reversed)
            accumulator.indices.insert(accumulator.indices.end(), {c, b, a});
        else
            accumulator.indices.insert(accumulator.indices.end(), {a, b, c});
    }

    // Two floats per vertex are expected. With any other count the uvs are dropped and the mesh
    // goes on without them.
    auto uvs = floatAttribute(mesh, "primvars:st");
    if (uvs && uvs->size() != size_t{2} * numVertices) {
        MORVANE_FAIL("{} Mesh: {} expected {} uv values for primvar {}, got {}. Won't load uvs.", indent, path,
                     2 * numVertices, "st", uvs->size());
        uvs.reset();
    }
    std::optional<std::span<const float>> normals;
    // The primvar comes first, as in USD, where it takes precedence over the plain attribute. One
    // that is missing, not per vertex or of the wrong size passes the turn to the other.
    for (std::string_view name : {std::string_view("primvars:normals"), std::string_view("normals")}) {
        veltrix::AttributeElement element{};
        auto values = floatAttribute(mesh, name, &element);
        if (!values || element != veltrix::AttributeElement::Vertex) continue;
        if (values->size() == size_t{3} * numVertices) {
            normals = values;
            break;
        }
        MORVANE_FAIL("{} Mesh: {} expected {} normal values, got {}. Won't load normals from attribute {}.", indent,
                     path, 3 * numVertices, values->size(), name);
    }
    std::optional<std::span<const float>> colours;
    bool constantColour = false;
    if ((source == ColorFormat::Auto || source == ColorFormat::VertexOrMesh) && !colorPrimvar.empty()) {
        veltrix::AttributeElement element{};
        const std::string name = "primvars:" + colorPrimvar;
        if (auto values = floatAttribute(mesh, name, &element)) {
            // A value attribute holds a single colour for the whole mesh: three floats, read at
            // offset 0 for each vertex.
            constantColour = element == veltrix::AttributeElement::Value;
            const size_t expected = constantColour ? 3 : size_t{3} * numVertices;
            if (values->size() == expected) {
                colours = values;
            } else {
                MORVANE_FAIL("{} Mesh: {} expected {} color values, got {}. Won't load colors from attribute {}.",
                             indent, path, expected, values->size(), colorPrimvar);
            }
        }
    }

    // Primvar colours are taken as linear unless the options say sRGB, so 0.5 is stored as 188 or
    // as 128 respectively. The fallback colour is passed with `convert` false and is stored as
    // given. Alpha is always 255.
    auto encodeColour = [&](const float* rgb, bool convert) {
        std::array<uint8_t, 4> out{0, 0, 0, 255};
        for (int i = 0; i < 3; ++i) {
            const float c = convert && context.options.expectedColorEncoding != ColorEncoding::SRGB
                                ? encodeSrgbChannel(rgb[i])
                                : rgb[i];
            out[static_cast<size_t>(i)] = encodeChannel(c);
        }
        return out;
    };
    const std::array<uint8_t, 4> defaultColour = textured || coloured
                                                     ? std::array<uint8_t, 4>{255, 255, 255, 255}
                                                     : encodeColour(context.options.fallbackColor.data(), false);

    const auto positions = mesh.get_vertex_to_position().get_all();
    bool unrealistic = false;
    morvane::Aabb3f bounds;
    accumulator.vertices.reserve(accumulator.vertices.size() + numVertices);
    for (uint32_t v = 0; v < numVertices; ++v) {
        RigidVertex vertex;
        // The transform is done in double and narrowed only at the end, which keeps precision for
        // meshes far from the origin. Points are row vectors, so the translation sits in row 3 of
        // the matrix.
        const double p[3] = {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
        double q[3];
        for (int c = 0; c < 3; ++c)
            q[c] = p[0] * world[0][c] + p[1] * world[1][c] + p[2] * world[2][c] + world[3][c];
        // NaN fails every comparison, so finiteness is tested on its own.
        if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) ||
            std::abs(q[0]) > kUnrealisticCoordinate || std::abs(q[1]) > kUnrealisticCoordinate ||
            std::abs(q[2]) > kUnrealisticCoordinate) {
            vertex.position = Vec3(0, 0, 0);
            unrealistic = true;
        } else {
            vertex.position = Vec3(float(q[0]), float(q[1]), float(q[2]));
        }
        if (uvs) vertex.texcoords = {halfFromFloat((*uvs)[2 * v]), halfFromFloat((*uvs)[2 * v + 1]), 0, 0};
        if (normals) {
            const float* n = normals->data() + 3 * v;
            double m[3];
            for (int c = 0; c < 3; ++c)
                m[c] = n[0] * normalTransform[0][c] + n[1] * normalTransform[1][c] + n[2] * normalTransform[2][c];
            const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            // A normal of length zero, or one made non-finite by a singular world matrix, is
            // replaced by +Z instead of being divided by its length.
            Vec3 unit = length > 0 && std::isfinite(length)
                            ? Vec3(float(m[0] / length), float(m[1] / length), float(m[2] / length))
                            : Vec3(0, 0, 1);
            vertex.normal = octahedral(unit);
            vertex.tangent = octahedral(Vec3(unit.x, -unit.z, unit.y));
        } else {
            vertex.normal = {0, 0};
            vertex.tangent = {0, 0};
        }
        if (colours)
            vertex.color = encodeColour(colours->data() + (constantColour ? 0 : 3 * v), true);
        else
            vertex.color = defaultColour;
        // Zeroed vertices count too, so a mesh with unrealistic values has bounds that reach the
        // origin.
        bounds.extend(vertex.position);
        accumulator.vertices.push_back(vertex);
    }
    MeshData::SubMesh submesh;
    submesh.baseVertex = static_cast<int32_t>(baseVertex);
    submesh.firstIndex = firstIndex;
    submesh.indexCount = 3 * numTriangles;
    submesh.materialIndex = materialIndex;
    submesh.bounds = bounds;
    context.data.submeshes.push_back(submesh);
    // The index of the subset appended at the end of this function, so it must be read before that
    // push. Submeshes and subsets stay one to one.
    context.data.subsetIndices.push_back(static_cast<uint32_t>(accumulator.subsets.size()));
    accumulator.bounds.extend(bounds);
    if (unrealistic)
        morvane::logWarning(
            "{} Found unrealistically large values in {}. Values were zeroed on import. If that is "
            "expected, change import units to something larger",
            indent, prim.name().view());
    if (prim.name().view().size() > 255)
        morvane::logSevere("Not enough space to store entire subset name, it will be cropped on save");
    // The pose is the identity because the vertices are already in world space; a real pose here
    // would apply the transform twice.
    accumulator.subsets.push_back({.name = prim.name().str(), .pose = Pose(), .doubleSided = doubleSided});
    return {};
}

// Handles one prim, then its children with its world matrix and material. A mesh that fails
// returns before its children are visited, so its subtree is skipped; the parent logs that and
// goes on with the next child.
morvane::Result importPrim(const usd::Prim& prim, const usd::Matrix4d& parentWorld,
                           const morvane::ResRef<morvane::Material>& inherited, const ImportContext& context,
                           int depth) {
    if (context.tracker && context.tracker->isCancelled()) return morvane::Result::aborted();
    const usd::Matrix4d world = primWorldTransform(prim, parentWorld);
    morvane::ResRef<morvane::Material> material = inherited;
    if (isType(prim, "Mesh")) {
        // A negative determinant means an odd number of mirrored axes: a scale of (-1, 1, 1)
        // reverses, (-1, -1, 1) does not.
        const bool reversed = morvane::determinant(toEngineMatrix(world)) < 0;
        const usd::Matrix3d normalTransform = orthonormalized(inverseTranspose3(upperLeft(world)));
        morvane::Result converted = [&]() -> morvane::Result {
            // Errors thrown by the geometry library become ordinary results here, so one bad mesh
            // cannot unwind the whole walk.
            try {
                return importMeshPrim(prim, world, reversed, normalTransform, material, context, depth);
            } catch (const veltrix::Error& error) {
                morvane::logWarning("{} Could not convert {}: {}", indentOf(depth), prim.path().text(), error.what());
                return LocId("Error.Import");
            }
        }();
        // Cancelling is no fault of the mesh and is not recorded. Names are kept once, so two
        // failing meshes of the same name give one entry.
        if (!converted && !converted.isAborted() &&
            std::ranges::find(context.leftOut, prim.name().str()) == context.leftOut.end())
            context.leftOut.push_back(prim.name().str());
        TRY(converted);
    } else if (isType(prim, "Xform") && childrenOf(prim).empty()) {
        const std::string name = prim.name().str();
        context.data.locators.push_back({name, worldPose(world), {name, "default"}});
        std::ranges::sort(context.data.locators, {}, &MeshData::Locator::name);
    }
    for (const usd::Prim& child : childrenOf(prim)) {
        const morvane::Result result = importPrim(child, world, material, context, depth + 1);
        if (result.ok()) continue;
        // Tells cancellation apart from a bad child: the first must travel up to the root, the
        // second is only logged.
        if (context.tracker && context.tracker->isCancelled()) return morvane::Result::aborted();
        morvane::logWarning("{} bad child prim", indentOf(depth));
    }
    return {};
}

} // namespace

// Converts to a 16-bit half float, rounding to nearest and ties to even. 1.0f has exponent 127,
// which becomes 15, and so gives 0x3c00.
uint16_t halfFromFloat(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xffu;
    uint32_t mantissa = bits & 0x7fffffu;
    // Infinity keeps its sign. A NaN stays a NaN through the 0x200 bit, though its payload is
    // lost.
    if (exponent == 0xff) return static_cast<uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u : 0));
    const int unbiased = int(exponent) - 127 + 15;
    if (unbiased >= 31) return static_cast<uint16_t>(sign | 0x7c00u);
    // Too small for a normal half, so the implicit leading 1 is made explicit and shifted into a
    // subnormal. 2^-24 has an unbiased value of -9 and a shift of 23, which leaves 1, the smallest
    // half above zero. Below -10 even rounding cannot reach that, and only the sign remains.
    if (unbiased <= 0) {
        if (unbiased < -10) return static_cast<uint16_t>(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - unbiased;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1))) ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (uint32_t(unbiased) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1fffu;
    // A carry may run from the mantissa into the exponent, which is still right: 65520 starts as
    // 0x7bff with a remainder of exactly 0x1000, and rounds to 0x7c00, infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) ++half;
    return static_cast<uint16_t>(sign | half);
}

// Keeps the row layout and narrows to float, which is enough for determinants and poses;
// importMeshPrim transforms vertices with the double matrix.
morvane::Mat4 toEngineMatrix(const usd::Matrix4d& m) {
    morvane::Mat4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result[r][c] = static_cast<float>(m[r][c]);
    return result;
}

// With row vectors the local matrix stands on the left and acts first: a local shift of 1 under a
// parent scale of 2 puts the prim's origin at 2. A prim that resets its transform stack ignores
// the parent. An unreadable local transform counts as the identity.
usd::Matrix4d primWorldTransform(const usd::Prim& prim, const usd::Matrix4d& parentWorld) {
    if (prim.isPseudoRoot()) return parentWorld;
    const usd::Xformable xformable(prim);
    auto local = xformable.localTransformation();
    const usd::Matrix4d matrix = local ? *local : usd::Matrix4d::identity();
    auto resets = xformable.resetsXformStack();
    if (resets && *resets) return matrix;
    return usd::multiply(matrix, parentWorld);
}

morvane::ResultOf<ImportedMeshData> meshDataFromStage(std::shared_ptr<usd::Stage> stage, const ImportOptions& options,
                                                      std::shared_ptr<morvane::ProgressTracker> tracker,
                                                      ExtraScale extraScale) {
    const usd::Prim root = stage->hasDefaultPrim() ? stage->defaultPrim() : stage->pseudoRoot();
    StageCounter counter;
    // Must precede the bound and the import, as it also opens up instanced prims.
    countMeshes(root, counter);

    if (auto bound = usd::computeWorldBound(root); bound && !bound->range.isEmpty()) {
        usd::Vec3d size;
        for (int i = 0; i < 3; ++i)
            size[i] = bound->range.max[i] - bound->range.min[i];
        if (extraScale)
            for (int i = 0; i < 3; ++i)
                size[i] *= (*extraScale)[i];
        counter.largestExtent = float(std::max({size[0], size[1], size[2]}));
    }

    Accumulator accumulator;
    ImportedMeshData result;
    MaterialCache cache(8);
    usd::Matrix4d rootTransform = usd::Matrix4d::identity();
    if (extraScale) rootTransform = usd::scaleMatrix({{(*extraScale)[0], (*extraScale)[1], (*extraScale)[2]}});
    const ImportContext context{result.data, result.materials, options, accumulator,
                                cache,       tracker.get(),    counter, result.leftOut};
    // Failures of deeper prims are logged inside the walk, so an error here means cancellation or
    // that the starting prim is itself a mesh that failed. The white material applies wherever no
    // binding is found.
    TRY(importPrim(root, rootTransform, whiteDefaultMaterial(), context, 0));

    result.instancePoses.push_back(Pose());
    result.data.bounds = accumulator.bounds;
    result.data.subsets = std::move(accumulator.subsets);
    result.data.vertices = std::move(accumulator.vertices);
    result.data.indices = std::move(accumulator.indices);
    // Same order as `result.materials`, so a submesh's material index is valid for both lists.
    for (const auto& material : result.materials)
        result.data.materials.emplace_back(material.path());
    // A stage that yields only locators also ends here, since it has no triangles.
    if (result.data.vertices.empty() || result.data.indices.empty()) return LocId("Error.NothingToImport");
    if (!result.data.isConsistent()) {
        morvane::logSevere("The imported mesh is not consistent");
        return LocId("Error.Import");
    }
    return result;
}

// Wraps meshDataFromStage for callers that want a finished mesh. The tracker is taken by
// reference, so one created here is visible to the caller.
morvane::ResultOf<ImportedMesh> meshFromUsdStage(std::shared_ptr<usd::Stage> stage, const ImportOptions& options,
                                                 std::shared_ptr<morvane::ProgressTracker>& tracker,
                                                 ExtraScale extraScale) {
    if (!tracker) tracker = std::make_shared<morvane::SimpleProgressTracker>();
    morvane::ResultOf<ImportedMeshData> data = [&]() -> morvane::ResultOf<ImportedMeshData> {
        // Standard exceptions that importPrim does not catch, such as running out of memory,
        // become an internal error carrying their message.
        try {
            return meshDataFromStage(stage, options, tracker, extraScale);
        } catch (const std::exception& error) {
            return morvane::Result::internalErrorFmt("!Mesh import failed: {}", error.what());
        }
    }();
    TRY(data);
    ImportedMeshData converted = std::move(data).value();
    ImportedMesh result;
    result.mesh = std::make_shared<morvane::Mesh>(std::move(converted.data));
    result.instancePoses = std::move(converted.instancePoses);
    result.materials = std::move(converted.materials);
    result.leftOut = std::move(converted.leftOut);
    return result;
}

} // namespace meshio

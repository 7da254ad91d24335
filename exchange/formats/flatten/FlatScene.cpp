/*
 * Turns a composed USD stage into the flat lists of nodes, meshes and materials that the mesh
 * writers take. `flattenScene` walks the prims depth first from the root, carrying the parent
 * node, world matrix and material binding down, and reads a mesh or material when a placement
 * first needs it, then finds it again by prim path. A mesh's topology is checked before its
 * primvars are spread over the corners, because the spreading indexes by it unchecked. Nodes refer
 * to one another by index with parents first, an order that both the pruning after the walk and
 * `foldedMeshNodes` rely on. The first prim that cannot be exported ends the read with an error.
 */
#include "exchange/formats/flatten/FlatScene.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <numeric>

#include "exchange/formats/flatten/SceneNames.h"
#include "libs/usd/Layer.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/MatrixMath.h"
#include "libs/usd/schema/Primvars.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/schema/Xformable.h"
#include "libs/usd/stage/Stage.h"

namespace formats {
namespace {

// Works for any vector type whose components are in `v`. An empty array passes, so attributes the
// mesh lacks need no test of their own.
template <class Vector>
bool allFinite(const std::vector<Vector>& values) {
    for (const Vector& value : values)
        for (const auto component : value.v)
            if (!std::isfinite(component)) return false;
    return true;
}

bool finiteMatrix(const usd::Matrix4d& m) {
    for (const auto& row : m.m)
        for (const double value : row)
            if (!std::isfinite(value)) return false;
    return true;
}

// Gives an empty vector both for an empty array and for a value that `getArray<T>` does not yield,
// so callers cannot tell the two apart.
template <class T>
std::vector<T> arrayOf(const usd::Value& value) {
    std::optional<usd::Array<T>> array = value.getArray<T>();
    if (!array) return {};
    return std::vector<T>(array->begin(), array->end());
}

// An attribute that the prim does not have counts as empty, while one that exists but cannot be
// read is an error.
template <class T>
usd::Result<std::vector<T>> attributeArray(const usd::Attribute& attribute) {
    if (!attribute.valid()) return std::vector<T>{};
    usd::Result<usd::Value> value = attribute.get();
    if (!value) return usd::Error{value.error()};
    return arrayOf<T>(*value);
}

/// A primvar's values spread over the face corners, by its interpolation.
template <class T>
usd::Result<std::vector<T>> cornerValues(const std::vector<T>& values, std::string_view interpolation,
                                         const FlatMesh& mesh, std::string_view primvarName) {
    // Names the prim, the primvar and the number of values. The branches below call it before
    // indexing, so a wrong count never reads past `values`.
    const auto misfit = [&] {
        return writerError(exportError, fmt::format("{} (primvar {} holds {} values for {} interpolation)",
                                                    mesh.primPath, primvarName, values.size(), interpolation));
    };
    std::vector<T> corners;
    corners.reserve(mesh.faceIndices.size());
    if (interpolation == "constant") {
        if (values.size() != 1) return misfit();
        corners.assign(mesh.faceIndices.size(), values.front());
    } else if (interpolation == "uniform") {
        // One value for each face, repeated for its corners: face counts {3, 4} with values {a, b}
        // give a a a b b b b. `checkTopology` has already refused counts below three, so the cast
        // cannot wrap a negative one.
        if (values.size() != mesh.faceCounts.size()) return misfit();
        for (std::size_t face = 0; face < mesh.faceCounts.size(); ++face)
            corners.insert(corners.end(), static_cast<std::size_t>(mesh.faceCounts[face]), values[face]);
    } else if (interpolation == "vertex" || interpolation == "varying") {
        // One value for each point, looked up through the face indices. The indices are not tested
        // here, since `checkTopology` has bounded them by the number of points, which the size
        // test ties to the number of values.
        if (values.size() != mesh.points.size()) return misfit();
        for (const std::int32_t index : mesh.faceIndices)
            corners.push_back(values[static_cast<std::size_t>(index)]);
    } else if (interpolation == "faceVarying") {
        if (values.size() != mesh.faceIndices.size()) return misfit();
        corners = values;
    } else {
        // An interpolation with none of the names above is refused like a wrong count.
        return misfit();
    }
    return corners;
}

/// The primvar's corner values, or none when the prim has no such primvar with a value.
template <class T>
usd::Result<std::vector<T>> primvarCorners(const usd::Prim& prim, std::string_view name, const FlatMesh& mesh) {
    usd::Primvar primvar = usd::PrimvarsApi(prim).primvar(name);
    if (!primvar.isPrimvar()) return std::vector<T>{};
    // Flattening resolves an indexed primvar to plain values, so the counts compared in
    // `cornerValues` are those after the indices are applied.
    usd::Result<usd::Value> flattened = primvar.computeFlattened();
    if (!flattened) return writerError(exportError, fmt::format("{} ({})", mesh.primPath, flattened.error()));
    std::vector<T> values = arrayOf<T>(*flattened);
    // Must come before the interpolation is looked at: a primvar without values means no
    // attribute, whereas `cornerValues` would refuse it as a misfit on a mesh that has faces.
    if (values.empty()) return std::vector<T>{};
    usd::Result<usd::Token> interpolation = primvar.interpolation();
    if (!interpolation) return usd::Error{interpolation.error()};
    return cornerValues(values, interpolation->view(), mesh, name);
}

// Establishes what the corner code indexes by: each face has at least three corners, the counts
// sum to the number of indices, and each index lies within the points. Counts {3, 4} need exactly
// 7 indices. A mesh with no faces and no indices passes.
usd::Status checkTopology(const FlatMesh& mesh) {
    // Summed in 64 bits, so that large counts cannot overflow the 32-bit type they are stored in.
    std::int64_t corners = 0;
    for (const std::int32_t count : mesh.faceCounts) {
        if (count < 3) return writerError(exportError, fmt::format("{} (a face of {} corners)", mesh.primPath, count));
        corners += count;
    }
    if (corners != static_cast<std::int64_t>(mesh.faceIndices.size()))
        return writerError(exportError, fmt::format("{} (face counts sum to {} for {} indices)", mesh.primPath, corners,
                                                    mesh.faceIndices.size()));
    for (const std::int32_t index : mesh.faceIndices)
        if (index < 0 || static_cast<std::size_t>(index) >= mesh.points.size())
            return writerError(exportError, fmt::format("{} (index {} outside its {} points)", mesh.primPath, index,
                                                        mesh.points.size()));
    return {};
}

// An unreadable or empty display name falls back to the prim's own name; either one goes through
// `cleanName`.
std::string primName(const usd::Prim& prim) {
    usd::Result<std::string> display = prim.displayName();
    return cleanName(display && !display->empty() ? *display : prim.name().str());
}

// Builds the mesh without its material, which `meshOf` adds. The points and topology have to be
// stored and checked first, because `primvarCorners` sizes and indexes its result by them.
usd::Result<FlatMesh> readMesh(const usd::Prim& prim) {
    FlatMesh mesh;
    mesh.name = primName(prim);
    mesh.primPath = prim.path().text();
    const usd::Mesh schema(prim);
    auto points = attributeArray<usd::Vec3f>(schema.points());
    auto counts = attributeArray<std::int32_t>(schema.faceVertexCounts());
    auto indices = attributeArray<std::int32_t>(schema.faceVertexIndices());
    if (!points || !counts || !indices) return writerError(exportError, mesh.primPath);
    mesh.points = std::move(*points);
    mesh.faceCounts = std::move(*counts);
    mesh.faceIndices = std::move(*indices);
    if (!allFinite(mesh.points)) return writerError(nonFiniteError, mesh.primPath);
    if (usd::Status topology = checkTopology(mesh); !topology) return usd::Error{topology.error()};

    usd::Result<std::vector<usd::Vec3f>> normals = primvarCorners<usd::Vec3f>(prim, "normals", mesh);
    if (!normals) return usd::Error{normals.error()};
    // The `normals` primvar wins, and the schema's own normals attribute is read only when the
    // primvar gave nothing. If that attribute or its interpolation cannot be read, the mesh goes
    // on without normals; values that do not fit their interpolation are still an error.
    if (normals->empty()) {
        auto plain = attributeArray<usd::Vec3f>(schema.normals());
        usd::Result<usd::Token> interpolation = schema.normalsInterpolation();
        if (plain && interpolation && !plain->empty())
            normals = cornerValues(*plain, interpolation->view(), mesh, "normals");
        if (!normals) return usd::Error{normals.error()};
    }
    mesh.cornerNormals = std::move(*normals);
    auto colors = primvarCorners<usd::Vec3f>(prim, "displayColor", mesh);
    if (!colors) return usd::Error{colors.error()};
    mesh.cornerColors = std::move(*colors);
    auto uvs = primvarCorners<usd::Vec2f>(prim, "st", mesh);
    if (!uvs) return usd::Error{uvs.error()};
    mesh.cornerUvs = std::move(*uvs);
    // Tested after spreading, so only values that a corner really uses count: a non-finite value
    // on a point that no face refers to does not refuse the mesh.
    if (!allFinite(mesh.cornerNormals) || !allFinite(mesh.cornerColors) || !allFinite(mesh.cornerUvs))
        return writerError(nonFiniteError, mesh.primPath);
    return mesh;
}

// Accepts float or double vectors. An input that cannot be read or holds another type gives the
// fallback, so a material never fails the export here.
usd::Vec3f vec3Input(const usd::Attribute& input, usd::Vec3f fallback) {
    usd::Result<usd::Value> value = input.get();
    if (!value) return fallback;
    if (const auto* v = value->get<usd::Vec3f>()) return *v;
    if (const auto* d = value->get<usd::Vec3d>())
        return {{static_cast<float>((*d)[0]), static_cast<float>((*d)[1]), static_cast<float>((*d)[2])}};
    return fallback;
}

// As `vec3Input` for scalars, with a non-finite number also replaced by the fallback.
float floatInput(const usd::Attribute& input, float fallback) {
    usd::Result<usd::Value> value = input.get();
    if (!value) return fallback;
    if (const auto* f = value->get<float>()) return std::isfinite(*f) ? *f : fallback;
    if (const auto* d = value->get<double>()) return std::isfinite(*d) ? static_cast<float>(*d) : fallback;
    return fallback;
}

/// The shader that feeds a shading input, with its id; none when the input is unconnected.
std::optional<std::pair<usd::Shader, std::string>> inputSource(const usd::Attribute& input) {
    if (!input.valid()) return std::nullopt;
    usd::Result<std::optional<usd::ConnectedSource>> source = usd::connectedSource(input);
    if (!source || !*source || !(*source)->source.valid()) return std::nullopt;
    usd::Shader shader((*source)->source);
    usd::Result<usd::Token> id = shader.shaderId();
    // A shader whose id cannot be read is returned with an empty id, which matches none of the ids
    // that `materialOf` looks for.
    return std::pair{shader, id ? id->str() : std::string()};
}

/// The material that holds for a prim and, unless a descendant binds its own, for what lies below it. Inside an
/// instance it comes from the instance and its ancestors, which the prototype's own prims do not have.
struct InheritedBinding {
    std::optional<usd::Material> material;
    bool strongerThanDescendants = false;

    // Derives the binding for a prim from its parent's. If /A binds M1 and /A/B binds M2, B gets
    // M2, unless M1 was bound as stronger than descendants, in which case M1 holds for the whole
    // subtree. A prim without a valid binding of its own passes the inherited one on.
    InheritedBinding below(const usd::Prim& prim) const {
        if (material && strongerThanDescendants) return *this;
        const usd::MaterialBinding binding(prim);
        usd::Result<usd::Material> own = binding.directBinding();
        if (!own || !own->valid()) return *this;
        usd::Result<usd::BindingStrength> strength = binding.bindingStrength();
        // A strength that cannot be read counts as the weaker one, so descendants may still bind
        // their own material.
        return {*own, strength && *strength == usd::BindingStrength::StrongerThanDescendants};
    }
};

// Good for one read: `read` moves the scene out, while the two maps keep indices into it. It holds
// the stage by reference, so the stage must outlive the reader.
class SceneReader {
public:
    explicit SceneReader(const usd::Stage& stage) : m_stage(stage) {}

    usd::Result<FlatScene> read() {
        m_scene.metersPerUnit = usd::stageMetersPerUnit(m_stage);
        m_scene.upAxis = usd::stageUpAxis(m_stage).view() == "Z" ? 'Z' : 'Y';
        const usd::Dictionary data = m_stage.rootLayer()->customLayerData();
        if (auto found = data.find("colorEncoding"); found != data.end())
            if (const auto* text = found->second.get<std::string>()) m_scene.srgbColors = *text == "SRGB";
        // The unit becomes a scale factor in the writers, so zero, negative and non-finite values
        // are refused before any prim is visited.
        if (!std::isfinite(m_scene.metersPerUnit) || m_scene.metersPerUnit <= 0)
            return writerError(nonFiniteError, "metersPerUnit");
        usd::Result<std::vector<usd::Prim>> roots = m_stage.pseudoRoot().children();
        if (!roots) return usd::Error{roots.error()};
        for (const usd::Prim& root : *roots)
            if (usd::Status visited = visit(root, std::nullopt, usd::Matrix4d::identity(), {}); !visited)
                return usd::Error{visited.error()};
        // Only possible once the walk is over, since whether a node has a mesh below it is not
        // known until its whole subtree has been visited.
        dropEmptyNodes();
        return std::move(m_scene);
    }

private:
    /// Leaves out the nodes with no mesh at or below them, such as the folders of materials and prototypes.
    void dropEmptyNodes() {
        std::vector<bool> keep(m_scene.nodes.size(), false);
        // Children come after their parents, so one pass from the end carries the mark from a mesh
        // up to its root. With nodes 0, 1 and 2, where 1 and 2 are children of 0 and only 2 has a
        // mesh, the marks become yes, no, yes.
        for (std::size_t n = m_scene.nodes.size(); n-- > 0;) {
            const FlatNode& node = m_scene.nodes[n];
            if (node.mesh) keep[n] = true;
            if (keep[n] && node.parent) keep[*node.parent] = true;
        }
        std::vector<std::size_t> newIndex(m_scene.nodes.size());
        std::vector<FlatNode> kept;
        for (std::size_t n = 0; n < m_scene.nodes.size(); ++n) {
            if (!keep[n]) continue;
            newIndex[n] = kept.size();
            FlatNode& node = kept.emplace_back(std::move(m_scene.nodes[n]));
            // The parent of a kept node is kept too and was moved earlier, so its new index is
            // already set. In the example above, node 2 becomes node 1 and its parent stays 0.
            if (node.parent) node.parent = newIndex[*node.parent];
        }
        m_scene.nodes = std::move(kept);
    }

    // Adds the prim's node, then recurses into its children with that node, its world matrix and
    // its binding. The first failure is passed straight up.
    usd::Status visit(const usd::Prim& prim, std::optional<std::size_t> parent, const usd::Matrix4d& parentWorld,
                      const InheritedBinding& inherited) {
        usd::Result<usd::Token> type = prim.typeName();
        if (!type) return usd::Error{type.error()};
        const std::string_view typeName = type->view();
        // Shading prims end the descent, subtree included. Materials are reached through the
        // bindings instead, so one that no mesh uses is never read.
        if (typeName == "Material" || typeName == "Shader" || typeName == "NodeGraph") return {};
        const InheritedBinding binding = inherited.below(prim);

        // A Scope adds no node and leaves these two as they are, so its children hang from the
        // nearest node above it. The binding computed above still applies to them.
        std::optional<std::size_t> node = parent;
        usd::Matrix4d world = parentWorld;
        if (typeName != "Scope") {
            FlatNode flat{.name = primName(prim), .parent = parent};
            usd::Xformable xformable(prim);
            if (usd::Xformable::isXformableType(*type)) {
                usd::Result<usd::Matrix4d> local = xformable.localTransformation();
                if (!local) return writerError(exportError, fmt::format("{} ({})", prim.path().text(), local.error()));
                if (!finiteMatrix(*local)) return writerError(nonFiniteError, prim.path().text());
                usd::Result<bool> resets = xformable.resetsXformStack();
                const bool reset = resets && *resets;
                world = reset ? *local : usd::multiply(*local, parentWorld);
                // Points are rows, so world = local × parentWorld. A prim that resets the stack
                // has its own matrix as world, and the parent's is divided out here to keep that
                // equation true. Under a parent moved 10 along x, a resetting prim moved 3 gets a
                // local move of -7 and a world move of 3.
                flat.local = reset ? usd::multiply(*local, usd::inverse(parentWorld)) : *local;
            }
            flat.world = world;
            if (typeName == "Mesh") {
                usd::Result<std::size_t> mesh = meshOf(prim, binding.material);
                if (!mesh) return usd::Error{mesh.error()};
                flat.mesh = *mesh;
            }
            // Taken before the push, this is the new node's index. Pushing before the children are
            // visited is what keeps parents ahead of them.
            node = m_scene.nodes.size();
            m_scene.nodes.push_back(std::move(flat));
        }

        // For an instance, the prototype's children are visited below the instance's own node.
        // Their paths are the prototype's whichever instance leads there, which is how `meshOf`
        // recognises a mesh it has already read.
        usd::Prim childSource = prim;
        if (usd::Result<bool> instance = prim.isInstance(); instance && *instance) {
            usd::Result<usd::Prim> prototype = prim.prototype();
            if (prototype && prototype->valid()) childSource = *prototype;
        }
        usd::Result<std::vector<usd::Prim>> children = childSource.children();
        if (!children) return usd::Error{children.error()};
        for (const usd::Prim& child : *children)
            if (usd::Status visited = visit(child, node, world, binding); !visited) return visited;
        return {};
    }

    /// One mesh for each prim and material: instances of one prototype that bind different materials do not share.
    usd::Result<std::size_t> meshOf(const usd::Prim& prim, const std::optional<usd::Material>& material) {
        // The path of the bound material is part of the key, and the space separates it from the
        // mesh's path, as a prim path holds none. Two instances that both bind M1 share one mesh,
        // and a third that binds M2 gets a second copy.
        const std::string key = prim.path().text() + " " + (material ? material->prim().path().text() : "");
        if (auto found = m_meshByPrim.find(key); found != m_meshByPrim.end()) return found->second;
        usd::Result<FlatMesh> mesh = readMesh(prim);
        if (!mesh) return usd::Error{mesh.error()};
        if (material) mesh->material = materialOf(*material);
        // The index is recorded just before the push, when the size equals the position the mesh
        // will take. A mesh that failed to read is never recorded.
        m_meshByPrim.emplace(key, m_scene.meshes.size());
        m_scene.meshes.push_back(std::move(*mesh));
        return m_scene.meshes.size() - 1;
    }

    // Gives none when the surface is not a `UsdPreviewSurface`. The mesh then has no material,
    // which is not an error, and the outcome is not remembered, so the next mesh that binds the
    // material looks again.
    std::optional<std::size_t> materialOf(const usd::Material& material) {
        const std::string key = material.prim().path().text();
        if (auto found = m_materialByPrim.find(key); found != m_materialByPrim.end()) return found->second;
        usd::Result<std::optional<usd::ConnectedSource>> surface = material.computeSurfaceSource();
        if (!surface || !*surface || !(*surface)->source.valid()) return std::nullopt;
        usd::Shader shader((*surface)->source);
        if (usd::Result<usd::Token> id = shader.shaderId(); !id || id->view() != "UsdPreviewSurface")
            return std::nullopt;

        FlatMaterial flat;
        flat.name = primName(material.prim());
        const usd::Attribute diffuse = shader.input("diffuseColor");
        const usd::Attribute emissive = shader.input("emissiveColor");
        // Each input falls back to the default already in `flat`, so an input that is missing or
        // unreadable keeps the value given in `FlatMaterial`.
        flat.diffuse = vec3Input(diffuse, flat.diffuse);
        flat.emissive = vec3Input(emissive, flat.emissive);
        flat.metallic = floatInput(shader.input("metallic"), flat.metallic);
        flat.roughness = floatInput(shader.input("roughness"), flat.roughness);
        flat.opacity = floatInput(shader.input("opacity"), flat.opacity);
        if (auto source = inputSource(diffuse)) {
            // A prefix test, because primvar reader ids end in the type they read, such as
            // `UsdPrimvarReader_float3`.
            if (source->second.starts_with("UsdPrimvarReader")) flat.diffuseFromColor = true;
            if (source->second == "UsdUVTexture") flat.diffuseTexture = textureFile(source->first, flat.name);
        }
        if (auto source = inputSource(emissive); source && source->second.starts_with("UsdPrimvarReader"))
            flat.emissiveFromColor = true;
        m_materialByPrim.emplace(key, m_scene.materials.size());
        m_scene.materials.push_back(std::move(flat));
        return m_scene.materials.size() - 1;
    }

    // A texture without a resolved path gives a warning and an empty name, and the export goes on
    // without it. `materialOf` keeps each material it builds, so the warning comes once for each
    // material, not once for each mesh.
    std::string textureFile(const usd::Shader& texture, std::string_view material) {
        usd::Result<usd::Value> file = texture.input("file").get();
        const usd::AssetPath* asset = file ? file->get<usd::AssetPath>() : nullptr;
        if (!asset) return {};
        if (asset->resolved.empty()) {
            m_scene.warnings.push_back(
                fmt::format("The texture {} of material {} is missing and left out", asset->authored, material));
            return {};
        }
        return asset->resolved;
    }

    const usd::Stage& m_stage;
    FlatScene m_scene;
    std::map<std::string, std::size_t> m_meshByPrim;
    std::map<std::string, std::size_t> m_materialByPrim;
};

} // namespace

usd::Error writerError(std::string_view id, std::string_view subject) {
    return usd::Error{fmt::format("{}: {}", id, subject)};
}

usd::Result<FlatScene> flattenScene(const usd::Stage& stage) {
    return SceneReader(stage).read();
}

// Works on a copy and moves meshes upwards in it. Only a leaf with a mesh folds, and only into a
// parent that has no mesh and no other child, so no sibling is displaced by the changed parent
// transform.
std::vector<FlatNode> foldedMeshNodes(const std::vector<FlatNode>& nodes, MeshFold fold) {
    std::vector<FlatNode> folded = nodes;
    std::vector<std::size_t> children(nodes.size(), 0);
    // Counted once before folding. A fold moves a mesh without changing how many nodes show it, so
    // the counts stay right throughout.
    std::map<std::size_t, std::size_t> users;
    for (const FlatNode& node : nodes) {
        if (node.parent) ++children[*node.parent];
        if (node.mesh) ++users[*node.mesh];
    }
    std::vector<bool> gone(nodes.size(), false), received(nodes.size(), false);
    // Children come after their parents: from the end, a node that took a shared mesh is ready to pass it on up.
    for (std::size_t n = folded.size(); n-- > 0;) {
        FlatNode& node = folded[n];
        if (!node.mesh || children[n] != 0 || !node.parent) continue;
        const bool shared = users[*node.mesh] > 1;
        // A mesh shown once folds only in the wider mode and only one step: `received` stops a
        // node that has just taken it from passing it on. In a chain a, b, mesh, an unshared mesh
        // ends in b, while a shared one goes on into a.
        if (!shared && (fold != MeshFold::SharedMeshesAndTransforms || received[n])) continue;
        FlatNode& parent = folded[*node.parent];
        if (parent.mesh || children[*node.parent] != 1) continue;
        parent.mesh = node.mesh;
        // Rows are points, so the child's matrix comes first and the parent's after it. The folded
        // node's world is the child's, as the mesh must stay where it was.
        parent.local = usd::multiply(node.local, parent.local);
        parent.world = node.world;
        // With its only child folded away the parent is a leaf, which lets the loop fold it
        // further when its turn comes.
        children[*node.parent] = 0;
        received[*node.parent] = true;
        gone[n] = true;
    }
    std::vector<FlatNode> kept;
    std::vector<std::size_t> keptIndex(nodes.size(), 0);
    for (std::size_t n = 0; n < folded.size(); ++n) {
        if (gone[n]) continue;
        keptIndex[n] = kept.size();
        kept.push_back(std::move(folded[n]));
        // A removed node had no children left, so a kept node's parent is also kept and already
        // has its new index.
        if (kept.back().parent) kept.back().parent = keptIndex[*kept.back().parent];
    }
    return kept;
}

// Expanded along the first row. The translation row plays no part: a scale of (-1, 2, 3) gives -6
// wherever the mesh is placed.
double linearDeterminant(const usd::Matrix4d& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Linear near black and a power curve above, so 0.5 decodes to about 0.214. Negative input takes
// the linear branch, which keeps `pow` from a negative base.
float decodeSrgb(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

} // namespace formats

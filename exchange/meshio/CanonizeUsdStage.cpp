#include "exchange/meshio/CanonizeUsdStage.h"

#include <map>
#include <set>
#include <unordered_set>

#include "engine/core/Log.h"
#include "engine/version/BuildInfo.h"
#include "exchange/options/UniqueNames.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/Primvars.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/schema/Xformable.h"

namespace meshio {

namespace {

constexpr std::string_view kAdjustTopLevel = "AdjustTopLevel";

std::string typeOf(const usd::Prim& prim) {
    auto type = prim.typeName();
    return type ? type->str() : std::string();
}

std::vector<usd::Prim> childrenOf(const usd::Prim& prim) {
    auto children = prim.children();
    return children ? *children : std::vector<usd::Prim>{};
}

template <class T>
std::optional<usd::Array<T>> arrayOf(const usd::Attribute& attribute) {
    if (!attribute.valid()) return std::nullopt;
    auto value = attribute.get();
    return value ? value->template getArray<T>() : std::nullopt;
}

/// The number of elements of an array value of any kind; nothing for no value.
std::optional<size_t> elementCount(const usd::Value& value) {
    if (value.empty() || value.isBlock()) return std::nullopt;
    return value.size();
}

bool removePrimvar(const usd::Prim& mesh, const usd::Primvar& primvar) {
    auto removed = usd::PrimvarsApi(mesh).removePrimvar(primvar.attribute().name().view());
    return removed && *removed;
}

/// Checks one primvar against the mesh's counts; false when it was removed.
void checkPrimvar(const usd::Prim& mesh, const usd::Primvar& primvar, size_t numPoints, size_t numFaces,
                  size_t numIndices) {
    const std::string full = primvar.attribute().name().str();
    const std::string base = primvar.primvarName();
    const std::string path = mesh.path().text();
    auto value = primvar.get();
    const std::optional<size_t> count = value ? elementCount(*value) : std::nullopt;
    if (!count || *count == 0) {
        if (full == "primvars:displayColor" || full == "primvars:displayOpacity") {
            if (!count) return;
        } else {
            morvane::logWarning("Will delete primvar {} from {} because it is empty", base, path);
            removePrimvar(mesh, primvar);
            return;
        }
    }
    const size_t elements = count.value_or(0);
    auto interpolation = primvar.interpolation();
    const std::string_view kind = interpolation ? interpolation->view() : std::string_view("constant");
    bool sized = true;
    if (kind == "constant") return;
    if (kind == "vertex" || kind == "varying") {
        sized = elements == numPoints;
    } else if (kind == "uniform") {
        sized = elements == numFaces;
    } else if (kind == "faceVarying") {
        auto indices = primvar.indices();
        if (indices && *indices) {
            const usd::Array<int32_t>& list = **indices;
            if (list.size() != numIndices) {
                sized = false;
            } else {
                for (int32_t index : list)
                    if (index < 0 || static_cast<size_t>(index) >= elements) {
                        morvane::logWarning("Will delete primvar {} from {} because it has bad indices", base, path);
                        removePrimvar(mesh, primvar);
                        return;
                    }
            }
        } else {
            sized = elements == numIndices;
        }
    } else {
        morvane::logWarning("Will delete primvar {} from {} because it has unknown interpolation", base, path);
        removePrimvar(mesh, primvar);
        return;
    }
    if (!sized) {
        morvane::logWarning("Will delete primvar {} from {} because it has wrong size", base, path);
        removePrimvar(mesh, primvar);
    }
}

bool hasDirectMaterial(const usd::Prim& prim) {
    auto material = usd::MaterialBinding(prim).directBinding();
    return material && material->valid();
}

void deleteAndPrune(usd::Stage& stage, const std::vector<usd::ScenePath>& toDelete) {
    const usd::Prim defaultPrim = stage.defaultPrim();
    for (const usd::ScenePath& path : toDelete) {
        usd::ScenePath parent = path.parent();
        stage.removePrim(path);
        while (true) {
            const usd::Prim prim = stage.primAt(parent);
            // The pseudo-root stays, as does the default prim, however empty.
            if (!prim.valid() || prim.isPseudoRoot() || !childrenOf(prim).empty()) break;
            if (defaultPrim.valid() && prim.path() == defaultPrim.path()) break;
            stage.removePrim(parent);
            parent = parent.parent();
        }
    }
}

/// Copies the prim's spec in the root layer to `to` and removes it from `from`.
void movePrimSpec(usd::Stage& stage, const usd::ScenePath& from, const usd::ScenePath& to) {
    usd::Layer& layer = *stage.rootLayer();
    usd::copySpec(layer, from, layer, to);
    stage.invalidate();
    stage.removePrim(from);
}

void bindTo(const usd::Prim& prim, const usd::ScenePath& material) {
    (void)usd::MaterialBinding(prim).directBindingRelationship().setTargets({material});
}

/// The name under `parent` that no child of it has yet.
std::string freshChildName(const usd::Prim& parent, std::string_view name) {
    std::unordered_set<std::string> used;
    auto all = parent.children(usd::PrimPredicate::all());
    if (all)
        for (const usd::Prim& child : *all)
            used.insert(child.name().str());
    return uniquifyName(name, used);
}

} // namespace

usd::ScenePath reparentPath(const usd::ScenePath& parent, const usd::ScenePath& path) {
    return parent.appendPath(path.makeRelative(usd::ScenePath("/")));
}

bool applyTopLevelTransform(const usd::Prim& prim, const usd::Matrix4d& matrix) {
    if (!prim.valid()) return false;
    auto xformable = usd::Xformable::isXformable(prim);
    if (!xformable || !*xformable) return false;
    const usd::Xformable ops(prim);
    auto ordered = ops.orderedOps();
    std::vector<usd::XformOp> list = ordered ? *ordered : std::vector<usd::XformOp>{};
    const std::string name = usd::xformOpAttributeName(usd::XformOpType::Transform, kAdjustTopLevel);
    for (const usd::XformOp& op : list) {
        if (op.type != usd::XformOpType::Transform || op.attribute.name().view() != name) continue;
        auto current = op.attribute.get();
        const usd::Matrix4d* old = current ? current->get<usd::Matrix4d>() : nullptr;
        (void)op.set(usd::Value(usd::multiply(old ? *old : usd::Matrix4d::identity(), matrix)));
        return true;
    }
    auto added = ops.addTransformOp(kAdjustTopLevel);
    if (!added) return false;
    (void)added->set(usd::Value(matrix));
    std::vector<usd::XformOp> order{*added};
    order.insert(order.end(), list.begin(), list.end());
    (void)ops.setOrder(order, false);
    return true;
}

void adjustUpAxisAndUnits(usd::Stage& stage, AxisConvention axisConvention, Unit unit) {
    const double metres = metersPerUnit(unit, usd::stageMetersPerUnit(stage));
    const std::string up = axisConvention == AxisConvention::ForceYUp_XRight_mZForward  ? "Y"
                           : axisConvention == AxisConvention::ForceZUp_XRight_YForward ? "Z"
                                                                                        : usd::stageUpAxis(stage).str();
    bool applied = false;
    if (up == "Z" && metres == 1.0) {
        applied = true;
    } else {
        double basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        if (up == "Y") {
            const double y[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
            std::copy(&y[0][0], &y[0][0] + 9, &basis[0][0]);
        } else if (up != "Z") {
            morvane::logWarning("Unhandled up vector: \"{}\". Treating as a Z-up.", up);
        }
        // Both bases are rotations, so the scale is the unit's alone, taken in single precision.
        const float scale = static_cast<float>(metres);
        usd::Matrix4d matrix = usd::Matrix4d::identity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                matrix[r][c] = static_cast<double>(static_cast<float>(basis[r][c]) * scale);
        if (stage.hasDefaultPrim()) {
            applied = applyTopLevelTransform(stage.defaultPrim(), matrix);
        } else {
            for (const usd::Prim& root : childrenOf(stage.pseudoRoot()))
                applied = applyTopLevelTransform(root, matrix) || applied;
        }
    }
    if (applied) {
        usd::setStageMetersPerUnit(stage, 1.0);
        usd::setStageUpAxis(stage, usd::Token("Z"));
    }
}

bool isValidMesh(const usd::Prim& prim) {
    const std::string path = prim.path().text();
    if (typeOf(prim) != "Mesh") {
        morvane::logWarning("Prim {} is not a mesh", path);
        return false;
    }
    const usd::Mesh mesh(prim);
    const auto points = arrayOf<usd::Vec3f>(mesh.points());
    if (!points || points->empty()) {
        morvane::logWarning("Mesh {} has no vertices", path);
        return false;
    }
    const size_t numPoints = points->size();
    const auto counts = arrayOf<int32_t>(mesh.faceVertexCounts());
    if (!counts || counts->empty()) {
        morvane::logWarning("Mesh {} has no faces", path);
        return false;
    }
    uint64_t corners = 0;
    for (int32_t count : *counts) {
        if (count < 3) {
            morvane::logWarning("Mesh {} has invalid faces", path);
            return false;
        }
        if (static_cast<size_t>(count) > numPoints) {
            morvane::logWarning("Mesh {} has invalid faces, with more vertices than the mesh has", path);
            return false;
        }
        corners += static_cast<uint64_t>(count);
    }
    const auto indices = arrayOf<int32_t>(mesh.faceVertexIndices());
    if (!indices || indices->empty()) {
        morvane::logWarning("Mesh {} has no face vertex indices", path);
        return false;
    }
    if (indices->size() != corners) {
        morvane::logWarning("Mesh {} has an invalid number of indices", path);
        return false;
    }
    size_t next = 0;
    std::set<int32_t> seen;
    for (size_t face = 0; face < counts->size(); ++face) {
        seen.clear();
        for (int32_t k = 0; k < (*counts)[face]; ++k) {
            const int32_t index = (*indices)[next++];
            if (index < 0) {
                morvane::logWarning("Mesh {} has negative indices", path);
                return false;
            }
            if (static_cast<size_t>(index) >= numPoints) {
                morvane::logWarning("Mesh {} has out of bounds indices", path);
                return false;
            }
            // A triangle that names a point twice is degenerate but sound, and meshes from other programs hold
            // many; a larger polygon that does cannot be triangulated.
            if (!seen.insert(index).second && (*counts)[face] > 3) {
                morvane::logWarning("Mesh {} has duplicate index {} in face {}", path, index, face);
                return false;
            }
        }
    }
    auto primvars = usd::PrimvarsApi(prim).primvars();
    if (primvars)
        for (const usd::Primvar& primvar : *primvars)
            checkPrimvar(prim, primvar, numPoints, counts->size(), indices->size());

    if (auto normals = arrayOf<usd::Vec3f>(mesh.normals()); normals && !normals->empty()) {
        auto interpolation = mesh.normalsInterpolation();
        const std::string_view kind = interpolation ? interpolation->view() : std::string_view("vertex");
        const bool wrong = (kind == "vertex" && normals->size() != numPoints) ||
                           (kind == "faceVarying" && normals->size() != indices->size());
        if (wrong) {
            morvane::logWarning("Will delete normals from {} because it has wrong size", path);
            (void)prim.removeProperty("normals");
        }
    }
    return true;
}

void collectPrimsToDelete(const usd::Prim& prim, std::vector<usd::ScenePath>& toDelete, const ImportOptions& options) {
    const std::string type = typeOf(prim);
    const ColorFormat source = options.colorSource;
    const bool dropColours = source == ColorFormat::None || source == ColorFormat::TextureOrMaterial;
    const bool dropMaterials = source == ColorFormat::None || source == ColorFormat::VertexOrMesh;
    if (!prim.isPseudoRoot()) {
        if (type == "Mesh") {
            if (!isValidMesh(prim)) {
                morvane::logWarning("Will delete {} because it is broken", prim.path().text());
                toDelete.push_back(prim.path());
                return;
            }
            auto has = usd::PrimvarsApi(prim).hasPrimvar("displayColor");
            if (dropColours && has && *has) {
                morvane::logInfo("Will delete displayColor from {}", prim.path().text());
                (void)usd::PrimvarsApi(prim).removePrimvar("displayColor");
            }
        } else {
            static const std::unordered_set<std::string> kept = {"Scope",    "Xform",      "Shader",
                                                                 "Material", "GeomSubset", std::string()};
            if (!kept.contains(type) && childrenOf(prim).empty()) {
                morvane::logWarning("Will delete {} because it is of type: '{}'", prim.name().view(), type);
                toDelete.push_back(prim.path());
                return;
            }
        }
        if (dropMaterials && (type == "Material" || type == "Shader")) {
            morvane::logInfo("Will delete {} because it is a material or shader and we did not request it",
                             prim.path().text());
            toDelete.push_back(prim.path());
            return;
        }
        if (dropMaterials && hasDirectMaterial(prim)) {
            morvane::logInfo("Will delete material binding from {}", prim.path().text());
            (void)usd::MaterialBinding(prim).directBindingRelationship().clearTargets(true);
        }
    }
    for (const usd::Prim& child : childrenOf(prim))
        collectPrimsToDelete(child, toDelete, options);
    auto prototype = prim.prototype();
    if (prototype && prototype->valid()) collectPrimsToDelete(*prototype, toDelete, options);
}

void fixDefaultPrim(usd::Stage& stage) {
    if (!stage.hasDefaultPrim()) {
        morvane::logWarning("No default prim found.");
        const std::vector<usd::Prim> roots = childrenOf(stage.pseudoRoot());
        if (roots.size() == 1) {
            stage.setDefaultPrim(roots.front());
        } else if (roots.size() > 1) {
            // A root prim may already be named "root": the new one takes a name of its own.
            const usd::ScenePath root =
                usd::ScenePath("/").appendChild(usd::Token(freshChildName(stage.pseudoRoot(), "root")));
            const usd::Prim rootPrim = stage.definePrim(root);
            stage.setDefaultPrim(rootPrim);
            for (const usd::Prim& prim : stage.traverse()) {
                auto material = usd::MaterialBinding(prim).directBinding();
                if (material && material->valid()) bindTo(prim, reparentPath(root, material->prim().path()));
            }
            for (const usd::Prim& prim : roots) {
                const usd::ScenePath target = reparentPath(root, prim.path());
                morvane::logInfo("Moving root prim {} to {}.", prim.path().text(), target.text());
                movePrimSpec(stage, prim.path(), target);
            }
        }
        return;
    }
    const usd::ScenePath defaultPath = stage.defaultPrim().path();
    std::map<std::string, std::pair<usd::ScenePath, std::vector<usd::Prim>>> outside;
    for (const usd::Prim& prim : stage.traverse()) {
        auto material = usd::MaterialBinding(prim).directBinding();
        if (!material || !material->valid()) continue;
        const usd::ScenePath path = material->prim().path();
        morvane::logDebug("Found material {}.", path.text());
        if (path.hasPrefix(defaultPath)) continue;
        morvane::logInfo("Not in the default prim material {}.", path.text());
        auto& entry = outside[path.text()];
        entry.first = path;
        entry.second.push_back(prim);
    }
    if (outside.empty()) return;
    const usd::ScenePath scope = defaultPath.appendChild(usd::Token("material"));
    if (!stage.primAt(scope).valid()) stage.definePrim(scope);
    for (const auto& [text, entry] : outside) {
        // /Looks/Red and /Looks_Red both make "_Looks_Red": the second takes a name of its own.
        const std::string name = freshChildName(stage.primAt(scope), usd::makeValidIdentifier(text));
        const usd::ScenePath target = scope.appendChild(usd::Token(name));
        morvane::logInfo("Moving root prim {} to {}.", text, target.text());
        movePrimSpec(stage, entry.first, target);
        for (const usd::Prim& prim : entry.second)
            bindTo(stage.primAt(prim.path()), target);
    }
}

std::shared_ptr<usd::Stage> canonizeUsdStage(std::shared_ptr<const usd::Stage> stage, const ImportOptions& options,
                                             const morvane::Cancellable& cancellable) {
    std::shared_ptr<usd::Stage> working = usd::Stage::openLayer(stage->flatten());
    stage.reset();
    if (cancellable.isCancelled()) return nullptr;
    if (options.adjustTopLevelXForm) {
        adjustUpAxisAndUnits(*working, options.axisConvention, options.unit);
        if (cancellable.isCancelled()) return nullptr;
    }
    std::vector<usd::ScenePath> toDelete;
    collectPrimsToDelete(working->hasDefaultPrim() ? working->defaultPrim() : working->pseudoRoot(), toDelete, options);
    if (cancellable.isCancelled()) return nullptr;
    deleteAndPrune(*working, toDelete);
    if (cancellable.isCancelled()) return nullptr;
    working->setMetadata(usd::Token("documentation"),
                         usd::Value(std::string("Synthesized in Formwell - ") + morvane::semanticVersion()));
    if (cancellable.isCancelled()) return nullptr;
    fixDefaultPrim(*working);
    if (cancellable.isCancelled()) return nullptr;
    return working;
}

} // namespace meshio

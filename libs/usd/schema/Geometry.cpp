/*
 * Reads and authors geometry attributes on prims, and derives visibility, purpose and bounds from
 * them. The create methods share one helper that hands back an existing attribute before it makes
 * a new one. computeWorldBound draws on the rest: it walks the stage from a prim, filters what it
 * meets by type, visibility and purpose, and gathers the boxes in the starting prim's space. The
 * stage metadata readers at the end fall back to a default when nothing usable is stored.
 */
#include "libs/usd/schema/Geometry.h"

#include <algorithm>
#include <limits>

#include "libs/usd/schema/Xformable.h"

namespace usd {

namespace {

Result<Attribute> ensure(const Prim& prim, std::string_view name, ValueTypeName type,
                         Variability variability = Variability::Varying) {
    // An existing attribute is returned as it stands, so its type and variability can differ from
    // the ones asked for; those apply only to a new attribute.
    Attribute attribute = prim.attribute(name);
    if (attribute.valid()) return attribute;
    return prim.createAttribute(name, type, false, variability);
}

const ValueTypeName point3fArray{ValueKind::Vec3f, Role::Point, true};
const ValueTypeName normal3fArray{ValueKind::Vec3f, Role::Normal, true};
const ValueTypeName float3Array{ValueKind::Vec3f, Role::None, true};
const ValueTypeName intArray{ValueKind::Int, Role::None, true};
const ValueTypeName boolScalar{ValueKind::Bool, Role::None, false};

/// Prim types that have an extent.
bool isBoundableType(Token type) {
    // The match is by exact type name. A prim whose type is not listed adds nothing to
    // computeWorldBound, even when it has an extent.
    static const std::string_view types[] = {"Mesh",       "Points",   "BasisCurves", "NurbsCurves",    "HermiteCurves",
                                             "NurbsPatch", "TetMesh",  "Cube",        "Sphere",         "Cylinder",
                                             "Cone",       "Capsule",  "Plane",       "PointInstancer", "Volume",
                                             "Cylinder_1", "Capsule_1"};
    return std::ranges::find(types, type.view()) != std::end(types);
}

} // namespace

Result<Token> PointBased::normalsInterpolation() const {
    auto interpolation = normals().interpolation();
    if (!interpolation) return Error{interpolation.error()};
    return interpolation->empty() ? Token("vertex") : *interpolation;
}

Status PointBased::setNormalsInterpolation(Token interpolation) const {
    return normals().setInterpolation(interpolation);
}

Result<Attribute> PointBased::createPoints() const {
    return ensure(m_prim, "points", point3fArray);
}
Result<Attribute> PointBased::createNormals() const {
    return ensure(m_prim, "normals", normal3fArray);
}
Result<Attribute> PointBased::createExtent() const {
    return ensure(m_prim, "extent", float3Array);
}

Mesh Mesh::define(Stage& stage, const ScenePath& path) {
    return Mesh(stage.definePrim(path, Token("Mesh")));
}

Result<bool> Mesh::doubleSided() const {
    auto value = doubleSidedAttribute().get();
    if (!value) return Error{value.error()};
    // A value that holds no bool gives a null pointer, which counts as false and not as an error.
    const bool* flag = value->get<bool>();
    return flag && *flag;
}

Result<Attribute> Mesh::createFaceVertexCounts() const {
    return ensure(m_prim, "faceVertexCounts", intArray);
}
Result<Attribute> Mesh::createFaceVertexIndices() const {
    return ensure(m_prim, "faceVertexIndices", intArray);
}
Result<Attribute> Mesh::createDoubleSided() const {
    return ensure(m_prim, "doubleSided", boolScalar, Variability::Uniform);
}

std::vector<Vec3f> computeExtent(std::span<const Vec3f> points) {
    if (points.empty()) return {};
    // Starting from a real point avoids sentinel limits, which is why the empty case has to return
    // first. The points (1, 5, 0) and (3, 2, 0) give (1, 2, 0) and (3, 5, 0), a pair that need not
    // match any input point.
    Vec3f low = points.front();
    Vec3f high = points.front();
    for (const Vec3f& point : points)
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], point[axis]);
            high[axis] = std::max(high[axis], point[axis]);
        }
    return {low, high};
}

Result<bool> isVisible(const Prim& prim) {
    // One "invisible" on the prim or on any ancestor below the pseudo-root settles the answer, so
    // a descendant cannot make itself visible again. An invalid prim skips the loop and counts as
    // visible.
    for (Prim current = prim; current.valid() && !current.isPseudoRoot();) {
        auto value = current.attribute("visibility").get();
        if (!value) return Error{value.error()};
        if (const Token* visibility = value->get<Token>(); visibility && *visibility == "invisible") return false;
        auto parent = current.parent();
        if (!parent) return Error{parent.error()};
        current = *parent;
    }
    return true;
}

Result<Token> computedPurpose(const Prim& prim) {
    for (Prim current = prim; current.valid() && !current.isPseudoRoot();) {
        auto value = current.attribute("purpose").get();
        if (!value) return Error{value.error()};
        // The nearest purpose wins, unlike visibility, where any ancestor can decide. A prim
        // without one, under a "render" parent and a "proxy" grandparent, gets "render".
        if (const Token* purpose = value->get<Token>(); purpose && !purpose->empty()) return *purpose;
        auto parent = current.parent();
        if (!parent) return Error{parent.error()};
        current = *parent;
    }
    return Token("default");
}

Result<BoundingBox> computeWorldBound(const Prim& prim) {
    BoundingBox box;
    auto rootToWorld = localToWorld(prim);
    if (!rootToWorld) return Error{rootToWorld.error()};
    box.matrix = *rootToWorld;
    const Matrix4d worldToRoot = inverse(*rootToWorld);
    // The shared pointer keeps the stage alive for the whole traversal.
    std::shared_ptr<Stage> stage = prim.stage();
    if (!stage) return Error{"The stage no longer exists"};
    for (const Prim& candidate : stage->traverseFrom(prim, PrimPredicate::defaults().withInstanceProxies())) {
        auto type = candidate.typeName();
        if (!type) return Error{type.error()};
        // Skipping a prim does not prune the walk, so its descendants are still visited and judged
        // on their own.
        if (!isBoundableType(*type)) continue;
        // Both checks climb past the starting prim up to the root, so an invisible ancestor of
        // `prim` leaves the whole bound empty.
        auto visible = isVisible(candidate);
        auto purpose = computedPurpose(candidate);
        if (!visible || !purpose) return Error{!visible ? visible.error() : purpose.error()};
        if (!*visible || *purpose != "default") continue;
        PointBased geometry(candidate);
        std::vector<Vec3f> extent;
        // An extent that cannot be read, or that does not hold exactly two values, leaves `extent`
        // empty, and the points are tried instead.
        auto authored = geometry.extent().get();
        if (authored)
            if (auto values = authored->getArray<Vec3f>(); values && values->size() == 2) extent = values->toVector();
        if (extent.empty())
            if (auto points = geometry.points().get())
                if (auto values = points->getArray<Vec3f>()) extent = computeExtent(values->span());
        // A candidate with neither a usable extent nor points has no box to add.
        if (extent.size() != 2) continue;
        Range3d local;
        local.extendBy(Vec3d{{extent[0][0], extent[0][1], extent[0][2]}});
        local.extendBy(Vec3d{{extent[1][0], extent[1][1], extent[1][2]}});
        auto toWorld = localToWorld(candidate);
        if (!toWorld) return Error{toWorld.error()};
        // With row vectors the product goes from the candidate's space to the world, then into the
        // starting prim's space. For pure translations, a candidate at world x = 5 under a prim at
        // x = 3 has its origin at 2. Multiplying first means that the corners are boxed once, not
        // once per space, which would loosen the box.
        box.range.extendBy(transformRange(local, multiply(*toWorld, worldToRoot)));
    }
    return box;
}

Token stageUpAxis(const Stage& stage) {
    const Value value = stage.metadata(fieldNames().upAxis);
    const Token* axis = value.get<Token>();
    return axis && !axis->empty() ? *axis : Token("Y");
}

void setStageUpAxis(Stage& stage, Token axis) {
    stage.setMetadata(fieldNames().upAxis, axis);
}

double stageMetersPerUnit(const Stage& stage) {
    const Value value = stage.metadata(fieldNames().metersPerUnit);
    // Both floating-point types are accepted; a value of any other type counts as unauthored. At
    // the default of 0.01, 250 units are 2.5 metres.
    if (const double* metres = value.get<double>()) return *metres;
    if (const float* metres = value.get<float>()) return *metres;
    return 0.01;
}

void setStageMetersPerUnit(Stage& stage, double metres) {
    stage.setMetadata(fieldNames().metersPerUnit, metres);
}

} // namespace usd

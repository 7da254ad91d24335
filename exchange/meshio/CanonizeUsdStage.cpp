/*
 * Rewrites a USD stage into a flattened working copy with one default prim, metre units and Z up,
 * so that the import after it meets few special cases. canonizeUsdStage drives the steps on that
 * single copy: it expands point instancers, adjusts axes and units, gathers the prims to delete,
 * removes them with the parents they leave empty, and lastly settles the default prim. The steps
 * edit the root layer, which holds the flattened scene, and they carry paths from one edit to the
 * next because the edits change the stage. Mesh checking repairs as it goes, so later steps see
 * the mended faces and primvars. Losses are logged, and counted in the optional report.
 */
#include "exchange/meshio/CanonizeUsdStage.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/version/BuildInfo.h"
#include "exchange/options/UniqueNames.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/MatrixMath.h"
#include "libs/usd/schema/Primvars.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/schema/Xformable.h"

namespace meshio {

namespace {

// Suffix of the transform op that carries the axis and unit change. applyTopLevelTransform finds
// its own earlier op by this name and multiplies into it rather than adding a second.
constexpr std::string_view kAdjustTopLevel = "AdjustTopLevel";

// A prim without a type gives the empty string, which collectPrimsToDelete lists among the types
// it keeps.
std::string typeOf(const usd::Prim& prim) {
    auto type = prim.typeName();
    return type ? type->str() : std::string();
}

// A failed listing looks the same as a prim without children, so callers need no error path. The
// list is a copy, which lets them edit the stage while they go through it.
std::vector<usd::Prim> childrenOf(const usd::Prim& prim) {
    auto children = prim.children();
    return children ? *children : std::vector<usd::Prim>{};
}

template <class T>
std::optional<usd::Array<T>> arrayOf(const usd::Attribute& attribute) {
    // An invalid attribute, a failed read and a value that getArray cannot give as T all come back
    // as nothing, so callers test one condition.
    if (!attribute.valid()) return std::nullopt;
    auto value = attribute.get();
    return value ? value->template getArray<T>() : std::nullopt;
}

/// The number of elements of an array value of any kind; nothing for no value.
std::optional<size_t> elementCount(const usd::Value& value) {
    // A blocked value counts as no value, not as an array of zero elements.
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
    // The full name keeps its "primvars:" prefix and is what the exemption below compares with;
    // the base name serves the log.
    const std::string full = primvar.attribute().name().str();
    const std::string base = primvar.primvarName();
    const std::string path = mesh.path().text();
    auto value = primvar.get();
    const std::optional<size_t> count = value ? elementCount(*value) : std::nullopt;
    // Colour and opacity without a value stay where they are constant, and go by the size check elsewhere.
    if ((!count || *count == 0) && full != "primvars:displayColor" && full != "primvars:displayOpacity") {
        morvane::logWarning("Will delete primvar {} from {} because it is empty", base, path);
        removePrimvar(mesh, primvar);
        return;
    }
    // A colour or opacity primvar without a value gets here with zero elements. It passes if it is
    // constant; otherwise the expected count is above zero, and the size or index check removes
    // it.
    const size_t elements = count.value_or(0);
    auto interpolation = primvar.interpolation();
    const std::string_view kind = interpolation ? interpolation->view() : std::string_view("constant");
    // Constant primvars are not tied to a count of the mesh, so they leave before the size and
    // index checks. An interpolation that cannot be read is taken as constant too.
    if (kind == "constant") return;
    size_t expected = 0;
    // For a cube of 8 points and 6 quads, vertex and varying expect 8 elements, uniform expects 6,
    // and faceVarying expects 24, one for each corner.
    if (kind == "vertex" || kind == "varying") {
        expected = numPoints;
    } else if (kind == "uniform") {
        expected = numFaces;
    } else if (kind == "faceVarying") {
        expected = numIndices;
    } else {
        morvane::logWarning("Will delete primvar {} from {} because it has unknown interpolation", base, path);
        removePrimvar(mesh, primvar);
        return;
    }
    // An indexed primvar of any interpolation has an index for each element and may share its values among them.
    bool sized = elements == expected;
    // With indices, the index list must match the mesh and the values may be fewer. On the cube, a
    // faceVarying primvar with 4 values is fine if it has 24 indices, each from 0 to 3.
    if (auto indices = primvar.indices(); indices && *indices) {
        const usd::Array<int32_t>& list = **indices;
        sized = list.size() == expected;
        if (sized && std::ranges::any_of(
                         list, [&](int32_t index) { return index < 0 || static_cast<size_t>(index) >= elements; })) {
            morvane::logWarning("Will delete primvar {} from {} because it has bad indices", base, path);
            removePrimvar(mesh, primvar);
            return;
        }
    }
    if (!sized) {
        morvane::logWarning("Will delete primvar {} from {} because it has wrong size", base, path);
        removePrimvar(mesh, primvar);
    }
}

/// The faces of a mesh once every corner that repeats the point before it is dropped, and every face that still names
/// a point twice, or keeps fewer than three corners, is dropped whole; triangles stay as they are.
struct FaceRepair {
    // One count for each kept face and one index for each kept corner, so the counts add up to the
    // size of indices, and keptFaces and keptCorners run parallel to the two.
    std::vector<int32_t> counts, indices;
    /// The old corner numbers and face numbers that stay, in order.
    std::vector<int32_t> keptCorners, keptFaces;
};

// Expects what isValidMesh has already checked: counts of at least 3 that add up to the number of
// indices. A corner number here is a position in indices, not a point. Points 1,1,2,3,1 become the
// triangle 1,2,3, while 1,2,1,3 repeats a point that is not next to itself, so the face goes.
FaceRepair repairedFaces(const usd::Array<int32_t>& counts, const usd::Array<int32_t>& indices) {
    FaceRepair repair;
    std::vector<int32_t> corners;
    std::set<int32_t> seen;
    int32_t first = 0;
    // The start of the next face is advanced in the loop header, before the face number, so that
    // the continue for a dropped face still steps over its corners.
    for (size_t face = 0; face < counts.size(); first += counts[face], ++face) {
        const int32_t count = counts[face];
        corners.clear();
        for (int32_t k = first; k < first + count; ++k)
            if (count == 3 || corners.empty() || indices[size_t(corners.back())] != indices[size_t(k)])
                corners.push_back(k);
        // The last corner is also a neighbour of the first, which the walk above does not compare.
        // The size test keeps one corner when all are the same, as in 5,5,5,5; the face then fails
        // the three-corner rule.
        while (count > 3 && corners.size() > 1 && indices[size_t(corners.back())] == indices[size_t(corners.front())])
            corners.pop_back();
        seen.clear();
        bool distinct = true;
        // The insert stands before the && so that it runs for each corner, even after a repeat has
        // been found.
        for (int32_t corner : corners)
            distinct = seen.insert(indices[size_t(corner)]).second && distinct;
        // Triangles are exempt, so a degenerate one is kept with its three corners.
        if (count > 3 && (!distinct || corners.size() < 3)) continue;
        repair.counts.push_back(int32_t(corners.size()));
        repair.keptFaces.push_back(int32_t(face));
        for (int32_t corner : corners) {
            repair.indices.push_back(indices[size_t(corner)]);
            repair.keptCorners.push_back(corner);
        }
    }
    return repair;
}

/// Keeps the elements of a value that has one for each old corner, or for each old face, to match the repair.
void gatherInto(const usd::Attribute& attribute, const FaceRepair& repair, size_t oldCorners, size_t oldFaces,
                bool perCorner) {
    // Values whose size does not match the old counts are left as they are; the size checks in
    // isValidMesh run after the repair and judge them against the new counts.
    auto value = attribute.get();
    if (!value || !value->isArray()) return;
    const size_t expected = perCorner ? oldCorners : oldFaces;
    if (value->size() != expected) return;
    // These are positions in the old array: if faces 0, 2 and 3 of four remain, a uniform array
    // a,b,c,d becomes a,c,d.
    const usd::Array<int32_t> kept(perCorner ? repair.keptCorners : repair.keptFaces);
    if (auto gathered = usd::gatherElements(*value, kept)) (void)attribute.set(std::move(*gathered));
}

/// Writes the repaired faces, with the face-varying and uniform values that follow them, and the faces of subsets
/// renumbered.
void applyRepair(const usd::Prim& prim, const FaceRepair& repair, size_t oldCorners, size_t oldFaces) {
    // No point is removed, so vertex and varying values still fit and need no change. oldCorners
    // and oldFaces must be the counts from before the repair, since gatherInto recognises matching
    // arrays by them.
    const usd::Mesh mesh(prim);
    (void)mesh.faceVertexCounts().set(usd::Value::array(repair.counts));
    (void)mesh.faceVertexIndices().set(usd::Value::array(repair.indices));
    if (auto primvars = usd::PrimvarsApi(prim).primvars())
        for (const usd::Primvar& primvar : *primvars) {
            auto interpolation = primvar.interpolation();
            const std::string_view kind = interpolation ? interpolation->view() : std::string_view("constant");
            if (kind != "faceVarying" && kind != "uniform") continue;
            auto indexed = primvar.indices();
            const bool hasIndices = indexed && *indexed;
            // An indexed primvar has its per-corner or per-face entries in the index array, so
            // that is what shrinks. The shared values stay whole, and the remaining indices still
            // point at the right ones.
            const usd::Attribute target =
                hasIndices ? prim.attribute(primvar.attribute().name().str() + ":indices") : primvar.attribute();
            gatherInto(target, repair, oldCorners, oldFaces, kind == "faceVarying");
        }
    // Normals have an attribute and an interpolation of their own outside the primvars, so the
    // loop above does not reach them.
    if (auto interpolation = mesh.normalsInterpolation();
        interpolation && (interpolation->view() == "faceVarying" || interpolation->view() == "uniform"))
        gatherInto(mesh.normals(), repair, oldCorners, oldFaces, interpolation->view() == "faceVarying");
    // Maps an old face number to its new one, with -1 for a dropped face. When face 1 of four
    // goes, the map is 0,-1,1,2, and a subset of faces 1 and 2 becomes just face 1.
    std::vector<int32_t> renumbered(oldFaces, -1);
    for (size_t i = 0; i < repair.keptFaces.size(); ++i)
        renumbered[size_t(repair.keptFaces[i])] = int32_t(i);
    for (const usd::Prim& child : childrenOf(prim)) {
        if (typeOf(child) != "GeomSubset") continue;
        const auto faces = arrayOf<int32_t>(child.attribute("indices"));
        if (!faces) continue;
        // Face numbers outside the old range are left out here too, which also guards the lookup
        // in renumbered.
        std::vector<int32_t> kept;
        for (int32_t face : *faces)
            if (face >= 0 && size_t(face) < oldFaces && renumbered[size_t(face)] >= 0)
                kept.push_back(renumbered[size_t(face)]);
        (void)child.attribute("indices").set(usd::Value::array(std::move(kept)));
    }
}

bool hasDirectMaterial(const usd::Prim& prim) {
    auto material = usd::MaterialBinding(prim).directBinding();
    return material && material->valid();
}

// After each removal this climbs towards the root and removes parents left without children. If
// /World/A/B/Part is deleted and nothing else is below A, then B and A go too, and World stays if
// it is the default prim.
void deleteAndPrune(usd::Stage& stage, const std::vector<usd::ScenePath>& toDelete) {
    const usd::Prim defaultPrim = stage.defaultPrim();
    for (const usd::ScenePath& path : toDelete) {
        usd::ScenePath parent = path.parent();
        stage.removePrim(path);
        while (true) {
            // The parent may already be gone through an earlier path in the list; the invalid prim
            // then ends the climb.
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
    // The spec is taken from the root layer alone, which is enough because the working stage is
    // opened on a flattened layer. Callers define the parent of the target before they move
    // anything below it.
    usd::Layer& layer = *stage.rootLayer();
    usd::copySpec(layer, from, layer, to);
    // The copy is written to the layer directly, not through the stage, so the stage has to be
    // told before it is used again.
    stage.invalidate();
    stage.removePrim(from);
}

void bindTo(const usd::Prim& prim, const usd::ScenePath& material) {
    (void)usd::MaterialBinding(prim).directBindingRelationship().setTargets({material});
}

/// The name under `parent` that no child of it has yet.
std::string freshChildName(const usd::Prim& parent, std::string_view name) {
    // Asks for all children rather than the default listing, so that a name also counts as taken
    // when it belongs to a prim which that listing may pass over.
    std::unordered_set<std::string> used;
    auto all = parent.children(usd::PrimPredicate::all());
    if (all)
        for (const usd::Prim& child : *all)
            used.insert(child.name().str());
    return uniquifyName(name, used);
}

/// The rotation of each placement, whichever precision the file stores.
std::optional<std::vector<usd::Quatd>> orientationsOf(const usd::Prim& instancer) {
    std::vector<usd::Quatd> result;
    // Shared by both precisions: the second argument turns one stored component into a double, and
    // the real part goes last, as Quatd is laid out.
    const auto widen = [&](const auto& quaternions, auto toDouble) {
        for (const auto& q : quaternions)
            result.push_back(
                {{toDouble(q.imaginary[0]), toDouble(q.imaginary[1]), toDouble(q.imaginary[2])}, toDouble(q.real)});
    };
    if (const auto halves = arrayOf<usd::Quath>(instancer.attribute("orientations")))
        widen(*halves, [](usd::Half h) { return double(h.toFloat()); });
    else if (const auto floats = arrayOf<usd::Quatf>(instancer.attribute("orientationsf")))
        widen(*floats, [](float f) { return double(f); });
    else
        return std::nullopt;
    return result;
}

/// The matrix of placement `i`: its scale, then its rotation, then its position, each where the file gives one for
/// every placement.
usd::Matrix4d placementMatrix(size_t i, const usd::Array<usd::Vec3f>& positions,
                              const std::optional<usd::Array<usd::Vec3f>>& scales,
                              const std::optional<std::vector<usd::Quatd>>& orientations) {
    usd::Matrix4d matrix = usd::Matrix4d::identity();
    const size_t count = positions.size();
    // A scale or orientation array of another length cannot be matched to the placements, so it is
    // ignored as a whole and its part stays identity.
    if (scales && scales->size() == count)
        matrix = usd::scaleMatrix({{(*scales)[i][0], (*scales)[i][1], (*scales)[i][2]}});
    if (orientations && orientations->size() == count)
        matrix = usd::multiply(matrix, usd::quaternionMatrix((*orientations)[i]));
    // The factor on the right acts later, so the position is not scaled or rotated. With scale 2
    // and position (10, 0, 0), the prototype's point (1, 0, 0) lands at (12, 0, 0).
    return usd::multiply(matrix, usd::translationMatrix({{positions[i][0], positions[i][1], positions[i][2]}}));
}

/// Turns a point instancer into an Xform that holds a copy of its prototype for each placement, under an Xform of
/// its own that carries the placement; the prototypes below it go, since they are drawn only through the placements.
/// Gives the number of placements that could not be copied.
size_t expandPointInstancer(usd::Stage& stage, const usd::Prim& instancer) {
    const std::string path = instancer.path().text();
    auto targets = instancer.relationship("prototypes").targets();
    const std::vector<usd::ScenePath> prototypes = targets ? *targets : std::vector<usd::ScenePath>{};
    const auto protoIndices = arrayOf<int32_t>(instancer.attribute("protoIndices"));
    const auto positions = arrayOf<usd::Vec3f>(instancer.attribute("positions"));
    const size_t placements = protoIndices ? protoIndices->size() : 0;
    // Positions and prototype indices are paired by number, so unequal lengths leave no sound
    // pairing. The instancer is then left unchanged, and all its placements are reported as lost.
    if (!positions || positions->size() != placements) {
        morvane::logWarning("Point instancer {} gives {} positions for {} placements, and none is brought in", path,
                            positions ? positions->size() : 0, placements);
        return placements;
    }
    const auto scales = arrayOf<usd::Vec3f>(instancer.attribute("scales"));
    const auto orientations = orientationsOf(instancer);
    const auto ids = arrayOf<int64_t>(instancer.attribute("ids"));
    const auto invisible = arrayOf<int64_t>(instancer.attribute("invisibleIds"));
    const std::set<int64_t> hidden =
        invisible ? std::set<int64_t>(invisible->begin(), invisible->end()) : std::set<int64_t>{};
    usd::Layer& layer = *stage.rootLayer();
    size_t dropped = 0;
    for (size_t i = 0; i < placements; ++i) {
        // Hidden placements are named by id, and a placement's own number stands in when there is
        // not one id for each. With ids 10, 11, 12 and invisible id 11, the second placement is
        // skipped; it does not count as dropped.
        const int64_t id = ids && ids->size() == placements ? (*ids)[i] : int64_t(i);
        if (hidden.contains(id)) continue;
        const int32_t which = (*protoIndices)[i];
        // The index comes from the file, so it is checked against the prototype list, and its
        // target must exist on the stage, before either is used.
        const bool known =
            which >= 0 && size_t(which) < prototypes.size() && stage.primAt(prototypes[size_t(which)]).valid();
        if (!known) {
            ++dropped;
            continue;
        }
        const usd::ScenePath& prototype = prototypes[size_t(which)];
        // The instancer is looked up again for each placement because the stage has changed since
        // the last one. Placement 3 of a prototype Tree is named Tree_3 unless a child already has
        // that name.
        const usd::ScenePath holder = instancer.path().appendChild(
            usd::Token(freshChildName(stage.primAt(instancer.path()), fmt::format("{}_{}", prototype.name(), i))));
        const usd::Xformable placed(stage.definePrim(holder, usd::Token("Xform")));
        if (auto op = placed.addTransformOp())
            (void)op->set(usd::Value(placementMatrix(i, *positions, scales, orientations)));
        // The placement's matrix sits on the holder, and the copy below it keeps the prototype's
        // own transform. Copies are taken from the prototype itself, so the prototypes must stay
        // until this loop is done.
        if (!usd::copySpec(layer, prototype, layer, holder.appendChild(usd::Token(prototype.name())))) ++dropped;
        // The next round's name lookup and prototype check must see the specs just written to the
        // layer.
        stage.invalidate();
    }
    for (const usd::ScenePath& prototype : prototypes) {
        // Prototypes that live outside the instancer stay, as they are part of the scene in their
        // own right.
        if (!prototype.hasPrefix(instancer.path()) || prototype == instancer.path()) continue;
        stage.removePrim(prototype);
        // The scope that held the prototypes goes with them when they leave it empty.
        for (usd::ScenePath parent = prototype.parent(); parent != instancer.path(); parent = parent.parent()) {
            const usd::Prim holder = stage.primAt(parent);
            if (!holder.valid() || !childrenOf(holder).empty()) break;
            stage.removePrim(parent);
        }
    }
    // Only the type changes, so the instancer's own transform still applies to the copies below
    // it. As an Xform it is also among the types that collectPrimsToDelete keeps.
    if (usd::PrimSpec spec = layer.prim(instancer.path())) spec.setTypeName(usd::Token("Xform"));
    stage.invalidate();
    if (dropped)
        morvane::logWarning("Point instancer {} leaves out {} of its {} placements", path, dropped, placements);
    return dropped;
}

size_t expandPointInstancers(usd::Stage& stage) {
    // Paths are gathered before any expansion, since expanding adds and removes prims under the
    // traversal. Each is looked up again later, because an earlier expansion may have removed an
    // instancer along with a prototype.
    std::vector<usd::ScenePath> instancers;
    for (const usd::Prim& prim : stage.traverse())
        if (typeOf(prim) == "PointInstancer") instancers.push_back(prim.path());
    size_t dropped = 0;
    // The deepest first, so that an instancer inside a prototype is whole before it is copied.
    for (auto path = instancers.rbegin(); path != instancers.rend(); ++path)
        if (const usd::Prim instancer = stage.primAt(*path); instancer.valid())
            dropped += expandPointInstancer(stage, instancer);
    return dropped;
}

} // namespace

// Puts an absolute path below a new parent with its levels intact: /root and /Looks/Red give
// /root/Looks/Red.
usd::ScenePath reparentPath(const usd::ScenePath& parent, const usd::ScenePath& path) {
    return parent.appendPath(path.makeRelative(usd::ScenePath("/")));
}

// False means that the prim took no matrix, because it is invalid, cannot be transformed, or
// refused the op. applyAtTopLevel uses that answer to go on to the children.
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
        // An op without a matrix value counts as identity. The new matrix goes on the right, so it
        // acts after the adjustment already there.
        const usd::Matrix4d* old = current ? current->get<usd::Matrix4d>() : nullptr;
        (void)op.set(usd::Value(usd::multiply(old ? *old : usd::Matrix4d::identity(), matrix)));
        return true;
    }
    auto added = ops.addTransformOp(kAdjustTopLevel);
    if (!added) return false;
    (void)added->set(usd::Value(matrix));
    // The first op in a USD transform order is the outermost. Placed there, the adjustment acts on
    // the result of the prim's own ops; placed last, it would turn the geometry before they apply.
    std::vector<usd::XformOp> order{*added};
    order.insert(order.end(), list.begin(), list.end());
    (void)ops.setOrder(order, false);
    return true;
}

namespace {

/// Gives the matrix to the prim, or, when it does not transform (a Scope, a typeless prim), to each child below it
/// that does, through any that do not: such a prim has no transform of its own for the conversion to follow.
bool applyAtTopLevel(const usd::Prim& prim, const usd::Matrix4d& matrix) {
    // Stops at the first prim on each branch that takes the matrix. Going on below it would apply
    // the turn and scale twice to the geometry there.
    if (applyTopLevelTransform(prim, matrix)) return true;
    // In the loop below, the call stands before the || so that later children still get the matrix
    // after one has taken it.
    bool applied = false;
    for (const usd::Prim& child : childrenOf(prim))
        applied = applyAtTopLevel(child, matrix) || applied;
    return applied;
}

} // namespace

// Moves the geometry to metres and Z up through a matrix at the top, leaving the points themselves
// unchanged, and then updates the stage's metadata to agree.
void adjustUpAxisAndUnits(usd::Stage& stage, AxisConvention axisConvention, Unit unit) {
    const double metres = metersPerUnit(unit, usd::stageMetersPerUnit(stage));
    const std::string up = axisConvention == AxisConvention::ForceYUp_XRight_mZForward  ? "Y"
                           : axisConvention == AxisConvention::ForceZUp_XRight_YForward ? "Z"
                                                                                        : usd::stageUpAxis(stage).str();
    bool applied = false;
    // Nothing has to move, yet this counts as applied so that the metadata is still written, for
    // instance when Z up is forced on a stage that states Y.
    if (up == "Z" && metres == 1.0) {
        applied = true;
    } else {
        double basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        if (up == "Y") {
            // Each row is where one file axis goes, for points taken as row vectors: (x, y, z)
            // becomes (x, -z, y). So (1, 2, 3) turns into (1, -3, 2), and in a file in centimetres
            // into (0.01, -0.03, 0.02) metres.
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
        // With a default prim, that prim alone gets the matrix, in line with canonizeUsdStage,
        // which gathers deletions from there too. Without one, every root is adjusted on its own.
        if (stage.hasDefaultPrim()) {
            applied = applyAtTopLevel(stage.defaultPrim(), matrix);
        } else {
            for (const usd::Prim& root : childrenOf(stage.pseudoRoot()))
                applied = applyAtTopLevel(root, matrix) || applied;
        }
    }
    // If no prim took the matrix, the geometry is still in its old units and axes, so the metadata
    // keeps saying so.
    if (applied) {
        usd::setStageMetersPerUnit(stage, 1.0);
        usd::setStageUpAxis(stage, usd::Token("Z"));
    }
}

// More than a test: a mesh that passes may have lost faces, primvars or normals on the way. The
// checks run in an order where each relies on those before it, and false means that the caller
// should delete the mesh. droppedFaces may be null; otherwise it is added to, so one counter can
// serve many meshes.
bool isValidMesh(const usd::Prim& prim, size_t* droppedFaces) {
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
    // Summed in 64 bits, since the counts come from the file and a few large ones could overflow
    // 32.
    uint64_t corners = 0;
    for (int32_t count : *counts) {
        if (count < 3) {
            morvane::logWarning("Mesh {} has invalid faces", path);
            return false;
        }
        // A larger polygon may name its points over and over, more often than there are points; the walk below
        // finds the repeats, which lose the polygon its repeated corners or the whole face, but not the mesh.
        if (count == 3 && static_cast<size_t>(count) > numPoints) {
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
    // This equality lets the walk below, and repairedFaces after it, step through the indices by
    // the counts without running past the end.
    if (indices->size() != corners) {
        morvane::logWarning("Mesh {} has an invalid number of indices", path);
        return false;
    }
    // Runs on across faces and is not reset, as the indices of all faces lie end to end.
    size_t next = 0;
    std::set<int32_t> seen;
    bool repeats = false;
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
            // many; a larger polygon that does loses the repeated corner, or else the whole face.
            if (!seen.insert(index).second && (*counts)[face] > 3) {
                // The log names the first repeat alone, while the walk goes on, because the range
                // checks must still cover all the remaining indices.
                if (!repeats) morvane::logWarning("Mesh {} has duplicate index {} in face {}", path, index, face);
                repeats = true;
            }
        }
    }
    size_t numFaces = counts->size();
    size_t numIndices = indices->size();
    // Reached only when every index is in range, so the repair can use them unchecked.
    if (repeats) {
        const FaceRepair repair = repairedFaces(*counts, *indices);
        const size_t dropped = numFaces - repair.keptFaces.size();
        // The mesh is about to be deleted, so the repair is not written; the lost faces are still
        // counted.
        if (repair.keptFaces.empty()) {
            morvane::logWarning("Mesh {} has no face left once repeated corners are dropped", path);
            if (droppedFaces) *droppedFaces += dropped;
            return false;
        }
        // Must run before numFaces and numIndices are updated below, as it needs the old counts.
        applyRepair(prim, repair, numIndices, numFaces);
        if (dropped) morvane::logWarning("Mesh {} loses {} faces that name a point more than once", path, dropped);
        if (droppedFaces) *droppedFaces += dropped;
        numFaces = repair.keptFaces.size();
        numIndices = repair.indices.size();
    }
    // Read after the repair, so that the primvars are held against the face and corner counts that
    // the mesh now has.
    auto primvars = usd::PrimvarsApi(prim).primvars();
    if (primvars)
        for (const usd::Primvar& primvar : *primvars)
            checkPrimvar(prim, primvar, numPoints, numFaces, numIndices);

    // Absent or empty normals are left alone. Vertex normals need one for each point, and
    // faceVarying ones one for each corner left after the repair; wrong normals are removed and
    // the mesh is kept.
    if (auto normals = arrayOf<usd::Vec3f>(mesh.normals()); normals && !normals->empty()) {
        auto interpolation = mesh.normalsInterpolation();
        const std::string_view kind = interpolation ? interpolation->view() : std::string_view("vertex");
        const bool wrong = (kind == "vertex" && normals->size() != numPoints) ||
                           (kind == "faceVarying" && normals->size() != numIndices);
        if (wrong) {
            morvane::logWarning("Will delete normals from {} because it has wrong size", path);
            (void)prim.removeProperty("normals");
        }
    }
    return true;
}

// Walks the tree and notes paths instead of removing prims, so that the walk is not disturbed;
// deleteAndPrune does the removal. Colours, material bindings and mesh repairs are changed on the
// spot, since they leave the tree as it is.
void collectPrimsToDelete(const usd::Prim& prim, std::vector<usd::ScenePath>& toDelete, const ImportOptions& options,
                          CanonizeReport* report) {
    const std::string type = typeOf(prim);
    const ColorFormat source = options.colorSource;
    // None drops both colours and materials, VertexOrMesh drops materials, and TextureOrMaterial
    // drops vertex colours. Any other choice keeps both.
    const bool dropColours = source == ColorFormat::None || source == ColorFormat::TextureOrMaterial;
    const bool dropMaterials = source == ColorFormat::None || source == ColorFormat::VertexOrMesh;
    if (!prim.isPseudoRoot()) {
        if (type == "Mesh") {
            if (!isValidMesh(prim, report ? &report->droppedFaces : nullptr)) {
                morvane::logWarning("Will delete {} because it is broken", prim.path().text());
                toDelete.push_back(prim.path());
                // Broken meshes are reported by name rather than by path, so two of the same name
                // make one entry.
                if (report && std::ranges::find(report->brokenMeshes, prim.name().str()) == report->brokenMeshes.end())
                    report->brokenMeshes.push_back(prim.name().str());
                // Nothing below needs a visit, because removing this prim takes its children with
                // it.
                return;
            }
            auto has = usd::PrimvarsApi(prim).hasPrimvar("displayColor");
            if (dropColours && has && *has) {
                morvane::logInfo("Will delete displayColor from {}", prim.path().text());
                (void)usd::PrimvarsApi(prim).removePrimvar("displayColor");
            }
        } else {
            // A prim of another type goes only when it has no children. A lone Camera is deleted,
            // while one that holds a Mesh stays so that the mesh is still reached. The empty
            // string stands for prims without a type.
            static const std::unordered_set<std::string> kept = {"Scope",    "Xform",      "Shader",
                                                                 "Material", "GeomSubset", std::string()};
            if (!kept.contains(type) && childrenOf(prim).empty()) {
                morvane::logWarning("Will delete {} because it is of type: '{}'", prim.name().view(), type);
                toDelete.push_back(prim.path());
                if (report && std::ranges::find(report->droppedTypes, type) == report->droppedTypes.end())
                    report->droppedTypes.push_back(type);
                return;
            }
        }
        if (dropMaterials && (type == "Material" || type == "Shader")) {
            morvane::logInfo("Will delete {} because it is a material or shader and we did not request it",
                             prim.path().text());
            toDelete.push_back(prim.path());
            return;
        }
        // The binding goes along with the material; otherwise it would name a prim that is about
        // to be removed.
        if (dropMaterials && hasDirectMaterial(prim)) {
            morvane::logInfo("Will delete material binding from {}", prim.path().text());
            (void)usd::MaterialBinding(prim).directBindingRelationship().clearTargets(true);
        }
    }
    for (const usd::Prim& child : childrenOf(prim))
        collectPrimsToDelete(child, toDelete, options, report);
    // An instance shares its content through a prototype, which the walk over children may not
    // reach, so it is visited here.
    auto prototype = prim.prototype();
    if (prototype && prototype->valid()) collectPrimsToDelete(*prototype, toDelete, options, report);
}

// Leaves the stage with a default prim that holds all the materials bound in the scene. A single
// root becomes the default, several are moved below a new one, and an existing default prim draws
// in the materials bound from outside it. A stage without roots stays as it is.
void fixDefaultPrim(usd::Stage& stage) {
    if (!stage.hasDefaultPrim()) {
        morvane::logWarning("No default prim found.");
        // Taken before the new root is defined, so that the root is not moved into itself.
        const std::vector<usd::Prim> roots = childrenOf(stage.pseudoRoot());
        if (roots.size() == 1) {
            stage.setDefaultPrim(roots.front());
        } else if (roots.size() > 1) {
            // A root prim may already be named "root": the new one takes a name of its own.
            const usd::ScenePath root =
                usd::ScenePath("/").appendChild(usd::Token(freshChildName(stage.pseudoRoot(), "root")));
            // Defined without a type, so it adds no transform above roots that have already been
            // adjusted.
            const usd::Prim rootPrim = stage.definePrim(root);
            stage.setDefaultPrim(rootPrim);
            // Bindings are redirected before the move, while the old material paths still resolve.
            // Every root moves, so each target just gets the new prefix, as /Looks/Red becomes
            // /root/Looks/Red.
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
    // Keyed by the material's path, so a material bound by many prims is moved once and all of
    // them are bound again. Gathering first also keeps the moves out of the traversal, and the
    // sorted keys make the chosen names the same on each run.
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
    // A prim already at this path is used as it is, and the names of its children are avoided
    // below.
    if (!stage.primAt(scope).valid()) stage.definePrim(scope);
    for (const auto& [text, entry] : outside) {
        // /Looks/Red and /Looks_Red both make "_Looks_Red": the second takes a name of its own.
        const std::string name = freshChildName(stage.primAt(scope), usd::makeValidIdentifier(text));
        const usd::ScenePath target = scope.appendChild(usd::Token(name));
        morvane::logInfo("Moving root prim {} to {}.", text, target.text());
        movePrimSpec(stage, entry.first, target);
        // Prims are fetched again by path, since the stage has changed since the traversal found
        // them.
        for (const usd::Prim& prim : entry.second)
            bindTo(stage.primAt(prim.path()), target);
    }
}

// Gives null when cancelled, which is tested between steps and not within them. The source stage
// is not edited, and report may be null.
std::shared_ptr<usd::Stage> canonizeUsdStage(std::shared_ptr<const usd::Stage> stage, const ImportOptions& options,
                                             const morvane::Cancellable& cancellable, CanonizeReport* report) {
    std::shared_ptr<usd::Stage> working = usd::Stage::openLayer(stage->flatten());
    // Gives up this function's hold on the source, so that its memory can go before the heavier
    // steps if no one else keeps it.
    stage.reset();
    if (cancellable.isCancelled()) return nullptr;
    // Comes before the gathering below, which deletes childless prims of types it does not keep.
    // An instancer whose prototypes live elsewhere would be lost there with all its placements.
    const size_t droppedPlacements = expandPointInstancers(*working);
    if (report) report->droppedPlacements += droppedPlacements;
    if (cancellable.isCancelled()) return nullptr;
    if (options.adjustTopLevelXForm) {
        adjustUpAxisAndUnits(*working, options.axisConvention, options.unit);
        if (cancellable.isCancelled()) return nullptr;
    }
    std::vector<usd::ScenePath> toDelete;
    collectPrimsToDelete(working->hasDefaultPrim() ? working->defaultPrim() : working->pseudoRoot(), toDelete, options,
                         report);
    if (cancellable.isCancelled()) return nullptr;
    // Runs once the whole walk is done, because the paths were gathered against the unchanged
    // tree.
    deleteAndPrune(*working, toDelete);
    if (cancellable.isCancelled()) return nullptr;
    working->setMetadata(usd::Token("documentation"),
                         usd::Value(std::string("Synthesized in Formwell - ") + morvane::semanticVersion()));
    if (cancellable.isCancelled()) return nullptr;
    // Comes after the pruning, so that roots left empty no longer count when it decides between
    // one root and several, and unwanted materials are not moved first.
    fixDefaultPrim(*working);
    if (cancellable.isCancelled()) return nullptr;
    return working;
}

} // namespace meshio

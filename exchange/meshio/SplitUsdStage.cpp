/*
 * Flattens a scene and walks its prims depth first, turning each Mesh prim it meets into a small
 * stage of its own with a list of world placements. All levels of the recursion share one context,
 * which holds the growing result, the flattened source and what is known of the prototypes. The
 * first instance of a prototype walks it and so creates its pieces, while later instances only add
 * placements to them. World matrix and material travel down as arguments. Specs are copied from
 * the flattened root layer, so prototype paths are mapped back to that layer first.
 */
#include "exchange/meshio/SplitUsdStage.h"

#include <unordered_map>

#include "engine/core/Log.h"
#include "exchange/meshio/MeshFromUsdStage.h"
#include "libs/usd/Fields.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/Shading.h"

namespace meshio {

namespace {

using morvane::LocId;

// State shared by the whole recursive walk. It borrows the caller's vector and tracker, so both
// must outlive it. Pieces are only ever appended, which keeps the indices stored in `prototypes`
// valid.
struct SplitContext {
    std::vector<SplitStage>& pieces;
    std::shared_ptr<usd::Stage> source;
    /// The pieces made from each prototype, by its path.
    std::unordered_map<std::string, std::vector<size_t>> prototypes;
    /// Where the root layer holds the opinions of each prototype's prims: the path its instances reference.
    std::unordered_map<std::string, usd::ScenePath> prototypeSpecs;
    ImportProgressTracker* tracker;
    int total = 0;
    int done = 0;
};

// Compares the exact type name; a prim without a type name matches nothing.
bool isType(const usd::Prim& prim, std::string_view type) {
    auto name = prim.typeName();
    return name && name->view() == type;
}

// A prim whose children cannot be obtained is treated as a leaf.
std::vector<usd::Prim> childrenOf(const usd::Prim& prim) {
    auto children = prim.children();
    return children ? *children : std::vector<usd::Prim>{};
}

void countSplitMeshes(const usd::Prim& prim, int& counter) {
    if (isType(prim, "Mesh")) ++counter;
    for (const usd::Prim& child : childrenOf(prim))
        countSplitMeshes(child, counter);
}

/// The root layer path of the prim's strongest opinion: its own path, or inside a prototype the matching path below
/// the prim that the prototype's instances reference.
usd::ScenePath strongestSpecPath(const SplitContext& context, const usd::ScenePath& path) {
    // With "/__Prototype_1" mapped to "/Lib/Chair", the path "/__Prototype_1/Seat" becomes
    // "/Lib/Chair/Seat". A path under no recorded prototype is returned unchanged.
    for (const auto& [prototype, spec] : context.prototypeSpecs) {
        const usd::ScenePath root(prototype);
        if (path.hasPrefix(root)) return path.replacePrefix(root, spec);
    }
    return path;
}

/// The prim that an instance's first internal reference names in the root layer.
std::optional<usd::ScenePath> referencedSpec(const SplitContext& context, const usd::Prim& instance) {
    usd::Layer& layer = *context.source->rootLayer();
    // An instance may itself sit inside a prototype, so its own path is mapped too. This relies on
    // the outer prototype's entry being recorded before its prims are walked.
    const usd::ScenePath path = strongestSpecPath(context, instance.path());
    if (layer.specType(path) == usd::SpecType::Unknown) return std::nullopt;
    const usd::ListOp<usd::Reference> references = layer.prim(path).references();
    for (const usd::Reference& reference : references.applied())
        if (reference.assetPath.empty() && !reference.primPath.empty()) return reference.primPath;
    return std::nullopt;
}

/// The mesh's name as its file gives it: its display name, which keeps what a prim name cannot hold.
std::string shownName(const usd::Prim& prim) {
    const auto display = prim.displayName();
    return display && !display->empty() ? *display : prim.name().str();
}

SplitStage makePiece(const SplitContext& context, const usd::Prim& mesh, const usd::Material& material) {
    SplitStage piece;
    piece.name = shownName(mesh);
    piece.stage = usd::Stage::createInMemory(mesh.name().str());
    usd::Stage& stage = *piece.stage;
    // Unit and up axis are metadata of the stage, not of a prim, so copying the mesh's spec would
    // not bring them along.
    usd::setStageMetersPerUnit(stage, usd::stageMetersPerUnit(*context.source));
    usd::setStageUpAxis(stage, usd::stageUpAxis(*context.source));
    // Paths are built from the prim name, since a display name may hold characters that a path
    // does not allow.
    const usd::ScenePath root = usd::ScenePath("/").appendChild(mesh.name());
    stage.setDefaultPrim(stage.definePrim(root, usd::Token("Xform")));
    const usd::ScenePath meshPath = root.appendChild(mesh.name());
    const usd::Layer& sourceLayer = *context.source->rootLayer();
    usd::copySpec(sourceLayer, strongestSpecPath(context, mesh.path()), *stage.rootLayer(), meshPath);
    if (material.valid()) {
        const usd::ScenePath materialPath =
            root.appendChild(usd::Token("material")).appendChild(material.prim().name());
        const usd::Material copy = usd::Material::define(stage, materialPath);
        usd::copySpec(sourceLayer, strongestSpecPath(context, material.prim().path()), *stage.rootLayer(),
                      materialPath);
        // A binding copied with the mesh would still name the material's path in the source scene,
        // which the piece does not have. Binding to the copy replaces it, and also covers a mesh
        // that only inherited its material from an ancestor.
        const usd::MaterialBinding binding(stage.primAt(meshPath));
        (void)binding.apply();
        (void)binding.bind(copy);
    }
    stage.invalidate();
    return piece;
}

// Handles the prim itself, then the prototype it instances, then its children. `inherited` is the
// material found higher up; it matters when the walk enters a prototype, where looking up the
// bindings of ancestors no longer reaches the instance.
morvane::Result splitUsdPrim(SplitContext& context, const usd::Prim& prim, const usd::Matrix4d& parentWorld,
                             bool insidePrototype, const usd::Material& inherited) {
    if (context.tracker && context.tracker->isCancelled()) return morvane::Result::aborted();
    if (!prim.valid()) return morvane::Result::internalError("!Split: invalid prim");
    usd::Material material = inherited;
    if (auto bound = usd::MaterialBinding(prim).computeBoundMaterial(); bound && bound->valid()) material = *bound;
    const usd::Matrix4d world = primWorldTransform(prim, parentWorld);
    const morvane::Mat4 placement = toEngineMatrix(world);

    if (isType(prim, "Mesh")) {
        // Reported before the mesh is counted: of four meshes the first gives 0 and the third 0.5.
        // The check on the total avoids a division by zero.
        if (context.tracker && context.total > 0)
            context.tracker->setStageProgress(float(context.done) / float(context.total));
        ++context.done;
        SplitStage piece = makePiece(context, prim, material);
        // A mesh inside a prototype has no place in the scene by itself; the instance that led
        // here adds the placement once the recursion returns.
        if (!insidePrototype) piece.instanceTransforms.push_back(placement);
        morvane::logInfo("Split: Adding stage: {}", piece.name);
        context.pieces.push_back(std::move(piece));
    }

    // An instanceable prim without composition arcs is no instance: it is walked as an ordinary prim.
    auto prototype = prim.prototype();
    if (prototype && prototype->valid()) {
        const std::string key = prototype->path().text();
        auto known = context.prototypes.find(key);
        if (known == context.prototypes.end()) {
            // Must be recorded before the recursion below, because makePiece maps the paths of the
            // prototype's meshes through this entry.
            if (auto spec = referencedSpec(context, prim)) context.prototypeSpecs[key] = *spec;
            const size_t first = context.pieces.size();
            TRY(splitUsdPrim(context, *prototype, insidePrototype ? world : usd::Matrix4d::identity(), true, material));
            auto& list = context.prototypes[key];
            // Whatever was appended since `first` came from this prototype. If three pieces
            // existed and it holds two meshes, indices 3 and 4 are remembered, and the next
            // instance adds one placement to each. Indices are used because the vector may
            // reallocate as it grows.
            for (size_t j = first; j < context.pieces.size(); ++j) {
                list.push_back(j);
                context.pieces[j].instanceTransforms.push_back(placement);
            }
        } else {
            for (size_t j : known->second)
                context.pieces[j].instanceTransforms.push_back(placement);
        }
    }

    for (const usd::Prim& child : childrenOf(prim)) {
        const morvane::Result result = splitUsdPrim(context, child, world, insidePrototype, material);
        if (result.ok()) continue;
        // A cancelled walk must unwind completely, whereas another failure costs only that child's
        // subtree and its siblings are still visited.
        if (context.tracker && context.tracker->isCancelled()) return morvane::Result::aborted();
        morvane::logWarning("Split: bad child prim");
    }
    return {};
}

} // namespace

morvane::ResultOf<std::vector<SplitStage>> importUsdScene(std::shared_ptr<const usd::Stage> stage,
                                                          std::shared_ptr<ImportProgressTracker> tracker) {
    if (tracker) tracker->beginStage(ImportStage::Split);
    std::vector<SplitStage> pieces;
    // Flattening leaves a single root layer holding all composed opinions, which is what lets
    // specs be copied by path from one layer.
    SplitContext context{pieces, usd::Stage::openLayer(stage->flatten()), {}, {}, tracker.get()};
    stage.reset();
    const usd::Prim start =
        context.source->hasDefaultPrim() ? context.source->defaultPrim() : context.source->pseudoRoot();
    countSplitMeshes(start, context.total);
    TRY(splitUsdPrim(context, start, usd::Matrix4d::identity(), false, usd::Material()));
    if (pieces.empty()) return LocId("Error.NothingToImport");
    return pieces;
}

} // namespace meshio

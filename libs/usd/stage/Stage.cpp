/*
 * Opens, queries and edits a composed scene, keeping two things: the root layer, which takes the
 * edits, and a composer, which answers path lookups from that layer and what it brings in. Queries
 * ask the composer and return light handles made of a weak stage pointer and a path. Edits of
 * prims write specs to the root layer and then mark the composition stale, so the next lookup sees
 * them. Keep that order in new editing code: a lookup between the write and `invalidate` may still
 * answer from the old composition.
 */
#include "libs/usd/stage/Stage.h"

#include <fmt/format.h>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/stage/details/Access.h"
#include "libs/usd/stage/details/Composer.h"

namespace usd {

Result<std::shared_ptr<Stage>> Stage::open(const std::string& path, Reach reach) {
    const std::string resolved = resolveAssetPath(path, "");
    if (resolved.empty()) return Error{fmt::format("Cannot open the stage {}: no such regular file", path)};
    Result<std::shared_ptr<Layer>> layer = readLayerFile(resolved);
    // Set before the composer receives the layer, so that no arc is followed without the bound.
    if (!layer) return Error{layer.error()};
    // A format that converts the file may hand over a layer of another file, such as a package that it wrote.
    if (reach == Reach::FileFolder) (*layer)->setAssetBound(assetBoundOf((*layer)->identifier()));
    return openLayer(std::move(*layer));
}

std::shared_ptr<Stage> Stage::createInMemory(std::string identifier) {
    return openLayer(Layer::create(std::move(identifier)));
}

// `weak_from_this` needs a shared owner, which `make_shared` provides; handles from a stage that
// no `shared_ptr` owns would hold an empty stage pointer.
std::shared_ptr<Stage> Stage::openLayer(std::shared_ptr<Layer> rootLayer) {
    return std::make_shared<Stage>(std::move(rootLayer));
}

Stage::Stage(std::shared_ptr<Layer> rootLayer)
    : m_rootLayer(std::move(rootLayer)), m_composer(std::make_unique<details::Composer>(m_rootLayer)) {}

// Defined here because `unique_ptr` needs the complete `Composer` type to delete it, and the
// header only declares it.
Stage::~Stage() = default;

std::vector<std::shared_ptr<Layer>> Stage::usedLayers() const {
    return m_composer->usedLayers();
}

Prim Stage::pseudoRoot() const {
    return Prim(weak_from_this(), ScenePath::absoluteRoot());
}

// The handle keeps the path that was asked for, not the composed prim's own, so an instance proxy
// stays below its instance.
Prim Stage::primAt(const ScenePath& path) const {
    if (!m_composer->find(path).prim) return {};
    return Prim(weak_from_this(), path);
}

Prim Stage::defaultPrim() const {
    const Token name = m_rootLayer->defaultPrim();
    if (name.empty()) return {};
    const ScenePath path = ScenePath::absoluteRoot().appendChild(name);
    return path.empty() ? Prim{} : primAt(path);
}

void Stage::setDefaultPrim(const Prim& prim) {
    m_rootLayer->setDefaultPrim(prim.name());
}

void Stage::clearDefaultPrim() {
    m_rootLayer->pseudoRoot().clearField(fieldNames().defaultPrim);
}

namespace {

bool takes(const details::ComposedPrim& prim, const PrimPredicate& predicate) {
    return (!predicate.activeOnly || prim.active) && (!predicate.definedOnly || prim.defined) &&
           (!predicate.nonAbstractOnly || !prim.abstract);
}

// Appends the descendants of `prim` in pre-order. `path` is the place on the stage and can differ
// from `prim.path` under an instance, whose children come from the shared prototype: for an
// instance /World/Chair whose prototype has a child Leg, the entry is /World/Chair/Leg. Without
// `instanceProxies` the walk stops at the instance, which its caller has already listed.
void collect(const std::weak_ptr<const Stage>& stage, const details::ComposedPrim& prim, const ScenePath& path,
             const PrimPredicate& predicate, std::vector<Prim>& out) {
    const details::ComposedPrim* source = &prim;
    if (prim.instance) {
        if (!predicate.instanceProxies || !prim.prototype) return;
        source = prim.prototype;
    }
    for (const details::ComposedPrim* child : source->children) {
        // Skipping a child prunes its whole subtree, even descendants that would pass on their
        // own.
        if (!takes(*child, predicate)) continue;
        const ScenePath childPath = path.appendChild(child->path.nameToken());
        out.emplace_back(stage, childPath);
        collect(stage, *child, childPath, predicate, out);
    }
}

} // namespace

std::vector<Prim> Stage::traverse(PrimPredicate predicate) const {
    std::vector<Prim> result;
    collect(weak_from_this(), *m_composer->pseudoRoot(), ScenePath::absoluteRoot(), predicate, result);
    return result;
}

// `root` goes in untested by the predicate, which decides only about its descendants. A path that
// is not on the stage gives an empty list.
std::vector<Prim> Stage::traverseFrom(const Prim& root, PrimPredicate predicate) const {
    std::vector<Prim> result;
    const details::FoundPrim found = m_composer->find(root.path());
    if (!found.prim) return result;
    if (!root.isPseudoRoot()) result.push_back(root);
    // Everything below a proxy is a proxy too, so nothing further qualifies.
    if (found.proxy && !predicate.instanceProxies) return result;
    collect(weak_from_this(), *found.prim, root.path(), predicate, result);
    return result;
}

std::vector<Prim> Stage::prototypes() const {
    std::vector<Prim> result;
    for (const details::ComposedPrim* prototype : m_composer->prototypes())
        result.emplace_back(weak_from_this(), prototype->path);
    return result;
}

namespace {

/// A prim path that edits may create: absolute, not the root, and outside every instance and prototype.
bool isEditablePath(details::Composer& composer, const ScenePath& path) {
    if (path.empty() || !path.isAbsolute() || !path.isPrimPath() || path.isAbsoluteRoot()) return false;
    for (const ScenePath& prefix : path.prefixes()) {
        const details::FoundPrim found = composer.find(prefix);
        // Prefixes run from the root downwards, so once one is not composed, nothing deeper can be
        // an instance or prototype.
        if (!found.prim) break;
        if (found.proxy || found.prim->prototypeRoot || found.prim->inPrototype) return false;
        // The instance itself may be edited; only paths below it are refused.
        if (found.prim->instance && prefix != path) return false;
    }
    return true;
}

} // namespace

// Works from the outermost ancestor to the target. Take /A authored as "over" and /A/B as "def": B
// starts out undefined because of A. The first round turns A into "def" and invalidates, so the
// second finds B defined and leaves its specifier alone.
Prim Stage::definePrim(const ScenePath& path, Token typeName) {
    if (!isEditablePath(*m_composer, path)) return {};
    for (const ScenePath& prefix : path.prefixes()) {
        const bool isTarget = prefix == path;
        const details::FoundPrim found = m_composer->find(prefix);
        PrimSpec spec = m_rootLayer->prim(prefix);
        const bool defined = found.prim && found.prim->defined;
        if (!spec) {
            // When other layers already define the prim, an over is enough to hold the edit.
            spec = m_rootLayer->definePrim(prefix, defined ? Specifier::Over : Specifier::Def);
            if (!spec) return {};
        } else if (!defined) {
            spec.setSpecifier(Specifier::Def);
        }
        // An empty `typeName` keeps the composed type, and a type that already composes is not
        // authored again.
        if (isTarget && !typeName.empty() && (!found.prim || found.prim->typeName != typeName))
            spec.setTypeName(typeName);
        invalidate();
    }
    return primAt(path);
}

// An existing spec is left as it is, so a "def" or "class" keeps its specifier.
Prim Stage::overridePrim(const ScenePath& path) {
    if (!isEditablePath(*m_composer, path)) return {};
    if (!m_rootLayer->prim(path)) {
        if (!m_rootLayer->definePrim(path, Specifier::Over)) return {};
        invalidate();
    }
    return primAt(path);
}

Prim Stage::createClassPrim(const ScenePath& path) {
    if (!isEditablePath(*m_composer, path)) return {};
    if (!m_rootLayer->definePrim(path, Specifier::Class)) return {};
    invalidate();
    return primAt(path);
}

// Returns false when the root layer has no spec at the path, even if other layers supply the prim.
// After true, the prim may still compose from those.
bool Stage::removePrim(const ScenePath& path) {
    if (path.empty() || !path.isPrimPath() || path.isAbsoluteRoot() || !m_rootLayer->hasSpec(path)) return false;
    m_rootLayer->removeSpec(path);
    invalidate();
    return true;
}

Value Stage::metadata(Token key) const {
    const Value* value = m_rootLayer->field(ScenePath::absoluteRoot(), key);
    return value ? *value : Value{};
}

void Stage::setMetadata(Token key, Value value) {
    m_rootLayer->setField(ScenePath::absoluteRoot(), key, std::move(value));
    // These two fields choose and shift the sublayers, so they alone cause recomposition here;
    // `metadata` reads the layer directly and sees any other change at once.
    if (key == fieldNames().subLayers || key == fieldNames().subLayerOffsets) invalidate();
}

void Stage::clearMetadata(Token key) {
    m_rootLayer->clearField(ScenePath::absoluteRoot(), key);
    if (key == fieldNames().subLayers || key == fieldNames().subLayerOffsets) invalidate();
}

Status Stage::exportTo(const std::string& path) const {
    return exportTo(path, formatRegistry().writeContext());
}

Status Stage::exportTo(const std::string& path, const WriteContext& context) const {
    std::shared_ptr<const FileFormat> format = formatRegistry().findForPath(path);
    // A registered format may lack a writer, so finding one for the path is not enough.
    if (!format || !format->write) return Error{fmt::format("No file format writes {}", path)};
    return format->write(*this, path, context);
}

const std::vector<std::string>& Stage::diagnostics() const {
    return m_composer->diagnostics();
}

bool Stage::leftOutPastLimits() const {
    return m_composer->leftOutPastLimits();
}

const std::vector<LeftOutAsset>& Stage::leftOutAssets() const {
    return m_composer->leftOutAssets();
}

const details::ComposedPrim* Stage::composed(const ScenePath& path) const {
    return m_composer->find(path).prim;
}

void Stage::invalidate() const {
    m_composer->invalidate();
}

void Stage::useLayer(std::shared_ptr<Layer> layer) {
    m_composer->useLayer(std::move(layer));
}

std::uint64_t Stage::generation() const {
    // Forces any pending composition first, so the number returned already counts the latest
    // edits.
    m_composer->pseudoRoot();
    return m_composer->generation();
}

// Does not invalidate, even when it creates an over; that is left to the code making the edit.
// With `create` false, a null result can also mean that the root layer has no spec for a prim that
// is on the stage.
PrimSpec editSpec(const Prim& prim, bool create) {
    auto found = details::access(prim);
    if (!found) return {};
    const details::ComposedPrim& composed = *found->found.prim;
    if (found->found.proxy || composed.prototypeRoot || composed.inPrototype) return {};
    Layer& layer = *found->stage->rootLayer();
    if (prim.isPseudoRoot()) return layer.pseudoRoot();
    PrimSpec spec = layer.prim(prim.path());
    if (spec || !create) return spec;
    spec = layer.definePrim(prim.path(), Specifier::Over);
    return spec;
}

} // namespace usd

/*
 * Implements handles for a prim, its attributes and its relationships on a composed stage, where a
 * handle holds a weak stage pointer and a path, and a property adds its name. Reads go through
 * `access`, which finds the composed prim anew, then gather the layers' opinions strongest first.
 * A plain field takes the first answer, while list ops are folded from the weakest opinion up to
 * the strongest. Edits go to the spec that `editSpec` gives, and those that change composition end
 * with `invalidate()`. A dead stage or a vanished prim comes back as an `Error`, whereas an absent
 * value is an empty result.
 */
#include "libs/usd/stage/Prim.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/stage/Stage.h"
#include "libs/usd/stage/details/Access.h"
#include "libs/usd/stage/details/Composer.h"

namespace usd {

using details::Access;
using details::ComposedPrim;
using details::Opinion;

namespace {

/// Metadata fields that composition reads: an edit of one recomposes the stage.
bool changesComposition(Token key) {
    // Prim::setMetadata and Prim::clearMetadata consult this list. The arc and variant selection
    // editors do not, since they call `invalidate()` themselves. A field that composition starts
    // to read must be added here, or editing it through metadata would leave the composed prims
    // stale.
    const FieldNames& names = fieldNames();
    return key == names.specifier || key == names.typeName || key == names.active || key == names.instanceable ||
           key == names.references || key == names.payload || key == names.inheritPaths || key == names.specializes ||
           key == names.variantSetNames || key == names.variantSelection;
}

/// Fields that are no metadata: arcs, children and values.
bool isStructuralField(Token key) {
    // `allFields` leaves these out. The list differs from the one in `changesComposition`:
    // `active` and `instanceable` steer composition and still count as metadata, so they are
    // listed among a prim's fields.
    const FieldNames& names = fieldNames();
    return key == names.specifier || key == names.typeName || key == names.primChildren || key == names.properties ||
           key == names.variantSetChildren || key == names.variantChildren || key == names.references ||
           key == names.payload || key == names.inheritPaths || key == names.specializes ||
           key == names.variantSetNames || key == names.variantSelection || key == names.subLayers ||
           key == names.subLayerOffsets || key == names.defaultValue || key == names.timeSamples ||
           key == names.connectionPaths || key == names.targetPaths || key == names.custom || key == names.variability;
}

// Puts an item into one list of the op, chosen by whether the op is explicit and by the position.
// An explicit op has a single list, so both front positions mean its beginning and both back
// positions its end.
template <class T>
void insertAt(ListOp<T>& op, const T& item, ListPosition position) {
    std::vector<T>* list = nullptr;
    if (op.isExplicit)
        list = &op.explicitItems;
    else if (position == ListPosition::FrontOfPrepend || position == ListPosition::BackOfPrepend)
        list = &op.prependedItems;
    else
        list = &op.appendedItems;
    // Erasing first turns a repeated insert into a move: C put at the front of [A, B, C] gives [C,
    // A, B], with no second C. The iterators below are taken after the erase, which would have
    // invalidated earlier ones.
    std::erase(*list, item);
    const bool front = position == ListPosition::FrontOfPrepend || position == ListPosition::FrontOfAppend;
    list->insert(front ? list->begin() : list->end(), item);
}

/// A list op field composed across opinions into the explicit list that they make.
ListOp<Token> composeTokenListOps(const std::vector<Opinion>& found, Token key) {
    // The walk runs from the back of `found`, the weakest opinion, so that each stronger op edits
    // the list that the weaker ones left. The other direction would let weak layers overrule
    // strong ones.
    std::vector<Token> items;
    for (auto opinion = found.rbegin(); opinion != found.rend(); ++opinion)
        if (const Value* value = opinion->layer().field(opinion->specPath, key))
            if (const auto* op = value->get<ListOp<Token>>()) items = op->applied(std::move(items));
    return ListOp<Token>::makeExplicit(std::move(items));
}

/// The strongest opinion on a field; dictionaries merge key by key across opinions.
Value strongestField(const std::vector<Opinion>& found, Token key, bool anchorAssetPaths = false) {
    // Stays unset until a dictionary turns up, which tells "no dictionary yet" apart from "an
    // empty dictionary was authored".
    std::optional<Dictionary> merged;
    for (const Opinion& opinion : found) {
        const Value* value = opinion.layer().field(opinion.specPath, key);
        if (!value) continue;
        // Assets are resolved against the layer that authored them, so this must happen before
        // values from several layers are merged and their origin is lost.
        const Value resolved = details::withResolvedAssets(*value, opinion.layer(), anchorAssetPaths);
        if (const Dictionary* dictionary = resolved.get<Dictionary>()) {
            // The dictionary merged so far is the stronger side and goes first. With {a: 1} in the
            // strong layer and {a: 2, b: 3} in the weak one, the result is {a: 1, b: 3}.
            merged = merged ? details::mergeDictionaries(*merged, *dictionary) : *dictionary;
            continue;
        }
        // A weaker value that is no dictionary cannot be merged, so it ends the search, and
        // dictionaries weaker still are not reached.
        if (merged) break;
        // `apiSchemas` holds a list op, for which the strongest opinion alone would lose the
        // schemas that weaker layers add. All opinions are therefore folded, starting again from
        // the weakest.
        if (key == fieldNames().apiSchemas) return Value(composeTokenListOps(found, key));
        return resolved;
    }
    return merged ? Value(std::move(*merged)) : Value{};
}

// Collects the names of the non-structural fields over all opinions, then composes each name once
// through `strongestField`.
std::vector<Field> allFields(const std::vector<Opinion>& found, bool anchorAssetPaths) {
    std::set<Token> keys;
    for (const Opinion& opinion : found)
        for (const Field& field : opinion.layer().fields(opinion.specPath))
            if (!isStructuralField(field.name)) keys.insert(field.name);
    std::vector<Token> ordered(keys.begin(), keys.end());
    // The set serves to drop duplicates. The order that callers see comes from `dictionaryLess` on
    // the text, not from how tokens compare.
    std::ranges::sort(ordered, [](Token a, Token b) { return details::dictionaryLess(a.view(), b.view()); });
    std::vector<Field> result;
    for (Token key : ordered)
        if (Value value = strongestField(found, key, anchorAssetPaths); !value.empty())
            result.push_back({key, std::move(value)});
    return result;
}

// Shared error for a stage that is alive but has no prim at the path, for instance after an edit
// removed it.
Error expired(const ScenePath& path) {
    return Error{fmt::format("The prim {} is no longer valid on its stage", path.text())};
}

} // namespace

namespace details {

// Entry point of nearly every method here. It turns the weak stage pointer into a shared one and
// keeps it in the returned `Access`, so the stage outlives the work done with the found prim. The
// two failures, stage gone and prim gone, give different messages.
Result<Access> access(const Prim& prim) {
    std::shared_ptr<Stage> stage = prim.stage();
    if (!stage) return Error{fmt::format("The stage of {} no longer exists", prim.path().text())};
    FoundPrim found = stage->m_composer->find(prim.path());
    if (!found.prim) return expired(prim.path());
    return Access{std::move(stage), std::move(found)};
}

// Gives the prim's opinions strongest first, an order on which the callers rely. The root of a
// prototype yields none, so its metadata and property reads come back empty.
std::vector<Opinion> primOpinions(const Access& access) {
    if (access.found.prim->prototypeRoot) return {};
    return opinions(access.found.prim->index);
}

// Like `primOpinions`, but for one property. `SpecType::Unknown` means no filter; another type
// keeps just the specs of that type, so an attribute read passes over a relationship spec of the
// same name in some other layer.
std::vector<Opinion> propertyOpinions(const Access& access, Token name, SpecType type) {
    std::vector<Opinion> result;
    if (access.found.prim->prototypeRoot) return result;
    for (const Opinion& opinion : opinions(access.found.prim->index, name.view()))
        if (type == SpecType::Unknown || opinion.layer().specType(opinion.specPath) == type) result.push_back(opinion);
    return result;
}

// Translates a path authored in some layer into the stage's namespace. Say a spec at /Model/Geom
// authors ../Looks and its node maps /Model to /World/Car: the path becomes /Model/Looks, then
// /World/Car/Looks. An empty result means that the path has no counterpart on the stage.
ScenePath toStagePath(const Access& access, const Opinion& opinion, const ScenePath& authored) {
    // Variant selections are part of a spec's path but not of the scene's namespace, so they are
    // stripped before a relative path is anchored.
    const ScenePath anchor = details::withoutVariants(opinion.specPath.primPath());
    const ScenePath absolute = authored.makeAbsolute(anchor);
    if (absolute.empty()) return {};
    const ScenePath mapped = mapThrough(opinion.node->mapToRoot, absolute);
    if (mapped.empty()) return {};
    // An instance proxy shares the prototype's composed prim, so paths found through it are moved
    // back under the instance from which the caller came.
    return access.found.proxy ? access.found.toProxy(mapped) : mapped;
}

// Folds a path list op, such as targets or connections, from the weakest opinion to the strongest
// and returns the final list in stage paths.
std::vector<ScenePath> composePaths(const Access& access, const std::vector<Opinion>& found, Token key) {
    std::vector<ScenePath> items;
    for (auto opinion = found.rbegin(); opinion != found.rend(); ++opinion) {
        const Value* value = opinion->layer().field(opinion->specPath, key);
        const auto* authored = value ? value->get<ListOp<ScenePath>>() : nullptr;
        if (!authored) continue;
        // Works on a copy, because the op belongs to the layer and has to keep its authored paths.
        ListOp<ScenePath> op = *authored;
        // Paths are mapped before the op is applied, since two layers may name the same prim
        // differently. Only in the shared stage namespace can a strong op match an item that a
        // weak one added. Returning false marks a path that does not map and drops it.
        op.editItems([&](ScenePath& path) {
            path = toStagePath(access, *opinion, path);
            return !path.empty();
        });
        items = op.applied(std::move(items));
    }
    return items;
}

// Returns a copy of the value in which asset paths carry their resolved location, worked out
// relative to the layer that authored them. With `anchorAuthored` the authored text of single
// paths is rewritten too, so that it still makes sense away from that layer.
Value withResolvedAssets(const Value& value, const Layer& layer, bool anchorAuthored) {
    auto fix = [&](const AssetPath& path) {
        AssetPath result = path;
        // An empty path names no asset, and anchoring it could turn it into something that looks
        // like one.
        if (path.authored.empty()) return result;
        // A path outside the layer's bound resolves to nothing, and an anchored copy, which another stage could
        // resolve, leaves it out.
        if (!liesWithin(anchorAssetPath(path.authored, layer.identifier()), layer.assetBound()))
            return anchorAuthored ? AssetPath{} : AssetPath{.authored = path.authored};
        result.resolved = resolveAssetPath(path.authored, layer.identifier());
        // An anonymous layer has no location to anchor to, so its authored text stays as written.
        if (anchorAuthored && !layer.isAnonymous())
            result.authored = anchorAssetPath(path.authored, layer.identifier());
        return result;
    };
    if (const AssetPath* single = value.get<AssetPath>()) return Value(fix(*single));
    if (const Dictionary* dictionary = value.get<Dictionary>()) {
        Dictionary fixed;
        // Recursion reaches asset paths in nested dictionaries and in arrays inside them. Keys are
        // kept.
        for (const auto& [key, item] : *dictionary)
            fixed.emplace(key, withResolvedAssets(item, layer, anchorAuthored));
        return Value(std::move(fixed));
    }
    if (auto array = value.getArray<AssetPath>()) {
        // Arrays keep their authored text, anchored or not, as the reference library flattens them.
        std::vector<AssetPath> fixed;
        fixed.reserve(array->size());
        for (const AssetPath& path : *array) {
            AssetPath resolved = path;
            if (!path.authored.empty())
                resolved.resolved = resolveAssetPathWithin(path.authored, layer.identifier(), layer.assetBound());
            fixed.push_back(std::move(resolved));
        }
        return Value::array(std::move(fixed));
    }
    // Other types hold no asset paths and pass through unchanged.
    return value;
}

} // namespace details

using details::access;

// Makes the same two checks as `access`, but answers with a bool. The result describes this
// moment: a later edit of the stage can change it.
bool Prim::valid() const {
    std::shared_ptr<Stage> owner = stage();
    return owner && owner->m_composer->find(m_path).prim;
}

// Gives null once the stage is destroyed. The handle stores a pointer to a const stage, and the
// cast lets the const methods of a handle edit it; they are const because the handle itself does
// not change.
std::shared_ptr<Stage> Prim::stage() const {
    return std::const_pointer_cast<Stage>(m_stage.lock());
}

Result<Token> Prim::typeName() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    return found->found.prim->typeName;
}

Result<Specifier> Prim::specifier() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    return found->found.prim->specifier;
}

// Generates one flag getter per use. The expression can name `prim`, the composed prim, and
// `found`, the whole lookup. `prim` is marked as maybe unused because `isInstanceProxy` reads
// `found` alone: being a proxy depends on the path that was looked up, not on the composed prim
// that instances share.
#define USD_PRIM_FLAG(method, expression)                               \
    Result<bool> Prim::method() const {                                 \
        auto found = access(*this);                                     \
        if (!found) return Error{found.error()};                        \
        [[maybe_unused]] const ComposedPrim& prim = *found->found.prim; \
        return static_cast<bool>(expression);                           \
    }
USD_PRIM_FLAG(isActive, prim.active)
USD_PRIM_FLAG(isDefined, prim.defined)
USD_PRIM_FLAG(isAbstract, prim.abstract)
USD_PRIM_FLAG(isInstance, prim.instance)
USD_PRIM_FLAG(isInstanceProxy, found->found.proxy)
USD_PRIM_FLAG(isPrototype, prim.prototypeRoot)
USD_PRIM_FLAG(isInPrototype, prim.prototypeRoot || prim.inPrototype)
#undef USD_PRIM_FLAG

Result<Prim> Prim::prototype() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    const ComposedPrim& prim = *found->found.prim;
    // Asking a prim that is no instance is no error; the answer is an empty handle.
    if (!prim.instance || !prim.prototype) return Prim{};
    return Prim(m_stage, prim.prototype->path);
}

Result<Prim> Prim::parent() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    // The pseudo-root and the root of a prototype both end the upward walk with an empty handle,
    // so a loop over parents can stop on an invalid prim.
    if (m_path.isAbsoluteRoot() || found->found.prim->prototypeRoot) return Prim{};
    // Built from the handle's own path and not from the composed prim's, so the parent of an
    // instance proxy stays under its instance.
    return Prim(m_stage, m_path.parent());
}

namespace {

// Each flag of the predicate switches one test on; with all three off, every prim passes.
bool takes(const ComposedPrim& prim, const PrimPredicate& predicate) {
    return (!predicate.activeOnly || prim.active) && (!predicate.definedOnly || prim.defined) &&
           (!predicate.nonAbstractOnly || !prim.abstract);
}

} // namespace

// Lists the composed children that pass the predicate, in composed order. Below an instance they
// exist only in the prototype, so they are shown when the predicate asks for instance proxies and
// the list is empty otherwise.
Result<std::vector<Prim>> Prim::children(PrimPredicate predicate) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    const ComposedPrim* prim = found->found.prim;
    const bool proxy = found->found.proxy;
    if (proxy && !predicate.instanceProxies) return std::vector<Prim>{};
    const ComposedPrim* source = prim;
    if (prim->instance) {
        if (!predicate.instanceProxies || !prim->prototype) return std::vector<Prim>{};
        // Children are read from the prototype but named under this handle's path. If /World/CarA
        // is an instance and its prototype has a child Wheel, the result is /World/CarA/Wheel.
        source = prim->prototype;
    }
    std::vector<Prim> result;
    for (const ComposedPrim* child : source->children)
        if (takes(*child, predicate)) result.emplace_back(m_stage, m_path.appendChild(child->path.nameToken()));
    return result;
}

// Looks a child up by name with no predicate, so inactive or abstract children are found too. A
// name that makes no path and a child that does not exist both give an empty handle, not an error.
Result<Prim> Prim::child(std::string_view name) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    const ScenePath path = m_path.appendChild(name);
    if (path.empty()) return Prim{};
    Prim child(m_stage, path);
    return child.valid() ? child : Prim{};
}

Result<Value> Prim::metadata(Token key) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    // The pseudo-root's metadata belongs to the stage, so reads and edits of it are handed over
    // there.
    if (m_path.isAbsoluteRoot()) return found->stage->metadata(key);
    return strongestField(details::primOpinions(*found), key);
}

Result<bool> Prim::hasAuthoredMetadata(Token key) const {
    auto value = metadata(key);
    if (!value) return Error{value.error()};
    return !value->empty();
}

// Writes the field into the edit spec, which is made if needed, and recomposes only when the key
// matters to composition and the value differs from the spec's own.
Status Prim::setMetadata(Token key, Value value) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    if (m_path.isAbsoluteRoot()) {
        found->stage->setMetadata(key, std::move(value));
        return {};
    }
    PrimSpec spec = editSpec(*this);
    if (!spec) return Error{fmt::format("Cannot edit {}: it lies inside an instance or a prototype", m_path.text())};
    const Value* old = spec.field(key);
    // The comparison has to come before `setField`: after it, `value` has been moved from and
    // `old` may point at replaced storage.
    const bool changed = !old || !(*old == value);
    spec.setField(key, std::move(value));
    if (changed && changesComposition(key)) found->stage->invalidate();
    return {};
}

// Removes the edit spec's own opinion. Opinions in other layers stay and may show through
// afterwards.
Status Prim::clearMetadata(Token key) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    if (m_path.isAbsoluteRoot()) {
        found->stage->clearMetadata(key);
        return {};
    }
    // Passing false avoids making a spec just to clear a field in it. No spec, or no such field,
    // already is the wanted state and counts as success.
    PrimSpec spec = editSpec(*this, false);
    if (!spec || !spec.hasField(key)) return {};
    spec.clearField(key);
    if (changesComposition(key)) found->stage->invalidate();
    return {};
}

Result<std::vector<Field>> Prim::allMetadata(bool anchorAssetPaths) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    return allFields(details::primOpinions(*found), anchorAssetPaths);
}

// An unset kind and one authored with another type both read as an empty token.
Result<Token> Prim::kind() const {
    auto value = metadata(fieldNames().kind);
    if (!value) return Error{value.error()};
    const Token* kind = value->get<Token>();
    return kind ? *kind : Token{};
}

Status Prim::setKind(Token kind) const {
    return setMetadata(fieldNames().kind, kind);
}

Result<std::string> Prim::displayName() const {
    auto value = metadata(fieldNames().displayName);
    if (!value) return Error{value.error()};
    const std::string* name = value->get<std::string>();
    return name ? *name : std::string{};
}

Status Prim::setDisplayName(std::string name) const {
    return setMetadata(fieldNames().displayName, std::move(name));
}
Status Prim::setActive(bool active) const {
    return setMetadata(fieldNames().active, active);
}
Status Prim::setInstanceable(bool instanceable) const {
    return setMetadata(fieldNames().instanceable, instanceable);
}

// Folds the schema list ops weakest first, so a strong layer can add to, reorder or replace what
// weaker ones apply.
Result<std::vector<Token>> Prim::appliedSchemas() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    std::vector<Token> items;
    const auto opinions = details::primOpinions(*found);
    for (auto opinion = opinions.rbegin(); opinion != opinions.rend(); ++opinion)
        if (const Value* value = opinion->layer().field(opinion->specPath, fieldNames().apiSchemas))
            if (const auto* op = value->get<ListOp<Token>>()) items = op->applied(std::move(items));
    return items;
}

Result<bool> Prim::hasApiSchema(Token schema) const {
    auto schemas = appliedSchemas();
    if (!schemas) return Error{schemas.error()};
    return std::ranges::find(*schemas, schema) != schemas->end();
}

// Does nothing when the composed list already holds the schema, whichever layer applied it, so
// repeated calls add no further opinions.
Status Prim::applyApiSchema(Token schema) const {
    auto has = hasApiSchema(schema);
    if (!has) return Error{has.error()};
    if (*has) return {};
    PrimSpec spec = editSpec(*this);
    if (!spec) return Error{fmt::format("Cannot edit {}: it lies inside an instance or a prototype", m_path.text())};
    // Starts from the edit spec's own op and not from the composed list. Writing the composed list
    // back would copy the schemas of other layers into this one.
    ListOp<Token> op = spec.apiSchemas();
    insertAt(op, schema, ListPosition::BackOfPrepend);
    spec.setApiSchemas(std::move(op));
    return {};
}

// Union of the property names over the prim's opinions, sorted by `dictionaryLess`. Attributes and
// relationships are mixed here; `attributes` and `relationships` split them by `propertyType`.
Result<std::vector<Token>> Prim::propertyNames() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    std::set<Token> names;
    for (const Opinion& opinion : details::primOpinions(*found)) {
        PrimSpec spec = opinion.layer().prim(opinion.specPath);
        if (spec)
            for (Token name : spec.propertyNames())
                names.insert(name);
    }
    std::vector<Token> ordered(names.begin(), names.end());
    std::ranges::sort(ordered, [](Token a, Token b) { return details::dictionaryLess(a.view(), b.view()); });
    return ordered;
}

namespace {

/// The kind of spec that the strongest opinion on a property has.
SpecType propertyType(const Access& found, Token name) {
    // Opinions come strongest first, so the first spec that is an attribute or a relationship
    // decides, and a conflicting weaker spec has no say.
    for (const Opinion& opinion : details::propertyOpinions(found, name, SpecType::Unknown)) {
        const SpecType type = opinion.layer().specType(opinion.specPath);
        if (type == SpecType::Attribute || type == SpecType::Relationship) return type;
    }
    return SpecType::Unknown;
}

} // namespace

// A name goes by its strongest spec. If one layer makes it an attribute and a weaker one a
// relationship, it is listed here and not in `relationships`.
Result<std::vector<Attribute>> Prim::attributes() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    auto names = propertyNames();
    std::vector<Attribute> result;
    for (Token name : *names)
        if (propertyType(*found, name) == SpecType::Attribute) result.emplace_back(*this, name);
    return result;
}

Result<std::vector<Relationship>> Prim::relationships() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    auto names = propertyNames();
    std::vector<Relationship> result;
    for (Token name : *names)
        if (propertyType(*found, name) == SpecType::Relationship) result.emplace_back(*this, name);
    return result;
}

// Makes a handle without looking at the stage, so the property need not exist. Attribute::valid()
// tells whether it does.
Attribute Prim::attribute(std::string_view name) const {
    return Attribute(*this, Token(name));
}
Relationship Prim::relationship(std::string_view name) const {
    return Relationship(*this, Token(name));
}

Result<bool> Prim::hasAttribute(std::string_view name) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    return propertyType(*found, Token(name)) == SpecType::Attribute;
}

Result<bool> Prim::hasRelationship(std::string_view name) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    return propertyType(*found, Token(name)) == SpecType::Relationship;
}

// Defines the attribute in the edit spec. A relationship of that name is refused, since one name
// cannot serve as both, while an existing attribute is let through to `defineAttribute`.
Result<Attribute> Prim::createAttribute(std::string_view name, ValueTypeName type, bool custom,
                                        Variability variability) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    if (propertyType(*found, Token(name)) == SpecType::Relationship)
        return Error{fmt::format("{} already has a relationship named {}", m_path.text(), name)};
    PrimSpec spec = editSpec(*this);
    if (!spec) return Error{fmt::format("Cannot edit {}: it lies inside an instance or a prototype", m_path.text())};
    AttributeSpec attribute = spec.defineAttribute(name, type, variability, custom);
    if (!attribute) return Error{fmt::format("Cannot make an attribute named {} on {}", name, m_path.text())};
    return Attribute(*this, Token(name));
}

// Mirror of `createAttribute`: here an existing attribute blocks the name and an existing
// relationship does not.
Result<Relationship> Prim::createRelationship(std::string_view name, bool custom) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    if (propertyType(*found, Token(name)) == SpecType::Attribute)
        return Error{fmt::format("{} already has an attribute named {}", m_path.text(), name)};
    PrimSpec spec = editSpec(*this);
    if (!spec) return Error{fmt::format("Cannot edit {}: it lies inside an instance or a prototype", m_path.text())};
    RelationshipSpec relationship = spec.defineRelationship(name, custom);
    if (!relationship) return Error{fmt::format("Cannot make a relationship named {} on {}", name, m_path.text())};
    // Relationships are uniform: they have no time samples.
    relationship.setVariability(Variability::Uniform);
    return Relationship(*this, Token(name));
}

// Drops the property from the edit spec only. Where another layer also defines it, the property
// remains on the stage with that layer's opinions. Success is reported even when there was nothing
// to remove.
Status Prim::removeProperty(std::string_view name) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    PrimSpec spec = editSpec(*this, false);
    if (spec) spec.removeProperty(name);
    return {};
}

namespace {

// Common path of the four arc editors. `read` fetches the edit spec's own list op, `insertAt`
// places the item, and `write` stores the op again, so opinions of other layers are not copied.
template <class T, class Read, class Write>
Status editArcList(const Prim& prim, const T& item, ListPosition position, Read read, Write write) {
    auto found = access(prim);
    if (!found) return Error{found.error()};
    PrimSpec spec = editSpec(prim);
    if (!spec)
        return Error{fmt::format("Cannot edit {}: it lies inside an instance or a prototype", prim.path().text())};
    auto op = read(spec);
    insertAt(op, item, position);
    write(spec, std::move(op));
    // Must follow the write, so that composition starts from the new arcs. It runs even if the
    // item was already in place.
    found->stage->invalidate();
    return {};
}

} // namespace

Status Prim::addReference(const Reference& reference, ListPosition position) const {
    return editArcList(
        *this, reference, position, [](const PrimSpec& spec) { return spec.references(); },
        [](const PrimSpec& spec, ListOp<Reference> op) { spec.setReferences(std::move(op)); });
}

Status Prim::addPayload(const Payload& payload, ListPosition position) const {
    return editArcList(
        *this, payload, position, [](const PrimSpec& spec) { return spec.payloads(); },
        [](const PrimSpec& spec, ListOp<Payload> op) { spec.setPayloads(std::move(op)); });
}

Status Prim::addInherit(const ScenePath& path, ListPosition position) const {
    return editArcList(
        *this, path, position, [](const PrimSpec& spec) { return spec.inherits(); },
        [](const PrimSpec& spec, ListOp<ScenePath> op) { spec.setInherits(std::move(op)); });
}

Status Prim::addSpecialize(const ScenePath& path, ListPosition position) const {
    return editArcList(
        *this, path, position, [](const PrimSpec& spec) { return spec.specializes(); },
        [](const PrimSpec& spec, ListOp<ScenePath> op) { spec.setSpecializes(std::move(op)); });
}

// Folds the name lists of the prim's specs weakest first, so the strongest list op has the last
// word on membership and order.
Result<std::vector<std::string>> Prim::variantSetNames() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    std::vector<std::string> names;
    const auto opinions = details::primOpinions(*found);
    for (auto opinion = opinions.rbegin(); opinion != opinions.rend(); ++opinion)
        if (PrimSpec spec = opinion->layer().prim(opinion->specPath))
            names = spec.variantSetNames().applied(std::move(names));
    return names;
}

Result<VariantSelectionMap> Prim::variantSelections() const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    VariantSelectionMap selections;
    // Strongest opinions come first and `emplace` keeps an existing entry, so the strongest
    // selection per set wins. A strong {color: red} over a weak {color: blue, size: big} gives
    // {color: red, size: big}.
    for (const Opinion& opinion : details::primOpinions(*found))
        if (PrimSpec spec = opinion.layer().prim(opinion.specPath))
            for (const auto& [set, variant] : spec.variantSelections())
                selections.emplace(set, variant);
    return selections;
}

Status Prim::setVariantSelection(const std::string& set, const std::string& variant) const {
    auto found = access(*this);
    if (!found) return Error{found.error()};
    PrimSpec spec = editSpec(*this);
    if (!spec) return Error{fmt::format("Cannot edit {}: it lies inside an instance or a prototype", m_path.text())};
    spec.setVariantSelection(set, variant);
    // A selection decides which variant's opinions take part, so the prims have to be composed
    // again.
    found->stage->invalidate();
    return {};
}

// Properties.

std::string Property::baseName() const {
    // The last colon splits the name: "primvars:st:indices" has the base name "indices" and, in
    // `nameSpace`, the namespace "primvars:st". A name without a colon is all base name, with an
    // empty namespace.
    const std::string& name = m_name.str();
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string Property::nameSpace() const {
    const std::string& name = m_name.str();
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? std::string{} : name.substr(0, colon);
}

Result<bool> Property::isAuthored() const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    return !details::propertyOpinions(*found, m_name, SpecType::Unknown).empty();
}

// The specs that contribute to the property, strongest first. Attribute and relationship specs are
// both included if layers disagree on the kind.
Result<std::vector<PropertySpec>> Property::propertyStack() const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    std::vector<PropertySpec> stack;
    for (const Opinion& opinion : details::propertyOpinions(*found, m_name, SpecType::Unknown))
        stack.emplace_back(opinion.entry->layer.get(), opinion.specPath);
    return stack;
}

// The strongest authored bool decides, and a property on which no layer says anything is not
// custom.
Result<bool> Property::isCustom() const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    for (const Opinion& opinion : details::propertyOpinions(*found, m_name, SpecType::Unknown))
        if (const Value* value = opinion.layer().field(opinion.specPath, fieldNames().custom))
            if (const bool* custom = value->get<bool>()) return *custom;
    return false;
}

Result<Value> Property::metadata(Token key) const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    return strongestField(details::propertyOpinions(*found, m_name, SpecType::Unknown), key);
}

namespace {

/// The root layer's spec of a property, made from the composed one when `create` is set and it has none.
Spec editPropertySpec(const Property& property, bool create) {
    // With `create` unset this yields nothing when the prim has no edit spec, so the clearing
    // methods leave the layer as it was.
    PrimSpec prim = editSpec(property.prim(), create);
    if (!prim) return {};
    const ScenePath path = prim.path().appendProperty(property.name());
    Layer& layer = *prim.layer();
    if (layer.hasSpec(path) || !create) return layer.hasSpec(path) ? Spec(&layer, path) : Spec{};
    auto found = access(property.prim());
    if (!found) return {};
    const auto opinions = details::propertyOpinions(*found, property.name(), SpecType::Unknown);
    // A property that no layer defines has neither kind nor type to copy, so it cannot be edited
    // into being. It has to come from `createAttribute` or `createRelationship`.
    if (opinions.empty()) return {};
    const Opinion& strongest = opinions.front();
    const SpecType type = strongest.layer().specType(strongest.specPath);
    if (type == SpecType::Relationship)
        return prim.defineRelationship(property.name().view(),
                                       PropertySpec(strongest.entry->layer.get(), strongest.specPath).custom());
    AttributeSpec source(strongest.entry->layer.get(), strongest.specPath);
    std::optional<ValueTypeName> typeName;
    // A strong spec may override a value without repeating the type, so the search goes down to
    // the first spec that states one.
    for (const Opinion& opinion : opinions)
        if ((typeName = AttributeSpec(opinion.entry->layer.get(), opinion.specPath).typeName())) break;
    if (!typeName) return {};
    // Carries over just the type, variability and custom flag. No value is copied, so the weaker
    // value still shows until the caller sets one.
    return prim.defineAttribute(property.name().view(), *typeName, source.variability(), source.custom());
}

} // namespace

// Fails for a property that exists nowhere on the stage. No `invalidate()` is needed, because
// property reads fetch their fields from the layers on each call.
Status Property::setMetadata(Token key, Value value) const {
    Spec spec = editPropertySpec(*this, true);
    if (!spec) return Error{fmt::format("Cannot edit {}", path().text())};
    spec.setField(key, std::move(value));
    return {};
}

Status Property::clearMetadata(Token key) const {
    Spec spec = editPropertySpec(*this, false);
    if (spec) spec.clearField(key);
    return {};
}

Result<std::vector<Field>> Property::allMetadata(bool anchorAssetPaths) const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    return allFields(details::propertyOpinions(*found, m_name, SpecType::Unknown), anchorAssetPaths);
}

bool Attribute::valid() const {
    auto found = access(m_prim);
    return found && propertyType(*found, m_name) == SpecType::Attribute;
}

// Skips specs that state no type and takes the strongest that does. A relationship or a missing
// property ends in the error.
Result<ValueTypeName> Attribute::typeName() const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    for (const Opinion& opinion : details::propertyOpinions(*found, m_name, SpecType::Attribute))
        if (auto type = AttributeSpec(opinion.entry->layer.get(), opinion.specPath).typeName()) return *type;
    return Error{fmt::format("{} has no attribute type", path().text())};
}

// Attributes vary over time unless an opinion says otherwise, hence the fallback.
Result<Variability> Attribute::variability() const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    for (const Opinion& opinion : details::propertyOpinions(*found, m_name, SpecType::Attribute))
        if (const Value* value = opinion.layer().field(opinion.specPath, fieldNames().variability))
            if (const Variability* variability = value->get<Variability>()) return *variability;
    return Variability::Varying;
}

// Reads the default value only; time samples have their own method.
Result<Value> Attribute::get() const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    for (const Opinion& opinion : details::propertyOpinions(*found, m_name, SpecType::Attribute))
        if (const Value* value = opinion.layer().field(opinion.specPath, fieldNames().defaultValue)) {
            // A block hides every weaker value: the search stops here and the attribute reads as
            // having none, instead of falling through to the next layer.
            if (value->isBlock()) return Value{};
            return details::withResolvedAssets(*value, opinion.layer(), false);
        }
    return Value{};
}

Result<bool> Attribute::hasValue() const {
    auto value = get();
    if (!value) return Error{value.error()};
    return !value->empty();
}

Result<bool> Attribute::hasAuthoredValue() const {
    return hasValue();
}

// Takes the samples of the strongest layer that has some; samples of different layers are not
// merged, and an empty map counts as no opinion.
Result<TimeSamples> Attribute::timeSamples() const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    for (const Opinion& opinion : details::propertyOpinions(*found, m_name, SpecType::Attribute)) {
        const Value* value = opinion.layer().field(opinion.specPath, fieldNames().timeSamples);
        const TimeSamples* samples = value ? value->get<TimeSamples>() : nullptr;
        if (!samples || samples->empty()) continue;
        const LayerOffset offset = opinion.offset();
        TimeSamples mapped;
        // Sample times are in the authoring layer's time and are mapped to stage time. With offset
        // 10 and scale 2, a sample at 5 lands at 10 + 2 * 5 = 20.
        for (const auto& [time, sample] : *samples)
            mapped.emplace(offset.offset + offset.scale * time,
                           details::withResolvedAssets(sample, opinion.layer(), false));
        return mapped;
    }
    return TimeSamples{};
}

// The check on `valid()` comes first, because `editPropertySpec` would also hand out a
// relationship's spec, where a default value does not belong.
Status Attribute::set(Value value) const {
    if (!valid()) return Error{fmt::format("{} is no attribute", path().text())};
    Spec spec = editPropertySpec(*this, true);
    if (!spec) return Error{fmt::format("Cannot edit {}", path().text())};
    spec.setField(fieldNames().defaultValue, std::move(value));
    return {};
}

// Removes both the default and the time samples from the edit spec, which itself stays. Values
// from weaker layers then show again; to hide them, a block has to be set.
Status Attribute::clear() const {
    Spec spec = editPropertySpec(*this, false);
    if (spec) {
        spec.clearField(fieldNames().defaultValue);
        spec.clearField(fieldNames().timeSamples);
    }
    return {};
}

Result<std::vector<ScenePath>> Attribute::connections() const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    return details::composePaths(*found, details::propertyOpinions(*found, m_name, SpecType::Attribute),
                                 fieldNames().connectionPaths);
}

namespace {

// Shared by connections and targets. `Handle` is the concrete class, so `valid()` also checks that
// the property is of the right kind.
template <class Handle>
Status editPathList(const Handle& property, Token key, const std::function<void(ListOp<ScenePath>&)>& edit) {
    if (!property.valid()) return Error{fmt::format("{} does not exist", property.path().text())};
    Spec spec = editPropertySpec(property, true);
    if (!spec) return Error{fmt::format("Cannot edit {}", property.path().text())};
    // Begins with the list op that this spec holds, or an empty one if the field is unset. A fresh
    // spec thus adds to the weaker lists instead of replacing them.
    ListOp<ScenePath> op = spec.template fieldAs<ListOp<ScenePath>>(key).value_or(ListOp<ScenePath>{});
    edit(op);
    spec.setField(key, std::move(op));
    return {};
}

} // namespace

// An explicit op replaces what weaker layers connect, so the given paths are the whole list, and
// an empty vector means no connections at all.
Status Attribute::setConnections(const std::vector<ScenePath>& paths) const {
    return editPathList(*this, fieldNames().connectionPaths,
                        [&](ListOp<ScenePath>& op) { op = ListOp<ScenePath>::makeExplicit(paths); });
}

Status Attribute::addConnection(const ScenePath& path, ListPosition position) const {
    return editPathList(*this, fieldNames().connectionPaths,
                        [&](ListOp<ScenePath>& op) { insertAt(op, path, position); });
}

// Removes this spec's opinion, after which the connections of weaker layers take effect again.
// That differs from `setConnections({})`, which hides them.
Status Attribute::clearConnections() const {
    Spec spec = editPropertySpec(*this, false);
    if (spec) spec.clearField(fieldNames().connectionPaths);
    return {};
}

// Reads an empty token when nothing is authored; no default interpolation is filled in.
Result<Token> Attribute::interpolation() const {
    auto value = metadata(fieldNames().interpolation);
    if (!value) return Error{value.error()};
    const Token* token = value->get<Token>();
    return token ? *token : Token{};
}

Status Attribute::setInterpolation(Token interpolation) const {
    return setMetadata(fieldNames().interpolation, interpolation);
}

bool Relationship::valid() const {
    auto found = access(m_prim);
    return found && propertyType(*found, m_name) == SpecType::Relationship;
}

// Targets are returned as stage paths. Those that have no counterpart on the stage are left out,
// so the list can be shorter than what was authored.
Result<std::vector<ScenePath>> Relationship::targets() const {
    auto found = access(m_prim);
    if (!found) return Error{found.error()};
    return details::composePaths(*found, details::propertyOpinions(*found, m_name, SpecType::Relationship),
                                 fieldNames().targetPaths);
}

Status Relationship::setTargets(const std::vector<ScenePath>& targets) const {
    return editPathList(*this, fieldNames().targetPaths,
                        [&](ListOp<ScenePath>& op) { op = ListOp<ScenePath>::makeExplicit(targets); });
}

Status Relationship::addTarget(const ScenePath& target, ListPosition position) const {
    return editPathList(*this, fieldNames().targetPaths,
                        [&](ListOp<ScenePath>& op) { insertAt(op, target, position); });
}

// The two modes differ in what weaker layers can still do. Removing the spec lets their targets
// show again, while the default path writes an explicit empty list that hides them. The latter
// needs an existing relationship and may make a spec for it.
Status Relationship::clearTargets(bool removeSpec) const {
    if (removeSpec) {
        PrimSpec prim = editSpec(m_prim, false);
        if (prim) prim.removeProperty(m_name.view());
        return {};
    }
    return setTargets({});
}

} // namespace usd

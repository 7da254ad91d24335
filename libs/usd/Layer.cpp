/*
 * Keeps scene description as a flat map from path to typed spec, where a spec is a short vector of
 * named fields. The spec classes are light handles, a layer pointer plus a path, which look the
 * spec up again when used, so a handle turns null once its spec is removed. The hierarchy is held
 * twice: in the paths themselves and in name lists stored as fields of the parent. The define
 * methods make the spec and then list it, while Layer::createSpec makes the spec alone, so its
 * caller must write the list. Reads of a missing spec or field give null or an empty value, and
 * writes to a missing spec are dropped.
 */
#include "libs/usd/Layer.h"

#include <algorithm>

namespace usd {
namespace {

// A single shared empty vector, so that the fields() methods can return a reference even when
// there is no spec to refer to.
const std::vector<Field>& noFields() {
    static const std::vector<Field> none;
    return none;
}

// Returns a copy, so callers can edit the list and write it back without holding a pointer into
// the layer. A missing spec, a missing field and a value of another type all read as an empty
// list.
std::vector<Token> tokenList(const Layer& layer, const ScenePath& path, Token field) {
    const Value* value = layer.field(path, field);
    const auto* tokens = value ? value->get<std::vector<Token>>() : nullptr;
    return tokens ? *tokens : std::vector<Token>{};
}

// Appends at the end, which makes the order of definition the order of children. A name already
// listed is left where it is, so the list gains no duplicates.
void addToList(Layer& layer, const ScenePath& path, Token field, Token name) {
    std::vector<Token> names = tokenList(layer, path, field);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
        layer.setField(path, field, Value(std::move(names)));
    }
}

void removeFromList(Layer& layer, const ScenePath& path, Token field, Token name) {
    std::vector<Token> names = tokenList(layer, path, field);
    // Writes back only when something was erased. A list that loses its last name stays as an
    // empty list field rather than being cleared.
    if (std::erase(names, name) > 0) layer.setField(path, field, Value(std::move(names)));
}

/// The field of a parent that lists a spec of this type, and the name under which it is listed.
std::optional<std::pair<Token, Token>> childListing(const ScenePath& path, SpecType type) {
    const FieldNames& names = fieldNames();
    switch (type) {
        case SpecType::Prim: return std::pair{names.primChildren, path.nameToken()};
        case SpecType::Attribute:
        case SpecType::Relationship: return std::pair{names.properties, path.nameToken()};
        // For "/A{set=x}" the two halves of the selection are "set" and "x": a set is listed by
        // the first half, a variant by the second.
        case SpecType::VariantSet: return std::pair{names.variantSetChildren, Token(path.variantSelection().first)};
        case SpecType::Variant: return std::pair{names.variantChildren, Token(path.variantSelection().second)};
        // Connections, relationship targets and the remaining types are in no parent's name list,
        // so removeSpec has nothing to tidy for them.
        default: return std::nullopt;
    }
}

/// Where a spec is listed among children: for a variant "/A{set=x}" the set "/A{set=}", for a set its prim.
ScenePath listingParent(const ScenePath& path, SpecType type) {
    if (type == SpecType::Variant) return path.parent().appendVariantSelection(path.variantSelection().first, "");
    return path.parent();
}

/// Whether a spec of `type` may sit at `path`.
bool pathHolds(const ScenePath& path, SpecType type) {
    if (!path.isAbsolute()) return false;
    switch (type) {
        case SpecType::PseudoRoot: return path.isAbsoluteRoot();
        case SpecType::Prim: return path.isPrimPath();
        case SpecType::Attribute:
        case SpecType::Relationship: return path.isPropertyPath();
        // A set and its variants share one path form and differ only in the second half: empty in
        // "/A{set=}" for the set, filled in "/A{set=x}" for a variant.
        case SpecType::VariantSet: return path.isVariantSelectionPath() && path.variantSelection().second.empty();
        case SpecType::Variant: return path.isVariantSelectionPath() && !path.variantSelection().second.empty();
        case SpecType::Connection:
        case SpecType::RelationshipTarget: return path.isTargetPath();
        default: return path.isPropertyPath() || path.isTargetPath();
    }
}

} // namespace

const FieldNames& fieldNames() {
    // Built on the first call and shared from then on. The language makes this initialization
    // happen once even when several threads call at the same time.
    static const FieldNames names;
    return names;
}

// Spec

bool Spec::valid() const {
    // Needs both a layer and a spec still present at the path, so a default-made handle and one
    // whose spec was removed are both invalid. The layer pointer does not keep the layer alive.
    return m_layer && m_layer->hasSpec(m_path);
}

SpecType Spec::type() const {
    return m_layer ? m_layer->specType(m_path) : SpecType::Unknown;
}

const Value* Spec::field(Token name) const {
    return m_layer ? m_layer->field(m_path, name) : nullptr;
}

void Spec::setField(Token name, Value value) const {
    if (m_layer) m_layer->setField(m_path, name, std::move(value));
}

void Spec::clearField(Token name) const {
    if (m_layer) m_layer->clearField(m_path, name);
}

const std::vector<Field>& Spec::fields() const {
    return m_layer ? m_layer->fields(m_path) : noFields();
}

PrimSpec PropertySpec::owner() const {
    return m_layer ? m_layer->prim(m_path.primPath()) : PrimSpec{};
}

Value AttributeSpec::defaultValue() const {
    const Value* value = field(fieldNames().defaultValue);
    return value ? *value : Value{};
}

void AttributeSpec::setTimeSample(double time, Value value) const {
    // Reads the whole sample set, changes one entry and writes it all back. A value already at
    // that time is replaced. To author many samples, build the set first and call setTimeSamples
    // once, which avoids a copy per sample.
    TimeSamples samples = timeSamples();
    samples[time] = std::move(value);
    setTimeSamples(std::move(samples));
}

// PrimSpec

ListOp<Token> PrimSpec::apiSchemas() const {
    // A field that is missing or holds another type reads as an empty list op, so callers cannot
    // tell the two apart here; hasField tells whether anything is authored. The similar readers
    // below work the same way.
    return fieldAs<ListOp<Token>>(fieldNames().apiSchemas).value_or(ListOp<Token>{});
}

ListOp<Reference> PrimSpec::references() const {
    return fieldAs<ListOp<Reference>>(fieldNames().references).value_or(ListOp<Reference>{});
}

ListOp<Payload> PrimSpec::payloads() const {
    const Value* value = field(fieldNames().payload);
    if (!value) return {};
    // The field may hold either of two types, so both are tried. Any other type reads as no
    // payloads.
    if (const auto* list = value->get<ListOp<Payload>>()) return *list;
    if (const auto* single = value->get<Payload>()) return ListOp<Payload>::makePrepended({*single});
    return {};
}

ListOp<ScenePath> PrimSpec::inherits() const {
    return fieldAs<ListOp<ScenePath>>(fieldNames().inheritPaths).value_or(ListOp<ScenePath>{});
}

ListOp<ScenePath> PrimSpec::specializes() const {
    return fieldAs<ListOp<ScenePath>>(fieldNames().specializes).value_or(ListOp<ScenePath>{});
}

ListOp<std::string> PrimSpec::variantSetNames() const {
    return fieldAs<ListOp<std::string>>(fieldNames().variantSetNames).value_or(ListOp<std::string>{});
}

VariantSelectionMap PrimSpec::variantSelections() const {
    return fieldAs<VariantSelectionMap>(fieldNames().variantSelection).value_or(VariantSelectionMap{});
}

void PrimSpec::setVariantSelection(const std::string& set, const std::string& variant) const {
    // Starts from the current map so that the choices for other sets survive. An empty variant is
    // stored as an entry, not taken as a request to remove one.
    VariantSelectionMap selections = variantSelections();
    selections[set] = variant;
    setField(fieldNames().variantSelection, Value(std::move(selections)));
}

std::vector<Token> PrimSpec::childNames() const {
    return m_layer ? tokenList(*m_layer, m_path, fieldNames().primChildren) : std::vector<Token>{};
}

std::vector<PrimSpec> PrimSpec::children() const {
    std::vector<PrimSpec> result;
    // Follows the stored name list, and drops names that have no prim spec behind them. The call
    // needs "this->" because the variable being declared is also named child and hides the method.
    for (Token name : childNames())
        if (PrimSpec child = this->child(name.view())) result.push_back(child);
    return result;
}

PrimSpec PrimSpec::child(std::string_view name) const {
    if (!m_layer) return {};
    return m_layer->prim(m_path.appendChild(name));
}

// On "/A", the name "B" makes a spec at "/A/B" and appends "B" to the primChildren of "/A". A
// child that already exists is changed too: its specifier is overwritten, and its type as well
// when typeName is not empty.
PrimSpec PrimSpec::defineChild(std::string_view name, Specifier specifier, Token typeName) const {
    const ScenePath path = m_path.appendChild(name);
    // The parent must exist, otherwise the child would be made but its name could not be recorded,
    // since setField drops writes to a missing spec.
    if (!m_layer || path.empty() || !valid()) return {};
    if (!m_layer->hasSpec(path)) {
        if (!m_layer->createSpec(path, SpecType::Prim)) return {};
        // Listed only when the spec is made here. A spec that came from createSpec must have been
        // listed by whoever made it, or childNames will not show it.
        addToList(*m_layer, m_path, fieldNames().primChildren, Token(name));
    } else if (m_layer->specType(path) != SpecType::Prim) {
        // The path is taken by a spec of another type, which is left untouched.
        return {};
    }
    PrimSpec child(m_layer, path);
    child.setSpecifier(specifier);
    if (!typeName.empty()) child.setTypeName(typeName);
    return child;
}

std::vector<Token> PrimSpec::propertyNames() const {
    return m_layer ? tokenList(*m_layer, m_path, fieldNames().properties) : std::vector<Token>{};
}

std::vector<AttributeSpec> PrimSpec::attributes() const {
    std::vector<AttributeSpec> result;
    // Attributes and relationships share one name list. attribute() gives null for a relationship,
    // so the test keeps just the attributes, in their listed order.
    for (Token name : propertyNames())
        if (AttributeSpec spec = attribute(name.view())) result.push_back(spec);
    return result;
}

std::vector<RelationshipSpec> PrimSpec::relationships() const {
    std::vector<RelationshipSpec> result;
    for (Token name : propertyNames())
        if (RelationshipSpec spec = relationship(name.view())) result.push_back(spec);
    return result;
}

AttributeSpec PrimSpec::attribute(std::string_view name) const {
    return m_layer ? m_layer->attribute(m_path.appendProperty(name)) : AttributeSpec{};
}

RelationshipSpec PrimSpec::relationship(std::string_view name) const {
    return m_layer ? m_layer->relationship(m_path.appendProperty(name)) : RelationshipSpec{};
}

AttributeSpec PrimSpec::defineAttribute(std::string_view name, ValueTypeName type, Variability variability,
                                        bool custom) const {
    const ScenePath path = m_path.appendProperty(name);
    // The pseudo-root holds layer metadata and children but gets no properties, so it is refused
    // along with missing parents and invalid names.
    if (!m_layer || path.empty() || !valid() || isPseudoRoot()) return {};
    // An existing spec is returned as it stands: type, variability and custom are all ignored. The
    // lookup by type gives null when the name belongs to a relationship.
    if (m_layer->hasSpec(path)) return m_layer->attribute(path);
    m_layer->createSpec(path, SpecType::Attribute);
    addToList(*m_layer, m_path, fieldNames().properties, Token(name));
    AttributeSpec spec(m_layer, path);
    spec.setTypeName(type);
    // Varying and not custom are what the readers fall back to, so they are left unauthored and
    // the spec carries no needless fields.
    if (variability != Variability::Varying) spec.setVariability(variability);
    if (custom) spec.setCustom(true);
    return spec;
}

RelationshipSpec PrimSpec::defineRelationship(std::string_view name, bool custom) const {
    const ScenePath path = m_path.appendProperty(name);
    if (!m_layer || path.empty() || !valid() || isPseudoRoot()) return {};
    if (m_layer->hasSpec(path)) return m_layer->relationship(path);
    m_layer->createSpec(path, SpecType::Relationship);
    addToList(*m_layer, m_path, fieldNames().properties, Token(name));
    RelationshipSpec spec(m_layer, path);
    // Written out because variability() reads a missing field as Varying, which would be wrong for
    // a relationship.
    spec.setVariability(Variability::Uniform);
    if (custom) spec.setCustom(true);
    return spec;
}

bool PrimSpec::removeProperty(std::string_view name) const {
    const ScenePath path = m_path.appendProperty(name);
    if (!m_layer || path.empty() || !m_layer->hasSpec(path)) return false;
    // removeSpec also takes the name out of this prim's properties list, so no further tidying is
    // needed here.
    m_layer->removeSpec(path);
    return true;
}

std::vector<VariantSetSpec> PrimSpec::variantSets() const {
    std::vector<VariantSetSpec> result;
    if (!m_layer) return result;
    // Walks variantSetChildren, which lists the set specs in this layer. That is a separate field
    // from the list op behind variantSetNames, and the two need not agree.
    for (Token name : tokenList(*m_layer, m_path, fieldNames().variantSetChildren))
        if (VariantSetSpec set = variantSet(name.view())) result.push_back(set);
    return result;
}

VariantSetSpec PrimSpec::variantSet(std::string_view name) const {
    const ScenePath path = m_path.appendVariantSelection(name, "");
    if (!m_layer || path.empty() || m_layer->specType(path) != SpecType::VariantSet) return {};
    return VariantSetSpec(m_layer, path);
}

VariantSetSpec PrimSpec::defineVariantSet(std::string_view name) const {
    const ScenePath path = m_path.appendVariantSelection(name, "");
    if (!m_layer || path.empty() || !valid()) return {};
    // Both lists are touched only when the set is new. For an existing set the variant set names
    // stay as authored, even if they lack this name.
    if (!m_layer->hasSpec(path)) {
        m_layer->createSpec(path, SpecType::VariantSet);
        addToList(*m_layer, m_path, fieldNames().variantSetChildren, Token(name));
        ListOp<std::string> names = variantSetNames();
        const std::vector<std::string> applied = names.applied();
        // The applied result is searched so that a name already in effect is not added again. A
        // new name goes to the explicit items if the list op is explicit, since such a list stands
        // alone, and otherwise to the end of the prepended items: prepended "look" plus "size"
        // gives "look", "size".
        if (std::find(applied.begin(), applied.end(), std::string(name)) == applied.end()) {
            (names.isExplicit ? names.explicitItems : names.prependedItems).emplace_back(name);
            setVariantSetNames(std::move(names));
        }
    }
    return VariantSetSpec(m_layer, path);
}

// VariantSetSpec

std::vector<Token> VariantSetSpec::variantNames() const {
    return m_layer ? tokenList(*m_layer, m_path, fieldNames().variantChildren) : std::vector<Token>{};
}

std::vector<PrimSpec> VariantSetSpec::variants() const {
    std::vector<PrimSpec> result;
    for (Token name : variantNames())
        if (PrimSpec spec = variant(name.view())) result.push_back(spec);
    return result;
}

PrimSpec VariantSetSpec::variant(std::string_view name) const {
    if (!m_layer) return {};
    // From "/A{set=}" the parent is "/A", and appending the selection again with name "x" gives
    // "/A{set=x}". An empty name leads back to the set's own path, which the type check below
    // turns away.
    const ScenePath path = m_path.parent().appendVariantSelection(m_path.variantSelection().first, name);
    if (path.empty() || m_layer->specType(path) != SpecType::Variant) return {};
    return PrimSpec(m_layer, path);
}

PrimSpec VariantSetSpec::defineVariant(std::string_view name) const {
    // An empty name would form the path of the set itself, which exists, and the set would be
    // handed out as if it were a variant. valid() also covers a null layer.
    if (!valid() || name.empty()) return {};
    const ScenePath path = m_path.parent().appendVariantSelection(m_path.variantSelection().first, name);
    if (path.empty()) return {};
    if (!m_layer->hasSpec(path)) {
        m_layer->createSpec(path, SpecType::Variant);
        addToList(*m_layer, m_path, fieldNames().variantChildren, Token(name));
    }
    return PrimSpec(m_layer, path);
}

// Layer

std::shared_ptr<Layer> Layer::create(std::string identifier) {
    return std::make_shared<Layer>(std::move(identifier));
}

Layer::Layer(std::string identifier) : m_identifier(std::move(identifier)) {
    // Written straight into the map so that layer metadata has a spec to live on from the start;
    // setField would otherwise drop it. removeSpec refuses to take this one away.
    m_specs[ScenePath::absoluteRoot()].type = SpecType::PseudoRoot;
}

bool Layer::isAnonymous() const {
    // Decided by the text alone, with no look at the disk: "anonymous.usda" has no slash and
    // counts as in memory, while "/scenes/a.usda" does not.
    return m_identifier.empty() || m_identifier.find('/') == std::string::npos;
}

Token Layer::defaultPrim() const {
    const Value* value = field(ScenePath::absoluteRoot(), fieldNames().defaultPrim);
    const Token* token = value ? value->get<Token>() : nullptr;
    return token ? *token : Token{};
}

void Layer::setDefaultPrim(Token name) {
    // An empty name removes the field instead of storing an empty token, so that the field reads
    // as not authored.
    if (name.empty())
        clearField(ScenePath::absoluteRoot(), fieldNames().defaultPrim);
    else
        setField(ScenePath::absoluteRoot(), fieldNames().defaultPrim, name);
}

Token Layer::upAxis() const {
    const Value* value = field(ScenePath::absoluteRoot(), fieldNames().upAxis);
    const Token* token = value ? value->get<Token>() : nullptr;
    return token ? *token : Token{};
}

void Layer::setUpAxis(Token axis) {
    setField(ScenePath::absoluteRoot(), fieldNames().upAxis, axis);
}

std::optional<double> Layer::metersPerUnit() const {
    const Value* value = field(ScenePath::absoluteRoot(), fieldNames().metersPerUnit);
    if (!value) return std::nullopt;
    // The value may be held as a double or a float, so both are accepted. Another type reads as
    // not authored.
    if (const double* metres = value->get<double>()) return *metres;
    if (const float* metres = value->get<float>()) return *metres;
    return std::nullopt;
}

void Layer::setMetersPerUnit(double metres) {
    setField(ScenePath::absoluteRoot(), fieldNames().metersPerUnit, metres);
}

std::string Layer::documentation() const {
    const Value* value = field(ScenePath::absoluteRoot(), fieldNames().documentation);
    const std::string* text = value ? value->get<std::string>() : nullptr;
    return text ? *text : std::string{};
}

void Layer::setDocumentation(std::string text) {
    setField(ScenePath::absoluteRoot(), fieldNames().documentation, std::move(text));
}

Dictionary Layer::customLayerData() const {
    const Value* value = field(ScenePath::absoluteRoot(), fieldNames().customLayerData);
    const Dictionary* data = value ? value->get<Dictionary>() : nullptr;
    return data ? *data : Dictionary{};
}

void Layer::setCustomLayerData(Dictionary data) {
    setField(ScenePath::absoluteRoot(), fieldNames().customLayerData, Value(std::move(data)));
}

std::vector<std::string> Layer::subLayerPaths() const {
    const Value* value = field(ScenePath::absoluteRoot(), fieldNames().subLayers);
    const auto* paths = value ? value->get<std::vector<std::string>>() : nullptr;
    return paths ? *paths : std::vector<std::string>{};
}

std::vector<LayerOffset> Layer::subLayerOffsets() const {
    const Value* value = field(ScenePath::absoluteRoot(), fieldNames().subLayerOffsets);
    const auto* offsets = value ? value->get<std::vector<LayerOffset>>() : nullptr;
    std::vector<LayerOffset> result = offsets ? *offsets : std::vector<LayerOffset>{};
    // Matches the offsets to the paths, so callers may index both together. With three paths and
    // one stored offset, the other two are filled in as identity; surplus offsets are cut off.
    result.resize(subLayerPaths().size());
    return result;
}

void Layer::setSubLayers(std::vector<std::string> paths, std::vector<LayerOffset> offsets) {
    const ScenePath root = ScenePath::absoluteRoot();
    // Both fields go together, so that no offsets are left behind without paths.
    if (paths.empty()) {
        clearField(root, fieldNames().subLayers);
        clearField(root, fieldNames().subLayerOffsets);
        return;
    }
    offsets.resize(paths.size());
    // Offsets are worth storing only if at least one does something. When all are identity the
    // field is cleared below, since offsets from an earlier call would otherwise be applied to the
    // new paths.
    const bool anyOffset = std::any_of(offsets.begin(), offsets.end(), [](auto& o) { return !o.isIdentity(); });
    setField(root, fieldNames().subLayers, Value(std::move(paths)));
    if (anyOffset)
        setField(root, fieldNames().subLayerOffsets, Value(std::move(offsets)));
    else
        clearField(root, fieldNames().subLayerOffsets);
}

SpecType Layer::specType(const ScenePath& path) const {
    const auto found = m_specs.find(path);
    return found == m_specs.end() ? SpecType::Unknown : found->second.type;
}

bool Layer::createSpec(const ScenePath& path, SpecType type) {
    if (!pathHolds(path, type)) return false;
    // Adds an entry only if the path is free. With a spec already there the result tells whether
    // its type matches: asking for an attribute where a relationship sits gives false and leaves
    // the relationship alone.
    const auto [spec, made] = m_specs.try_emplace(path);
    if (made) spec->second.type = type;
    return spec->second.type == type;
}

void Layer::removeSpec(const ScenePath& path) {
    const auto found = m_specs.find(path);
    if (found == m_specs.end() || path.isAbsoluteRoot()) return;
    // Copied before the loop, which erases the entry that found points to. The type is still
    // needed afterwards to choose the parent's list.
    const SpecType type = found->second.type;
    // The map has no order, so finding the specs below the path means visiting every entry; the
    // cost grows with the whole layer, not with the subtree. erase returns the next iterator,
    // which keeps the walk valid.
    for (auto spec = m_specs.begin(); spec != m_specs.end();)
        spec = spec->first.hasPrefix(path) ? m_specs.erase(spec) : std::next(spec);
    if (const auto listing = childListing(path, type))
        removeFromList(*this, listingParent(path, type), listing->first, listing->second);
}

std::vector<ScenePath> Layer::specPaths() const {
    std::vector<ScenePath> paths;
    paths.reserve(m_specs.size());
    for (const auto& [path, spec] : m_specs)
        paths.push_back(path);
    return paths;
}

// The pointer leads into the spec's field vector. Adding or clearing a field of that spec, or
// removing the spec, can leave it dangling, so copy the value before changing the layer. Adding
// other specs does not move it, as unordered_map keeps its elements in place.
const Value* Layer::field(const ScenePath& path, Token name) const {
    const auto found = m_specs.find(path);
    if (found == m_specs.end()) return nullptr;
    for (const Field& field : found->second.fields)
        if (field.name == name) return &field.value;
    return nullptr;
}

void Layer::setField(const ScenePath& path, Token name, Value value) {
    const auto found = m_specs.find(path);
    if (found == m_specs.end()) return;
    // Replaces in place, so a name occurs once per spec and keeps its position; new fields go to
    // the end. fields() therefore lists them in the order they were first set.
    for (Field& field : found->second.fields)
        if (field.name == name) {
            field.value = std::move(value);
            return;
        }
    found->second.fields.push_back({name, std::move(value)});
}

void Layer::clearField(const ScenePath& path, Token name) {
    const auto found = m_specs.find(path);
    if (found != m_specs.end())
        std::erase_if(found->second.fields, [&](const Field& field) { return field.name == name; });
}

// The reference follows the live spec and ends with it, so do not remove the spec while looping
// over the result, nor add or clear its fields.
const std::vector<Field>& Layer::fields(const ScenePath& path) const {
    const auto found = m_specs.find(path);
    return found == m_specs.end() ? noFields() : found->second.fields;
}

PrimSpec Layer::prim(const ScenePath& path) {
    const SpecType type = specType(path);
    // The pseudo-root and variants pass as prims because they too hold children and properties. A
    // variant set does not, and has its own handle type.
    if (type != SpecType::Prim && type != SpecType::PseudoRoot && type != SpecType::Variant) return {};
    return PrimSpec(this, path);
}

AttributeSpec Layer::attribute(const ScenePath& path) {
    return specType(path) == SpecType::Attribute ? AttributeSpec(this, path) : AttributeSpec{};
}

RelationshipSpec Layer::relationship(const ScenePath& path) {
    return specType(path) == SpecType::Relationship ? RelationshipSpec(this, path) : RelationshipSpec{};
}

// Walks from the root down, with parent as the handle made or found so far. For "/A/B" in an empty
// layer, "/A" becomes an over and "/A/B" gets the given specifier and type. If a step fails, the
// ancestors already made stay in the layer.
PrimSpec Layer::definePrim(const ScenePath& path, Specifier specifier, Token typeName) {
    if (!path.isAbsolute() || !path.isPrimPath()) return {};
    PrimSpec parent = pseudoRoot();
    const std::vector<ScenePath> prefixes = path.prefixes();
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        const ScenePath& prefix = prefixes[i];
        const bool last = i + 1 == prefixes.size();
        if (prefix.isVariantSelectionPath()) {
            const auto [set, variant] = prefix.variantSelection();
            // If the set cannot be made, its null handle makes defineVariant return null as well,
            // and the check at the end of the loop stops the walk.
            parent = parent.defineVariantSet(set).defineVariant(variant);
        } else if (PrimSpec existing = prim(prefix); existing && !last) {
            // An ancestor that exists is only passed through, so its specifier and type are kept.
            parent = existing;
        } else if (last) {
            // Reached even when the prim exists, since defineChild is what applies the specifier
            // and type to it.
            parent = parent.defineChild(prefix.name(), specifier, typeName);
        } else {
            parent = parent.defineChild(prefix.name(), Specifier::Over);
        }
        if (!parent) return {};
    }
    return parent;
}

} // namespace usd

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/usd/Fields.h"
#include "libs/usd/ScenePath.h"
#include "libs/usd/Token.h"
#include "libs/usd/Value.h"

namespace usd {

/// The kinds of spec, numbered as crate files number them.
enum class SpecType : std::uint8_t {
    Unknown,
    Attribute,
    Connection,
    Expression,
    Mapper,
    MapperArg,
    Prim,
    PseudoRoot,
    Relationship,
    RelationshipTarget,
    Variant,
    VariantSet,
};

/// One named field of a spec.
struct Field {
    Token name;
    Value value;
};

class Layer;
class PrimSpec;
class AttributeSpec;
class RelationshipSpec;
class VariantSetSpec;

/// A spec of a layer, by path. It stays usable while the layer lives; once removed from the layer it is no longer
/// valid and reads give nothing.
class Spec {
public:
    Spec() = default;
    Spec(Layer* layer, ScenePath path) : m_layer(layer), m_path(std::move(path)) {}

    bool valid() const;
    explicit operator bool() const { return valid(); }
    Layer* layer() const { return m_layer; }
    const ScenePath& path() const { return m_path; }
    SpecType type() const;
    /// The last element of the path.
    std::string name() const { return m_path.name(); }

    /// Null when the field is not authored.
    const Value* field(Token name) const;
    bool hasField(Token name) const { return field(name) != nullptr; }
    void setField(Token name, Value value) const;
    void clearField(Token name) const;
    const std::vector<Field>& fields() const;

    /// The field as T, or nothing when it is not authored or holds another type.
    template <ValueType T>
    std::optional<T> fieldAs(Token name) const {
        const Value* value = field(name);
        if (const T* held = value ? value->get<T>() : nullptr) return *held;
        return std::nullopt;
    }

    Dictionary customData() const { return fieldAs<Dictionary>(fieldNames().customData).value_or(Dictionary{}); }
    void setCustomData(Dictionary data) const { setField(fieldNames().customData, Value(std::move(data))); }

    friend bool operator==(const Spec&, const Spec&) = default;

protected:
    Layer* m_layer = nullptr;
    ScenePath m_path;
};

/// A property: an attribute or a relationship.
class PropertySpec : public Spec {
public:
    using Spec::Spec;

    bool custom() const { return fieldAs<bool>(fieldNames().custom).value_or(false); }
    void setCustom(bool custom) const { setField(fieldNames().custom, custom); }
    Variability variability() const {
        return fieldAs<Variability>(fieldNames().variability).value_or(Variability::Varying);
    }
    void setVariability(Variability variability) const { setField(fieldNames().variability, variability); }
    PrimSpec owner() const;
};

/// An attribute: a declared type, a default value, time samples, connections and metadata such as interpolation.
class AttributeSpec : public PropertySpec {
public:
    using PropertySpec::PropertySpec;

    /// The declared type as authored, such as "point3f[]".
    Token typeNameToken() const { return fieldAs<Token>(fieldNames().typeName).value_or(Token{}); }
    std::optional<ValueTypeName> typeName() const { return ValueTypeName::parse(typeNameToken().view()); }
    void setTypeName(ValueTypeName type) const { setField(fieldNames().typeName, type.token()); }

    /// Empty when no default is authored; a block when it is "None".
    Value defaultValue() const;
    void setDefault(Value value) const { setField(fieldNames().defaultValue, std::move(value)); }
    void clearDefault() const { clearField(fieldNames().defaultValue); }
    bool hasDefault() const { return hasField(fieldNames().defaultValue); }

    TimeSamples timeSamples() const { return fieldAs<TimeSamples>(fieldNames().timeSamples).value_or(TimeSamples{}); }
    void setTimeSamples(TimeSamples samples) const { setField(fieldNames().timeSamples, Value(std::move(samples))); }
    void setTimeSample(double time, Value value) const;

    ListOp<ScenePath> connections() const {
        return fieldAs<ListOp<ScenePath>>(fieldNames().connectionPaths).value_or(ListOp<ScenePath>{});
    }
    void setConnections(ListOp<ScenePath> paths) const { setField(fieldNames().connectionPaths, std::move(paths)); }

    /// "constant", "uniform", "varying", "vertex", "faceVarying"; empty when not authored.
    Token interpolation() const { return fieldAs<Token>(fieldNames().interpolation).value_or(Token{}); }
    void setInterpolation(Token interpolation) const { setField(fieldNames().interpolation, interpolation); }
    std::optional<std::int32_t> elementSize() const { return fieldAs<std::int32_t>(fieldNames().elementSize); }
    void setElementSize(std::int32_t size) const { setField(fieldNames().elementSize, size); }
};

/// A relationship: a list of target paths.
class RelationshipSpec : public PropertySpec {
public:
    using PropertySpec::PropertySpec;

    ListOp<ScenePath> targets() const {
        return fieldAs<ListOp<ScenePath>>(fieldNames().targetPaths).value_or(ListOp<ScenePath>{});
    }
    void setTargets(ListOp<ScenePath> targets) const { setField(fieldNames().targetPaths, std::move(targets)); }
};

/// A prim, the pseudo-root or a variant: they hold child prims, properties and variant sets.
class PrimSpec : public Spec {
public:
    using Spec::Spec;

    bool isPseudoRoot() const { return m_path.isAbsoluteRoot(); }
    /// A variant of a variant set: a spec at "/A{set=variant}".
    bool isVariant() const { return m_path.isVariantSelectionPath(); }

    Specifier specifier() const { return fieldAs<Specifier>(fieldNames().specifier).value_or(Specifier::Over); }
    void setSpecifier(Specifier specifier) const { setField(fieldNames().specifier, specifier); }
    Token typeName() const { return fieldAs<Token>(fieldNames().typeName).value_or(Token{}); }
    void setTypeName(Token typeName) const { setField(fieldNames().typeName, typeName); }

    std::optional<bool> active() const { return fieldAs<bool>(fieldNames().active); }
    void setActive(bool active) const { setField(fieldNames().active, active); }
    std::optional<bool> instanceable() const { return fieldAs<bool>(fieldNames().instanceable); }
    void setInstanceable(bool instanceable) const { setField(fieldNames().instanceable, instanceable); }
    Token kind() const { return fieldAs<Token>(fieldNames().kind).value_or(Token{}); }
    void setKind(Token kind) const { setField(fieldNames().kind, kind); }
    std::string displayName() const { return fieldAs<std::string>(fieldNames().displayName).value_or(""); }
    void setDisplayName(std::string name) const { setField(fieldNames().displayName, std::move(name)); }

    ListOp<Token> apiSchemas() const;
    void setApiSchemas(ListOp<Token> schemas) const { setField(fieldNames().apiSchemas, std::move(schemas)); }
    ListOp<Reference> references() const;
    void setReferences(ListOp<Reference> references) const { setField(fieldNames().references, std::move(references)); }
    /// Payloads as a list op; a single payload, as old crate files hold it, reads as a prepended one.
    ListOp<Payload> payloads() const;
    void setPayloads(ListOp<Payload> payloads) const { setField(fieldNames().payload, std::move(payloads)); }
    ListOp<ScenePath> inherits() const;
    void setInherits(ListOp<ScenePath> paths) const { setField(fieldNames().inheritPaths, std::move(paths)); }
    ListOp<ScenePath> specializes() const;
    void setSpecializes(ListOp<ScenePath> paths) const { setField(fieldNames().specializes, std::move(paths)); }
    ListOp<std::string> variantSetNames() const;
    void setVariantSetNames(ListOp<std::string> names) const {
        setField(fieldNames().variantSetNames, std::move(names));
    }
    VariantSelectionMap variantSelections() const;
    void setVariantSelection(const std::string& set, const std::string& variant) const;

    /// Child prims in their order.
    std::vector<PrimSpec> children() const;
    std::vector<Token> childNames() const;
    /// Null when there is no such child.
    PrimSpec child(std::string_view name) const;
    /// Makes a child prim, or returns the one that exists. Null for an invalid name.
    PrimSpec defineChild(std::string_view name, Specifier specifier, Token typeName = {}) const;

    /// Properties in their order.
    std::vector<Token> propertyNames() const;
    std::vector<AttributeSpec> attributes() const;
    std::vector<RelationshipSpec> relationships() const;
    AttributeSpec attribute(std::string_view name) const;
    RelationshipSpec relationship(std::string_view name) const;
    /// Makes an attribute, or returns the one that exists (its type is then left as it is). Null for an invalid name
    /// or one taken by a relationship.
    AttributeSpec defineAttribute(std::string_view name, ValueTypeName type,
                                  Variability variability = Variability::Varying, bool custom = false) const;
    RelationshipSpec defineRelationship(std::string_view name, bool custom = false) const;
    /// Removes a property spec and its targets or connections.
    bool removeProperty(std::string_view name) const;

    std::vector<VariantSetSpec> variantSets() const;
    VariantSetSpec variantSet(std::string_view name) const;
    /// Makes the set if it is missing and adds its name to the prim's variant set names.
    VariantSetSpec defineVariantSet(std::string_view name) const;
};

/// A variant set of a prim, at "/A{set=}". Its variants are prim specs at "/A{set=variant}".
class VariantSetSpec : public Spec {
public:
    using Spec::Spec;

    std::vector<PrimSpec> variants() const;
    std::vector<Token> variantNames() const;
    PrimSpec variant(std::string_view name) const;
    PrimSpec defineVariant(std::string_view name) const;
};

/// A layer: specs by path, each a set of fields, as one `.usda`, crate file or package holds them. A layer knows
/// nothing of stages. Not safe to change from two threads; reading from many is.
class Layer {
public:
    /// An empty layer with a pseudo-root. `identifier` is the file that it stands for, or a name for one in memory;
    /// asset paths that it authors are anchored at it.
    static std::shared_ptr<Layer> create(std::string identifier = "anonymous.usda");
    explicit Layer(std::string identifier);

    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }
    /// True when the identifier names no file (an in-memory layer): asset paths then resolve against the working
    /// folder.
    bool isAnonymous() const;
    /// Where the arcs and asset paths of this layer must resolve: a folder or a package (`assetBoundOf`), or empty for
    /// anywhere. Set by whoever opens a file that came from outside; never stored in a file.
    const std::string& assetBound() const { return m_assetBound; }
    void setAssetBound(std::string bound) { m_assetBound = std::move(bound); }
    /// What a format that converts a file of another program could not bring into the layer, in words for the user,
    /// for a file that reads, but not whole. Never written.
    const std::vector<std::string>& readNotes() const { return m_readNotes; }
    void addReadNote(std::string note) { m_readNotes.push_back(std::move(note)); }

    // Layer metadata, held by the pseudo-root.
    PrimSpec pseudoRoot() { return PrimSpec(this, ScenePath::absoluteRoot()); }
    Token defaultPrim() const;
    void setDefaultPrim(Token name);
    /// Empty when not authored.
    Token upAxis() const;
    void setUpAxis(Token axis);
    std::optional<double> metersPerUnit() const;
    void setMetersPerUnit(double metres);
    std::string documentation() const;
    void setDocumentation(std::string text);
    Dictionary customLayerData() const;
    void setCustomLayerData(Dictionary data);
    std::vector<std::string> subLayerPaths() const;
    /// One offset per sublayer; identity for those without one.
    std::vector<LayerOffset> subLayerOffsets() const;
    void setSubLayers(std::vector<std::string> paths, std::vector<LayerOffset> offsets = {});

    // Specs.
    bool hasSpec(const ScenePath& path) const { return m_specs.contains(path); }
    /// Unknown when there is no spec at the path.
    SpecType specType(const ScenePath& path) const;
    /// Makes a spec with no fields, or keeps the one there (changing nothing). False for a path that cannot hold a
    /// spec. Parents are neither made nor told: this is the raw form that readers use.
    bool createSpec(const ScenePath& path, SpecType type);
    /// Removes a spec with every spec below it, and its name from its parent's children.
    void removeSpec(const ScenePath& path);
    /// Every spec path, in no order.
    std::vector<ScenePath> specPaths() const;
    std::size_t specCount() const { return m_specs.size(); }

    const Value* field(const ScenePath& path, Token name) const;
    /// Makes no spec: a field of a missing spec is dropped.
    void setField(const ScenePath& path, Token name, Value value);
    void clearField(const ScenePath& path, Token name);
    /// Empty for a missing spec.
    const std::vector<Field>& fields(const ScenePath& path) const;

    /// Null when there is no prim (or variant) spec at the path.
    PrimSpec prim(const ScenePath& path);
    AttributeSpec attribute(const ScenePath& path);
    RelationshipSpec relationship(const ScenePath& path);
    std::vector<PrimSpec> rootPrims() { return pseudoRoot().children(); }
    /// Makes the prim and, as overs, the ancestors that it lacks; sets the specifier and, when given, the type. Null
    /// for a path that is not an absolute prim path.
    PrimSpec definePrim(const ScenePath& path, Specifier specifier = Specifier::Def, Token typeName = {});

private:
    struct SpecData {
        SpecType type = SpecType::Unknown;
        std::vector<Field> fields;
    };
    friend class Spec;
    friend bool copySpec(const Layer&, const ScenePath&, Layer&, const ScenePath&);

    std::string m_identifier;
    std::string m_assetBound;
    std::vector<std::string> m_readNotes;
    std::unordered_map<ScenePath, SpecData> m_specs;
};

/// Copies the specs at and below `sourcePath` of `source` to `targetPath` of `target` (which may be
/// the same layer), replacing what was there. Paths in the copy that point inside the copied subtree are moved with
/// it; others stay. The target's parent must exist; the copy is added to its children. False when the source spec is
/// missing, the target path cannot hold that kind of spec, or the target lies inside the source.
bool copySpec(const Layer& source, const ScenePath& sourcePath, Layer& target, const ScenePath& targetPath);

} // namespace usd

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/usd/Layer.h"
#include "libs/usd/Result.h"
#include "libs/usd/ScenePath.h"
#include "libs/usd/Token.h"
#include "libs/usd/Value.h"

namespace usd {

class Stage;
class Attribute;
class Relationship;

/// Which prims a child listing or a traversal yields.
struct PrimPredicate {
    bool activeOnly = true;
    bool definedOnly = true;
    bool nonAbstractOnly = true;
    /// Descends into instances through instance proxies.
    bool instanceProxies = false;

    /// Active, loaded, defined and not abstract; payloads are always loaded here.
    static PrimPredicate defaults() { return {}; }
    /// Every prim, but no instance proxies.
    static PrimPredicate all() { return {false, false, false, false}; }
    PrimPredicate withInstanceProxies() const {
        PrimPredicate copy = *this;
        copy.instanceProxies = true;
        return copy;
    }
};

/// Where an arc or list item goes among the opinions of the edited layer's list op.
enum class ListPosition { FrontOfPrepend, BackOfPrepend, FrontOfAppend, BackOfAppend };

/// A composed prim of a stage, held by its path. Any access after the prim left the stage, or the stage was
/// destroyed, gives an error. Edits go to the stage's root layer. Inside instances, prims are instance proxies: read
/// only, with paths below the instance.
class Prim {
public:
    Prim() = default;
    Prim(std::weak_ptr<const Stage> stage, ScenePath path) : m_stage(std::move(stage)), m_path(std::move(path)) {}

    /// The prim is on its stage.
    bool valid() const;
    explicit operator bool() const { return valid(); }
    const ScenePath& path() const { return m_path; }
    Token name() const { return m_path.isAbsoluteRoot() ? Token{} : m_path.nameToken(); }
    bool isPseudoRoot() const { return m_path.isAbsoluteRoot(); }
    std::shared_ptr<Stage> stage() const;

    Result<Token> typeName() const;
    Result<Specifier> specifier() const;
    Result<bool> isActive() const;
    /// Its specifier, or an ancestor's, is "def" or "class" all the way up.
    Result<bool> isDefined() const;
    /// A class, or below one.
    Result<bool> isAbstract() const;
    /// An instanceable prim with composition arcs: its descendants are those of its prototype.
    Result<bool> isInstance() const;
    Result<bool> isInstanceProxy() const;
    Result<bool> isPrototype() const;
    Result<bool> isInPrototype() const;
    /// The prototype of an instance; an invalid prim for any other prim.
    Result<Prim> prototype() const;

    /// The pseudo-root's parent is an invalid prim.
    Result<Prim> parent() const;
    Result<std::vector<Prim>> children(PrimPredicate predicate = PrimPredicate::defaults()) const;
    /// An invalid prim when there is no such child.
    Result<Prim> child(std::string_view name) const;

    /// The strongest opinion, or an empty value. List ops of tokens (apiSchemas) come composed into one.
    Result<Value> metadata(Token key) const;
    Result<bool> hasAuthoredMetadata(Token key) const;
    Status setMetadata(Token key, Value value) const;
    Status clearMetadata(Token key) const;
    /// Every composed metadata field but composition arcs and children, by name. With `anchorAssetPaths`, asset paths
    /// (also inside dictionaries) come anchored absolutely at the layers that authored them, as a flattened layer
    /// needs them.
    Result<std::vector<Field>> allMetadata(bool anchorAssetPaths = false) const;

    Result<Token> kind() const;
    Status setKind(Token kind) const;
    Result<std::string> displayName() const;
    Status setDisplayName(std::string name) const;
    Status setActive(bool active) const;
    Status setInstanceable(bool instanceable) const;
    Result<std::vector<Token>> appliedSchemas() const;
    Result<bool> hasApiSchema(Token schema) const;
    /// Prepends the schema's name to apiSchemas unless it is there.
    Status applyApiSchema(Token schema) const;

    /// Authored properties in dictionary order.
    Result<std::vector<Token>> propertyNames() const;
    Result<std::vector<Attribute>> attributes() const;
    Result<std::vector<Relationship>> relationships() const;
    /// A handle, valid or not: ask it whether the attribute exists.
    Attribute attribute(std::string_view name) const;
    Relationship relationship(std::string_view name) const;
    Result<bool> hasAttribute(std::string_view name) const;
    Result<bool> hasRelationship(std::string_view name) const;
    /// Makes the attribute in the root layer, or returns it when it exists.
    Result<Attribute> createAttribute(std::string_view name, ValueTypeName type, bool custom = false,
                                      Variability variability = Variability::Varying) const;
    Result<Relationship> createRelationship(std::string_view name, bool custom = false) const;
    /// Removes the property's spec from the root layer; weaker layers keep theirs.
    Status removeProperty(std::string_view name) const;

    Status addReference(const Reference& reference, ListPosition position = ListPosition::BackOfPrepend) const;
    Status addPayload(const Payload& payload, ListPosition position = ListPosition::BackOfPrepend) const;
    Status addInherit(const ScenePath& path, ListPosition position = ListPosition::BackOfPrepend) const;
    Status addSpecialize(const ScenePath& path, ListPosition position = ListPosition::BackOfPrepend) const;
    /// The composed variant set names of the prim.
    Result<std::vector<std::string>> variantSetNames() const;
    /// The selections that compose, the strongest of each set.
    Result<VariantSelectionMap> variantSelections() const;
    Status setVariantSelection(const std::string& set, const std::string& variant) const;

    friend bool operator==(const Prim& a, const Prim& b) {
        return a.m_path == b.m_path && !a.m_stage.owner_before(b.m_stage) && !b.m_stage.owner_before(a.m_stage);
    }

private:
    friend class Stage;
    friend class Property;

    std::weak_ptr<const Stage> m_stage;
    ScenePath m_path;
};

/// A property of a composed prim, by its prim and name.
class Property {
public:
    Property() = default;
    Property(Prim prim, Token name) : m_prim(std::move(prim)), m_name(name) {}

    const Prim& prim() const { return m_prim; }
    Token name() const { return m_name; }
    ScenePath path() const { return m_prim.path().appendProperty(m_name); }
    /// "primvars:st" in "primvars" has the base name "st"; the namespace is all before the last ":".
    std::string baseName() const;
    std::string nameSpace() const;

    /// Some layer of the prim's composition has a spec for the property.
    Result<bool> isAuthored() const;
    /// The specs that hold opinions on the property, strongest first. For a property seen through an instance proxy
    /// they are the specs that its prototype composes, which edits of the proxy itself cannot reach.
    Result<std::vector<PropertySpec>> propertyStack() const;
    Result<bool> isCustom() const;
    Result<Value> metadata(Token key) const;
    Status setMetadata(Token key, Value value) const;
    Status clearMetadata(Token key) const;
    /// Every composed metadata field but values, targets and connections, by name; asset paths as in
    /// `Prim::allMetadata`.
    Result<std::vector<Field>> allMetadata(bool anchorAssetPaths = false) const;

protected:
    Prim m_prim;
    Token m_name;
};

class Attribute : public Property {
public:
    using Property::Property;

    /// The attribute exists as an attribute (not a relationship) on its prim.
    bool valid() const;
    explicit operator bool() const { return valid(); }

    Result<ValueTypeName> typeName() const;
    Result<Variability> variability() const;
    /// The value at the default time code: empty when none is authored or the strongest opinion blocks it. Asset
    /// paths come with their resolved paths, anchored at the layer that authored them.
    Result<Value> get() const;
    /// A value at the default time code is authored and not blocked.
    Result<bool> hasValue() const;
    Result<bool> hasAuthoredValue() const;
    /// The samples of the strongest layer that has any, in stage time.
    Result<TimeSamples> timeSamples() const;
    Status set(Value value) const;
    /// Clears the default value and the samples of the root layer's spec.
    Status clear() const;
    Status block() const { return set(Value::block()); }

    /// The connections composed across layers and mapped to the stage's paths.
    Result<std::vector<ScenePath>> connections() const;
    Status setConnections(const std::vector<ScenePath>& paths) const;
    Status addConnection(const ScenePath& path, ListPosition position = ListPosition::BackOfPrepend) const;
    Status clearConnections() const;

    /// The interpolation metadata; empty when not authored.
    Result<Token> interpolation() const;
    Status setInterpolation(Token interpolation) const;
};

class Relationship : public Property {
public:
    using Property::Property;

    bool valid() const;
    explicit operator bool() const { return valid(); }

    /// The targets composed across layers and mapped to the stage's paths.
    Result<std::vector<ScenePath>> targets() const;
    Status setTargets(const std::vector<ScenePath>& targets) const;
    Status addTarget(const ScenePath& target, ListPosition position = ListPosition::BackOfPrepend) const;
    /// Authors an empty explicit list, or with `removeSpec` removes the relationship's spec from the root layer.
    Status clearTargets(bool removeSpec) const;
};

} // namespace usd

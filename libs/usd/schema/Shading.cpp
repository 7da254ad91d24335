/*
 * Reads and writes shading connections and material bindings through thin wrappers that hold
 * nothing but a Prim. A surface lookup goes from a material's output attribute through
 * connectedSource to the prim that feeds it. A binding lives in a relationship whose name
 * bindingName builds, and computeBoundMaterial weighs the bindings of a prim and its ancestors. A
 * failed read comes back as an Error, something absent as an empty optional, token or material.
 */
#include "libs/usd/schema/Shading.h"

#include <fmt/format.h>

namespace usd {

namespace {

constexpr std::string_view inputsPrefix = "inputs:";
constexpr std::string_view outputsPrefix = "outputs:";
const Token bindingStrengthKey{"bindMaterialAs"};
const Token strongerThanDescendants{"strongerThanDescendants"};
const Token weakerThanDescendants{"weakerThanDescendants"};
const Token materialType{"Material"};

// An empty purpose means all purposes and gives "material:binding"; "preview" gives
// "material:binding:preview". Readers and writers must share this name to find the same
// relationship.
std::string bindingName(Token purpose) {
    return purpose.empty() ? std::string("material:binding") : "material:binding:" + purpose.str();
}

} // namespace

Attribute ConnectedSource::attribute() const {
    return source.attribute(std::string(isOutput ? outputsPrefix : inputsPrefix) + sourceName.str());
}

// Judges by the name alone, so a handle to an attribute that does not exist can pass too.
bool isShadingInput(const Attribute& attribute) {
    return attribute.name().view().starts_with(inputsPrefix);
}
bool isShadingOutput(const Attribute& attribute) {
    return attribute.name().view().starts_with(outputsPrefix);
}

// Callers must test two levels: the Result for a failed read, then the optional for a missing or
// unusable connection.
Result<std::optional<ConnectedSource>> connectedSource(const Attribute& attribute) {
    auto connections = attribute.connections();
    if (!connections) return Error{connections.error()};
    if (connections->empty()) return std::optional<ConnectedSource>{};
    const ScenePath& target = connections->front();
    if (!target.isPropertyPath()) return std::optional<ConnectedSource>{};
    const std::string name = target.name();
    ConnectedSource source;
    if (name.starts_with(outputsPrefix)) {
        // Just the first namespace is cut: "outputs:mtlx:surface" leaves "mtlx:surface". isOutput
        // keeps its default, true.
        source.sourceName = Token(name.substr(outputsPrefix.size()));
    } else if (name.starts_with(inputsPrefix)) {
        source.sourceName = Token(name.substr(inputsPrefix.size()));
        source.isOutput = false;
    } else {
        return std::optional<ConnectedSource>{};
    }
    // Without a stage the source prim stays default-constructed, but the name is still returned.
    if (std::shared_ptr<Stage> stage = attribute.prim().stage()) source.source = stage->primAt(target.primPath());
    return std::optional<ConnectedSource>{std::move(source)};
}

Status connectToSource(const Attribute& attribute, const Attribute& source) {
    return attribute.setConnections({source.path()});
}

Shader Shader::define(Stage& stage, const ScenePath& path) {
    return Shader(stage.definePrim(path, Token("Shader")));
}

Result<Token> Shader::shaderId() const {
    auto value = m_prim.attribute("info:id").get();
    if (!value) return Error{value.error()};
    // A value that holds no token counts as no id, not as an error.
    const Token* id = value->get<Token>();
    return id ? *id : Token{};
}

Status Shader::setShaderId(Token id) const {
    Attribute attribute = m_prim.attribute("info:id");
    // The attribute is made on first use, as a uniform token; an existing one just takes the new
    // value.
    if (!attribute.valid()) {
        auto created =
            m_prim.createAttribute("info:id", {ValueKind::Token, Role::None, false}, false, Variability::Uniform);
        if (!created) return Error{created.error()};
        attribute = *created;
    }
    return attribute.set(id);
}

Result<Attribute> Shader::createInput(std::string_view name, ValueTypeName type) const {
    return m_prim.createAttribute(std::string(inputsPrefix) + std::string(name), type);
}

Result<Attribute> Shader::createOutput(std::string_view name, ValueTypeName type) const {
    return m_prim.createAttribute(std::string(outputsPrefix) + std::string(name), type);
}

Result<std::vector<Attribute>> Shader::inputs() const {
    auto attributes = m_prim.attributes();
    if (!attributes) return Error{attributes.error()};
    std::vector<Attribute> result;
    for (const Attribute& attribute : *attributes)
        if (isShadingInput(attribute)) result.push_back(attribute);
    return result;
}

Material Material::define(Stage& stage, const ScenePath& path) {
    return Material(stage.definePrim(path, materialType));
}

bool Material::valid() const {
    auto type = m_prim.typeName();
    return type && *type == materialType;
}

Attribute Material::surfaceOutput(Token renderContext) const {
    return m_prim.attribute(renderContext.empty() ? std::string("outputs:surface")
                                                  : "outputs:" + renderContext.str() + ":surface");
}

Result<Attribute> Material::createSurfaceOutput(Token renderContext) const {
    // The handle carries its name even when no attribute exists, and the creation below relies on
    // that.
    Attribute output = surfaceOutput(renderContext);
    if (output.valid()) return output;
    return m_prim.createAttribute(output.name().view(), {ValueKind::Token, Role::None, false});
}

Result<std::optional<ConnectedSource>> Material::computeSurfaceSource(Token renderContext) const {
    if (!renderContext.empty()) {
        Attribute specific = surfaceOutput(renderContext);
        if (specific.valid()) {
            auto source = connectedSource(specific);
            // Stops on an error or a source. An output without a usable connection falls through,
            // so an unconnected "outputs:mtlx:surface" gives way to "outputs:surface".
            if (!source || *source) return source;
        }
    }
    Attribute universal = surfaceOutput();
    if (!universal.valid()) return std::optional<ConnectedSource>{};
    return connectedSource(universal);
}

Status MaterialBinding::apply() const {
    return m_prim.applyApiSchema(Token("MaterialBindingAPI"));
}

Relationship MaterialBinding::directBindingRelationship(Token purpose) const {
    return m_prim.relationship(bindingName(purpose));
}

// A missing relationship, an empty target list or a missing stage gives an invalid material, not
// an error. The first target is used without a check of its type, which Material::valid()
// provides.
Result<Material> MaterialBinding::directBinding(Token purpose) const {
    Relationship relationship = directBindingRelationship(purpose);
    if (!relationship.valid()) return Material{};
    auto targets = relationship.targets();
    if (!targets) return Error{targets.error()};
    if (targets->empty()) return Material{};
    std::shared_ptr<Stage> stage = m_prim.stage();
    return Material(stage ? stage->primAt(targets->front()) : Prim{});
}

// A value other than "strongerThanDescendants", even one of another type, reads as weaker.
Result<BindingStrength> MaterialBinding::bindingStrength(Token purpose) const {
    auto value = directBindingRelationship(purpose).metadata(bindingStrengthKey);
    if (!value) return Error{value.error()};
    const Token* strength = value->get<Token>();
    return strength && *strength == strongerThanDescendants ? BindingStrength::StrongerThanDescendants
                                                            : BindingStrength::WeakerThanDescendants;
}

Status MaterialBinding::bind(const Material& material, BindingStrength strength, Token purpose) const {
    if (!material.prim().valid()) return Error{"Cannot bind an invalid material"};
    const std::string name = bindingName(purpose);
    Relationship relationship = m_prim.relationship(name);
    if (!relationship.valid()) {
        auto created = m_prim.createRelationship(name);
        if (!created) return Error{created.error()};
        relationship = *created;
    }
    if (Status status = relationship.setTargets({material.prim().path()}); !status) return status;
    if (strength == BindingStrength::StrongerThanDescendants)
        return relationship.setMetadata(bindingStrengthKey, strongerThanDescendants);
    // The weaker strength is written only over an authored one. Without this, rebinding a prim
    // marked "strongerThanDescendants" would leave the old strength in force.
    auto authored = relationship.metadata(bindingStrengthKey);
    if (authored && !authored->empty()) return relationship.setMetadata(bindingStrengthKey, weakerThanDescendants);
    return {};
}

Status MaterialBinding::unbind(Token purpose, bool removeSpec) const {
    Relationship relationship = directBindingRelationship(purpose);
    if (!relationship.valid()) return {};
    return relationship.clearTargets(removeSpec);
}

// Climbs from the prim towards the root. The first binding met is kept, and a higher one replaces
// it only when it is stronger than descendants, so the topmost strong one wins. With a weak
// binding to M2 on /A/B and a strong one to M1 on /A, /A/B/C first gets M2, then M1.
Result<Material> MaterialBinding::computeBoundMaterial(Token purpose) const {
    std::optional<Material> bound;
    for (Prim current = m_prim; current.valid() && !current.isPseudoRoot();) {
        MaterialBinding binding(current);
        std::vector<Token> purposes;
        if (!purpose.empty()) purposes.push_back(purpose);
        // The empty token goes last, so "preview" is tried before all purposes; an empty purpose
        // leaves one entry.
        purposes.emplace_back();
        for (Token candidate : purposes) {
            Relationship relationship = binding.directBindingRelationship(candidate);
            if (!relationship.valid()) continue;
            auto targets = relationship.targets();
            if (!targets) return Error{targets.error()};
            // An empty target list counts as no binding, so the search goes on to the all-purpose
            // binding and the ancestors.
            if (targets->empty()) continue;
            auto strength = binding.bindingStrength(candidate);
            if (!bound || (strength && *strength == BindingStrength::StrongerThanDescendants)) {
                auto material = binding.directBinding(candidate);
                if (!material) return Error{material.error()};
                bound = *material;
            }
            // One binding per prim takes part: a purpose's binding hides the all-purpose one,
            // whatever their strengths.
            break;
        }
        auto parent = current.parent();
        if (!parent) return Error{parent.error()};
        current = *parent;
    }
    return bound.value_or(Material{});
}

} // namespace usd

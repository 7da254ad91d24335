#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "libs/usd/Result.h"
#include "libs/usd/stage/Prim.h"
#include "libs/usd/stage/Stage.h"

namespace usd {

/// Where a shading input or output takes its value from: an output (or input) of another prim.
struct ConnectedSource {
    Prim source;
    /// Without its namespace: "surface", "rgb".
    Token sourceName;
    bool isOutput = true;

    /// The attribute on the source: "outputs:rgb" or "inputs:rgb".
    Attribute attribute() const;
};

/// The first connection of an "inputs:" or "outputs:" attribute; nothing when unconnected or connected to something
/// that is neither an input nor an output. The source prim may be invalid when the connection names a missing prim.
Result<std::optional<ConnectedSource>> connectedSource(const Attribute& attribute);
/// Connects `attribute` to `source` alone.
Status connectToSource(const Attribute& attribute, const Attribute& source);
/// An attribute in the "inputs:" namespace.
bool isShadingInput(const Attribute& attribute);
bool isShadingOutput(const Attribute& attribute);

/// A node of a shading network, identified by its "info:id".
class Shader {
public:
    explicit Shader(Prim prim) : m_prim(std::move(prim)) {}
    static Shader define(Stage& stage, const ScenePath& path);
    const Prim& prim() const { return m_prim; }

    /// Empty when not authored.
    Result<Token> shaderId() const;
    Status setShaderId(Token id) const;

    /// "inputs:<name>"; check it with `valid()`.
    Attribute input(std::string_view name) const { return m_prim.attribute("inputs:" + std::string(name)); }
    Attribute output(std::string_view name) const { return m_prim.attribute("outputs:" + std::string(name)); }
    Result<Attribute> createInput(std::string_view name, ValueTypeName type) const;
    Result<Attribute> createOutput(std::string_view name, ValueTypeName type) const;
    Result<std::vector<Attribute>> inputs() const;

private:
    Prim m_prim;
};

/// A material: shading networks behind its surface outputs.
class Material {
public:
    Material() = default;
    explicit Material(Prim prim) : m_prim(std::move(prim)) {}
    static Material define(Stage& stage, const ScenePath& path);
    const Prim& prim() const { return m_prim; }
    /// A valid prim of type Material.
    bool valid() const;

    /// "outputs:surface", or "outputs:<context>:surface" for a render context such as "mtlx".
    Attribute surfaceOutput(Token renderContext = {}) const;
    Result<Attribute> createSurfaceOutput(Token renderContext = {}) const;
    /// The source of the render context's surface output, falling back to the universal one.
    Result<std::optional<ConnectedSource>> computeSurfaceSource(Token renderContext = {}) const;

private:
    Prim m_prim;
};

enum class BindingStrength { WeakerThanDescendants, StrongerThanDescendants };

/// Binding materials to prims through "material:binding" relationships, for all purposes or one ("preview", "full").
class MaterialBinding {
public:
    explicit MaterialBinding(Prim prim) : m_prim(std::move(prim)) {}

    /// Adds "MaterialBindingAPI" to the prim's applied schemas.
    Status apply() const;
    Relationship directBindingRelationship(Token purpose = {}) const;
    /// The material that the prim's own binding names; an invalid material when none does.
    Result<Material> directBinding(Token purpose = {}) const;
    /// WeakerThanDescendants unless authored.
    Result<BindingStrength> bindingStrength(Token purpose = {}) const;
    /// Authors the binding; the strength only when it is not the fallback.
    Status bind(const Material& material, BindingStrength strength = BindingStrength::WeakerThanDescendants,
                Token purpose = {}) const;
    /// Removes the binding; with `removeSpec` its relationship too, else an empty target list blocks weaker ones.
    Status unbind(Token purpose = {}, bool removeSpec = true) const;
    /// The binding that holds for the prim: its own or its nearest ancestor's, unless an ancestor's binding is
    /// stronger than its descendants; a purpose's binding before the all-purpose one on each prim.
    Result<Material> computeBoundMaterial(Token purpose = {}) const;

private:
    Prim m_prim;
};

} // namespace usd

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Hash.h"
#include "engine/shader/ProgramResourceType.h"
#include "engine/shader/language/ShaderStage.h"

namespace morvane::slpp {

/// A variable, resource or function that GLSL code can refer to.
struct Symbol {
    bool isVariable = false;
    bool isArray = false;
    bool isFunction = false;
    bool isBuiltin = false;
    bool isBuffer = false;
    bool isUniform = false;
    /// Of a buffer-reference block; such blocks declare types, and the grammar enters none of them.
    bool isBufferReference = false;
    bool isTexture = false;
    bool isAccelerationStructure = false;
    bool isAttribute = false;
    bool isPushConstant = false;
    bool isInput = false;
    bool isOutput = false;
    bool isReadable = false;
    bool isWritable = false;
    std::array<int, 3> extents{1, 1, 1};
    std::optional<ShaderStage> stage;
    std::string typeName;
    std::string name;
    std::string declarator; ///< The name with its array suffix, when it was declared with one.
    std::vector<std::string> qualifiers;
    std::string bindingName;
    ProgramResourceType resourceType = 0;
    int location = -1;
    /// -1 in every symbol that a technique file makes.
    int index = -1;
    /// Of a built-in: the name and the type that other shading languages give it, where they differ. An alias name may
    /// carry the argument that stands for it, as in "depth(depth_argument)".
    std::string aliasName;
    std::string aliasType;
};

/// What a technique file declares. Each symbol has a scope of its own name, which holds the symbol and, for a function,
/// all that it uses directly or through the functions above it.
class SymbolTable {
public:
    using Scope = std::map<std::string, std::shared_ptr<const Symbol>, std::less<>>;

    /// Starts with the GLSL built-in variables.
    SymbolTable();

    /// Replaces a symbol of the same name. An array suffix moves from the name to `declarator`.
    void insert(Symbol symbol);
    /// Records that `function` uses `identifier`. An unknown one that begins with "a_" is a vertex attribute.
    void reference(std::string_view function, std::string_view identifier);
    /// A missing scope is created empty.
    Scope& scope(std::string_view name);
    /// The declared variables and resources: each is alone in the scope of its name. In no particular order.
    std::vector<Symbol> variables() const;

private:
    std::unordered_map<std::string, Scope, StringHash, std::equal_to<>> m_scopes;
};

} // namespace morvane::slpp

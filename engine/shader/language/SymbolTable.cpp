/*
 * Keeps, for each name in a technique file, the set of symbols that come with it. The sets are
 * found or made through scope(): insert() puts a symbol in the scope of its own name, and
 * reference() copies the scope of a used name into that of its user. That copy takes what is there
 * at the time, so the references of a function have to be recorded before another function refers
 * to it.
 */
#include "engine/shader/language/SymbolTable.h"

namespace morvane::slpp {

namespace {

constexpr std::string_view kAttributePrefix = "a_";

enum Direction { In, Out };

// The OpenGL and Vulkan spellings, such as gl_VertexID and gl_VertexIndex, each have a row and
// share an alias. An empty alias name or type means that the table gives none.
constexpr struct {
    const char* name;
    const char* type;
    Direction direction;
    ShaderStage stage;
    bool isFlat = false;
    const char* aliasName = "";
    const char* aliasType = "";
} kBuiltins[] = {
    {"gl_VertexID", "int", In, ShaderStage::Vertex, false, "vertex_id", "uint"},
    {"gl_VertexIndex", "int", In, ShaderStage::Vertex, false, "vertex_id", "uint"},
    {"gl_InstanceID", "int", In, ShaderStage::Vertex, false, "instance_id", "uint"},
    {"gl_InstanceIndex", "int", In, ShaderStage::Vertex, false, "instance_id", "uint"},
    {"gl_BaseVertex", "int", In, ShaderStage::Vertex, false, "base_vertex", "uint"},
    {"gl_BaseInstance", "int", In, ShaderStage::Vertex, false, "base_instance", "uint"},
    {"gl_PrimitiveID", "int", In, ShaderStage::Vertex},
    {"gl_Position", "vec4", Out, ShaderStage::Vertex, false, "position"},
    {"gl_PointSize", "float", Out, ShaderStage::Vertex, false, "point_size"},
    {"gl_ClipDistance", "float", Out, ShaderStage::Vertex, false, "clip_distance"},
    {"gl_ViewportIndex", "int", Out, ShaderStage::Vertex, true},
    {"gl_FragCoord", "vec4", In, ShaderStage::Fragment, false, "position"},
    {"gl_FrontFacing", "bool", In, ShaderStage::Fragment, true, "front_facing"},
    {"gl_PointCoord", "vec2", In, ShaderStage::Fragment, false, "point_coord"},
    {"gl_SampleMaskIn", "uint", In, ShaderStage::Fragment, false, "sample_mask"},
    {"gl_FragDepth", "float", Out, ShaderStage::Fragment, false, "depth(depth_argument)"},
    {"gl_SampleMask", "uint", Out, ShaderStage::Fragment, false, "sample_mask"},
    {"gl_NumWorkGroups", "uvec3", In, ShaderStage::Compute},
    {"gl_WorkGroupID", "uvec3", In, ShaderStage::Compute},
    {"gl_LocalInvocationID", "uvec3", In, ShaderStage::Compute},
    {"gl_GlobalInvocationID", "uvec3", In, ShaderStage::Compute},
    {"gl_LocalInvocationIndex", "uint", In, ShaderStage::Compute},
    {"gl_SubgroupID", "uint", In, ShaderStage::Compute},
    {"gl_SubgroupInvocationID", "uint", In, ShaderStage::Compute},
};

} // namespace

SymbolTable::SymbolTable() {
    for (const auto& builtin : kBuiltins) {
        Symbol symbol{.isVariable = true,
                      .isBuiltin = true,
                      .isInput = builtin.direction == In,
                      .isOutput = builtin.direction == Out,
                      .stage = builtin.stage,
                      .typeName = builtin.type,
                      .name = builtin.name,
                      .aliasName = builtin.aliasName,
                      .aliasType = builtin.aliasType};
        if (symbol.isInput) symbol.qualifiers.push_back("readonly");
        if (builtin.isFlat) symbol.qualifiers.push_back("flat");
        insert(std::move(symbol));
    }
}

void SymbolTable::insert(Symbol symbol) {
    // For "weights[4]" the declarator keeps the whole text and the name becomes "weights", so a
    // lookup by the bare identifier finds it. The declarator has to be copied before the name is
    // cut.
    if (const size_t bracket = symbol.name.rfind('['); bracket != std::string::npos) {
        symbol.isArray = true;
        symbol.declarator = symbol.name;
        symbol.name.resize(bracket);
    }
    const auto stored = std::make_shared<const Symbol>(std::move(symbol));
    // Only the pointer in the symbol's own scope is replaced. Scopes that took over an earlier
    // symbol of this name keep that one.
    scope(stored->name)[stored->name] = stored;
}

void SymbolTable::reference(std::string_view function, std::string_view identifier) {
    if (!m_scopes.contains(identifier)) {
        // Any other unknown name, such as a local variable, is passed over without an error, and
        // no scope is made for it.
        if (!identifier.starts_with(kAttributePrefix)) return;
        insert({.isVariable = true,
                .isAttribute = true,
                .isInput = true,
                .stage = ShaderStage::Vertex,
                .name = std::string(identifier)});
    }
    Scope& user = scope(function);
    // If shade() uses u_color, its scope holds both symbols, and a function that uses shade() gets
    // both here. The entries are shared pointers, so no symbol is duplicated.
    for (const auto& [name, symbol] : scope(identifier))
        user[name] = symbol;
}

SymbolTable::Scope& SymbolTable::scope(std::string_view name) {
    const auto found = m_scopes.find(name);
    // A string is built only for a name that is missing. References given out earlier stay valid,
    // because an unordered_map does not move its elements when it grows.
    return found != m_scopes.end() ? found->second : m_scopes[std::string(name)];
}

std::vector<Symbol> SymbolTable::variables() const {
    std::vector<Symbol> variables;
    for (const auto& [name, scope] : m_scopes) {
        const auto own = scope.find(name);
        // A function that uses nothing is also alone in its scope, so isVariable has to be tested
        // too. Built-ins pass the test.
        if (scope.size() == 1 && own != scope.end() && own->second->isVariable) variables.push_back(*own->second);
    }
    return variables;
}

} // namespace morvane::slpp

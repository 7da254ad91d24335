#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/usd/Token.h"

namespace usd {

/// A path in a scene: the absolute root "/", prims "/World/Mesh", properties "/World/Mesh.points" and
/// "/Looks/Red.outputs:surface", variant selections "/Model{look=red}Geom", targets "/World.rel[/Target]" and relative
/// paths "../Sibling.x". Held as its canonical text, so comparing, hashing and printing are those of a string. An empty
/// path is the invalid one.
class ScenePath {
public:
    ScenePath() = default;
    /// The empty path when `text` is not a valid path.
    explicit ScenePath(std::string_view text);

    static ScenePath absoluteRoot();
    /// "." : the anchor itself, as a relative path.
    static ScenePath reflexive();

    const std::string& text() const { return m_text; }
    bool empty() const { return m_text.empty(); }

    bool isAbsolute() const { return !m_text.empty() && m_text[0] == '/'; }
    bool isAbsoluteRoot() const { return m_text == "/"; }
    /// A prim: "/A/B" or a relative "A/B" or "..", with no variant selection at its end.
    bool isPrimPath() const;
    /// A root prim "/A".
    bool isRootPrimPath() const;
    /// A prim, or a prim followed by a variant selection "/A{v=x}".
    bool isPrimOrVariantSelectionPath() const;
    bool isVariantSelectionPath() const;
    /// Contains a variant selection anywhere.
    bool containsVariantSelection() const;
    bool isPropertyPath() const;
    /// "/A.rel[/T]" or "/A.attr[/T.out]": a target or connection of a property.
    bool isTargetPath() const;

    /// The last element: a prim's name, a property's full name ("primvars:st"), a variant selection's "{set=sel}"
    /// text, a target's path text.
    std::string name() const;
    Token nameToken() const { return Token(name()); }

    /// The path without its last element; the prim of a property; "/A" for "/A{v=x}". The absolute root's parent is
    /// empty; a relative path's parent may climb with "..".
    ScenePath parent() const;
    /// The prim or variant-selection path that holds a property or target; the path itself for a prim.
    ScenePath primPath() const;
    /// The target of a target path; empty otherwise.
    ScenePath targetPath() const;
    /// The variant set and selection at the end of a variant-selection path.
    std::pair<std::string, std::string> variantSelection() const;
    /// The number of prim, variant and property elements: 0 for "/", 2 for "/A/B", 3 for "/A/B.c".
    std::size_t elementCount() const;
    /// Every prefix, the shortest first, ending with the path itself; the absolute root is left out.
    std::vector<ScenePath> prefixes() const;

    /// Empty when `name` is not a valid identifier, or this path cannot hold a child (a property).
    ScenePath appendChild(std::string_view name) const;
    ScenePath appendChild(Token name) const { return appendChild(name.view()); }
    /// Namespaced names "primvars:st" are valid. Empty on a property path.
    ScenePath appendProperty(std::string_view name) const;
    ScenePath appendProperty(Token name) const { return appendProperty(name.view()); }
    ScenePath appendVariantSelection(std::string_view set, std::string_view selection) const;
    ScenePath appendTarget(const ScenePath& target) const;
    /// Appends a relative path, resolving "..". Empty if that climbs above the root or `relative` is absolute.
    ScenePath appendPath(const ScenePath& relative) const;

    /// True when `prefix` is this path or an ancestor of it, element by element ("/A" is no prefix of "/AB").
    bool hasPrefix(const ScenePath& prefix) const;
    /// This path with `oldPrefix` replaced by `newPrefix`, also inside target paths; unchanged when it has no such
    /// prefix.
    ScenePath replacePrefix(const ScenePath& oldPrefix, const ScenePath& newPrefix) const;
    /// A relative path anchored at the absolute prim path `anchor`; an absolute path unchanged.
    ScenePath makeAbsolute(const ScenePath& anchor) const;
    /// The shortest relative path from `anchor` that names this absolute path.
    ScenePath makeRelative(const ScenePath& anchor) const;
    /// "/A{v=x}B{w=y}C" becomes "/A/B/C".
    ScenePath stripVariantSelections() const;

    friend bool operator==(const ScenePath&, const ScenePath&) = default;
    /// By text, except that a parent sorts before its children and properties.
    friend std::strong_ordering operator<=>(const ScenePath& a, const ScenePath& b);

private:
    struct Unchecked {};
    ScenePath(std::string text, Unchecked) : m_text(std::move(text)) {}

    std::string m_text;
};

/// True for a name of letters, digits and "_" that does not start with a digit.
bool isValidIdentifier(std::string_view name);
/// True for identifiers joined by ":", such as "primvars:normals:indices".
bool isValidNamespacedIdentifier(std::string_view name);
/// Each character other than an ASCII letter, digit or "_", and a leading digit, becomes "_"; "" gives "_". A
/// multi-byte character gives one "_" per byte.
std::string makeValidIdentifier(std::string_view name);

} // namespace usd

template <>
struct std::hash<usd::ScenePath> {
    std::size_t operator()(const usd::ScenePath& path) const { return std::hash<std::string>{}(path.text()); }
};

/*
 * Parses, checks and edits scene path text such as "/World/Car{color=red}Wheel.size" by splitting
 * it into a list of elements, changing that list and joining it back. The methods work from the
 * stored text: a query reads it directly when its shape is simple, and otherwise splits it anew
 * through elementsOf. Text that does not parse gives an empty path, and the append methods report
 * a refused edit the same way. Edits that put checked parts together pass the joined text on with
 * the Unchecked tag, while those that could join into bad text, such as appendPath, go through the
 * parsing constructor again.
 */
#include "libs/usd/ScenePath.h"

#include <algorithm>

namespace usd {
namespace {

// The parser puts Root or Reflexive only at the front. Reflexive marks a relative path that does
// not start with "..", even where no dot was written: "A.p" splits into Reflexive, Prim "A" and
// Property "p", while "../A" splits into Parent and Prim "A".
enum class ElementKind { Root, Parent, Reflexive, Prim, Variant, Property, Target };

struct Element {
    ElementKind kind;
    std::string text;      ///< A prim or property name, a variant's set, a target's path text.
    std::string selection; ///< A variant's selection.
};

// Compares ASCII ranges rather than asking the locale, so the same text is valid on every machine
// and bytes of multi-byte UTF-8 characters are refused.
bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentifierChar(char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}
// Wider than an identifier, and applied to each character of a selection, so a selection may begin
// with a digit or a dot.
bool isVariantChar(char c) {
    return isIdentifierChar(c) || c == '|' || c == '-' || c == '.';
}

// Kinds under which a child prim can be named. Wider than isPrimPath, which refuses the root and a
// path that ends in a variant selection.
bool isPrimLike(ElementKind kind) {
    return kind == ElementKind::Root || kind == ElementKind::Prim || kind == ElementKind::Variant ||
           kind == ElementKind::Parent || kind == ElementKind::Reflexive;
}

// Returns the index one past the identifier that starts at `at`, or npos when there is none. With
// `namespaced`, each colon must be followed by another identifier: "a:b" from 0 gives 3, while
// "a:" and "a::b" give npos. Other characters just end the scan, so the caller decides whether
// what follows is allowed.
std::size_t identifierEnd(std::string_view text, std::size_t at, bool namespaced) {
    std::size_t end = at;
    while (true) {
        if (end >= text.size() || !isIdentifierStart(text[end]))
            return at == end ? std::string_view::npos : std::string_view::npos;
        while (end < text.size() && isIdentifierChar(text[end]))
            ++end;
        if (!namespaced || end >= text.size() || text[end] != ':') return end;
        ++end;
    }
}

/// The index one past the bracket that closes the one at `open`. A target names a prim or a property, never another
/// target, so brackets do not nest (and a hostile path cannot recurse without bound).
std::size_t closingBracket(std::string_view text, std::size_t open) {
    // Looks for either bracket, so that an opening one met first means nesting and fails. For
    // "/A.r[/B]" with `open` at 4 the closing bracket is at 7 and the result is 8.
    const std::size_t close = text.find_first_of("[]", open + 1);
    if (close == std::string_view::npos || text[close] != ']') return std::string_view::npos;
    return close + 1;
}

// Declared ahead because parseTail calls it for the text of a target, and it calls parseTail in
// turn. That text holds no brackets, so the recursion goes one level deep at most.
bool parseElements(std::string_view text, std::vector<Element>& elements);

// Reads the rest of a path from `at`, choosing by the next character and by the kind of the
// element before it, which together form the grammar. `elements` must not be empty on entry. On
// failure it keeps what was read so far, so a caller must not use the list after false.
bool parseTail(std::string_view text, std::size_t at, std::vector<Element>& elements) {
    while (at < text.size()) {
        const ElementKind last = elements.back().kind;
        const char c = text[at];
        if (c == '/') {
            // A variant selection is not in this list: a prim below one follows the brace
            // directly, so "/A{v=x}B" parses and "/A{v=x}/B" does not.
            if (last != ElementKind::Root && last != ElementKind::Prim && last != ElementKind::Parent) return false;
            if (last == ElementKind::Root) return false; // "//"
            ++at;
            if (text.substr(at, 2) == "..") {
                // Steps up are accepted only at the start of a path: "../../A" parses, "A/../B"
                // does not. Stored paths therefore need no collapsing of ".." later.
                if (last != ElementKind::Parent) return false;
                elements.push_back({ElementKind::Parent, "..", ""});
                at += 2;
                continue;
            }
            const std::size_t end = identifierEnd(text, at, false);
            if (end == std::string_view::npos) return false;
            elements.push_back({ElementKind::Prim, std::string(text.substr(at, end - at)), ""});
            at = end;
        } else if (c == '{') {
            if (last != ElementKind::Prim) return false;
            // In "/A{v=x}B" the brace is at 2, `equals` is 4 and `close` is 6, so the set is the
            // one character at 3 and the selection the one at 5. Parsing goes on at 7, where B is
            // read as a prim.
            const std::size_t equals = text.find('=', at);
            const std::size_t close = text.find('}', at);
            if (equals == std::string_view::npos || close == std::string_view::npos || close < equals) return false;
            const std::string_view set = text.substr(at + 1, equals - at - 1);
            const std::string_view selection = text.substr(equals + 1, close - equals - 1);
            // An empty selection passes, since all_of holds for an empty range: "{v=}" is valid.
            // An empty set name is refused.
            if (!isValidIdentifier(set) || !std::all_of(selection.begin(), selection.end(), isVariantChar))
                return false;
            elements.push_back({ElementKind::Variant, std::string(set), std::string(selection)});
            at = close + 1;
            // Without this step the child name would reach the final else of the loop and fail, as
            // a bare letter starts no other element.
            if (at < text.size() && isIdentifierStart(text[at])) {
                const std::size_t end = identifierEnd(text, at, false);
                elements.push_back({ElementKind::Prim, std::string(text.substr(at, end - at)), ""});
                at = end;
            }
        } else if (c == '.') {
            const bool afterTarget = last == ElementKind::Target;
            if (!afterTarget && last != ElementKind::Prim && last != ElementKind::Variant &&
                last != ElementKind::Parent && last != ElementKind::Reflexive)
                return false;
            if (afterTarget && elements.size() >= 3 && elements[elements.size() - 3].kind == ElementKind::Property &&
                elements[elements.size() - 2].kind == ElementKind::Target)
                return false;
            // Only properties may be namespaced, hence true here and false for prims: "/A.b:c"
            // parses, "/A:b" does not.
            const std::size_t end = identifierEnd(text, at + 1, true);
            if (end == std::string_view::npos) return false;
            elements.push_back({ElementKind::Property, std::string(text.substr(at + 1, end - at - 1)), ""});
            at = end;
        } else if (c == '[') {
            if (last != ElementKind::Property) return false;
            const std::size_t end = closingBracket(text, at);
            if (end == std::string_view::npos) return false;
            // `end` is one past the closing bracket, so both brackets come off: for "/A.r[/B]",
            // `at` is 4 and `end` is 8, giving the 2 characters from 5, "/B".
            const std::string_view inner = text.substr(at + 1, end - at - 2);
            // Parsed only to check the target. The element keeps its text, and methods that need
            // the target's parts build a ScenePath from it.
            std::vector<Element> target;
            if (!parseElements(inner, target)) return false;
            elements.push_back({ElementKind::Target, std::string(inner), ""});
            at = end;
        } else {
            return false;
        }
    }
    return true;
}

// Reads the first element, which settles whether the path is absolute, and leaves the rest to
// parseTail. Empty text fails, which also refuses an empty target "[]".
bool parseElements(std::string_view text, std::vector<Element>& elements) {
    elements.clear();
    if (text.empty()) return false;
    std::size_t at = 0;
    if (text[0] == '/') {
        elements.push_back({ElementKind::Root, "", ""});
        at = 1;
        // The first prim is read here because no slash stands between the root and it; parseTail
        // expects a slash before later prims. "/" alone is complete and leaves nothing to read.
        if (at < text.size()) {
            const std::size_t end = identifierEnd(text, at, false);
            if (end == std::string_view::npos) return false;
            elements.push_back({ElementKind::Prim, std::string(text.substr(at, end - at)), ""});
            at = end;
        }
    } else if (text.substr(0, 2) == "..") {
        elements.push_back({ElementKind::Parent, "..", ""});
        at = 2;
    } else if (text[0] == '.') {
        elements.push_back({ElementKind::Reflexive, ".", ""});
        at = 1;
        // ".." was taken by the branch above, and a leading "./" is not accepted: a child of the
        // anchor is written "A", not "./A".
        if (at < text.size() && text[at] == '.') return false;
        if (at < text.size() && text[at] == '/') return false;
        // ".name" is a property of the anchor.
        if (at < text.size()) {
            const std::size_t end = identifierEnd(text, at, true);
            if (end == std::string_view::npos) return false;
            elements.push_back({ElementKind::Property, std::string(text.substr(at, end - at)), ""});
            at = end;
        }
    } else {
        const std::size_t end = identifierEnd(text, 0, false);
        if (end == std::string_view::npos) return false;
        // The implied anchor is recorded first, so that "A" and ".p" both start with Reflexive and
        // removing the last element of either leaves ".".
        elements.push_back({ElementKind::Reflexive, ".", ""});
        elements.push_back({ElementKind::Prim, std::string(text.substr(0, end)), ""});
        at = end;
    }
    return parseTail(text, at, elements);
}

// The reverse of parseElements. It puts a separator in only where the neighbours need one, so
// elements can be added or removed without care for slashes. It checks nothing: a list that breaks
// the grammar gives text that may not parse.
std::string joinElements(const std::vector<Element>& elements) {
    std::string text;
    ElementKind previous = ElementKind::Reflexive;
    bool first = true;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& element = elements[i];
        switch (element.kind) {
            case ElementKind::Root: text += '/'; break;
            case ElementKind::Reflexive:
                // Written only when it stands alone. Before a prim or property it is implied, so
                // Reflexive and Prim "A" give "A", not ".A" or "./A".
                if (elements.size() == 1) text += '.';
                break;
            case ElementKind::Parent:
                if (!first && previous == ElementKind::Parent) text += '/';
                text += "..";
                break;
            case ElementKind::Prim:
                // No slash after Root, which wrote its own, nor after a variant selection, whose
                // child follows the brace directly.
                if (previous == ElementKind::Prim || previous == ElementKind::Parent) text += '/';
                text += element.text;
                break;
            case ElementKind::Variant: text += '{' + element.text + '=' + element.selection + '}'; break;
            case ElementKind::Property: text += '.' + element.text; break;
            case ElementKind::Target: text += '[' + element.text + ']'; break;
        }
        previous = element.kind;
        first = false;
    }
    return text;
}

// Splits stored text again on each call, at a cost that grows with the path's length. An empty
// path gives an empty list, so callers test for that before they use back().
std::vector<Element> elementsOf(const std::string& text) {
    std::vector<Element> elements;
    if (!text.empty()) parseElements(text, elements);
    return elements;
}

/// The common shapes, handled without splitting the text into elements: an absolute prim path with no variant
/// selection ("/" included), or such a path with one property and no target.
enum class SimpleShape { None, Prim, Property };

// Looks at a few characters only and does not validate, so text from outside needs the further
// checks that the constructor makes. Relative paths, targets and variant selections give None.
SimpleShape simpleShape(std::string_view text) {
    if (text.empty() || text[0] != '/' || text.find_first_of("[{") != std::string_view::npos) return SimpleShape::None;
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return SimpleShape::Prim;
    // `dot > 1` demands at least one character between the slash and the dot, so "/.p" does not
    // count as a property of the root.
    return text.find('.', dot + 1) == std::string_view::npos && dot > 1 ? SimpleShape::Property : SimpleShape::None;
}

/// Whether `text` is "/" or "/" followed by identifiers joined by "/", as a simple prim path must be.
bool isSimplePrimText(std::string_view text) {
    if (text == "/") return true;
    std::size_t start = 1;
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string_view element = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!isValidIdentifier(element)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

} // namespace

// Leaves m_text unset when `text` is no valid path. The simple shapes are checked in place without
// building a list; one that fails the check goes on to the full parser, which refuses it too.
ScenePath::ScenePath(std::string_view text) {
    if (const SimpleShape shape = simpleShape(text); shape != SimpleShape::None) {
        const std::size_t dot = shape == SimpleShape::Property ? text.find('.') : text.size();
        if (isSimplePrimText(text.substr(0, dot)) &&
            (shape == SimpleShape::Prim || isValidNamespacedIdentifier(text.substr(dot + 1)))) {
            m_text = text;
            return;
        }
    }
    std::vector<Element> elements;
    if (parseElements(text, elements)) m_text = joinElements(elements);
}

ScenePath ScenePath::absoluteRoot() {
    return ScenePath("/", Unchecked{});
}
ScenePath ScenePath::reflexive() {
    return ScenePath(".", Unchecked{});
}

// True for relative prim paths as well, "." and ".." included. The root "/" is not a prim path,
// hence the size test.
bool ScenePath::isPrimPath() const {
    if (const SimpleShape shape = simpleShape(m_text); shape != SimpleShape::None)
        return shape == SimpleShape::Prim && m_text.size() > 1;
    const auto elements = elementsOf(m_text);
    if (elements.empty()) return false;
    const ElementKind last = elements.back().kind;
    if (last == ElementKind::Root) return false;
    return last == ElementKind::Prim || last == ElementKind::Parent || last == ElementKind::Reflexive;
}

// The count of two rules out "/A{v=x}" and "/A.p", which have a third element, and relative paths
// fail on the first kind.
bool ScenePath::isRootPrimPath() const {
    const auto elements = elementsOf(m_text);
    return elements.size() == 2 && elements[0].kind == ElementKind::Root && elements[1].kind == ElementKind::Prim;
}

bool ScenePath::isPrimOrVariantSelectionPath() const {
    return isPrimPath() || isVariantSelectionPath();
}

bool ScenePath::isVariantSelectionPath() const {
    const auto elements = elementsOf(m_text);
    return !elements.empty() && elements.back().kind == ElementKind::Variant;
}

bool ScenePath::containsVariantSelection() const {
    const auto elements = elementsOf(m_text);
    return std::any_of(elements.begin(), elements.end(),
                       [](const Element& element) { return element.kind == ElementKind::Variant; });
}

bool ScenePath::isPropertyPath() const {
    if (const SimpleShape shape = simpleShape(m_text); shape != SimpleShape::None)
        return shape == SimpleShape::Property;
    const auto elements = elementsOf(m_text);
    return !elements.empty() && elements.back().kind == ElementKind::Property;
}

bool ScenePath::isTargetPath() const {
    const auto elements = elementsOf(m_text);
    return !elements.empty() && elements.back().kind == ElementKind::Target;
}

// The root and an empty path have no name. A variant selection gives its braces too, "{v=x}",
// whereas a target gives its path text without brackets.
std::string ScenePath::name() const {
    switch (simpleShape(m_text)) {
        case SimpleShape::Prim: return m_text.substr(m_text.rfind('/') + 1);
        case SimpleShape::Property: return m_text.substr(m_text.find('.') + 1);
        case SimpleShape::None: break;
    }
    const auto elements = elementsOf(m_text);
    if (elements.empty()) return {};
    const Element& last = elements.back();
    switch (last.kind) {
        case ElementKind::Root: return {};
        case ElementKind::Variant: return '{' + last.text + '=' + last.selection + '}';
        default: return last.text;
    }
}

// Drops the last element, whatever its kind: "/A.r[/B]" gives "/A.r", and "/A{v=x}B" gives
// "/A{v=x}". The root and an empty path give an empty path.
ScenePath ScenePath::parent() const {
    switch (simpleShape(m_text)) {
        case SimpleShape::Prim: {
            if (m_text.size() == 1) return {};
            const std::size_t slash = m_text.rfind('/');
            return ScenePath(slash == 0 ? std::string("/") : m_text.substr(0, slash), Unchecked{});
        }
        case SimpleShape::Property: return ScenePath(m_text.substr(0, m_text.find('.')), Unchecked{});
        case SimpleShape::None: break;
    }
    auto elements = elementsOf(m_text);
    if (elements.empty() || (elements.size() == 1 && elements[0].kind == ElementKind::Root)) return {};
    const ElementKind last = elements.back().kind;
    // Nothing can be removed from "." or "..", so going up adds a step instead: "." gives ".." and
    // ".." gives "../..".
    if (last == ElementKind::Parent || (last == ElementKind::Reflexive && elements.size() == 1)) {
        if (last == ElementKind::Reflexive) elements.clear();
        elements.push_back({ElementKind::Parent, "..", ""});
        return ScenePath(joinElements(elements), Unchecked{});
    }
    elements.pop_back();
    if (elements.size() == 1 && elements[0].kind == ElementKind::Reflexive) return reflexive();
    return ScenePath(joinElements(elements), Unchecked{});
}

// Cuts back to the nearest element that is not a property or target. Variant selections stay:
// "/A{v=x}.p" gives "/A{v=x}", and ".p" gives ".".
ScenePath ScenePath::primPath() const {
    switch (simpleShape(m_text)) {
        case SimpleShape::Prim: return *this;
        case SimpleShape::Property: return ScenePath(m_text.substr(0, m_text.find('.')), Unchecked{});
        case SimpleShape::None: break;
    }
    auto elements = elementsOf(m_text);
    while (!elements.empty() && !isPrimLike(elements.back().kind))
        elements.pop_back();
    if (elements.empty()) return {};
    if (elements.size() == 1 && elements[0].kind == ElementKind::Reflexive) return reflexive();
    return ScenePath(joinElements(elements), Unchecked{});
}

// Searches from the end, so a property behind a target still finds it: "/A.r[/B].x" gives "/B".
// Empty when the path has no target.
ScenePath ScenePath::targetPath() const {
    const auto elements = elementsOf(m_text);
    for (auto element = elements.rbegin(); element != elements.rend(); ++element)
        if (element->kind == ElementKind::Target) return ScenePath(element->text);
    return {};
}

std::pair<std::string, std::string> ScenePath::variantSelection() const {
    const auto elements = elementsOf(m_text);
    if (elements.empty() || elements.back().kind != ElementKind::Variant) return {};
    return {elements.back().text, elements.back().selection};
}

// Root and Reflexive only say where a path starts and do not count, so "/" has 0 elements and
// "/A{v=x}B.p" has 4: A, the selection, B and p.
std::size_t ScenePath::elementCount() const {
    const auto elements = elementsOf(m_text);
    return static_cast<std::size_t>(std::count_if(elements.begin(), elements.end(), [](const Element& element) {
        return element.kind != ElementKind::Root && element.kind != ElementKind::Reflexive;
    }));
}

// Runs from the shortest prefix to the path itself: "/A/B.p" gives "/A", "/A/B" and "/A/B.p". The
// root and "." are skipped, so those two paths give an empty list.
std::vector<ScenePath> ScenePath::prefixes() const {
    auto elements = elementsOf(m_text);
    std::vector<ScenePath> result;
    std::vector<Element> prefix;
    for (const Element& element : elements) {
        prefix.push_back(element);
        if (element.kind == ElementKind::Root || element.kind == ElementKind::Reflexive) continue;
        result.push_back(ScenePath(joinElements(prefix), Unchecked{}));
    }
    return result;
}

ScenePath ScenePath::appendChild(std::string_view name) const {
    if (simpleShape(m_text) == SimpleShape::Prim) {
        if (!isValidIdentifier(name)) return {};
        // The root already ends in a slash; a second one would give "//A".
        std::string text = m_text.size() == 1 ? m_text : m_text + '/';
        return ScenePath(text += name, Unchecked{});
    }
    if (empty() || !isValidIdentifier(name)) return {};
    auto elements = elementsOf(m_text);
    const ElementKind last = elements.back().kind;
    if (!isPrimLike(last)) return {};
    if (last == ElementKind::Reflexive && elements.size() == 1)
        elements.clear(), elements.push_back({ElementKind::Reflexive, ".", ""});
    elements.push_back({ElementKind::Prim, std::string(name), ""});
    return ScenePath(joinElements(elements), Unchecked{});
}

ScenePath ScenePath::appendProperty(std::string_view name) const {
    if (simpleShape(m_text) == SimpleShape::Prim) {
        if (m_text.size() == 1 || !isValidNamespacedIdentifier(name)) return {};
        return ScenePath((m_text + '.') += name, Unchecked{});
    }
    // The emptiness test must come before back() below, as an empty path has no elements.
    if (empty() || isAbsoluteRoot() || !isValidNamespacedIdentifier(name)) return {};
    auto elements = elementsOf(m_text);
    const ElementKind last = elements.back().kind;
    // A target may carry a property of its own: "/A.r[/B]" and "x" give "/A.r[/B].x".
    if (!isPrimLike(last) && last != ElementKind::Target) return {};
    elements.push_back({ElementKind::Property, std::string(name), ""});
    return ScenePath(joinElements(elements), Unchecked{});
}

// Accepts just a prim as the last element, the same rule by which parseTail reads a brace, so the
// result can be split again. An empty selection is allowed.
ScenePath ScenePath::appendVariantSelection(std::string_view set, std::string_view selection) const {
    if (empty() || !isValidIdentifier(set) || !std::all_of(selection.begin(), selection.end(), isVariantChar))
        return {};
    auto elements = elementsOf(m_text);
    if (elements.back().kind != ElementKind::Prim) return {};
    elements.push_back({ElementKind::Variant, std::string(set), std::string(selection)});
    return ScenePath(joinElements(elements), Unchecked{});
}

ScenePath ScenePath::appendTarget(const ScenePath& target) const {
    if (target.empty() || !isPropertyPath()) return {};
    auto elements = elementsOf(m_text);
    elements.push_back({ElementKind::Target, target.text(), ""});
    return ScenePath(joinElements(elements), Unchecked{});
}

// Walks the elements of `relative`, resolving each ".." against what has been gathered so far. "A"
// with "../../B" gives "../B": the first step removes A, the second turns the remaining "." into
// "..", and B follows.
ScenePath ScenePath::appendPath(const ScenePath& relative) const {
    if (empty() || relative.empty() || relative.isAbsolute()) return {};
    auto elements = elementsOf(m_text);
    for (Element& element : elementsOf(relative.m_text)) {
        if (element.kind == ElementKind::Reflexive) continue;
        if (element.kind == ElementKind::Parent) {
            const ElementKind last = elements.back().kind;
            if (last == ElementKind::Prim) {
                elements.pop_back();
                while (elements.back().kind == ElementKind::Variant)
                    elements.pop_back(), elements.pop_back();
                if (elements.empty()) return {};
            } else if (last == ElementKind::Parent || last == ElementKind::Reflexive) {
                if (last == ElementKind::Reflexive) elements.pop_back();
                elements.push_back(std::move(element));
            } else {
                // There is no step up from the root, a variant selection, a property or a target,
                // so the whole result is empty rather than cut short.
                return {};
            }
            continue;
        }
        elements.push_back(std::move(element));
    }
    if (elements.empty()) return {};
    std::string text = joinElements(elements);
    // Parsed again because the pieces may not fit together: "/" with ".p" joins into "/.p", which
    // the constructor turns into an empty path.
    return ScenePath(text);
}

bool ScenePath::hasPrefix(const ScenePath& prefix) const {
    if (prefix.empty() || empty()) return false;
    if (prefix.m_text == m_text) return true;
    if (prefix.isAbsoluteRoot()) return isAbsolute();
    if (m_text.size() <= prefix.m_text.size() || m_text.compare(0, prefix.m_text.size(), prefix.m_text) != 0)
        return false;
    // Equal leading text is not enough. "/A" is a prefix of "/A/B" and "/A.p" but not of "/AB", so
    // the next character must begin a new element.
    const char next = m_text[prefix.m_text.size()];
    if (next == '/' || next == '.' || next == '[' || next == '{') return true;
    // "/A{v=x}" is a prefix of "/A{v=x}B".
    return prefix.m_text.back() == '}';
}

// Rewrites the targets first, then the path itself, so a target moves even when its owner does
// not: with "/B" replaced by "/D", "/A.r[/B/C]" becomes "/A.r[/D/C]". A path that has no such
// prefix comes back as it was.
ScenePath ScenePath::replacePrefix(const ScenePath& oldPrefix, const ScenePath& newPrefix) const {
    if (empty() || oldPrefix.empty() || newPrefix.empty()) return *this;
    auto elements = elementsOf(m_text);
    bool changed = false;
    for (Element& element : elements) {
        if (element.kind != ElementKind::Target) continue;
        const ScenePath target(element.text);
        const ScenePath replaced = target.replacePrefix(oldPrefix, newPrefix);
        if (replaced != target) {
            element.text = replaced.text();
            changed = true;
        }
    }
    const ScenePath current = changed ? ScenePath(joinElements(elements), Unchecked{}) : *this;
    if (!current.hasPrefix(oldPrefix)) return current;
    if (oldPrefix.isAbsoluteRoot())
        return newPrefix.isAbsoluteRoot() ? current : ScenePath(newPrefix.m_text + current.m_text);
    // What follows the prefix keeps its own separator, so joining is plain concatenation: "/A/B.p"
    // with "/A" replaced by "/X" leaves "/B.p" and gives "/X/B.p".
    std::string rest = current.m_text.substr(oldPrefix.m_text.size());
    if (newPrefix.isAbsoluteRoot()) {
        if (!rest.empty() && rest[0] == '/') return ScenePath(rest);
        return {};
    }
    return ScenePath(newPrefix.m_text + rest);
}

// Needs an absolute anchor, and uses its prim even when it names a property. With the anchor
// "/X/A", ".r[../B]" first becomes "/X/A.r[../B]" and then, once its target is resolved too,
// "/X/A.r[/X/B]".
ScenePath ScenePath::makeAbsolute(const ScenePath& anchor) const {
    if (empty() || isAbsolute()) return *this;
    if (!anchor.isAbsolute()) return {};
    auto result = anchor.primPath().appendPath(*this);
    // Target paths inside a relative path are anchored at the same prim.
    auto elements = elementsOf(result.m_text);
    bool changed = false;
    for (Element& element : elements) {
        if (element.kind == ElementKind::Target && !element.text.empty() && element.text[0] != '/') {
            element.text = ScenePath(element.text).makeAbsolute(anchor).text();
            changed = true;
        }
    }
    return changed ? ScenePath(joinElements(elements)) : result;
}

// Skips the elements shared with the anchor's prim, then goes up once for each prim left in the
// anchor. "/A/B/C.p" against "/A/D" shares "/A", goes up once for D and gives "../B/C.p". It
// returns the path unchanged unless both paths are absolute.
ScenePath ScenePath::makeRelative(const ScenePath& anchor) const {
    if (!isAbsolute() || !anchor.isAbsolute()) return *this;
    const auto mine = elementsOf(m_text);
    const auto base = elementsOf(anchor.primPath().m_text);
    std::size_t common = 0;
    while (common < mine.size() && common < base.size() && mine[common].kind == base[common].kind &&
           mine[common].text == base[common].text && mine[common].selection == base[common].selection &&
           isPrimLike(mine[common].kind))
        ++common;
    std::vector<Element> elements;
    for (std::size_t i = common; i < base.size(); ++i)
        if (base[i].kind == ElementKind::Prim) elements.push_back({ElementKind::Parent, "..", ""});
    // With no step up the list still needs a start: "/A/B" against "/A" gives "B", and "/A"
    // against itself gives ".".
    if (elements.empty()) elements.push_back({ElementKind::Reflexive, ".", ""});
    elements.insert(elements.end(), mine.begin() + static_cast<std::ptrdiff_t>(common), mine.end());
    return ScenePath(joinElements(elements));
}

ScenePath ScenePath::stripVariantSelections() const {
    auto elements = elementsOf(m_text);
    std::vector<Element> kept;
    for (Element& element : elements) {
        // Targets hold whole paths as text, so their selections have to be removed separately. The
        // text is rewritten before the element is moved into `kept`.
        if (element.kind == ElementKind::Target) element.text = ScenePath(element.text).stripVariantSelections().text();
        if (element.kind != ElementKind::Variant) kept.push_back(std::move(element));
    }
    if (kept.empty()) return {};
    // "/A{v=x}B" joins B straight onto the selection; without it B needs its slash.
    return ScenePath(joinElements(kept));
}

// Orders by bytes, not by hierarchy. A path sorts before those it is a prefix of, but its
// descendants need not be adjacent: "/AB" falls between "/A/B" and "/A{v=x}", as '/' sorts before
// letters and '{' after them.
std::strong_ordering operator<=>(const ScenePath& a, const ScenePath& b) {
    return a.m_text.compare(b.m_text) <=> 0;
}

bool isValidIdentifier(std::string_view name) {
    return !name.empty() && isIdentifierStart(name[0]) && std::all_of(name.begin(), name.end(), isIdentifierChar);
}

bool isValidNamespacedIdentifier(std::string_view name) {
    // The scan must reach the end of the name: "a:b" gives 3, its full length, while "a-b" stops
    // at 1 and is refused.
    return !name.empty() && identifierEnd(name, 0, true) == name.size();
}

// Works byte by byte and keeps the length of a name that is not empty, so a two-byte UTF-8
// character becomes two underscores. Different names can give the same result, "a b" and "a-b"
// both "a_b", so a caller that needs unique names must see to that itself.
std::string makeValidIdentifier(std::string_view name) {
    if (name.empty()) return "_";
    std::string result(name);
    for (char& c : result)
        if (!isIdentifierChar(c)) c = '_';
    // A leading digit is overwritten, not prefixed: "1a" becomes "_a".
    if (result[0] >= '0' && result[0] <= '9') result[0] = '_';
    return result;
}

} // namespace usd

/*
 * Converts attribute type names to a kind, role and array flag and back, compares values whose C++
 * type is known only by their kind, and resolves list edits against a weaker list. Type names go
 * through two small role tables first, then through the names in `USD_VALUE_KINDS`. The same macro
 * generates the switch that picks the C++ type for equality, so a kind added there is covered in
 * both places. The `ListOp` bodies stand here and are instantiated at the end for a fixed set of
 * element types.
 */
#include "libs/usd/Value.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace usd {
namespace {

// Both pointers must address `count` objects of exactly T. Comparing bytes makes a NaN equal to
// the same NaN and 0.0 differ from -0.0; tokens work too, since equal texts share one pointer.
template <class T>
bool sameElements(const void* a, const void* b, std::size_t count) {
    if constexpr (std::is_empty_v<T>) {
        return true; // a value block's one byte is padding
    } else if constexpr (std::is_trivially_copyable_v<T>) {
        // `memcmp` must not be given null pointers even for a length of zero, so empty arrays
        // return before the call.
        return count == 0 || std::memcmp(a, b, count * sizeof(T)) == 0;
    } else {
        const T* left = static_cast<const T*>(a);
        const T* right = static_cast<const T*>(b);
        return std::equal(left, left + count, right);
    }
}

struct RoleName {
    Role role;
    std::string_view prefix;
};
constexpr RoleName roleNames[] = {
    {Role::Point, "point"}, {Role::Normal, "normal"},     {Role::Vector, "vector"},
    {Role::Color, "color"}, {Role::TexCoord, "texCoord"}, {Role::Frame, "frame"},
};

/// The kinds that a role takes: the suffix after the role's name, and the kind it gives.
struct RoleKind {
    Role role;
    std::string_view suffix;
    ValueKind kind;
};
// A suffix has meaning only together with its role: "4d" is a Vec4d for a color but a Matrix4d for
// a frame.
constexpr RoleKind roleKinds[] = {
    {Role::Point, "3h", ValueKind::Vec3h},    {Role::Point, "3f", ValueKind::Vec3f},
    {Role::Point, "3d", ValueKind::Vec3d},    {Role::Normal, "3h", ValueKind::Vec3h},
    {Role::Normal, "3f", ValueKind::Vec3f},   {Role::Normal, "3d", ValueKind::Vec3d},
    {Role::Vector, "3h", ValueKind::Vec3h},   {Role::Vector, "3f", ValueKind::Vec3f},
    {Role::Vector, "3d", ValueKind::Vec3d},   {Role::Color, "3h", ValueKind::Vec3h},
    {Role::Color, "3f", ValueKind::Vec3f},    {Role::Color, "3d", ValueKind::Vec3d},
    {Role::Color, "4h", ValueKind::Vec4h},    {Role::Color, "4f", ValueKind::Vec4f},
    {Role::Color, "4d", ValueKind::Vec4d},    {Role::TexCoord, "2h", ValueKind::Vec2h},
    {Role::TexCoord, "2f", ValueKind::Vec2f}, {Role::TexCoord, "2d", ValueKind::Vec2d},
    {Role::TexCoord, "3h", ValueKind::Vec3h}, {Role::TexCoord, "3f", ValueKind::Vec3f},
    {Role::TexCoord, "3d", ValueKind::Vec3d}, {Role::Frame, "4d", ValueKind::Matrix4d},
};

} // namespace

std::string_view valueKindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Empty: return "";
#define USD_VALUE_KIND_NAME(kindName, type, name) \
    case ValueKind::kindName: return name;
            USD_VALUE_KINDS(USD_VALUE_KIND_NAME)
#undef USD_VALUE_KIND_NAME
    }
    return "";
}

bool isArrayableKind(ValueKind kind) {
    // Relies on the order in `USD_VALUE_KINDS`: a kind inserted between Bool and Vec4i becomes
    // arrayable. TimeCode stands after the field-only kinds, so it is tested by itself.
    return (kind >= ValueKind::Bool && kind <= ValueKind::Vec4i) || kind == ValueKind::TimeCode;
}

// "color3f[]" sets the array flag, leaves "color3f", matches the prefix "color" and the suffix
// "3f", and gives Vec3f with the role Color.
std::optional<ValueTypeName> ValueTypeName::parse(std::string_view text) {
    ValueTypeName type;
    if (text.ends_with("[]")) {
        type.isArray = true;
        text.remove_suffix(2);
    }
    for (const RoleName& name : roleNames) {
        if (!text.starts_with(name.prefix)) continue;
        const std::string_view suffix = text.substr(name.prefix.size());
        for (const RoleKind& roleKind : roleKinds)
            if (roleKind.role == name.role && roleKind.suffix == suffix) {
                type.kind = roleKind.kind;
                type.role = name.role;
                return type;
            }
    }
    for (int kind = 1; kind <= static_cast<int>(ValueKind::Path); ++kind) {
        const auto candidate = static_cast<ValueKind>(kind);
        // Field-only kinds have an empty name; without the first test, "" or "[]" would match one
        // of them.
        if (!valueKindName(candidate).empty() && valueKindName(candidate) == text) {
            // Refuses "dictionary[]". The role branch needs no such test, as its kinds are all
            // arrayable.
            if (type.isArray && !isArrayableKind(candidate)) return std::nullopt;
            type.kind = candidate;
            return type;
        }
    }
    return std::nullopt;
}

std::string ValueTypeName::text() const {
    std::string result;
    if (role != Role::None) {
        for (const RoleName& name : roleNames)
            if (name.role == role) result = name.prefix;
        for (const RoleKind& roleKind : roleKinds)
            if (roleKind.role == role && roleKind.kind == kind) {
                result += roleKind.suffix;
                break;
            }
    } else {
        result = valueKindName(kind);
    }
    if (isArray) result += "[]";
    return result;
}

bool operator==(const Value& a, const Value& b) {
    // Kinds must match before the switch casts the data. Sizes count only for arrays, since a
    // scalar leaves `m_size` at 0.
    if (a.m_kind != b.m_kind || a.m_isArray != b.m_isArray || (a.m_isArray && a.m_size != b.m_size)) return false;
    const std::size_t count = a.m_isArray ? a.m_size : 1;
    switch (a.m_kind) {
        case ValueKind::Empty: return true;
// Copies of a value share storage, so equal pointers settle the comparison without reading the
// elements.
#define USD_VALUE_KIND_EQUAL(kindName, type, name) \
    case ValueKind::kindName: return a.m_data == b.m_data || sameElements<type>(a.m_data, b.m_data, count);
            USD_VALUE_KINDS(USD_VALUE_KIND_EQUAL)
#undef USD_VALUE_KIND_EQUAL
    }
    return false;
}

// An explicit list without items is not empty: it still replaces the weaker list with nothing.
template <class T>
bool ListOp<T>::empty() const {
    return !isExplicit && addedItems.empty() && prependedItems.empty() && appendedItems.empty() &&
           deletedItems.empty() && orderedItems.empty();
}

// With weaker [a, b, c], deleted [b], prepended [d] and appended [a], the list goes from [a, c] to
// [d, a, c] to [d, c, a].
template <class T>
std::vector<T> ListOp<T>::applied(std::vector<T> weaker) const {
    auto contains = [](const std::vector<T>& list, const T& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    auto removeAll = [](std::vector<T>& list, const T& item) { std::erase(list, item); };
    std::vector<T> result;
    if (isExplicit) {
        for (const T& item : explicitItems)
            if (!contains(result, item)) result.push_back(item);
        return result;
    }
    // Deletion filters only the weaker items, so an item both deleted and added stays in the
    // result.
    for (const T& item : weaker)
        if (!contains(result, item) && !contains(deletedItems, item)) result.push_back(item);
    for (const T& item : addedItems)
        if (!contains(result, item)) result.push_back(item);
    // Gathered apart so that prepended items keep their order; inserting each at the start would
    // reverse them.
    std::vector<T> front;
    for (const T& item : prependedItems)
        if (!contains(front, item)) {
            removeAll(result, item);
            front.push_back(item);
        }
    result.insert(result.begin(), front.begin(), front.end());
    // A repeated item ends at its last position here, while prepending keeps the first. An item in
    // both lists ends up at the back.
    for (const T& item : appendedItems) {
        removeAll(result, item);
        result.push_back(item);
    }
    if (!orderedItems.empty()) {
        // Items named by the order come in its order, at the place of the first of them; the others keep theirs.
        std::vector<T> ordered;
        // Ordering never adds items. For [a, b, c, d] and the order [d, b], `ordered` is [d, b]
        // and the result is [a, d, b, c].
        for (const T& item : orderedItems)
            if (contains(result, item) && !contains(ordered, item)) ordered.push_back(item);
        std::vector<T> reordered;
        bool placed = false;
        for (const T& item : result) {
            if (contains(ordered, item)) {
                if (!placed) reordered.insert(reordered.end(), ordered.begin(), ordered.end());
                placed = true;
            } else {
                reordered.push_back(item);
            }
        }
        result = std::move(reordered);
    }
    return result;
}

// Leaves `isExplicit` as it is, so an explicit list that loses its last item still clears weaker
// ones.
template <class T>
bool ListOp<T>::erase(const T& item) {
    bool found = false;
    for (std::vector<T>* list :
         {&explicitItems, &addedItems, &prependedItems, &appendedItems, &deletedItems, &orderedItems})
        found |= std::erase(*list, item) > 0;
    return found;
}

// These match the `extern template` lines in the header; another element type needs an
// instantiation here, as the bodies are not visible elsewhere.
template struct ListOp<Token>;
template struct ListOp<std::string>;
template struct ListOp<ScenePath>;
template struct ListOp<Reference>;
template struct ListOp<Payload>;
template struct ListOp<std::int32_t>;
template struct ListOp<std::int64_t>;
template struct ListOp<std::uint32_t>;
template struct ListOp<std::uint64_t>;

} // namespace usd

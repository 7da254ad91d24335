#pragma once

#include <map>
#include <optional>
#include <string>
#include <typeindex>

#include "ui/screens/JsonScreen.h"

namespace zq {

/// How one widget kind is read from its node and added.
struct WidgetKind {
    using Constructor = void (*)(void* descriptor, const Json::array_t& node, size_t& index);
    using Setter = void (*)(void* descriptor, const Json& value);

    const std::type_info* type = nullptr;
    std::string name;
    /// Fills an empty `std::optional` of the descriptor type, or leaves it empty.
    Constructor constructor = nullptr;
    std::map<std::string, Setter, std::less<>> setters;
    bool container = false;

    /// Runs the positional constructor from index 1, then the setters of the property object behind it. Failures are
    /// reported to the screen: a failed constructor gives nothing, a failed key costs only that key. `nextIndex`, when
    /// given, receives the index of the first element after the arguments and the properties: a container's first
    /// child.
    template <class T>
    std::optional<T> make(const Json::array_t& node, size_t* nextIndex = nullptr) const;
};

using WidgetKindRegistry = std::map<std::type_index, WidgetKind>;

/// Built on first use.
const WidgetKindRegistry& widgetKindRegistry();
/// The entry of the descriptor type `type`, or null, with a warning that names the type as `typeName`.
const WidgetKind* findWidgetKind(const WidgetKindRegistry& registry, const std::type_info& type,
                                 std::string_view typeName);

/// Looks the node's descriptor type up in the registry, converts the node, binds it, adds it with the next id and
/// evaluates a container's children.
using NodeEvaluator = void (*)(EvaluatorImpl& evaluator, const Json::array_t& node);
/// How a node named `name` is evaluated when the name is that of a widget kind; null for any other name, the
/// popover's included, since a popover is read from a property.
NodeEvaluator kindNamed(std::string_view name);

/// A node as compact JSON text for a message, shortened when it is long or deep.
std::string dumpForMessage(const Json& value);
std::string dumpForMessage(const Json::array_t& node);

/// The popover that a "Popover" property describes, or nothing.
std::optional<zgui::Popover> readPopoverKey(const Json& value);

} // namespace zq

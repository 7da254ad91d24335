/*
 * Builds widget descriptors from JSON nodes such as ["Button", "OK", {"Pending": true}] and adds
 * them to the screen. buildRegistry fills one table of kinds, each with a constructor for the
 * leading arguments and a setter for each property key. kindNamed maps a node's name to
 * evaluateNode, which finds the kind; evaluateKind then lets WidgetKind::make run constructor and
 * setters, binds and adds the widget, and evaluates its children. Constructors and setters see the
 * descriptor through void*, so kind and template type have to agree. Bad values are reported as
 * screen warnings, and evaluation goes on.
 */
#include "ui/screens/WidgetKinds.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/TypeName.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Indicators.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

// Goes into the constructors' messages as the type of a label argument.
constexpr const char* kLocStringType = "class morvane::LocId";

std::string descriptorTypeName(std::string_view kindName) {
    return "struct zgui::" + std::string(kindName);
}

/// A descriptor type's name as the messages write it, such as "struct zgui::Body".
std::string descriptorTypeName(const std::type_info& type) {
    return "struct " + morvane::typeName(type);
}

/// The name of the type that the entry builds, which is not always the one that its kind word names.
std::string typeNameOf(const WidgetKind& kind) {
    return descriptorTypeName(*kind.type);
}

/// Whether a value nests deeper than `limit`, found without recursing past it.
bool nestsDeeperThan(const Json& value, int limit) {
    if (!value.is_structured()) return false;
    // The limit is the number of arrays and objects that may lie inside one another: with limit 1,
    // [1] passes and [[1]] does not.
    if (limit == 0) return true;
    for (const auto& element : value) {
        if (nestsDeeperThan(element, limit - 1)) return true;
    }
    return false;
}

template <class T>
const WidgetKind& kindOf() {
    // at() throws when the type is not registered. The call also builds the registry on first use,
    // so it must not be reached from buildRegistry, while that static is still being initialised.
    return widgetKindRegistry().at(std::type_index(typeid(T)));
}

/// Says which descriptor type failed, for the constructors' messages.
template <class T>
std::string typeName() {
    return typeNameOf(kindOf<T>());
}

bool isPlain(const Json& value) {
    return !value.is_object() && !value.is_array();
}

/// A descriptor with the label at `index` if there is one there that is no object or array.
template <class T>
void constructWithOptionalLabel(void* out, const Json::array_t& node, size_t& index) {
    // `out` is really the std::optional<T> inside WidgetKind::make, which checks the type before
    // it calls; the constructors below rely on that too. The optional stays empty until a
    // descriptor is complete, and an empty one is how make learns of a failure.
    auto& result = *static_cast<std::optional<T>*>(out);
    try {
        T descriptor;
        // An object here is the property object and an array is a child, so neither is taken as
        // the label. In ["Button", {"Label": "OK"}] the index stays at 1, and make finds the
        // properties there.
        if (index < node.size() && isPlain(node[index])) descriptor.label = readLocString(node[index++]);
        result = std::move(descriptor);
    } catch (const std::exception& error) {
        screenWarning("{} ctor: exc {}", typeName<T>(), error.what());
    }
}

/// Reads the required argument at `index` into a fresh descriptor, or says what is missing.
template <class T, class Read>
void constructWithRequired(void* out, const Json::array_t& node, size_t& index, const char* argumentType, Read read) {
    auto& result = *static_cast<std::optional<T>*>(out);
    // Only the presence of the argument is checked here; whether it has the right type is left to
    // `read`, which throws if it does not.
    if (index >= node.size()) {
        screenWarning("{} ctor needs 1 arg of type {}", typeName<T>(), argumentType);
        return;
    }
    try {
        T descriptor;
        // The result is assigned only after `read` returns, so an argument that throws leaves the
        // optional empty and the node is dropped.
        read(descriptor, node[index++]);
        result = std::move(descriptor);
    } catch (const std::exception& error) {
        screenWarning("{} ctor: exc {}", typeName<T>(), error.what());
    }
}

template <class T>
void constructDefault(void* out, const Json::array_t&, size_t&) {
    // Takes no arguments, so the index stays at 1, and the element after the name is the property
    // object or the first child.
    static_cast<std::optional<T>*>(out)->emplace();
}

template <class T>
void constructWithText(void* out, const Json::array_t& node, size_t& index) {
    constructWithRequired<T>(out, node, index, kLocStringType,
                             [](T& descriptor, const Json& value) { descriptor.label = readLocString(value); });
}

/// The content of a popover or a dropdown: nodes of the loaded document, evaluated by whichever evaluation draws it.
/// It points into the document without owning it: the owner draws its content at once, inside the evaluation that
/// built it, and that evaluation holds the document until it ends, whatever the file holds by then.
std::function<void()> contentFunction(const Json& nodes) {
    return [nodes = &nodes] {
        // The evaluator is looked up when the content is drawn, not when it is read; with none
        // current, nothing is drawn.
        if (auto* evaluator = currentEvaluator()) evaluator->evalForest(*nodes);
    };
}

void fancyCtorForPopover(void* out, const Json::array_t& node, size_t& index) {
    auto& result = *static_cast<std::optional<Popover>*>(out);
    if (index >= node.size()) {
        screenWarning("Popover ctor needs 1 arg");
        return;
    }
    // The argument is the array of nodes itself: in ["Popover", [["Body", "Hi"]], {"Arrow": true}]
    // the contents are at 1 and the properties at 2.
    const Json& content = node[index++];
    if (!content.is_array()) {
        screenWarning("Popover ctor arg 1 should be an array of contents");
        return;
    }
    result = Popover{.content = contentFunction(content)};
}

void fancyCtorForDropdown(void* out, const Json::array_t& node, size_t& index) {
    auto& result = *static_cast<std::optional<Dropdown>*>(out);
    try {
        // at() throws for a missing argument, so the one handler below covers absent and wrong
        // arguments alike. With the label at 1 and the contents at 2, make looks for properties at
        // 3.
        Dropdown dropdown{.label = readLocString(node.at(index++))};
        const Json& content = node.at(index++);
        if (!content.is_array()) throw std::invalid_argument("arg 2 must be array of contents");
        dropdown.content = contentFunction(content);
        result = std::move(dropdown);
    } catch (const std::exception& error) {
        screenWarning("Dropdown ctor exc {}", error.what());
    }
}

void constructCustomButton(void* out, const Json::array_t& node, size_t& index) {
    auto& result = *static_cast<std::optional<CustomButton>*>(out);
    CustomButtonType type;
    try {
        type = parseEnumAs<CustomButtonType>(node.at(index++), customButtonTypeNames());
    } catch (const std::exception& error) {
        screenWarning("CustomButton ctor exc {}", error.what());
        // The optional is still empty on this return, so make reports the failed node as well,
        // with its text.
        return;
    }
    if (type != CustomButtonType::Material) {
        screenWarning("CustomButton type {} is not yet supported", static_cast<int>(type));
        return;
    }
    // The material is optional and is 0 when the node ends after the type.
    int32_t material = 0;
    if (index < node.size()) {
        try {
            material = readInt(node[index++]);
        } catch (const std::exception& error) {
            screenWarning("CustomButton ctor exc {}", error.what());
        }
    }
    // The descriptor comes from a function registered with the screen services; without one there
    // is nothing to build, and the result stays empty.
    const auto& makeButton = screenServices().materialButton;
    if (!makeButton) {
        screenWarning("CustomButton ctor exc {}", "no material buttons are registered");
        return;
    }
    result = makeButton(material);
}

morvane::Texture* textureAt(const Json& value) {
    const auto path = value.get<std::string>();
    // The service may be unset or may answer null. Both end in the same error, so callers get a
    // texture that is not null.
    auto* texture = screenServices().texture ? screenServices().texture(path) : nullptr;
    if (!texture) throw std::runtime_error(fmt::format("no texture at {}", path));
    return texture;
}

void constructImage(void* out, const Json::array_t& node, size_t& index) {
    auto& result = *static_cast<std::optional<Image>*>(out);
    try {
        // All three arguments are fetched before the index moves, and at() throws if one is
        // missing.
        const Json& path = node.at(index);
        const Json& aspect = node.at(index + 1);
        const Json& height = node.at(index + 2);
        index += 3;
        // get<float> would accept true as 1, so the types are tested first. If the aspect is a
        // number, the height must be the wrong one, and its type goes into the message.
        if (!aspect.is_number() || !height.is_number()) {
            throw std::invalid_argument(fmt::format("type must be number, but is {}",
                                                    aspect.is_number() ? height.type_name() : aspect.type_name()));
        }
        Image image{.picture = {.texture = textureAt(path)}};
        // The height has to be set first, because the width is computed from it: aspect 1.5 and
        // height 40 give a width of 60. A later "Width" or "Height" key replaces just its own side
        // and does not keep the aspect.
        image.zone.height = height.get<float>();
        image.zone.width = aspect.get<float>() * image.zone.height;
        result = std::move(image);
    } catch (const std::exception& error) {
        screenWarning("{}: exc {}", "Image ctor needs 3 args (file, aspect, height)", error.what());
    }
}

void constructIcon(void* out, const Json::array_t& node, size_t& index) {
    Icon icon{.icon = SvgIcon::Placeholder,
              .color = {ColorToken::gray_800, ColorToken::gray_900, ColorToken::gray_900, ColorToken::gray_400}};
    // Without an argument the placeholder stays. A wrong icon name is not caught here; the
    // exception reaches make, which reports it and drops the node.
    if (index < node.size() && isPlain(node[index])) icon.icon = parseEnumAs<SvgIcon>(node[index++], iconNames());
    *static_cast<std::optional<Icon>*>(out) = icon;
}

void constructTab(void* out, const Json::array_t& node, size_t& index) {
    // Returning with the optional empty makes the argument a required one, since make treats that
    // as a failure.
    if (index >= node.size()) return;
    const Json& value = node[index++];
    Tab tab{.icon = parseEnumAs<SvgIcon>(value, iconNames())};
    if (tab.icon == SvgIcon::None) tab.label = readLocString(value);
    *static_cast<std::optional<Tab>*>(out) = std::move(tab);
}

void constructMessage(void* out, const Json::array_t& node, size_t& index) {
    constructWithRequired<Message>(out, node, index, kLocStringType, [](Message& message, const Json& value) {
        message.message.title = readLocString(value);
    });
    auto& result = *static_cast<std::optional<Message>*>(out);
    // The kind is optional, so the end of the node, an object or an array leaves the default. The
    // first test covers a title that failed, when there is no message to change.
    if (!result || index >= node.size() || !isPlain(node[index])) return;
    try {
        // A kind that names no icon is kept: the message shows without one.
        result->kind = static_cast<Message::Kind>(readInt(node[index++]));
    } catch (const std::exception& error) {
        // Only the kind is lost here; the message keeps its title and is still shown.
        screenWarning("Message ctor: param 2 exc {}", error.what());
    }
}

/// The setters of one kind, and its registration when the builder ends.
template <class T>
class KindBuilder {
public:
    // Builders are used as temporaries: the chained calls fill m_kind, and the destructor, at the
    // end of the statement, moves it into the registry.
    KindBuilder(WidgetKindRegistry& registry, std::string name, WidgetKind::Constructor constructor)
        : m_registry(registry) {
        m_kind.type = &typeid(T);
        m_kind.name = std::move(name);
        m_kind.constructor = constructor;
    }
    ~KindBuilder() {
        if (!m_kind.constructor) {
            // The name is taken from the entry itself, since typeName<T>() would ask for the
            // registry that is still being built.
            MORVANE_FAIL("Internal error, missing setCtor {}", typeNameOf(m_kind));
            return;
        }
        m_registry.emplace(std::type_index(typeid(T)), std::move(m_kind));
    }

    KindBuilder& container() {
        // Marks the entry only. evaluateKind decides whether to evaluate children from what addTo
        // returns, not from this flag.
        m_kind.container = true;
        return *this;
    }

    /// `F` is a lambda without captures, made afresh inside the setter.
    template <class F>
    KindBuilder& key(const char* name, F) {
        static_assert(std::is_empty_v<F> && std::is_default_constructible_v<F>);
        // The wrapper captures nothing and creates F on each call, so a setter carries no state.
        // The cast holds because make passes the T that it has checked. Assigning through [] lets
        // a later key of the same name replace an earlier one, which Popover uses for "Margin" and
        // "Padding".
        m_kind.setters[name] = [](void* descriptor, const Json& value) { F{}(*static_cast<T*>(descriptor), value); };
        return *this;
    }
    template <auto Member>
    KindBuilder& flag(const char* name) {
        // The value is read before the member is written, so a value that throws leaves the member
        // as it was. The other member setters below work the same way.
        return key(name, [](T& descriptor, const Json& value) { descriptor.*Member = readBool(value); });
    }
    template <auto Member>
    KindBuilder& number(const char* name) {
        return key(name, [](T& descriptor, const Json& value) { descriptor.*Member = readFloat(value); });
    }
    template <auto Member>
    KindBuilder& text(const char* name) {
        return key(name, [](T& descriptor, const Json& value) { descriptor.*Member = readLocString(value); });
    }
    template <auto Member, const EnumNames& (*Names)()>
    KindBuilder& choice(const char* name) {
        // The enum type is taken from the member itself, so one helper serves different
        // enumerations. Names is passed as a function, so its table is built when a file first
        // uses such a key and not at registration.
        return key(name, [](T& descriptor, const Json& value) {
            descriptor.*Member =
                static_cast<std::remove_cvref_t<decltype(descriptor.*Member)>>(parseEnum(value, Names()));
        });
    }
    template <auto Member>
    KindBuilder& icon(const char* name) {
        return choice<Member, iconNames>(name);
    }
    template <auto Member>
    KindBuilder& token(const char* name) {
        return key(name, [](T& descriptor, const Json& value) {
            descriptor.*Member = parseEnumAs<ColorToken>(value, colorTokenNames());
        });
    }
    /// One token for all four states.
    template <auto Member>
    KindBuilder& tokens(const char* name) {
        return key(name, [](T& descriptor, const Json& value) {
            descriptor.*Member = StateTokens::all(parseEnumAs<ColorToken>(value, colorTokenNames()));
        });
    }
    template <auto Member>
    KindBuilder& stateColors(const char* name) {
        // Takes a list with one token per state, or a single token for all of them, where tokens()
        // takes only the single form.
        return key(name, [](T& descriptor, const Json& value) { descriptor.*Member = readStateColors(value); });
    }

    /// Adds a group of keys that several kinds share.
    template <template <class> class Group>
    KindBuilder& keys() {
        // The group writes into the same setter map, so the place of keys() in the chain matters
        // for a name that the kind also sets itself: the later one stays.
        Group<T>::addTo(*this);
        return *this;
    }

private:
    WidgetKindRegistry& m_registry;
    WidgetKind m_kind;
};

/// An explicit zone id: an integer, or a fraction cut toward zero. Booleans, and fractions past the 64 bits of an
/// integer, are refused.
ZoneId readZoneId(const Json& value) {
    if (!value.is_number())
        throw std::invalid_argument(fmt::format("type must be number, but is {}", value.type_name()));
    // Integers go straight to the id type; only fractions need the range test below.
    if (!value.is_number_float()) return value.get<ZoneId>();
    const double whole = std::trunc(value.get<double>());
    // 2^63 is exact as a double, so the comparison decides before any conversion.
    constexpr double kInt64Bound = 0x1p63;
    // The test is negated so that a NaN is refused too. 12.7 has become 12 by now, and -0.5 has
    // become 0.
    if (!(whole >= -kInt64Bound && whole < kInt64Bound))
        throw std::out_of_range(fmt::format("number {} is out of range", value.dump()));
    // Converting a negative double straight to an unsigned type would be undefined, so the value
    // goes through int64_t, which the test has shown to be wide enough.
    return static_cast<ZoneId>(static_cast<int64_t>(whole));
}

/// What the zone keys write. A popover has no zone of its own: the panel that shows it takes only the margin and the
/// padding, which its kind reads into the popover. Its other zone keys are read as for any widget, so that a wrong
/// value is reported, into parameters that nothing keeps.
template <class T>
ZoneParams& zoneOf(T& descriptor) {
    if constexpr (std::is_same_v<T, Popover>) {
        static ZoneParams unkept;
        return unkept;
    } else {
        return descriptor.zone;
    }
}

/// The thirteen keys of the zone parameters, which every kind but the colour atoms has.
template <class T>
struct ZoneKeys {
    static void addTo(KindBuilder<T>& kind);
};

/// What opens a popover, and the popover itself.
template <class T>
struct PopoverKeys {
    static void addTo(KindBuilder<T>& kind);
};

template <class T>
void ZoneKeys<T>::addTo(KindBuilder<T>& kind) {
    kind.key("Id", [](T& d, const Json& value) { zoneOf(d).id = readZoneId(value); });
    // readAnchor throws, so make reports this key while the other properties still apply.
    kind.key("Anchor", [](T&, const Json& value) { readAnchor(value); });
    kind.key("Enabled", [](T& d, const Json& value) { zoneOf(d).enabled = readBool(value); });
    kind.key("Size", [](T& d, const Json& value) { zoneOf(d).size = parseEnumAs<Size>(value, sizeNames()); });
    kind.key("Overflow",
             [](T& d, const Json& value) { zoneOf(d).overflow = parseEnumAs<Overflow>(value, overflowNames()); });
    kind.key("Margin", [](T& d, const Json& value) { zoneOf(d).margin = insetsOf(readSpace3(value)); });
    kind.key("Border", [](T& d, const Json& value) { zoneOf(d).border = insetsOf(readSpace3(value)); });
    kind.key("Padding", [](T& d, const Json& value) { zoneOf(d).padding = insetsOf(readSpace3(value)); });
    kind.key("Width", [](T& d, const Json& value) { zoneOf(d).width = readFloat(value); });
    kind.key("Height", [](T& d, const Json& value) { zoneOf(d).height = readFloat(value); });
    kind.key("MaxDims", [](T& d, const Json& value) {
        // Both numbers are read before the zone is touched, so [200] or [200, "x"] changes
        // nothing. The array has no depth, and the largest float leaves that direction without a
        // limit.
        const Vec2 most{readFloat(value.at(0)), readFloat(value.at(1))};
        ZoneParams& zone = zoneOf(d);
        zone.maxDims = most;
        zone.maxDepth = std::numeric_limits<float>::max();
    });
    kind.key("Dims", [](T& d, const Json& value) {
        // [200, 50] sets width 200, height 50 and depth 0. Properties are applied in alphabetical
        // order, so a "Height" or "Width" in the same node comes after "Dims" and wins over it.
        const float width = readFloat(value.at(0)), height = readFloat(value.at(1));
        ZoneParams& zone = zoneOf(d);
        zone.width = width;
        zone.height = height;
        zone.depth = 0;
    });
    kind.key("ErgonomicOrder", [](T& d, const Json& value) { zoneOf(d).ergonomicOrder = readBool(value); });
}

template <class T>
void PopoverKeys<T>::addTo(KindBuilder<T>& kind) {
    kind.key("OpenCondition", [](T& d, const Json& value) {
        // These are the values for fields that the file does not give. A bare event name changes
        // the event and keeps the rest.
        const auto open = readOpenCondition(value, {.event = TriggerEvent::None,
                                                    .pressCount = TriggerCondition::kAnyCount,
                                                    .pressCycle = 0,
                                                    .location = TriggerLocation::Self,
                                                    .zoneState = TriggerZoneState::OnAnyState});
        // The popover itself may come with the next key; one without content is dropped after conversion.
        if (!d.zone.popover) d.zone.popover.emplace();
        // "OpenCondition" sorts before "Popover", so the condition waits here in a popover without
        // content until that key is read.
        d.zone.popover->open = open;
    });
    kind.key("Popover", [](T& d, const Json& value) {
        auto popover = readPopoverKey(value);
        // readPopoverKey has already reported what was wrong, and the zone stays as it was.
        if (!popover) return;
        // A popover without content is the holder made by "OpenCondition", so its condition is
        // carried over before the real popover replaces it.
        if (d.zone.popover && !d.zone.popover->content) popover->open = d.zone.popover->open;
        d.zone.popover = std::move(*popover);
    });
}

template <class T>
void bindBoolean(T& descriptor, const Json& value) {
    if (value.is_string()) {
        // The cell outlives the descriptor: at the next evaluation the same name finds the same
        // cell, and the widget goes on from the value stored there.
        descriptor.value = NamedCellStore::findOrCreate<bool>(value.get_ref<const std::string&>());
    } else if (value.is_array()) {
        const auto& name = value.at(0).get_ref<const std::string&>();
        bool* cell = NamedCellStore::find<bool>(name);
        // The initial value is written only when the cell is new. Written each time, ["sound",
        // true] would undo a change made by the user at the next evaluation.
        if (!cell) {
            cell = NamedCellStore::findOrCreate<bool>(name);
            *cell = readBool(value.at(1));
        }
        descriptor.value = cell;
    } else {
        screenWarning("bind takes a name, or [name, {}]", "initial value");
    }
}

// Follows bindBoolean with int32_t cells. A picker and a switch bound to the same name do not
// share a value, since the type is part of the key.
void bindInteger(Picker& picker, const Json& value) {
    if (value.is_string()) {
        picker.value = NamedCellStore::findOrCreate<int32_t>(value.get_ref<const std::string&>());
    } else if (value.is_array()) {
        const auto& name = value.at(0).get_ref<const std::string&>();
        int32_t* cell = NamedCellStore::find<int32_t>(name);
        if (!cell) {
            cell = NamedCellStore::findOrCreate<int32_t>(name);
            *cell = readInt(value.at(1));
        }
        picker.value = cell;
    } else {
        screenWarning("bind takes a name, or [name, {}]", "initial value");
    }
}

// The cell goes into `bind`; the member `value` is separate and is set by the "Value" key. As with
// the other bindings, the text in the array counts only while the cell does not exist yet.
void bindText(TextInput& input, const Json& value) {
    if (value.is_string()) {
        input.bind = NamedCellStore::findOrCreate<std::string>(value.get_ref<const std::string&>());
    } else if (value.is_array()) {
        const auto& name = value.at(0).get_ref<const std::string&>();
        std::string* cell = NamedCellStore::find<std::string>(name);
        if (!cell) {
            cell = NamedCellStore::findOrCreate<std::string>(name);
            *cell = value.at(1).get<std::string>();
        }
        input.bind = cell;
    } else {
        screenWarning("bind takes a name, or [name, {}]", "initial value");
    }
}

void bindSlider(Slider& slider, const Json& value) {
    if (value.is_array()) {
        const auto& name = value.at(0).get_ref<const std::string&>();
        // All parts are read before the slider is changed, so an array that is too short leaves it
        // as it was.
        const float min = readFloat(value.at(1)), max = readFloat(value.at(2));
        // This range wins over "Min" and "Max": capitals sort before the lower-case "bind", so
        // those setters have already run. With a bare name their range stays.
        slider.min = min;
        slider.max = max;
        slider.value = NamedCellStore::findOrCreate<float>(name);
    } else if (value.is_string()) {
        slider.value = NamedCellStore::findOrCreate<float>(value.get_ref<const std::string&>());
    } else {
        screenWarning("bind takes a name, or [name, {}]", "min, max");
    }
}

void bindNumericFloat(NumericInput& input, const Json& value) {
    if (value.is_array()) {
        const auto& name = value.at(0).get_ref<const std::string&>();
        const float min = readFloat(value.at(1)), max = readFloat(value.at(2));
        input.value = NamedCellStore::findOrCreate<float>(name);
        input.min = min;
        input.max = max;
    } else if (value.is_string()) {
        input.value = NamedCellStore::findOrCreate<float>(value.get_ref<const std::string&>());
        // A bare name carries no range, so 0 to 1 is set, and the input does not keep limits from
        // before.
        input.min = 0;
        input.max = 1;
    } else {
        screenWarning("bind takes a name, or [name, {}]", "min, max");
        // Returning here skips the step below, so a refused value changes nothing in the input.
        return;
    }
    input.step = 1.0;
}

void bindNumericInt(NumericInput& input, const Json& value) {
    if (value.is_array()) {
        const auto& name = value.at(0).get_ref<const std::string&>();
        const int32_t min = readInt(value.at(1)), max = readInt(value.at(2));
        // The cell is an int32_t, so "bindInt" and "bindFloat" with the same name have separate
        // values. If one node gives both, "bindInt" sorts later and is the one that stays.
        input.value = NamedCellStore::findOrCreate<int32_t>(name);
        input.min = min;
        input.max = max;
    } else if (value.is_string()) {
        input.value = NamedCellStore::findOrCreate<int32_t>(value.get_ref<const std::string&>());
        // A bare name gets -100 to 100 here, against 0 to 1 for floats.
        input.min = -100;
        input.max = 100;
    } else {
        screenWarning("bind takes a name, or [name, {}]", "min, max");
        return;
    }
    input.step = 1;
}

/// The option lists live as long as the evaluation that reads them.
template <class T>
std::shared_ptr<std::vector<T>> keptList() {
    auto list = std::make_shared<std::vector<T>>();
    auto* evaluator = currentEvaluator();
    // Without an evaluator nobody would hold the list once the setter returns. make turns the
    // exception into a warning about the key.
    if (!evaluator) throw std::logic_error("There is no current evaluator");
    // The evaluator shares ownership from here on, so the list survives when the caller's own
    // pointer is gone.
    evaluator->keepAlive.push_back(list);
    return list;
}

/// The elements of an options value: an array's, an object's values, one plain value, or none for null.
template <class F>
void forEachOption(const Json& value, F each) {
    // An object's values come in the order of its sorted keys, not in the order of the file, so an
    // option's index can differ from its place there.
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            each(element);
    } else if (!value.is_null()) {
        each(value);
    }
}

std::string shown(const Json& value) {
    // A string is shown without its JSON quotes. For other values the replace handler keeps bad
    // UTF-8 from throwing inside the catch blocks that call this.
    return value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void readOptions(Picker& picker, const Json& value) {
    auto labels = keptList<LocString>();
    forEachOption(value, [&](const Json& element) {
        try {
            // An option that fails is left out and the later ones move up: ["A", 5, "B"] gives two
            // labels, with "B" at index 1.
            labels->push_back(readLocString(element));
        } catch (const std::exception& error) {
            screenWarning("setOptions: could not get locstring from {}: {}", shown(element), error.what());
        }
    });
    picker.labels = *labels;
    // If the node also has "OptionsAndIcons", that key sorts later and replaces labels, icons and
    // count together.
    picker.icons = {};
    picker.count = static_cast<int32_t>(labels->size());
}

void readOptionsAndIcons(Picker& picker, const Json& value) {
    auto icons = keptList<SvgIcon>();
    auto labels = keptList<LocString>();
    forEachOption(value, [&](const Json& element) {
        // Unlike in readOptions, a pair that fails keeps its place, with an empty label or the Bug
        // icon for what could not be read. Both lists stay equally long, and the index of the
        // later options does not shift.
        LocString label;
        SvgIcon icon = SvgIcon::Bug;
        try {
            label = readLocString(element.at(0));
            icon = parseEnumAs<SvgIcon>(element.at(1), iconNames());
        } catch (const std::exception& error) {
            screenWarning("setOptions: could not get locstring+icon from {}: {}", shown(element), error.what());
        }
        labels->push_back(std::move(label));
        icons->push_back(icon);
    });
    // The lists are handed over once they are full, because a push_back could still move their
    // storage.
    picker.labels = *labels;
    picker.icons = *icons;
    picker.count = static_cast<int32_t>(labels->size());
}

template <class Atom>
void setPaletteIndex(Atom& atom, const Json& value) {
    // The cast turns a negative index into a very large one, so a single test covers both ends: 0
    // to 8 pass, while -1 becomes 4294967295 and fails.
    const auto index = static_cast<uint32_t>(readInt(value));
    if (index > 8) throw std::invalid_argument("palette idx out of range");
    auto& services = screenServices();
    if (!services.palette) throw std::runtime_error("no colour palette is registered");
    // The atom gets the address of the palette entry and not a copy, so atoms with the same index
    // refer to the same colour. The palette therefore needs nine entries that stay in place while
    // atoms use them.
    atom.color = &services.palette[index];
}

/// Binds a picker, slider or switch without a `bind` key to the cell named by its label.
template <class T>
void bindByLabel(T& descriptor) {
    if constexpr (std::is_same_v<T, Picker> || std::is_same_v<T, Slider> || std::is_same_v<T, Switch>) {
        // A cell from a `bind` key is already in place and is kept. A widget without text has no
        // name to bind by and stays unbound.
        if (descriptor.value || !hasText(descriptor.label)) return;
        // The name is what the file wrote, an id or a literal, and does not depend on the
        // translated text. Two pickers with the same label share a cell; a picker and a slider do
        // not, as their types differ.
        const auto name = writtenText(descriptor.label);
        if constexpr (std::is_same_v<T, Picker>) descriptor.value = NamedCellStore::findOrCreate<int32_t>(name);
        if constexpr (std::is_same_v<T, Slider>) descriptor.value = NamedCellStore::findOrCreate<float>(name);
        if constexpr (std::is_same_v<T, Switch>) descriptor.value = NamedCellStore::findOrCreate<bool>(name);
    }
}

} // namespace

template <class T>
std::optional<T> WidgetKind::make(const Json::array_t& node, size_t* nextIndex) const {
    // The void* casts in constructors and setters hold only for the type that the kind was built
    // with, so a mismatch stops here, before either runs.
    if (*type != typeid(T)) {
        MORVANE_FAIL("Internal error, type mismatch {} {}", typeNameOf(*this), descriptorTypeName(typeid(T)));
        return std::nullopt;
    }
    // Element 0 is the name. The constructor moves the index past the arguments it takes: for
    // ["Button", "OK", {"Pending": true}] it goes from 1 to 2, and the properties take it to 3.
    size_t index = 1;
    std::optional<T> result;
    try {
        // Some constructors report their own errors. This handler takes what the others let
        // through, such as a wrong name in constructIcon, and drops whatever was stored.
        constructor(&result, node, index);
    } catch (const std::exception& error) {
        screenWarning("Ctor {} exc {}", name, error.what());
        result.reset();
    }
    if (!result) {
        screenWarning("ctor failed: {}", dumpForMessage(node));
    } else if (index < node.size() && node[index].is_object()) {
        // Only an object directly after the arguments counts as properties. Json keeps objects in
        // a sorted map, so the setters run in alphabetical order of the keys, capitals before
        // lower case, whatever order the file has. Several setters that write the same member
        // depend on this.
        for (const auto& [key, value] : node[index].items()) {
            const auto setter = setters.find(key);
            // A wrong key or a wrong value costs only itself: it is reported, and the remaining
            // properties are still applied.
            if (setter == setters.end()) {
                screenWarning("Unknown property: {} {}", name, key);
                continue;
            }
            try {
                setter->second(&*result, value);
            } catch (const std::exception& error) {
                screenWarning("Setter {} {} exc {}", name, key, error.what());
            }
        }
        ++index;
        if constexpr (requires { result->zone.popover; }) {
            // An "OpenCondition" without a usable "Popover" leaves a popover that has nothing to
            // show, so it is removed here, after the last setter. The test is not compiled for
            // descriptors without such a member, such as Popover itself.
            if (result->zone.popover && !result->zone.popover->content) result->zone.popover.reset();
        }
    }
    // After a success this is the index of the first child, or the size of the node if there is
    // none.
    if (nextIndex) *nextIndex = index;
    return result;
}

// One conversion for each descriptor type that the registry knows.
template std::optional<ActionButton> WidgetKind::make(const Json::array_t&, size_t*) const;
// The template's body stands in this source file, so calls to make from other sources link against
// these instantiations.
template std::optional<Body> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Button> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Checkbox> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<CloseButton> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Col> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<ColorAreaAtom> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<ColorSwatch> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<CustomButton> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Detail> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<DetailTab> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Divider> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Dropdown> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Heading> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<HueBarAtom> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Icon> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Image> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Message> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<NumericInput> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Option> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Panel> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Picker> WidgetKind::make(const Json::array_t&, size_t*) const;
// Popover has no entry in kindNamed; this conversion is reached through readPopoverKey.
template std::optional<Popover> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Row> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<SatBarAtom> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Slider> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Spacer> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Status> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Switch> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Tab> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<TabGroup> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<Table> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<TextInput> WidgetKind::make(const Json::array_t&, size_t*) const;
template std::optional<ValBarAtom> WidgetKind::make(const Json::array_t&, size_t*) const;

namespace {

template <class T>
void evaluateKind(const WidgetKind& kind, EvaluatorImpl& evaluator, const Json::array_t& node) {
    size_t firstChild = node.size();
    auto descriptor = kind.make<T>(node, &firstChild);
    // A node that failed uses up no id and no part of the budget, and its children are not
    // evaluated. make has already reported it.
    if (!descriptor) return;
    // Has to follow make, because a `bind` key rules this binding out and a "Label" key changes
    // the name it uses.
    bindByLabel(*descriptor);
    auto& budget = evaluator.budget();
    // Past the limit the widget is left out together with everything below it. The flag keeps the
    // warning to one for each budget, however many widgets follow.
    if (budget.widgets >= EvaluationBudget::kMaxWidgets) {
        if (!budget.warnedWidgets) {
            screenWarning("evalTree: more than {} widgets in one evaluation; the rest is left out",
                          EvaluationBudget::kMaxWidgets);
        }
        budget.warnedWidgets = true;
        return;
    }
    ++budget.widgets;
    // The running id is taken even when the file gives one of its own, so adding or removing an
    // "Id" does not shift the automatic ids of the widgets after it.
    const ZoneId id = evaluator.nextId++;
    const ZoneId used = descriptor->zone.id.value_or(id);
    // Decided at compile time from what addTo returns. Only a container has the elements after its
    // properties evaluated as children; for other kinds they are passed over.
    if constexpr (requires { ContainerResult(descriptor->addTo(evaluator.gui, used)); }) {
        // The result is a named object so that it lives until the last child has been evaluated; a
        // discarded one would be destroyed before the first.
        const ContainerResult open = descriptor->addTo(evaluator.gui, used);
        for (size_t child = firstChild; child < node.size(); ++child)
            evaluator.evalTree(node[child]);
    } else {
        static_cast<void>(descriptor->addTo(evaluator.gui, used));
    }
}

/// An enumeration stored in a strict integer, checked against its last value.
template <class E>
E strictIndex(const Json& value, E last) {
    // Strict reading keeps true from counting as 1. `last` itself is allowed, so the range is 0 to
    // last, and the cast cannot give a value beyond it.
    const auto index = readInt(value, true);
    if (index < 0 || index > static_cast<int32_t>(last)) throw std::out_of_range(fmt::format("no value {}", index));
    return static_cast<E>(index);
}

void setTexture(Picture& picture, const Json& value) {
    picture.texture = textureAt(value);
}

// Each statement makes a temporary builder that registers its kind at the semicolon. A kind that
// files use as a node also needs a line in kindNamed.
WidgetKindRegistry buildRegistry() {
    WidgetKindRegistry registry;
    {
        KindBuilder<ActionButton>(registry, "ActionButton", constructWithOptionalLabel<ActionButton>)
            .icon<&ActionButton::icon>("Icon")
            .text<&ActionButton::label>("Label")
            .flag<&ActionButton::stretchy>("Stretchy")
            .flag<&ActionButton::selected>("Selected")
            .flag<&ActionButton::quiet>("Quiet")
            .flag<&ActionButton::transparent>("Transparent")
            .flag<&ActionButton::emphasized>("Emphasized")
            .flag<&ActionButton::closePopup>("ClosePopup")
            .flag<&ActionButton::customSizing>("CustomSizing")
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        // The label is required, so ["Body"] alone is reported and dropped. "Color" gives one
        // token to all states.
        KindBuilder<Body>(registry, "Body", constructWithText<Body>)
            .flag<&Body::stretchy>("Stretchy")
            .choice<&Body::horizontal, alignNames>("Horizontal")
            .choice<&Body::vertical, alignNames>("Vertical")
            .tokens<&Body::color>("Color")
            .keys<ZoneKeys>();
    }
    {
        KindBuilder<Button>(registry, "Button", constructWithOptionalLabel<Button>)
            .icon<&Button::icon>("Icon")
            .text<&Button::label>("Label")
            .choice<&Button::variant, buttonVariantNames>("Variant")
            .choice<&Button::style, buttonStyleNames>("Style")
            .flag<&Button::pending>("Pending")
            .flag<&Button::stretchy>("Stretchy")
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        KindBuilder<CloseButton>(registry, "CloseButton", constructDefault<CloseButton>)
            .flag<&CloseButton::transparent>("Transparent")
            .keys<ZoneKeys>();
    }
    {
        // bindByLabel covers pickers, sliders and switches but not checkboxes, so a checkbox gets
        // a cell only from its `bind` key.
        KindBuilder<Checkbox>(registry, "Checkbox", constructWithOptionalLabel<Checkbox>)
            .flag<&Checkbox::stretchy>("Stretchy")
            .key("bind", [](Checkbox& checkbox, const Json& value) { bindBoolean(checkbox, value); })
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        // "Hug" sorts before "HugH" and "HugV", so these can refine it: {"Hug": true, "HugV":
        // false} leaves hugH true and hugV false. Row works the same way.
        KindBuilder<Col>(registry, "Col", constructDefault<Col>)
            .container()
            .key("Hug", [](Col& col, const Json& value) { col.hugH = col.hugV = readBool(value); })
            .flag<&Col::hugH>("HugH")
            .flag<&Col::hugV>("HugV")
            .number<&Col::spacing>("Spacing")
            .choice<&Col::alignH, alignNames>("AlignH")
            .choice<&Col::alignV, alignNames>("AlignV")
            .key("Image", [](Col& col, const Json& value) { setTexture(col.image, value); })
            .token<&Col::color>("Color")
            .flag<&Col::compact>("Compact")
            .flag<&Col::hittable>("Hittable")
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        // The colour atoms take a palette index and no zone keys, so "Width" on one of them is
        // reported as an unknown property.
        KindBuilder<ColorAreaAtom>(registry, "ColorAreaAtom", constructDefault<ColorAreaAtom>)
            .key("ColorPaletteIndex", [](ColorAreaAtom& atom, const Json& v) { setPaletteIndex(atom, v); });
        KindBuilder<HueBarAtom>(registry, "HueBarAtom", constructDefault<HueBarAtom>)
            .key("ColorPaletteIndex", [](HueBarAtom& atom, const Json& v) { setPaletteIndex(atom, v); });
        KindBuilder<SatBarAtom>(registry, "SatBarAtom", constructDefault<SatBarAtom>)
            .key("ColorPaletteIndex", [](SatBarAtom& atom, const Json& v) { setPaletteIndex(atom, v); });
        KindBuilder<ValBarAtom>(registry, "ValBarAtom", constructDefault<ValBarAtom>)
            .key("ColorPaletteIndex", [](ValBarAtom& atom, const Json& v) { setPaletteIndex(atom, v); });
    }
    {
        KindBuilder<ColorSwatch>(registry, "ColorSwatch",
                                 [](void* out, const Json::array_t& node, size_t& index) {
                                     constructWithRequired<ColorSwatch>(
                                         out, node, index, "unsigned int", [](ColorSwatch& swatch, const Json& value) {
                                             // A token name is resolved through the current gui,
                                             // so a swatch can be built only during an evaluation.
                                             // The 0 is what readColor gives back for text that it
                                             // cannot read: the swatch is still made, with colour
                                             // 0.
                                             auto* evaluator = currentEvaluator();
                                             if (!evaluator) throw std::logic_error("There is no current evaluator");
                                             swatch.color = readColor(value, 0, evaluator->gui);
                                         });
                                 })
            .flag<&ColorSwatch::stretchy>("Stretchy")
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        // The setters run on the descriptor that the registered function returned, so a key given
        // in the file replaces what that function chose.
        KindBuilder<CustomButton>(registry, "CustomButton", constructCustomButton)
            .flag<&CustomButton::selected>("Selected")
            .tokens<&CustomButton::color>("Color")
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        KindBuilder<Detail>(registry, "Detail", constructWithText<Detail>)
            .flag<&Detail::stretchy>("Stretchy")
            .choice<&Detail::horizontal, alignNames>("Horizontal")
            .tokens<&Detail::color>("Color")
            .choice<&Detail::weight, weightNames>("Weight")
            .keys<ZoneKeys>();
    }
    {
        KindBuilder<DetailTab>(registry, "DetailTab", constructWithText<DetailTab>)
            .icon<&DetailTab::icon>("Icon")
            .text<&DetailTab::label>("Label")
            .flag<&DetailTab::selected>("Selected")
            .keys<ZoneKeys>();
    }
    {
        KindBuilder<Divider>(registry, "Divider", constructDefault<Divider>)
            .key("Orientation",
                 [](Divider& divider, const Json& value) {
                     divider.orientation = parseEnumAs<Orient>(value, orientNames());
                 })
            .key("Color", [](Divider& divider,
                             const Json& value) { divider.color = parseEnumAs<ColorToken>(value, colorTokenNames()); })
            .number<&Divider::opacity>("Opacity")
            .flag<&Divider::rounded>("Rounded")
            .flag<&Divider::clickable>("Clickable")
            .keys<ZoneKeys>();
    }
    {
        // The content is already the second constructor argument, and the popover keys are not
        // offered.
        KindBuilder<Dropdown>(registry, "Dropdown", fancyCtorForDropdown).keys<ZoneKeys>();
    }
    {
        // "Colors" and "Color" write the same member. If a node gives both, "Colors" sorts second
        // and wins, whatever the order in the chain; the same holds for Icon.
        KindBuilder<Heading>(registry, "Heading", constructWithText<Heading>)
            .flag<&Heading::stretchy>("Stretchy")
            .choice<&Heading::horizontal, alignNames>("Horizontal")
            .stateColors<&Heading::color>("Colors")
            .tokens<&Heading::color>("Color")
            .choice<&Heading::weight, weightNames>("Weight")
            .keys<ZoneKeys>();
    }
    {
        KindBuilder<Icon>(registry, "Icon", constructIcon)
            .stateColors<&Icon::color>("Colors")
            .tokens<&Icon::color>("Color")
            .keys<ZoneKeys>();
    }
    {
        KindBuilder<Image>(registry, "Image", constructImage)
            .flag<&Image::selected>("Selected")
            .number<&Image::rounding>("Rounding")
            .keys<ZoneKeys>();
    }
    {
        KindBuilder<Message>(registry, "Message", constructMessage).keys<ZoneKeys>();
    }
    {
        // "bind" and "bindFloat" do the same thing. They and "bindInt" write the same members, so
        // with several in one node the last in sorted order counts.
        KindBuilder<NumericInput>(registry, "NumericInput", constructWithOptionalLabel<NumericInput>)
            .flag<&NumericInput::compact>("Compact")
            .flag<&NumericInput::logarithmic>("Logarithmic")
            .flag<&NumericInput::stretchy>("Stretchy")
            .key("bind", [](auto& d, const Json& v) { bindNumericFloat(d, v); })
            .key("bindFloat", [](auto& d, const Json& v) { bindNumericFloat(d, v); })
            .key("bindInt", [](auto& d, const Json& v) { bindNumericInt(d, v); })
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        KindBuilder<Option>(registry, "Option", constructWithText<Option>)
            .key("Selected", [](Option& option, const Json& value) { option.selected = readBool(value); })
            .icon<&Option::icon>("Icon")
            .flag<&Option::emphasized>("Emphasized")
            .flag<&Option::closePopup>("ClosePopup")
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        KindBuilder<Panel>(registry, "Panel", constructDefault<Panel>)
            .container()
            .number<&Panel::spacing>("Spacing")
            .key("Stretchy",
                 [](Panel& panel, const Json& value) {
                     // Takes an array of two booleans, horizontal then vertical. Both are read
                     // before either is stored, so a bad second one changes nothing.
                     const bool h = readBool(value.at(0)), v = readBool(value.at(1));
                     panel.stretchH = h;
                     panel.stretchV = v;
                 })
            .key("Tail",
                 [](Panel& panel, const Json& value) { panel.tail = {readFloat(value.at(0)), readFloat(value.at(1))}; })
            .token<&Panel::color>("Color")
            .number<&Panel::rounding>("Rounding")
            .flag<&Panel::hittable>("Hittable")
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        // Without `bind` the label names the cell, so a "Label" key that replaces the label
        // argument also changes which cell the picker uses.
        KindBuilder<Picker>(registry, "Picker", constructWithOptionalLabel<Picker>)
            .text<&Picker::label>("Label")
            .key("Options", [](auto& d, const Json& v) { readOptions(d, v); })
            .key("OptionsAndIcons", [](auto& d, const Json& v) { readOptionsAndIcons(d, v); })
            .key("bind", [](auto& d, const Json& v) { bindInteger(d, v); })
            .flag<&Picker::quiet>("Quiet")
            .flag<&Picker::justify>("Justify")
            .flag<&Picker::stretchy>("Stretchy")
            .choice<&Picker::labelStyle, pickerLabelStyleNames>("Style")
            .keys<ZoneKeys>();
    }
    {
        KindBuilder<Popover>(registry, "Popover", fancyCtorForPopover)
            .key("Placement",
                 [](Popover& popover, const Json& value) {
                     // Takes a number and no name; anything past AtPrimaryPress is refused.
                     popover.placement = strictIndex(value, Placement::AtPrimaryPress);
                 })
            .flag<&Popover::rounded>("Rounded")
            .flag<&Popover::tail>("Arrow")
            .number<&Popover::spacing>("Spacing")
            .token<&Popover::color>("Color")
            .flag<&Popover::blocksPointer>("Hittable")
            .keys<ZoneKeys>()
            // In place of the zone keys of these names.
            .key("Margin", [](Popover& popover, const Json& value) { popover.margin = insetsOf(readSpace3(value)); })
            .key("Padding", [](Popover& popover, const Json& value) { popover.padding = insetsOf(readSpace3(value)); });
    }
    {
        KindBuilder<Row>(registry, "Row", constructDefault<Row>)
            .container()
            .key("Hug", [](Row& row, const Json& value) { row.hugH = row.hugV = readBool(value); })
            .flag<&Row::hugH>("HugH")
            .flag<&Row::hugV>("HugV")
            .number<&Row::spacing>("Spacing")
            .choice<&Row::alignH, alignNames>("AlignH")
            .choice<&Row::alignV, alignNames>("AlignV")
            .key("Image", [](Row& row, const Json& value) { setTexture(row.image, value); })
            .token<&Row::color>("Color")
            .token<&Row::selectedFillColor>("SelectedFillColor")
            .flag<&Row::compact>("Compact")
            .flag<&Row::hittable>("Hittable")
            .flag<&Row::selected>("Selected")
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        KindBuilder<Slider>(registry, "Slider", constructWithOptionalLabel<Slider>)
            .key("UpdatePolicy",
                 [](Slider& slider, const Json& value) {
                     slider.updatePolicy = strictIndex(value, UpdatePolicy::OnRelease);
                 })
            .number<&Slider::min>("Min")
            .number<&Slider::max>("Max")
            .text<&Slider::label>("Label")
            .flag<&Slider::stretchy>("Stretchy")
            .choice<&Slider::labelStyle, sliderLabelStyleNames>("Style")
            .key("bind", [](auto& d, const Json& v) { bindSlider(d, v); })
            .number<&Slider::trackWidth>("TrackWidth")
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        // The size is required and stands before the properties, as in ["Spacer", 8].
        KindBuilder<Spacer>(registry, "Spacer", [](void* out, const Json::array_t& node, size_t& index) {
            constructWithRequired<Spacer>(out, node, index, "float",
                                          [](Spacer& spacer, const Json& value) { spacer.size = readFloat(value); });
        }).keys<ZoneKeys>();
    }
    {
        KindBuilder<Status>(registry, "Status", constructWithText<Status>)
            // A variant past the last lights the light gray.
            .key("Variant",
                 [](Status& status, const Json& value) {
                     status.variant = static_cast<Status::Variant>(readInt(value, true));
                 })
            .keys<ZoneKeys>();
    }
    {
        KindBuilder<Switch>(registry, "Switch", constructWithOptionalLabel<Switch>)
            .text<&Switch::label>("Label")
            .flag<&Switch::stretchy>("Stretchy")
            .key("bind", [](Switch& toggle, const Json& value) { bindBoolean(toggle, value); })
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    {
        KindBuilder<Tab>(registry, "Tab", constructTab)
            .icon<&Tab::icon>("Icon")
            .flag<&Tab::selected>("Selected")
            .keys<ZoneKeys>();
    }
    {
        // Takes no leading argument, so the text for an empty field comes from "EmptyString" and
        // the cell from `bind`.
        KindBuilder<TextInput>(registry, "TextInput", constructDefault<TextInput>)
            .key("bind", [](auto& d, const Json& v) { bindText(d, v); })
            .keys<ZoneKeys>()
            .flag<&TextInput::compact>("Compact")
            .flag<&TextInput::stretchy>("Stretchy")
            .flag<&TextInput::quiet>("Quiet")
            .flag<&TextInput::numeric>("Numeric")
            .choice<&TextInput::style, textInputStyleNames>("Style")
            .text<&TextInput::placeholder>("EmptyString")
            .key("Horizontal", [](TextInput& input,
                                  const Json& value) { input.horizontal = parseEnumAs<Align>(value, alignNames()); })
            .choice<&TextInput::editAction, editActionNames>("EditAction")
            .stateColors<&TextInput::color>("BodyColors")
            .text<&TextInput::value>("Value");
    }
    {
        // The orientation is required and comes first, as a name or an index. "Stretchy" takes an
        // alignment name here, not a boolean as in other kinds.
        KindBuilder<TabGroup>(registry, "TabGroup",
                              [](void* out, const Json::array_t& node, size_t& index) {
                                  constructWithRequired<TabGroup>(
                                      out, node, index, "enum zgui::Orient", [](TabGroup& group, const Json& value) {
                                          group.orient = parseEnumAs<Orient>(value, orientNames());
                                      });
                              })
            .container()
            .choice<&TabGroup::crossAlign, alignNames>("Stretchy")
            .flag<&TabGroup::quiet>("Quiet")
            .flag<&TabGroup::compact>("Compact")
            .keys<ZoneKeys>();
    }
    {
        // The column count is required. readInt cuts a fraction toward zero, so 2.9 gives 2
        // columns.
        KindBuilder<Table>(registry, "Table",
                           [](void* out, const Json::array_t& node, size_t& index) {
                               constructWithRequired<Table>(
                                   out, node, index, "int",
                                   [](Table& table, const Json& value) { table.columns = readInt(value); });
                           })
            .container()
            .keys<ZoneKeys>()
            .keys<PopoverKeys>();
    }
    return registry;
}

} // namespace

std::string dumpForMessage(const Json& value) {
    constexpr size_t kMaxLength = 2000;
    // dump recurses into nested values, so one that is too deep is replaced before dump is called.
    if (nestsDeeperThan(value, EvaluationBudget::kMaxDepth)) return "[...]";
    auto text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kMaxLength) {
        text.resize(kMaxLength);
        text += "...";
    }
    return text;
}

std::string dumpForMessage(const Json::array_t& node) {
    std::string text = "[";
    for (const auto& element : node) {
        // The text starts as "[", so only the first element meets a size of 1 and gets no comma.
        if (text.size() > 1) text += ",";
        text += dumpForMessage(element);
        // Tested after each element, which is itself at most 2003 bytes long. The longest result
        // is therefore 2000 + 1 + 2003 + 3 = 4007 bytes, and the elements after the cut are not
        // dumped at all.
        if (text.size() > 2000) return text + "...";
    }
    return text + "]";
}

const WidgetKindRegistry& widgetKindRegistry() {
    // Built on first use and constant afterwards, so pointers to its entries stay valid until the
    // program ends.
    static const WidgetKindRegistry registry = buildRegistry();
    return registry;
}

const WidgetKind* findWidgetKind(const WidgetKindRegistry& registry, const std::type_info& type,
                                 std::string_view typeName) {
    // The entry is found by type; `typeName` serves only the warning. Callers have to test for
    // null.
    const auto found = registry.find(std::type_index(type));
    if (found != registry.end()) return &found->second;
    screenWarning("Registry does not know about '{}'", typeName);
    return nullptr;
}

namespace {

/// A node's name is its kind's, which is its descriptor type's own name.
template <class T>
void evaluateNode(EvaluatorImpl& evaluator, const Json::array_t& node) {
    // The node must not be empty, since node[0] is read without a check. A first element that is
    // no string makes get_ref throw.
    const std::string& name = node[0].get_ref<const std::string&>();
    if (const WidgetKind* kind = findWidgetKind(widgetKindRegistry(), typeid(T), descriptorTypeName(name)))
        evaluateKind<T>(*kind, evaluator, node);
}

} // namespace

NodeEvaluator kindNamed(std::string_view name) {
    // The keys view string literals, which last as long as the map. Popover is not listed: it
    // comes as the value of another widget's "Popover" key and not as a node of its own.
    static const std::map<std::string_view, NodeEvaluator, std::less<>> byName{
        {"ActionButton", evaluateNode<ActionButton>},
        {"Body", evaluateNode<Body>},
        {"Button", evaluateNode<Button>},
        {"CloseButton", evaluateNode<CloseButton>},
        {"Checkbox", evaluateNode<Checkbox>},
        {"Col", evaluateNode<Col>},
        {"ColorAreaAtom", evaluateNode<ColorAreaAtom>},
        {"ColorSwatch", evaluateNode<ColorSwatch>},
        {"CustomButton", evaluateNode<CustomButton>},
        {"Detail", evaluateNode<Detail>},
        {"DetailTab", evaluateNode<DetailTab>},
        {"Divider", evaluateNode<Divider>},
        {"Dropdown", evaluateNode<Dropdown>},
        {"Heading", evaluateNode<Heading>},
        {"HueBarAtom", evaluateNode<HueBarAtom>},
        {"Icon", evaluateNode<Icon>},
        {"Image", evaluateNode<Image>},
        {"Message", evaluateNode<Message>},
        {"NumericInput", evaluateNode<NumericInput>},
        {"Option", evaluateNode<Option>},
        {"Panel", evaluateNode<Panel>},
        {"Picker", evaluateNode<Picker>},
        {"Row", evaluateNode<Row>},
        {"SatBarAtom", evaluateNode<SatBarAtom>},
        {"Slider", evaluateNode<Slider>},
        {"Spacer", evaluateNode<Spacer>},
        {"Status", evaluateNode<Status>},
        {"Switch", evaluateNode<Switch>},
        {"Tab", evaluateNode<Tab>},
        {"TextInput", evaluateNode<TextInput>},
        {"TabGroup", evaluateNode<TabGroup>},
        {"Table", evaluateNode<Table>},
        {"ValBarAtom", evaluateNode<ValBarAtom>},
    };
    const auto found = byName.find(name);
    // Null means that no widget has this name; the caller has to deal with it, as nothing is
    // reported here.
    return found == byName.end() ? nullptr : found->second;
}

std::optional<Popover> readPopoverKey(const Json& value) {
    if (!value.is_array()) {
        screenWarning("Popover must be an array -- see comment in addPopover()");
        return std::nullopt;
    }
    const WidgetKind* kind = findWidgetKind(widgetKindRegistry(), typeid(Popover), descriptorTypeName("Popover"));
    if (!kind) return std::nullopt;
    // make starts at index 1, so the array has the form of a node, ["Popover", contents,
    // properties], and its first element is not looked at.
    return kind->make<Popover>(value.get_ref<const Json::array_t&>());
}

} // namespace zq

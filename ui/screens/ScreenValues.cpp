/*
 * Turns JSON values from screen files into enum numbers, flag bits, colours, spacings, labels and
 * the cells that widgets bind to. parseEnum and parseBitFlag do the matching against name tables
 * that are function-local statics, built on first use. A value of the wrong shape usually ends in
 * an exception that the caller has to catch, while readColor and readOpenCondition can also hand
 * back the value they were given. Interned strings and named cells are shared between callers and
 * kept until the program ends, so pointers to them may be held from one evaluation to the next.
 */
#include "ui/screens/ScreenValues.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/StringMap.h"
#include "engine/core/Translations.h"
#include "ui/theme/ColorToken.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

using namespace std::string_view_literals;

namespace {

// Bytes that are not valid UTF-8 become the replacement character. With the library's default
// handler, dump would throw an error of its own while a message about a bad value is being put
// together.
std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

/// The names of a table of the engine, copied once into views.
EnumNames namesOfTable(const char* typeName, const morvane::EnumSerialization& table) {
    // EnumNames holds only a span, so the vector behind it has to outlive this call. Each vector
    // sits behind its own unique_ptr: when `kept` grows, the pointers move and the spans handed
    // out earlier stay valid.
    static std::vector<std::unique_ptr<std::vector<std::string_view>>> kept;
    auto& names = *kept.emplace_back(std::make_unique<std::vector<std::string_view>>());
    for (const auto& name : table.names())
        names.push_back(name);
    return {typeName, names};
}

} // namespace

int32_t parseEnum(const Json& value, const EnumNames& names) {
    const auto count = static_cast<uint32_t>(names.names.size());
    if (value.is_number_integer()) {
        // Wider integers are cut to 32 bits as the library converts them; negative ones fail the unsigned comparison.
        const auto number = static_cast<int32_t>(value.get<int64_t>());
        if (static_cast<uint32_t>(number) > count - 1) {
            throw std::runtime_error(fmt::format("Enum {}: bad int value {}", names.typeName, number));
        }
        return number;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // The position in the list is the value, so "Start" in alignNames gives 2. The comparison
        // is exact, case included.
        for (uint32_t index = 0; index < count; ++index) {
            if (names.names[index] == text) return static_cast<int32_t>(index);
        }
        throw std::runtime_error(fmt::format("Enum {}: bad value {}", names.typeName, text));
    }
    throw std::runtime_error(fmt::format("Enum {}: bad value {}", names.typeName, compact(value)));
}

std::optional<uint32_t> flagsFromString(std::string_view text, const FlagNames& names) {
    const uint64_t bits = morvane::flagsFromString(names.names, text);
    // The marker is tested while the result still has 64 bits; after the cut to 32 it could look
    // like ordinary flags.
    if (bits == morvane::kInvalidFlags) return std::nullopt;
    return static_cast<uint32_t>(bits);
}

uint32_t parseBitFlag(const Json& value, const FlagNames& names) {
    if (value.is_number_integer()) {
        // A negative integer becomes a very large unsigned one with bits above the 32-bit mask, so
        // the check below refuses it. For TriggerEvent, with mask 0x6F, 36 passes and 16 does not.
        const auto number =
            value.is_number_unsigned() ? value.get<uint64_t>() : static_cast<uint64_t>(value.get<int64_t>());
        if ((number & names.mask) != number) {
            throw std::runtime_error(fmt::format("BitFlag {}: bad int value {}", names.typeName, number));
        }
        return static_cast<uint32_t>(number);
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (const auto bits = flagsFromString(text, names)) return *bits;
        throw std::runtime_error(fmt::format("BitFlag {}: bad value {}", names.typeName, text));
    }
    if (value.is_array()) {
        // Pieces are OR-ed, so order and repeats make no difference and an empty array gives 0.
        // ["OnPrimaryPress", "OnSecondaryPress"] gives 4 | 32 = 36, the same as
        // "OnPrimaryOrSecondaryPress".
        uint32_t bits = 0;
        for (const auto& element : value) {
            if (element.is_number_integer()) {
                const auto number = element.is_number_unsigned() ? element.get<uint64_t>()
                                                                 : static_cast<uint64_t>(element.get<int64_t>());
                throw std::runtime_error(fmt::format("BitFlag {}: bad int sub-value {}", names.typeName, number));
            }
            if (!element.is_string()) {
                throw std::runtime_error(fmt::format("BitFlag {}: bad sub-value {}", names.typeName, compact(element)));
            }
            const auto& text = element.get_ref<const std::string&>();
            const auto piece = flagsFromString(text, names);
            if (!piece) throw std::runtime_error(fmt::format("BitFlag {}: bad sub-value {}", names.typeName, text));
            bits |= *piece;
        }
        return bits;
    }
    throw std::runtime_error(fmt::format("BitFlag {}: bad value {}", names.typeName, compact(value)));
}

// Defines a function whose table has static storage, so the returned reference and its span stay
// valid. The names have to stand in the order of the enumerators, from 0 without gaps, because
// parseEnum returns the position as the value.
#define ZQ_ENUM_NAMES(function, typeName, ...)                      \
    const EnumNames& function() {                                   \
        static constexpr std::string_view kNames[] = {__VA_ARGS__}; \
        static const EnumNames names{typeName, kNames};             \
        return names;                                               \
    }

ZQ_ENUM_NAMES(alignNames, "enum zgui::Align", "Divide", "Justify", "Start", "Center", "End")
ZQ_ENUM_NAMES(depthStartNames, "enum zgui::DepthStart", "Back", "Center", "Front")
ZQ_ENUM_NAMES(layoutNames, "enum zgui::Layout", "Stack", "Grid")
ZQ_ENUM_NAMES(orientNames, "enum zgui::Orient", "Horizontal", "Vertical")
ZQ_ENUM_NAMES(overflowNames, "enum zgui::Overflow", "Contain", "Wrap", "Clip", "Truncate", "Scroll")
ZQ_ENUM_NAMES(sizeNames, "enum zgui::Size", "XXXSmall", "XXSmall", "XSmall", "Small", "Medium", "Large", "XLarge",
              "XXLarge", "XXXLarge", "XXXXLarge")
ZQ_ENUM_NAMES(stretchNames, "enum zgui::Stretch", "Adaptive", "Equal")
ZQ_ENUM_NAMES(weightNames, "enum zgui::Weight", "Regular", "Medium", "Bold")
ZQ_ENUM_NAMES(buttonVariantNames, "enum zgui::Button::Variant", "Primary", "Secondary", "Accent", "Negative",
              "Static_white", "Static_black")
ZQ_ENUM_NAMES(buttonStyleNames, "enum zgui::Button::Style", "Fill", "Outline")
ZQ_ENUM_NAMES(sliderLabelStyleNames, "enum zgui::Slider::LabelStyle", "Top", "Side")
ZQ_ENUM_NAMES(pickerLabelStyleNames, "enum zgui::Picker::LabelStyle", "Top", "Side")
ZQ_ENUM_NAMES(textInputStyleNames, "enum zgui::TextInput::Style", "ActionButton", "Plain")
ZQ_ENUM_NAMES(editActionNames, "enum zgui::TextInput::EditAction", "SinglePress", "DoublePress", "None")
ZQ_ENUM_NAMES(textInputEventNames, "enum zgui::TextInput::Event", "None", "Open", "Close")
ZQ_ENUM_NAMES(customButtonTypeNames, "enum zq::CustomButtonType", "Material", "Model")

#undef ZQ_ENUM_NAMES

const EnumNames& iconNames() {
    // The static makes namesOfTable run on the first call only; otherwise each call would add
    // another vector to its storage.
    static const EnumNames names = namesOfTable("enum zq::SvgIcon", enumTableOf(SvgIcon{}));
    return names;
}

const EnumNames& colorTokenNames() {
    static const EnumNames names = namesOfTable("enum zgui::ColorToken", enumTableOf(zgui::ColorToken{}));
    return names;
}

template <>
const FlagNames& flagNames<zgui::TriggerEvent>() {
    // Combined names are sums of single bits: 36 is 4 + 32, 72 is 8 + 64, and 108 is 36 + 72. No
    // name uses 16, and the mask, 1 + 2 + 4 + 8 + 32 + 64, leaves that bit out as well.
    static constexpr morvane::FlagName kNames[] = {{"None", 0},
                                                   {"Manual", 1},
                                                   {"ChildTriggeredOrCanceled", 2},
                                                   {"OnPrimaryPress", 4},
                                                   {"OnPrimaryRelease", 8},
                                                   {"OnSecondaryPress", 32},
                                                   {"OnSecondaryRelease", 64},
                                                   {"OnPrimaryOrSecondaryPress", 36},
                                                   {"OnPrimaryOrSecondaryRelease", 72},
                                                   {"OnPrimaryPressOrRelease", 12},
                                                   {"OnSecondaryPressOrRelease", 96},
                                                   {"OnPrimaryOrSecondaryPressOrRelease", 108}};
    static const FlagNames names{"enum zgui::TriggerEvent", kNames, 0x6F};
    return names;
}

template <>
const FlagNames& flagNames<zgui::TriggerLocation>() {
    static constexpr morvane::FlagName kNames[] = {{"None", 0},   {"Self", 1},    {"Descendent", 2},
                                                   {"Inside", 3}, {"Outside", 4}, {"Anywhere", 7}};
    static const FlagNames names{"enum zgui::TriggerLocation", kNames, 7};
    return names;
}

template <>
const FlagNames& flagNames<zgui::TriggerZoneState>() {
    static constexpr morvane::FlagName kNames[] = {{"None", 0},     {"OnDisabled", 1}, {"OnOpened", 2},
                                                   {"OnClosed", 4}, {"OnEnabled", 6},  {"OnAnyState", 7}};
    static const FlagNames names{"enum zgui::TriggerZoneState", kNames, 7};
    return names;
}

int32_t readInt(const Json& value, bool strict) {
    if (value.is_number_float()) {
        // The fraction goes first, so 2147483647.9 still fits. The range test is negated so that a
        // NaN, for which both comparisons are false, is refused before the cast.
        const double number = std::trunc(value.get<double>());
        if (!(number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max())) {
            throw std::out_of_range(fmt::format("number {} is out of range", compact(value)));
        }
        return static_cast<int32_t>(number);
    }
    // The library stores the non-negative integers it parses as unsigned, so they are tested in
    // that form. Read as int64_t, a value of 2^63 or more would turn negative.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())) {
        throw std::out_of_range(fmt::format("number {} is out of range", compact(value)));
    }
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto number = value.get<int64_t>();
        if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
            throw std::out_of_range(fmt::format("number {} is out of range", compact(value)));
        }
    }
    if (strict && value.is_boolean()) {
        throw std::invalid_argument(fmt::format("type must be number, but is {}", value.type_name()));
    }
    return value.get<int32_t>();
}

float readFloat(const Json& value) {
    return value.get<float>();
}

bool readBool(const Json& value) {
    return value.get<bool>();
}

// The transparent hash and equality let the lookup run without building a std::string. The set
// keeps each string in its own node and nothing erases one, so c_str() stays valid when the table
// rehashes.
const char* internString(std::string_view text) {
    static std::unordered_set<std::string, morvane::StringHash, std::equal_to<>> strings;
    auto found = strings.find(text);
    if (found == strings.end()) found = strings.emplace(text).first;
    return found->c_str();
}

LocString readLocString(const Json& value) {
    const auto& text = value.get_ref<const std::string&>();
    // The id reaches LocString as a bare pointer, so it is interned first; the characters in
    // `value` last only as long as the JSON value does.
    if (morvane::wqt::currentLanguage().contains(text)) return LocString(internString(text));
    return LocString::fromFormatted("Xxx.Unlocalized_s", text);
}

std::string_view writtenText(const LocString& label) {
    if (label.empty()) return {};
    // Undoes readLocString's fallback. All literals share this one id, so the id would not tell
    // them apart and the text is given instead.
    if (label.is("Xxx.Unlocalized_s")) return label.text();
    return label.id();
}

uint32_t readColor(const Json& value, uint32_t color, const zgui::ZoneGui& gui) {
    if (value.is_number_integer()) {
        // Integers keep their low 32 bits without a range check, unlike numbers written as text:
        // -1 gives 0xFFFFFFFF.
        return value.is_number_unsigned() ? static_cast<uint32_t>(value.get<uint64_t>())
                                          : static_cast<uint32_t>(value.get<int64_t>());
    }
    if (!value.is_string()) return color;
    const auto& text = value.get_ref<const std::string&>();
    if (const auto token = enumTableOf(zgui::ColorToken{}).find(text)) {
        return gui.color(static_cast<zgui::ColorToken>(*token));
    }
    errno = 0;
    char* end = nullptr;
    // Base 0 follows the C prefixes: "0x10" is 16, "010" is 8 and "10" is 10. errno has to be
    // cleared beforehand, because strtoull sets it on overflow but does not reset it on success.
    const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    const char* problem = nullptr;
    if (end == text.c_str())
        problem = "no digits";
    else if (errno == ERANGE || number > std::numeric_limits<uint32_t>::max())
        problem = "out of range";
    else if (text.find('-') != std::string::npos && text.find_first_not_of(" \t\n\r\f\v") == text.find('-')) {
        // strtoull accepts a minus sign and wraps the result, so "-18446744073709551615" comes out
        // as 1 and passes the range test. "-1" wraps to 2^64 - 1 and has already been named out of
        // range.
        problem = "negative";
    }
    if (problem) {
        screenWarning("bad color: {} {}", text, problem);
        return color;
    }
    return static_cast<uint32_t>(number);
}

zgui::TriggerCondition readOpenCondition(const Json& value, zgui::TriggerCondition condition) {
    using namespace zgui;
    if (value.is_string()) {
        // A bare text is short for the event alone; the other fields keep what the caller passed
        // in.
        condition.event = static_cast<TriggerEvent>(parseBitFlag(value, flagNames<TriggerEvent>()));
        return condition;
    }
    if (!value.is_object()) return condition;
    // A wrong field throws out of the function, so the caller gets a complete condition or none,
    // not one that is half changed.
    auto result = condition;
    if (const auto found = value.find("pressCount"); found != value.end()) {
        result.pressCount = found->is_string() && *found == "anyCount" ? -1 : readInt(*found);
    }
    if (const auto found = value.find("pressCycle"); found != value.end()) {
        result.pressCycle = found->is_string() && *found == "doNotCycle" ? 0 : readInt(*found);
    }
    if (const auto found = value.find("event"); found != value.end()) {
        result.event = static_cast<TriggerEvent>(parseBitFlag(*found, flagNames<TriggerEvent>()));
    }
    if (const auto found = value.find("location"); found != value.end()) {
        result.location = static_cast<TriggerLocation>(parseBitFlag(*found, flagNames<TriggerLocation>()));
    }
    if (const auto found = value.find("zoneState"); found != value.end()) {
        result.zoneState = static_cast<TriggerZoneState>(parseBitFlag(*found, flagNames<TriggerZoneState>()));
    }
    return result;
}

Space3 readSpace3(const Json& value) {
    Space3 space;
    if (value.is_number()) {
        const auto amount = value.get<float>();
        // A single number sets both sides of x and y; the z widths at 2 and 5 stay 0.
        space.values[0] = space.values[1] = space.values[3] = space.values[4] = amount;
        return space;
    }
    if (!value.is_array() || value.size() < 2 || value.size() > 3) throw std::runtime_error("not a space3");
    for (size_t axis = 0; axis < value.size(); ++axis) {
        const auto& element = value[axis];
        if (element.is_number()) {
            // `axis` is the start side and `axis + 3` the end side. [4, [1, 2]] sets indices 0 and
            // 3 to 4, index 1 to 1 and index 4 to 2; without a third element z stays 0.
            space.values[axis] = space.values[axis + 3] = element.get<float>();
        } else if (element.is_array() && element.size() == 2 && element[0].is_number() && element[1].is_number()) {
            space.values[axis] = element[0].get<float>();
            space.values[axis + 3] = element[1].get<float>();
        } else {
            throw std::runtime_error("not a space3");
        }
    }
    return space;
}

void readAnchor(const Json&) {
    throw std::runtime_error("TODO: Anchor");
}

zgui::Insets insetsOf(const Space3& space) {
    return {{space.values[0], space.values[1]}, {space.values[3], space.values[4]}, space.values[2], space.values[5]};
}

zgui::StateTokens readStateColors(const Json& value) {
    using zgui::ColorToken;
    ColorToken slots[4] = {};
    if (value.is_object()) throw std::runtime_error("not a StateColors");
    if (value.is_array()) {
        if (value.size() > 4) throw std::runtime_error("not a StateColors");
        for (size_t slot = 0; slot < value.size(); ++slot) {
            // Slots that the array does not reach keep the token with value 0, so two elements set
            // just the first two states.
            slots[slot] = parseEnumAs<ColorToken>(value[slot], colorTokenNames());
        }
    } else {
        const auto token = parseEnumAs<ColorToken>(value, colorTokenNames());
        for (auto& slot : slots)
            slot = token;
    }
    return {slots[0], slots[1], slots[2], slots[3]};
}

void* NamedCellStore::access(const std::type_info& type, std::string_view name, bool findOnly) {
    using NameMap = morvane::StringMap<std::shared_ptr<void>>;
    static std::unordered_map<std::type_index, NameMap> store;
    // The type is the first key, so a bool and a float of the same name are two separate cells.
    auto& names = store[std::type_index(type)];
    auto found = names.find(name);
    if (found == names.end()) {
        // A plain lookup ends before the name is added, which lets a binding tell a new cell from
        // one that already has a state.
        if (findOnly) return nullptr;
        found = names.emplace(std::string(name), nullptr).first;
    }
    // make_shared value-initialises, so new cells start as false, 0, 0.0 or an empty string. The
    // last branch takes whatever type is not named above it; kHolds on the public functions limits
    // that to std::string. Each cell is its own heap object, so its address does not change as the
    // maps grow.
    if (!found->second) {
        if (type == typeid(bool))
            found->second = std::make_shared<bool>();
        else if (type == typeid(int32_t))
            found->second = std::make_shared<int32_t>();
        else if (type == typeid(float))
            found->second = std::make_shared<float>();
        else
            found->second = std::make_shared<std::string>();
    }
    return found->second.get();
}

} // namespace zq

#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/FlagNames.h"
#include "engine/core/LocId.h"
#include "ui/widgets/Metrics.h"
#include "ui/widgets/ZoneGui.h"

// The readers that turn the values of a screen file into the toolkit's values. Each one either gives a whole value or
// throws a `std::exception` whose message names what was wrong; none of them substitutes a default.
namespace zq {

using Json = nlohmann::json;
using morvane::LocString;

/// Tells of a fault in a screen. During an evaluation the screen shows it, and the log has it the first time that the
/// file's present content gives it; outside one it goes to the log.
void reportScreenFault(std::string message);

template <class... Args>
void screenWarning(fmt::format_string<Args...> format, Args&&... args) {
    reportScreenFault(fmt::format(format, static_cast<Args&&>(args)...));
}

/// The names of a plain enumeration's values 0, 1, 2..., as screen files write them.
struct EnumNames {
    const char* typeName;
    std::span<const std::string_view> names;
};
/// The names of a flag enumeration and the bits that may be set.
struct FlagNames {
    const char* typeName;
    std::span<const morvane::FlagName> names;
    uint32_t mask;
};

/// A name or an index below the number of names.
int32_t parseEnum(const Json& value, const EnumNames& names);
/// A name, names joined by "|", an array of such texts, or an integer within the mask.
uint32_t parseBitFlag(const Json& value, const FlagNames& names);
/// The bits of "|"-joined names; empty text gives 0, and a piece that names no flag gives nothing.
std::optional<uint32_t> flagsFromString(std::string_view text, const FlagNames& names);

const EnumNames& alignNames();
const EnumNames& depthStartNames();
const EnumNames& layoutNames();
const EnumNames& orientNames();
const EnumNames& overflowNames();
const EnumNames& sizeNames();
const EnumNames& stretchNames();
const EnumNames& weightNames();
const EnumNames& buttonVariantNames();
const EnumNames& buttonStyleNames();
const EnumNames& sliderLabelStyleNames();
const EnumNames& pickerLabelStyleNames();
const EnumNames& textInputStyleNames();
const EnumNames& editActionNames();
const EnumNames& textInputEventNames();
const EnumNames& customButtonTypeNames();
const EnumNames& iconNames();
const EnumNames& colorTokenNames();
/// The names of the flag enumeration `F` of the triggers, built on first use.
template <class F>
const FlagNames& flagNames();
template <>
const FlagNames& flagNames<zgui::TriggerEvent>();
template <>
const FlagNames& flagNames<zgui::TriggerLocation>();
template <>
const FlagNames& flagNames<zgui::TriggerZoneState>();

template <class E>
E parseEnumAs(const Json& value, const EnumNames& names) {
    return static_cast<E>(parseEnum(value, names));
}

/// Numbers as 32-bit values. Booleans count as 1 and 0 unless `strict`; fractions are cut toward zero, and a number
/// beyond the 32-bit range is refused.
int32_t readInt(const Json& value, bool strict = false);
float readFloat(const Json& value);
bool readBool(const Json& value);

/// The characters of a text that lives until the program ends; the same text gives the same characters.
const char* internString(std::string_view text);
/// A known id of the current language, or else the text itself, shown as it stands.
LocString readLocString(const Json& value);
/// The name under which a label was written in the file: its id, or the text of a literal.
std::string_view writtenText(const LocString& label);

/// A packed colour, a token name or a number in C notation. Other values leave `color` as it was.
uint32_t readColor(const Json& value, uint32_t color, const zgui::ZoneGui& gui);
/// Overwrites the fields of `condition` that the value gives.
zgui::TriggerCondition readOpenCondition(const Json& value, zgui::TriggerCondition condition);

/// Six widths: the start sides of x, y and z, then their end sides.
struct Space3 {
    float values[6] = {};
    bool operator==(const Space3&) const = default;
};
Space3 readSpace3(const Json& value);
/// Screens place no anchors: the key is accepted so that a screen that gives one is told so. Always throws.
[[noreturn]] void readAnchor(const Json& value);
zgui::Insets insetsOf(const Space3& space);
/// One token for each state.
zgui::StateTokens readStateColors(const Json& value);

/// The value cells that screens keep their state in: one per type and name, living until the program ends, so that the
/// pointers that widgets keep stay valid. Main thread only.
class NamedCellStore {
public:
    /// The four types that cells hold.
    template <class T>
    static constexpr bool kHolds = std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, float> ||
                                   std::is_same_v<T, std::string>;

    template <class T>
        requires kHolds<T>
    static T* findOrCreate(std::string_view name) {
        return static_cast<T*>(access(typeid(T), name, false));
    }
    /// Null when no binding has made the cell. Floats have no such lookup.
    template <class T>
        requires(kHolds<T> && !std::is_same_v<T, float>)
    static T* find(std::string_view name) {
        return static_cast<T*>(access(typeid(T), name, true));
    }

private:
    static void* access(const std::type_info& type, std::string_view name, bool findOnly);
};

} // namespace zq

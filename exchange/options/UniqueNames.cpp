#include "exchange/options/UniqueNames.h"

#include "engine/core/Log.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace meshio {
namespace {

/// The number after the last "_" when all of it is a base-10 int32, with its sign. A longer number is taken as text,
/// so that counting on from it cannot overflow.
std::optional<int32_t> numericSuffix(std::string_view name, size_t underscore) {
    std::string_view digits = name.substr(underscore + 1);
    if (digits.empty()) return std::nullopt;
    const char first = digits.front();
    if (!(first == '-' || first == '+' || (first >= '0' && first <= '9'))) return std::nullopt;
    if (first == '+') {
        digits.remove_prefix(1);
        // A sign is taken once: "+-1" is not a number.
        if (digits.empty() || digits.front() == '-') return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

} // namespace

std::string uniquifyName(std::string_view name, std::unordered_set<std::string>& used) {
    std::string result(name);
    if (used.contains(result)) {
        std::string_view base = name;
        int64_t counter = 0;
        if (const size_t underscore = name.rfind('_'); underscore != std::string_view::npos) {
            if (const auto suffix = numericSuffix(name, underscore)) {
                base = name.substr(0, underscore);
                counter = *suffix;
            }
        }
        while (used.contains(result))
            result = std::string(base) + "_" + std::to_string(counter++);
        morvane::logInfo("{} Uniquefied to {}", name, result);
    }
    used.insert(result);
    return result;
}

} // namespace meshio

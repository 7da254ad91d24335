#pragma once

#include "engine/math/Quat.h"

#include <fmt/format.h>

#include <type_traits>

namespace morvane {

/// Writes lists of numbers, each in the format that was given for the whole. Without a format, real numbers are
/// written as "{:g}" writes them, to six significant digits.
template <class T>
struct ComponentFormatter : fmt::formatter<T> {
    constexpr auto parse(fmt::format_parse_context& context) {
        m_general = context.begin() == context.end() || *context.begin() == '}';
        return fmt::formatter<T>::parse(context);
    }

    auto writeNumber(T value, fmt::format_context& context) const {
        if constexpr (std::is_floating_point_v<T>)
            if (m_general) return fmt::format_to(context.out(), "{:g}", value);
        return fmt::formatter<T>::format(value, context);
    }

    template <int N>
    auto writeComponents(const char* opening, tVec<T, N> values, fmt::format_context& context) const {
        for (int i = 0; i < N; ++i) {
            context.advance_to(fmt::format_to(context.out(), "{}", i == 0 ? opening : ", "));
            context.advance_to(writeNumber(values[i], context));
        }
        return fmt::format_to(context.out(), ")");
    }

private:
    bool m_general = false;
};

} // namespace morvane

/// "v(1, 2, 3)"
template <class T, int N>
struct fmt::formatter<morvane::tVec<T, N>> : morvane::ComponentFormatter<T> {
    auto format(morvane::tVec<T, N> v, format_context& context) const {
        return this->writeComponents("v(", v, context);
    }
};

/// "q(r=w, x, y, z)", or the angle and the axis when the format starts with '|'.
template <>
struct fmt::formatter<morvane::Quat> : morvane::ComponentFormatter<float> {
    constexpr auto parse(format_parse_context& context) {
        m_axisAngle = context.begin() != context.end() && *context.begin() == '|';
        if (m_axisAngle) context.advance_to(context.begin() + 1);
        return ComponentFormatter::parse(context);
    }

    format_context::iterator format(morvane::Quat q, format_context& context) const;

private:
    bool m_axisAngle = false;
};

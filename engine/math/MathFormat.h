#pragma once

#include "engine/math/Quat.h"

#include <fmt/format.h>

namespace morvane {

/// Writes lists of numbers, each in the format that was given for the whole.
template <class T>
struct ComponentFormatter : fmt::formatter<T> {
    template <int N>
    auto writeComponents(const char* opening, tVec<T, N> values, fmt::format_context& context) const {
        for (int i = 0; i < N; ++i) {
            context.advance_to(fmt::format_to(context.out(), "{}", i == 0 ? opening : ", "));
            context.advance_to(fmt::formatter<T>::format(values[i], context));
        }
        return fmt::format_to(context.out(), ")");
    }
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
        return formatter<float>::parse(context);
    }

    format_context::iterator format(morvane::Quat q, format_context& context) const;

private:
    bool m_axisAngle = false;
};

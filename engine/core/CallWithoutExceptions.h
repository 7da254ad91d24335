#pragma once

#include <optional>
#include <type_traits>
#include <utility>

namespace morvane {

namespace detail {
void callGuarded(void (*function)(void*), void* argument);
} // namespace detail

/// Calls a function that must not throw. An exception that leaves it is reported and ends the process at the throw, so
/// that a crash dump shows where it came from.
template <class Function, class... Args>
auto callWithoutExceptions(Function&& function, Args&&... args) {
    using Value = std::decay_t<std::invoke_result_t<Function, Args...>>;
    if constexpr (std::is_void_v<Value>) {
        auto call = [&] { std::forward<Function>(function)(std::forward<Args>(args)...); };
        detail::callGuarded([](void* bound) { (*static_cast<decltype(call)*>(bound))(); }, &call);
    } else {
        std::optional<Value> value;
        callWithoutExceptions([&] { value.emplace(std::forward<Function>(function)(std::forward<Args>(args)...)); });
        return Value(std::move(*value));
    }
}

} // namespace morvane

#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace veltrix {

template <typename Signature>
class function_ref;

/// A non-owning reference to a callable, passed by value. The callee calls it synchronously and never keeps it; the
/// callable must outlive the call. A default-constructed reference holds no function and tests false.
template <typename Result, typename... Arguments>
class function_ref<Result(Arguments...)> {
public:
    function_ref() = default;

    template <typename Callable>
        requires(!std::is_same_v<std::remove_cvref_t<Callable>, function_ref> &&
                 std::is_invocable_r_v<Result, Callable&, Arguments...>)
    function_ref(Callable&& callable) // NOLINT: converting, as a function parameter should be
        : m_object(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          m_call([](void* object, Arguments... arguments) -> Result {
              return (*static_cast<std::remove_reference_t<Callable>*>(object))(std::forward<Arguments>(arguments)...);
          }) {}

    Result operator()(Arguments... arguments) const { return m_call(m_object, std::forward<Arguments>(arguments)...); }
    explicit operator bool() const { return m_call != nullptr; }

private:
    void* m_object = nullptr;
    Result (*m_call)(void*, Arguments...) = nullptr;
};

} // namespace veltrix

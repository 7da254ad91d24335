/*
 * Stores a callable of any type behind a table of plain function pointers, without virtual
 * functions. Small callables live in the object itself, others on the heap behind an owning
 * pointer that is stored inline in their place. Calling, moving and destroying go through the
 * table, whose pointer also tells whether the storage holds anything.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace morvane {

template <class Signature>
class Function;

/// A move-only `std::function`, so that a job can own promises, files and other things that cannot be copied.
/// Calling an empty one throws `std::bad_function_call`.
template <class R, class... Args>
class Function<R(Args...)> {
public:
    Function() = default;
    Function(std::nullptr_t) {}

    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Function> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
    Function(F&& callable) {
        using Callable = std::decay_t<F>;
        // A callable of 64 bytes exceeds the inline room, so it is allocated and only its `Boxed`
        // pointer is stored.
        if constexpr (kFitsInline<Callable>)
            emplace<Callable>(std::forward<F>(callable));
        else
            emplace<Boxed<Callable>>(new Callable(std::forward<F>(callable)));
    }

    Function(Function&& other) noexcept { takeFrom(other); }
    Function& operator=(Function&& other) noexcept {
        if (this != &other) {
            // The old callable goes last: it may own `other`.
            Function old(std::move(*this));
            takeFrom(other);
        }
        return *this;
    }
    ~Function() {
        if (m_operations) m_operations->destroy(m_storage);
    }

    R operator()(Args... args) const {
        // The call is const although the callable may change its own state, which is why the
        // storage is mutable.
        if (!m_operations) throw std::bad_function_call();
        return m_operations->call(m_storage, std::forward<Args>(args)...);
    }
    explicit operator bool() const { return m_operations != nullptr; }

private:
    static constexpr std::size_t kInlineBytes = 56;

    // The move must not throw because `relocate` runs within noexcept moves. A boxed callable
    // needs no such promise, since only its pointer moves.
    template <class F>
    static constexpr bool kFitsInline =
        sizeof(F) <= kInlineBytes && alignof(F) <= alignof(void*) && std::is_nothrow_move_constructible_v<F>;

    template <class F>
    struct Boxed {
        explicit Boxed(F* owned) : callable(owned) {}
        // The source is left null, so its destructor deletes nothing.
        Boxed(Boxed&& other) noexcept : callable(std::exchange(other.callable, nullptr)) {}
        ~Boxed() { delete callable; }
        decltype(auto) operator()(Args&&... args) { return std::invoke(*callable, std::forward<Args>(args)...); }

        F* callable;
    };

    // There is one constant table for each stored type, so a function object carries a single
    // pointer to it.
    struct Operations {
        R (*call)(void*, Args&&...);
        void (*relocate)(void* from, void* to);
        void (*destroy)(void*);
    };

    template <class F>
    static constexpr Operations kOperations = {
        [](void* self, Args&&... args) -> R {
            // The cast also discards a result when `R` is void.
            return static_cast<R>(std::invoke(*static_cast<F*>(self), std::forward<Args>(args)...));
        },
        [](void* from, void* to) {
            // Moves the callable and ends the old one's life at once, so the source must not be
            // destroyed again.
            new (to) F(std::move(*static_cast<F*>(from)));
            static_cast<F*>(from)->~F();
        },
        [](void* self) { static_cast<F*>(self)->~F(); }};

    template <class F, class Source>
    void emplace(Source&& source) {
        new (m_storage) F(std::forward<Source>(source));
        // Set last, so that the table is named only once the callable exists.
        m_operations = &kOperations<F>;
    }

    void takeFrom(Function& other) noexcept {
        // Expects this object's storage to be empty, as nothing is destroyed here. The source is
        // left empty.
        m_operations = std::exchange(other.m_operations, nullptr);
        if (m_operations) m_operations->relocate(other.m_storage, m_storage);
    }

    const Operations* m_operations = nullptr;
    // Raw bytes, holding a live object only while `m_operations` is set.
    alignas(void*) mutable std::byte m_storage[kInlineBytes];
};

} // namespace morvane

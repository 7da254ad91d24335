#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace morvane {

/// A counted pointer to a value that is copied on the first write while it is shared. Copies may live on different
/// threads; one `cow` is used by one thread at a time. Only `make` and `write` need `T` to be complete.
template <class T>
class cow {
public:
    cow() = default;
    cow(std::nullptr_t) {}
    cow(const cow& other) noexcept : m_holder(other.m_holder) {
        if (m_holder) m_holder->count.fetch_add(1, std::memory_order_relaxed);
    }
    cow(cow&& other) noexcept : m_holder(std::exchange(other.m_holder, nullptr)) {}
    cow& operator=(cow other) noexcept {
        std::swap(m_holder, other.m_holder);
        return *this;
    }
    ~cow() {
        if (m_holder && m_holder->count.fetch_sub(1, std::memory_order_acq_rel) == 1) m_holder->destroy(m_holder);
    }

    template <class... Args>
    static cow make(Args&&... args) {
        cow result;
        result.m_holder = new Storage(std::forward<Args>(args)...);
        return result;
    }

    const T* get() const { return m_holder ? m_holder->object : nullptr; }
    const T& operator*() const { return *m_holder->object; }
    const T* operator->() const { return m_holder->object; }
    explicit operator bool() const { return m_holder != nullptr; }

    /// The value, which no other `cow` sees until this one is copied again. Must not be empty.
    T& write() {
        if (isShared()) *this = make(**this);
        return *m_holder->object;
    }

    std::int32_t useCount() const { return m_holder ? m_holder->count.load(std::memory_order_acquire) : 0; }
    bool isShared() const { return useCount() > 1; }
    void reset() { *this = nullptr; }

    /// Whether both hold the very same object.
    friend bool operator==(const cow&, const cow&) = default;

private:
    struct Holder {
        std::atomic<std::int32_t> count = 1;
        T* object = nullptr;
        void (*destroy)(Holder*) = nullptr;
    };

    struct Storage : Holder {
        template <class... Args>
        explicit Storage(Args&&... args) : value(std::forward<Args>(args)...) {
            this->object = &value;
            this->destroy = [](Holder* holder) { delete static_cast<Storage*>(holder); };
        }

        T value;
    };

    Holder* m_holder = nullptr;
};

} // namespace morvane

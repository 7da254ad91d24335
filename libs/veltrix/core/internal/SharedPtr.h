#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace veltrix::internal {

/// The count and the deleter of one shared object. A single block type serves every attribute class, since they are
/// all destroyed through their virtual base destructor.
class control_block_base {
public:
    explicit control_block_base(void (*destroy)(void*), void* object) : m_destroy(destroy), m_object(object) {}

    void add_ref() { m_use_count.fetch_add(1); }
    /// Destroys the object and the block when the last reference goes.
    void release() {
        if (m_use_count.fetch_sub(1) != 1) return;
        m_destroy(m_object);
        delete this;
    }
    /// Acquire ordering: a holder that sees itself alone also sees every write of the holders that left.
    int32_t use_count() const { return m_use_count.load(std::memory_order_acquire); }
    bool unique() const { return use_count() == 1; }

private:
    std::atomic<int32_t> m_use_count{1};
    void (*m_destroy)(void*);
    void* m_object;
};

/// A reference-counted pointer with atomic counts, so that holders may be copied and released on different threads.
template <typename T>
class shared_ptr {
public:
    shared_ptr() = default;
    /// Takes ownership of a newly allocated object of class `U`, which is destroyed as a `U`.
    template <typename U>
    explicit shared_ptr(U* object)
        : m_ptr(object),
          m_control(object ? new control_block_base([](void* p) { delete static_cast<U*>(p); }, object) : nullptr) {}

    shared_ptr(const shared_ptr& other) : m_ptr(other.m_ptr), m_control(other.m_control) {
        if (m_control) m_control->add_ref();
    }
    shared_ptr(shared_ptr&& other) noexcept
        : m_ptr(std::exchange(other.m_ptr, nullptr)), m_control(std::exchange(other.m_control, nullptr)) {}
    shared_ptr& operator=(shared_ptr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        std::swap(m_control, other.m_control);
        return *this;
    }
    ~shared_ptr() { reset(); }

    void reset() {
        if (m_control) m_control->release();
        m_ptr = nullptr;
        m_control = nullptr;
    }

    int32_t use_count() const { return m_control ? m_control->use_count() : 0; }
    T* get() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
    control_block_base* m_control = nullptr;
};

} // namespace veltrix::internal

#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace veltrix::internal {

/// The counts of one shared object. Every change of a count is an atomic read-modify-write, so holders may be copied
/// and released on different threads.
class control_block_base {
public:
    control_block_base() = default;
    control_block_base(const control_block_base&) = delete;
    control_block_base& operator=(const control_block_base&) = delete;
    virtual ~control_block_base() = default;

    virtual void add_ref() = 0;
    virtual void add_weak_ref() = 0;
    /// Destroys the object when the last strong reference goes, then gives up the weak reference the strong ones
    /// held together.
    virtual void release() = 0;
    /// Frees the block when the last weak reference goes.
    virtual void weak_release() = 0;
    virtual int32_t use_count() const = 0;
    virtual bool unique() const = 0;
    /// The weak references other than the one the strong references hold together.
    virtual int32_t weak_count() const = 0;
    virtual bool expired() const = 0;
    virtual const void* get_deleter() const = 0;
};

/// Deletes an object with the ordinary delete expression.
template <typename T>
struct default_delete {
    void operator()(T* object) const { delete object; }
};

/// The counts, the deleter and the object of one shared object of class `T`, which is destroyed as a `T`.
template <typename T, typename Deleter = default_delete<T>>
class control_block final : public control_block_base {
public:
    explicit control_block(T* object, Deleter deleter = {}) : m_deleter(std::move(deleter)), m_object(object) {}

    void add_ref() override { m_use_count.fetch_add(1); }
    void add_weak_ref() override { m_weak_count.fetch_add(1); }
    void release() override {
        if (m_use_count.fetch_sub(1) != 1) return;
        if (m_object) m_deleter(m_object);
        weak_release();
    }
    void weak_release() override {
        if (m_weak_count.fetch_sub(1) == 1) delete this;
    }
    /// Acquire ordering: a holder that sees itself alone also sees every write of the holders that left.
    int32_t use_count() const override { return m_use_count.load(std::memory_order_acquire); }
    bool unique() const override { return use_count() == 1; }
    int32_t weak_count() const override {
        const int32_t weak = m_weak_count.load(std::memory_order_acquire);
        return use_count() > 0 ? weak - 1 : weak;
    }
    bool expired() const override { return use_count() == 0; }
    const void* get_deleter() const override { return &m_deleter; }

private:
    std::atomic<int32_t> m_use_count{1};
    /// The strong references together hold one weak reference, so the block outlives the object.
    std::atomic<int32_t> m_weak_count{1};
    [[no_unique_address]] Deleter m_deleter;
    T* m_object;
};

/// A reference-counted pointer with atomic counts, so that holders may be copied and released on different threads.
template <typename T>
class shared_ptr {
public:
    shared_ptr() = default;
    /// Takes ownership of a newly allocated object of class `U`, which is destroyed as a `U`.
    template <typename U>
    explicit shared_ptr(U* object) : m_ptr(object), m_control(object ? make_block(object) : nullptr) {}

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
    /// The object is deleted when its block cannot be allocated, as the pointer would have owned it.
    template <typename U>
    static control_block_base* make_block(U* object) {
        try {
            return new control_block<U>(object);
        } catch (...) {
            delete object;
            throw;
        }
    }

    T* m_ptr = nullptr;
    control_block_base* m_control = nullptr;
};

} // namespace veltrix::internal

#pragma once

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/internal/SharedPtr.h"

namespace veltrix {

/// Shares one object between holders until one of them asks to write, which gives that holder a copy of its own.
/// Reading never copies. A slot must not be written on one thread while another reads, copies or writes the same slot;
/// holders of one object may each write on their own thread, since each replaces only its own pointer.
template <typename Base>
class copy_on_write_ptr {
public:
    copy_on_write_ptr() = default;
    /// `data` must be empty or held by nobody else.
    explicit copy_on_write_ptr(internal::shared_ptr<Base>&& data) : m_data(std::move(data)) {
        if (m_data) VELTRIX_ASSERT(m_data.use_count() == 1);
    }

    template <typename T>
    const T& read() const {
        return static_cast<const T&>(*m_data);
    }

    /// `T` must be the object's real class.
    template <typename T>
    T& write() {
        if (m_data.use_count() != 1) {
            // Built before the pointer changes, so a failed copy leaves the slot sharing as before.
            internal::shared_ptr<Base> copy(new T(static_cast<const T&>(*m_data)));
            m_data = std::move(copy);
        }
        return static_cast<T&>(*m_data);
    }

    int32_t use_count() const { return m_data.use_count(); }
    const Base* get() const { return m_data.get(); }
    explicit operator bool() const { return static_cast<bool>(m_data); }
    void reset() { m_data.reset(); }

private:
    internal::shared_ptr<Base> m_data;
};

} // namespace veltrix

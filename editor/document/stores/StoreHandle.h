#pragma once

#include <cstdint>
#include <utility>

namespace zq {

/// One reference to an entry of a process-wide store, or none. Any thread may copy, follow and drop a handle.
template <class Store, class Entry>
class StoreHandle {
public:
    StoreHandle() = default;
    StoreHandle(const StoreHandle& other) : m_index(other.m_index) {
        if (m_index) retain(m_index);
    }
    StoreHandle(StoreHandle&& other) noexcept : m_index(std::exchange(other.m_index, 0)) {}
    StoreHandle& operator=(StoreHandle other) noexcept {
        std::swap(m_index, other.m_index);
        return *this;
    }
    ~StoreHandle() {
        if (m_index) release(m_index);
    }

    uint32_t index() const { return m_index; }
    explicit operator bool() const { return m_index != 0; }
    void reset() { *this = {}; }

    /// An empty handle is reported. The entry stays where it is for the life of the process.
    Entry* get() const;
    /// Null for an empty handle.
    Entry* tryGet() const { return m_index ? get() : nullptr; }
    Entry* operator->() const { return get(); }

    bool operator==(const StoreHandle&) const = default;

private:
    friend Store;

    /// Takes over a reference.
    explicit StoreHandle(uint32_t index) : m_index(index) {}

    static void retain(uint32_t index);
    static void release(uint32_t index);

    uint32_t m_index = 0;
};

class FormBigData;
struct FormBigDataEntry;
class ModelBigData;
struct ModelBigDataEntry;

using FormHandle = StoreHandle<FormBigData, FormBigDataEntry>;
using ModelHandle = StoreHandle<ModelBigData, ModelBigDataEntry>;

template <>
FormBigDataEntry* FormHandle::get() const;
template <>
void FormHandle::retain(uint32_t index);
template <>
void FormHandle::release(uint32_t index);
template <>
ModelBigDataEntry* ModelHandle::get() const;
template <>
void ModelHandle::retain(uint32_t index);
template <>
void ModelHandle::release(uint32_t index);

} // namespace zq

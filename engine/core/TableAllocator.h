#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/platform/VirtualMemory.h"

namespace morvane {

/// Gives vectors for large tables that the workers fill wholly: new elements are left as the memory holds them until
/// they are written, where a vector's own resize would write every element on one thread first, and the memory is a
/// table's (`allocateTable`), whose first writes fault in huge pages.
template <class Value>
struct TableAllocator {
    static_assert(std::is_trivially_copyable_v<Value> && std::is_trivially_destructible_v<Value>);
    using value_type = Value;

    TableAllocator() = default;
    template <class Other>
    TableAllocator(const TableAllocator<Other>&) {}

    Value* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(Value)) throw std::bad_array_new_length();
        void* table = allocateTable(count * sizeof(Value));
        if (!table && count > 0) throw std::bad_alloc();
        return static_cast<Value*>(table);
    }
    void deallocate(Value* table, std::size_t count) { freeTable(table, count * sizeof(Value)); }

    template <class Element>
    void construct(Element*) {}
    template <class Element, class... Args>
    void construct(Element* place, Args&&... args) {
        std::construct_at(place, std::forward<Args>(args)...);
    }

    template <class Other>
    bool operator==(const TableAllocator<Other>&) const {
        return true;
    }
};

/// A vector whose new elements are left unset: `resize` makes room, and the caller writes every element.
template <class Value>
using TableVector = std::vector<Value, TableAllocator<Value>>;

} // namespace morvane

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltrix {

/// Union-find over element indices, with path halving and no balancing: callers that need balanced sets choose the
/// order of `merge`'s arguments. Not locked, and `find` writes: threads may share one only on disjoint sets.
template <typename IndexType>
class DisjointSets {
public:
    /// Every element, old and new, becomes a set of its own.
    void init(size_t n);
    IndexType find(IndexType i);
    /// The root of `j`'s set gets the root of `i`'s set as parent.
    void merge(IndexType i, IndexType j);
    size_t size() const { return m_parent.size(); }

private:
    std::vector<IndexType> m_parent;
};

extern template class DisjointSets<uint32_t>;

} // namespace veltrix

/*
 * Stores one parent link per element, a root being its own parent; two elements share a set
 * exactly when `find` returns the same root for both.
 */
#include "libs/veltrix/core/DisjointSets.h"

#include <cstdint>
#include <numeric>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/SafeCast.h"

namespace veltrix {

template <typename IndexType>
void DisjointSets<IndexType>::init(size_t n) {
    m_parent.resize(n);
    std::iota(m_parent.begin(), m_parent.end(), IndexType{0});
}

template <typename IndexType>
IndexType DisjointSets<IndexType>::find(IndexType i) {
    VELTRIX_ASSERT_MSG(i >= 0 && i < safe_cast<IndexType>(m_parent.size()), "Index out of bound!");
    while (m_parent[i] != i) {
        // Links the element to its grandparent and moves there: with the chain 3, 2, 1, 0,
        // `find(3)` makes 1 the parent of 3 and goes on from 1.
        m_parent[i] = m_parent[m_parent[i]];
        i = m_parent[i];
    }
    return i;
}

template <typename IndexType>
void DisjointSets<IndexType>::merge(IndexType i, IndexType j) {
    const IndexType rootOfI = find(i);
    const IndexType rootOfJ = find(j);
    m_parent[rootOfJ] = rootOfI;
}

template class DisjointSets<uint32_t>;

} // namespace veltrix

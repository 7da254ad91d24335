/*
 * Draws random ids from a set whose members can be switched on and off or erased. m_elements lists
 * the ids with the active ones in front, and m_positions is its inverse. Activation, deactivation
 * and erasure go through swap_positions, which keeps the two in step, and the boundary
 * m_num_active moves by one when an id changes side.
 */
#include "libs/veltrix/decimation/ActiveElementSet.h"

#include <numeric>
#include <utility>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/SafeCast.h"

namespace veltrix::decimation {

void select_random_subset(uint32_t n, uint32_t k, std::vector<uint32_t>& output, pcg32& generator,
                          std::vector<bool>& marks) {
    output.clear();
    output.reserve(k);
    if (k == 0 || k > n) {
        logger().warn("Requested to select {} samples among {} elements.", k, n);
        return;
    }
    // Round i brings position i - 1 into the range, so that one is still free when the draw is
    // already taken. With n = 5 and k = 3, draws of 1, 1, 1 give 1, 3, 4. The counter has 64 bits
    // so that it can pass n = 2^32 - 1.
    for (uint64_t i = uint64_t(n) - k + 1; i <= n; ++i) {
        // Uniform in [0, i): outputs below (2^32 - i) mod i are drawn again, so no residue is favoured.
        auto j = generator(uint32_t(i));
        if (marks[j]) j = uint32_t(i - 1);
        marks[j] = true;
        output.push_back(j);
    }
}

template <typename Index>
void ActiveElementSet<Index>::init(Index n) {
    m_elements.resize(n);
    std::iota(m_elements.begin(), m_elements.end(), Index{0});
    m_positions = m_elements;
    m_marks.resize(n, false);
    m_num_active = n;
}

template <typename Index>
void ActiveElementSet<Index>::swap_positions(uint64_t p, uint64_t q) {
    std::swap(m_elements[p], m_elements[q]);
    m_positions[m_elements[p]] = Index(p);
    m_positions[m_elements[q]] = Index(q);
}

template <typename Index>
void ActiveElementSet<Index>::deactivate(Index x) {
    const uint64_t p = m_positions[x];
    if (p >= m_num_active) return;
    swap_positions(p, m_num_active - 1);
    --m_num_active;
}

template <typename Index>
void ActiveElementSet<Index>::activate(Index x) {
    const uint64_t p = m_positions[x];
    if (p < m_num_active) return;
    swap_positions(p, m_num_active);
    ++m_num_active;
}

template <typename Index>
void ActiveElementSet<Index>::erase(Index x) {
    // Deactivating first puts x behind the active ids, so the swap with the last element leaves
    // those alone.
    deactivate(x);
    const uint64_t p = m_positions[x];
    swap_positions(p, m_elements.size() - 1);
    m_elements.pop_back();
    m_positions[x] = kErased;
}

template <typename Index>
void ActiveElementSet<Index>::sample(Index k, std::vector<Index>& output) {
    const auto n = safe_cast<Index>(m_num_active);
    select_random_subset(n, k, output, m_generator, m_marks);
    // Clearing just the chosen marks restores the all-false state that the next draw needs,
    // without a pass over the whole set.
    for (Index& p : output) {
        m_marks[p] = false;
        p = m_elements[p];
    }
}

template class ActiveElementSet<uint32_t>;

} // namespace veltrix::decimation

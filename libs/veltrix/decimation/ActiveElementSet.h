#pragma once

#include <cstdint>
#include <vector>

#include <pcg_random.hpp>

namespace veltrix::decimation {

/// Element ids among which candidates are drawn: the active ones first, the inactive ones after them. Every change is
/// constant time, and drawing k ids touches only k entries. Owns its generator, so a fresh set draws the same ids for
/// the same calls. Used from one thread.
template <typename Index>
class ActiveElementSet {
public:
    explicit ActiveElementSet(Index n = 0) { init(n); }

    /// Holds 0 … n−1, all active.
    void init(Index n);
    bool contains(Index x) const { return x < m_positions.size() && m_positions[x] != kErased; }
    bool is_active(Index x) const { return m_positions[x] < m_num_active; }
    void deactivate(Index x);
    void activate(Index x);
    void erase(Index x);
    /// `k` distinct active ids, in the order of the draws; none, with a warning, when k is 0 or above the active count.
    void sample(Index k, std::vector<Index>& output);
    /// Asks the caches for the entry of `x`, which a change or a test is about to read; it changes nothing.
    void prefetch(Index x) const {
        if (x < m_positions.size()) __builtin_prefetch(m_positions.data() + x);
    }
    uint64_t get_num_active() const { return m_num_active; }
    void set_num_active(uint64_t n) { m_num_active = n; }
    const std::vector<Index>& get_elements() const { return m_elements; }

private:
    static constexpr Index kErased = Index(~Index(0));
    void swap_positions(uint64_t p, uint64_t q);

    std::vector<Index> m_elements;
    std::vector<Index> m_positions;
    uint64_t m_num_active = 0;
    /// Default-constructed and never reseeded: its default seed and stream.
    pcg32 m_generator;
    std::vector<bool> m_marks;
};

/// Floyd's sampling of `k` distinct positions in [0, n). `marks` is all false on entry and keeps the chosen
/// positions set.
void select_random_subset(uint32_t n, uint32_t k, std::vector<uint32_t>& output, pcg32& generator,
                          std::vector<bool>& marks);

extern template class ActiveElementSet<uint32_t>;

} // namespace veltrix::decimation

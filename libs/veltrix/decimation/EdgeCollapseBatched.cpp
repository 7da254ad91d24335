#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <span>
#include <vector>

#include <spdlog/spdlog.h>
#include <tbb/enumerable_thread_specific.h>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/ProgressReporter.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/decimation/internal/Engines.h"

namespace veltrix::decimation::internal {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;
using Clock = std::chrono::steady_clock;

/// Edges that one task prices or scans.
constexpr Index kEdgeBlock = 4096;
/// Candidates or collapses that one task handles.
constexpr size_t kItemBlock = 256;
/// The most of the live vertices that one pass removes: the passes stay close to cheapest-first, since an edge that
/// waits for a later pass is priced again after the collapses around it.
constexpr double kPassShare = 0.04;
/// Candidates gathered for each collapse a pass wants: cheap edges lie side by side, and a claimed neighbourhood
/// keeps the others near it for the next pass.
constexpr size_t kCandidatesPerCollapse = 3;
/// Costs are counted into bins by their leading bits, which find the cheapest candidates without sorting.
constexpr int kBinBits = 12;
constexpr size_t kNumBins = size_t(1) << kBinBits;
/// Rounds of claims per pass. Each round's winners are the candidates cheaper than every other candidate whose
/// neighbourhood meets theirs; the rest try again beside them, so the rounds approach the claims that going through
/// the candidates cheapest first would make.
constexpr int kClaimRounds = 8;

/// The most distinct vertices of a neighbourhood that a pass keeps in a list; ends of valence six have ten. A larger
/// neighbourhood is walked on the mesh each time.
constexpr uint8_t kMostNeighbourhood = 24;
constexpr uint8_t kOverflow = 0xff;

/// What became of a candidate in a pass's claims.
constexpr uint8_t kWaiting = 0;
constexpr uint8_t kWon = 1;
constexpr uint8_t kOut = 2;

/// A cached cost that is not a candidate: refused by the policy or by the collapse tests, until a collapse near the
/// edge prices it again.
constexpr float kNotCandidate = std::numeric_limits<float>::infinity();

/// Where an edge's collapse moves the surviving vertex, as the mesh stores positions: the weighting and the collapse
/// tests judge the position that the collapse writes.
using StoredPosition = std::array<float, 3>;

StoredPosition stored(const Vector3d& position) {
    return {float(position[0]), float(position[1]), float(position[2])};
}

Vector3d widened(const StoredPosition& position) {
    return {double(position[0]), double(position[1]), double(position[2])};
}

/// How far an edge's cached cost is settled: to be priced, priced without the quality weighting (a lower bound of the
/// price, which the weighting never lowers), or priced.
constexpr uint8_t kStale = 0;
constexpr uint8_t kBound = 1;
constexpr uint8_t kPriced = 2;

/// A vertex's owner mark during the claims: the round that wrote it in its top byte, then the cheapest claimant's
/// cost (the leading 24 bits of its key's cost) and edge, or the taken pattern once a winner holds the vertex. A mark
/// of an earlier round is free, unless it is taken in this pass, so that no loop has to clear the marks of losers.
constexpr int kRoundShift = 56;
constexpr uint64_t kTakenBits = (uint64_t(1) << kRoundShift) - 1;
constexpr uint32_t kLastRound = 0xff;

/// The bits of a cost, mapped so that costs compare as their keys do, negative ones included.
uint32_t ordered_bits(float cost) {
    const auto bits = std::bit_cast<uint32_t>(cost);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

/// Cheapest first, and the smaller edge first among equal costs; a finite cost's key is below both marks.
uint64_t candidate_key(float cost, Index e) {
    return uint64_t(ordered_bits(cost)) << 32 | e;
}
size_t cost_bin(float cost) {
    return size_t(ordered_bits(cost) >> (32 - kBinBits));
}

template <typename Body>
void for_each_block(size_t n, size_t block_size, const Body& body) {
    parallel_for((n + block_size - 1) / block_size, [&](size_t block) {
        const size_t first = block * block_size;
        body(first, std::min(n, first + block_size));
    });
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

/// Collapses the cheapest edges in passes, each on all workers. A pass prices the edges that earlier collapses left
/// stale, gathers the cheapest, lets them claim the vertices of the facets around both their ends, the cheaper
/// winning wherever two meet, and collapses the winners at once: their neighbourhoods are disjoint, so each collapse
/// sees the mesh that priced it, and no outcome depends on how the workers run. It runs to the target on its own;
/// `sequential_ratio` and the sampling options are the parallel engine's and are not read.
class EdgeCollapseBatchedRaw final : public Engine {
public:
    EdgeCollapseBatchedRaw(Mesh& mesh, std::unique_ptr<Policy> policy, const DecimationOptions& options,
                           ProgressCallback progress, const std::atomic<bool>* is_canceled)
        : Engine(mesh, is_canceled),
          m_policy(std::move(policy)),
          m_options(options),
          m_progress(std::move(progress), "Decimation", 1),
          m_dynamic(mesh, m_policy->options().preserve_topology) {
        const auto num_edges = safe_cast<Index>(size_t(m_dynamic.get_num_edges()));
        const auto num_vertices = safe_cast<Index>(size_t(m_dynamic.get_num_vertices()));
        m_initial_facets = safe_cast<Index>(size_t(m_dynamic.get_num_facets()));
        m_num_facets = m_initial_facets;
        m_cost.assign(num_edges, kNotCandidate);
        m_position.resize(num_edges);
        m_state = std::vector<std::atomic<uint8_t>>(num_edges);
        m_live.resize(num_edges);
        std::iota(m_live.begin(), m_live.end(), Index(0));
        m_block_sizes.resize((size_t(num_edges) + kEdgeBlock - 1) / kEdgeBlock);
        for (size_t b = 0; b < m_block_sizes.size(); ++b)
            m_block_sizes[b] = Index(std::min<size_t>(kEdgeBlock, num_edges - b * kEdgeBlock));
        m_owner = std::vector<std::atomic<uint64_t>>(num_vertices);
        for (Index v = 0; v < num_vertices; ++v)
            if (!m_dynamic.is_vertex_deleted(v)) ++m_num_vertices;
        logger().info("Initializing collapse policy");
        m_policy->initialize(mesh, m_dynamic);
        m_weighting = m_policy->options().triangle_quality_weighting;
        m_keep_bounds = m_weighting && m_policy->raw_cost_reads_only_edge_ends();
        if (m_keep_bounds) m_bound.assign(num_edges, std::numeric_limits<float>::quiet_NaN());
        logger().info("Decimate (batched)...");
        m_start = Clock::now();
    }

    int32_t run() override {
        const Index before = m_num_facets;
        while (!should_stop())
            if (!run_pass()) break;
        return int32_t(before - m_num_facets);
    }

    std::unique_ptr<Engine> finalize() override {
        if (is_canceled()) return nullptr;
        if (m_num_collapses == 0)
            logger().warn(
                "No edge was collapsed during the batched decimation. Please check your input mesh and possibly "
                "merge duplicated vertices.");
        logger().debug("Timings: price {:.3g}s, select {:.3g}s, claim {:.3g}s, collapse {:.3g}s over {} passes",
                       m_times[0], m_times[1], m_times[2], m_times[3], m_num_passes);
        logger().debug("Compress facets and export result");
        m_progress.set_progress(1.0f);
        m_policy->finalize(m_mesh);
        return nullptr;
    }

    double get_ratio() const override { return 1.0; }
    int32_t get_num_facets() const override { return int32_t(m_num_facets); }

    void fill_edge_costs(EdgeCostList& list) override {
        price_stale_edges(false);
        for_each_live_edge_block([&](size_t, const auto& live) { live([&](Index e) { weigh(e); }); });
        list.clear();
        for (size_t block = 0; block < m_block_sizes.size(); ++block)
            for (Index k = 0; k < m_block_sizes[block]; ++k) {
                const Index e = m_live[block * kEdgeBlock + k];
                if (std::isfinite(m_cost[e])) list.emplace_back(m_cost[e], e);
            }
    }

private:
    struct LocalData {
        std::vector<Index> vertices;
        std::vector<Index> edges;
        std::vector<Index> work;
        /// Sized on first use; it spares the collapsibility test its sorting.
        std::vector<bool> tags;
        std::vector<uint32_t> bins;
    };

    bool should_stop() {
        if (is_canceled()) return true;
        if (m_num_facets <= Index(m_options.max_num_facets)) {
            logger().debug("Reached target num vertices and facets.");
            return true;
        }
        if (m_options.max_iter_count != 0 && m_num_collapses >= m_options.max_iter_count) {
            logger().debug("Reached max iter count of {}, break.", m_num_collapses);
            return true;
        }
        if (m_num_vertices <= 3) {
            logger().warn("Cannot simplify to less than 3 vertices");
            return true;
        }
        if (seconds_between(m_start, Clock::now()) > m_options.max_timeout) {
            logger().debug("Reached max timeout");
            return true;
        }
        return false;
    }

    void report_progress() {
        const float done =
            float(m_initial_facets - m_num_facets) / float(m_initial_facets - Index(m_options.max_num_facets));
        m_progress.set_progress(std::min(done > 0 ? done : 0.0f, 1.0f));
    }

    /// How many collapses this pass may make: enough to reach the target when each removes two facets, at most a
    /// share of the live vertices, and no more than the collapse limit leaves.
    size_t pass_goal() const {
        const uint64_t excess = uint64_t(m_num_facets) - std::min<uint64_t>(m_num_facets, m_options.max_num_facets);
        uint64_t goal = (excess + 1) / 2;
        goal = std::min<uint64_t>(goal, std::max<uint64_t>(1, uint64_t(kPassShare * double(m_num_vertices))));
        if (m_options.max_iter_count != 0) goal = std::min<uint64_t>(goal, m_options.max_iter_count - m_num_collapses);
        return size_t(std::max<uint64_t>(goal, 1));
    }

    /// One pass; false when no edge is left to collapse below the error bound.
    bool run_pass() {
        report_progress();
        const auto t0 = Clock::now();
        price_stale_edges(true);
        const auto t1 = Clock::now();
        const size_t goal = pass_goal();
        if (!select_candidates(goal * kCandidatesPerCollapse)) {
            logger().trace("Reached target error cost");
            return false;
        }
        const auto t2 = Clock::now();
        // The weighting lifted every gathered bound past the cheapest bins: the next pass counts them again.
        if (m_candidates.empty()) return true;
        const size_t num_candidates = m_candidates.size();
        claim_neighbourhoods(goal);
        const auto t3 = Clock::now();
        collapse_claimed();
        if (m_options.check_validity) m_dynamic.assert_is_valid();
        const auto t4 = Clock::now();
        m_times[0] += seconds_between(t0, t1);
        m_times[1] += seconds_between(t1, t2);
        m_times[2] += seconds_between(t2, t3);
        m_times[3] += seconds_between(t3, t4);
        ++m_num_passes;
        if (logger().should_log(spdlog::level::trace))
            logger().trace("Pass {}: {} claimed of {} candidates, {} facets left", m_num_passes, m_claimed.size(),
                           num_candidates, m_num_facets);
        return true;
    }

    /// Calls `body(block, live)` for each block of the live list, where `live(visit)` calls `visit(e)` for each edge
    /// that the block holds.
    template <typename Body>
    void for_each_live_edge_block(const Body& body) {
        parallel_for(m_block_sizes.size(), [&](size_t block) {
            const Index* edges = m_live.data() + block * kEdgeBlock;
            body(block, [&](const auto& visit) {
                for (Index k = 0; k < m_block_sizes[block]; ++k)
                    visit(edges[k]);
            });
        });
    }

    bool is_candidate(Index e) const {
        const float cost = m_cost[e];
        return std::isfinite(cost) && double(cost) < m_options.max_error;
    }

    /// Prices the stale edges, without the quality weighting where that leaves a lower bound of the price, and drops
    /// the deleted edges from the live list, each block in place. With `binned`, also counts every candidate's cost
    /// into the bins of the calling thread.
    void price_stale_edges(bool binned) {
        if (binned)
            for (LocalData& local : m_local_data)
                local.bins.assign(kNumBins, 0);
        parallel_for(m_block_sizes.size(), [&](size_t block) {
            std::vector<uint32_t>* bins = nullptr;
            if (binned) {
                bins = &m_local_data.local().bins;
                if (bins->empty()) bins->assign(kNumBins, 0);
            }
            Index* edges = m_live.data() + block * kEdgeBlock;
            Index kept = 0;
            for (Index k = 0; k < m_block_sizes[block]; ++k) {
                const Index e = edges[k];
                if (m_dynamic.is_edge_deleted(e)) continue;
                edges[kept++] = e;
                if (m_state[e].load(std::memory_order_relaxed) != kPriced) price_bound(e);
                if (bins && is_candidate(e)) ++(*bins)[cost_bin(m_cost[e])];
            }
            m_block_sizes[block] = kept;
        });
    }

    /// Prices a stale edge, or restores the bound that a collapse beside the edge left true.
    void price_bound(Index e) {
        if (m_keep_bounds && m_state[e].load(std::memory_order_relaxed) == kBound) {
            if (!std::isnan(m_bound[e])) {
                m_cost[e] = m_bound[e];
                return;
            }
        }
        EdgeCost raw = m_policy->compute_raw_edge_cost(e);
        m_position[e] = stored(raw.position);
        raw.position = widened(m_position[e]);
        if (m_weighting && raw.cost >= 0 && is_valid_edge_cost(raw, e)) {
            m_state[e].store(kBound, std::memory_order_relaxed);
            m_cost[e] = float(raw.cost);
            if (m_keep_bounds) m_bound[e] = m_cost[e];
            return;
        }
        if (m_keep_bounds) m_bound[e] = std::numeric_limits<float>::quiet_NaN();
        m_state[e].store(kPriced, std::memory_order_relaxed);
        const EdgeCost price = m_weighting ? m_policy->weight_by_triangle_quality(e, raw) : raw;
        m_cost[e] = is_valid_edge_cost(price, e) ? float(price.cost) : kNotCandidate;
    }

    /// The edge's cost as cached, with the position of its policy price.
    EdgeCost cached(Index e) const { return {widened(m_position[e]), double(m_cost[e])}; }

    /// Replaces a bound by the edge's price; false when the edge held a price already.
    bool weigh(Index e) {
        if (m_state[e].load(std::memory_order_relaxed) != kBound) return false;
        m_state[e].store(kPriced, std::memory_order_relaxed);
        const EdgeCost price = m_policy->weight_by_triangle_quality(e, cached(e));
        m_cost[e] = is_valid_edge_cost(price, e) ? float(price.cost) : kNotCandidate;
        return true;
    }

    /// Gathers, in edge order and priced, the candidates whose costs fall in the bins that the cheapest `wanted`
    /// reach, counted by the pricing. A bound that its weighting lifts past those bins stays for a later pass: every
    /// edge left out costs at least as much as any gathered one, up to the bins' width. False when no candidate was
    /// gathered and none weighed, so that nothing is left below the error bound.
    bool select_candidates(size_t wanted) {
        std::array<size_t, kNumBins> totals{};
        for (const LocalData& local : m_local_data)
            for (size_t b = 0; b < local.bins.size(); ++b)
                totals[b] += local.bins[b];
        size_t last_bin = 0;
        for (size_t count = 0; last_bin + 1 < kNumBins; ++last_bin) {
            count += totals[last_bin];
            if (count >= wanted) break;
        }

        const size_t num_blocks = m_block_sizes.size();
        m_block_offsets.assign(num_blocks + 1, 0);
        const auto taken = [&](Index e) { return is_candidate(e) && cost_bin(m_cost[e]) <= last_bin; };
        std::atomic<bool> weighed{false};
        for_each_live_edge_block([&](size_t block, const auto& live) {
            size_t n = 0;
            bool any = false;
            live([&](Index e) {
                if (!taken(e)) return;
                any = weigh(e) || any;
                n += taken(e) ? 1 : 0;
            });
            m_block_offsets[block + 1] = n;
            if (any) weighed.store(true, std::memory_order_relaxed);
        });
        for (size_t b = 0; b < num_blocks; ++b)
            m_block_offsets[b + 1] += m_block_offsets[b];
        const size_t n = m_block_offsets[num_blocks];
        m_candidates.resize(n);
        m_keys.resize(n);
        m_neighbourhood_sizes.resize(n);
        m_neighbourhoods.resize(n * kMostNeighbourhood);
        for_each_live_edge_block([&](size_t block, const auto& live) {
            size_t p = m_block_offsets[block];
            live([&](Index e) {
                if (!taken(e)) return;
                m_candidates[p] = e;
                gather_neighbourhood(p++);
            });
        });
        return !m_candidates.empty() || weighed.load();
    }

    uint64_t key_of(Index e) const { return candidate_key(m_cost[e], e); }

    /// Calls `visit` for the vertices of candidate `i`'s neighbourhood: its list when it fits one, else the walk
    /// around the edge, which may repeat vertices.
    template <typename Visit>
    void for_each_neighbour(size_t i, const Visit& visit) const {
        if (m_neighbourhood_sizes[i] == kOverflow) {
            m_dynamic.foreach_vertex_around_edge(m_candidates[i], [&](Index v) { visit(v); });
            return;
        }
        const Index* list = m_neighbourhoods.data() + i * kMostNeighbourhood;
        for (uint8_t k = 0; k < m_neighbourhood_sizes[i]; ++k)
            visit(list[k]);
    }

    /// Writes candidate `i`'s key and neighbourhood list, walked here in edge order, where the walks of neighbouring
    /// candidates share their cache lines.
    void gather_neighbourhood(size_t i) {
        const Index e = m_candidates[i];
        m_keys[i] = key_of(e);
        Index* out = m_neighbourhoods.data() + i * kMostNeighbourhood;
        uint8_t size = 0;
        m_dynamic.foreach_vertex_around_edge(e, [&](Index v) {
            if (size == kOverflow || std::find(out, out + size, v) != out + size) return;
            if (size == kMostNeighbourhood) {
                size = kOverflow;
                return;
            }
            out[size++] = v;
        });
        m_neighbourhood_sizes[i] = size;
    }

    /// Candidate `i`'s owner mark in the current round.
    uint64_t bid_mark(size_t i) const {
        return uint64_t(m_round) << kRoundShift | (m_keys[i] >> 8 & ~uint64_t(0xffffffff)) | (m_keys[i] & 0xffffffff);
    }

    bool taken_in_this_pass(uint64_t mark) const {
        return (mark & kTakenBits) == kTakenBits && (mark >> kRoundShift) >= m_first_round;
    }

    /// Lowers the owner mark of every vertex of candidate `i`'s neighbourhood to its own; false when a winner of this
    /// pass holds one of them.
    bool bid(size_t i) {
        const uint64_t mine = bid_mark(i);
        bool open = true;
        for_each_neighbour(i, [&](Index v) {
            uint64_t owner = m_owner[v].load(std::memory_order_relaxed);
            for (;;) {
                if (taken_in_this_pass(owner)) {
                    open = false;
                    return;
                }
                const bool this_round = (owner >> kRoundShift) == m_round;
                if (this_round && owner <= mine) return;
                if (m_owner[v].compare_exchange_weak(owner, mine, std::memory_order_relaxed)) return;
            }
        });
        return open;
    }

    bool owns_neighbourhood(size_t i) const {
        const uint64_t mine = bid_mark(i);
        bool owns = true;
        for_each_neighbour(i, [&](Index v) { owns = owns && m_owner[v].load(std::memory_order_relaxed) == mine; });
        return owns;
    }

    void take_neighbourhood(size_t i) {
        const uint64_t taken = uint64_t(m_round) << kRoundShift | kTakenBits;
        for_each_neighbour(i, [&](Index v) { m_owner[v].store(taken, std::memory_order_relaxed); });
    }

    /// Starts the rounds of a pass; when the round numbers would run out, every mark goes back to round 0 first.
    void begin_claims() {
        if (m_round + kClaimRounds > kLastRound) {
            for (auto& owner : m_owner)
                owner.store(0, std::memory_order_relaxed);
            m_round = 0;
        }
        m_first_round = m_round + 1;
    }

    /// Claims disjoint neighbourhoods (the vertices of the facets around both ends of an edge) for at most `goal`
    /// candidates, the cheapest winning wherever two meet. Each loop's end orders its marks before the next reads
    /// them.
    void claim_neighbourhoods(size_t goal) {
        const size_t n = m_candidates.size();
        m_outcome.assign(n, kWaiting);
        begin_claims();
        size_t won = 0;
        for (int round = 0; round < kClaimRounds && won < goal; ++round) {
            ++m_round;
            for_each_block(n, kItemBlock, [&](size_t first, size_t last) {
                for (size_t i = first; i < last; ++i)
                    if (m_outcome[i] == kWaiting && !bid(i)) m_outcome[i] = kOut;
            });
            // A winner's neighbourhood holds only its own mark, so taking it changes no other candidate's outcome.
            for_each_block(n, kItemBlock, [&](size_t first, size_t last) {
                for (size_t i = first; i < last; ++i) {
                    if (m_outcome[i] != kWaiting || !owns_neighbourhood(i)) continue;
                    m_outcome[i] = kWon;
                    take_neighbourhood(i);
                }
            });
            won = size_t(std::count(m_outcome.begin(), m_outcome.end(), kWon));
        }
        m_claimed.clear();
        for (size_t i = 0; i < n; ++i)
            if (m_outcome[i] == kWon) m_claimed.push_back(i);
        if (m_claimed.size() > goal) {
            std::nth_element(m_claimed.begin(), m_claimed.begin() + ptrdiff_t(goal), m_claimed.end(),
                             [&](Index a, Index b) { return m_keys[a] < m_keys[b]; });
            m_claimed.resize(goal);
        }
        for (Index& i : m_claimed)
            i = m_candidates[i];
    }

    void collapse_claimed() {
        m_removed_facets.assign(m_claimed.size(), 0);
        for_each_block(m_claimed.size(), kItemBlock / 4, [&](size_t first, size_t last) {
            for (size_t i = first; i < last; ++i)
                m_removed_facets[i] = collapse(m_claimed[i]);
        });
        for (const Index removed : m_removed_facets) {
            if (removed == 0) continue;
            m_num_facets -= removed;
            ++m_num_collapses;
            --m_num_vertices;
        }
    }

    /// Tests and collapses one claimed edge; the facets it removed, 0 when the tests refused it. No other collapse
    /// of the pass reaches the edge's neighbourhood, so its cached price is the one that pricing it now would give.
    Index collapse(Index e) {
        LocalData& local = m_local_data.local();
        if (local.tags.empty())
            local.tags.assign(std::max(m_dynamic.get_num_vertices(), m_dynamic.get_num_edges()), false);
        const EdgeCost price = cached(e);
        if (!is_valid_edge_cost(price, e) || !m_policy->is_collapsible(e, local.vertices, local.edges, &local.tags) ||
            !m_policy->check_geometry(e, price)) {
            m_cost[e] = kNotCandidate;
            return 0;
        }
        const auto [v0, v1] = m_dynamic.get_edge_vertices(e);
        m_policy->pre_collapse_callback(e, v0, v1);
        const Index removed = m_dynamic.get_num_facets_around_edge(e);
        const Index v = m_dynamic.collapse_edge(e, &local.work, nullptr);
        const auto position = m_dynamic.ref_position(v);
        for (int k = 0; k < 3; ++k)
            position[k] = m_position[e][k];
        // The edges at the merged vertex read its merged data; the other edges at the vertices around it keep their
        // ends, and so their bounds when the policy's own price reads only the ends, but their weighting reads the
        // moved position. An edge reaching out of the neighbourhood may be marked by another collapse too, but only
        // as beside it: an edge at either merged vertex has its other end in both neighbourhoods, which are disjoint.
        m_dynamic.foreach_edge_around_vertex(v, [&](Index x) { m_state[x].store(kStale, std::memory_order_relaxed); });
        m_dynamic.get_vertices_around_vertex(v, local.vertices, nullptr, false);
        for (const Index u : local.vertices)
            m_dynamic.foreach_edge_around_vertex(u, [&](Index x) {
                if (!m_keep_bounds)
                    m_state[x].store(kStale, std::memory_order_relaxed);
                else if (m_state[x].load(std::memory_order_relaxed) == kPriced)
                    m_state[x].store(kBound, std::memory_order_relaxed);
            });
        return removed;
    }

    std::unique_ptr<Policy> m_policy;
    const DecimationOptions& m_options;
    ProgressReporter m_progress;
    DynamicMesh3 m_dynamic;
    tbb::enumerable_thread_specific<LocalData, tbb::cache_aligned_allocator<LocalData>> m_local_data;
    /// Each edge's price as last computed, or `kNotCandidate`.
    std::vector<float> m_cost;
    /// The position of each edge's policy price, kept with its cost.
    std::vector<StoredPosition> m_position;
    /// `kStale`, `kBound` or `kPriced`.
    std::vector<std::atomic<uint8_t>> m_state;
    /// The pass that claimed each vertex last.
    /// Whether prices are weighted by triangle quality, so that a pass may gather candidates by lower bounds.
    bool m_weighting = false;
    /// Whether a collapse beside an edge, which moves neither end, leaves the edge's bound true.
    bool m_keep_bounds = false;
    /// Each edge's policy price before the weighting while that bounds the weighted one, else NaN.
    std::vector<float> m_bound;
    /// Owner marks of the claims, and the round that writes them now and the first round of this pass.
    std::vector<std::atomic<uint64_t>> m_owner;
    uint32_t m_round = 0;
    uint32_t m_first_round = 0;
    /// The edges not known to be deleted, in edge order: block b holds the first of its `m_block_sizes[b]` entries
    /// from position b `kEdgeBlock` on.
    std::vector<Index> m_live;
    std::vector<Index> m_block_sizes;
    std::vector<Index> m_candidates;
    std::vector<size_t> m_block_offsets;
    std::vector<uint8_t> m_outcome;
    std::vector<uint64_t> m_keys;
    /// `kMostNeighbourhood` entries for each candidate, of which the first of its size are used, or `kOverflow`.
    std::vector<Index> m_neighbourhoods;
    std::vector<uint8_t> m_neighbourhood_sizes;
    std::vector<Index> m_claimed;
    std::vector<Index> m_removed_facets;
    Index m_initial_facets = 0;
    Index m_num_facets = 0;
    Index m_num_vertices = 0;
    uint64_t m_num_collapses = 0;
    uint64_t m_num_passes = 0;
    /// Seconds spent pricing, selecting, claiming and collapsing.
    std::array<double, 4> m_times{};
    Clock::time_point m_start;
};

} // namespace

std::unique_ptr<Engine> make_batched_engine(Mesh& mesh, std::unique_ptr<Policy> policy,
                                            const DecimationOptions& options, ProgressCallback progress,
                                            const std::atomic<bool>* is_canceled) {
    return std::make_unique<EdgeCollapseBatchedRaw>(mesh, std::move(policy), options, std::move(progress), is_canceled);
}

} // namespace veltrix::decimation::internal

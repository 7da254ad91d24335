#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>
#include <tbb/enumerable_thread_specific.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/ProgressReporter.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/internal/ParallelSort.h"
#include "libs/veltrix/decimation/ActiveElementSet.h"
#include "libs/veltrix/decimation/internal/Engines.h"
#include "libs/veltrix/decimation/internal/LoopTeam.h"

namespace veltrix::decimation::internal {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;
using Clock = std::chrono::steady_clock;

/// Below this many items a phase runs on the calling thread: scheduling would cost more than the work, and the
/// outcome is the same either way. Pricing an edge costs more than the other phases' steps.
constexpr size_t kInlineLoop = 256;
constexpr size_t kInlinePricing = 256;
/// Edges that one task prices when every edge is priced at the start.
constexpr Index kPricingBatch = 1024;
/// From this many chosen edges on, their ids are sorted in parallel.
constexpr size_t kParallelSort = 500;
/// Threads that share an iteration's collapses with the calling thread, and the fewest facets that a run removes for
/// them to be started: an iteration's loops are too short for the library's workers, which sleep between them.
constexpr size_t kTeamMembers = 3;
constexpr Index kFacetsForTeam = 4096;
/// Picks without any collapsible edge that end a run.
constexpr uint32_t kMaxFailedPicks = 10;
constexpr int32_t kFree = -1;

/// How current an edge's cached price is: computed afresh, to be computed, or to be weighed again from its kept
/// unweighted price, which a collapse that moved only its neighbours leaves true.
constexpr int8_t kStale = 0;
constexpr int8_t kFresh = 1;
constexpr int8_t kReweigh = 2;

/// An edge's cost is a lower bound of its price, its price, or its price after the collapse tests (refused when they
/// fail).
constexpr uint8_t kUnchecked = 0;
constexpr uint8_t kWeighed = 1;
constexpr uint8_t kChecked = 2;

template <typename Body>
void for_each_index(size_t n, const Body& body, size_t inline_below = kInlineLoop) {
    if (n < inline_below) {
        for (size_t i = 0; i < n; ++i)
            body(i);
        return;
    }
    parallel_for(n, body);
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

/// A policy's result for one edge.
struct EdgeCollapseData {
    Vector3d position{};
    double cost = std::numeric_limits<double>::infinity();
};

struct CollapseSlot {
    bool valid = false;
    Index edge = invalid<Index>();
    EdgeCollapseData data;
    bool locked = false;
    std::vector<Index> removed;
    std::vector<Index> affected;
};

/// Collapses many edges per iteration on all workers. Each iteration samples candidate edges from the active set,
/// keeps the cheapest for its slots, lets the slot with the smallest edge id win every vertex that two regions share,
/// and collapses the winners at once: their regions are disjoint. No outcome depends on how the workers run.
class EdgeCollapseParallelRaw final : public Engine {
public:
    EdgeCollapseParallelRaw(Mesh& mesh, std::unique_ptr<Policy> policy, const DecimationOptions& options,
                            ProgressCallback progress, const std::atomic<bool>* is_canceled)
        : Engine(mesh, is_canceled),
          m_policy(std::move(policy)),
          m_options(options),
          m_callback(progress),
          m_progress(std::move(progress), "Decimation", 1),
          m_num_collapses(int32_t(options.mc_num_collapses)),
          m_dynamic_mesh(mesh, m_policy->options().preserve_topology) {
        const auto num_edges = safe_cast<Index>(size_t(m_dynamic_mesh.get_num_edges()));
        const auto num_vertices = safe_cast<Index>(size_t(m_dynamic_mesh.get_num_vertices()));
        m_slots.resize(size_t(std::max(m_num_collapses, 0)));
        m_edge_cost.assign(num_edges, EdgeCollapseData{}.cost);
        m_edge_position.assign(num_edges, Vector3d{});
        m_edge_fresh = std::vector<std::atomic<int8_t>>(num_edges);
        m_edge_cost_is_raw.assign(num_edges, 0);
        m_edge_checked.assign(num_edges, 0);
        m_edge_unweighted.assign(num_edges, 0);
        m_vertex_owner = std::vector<std::atomic<int32_t>>(num_vertices);
        m_active_elements.init(num_edges);
        m_initial_facets = safe_cast<Index>(size_t(m_dynamic_mesh.get_num_facets()));
        m_num_facets = m_initial_facets;

        VELTRIX_ASSERT(m_options.mc_num_choices >= 1);
        VELTRIX_ASSERT(m_num_collapses >= 1);
        if (!(m_options.sequential_ratio >= 1.0)) {
            logger().error("Please specify a sequential ratio >= 1.0");
            throw std::runtime_error("Invalid argument");
        }
        logger().info("Initializing collapse policy");
        m_policy->initialize(mesh, m_dynamic_mesh);
        m_keep_raw_prices = m_policy->raw_cost_reads_only_edge_ends();
        for (auto& owner : m_vertex_owner)
            owner.exchange(kFree);
        for (auto& fresh : m_edge_fresh)
            fresh.exchange(kStale);
        price_every_edge();
        logger().info("Decimate (parallel)...");
        m_start = Clock::now();
    }

    int32_t run() override {
        const Index before = m_num_facets.load();
        m_running = true;
        m_failed_picks = 0;
        const double stop_at = double(m_options.max_num_facets) * m_options.sequential_ratio;
        if (!m_team && double(m_num_facets.load()) - stop_at >= double(kFacetsForTeam))
            m_team = std::make_unique<LoopTeam>(kTeamMembers);
        while (m_running && double(m_num_facets.load()) > stop_at)
            iterate();
        return int32_t(before - m_num_facets.load());
    }

    std::unique_ptr<Engine> finalize() override {
        const double total = seconds_between(m_start, Clock::now());
        logger().debug(
            "Timings:\n\tpick {:.3g}s ({:.3g}s),\n\tlock {:.3g}s,\n\tcollapse {:.3g}s,\n\tremap {:.3g}s,\n\ttotal "
            "{:3g}s",
            m_times[0], fmt::join(m_pick_times, " + "), m_times[1], m_times[2], m_times[3], total);
        logger().debug("Stats: invalid choices {}, could not lock {}", m_invalid_choices.load(),
                       m_lock_failures.load());
        logger().debug("Compress facets and export result");
        m_team.reset();
        m_policy->finalize(m_mesh);
        if (m_options.sequential_ratio > 1.0 && !m_timed_out) {
            // The engine that takes over prices every edge again: this one's records of edges and vertices go
            // before it makes its own.
            release_records();
            return make_sequential_engine(QueueType::Heap, m_mesh, std::move(m_policy), m_options, m_callback,
                                          m_is_canceled);
        }
        m_progress.set_progress(1);
        return nullptr;
    }

    double get_ratio() const override { return m_options.sequential_ratio; }
    int32_t get_num_facets() const override { return int32_t(m_num_facets.load()); }

    void refresh() override {
        m_active_elements.set_num_active(0);
        const std::vector<Index>& elements = m_active_elements.get_elements();
        for (size_t p = 0; p < elements.size(); ++p) {
            const Index e = elements[p];
            if (m_edge_fresh[e].load() == kFresh) check_edge(e);
            const float c = float(m_edge_cost[e]);
            if (std::isfinite(c) && (m_options.max_error == 0 || c < m_options.max_error))
                m_active_elements.activate(e);
        }
    }

    void fill_edge_costs(EdgeCostList& list) override {
        const std::vector<Index>& elements = m_active_elements.get_elements();
        std::vector<float> costs(elements.size());
        for_each_index(
            elements.size(),
            [&](size_t p) {
                update_edge_cost(elements[p], true);
                costs[p] = float(m_edge_cost[elements[p]]);
            },
            kInlinePricing);
        list.clear();
        for (size_t p = 0; p < elements.size(); ++p)
            if (std::isfinite(costs[p])) list.emplace_back(costs[p], elements[p]);
    }

private:
    struct LocalData {
        std::vector<Index> vertices;
        std::vector<Index> edges;
        std::vector<Index> chains;
        std::vector<Index> facets;
        /// Sized on first use; it spares the collapsibility test its sorting.
        std::vector<bool> tags;
    };

    /// Prices every edge once, in edge order and on all workers, so that the picks of the first iterations find
    /// their costs ready. An edge keeps that price until a collapse near it marks it stale, so every pick sees the
    /// cost that pricing it then would give.
    void price_every_edge() {
        const Index num_edges = m_dynamic_mesh.get_num_edges();
        parallel_for((size_t(num_edges) + kPricingBatch - 1) / kPricingBatch, [&](size_t batch) {
            const auto first = Index(batch * kPricingBatch);
            const Index last = std::min(num_edges, Index(first + kPricingBatch));
            for (Index e = first; e != last; ++e)
                update_edge_cost(e, false);
        });
    }

    bool should_stop() {
        if (is_canceled()) return true;
        if (m_options.max_iter_count != 0 && m_num_iterations >= m_options.max_iter_count) {
            logger().debug("Reached max iter count of {}, break.", m_num_iterations);
            return true;
        }
        if (m_active_elements.get_num_active() < uint64_t(m_num_collapses)) {
            logger().debug("Too few elements to pick from");
            return true;
        }
        if (seconds_between(m_start, Clock::now()) > m_options.max_timeout) {
            logger().debug("Reached max timeout");
            m_timed_out = true;
            return true;
        }
        return false;
    }

    void report_progress() {
        const Index current = m_num_facets.load();
        float f = float(m_initial_facets - current) / float(m_initial_facets - Index(m_options.max_num_facets));
        if (!(f >= 0)) f = 0;
        m_progress.set_progress(std::min(f, 1.0f));
    }

    void iterate() {
        if (should_stop()) {
            m_running = false;
            return;
        }
        report_progress();
        const Index start_facets = m_num_facets.load();
        std::array<Clock::time_point, 9> t;
        t[0] = Clock::now();

        const auto wanted = uint64_t(std::llround(double(m_num_collapses) * m_options.mc_num_choices));
        const auto k = Index(std::min<uint64_t>(m_active_elements.get_num_active(), wanted));
        m_active_elements.sample(k, m_candidates);
        t[1] = Clock::now();

        const bool eager = m_options.prune_by_max_error;
        prefetch_candidates();
        for_each_index(
            m_candidates.size(), [&](size_t i) { update_edge_cost(m_candidates[i], eager); }, kInlinePricing);
        t[2] = Clock::now();

        if (eager) {
            for (const Index e : m_candidates) {
                const float c = float(m_edge_cost[e]);
                if (!std::isfinite(c) || c >= m_options.max_error) m_active_elements.deactivate(e);
            }
        }
        const size_t chosen = std::min(m_candidates.size(), size_t(m_num_collapses));
        if (chosen == 0) {
            m_running = false;
            return;
        }
        select_cheapest(chosen);
        t[3] = Clock::now();
        if (chosen >= kParallelSort)
            veltrix::internal::parallel_sort(m_candidates.begin(), m_candidates.begin() + ptrdiff_t(chosen));
        else
            std::sort(m_candidates.begin(), m_candidates.begin() + ptrdiff_t(chosen));
        t[4] = Clock::now();

        bool any_valid = fill_slots(chosen);
        t[5] = Clock::now();
        if (!any_valid) {
            ++m_failed_picks;
            logger().trace("Could not pick any edge to collapse.");
            if (m_failed_picks > kMaxFailedPicks) {
                logger().trace("Could not pick any edge to collapse after 10 attempts.");
                m_running = false;
                return;
            }
        }
        lock_regions();
        // The collapses merge the policy data of both ends, last read when the edges were priced.
        for (const CollapseSlot& slot : m_slots)
            if (slot.valid && slot.locked) m_policy->prefetch_raw_edge_cost(slot.edge);
        t[6] = Clock::now();
        // A policy that reads the whole mesh around a collapse would see the others' collapses half done. The
        // team shares the collapses, which read and write only their own regions; the other loops read what the
        // calling thread wrote just before or is about to read, and would pay more in moving it between the
        // processors' caches than they gain.
        const auto collapse = [&](size_t i) { collapse_slot(i); };
        if (m_policy->pre_collapse_reads_whole_mesh())
            for_each_index(m_slots.size(), collapse, std::numeric_limits<size_t>::max());
        else if (sharing())
            m_team->run(m_slots.size(), collapse);
        else
            for_each_index(m_slots.size(), collapse);
        t[7] = Clock::now();
        remap_active_set();
        t[8] = Clock::now();

        m_times[0] += seconds_between(t[0], t[5]);
        for (size_t part = 0; part < m_pick_times.size(); ++part)
            m_pick_times[part] += seconds_between(t[part], t[part + 1]);
        m_times[1] += seconds_between(t[5], t[6]);
        m_times[2] += seconds_between(t[6], t[7]);
        m_times[3] += seconds_between(t[7], t[8]);
        if (logger().should_log(spdlog::level::trace))
            logger().trace("Finished iter {}, removed {} facets.", m_num_iterations,
                           start_facets - m_num_facets.load());
        ++m_num_iterations;
    }

    bool fill_slots(size_t chosen) {
        bool any_valid = false;
        for (size_t i = 0; i < m_slots.size(); ++i) {
            CollapseSlot& slot = m_slots[i];
            slot.locked = false;
            if (i >= chosen) {
                slot.valid = false;
                continue;
            }
            slot.valid = true;
            slot.edge = m_candidates[i];
            const EdgeCost cached_price = cached(slot.edge);
            slot.data = {cached_price.position, cached_price.cost};
            const double cost = slot.data.cost;
            if (cost == EdgeCost::kRefused || !std::isfinite(cost) ||
                (m_options.max_error != 0 && cost >= m_options.max_error)) {
                slot.valid = false;
                m_invalid_choices.fetch_add(1);
            }
            any_valid = any_valid || slot.valid;
        }
        return any_valid;
    }

    /// The phases' joins order their memory, so marks that no other thread of the same phase reads are relaxed.
    /// Every valid slot claims the vertices of the facets around both ends of its edge; the smallest slot index wins a
    /// shared vertex, and a slot keeps its edge only when it won every vertex of its region.
    void lock_regions() {
        const size_t n = m_slots.size();
        for_each_index(n, [&](size_t i) {
            if (!m_slots[i].valid) return;
            m_dynamic_mesh.foreach_vertex_around_edge(
                m_slots[i].edge, [&](Index v) { m_vertex_owner[v].store(kFree, std::memory_order_relaxed); });
        });
        for_each_index(n, [&](size_t i) {
            if (!m_slots[i].valid) return;
            m_dynamic_mesh.foreach_vertex_around_edge(m_slots[i].edge, [&](Index v) {
                auto mark = uint32_t(m_vertex_owner[v].load(std::memory_order_relaxed));
                while (uint32_t(i) < mark &&
                       !m_vertex_owner[v].compare_exchange_weak(reinterpret_cast<int32_t&>(mark), int32_t(i))) {
                }
            });
        });
        for_each_index(n, [&](size_t i) {
            CollapseSlot& slot = m_slots[i];
            if (!slot.valid) return;
            bool locked = true;
            m_dynamic_mesh.foreach_vertex_around_edge(slot.edge, [&](Index v) {
                if (m_vertex_owner[v].load(std::memory_order_relaxed) != int32_t(i)) locked = false;
            });
            slot.locked = locked;
            if (!locked) m_lock_failures.fetch_add(1);
        });
    }

    /// The candidates lie anywhere in the mesh, and pricing one is a chain of dependent reads: edge, facet row,
    /// vertex data. Asking for each link of every candidate before the next link lets the misses overlap.
    void prefetch_candidates() const {
        for (const Index e : m_candidates) {
            __builtin_prefetch(&m_edge_fresh[e]);
            __builtin_prefetch(&m_edge_cost[e]);
            m_dynamic_mesh.prefetch_edge(e);
        }
        for (const Index e : m_candidates) {
            const int8_t fresh = m_edge_fresh[e].load(std::memory_order_relaxed);
            if (fresh == kStale) m_dynamic_mesh.prefetch_edge_facet(e);
            if (fresh == kReweigh) {
                __builtin_prefetch(&m_edge_cost_is_raw[e]);
                __builtin_prefetch(&m_edge_position[e]);
            }
        }
        for (const Index e : m_candidates)
            if (m_edge_fresh[e].load(std::memory_order_relaxed) == kStale) m_policy->prefetch_raw_edge_cost(e);
    }

    /// Prices a stale edge. The collapse tests and the quality weighting, which cost more than the price, run at once
    /// when `checked` is set and otherwise only when the edge is about to be chosen: until then its cost is a lower
    /// bound of its price, and an edge that fails the tests is priced as refused.
    void update_edge_cost(Index e, bool checked) {
        // Each phase prices distinct edges, and the phases that clear the flag end before it begins, so a plain load
        // and store suffice: a locked exchange would hold back the scattered loads that follow it.
        const int8_t was = m_edge_fresh[e].load(std::memory_order_relaxed);
        if (was == kFresh) {
            if (checked) check_edge(e);
            return;
        }
        m_edge_fresh[e].store(kFresh, std::memory_order_relaxed);
        // The weighting and the tests keep the unweighted price's position; the cost is that price's while the
        // weighting left it and the tests did not refuse the edge.
        const EdgeCost raw = was == kReweigh && m_edge_cost_is_raw[e] ? cached(e) : m_policy->compute_raw_edge_cost(e);
        if (!is_valid_edge_cost(raw, e)) {
            // No weighting or test makes such a price valid: the edge is refused at once. A price that is not a
            // number would otherwise sit among the candidates' costs, which it does not order against.
            cache(e, {raw.position, EdgeCost::kRefused});
            m_edge_cost_is_raw[e] = 0;
            m_edge_unweighted[e] = 0;
            m_edge_checked[e] = kChecked;
            return;
        }
        const bool bound = raw.cost >= 0;
        m_edge_unweighted[e] = bound ? 1 : 0;
        cache(e, bound ? raw : m_policy->weight_by_triangle_quality(e, raw));
        m_edge_cost_is_raw[e] = m_edge_cost[e] == raw.cost ? 1 : 0;
        m_edge_checked[e] = kUnchecked;
        if (checked) check_edge(e);
    }

    /// The weighting and the collapse tests judge the policy's placement in full precision; only the collapse
    /// narrows it to the mesh's.
    void cache(Index e, const EdgeCost& price) {
        m_edge_position[e] = price.position;
        m_edge_cost[e] = price.cost;
    }
    EdgeCost cached(Index e) const { return {m_edge_position[e], m_edge_cost[e]}; }

    /// Replaces an edge's lower bound by its weighted price.
    void weigh_edge(Index e) {
        if (m_edge_checked[e] != kUnchecked) return;
        m_edge_checked[e] = kWeighed;
        if (m_edge_unweighted[e]) {
            m_edge_unweighted[e] = 0;
            const EdgeCost raw = cached(e);
            cache(e, m_policy->weight_by_triangle_quality(e, raw));
            if (m_edge_cost[e] != raw.cost) m_edge_cost_is_raw[e] = 0;
        }
    }

    void check_edge(Index e) {
        if (m_edge_checked[e] == kChecked) return;
        weigh_edge(e);
        m_edge_checked[e] = kChecked;
        LocalData& local = m_local_data.local();
        if (local.tags.empty())
            local.tags.assign(std::max(m_dynamic_mesh.get_num_vertices(), m_dynamic_mesh.get_num_edges()), false);
        if (!m_policy->is_collapsible(e, local.vertices, local.edges, &local.tags)) {
            refuse(e);
            return;
        }
        const EdgeCost priced = cached(e);
        if (!is_valid_edge_cost(priced, e) || !m_policy->check_geometry(e, priced)) refuse(e);
    }

    void refuse(Index e) {
        m_edge_cost[e] = EdgeCost::kRefused;
        m_edge_cost_is_raw[e] = 0;
    }

    /// Moves the `chosen` cheapest candidates, by price and then by edge id with refused edges last, to the front.
    /// Candidates come off a heap by cost. One not yet weighed is weighed and goes back at its price; one weighed but
    /// not yet tested is tested when it comes off again, and goes back refused if it fails. As a cost never exceeds
    /// the price, this picks the edges that testing and weighing all would, and tests only those that could be picked.
    void select_cheapest(size_t chosen) {
        const auto later = [&](Index a, Index b) {
            const double ca = m_edge_cost[a];
            const double cb = m_edge_cost[b];
            return cb < ca || (!(ca < cb) && b < a);
        };
        m_order.assign(m_candidates.begin(), m_candidates.end());
        prefetch_neighbourhoods(chosen, later);
        std::make_heap(m_order.begin(), m_order.end(), later);
        m_picked.clear();
        m_refused.clear();
        while (m_picked.size() < chosen && !m_order.empty()) {
            std::pop_heap(m_order.begin(), m_order.end(), later);
            const Index e = m_order.back();
            m_order.pop_back();
            const bool refused = m_edge_cost[e] == EdgeCost::kRefused;
            if (m_edge_checked[e] != kChecked && !refused) {
                if (m_edge_checked[e] == kUnchecked)
                    weigh_edge(e);
                else
                    check_edge(e);
                m_order.push_back(e);
                std::push_heap(m_order.begin(), m_order.end(), later);
                continue;
            }
            (refused ? m_refused : m_picked).push_back(e);
        }
        m_refused.insert(m_refused.end(), m_order.begin(), m_order.end());
        std::copy(m_picked.begin(), m_picked.end(), m_candidates.begin());
        std::copy(m_refused.begin(), m_refused.end(), m_candidates.begin() + ptrdiff_t(m_picked.size()));
    }

    /// The cheapest candidates that still wait for their weighing or tests are about to have both ends'
    /// neighbourhoods read, each a chain of dependent misses: edge, facet row, vertex chain, facets. Asking for each
    /// link of all of them before the next overlaps those misses. Twice as many as there are slots are asked for,
    /// since some turn out dearer once weighed.
    template <typename Later>
    void prefetch_neighbourhoods(size_t chosen, const Later& later) {
        const size_t count = std::min(m_order.size(), 2 * chosen);
        m_ahead.assign(m_order.begin(), m_order.end());
        std::partial_sort(m_ahead.begin(), m_ahead.begin() + ptrdiff_t(count), m_ahead.end(),
                          [&](Index a, Index b) { return later(b, a); });
        m_ahead.resize(count);
        std::erase_if(m_ahead,
                      [&](Index e) { return m_edge_checked[e] == kChecked || m_edge_cost[e] == EdgeCost::kRefused; });
        for (const Index e : m_ahead) {
            m_dynamic_mesh.prefetch_edge_facet(e);
            __builtin_prefetch(&m_edge_position[e]);
        }
        for (const Index e : m_ahead)
            for (const Index v : m_dynamic_mesh.get_edge_vertices(e))
                m_dynamic_mesh.prefetch_vertex(v);
        m_chains.clear();
        for (const Index e : m_ahead)
            for (const Index v : m_dynamic_mesh.get_edge_vertices(e))
                m_chains.push_back(m_dynamic_mesh.first_corner_around_vertex(v));
        walk_chains_ahead(m_chains, m_facets_ahead);
        // The weighing and the geometry test read the positions of every facet's corners.
        for (const Index f : m_facets_ahead)
            for (const Index v : m_dynamic_mesh.get_facet_vertices(f))
                m_dynamic_mesh.prefetch_position(v);
    }

    /// Walks the chains that start at `chains` to their ends, all in step: each step's misses overlap across all of
    /// them, where a reader walking one chain after another would wait for each link in turn. Every facet on the way
    /// has its row and its corners' edges asked for, and is listed in `facets`. The walk changes nothing.
    void walk_chains_ahead(std::vector<Index>& chains, std::vector<Index>& facets) const {
        facets.clear();
        for (bool walking = !chains.empty(); walking;) {
            walking = false;
            for (Index& c : chains) {
                if (c == invalid<Index>()) continue;
                const Index f = c / 3;
                m_dynamic_mesh.prefetch_facet(f);
                m_dynamic_mesh.prefetch_facet_edges(f);
                facets.push_back(f);
                c = m_dynamic_mesh.next_corner_around_vertex(c);
                walking = walking || c != invalid<Index>();
            }
        }
    }

    /// The chains of the vertices around a merged vertex are walked next, one after another, each a run of dependent
    /// misses, and their facets' edges are read: they are walked ahead in step first.
    void prefetch_chains(const std::vector<Index>& vertices, LocalData& local) const {
        local.chains.clear();
        for (const Index u : vertices)
            local.chains.push_back(m_dynamic_mesh.first_corner_around_vertex(u));
        walk_chains_ahead(local.chains, local.facets);
    }

    void collapse_slot(size_t i) {
        CollapseSlot& slot = m_slots[i];
        LocalData& local = m_local_data.local();
        slot.affected.clear();
        if (!slot.valid || !slot.locked) {
            slot.removed.clear();
            return;
        }
        const auto [v0, v1] = m_dynamic_mesh.get_edge_vertices(slot.edge);
        m_policy->pre_collapse_callback(slot.edge, v0, v1);
        m_num_facets.fetch_sub(m_dynamic_mesh.get_num_facets_around_edge(slot.edge));
        const Index v = m_dynamic_mesh.collapse_edge(slot.edge, &local.vertices, &slot.removed);
        const auto position = m_dynamic_mesh.ref_position(v);
        for (int k = 0; k < 3; ++k)
            position[k] = float(slot.data.position[k]);
        // The edges at the merged vertex are priced again. The other edges at its neighbours keep their ends, and
        // so their unweighted prices, when the policy's price reads only the ends: only their weighting changes,
        // as the facets around their ends moved. No other slot's collapse reaches their ends.
        if (m_keep_raw_prices)
            m_dynamic_mesh.foreach_edge_around_vertex(
                v, [&](Index x) { m_edge_fresh[x].store(kStale, std::memory_order_relaxed); });
        m_dynamic_mesh.get_vertices_around_vertex(v, local.vertices, nullptr, true);
        prefetch_chains(local.vertices, local);
        // The remapping that follows reads the active set's entry of every removed and affected edge, scattered
        // over the set: they are asked for here, where the misses overlap the walk.
        for (const Index x : slot.removed)
            m_active_elements.prefetch(x);
        for (const Index u : local.vertices) {
            m_dynamic_mesh.get_edges_around_vertex(u, local.edges, nullptr, false);
            for (const Index x : local.edges) {
                if (m_keep_raw_prices) {
                    // A fresh price is to be weighed again and a stale one stays stale. Another slot may mark the
                    // same edge meanwhile, but only in the same way, so a plain load and store give the same flags
                    // as an exchange would, without a locked instruction holding back the loads that follow.
                    if (m_edge_fresh[x].load(std::memory_order_relaxed) == kFresh)
                        m_edge_fresh[x].store(kReweigh, std::memory_order_relaxed);
                } else {
                    m_edge_fresh[x].store(kStale, std::memory_order_relaxed);
                }
                m_active_elements.prefetch(x);
                slot.affected.push_back(x);
            }
        }
    }

    void remap_active_set() {
        // The set's entries of the edges that the collapses removed and reached are scattered; when the team ran the
        // collapses, its threads' requests for them filled other caches. All are asked for before any is changed.
        if (sharing())
            for (const CollapseSlot& slot : m_slots) {
                for (const Index x : slot.removed)
                    m_active_elements.prefetch(x);
                for (const Index x : slot.affected)
                    m_active_elements.prefetch(x);
            }
        for (CollapseSlot& slot : m_slots) {
            for (const Index x : slot.removed) {
                VELTRIX_ASSERT_MSG(m_active_elements.contains(x),
                                   fmt::format("missing element: {} in {}", x, fmt::join(slot.removed, ",")));
                m_active_elements.erase(x);
            }
            for (const Index x : slot.affected)
                if (m_active_elements.contains(x)) m_active_elements.activate(x);
            slot.removed.clear();
        }
    }

    bool sharing() const { return m_team && m_team->sharing(); }

    void release_records() {
        std::vector<double>().swap(m_edge_cost);
        std::vector<Vector3d>().swap(m_edge_position);
        std::vector<std::atomic<int8_t>>().swap(m_edge_fresh);
        std::vector<uint8_t>().swap(m_edge_cost_is_raw);
        std::vector<uint8_t>().swap(m_edge_checked);
        std::vector<uint8_t>().swap(m_edge_unweighted);
        std::vector<std::atomic<int32_t>>().swap(m_vertex_owner);
        m_active_elements = ActiveElementSet<Index>();
        std::vector<Index>().swap(m_candidates);
        std::vector<Index>().swap(m_order);
    }

    std::unique_ptr<Policy> m_policy;
    const DecimationOptions& m_options;
    ProgressCallback m_callback;
    ProgressReporter m_progress;
    int32_t m_num_collapses;
    DynamicMesh3 m_dynamic_mesh;
    tbb::enumerable_thread_specific<LocalData, tbb::cache_aligned_allocator<LocalData>> m_local_data;
    /// Started by the first run that removes enough facets, stopped when the engine finishes.
    std::unique_ptr<LoopTeam> m_team;
    std::vector<CollapseSlot> m_slots;
    /// Each edge's cached price, kept between the collapses that change it.
    std::vector<double> m_edge_cost;
    /// Where each edge's collapse moves the surviving vertex.
    std::vector<Vector3d> m_edge_position;
    /// `kStale`, `kFresh` or `kReweigh`.
    std::vector<std::atomic<int8_t>> m_edge_fresh;
    /// 1 while the edge's cached cost is its unweighted price's.
    std::vector<uint8_t> m_edge_cost_is_raw;
    /// Whether an edge whose ends a collapse did not reach keeps its unweighted price.
    bool m_keep_raw_prices = false;
    /// 1 when the collapse tests of the edge's current price have run.
    /// How far each edge's price is settled: `kUnchecked`, `kWeighed` or `kChecked`.
    std::vector<uint8_t> m_edge_checked;
    /// 1 while the edge's cost still waits for its quality weighting.
    std::vector<uint8_t> m_edge_unweighted;
    std::vector<std::atomic<int32_t>> m_vertex_owner;
    ActiveElementSet<Index> m_active_elements;
    bool m_running = true;
    uint64_t m_num_iterations = 0;
    uint32_t m_failed_picks = 0;
    Index m_initial_facets = 0;
    std::atomic<Index> m_num_facets{0};
    std::atomic<int32_t> m_invalid_choices{0};
    std::atomic<int32_t> m_lock_failures{0};
    std::vector<Index> m_candidates;
    std::vector<Index> m_order;
    std::vector<Index> m_ahead;
    std::vector<Index> m_chains;
    std::vector<Index> m_facets_ahead;
    std::vector<Index> m_picked;
    std::vector<Index> m_refused;
    std::array<double, 4> m_times{};
    std::array<double, 5> m_pick_times{};
    Clock::time_point m_start;
    bool m_timed_out = false;
};

} // namespace

std::unique_ptr<Engine> make_parallel_engine(Mesh& mesh, std::unique_ptr<Policy> policy,
                                             const DecimationOptions& options, ProgressCallback progress,
                                             const std::atomic<bool>* is_canceled) {
    return std::make_unique<EdgeCollapseParallelRaw>(mesh, std::move(policy), options, std::move(progress),
                                                     is_canceled);
}

} // namespace veltrix::decimation::internal

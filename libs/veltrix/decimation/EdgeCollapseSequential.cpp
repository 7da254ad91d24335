/*
 * Simplifies a mesh by collapsing its cheapest queued edge again and again until a limit is met or
 * the queue runs empty. The constructor has the policy price the edges in parallel and then fills
 * the queue from one thread. run() takes the front edge, lets the policy refuse it, collapses it
 * in the dynamic mesh and re-prices the edges around the merged vertex. With the heap and triangle
 * quality weighting, queued values may be unweighted lower bounds, flagged per edge and weighed
 * once they reach the front. finalize() comes after run() and has the policy export the result.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/ProgressReporter.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/decimation/IndexedPriorityQueue.h"
#include "libs/veltrix/decimation/internal/Engines.h"

namespace veltrix::decimation::internal {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Collapses one edge at a time, always the cheapest in its queue, re-pricing the edges around the merged vertex.
template <typename Queue>
class EdgeCollapseSequentialRaw final : public Engine {
public:
    // Members are initialised in the order of their declaration, so m_policy must stay above
    // m_dynamic, which reads its options, and m_dynamic above the queue and the counters that take
    // their sizes from it. The options are kept by address and must outlive the engine.
    EdgeCollapseSequentialRaw(Mesh& mesh, std::unique_ptr<Policy> policy, const DecimationOptions& options,
                              ProgressCallback progress, const std::atomic<bool>* is_canceled)
        : Engine(mesh, is_canceled),
          m_policy(std::move(policy)),
          m_options(&options),
          m_progress(std::move(progress), "Decimation", 1),
          m_dynamic(mesh, m_policy->options().preserve_topology),
          m_queue(m_dynamic.get_num_edges()),
          m_initial_facets(safe_cast<Index>(size_t(m_dynamic.get_num_facets()))),
          m_num_vertices(safe_cast<Index>(size_t(m_dynamic.get_num_vertices()))),
          m_num_facets(m_initial_facets) {
        logger().info("Initializing collapse policy");
        m_policy->initialize(mesh, m_dynamic);
        // Only the heap's loop calls settle_top(), which turns bounds into weighted prices. With
        // the set, iterate() would take a bound for a final price, so the flag stays false there.
        m_lazy_weighting =
            std::is_same_v<Queue, IndexedPriorityQueueHeap> && m_policy->options().triangle_quality_weighting;
        m_prices_follow_ends = m_policy->raw_cost_reads_only_edge_ends();
        // Must be sized before fill_queue(), whose workers write to it by edge index.
        m_unweighted.assign(m_dynamic.get_num_edges(), 0);
        fill_queue();
        if (options.use_tags) {
            // Long enough to be indexed by a vertex or by an edge. Without tags m_tags_pointer
            // stays null and is passed on as null.
            m_tags.assign(std::max(m_dynamic.get_num_vertices(), m_dynamic.get_num_edges()), false);
            m_tags_pointer = &m_tags;
        }
        logger().info("Decimate (sequential)...");
        // The clock starts here, so the time spent on pricing and filling the queue does not count
        // towards max_timeout.
        m_start_ns = now_ns();
    }

    // Returns how many facets this call removed. An iteration may end without a collapse, when the
    // policy refuses the edge; the loop then goes on with the next one.
    int32_t run() override {
        const Index before = m_num_facets;
        m_running = true;
        while (m_running) {
            if constexpr (std::is_same_v<Queue, IndexedPriorityQueueHeap>) {
                // Has to come before iterate(), which reads the front as a final price.
                if (!settle_top()) break;
            }
            if (m_queue.empty()) break;
            iterate();
        }
        return int32_t(before - m_num_facets);
    }

    // A cancelled run skips the policy's finalize(), so it exports nothing. The result is null on
    // both paths and does not tell them apart.
    std::unique_ptr<Engine> finalize() override {
        if (is_canceled()) {
            m_running = false;
            return nullptr;
        }
        if (m_num_collapses == 0)
            logger().warn(
                "No edge was collapsed during the sequential decimation. Please check your input m_mesh and "
                "possibly merge duplicated vertices.");
        logger().debug("Compress facets and export result");
        m_progress.set_progress(1.0f);
        m_policy->finalize(m_mesh);
        return nullptr;
    }

    double get_ratio() const override { return 1.0; }
    int32_t get_num_facets() const override { return int32_t(m_num_facets); }

    void fill_edge_costs(EdgeCostList& list) override {
        list.clear();
        if constexpr (std::is_same_v<Queue, IndexedPriorityQueueSet>) {
            for (const auto& node : m_queue.get_set())
                list.emplace_back(float(node.value.cost), node.edge);
        } else {
            // Bounds become weighted prices first, so that the list does not mix the two. This
            // changes the queue: an edge whose weighted price is refused leaves it. The flag can
            // outlast an edge's removal in iterate(), hence the contains() test.
            for (Index e = 0; e < m_unweighted.size(); ++e)
                if (m_unweighted[e] && m_queue.contains(e)) weigh(e, m_queue.get_slots()[e].value);
            const auto& slots = m_queue.get_slots();
            for (Index e = 0; e < slots.size(); ++e)
                if (slots[e].valid) list.emplace_back(float(slots[e].value.cost), e);
        }
    }

private:
    struct PricedEdge {
        EdgeCost cost;
        bool valid = false;
    };

    // Each worker writes only its own edge's entries, and the queue is filled afterwards in
    // ascending edge order, so the order of insertion does not depend on how the threads were
    // scheduled.
    void fill_queue() {
        logger().info("Initialize priority queue");
        const auto n = safe_cast<Index>(size_t(m_dynamic.get_num_edges()));
        std::vector<PricedEdge> priced(n);
        parallel_for(n, [&](size_t e) {
            const auto x = Index(e);
            if (m_lazy_weighting) {
                const EdgeCost raw = m_policy->compute_raw_edge_cost(x);
                // A negative raw price is not used as a lower bound. Such an edge, like one whose
                // raw price is refused, gets its full price below.
                if (raw.cost >= 0 && is_valid_edge_cost(raw, x)) {
                    priced[e] = {raw, true};
                    m_unweighted[e] = 1;
                    return;
                }
            }
            const EdgeCost cost = m_policy->compute_edge_cost(x);
            if (is_valid_edge_cost(cost, x)) priced[e] = {cost, true};
        });
        for (Index e = 0; e < n; ++e)
            if (priced[e].valid) m_queue.update(e, priced[e].cost);
    }

    void stop() { m_running = false; }

    /// Replaces the lower bound queued for `e` by its weighted price; false when that price is not the bound.
    bool weigh(Index e, const EdgeCost& bound) {
        // Cleared whatever the outcome, so that no entry is weighed twice.
        m_unweighted[e] = 0;
        const EdgeCost weighted = m_policy->weight_by_triangle_quality(e, bound);
        if (!is_valid_edge_cost(weighted, e)) {
            m_queue.remove(e);
            return false;
        }
        // If a bound of 2 is weighted to 2, the entry keeps its place. If it becomes 3, it is
        // queued again and an entry at 2.5 may now come first, so settle_top() has to look at the
        // front once more.
        if (weighted.cost == bound.cost) return true;
        m_queue.update(e, weighted);
        return false;
    }

    /// Weighs the front of the queue until its cheapest entry is a weighted price, which is then the cheapest of all:
    /// every other entry is a price or a bound below its price. False when the queue runs empty.
    bool settle_top() {
        for (;;) {
            m_queue.discard_stale_top();
            if (m_queue.empty()) return false;
            const auto [e, cost] = m_queue.top();
            // Each further round has cleared one flag and none is set here, so the loop ends.
            if (!m_unweighted[e] || weigh(e, cost)) return true;
        }
    }

    /// A queued bound is the edge's unweighted price, which reads only its ends' policy data. A collapse unqueues
    /// every edge at both its ends first, so a queued edge misses the merged vertex and keeps it.
    bool keeps_price(Index x) const {
        // The flag alone is not enough: iterate() unqueues the edges at both ends without clearing
        // it, and those must be priced again.
        return m_lazy_weighting && m_prices_follow_ends && m_unweighted[x] && m_queue.contains(x);
    }

    /// Queues the edge at its price, or, while weighting waits for the front, at its unweighted price when that
    /// bounds the weighted one; an edge that must not collapse leaves the queue.
    void reprice(Index x) {
        if (m_lazy_weighting) {
            if (keeps_price(x)) return;
            const EdgeCost raw = m_policy->compute_raw_edge_cost(x);
            if (raw.cost >= 0 && is_valid_edge_cost(raw, x)) {
                m_queue.update(x, raw);
                m_unweighted[x] = 1;
                return;
            }
        }
        // The price below is final; a flag left set would have settle_top() weigh it a second
        // time.
        m_unweighted[x] = 0;
        const EdgeCost priced = m_policy->compute_edge_cost(x);
        if (is_valid_edge_cost(priced, x))
            m_queue.update(x, priced);
        else
            m_queue.remove(x);
    }

    // Runs before the front is popped, so a stop leaves the queue as it was.
    bool should_stop() {
        const DecimationOptions& options = *m_options;
        if (is_canceled()) return true;
        if (m_num_facets <= Index(options.max_num_facets)) {
            logger().debug("Reached target num vertices and facets.");
            return true;
        }
        // A max_iter_count of 0 means no limit.
        if (options.max_iter_count != 0 && m_num_collapses >= Index(options.max_iter_count)) {
            logger().debug("Reached max iter count of {}, break.", m_num_collapses);
            return true;
        }
        // The count falls by one per collapse, so a mesh that starts above 3 cannot step over this
        // value.
        if (m_num_vertices == 3) {
            logger().warn("Cannot simplify to less than 3 vertices");
            return true;
        }
        // The limit is in seconds: 2,500,000,000 ns are compared as 2.5.
        if (double(now_ns() - m_start_ns) / 1e9 > options.max_timeout) {
            logger().debug("Reached max timeout");
            return true;
        }
        return false;
    }

    void iterate() {
        if (should_stop()) return stop();
        // should_stop() has returned false, so the facet count is still above the target and the
        // divisor is positive. Going from 1000 facets to 400, a mesh at 700 gives 300 / 600 = 0.5.
        const float done =
            float(m_initial_facets - m_num_facets) / float(m_initial_facets - Index(m_options->max_num_facets));
        m_progress.set_progress(std::min(done > 0 ? done : 0.0f, 1.0f));

        const auto [e, cost] = m_queue.top();
        // No other entry is cheaper than the front, so none of them could pass either.
        if (cost.cost >= m_options->max_error) {
            logger().trace("Reached target error cost");
            return stop();
        }
        // Popped before the checks: a refused edge left in the queue would come up again forever.
        // It returns only if a later collapse nearby re-prices it.
        m_queue.pop();
        if (!m_policy->is_collapsible(e, m_scratch_a, m_scratch_b, m_tags_pointer)) return;
        if (!m_policy->check_geometry(e, cost)) return;

        const auto [va, vb] = m_dynamic.get_edge_vertices(e);
        if (logger().should_log(spdlog::level::trace))
            logger().trace("Iter {}: Collapsing edge {} ({}, {}) with err={:.3e}, pos={}", m_num_collapses, e, va, vb,
                           cost.cost,
                           fmt::format("({}, {}, {})", cost.position[0], cost.position[1], cost.position[2]));
        ++m_num_collapses;
        // Done while both ends still exist. The prices of these edges rest on vertices that are
        // about to merge.
        for (const Index v : {va, vb})
            m_dynamic.foreach_edge_around_vertex(v, [&](Index x) { m_queue.remove(x); });
        m_policy->pre_collapse_callback(e, va, vb);
        --m_num_vertices;
        // Read before collapse_edge() takes the edge away. In a manifold mesh an interior edge
        // removes two facets, a boundary edge one.
        m_num_facets -= m_dynamic.get_num_facets_around_edge(e);
        const Index v = m_dynamic.collapse_edge(e, &m_edges, nullptr);
        // Prices are computed in double and the mesh stores float, so the position is narrowed. It
        // must be in place before the edges around it are priced again.
        const auto position = m_dynamic.ref_position(v);
        for (size_t k = 0; k < position.size(); ++k)
            position[k] = float(cost.position[k]);
        if (m_options->check_validity) m_dynamic.assert_is_valid();

        m_dynamic.get_edges_around_onering_vertices(v, m_edges, m_scratch_a, m_tags_pointer, true);
        // The edges to price lie around the merged vertex; asking for all their policy data first overlaps the misses.
        for (const Index x : m_edges)
            if (!keeps_price(x)) m_policy->prefetch_raw_edge_cost(x);
        for (const Index x : m_edges)
            reprice(x);
    }

    std::unique_ptr<Policy> m_policy;
    const DecimationOptions* m_options;
    ProgressReporter m_progress;
    DynamicMesh3 m_dynamic;
    Queue m_queue;
    std::vector<Index> m_edges;
    std::vector<Index> m_scratch_a;
    std::vector<Index> m_scratch_b;
    std::vector<bool> m_tags;
    std::vector<bool>* m_tags_pointer = nullptr;
    /// Whether the queue holds unweighted lower bounds, weighed when they reach the front.
    bool m_lazy_weighting = false;
    /// Whether a queued price may be kept after a collapse that does not reach the edge's ends.
    bool m_prices_follow_ends = true;
    // Bytes rather than std::vector<bool>, since fill_queue() sets entries from several threads
    // and packed bits of neighbouring edges would race.
    std::vector<uint8_t> m_unweighted;
    bool m_running = true;
    Index m_num_collapses = 0;
    // Declared before m_num_facets, which is initialised from it.
    Index m_initial_facets;
    Index m_num_vertices;
    Index m_num_facets;
    int64_t m_start_ns = 0;
};

} // namespace

// Chooses the queue at run time, while each instantiation settles its heap-only or set-only steps
// at compile time.
std::unique_ptr<Engine> make_sequential_engine(QueueType queue, Mesh& mesh, std::unique_ptr<Policy> policy,
                                               const DecimationOptions& options, ProgressCallback progress,
                                               const std::atomic<bool>* is_canceled) {
    switch (queue) {
        case QueueType::Heap:
            return std::make_unique<EdgeCollapseSequentialRaw<IndexedPriorityQueueHeap>>(
                mesh, std::move(policy), options, std::move(progress), is_canceled);
        case QueueType::Set:
            return std::make_unique<EdgeCollapseSequentialRaw<IndexedPriorityQueueSet>>(
                mesh, std::move(policy), options, std::move(progress), is_canceled);
    }
    // Reached for a value that is neither Heap nor Set.
    throw Error("Unsupported queue type.");
}

} // namespace veltrix::decimation::internal

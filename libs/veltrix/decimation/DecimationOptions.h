#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace veltrix::decimation {

/// `Sequential` collapses the cheapest edge of a priority queue at a time. `Parallel` samples a few candidates per
/// slot and collapses several at once, then hands the last stretch to the sequential engine.
enum class DecimationAlgorithm : uint32_t { Sequential = 0, Parallel = 1 };

/// The priority queue of the sequential engine.
enum class QueueType : uint32_t { Heap = 0, Set = 1 };

/// The engine options of one decimation. Engines keep a reference: the record must outlive them.
struct DecimationOptions {
    /// An engine stops once the mesh has this many facets or fewer; 0 is refused.
    uint64_t max_num_facets = 10000;
    /// An engine stops when the cheapest remaining cost is not below this.
    double max_error = std::numeric_limits<double>::max();
    DecimationAlgorithm algorithm = DecimationAlgorithm::Sequential;
    /// When false, every edge is checked to have at most two facets first.
    bool skip_manifold_check = false;
    /// Seconds, counted from the end of the engine's construction.
    double max_timeout = std::numeric_limits<double>::infinity();
    /// The facet attributes that survive; every other plain facet attribute that is not the mesh's own is deleted.
    std::vector<std::string> facet_attributes;
    QueueType queue_type = QueueType::Heap;
    /// Parallel engine: candidates sampled per collapse slot, at least 1.
    double mc_num_choices = 8.0;
    /// Parallel engine: collapse slots per iteration, at least 1.
    uint32_t mc_num_collapses = 8;
    /// Parallel engine: it stops at `max_num_facets` times this, at least 1, and above 1 a sequential engine finishes.
    double sequential_ratio = 5.0;
    /// Parallel engine: drop sampled candidates whose cost is not below `max_error` from the active set.
    bool prune_by_max_error = false;
    /// Sequential engine: remove repeats from neighbourhoods with a tag buffer rather than by sorting.
    bool use_tags = true;
    /// The most collapses (sequential) or iterations (parallel) of one engine; 0 means no limit.
    uint64_t max_iter_count = 0;
    /// Sequential engine: check the whole connectivity after every collapse.
    bool check_validity = false;
};

} // namespace veltrix::decimation

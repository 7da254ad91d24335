#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libs/veltrix/core/DisjointSets.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::decimation {

/// Takes a section name and a fraction in [0, 1]; may be empty.
using ProgressCallback = std::function<void(const std::string& section, float fraction)>;

/// Turns one triangle mesh into a lighter one in place by collapsing its cheapest edges. Construction prices every
/// edge; `run` collapses until a stop condition; `finalize` lets the policy write the result and may hand over to a
/// follow-up engine, which then does the same. One thread drives an engine at a time; its loops use the library's
/// workers. The mesh and the option records must outlive the engine.
template <typename Scalar, typename Index>
class EdgeCollapseEngine {
public:
    using Mesh = SurfaceMesh<Scalar, Index>;
    /// The current costs of the edges that an engine still holds, as (cost, edge) pairs in no particular order.
    using EdgeCostList = std::vector<std::pair<float, Index>>;

    EdgeCollapseEngine(Mesh& mesh, const std::atomic<bool>* is_canceled) : m_mesh(mesh), m_is_canceled(is_canceled) {}
    virtual ~EdgeCollapseEngine();
    EdgeCollapseEngine(const EdgeCollapseEngine&) = delete;
    EdgeCollapseEngine& operator=(const EdgeCollapseEngine&) = delete;

    /// The number of facets that this call removed.
    virtual int32_t run() = 0;
    virtual std::unique_ptr<EdgeCollapseEngine> finalize() = 0;
    /// The factor over the target facet count at which `run` stops.
    virtual double get_ratio() const = 0;
    virtual int32_t get_num_facets() const = 0;
    /// Tells the engine that the maximum error of its options has changed.
    virtual void refresh() {}
    virtual void fill_edge_costs(EdgeCostList& list) = 0;

    /// `run`, then `finalize` and the follow-up engines in turn, or the empty mesh of a cancelled run.
    void run_to_completion();
    /// Empties the mesh when the run was cancelled; otherwise checks that it holds no edge data.
    void reset_if_canceled();

    bool is_canceled() const { return m_is_canceled && m_is_canceled->load(); }
    Mesh& get_mesh() { return m_mesh; }
    /// Scratch of scene decimation, which shares one error bound among several engines.
    EdgeCostList m_edge_costs;
    DisjointSets<Index> m_components;
    std::vector<Index> m_component_sizes;

protected:
    Mesh& m_mesh;
    const std::atomic<bool>* m_is_canceled;
};

extern template class EdgeCollapseEngine<float, uint32_t>;

} // namespace veltrix::decimation

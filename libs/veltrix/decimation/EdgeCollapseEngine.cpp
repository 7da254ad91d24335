/*
 * Drives an engine and its follow-ups to the end, leaving the caller's mesh either free of edge
 * data or, after cancellation, empty.
 */
#include "libs/veltrix/decimation/EdgeCollapseEngine.h"

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"

namespace veltrix::decimation {

template <typename S, typename I>
EdgeCollapseEngine<S, I>::~EdgeCollapseEngine() = default;

template <typename S, typename I>
void EdgeCollapseEngine<S, I>::run_to_completion() {
    run();
    if (is_canceled()) return reset_if_canceled();
    if (std::unique_ptr<EdgeCollapseEngine> next = finalize()) {
        // The last engine in the chain does the closing check or reset.
        next->run_to_completion();
        return;
    }
    reset_if_canceled();
}

template <typename S, typename I>
void EdgeCollapseEngine<S, I>::reset_if_canceled() {
    if (is_canceled()) {
        // `m_mesh` is a reference, so this replaces the caller's mesh.
        m_mesh = Mesh(3);
        return;
    }
    VELTRIX_ASSERT(!m_mesh.has_edges());
    logger().debug("[decimation] num_vertices: {}, num_facets: {}", m_mesh.get_num_vertices(), m_mesh.get_num_facets());
}

// Matches the header's extern declaration; other template arguments need their own line here to
// link.
template class EdgeCollapseEngine<float, uint32_t>;

} // namespace veltrix::decimation

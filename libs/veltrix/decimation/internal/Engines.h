/*
 * Declares the two factories that build an edge collapse engine, sequential or parallel, for
 * meshes with float coordinates and 32-bit indices, behind one common engine type.
 */
#pragma once

#include <atomic>
#include <memory>

#include "libs/veltrix/decimation/DecimationOptions.h"
#include "libs/veltrix/decimation/EdgeCollapseEngine.h"
#include "libs/veltrix/decimation/EdgeCollapsePolicy.h"

namespace veltrix::decimation::internal {

using Engine = EdgeCollapseEngine<float, uint32_t>;
using Policy = EdgeCollapsePolicy<float, uint32_t, QuadricCollapseOptions>;

/// The sequential engine over the queue that `queue` names; throws for a value outside the enumeration.
std::unique_ptr<Engine> make_sequential_engine(QueueType queue, SurfaceMesh<float, uint32_t>& mesh,
                                               std::unique_ptr<Policy> policy, const DecimationOptions& options,
                                               ProgressCallback progress, const std::atomic<bool>* is_canceled);

// Unlike the sequential factory it takes no queue type. The policy is passed by value, so the
// caller gives up ownership with the call, even if it throws.
std::unique_ptr<Engine> make_parallel_engine(SurfaceMesh<float, uint32_t>& mesh, std::unique_ptr<Policy> policy,
                                             const DecimationOptions& options, ProgressCallback progress,
                                             const std::atomic<bool>* is_canceled);

} // namespace veltrix::decimation::internal

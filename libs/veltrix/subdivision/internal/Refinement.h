#pragma once

#include <cstdint>
#include <memory>

#include <opensubdiv/version.h>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/subdivision/SubdivisionOptions.h"

// Only the three sources that build and refine the topology see OpenSubdiv's headers; the rest pass its refiner by
// this declaration.
namespace OpenSubdiv::OPENSUBDIV_VERSION::Far {
class TopologyRefiner;
}

namespace veltrix::subdivision::internal {

using Mesh = SurfaceMesh<float, uint32_t>;
using TopologyRefiner = OpenSubdiv::OPENSUBDIV_VERSION::Far::TopologyRefiner;

struct TopologyRefinerDeleter {
    void operator()(TopologyRefiner* refiner) const;
};
using TopologyRefinerPtr = std::unique_ptr<TopologyRefiner, TopologyRefinerDeleter>;

/// The refiner over the mesh's base topology, its sharpness, holes and one face-varying channel per entry of
/// `face_varying_attributes`, under the scheme and rules of the options. Throws `veltrix::Error` for an unknown scheme
/// or rule, Loop rules on a mesh that is not all triangles, unsuitable tag attributes, and topology that the refiner
/// cannot take; with `validate_topology` also for a base level that fails validation.
TopologyRefinerPtr make_topology_refiner(const Mesh& mesh, const SubdivisionOptions& options,
                                         const InterpolatedAttributeIds& ids);

/// Refines the refiner `options.num_levels` times and builds the mesh of its last level.
Mesh subdivide_uniform(const Mesh& mesh, TopologyRefiner& refiner, const InterpolatedAttributeIds& ids,
                       const SubdivisionOptions& options);

/// Tessellates every facet on its limit surface with rates from an edge length or a chordal deviation.
Mesh subdivide_edge_adaptive(const Mesh& mesh, TopologyRefiner& refiner, const InterpolatedAttributeIds& ids,
                             const SubdivisionOptions& options);

} // namespace veltrix::subdivision::internal

#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/quadrangulation/AlignedFields.h"

namespace veltrix::quadrangulation {

/// The Euler characteristic and the number of boundary loops of a polygon mesh, from its facets alone. Loops are
/// counted along sides that have a facet on one side only.
struct SurfaceTopology {
    int64_t euler_characteristic = 0;
    int64_t boundary_loops = 0;

    bool operator==(const SurfaceTopology&) const = default;
};

SurfaceTopology surface_topology(const SurfaceMesh<float, uint32_t>& mesh);

/// What every extraction from fields solved on one input compares with: the input's boundary sides, each as its two
/// ends in the input's direction (its facet on the left), and its topology.
struct InputSurface {
    std::vector<std::pair<uint32_t, uint32_t>> boundary;
    SurfaceTopology topology;
};

InputSurface describe_input_surface(const SurfaceMesh<float, uint32_t>& triangles);

/// A polygon mesh read off the lattice of aligned fields, or why none could be.
struct FieldExtraction {
    /// Mostly quads, with some triangles, pentagons and hexagons; oriented like the input.
    SurfaceMesh<float, uint32_t> polygons;
    /// Empty when `polygons` has the input's topology; otherwise what went wrong, and `polygons` is empty.
    std::string fault;
};

/// Reads a polygon mesh off the lattice of `fields`, solved on `triangles`, which `input` describes. Input vertices
/// whose lattice points coincide become one vertex, placed at their mean lattice point; vertices one lattice step apart
/// are joined by a side; the facets are the cycles of that graph taken in turn around each vertex. Dangling sides,
/// sides with one facet on both of theirs and sides that pinch a facet at a corner it passes twice are removed,
/// vertices of two sides are dissolved, holes of more than six corners are split by their shortest diagonals, and
/// boundary loops of the input stay open. A hole too large to be a defect of the lattice refuses the result, as does a
/// result without the input's Euler characteristic and number of boundary loops.
FieldExtraction extract_field_mesh(const AlignedFields& fields, const SurfaceMesh<float, uint32_t>& triangles,
                                   const InputSurface& input);

} // namespace veltrix::quadrangulation

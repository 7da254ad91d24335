#pragma once

#include "engine/core/Path.h"
#include "engine/math/Vec.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {
class SculptState;
}

// Volume files as an independent library reads them: python3-openvdb, which is installed for Debian's own Python.

namespace zq::volumeio::test {

/// Runs a script in Debian's own Python with the arguments after it, and gives the JSON it printed; null, with a
/// failure, when it does not run to the end.
nlohmann::json runPython(std::string_view script, const std::vector<std::string>& arguments);

/// Each grid of the file as python3-openvdb reads it, under "grids" by name: class, value type, half floats, local
/// space, voxel size, the world place of voxel 0 and the values at `voxels` (index space); and under "metadata" the
/// file's metadata as texts.
nlohmann::json readWithAnotherLibrary(const morvane::Path& file, std::span<const morvane::Vec3i> voxels);

/// A torus of radii 30 and 6 voxels around the z axis, whose colour changes along x, so that each voxel tells its own
/// colour.
morvane::test::AnalyticShape paintedTorus();
/// Voxels in a band around the surfaces of `paintedTorus` and of a sphere of radius 20 voxels, both about the origin,
/// and two far from either surface.
std::vector<morvane::Vec3i> surfaceBandVoxels();

/// Expects the grids that `readWithAnotherLibrary` gave for a layer written as `name`: a float level set in half
/// floats in the layer's own space, of voxel size `voxelSize` on every axis, with a "_color" grid of three floats
/// beside it of the same voxel size when `colors`, else none; and at `voxels` the state's distances within half
/// precision and, near the surface, its colours as linear values of the gamma bytes within a byte.
void expectLayerGrids(const nlohmann::json& read, const std::string& name, const morvane::SculptState& state,
                      std::span<const morvane::Vec3i> voxels, double voxelSize, bool colors);

/// Expects the file metadata that every export writes: the exporter's name and version.
void expectExporterMetadata(const nlohmann::json& read);

} // namespace zq::volumeio::test

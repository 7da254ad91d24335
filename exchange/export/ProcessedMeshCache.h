#pragma once

#include "exchange/options/ExportOptions.h"
#include "exchange/payload/Payload.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace meshio {

/// The meshes that the last export's decimation, remeshing and unwrapping made, under a fingerprint of what went in:
/// the layer meshes with every attribute, their placements, materials and details, and the options that those steps
/// read. Writing the same scene to another format then takes these meshes instead of remeshing again, which takes
/// seconds where the fingerprint takes milliseconds. Holds one result; any thread, under its own lock.
class ProcessedMeshCache {
public:
    static ProcessedMeshCache& instance();

    /// The fingerprint of the processor's input: the scene meshes in order, their instances' transforms, and the
    /// material id and details of each.
    static uint64_t fingerprint(const std::vector<const ExportMesh*>& meshes, const std::vector<float>& transforms,
                                const std::vector<uint32_t>& materialIds, const std::vector<LeafDetail>& details,
                                const ExportOptions& options);

    /// The meshes stored under `key`, copied (their storage stays shared until written).
    std::optional<std::vector<ExportMesh>> find(uint64_t key) const;
    void store(uint64_t key, std::vector<ExportMesh> meshes);
    void clear();

private:
    mutable std::mutex m_mutex;
    std::optional<uint64_t> m_key;
    std::vector<ExportMesh> m_meshes;
};

} // namespace meshio

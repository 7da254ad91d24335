#pragma once

#include <optional>

#include "engine/core/Path.h"
#include "engine/shader/compiler/Spirv.h"

namespace morvane::slpp {

/// The folder that `FORMWELL_SHADER_CACHE` names, or else one in the user's cache.
Path spirvCacheFolder();

/// The file that keeps one permutation's SPIR-V. It is named after all that the words depend on, so it is never stale,
/// and any threads and processes may share the folder.
class SpirvCacheEntry {
public:
    explicit SpirvCacheEntry(std::string_view compilerInput);

    /// Nothing when the file is missing or damaged.
    std::optional<StageSpirv> load() const;
    /// A failure only costs the next run its time.
    void store(const StageSpirv& spirv) const;

private:
    Path m_path;
};

} // namespace morvane::slpp

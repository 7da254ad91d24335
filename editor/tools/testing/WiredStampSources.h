#pragma once

#include "editor/tools/stamps/ParametricStampCache.h"
#include "editor/tools/stamps/StampCache.h"
#include "editor/tools/stamps/VolumeShapeSource.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "engine/core/Path.h"
#include "engine/core/async/PolledExecutor.h"

namespace morvane::test {

/// Writes a small file at `path`: a folder's listing looks only at names, and a stamp whose thumbnail cannot be read
/// is listed all the same.
void touch(const Path& path);

/// The three stamp caches and the source on one executor, with the source wired as the tools' state wires it.
struct WiredStampSources {
    PolledExecutor executor;
    zq::VolumeShapeTreeCache folders{executor};
    zq::StampCache stamps{executor};
    zq::ParametricStampCache parametric{executor};
    zq::VolumeShapeSource source;

    WiredStampSources();
    /// Runs the caches and the executor until the sources are idle, for at most `rounds` rounds.
    void settle(int rounds = 16);
};

} // namespace morvane::test

#pragma once

#include <memory>
#include <string>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "exchange/options/ExportOptions.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "exchange/payload/Payload.h"

namespace meshio {

/// Writes the payload as a USD stage to `output`, whose extension names the file format: materials first, then in
/// the instancing modes one inactive prototype at the stage root for each leaf placed more than once, then the node
/// tree with a group per node and per placement an instance of its prototype, or a copy of its own for a leaf placed
/// once and for every leaf with NoInstancing, where a model's copy comes from its file in the form that an import
/// gives it (Z up in metres, unreadable meshes left out). `rootName` empty names the root after the output's stem.
/// "Error.Aborted" when the tracker is cancelled, "Error.ExportNoMesh" when an instancing export could make no mesh,
/// the file export's error, or "Error.ExportNoMeshWritten_s" when the scene had faces and what is written shows no
/// mesh: the file read back for the USD formats, the stage before its writer takes it for the others.
morvane::Result usdStageFromPayload(Payload&& payload, const morvane::Path& output, std::string rootName,
                                    const ExportOptions& options, std::shared_ptr<ExportProgressTracker> tracker);

} // namespace meshio

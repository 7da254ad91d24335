#pragma once

#include "exchange/options/ExportOptions.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "exchange/payload/Payload.h"

#include "engine/core/Result.h"

#include <functional>
#include <memory>
#include <string>

namespace meshio {

/// The writer of a payload as a scene description, to a path whose extension names the file format.
using StageExport = std::function<morvane::Result(Payload&&, const morvane::Path&, std::string, const ExportOptions&,
                                                  std::shared_ptr<ExportProgressTracker>)>;

/// Writes the payload in the options' mesh format: reflections replaced by mirrored copies when normals are fixed,
/// colours dropped or kept, the meshes processed to the budget, then the scene description written by `stageExport`.
/// Refuses a payload with nothing in it or with a position that is not finite before anything is written. The
/// payload is consumed.
morvane::Result exportPayloadToFile(std::unique_ptr<Payload> payload, const ExportOptions& options,
                                    std::shared_ptr<ExportProgressTracker> tracker, const StageExport& stageExport);

/// The same through the scene description export of this program.
morvane::Result exportPayloadToFile(std::unique_ptr<Payload> payload, const ExportOptions& options,
                                    std::shared_ptr<ExportProgressTracker> tracker);

/// The formats that the scene description export writes, each with its extension; nothing for the others.
std::optional<std::string> meshFormatExtension(FileFormat format);

} // namespace meshio

#pragma once

#include "exchange/options/ExportOptions.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "exchange/payload/Payload.h"

#include "engine/core/Namespaces.h"
#include "engine/core/Result.h"

#include <memory>

namespace zq::exporter {

/// Writes a meshed payload in the options' format and releases it. An exception of a writer becomes an internal
/// error.
Result writeExportPayload(std::unique_ptr<meshio::Payload> payload, const meshio::ExportOptions& options,
                          const std::shared_ptr<meshio::ExportProgressTracker>& tracker);

} // namespace zq::exporter

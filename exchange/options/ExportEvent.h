#pragma once

#include "engine/analytics/Event.h"
#include "exchange/options/ExportOptions.h"

namespace meshio {

/// The usage event of an export that starts with these options, under a new context id, as it is sent when an
/// analytics system exists. Its end is sent from the same event once the export has ended.
morvane::analytics::Event makeExportStartEvent(const ExportOptions& options);

} // namespace meshio

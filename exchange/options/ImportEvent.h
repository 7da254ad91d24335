#pragma once

#include "engine/analytics/Event.h"
#include "exchange/options/ImportOptions.h"

namespace meshio {

/// The usage event of a mesh import that starts with these options, under a new context id, as it is sent when an
/// analytics system exists. Its end is sent from the same event once the import has ended.
morvane::analytics::Event makeImportStartEvent(const ImportOptions& options);

/// The usage event of a volume import of this file, under a new context id, sent as the mesh import's is.
morvane::analytics::Event makeMorvaneImportStartEvent(const morvane::Path& path);

} // namespace meshio

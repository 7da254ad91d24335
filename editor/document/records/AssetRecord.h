#pragma once

#include "exchange/options/ExportOptions.h"

#include <string>

namespace zq {

/// What makes a node an asset. Nodes and snapshots share it through `AssetRecordRef`.
struct AssetRecord {
    std::string assetDescription;
    meshio::ExportOptions exportOptions = meshio::defaultAssetExportOptions();
    bool isChosen = false;
};

} // namespace zq

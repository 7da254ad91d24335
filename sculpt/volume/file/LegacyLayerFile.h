#pragma once

#include "sculpt/volume/file/LayerByteStream.h"

// The two formats from before layer files had sections: a list of blocks, each with its coordinate and its voxels.
// A failure of either reader may leave some blocks behind.

namespace morvane {

class SculptLevelSet;

/// The format that starts with the cookie "axeV".
bool readLegacySculptLayer(SculptLevelSet& levelSet, LayerByteStream stream);

/// The format without any mark, whose blocks may be packed bit by bit.
bool readLegacySculptLayerV2(SculptLevelSet& levelSet, LayerByteStream stream);

} // namespace morvane

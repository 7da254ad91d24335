#pragma once

#include "sculpt/volume/file/LayerByteStream.h"

namespace morvane {

class LoadContext;
class SculptLevelSet;

/// Reads a file of the format of LayerFileFormat.h from just after its magic. A failure may leave some blocks behind.
bool readSculptLayerChunks(SculptLevelSet& levelSet, LayerByteStream& stream, LoadContext& context);

} // namespace morvane

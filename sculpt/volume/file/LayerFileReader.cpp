#include "sculpt/volume/file/LayerFileReader.h"

#include "engine/core/Log.h"
#include "sculpt/volume/file/ChunkedLayerFile.h"
#include "sculpt/volume/file/LayerFileFormat.h"
#include "sculpt/volume/file/LegacyLayerFile.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace morvane {
namespace {

/// Documents up to this schema hold the format with the cookie; later ones that without any mark.
constexpr int kLastSchemaWithCookie = 1001;

bool readAnyFormat(SculptLayer& layer, std::span<const std::byte> bytes, LoadContext& context) {
    SculptLevelSet& levelSet = layer.levelSet();
    LayerByteStream stream(bytes);
    if (uint32_t magic = 0; stream.read(magic) && magic == kLayerFileMagic) {
        if (!readSculptLayerChunks(levelSet, stream, context)) return false;
        context.layersToFinish.push_back(layer.weak_from_this());
        return true;
    }

    const auto read = context.documentSchema > kLastSchemaWithCookie ? readLegacySculptLayerV2 : readLegacySculptLayer;
    if (!read(levelSet, LayerByteStream(bytes))) return false;
    levelSet.setResolution(kLegacyResolution);
    levelSet.refreshSurface();
    return true;
}

} // namespace

bool loadSculptLevelSet(SculptLayer& layer, std::span<const std::byte> bytes, LoadContext& context) {
    SculptLevelSet::Rollback rollback(layer.levelSet());
    bool loaded = false;
    try {
        loaded = readAnyFormat(layer, bytes, context);
    } catch (const std::exception& error) {
        logSevere("Load failed: {}", error.what());
    }
    if (loaded) rollback.commit();
    if (context.progress) context.progress->onLayerRead();
    return loaded;
}

} // namespace morvane

#pragma once

#include "editor/files/DocumentFiles.h"
#include "editor/files/legacy/LegacySaveFile.h"
#include "engine/platform/NativeFileSystem.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The scene of a ".sculpt" file becomes a document folder of schema 3 in the temporary folder, which the ordinary
// loader then opens and upgrades: entities become groups down to the layers they hold, with their poses composed.
// The layers' bytes are not written there: the loader reads them where the save file's reader left them.

namespace zq {

/// One entity of a save file, with the entities whose parent it is.
struct LegacyEntityNode {
    const EntitySaveData* entity = nullptr;
    Pose relativePose;
    LegacyEntityNode* parent = nullptr;
    std::vector<LegacyEntityNode*> children;
};

/// The entities of a save file in their order, with an index by name in which the first of a name wins.
struct LegacyEntityTree {
    /// Never resized once built, so that the links stay valid.
    std::vector<LegacyEntityNode> nodes;
    std::map<std::string, LegacyEntityNode*, std::less<>> byName;
};

/// One node of the converted scene.
struct ZqNode {
    Pose sceneFromNode;
    const SculptSaveData::SavedLayer* layer = nullptr;
    std::vector<std::shared_ptr<ZqNode>> children;
};

/// Layers by the name of their manipulator entity, the first of a name winning.
using LegacyLayerIndex = std::map<std::string, const SculptSaveData::SavedLayer*, std::less<>>;

/// Links the entities by their parents' ids, the first entity of an id winning, and decodes each one's own "Pose".
LegacyEntityTree buildLegacyEntityTree(const PelagoSaveData& data);

/// The node of an entity placed below `parentPose`, with its layer and the nodes below it that lead to a layer; null
/// when none does. An entity that holds a layer and has children becomes a group whose first child is its layer. An
/// entity met a second time on the way down, as in a loop of parents, is left out there.
std::shared_ptr<ZqNode> convertLegacyNode(const Pose& parentPose, const LegacyEntityNode& entity,
                                          const LegacyLayerIndex& layers);

/// A fresh, empty folder for a converted scene under `parent`, named "tmp_convert_sculpt" and the next of
/// `nameSuffix`. Its error is "temp a" when no free name turns up, and "temp b" when the folder cannot be created.
ResultOf<Path> createConversionFolder(const Path& parent,
                                      const std::function<std::string()>& nameSuffix = platform::randomNameSuffix);

/// Opens a ".sculpt" file as a document. Its error, when it fails, is the save file's reader's, "File.ErrorInScene"
/// for a scene without a layer or nested too deep, that of `createConversionFolder` in the temporary directory, or the
/// loader's. On the main thread.
ResultOf<LoadedDocument> convertLegacySculptFile(const Path& path, const DocumentServices& services,
                                                 std::shared_ptr<SimpleProgressTracker> progress);

} // namespace zq

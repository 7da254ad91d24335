#pragma once

#include <memory>
#include <vector>

#include "engine/core/async/Future.h"
#include "sculpt/volume/SculptState.h"

namespace morvane {

class Executor;
class File;

/// What the layer files of one document share: a block that an earlier file holds is not stored again. Its layers must
/// have the same pools. It is used by one thread, and need not outlive the jobs.
struct SaveContext {
    uint32_t nextLayerIndex = 0;
    /// By record index; `kNoElement`, or beyond the end, for a record that has not been written.
    std::vector<uint32_t> blockNumbers;
    /// By block number.
    std::vector<PoolIndex> writtenRecords;
    /// The first block number for each hash of a block's contents.
    OpenAddressingMap<uint64_t, uint32_t> blocksByContent;
    /// They keep the record indices above from being used for other blocks.
    std::vector<BlockMap> writtenVolumes;
};

enum class BlockSharing {
    /// Blocks are stored once if layers share their record, as copies of a layer do.
    ByRecord,
    /// And also if they merely are equal, which takes a pass over all voxels on the calling thread.
    ByContent,
};

/// Writes the next layer file of a document into `file` and closes it. The blocks are numbered on the calling thread;
/// packing and writing run on `executor`. The future tells whether everything was written.
Future<bool> saveSculptLevelSet(Executor& executor, std::unique_ptr<File> file, const SculptState& state,
                                SaveContext& context, BlockSharing sharing = BlockSharing::ByContent);

} // namespace morvane

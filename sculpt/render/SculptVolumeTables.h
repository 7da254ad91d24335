#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/program/BindingSlotRegistry.h"
#include "sculpt/kernels/VoxelBlock.h"
#include "sculpt/render/SculptGpuState.h"

namespace morvane {

class ComputeCommandContext;
class ComputeProgram;
class RenderDevice;
class SculptAllocator;
class SculptState;
class SparseSdfBlocksSet;

/// The texture array through which programs reach the atlas.
inline constexpr const char* kIsoAtlasSlot = "isoblockstextureatlas";
/// The texture array through which the ray tracer reaches the colour atlas.
inline constexpr const char* kColorAtlasSlot = "colorblockstextureatlas";

/// The slots of a texture array as the programs that declare it registered them; a count of 0 before any did.
BindingSlotRegistry::SlotRange textureArraySlotRange(RenderDevice& device, const char* name);
/// Those of the atlas.
BindingSlotRegistry::SlotRange isoAtlasSlotRange(RenderDevice& device);

/// Binds the atlas's slabs to `slots` entries from `firstSlot`, the first slab standing in for missing ones.
void bindIsoAtlas(ComputeCommandContext& context, const SculptVolumeBuffers& volume, int firstSlot, uint32_t slots);

BindingSlotRegistry::SlotRange colorAtlasSlotRange(RenderDevice& device);
/// As `bindIsoAtlas`, for the colour atlas and the uniform of its layout. Without colour slabs the first iso slab
/// stands in, and the layout says that there are none.
void bindColorAtlas(ComputeCommandContext& context, const SculptVolumeBuffers& volume, int firstSlot, uint32_t slots,
                    int layoutSlot);

/// Texels of each slab of the iso-block atlas. The device's largest 3d texture bounds each side.
struct IsoAtlasSlabSize {
    uint32_t width = 2048;
    uint32_t height = 2048;
    uint32_t depth = 256;
};

/// Texels of each slab of the colour atlas, for a device: 2048 a side and 64 deep where a slab takes at most an
/// eighth of the largest heap, smaller sides where it would not. The device's largest 3d texture bounds each side.
IsoAtlasSlabSize colorAtlasSlabSize(uint64_t largestHeap, uint32_t maxTextureSize3d);

/// What one update sent of the blocks to the GPU.
struct SculptVolumeUploadStatistics {
    uint32_t nodeTables = 0;
    uint32_t blockRecords = 0;
    uint32_t isoBlocks = 0;
    uint32_t colorBlocks = 0;
};

/// What the last upload of every colour block sent.
struct SculptColorUploadStatistics {
    /// One beyond the highest colour block that a block refers to; 0 when none does.
    uint32_t uploaded = 0;
    /// -1 when no block refers to one.
    int64_t highestColorBlock = -1;
    int64_t highestIsoBlock = -1;
    /// Colour blocks in each submission, in order.
    std::vector<uint32_t> batches;
};

/// Keeps the GPU's copy of the blocks of a manager's layers current, so that programs can read the distances of any
/// of them: a table of every block record of the pools, an atlas of the distances of the blocks that are not flat, and
/// for each state the hash tables through which a block key leads to its record. Only what changed is uploaded. Sculpt
/// thread.
class SculptVolumeTables {
public:
    struct StateTables {
        std::shared_ptr<const NodeTableMap> nodeTables;
        std::shared_ptr<Buffer> rootNodeTable;
        uint32_t rootNodeTableCapacity = 0;
    };

    SculptVolumeTables(RenderDevice& device, const IsoAtlasSlabSize& slabSize);
    ~SculptVolumeTables();

    // The three stages of an update, each recorded on a context of its own, in this order. They upload what the
    // blocks of `state` that `dirty` names need, removed ones included, starting from the tables of the state that the
    // layer last drew.

    /// Starts an update: the block tables of the dirty nodes, and the root node table. Gives the tables of `state`.
    StateTables updateNodeTables(ComputeCommandContext& context, const SculptState& state,
                                 const SparseSdfBlocksSet& dirty);
    /// Sizes the block table to the record pool's capacity. Its contents reach the new one on `context`.
    void resizeBlockTableToPool(ComputeCommandContext& context, const SculptState& state);
    /// Adds atlas slabs until they hold the pools' capacities; the colour atlas only once it has a slab.
    void growAtlasesToPools(const SculptState& state);
    /// The records of the dirty blocks that remain.
    void updateBlockRecords(ComputeCommandContext& context, const SculptState& state, const SparseSdfBlocksSet& dirty);
    /// The distances of the dirty blocks that are not flat, after which the atlas is ready to be sampled.
    void updateIsoBlocks(ComputeCommandContext& context, const SculptState& state, const SparseSdfBlocksSet& dirty);

    /// Adds colour-atlas slabs until they hold `colorBlockCapacity` colour blocks; the first call makes the atlas,
    /// which is kept only while the layers are ray traced. Gives whether a slab was added.
    bool growColorBlockAtlas(uint32_t colorBlockCapacity);
    /// Sends the colours of every colour block that a block of the pools refers to, in submissions of at most
    /// `kColorBlocksPerUpload` blocks, each waited for. Gives how many colour-block positions were sent: one beyond the
    /// highest referenced.
    uint32_t uploadAllColorBlocksToGPU(const SculptAllocator& pools);
    /// While the colour atlas exists: grows it to the pools, and sends the colours of the dirty blocks that keep any.
    void updateColorBlocks(ComputeCommandContext& context, const SculptState& state, const SparseSdfBlocksSet& dirty);
    /// Drops the colour atlas; the main thread keeps its slabs until the next buffers reach it.
    void releaseColorBlockAtlas();
    bool hasColorAtlas() const { return !m_buffers.colorBlockAtlas.empty(); }
    const SculptColorUploadStatistics& lastColorUpload() const { return m_colorUpload; }

    static constexpr uint32_t kColorBlocksPerUpload = 0x4000;

    /// True once after the block table or the atlas was replaced or grown.
    bool takeChanged();
    const SculptVolumeBuffers& buffers() const { return m_buffers; }
    const SculptVolumeUploadStatistics& lastUpload() const { return m_upload; }
    /// The atlas slabs that one program can reach, as the programs declare them.
    uint32_t atlasSlots() const { return m_atlasSlots; }

    /// At most this many groups go into one dispatch.
    static constexpr uint32_t kMaxGroupsPerDispatch = 65535;

private:
    struct Programs;

    bool resolvePrograms();
    std::shared_ptr<const NodeTableMap> refreshNodeTables(ComputeCommandContext& context, const SculptState& state,
                                                          const SparseSdfBlocksSet& dirty);
    void makeRootTable(ComputeCommandContext& context, StateTables& tables);
    void resizeBlockTable(ComputeCommandContext& context, uint32_t recordCapacity);
    void growAtlas(uint32_t isoBlockCapacity);
    void bindAtlas(ComputeCommandContext& context) const;

    RenderDevice& m_device;
    IsoAtlasSlabSize m_slabSize;
    std::vector<Future<const ComputeProgram*>> m_requests;
    const ComputeProgram* m_updateBlockRecords = nullptr;
    const ComputeProgram* m_updateIsoBlocks = nullptr;
    const ComputeProgram* m_updateColorBlocks = nullptr;
    bool m_resolved = false;
    bool m_programsReady = false;
    uint32_t m_atlasSlots = 0;
    bool m_reportedFullAtlas = false;
    bool m_reportedFullColorAtlas = false;
    IsoAtlasSlabSize m_colorSlabSize;
    SculptColorUploadStatistics m_colorUpload;
    SculptVolumeBuffers m_buffers;
    bool m_changed = true;
    SculptVolumeUploadStatistics m_upload;
    struct {
        int sdfBlocks, commands, params, isoBlockHandles, srcIsoBlocks, isoAtlas, isoAtlasLayout;
        int colorBlockHandles, srcColorBlocks, colorAtlas, colorAtlasLayout;
    } m_slots;
    uint32_t m_colorAtlasSlots = 0;

    /// Colour blocks to send: their positions, and their colours or null for those that no block refers to.
    struct ColorUpload {
        uint32_t colorBlock;
        const ColorBlock* colors;
    };
    /// Records the upload of `blocks` on `context`; false without staging memory.
    bool dispatchColorUpload(ComputeCommandContext& context, std::span<const ColorUpload> blocks);
    uint64_t reachableColorBlocks() const;
};

} // namespace morvane

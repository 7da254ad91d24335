/*
 * Keeps the GPU copy of a sculpt volume in step with the CPU's block pools. Hash tables lead from
 * a node to its block records and belong to one state, while the record table and the texture
 * atlases are shared and overwritten in place. A block's index in its CPU pool is also its
 * position on the GPU, so the resizing and growing calls have to come before the uploads that
 * write at those positions. Uploads gather the dirty blocks, write them to mapped staging memory
 * and dispatch compute programs, and do nothing when a program is missing.
 */
#include "sculpt/render/SculptVolumeTables.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>

#include "engine/core/Log.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/program/Program.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/SparseSdfBlocksSet.h"

namespace morvane {
namespace {

constexpr const char* kUpdateBlockRecordsTechnique = "SculptUpdateSDFBlocks";
constexpr const char* kUpdateIsoBlocksTechnique = "SculptUpdateIsoBlocks";
constexpr const char* kUpdateColorBlocksTechnique = "SculptUpdateColorBlocks";
/// Requested with the others so that they are ready, though the uploads copy mesh records without them.
constexpr const char* kCopyMeshDescsTechnique = "SculptCopyMeshDescs";
constexpr const char* kCopyFlatOctreeNodesTechnique = "SculptCopyFlatOctreeNodes";
// resolvePrograms pairs this array by index with the requests that the constructor makes from it,
// so both have to keep the same order.
constexpr std::array kTechniques = {kUpdateBlockRecordsTechnique, kUpdateIsoBlocksTechnique,
                                    kUpdateColorBlocksTechnique, kCopyMeshDescsTechnique,
                                    kCopyFlatOctreeNodesTechnique};

/// One block record that changed, as `SculptUpdateSDFBlocks` reads it.
struct BlockRecordUpdate {
    // Index into the CPU's record pool, and so also the entry of the GPU record table that is
    // overwritten.
    uint32_t record = 0;
    float minDistance = 0;
    float maxDistance = 0;
    // Index in the iso-block pool, which is also the block's place in the atlas; kNoElement when
    // the record refers to no iso block.
    uint32_t isoBlock = kNoElement;
    uint32_t colorBlock = kNoElement;
};
// Five fields of four bytes without padding. The CPU writes an array of these straight into mapped
// memory, so a change of layout here has to be matched in the program.
static_assert(sizeof(BlockRecordUpdate) == 20);

/// The four values of a block record that the programs read, at the record's position.
constexpr uint64_t kBlockEntryBytes = 16;

// Tells a dispatch which part of the update list is its own: `count` is the length of the whole
// list and `first` is where this dispatch starts. The unused words fill the block up to 16 bytes.
struct UpdateParams {
    uint32_t count = 0;
    uint32_t first = 0;
    std::array<uint32_t, 2> unused{};
};

/// The hash map of a node's blocks, as a node block table holds its slots.
using NodeBlockMap = OpenAddressingMap<BlockKey, PoolIndex>;
// makeNodeTable copies the slots byte for byte, so the program depends on this layout: the key at
// byte 0, the value at byte 8 and a stride of 16.
static_assert(sizeof(NodeBlockMap::Entry) == 16 && offsetof(NodeBlockMap::Entry, value) == 8);
/// Before the slots: the capacity, and four bytes that nothing reads.
constexpr size_t kNodeTableHeadBytes = 8;

// A bucket of the root table: a node's key and the device address of that node's block table. A
// slot left at its defaults, with all key bits set and address 0, is an empty bucket.
struct RootSlot {
    NodeKey key = ~NodeKey{0};
    uint64_t nodeTable = 0;
};
// An 8-byte key and an 8-byte address, uploaded as they lie in memory.
static_assert(sizeof(RootSlot) == 16);

std::shared_ptr<Buffer> uploadedStorage(ComputeCommandContext& context, const void* data, uint64_t size) {
    return std::make_shared<Buffer>(context.device(), BufferDesc{.kind = BufferKind::ShaderStorage, .size = size}, data,
                                    &context);
}

/// Mapped memory that a program reads where the CPU wrote it, for data that is read once: no second copy on either
/// side. Null when the device has no memory for it.
template <class T>
std::shared_ptr<Buffer> stagingStorage(RenderDevice& device, size_t count) {
    // A failed allocation shows up as a mapping that does not have the wanted number of elements,
    // which is why the size is compared and not the pointer. Callers have to check for null before
    // they write.
    auto buffer = std::make_shared<Buffer>(
        device, BufferDesc{.kind = BufferKind::Staging, .size = count * sizeof(T), .flags = BufferFlags::HostVisible});
    if (buffer->mappedAs<T>().size() == count) return buffer;
    logSevere("No memory to stage {} MiB for the sculpt volume's GPU copy", (count * sizeof(T)) >> 20);
    return nullptr;
}

// Collects the records of one node under their block keys. Absent chunks and block places without
// a record get no entry, so a lookup that misses means that the state has no such block.
NodeBlockMap nodeBlockMap(NodeKey nodeKey, const BlockNode& node) {
    NodeBlockMap map;
    size_t count = 0;
    // Counts the blocks first, so that the map can reserve its space once instead of growing while
    // it is filled.
    for (const auto& chunk : node.chunks)
        count += chunk ? static_cast<size_t>(chunk->blockCount()) : 0;
    map.reserve(count);
    for (int chunkIndex = 0; chunkIndex < kChunksPerNode; ++chunkIndex) {
        const auto& chunk = node.chunks[chunkIndex];
        if (!chunk) continue;
        const ChunkKey chunkKey = chunkKeyInNode(nodeKey, chunkIndex);
        for (int blockIndex = 0; blockIndex < kBlocksPerChunk; ++blockIndex) {
            const PoolIndex record = chunk->records()[blockIndex];
            if (record != kNoElement) map.insertOrAssign(blockKeyInChunk(chunkKey, blockIndex), record);
        }
    }
    return map;
}

/// The capacity, then every slot of the node's block map in bucket order, so that a program probes it as the CPU does.
std::shared_ptr<Buffer> makeNodeTable(ComputeCommandContext& context, NodeKey nodeKey, const BlockNode& node) {
    const NodeBlockMap map = nodeBlockMap(nodeKey, node);
    const std::span<const NodeBlockMap::Entry> slots = map.buckets();
    // The vector starts zeroed, so the four head bytes after the capacity are zero. A map with 64
    // slots gives 8 + 64 * 16 = 1032 bytes.
    std::vector<std::byte> bytes(kNodeTableHeadBytes + slots.size_bytes());
    const auto capacity = static_cast<uint32_t>(slots.size());
    std::memcpy(bytes.data(), &capacity, sizeof(capacity));
    // An empty map has no slots to copy and may have no storage either; its table is then the head
    // alone, with capacity 0.
    if (!slots.empty()) std::memcpy(bytes.data() + kNodeTableHeadBytes, slots.data(), slots.size_bytes());
    return uploadedStorage(context, bytes.data(), bytes.size());
}

// The keys of the nodes that hold dirty chunks, each once. Several chunks can lie in one node, and
// without removing the duplicates that node's table would be built and uploaded once per chunk.
std::vector<NodeKey> dirtyNodes(const SparseSdfBlocksSet& dirty) {
    std::vector<NodeKey> nodes;
    for (const auto& [chunk, mask] : dirty.chunks())
        nodes.push_back(topLevelKeyOfChunk(chunk));
    // unique drops only neighbouring duplicates, so the keys have to be sorted first.
    std::ranges::sort(nodes);
    nodes.erase(std::ranges::unique(nodes).begin(), nodes.end());
    return nodes;
}

// Rounds up, so that a last, partly filled group is still dispatched: 130 items in groups of 64
// take (130 + 63) / 64 = 3 groups, and 0 items take none. The group size must not be 0.
uint32_t groupsFor(size_t count, uint32_t groupSize) {
    return static_cast<uint32_t>((count + groupSize - 1) / groupSize);
}

/// The side of a slab that the device can make, in whole blocks.
uint32_t slabSide(uint32_t wanted, uint32_t deviceLimit) {
    // A limit of 0 counts as no limit. The side is then rounded down to whole blocks, but never
    // below one block: if a block were 8 texels wide, 2050 would become 2048 and 5 would become 8.
    const uint32_t side = deviceLimit > 0 ? std::min(wanted, deviceLimit) : wanted;
    return std::max(side / kBlockSize, 1u) * kBlockSize;
}

// WithDistances leaves out blocks without distance data, which lets updateIsoBlocks dereference
// that data without a check. Records and colours use All, since a block can change in those
// without having distances.
enum class BlocksToGather { All, WithDistances };

/// The dirty blocks of one top-level node.
struct TopLevelBlockWorkItem {
    // The masks point into the dirty set, which therefore has to stay unchanged until the
    // gathering is done.
    std::vector<std::pair<ChunkKey, const ChunkMask*>> chunks;
};

/// The dirty blocks that `state` still holds, in no particular order. The nodes are gathered in parallel, and each
/// takes its place in the list with one atomic step.
std::vector<SDFBlockReadPtr> gatherDirtyBlocks(const SculptState& state, const SparseSdfBlocksSet& dirty,
                                               BlocksToGather which) {
    // Grouping by node makes a node the unit of parallel work. Chunks whose node the state no
    // longer holds are dropped here.
    std::map<NodeKey, TopLevelBlockWorkItem> byNode;
    for (const auto& [chunk, mask] : dirty.chunks()) {
        if (state.blocks.nodes().contains(topLevelKeyOfChunk(chunk)))
            byNode[topLevelKeyOfChunk(chunk)].chunks.emplace_back(chunk, &mask);
    }
    // Pointers into the map, taken once it is complete.
    std::vector<const TopLevelBlockWorkItem*> nodes;
    nodes.reserve(byNode.size());
    for (const auto& [key, node] : byNode)
        nodes.push_back(&node);

    // Sized for all dirty blocks up front, because the tasks write into it at the same time and it
    // must not reallocate under them. The resize at the end cuts off the places that went unused.
    std::vector<SDFBlockReadPtr> blocks(dirty.size());
    std::atomic<size_t> count = 0;
    parallelFor(nodes, [&](const TopLevelBlockWorkItem* node) {
        std::vector<SDFBlockReadPtr> found;
        for (const auto& [chunk, mask] : node->chunks) {
            mask->forEach([&](int index) {
                const SDFBlockReadPtr block = state.blocks.find(blockKeyInChunk(chunk, index));
                // A dirty block may have been removed since it was marked; the state then finds
                // nothing and the block is skipped.
                if (block && (which == BlocksToGather::All || block.distanceData())) found.push_back(block);
            });
        }
        // Reserves a range that no other task gets. If a node with 3 blocks comes first and one
        // with 5 second, they write to 0..2 and 3..7. Relaxed order is enough, since the counter
        // only hands out ranges and the blocks are read after parallelFor.
        const size_t first = count.fetch_add(found.size(), std::memory_order_relaxed);
        std::ranges::copy(found, blocks.begin() + static_cast<std::ptrdiff_t>(first));
    });
    blocks.resize(count);
    return blocks;
}

} // namespace

// The run of texture slots that the loaded programs gave to a named array. An unknown name yields
// first -1 and count 0, which the binding functions take as nothing to bind.
BindingSlotRegistry::SlotRange textureArraySlotRange(RenderDevice& device, const char* name) {
    const BindingSlotRegistry::Snapshot slots = device.programRegistry().bindingSlots().snapshot();
    const auto& table = slots.table(BindingKind::Texture).slots;
    const auto found = table.find(name);
    return found == table.end() ? BindingSlotRegistry::SlotRange{.first = -1, .count = 0} : found->second;
}

BindingSlotRegistry::SlotRange isoAtlasSlotRange(RenderDevice& device) {
    return textureArraySlotRange(device, kIsoAtlasSlot);
}

BindingSlotRegistry::SlotRange colorAtlasSlotRange(RenderDevice& device) {
    return textureArraySlotRange(device, kColorAtlasSlot);
}

// Chooses a colour slab that takes at most an eighth of the largest heap, by halving the wider of
// width and height; the depth stays. At 2048 x 2048 x 64 with 4 bytes a texel, a slab is 1 GiB. A
// 2 GiB heap allows 256 MiB, so the width is halved first, then the height, ending at 1024 x 1024
// x 64.
IsoAtlasSlabSize colorAtlasSlabSize(uint64_t largestHeap, uint32_t maxTextureSize3d) {
    constexpr uint32_t kDepth = 64;
    constexpr uint64_t kBytesPerTexel = 4;
    IsoAtlasSlabSize size{.width = slabSide(2048, maxTextureSize3d),
                          .height = slabSide(2048, maxTextureSize3d),
                          .depth = slabSide(kDepth, maxTextureSize3d)};
    const uint64_t budget = largestHeap / 8;
    // Stops at a footprint of one block even if that is still over the budget, as a slab cannot be
    // narrower than a block.
    while (uint64_t{size.width} * size.height * size.depth * kBytesPerTexel > budget &&
           size.width * size.height > kBlockSize * kBlockSize) {
        if (size.width >= size.height)
            size.width = std::max<uint32_t>(size.width / 2, kBlockSize);
        else
            size.height = std::max<uint32_t>(size.height / 2, kBlockSize);
    }
    return size;
}

SculptVolumeTables::SculptVolumeTables(RenderDevice& device, const IsoAtlasSlabSize& slabSize) : m_device(device) {
    const uint32_t limit = device.capabilities().maxTextureSize3d;
    m_slabSize = {.width = slabSide(slabSize.width, limit),
                  .height = slabSide(slabSize.height, limit),
                  .depth = slabSide(slabSize.depth, limit)};
    // The programs are only requested here; resolvePrograms collects them when an upload first
    // needs them.
    for (const char* name : kTechniques)
        m_requests.push_back(device.programRegistry().loadComputeTechnique(name));
    // The two atlas slots stay at -1 until resolvePrograms looks them up, which it does after it
    // has fetched the programs.
    m_slots = {
        .sdfBlocks = device.storageBufferSlot("Buffer_SdfBlocks"),
        .commands = device.storageBufferSlot("Buffer_Commands"),
        .params = device.uniformBufferSlot("Uniform_Params"),
        .isoBlockHandles = device.storageBufferSlot("Buffer_IsoBlockHandles"),
        .srcIsoBlocks = device.storageBufferSlot("Buffer_SrcIsoBlocks"),
        .isoAtlas = -1,
        .isoAtlasLayout = device.uniformBufferSlot("Uniform_IsoAtlasLayout"),
        .colorBlockHandles = device.storageBufferSlot("Buffer_ColorBlockHandles"),
        .srcColorBlocks = device.storageBufferSlot("Buffer_SrcColorBlocksData"),
        .colorAtlas = -1,
        .colorAtlasLayout = device.uniformBufferSlot("Uniform_ColorAtlasLayout"),
    };
    m_colorSlabSize = colorAtlasSlabSize(device.capabilities().largestDeviceLocalHeap, limit);
    // Has to be set before growAtlas, whose loop adds slabs until slabCount * blocksPerSlab
    // reaches the capacity: with 0 blocks per slab it would never end.
    m_buffers.layout = {.blocksX = m_slabSize.width / kBlockSize,
                        .blocksY = m_slabSize.height / kBlockSize,
                        .blocksPerSlab = m_slabSize.width * m_slabSize.height * m_slabSize.depth / kVoxelsPerBlock};
    // One slab exists from the start, even for an empty volume, so that there is a texture to
    // bind. bindColorAtlas also falls back on it while there is no colour atlas.
    growAtlas(1);
}

SculptVolumeTables::~SculptVolumeTables() = default;

// Does its work on the first call and returns the remembered answer afterwards, so a program that
// was missing then stays missing for this object. One missing technique turns off all uploads of
// records, distances and colours.
bool SculptVolumeTables::resolvePrograms() {
    if (std::exchange(m_resolved, true)) return m_programsReady;
    m_programsReady = true;
    for (size_t i = 0; i < m_requests.size(); ++i) {
        const ComputeProgram* program = m_requests[i].get();
        if (!program) {
            logSevere("The sculpt program {} is missing: layers keep no GPU copy of their distances", kTechniques[i]);
            m_programsReady = false;
        }
        // Compares pointers, not text. That works because the array's elements are copies of these
        // very constants.
        if (kTechniques[i] == kUpdateBlockRecordsTechnique) m_updateBlockRecords = program;
        if (kTechniques[i] == kUpdateIsoBlocksTechnique) m_updateIsoBlocks = program;
        if (kTechniques[i] == kUpdateColorBlocksTechnique) m_updateColorBlocks = program;
    }
    // No colour slots is not an error, unlike the iso atlas below: reachableColorBlocks is then 0
    // and colours are left out.
    const BindingSlotRegistry::SlotRange colors = colorAtlasSlotRange(m_device);
    m_slots.colorAtlas = colors.first;
    m_colorAtlasSlots = static_cast<uint32_t>(colors.count);
    const BindingSlotRegistry::SlotRange atlas = isoAtlasSlotRange(m_device);
    m_slots.isoAtlas = atlas.first;
    m_atlasSlots = static_cast<uint32_t>(atlas.count);
    if (m_programsReady && m_atlasSlots == 0) {
        logSevere("No sculpt program declares the iso-block atlas");
        m_programsReady = false;
    }
    return m_programsReady;
}

SculptVolumeTables::StateTables SculptVolumeTables::updateNodeTables(ComputeCommandContext& context,
                                                                     const SculptState& state,
                                                                     const SparseSdfBlocksSet& dirty) {
    // Clears the counts that the update methods after this one fill in, so this call has to be the
    // first of an update.
    m_upload = {};
    StateTables tables{.nodeTables = refreshNodeTables(context, state, dirty)};
    makeRootTable(context, tables);
    // The tables were copied through this context, and the programs that follow in it read them.
    context.barrier();
    return tables;
}

// Has to come before updateBlockRecords, which writes to the table at record indices and so needs
// room for the pool's whole capacity.
void SculptVolumeTables::resizeBlockTableToPool(ComputeCommandContext& context, const SculptState& state) {
    // The surface program binds the table whether or not anything fills it.
    resizeBlockTable(context, state.blocks.pools().records().capacity());
    context.barrier();
}

// Gives each block of the pools a place in the atlases, since a block's pool index is its atlas
// position. Must run before the block uploads, which leave out blocks beyond the slabs that exist.
// The colour atlas is extended here only if there is one.
void SculptVolumeTables::growAtlasesToPools(const SculptState& state) {
    const SculptAllocator& pools = state.blocks.pools();
    growAtlas(pools.isoBlocks().capacity());
    if (hasColorAtlas()) growColorBlockAtlas(pools.colorBlocks().capacity());
}

std::shared_ptr<const NodeTableMap> SculptVolumeTables::refreshNodeTables(ComputeCommandContext& context,
                                                                          const SculptState& state,
                                                                          const SparseSdfBlocksSet& dirty) {
    // The tables that the state carries from its previous GPU state. If it has none, the dirty set
    // is not consulted and a table is built for each node.
    const std::shared_ptr<const NodeTableMap> previous = state.gpu ? state.gpu->nodeTables : nullptr;
    const BlockNodeMap& nodes = state.blocks.nodes();
    // Nothing changed, so both states share the same map.
    if (previous && dirty.empty()) return previous;

    // The previous map belongs to an older state and must not change, so the new one starts as a
    // copy. The copy shares the buffers: with 10 nodes of which 2 are dirty, 8 tables are reused
    // and 2 are made.
    auto tables = previous ? std::make_shared<NodeTableMap>(*previous) : std::make_shared<NodeTableMap>();
    const auto refresh = [&](NodeKey key) {
        if (const cow<BlockNode>* node = nodes.find(key)) {
            tables->insertOrAssign(key, makeNodeTable(context, key, **node));
            ++m_upload.nodeTables;
        } else {
            // Its table would name records that the pools have taken back.
            tables->erase(key);
        }
    };
    if (previous) {
        for (const NodeKey key : dirtyNodes(dirty))
            refresh(key);
    } else {
        for (const auto& [key, node] : nodes)
            refresh(key);
    }
    return tables;
}

// Makes the table through which a program gets from a node key to that node's block table. Slots
// keep the positions of the CPU map's buckets, so the same probing finds them. It stores bare
// addresses, so the node tables have to live as long as it does; StateTables holds both.
void SculptVolumeTables::makeRootTable(ComputeCommandContext& context, StateTables& tables) {
    const std::span<const NodeTableMap::Entry> buckets = tables.nodeTables->buckets();
    // Without nodes the root table stays unset, and its capacity is left as it was.
    if (tables.nodeTables->empty()) return;
    std::vector<RootSlot> slots(buckets.size());
    for (size_t i = 0; i < buckets.size(); ++i) {
        // A default key marks an empty bucket, which has no buffer whose address could be taken.
        if (buckets[i].key == NodeTableMap::Entry{}.key) continue;
        slots[i] = {.key = buckets[i].key, .nodeTable = buckets[i].value->deviceAddress()};
    }
    tables.rootNodeTable = uploadedStorage(context, slots.data(), slots.size() * sizeof(RootSlot));
    tables.rootNodeTableCapacity = static_cast<uint32_t>(slots.size());
}

// Fits the record table to the pool, at 16 bytes a record: 65536 records take 1 MiB. Nothing
// happens when the capacity is 0 or the size already matches.
void SculptVolumeTables::resizeBlockTable(ComputeCommandContext& context, uint32_t recordCapacity) {
    const uint64_t size = recordCapacity * kBlockEntryBytes;
    if (size == 0 || (m_buffers.sdfBlocks && m_buffers.sdfBlocks->size() == size)) return;
    auto table = std::make_shared<Buffer>(m_device, BufferDesc{.kind = BufferKind::ShaderStorage, .size = size});
    // The old contents have to be carried over because updateBlockRecords rewrites the dirty
    // records alone. The smaller of the two sizes is copied, so the table can shrink as well as
    // grow.
    if (const std::shared_ptr<Buffer>& old = m_buffers.sdfBlocks)
        context.copyBuffer(*old, *table, 0, 0, std::min(old->size(), size));
    m_buffers.sdfBlocks = std::move(table);
    // The buffer is a new object, so whoever holds the old one has to be told, through
    // takeChanged.
    m_changed = true;
}

// Adds slabs until the atlas has a place for each block of the pool: with 1000 blocks a slab and a
// capacity of 2500, three slabs. Existing slabs stay where they are, so blocks already uploaded
// keep their place, and a smaller capacity removes nothing.
void SculptVolumeTables::growAtlas(uint32_t isoBlockCapacity) {
    IsoAtlasLayout& layout = m_buffers.layout;
    while (static_cast<uint64_t>(layout.slabCount) * layout.blocksPerSlab < isoBlockCapacity) {
        m_buffers.isoBlockAtlas.push_back(std::make_shared<Texture>(
            m_device, TextureDesc{.width = m_slabSize.width,
                                  .height = m_slabSize.height,
                                  .depth = m_slabSize.depth,
                                  .format = PixelFormat::R8,
                                  .usage = TextureUsage::Sampled | TextureUsage::Storage | TextureUsage::CopySource}));
        layout.slabCount = static_cast<uint32_t>(m_buffers.isoBlockAtlas.size());
        if (layout.slabCount > 1) logInfo("Allocated new isoblockstextureatlas slab (numSlabs = {})", layout.slabCount);
        m_changed = true;
    }
}

// Sends the distance range and the block indices of each dirty record that the state still holds.
// The record table must already have the pool's size.
void SculptVolumeTables::updateBlockRecords(ComputeCommandContext& context, const SculptState& state,
                                            const SparseSdfBlocksSet& dirty) {
    if (!resolvePrograms()) return;
    const std::vector<SDFBlockReadPtr> blocks = gatherDirtyBlocks(state, dirty, BlocksToGather::All);
    m_upload.blockRecords = static_cast<uint32_t>(blocks.size());
    if (blocks.empty()) return;

    const BlockPool<SDFBlock>& records = state.blocks.pools().records();
    const std::shared_ptr<Buffer> commands = stagingStorage<BlockRecordUpdate>(m_device, blocks.size());
    if (!commands) return;
    const std::span<BlockRecordUpdate> updates = commands->mappedAs<BlockRecordUpdate>();
    // Each index writes its own element, so the tasks need no lock.
    parallelForRange(blocks.size(), [&](size_t i) {
        const SDFBlock& record = records[blocks[i].recordIndex()];
        updates[i] = {.record = blocks[i].recordIndex(),
                      .minDistance = blocks[i].range().min,
                      .maxDistance = blocks[i].range().max,
                      .isoBlock = record.isoBlock,
                      .colorBlock = record.colorBlock};
    });
    context.barrier();
    context.bindBuffer(m_slots.sdfBlocks, m_buffers.sdfBlocks.get());
    context.bindBuffer(m_slots.commands, commands.get());
    context.setProgram(m_updateBlockRecords);
    const uint32_t groupSize = m_updateBlockRecords->localSize()[0];
    // A dispatch may not exceed the group limit, so long lists are split. With groups of 64 and a
    // limit of 1000 groups, 150000 updates would start at 0, 64000 and 128000, the last with 22000
    // updates in 344 groups.
    const uint32_t perDispatch = kMaxGroupsPerDispatch * groupSize;
    for (size_t first = 0; first < updates.size(); first += perDispatch) {
        context.setUniforms(m_slots.params, UpdateParams{.count = static_cast<uint32_t>(updates.size()),
                                                         .first = static_cast<uint32_t>(first)});
        context.dispatch(groupsFor(std::min<size_t>(perDispatch, updates.size() - first), groupSize));
    }
    // The staging buffer's local reference ends with this method, so no binding to it is left
    // behind.
    context.bindBuffer(m_slots.commands, nullptr);
    context.barrier();
}

// Copies the distances of dirty blocks into the iso atlas, each at the position given by its pool
// index. The layout has to cover the pool already, which growAtlasesToPools sees to.
void SculptVolumeTables::updateIsoBlocks(ComputeCommandContext& context, const SculptState& state,
                                         const SparseSdfBlocksSet& dirty) {
    if (!resolvePrograms()) return;
    const BlockPool<SDFBlock>& records = state.blocks.pools().records();
    // A program can address no more slabs than it has texture slots. With 8 slots and 1000 blocks
    // a slab, 3 slabs reach 3000 blocks, but 10 slabs reach only 8000, and blocks from index 8000
    // on are left out.
    const uint64_t reachable =
        static_cast<uint64_t>(std::min(m_atlasSlots, m_buffers.layout.slabCount)) * m_buffers.layout.blocksPerSlab;
    std::vector<SDFBlockReadPtr> uploads = gatherDirtyBlocks(state, dirty, BlocksToGather::WithDistances);
    const auto unreachable = std::ranges::remove_if(
        uploads, [&](const SDFBlockReadPtr& block) { return records[block.recordIndex()].isoBlock >= reachable; });
    // Logged once for the lifetime of this object, as the same blocks may come back with each
    // update.
    if (!unreachable.empty() && !std::exchange(m_reportedFullAtlas, true))
        logSevere("The iso-block atlas reaches {} blocks: the distances of further blocks stay off the GPU", reachable);
    uploads.erase(unreachable.begin(), unreachable.end());
    m_upload.isoBlocks = static_cast<uint32_t>(uploads.size());
    if (uploads.empty()) return;

    context.setUniforms(m_slots.isoAtlasLayout, m_buffers.layout);
    bindAtlas(context);
    context.setProgram(m_updateIsoBlocks);
    // The program runs one group for each block, so the group limit is also the largest batch.
    for (size_t first = 0; first < uploads.size(); first += kMaxGroupsPerDispatch) {
        const size_t count = std::min<size_t>(kMaxGroupsPerDispatch, uploads.size() - first);
        const auto handleBuffer = stagingStorage<uint32_t>(m_device, count);
        const auto distanceBuffer = stagingStorage<IsoBlock>(m_device, count);
        // Ends the uploading but not the method: batches already dispatched stand, and the
        // bindings still have to be cleared below.
        if (!handleBuffer || !distanceBuffer) break;
        const std::span<uint32_t> handles = handleBuffer->mappedAs<uint32_t>();
        const std::span<IsoBlock> distances = distanceBuffer->mappedAs<IsoBlock>();
        parallelForRange(count, [&](size_t i) {
            const SDFBlockReadPtr& block = uploads[first + i];
            handles[i] = records[block.recordIndex()].isoBlock;
            distances[i] = *block.distanceData();
        });
        context.barrier();
        context.bindBuffer(m_slots.isoBlockHandles, handleBuffer.get());
        context.bindBuffer(m_slots.srcIsoBlocks, distanceBuffer.get());
        context.dispatch(static_cast<uint32_t>(count));
    }
    context.bindBuffer(m_slots.isoBlockHandles, nullptr);
    context.bindBuffer(m_slots.srcIsoBlocks, nullptr);
    // Clears the whole run of slots, as bindIsoAtlas fills all of them, not just those that have a
    // slab.
    context.bindTextures(m_slots.isoAtlas, std::vector<const Texture*>(m_atlasSlots, nullptr));
    context.barrier();
    // The slabs were bound for writing; this puts them back into the state in which programs read
    // them.
    for (const std::shared_ptr<Texture>& slab : m_buffers.isoBlockAtlas)
        context.transitionTexture(*slab, TextureState::ShaderReadOnly);
}

void SculptVolumeTables::bindAtlas(ComputeCommandContext& context) const {
    bindIsoAtlas(context, m_buffers, m_slots.isoAtlas, m_atlasSlots);
}

// Tells whether a buffer or slab was added, replaced or released since the last call. Reading
// clears the mark, so a caller that ignores the result loses the news.
bool SculptVolumeTables::takeChanged() {
    return std::exchange(m_changed, false);
}

// Makes the colour atlas, or extends it, and tells whether a slab was added. A new atlas is still
// without the pool's colours: updateColorBlocks brings just the dirty ones, while
// uploadAllColorBlocksToGPU brings them all.
bool SculptVolumeTables::growColorBlockAtlas(uint32_t colorBlockCapacity) {
    IsoAtlasLayout& layout = m_buffers.colorLayout;
    // The layout is empty before the first slab and after a release, and the loop below needs
    // blocksPerSlab to be set.
    if (m_buffers.colorBlockAtlas.empty())
        layout = {
            .blocksX = m_colorSlabSize.width / kBlockSize,
            .blocksY = m_colorSlabSize.height / kBlockSize,
            .blocksPerSlab = m_colorSlabSize.width * m_colorSlabSize.height * m_colorSlabSize.depth / kVoxelsPerBlock};
    bool grown = false;
    // At least one block is asked for, so that an atlas comes into being even when the pool has no
    // colours yet.
    const uint64_t wanted = std::max<uint64_t>(colorBlockCapacity, 1);
    while (uint64_t{layout.slabCount} * layout.blocksPerSlab < wanted) {
        auto slab = std::make_shared<Texture>(
            m_device, TextureDesc{.width = m_colorSlabSize.width,
                                  .height = m_colorSlabSize.height,
                                  .depth = m_colorSlabSize.depth,
                                  .format = PixelFormat::RGBA8,
                                  .usage = TextureUsage::Sampled | TextureUsage::Storage | TextureUsage::CopySource});
        // A slab without memory is not added, so slabCount still matches the slabs that exist and
        // the blocks beyond them count as out of reach.
        if (slab->empty()) {
            logSevere("No memory for a slab of the colour atlas: the ray tracer shows the colours of {} blocks",
                      uint64_t{layout.slabCount} * layout.blocksPerSlab);
            break;
        }
        m_buffers.colorBlockAtlas.push_back(std::move(slab));
        layout.slabCount = static_cast<uint32_t>(m_buffers.colorBlockAtlas.size());
        logInfo("Allocated new colorblockstextureatlas slab (numSlabs = {})", layout.slabCount);
        grown = true;
        m_changed = true;
    }
    return grown;
}

// Drops this object's references to the slabs; a slab lives on while something else still shares
// it. Resetting the layout brings slabCount to 0, so no colour block counts as reachable.
void SculptVolumeTables::releaseColorBlockAtlas() {
    if (m_buffers.colorBlockAtlas.empty()) return;
    m_buffers.colorBlockAtlas.clear();
    m_buffers.colorLayout = {};
    m_changed = true;
}

// The number of colour blocks that programs can address, limited by texture slots and by slabs.
// The slot count comes from resolvePrograms, which has to run first.
uint64_t SculptVolumeTables::reachableColorBlocks() const {
    const IsoAtlasLayout& layout = m_buffers.colorLayout;
    return uint64_t{std::min(m_colorAtlasSlots, layout.slabCount)} * layout.blocksPerSlab;
}

// Records the upload of one batch, with one group for each block, so callers keep batches within
// kColorBlocksPerUpload. Returns false, with nothing recorded, when there is no staging memory.
bool SculptVolumeTables::dispatchColorUpload(ComputeCommandContext& context, std::span<const ColorUpload> blocks) {
    const auto handleBuffer = stagingStorage<uint32_t>(m_device, blocks.size());
    const auto colorBuffer = stagingStorage<ColorBlock>(m_device, blocks.size());
    if (!handleBuffer || !colorBuffer) return false;
    const std::span<uint32_t> handles = handleBuffer->mappedAs<uint32_t>();
    const std::span<ColorBlock> colors = colorBuffer->mappedAs<ColorBlock>();
    parallelForRange(blocks.size(), 3 * (size_t{parallelWorkerCount()} + 1), [&](size_t i) {
        handles[i] = blocks[i].colorBlock;
        // A position that no block refers to is never read.
        if (blocks[i].colors) colors[i] = *blocks[i].colors;
    });
    context.barrier();
    context.setUniforms(m_slots.colorAtlasLayout, m_buffers.colorLayout);
    // The layout was set just above for this program's own slot, hence the -1, which leaves the
    // uniforms alone.
    bindColorAtlas(context, m_buffers, m_slots.colorAtlas, m_colorAtlasSlots, -1);
    context.bindBuffer(m_slots.colorBlockHandles, handleBuffer.get());
    context.bindBuffer(m_slots.srcColorBlocks, colorBuffer.get());
    context.setProgram(m_updateColorBlocks);
    context.dispatch(static_cast<uint32_t>(blocks.size()));
    context.bindBuffer(m_slots.colorBlockHandles, nullptr);
    context.bindBuffer(m_slots.srcColorBlocks, nullptr);
    context.bindTextures(m_slots.colorAtlas, std::vector<const Texture*>(m_colorAtlasSlots, nullptr));
    context.barrier();
    for (const std::shared_ptr<Texture>& slab : m_buffers.colorBlockAtlas)
        context.transitionTexture(*slab, TextureState::ShaderReadOnly);
    return true;
}

// Sends the pool's colours from index 0 up to the highest one in use, for an atlas that dirty
// updates have not filled. It submits its own contexts and blocks until the GPU has finished each.
// The result counts atlas positions, including those that no record refers to.
uint32_t SculptVolumeTables::uploadAllColorBlocksToGPU(const SculptAllocator& pools) {
    const auto start = std::chrono::steady_clock::now();
    m_colorUpload = {};
    const BlockPool<ColorBlock>& colorPool = pools.colorBlocks();
    const uint32_t capacity = colorPool.capacity();
    if (capacity == 0 || !resolvePrograms() || !hasColorAtlas()) return 0;

    // Which record refers to each colour block.
    const BlockPool<SDFBlock>& records = pools.records();
    // Only whether an entry is set matters below, so it does no harm if several records share a
    // colour block and the last one wins.
    std::vector<PoolIndex> recordOf(capacity, kNoElement);
    // Signed and wider than an index, so that -1 can mean that none is referenced, as opposed to
    // index 0.
    int64_t highestColor = -1;
    int64_t highestIso = -1;
    for (uint32_t index = 0; index < records.capacity(); ++index) {
        const SDFBlock& record = records[index];
        // A record that nobody shares is free, and whatever indices it still contains must not
        // count.
        if (record.shareCount.load(std::memory_order_relaxed) <= 0) continue;
        // The comparison also guards the write into recordOf against an index beyond the pool.
        if (record.colorBlock < capacity) {
            recordOf[record.colorBlock] = index;
            highestColor = std::max<int64_t>(highestColor, record.colorBlock);
        }
        if (record.isoBlock < pools.isoBlocks().capacity()) highestIso = std::max<int64_t>(highestIso, record.isoBlock);
    }
    m_colorUpload.highestColorBlock = highestColor;
    m_colorUpload.highestIsoBlock = highestIso;
    logInfo("highestColorBlockIndexReferenced {}/capacity {} highestIsoBlockIndexReferenced {} / capacity {}",
            highestColor, capacity, highestIso, pools.isoBlocks().capacity());
    if (highestColor < 0) return 0;

    const uint64_t reachable = reachableColorBlocks();
    // With 2999 as the highest index and 2500 reachable blocks, 2500 are sent and the shortfall is
    // logged; with 5000 reachable, all 3000 are sent, and 3000 <= 2999 is false.
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(highestColor + 1, reachable));
    if (count <= static_cast<uint64_t>(highestColor) && !std::exchange(m_reportedFullColorAtlas, true))
        logSevere("The colour atlas reaches {} blocks: the ray tracer shows further blocks unpainted", reachable);
    double waited = 0;
    std::vector<ColorUpload> batch;
    for (uint32_t first = 0; first < count; first += kColorBlocksPerUpload) {
        const uint32_t size = std::min(kColorBlocksPerUpload, count - first);
        batch.resize(size);
        for (uint32_t k = 0; k < size; ++k)
            batch[k] = {.colorBlock = first + k,
                        .colors = recordOf[first + k] == kNoElement ? nullptr : &colorPool[first + k]};
        auto context = m_device.beginComputeContext("BuildBlasOnSculptPipe context");
        if (!dispatchColorUpload(*context, batch)) break;
        const auto submitted = std::chrono::steady_clock::now();
        // Waiting before the next batch lets the device take back this batch's staging memory, so
        // the upload needs memory for about one batch at a time and not for the whole pool.
        m_device.submit(std::move(context))->wait();
        m_device.reclaimFinished();
        waited += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - submitted).count();
        m_colorUpload.batches.push_back(size);
        // Set after the wait, so if a later batch fails, this still tells how far the finished
        // ones reached.
        m_colorUpload.uploaded = first + size;
    }
    logInfo("uploadAllColorBlocksToGPU cpu time {:2.4f} ms wait time {:2.4f} ms in {} batches",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), waited,
            m_colorUpload.batches.size());
    return m_colorUpload.uploaded;
}

// Sends the colours of dirty blocks into an existing atlas, recorded in the caller's context
// without waiting, unlike uploadAllColorBlocksToGPU.
void SculptVolumeTables::updateColorBlocks(ComputeCommandContext& context, const SculptState& state,
                                           const SparseSdfBlocksSet& dirty) {
    if (!hasColorAtlas() || !resolvePrograms()) return;
    const BlockPool<SDFBlock>& records = state.blocks.pools().records();
    const uint64_t reachable = reachableColorBlocks();
    std::vector<ColorUpload> uploads;
    for (const SDFBlockReadPtr& block : gatherDirtyBlocks(state, dirty, BlocksToGather::All)) {
        const PoolIndex colorBlock = records[block.recordIndex()].colorBlock;
        // Unpainted blocks have nothing to send.
        if (!block.colorData() || colorBlock == kNoElement) continue;
        if (colorBlock >= reachable) {
            if (!std::exchange(m_reportedFullColorAtlas, true))
                logSevere("The colour atlas reaches {} blocks: the ray tracer shows further blocks unpainted",
                          reachable);
            continue;
        }
        uploads.push_back({.colorBlock = colorBlock, .colors = block.colorData()});
    }
    // Counts the blocks chosen for upload, before it is known whether staging memory suffices for
    // all batches.
    m_upload.colorBlocks = static_cast<uint32_t>(uploads.size());
    for (size_t first = 0; first < uploads.size(); first += kColorBlocksPerUpload) {
        const size_t count = std::min<size_t>(kColorBlocksPerUpload, uploads.size() - first);
        if (!dispatchColorUpload(context, std::span(uploads).subspan(first, count))) break;
    }
}

void bindIsoAtlas(ComputeCommandContext& context, const SculptVolumeBuffers& volume, int firstSlot, uint32_t slots) {
    if (firstSlot < 0 || volume.isoBlockAtlas.empty()) return;
    // Slots beyond the last slab repeat the first one, so that no element of the array is left
    // unbound: 4 slots and slabs A and B give A, B, A, A. Slabs beyond the last slot are not
    // bound.
    std::vector<const Texture*> textures(slots, volume.isoBlockAtlas.front().get());
    for (size_t slab = 0; slab < std::min<size_t>(slots, volume.isoBlockAtlas.size()); ++slab)
        textures[slab] = volume.isoBlockAtlas[slab].get();
    context.bindTextures(firstSlot, textures);
}

// Binds the colour slabs for a program that reads or writes them. A negative slot means that the
// program has no such binding; the layout and the textures are handled apart, so either can be
// absent.
void bindColorAtlas(ComputeCommandContext& context, const SculptVolumeBuffers& volume, int firstSlot, uint32_t slots,
                    int layoutSlot) {
    const bool painted = !volume.colorBlockAtlas.empty();
    // Without a colour atlas the program gets an empty layout, whose slab count of 0 tells it that
    // there are no colours.
    if (layoutSlot >= 0) context.setUniforms(layoutSlot, painted ? volume.colorLayout : IsoAtlasLayout{});
    if (firstSlot < 0) return;
    // The iso slabs then merely fill the texture slots, so that the array is bound to something.
    const std::vector<std::shared_ptr<Texture>>& slabs = painted ? volume.colorBlockAtlas : volume.isoBlockAtlas;
    if (slabs.empty()) return;
    std::vector<const Texture*> textures(slots, slabs.front().get());
    for (size_t slab = 0; slab < std::min<size_t>(slots, slabs.size()); ++slab)
        textures[slab] = slabs[slab].get();
    context.bindTextures(firstSlot, textures);
}

} // namespace morvane

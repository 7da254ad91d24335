/*
 * Maps pipeline keys to Vulkan pipelines and compiles those that are missing, either when they are
 * looked up or ahead of use on the async executor. Both ways end in `make`, which lets only one
 * thread compile a given key. A published map is not changed again: adding or removing entries
 * builds a new one and swaps it in under the mutex, so holders of a snapshot search it without
 * locking. Descriptions of what was compiled can be stored, and a later run turns them back into
 * keys.
 */
#include "engine/gpu/vulkan/PipelineDatabase.h"

#include <algorithm>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/formats/VertexFormat.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformProgramVulkan.h"
#include "engine/gpu/vulkan/RenderPassCache.h"

namespace morvane {

namespace {

/// The next run makes at most this many ahead, the most recent first.
constexpr size_t kMostStored = 4096;

} // namespace

PipelineDatabase::PipelineDatabase(PlatformDeviceVulkan& device, std::vector<StoredPipeline> stored)
    : m_device(device), m_stored(std::move(stored)) {}

PipelineDatabase::~PipelineDatabase() {
    std::unique_lock lock(m_mutex);
    // Queued tasks hold a bare `this`, so each must have finished before the members go.
    m_changed.wait(lock, [&] { return m_pendingAhead == 0; });
}

PipelineDatabase::Snapshot PipelineDatabase::snapshot() const {
    const std::lock_guard lock(m_mutex);
    return m_map;
}

// Looks in the caller's snapshot first, which takes no lock, then in the current map, and compiles
// only if both lack the key. The caller's snapshot is replaced on the way, so its next lookup
// hits. The result is null when compiling failed.
VkPipeline PipelineDatabase::find(const PlatformProgramVulkan& program, const PipelineKey& key, Snapshot& snapshot) {
    if (const auto found = snapshot->find(key); found != snapshot->end()) return found->second;

    snapshot = this->snapshot();
    if (!snapshot->contains(key)) {
        {
            const std::lock_guard lock(m_mutex);
            ++m_madeAtUse;
        }
        snapshot = make(program, key);
    }
    return snapshot->at(key);
}

PipelineDatabase::Snapshot PipelineDatabase::make(const PlatformProgramVulkan& program, const PipelineKey& key) {
    std::unique_lock lock(m_mutex);
    // Another thread may be compiling this key. Once it is done the map holds the key, which is
    // why the map is checked after the wait and not before.
    m_changed.wait(lock, [&] { return !m_inFlight.contains(key); });
    if (m_map->contains(key)) return m_map;
    m_inFlight.insert(key);
    lock.unlock();

    // Compiling takes long, so it happens outside the lock. A failure is remembered too.
    const VkPipeline pipeline = createPipeline(program, key);
    // Only a pipeline that compiled is described, so failures are not carried into the next run.
    std::optional<StoredPipeline> described = pipeline ? describe(program, key) : std::nullopt;

    lock.lock();
    // Copied from the map as it is now, since other keys may have been added while the lock was
    // open.
    auto grown = std::make_shared<Map>(*m_map);
    grown->emplace(key, pipeline);
    m_map = std::move(grown);
    // The key leaves this set under the same lock that publishes its entry, so no waiter can find
    // it in neither place and compile it again.
    m_inFlight.erase(key);
    ++m_made;
    if (described) m_madeNow.push_back(std::move(*described));
    m_changed.notify_all();
    return m_map;
}

void PipelineDatabase::makeAhead(const std::shared_ptr<PlatformProgramVulkan>& program) {
    // A code of zero identifies nothing, so no stored pipeline can be matched to it.
    if (!program || program->code == 0) return;
    std::vector<PipelineKey> keys;
    for (const StoredPipeline& stored : m_stored) {
        if (stored.programCode != program->code) continue;
        if (const std::optional<PipelineKey> key = keyOf(*program, stored)) keys.push_back(*key);
    }
    for (const PipelineKey& key : keys)
        makeOnPool(program, key);
}

// Does not wait for the compile. A remembered failure also answers true, as its key is in the map.
bool PipelineDatabase::readyOrMakeAhead(const std::shared_ptr<PlatformProgramVulkan>& program, const PipelineKey& key) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_map->contains(key)) return true;
    }
    makeOnPool(program, key);
    return false;
}

void PipelineDatabase::makeOnPool(const std::shared_ptr<PlatformProgramVulkan>& program, const PipelineKey& key) {
    {
        const std::lock_guard lock(m_mutex);
        // A key already queued or being made by a task is not queued twice.
        if (!m_queuedAhead.insert(key).second) return;
        // Raised before the task is handed over, so the destructor cannot miss it.
        ++m_pendingAhead;
    }
    // The weak reference lets a program go while its task still waits in the queue; the task then
    // only takes its counts down.
    asyncExecutor().add([this, queued = std::weak_ptr(program), key] {
        std::shared_ptr<PlatformProgramVulkan> program;
        {
            const std::lock_guard lock(m_mutex);
            // Taking the reference and raising the count happen under one lock, so
            // `waitForMakingAhead` cannot see zero while a task holds a program.
            program = queued.lock();
            if (program) ++m_makingAhead;
        }
        const bool making = program != nullptr;
        if (making) make(*program, key);
        // The program's last reference may go here, and its removal takes the lock. Not the device's: its owner waits
        // for the count below before it lets the device go, so the count comes down only once the program is gone.
        program.reset();
        const std::lock_guard lock(m_mutex);
        m_queuedAhead.erase(key);
        --m_pendingAhead;
        if (making) --m_makingAhead;
        m_changed.notify_all();
    });
}

// Waits only for tasks that hold a program, not for those still queued.
void PipelineDatabase::waitForMakingAhead() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_makingAhead == 0; });
}

// Destroys the program's pipelines and publishes a map without them. Earlier snapshots still list
// the destroyed handles, so the program's keys must not be looked up in them any more.
void PipelineDatabase::removeProgram(uint64_t programId) {
    const auto isOfProgram = [programId](const Map::value_type& entry) { return entry.first.programId == programId; };
    const std::lock_guard lock(m_mutex);
    if (std::ranges::none_of(*m_map, isOfProgram)) return;

    auto remaining = std::make_shared<Map>();
    for (const auto& entry : *m_map) {
        if (isOfProgram(entry)) {
            // A remembered failure is a null handle, which Vulkan ignores here.
            vkDestroyPipeline(m_device.handle(), entry.second, nullptr);
        } else {
            remaining->insert(entry);
        }
    }
    m_map = std::move(remaining);
}

std::vector<StoredPipeline> PipelineDatabase::pipelinesToStore() const {
    const std::lock_guard lock(m_mutex);
    // Reversed to put the newest first. With 3 made now and 4096 others stored earlier, the result
    // is those 3 and the first 4093 of the stored ones.
    std::vector<StoredPipeline> kept(m_madeNow.rbegin(), m_madeNow.rend());
    for (const StoredPipeline& stored : m_stored) {
        if (kept.size() >= kMostStored) break;
        if (std::ranges::find(kept, stored) == kept.end()) kept.push_back(stored);
    }
    // Needed when this run alone made more than the limit, as the loop above only stops adding.
    kept.resize(std::min(kept.size(), kMostStored));
    return kept;
}

size_t PipelineDatabase::madeCount() const {
    const std::lock_guard lock(m_mutex);
    return m_made;
}

size_t PipelineDatabase::madeAtUseCount() const {
    const std::lock_guard lock(m_mutex);
    return m_madeAtUse;
}

size_t PipelineDatabase::aheadCount() const {
    const std::lock_guard lock(m_mutex);
    // Includes tasks that are queued and those that are running.
    return size_t(m_pendingAhead);
}

std::optional<StoredPipeline> PipelineDatabase::describe(const PlatformProgramVulkan& program,
                                                         const PipelineKey& key) const {
    StoredPipeline stored{.programCode = program.code, .compute = program.computeModule != VK_NULL_HANDLE};
    if (program.code == 0) return std::nullopt;
    // A compute pipeline is fully described by its program, so the graphics state stays at its
    // defaults.
    if (stored.compute) return stored;

    const std::optional<RenderPassShape> pass = m_device.renderPasses().shapeOf(key.renderPass);
    // Without the shape of its render pass the pipeline could not be rebuilt, so it is not stored.
    if (!pass) return std::nullopt;
    if (const VertexFormat* format = key.vertexFormat) {
        stored.formatName = format->name();
        for (const VertexAttribute& attribute : format->attributes())
            stored.attributes.push_back({.name = attribute.name,
                                         .type = attribute.type,
                                         .componentCount = attribute.componentCount,
                                         .normalized = attribute.normalized});
        // Only the first attribute's location is kept; `keyOf` passes it to the rebuilt format as
        // its base.
        if (!format->attributes().empty()) stored.formatBaseLocation = format->attributes().front().location;
    }
    stored.topology = key.topology;
    stored.viewportCount = key.viewportCount;
    stored.pass = *pass;
    stored.colorAttachmentMask = key.colorAttachmentMask;
    stored.sampleCount = key.sampleCount;
    stored.raster = key.raster;
    stored.depth = key.depth;
    stored.blend = key.blend;
    return stored;
}

// The reverse of `describe`. The key takes the id of the program at hand, because the stored form
// knows a program only by its code.
std::optional<PipelineKey> PipelineDatabase::keyOf(const PlatformProgramVulkan& program,
                                                   const StoredPipeline& stored) const {
    const bool compute = program.computeModule != VK_NULL_HANDLE;
    // Same code but another kind of program: the description does not fit and is passed over.
    if (stored.compute != compute) return std::nullopt;
    if (compute) return PipelineKey{.programId = program.id()};

    const VertexFormat* format = nullptr;
    if (stored.formatName) {
        VertexFormat layout(*stored.formatName, stored.formatBaseLocation);
        for (const StoredPipeline::Attribute& attribute : stored.attributes)
            layout.addAttribute(attribute.name, attribute.type, attribute.componentCount, attribute.normalized);
        format = layout.finalize();
    }
    return PipelineKey{.programId = program.id(),
                       .vertexFormat = format,
                       .topology = stored.topology,
                       .viewportCount = stored.viewportCount,
                       .renderPass = m_device.renderPasses().get(stored.pass, {}),
                       .colorAttachmentMask = stored.colorAttachmentMask,
                       .sampleCount = stored.sampleCount,
                       .raster = stored.raster,
                       .depth = stored.depth,
                       .blend = stored.blend};
}

} // namespace morvane

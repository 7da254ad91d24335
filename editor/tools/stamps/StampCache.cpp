/*
 * Reads stamp files and makes new stamps from layers, meshes and imported files, one task at a
 * time on an executor, and keeps the latest ones in a few slots. Requests go into one queue;
 * `update` takes the finished result, starts the next command and refreshes the progress. Reading
 * ends in a slot and, if the stamp is still the one picked, in the active stamp. Making writes a
 * temporary file, which is moved to its final name back in `update`. The picked path, the active
 * path and the path being read are kept apart, because a pick may change while a read is running.
 */
#include "editor/tools/stamps/StampCache.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "editor/document/stores/ModelBigData.h"
#include "editor/editing/forms/MeshConversion.h"
#include "editor/feedback/ToolVisual.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "engine/core/Assert.h"
#include "engine/core/File.h"
#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/RedrawRequest.h"
#include "engine/core/Utf8.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/mesh/Mesh.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/render/mesh/Material.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "exchange/meshio/UsdImport.h"
#include "sculpt/convert/SculptFromMesh.h"
#include "sculpt/convert/StaticMeshConversion.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"
#include "sculpt/volume/SculptState.h"
#include "ui/widgets/notices/Feedback.h"

namespace zq {

using namespace morvane;

namespace {

constexpr const char* kActivePathKey = "active_tool_path";
constexpr const char* kRootKey = "root";
constexpr const char* kRelativeKey = "rel";

/// The voxels across the level set that a layer's surface is fitted into: the middle half of the stamp's grid.
constexpr int kStampMeshCells = kStampShapeCells;
/// A surface of fewer indices has not a single triangle.
constexpr uint32_t kTriangleIndices = 3;

ResultOf<std::unique_ptr<StampDenseGrid>> readStamp(const Path& path) {
    // In-memory files have a lookup of their own, as `isFile` is asked only for paths with another
    // root.
    const bool exists = path.root() == PathRoot::InMemory ? InMemoryFile::exists(path) : path.isFile();
    if (!exists) return Result::internalErrorFmt("File {} does not exist.", path);
    const std::unique_ptr<File> file = path.open(OpenMode::Read);
    if (!file || !file->isOpen()) return Result::internalErrorFmt("Failed to open file {} for reading.", path);
    return decompressStamp(*file);
}

StampTexture makeStampTexture(const StampDenseGrid& grid, RenderDevice* device) {
    const Aabb3i box = stampTextureBox(grid);
    // Without a device the box and the grid size are still filled in, and only the texture stays
    // empty. `setToolVisual` recognises such a stamp later and has it read again.
    if (!device) return {.box = box, .gridSize = grid.grid.size};
    return uploadVoxelGridTexture(*device, grid.grid.values, box, grid.grid.size);
}

/// The meshes fitted into the stamp's middle; `empty` when they hold no shape.
ResultOf<std::unique_ptr<StampDenseGrid>> stampGridOfMeshes(Clock::time_point started, std::vector<MeshPosColor> meshes,
                                                            const LocId& empty) {
    std::unique_ptr<CompactLevelSet> levelSet = convertStaticMeshToSculpt(started, meshes, Vec3i(kStampMeshCells));
    if (!levelSet) return empty;
    // The level set holds the shape by now, so the meshes are let go before the grid is built and
    // the two do not take up memory together.
    meshes.clear();
    auto grid = std::make_unique<StampDenseGrid>();
    TRY(grid->importFromMeshes(std::move(levelSet)));
    return grid;
}

/// Makes a stamp with the grid that `makeGrid` builds, written to a temporary file. A temporary folder that cannot be
/// written is told first, whatever the source holds.
template <class MakeGrid>
StampCache::TaskResult makeStamp(Path target, RenderDevice* device, MakeGrid makeGrid) {
    const std::optional<Path> stampFile = Path::createTempFile("tmp");
    if (!stampFile) return StampCache::IncompleteTask{"Palette.Tool.Stamps.ToastCannotWriteTemporaryFile"};
    ResultOf<std::unique_ptr<StampDenseGrid>> grid = makeGrid();
    if (!grid.ok()) {
        // The temporary file was created before the source was looked at, so a source that gives
        // no grid must take it away again.
        stampFile->deleteFile();
        return StampCache::IncompleteTask{grid.error()};
    }
    if (const Result written = writeStampFile(*grid.value(), makeThumbnail(*grid.value()), *stampFile); !written) {
        logWarning("Cannot write the stamp to {}: {}", *stampFile, written.error().text());
        return StampCache::IncompleteTask{"Palette.Tool.Stamps.ToastCannotWriteStampFile"};
    }
    StampTexture texture = makeStampTexture(*grid.value(), device);
    return StampCache::ImportedStamp{.grid = std::move(grid).value(),
                                     .texture = std::move(texture),
                                     .stampFile = *stampFile,
                                     .targetFile = std::move(target)};
}

} // namespace

// Gives the part of the grid worth uploading, with both corners included. In a grid of 256 cells,
// a shape over cells 10 to 20 gives 9 to 21, and one that reaches cell 255 ends there. An empty
// box comes back as it is, since widening it could make it look like a real one.
Aabb3i stampTextureBox(const StampDenseGrid& grid) {
    const Aabb3i inside = grid.insideBounds();
    if (inside.isEmpty()) return inside;
    // One cell of outside around the shape, so that the surface lies within the texture; nothing beyond the grid.
    return {max(inside.min - Vec3i(1), Vec3i(0)), min(inside.max + Vec3i(1), Vec3i(grid.grid.size - 1))};
}

StampCache::TaskResult loadStampFile(const Path& path, RenderDevice* device) {
    auto grid = readStamp(path);
    if (!grid.ok()) {
        logWarning("Error loading stamp: {}", grid.error().text());
        return StampCache::IncompleteTask{"Palette.Tool.Stamps.ToastFailedLoadStamp"};
    }
    StampTexture texture = makeStampTexture(*grid.value(), device);
    // A stamp that cannot be drawn is not picked: the brush keeps the stamp that it has.
    if (device && !texture.texture) {
        logWarning("Failed to create the stamp GPU texture.");
        return StampCache::IncompleteTask{"Palette.Tool.Stamps.ToastFailedLoadStamp"};
    }
    return StampCache::SelectedStamp{.path = path, .grid = std::move(grid).value(), .texture = std::move(texture)};
}

StampCache::TaskResult StampCache::_asyncWork(CmdLoadStamp command, RenderDevice* device) {
    return loadStampFile(command.m_stampPath, device);
}

// The mesh is extracted here, on the executor, from the state that the command holds, so the
// thread that queued it does not wait for the extraction.
StampCache::TaskResult StampCache::_asyncWork(CmdStampFromLayer command, RenderDevice* device) {
    return makeStamp(std::move(command.m_target), device, [&]() -> ResultOf<std::unique_ptr<StampDenseGrid>> {
        const Clock::time_point started = Clock::now();
        std::vector<MeshPosColor> meshes{extractSurfaceMesh(*command.m_layerState, 0)};
        // The state is released as soon as its surface has been read, so this task does not keep
        // the layer's volume alive through the slow conversion.
        command.m_layerState = {};
        if (meshes.front().indices.empty()) return LocId("Palette.Tool.Stamps.ToastEmptyLayer");
        return stampGridOfMeshes(started, std::move(meshes), "Palette.Tool.Stamps.ToastEmptyLayer");
    });
}

StampCache::TaskResult StampCache::_asyncWork(CmdStampFromMesh command, RenderDevice* device) {
    return makeStamp(std::move(command.m_target), device, [&] {
        return StampDenseGrid::fromModel(command.m_model->data(), diffuseTexturesOf(command.m_materials));
    });
}

StampCache::TaskResult StampCache::_asyncWork(CmdImportStamp command, RenderDevice* device) {
    return makeStamp(std::move(command.m_target), device, [&]() -> ResultOf<std::unique_ptr<StampDenseGrid>> {
        meshio::ImportOptions options;
        options.path = command.m_source;
        options.keepUsdSnapshot = false;
        ResultOf<meshio::ImportedMesh> imported = meshio::importMesh(options);
        // The import says itself what it could not read.
        if (!imported.ok()) {
            logWarning("Cannot import {} as a stamp: {}", command.m_source, imported.error().text());
            return imported.error();
        }
        // Shared ownership is what `diffuseTexturesOf` is given here, just as for a mesh of the
        // document, so the imported materials are moved into a shared object first.
        const auto materials = std::make_shared<const ModelMaterials>(std::move(imported.value().materials));
        return StampDenseGrid::fromModel(imported.value().mesh->data(), diffuseTexturesOf(materials));
    });
}

StampCache::StampCache() : StampCache(asyncExecutor()) {}

StampCache::StampCache(Executor& executor) : m_executor(executor) {}

// The running task is waited for; queued ones never start, so stamps that were still to be made
// are not made.
StampCache::~StampCache() {
    if (m_pending.valid()) m_pending.wait();
    GuiProgress::instance().complete(m_progressId);
}

Path StampCache::newStampPath(std::string_view name) {
    // A name too long for the folder, with the extension and the counter that another stamp of that name takes, loses
    // bytes at its end, never within a character: a mesh file that the system could name can become a stamp.
    const size_t longest = platform::longestFileName(kUserStampDirectory.toString());
    // Taking the smaller of the two keeps the unsigned subtraction from wrapping when the limit is
    // below the reserved bytes; the room is then 0. With a limit of 255 and 12 bytes reserved, 243
    // are left for the name.
    const size_t room =
        longest - std::min(longest, Path::kUniqueSiblingCounterBytes + std::strlen(kStampFileExtension));
    return kUserStampDirectory / (std::string(utf8Prefix(name, room)) + kStampFileExtension);
}

bool StampCache::stampFromLayer(cow<SculptState> state) {
    if (!state) return false;
    // A layer without a triangle is refused at once, without a task or a progress notice. The task
    // checks the extracted mesh again, since that is what the stamp is really made from.
    if (state->statistics.indexCount < kTriangleIndices) {
        showToast(ToastVariant::Negative, "Palette.Tool.Stamps.ToastEmptyLayer");
        return false;
    }
    m_commands.push_back(CmdStampFromLayer{std::move(state), newStampPath("StampFromLayer")});
    // Counts the stamps asked for, against which `updateProgress` sets the finished ones. Reads of
    // existing stamps are not counted.
    ++m_queuedCount;
    return true;
}

bool StampCache::stampFromMesh(std::shared_ptr<const Mesh> model, std::shared_ptr<const ModelMaterials> materials) {
    if (!model) return false;
    m_commands.push_back(CmdStampFromMesh{std::move(model), std::move(materials), newStampPath("StampFromMesh")});
    ++m_queuedCount;
    return true;
}

// Each source becomes a command of its own, so one that fails does not stop the others. Two
// sources with the same stem get the same target here and are told apart when the file is moved.
void StampCache::importStamps(std::span<const Path> sources) {
    for (const Path& source : sources) {
        m_commands.push_back(CmdImportStamp{source, newStampPath(source.stem())});
        ++m_queuedCount;
    }
}

void StampCache::importStampsFromDialog() {
    const std::vector<Path> chosen = nativeOpenFilesDialog(meshImportFilter(meshio::importableExtensions()));
    // An empty choice queues nothing.
    importStamps(chosen);
}

StampCache::RecentStamp* StampCache::findRecent(const Path& path) {
    // A negative `m_lastUse` marks a slot that holds no stamp, so its path is not compared.
    for (RecentStamp& slot : m_recent)
        if (slot.m_lastUse >= 0 && slot.m_stampPath == path) return &slot;
    return nullptr;
}

StampCache::RecentStamp& StampCache::_insertRecent(const Path& path, std::shared_ptr<const StampDenseGrid> grid,
                                                   StampTexture texture) {
    // The slot with the smallest use number is replaced: vacant ones first, as theirs is negative,
    // then the one unused for longest. With uses 7, 3 and 9 the slot with 3 goes. The reference
    // returned is good only until a later insertion takes the slot.
    RecentStamp& slot =
        *std::min_element(m_recent.begin(), m_recent.end(),
                          [](const RecentStamp& a, const RecentStamp& b) { return a.m_lastUse < b.m_lastUse; });
    slot = {.m_lastUse = m_clock++, .m_stampPath = path, .m_grid = std::move(grid), .m_texture = std::move(texture)};
    return slot;
}

// The grid is held a second time here, so the active stamp outlives its slot when other stamps
// push it out.
void StampCache::_activate(const RecentStamp& slot) {
    m_activePath = slot.m_stampPath;
    m_activeGrid = slot.m_grid;
    setActiveTexture(slot.m_texture);
}

void StampCache::setActiveTexture(StampTexture texture) {
    m_activeTexture = std::move(texture);
    if (m_toolVisual) m_toolVisual->denseVoxelGrid = m_activeTexture;
    // The cursor takes the stamp's shape once its texture is there, which may be after the window came to rest.
    requestRedraw();
}

void StampCache::setToolVisual(ToolVisual* visual, RenderDevice* device) {
    // Set before the early return, because the device may change while the visual stays the same.
    // Tasks take the device when they start, so those started from now on use this one.
    m_device = device;
    if (visual == m_toolVisual) return;
    m_toolVisual = visual;
    if (!visual) return;
    // Stamps read before there was a visual have no texture: the active one is read again to get it.
    if (RecentStamp* slot = findRecent(m_activePath); slot && slot->m_texture.texture) {
        setActiveTexture(slot->m_texture);
    } else if (m_activePath.isValid()) {
        // Without forgetting the slot first, `selectStamp` would find it and activate the stamp
        // without a texture once more.
        forgetStamp(m_activePath);
        selectStamp(m_activePath);
    }
}

// There are three cases. A stamp in a slot becomes active at once. One that the running task is
// reading is waited for. Any other is queued. In each of them the reads that were waiting for
// earlier picks are dropped, so that flicking through stamps does not read every one.
void StampCache::selectStamp(const Path& path) {
    if (!path.isValid()) {
        clearActive();
        return;
    }
    m_selectedPath = path;
    // With A being read and B queued, picking A again drops B and queues nothing: A's result then
    // matches `m_selectedPath` and becomes active. Queuing A would read it twice.
    const bool loading = m_pending.valid() && path == m_loadingPath;
    if (RecentStamp* slot = loading ? nullptr : findRecent(path)) {
        slot->m_lastUse = m_clock++;
        std::erase_if(m_commands, [](const Command& queued) { return std::holds_alternative<CmdLoadStamp>(queued); });
        _activate(*slot);
        return;
    }
    if (loading)
        std::erase_if(m_commands, [](const Command& queued) { return std::holds_alternative<CmdLoadStamp>(queued); });
    else
        _queueLoad(path);
    // Until it has been read the tools have no stamp and the cursor shows none, rather than the one picked before.
    m_activePath = path;
    m_activeGrid.reset();
    setActiveTexture({});
}

// Tells a stamp on its way from one that could not be read: both have an active path and no grid,
// but only the first has a task running or waiting for that path.
bool StampCache::isActiveStampLoading() const {
    if (m_activeGrid || !m_activePath.isValid()) return false;
    if (m_pending.valid() && m_loadingPath == m_activePath) return true;
    return std::ranges::any_of(m_commands, [this](const Command& queued) {
        const auto* load = std::get_if<CmdLoadStamp>(&queued);
        return load && load->m_stampPath == m_activePath;
    });
}

void StampCache::_queueLoad(const Path& path) {
    std::erase_if(m_commands, [](const Command& queued) { return std::holds_alternative<CmdLoadStamp>(queued); });
    // Goes to the end of the queue, behind the stamps that are still to be made.
    m_commands.push_back(CmdLoadStamp{path});
}

// Empties the slot, so that the next pick reads the file again. The active stamp keeps its own
// grid and texture.
void StampCache::forgetStamp(const Path& path) {
    if (RecentStamp* slot = findRecent(path)) *slot = {};
}

// A read that is already running is not stopped. Its stamp still goes into a slot, but with
// `m_selectedPath` empty it does not become active.
void StampCache::clearActive() {
    m_activePath = {};
    m_activeGrid.reset();
    setActiveTexture({});
    m_selectedPath = {};
    std::erase_if(m_commands, [](const Command& queued) { return std::holds_alternative<CmdLoadStamp>(queued); });
}

void StampCache::update() {
    if (m_pending.valid() && m_pending.isReady()) {
        Try<TaskResult> outcome = m_pending.getTry();
        m_pending = {};
        if (outcome.hasValue()) {
            _onResult(std::move(outcome).value());
        } else {
            // Whatever the task was, it ends here: a stamp being made counts as finished.
            if (!m_loadingPath.isValid()) ++m_finishedCount;
            const std::string description = describeException(outcome.exception());
            toastResultError(Result::internalErrorFmt("Async future failure: {}", description));
            MORVANE_FAIL("Unexpected exception in stamp cache async future! Error: {}", description);
        }
        // Cleared only after the result was handled, because `_onResult` tells a read from a stamp
        // being made by this path, and before the next command starts, because `_startCommand` may
        // set it again.
        m_loadingPath = {};
    }
    if (!m_pending.valid() && !m_commands.empty()) {
        Command command = std::move(m_commands.front());
        m_commands.pop_front();
        _startCommand(std::move(command));
    }
    updateProgress();
}

void StampCache::_startCommand(Command command) {
    if (const auto* load = std::get_if<CmdLoadStamp>(&command)) m_loadingPath = load->m_stampPath;
    // The device is captured by value on this thread, so the task never reads `m_device` while
    // `setToolVisual` changes it.
    m_pending = via(m_executor, [command = std::move(command), device = m_device]() mutable {
        return std::visit([device](auto& alternative) { return _asyncWork(std::move(alternative), device); }, command);
    });
}

// Both counts start again from 0 once everything asked for is finished, so the next batch begins
// with an empty bar. Stamps added midway lower the fraction: 1 of 2 becomes 1 of 4.
void StampCache::updateProgress() {
    if (m_queuedCount <= 0) return;
    GuiProgress& progress = GuiProgress::instance();
    if (m_finishedCount >= m_queuedCount) {
        progress.complete(m_progressId);
        m_queuedCount = m_finishedCount = 0;
    } else if (m_progressId) {
        progress.setProgress(m_progressId, float(m_finishedCount) / float(m_queuedCount));
    } else {
        m_progressId = beginProgress("Palette.Tool.Stamps.ToastAddLayerStampProgress");
    }
}

void StampCache::_onResult(TaskResult&& result) {
    if (auto* made = std::get_if<ImportedStamp>(&result)) {
        _onImportedStamp(std::move(*made));
    } else if (auto* loaded = std::get_if<SelectedStamp>(&result)) {
        const RecentStamp& slot = _insertRecent(loaded->path, std::move(loaded->grid), std::move(loaded->texture));
        // By the time a read ends another stamp may have been picked. The one read then only stays
        // in its slot, where a later pick finds it without reading.
        if (slot.m_stampPath == m_selectedPath) _activate(slot);
    } else {
        // Only stamps being made count towards the progress; a failed read is told by its toast alone.
        if (!m_loadingPath.isValid()) ++m_finishedCount;
        toastResultError(std::get<IncompleteTask>(result).message);
    }
}

void StampCache::_onImportedStamp(ImportedStamp&& result) {
    // Counted before the move is tried, so a stamp whose file cannot be placed still counts as
    // finished and the progress can reach its end.
    ++m_finishedCount;
    GuiProgress::instance().complete(m_progressId);
    // The move never replaces a file; one that appears between the choice of name and the move takes the next name.
    Path newStampFile = result.targetFile.uniqueSibling();
    bool moved = newStampFile.parent().createDirectory() && result.stampFile.moveTo(newStampFile);
    if (!moved && newStampFile.exists()) {
        newStampFile = result.targetFile.uniqueSibling();
        moved = result.stampFile.moveTo(newStampFile);
    }
    if (!moved) {
        logWarning("Move File at {} to {} failed", result.stampFile, newStampFile);
        showToast(ToastVariant::Negative, "Palette.Tool.Stamps.ToastCannotWriteStampFile");
        return;
    }
    // The new stamp is put in a slot but not made active. `m_addedStamp` names its file, and
    // picking it needs no read.
    _insertRecent(newStampFile, std::move(result.grid), std::move(result.texture));
    m_addedStamp = newStampFile;
    showToast(ToastVariant::Informative, "Palette.Tool.Stamps.ToastAddStampOk");
}

// Saves the stamp that was picked, whether or not it has been read yet, as the number of its root
// and the path below it. Nothing picked is saved as null, which `loadState` passes over.
nlohmann::json StampCache::saveState() const {
    if (!m_selectedPath.isValid()) return nullptr;
    return {{kActivePathKey, {{kRootKey, int32_t(m_selectedPath.root())}, {kRelativeKey, m_selectedPath.relative()}}}};
}

// Answers true once for each change: the pick is remembered here, so a second call without a new
// pick gives false.
bool StampCache::takeChanged() {
    const bool changed = !(m_selectedPath == m_savedActivePath);
    m_savedActivePath = m_selectedPath;
    return changed;
}

// A node of the wrong shape leaves the current pick as it is.
void StampCache::loadState(const nlohmann::json& node) {
    if (!node.is_object() || !node.contains(kActivePathKey)) return;
    const nlohmann::json& active = node[kActivePathKey];
    if (active.is_null()) return;
    if (!active.is_object() || !active.contains(kRootKey) || !active.contains(kRelativeKey) ||
        !active[kRootKey].is_number_integer() || !active[kRelativeKey].is_string()) {
        logInfo("Recent stamp cache node missing key \"root\" or \"rel\".");
        return;
    }
    // Read as 64 bits and checked before the cast to `PathRoot`. In 32 bits a value such as
    // 4294967297 would be cut to 1 and pass for a root.
    const auto root = active[kRootKey].get<int64_t>();
    if (root <= 0 || root >= kPathRootCount) return;
    selectStamp(Path(PathRoot(root)).append(active[kRelativeKey].get<std::string>()));
    // A pick restored from the saved state is no change, so `takeChanged` does not report it.
    m_savedActivePath = m_selectedPath;
}

} // namespace zq

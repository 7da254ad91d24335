#pragma once

#include <array>
#include <deque>
#include <memory>
#include <span>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "editor/document/stores/ModelBigData.h"
#include "editor/feedback/ToolVisual.h"
#include "engine/core/LocId.h"
#include "engine/core/Path.h"
#include "engine/core/async/Future.h"
#include "engine/core/containers/Cow.h"
#include "engine/math/Aabb.h"
#include "ui/widgets/notices/GuiProgress.h"

namespace morvane {
class Executor;
class Mesh;
class RenderDevice;
class SculptState;
class Texture;
class ToolVisual;
struct StampDenseGrid;
} // namespace morvane

namespace zq {

using morvane::Path;
using morvane::StampDenseGrid;
using morvane::StampTexture;

/// The stamps that the volume tools stamp with: the active one, and the eight used last, kept in memory with their
/// textures. It also makes new stamps from layers, which land in the user's stamp folder. Every read, build and
/// upload runs on the async pool, one task at a time and in the order asked for; the main thread only takes the
/// finished result. Main thread only.
class StampCache {
public:
    static constexpr int kRecentCount = 8;

    /// Tasks run on `executor`, which must outlive the cache; by default the async pool.
    StampCache();
    explicit StampCache(morvane::Executor& executor);
    /// Waits for a running task and drops its result; a stamp being made stays in the temporary folder.
    ~StampCache();

    /// Queues a stamp of the layer's state, which the reference keeps as it is. False, with a toast for a layer
    /// without surface, when nothing was queued.
    bool stampFromLayer(morvane::cow<morvane::SculptState> state);
    /// Queues a stamp of a model's mesh, coloured by its vertex colours and the diffuse textures of `materials` (a
    /// model's `ModelBigDataEntry::materials`, kept alive meanwhile); false, with nothing queued, without a mesh.
    bool stampFromMesh(std::shared_ptr<const morvane::Mesh> model,
                       std::shared_ptr<const ModelMaterials> materials = {});
    /// Queues a stamp for each mesh file, named after it.
    void importStamps(std::span<const Path> sources);
    /// Asks for mesh files and queues a stamp for each.
    void importStampsFromDialog();
    /// Whether stamps are being made, during which no other may be asked for.
    bool isMakingStamps() const { return m_queuedCount > m_finishedCount; }
    /// "Stamps/<name>.zeltstamp" in the user's assets; the file gets a free name only once it is made.
    static Path newStampPath(std::string_view name);

    /// Makes a stamp file the active stamp: at once when it is in memory, otherwise once it has been read. Until
    /// then it is active without a grid, and a file that cannot be read leaves it so, with a toast. A path without a
    /// valid root clears the active stamp.
    void selectStamp(const Path& path);
    /// Drops the stamp from memory, as when its file is deleted. The active stamp stays.
    void forgetStamp(const Path& path);
    /// No stamp is active, as when a primitive shape is picked.
    void clearActive();

    /// Once a frame: takes a finished task's result, starts the next task and shows the progress of stamps being made.
    void update();
    /// Whether a task runs or waits.
    bool isBusy() const { return m_pending.valid() || !m_commands.empty(); }
    /// Whether a task runs now.
    bool isRunning() const { return m_pending.valid(); }

    const Path& activePath() const { return m_activePath; }
    /// Empty when no stamp is active.
    const std::shared_ptr<const StampDenseGrid>& activeGrid() const { return m_activeGrid; }
    /// The active stamp's texture; empty without a tool visual, or while none is active.
    const StampTexture& activeTexture() const { return m_activeTexture; }
    /// Whether the active stamp is still being read, so that the tools have no grid for it yet.
    bool isActiveStampLoading() const;
    /// The stamp that the user picked last, whether or not it has been read yet.
    const Path& selectedPath() const { return m_selectedPath; }
    /// The stamp file that this cache made last, once, for the stamp browser to select and list; empty otherwise.
    Path takeAddedStamp() { return std::exchange(m_addedStamp, {}); }

    /// The visual that draws the cursor, set by the editor's frame; it gets the active stamp's texture. With one,
    /// stamps get textures, made on `device`.
    void setToolVisual(morvane::ToolVisual* visual, morvane::RenderDevice* device);

    /// The picked stamp's path, or null without one.
    nlohmann::json saveState() const;
    /// Picks the stamp that `saveState` gave, reading it in the background.
    void loadState(const nlohmann::json& node);
    /// Whether the picked stamp differs from the one last asked about, which the session state then saves.
    bool takeChanged();

    struct CmdStampFromLayer {
        morvane::cow<morvane::SculptState> m_layerState;
        Path m_target;
    };
    struct CmdStampFromMesh {
        std::shared_ptr<const morvane::Mesh> m_model;
        std::shared_ptr<const ModelMaterials> m_materials;
        Path m_target;
    };
    struct CmdImportStamp {
        Path m_source;
        Path m_target;
    };
    struct CmdLoadStamp {
        Path m_stampPath;
    };
    using Command = std::variant<CmdStampFromLayer, CmdStampFromMesh, CmdImportStamp, CmdLoadStamp>;

    /// A new stamp, written to `stampFile` in the temporary folder, that is meant to land at `targetFile`.
    struct ImportedStamp {
        std::shared_ptr<const StampDenseGrid> grid;
        StampTexture texture;
        Path stampFile;
        Path targetFile;
    };
    struct SelectedStamp {
        Path path;
        std::shared_ptr<const StampDenseGrid> grid;
        StampTexture texture;
    };
    struct IncompleteTask {
        morvane::LocId message;
    };
    using TaskResult = std::variant<ImportedStamp, SelectedStamp, IncompleteTask>;

    /// The tasks, on any thread. Without a device no texture is made.
    static TaskResult _asyncWork(CmdStampFromLayer command, morvane::RenderDevice* device);
    static TaskResult _asyncWork(CmdStampFromMesh command, morvane::RenderDevice* device);
    static TaskResult _asyncWork(CmdImportStamp command, morvane::RenderDevice* device);
    static TaskResult _asyncWork(CmdLoadStamp command, morvane::RenderDevice* device);

private:
    struct RecentStamp {
        int32_t m_lastUse = -1; ///< -1 for an empty slot.
        Path m_stampPath;
        std::shared_ptr<const StampDenseGrid> m_grid;
        StampTexture m_texture;
    };

    RecentStamp* findRecent(const Path& path);
    RecentStamp& _insertRecent(const Path& path, std::shared_ptr<const StampDenseGrid> grid, StampTexture texture);
    void _activate(const RecentStamp& slot);
    void setActiveTexture(StampTexture texture);
    /// Only the newest load waits.
    void _queueLoad(const Path& path);
    void _startCommand(Command command);
    void _onResult(TaskResult&& result);
    void _onImportedStamp(ImportedStamp&& result);
    void updateProgress();

    morvane::Executor& m_executor;
    int32_t m_clock = 0; ///< The use stamp that the next filled or used slot gets.
    std::array<RecentStamp, kRecentCount> m_recent;
    morvane::ToolVisual* m_toolVisual = nullptr;
    morvane::RenderDevice* m_device = nullptr;
    Path m_activePath;
    std::shared_ptr<const StampDenseGrid> m_activeGrid;
    StampTexture m_activeTexture;
    /// The stamp that the user picked last. A stamp read in the background becomes active only if it still is.
    Path m_selectedPath;
    /// The picked stamp as `takeChanged` last saw it.
    Path m_savedActivePath;
    /// The stamp whose read runs now.
    Path m_loadingPath;
    /// Stamps being made: queued, and finished, since the progress entry last closed.
    int32_t m_queuedCount = 0;
    int32_t m_finishedCount = 0;
    GuiProgress::Id m_progressId;
    Path m_addedStamp;
    std::deque<Command> m_commands;
    morvane::Future<TaskResult> m_pending;
};

/// Reads a stamp file, on any thread. A missing, unreadable or damaged file gives the toast's message.
StampCache::TaskResult loadStampFile(const Path& path, morvane::RenderDevice* device = nullptr);

/// The box of the grid's inside cells grown by one cell, within the grid; empty for a grid with no inside.
Aabb3i stampTextureBox(const StampDenseGrid& grid);

} // namespace zq

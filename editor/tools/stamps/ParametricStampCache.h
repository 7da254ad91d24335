#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <variant>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "sculpt/kernels/StampGrid.h"
#include "ui/widgets/notices/GuiProgress.h"

namespace morvane {
class Executor;
class ParametricStampFormula;
class ProgramRegistry;
struct StampThumbnail;
} // namespace morvane

namespace zq {

using morvane::ParametricStamp;
using morvane::ParametricStampFormula;
using morvane::Path;
using morvane::StampDenseGrid;

/// The one parametric stamp that the volume tools use: a plug-in module loaded in the background, and, while
/// discretising is on, the 256-cell grid rasterised from it, which booleans stamp instead of calling the module at
/// every voxel. Commands run on the async pool one at a time; loads run in turn, and only the newest rasterisation
/// waits. Main thread only, but for `LoadThumbnail`.
class ParametricStampCache {
public:
    /// Commands run on `executor`, which must outlive the cache; by default the async pool.
    ParametricStampCache();
    explicit ParametricStampCache(morvane::Executor& executor);
    ~ParametricStampCache();

    /// The programs that draw the current plug-in's shape, rebuilt when another is loaded; none by default.
    void setProgramRegistry(morvane::ProgramRegistry* programs) { m_programs = programs; }

    /// Once a frame: rasterises again after a parameter change, takes a finished result and starts the next command.
    void update();

    /// The current stamp, or a default one, not kept, when there is none.
    std::shared_ptr<const ParametricStamp> getStamp() const;
    /// Forgets the module file and the stamp; commands that wait or run are left alone.
    void clear();
    /// Loads the module file unless it is the current one already.
    void selectPlugin(const Path& path);
    const Path& pluginPath() const { return _path; }
    /// Drops the current stamp's grid and rasterises it again, with the settings as they are now.
    void discretizeAgain();
    bool isBusy() const { return _pending.valid() || !_commands.empty(); }
    /// A 64³ preview of a module file, on any thread. The module is unloaded again when it returns.
    static morvane::ResultOf<morvane::StampThumbnail> LoadThumbnail(const Path& path);

    struct CmdLoadBrush {
        Path path;
    };
    struct CmdRasterizeBrush {
        std::shared_ptr<const ParametricStampFormula> formula;
        bool clean = true;
        /// A grid to fill again; may be empty.
        std::shared_ptr<StampDenseGrid> grid;
    };
    using Command = std::variant<CmdLoadBrush, CmdRasterizeBrush>;

    struct LoadedBrush {
        std::shared_ptr<ParametricStampFormula> formula;
    };
    struct RasterizedBrush {
        std::shared_ptr<StampDenseGrid> grid;
    };
    struct IncompleteTask {
        morvane::LocId error;
    };
    using TaskResult = std::variant<LoadedBrush, RasterizedBrush, IncompleteTask>;

    static TaskResult _asyncWork(CmdLoadBrush command);
    static TaskResult _asyncWork(CmdRasterizeBrush command);

private:
    void _pushCommand(Command command);
    /// Runs a command on the executor; the future is polled by `update`.
    morvane::Future<TaskResult> _startCommand(Command command);
    /// Hands the current stamp's grid to the next rasterisation.
    void _recycleGrid();
    void _requestRasterize();
    void _onLoadedBrush(LoadedBrush&& loaded);
    void _onResult(TaskResult&& result);

    morvane::Executor& m_executor;
    morvane::ProgramRegistry* m_programs = nullptr;
    Path _path;
    std::shared_ptr<ParametricStamp> _stamp;
    std::shared_ptr<StampDenseGrid> _spareGrid;
    std::deque<Command> _commands;
    morvane::Future<TaskResult> _pending;
    /// The module file that the running command loads; empty while none is loaded.
    std::optional<Path> _loading;
    GuiProgress::Id _progressId;
};

} // namespace zq

/*
 * Loads a plug-in module and samples its distance function into a grid on an executor, while the
 * stamp that the tools see changes on the thread that calls `update`. Selecting a module or
 * changing its parameters queues a command; `update` takes a finished result, installs it through
 * `_onResult` and starts the next command, so no two run at once. With discretising on, a loaded
 * module leads straight to a rasterisation. Grid memory goes round: from the stamp to a spare,
 * into the next command, and back with its result. `LoadThumbnail` stands apart and shares none of
 * this state.
 */
#include "editor/tools/stamps/ParametricStampCache.h"

#include <cmath>
#include <limits>

#include "editor/settings/EditingSettings.h"
#include "engine/core/async/ParallelFor.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "sculpt/convert/FastSweeping.h"
#include "sculpt/ops/plugin/ParametricStampFormula.h"
#include "sculpt/ops/plugin/ParametricStampShader.h"
#include "sculpt/stamps/MortonGrid.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"
#include "ui/widgets/notices/Feedback.h"

namespace zq {

using namespace morvane;

namespace {

/// The grey of a module that gives no colour.
constexpr color3 kUncolouredStamp{0.5f, 0.5f, 0.5f};

float largestExtent(const Aabb3f& bounds) {
    return maxComponent(bounds.max - bounds.min);
}

uint32_t packThumbnailColor(color3 color) {
    // Adding 0.5 before the cut to an integer rounds to the nearest step: 0.5 gives 127.5 + 0.5 =
    // 128, so `kUncolouredStamp` packs to 0xFF808080. Red takes the lowest byte and a full alpha
    // the highest.
    const auto channel = [](float value) { return uint32_t(int32_t(value * 255 + 0.5f)) & 0xFF; };
    return 0xFF000000 | channel(color.b) << 16 | channel(color.g) << 8 | channel(color.r);
}

/// Keeps only the cells beside the surface and solves the others again from them, which evens out a module whose
/// distances are not true distances away from its surface. Signs stay.
void cleanStampGrid(StampDenseGrid& stamp) {
    std::vector<float>& values = stamp.grid.values;
    const size_t count = values.size();
    // Bytes rather than `std::vector<bool>`, whose neighbouring flags share a byte: the threads
    // below would race when they write them.
    std::vector<uint8_t> keep(count);
    parallelForRange(count, 3 * size_t(parallelWorkerCount()),
                     [&](size_t index) { keep[index] = hasOppositeSignNeighbour(uint32_t(index), stamp.grid); });
    // Only the magnitude is given up. A cell at -7.2 that has no neighbour of the other sign
    // becomes minus `kUnsolved`, so the side it lies on is still known to the sweep.
    for (size_t index = 0; index < count; ++index)
        if (!keep[index]) values[index] = std::copysign(DenseGrid::kUnsolved, values[index]);
    const int size = stamp.grid.size;
    fastSweepingMethod(makeMortonEncodedAccessor(), values.data(), stamp.colors.data(), Vec3i(size));
}

} // namespace

ParametricStampCache::ParametricStampCache() : ParametricStampCache(asyncExecutor()) {}

ParametricStampCache::ParametricStampCache(Executor& executor) : m_executor(executor) {}

// Waits for the running command alone; those still queued are dropped with the queue and never
// start.
ParametricStampCache::~ParametricStampCache() {
    if (_pending.valid()) _pending.wait();
    GuiProgress::instance().complete(_progressId);
}

std::shared_ptr<const ParametricStamp> ParametricStampCache::getStamp() const {
    if (_stamp) return _stamp;
    return std::make_shared<const ParametricStamp>();
}

// With `_path` empty, `selectPlugin` loads the same file anew instead of taking it for the current
// one.
void ParametricStampCache::clear() {
    _path = {};
    _stamp.reset();
}

// The path counts as current from the moment it is picked, not once it is loaded, so picking it
// again while its load waits or runs queues nothing. The stamp before it stays in use until the
// load succeeds.
void ParametricStampCache::selectPlugin(const Path& path) {
    if (path == _path) return;
    _path = path;
    _pushCommand(CmdLoadBrush{path});
}

void ParametricStampCache::_pushCommand(Command command) {
    // A newer rasterisation makes a waiting one pointless, as dragging a parameter may ask for one
    // each frame. Loads are not thinned out. A grid that the dropped command carried is freed with
    // it.
    if (std::holds_alternative<CmdRasterizeBrush>(command))
        std::erase_if(_commands,
                      [](const Command& queued) { return std::holds_alternative<CmdRasterizeBrush>(queued); });
    _commands.push_back(std::move(command));
}

// Takes the grid out of the stamp object itself, which `getStamp` shares: whoever holds that stamp
// sees it without a grid from here on. An operation that needs the cells must hold the grid's own
// pointer.
void ParametricStampCache::_recycleGrid() {
    if (!_stamp) return;
    // The stamp owns its grid alone once no operation holds it; one that is still held is never written again.
    _spareGrid = std::const_pointer_cast<StampDenseGrid>(std::exchange(_stamp->grid, nullptr));
}

void ParametricStampCache::_requestRasterize() {
    // A stamp that still has its grid is up to date as far as this method knows, so callers that
    // want a new one call `_recycleGrid` first.
    if (!_stamp || !settings::discretizeParametricStamps.get() || _stamp->grid) return;
    _pushCommand(CmdRasterizeBrush{.formula = std::static_pointer_cast<const ParametricStampFormula>(_stamp->formula),
                                   .clean = settings::cleanDiscretizedStamps.get(),
                                   .grid = std::exchange(_spareGrid, nullptr)});
    // Ends the notice of an earlier request before a new one begins, as there is one id to hold
    // them.
    GuiProgress::instance().complete(_progressId);
    _progressId = beginProgress("Edit.ToastGenericProgress");
}

void ParametricStampCache::discretizeAgain() {
    _recycleGrid();
    _requestRasterize();
}

// Parameter changes are looked at first, then the result, then the queue, so a command queued by
// either of the first two can start within the same call.
void ParametricStampCache::update() {
    if (_stamp && _stamp->formula) {
        auto& formula = static_cast<ParametricStampFormula&>(*_stamp->formula);
        if (std::exchange(formula.parametersDirty, false)) {
            _recycleGrid();
            // With discretising turned off since the module was loaded no grid is coming, and a stamp that waits for
            // one would stamp nothing: it is evaluated from the module instead.
            if (!settings::discretizeParametricStamps.get()) _stamp->discretized = false;
            _requestRasterize();
        }
    }
    if (_pending.valid() && _pending.isReady()) {
        Try<TaskResult> outcome = _pending.getTry();
        _pending = {};
        // A module that could not be loaded is not the current one: picking it again, once it is mended, loads it.
        const std::optional<Path> loaded = std::exchange(_loading, std::nullopt);
        const bool failed = outcome.hasException() || std::holds_alternative<IncompleteTask>(outcome.value());
        // The path is forgotten only if it is still the one picked. With A loading and B picked
        // since, a failure of A leaves B as the current path.
        if (failed && loaded && *loaded == _path) _path = {};
        if (outcome.hasException())
            toastResultError(Result::internalErrorFmt("!parametric stamp cache async exception: {}",
                                                      describeException(outcome.exception())));
        else
            _onResult(std::move(outcome).value());
    }
    if (_pending.valid() || _commands.empty()) return;
    Command command = std::move(_commands.front());
    _commands.pop_front();
    _pending = _startCommand(std::move(command));
}

morvane::Future<ParametricStampCache::TaskResult> ParametricStampCache::_startCommand(Command command) {
    if (const auto* load = std::get_if<CmdLoadBrush>(&command)) _loading = load->path;
    // The task owns its command and uses no member of the cache. The command is moved on into
    // `_asyncWork`, not copied: a second pointer to the spare grid left here would raise its use
    // count to 2, and the grid would never be filled again.
    return via(m_executor, [command = std::move(command)]() mutable {
        return std::visit([](auto& alternative) { return _asyncWork(std::move(alternative)); }, command);
    });
}

void ParametricStampCache::_onResult(TaskResult&& result) {
    if (auto* loaded = std::get_if<LoadedBrush>(&result)) {
        _onLoadedBrush(std::move(*loaded));
    } else if (auto* rasterized = std::get_if<RasterizedBrush>(&result)) {
        GuiProgress::instance().complete(_progressId);
        // A grid that arrives after the selection was cleared is dropped.
        if (!_stamp) return;
        _stamp->grid = std::move(rasterized->grid);
        _stamp->halfSize = 0.5f * largestExtent(_stamp->formula->getBounds());
    } else {
        GuiProgress::instance().complete(_progressId);
        toastResultError(std::get<IncompleteTask>(result).error);
    }
}

void ParametricStampCache::_onLoadedBrush(LoadedBrush&& loaded) {
    _recycleGrid();
    // The shader include is written before the programs that use it are reloaded, and both come
    // before `loaded.formula` is moved into the stamp.
    const Path include = writeParametricStampShader(*loaded.formula);
    if (m_programs) m_programs->reloadProgram(include, false);
    _stamp =
        std::make_shared<ParametricStamp>(ParametricStamp{.formula = std::move(loaded.formula),
                                                          .halfSize = 0,
                                                          .discretized = settings::discretizeParametricStamps.get()});
    _requestRasterize();
}

ParametricStampCache::TaskResult ParametricStampCache::_asyncWork(CmdLoadBrush command) {
    auto formula = std::make_shared<ParametricStampFormula>();
    bindParametricStampPlugin(*formula, command.path);
    if (!formula->isValid()) return IncompleteTask{"Error.InvalidParametricStampFile"};
    return LoadedBrush{std::move(formula)};
}

ParametricStampCache::TaskResult ParametricStampCache::_asyncWork(CmdRasterizeBrush command) {
    std::shared_ptr<StampDenseGrid> grid = std::move(command.grid);
    // The spare may still be held by an operation that reads it. Only when this is the sole
    // pointer is the memory written again; otherwise a fresh grid is allocated and the old one is
    // left to its holders.
    if (!grid || grid.use_count() != 1) {
        grid = std::make_shared<StampDenseGrid>();
        grid->allocate();
    }
    const SdFunction function = SdFunction::makeParametricStamp(command.formula, Vec3(1));
    if (const Result built = grid->rebuildFromSdf(function); !built) return IncompleteTask{built.error()};
    if (command.clean) cleanStampGrid(*grid);
    return RasterizedBrush{std::move(grid)};
}

// Samples a cube around the centre of the module's bounds, whose side is their longest extent.
// Bounds of 2 x 1 x 1 give a step of 2 / 64 = 0.03125 on each axis, so the shorter axes get empty
// margins and the shape is not stretched.
ResultOf<StampThumbnail> ParametricStampCache::LoadThumbnail(const Path& path) {
    ParametricStampFormula formula;
    bindParametricStampPlugin(formula, path);
    if (!formula.isValid()) return Result::internalError("Invalid brush");
    constexpr int kSide = StampThumbnail::kSide;
    StampThumbnail thumbnail{.sdf = std::vector<int16_t>(StampThumbnail::kCells),
                             .colors = std::vector<uint32_t>(StampThumbnail::kCells)};
    const Aabb3f bounds = formula.getBounds();
    const float extent = largestExtent(bounds);
    // Written as a negation so that a NaN extent is refused too, along with empty and infinite
    // bounds; `step` divides the distances below and must not be zero.
    if (!(extent > 0) || !std::isfinite(extent)) return Result::internalError("Invalid brush");
    const float step = extent / kSide;
    const Vec3 origin = (bounds.min + bounds.max) / 2 - Vec3(extent / 2);
    const SdFormula::Parameters parameters = formula.params;
    parallelForRange(kSide, kSide, [&](size_t z) {
        // One colour for each slice, not one for all, since slices run on several threads. Each
        // slice writes its own 64 x 64 cells, so the vectors need no lock.
        color3 color{0, 0, 0};
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const Vec3 point = origin + step * Vec3(float(x), float(y), float(z));
                float distance;
                if (formula.hasColors()) {
                    distance = formula.coloredSignedDistance(point, parameters.data(), color);
                } else {
                    distance = formula.signedDistance(point, parameters.data());
                    color = kUncolouredStamp;
                }
                // x runs fastest, then y, then z: cell (1, 2, 3) is at (3 * 64 + 2) * 64 + 1 =
                // 12417.
                const size_t index = (z * kSide + size_t(y)) * kSide + size_t(x);
                // A module's far or undefined values read as far outside rather than wrap into the shape.
                constexpr float kFarthest = std::numeric_limits<int16_t>::max();
                const float code = distance / step * StampThumbnail::kDistanceScale;
                // Distances are stored in steps times `kDistanceScale`, held to ±32767. NaN fails
                // both comparisons and ends at +32767, while minus infinity fails only the first
                // and ends at -32767.
                thumbnail.sdf[index] = int16_t(code >= -kFarthest ? std::min(code, kFarthest)
                                               : code < 0         ? -kFarthest
                                                                  : kFarthest);
                thumbnail.colors[index] = packThumbnailColor(color);
            }
    });
    return thumbnail;
}

} // namespace zq

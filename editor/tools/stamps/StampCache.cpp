#include "editor/tools/stamps/StampCache.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/stamps/StampFile.h"
#include "ui/widgets/notices/Feedback.h"

namespace zq {

using namespace morvane;

namespace {

constexpr const char* kActivePathKey = "active_tool_path";
constexpr const char* kRootKey = "root";
constexpr const char* kRelativeKey = "rel";

ResultOf<std::unique_ptr<StampDenseGrid>> readStamp(const Path& path) {
    if (!path.isFile()) return Result::internalErrorFmt("File {} does not exist.", path);
    const std::unique_ptr<File> file = path.open(OpenMode::Read);
    if (!file || !file->isOpen()) return Result::internalErrorFmt("Failed to open file {} for reading.", path);
    return decompressStamp(*file);
}

} // namespace

StampCache::TaskResult loadStampFile(const Path& path) {
    auto grid = readStamp(path);
    if (!grid.ok()) {
        logWarning("Error loading stamp: {}", grid.error().text());
        return StampCache::FailedTask{"Palette.Tool.Stamps.ToastFailedLoadStamp"};
    }
    return StampCache::LoadedStamp{.path = path, .grid = std::move(grid).value()};
}

StampCache::StampCache() : StampCache(asyncExecutor()) {}

StampCache::StampCache(Executor& executor) : m_executor(executor) {}

StampCache::~StampCache() {
    if (m_pending.valid()) m_pending.wait();
}

StampCache::RecentStamp* StampCache::findRecent(const Path& path) {
    for (RecentStamp& slot : m_recent)
        if (slot.lastUse >= 0 && slot.path == path) return &slot;
    return nullptr;
}

StampCache::RecentStamp& StampCache::insertRecent(const Path& path, std::shared_ptr<const StampDenseGrid> grid) {
    RecentStamp& slot =
        *std::min_element(m_recent.begin(), m_recent.end(),
                          [](const RecentStamp& a, const RecentStamp& b) { return a.lastUse < b.lastUse; });
    slot = {.lastUse = m_clock++, .path = path, .grid = std::move(grid)};
    return slot;
}

void StampCache::activate(const RecentStamp& slot) {
    m_activePath = slot.path;
    m_activeGrid = slot.grid;
}

void StampCache::selectStamp(const Path& path) {
    if (!path.isValid()) {
        clearActive();
        return;
    }
    m_selectedPath = path;
    if (m_pending.valid() && path == m_loadingPath) {
        m_wantedPath = {};
        return;
    }
    if (RecentStamp* slot = findRecent(path)) {
        slot->lastUse = m_clock++;
        m_wantedPath = {};
        activate(*slot);
        return;
    }
    m_wantedPath = path;
}

void StampCache::forgetStamp(const Path& path) {
    if (RecentStamp* slot = findRecent(path)) *slot = {};
}

void StampCache::clearActive() {
    m_activePath = {};
    m_activeGrid.reset();
    m_selectedPath = {};
    m_wantedPath = {};
}

void StampCache::update() {
    if (m_pending.valid() && m_pending.isReady()) {
        Try<TaskResult> outcome = m_pending.getTry();
        m_pending = {};
        if (outcome.hasValue()) {
            onResult(std::move(outcome).value());
        } else {
            keepActiveAfterFailure();
            toastResultError(Result::internalError("!Unexpected failure while reading a stamp"));
        }
    }
    if (!m_pending.valid() && m_wantedPath.isValid()) startLoad(std::exchange(m_wantedPath, {}));
}

void StampCache::startLoad(const Path& path) {
    m_loadingPath = path;
    m_pending = via(m_executor, [path] { return loadStampFile(path); });
}

void StampCache::onResult(TaskResult&& result) {
    if (auto* loaded = std::get_if<LoadedStamp>(&result)) {
        const RecentStamp& slot = insertRecent(loaded->path, std::move(loaded->grid));
        if (slot.path == m_selectedPath) activate(slot);
        return;
    }
    keepActiveAfterFailure();
    toastResultError(std::get<FailedTask>(result).message);
}

void StampCache::keepActiveAfterFailure() {
    if (m_selectedPath == m_loadingPath) m_selectedPath = m_activePath;
}

nlohmann::json StampCache::saveState() const {
    if (!m_selectedPath.isValid()) return nullptr;
    return {{kActivePathKey, {{kRootKey, int32_t(m_selectedPath.root())}, {kRelativeKey, m_selectedPath.relative()}}}};
}

bool StampCache::takeChanged() {
    const bool changed = !(m_selectedPath == m_savedPath);
    m_savedPath = m_selectedPath;
    return changed;
}

void StampCache::loadState(const nlohmann::json& node) {
    if (!node.is_object() || !node.contains(kActivePathKey)) return;
    const nlohmann::json& active = node[kActivePathKey];
    if (active.is_null()) return;
    if (!active.is_object() || !active.contains(kRootKey) || !active.contains(kRelativeKey) ||
        !active[kRootKey].is_number_integer() || !active[kRelativeKey].is_string()) {
        logInfo("Recent stamp cache node missing key \"root\" or \"rel\".");
        return;
    }
    const auto root = active[kRootKey].get<int64_t>();
    if (root <= 0 || root >= kPathRootCount) return;
    selectStamp(Path(PathRoot(root)).append(active[kRelativeKey].get<std::string>()));
    m_savedPath = m_selectedPath;
}

} // namespace zq
